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
// Changes made through cursors to local tables outside a transaction are
// gathered into write groups: a change is in the redo log beside the file,
// and so survives the process being killed, when it returns, and the group
// is committed within kGroupSpanMs, when the log is full, and before any
// other write. Other processes see a change once its group is committed.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/jet/engine.h"
#include "platform/jet/jet_error.h"
#include "platform/jet/redo_log.h"
#include "platform/jet/sql_translate.h"

namespace jet {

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

class SqliteDatabase : public Database, public std::enable_shared_from_this<SqliteDatabase> {
public:
    // As Database::Open and Database::Create, for SQLite files.
    static std::shared_ptr<SqliteDatabase> Open(const std::string& path, bool readOnly, bool exclusive);
    static std::shared_ptr<SqliteDatabase> Create(const std::string& path);
    // As Database::CheckFile: SQLite's integrity check of the whole file.
    static std::vector<std::string> CheckFile(const std::string& path);
    ~SqliteDatabase() override;

    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Also commits the open write group.
    void Close() override;
    // Every use of the connection holds this lock, since write groups are
    // also committed from a thread of the engine's own.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mu_); }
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

    // ---- write groups ----
    // Before a statement writes outside a group: the open group is
    // committed and changes left in the log by a writer that died are
    // replayed.
    void PrepareWrite();
    // Whether a change to this source goes into a write group.
    bool CanGroup(const SourceInfo& source);
    // Opens a group unless one is open, waiting on the write lock as any
    // write does (3260 when it stays locked).
    void OpenGroup();
    // Logs a change just made in the open group, and commits the group when
    // it is due or the change does not fit in the log. Throws only when the
    // change is neither logged nor committed.
    void Grouped(RedoLog::Op op, const std::string& table, int64_t rowid, const std::string* const* columns,
                 const SqlValue* values, size_t count);
    // A change of the open group failed; when that ended the transaction,
    // the group's logged changes are replayed.
    void GroupFailed();
    // Commits the open group, if any.
    void CommitGroup();
    // Commits the groups that other connections of this process hold on
    // the same file, so that this one sees their changes.
    void SettleOtherConnections();
    // Before a read: the above, and the changes that a writer killed in the
    // middle of a group left in the log are replayed.
    void SettleForRead();
    static constexpr int kGroupSpanMs = 20;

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

    SqliteDatabase(sqlite3* db, std::string path, bool readOnly);
    // Sets the engine up after the file opened: the redo log, the lock
    // wait, the list of open connections.
    void Start();
    void RequireWritable();
    void SettleLog();
    // With the write lock held: replays the log unless its group is in the
    // database; commits.
    void ReplayLog();
    uint32_t UserVersion();
    void FlusherLoop();
    static int OnBusy(void* self, int count);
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
    std::set<SqliteCursor*> cursors_;

    std::recursive_mutex mu_;
    const std::string canonical_;  // the file's resolved path
    std::unique_ptr<RedoLog> log_;
    bool groupOpen_ = false;
    uint32_t group_ = 0;
    int64_t groupStart_ = 0;
    int64_t groupEnd_ = 0;
    int64_t busyStart_ = 0;
    int64_t waitedAt_ = 0;
    std::thread flusher_;
    std::condition_variable_any wake_;
    bool stopping_ = false;
};

}  // namespace jet
