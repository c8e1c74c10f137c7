/*
 * Answers whether names exist and whether two of them lead to one file. SameFile asks the file
 * system first and falls back on ResolvedName, which also works for a file not yet created.
 */
#include "tools/tarnwick_db/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "recordset/text_forms.h"

namespace tarnwick_db {

std::string FileSystemName(const std::string& ansi) { return ConvertAnsiToUtf8(ansi.c_str()); }

// stat follows links, so a link whose target is missing counts as not existing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(FileSystemName(path).c_str(), &st) == 0;
}

std::string ResolvedName(std::string path) {
    // Follows links by hand because realpath fails when the last target is missing. The limit of
    // 40 ends a loop of links.
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        std::string next(target, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        // A relative target counts from the link's own folder: /data/a.mdb pointing to b.mdb gives
        // /data/b.mdb.
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The file is missing, so only its folder is resolved and the base name put back.
    if (::realpath(folder.c_str(), resolved)) return std::string(resolved) + "/" + base;
    return path;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Inode numbers are unique only within one device, so both must agree.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ResolvedName(a) == ResolvedName(b);
}

}  // namespace tarnwick_db
