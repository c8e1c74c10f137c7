// SQLite virtual tables over the records of an engine table: each scan
// opens a dynaset through the table's own database and reads it row by
// row, so a statement reads nothing SQLite does not ask for and never
// writes. The store of real files runs its SELECT statements over them, and
// the SQLite store reads the tables of a real back-end through them.
//
// A column is declared "JET<type>_<size>", so a statement's columns keep
// their field types; values cross as SQLite's storage classes (jet_values.h),
// a Decimal as its exact text that compares and sorts by its value; text
// compares without case, as in the engine's own tables.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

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
    std::string Create(Database* db, const std::string& source);

    // A scan could not read its table: the first such error since the last
    // ClearFailure, to be raised for the statement in SQLite's place.
    void ClearFailure() { failed_ = false; }
    bool Failed() const { return failed_; }
    const JetError& Failure() const { return failure_; }

    // ---- for the module ----
    struct Source {
        Database* db;
        std::string name;
        std::vector<FieldInfo> fields;
    };
    const Source& SourceAt(size_t i) const { return sources_[i]; }
    void Fail(const JetError& e);

private:
    sqlite3* conn_;
    std::vector<Source> sources_;
    bool failed_ = false;
    JetError failure_{0, ""};
};

}  // namespace jet
