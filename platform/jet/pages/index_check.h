// The walk of every real index of a table: page types and headers, the
// free-space equation, prefix compression, strict key order, node entries
// against their children's last entries, sibling links, each index's pages
// in its usage map and none free in the global map; then every live row
// found through each index it belongs in, its key encoded again and equal
// byte for byte, and no entry left over. Beside it, the check of a table's
// data and long-value pages: their layout (page_data.h) and their usage
// maps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/jet/pages/pager.h"

namespace jet::access {

// The problems found in the indexes of the table whose definition starts
// at `tdefPage`, each naming `table` and the index; none when sound. An index
// whose keys cannot be encoded here (another sort order) is walked but its
// keys are not compared.
std::vector<std::string> CheckIndexes(const Pager& file, uint32_t tdefPage, const std::string& table);

// The data pages of the file (long-value pages left out) by the table
// definition page each names; one pass over the file.
std::map<uint32_t, std::vector<uint32_t>> DataPagesByTable(const Pager& file);

// The problems of the table's data pages, `dataPages` those that name its
// definition (DataPagesByTable): a page whose layout does not hold, a page
// of its usage map that the global map calls free, a page of its map of
// pages with room that is not its own, a long-value page of a Memo or OLE
// field free in the global map or not a long-value page or whose layout
// does not hold; when `strict`, also a
// page in use (not free in the global map) holding live rows that its
// usage map leaves out, which Access itself leaves behind (measured on a
// file it encrypted), so only a file written here is held to it. Each
// names `table`.
std::vector<std::string> CheckTablePages(const Pager& file, uint32_t tdefPage, const std::string& table,
                                         const std::vector<uint32_t>& dataPages, bool strict = false);

}  // namespace jet::access
