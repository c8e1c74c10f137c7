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
// left, as Access does until the file is compacted. The place of a row
// behind a pointer carries the deleted flag alone while the row lives there;
// once it moves again or is deleted, that place is flagged as a deleted row
// (both flags), as some readers list a place flagged alone as a row. A long
// value an update leaves as it was keeps its field and records; one it
// changes is written anew, the old records left in place likewise.
//
// Each change is whole or nothing in the pager's overlay: one that fails
// leaves the overlay as it found it. Only Jet 4/ACE files are written (3027
// for Jet 3); a slot that holds no live row is 3167.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_space.h"
#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/pages/record_place.h"
#include "platform/jet/pages/row_build.h"

namespace jet::access {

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
    Pager& Pages() const { return space_.Pages(); }
    // The place of the bytes of the live row at `slot` (3167 when none).
    RowPointer Locate(RowPointer slot) const;
    // The row of `values`, long values stored as they need (`old`: the row
    // it replaces, whose unchanged long values are kept), at least
    // `minSize` bytes. 3047 when it exceeds kMaxRowSize.
    Bytes Compose(const StoredValues& values, const RowImage* old, size_t minSize);
    // Flags the slot at `at` as Access flags a deleted row.
    void FlagDeleted(RowPointer at);
    void AddToRowCount(int delta);
    template <class F>
    auto Atomically(F f);

    PageSpace& space_;
    TableDef def_;
    std::string name_;
    RecordOwner rows_;  // the table's data pages
};

}  // namespace jet::access
