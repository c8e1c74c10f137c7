// A table definition (TDEF) page chain: the table's columns in the row
// layout's terms, and its usage map, from which the table's data pages
// follow. MSysObjects' definition is always page 2.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/pager.h"

namespace jet::access {

constexpr uint32_t kCatalogTableDefPage = 2;

// Column types as stored: the one name of each, for the page model and the
// store of real files alike (Yes/No to Memo are also the data access
// objects' field types of the same numbers).
enum ColumnType : uint8_t {
    kColBool = 0x01, kColByte = 0x02, kColInt = 0x03, kColLong = 0x04, kColMoney = 0x05,
    kColFloat = 0x06, kColDouble = 0x07, kColDateTime = 0x08, kColBinary = 0x09, kColText = 0x0A,
    kColOle = 0x0B, kColMemo = 0x0C, kColGuid = 0x0F, kColNumeric = 0x10, kColComplex = 0x12,
    kColBigInt = 0x13,        // Large Number (ACE)
    kColExtendedDate = 0x14,  // extended Date/Time (ACE): 42 ASCII bytes
};

struct Column {
    uint8_t type = 0;
    uint16_t number = 0;       // its bit in a row's null mask
    uint16_t varIndex = 0;     // its entry in a row's variable-column table
    uint16_t fixedOffset = 0;  // its place among a row's fixed columns
    uint16_t length = 0;
    uint8_t flags = 0;         // 0x01 = fixed length
    bool compressedText = false;  // Jet 4/ACE text stored in the compressed form when it can be
    uint8_t miscFlags = 0;     // Jet 4/ACE: 0xC0 marks a calculated field
    uint8_t precision = 0, scale = 0;  // Jet 4/ACE: a Decimal's
    uint32_t complexId = 0;    // ACE: a complex column's ComplexID in MSysComplexColumns
    // Jet 4/ACE Text and Memo: the sort order of its text (LCID, and the
    // order's version: 0 General Legacy, 1 General for 1033); a column
    // that gives none has the file's (page 0), else the format's default.
    uint16_t sortOrder = 0;
    uint8_t sortVersion = 0;
    std::string name;          // UTF-8 (Jet 3: the stored bytes)
    uint32_t longValueMap = 0;  // Memo/OLE: row pointer word of the map of its long-value pages; 0 if none
    uint32_t longValueFreeMap = 0;  // the same for the map of those pages that have room
    bool Fixed() const { return flags & 0x01; }
};

// An index as the definition holds it: a logical index (its name, and
// whether it is the primary key) over a real one (its key columns).
struct TableIndex {
    std::string name;  // UTF-8 (Jet 3: the stored bytes)
    std::vector<uint16_t> columns;  // column numbers, in key order
    std::vector<bool> descending;
    bool primary = false;
    bool unique = false;
};

struct TableDef {
    uint32_t page = 0;
    uint32_t rowCount = 0;
    uint16_t varColumnCount = 0;
    uint16_t maxColumnCount = 0;  // the column count a new row carries (deleted columns included)
    std::vector<Column> columns;
    uint32_t usageMap = 0;      // row pointer word of the map of the table's pages
    uint32_t freeSpaceMap = 0;  // the same for the map of its pages that have room for rows
    // The indexes, foreign-key ones left out; empty where the definition
    // ends before them.
    std::vector<TableIndex> indexes;

    const Column* Find(const std::string& name) const;
};

// The bytes of the table definition starting at `page`: the first page
// whole, then each continuation page's after its 8-byte header. Throws 3343
// as ReadTableDef.
std::vector<uint8_t> ReadTableDefBytes(const Pager& file, uint32_t page);

// The sort order of text that the file gives (page 0), else its format's
// default: LCID and version.
std::pair<uint16_t, uint8_t> DefaultSortOrder(const Pager& file);

// Reads the table definition starting at `page`. Throws 3343 naming the file
// when the page is not a table definition or its structure is damaged.
TableDef ReadTableDef(const Pager& file, uint32_t page);

// The bytes of the row at `where` (a plain row, not a pointer). The place an
// overflow pointer leads to carries the deleted flag (measured on every such
// row): pass `overflowTarget` to read it. Throws 3343 when the slot does not
// hold a row.
std::vector<uint8_t> ReadRowBytes(const Pager& file, RowPointer where, bool overflowTarget = false);
// The same from `page`, page where.page of `file` already read.
std::vector<uint8_t> RowBytesIn(const Page& page, const Pager& file, RowPointer where, bool overflowTarget = false);

// The pages the usage map stored at row `mapRow` marks, in page order.
std::vector<uint32_t> ReadUsageMap(const Pager& file, uint32_t mapRow);

}  // namespace jet::access
