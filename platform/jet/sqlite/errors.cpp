#include "platform/jet/sqlite/database.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/record_tables.h"

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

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

}  // namespace jet
