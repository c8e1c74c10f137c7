// Data pages and long-value (LVAL) pages: a header, a row-offset table after
// it, and rows packed from the end of the page in slot order (slot 0 ends at
// the page's end, slot i ends where slot i-1 starts). A slot's offset word
// carries flags: kDeletedRow (the row is deleted) and kOverflowRow (the row's
// bytes are a 4-byte pointer to its new place). The free-space field equals
// the gap between the end of the offset table and the lowest row. The row an
// overflow pointer leads to carries kDeletedRow alone in its own slot; a
// deleted row, or a deleted record of a long-value page, carries both flags
// (so in every file measured).
//
// DataPageView reads such a page; the editing functions change one page
// buffer and keep every other slot's bytes and flags as they were.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/pages/page_file.h"

namespace jet::access {

constexpr uint8_t kPageData = 0x01;
constexpr uint8_t kPageTableDef = 0x02;
constexpr uint16_t kDeletedRow = 0x8000;
constexpr uint16_t kOverflowRow = 0x4000;
constexpr uint16_t kOffsetMask = 0x1FFF;

// A row's place in the file: page number and slot, stored as one 32-bit
// word (page << 8 | slot).
struct RowPointer {
    uint32_t page = 0;
    uint8_t slot = 0;
    static RowPointer FromWord(uint32_t w) { return {w >> 8, uint8_t(w & 0xFF)}; }
    uint32_t Word() const { return (page << 8) | slot; }
    bool operator==(const RowPointer&) const = default;
};

class DataPageView {
public:
    DataPageView(const Page& page, const FileFormat& format);

    bool IsData() const { return page_[0] == kPageData; }
    // True for a long-value page (the word "LVAL" where a data page holds
    // its table definition's page).
    bool IsLongValue() const;
    // The table definition page this data page belongs to.
    uint32_t TableDefPage() const { return Get32(&page_[4]); }
    uint16_t FreeSpace() const { return Get16(&page_[2]); }
    uint16_t RowCount() const { return Get16(&page_[countAt_]); }
    uint16_t SlotWord(unsigned slot) const { return Get16(&page_[countAt_ + 2 + 2 * slot]); }
    bool Deleted(unsigned slot) const { return SlotWord(slot) & kDeletedRow; }
    bool Overflow(unsigned slot) const { return SlotWord(slot) & kOverflowRow; }
    // The row's bytes [Start, End) within the page.
    unsigned Start(unsigned slot) const { return SlotWord(slot) & kOffsetMask; }
    unsigned End(unsigned slot) const {
        return slot == 0 ? unsigned(page_.size()) : unsigned(SlotWord(slot - 1) & kOffsetMask);
    }
    // The end of the row-offset table.
    unsigned TableEnd() const { return countAt_ + 2 + 2 * RowCount(); }

    // Empty when the page keeps the layout described above; otherwise what
    // is wrong with it.
    std::string CheckInvariants() const;

private:
    const Page& page_;
    unsigned countAt_;
};

// Offset of the row count in a data page of this format.
inline unsigned RowCountOffset(const FileFormat& f) { return f.IsJet3() ? 8 : 12; }

// Replaces the bytes of `slot` with `bytes` (its flags kept), moving the rows stored below it and fixing their
// offsets and the free-space field. The bytes a shrinking row gives up are
// zeroed. Returns false, changing nothing, when the page lacks the room.
bool ReplaceRow(Page& page, const FileFormat& format, unsigned slot, const std::vector<uint8_t>& bytes);

// Adds `flags` (kDeletedRow, kOverflowRow) to the offset word of `slot`.
void AddSlotFlags(Page& page, const FileFormat& format, unsigned slot, uint16_t flags);

// Adds `bytes` as a new last slot, below the page's lowest row. Returns the
// new slot, or -1, changing nothing, when the page lacks the room or has no
// slot left that a row pointer can name.
int AppendRow(Page& page, const FileFormat& format, const std::vector<uint8_t>& bytes);

}  // namespace jet::access
