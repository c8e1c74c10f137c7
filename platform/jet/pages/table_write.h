// The rows of one table of a real Jet 4/ACE file written through a writer
// pager: added, rewritten and deleted as Access keeps them, and the table
// definition's counts kept in step. Indexes are not this class's business
// (index_write.h): the caller checks them before a change and applies them
// after it.
//
// Values cross as the row stores them, one per column of TableDef::columns
// (the same order): nullopt is NULL; a Yes/No column is {0} or {1}; a
// fixed column its stored bytes (little-endian); a text column its stored
// form (page_text.h EncodeText); a Memo or OLE column the whole long value
// (text already encoded), which the writer stores inline, in one record or
// in a chain of records on the column's long-value pages as its size asks.
//
// Placement: a new row goes on the table's last data page that has room
// (its map of pages with free space) or on a new page; a row that grows past
// its place moves behind an overflow pointer (the slot keeps the row's
// address, which indexes name); a shorter row is written in place, padded
// to its old length; a deleted row is flagged, its bytes and long values
// left, as Access does until the file is compacted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_space.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

using StoredValues = std::vector<std::optional<Bytes>>;

class TableWriter {
public:
    // `def` read from the pager; `name` names the table in errors.
    TableWriter(PageSpace& space, const TableDef& def, std::string name);

    // The values of the live row at `slot` (the address the table lists),
    // an overflow pointer followed, long values read whole.
    StoredValues Read(RowPointer slot) const;
    // Adds a row; returns its address. The table's row count grows by one.
    // 3047 when the row cannot fit a page.
    RowPointer Insert(const StoredValues& values);
    // Rewrites the live row at `slot`; its address stays.
    void Update(RowPointer slot, const StoredValues& values);
    // Flags the live row at `slot` deleted; the row count drops by one.
    void Delete(RowPointer slot);

    // AutoNumber: hands out the next value (the definition's last value
    // plus one, stored), or raises the last value to at least `used`.
    int32_t NextAutoNumber();
    void RaiseAutoNumber(int32_t used);

private:
    PageSpace& space_;
    TableDef def_;
    std::string name_;
};

}  // namespace jet::access
