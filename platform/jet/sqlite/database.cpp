/*
 * Opens, creates and closes the SQLite connection behind a database object, and holds the small
 * helpers for paths, dates and text that this work shares. Open checks the file header, connects,
 * then proves the catalogue and the application id before it registers the SQL functions. Create
 * builds that same catalogue in a new file and deletes the file again when a step throws a
 * JetError. Close lets the cursors go before the connection, and what the connection was using
 * after it. Handle is the gate for later work: once Close has run, it throws.
 */
#include "platform/jet/sqlite/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/jet/sql/field_conversion.h"
#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/record_tables.h"
#include "platform/jet/sqlite/cursor.h"

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

namespace sqlite_impl {

double Now() {
    std::time_t now = std::time(nullptr);
    // Seconds become days and are shifted by 25569: 129600 seconds are 1.5 days, so the result is
    // 25570.5.
    return static_cast<double>(now) / 86400.0 + 25569.0;
}

std::string FileUri(const std::string& path, bool readOnly, bool create) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        // Left as they are, '%' would start an escape, '?' the parameters and '#' a fragment.
        // Bytes from 0x80 up pass unchanged, so UTF-8 names survive; that needs the unsigned char,
        // since signed ones would fall below 0x21. "/a b?" becomes "file:/a%20b%3F".
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c == 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            uri += buf;
        } else {
            uri += static_cast<char>(c);
        }
    }
    // readOnly wins over create. Without create the mode is rw, so SQLite will not make a missing
    // file.
    return uri + (readOnly ? "?mode=ro" : create ? "?mode=rwc" : "?mode=rw");
}

// Passing proves only an SQLite header. Open and Attach test the application id themselves, once
// they can query the file.
void CheckDatabaseFile(const std::string& path) {
    if (path.empty()) Fail(kErrInvalidPath, path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) Fail(kErrFileNotFound, path);
        if (errno == EACCES) Fail(kErrCannotOpenFile, path);
        Fail(kErrInvalidPath, path);
    }
    // A folder, a pipe or a device is no database file: reading one could
    // wait forever. The file is opened without waiting and checked again,
    // in case the name changed hands after stat.
    if (!S_ISREG(st.st_mode)) Fail(kErrInvalidPath, path);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail(kErrCannotOpenFile, path);
    char header[16] = {};
    // Both a failed fstat and a name that now leads to something other than a regular file give
    // -1, as a failed read does.
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, header, sizeof header, 0) : -1;
    ::close(fd);
    if (n < 0) Fail(kErrInvalidPath, path);
    // The text has 15 characters; the sixteenth byte compared is its closing zero, which the file
    // header also has. An empty file gives n = 0 and ends here too.
    if (n < 16 || std::memcmp(header, "SQLite format 3", 16) != 0) Fail(kErrNotDatabase, path);
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    // The result serves as a map key, so that two spellings of one path meet in one entry.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string ColumnText(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    // SQLite answers a Null column with a null pointer, from which no std::string may be built.
    return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace sqlite_impl

namespace {

// Settings of every connection: extended error codes, waiting on locks, and
// no double-quoted string literals (a name in double quotes that matches no
// column must be an error, not a text).
void Configure(sqlite3* db) {
    // ThrowSqlite needs the extended codes to tell a NOT NULL failure from a duplicate key; it
    // masks with 0xFF where the basic code is enough.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, SqliteDatabase::kBusyTimeoutMs);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

}  // namespace

// ---- opening and creating -------------------------------------------------

SqliteDatabase::SqliteDatabase(sqlite3* db, std::shared_ptr<const StoreOpener> opener, std::string path, bool readOnly)
    : db_(db), opener_(std::move(opener)), path_(std::move(path)), readOnly_(readOnly) {}

SqliteDatabase::~SqliteDatabase() { Close(); }

void SqliteDatabase::Close() {
    if (db_ == nullptr) return;
    // The loop walks a copy, so it stays valid even if a cursor takes itself out of cursors_ while
    // it is being detached.
    for (SqliteCursor* c : std::set<SqliteCursor*>(cursors_)) c->Detach();
    cursors_.clear();
    // Unlike sqlite3_close, the v2 call does not refuse while statements are open: SQLite frees
    // the connection when the last of them is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // The virtual tables went with the connection; then their databases.
    realTables_.clear();
    recordTables_.reset();
    for (auto& [path, back] : backEnds_) back->Close();
    backEnds_.clear();
}

sqlite3* SqliteDatabase::Handle() {
    if (db_ == nullptr) Fail(kErrObjectInvalid);
    return db_;
}

std::shared_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, bool readOnly, bool exclusive,
                                                     std::shared_ptr<const StoreOpener> opener) {
    CheckDatabaseFile(path);
    // From here on readOnly is true for the object as well, so RequireWritable refuses changes
    // later even though the caller asked for write access.
    if (!readOnly && ::access(path.c_str(), W_OK) != 0) readOnly = true;  // opens for reading
    sqlite3* db = nullptr;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(FileUri(path, readOnly).c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it must be closed all
        // the same.
        sqlite3_close_v2(db);
        Fail(kErrCannotOpenFile, path);
    }
    Configure(db);
    // The object owns the connection from here, so each Fail below closes it through the
    // destructor.
    std::shared_ptr<SqliteDatabase> d(new SqliteDatabase(db, std::move(opener), path, readOnly));
    // A file of another kind, an empty or a damaged one is not a database
    // of this engine; nothing has been written to it.
    sqlite3_stmt* stmt = nullptr;
    // Opening alone may not read the file. This query makes SQLite load the schema, so damage, a
    // lock or a missing catalogue shows now.
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM MSysObjects", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    int appId = 0;
    if (rc == SQLITE_ROW) {
        sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) appId = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // Tested before the verdict on the file's kind, so that a database someone else has locked is
    // not reported as no database.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) Fail(kErrFileInUse, path);
    if (rc != SQLITE_ROW || appId != kApplicationId) Fail(kErrNotDatabase, path);
    RegisterFunctions(db);
    // The registration gets the address of a member. The object lives on the heap and cannot be
    // copied, so the address holds for as long as the object does.
    RegisterFieldConversion(db, &d->nullOnFailedConversion_);
    // SQLite does not store this setting in the file, so it is made for each connection. The
    // write-ahead mode is stored, which is why only Create sets it.
    d->Exec("PRAGMA synchronous = NORMAL");
    if (exclusive) {
        d->Exec("PRAGMA locking_mode = EXCLUSIVE");
        rc = sqlite3_exec(db, readOnly ? "BEGIN; SELECT 1 FROM MSysObjects; COMMIT" : "BEGIN EXCLUSIVE; COMMIT",
                          nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) Fail(kErrFileInUse, path);
    }
    return d;
}

std::shared_ptr<SqliteDatabase> SqliteDatabase::Create(const std::string& path, std::shared_ptr<const StoreOpener> opener) {
    if (path.empty()) Fail(kErrInvalidPath, path);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) Fail(kErrDatabaseExists);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(FileUri(path, false, true).c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        Fail(errno == ENOENT ? kErrInvalidPath : kErrCannotOpenFile, path);
    }
    Configure(db);
    std::shared_ptr<SqliteDatabase> d(new SqliteDatabase(db, std::move(opener), path, false));
    try {
        // Must come before BEGIN: SQLite does not change to write-ahead mode inside a transaction.
        d->Exec("PRAGMA journal_mode = WAL");
        d->Exec("PRAGMA application_id = " + std::to_string(kApplicationId));
        d->Exec(
            "BEGIN;"
            "CREATE TABLE MSysObjects (Name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, Type INTEGER NOT NULL,"
            " Flags INTEGER NOT NULL DEFAULT 0, Connect TEXT, ForeignName TEXT, DateCreate REAL, DateUpdate REAL);"
            "CREATE TABLE MSysColumns (TableName TEXT NOT NULL COLLATE NOCASE, Name TEXT NOT NULL COLLATE NOCASE,"
            " Ordinal INTEGER NOT NULL, Type INTEGER NOT NULL, Size INTEGER NOT NULL, Attributes INTEGER NOT NULL,"
            " DefaultValue TEXT, Required INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (TableName, Name));"
            "CREATE TABLE MSysQueries (Name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, SQL TEXT NOT NULL,"
            " Type INTEGER NOT NULL);"
            "COMMIT;");
        // Read once, so the three catalogue rows carry the same creation and update time.
        double now = Now();
        for (const char* name : {"MSysObjects", "MSysColumns", "MSysQueries"}) {
            // The system tables are listed in the catalogue they form, flagged as system objects.
            d->Exec("INSERT INTO MSysObjects (Name, Type, Flags, DateCreate, DateUpdate) VALUES (" +
                    QuoteText(name) + ", 2, " + std::to_string(kSystemObject) + ", " + std::to_string(now) +
                    ", " + std::to_string(now) + ")");
        }
        d->Exec("PRAGMA synchronous = NORMAL");
    } catch (JetError&) {
        // The connection must let go of the file and its side files before their names are
        // removed.
        d->Close();
        ::unlink(path.c_str());
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
        throw;
    }
    RegisterFunctions(db);
    RegisterFieldConversion(db, &d->nullOnFailedConversion_);
    return d;
}

// Handle is called for its check alone: a closed database reports that it is closed, even if it
// was also read-only.
void SqliteDatabase::RequireWritable() {
    Handle();
    if (readOnly_) Fail(kErrReadOnly);
}

// Runs before each Exec. It walks cursors_ itself, not a copy as Close does, so ReleaseStatements
// must not register or unregister a cursor.
void SqliteDatabase::QuiesceCursors() {
    for (SqliteCursor* c : cursors_) c->ReleaseStatements();
}

}  // namespace jet
