#include "platform/jet/access/path_map.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/jet/ascii.h"
#include "platform/jet/jet_error.h"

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

}  // namespace

bool IsWindowsPath(const std::string& path) {
    std::string p = Normalise(path);
    return (IsDrive(p) && (p.size() == 2 || p[2] == '\\')) || IsShare(p);
}

bool ParsePathMap(const std::string& text, std::vector<PathRule>* rules, std::string* error) {
    size_t pos = 0;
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
        if (eq == std::string::npos || r.local.empty() || !IsWindowsPath(r.windows)) {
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
    const PathRule* best = nullptr;
    for (const PathRule& r : rules) {
        size_t n = r.windows.size();
        if (p.size() < n || AsciiLower(p.substr(0, n)) != AsciiLower(r.windows)) continue;
        if (p.size() > n && p[n] != '\\') continue;
        if (best == nullptr || n > best->windows.size()) best = &r;
    }
    if (best == nullptr) return path;
    std::string rest = p.substr(best->windows.size());
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (mapped) *mapped = true;
    if (best->local == "/" && !rest.empty()) return rest;
    return best->local + rest;
}

std::string LocalDatabasePath(const std::string& stored) {
    std::vector<PathRule> rules;
    const char* setting = std::getenv("TARNWICK_PATH_MAP");
    std::string bad;
    if (setting != nullptr && !ParsePathMap(setting, &rules, &bad))
        throw JetError(kErrFileNotFound, "Could not find file '" + stored + "': the path mapping rule '" + bad +
                                             "' of TARNWICK_PATH_MAP is not WINDOWS=LOCAL.");
    bool mapped = false;
    std::string local = MapPath(rules, stored, &mapped);
    if (!mapped && IsWindowsPath(stored)) {
        struct stat st;
        if (::stat(stored.c_str(), &st) != 0) Fail(kErrFileNotFound, stored);
    }
    return local;
}

}  // namespace jet
