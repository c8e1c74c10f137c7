// The database engine: one database file, its catalogue, its SQL, its links.
//
// Every database is one SQLite file. Local tables are ordinary SQLite
// tables under their names; the catalogue (field types and sizes, default
// values, links, stored queries) lives in the system tables MSysObjects,
// MSysColumns and MSysQueries of the same file. A linked table is a row of
// MSysObjects whose Connect names another database file (";DATABASE=path")
// or a folder of text files ("Text;DATABASE=folder"); the back-end is
// attached when a link is used. All texts are UTF-8. Failures throw
// JetError; a failed change leaves the file as it was.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/jet/jet_error.h"
#include "platform/jet/sql_translate.h"

namespace jet {

class Cursor;

struct FieldInfo {
    std::string name;
    short type = 10;
    long size = 255;
    long attributes = 0;
    std::string defaultValue;  // the expression text, as stored
    bool required = false;
};

enum class ObjectKind { kTable = 1, kSystem = 2, kQuery = 5, kLink = 6 };

struct ObjectInfo {
    std::string name;
    ObjectKind kind = ObjectKind::kTable;
    long attributes = 0;
    std::string connect;      // links
    std::string foreignName;  // links: the source table
    std::string sql;          // queries
    short queryType = 0;      // queries
};

// A record source as the cursors use it.
struct SourceInfo {
    std::string table;       // the SQLite table to read (qualified)
    bool updatable = false;  // rows can be added, changed and deleted
    long readOnlyError = 0;  // the error for a change when not updatable
    bool temporary = false;  // the table holds a query's rows and is dropped with the cursor
    std::vector<FieldInfo> fields;
    std::vector<std::string> columns;  // the SQLite column of each field
    std::string name;        // Recordset.Name
};

// The parts of a Connect string: its type ("" for a database file, "text"
// for text files) and its DATABASE value.
struct ConnectInfo {
    std::string type;
    std::string database;
};
ConnectInfo ParseConnect(const std::string& connect);

class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens an existing database file. Errors: 3024 missing file, 3044 a
    // folder or bad path, 3343 not a database of this engine (also an empty
    // or damaged file), 3051 no permission, 3045 locked exclusively.
    static std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive);
    // Makes a new, empty database file; 3204 when the file exists.
    static std::shared_ptr<Database> Create(const std::string& path);
    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes the file; later calls throw 3420.
    void Close();
    bool IsClosed() const { return db_ == nullptr; }
    const std::string& Path() const { return path_; }
    bool ReadOnly() const { return readOnly_; }
    sqlite3* Handle();

    // ---- catalogue ----
    // Tables, links and system tables, by name without letter case.
    std::vector<ObjectInfo> Tables();
    std::vector<ObjectInfo> Queries();
    bool FindTable(const std::string& name, ObjectInfo* out);
    bool FindQuery(const std::string& name, ObjectInfo* out);
    // The fields of a table, link or stored query (a link's from its
    // back-end). Throws when the object or its target cannot be reached.
    std::vector<FieldInfo> FieldsOf(const std::string& name);
    // The row count of a local table; -1 for links and queries.
    long RowCount(const std::string& name);

    // ---- schema changes ----
    // Adds a link after checking its target; 3010 when the name is taken.
    void AppendLink(const std::string& name, long attributes, const std::string& connect,
                    const std::string& foreignName);
    // Checks the new target, then stores Connect and source in one write.
    void RefreshLink(const std::string& name, const std::string& connect,
                     const std::string& foreignName);
    // Removes a table, or a link (never the link's source).
    void DeleteTable(const std::string& name);
    void RenameTable(const std::string& oldName, const std::string& newName);
    void CreateQuery(const std::string& name, const std::string& sql);
    void DeleteQuery(const std::string& name);
    void RenameQuery(const std::string& oldName, const std::string& newName);
    void SetQuerySQL(const std::string& name, const std::string& sql);

    // ---- SQL ----
    // Runs an action statement, or a stored action query by name; returns
    // the number of records affected. A SELECT gives 3065. Without
    // failOnError, rows that break a rule are skipped where Jet would skip
    // them (duplicates and Nulls in required fields).
    long Execute(const std::string& sql, bool failOnError);
    // The record source named by text: a table, a link, a stored query or
    // an SQL SELECT.
    SourceInfo OpenSource(const std::string& source);
    // Drops what OpenSource made for a query's rows.
    void ReleaseSource(const SourceInfo& source);

    // ---- transactions (nested up to five levels) ----
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    int TransactionDepth() const { return depth_; }

    // Cursors register so that their statements can be let go before
    // schema changes.
    void Register(Cursor* cursor) { cursors_.insert(cursor); }
    void Unregister(Cursor* cursor) { cursors_.erase(cursor); }
    void QuiesceCursors();

    // Runs a statement and throws the matching JetError on failure.
    void Exec(const std::string& sql);
    // Throws the JetError that matches a failed SQLite call; message is
    // SQLite's text for it (by default, the connection's current one).
    [[noreturn]] void ThrowSqlite(int rc, const std::string& sql = "", const char* message = nullptr);

    // The SQLite form of a source name (used by the translator).
    std::string SourceFor(const std::string& name, int depth);

private:
    class Resolver;

    Database(sqlite3* db, std::string path, bool readOnly);
    void RequireWritable();
    // Attaches a back-end database file and answers its schema name.
    std::string AttachBackEnd(const std::string& path);
    // Checks that a link's target exists; answers its fields.
    std::vector<FieldInfo> CheckLinkTarget(const std::string& connect, const std::string& foreignName);
    std::vector<FieldInfo> ReadColumns(const std::string& schema, const std::string& table);
    std::string TextTableFor(const std::string& folder, const std::string& file);
    std::string TranslateQuerySource(const ObjectInfo& query, int depth);
    void CreateTable(const Statement& st);
    void DropTable(const std::string& name);
    Statement TranslateText(const std::string& sql);

    sqlite3* db_;
    std::string path_;
    bool readOnly_;
    int depth_ = 0;
    int tempCounter_ = 0;
    std::map<std::string, std::string> attached_;      // canonical path -> schema
    std::map<std::string, std::string> textTables_;    // file path + stamp -> temp table
    std::set<Cursor*> cursors_;
};

}  // namespace jet
