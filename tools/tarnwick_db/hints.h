// The one hint a user needs after some of the engine's messages, on a line
// of its own after the message:
// - "Could not find file 'C:\...'" for a Windows path (a drive or a share):
//   which --map or TARNWICK_PATH_MAP rule would map it, with the drive or
//   share taken from the path, or that a rule maps it to a folder that
//   lacks the file;
// - "Could not use '...'; file already in use.": the lock file in the way,
//   and the machine and user that it holds the database for (Access keeps
//   them in it), so that a lock left by a crashed Access can be recognised.
// Messages and paths are in the locale's code page.
#pragma once

#include <string>

namespace tarnwick_db {

// The hint for an engine message; empty when it has none. pathMap is the
// mapping in force (TARNWICK_PATH_MAP with the --map rules added).
std::string HintFor(const std::string& message, const std::string& pathMap);

}  // namespace tarnwick_db
