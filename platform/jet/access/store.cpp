/*
 * Forwards opening, checking and file-name questions about a real file to AccessDatabase and the
 * page-level helpers, keeping no state of its own.
 */
#include "platform/jet/access/store.h"

#include "platform/jet/access/database.h"
#include "platform/jet/pages/file_kind.h"
#include "platform/jet/pages/file_lock.h"

namespace jet::real_store {

bool IsRealFile(const std::string& path) { return IsAccessFile(path); }

std::shared_ptr<Database> Open(const std::string& path, const std::string& password, bool readOnly,
                               std::shared_ptr<const StoreOpener> opener) {
    return AccessDatabase::Open(path, password, readOnly, std::move(opener));
}

std::vector<std::string> CheckFile(const std::string& path, const std::string& password,
                                   std::shared_ptr<const StoreOpener> opener) {
    return AccessDatabase::CheckFile(path, password, std::move(opener));
}

// The access:: prefix is needed: without it the name would mean this very function, which would
// then call itself without end. The same holds for LockFiles.
std::vector<std::string> CompanionFiles(const std::string& path) { return access::CompanionFiles(path); }

std::vector<std::string> LockFiles(const std::string& path) { return access::LockFiles(path); }

}  // namespace jet::real_store
