// A usage map record (a row of a data page, named by its row pointer word)
// read for a change and written back in place, its length kept. Two types:
//   0 (inline):    byte 0 = 0, bytes 1-4 the window's first page (a multiple
//                  of 8), then a bitmap: bit i stands for page start + i.
//   1 (reference): byte 0 = 1, then 4-byte numbers of map pages (type 0x05:
//                  05 01 00 00, then a bitmap); map page k stands for pages
//                  k * PagesPerMapPage .. and 0 means none yet.
// What a set bit means is the map's business: a page listed (tables,
// indexes, long-value columns) or a page free (the global map on page 1).
#pragma once

#include <cstdint>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/pager.h"

namespace jet::access {

constexpr uint8_t kPageUsageMap = 0x05;
constexpr uint8_t kMapInline = 0x00;
constexpr uint8_t kMapReference = 0x01;

// The pages one map page stands for.
inline uint32_t PagesPerMapPage(uint32_t pageSize) { return (pageSize - 4) * 8; }

// A new, empty map page (every bit clear).
Page NewMapPage(uint32_t pageSize);

class MapRecord {
public:
    // The record at `at`: 3343 unless it is a live row of a data page of at
    // least 5 bytes (1 for a reference) of a known type.
    MapRecord(const Pager& pager, RowPointer at);

    // Puts the record back into its page through the pager (the page read
    // again, so changes made to it meanwhile are kept).
    void Write(Pager& pager) const;

    uint8_t Type() const { return bytes_[0]; }
    // The map turned into a reference map with no map page yet.
    void MakeReference();

    // Inline: the window and its bits.
    uint32_t Start() const { return Get32(&bytes_[1]); }
    uint32_t WindowPages() const { return uint32_t(bytes_.size() - 5) * 8; }
    bool InWindow(uint32_t page) const { return page >= Start() && page - Start() < WindowPages(); }
    bool Bit(uint32_t page) const;  // page in the window
    void SetBit(uint32_t page, bool on);
    // Moves the window to start at `start`: a page in both keeps its bit;
    // a page newly in the window gets `fill(page)`.
    template <class Fill>
    void MoveWindow(uint32_t start, Fill fill) {
        Bytes bits(bytes_.size() - 5, 0);
        for (uint32_t i = 0; i < WindowPages(); ++i) {
            uint32_t page = start + i;
            bool on = InWindow(page) ? Bit(page) : fill(page);
            if (on) bits[i / 8] |= uint8_t(1u << (i % 8));
        }
        Put32(&bytes_[1], start);
        std::copy(bits.begin(), bits.end(), bytes_.begin() + 5);
    }

    // Reference: its map page numbers.
    uint32_t PointerCount() const { return uint32_t(bytes_.size() - 1) / 4; }
    uint32_t Pointer(uint32_t k) const { return Get32(&bytes_[1 + 4 * k]); }
    void SetPointer(uint32_t k, uint32_t page) { Put32(&bytes_[1 + 4 * k], page); }

    RowPointer At() const { return at_; }

private:
    RowPointer at_;
    Bytes bytes_;
};

// A bit of a map page's bitmap (bit i of the bytes from offset 4).
inline bool MapPageBit(const Page& page, uint32_t i) { return page[4 + i / 8] & (1u << (i % 8)); }
inline void SetMapPageBit(Page& page, uint32_t i, bool on) {
    uint8_t mask = uint8_t(1u << (i % 8));
    if (on) page[4 + i / 8] |= mask;
    else page[4 + i / 8] &= uint8_t(~mask);
}

}  // namespace jet::access
