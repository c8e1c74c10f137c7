// The full check of a database file: SQLite's integrity check.
#include "platform/jet/sqlite/database.h"

namespace jet {

// A sound file gives an empty list. Otherwise each entry is one line of SQLite's report or the
// message for a file too damaged to check; other failures are thrown.
std::vector<std::string> SqliteDatabase::CheckFile(const std::string& path, std::shared_ptr<const StoreOpener> opener) {
    std::shared_ptr<SqliteDatabase> db = Open(path, true, false, std::move(opener));
    std::vector<std::string> problems;
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db->Handle(), "PRAGMA integrity_check", -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(stmt, 0);
                problems.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        // The statement is a bare pointer, so it must go before the throw below and before Close.
        // Finalizing null, after a failed prepare, does nothing.
        sqlite3_finalize(stmt);
        // Damage that stops the check itself is damage found.
        if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)
            problems.push_back(Message(kErrNotDatabase, path));
        else if (rc != SQLITE_DONE)
            db->ThrowSqlite(rc);
    }
    db->Close();
    // SQLite reports a sound file as the single row "ok", which is not a problem.
    if (problems.size() == 1 && problems[0] == "ok") problems.clear();
    return problems;
}

}  // namespace jet
