/*
 * Connects a database to the back-ends its links name, and writes the links into the catalogue.
 * BackEndOf turns a Connect text into a back-end object, which gets this database as its host and
 * can reach the connection through Attach, AttachedFields, VirtualTable and LoadedTable. Attach,
 * VirtualTable and LoadedTable remember their results by key, and record one only after the work
 * behind it has succeeded. AppendLink and RefreshLink check the link's target first and write the
 * row last, so a bad target leaves the catalogue unchanged.
 */
#include "platform/jet/sqlite/database.h"

#include <unistd.h>

#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/record_tables.h"
#include "platform/jet/links/back_ends.h"

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

// ---- links ----------------------------------------------------------------

std::string SqliteDatabase::Attach(const std::string& path) {
    // Runs before the map is asked, so a file that has vanished since it was attached is still
    // reported as not found.
    CheckDatabaseFile(path);
    std::string canonical = CanonicalPath(path);
    auto it = attached_.find(canonical);
    if (it != attached_.end()) return it->second;
    // "main" is SQLite's own name for the connection's first file. Attaching that file a second
    // time could make the connection wait on its own locks.
    if (canonical == CanonicalPath(path_)) return "main";  // a link into its own file
    // The database's own file is not counted: with eight attached the next becomes lnk9, and the
    // one after it is refused.
    if (attached_.size() >= 9) Fail(kErrTooManyTables);
    // Back-ends stay attached until the database closes, so the names never repeat.
    std::string schema = "lnk" + std::to_string(attached_.size() + 1);
    // A back-end without write permission is attached for reading alone, whatever the mode of the
    // database itself.
    bool readOnly = ::access(path.c_str(), W_OK) != 0;
    // The URI is understood because Open and Create connect with SQLITE_OPEN_URI. Its mode never
    // includes creation, so ATTACH cannot make an empty file.
    std::string sql = "ATTACH DATABASE " + QuoteText(FileUri(path, readOnly)) + " AS " + QuoteName(schema);
    char* message = nullptr;
    int rc = sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) Fail(rc == SQLITE_ERROR ? kErrLockedByUser : kErrCannotOpenFile, path);
    Query q;
    // Any SQLite file can be attached. The catalogue and the application id show whether it is one
    // of this engine's, as in Open.
    std::string probe = "SELECT count(*) FROM " + QuoteName(schema) + ".MSysObjects";
    rc = sqlite3_prepare_v2(Handle(), probe.c_str(), -1, &q.stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(q.stmt);
    int appId = 0;
    if (rc == SQLITE_ROW) {
        Query a;
        std::string pragma = "PRAGMA " + QuoteName(schema) + ".application_id";
        if (sqlite3_prepare_v2(Handle(), pragma.c_str(), -1, &a.stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(a.stmt) == SQLITE_ROW)
            appId = sqlite3_column_int(a.stmt, 0);
    }
    // An open statement would make the DETACH below fail. The pointer is cleared because the
    // destructor of q finalizes it again, which does nothing on null.
    sqlite3_finalize(q.stmt);
    q.stmt = nullptr;
    if (rc != SQLITE_ROW || appId != kApplicationId) {
        // The schema name must be free again: attached_ has not grown, so the next Attach builds
        // the same name.
        sqlite3_exec(db_, ("DETACH DATABASE " + QuoteName(schema)).c_str(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) Fail(kErrLockedByUser);
        Fail(kErrNotDatabase, path);
    }
    attached_[canonical] = schema;
    return schema;
}

std::vector<FieldInfo> SqliteDatabase::AttachedFields(const std::string& schema, const std::string& table) {
    Query q;
    // AppendLink stores links as type 6, so a linked table in the back-end does not match and ends
    // as not found. The Name column ignores case, and so does this search.
    std::string sql = "SELECT Type FROM " + QuoteName(schema) + ".MSysObjects WHERE Name = ?1 AND Type IN (1, 2)";
    int rc = sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    // A lock is told apart from a missing row, which would otherwise be reported as a table that
    // does not exist.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) Fail(kErrLockedByUser);
    if (rc != SQLITE_ROW) Fail(kErrObjectNotFound, table);
    return ReadColumns(schema, table);
}

std::string SqliteDatabase::VirtualTable(const std::string& path, Database& db, const std::string& table) {
    // "Orders" and "ORDERS" of one file share the key "path|orders", and so one virtual table.
    std::string key = CanonicalPath(path) + "|" + Lower(table);
    auto it = realTables_.find(key);
    if (it != realTables_.end()) return it->second;
    if (!recordTables_) recordTables_ = std::make_unique<RecordTables>(Handle());
    // ThrowSqlite prefers a recorded failure to SQLite's own error, so one left from earlier work
    // must not be taken for a failure of this table.
    recordTables_->ClearFailure();
    std::string name = recordTables_->Create(&db, table);
    realTables_[key] = name;
    return name;
}

std::string SqliteDatabase::LoadedTable(const std::string& key,
                                        const std::function<void(sqlite3*, const std::string&)>& load) {
    auto it = textTables_.find(key);
    if (it != textTables_.end()) return it->second;
    // The counter goes up before the load, so a load that throws does not leave its name to be
    // used again.
    std::string table = "txt" + std::to_string(++tempCounter_);
    // load gets the bare name, such as txt1, and must create the table in the temp schema, because
    // the name handed out is qualified with temp.
    load(Handle(), table);
    std::string qualified = "\"temp\"." + QuoteName(table);
    textTables_[key] = qualified;
    return qualified;
}

std::shared_ptr<BackEnd> SqliteDatabase::BackEndOf(const std::string& connect) {
    // Paths are taken as written; text links read their files with their
    // Connect's options; an ODBC link is of no type known here.
    LinkPlace place;
    place.opener = opener_;
    std::shared_ptr<BackEnd> back = ResolveBackEnd(connect, place);
    // A database file is reached one way for as long as the database is
    // open: attached, or read in place by its own store.
    if (back->kind() != BackEnd::Kind::kDatabase || back->StoredPath().empty()) return back;
    // A reference into the map: the assignment below stores the back-end, and a new path starts
    // with an empty entry.
    std::shared_ptr<BackEnd>& kept = backEnds_[CanonicalPath(back->Path())];
    // A kept object is replaced until it reports itself reached. After that the newly resolved one
    // is dropped, and links to the same file share the first.
    if (!kept || !kept->Reached()) kept = back;
    return kept;
}

std::vector<FieldInfo> SqliteDatabase::CheckLinkTarget(const std::string& connect, const std::string& foreignName) {
    // Passing this lets the check use the connection, so it may attach a file that then stays
    // attached. AppendLink and RefreshLink ignore the fields; for them only an exception matters.
    return BackEndOf(connect)->FieldsOf(foreignName, this);
}

void SqliteDatabase::AppendLink(const std::string& name, long attributes, const std::string& connect,
                          const std::string& foreignName) {
    RequireWritable();
    if (!IsValidObjectName(name)) Fail(kErrInvalidName, name);
    ObjectInfo existing;
    if (FindTable(name, &existing)) Fail(kErrTableExists, name);
    // Tables and queries share one set of names but lie in two catalogue tables, so the primary
    // key of MSysObjects would not catch this clash.
    if (FindQuery(name, &existing)) Fail(kErrObjectExists, name);
    if (foreignName.empty()) Fail(kErrObjectNotFound, foreignName);
    CheckLinkTarget(connect, foreignName);
    // Clears both bits from the caller's attributes, then sets kAttachedTable: 0x20000002 is
    // stored as 0x40000002.
    long flags = (attributes & ~static_cast<long>(kAttachedTable | 0x20000000)) | kAttachedTable;
    Query q;
    // ?5 stands twice, so the creation and update dates of a new link are equal.
    int rc = sqlite3_prepare_v2(Handle(),
                                "INSERT INTO MSysObjects (Name, Type, Flags, Connect, ForeignName, DateCreate, DateUpdate)"
                                " VALUES (?1, 6, ?2, ?3, ?4, ?5, ?5)",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT));
    CheckBind(sqlite3_bind_int64(q.stmt, 2, flags));
    CheckBind(sqlite3_bind_text(q.stmt, 3, connect.data(), static_cast<int>(connect.size()), SQLITE_TRANSIENT));
    CheckBind(sqlite3_bind_text(q.stmt, 4, foreignName.data(), static_cast<int>(foreignName.size()), SQLITE_TRANSIENT));
    CheckBind(sqlite3_bind_double(q.stmt, 5, Now()));
    rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
}

void SqliteDatabase::RefreshLink(const std::string& name, const std::string& connect, const std::string& foreignName) {
    RequireWritable();
    ObjectInfo o;
    if (!FindTable(name, &o)) Fail(kErrObjectNotFound, name);
    // Local tables are found by FindTable as well, but they have no Connect to change.
    if (o.kind != ObjectKind::kLink) Fail(kErrInvalidOperation);
    // The new target is tried while the row still holds the old one, so a failure here leaves the
    // link as it was.
    CheckLinkTarget(connect, foreignName);
    // One statement: the stored link changes whole or not at all.
    Query q;
    int rc = sqlite3_prepare_v2(Handle(),
                                "UPDATE MSysObjects SET Connect = ?1, ForeignName = ?2, DateUpdate = ?3 WHERE Name = ?4",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, connect.data(), static_cast<int>(connect.size()), SQLITE_TRANSIENT));
    CheckBind(sqlite3_bind_text(q.stmt, 2, foreignName.data(), static_cast<int>(foreignName.size()), SQLITE_TRANSIENT));
    CheckBind(sqlite3_bind_double(q.stmt, 3, Now()));
    // Binds the name that FindTable filled in, not the caller's spelling.
    CheckBind(sqlite3_bind_text(q.stmt, 4, o.name.data(), static_cast<int>(o.name.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
}

}  // namespace jet
