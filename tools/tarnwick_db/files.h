// File names as tarnwick-db meets them: in the locale's character set,
// inside connect strings, and behind links, where two names can lead to
// one file.
#pragma once

#include <string>

namespace tarnwick_db {

// A path in the file system's encoding (UTF-8), from the locale's.
std::string FileSystemName(const std::string& ansi);
// True when a file (of any kind) of that name, in the locale's set, exists.
bool Exists(const std::string& path);
// The name a path resolves to: symbolic links followed, even where the
// file they lead to does not exist (yet).
std::string ResolvedName(std::string path);
// True when both names lead to one file: the same file where both exist
// (hard links too), else the same resolved name.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tarnwick_db
