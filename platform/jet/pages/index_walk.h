// The walk of one index's B-tree from its root page, depth first, children
// in key order (each node entry's child, then the node's child tail): every
// page an index page of the table, its free-space field as its entries
// make it, its entries in strict order, each node entry equal to the last
// entry of its child's subtree, every leaf at one depth, the leaves linked
// end to end by their previous/next pages and node pages to their siblings
// under one parent, every page reached once, in the index's usage map and
// not free in the global map. What is wrong goes to the report function,
// one text a problem; the leaves' entries are kept in order.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/jet/pages/index_page.h"
#include "platform/jet/pages/pager.h"

namespace jet::access {

class IndexWalk {
public:
    using Report = std::function<void(const std::string&)>;

    // `free` by page number (the global map), `owned` the index's usage map.
    IndexWalk(const Pager& file, uint32_t tdefPage, const std::vector<bool>& free, const std::set<uint32_t>& owned,
              Report report);

    void Run(uint32_t root);

    // The leaves' entries in the order walked.
    const std::vector<IndexEntry>& Entries() const { return entries_; }
    bool Reached(uint32_t page) const { return seen_.count(page) != 0; }

private:
    struct Sub {
        bool ok = false, hasLast = false, leaf = false;
        IndexEntry last;  // the subtree's greatest entry
        uint32_t prev = 0, next = 0;
    };
    struct Leaf {
        uint32_t page, prev, next;
        size_t firstEntry;
    };

    Sub Walk(uint32_t number, int depth);

    const Pager& file_;
    uint32_t tdefPage_;
    const std::vector<bool>& free_;
    const std::set<uint32_t>& owned_;
    Report report_;
    std::vector<IndexEntry> entries_;
    std::set<uint32_t> seen_;
    std::vector<Leaf> leaves_;
    int leafDepth_ = -1;
};

}  // namespace jet::access
