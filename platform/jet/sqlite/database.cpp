#include "platform/jet/sqlite/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/jet/seam/ascii.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/jet/sql/field_conversion.h"
#include "platform/jet/sqlite/cursor.h"
#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/text/text_isam.h"
#include "platform/jet/sql/record_tables.h"

namespace jet {
namespace {

constexpr int kApplicationId = 0x4A455444;  // "JETD": a database of this engine
constexpr int kMaxTransactionDepth = 5;
constexpr long kSystemObject = static_cast<long>(0x80000002u);
constexpr long kAttachedTable = 0x40000000;

std::string Lower(std::string s) { return jet::AsciiLower(std::move(s)); }
using jet::Trim;

// Names may not hold . ! ` [ ] or control characters, begin with a blank,
// or run past 64 characters.
bool IsValidName(const std::string& name) {
    if (name.empty() || name[0] == ' ') return false;
    size_t chars = 0;
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr(".![]`", c)) return false;
        if ((c & 0xC0) != 0x80) ++chars;
    }
    return chars <= 64;
}

double Now() {
    std::time_t now = std::time(nullptr);
    return static_cast<double>(now) / 86400.0 + 25569.0;
}

// A file-name URI for SQLite: the characters that URIs reserve are escaped.
std::string FileUri(const std::string& path, bool readOnly, bool create = false) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c == 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            uri += buf;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + (readOnly ? "?mode=ro" : create ? "?mode=rwc" : "?mode=rw");
}

// Checks that a path names an existing database file of this engine,
// throwing the error that Jet reports otherwise.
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
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, header, sizeof header, 0) : -1;
    ::close(fd);
    if (n < 0) Fail(kErrInvalidPath, path);
    if (n < 16 || std::memcmp(header, "SQLite format 3", 16) != 0) Fail(kErrNotDatabase, path);
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Settings of every connection: extended error codes, waiting on locks, and
// no double-quoted string literals (a name in double quotes that matches no
// column must be an error, not a text).
void Configure(sqlite3* db) {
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
    for (SqliteCursor* c : std::set<SqliteCursor*>(cursors_)) c->Detach();
    cursors_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // The virtual tables went with the connection; then their databases.
    realTables_.clear();
    recordTables_.reset();
    for (auto& [path, back] : realBackEnds_) back->Close();
    realBackEnds_.clear();
}

sqlite3* SqliteDatabase::Handle() {
    if (db_ == nullptr) Fail(kErrObjectInvalid);
    return db_;
}

std::shared_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, bool readOnly, bool exclusive,
                                                     std::shared_ptr<const StoreOpener> opener) {
    CheckDatabaseFile(path);
    if (!readOnly && ::access(path.c_str(), W_OK) != 0) readOnly = true;  // opens for reading
    sqlite3* db = nullptr;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(FileUri(path, readOnly).c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        Fail(kErrCannotOpenFile, path);
    }
    Configure(db);
    std::shared_ptr<SqliteDatabase> d(new SqliteDatabase(db, std::move(opener), path, readOnly));
    // A file of another kind, an empty or a damaged one is not a database
    // of this engine; nothing has been written to it.
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM MSysObjects", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    int appId = 0;
    if (rc == SQLITE_ROW) {
        sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) appId = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) Fail(kErrFileInUse, path);
    if (rc != SQLITE_ROW || appId != kApplicationId) Fail(kErrNotDatabase, path);
    RegisterFunctions(db);
    RegisterFieldConversion(db, &d->nullOnFailedConversion_);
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
        double now = Now();
        for (const char* name : {"MSysObjects", "MSysColumns", "MSysQueries"}) {
            d->Exec("INSERT INTO MSysObjects (Name, Type, Flags, DateCreate, DateUpdate) VALUES (" +
                    QuoteText(name) + ", 2, " + std::to_string(kSystemObject) + ", " + std::to_string(now) +
                    ", " + std::to_string(now) + ")");
        }
        d->Exec("PRAGMA synchronous = NORMAL");
    } catch (JetError&) {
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

// ---- errors ---------------------------------------------------------------

void SqliteDatabase::Exec(const std::string& sql) {
    QuiesceCursors();  // a write commits only when no statement is active
    char* message = nullptr;
    int rc = sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) ThrowSqlite(rc, sql);
}

void SqliteDatabase::ThrowSqlite(int rc, const std::string& sql, const char* text) {
    if (recordTables_ && recordTables_->Failed()) {
        // A table of a real back-end could not be read: its own error.
        JetError e = recordTables_->Failure();
        recordTables_->ClearFailure();
        throw e;
    }
    std::string message = text ? text : db_ ? sqlite3_errmsg(db_) : "";
    auto after = [&](const char* prefix) {
        size_t at = message.find(prefix);
        return at == std::string::npos ? std::string() : message.substr(at + std::strlen(prefix));
    };
    auto lastPart = [](const std::string& qualified) {
        size_t dot = qualified.rfind('.');
        return dot == std::string::npos ? qualified : qualified.substr(dot + 1);
    };
    auto firstPart = [](const std::string& qualified) {
        size_t dot = qualified.find('.');
        return dot == std::string::npos ? qualified : qualified.substr(0, dot);
    };
    long number = 0;
    if (FunctionError(message, &number)) Fail(number);  // an expression failed
    switch (rc & 0xFF) {
        case SQLITE_CONSTRAINT:
            if (rc == SQLITE_CONSTRAINT_NOTNULL) Fail(kErrRequired, lastPart(after("failed: ")));
            if (rc == SQLITE_CONSTRAINT_CHECK) Fail(kErrFieldTooSmall);
            Fail(kErrDuplicateKey, firstPart(after("failed: ")));
        case SQLITE_BUSY:
        case SQLITE_LOCKED: Fail(kErrLockedByUser);
        case SQLITE_READONLY: Fail(kErrReadOnly);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: Fail(kErrNotDatabase, DamagedFile());
        case SQLITE_CANTOPEN: Fail(kErrCannotOpenFile, path_);
        case SQLITE_FULL: throw JetError(3026, "Not enough space on disk.");
        case SQLITE_TOOBIG:  // a value longer than the file takes
        case SQLITE_NOMEM: Fail(kErrOutOfMemory);
        case SQLITE_IOERR: Fail(kErrDiskIo);
        default: break;
    }
    throw JetError(3000, Message(3000, message));
}

std::string SqliteDatabase::DamagedFile() {
    // SQLite does not say which file of the connection it found damaged:
    // with back-ends attached, the first one whose quick check fails.
    if (attached_.empty() || db_ == nullptr) return path_;
    std::vector<std::pair<std::string, std::string>> files{{"main", path_}};
    for (const auto& [file, schema] : attached_) files.emplace_back(schema, file);
    for (const auto& [schema, file] : files) {
        sqlite3_stmt* stmt = nullptr;
        std::string sql = "PRAGMA " + QuoteName(schema) + ".quick_check(1)";
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        bool sound = rc == SQLITE_ROW && std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
        sqlite3_finalize(stmt);
        if (!sound) return file;
    }
    return path_;
}

void SqliteDatabase::RequireWritable() {
    Handle();
    if (readOnly_) Fail(kErrReadOnly);
}

// ---- the catalogue --------------------------------------------------------

namespace {

struct Query {
    sqlite3_stmt* stmt = nullptr;
    ~Query() { sqlite3_finalize(stmt); }
};

std::string ColumnText(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

ObjectInfo ReadObject(sqlite3_stmt* s) {
    ObjectInfo o;
    o.name = ColumnText(s, 0);
    o.kind = static_cast<ObjectKind>(sqlite3_column_int(s, 1));
    o.attributes = static_cast<long>(sqlite3_column_int64(s, 2));
    o.connect = ColumnText(s, 3);
    o.foreignName = ColumnText(s, 4);
    return o;
}

}  // namespace

std::vector<ObjectInfo> SqliteDatabase::Tables() {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(),
                                "SELECT Name, Type, Flags, Connect, ForeignName FROM MSysObjects"
                                " WHERE Type IN (1, 2, 6) ORDER BY Name COLLATE NOCASE",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    std::vector<ObjectInfo> out;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) out.push_back(ReadObject(q.stmt));
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return out;
}

std::vector<ObjectInfo> SqliteDatabase::Queries() {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(), "SELECT Name, SQL, Type FROM MSysQueries ORDER BY Name COLLATE NOCASE",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    std::vector<ObjectInfo> out;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        ObjectInfo o;
        o.name = ColumnText(q.stmt, 0);
        o.kind = ObjectKind::kQuery;
        o.sql = ColumnText(q.stmt, 1);
        o.queryType = static_cast<short>(sqlite3_column_int(q.stmt, 2));
        out.push_back(o);
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return out;
}

bool SqliteDatabase::FindTable(const std::string& name, ObjectInfo* out) {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(),
                                "SELECT Name, Type, Flags, Connect, ForeignName FROM MSysObjects"
                                " WHERE Name = ?1 AND Type IN (1, 2, 6)",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_ROW) {
        if (out) *out = ReadObject(q.stmt);
        return true;
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return false;
}

bool SqliteDatabase::FindQuery(const std::string& name, ObjectInfo* out) {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(), "SELECT Name, SQL, Type FROM MSysQueries WHERE Name = ?1", -1,
                                &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_ROW && out == nullptr) return true;
    if (rc == SQLITE_ROW) {
        out->name = ColumnText(q.stmt, 0);
        out->kind = ObjectKind::kQuery;
        out->sql = ColumnText(q.stmt, 1);
        out->queryType = static_cast<short>(sqlite3_column_int(q.stmt, 2));
        return true;
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return false;
}

std::vector<FieldInfo> SqliteDatabase::ReadColumns(const std::string& schema, const std::string& table) {
    Query q;
    std::string sql = "SELECT Name, Type, Size, Attributes, DefaultValue, Required FROM " + QuoteName(schema) +
                      ".MSysColumns WHERE TableName = ?1 ORDER BY Ordinal";
    int rc = sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT));
    std::vector<FieldInfo> out;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        FieldInfo f;
        f.name = ColumnText(q.stmt, 0);
        f.type = static_cast<short>(sqlite3_column_int(q.stmt, 1));
        f.size = static_cast<long>(sqlite3_column_int64(q.stmt, 2));
        f.attributes = static_cast<long>(sqlite3_column_int64(q.stmt, 3));
        f.defaultValue = ColumnText(q.stmt, 4);
        f.required = sqlite3_column_int(q.stmt, 5) != 0;
        out.push_back(f);
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    if (out.empty()) {
        // A table without catalogue entries (a system table): its SQLite
        // columns, typed by their declarations.
        std::string info = "PRAGMA " + QuoteName(schema) + ".table_info(" + QuoteName(table) + ")";
        Query t;
        if (sqlite3_prepare_v2(Handle(), info.c_str(), -1, &t.stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(t.stmt) == SQLITE_ROW) {
                FieldInfo f;
                f.name = ColumnText(t.stmt, 1);
                std::string decl = Lower(ColumnText(t.stmt, 2));
                if (decl.find("int") != std::string::npos) f.type = kLong, f.size = 4;
                else if (decl.find("real") != std::string::npos) f.type = kDouble, f.size = 8;
                else f.type = kMemo, f.size = 0;
                out.push_back(f);
            }
        }
    }
    return out;
}

std::vector<FieldInfo> SqliteDatabase::FieldsOf(const std::string& name) {
    ObjectInfo o;
    if (FindTable(name, &o)) {
        if (o.kind == ObjectKind::kLink) return CheckLinkTarget(o.connect, o.foreignName);
        return ReadColumns("main", o.name);
    }
    if (FindQuery(name, &o)) {
        SourceInfo s = OpenSource(o.name);
        ReleaseSource(s);
        return s.fields;
    }
    Fail(kErrInputTableNotFound, name);
}

long SqliteDatabase::RowCount(const std::string& name) {
    ObjectInfo o;
    if (!FindTable(name, &o) || o.kind == ObjectKind::kLink) return -1;
    Query q;
    std::string sql = "SELECT count(*) FROM main." + QuoteName(o.name);
    if (sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) return -1;
    int rc = sqlite3_step(q.stmt);
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) ThrowSqlite(rc);  // damage is not "no count"
    return rc == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(q.stmt, 0)) : -1;
}

// The primary key (the columns that table_info numbers in its pk column),
// then each index SQLite holds: those made by CREATE INDEX, named
// "table.index", and those of UNIQUE constraints, which have no name of
// their own and are given one.
std::vector<IndexInfo> SqliteDatabase::IndexesOf(const std::string& name) {
    ObjectInfo o;
    if (!FindTable(name, &o) || o.kind != ObjectKind::kTable) return {};
    std::vector<IndexInfo> out;
    auto each = [&](const std::string& sql, auto row) {
        Query q;
        if (sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) ThrowSqlite(SQLITE_ERROR);
        int rc;
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) row(q.stmt);
        if (rc != SQLITE_DONE) ThrowSqlite(rc);
    };
    auto text = [](sqlite3_stmt* s, int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    std::vector<std::pair<int, std::string>> key;
    each("PRAGMA main.table_info(" + QuoteName(o.name) + ")", [&](sqlite3_stmt* s) {
        int pk = sqlite3_column_int(s, 5);
        if (pk > 0) key.emplace_back(pk, text(s, 1));
    });
    if (!key.empty()) {
        std::sort(key.begin(), key.end());
        IndexInfo pk;
        pk.name = "PrimaryKey";
        pk.primary = pk.unique = true;
        for (auto& k : key) pk.fields.push_back(k.second), pk.descending.push_back(false);
        out.push_back(pk);
    }
    std::vector<IndexInfo> made, constraints;
    each("PRAGMA main.index_list(" + QuoteName(o.name) + ")", [&](sqlite3_stmt* s) {
        std::string origin = text(s, 3);
        if (origin == "pk") return;
        IndexInfo index;
        index.name = text(s, 1);
        index.unique = sqlite3_column_int(s, 2) != 0;
        (origin == "c" ? made : constraints).push_back(index);
    });
    std::reverse(made.begin(), made.end());  // index_list gives the newest first
    std::reverse(constraints.begin(), constraints.end());
    for (size_t i = 0; i < constraints.size(); ++i) made.push_back(constraints[i]);
    std::string prefix = o.name + ".";
    auto taken = [&](const std::string& n) {
        for (const IndexInfo& index : made)
            if (EqualsNoCase(index.name, (prefix + n).c_str())) return true;
        return false;
    };
    int unnamed = 0;
    for (IndexInfo& index : made) {
        each("PRAGMA main.index_xinfo(" + QuoteName(index.name) + ")", [&](sqlite3_stmt* s) {
            if (sqlite3_column_int(s, 5) == 0 || sqlite3_column_int(s, 1) < 0) return;  // not a key column
            index.fields.push_back(text(s, 2));
            index.descending.push_back(sqlite3_column_int(s, 3) != 0);
        });
        if (index.name.compare(0, prefix.size(), prefix) == 0) {
            index.name.erase(0, prefix.size());
        } else {
            // A UNIQUE constraint on the primary key's own fields (where a
            // counter took the primary key's place) says nothing more.
            if (!out.empty() && out[0].primary && index.fields == out[0].fields) continue;
            do index.name = "Unique" + std::to_string(++unnamed);
            while (taken(index.name));
        }
        out.push_back(index);
    }
    return out;
}

// ---- links ----------------------------------------------------------------

std::string SqliteDatabase::AttachBackEnd(const std::string& path) {
    CheckDatabaseFile(path);
    std::string canonical = CanonicalPath(path);
    auto it = attached_.find(canonical);
    if (it != attached_.end()) return it->second;
    if (canonical == CanonicalPath(path_)) return "main";  // a link into its own file
    if (attached_.size() >= 9) Fail(kErrTooManyTables);
    // Back-ends stay attached until the database closes, so the names never repeat.
    std::string schema = "lnk" + std::to_string(attached_.size() + 1);
    bool readOnly = ::access(path.c_str(), W_OK) != 0;
    std::string sql = "ATTACH DATABASE " + QuoteText(FileUri(path, readOnly)) + " AS " + QuoteName(schema);
    char* message = nullptr;
    int rc = sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) Fail(rc == SQLITE_ERROR ? kErrLockedByUser : kErrCannotOpenFile, path);
    Query q;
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
    sqlite3_finalize(q.stmt);
    q.stmt = nullptr;
    if (rc != SQLITE_ROW || appId != kApplicationId) {
        sqlite3_exec(db_, ("DETACH DATABASE " + QuoteName(schema)).c_str(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) Fail(kErrLockedByUser);
        Fail(kErrNotDatabase, path);
    }
    attached_[canonical] = schema;
    return schema;
}

bool SqliteDatabase::IsRealBackEnd(const std::string& path) {
    // A file already open as one kind or the other is not read again.
    std::string canonical = CanonicalPath(path);
    if (realBackEnds_.count(canonical) != 0) return true;
    if (attached_.count(canonical) != 0) return false;
    return opener_->KindOf(path) == StoreKind::kReal;
}

std::shared_ptr<Database> SqliteDatabase::RealBackEnd(const std::string& path, const std::string& password) {
    std::string canonical = CanonicalPath(path);
    auto it = realBackEnds_.find(canonical);
    if (it != realBackEnds_.end() && !it->second->IsClosed()) return it->second;
    std::shared_ptr<Database> back = opener_->Open(path, true, false, password);
    realBackEnds_[canonical] = back;
    return back;
}

std::shared_ptr<Database> SqliteDatabase::RealBackEndHolding(const std::string& path, const std::string& table,
                                                             const std::string& password) {
    std::shared_ptr<Database> back = RealBackEnd(path, password);
    if (!back->FindTable(table, nullptr)) Fail(kErrObjectNotFound, table);
    return back;
}

std::string SqliteDatabase::RealTableFor(const std::string& path, const std::string& foreignName,
                                         const std::string& password) {
    std::string key = CanonicalPath(path) + "|" + Lower(foreignName);
    auto it = realTables_.find(key);
    if (it != realTables_.end()) return it->second;
    std::shared_ptr<Database> back = RealBackEnd(path, password);
    if (!recordTables_) recordTables_ = std::make_unique<RecordTables>(Handle());
    recordTables_->ClearFailure();
    std::string table = recordTables_->Create(back.get(), foreignName);
    realTables_[key] = table;
    return table;
}

std::vector<FieldInfo> SqliteDatabase::CheckLinkTarget(const std::string& connect, const std::string& foreignName) {
    ConnectInfo info = ParseConnect(connect);
    if (info.type == "text") {
        struct stat st;
        if (info.database.empty() || ::stat(info.database.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            Fail(kErrInvalidPath, info.database);
        return TextTableFields(info.database, foreignName, TextOptionsOfConnect(connect));
    }
    if (!info.type.empty()) Fail(kErrIsamNotFound);
    if (info.database.empty()) Fail(kErrInvalidPath, info.database);
    if (IsRealBackEnd(info.database))
        return RealBackEndHolding(info.database, foreignName, info.password)->FieldsOf(foreignName);
    std::string schema = AttachBackEnd(info.database);
    Query q;
    std::string sql = "SELECT Type FROM " + QuoteName(schema) + ".MSysObjects WHERE Name = ?1 AND Type IN (1, 2)";
    int rc = sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, foreignName.data(), static_cast<int>(foreignName.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) Fail(kErrLockedByUser);
    if (rc != SQLITE_ROW) Fail(kErrObjectNotFound, foreignName);
    return ReadColumns(schema, foreignName);
}

void SqliteDatabase::AppendLink(const std::string& name, long attributes, const std::string& connect,
                          const std::string& foreignName) {
    RequireWritable();
    if (!IsValidName(name)) Fail(kErrInvalidName, name);
    ObjectInfo existing;
    if (FindTable(name, &existing)) Fail(kErrTableExists, name);
    if (FindQuery(name, &existing)) Fail(kErrObjectExists, name);
    if (foreignName.empty()) Fail(kErrObjectNotFound, foreignName);
    CheckLinkTarget(connect, foreignName);
    long flags = (attributes & ~static_cast<long>(kAttachedTable | 0x20000000)) | kAttachedTable;
    Query q;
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
    if (o.kind != ObjectKind::kLink) Fail(kErrInvalidOperation);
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
    CheckBind(sqlite3_bind_text(q.stmt, 4, o.name.data(), static_cast<int>(o.name.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
}

// ---- schema changes -------------------------------------------------------

void SqliteDatabase::DeleteTable(const std::string& name) {
    RequireWritable();
    ObjectInfo o;
    if (!FindTable(name, &o)) Fail(kErrItemNotFound);
    if (o.kind == ObjectKind::kSystem) Fail(kErrInvalidOperation);
    DropTable(o.name);
}

void SqliteDatabase::DropTable(const std::string& name) {
    ObjectInfo o;
    if (!FindTable(name, &o)) Fail(kErrTableNotExists, name);
    if (o.kind == ObjectKind::kSystem) Fail(kErrInvalidOperation);
    QuiesceCursors();
    Exec("SAVEPOINT droptable");
    try {
        if (o.kind == ObjectKind::kTable) Exec("DROP TABLE main." + QuoteName(o.name));
        Exec("DELETE FROM MSysColumns WHERE TableName = " + QuoteText(o.name));
        Exec("DELETE FROM MSysObjects WHERE Name = " + QuoteText(o.name));
        Exec("RELEASE droptable");
    } catch (JetError&) {
        sqlite3_exec(db_, "ROLLBACK TO droptable; RELEASE droptable", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDatabase::RenameTable(const std::string& oldName, const std::string& newName) {
    RequireWritable();
    ObjectInfo o, other;
    if (!FindTable(oldName, &o)) Fail(kErrObjectNotFound, oldName);
    if (!IsValidName(newName)) Fail(kErrInvalidName, newName);
    if (Lower(newName) != Lower(o.name) && (FindTable(newName, &other) || FindQuery(newName, &other)))
        Fail(kErrTableExists, newName);
    if (o.kind == ObjectKind::kSystem) Fail(kErrInvalidOperation);
    QuiesceCursors();
    Exec("SAVEPOINT renametable");
    try {
        if (o.kind == ObjectKind::kTable)
            Exec("ALTER TABLE main." + QuoteName(o.name) + " RENAME TO " + QuoteName(newName));
        Exec("UPDATE MSysColumns SET TableName = " + QuoteText(newName) + " WHERE TableName = " + QuoteText(o.name));
        Exec("UPDATE MSysObjects SET Name = " + QuoteText(newName) + " WHERE Name = " + QuoteText(o.name));
        Exec("RELEASE renametable");
    } catch (JetError&) {
        sqlite3_exec(db_, "ROLLBACK TO renametable; RELEASE renametable", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

short QueryTypeOfText(const std::string& sql) {
    std::vector<Token> tokens;
    try {
        tokens = Tokenize(sql);
    } catch (JetError&) {
        return 0;
    }
    const Token& t = tokens.front();
    if (t.kind != Token::kIdent) return 0;
    if (EqualsNoCase(t.text, "INSERT")) return 0x40;
    if (EqualsNoCase(t.text, "UPDATE")) return 0x30;
    if (EqualsNoCase(t.text, "DELETE")) return 0x20;
    if (EqualsNoCase(t.text, "TRANSFORM")) return 0x10;
    if (EqualsNoCase(t.text, "CREATE") || EqualsNoCase(t.text, "DROP") || EqualsNoCase(t.text, "ALTER"))
        return 0x60;
    if (EqualsNoCase(t.text, "SELECT")) {
        for (const auto& k : tokens) {
            if (k.kind == Token::kIdent && EqualsNoCase(k.text, "UNION")) return 0x80;
            if (k.kind == Token::kIdent && EqualsNoCase(k.text, "INTO")) return 0x50;
        }
    }
    return 0;
}

}  // namespace

void SqliteDatabase::CreateQuery(const std::string& name, const std::string& sql) {
    RequireWritable();
    if (!IsValidName(name)) Fail(kErrInvalidName, name);
    ObjectInfo other;
    if (FindTable(name, &other) || FindQuery(name, &other)) Fail(kErrObjectExists, name);
    Tokenize(sql);  // an unterminated string or name is refused now
    Exec("INSERT INTO MSysQueries (Name, SQL, Type) VALUES (" + QuoteText(name) + ", " + QuoteText(sql) + ", " +
         std::to_string(QueryTypeOfText(sql)) + ")");
    Exec("INSERT INTO MSysObjects (Name, Type, Flags, DateCreate, DateUpdate) VALUES (" + QuoteText(name) +
         ", 5, 0, " + std::to_string(Now()) + ", " + std::to_string(Now()) + ")");
}

void SqliteDatabase::DeleteQuery(const std::string& name) {
    RequireWritable();
    ObjectInfo o;
    if (!FindQuery(name, &o)) Fail(kErrItemNotFound);
    Exec("DELETE FROM MSysQueries WHERE Name = " + QuoteText(o.name));
    Exec("DELETE FROM MSysObjects WHERE Name = " + QuoteText(o.name));
}

void SqliteDatabase::RenameQuery(const std::string& oldName, const std::string& newName) {
    RequireWritable();
    ObjectInfo o, other;
    if (!FindQuery(oldName, &o)) Fail(kErrObjectNotFound, oldName);
    if (!IsValidName(newName)) Fail(kErrInvalidName, newName);
    if (Lower(newName) != Lower(o.name) && (FindTable(newName, &other) || FindQuery(newName, &other)))
        Fail(kErrObjectExists, newName);
    Exec("UPDATE MSysQueries SET Name = " + QuoteText(newName) + " WHERE Name = " + QuoteText(o.name));
    Exec("UPDATE MSysObjects SET Name = " + QuoteText(newName) + " WHERE Name = " + QuoteText(o.name));
}

void SqliteDatabase::SetQuerySQL(const std::string& name, const std::string& sql) {
    RequireWritable();
    ObjectInfo o;
    if (!FindQuery(name, &o)) Fail(kErrObjectNotFound, name);
    Tokenize(sql);
    Exec("UPDATE MSysQueries SET SQL = " + QuoteText(sql) + ", Type = " + std::to_string(QueryTypeOfText(sql)) +
         " WHERE Name = " + QuoteText(o.name));
}

void SqliteDatabase::CreateTable(const Statement& st) {
    RequireWritable();
    if (!IsValidName(st.target)) Fail(kErrInvalidName, st.target);
    ObjectInfo other;
    if (FindTable(st.target, &other)) Fail(kErrTableExists, st.target);
    if (FindQuery(st.target, &other)) Fail(kErrObjectExists, st.target);
    const ColumnDef* counter = nullptr;
    for (const auto& c : st.columns) {
        if (!IsValidName(c.name)) Fail(kErrInvalidName, c.name);
        if (c.autoIncrement && counter == nullptr) counter = &c;
    }
    std::vector<std::string> defs;
    std::vector<std::string> primary = st.primaryKey;
    std::vector<std::vector<std::string>> uniques = st.uniques;
    for (const auto& c : st.columns) {
        std::string d = QuoteName(c.name) + " ";
        if (&c == counter) {
            d += "INTEGER PRIMARY KEY AUTOINCREMENT";
        } else {
            d += StorageDeclaration(c.type);
            if (c.primaryKey) {
                if (counter) uniques.push_back({c.name});
                else primary.push_back(c.name);
            }
        }
        // Every field of a primary key is required, also one named in a
        // PRIMARY KEY (a, b) clause (SQLite would take Nulls there).
        bool keyField = c.primaryKey;
        for (const std::string& k : st.primaryKey) keyField = keyField || EqualsNoCase(k, c.name.c_str());
        if (c.notNull || keyField) d += " NOT NULL";
        if (c.unique) d += " UNIQUE";
        if (c.type == kText && c.size > 0)
            d += " CHECK (length(" + QuoteName(c.name) + ") <= " + std::to_string(c.size) + ")";
        VARIANT v;
        if (c.hasDefault && EvaluateDefault(c.defaultText, c.type, &v)) {
            std::string lower = Lower(c.defaultText);
            bool constant = lower.find("date()") == std::string::npos && lower.find("now()") == std::string::npos;
            if (constant) {
                Query q;
                sqlite3_prepare_v2(db_, "SELECT quote(?1)", -1, &q.stmt, nullptr);
                BindVariant(q.stmt, 1, v);
                if (sqlite3_step(q.stmt) == SQLITE_ROW) d += " DEFAULT " + ColumnText(q.stmt, 0);
            }
            VariantClear(&v);
        }
        defs.push_back(d);
    }
    if (!primary.empty()) {
        if (counter) {
            uniques.push_back(primary);
        } else {
            std::string pk = "PRIMARY KEY (";
            for (size_t i = 0; i < primary.size(); ++i) pk += (i ? ", " : "") + QuoteName(primary[i]);
            defs.push_back(pk + ")");
        }
    }
    for (const auto& u : uniques) {
        std::string uq = "UNIQUE (";
        for (size_t i = 0; i < u.size(); ++i) uq += (i ? ", " : "") + QuoteName(u[i]);
        defs.push_back(uq + ")");
    }
    std::string ddl = "CREATE TABLE main." + QuoteName(st.target) + " (";
    for (size_t i = 0; i < defs.size(); ++i) ddl += (i ? ", " : "") + defs[i];
    ddl += ")";
    Exec("SAVEPOINT createtable");
    try {
        Exec(ddl);
        double now = Now();
        Exec("INSERT INTO MSysObjects (Name, Type, Flags, DateCreate, DateUpdate) VALUES (" + QuoteText(st.target) +
             ", 1, 0, " + std::to_string(now) + ", " + std::to_string(now) + ")");
        int ordinal = 0;
        for (const auto& c : st.columns) {
            long attributes = (c.type == kText || c.type == kMemo || c.type == kLongBinary) ? 2 : 1;
            if (c.autoIncrement) attributes = 17;
            bool required = c.notNull || c.primaryKey ||
                            std::find(primary.begin(), primary.end(), c.name) != primary.end();
            Exec("INSERT INTO MSysColumns (TableName, Name, Ordinal, Type, Size, Attributes, DefaultValue, Required)"
                 " VALUES (" + QuoteText(st.target) + ", " + QuoteText(c.name) + ", " + std::to_string(ordinal++) +
                 ", " + std::to_string(c.type) + ", " + std::to_string(c.size) + ", " + std::to_string(attributes) +
                 ", " + (c.hasDefault ? QuoteText(c.defaultText) : std::string("NULL")) + ", " +
                 (required ? "1" : "0") + ")");
        }
        Exec("RELEASE createtable");
    } catch (JetError&) {
        sqlite3_exec(db_, "ROLLBACK TO createtable; RELEASE createtable", nullptr, nullptr, nullptr);
        throw;
    }
}

// ---- SQL ------------------------------------------------------------------

class SqliteDatabase::Resolver : public SqlResolver {
public:
    Resolver(SqliteDatabase& db, int depth) : db_(db), depth_(depth) {}

    std::string SourceFor(const std::string& name) override { return db_.SourceFor(name, depth_); }

    bool QueryText(const std::string& name, std::string* sql) override {
        ObjectInfo o;
        if (db_.FindTable(name, &o) || !db_.FindQuery(name, &o)) return false;
        *sql = o.sql;
        return true;
    }

    std::string TargetFor(const std::string& name, Statement::Kind kind) override {
        ObjectInfo o;
        if (!db_.FindTable(name, &o)) {
            if (db_.FindQuery(name, &o)) Fail(kErrReadOnly);
            Fail(kErrInputTableNotFound, name);
        }
        bool indexChange = kind == Statement::kCreateIndex || kind == Statement::kDropIndex;
        switch (o.kind) {
            case ObjectKind::kSystem: Fail(kErrReadOnly);
            case ObjectKind::kLink: {
                if (indexChange) Fail(kErrNotSupportedOnLink);
                ConnectInfo info = ParseConnect(o.connect);
                if (info.type == "text")
                    Fail(kind == Statement::kDelete ? kErrIsamCannotDelete : kErrIsamCannotUpdate);
                db_.CheckLinkTarget(o.connect, o.foreignName);
                if (db_.IsRealBackEnd(info.database)) Fail(kErrReadOnly);  // read in place, never written
                return QuoteName(db_.AttachBackEnd(info.database)) + "." + QuoteName(o.foreignName);
            }
            default:
                if (db_.readOnly_) Fail(kErrReadOnly);
                return "\"main\"." + QuoteName(o.name);
        }
    }

    std::vector<std::string> FieldNamesOf(const std::string& name) override {
        std::vector<std::string> names;
        ObjectInfo o;
        if (!db_.FindTable(name, &o) && db_.FindQuery(name, &o)) {
            // A query's fields as SQLite names them, without running it.
            std::string select = db_.TranslateQuerySource(o, depth_ + 1);
            Query q;
            if (sqlite3_prepare_v2(db_.Handle(), select.c_str(), -1, &q.stmt, nullptr) == SQLITE_OK)
                for (int i = 0; i < sqlite3_column_count(q.stmt); ++i) names.push_back(sqlite3_column_name(q.stmt, i));
            return names;
        }
        for (const auto& f : db_.FieldsOf(name)) names.push_back(f.name);
        return names;
    }

    std::vector<ColumnDef> ColumnsOf(const std::string& name) override {
        std::vector<ColumnDef> columns;
        if (!db_.FindTable(name, nullptr)) return columns;
        for (const auto& f : db_.FieldsOf(name)) {
            ColumnDef c;
            c.name = f.name;
            c.type = f.type;
            c.size = f.size;
            columns.push_back(c);
        }
        return columns;
    }

    std::vector<PivotValue> PivotValues(const std::string& select, const std::string& text) override {
        Query q;
        int rc = sqlite3_prepare_v2(db_.Handle(), select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) db_.ThrowRefused(rc, text);
        // A field of a table: its type names the values (a date as a date).
        short type = 0;
        const char* table = sqlite3_column_table_name(q.stmt, 0);
        const char* origin = sqlite3_column_origin_name(q.stmt, 0);
        const char* schema = sqlite3_column_database_name(q.stmt, 0);
        if (table && origin && schema && std::strcmp(schema, "temp") != 0) {
            try {
                for (const auto& c : db_.ReadColumns(schema, table))
                    if (Lower(c.name) == Lower(origin)) type = c.type;
            } catch (const JetError&) {
            }
        }
        std::vector<PivotValue> values;
        rc = ReadPivotValues(q.stmt, type, &values);
        if (rc != SQLITE_DONE) db_.ThrowRefused(rc, text);
        return values;
    }

private:
    SqliteDatabase& db_;
    int depth_;
};

void SqliteDatabase::ThrowRefused(int rc, const std::string& text) {
    std::string message = sqlite3_errmsg(db_);
    if ((rc & 0xFF) != SQLITE_ERROR) ThrowSqlite(rc, text, message.c_str());
    // The translation resolved every table; a name SQLite did not know is
    // a parameter, as the engine takes it.
    Resolver resolver(*this, 0);
    std::vector<std::string> unknown;
    try {
        unknown = UnknownNames(text, resolver);
    } catch (JetError&) {
    }
    if (!unknown.empty()) Fail(kErrTooFewParameters, std::to_string(unknown.size()));
    Fail(kErrSyntaxInExpression, text);
}

std::string SqliteDatabase::SourceFor(const std::string& name, int depth) {
    ObjectInfo o;
    if (FindTable(name, &o)) {
        if (o.kind != ObjectKind::kLink) return "\"main\"." + QuoteName(o.name);
        ConnectInfo info = ParseConnect(o.connect);
        if (info.type == "text") return TextTableFor(o.connect, info.database, o.foreignName);
        CheckLinkTarget(o.connect, o.foreignName);
        if (IsRealBackEnd(info.database)) return RealTableFor(info.database, o.foreignName, info.password);
        return QuoteName(AttachBackEnd(info.database)) + "." + QuoteName(o.foreignName);
    }
    if (FindQuery(name, &o)) return "(" + TranslateQuerySource(o, depth + 1) + ")";
    Fail(kErrInputTableNotFound, name);
}

std::string SqliteDatabase::TranslateQuerySource(const ObjectInfo& query, int depth) {
    if (depth > 16) Fail(kErrInputTableNotFound, query.name);  // queries that name each other
    Resolver resolver(*this, depth);
    Statement st = Translate(query.sql, resolver);
    if (st.kind != Statement::kSelect) Fail(kErrInvalidOperation);
    return st.sql;
}

std::string SqliteDatabase::TextTableFor(const std::string& connect, const std::string& folder,
                                        const std::string& file) {
    std::string path = TextFilePath(folder, file);
    struct stat st;
    std::string key = connect + "|" + path;
    if (::stat(path.c_str(), &st) == 0)
        key += "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "|" +
               std::to_string(st.st_size);
    auto it = textTables_.find(key);
    if (it != textTables_.end()) return it->second;
    std::string table = "txt" + std::to_string(++tempCounter_);
    LoadTextTable(Handle(), folder, file, table, TextOptionsOfConnect(connect));
    std::string qualified = "\"temp\"." + QuoteName(table);
    textTables_[key] = qualified;
    return qualified;
}

Statement SqliteDatabase::TranslateText(const std::string& sql) {
    Resolver resolver(*this, 0);
    return Translate(sql, resolver);
}

long SqliteDatabase::Execute(const std::string& sqlText, bool failOnError) {
    Handle();
    std::string sql = sqlText;
    // A stored action query may be run by its name.
    ObjectInfo query;
    std::vector<Token> tokens = Tokenize(sql);
    if (tokens.size() == 2 && (tokens[0].kind == Token::kIdent || tokens[0].kind == Token::kBracketed) &&
        FindQuery(tokens[0].text, &query))
        sql = query.sql;
    Statement st = TranslateText(sql);
    switch (st.kind) {
        case Statement::kSelect: Fail(kErrCannotExecuteSelect);
        case Statement::kCreateTable:
            QuiesceCursors();
            CreateTable(st);
            return 0;
        case Statement::kDropTable:
            RequireWritable();
            DropTable(st.target);
            return 0;
        case Statement::kCreateIndex:
        case Statement::kDropIndex:
            QuiesceCursors();
            Exec(st.sql);
            return 0;
        case Statement::kCreateQuery:
            CreateQuery(st.target, st.sql);
            return 0;
        case Statement::kDropQuery:
            if (!FindQuery(st.target, &query)) Fail(kErrObjectNotFound, st.target);
            DeleteQuery(query.name);
            return 0;
        default: break;
    }
    std::string run = st.sql;
    if (!failOnError) {
        // Rows that would break a key or a required field are skipped.
        if (st.kind == Statement::kInsert) run.replace(0, 6, "INSERT OR IGNORE");
        else if (st.kind == Statement::kUpdate) run.replace(0, 6, "UPDATE OR IGNORE");
    }
    sqlite3* db = Handle();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, run.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        ThrowRefused(rc, sql);
    }
    // With dbFailOnError the statement's changes go whole or not at all.
    QuiesceCursors();
    Exec("SAVEPOINT execute");
    nullOnFailedConversion_ = !failOnError;
    rc = sqlite3_step(stmt);
    nullOnFailedConversion_ = false;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The rollback replaces SQLite's message: keep the statement's.
        std::string message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK TO execute; RELEASE execute", nullptr, nullptr, nullptr);
        ThrowSqlite(rc, sqlText, message.c_str());
    }
    long changed = sqlite3_changes(db);
    Exec("RELEASE execute");
    return changed;
}

SourceInfo SqliteDatabase::OpenSource(const std::string& source) {
    Handle();
    SourceInfo info;
    info.name = source.substr(0, 256);
    ObjectInfo o;
    if (FindTable(source, &o)) {
        info.name = o.name;
        if (o.kind == ObjectKind::kLink) {
            ConnectInfo c = ParseConnect(o.connect);
            if (c.type == "text") {
                info.table = TextTableFor(o.connect, c.database, o.foreignName);
                info.fields = TextTableFields(c.database, o.foreignName, TextOptionsOfConnect(o.connect));
                info.readOnlyError = kErrIsamCannotUpdate;
            } else if (IsRealBackEnd(c.database)) {
                info.fields = CheckLinkTarget(o.connect, o.foreignName);
                info.table = RealTableFor(c.database, o.foreignName, c.password);
                info.readOnlyError = kErrReadOnly;
            } else {
                info.fields = CheckLinkTarget(o.connect, o.foreignName);
                std::string schema = AttachBackEnd(c.database);
                info.table = QuoteName(schema) + "." + QuoteName(o.foreignName);
                info.updatable = !(::access(c.database.c_str(), W_OK) != 0);
                info.readOnlyError = kErrReadOnly;
            }
        } else {
            info.table = "\"main\"." + QuoteName(o.name);
            info.fields = ReadColumns("main", o.name);
            info.updatable = !readOnly_ && o.kind == ObjectKind::kTable;
            if (info.updatable) info.localTable = o.name;
            info.readOnlyError = kErrReadOnly;
        }
        for (const auto& f : info.fields) info.columns.push_back(f.name);
        return info;
    }
    std::string select;
    std::string text = source;
    if (FindQuery(source, &o)) {
        info.name = o.name;
        text = o.sql;
        select = TranslateQuerySource(o, 1);
    } else {
        std::vector<Token> tokens = Tokenize(source);
        if (tokens.size() <= 2 && tokens[0].kind != Token::kEnd &&
            (tokens[0].kind == Token::kBracketed ||
             (tokens[0].kind == Token::kIdent && !EqualsNoCase(tokens[0].text, "SELECT"))))
            Fail(kErrInputTableNotFound, tokens[0].text);
        Statement st = TranslateText(source);
        if (st.kind != Statement::kSelect) Fail(kErrInvalidOperation);
        select = st.sql;
    }
    // A query's rows are kept in a temporary table; its rows are read-only.
    sqlite3* db = Handle();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        ThrowRefused(rc, text);
    }
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        FieldInfo f;
        f.name = sqlite3_column_name(stmt, i) ? sqlite3_column_name(stmt, i) : "";
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        const char* schema = sqlite3_column_database_name(stmt, i);
        bool typed = false;
        if (table && origin && schema && std::strcmp(schema, "temp") != 0) {
            try {
                for (const auto& c : ReadColumns(schema, table)) {
                    if (Lower(c.name) == Lower(origin)) {
                        f.type = c.type;
                        f.size = c.size;
                        f.attributes = c.attributes;
                        typed = true;
                        break;
                    }
                }
            } catch (JetError&) {
            }
        } else if (table && origin && schema) {
            // A text table: its declared type names the field type.
            const char* decl = nullptr;
            sqlite3_table_column_metadata(db, schema, table, origin, &decl, nullptr, nullptr, nullptr, nullptr);
            const char* mark = decl ? std::strstr(decl, "JET") : nullptr;
            if (mark) {
                f.type = static_cast<short>(std::atoi(mark + 3));
                const char* comma = std::strchr(mark, '_');
                f.size = comma ? std::atol(comma + 1) : 0;
                typed = true;
            }
        }
        if (!typed) {
            f.type = -1;  // decided by the first value below
            f.size = 0;
        }
        info.fields.push_back(f);
    }
    // A computed column takes the type of its first value that is not Null
    // (a crosstab's cells are Null where a group has no row).
    for (bool open = true; open && (rc = sqlite3_step(stmt)) == SQLITE_ROW;) {
        open = false;
        for (int i = 0; i < n; ++i) {
            FieldInfo& f = info.fields[static_cast<size_t>(i)];
            if (f.type != -1) continue;
            int storage = sqlite3_column_type(stmt, i);
            if (storage == SQLITE_INTEGER) f.type = kLong, f.size = 4;
            else if (storage == SQLITE_FLOAT) f.type = kDouble, f.size = 8;
            else if (storage == SQLITE_BLOB) f.type = kLongBinary, f.size = 0;
            else if (storage == SQLITE_TEXT) f.type = kText, f.size = 255;
            else open = true;
        }
    }
    for (auto& f : info.fields)
        if (f.type == -1) f.type = kText, f.size = 255;
    sqlite3_finalize(stmt);
    std::string temp = "rs" + std::to_string(++tempCounter_);
    Exec("CREATE TEMP TABLE " + QuoteName(temp) + " AS " + select);
    info.table = "\"temp\"." + QuoteName(temp);
    info.temporary = true;
    info.readOnlyError = kErrReadOnly;
    Query cols;
    std::string pragma = "PRAGMA temp.table_info(" + QuoteName(temp) + ")";
    sqlite3_prepare_v2(db, pragma.c_str(), -1, &cols.stmt, nullptr);
    while (sqlite3_step(cols.stmt) == SQLITE_ROW) info.columns.push_back(ColumnText(cols.stmt, 1));
    return info;
}

std::shared_ptr<Cursor> SqliteDatabase::OpenCursor(const std::string& source) {
    ObjectInfo o;
    if (FindTable(source, &o) && o.kind == ObjectKind::kLink) {
        ConnectInfo c = ParseConnect(o.connect);
        if (c.type.empty() && !c.database.empty() && IsRealBackEnd(c.database)) {
            // A table of a real file is read by that file's own store.
            return RealBackEndHolding(c.database, o.foreignName, c.password)->OpenCursor(o.foreignName);
        }
    }
    return std::make_shared<SqliteCursor>(shared_from_this(), source);
}

void SqliteDatabase::ReleaseSource(const SourceInfo& source) {
    if (source.temporary && db_) sqlite3_exec(db_, ("DROP TABLE IF EXISTS " + source.table).c_str(), nullptr, nullptr, nullptr);
}

void SqliteDatabase::QuiesceCursors() {
    for (SqliteCursor* c : cursors_) c->ReleaseStatements();
}

// ---- transactions ---------------------------------------------------------

void SqliteDatabase::BeginTrans() {
    if (depth_ >= kMaxTransactionDepth) Fail(kErrTooManyTransactions);
    Exec("SAVEPOINT trans" + std::to_string(depth_ + 1));
    ++depth_;
}

void SqliteDatabase::CommitTrans() {
    if (depth_ == 0) Fail(kErrCommitWithoutBegin);
    Exec("RELEASE trans" + std::to_string(depth_));
    --depth_;
}

void SqliteDatabase::Rollback() {
    if (depth_ == 0) Fail(kErrCommitWithoutBegin);
    QuiesceCursors();
    std::string n = std::to_string(depth_);
    Exec("ROLLBACK TO trans" + n + "; RELEASE trans" + n);
    --depth_;
    // The temp tables made for links inside the transaction went with it:
    // they are made again when next read.
    realTables_.clear();
    textTables_.clear();
}

}  // namespace jet
