// The statements of a real file over its tables, local and linked. A
// statement is translated by the engine's own translator and run by SQLite
// on a private in-memory connection, where each table it names is a
// virtual table that reads the table's records through a dynaset of its
// database: nothing is copied before SQLite asks for it. A local table's
// virtual table also writes (record_tables.h): INSERT, UPDATE and DELETE
// hand each record they change to the table's writer, so that SQLite does
// the joins and INSERT ... SELECT, and the store's own record changes do
// the writing. Links and system tables are never written here.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/sql/record_tables.h"
#include "platform/jet/sql/sql_translate.h"

namespace jet {

// What the SQL side needs of the real-file database.
class SqlSources {
public:
    virtual ~SqlSources() = default;
    // The database and source name whose records a table or link of this
    // name are: this database for a local table, the back-end for a link.
    // 3078 when there is no such table; false when name is a stored query.
    virtual bool TableSource(const std::string& name, Database** db, std::string* source) = 0;
    // The SQL of a stored query; false when there is none.
    virtual bool QuerySql(const std::string& name, std::string* sql) = 0;
    virtual std::vector<FieldInfo> FieldsOf(const std::string& name) = 0;
    virtual bool IsOpen() const = 0;
    // The writer of a local table's records (its first change may still
    // fail, with 3027 for a file that is not written); null for a link or
    // a system table, which statements do not change.
    virtual std::shared_ptr<RecordWriter> WriterOf(const std::string& name) = 0;
};

class AccessSql {
public:
    explicit AccessSql(SqlSources* sources);
    ~AccessSql();
    AccessSql(const AccessSql&) = delete;
    AccessSql& operator=(const AccessSql&) = delete;

    // A read-only dynaset over a SELECT statement; name is what
    // Recordset.Name shows. Errors as the translator gives them, 3065-like
    // errors for other statements (3219), and the engine's error of a table
    // that could not be read.
    // keep holds what the dynaset needs alive (its database).
    std::shared_ptr<Cursor> Open(const std::string& name, const std::string& sql, std::shared_ptr<void> keep);

    // Translates a statement that Execute was given, as our own files would
    // take it: the errors of its translation (a syntax error, 3129 for no
    // statement, 3078 for a table that is not there), 3027 for a change of
    // a link, a system table or a query, 3061 when a change names fields
    // that are not there. Nothing is run.
    Statement Prepare(const std::string& sql);
    // Runs an INSERT, UPDATE or DELETE that Prepare gave for sql; returns
    // the records it changed. Values are converted to their fields' types
    // (field_conversion.h). With failOnError the first failure (a value
    // that does not convert, a writer's error) fails the statement; without
    // it a value that does not convert is Null and a record that breaks a
    // rule (IsRecordConstraint) is skipped, other errors failing it. The
    // caller makes the statement one change of the file: whatever it wrote
    // before a failure is undone there.
    long Run(const Statement& st, const std::string& sql, bool failOnError);

    // The catalogue changed (a link was re-pointed): names are looked up
    // again by later statements; those opened before keep what they read.
    void ForgetTables() { names_.clear(); }

private:
    class Resolver;
    // The SQLite name of the virtual table over a table or link.
    std::string TableFor(const std::string& name);
    std::string Translated(const std::string& sql, int depth);
    // The error of a statement (sql, before translation) that SQLite
    // failed: a table's own error when a scan kept one, an expression's,
    // 3061 for names that are no field, else a syntax error with SQLite's
    // text.
    [[noreturn]] void ThrowFailure(const std::string& sql);

    SqlSources* owner_;
    sqlite3* conn_ = nullptr;
    bool nullOnFailedConversion_ = false;  // read by jet_field while Run steps
    std::unique_ptr<RecordTables> tables_;
    struct Target {
        std::string table;  // the virtual table
        bool writable = false;
    };
    std::map<std::string, Target> names_;  // by lower-case name
};

}  // namespace jet
