/*
 * Reads a usage map record out of its page, edits a private copy of the bytes, and changes the
 * page only when Write is called. The inline and reference forms share that one buffer, so callers
 * check Type before using either form's methods.
 */
#include "platform/jet/pages/usage_map_record.h"

#include <algorithm>
#include <cstring>

namespace jet::access {

Page NewMapPage(uint32_t pageSize) {
    Page page(pageSize, 0);
    page[0] = kPageUsageMap;
    page[1] = 0x01;
    return page;
}

MapRecord::MapRecord(const Pager& pager, RowPointer at) : at_(at) {
    bytes_ = ReadRowBytes(pager, at);
    bool known = (!bytes_.empty() && bytes_[0] == kMapInline && bytes_.size() >= 5) ||
                 (!bytes_.empty() && bytes_[0] == kMapReference && bytes_.size() >= 5);
    if (!known) {
        FailDamaged(pager.Path(), "the usage map at page " + std::to_string(at.page) + " slot " +
                                      std::to_string(at.slot) + " is of unknown type or cut short");
    }
}

void MapRecord::Write(Pager& pager) const {
    Page page = pager.Read(at_.page);
    DataPageView v(page, pager.Format());
    // Read as a live row of this length when the record was made.
    std::memcpy(&page[v.Start(at_.slot)], bytes_.data(), bytes_.size());
    pager.Put(at_.page, std::move(page));
}

void MapRecord::MakeReference() {
    // The window start and its bits are wiped too, so the pages listed must be collected before
    // this call.
    std::fill(bytes_.begin(), bytes_.end(), 0);
    bytes_[0] = kMapReference;
}

bool MapRecord::Bit(uint32_t page) const {
    // With Start 16, page 27 is bit 11: byte 6 of the record, bit 3 in it.
    uint32_t i = page - Start();
    return bytes_[5 + i / 8] & (1u << (i % 8));
}

void MapRecord::SetBit(uint32_t page, bool on) {
    uint32_t i = page - Start();
    uint8_t mask = uint8_t(1u << (i % 8));
    if (on) bytes_[5 + i / 8] |= mask;
    else bytes_[5 + i / 8] &= uint8_t(~mask);
}

}  // namespace jet::access
