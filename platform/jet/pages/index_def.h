// The indexes a table definition holds, as they are stored: real indexes
// (the B-trees: key columns, root page, usage map, flags, and where the
// definition keeps their unique-entry counts) and the logical indexes over
// them (names, primary keys, and the foreign-key halves of relationships).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/pages/pager.h"

namespace jet::access {

struct RealIndex {
    unsigned number = 0;
    std::vector<uint16_t> columns;  // column numbers, in key order
    std::vector<bool> descending;   // one a column
    uint32_t usageMap = 0;          // row pointer word of the map of its pages
    uint32_t rootPage = 0;
    uint8_t flags = 0;              // 0x01 unique, 0x02 ignore nulls, 0x08 required
    uint32_t uniqueCountOffset = 0; // byte offset of its unique-entry count in the first definition page
    bool Unique() const { return flags & 0x01; }
    bool IgnoreNulls() const { return flags & 0x02; }
    bool Required() const { return flags & 0x08; }
};

struct LogicalIndex {
    std::string name;             // UTF-8
    unsigned realIndex = 0;
    int type = 0;                 // 1 primary key, 2 foreign key, 0 other
    // Foreign keys: the other table and its index, and what a change cascades.
    uint8_t relatedTableType = 0; // 1: this is the referencing (child) side
    unsigned relatedIndex = 0;
    uint32_t relatedTablePage = 0;
    bool cascadeUpdate = false, cascadeDelete = false, cascadeNull = false;
};

struct IndexDefs {
    std::vector<RealIndex> real;
    std::vector<LogicalIndex> logical;
};

// The indexes of the table whose definition starts at `page` (Jet 4/ACE).
// 3343 when the definition is damaged.
IndexDefs ReadIndexDefs(const Pager& file, uint32_t page);

}  // namespace jet::access
