// The SQLite store: a database of the engine kept in one SQLite file, with
// its catalogue, its SQL and its links.
//
// Every database is one SQLite file. Local tables are ordinary SQLite
// tables under their names; the catalogue (field types and sizes, default
// values, links, stored queries) lives in the system tables MSysObjects,
// MSysColumns and MSysQueries of the same file. A linked table is a row of
// MSysObjects whose Connect names another database file (";DATABASE=path")
// or a folder of text files ("Text;DATABASE=folder"); the back-end is
// attached when a link is used. All texts are UTF-8. Failures throw
// JetError; a failed change leaves the file as it was.
//
// The file is in SQLite's write-ahead mode with synchronous=NORMAL: a
// change outside a transaction is one SQLite commit, and so survives the
// process being killed once it returns. A connection waits up to
// kBusyTimeoutMs for a lock another connection holds (then 3260); between
// two commits the file is free for other programs. A connection is used by
// one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/jet/seam/backend.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/sql_translate.h"

namespace jet {

class RecordTables;

class SqliteCursor;

// A record source as the cursors use it.
struct SourceInfo {
    std::string table;       // the SQLite table to read (qualified)
    bool updatable = false;  // rows can be added, changed and deleted
    long readOnlyError = 0;  // the error for a change when not updatable
    bool temporary = false;  // the table holds a query's rows and is dropped with the cursor
    std::vector<FieldInfo> fields;
    std::vector<std::string> columns;  // the SQLite column of each field
    std::string name;        // Recordset.Name
    std::string localTable;  // a local table of the file: its name
};

class SqliteDatabase : public Database, private SqlHost, public std::enable_shared_from_this<SqliteDatabase> {
public:
    // As Database::Open and Database::Create, for SQLite files. A link's
    // back-end that this store does not keep is opened through `opener`.
    static std::shared_ptr<SqliteDatabase> Open(const std::string& path, bool readOnly, bool exclusive,
                                                std::shared_ptr<const StoreOpener> opener);
    static std::shared_ptr<SqliteDatabase> Create(const std::string& path, std::shared_ptr<const StoreOpener> opener);
    // As Database::CheckFile: SQLite's integrity check of the whole file.
    static std::vector<std::string> CheckFile(const std::string& path, std::shared_ptr<const StoreOpener> opener);
    ~SqliteDatabase() override;

    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void Close() override;
    bool IsClosed() const override { return db_ == nullptr; }
    const std::string& Path() const override { return path_; }
    bool ReadOnly() const override { return readOnly_; }
    sqlite3* Handle();

    // ---- Database ----
    std::vector<ObjectInfo> Tables() override;
    std::vector<ObjectInfo> Queries() override;
    bool FindTable(const std::string& name, ObjectInfo* out) override;
    bool FindQuery(const std::string& name, ObjectInfo* out) override;
    std::vector<FieldInfo> FieldsOf(const std::string& name) override;
    long RowCount(const std::string& name) override;
    std::vector<IndexInfo> IndexesOf(const std::string& name) override;
    void AppendLink(const std::string& name, long attributes, const std::string& connect,
                    const std::string& foreignName) override;
    void RefreshLink(const std::string& name, const std::string& connect,
                     const std::string& foreignName) override;
    void DeleteTable(const std::string& name) override;
    void RenameTable(const std::string& oldName, const std::string& newName) override;
    void CreateQuery(const std::string& name, const std::string& sql) override;
    void DeleteQuery(const std::string& name) override;
    void RenameQuery(const std::string& oldName, const std::string& newName) override;
    void SetQuerySQL(const std::string& name, const std::string& sql) override;
    long Execute(const std::string& sql, bool failOnError) override;
    std::shared_ptr<Cursor> OpenCursor(const std::string& source) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() override;
    int TransactionDepth() const override { return depth_; }

    // ---- for the cursors ----
    // The record source named by text: a table, a link, a stored query or
    // an SQL SELECT.
    SourceInfo OpenSource(const std::string& source);
    // Drops what OpenSource made for a query's rows.
    void ReleaseSource(const SourceInfo& source);

    // Cursors register so that their statements can be let go before
    // schema changes.
    void Register(SqliteCursor* cursor) { cursors_.insert(cursor); }
    void Unregister(SqliteCursor* cursor) { cursors_.erase(cursor); }
    void QuiesceCursors();

    // How long a write waits for a lock held by another connection.
    static constexpr int kBusyTimeoutMs = 2000;

    // Runs a statement and throws the matching JetError on failure.
    void Exec(const std::string& sql);
    // Throws the JetError that matches a failed SQLite call; message is
    // SQLite's text for it (by default, the connection's current one).
    [[noreturn]] void ThrowSqlite(int rc, const std::string& sql = "", const char* message = nullptr);
    // The file of the connection that SQLite found damaged.
    std::string DamagedFile();
    // Throws the JetError for a statement of the engine's SQL (text) whose
    // translation SQLite refused to prepare: 3061 when it names unknown
    // fields, else a syntax error.
    [[noreturn]] void ThrowRefused(int rc, const std::string& text);

    // The SQLite form of a source name (used by the translator).
    std::string SourceFor(const std::string& name, int depth);

private:
    class Resolver;

    SqliteDatabase(sqlite3* db, std::shared_ptr<const StoreOpener> opener, std::string path, bool readOnly);
    void RequireWritable();
    // The back-end a link with this Connect reaches (one object a database
    // file, by its canonical path).
    std::shared_ptr<BackEnd> BackEndOf(const std::string& connect);
    // Checks that a link's target exists; answers its fields.
    std::vector<FieldInfo> CheckLinkTarget(const std::string& connect, const std::string& foreignName);
    std::vector<FieldInfo> ReadColumns(const std::string& schema, const std::string& table);
    std::string TranslateQuerySource(const ObjectInfo& query, int depth);
    void CreateTable(const Statement& st);
    void DropTable(const std::string& name);
    Statement TranslateText(const std::string& sql);

    // ---- SqlHost: the connection as back-ends reach it ----
    StoreKind OwnKind() const override { return StoreKind::kSqlite; }
    // Attaches a back-end database file (after checking it is one of this
    // store's) and answers its schema name.
    std::string Attach(const std::string& path) override;
    std::vector<FieldInfo> AttachedFields(const std::string& schema, const std::string& table) override;
    std::string VirtualTable(const std::string& path, Database& db, const std::string& table) override;
    std::string LoadedTable(const std::string& key,
                            const std::function<void(sqlite3*, const std::string&)>& load) override;

    sqlite3* db_;
    std::shared_ptr<const StoreOpener> opener_;
    std::string path_;
    bool readOnly_;
    int depth_ = 0;
    int tempCounter_ = 0;
    // While Execute runs a statement without dbFailOnError: a value that
    // does not convert to its field's type is written as Null.
    bool nullOnFailedConversion_ = false;
    std::map<std::string, std::string> attached_;      // canonical path -> schema
    std::map<std::string, std::string> textTables_;    // text back-end's key -> temp table
    std::set<SqliteCursor*> cursors_;
    std::map<std::string, std::shared_ptr<BackEnd>> backEnds_;  // canonical path -> database back-end
    std::unique_ptr<RecordTables> recordTables_;
    std::map<std::string, std::string> realTables_;  // canonical path|lower-case name -> virtual table
};

}  // namespace jet
