/*
 * Reads and edits one data page in memory. DataPageView copies nothing: it looks at the buffer it
 * was given, so its answers change as the editing functions write, and their order of reads and
 * writes matters. ReplaceRow and AppendRow trust the offsets and the free-space field, so a page
 * should pass CheckInvariants before either is called.
 */
#include "platform/jet/pages/page_data.h"

#include <cstring>

namespace jet::access {

DataPageView::DataPageView(const Page& page, const FileFormat& format)
    : page_(page), countAt_(RowCountOffset(format)) {}

bool DataPageView::IsLongValue() const {
    return page_[0] == kPageData && std::memcmp(&page_[4], "LVAL", 4) == 0;
}

std::string DataPageView::CheckInvariants() const {
    if (page_[0] != kPageData) return "not a data page";
    unsigned n = RowCount();
    // Tested before the loop so that the offset words read there lie within the page.
    if (TableEnd() > page_.size()) return "its row-offset table runs past the page";
    unsigned low = unsigned(page_.size());
    for (unsigned i = 0; i < n; ++i) {
        unsigned start = Start(i);
        if (start > End(i)) return "row " + std::to_string(i) + " ends before it starts";
        if (start < TableEnd()) return "row " + std::to_string(i) + " overlaps the offset table";
        low = start;
    }
    // Without rows low is still the page size: an empty 4096-byte Jet 4 page must show 4096 - 14 =
    // 4082 bytes free.
    if (FreeSpace() != low - TableEnd()) return "its free-space field does not match its rows";
    return {};
}

bool ReplaceRow(Page& page, const FileFormat& format, unsigned slot, const std::vector<uint8_t>& bytes) {
    DataPageView view(page, format);
    unsigned n = view.RowCount();
    unsigned start = view.Start(slot);
    unsigned end = view.End(slot);
    unsigned low = n ? view.Start(n - 1) : unsigned(page.size());
    long delta = long(bytes.size()) - long(end - start);
    if (delta > long(view.FreeSpace())) return false;
    if (delta != 0) {
        // Rows slot+1 .. n-1 occupy [low, start); move them by -delta.
        std::memmove(&page[low - delta], &page[low], start - low);
        if (delta < 0) std::memset(&page[low], 0, size_t(-delta));
        // Starts at slot itself, whose end stays put while its start moves: a row at [3900, 4000)
        // replaced by 130 bytes has delta 30 and then starts at 3870.
        for (unsigned i = slot; i < n; ++i) {
            uint16_t w = view.SlotWord(i);
            uint16_t off = uint16_t((w & kOffsetMask) - delta);
            Put16(&page[RowCountOffset(format) + 2 + 2 * i], uint16_t((w & ~kOffsetMask) | off));
        }
        Put16(&page[2], uint16_t(view.FreeSpace() - delta));
    }
    std::memcpy(&page[end - bytes.size()], bytes.data(), bytes.size());
    return true;
}

void AddSlotFlags(Page& page, const FileFormat& format, unsigned slot, uint16_t flags) {
    uint8_t* word = &page[RowCountOffset(format) + 2 + 2 * slot];
    // The mask keeps the row's offset intact whatever is passed in flags.
    Put16(word, uint16_t(Get16(word) | (flags & ~kOffsetMask)));
}

int AppendRow(Page& page, const FileFormat& format, const std::vector<uint8_t>& bytes) {
    DataPageView view(page, format);
    unsigned n = view.RowCount();
    if (n >= 255 || size_t(view.FreeSpace()) < bytes.size() + 2) return -1;
    unsigned low = n ? view.Start(n - 1) : unsigned(page.size());
    unsigned start = low - unsigned(bytes.size());
    std::memcpy(&page[start], bytes.data(), bytes.size());
    uint16_t free = uint16_t(view.FreeSpace() - bytes.size() - 2);
    // Written while the count is still n: TableEnd grows with the count and would then point past
    // the new slot's word.
    Put16(&page[view.TableEnd()], uint16_t(start));
    Put16(&page[RowCountOffset(format)], uint16_t(n + 1));
    Put16(&page[2], free);
    return int(n);
}

}  // namespace jet::access
