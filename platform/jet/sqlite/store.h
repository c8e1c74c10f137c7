// The store over this engine's own SQLite files, as the opening layer sees
// it: everything else of the store is internal to this folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/backend.h"
#include "platform/jet/seam/engine.h"

namespace jet::sqlite_store {

// As Database::Open, Create and CheckFile, for SQLite files; a link's
// back-end kept by another store is opened through `opener`.
std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive,
                               std::shared_ptr<const StoreOpener> opener);
std::shared_ptr<Database> Create(const std::string& path, std::shared_ptr<const StoreOpener> opener);
std::vector<std::string> CheckFile(const std::string& path, std::shared_ptr<const StoreOpener> opener);
// The files SQLite keeps beside the database at path (whether they exist
// or not): its write-ahead log, shared memory and rollback journal, under
// the path as given and as resolved.
std::vector<std::string> CompanionFiles(const std::string& path);

}  // namespace jet::sqlite_store
