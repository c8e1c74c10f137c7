#include "platform/jet/engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/jet/access/access_database.h"
#include "platform/jet/access/file_kind.h"
#include "platform/jet/access/link_rewrite.h"
#include "platform/jet/access/path_map.h"
#include "platform/jet/ascii.h"
#include "platform/jet/jet_database.h"
#include "platform/jet/text_isam.h"

namespace jet {

// A real Access file (Jet or ACE page 0) goes to the real-file store;
// anything else to the SQLite store, which also gives the errors for a
// missing file, a folder or a file of no known kind.
std::shared_ptr<Database> Database::Open(const std::string& path, bool readOnly, bool exclusive,
                                         const std::string& password) {
    if (IsAccessFile(path)) return AccessDatabase::Open(path, password);
    return SqliteDatabase::Open(path, readOnly, exclusive);
}

std::string HidePasswords(const std::string& connect) {
    std::string out;
    size_t pos = 0;
    while (pos < connect.size()) {
        size_t semi = connect.find(';', pos);
        size_t eq = connect.find('=', pos);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            size_t end = semi == std::string::npos ? connect.size() : semi + 1;
            out += connect.substr(pos, end - pos);
            pos = end;
            continue;
        }
        std::string key = AsciiLower(Trim(connect.substr(pos, eq - pos)));
        // The value runs to the next ';' outside quotes.
        size_t end = eq + 1;
        while (end < connect.size() && connect[end] == ' ') ++end;
        if (end < connect.size() && (connect[end] == '"' || connect[end] == '\'')) {
            char q = connect[end];
            for (++end; end < connect.size(); ++end) {
                if (connect[end] != q) continue;
                if (end + 1 < connect.size() && connect[end + 1] == q) ++end;
                else break;
            }
        }
        end = connect.find(';', std::min(end, connect.size()));
        if (end == std::string::npos) end = connect.size();
        out += connect.substr(pos, eq + 1 - pos);
        if (key == "pwd" || key == "password" || key == "jet oledb:database password") out += "***";
        else out += connect.substr(eq + 1, end - eq - 1);
        if (end < connect.size()) out += ';';
        pos = end + 1;
    }
    return out;
}

std::shared_ptr<Database> Database::Create(const std::string& path) { return SqliteDatabase::Create(path); }

namespace {

// The files of the database at path, then those of its links' back-ends;
// each database once (by device and inode), and no deeper than a chain of
// links is followed.
void AddFilesOf(const std::string& path, const std::string& password, int depth, std::set<std::pair<dev_t, ino_t>>* seen,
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
        db = Database::Open(path, true, false, password);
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
        else AddFilesOf(back, c.password, depth + 1, seen, files);
    }
}

}  // namespace

std::vector<std::string> Database::FilesOf(const std::string& path, const std::string& password) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> files;
    AddFilesOf(path, password, 0, &seen, &files);
    return files;
}

std::vector<std::string> Database::LockFilesOf(const std::string& path) { return access::LockFiles(path); }

std::vector<std::string> Database::CheckFile(const std::string& path, const std::string& password) {
    if (IsAccessFile(path)) return AccessDatabase::CheckFile(path, password);
    return SqliteDatabase::CheckFile(path);
}

}  // namespace jet
