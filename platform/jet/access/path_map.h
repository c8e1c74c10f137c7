// Where a database path stored by Windows clients is on this machine.
//
// Links of real front-ends hold Windows paths: a drive path (C:\data\b.mdb)
// or a share path (\\server\share\b.mdb). A mapping set by the user turns
// their drive letters and shares into local folders. It is read from the
// environment variable TARNWICK_PATH_MAP: rules separated by ';', each
// WINDOWS=LOCAL, split at the first '=', for example
//   TARNWICK_PATH_MAP='C:=/srv/c;\\server\share=/mnt/share'
// A rule's Windows side is a drive ("C:", or a folder on it such as
// "C:\data") or a share ("\\server\share", or a folder in it); it matches
// without letter case, at a '\' boundary, and the longest match wins. The
// rest of the path follows the local folder with '/' for '\'. The "." and
// ".." folders of a Windows path are resolved first, as Windows clients
// resolve them (C:\data\..\other is C:\other); a ".." above the drive or
// share names no file.
#pragma once

#include <string>
#include <vector>

namespace jet {

struct PathRule {
    std::string windows;  // normalised: '\' separators, no trailing '\'
    std::string local;
};

// The rules in a mapping text; false (with the faulty rule in error) when a
// rule has no '=', an empty side, or a Windows side that is neither a drive
// nor a share.
bool ParsePathMap(const std::string& text, std::vector<PathRule>* rules, std::string* error);

// Whether a path is a Windows drive or share path ("C:\...", "C:/...",
// "\\server\share...").
bool IsWindowsPath(const std::string& path);

// The local path of a stored path through rules: a Windows path that a rule
// matches becomes local; any other path comes back unchanged. mapped says
// whether a rule applied.
std::string MapPath(const std::vector<PathRule>& rules, const std::string& path, bool* mapped = nullptr);

// The local path of a stored database path through the mapping of the
// environment. A Windows path with no rule that does not exist here as
// written gives 3024 ("Could not find file"), as does a mapping whose
// setting is malformed (naming the faulty rule).
std::string LocalDatabasePath(const std::string& stored);

// Whether a stored path names a file (a folder when folder is set) here,
// through the mapping: how a link's DATABASE value that holds ';' is read.
bool LocalPathExists(const std::string& stored, bool folder);

}  // namespace jet
