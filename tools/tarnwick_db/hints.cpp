/*
 * Turns certain engine error messages into advice for the user. HintFor recognises a message by
 * its fixed wording and takes the file name out of it. A missing Windows path is then checked
 * against the path mapping's rules, and a file in use is checked for lock files, whose entries
 * tell who has the database open. The results are only text: nothing here changes a file or the
 * mapping.
 */
#include "tools/tarnwick_db/hints.h"

#include <strings.h>

#include <cctype>
#include <fstream>
#include <vector>

#include "recordset/database_files.h"
#include "tools/tarnwick_db/files.h"

namespace tarnwick_db {
namespace {

// The quoted name in a message of the form PREFIX'NAME'SUFFIX, if it is one.
bool QuotedName(const std::string& message, const std::string& prefix, const std::string& suffix,
                std::string* name) {
    // The + 1 takes in the opening quote, so the prefix must be followed by a quoted name.
    if (message.compare(0, prefix.size() + 1, prefix + "'") != 0) return false;
    // Searching from the end keeps a name that itself holds a quote whole, as in 'C:\it's.mdb'.
    size_t end = message.rfind("'" + suffix);
    // The second test rejects a match on the opening quote itself, for which the length computed
    // below would wrap around.
    if (end == std::string::npos || end < prefix.size() + 1) return false;
    *name = message.substr(prefix.size() + 1, end - prefix.size() - 1);
    return true;
}

// The drive ("C:") or share ("\\server\share") of a Windows path; empty
// when the path is neither.
std::string WindowsRoot(const std::string& path) {
    // A separator must follow the colon, so C:x.mdb, relative to the drive's current folder, is
    // not taken.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return path.substr(0, 2);
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        size_t server = path.find('\\', 2);
        if (server == std::string::npos || server == 2) return "";
        size_t share = path.find('\\', server + 1);
        if (share == server + 1) return "";
        // \\srv\docs\x.mdb gives \\srv\docs. Without a further backslash share is npos and the
        // whole path is the root.
        return path.substr(0, share);
    }
    return "";
}

// The Windows side of the mapping's rules that match the path (a prefix at
// a '\' boundary, without letter case).
std::vector<std::string> MatchingRules(const std::string& pathMap, const std::string& path) {
    std::vector<std::string> found;
    size_t pos = 0;
    // Rules are LOCAL pairs split at ';', as in C:\data=/srv/data;D:=/mnt/d. Setting pos past the
    // end after the last rule is what stops the loop; pieces without '=' are skipped.
    while (pos <= pathMap.size()) {
        size_t end = pathMap.find(';', pos);
        if (end == std::string::npos) end = pathMap.size();
        std::string rule = pathMap.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = rule.find('=');
        if (eq == std::string::npos) continue;
        std::string windows = rule.substr(0, eq);
        for (char& c : windows)
            if (c == '/') c = '\\';
        while (windows.size() > 2 && windows.back() == '\\') windows.pop_back();
        if (windows.empty() || path.size() < windows.size()) continue;
        if (strncasecmp(path.c_str(), windows.c_str(), windows.size()) != 0) continue;
        // The prefix must end at a separator or at the path's end: C:\data matches C:\data\x.mdb
        // but not C:\database.mdb.
        if (path.size() > windows.size() && path[windows.size()] != '\\' && path[windows.size()] != '/') continue;
        found.push_back(windows);
    }
    return found;
}

// Two different answers: no rule matches, so one is suggested from the path's own drive or share,
// or a rule matches and the local folder lacks the file. A path that is not a Windows one gets no
// hint.
std::string MissingWindowsFileHint(const std::string& path, const std::string& pathMap) {
    std::string root = WindowsRoot(path);
    if (root.empty()) return "";
    std::vector<std::string> rules = MatchingRules(pathMap, path);
    if (rules.empty())
        return "no rule maps " + std::string(root.size() == 2 ? "the drive " : "the share ") + root +
               " of this Windows path to a local folder: add one with --map '" + root +
               "=LOCAL-FOLDER' or TARNWICK_PATH_MAP='" + root + "=LOCAL-FOLDER'.";
    // The longest matching rule is the most specific and the one named; among equal lengths the
    // first stays.
    size_t longest = 0;
    for (size_t i = 1; i < rules.size(); ++i)
        if (rules[i].size() > rules[longest].size()) longest = i;
    return "the rule for " + rules[longest] +
           " (--map or TARNWICK_PATH_MAP) maps this path to a local folder that does not hold the file.";
}

// A lock file's entries: 32 bytes of machine name, 32 of user name, each
// padded with NULs or spaces. Empty entries (a closed session) are skipped.
std::string LockHolders(const std::string& lockFile) {
    // A file that cannot be opened fails the first read and gives an empty result, which the
    // caller words as naming nobody.
    std::ifstream in(FileSystemName(lockFile), std::ios::binary);
    std::string holders;
    char entry[64];
    // Reads at most 16 entries; a last piece shorter than 64 bytes fails the read and is dropped.
    for (int n = 0; n < 16 && in.read(entry, sizeof entry); ++n) {
        auto field = [](const char* p) {
            std::string s;
            for (int i = 0; i < 32 && p[i] != '\0'; ++i)
                s += std::isprint(static_cast<unsigned char>(p[i])) ? p[i] : '?';
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        // Each half is cut at its first NUL or after 32 bytes, loses its trailing spaces, and
        // shows unprintable bytes as '?'.
        std::string machine = field(entry), user = field(entry + 32);
        if (machine.empty() && user.empty()) continue;
        if (!holders.empty()) holders += ", ";
        holders += "machine " + (machine.empty() ? "?" : machine) + ", user " + (user.empty() ? "?" : user);
    }
    return holders;
}

// The first lock file that exists decides the hint. With none on disk, the lock must be held by a
// process, so the advice is to wait.
std::string FileInUseHint(const std::string& path) {
    CStringArray locks;
    GetDatabaseLockFiles(CString(path.c_str()), locks);
    for (INT_PTR i = 0; i < locks.GetSize(); ++i) {
        const std::string& lock = locks[i].Str();
        if (!Exists(lock)) continue;
        std::string holders = LockHolders(lock);
        return "the lock file '" + lock + "' says that another program has the database open" +
               (holders.empty() ? std::string(" (it names no machine or user)") : " (" + holders + ")") +
               "; if none has (a crashed Access leaves its lock file behind), remove the lock file.";
    }
    return "another process holds a lock on the file; try again when it has closed it.";
}

}  // namespace

// The wording must match the engine's messages exactly, quotes and final stop included; any other
// message gives an empty hint.
std::string HintFor(const std::string& message, const std::string& pathMap) {
    std::string name;
    if (QuotedName(message, "Could not find file ", ".", &name))
        return MissingWindowsFileHint(name, pathMap);
    if (QuotedName(message, "Could not use ", "; file already in use.", &name)) return FileInUseHint(name);
    return "";
}

}  // namespace tarnwick_db
