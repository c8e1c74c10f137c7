#include "tools/tarnwick_db/files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/codepage/codepage.h"

namespace tarnwick_db {

std::string FileSystemName(const std::string& ansi) { return WideToAnsi(AnsiToWide(ansi), CP_UTF8); }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(FileSystemName(path).c_str(), &st) == 0;
}

std::string ConnectValue(const std::string& connect, const char* key) {
    size_t pos = 0;
    while (pos < connect.size()) {
        size_t eq = connect.find('=', pos), semi = connect.find(';', pos);
        if (eq == std::string::npos) break;
        if (semi != std::string::npos && semi < eq) {
            pos = semi + 1;
            continue;
        }
        std::string name = connect.substr(pos, eq - pos);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        size_t v = connect.find_first_not_of(' ', eq + 1);
        std::string value;
        if (v != std::string::npos && (connect[v] == '"' || connect[v] == '\'')) {
            char q = connect[v];
            for (pos = v + 1; pos < connect.size(); ++pos) {
                if (connect[pos] == q && (pos + 1 >= connect.size() || connect[pos + 1] != q)) break;
                if (connect[pos] == q) ++pos;
                value += connect[pos];
            }
            semi = connect.find(';', pos);
        } else {
            value = connect.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of(' ') + 1);
        }
        if (strcasecmp(name.c_str(), key) == 0) return value;
        if (semi == std::string::npos) break;
        pos = semi + 1;
    }
    return "";
}

std::string ResolvedName(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        std::string next(target, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (::realpath(folder.c_str(), resolved)) return std::string(resolved) + "/" + base;
    return path;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ResolvedName(a) == ResolvedName(b);
}

}  // namespace tarnwick_db
