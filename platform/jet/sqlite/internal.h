// What the files of the SQLite store share: its constants, the checks of
// names and files, the statement holder, and the Resolver through which the
// translator finds the store's tables and queries.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/jet/seam/ascii.h"
#include "platform/jet/sqlite/database.h"
#include "platform/jet/seam/object_names.h"

namespace jet {
namespace sqlite_impl {

constexpr int kApplicationId = 0x4A455444;  // "JETD": a database of this engine
constexpr int kMaxTransactionDepth = 5;
constexpr long kSystemObject = static_cast<long>(0x80000002u);
constexpr long kAttachedTable = 0x40000000;

inline std::string Lower(std::string s) { return jet::AsciiLower(std::move(s)); }


// The time now as a date value.
double Now();

// A file-name URI for SQLite: the characters that URIs reserve are escaped.
std::string FileUri(const std::string& path, bool readOnly, bool create = false);

// Checks that a path names an existing database file of this engine,
// throwing the error that Jet reports otherwise.
void CheckDatabaseFile(const std::string& path);

// The path with links and "." and ".." resolved; as given when it names
// nothing.
std::string CanonicalPath(const std::string& path);

// A prepared statement, finalized when it goes.
struct Query {
    sqlite3_stmt* stmt = nullptr;
    ~Query() { sqlite3_finalize(stmt); }
};

// A column of the current row as text ("" for Null).
std::string ColumnText(sqlite3_stmt* s, int i);

}  // namespace sqlite_impl

// The store's tables and queries as the translator sees them, for a query
// nested depth deep.
class SqliteDatabase::Resolver : public SqlResolver {
public:
    Resolver(SqliteDatabase& db, int depth) : db_(db), depth_(depth) {}

    std::string SourceFor(const std::string& name) override { return db_.SourceFor(name, depth_); }
    bool QueryText(const std::string& name, std::string* sql) override;
    std::string TargetFor(const std::string& name, Statement::Kind kind) override;
    std::vector<std::string> FieldNamesOf(const std::string& name) override;
    std::vector<ColumnDef> ColumnsOf(const std::string& name) override;
    std::vector<PivotValue> PivotValues(const std::string& select, const std::string& text) override;

private:
    SqliteDatabase& db_;
    int depth_;
};

}  // namespace jet
