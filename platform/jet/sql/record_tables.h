// SQLite virtual tables over the records of an engine table: each scan
// opens a dynaset through the table's own database and reads it row by
// row, so a statement reads nothing SQLite does not ask for. The store of
// real files runs its statements over them, and the SQLite store reads the
// tables of a real back-end through them.
//
// A table made with a RecordWriter is also written: SQLite's INSERT, UPDATE
// and DELETE on it become the writer's calls, one a record, so that SQLite
// does the joins, INSERT ... SELECT and the rest. SQLite reads every row a
// change needs before it writes the first (it keeps the rows of an UPDATE
// or DELETE, and of an INSERT reading its own table, aside first), so a
// scan never sees the statement's own changes. A row's rowid is the
// Bookmark of the scan's dynaset on it. A table without a writer refuses
// every change with 3027.
//
// A column is declared "JET<type>_<size>", so a statement's columns keep
// their field types; values cross as SQLite's storage classes (jet_values.h),
// a Decimal as its exact text that compares and sorts by its value; text
// compares without case, as in the engine's own tables.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

// The write side of a record table. Each call is one change of the store's
// own (its errors are JetErrors, raised for the statement).
class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Adds a record: one value a field, in the table's field order; VT_EMPTY
    // for a field the statement gives no value (its default is the store's).
    virtual void Insert(const std::vector<VARIANT>& values) = 0;
    // Rewrites the record whose rowid (scan bookmark) is given: VT_EMPTY
    // leaves a field as it is.
    virtual void Update(uint32_t rowid, const std::vector<VARIANT>& values) = 0;
    virtual void Delete(uint32_t rowid) = 0;
    // A statement that may write starts: the rowids it gives are those of
    // the scans it opens, over the records as they are now.
    virtual void StatementStarts() {}
};

// The errors that are one record's broken rule (a duplicate or Null key, a
// required field, a validation rule, a relationship, a text too long):
// under INSERT OR IGNORE and UPDATE OR IGNORE such a record is skipped
// (not counted) and the statement goes on; any other error fails it.
bool IsRecordConstraint(long number);

class RecordTables {
public:
    // Registers the module on conn, which must outlive this object's
    // tables and close before it is destroyed. 3035 when SQLite refuses.
    explicit RecordTables(sqlite3* conn);
    RecordTables(const RecordTables&) = delete;
    RecordTables& operator=(const RecordTables&) = delete;

    // A new table in conn's temp schema over the records of `source` in db
    // (which must stay open while conn uses the table); returns its
    // qualified name. Errors of db (3078, 3011, ...) pass through.
    std::string Create(Database* db, const std::string& source, std::shared_ptr<RecordWriter> writer = nullptr);

    // The fields an INSERT into `table` (a name Create gave) names; the
    // writer gets VT_EMPTY for the others. Empty: every field. Holds until
    // it is set again.
    void SetInsertFields(const std::string& table, const std::vector<std::string>& names);

    // A scan could not read its table, or a writer failed: the first such
    // error since the last ClearFailure, to be raised for the statement in
    // SQLite's place.
    void ClearFailure() { failed_ = false; }
    // Before a statement that may write: ClearFailure, and each writer told.
    void BeginStatement();
    bool Failed() const { return failed_; }
    const JetError& Failure() const { return failure_; }

    // ---- for the module ----
    struct Source {
        Database* db;
        std::string name;
        std::vector<FieldInfo> fields;
        std::shared_ptr<RecordWriter> writer;
        std::vector<bool> given;  // by field: an INSERT's value is used (empty: all are)
        std::string table;        // its qualified name
    };
    const Source& SourceAt(size_t i) const { return sources_[i]; }
    sqlite3* Connection() const { return conn_; }
    void Fail(const JetError& e);

private:
    sqlite3* conn_;
    std::vector<Source> sources_;
    bool failed_ = false;
    JetError failure_{0, ""};
};

}  // namespace jet
