#include "platform/jet/engine.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "platform/jet/access/access_database.h"
#include "platform/jet/access/file_kind.h"
#include "platform/jet/access/link_rewrite.h"
#include "platform/jet/access/path_map.h"
#include "platform/jet/jet_database.h"
#include "platform/jet/text_isam.h"

namespace jet {

// A real Access file (Jet or ACE page 0) goes to the real-file store;
// anything else to the SQLite store, which also gives the errors for a
// missing file, a folder or a file of no known kind.
std::shared_ptr<Database> Database::Open(const std::string& path, bool readOnly, bool exclusive) {
    if (IsAccessFile(path)) return AccessDatabase::Open(path);
    return SqliteDatabase::Open(path, readOnly, exclusive);
}

std::shared_ptr<Database> Database::Create(const std::string& path) { return SqliteDatabase::Create(path); }

namespace {

// The files of the database at path, then those of its links' back-ends;
// each database once (by device and inode), and no deeper than a chain of
// links is followed.
void AddFilesOf(const std::string& path, int depth, std::set<std::pair<dev_t, ino_t>>* seen,
                std::vector<std::string>* files) {
    bool real = IsAccessFile(path);
    files->push_back(path);
    if (real) {
        for (std::string& f : access::CompanionFiles(path)) files->push_back(std::move(f));
    } else {
        char* resolved = realpath(path.c_str(), nullptr);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            files->push_back(path + suffix);
            if (resolved) files->push_back(resolved + std::string(suffix));
        }
        free(resolved);
    }
    struct stat st;
    if (depth >= 16 || ::stat(path.c_str(), &st) != 0 || !seen->insert({st.st_dev, st.st_ino}).second) return;
    std::shared_ptr<Database> db;
    try {
        db = Database::Open(path, true, false);
    } catch (const JetError&) {
        if (depth == 0) throw;
        return;
    }
    std::vector<ObjectInfo> tables = db->Tables();
    db->Close();
    for (const ObjectInfo& o : tables) {
        if (o.kind != ObjectKind::kLink) continue;
        ConnectInfo c = ParseConnect(o.connect);
        bool text = c.type == "text";
        if ((!c.type.empty() && !text) || c.database.empty()) continue;
        std::string back = c.database;
        if (real) {
            try {
                back = LocalDatabasePath(c.database);
            } catch (const JetError&) {
                continue;  // not on this machine
            }
        }
        // A text link reads one file of its folder.
        if (text) files->push_back(TextFilePath(back, o.foreignName));
        else AddFilesOf(back, depth + 1, seen, files);
    }
}

}  // namespace

std::vector<std::string> Database::FilesOf(const std::string& path) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> files;
    AddFilesOf(path, 0, &seen, &files);
    return files;
}

std::vector<std::string> Database::CheckFile(const std::string& path) {
    if (IsAccessFile(path)) return AccessDatabase::CheckFile(path);
    return SqliteDatabase::CheckFile(path);
}

}  // namespace jet
