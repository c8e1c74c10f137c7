// One page of an index's B-tree (Jet 4/ACE): a leaf (type 0x04) or a node
// (0x03). The header holds the free space, the owning table definition, the
// previous and next page at the same level and, on a node, the child tail
// (the last child, which has no entry of its own); an entry-end bitmap tells
// where each entry ends; entries follow from offset 480, each after the
// first without the prefix it shares with the first. A leaf entry is key
// bytes and the row's address (page in three bytes, then the slot, big-
// endian); a node entry is the key and address of its child's last entry,
// then the child's page number (four bytes, big-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"

namespace jet::access {

constexpr uint8_t kIndexLeafPage = 0x04;
constexpr uint8_t kIndexNodePage = 0x03;
// Room for entries on a page of 4096 bytes.
constexpr size_t kIndexEntrySpace = 3616;

struct IndexEntry {
    Bytes key;
    RowPointer row;
    uint32_t child = 0;  // node pages only
};

struct IndexPage {
    uint8_t type = kIndexLeafPage;
    uint32_t tdefPage = 0;
    uint32_t prev = 0, next = 0;
    uint32_t tail = 0;  // node pages only
    std::vector<IndexEntry> entries;
    bool Leaf() const { return type == kIndexLeafPage; }
};

// The order of entries: their key bytes (unsigned), then their row's page
// and slot.
inline bool EntryBefore(const IndexEntry& a, const IndexEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.row.page != b.row.page) return a.row.page < b.row.page;
    return a.row.slot < b.row.slot;
}

// Reads an index page; 3343 naming `path` when it is no index page or its
// entries do not hold together.
IndexPage ParseIndexPage(const Page& page, const std::string& path);
// Where the stored entries of an index page end, counted from the first
// entry's start (the shared prefix left out, as stored): the free-space
// field holds the page's size less 480 less this.
size_t StoredEntriesEnd(const Page& page);
// The bytes the entries take on a page (no prefix shared).
size_t EntryBytes(const IndexPage& page);
// The page's bytes, entries stored whole (prefix length 0, as Access
// writes most pages); nullopt when they exceed kIndexEntrySpace.
std::optional<Page> BuildIndexPage(const IndexPage& page, uint32_t pageSize);
// The same with the prefix that the first and last entries share left out of
// every entry after the first (as Access stores the few pages whose entries
// would not fit whole); nullopt when they exceed kIndexEntrySpace even so.
std::optional<Page> BuildSharedIndexPage(const IndexPage& page, uint32_t pageSize);

}  // namespace jet::access
