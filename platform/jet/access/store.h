// The store over real Access files (Jet 3, Jet 4, ACE), as the opening
// layer sees it: everything else of the store is internal to this folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/backend.h"
#include "platform/jet/seam/engine.h"

namespace jet::real_store {

// True when the file's first page says it is a Jet or ACE database.
bool IsRealFile(const std::string& path);
// As Database::Open and CheckFile, for real files; a link's back-end is
// opened through `opener`. readOnly refuses every change.
std::shared_ptr<Database> Open(const std::string& path, const std::string& password, bool readOnly,
                               std::shared_ptr<const StoreOpener> opener);
std::vector<std::string> CheckFile(const std::string& path, const std::string& password,
                                   std::shared_ptr<const StoreOpener> opener);
// The files this store keeps beside a real file (its journal, the lock
// file Access keeps), whether they exist or not.
std::vector<std::string> CompanionFiles(const std::string& path);
// The lock files that programs which have a real file open keep beside it,
// by the name given, whether they exist or not.
std::vector<std::string> LockFiles(const std::string& path);

}  // namespace jet::real_store
