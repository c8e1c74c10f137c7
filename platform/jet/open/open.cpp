#include "platform/jet/seam/engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/jet/access/path_map.h"
#include "platform/jet/access/store.h"
#include "platform/jet/links/back_ends.h"
#include "platform/jet/seam/backend.h"
#include "platform/jet/sqlite/store.h"

namespace jet {
namespace {

// A real Access file (Jet or ACE page 0) goes to the real-file store;
// anything else to the SQLite store, which also gives the errors for a
// missing file, a folder or a file of no known kind.
class Stores final : public StoreOpener {
public:
    StoreKind KindOf(const std::string& path) const override {
        return real_store::IsRealFile(path) ? StoreKind::kReal : StoreKind::kSqlite;
    }
    std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive,
                                   const std::string& password) const override {
        if (KindOf(path) == StoreKind::kReal) return real_store::Open(path, password, readOnly, Get());
        return sqlite_store::Open(path, readOnly, exclusive, Get());
    }
    static std::shared_ptr<const StoreOpener> Get() {
        static const std::shared_ptr<const StoreOpener> stores = std::make_shared<Stores>();
        return stores;
    }
};

}  // namespace

std::shared_ptr<Database> Database::Open(const std::string& path, bool readOnly, bool exclusive,
                                         const std::string& password) {
    return Stores::Get()->Open(path, readOnly, exclusive, password);
}

std::shared_ptr<Database> Database::Create(const std::string& path) { return sqlite_store::Create(path, Stores::Get()); }

namespace {

// The files of the database at path, then those of its links' back-ends;
// each database once (by device and inode), and no deeper than a chain of
// links is followed.
void AddFilesOf(const std::string& path, const std::string& password, int depth, std::set<std::pair<dev_t, ino_t>>* seen,
                std::vector<std::string>* files) {
    bool real = real_store::IsRealFile(path);
    files->push_back(path);
    for (std::string& f : real ? real_store::CompanionFiles(path) : sqlite_store::CompanionFiles(path))
        files->push_back(std::move(f));
    struct stat st;
    if (depth >= 16 || ::stat(path.c_str(), &st) != 0 || !seen->insert({st.st_dev, st.st_ino}).second) return;
    std::shared_ptr<Database> db;
    try {
        db = Database::Open(path, true, false, password);
    } catch (const JetError&) {
        if (depth == 0) throw;
        return;
    }
    std::vector<ObjectInfo> tables = db->Tables();
    db->Close();
    // Links are read where the database's store reads them: a real file's
    // stored paths through the mapping.
    LinkPlace place;
    place.opener = Stores::Get();
    if (real) {
        place.localPath = LocalDatabasePath;
        place.exists = LocalPathExists;
        place.odbc = true;
    }
    for (const ObjectInfo& o : tables) {
        if (o.kind != ObjectKind::kLink) continue;
        std::shared_ptr<BackEnd> back;
        try {
            back = ResolveBackEnd(o.connect, place);
            if (back->StoredPath().empty()) continue;
            back->Path();
        } catch (const JetError&) {
            continue;  // a type not known, or not on this machine
        }
        back->AddFiles(o.foreignName, files, [&](const std::string& file, const std::string& password) {
            AddFilesOf(file, password, depth + 1, seen, files);
        });
    }
}

}  // namespace

std::vector<std::string> Database::FilesOf(const std::string& path, const std::string& password) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> files;
    AddFilesOf(path, password, 0, &seen, &files);
    return files;
}

std::vector<std::string> Database::LockFilesOf(const std::string& path) { return real_store::LockFiles(path); }

std::vector<std::string> Database::CheckFile(const std::string& path, const std::string& password) {
    if (real_store::IsRealFile(path)) return real_store::CheckFile(path, password, Stores::Get());
    return sqlite_store::CheckFile(path, Stores::Get());
}

}  // namespace jet
