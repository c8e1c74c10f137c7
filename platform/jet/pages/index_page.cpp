/*
 * Turns the bytes of one index page into an IndexPage and back. Parsing walks the entry-end
 * bitmap, because no entry stores its own length, and puts the shared prefix back in front of each
 * entry after the first. Building lays the entries end to end and sets a bit where each one ends.
 * The caller must pass entries already sorted, since building neither sorts nor checks them.
 * Entries that do not fit give nullopt, while bytes that do not parse are reported as damage.
 */
#include "platform/jet/pages/index_page.h"

#include <algorithm>

namespace jet::access {
namespace {

// Header fields: free space at 2, table definition at 4, previous and next
// page at 12 and 16, child tail at 20, the shared prefix's length at 24, a
// byte Access sets on node pages at 26, the entry-end bitmap from 27 (bit k:
// an entry ends k bytes after kEntriesAt).
constexpr size_t kFreeAt = 2, kTdefAt = 4, kPrevAt = 12, kNextAt = 16, kTailAt = 20, kPrefixAt = 24,
                 kNodeMarkAt = 26, kBitmapAt = 27, kEntriesAt = 480;
constexpr size_t kBitmapSize = kEntriesAt - kBitmapAt;

// Both the page and the bitmap set a limit: a page of 4096 bytes leaves 4096 - 480 = 3616 bytes,
// and 453 bitmap bytes hold 3624 bits, so 3616 applies.
size_t EntrySpace(size_t pageSize) {
    return std::min(pageSize > kEntriesAt ? pageSize - kEntriesAt : 0, kBitmapSize * 8);
}

uint32_t GetBig24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t GetBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | GetBig24(p + 1); }

}  // namespace

IndexPage ParseIndexPage(const Page& page, const std::string& path) {
    if (page.size() <= kEntriesAt || (page[0] != kIndexLeafPage && page[0] != kIndexNodePage)) {
        FailDamaged(path, "a page of an index is not an index page");
    }
    IndexPage out;
    out.type = page[0];
    out.tdefPage = Get32(&page[kTdefAt]);
    out.prev = Get32(&page[kPrevAt]);
    out.next = Get32(&page[kNextAt]);
    out.tail = out.Leaf() ? 0 : Get32(&page[kTailAt]);
    const size_t prefix = Get16(&page[kPrefixAt]);
    const size_t space = EntrySpace(page.size());
    const size_t tailBytes = out.Leaf() ? 4 : 8;  // row pointer, and a node's child page
    Bytes first;
    size_t start = 0;
    for (size_t k = 1; k <= space; ++k) {
        // Bit k closes the entry that began at start: a first entry of 10 bytes sets bit 10, which
        // is bit 2 of page[28].
        if (!(page[kBitmapAt + k / 8] & (1u << (k % 8)))) continue;
        const uint8_t* stored = &page[kEntriesAt + start];
        Bytes bytes;
        if (out.entries.empty()) {
            bytes.assign(stored, stored + (k - start));
            // Later entries copy the prefix from the first one, so it must lie wholly within that
            // entry.
            if (prefix > bytes.size()) {
                FailDamaged(path, "an index page's shared prefix is longer than its first entry");
            }
            first = bytes;
        } else {
            bytes.assign(first.begin(), first.begin() + long(prefix));
            bytes.insert(bytes.end(), stored, stored + (k - start));
        }
        if (bytes.size() < tailBytes + 1) FailDamaged(path, "an index entry is too short");
        IndexEntry e;
        // The key has no stored length; it is whatever precedes the fixed-size address and child
        // page.
        const size_t keyEnd = bytes.size() - tailBytes;
        e.key.assign(bytes.begin(), bytes.begin() + long(keyEnd));
        e.row.page = GetBig24(&bytes[keyEnd]);
        e.row.slot = bytes[keyEnd + 3];
        if (!out.Leaf()) e.child = GetBig32(&bytes[keyEnd + 4]);
        out.entries.push_back(std::move(e));
        start = k;
    }
    // Bit 0 would end an empty entry.
    if (page[kBitmapAt] & 0x01) FailDamaged(path, "an index page's entry map marks an empty entry");
    return out;
}

size_t StoredEntriesEnd(const Page& page) {
    // Going down from the top, the first set bit is the end of the last entry; a page without
    // entries gives 0.
    for (size_t k = EntrySpace(page.size()); k > 0; --k) {
        if (page[kBitmapAt + k / 8] & (1u << (k % 8))) return k;
    }
    return 0;
}

size_t EntryBytes(const IndexPage& page) {
    size_t total = 0;
    for (const IndexEntry& e : page.entries) total += e.key.size() + (page.Leaf() ? 4 : 8);
    return total;
}

namespace {

// An entry's stored bytes: key, row address, a node's child page.
Bytes EntryImage(const IndexEntry& e, bool leaf) {
    Bytes out = e.key;
    out.push_back(uint8_t(e.row.page >> 16));
    out.push_back(uint8_t(e.row.page >> 8));
    out.push_back(uint8_t(e.row.page));
    out.push_back(e.row.slot);
    if (!leaf) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(e.child >> shift));
    }
    return out;
}

std::optional<Page> Build(const IndexPage& page, uint32_t pageSize, bool shared) {
    std::vector<Bytes> images;
    for (const IndexEntry& e : page.entries) images.push_back(EntryImage(e, page.Leaf()));
    size_t prefix = 0;
    if (shared && images.size() > 1) {
        // Comparing only the first and last images relies on the entries being in order: those
        // between are taken to start with the same bytes. With equal keys the prefix can run on
        // into the row address.
        const Bytes& a = images.front();
        const Bytes& b = images.back();
        while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    }
    size_t used = 0;
    // Three images of 10 bytes with a prefix of 4 take 10 + 6 + 6 = 22 bytes, and their ends set
    // bits 10, 16 and 22.
    for (size_t i = 0; i < images.size(); ++i) used += images[i].size() - (i ? prefix : 0);
    if (used > EntrySpace(pageSize) || used > kIndexEntrySpace) return std::nullopt;
    Page out(pageSize, 0);
    out[0] = page.type;
    out[1] = 0x01;
    Put16(&out[kFreeAt], uint16_t(pageSize - kEntriesAt - used));
    Put32(&out[kTdefAt], page.tdefPage);
    Put32(&out[kPrevAt], page.prev);
    Put32(&out[kNextAt], page.next);
    Put32(&out[kTailAt], page.Leaf() ? 0 : page.tail);
    Put16(&out[kPrefixAt], uint16_t(prefix));
    // Access marks node pages at 26 (1 on every node page measured, 0 on
    // every leaf).
    out[kNodeMarkAt] = page.Leaf() ? 0 : 1;
    size_t at = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t skip = i ? prefix : 0;
        std::copy(images[i].begin() + long(skip), images[i].end(), out.begin() + long(kEntriesAt + at));
        // Advancing before the bit is set marks the entry's end and leaves bit 0 clear, as
        // ParseIndexPage demands.
        at += images[i].size() - skip;
        out[kBitmapAt + at / 8] |= uint8_t(1u << (at % 8));
    }
    return out;
}

}  // namespace

std::optional<Page> BuildIndexPage(const IndexPage& page, uint32_t pageSize) { return Build(page, pageSize, false); }

std::optional<Page> BuildSharedIndexPage(const IndexPage& page, uint32_t pageSize) {
    return Build(page, pageSize, true);
}

}  // namespace jet::access
