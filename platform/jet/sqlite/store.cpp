/*
 * Forwards opening, creating and checking to SqliteDatabase, and lists the names of the files
 * SQLite may keep beside a database.
 */
#include "platform/jet/sqlite/store.h"

#include <cstdlib>

#include "platform/jet/sqlite/database.h"

namespace jet::sqlite_store {

std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive,
                               std::shared_ptr<const StoreOpener> opener) {
    return SqliteDatabase::Open(path, readOnly, exclusive, std::move(opener));
}

std::shared_ptr<Database> Create(const std::string& path, std::shared_ptr<const StoreOpener> opener) {
    return SqliteDatabase::Create(path, std::move(opener));
}

std::vector<std::string> CheckFile(const std::string& path, std::shared_ptr<const StoreOpener> opener) {
    return SqliteDatabase::CheckFile(path, std::move(opener));
}

std::vector<std::string> CompanionFiles(const std::string& path) {
    std::vector<std::string> files;
    // Gives null when the path does not exist, and then only the three names under the given path
    // are returned. Otherwise there are six, which repeat when the path is already resolved.
    char* resolved = realpath(path.c_str(), nullptr);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        files.push_back(path + suffix);
        if (resolved) files.push_back(resolved + std::string(suffix));
    }
    // realpath allocated this buffer, and free accepts null.
    free(resolved);
    return files;
}

}  // namespace jet::sqlite_store
