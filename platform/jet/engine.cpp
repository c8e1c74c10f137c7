#include "platform/jet/engine.h"

#include "platform/jet/access/access_database.h"
#include "platform/jet/access/file_kind.h"
#include "platform/jet/jet_database.h"

namespace jet {

// A real Access file (Jet or ACE page 0) goes to the real-file store;
// anything else to the SQLite store, which also gives the errors for a
// missing file, a folder or a file of no known kind.
std::shared_ptr<Database> Database::Open(const std::string& path, bool readOnly, bool exclusive) {
    if (IsAccessFile(path)) return AccessDatabase::Open(path);
    return SqliteDatabase::Open(path, readOnly, exclusive);
}

std::shared_ptr<Database> Database::Create(const std::string& path) { return SqliteDatabase::Create(path); }

std::vector<std::string> Database::CheckFile(const std::string& path) {
    if (IsAccessFile(path)) return AccessDatabase::CheckFile(path);
    return SqliteDatabase::CheckFile(path);
}

}  // namespace jet
