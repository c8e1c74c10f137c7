#include "platform/jet/engine.h"

#include "platform/jet/jet_database.h"

namespace jet {

// Every database is kept by the SQLite store so far; it also gives the
// errors for a missing file or a file of no known kind.
std::shared_ptr<Database> Database::Open(const std::string& path, bool readOnly, bool exclusive) {
    return SqliteDatabase::Open(path, readOnly, exclusive);
}

std::shared_ptr<Database> Database::Create(const std::string& path) { return SqliteDatabase::Create(path); }

std::vector<std::string> Database::CheckFile(const std::string& path) { return SqliteDatabase::CheckFile(path); }

}  // namespace jet
