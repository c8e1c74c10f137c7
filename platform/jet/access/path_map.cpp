/*
 * Turns the Windows paths stored in links into local ones. LocalDatabasePath reads the rules from
 * the environment on each call, has ParsePathMap check them and MapPath pick the longest match,
 * and throws on a bad setting or an unmapped Windows path that is not there; LocalPathExists turns
 * that throw into false. Rules and paths go through the same Normalise and ResolveDots, so they
 * can be compared as plain text.
 */
#include "platform/jet/access/path_map.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {
namespace {

bool IsDrive(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// '/' becomes '\', and a trailing '\' goes (but not the one of "\\").
std::string Normalise(std::string p) {
    for (char& c : p)
        if (c == '/') c = '\\';
    while (p.size() > 2 && p.back() == '\\') p.pop_back();
    return p;
}

bool IsShare(const std::string& p) {
    if (p.size() < 3 || p[0] != '\\' || p[1] != '\\' || p[2] == '\\') return false;
    size_t server = p.find('\\', 2);
    return server != std::string::npos && server + 1 < p.size() && p[server + 1] != '\\';
}

// The length of the root of a normalised drive or share path: "C:" or
// "\\server\share".
size_t RootLength(const std::string& p) {
    if (IsDrive(p)) return 2;
    // Holds only for paths IsWindowsPath accepts, so callers test that first. For "\\srv\data\x"
    // the separators are at 5 and 10, and the root is the first 10 characters.
    size_t server = p.find('\\', 2);
    size_t share = p.find('\\', server + 1);
    return share == std::string::npos ? p.size() : share;
}

// Resolves the "." and ".." folders of a normalised drive or share path, as
// a Windows client does before it opens the file; false when ".." would
// climb above the drive or share.
bool ResolveDots(std::string* p) {
    size_t root = RootLength(*p);
    std::vector<std::string> parts;
    // pos stands on a separator at each turn. "C:\data\..\other" pushes "data", pops it at "..",
    // pushes "other" and gives "C:\other".
    for (size_t pos = root; pos < p->size();) {
        size_t end = p->find('\\', pos + 1);
        if (end == std::string::npos) end = p->size();
        std::string part = p->substr(pos + 1, end - pos - 1);
        pos = end;
        if (part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = p->substr(0, root);
    for (const std::string& part : parts) out += "\\" + part;
    *p = out;
    return true;
}

}  // namespace

bool IsWindowsPath(const std::string& path) {
    std::string p = Normalise(path);
    // "C:data" is relative to the drive's current folder and is not accepted.
    return (IsDrive(p) && (p.size() == 2 || p[2] == '\\')) || IsShare(p);
}

bool ParsePathMap(const std::string& text, std::vector<PathRule>* rules, std::string* error) {
    size_t pos = 0;
    // After the last rule pos is size + 1, which ends the loop; an empty text or a closing ';'
    // gives one empty rule, skipped below.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        std::string rule = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (rule.empty()) continue;
        size_t eq = rule.find('=');
        PathRule r;
        if (eq != std::string::npos) {
            r.windows = Normalise(Trim(rule.substr(0, eq)));
            r.local = Trim(rule.substr(eq + 1));
        }
        // IsWindowsPath must come before ResolveDots, which needs a drive or share root. Rules
        // read before the faulty one stay in *rules.
        if (eq == std::string::npos || r.local.empty() || !IsWindowsPath(r.windows) || !ResolveDots(&r.windows)) {
            *error = rule;
            return false;
        }
        while (r.local.size() > 1 && r.local.back() == '/') r.local.pop_back();
        rules->push_back(r);
    }
    return true;
}

std::string MapPath(const std::vector<PathRule>& rules, const std::string& path, bool* mapped) {
    if (mapped) *mapped = false;
    if (!IsWindowsPath(path)) return path;
    std::string p = Normalise(path);
    if (!ResolveDots(&p)) return path;
    const PathRule* best = nullptr;
    for (const PathRule& r : rules) {
        size_t n = r.windows.size();
        if (p.size() < n || AsciiLower(p.substr(0, n)) != AsciiLower(r.windows)) continue;
        // Keeps a rule for "C:\data" from taking "C:\database\b.mdb".
        if (p.size() > n && p[n] != '\\') continue;
        // Of two rules of equal length the first listed stays.
        if (best == nullptr || n > best->windows.size()) best = &r;
    }
    if (best == nullptr) return path;
    std::string rest = p.substr(best->windows.size());
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (mapped) *mapped = true;
    // A local root already ends in '/', and rest begins with one: "/" + "/b.mdb" would double it.
    if (best->local == "/" && !rest.empty()) return rest;
    return best->local + rest;
}

std::string LocalDatabasePath(const std::string& stored) {
    std::vector<PathRule> rules;
    const char* setting = std::getenv("TARNWICK_PATH_MAP");
    std::string bad;
    // A malformed setting fails for any stored path, even one that needs no mapping.
    if (setting != nullptr && !ParsePathMap(setting, &rules, &bad))
        throw JetError(kErrFileNotFound, "Could not find file '" + stored + "': the path mapping rule '" + bad +
                                             "' of TARNWICK_PATH_MAP is not WINDOWS=LOCAL.");
    // The folder a ".." climbs out of is the drive's or share's own: no
    // such file, as for a Windows client.
    std::string resolved = Normalise(stored);
    // MapPath hands such a path back unchanged, so the error has to be raised here.
    if (IsWindowsPath(stored) && !ResolveDots(&resolved)) Fail(kErrFileNotFound, stored);
    bool mapped = false;
    std::string local = MapPath(rules, stored, &mapped);
    if (!mapped && IsWindowsPath(stored)) {
        struct stat st;
        if (::stat(stored.c_str(), &st) != 0) Fail(kErrFileNotFound, stored);
    }
    return local;
}

bool LocalPathExists(const std::string& stored, bool folder) {
    try {
        struct stat st;
        return ::stat(LocalDatabasePath(stored).c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    } catch (const JetError&) {
        return false;
    }
}

}  // namespace jet
