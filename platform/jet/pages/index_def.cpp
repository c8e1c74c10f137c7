#include "platform/jet/pages/index_def.h"

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_text.h"

namespace jet::access {
namespace {

// The Jet 4/ACE definition: counts at 45 (columns), 47 (logical indexes)
// and 51 (real indexes); from 63 twelve bytes a real index (its unique-entry
// count at +4); then the 25-byte column blocks, the column names, the real
// index blocks, the logical index blocks and the logical indexes' names.
constexpr size_t kNumColumnsAt = 45, kNumLogicalAt = 47, kNumRealAt = 51, kRealCountsAt = 63;
constexpr size_t kRealCountSize = 12, kColumnSize = 25, kRealSize = 52, kLogicalSize = 28;

// A real index block: 4 unknown bytes, ten (column number, order) slots,
// its usage map, its root page, 4 unknown bytes, its flags.
constexpr size_t kRealSlotsAt = 4, kRealMapAt = 34, kRealRootAt = 38, kRealFlagsAt = 46;
// A logical index block: 4 unknown bytes, its number, its real index's,
// the related table's kind, index and definition page, the cascades, its
// kind.
constexpr size_t kLogicalRealAt = 8, kRelatedTypeAt = 12, kRelatedIndexAt = 13, kRelatedPageAt = 17,
                 kCascadeUpdateAt = 21, kCascadeDeleteAt = 22, kLogicalTypeAt = 23;

}  // namespace

IndexDefs ReadIndexDefs(const Pager& file, uint32_t page) {
    if (file.Format().IsJet3()) FailDamaged(file.Path(), "the indexes of a Jet 3 table are not read");
    std::vector<uint8_t> buf = ReadTableDefBytes(file, page);
    auto need = [&](size_t end) {
        if (end > buf.size()) FailDamaged(file.Path(), "the indexes of a table definition are cut short");
    };
    need(kRealCountsAt);
    unsigned numCols = Get16(&buf[kNumColumnsAt]);
    uint32_t numLogical = Get32(&buf[kNumLogicalAt]);
    uint32_t numReal = Get32(&buf[kNumRealAt]);
    if (numReal > 1000 || numLogical > 1000 || numCols > 4096) {
        FailDamaged(file.Path(), "a table definition's index counts are out of range");
    }
    // The counts must lie on the first page, where a change rewrites them.
    if (kRealCountsAt + size_t(numReal) * kRealCountSize > file.PageSize()) {
        FailDamaged(file.Path(), "a table definition's index counts do not fit its first page");
    }
    size_t pos = kRealCountsAt + size_t(numReal) * kRealCountSize + size_t(numCols) * kColumnSize;
    for (unsigned i = 0; i < numCols; ++i) {
        need(pos + 2);
        pos += 2 + Get16(&buf[pos]);
    }
    IndexDefs defs;
    need(pos + size_t(numReal) * kRealSize + size_t(numLogical) * kLogicalSize);
    for (uint32_t i = 0; i < numReal; ++i, pos += kRealSize) {
        const uint8_t* r = &buf[pos];
        RealIndex x;
        x.number = i;
        for (size_t k = 0; k < 10; ++k) {
            uint16_t column = Get16(r + kRealSlotsAt + 3 * k);
            if (column == 0xFFFF) continue;
            x.columns.push_back(column);
            x.descending.push_back((r[kRealSlotsAt + 3 * k + 2] & 0x01) == 0);
        }
        x.usageMap = Get32(r + kRealMapAt);
        x.rootPage = Get32(r + kRealRootAt);
        x.flags = r[kRealFlagsAt];
        x.uniqueCountOffset = uint32_t(kRealCountsAt + kRealCountSize * i + 4);
        defs.real.push_back(std::move(x));
    }
    for (uint32_t i = 0; i < numLogical; ++i, pos += kLogicalSize) {
        const uint8_t* e = &buf[pos];
        LogicalIndex x;
        x.realIndex = Get32(e + kLogicalRealAt);
        if (x.realIndex >= numReal) FailDamaged(file.Path(), "a logical index names no real index");
        x.relatedTableType = e[kRelatedTypeAt];
        x.relatedIndex = Get32(e + kRelatedIndexAt);
        x.relatedTablePage = Get32(e + kRelatedPageAt);
        x.cascadeUpdate = e[kCascadeUpdateAt] != 0;
        x.cascadeDelete = (e[kCascadeDeleteAt] & 0x01) != 0;
        x.cascadeNull = (e[kCascadeDeleteAt] & 0x02) != 0;
        x.type = e[kLogicalTypeAt];
        defs.logical.push_back(std::move(x));
    }
    for (LogicalIndex& x : defs.logical) {
        need(pos + 2);
        size_t len = Get16(&buf[pos]);
        need(pos + 2 + len);
        x.name = WideToAnsi(DecodeStoredText(&buf[pos + 2], len, TextForm::kUcs2), CP_UTF8);
        pos += 2 + len;
    }
    return defs;
}

}  // namespace jet::access
