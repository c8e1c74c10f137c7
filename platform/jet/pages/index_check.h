// The walk of every real index of a table: page types and headers, the
// free-space equation, prefix compression, strict key order, node entries
// against their children's last entries, sibling links, each index's pages
// in its usage map and none free in the global map; then every live row
// found through each index it belongs in, its key encoded again and equal
// byte for byte, and no entry left over.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/pages/pager.h"

namespace jet::access {

// The problems found in the indexes of the table whose definition starts
// at `tdefPage`, each naming `table` and the index; none when sound. An index
// whose keys cannot be encoded here (another sort order) is walked but its
// keys are not compared.
std::vector<std::string> CheckIndexes(const Pager& file, uint32_t tdefPage, const std::string& table);

}  // namespace jet::access
