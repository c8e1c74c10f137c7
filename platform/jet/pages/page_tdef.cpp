/*
 * Reads a table definition out of its chain of pages, and the row and usage-map records that lead
 * to a table's data. ReadTableDef joins the chain into one buffer and moves a single position
 * through it: column entries, column names, index entries, index names, long-value maps. Each
 * section starts where the one before it ended, so none can be skipped or read out of turn. Damage
 * up to the column names throws, while an index section that is cut short only leaves the indexes
 * and long-value maps empty. ReadUsageMap gets its record through the same row reader as ordinary
 * rows.
 */
#include "platform/jet/pages/page_tdef.h"

#include <tuple>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_text.h"

namespace jet::access {
namespace {

// Offsets within the definition block of each version.
struct TdefLayout {
    // The first row holds offsets from the start of the definition, the second the sizes of
    // repeated entries, and the third offsets within one column entry.
    unsigned rowCount, maxCols, varCols, numCols, numIdx, numRealIdx, usageMap, firstRealIdx;
    unsigned realIdxSize, columnSize, realIdxEntrySize, idxEntrySize;
    unsigned colType, colNumber, colVarIndex, colFlags, colFixedOffset, colLength, colMiscFlags;
};

// The last offset is 0 for Jet 3, where it is not used: ReadTableDef tests the version before it
// reads that byte.
constexpr TdefLayout kJet3Tdef{12, 21, 23, 25, 27, 31, 35, 43, 8, 18, 39, 20, 0, 1, 3, 13, 14, 16, 0};
constexpr TdefLayout kJet4Tdef{16, 41, 43, 45, 47, 51, 55, 63, 12, 25, 52, 28, 0, 5, 7, 15, 21, 23, 16};

// `end` is one past the last byte wanted; call it before the bytes are read, as the reads
// themselves check nothing.
void Need(const std::vector<uint8_t>& buf, size_t end, const std::string& path) {
    if (end > buf.size()) FailDamaged(path, "a table definition is cut short");
}

}  // namespace

// Compares the names byte for byte, so case matters. The pointer leads into `columns` and is good
// only until that vector changes; nullptr when no column has the name.
const Column* TableDef::Find(const std::string& name) const {
    for (const Column& c : columns) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

std::vector<uint8_t> ReadTableDefBytes(const Pager& file, uint32_t page) {
    // The definition continues on the pages its next-page field names; each
    // continuation adds its bytes after its 8-byte header.
    std::vector<uint8_t> buf;
    uint32_t next = page;
    for (int guard = 0; next != 0; ++guard) {
        // Up to 257 pages are accepted; a chain that returns to an earlier page would otherwise
        // never reach the 0 that ends it.
        if (guard > 256) FailDamaged(file.Path(), "a table definition's pages form a loop");
        Page p = file.Read(next);
        if (p[0] != kPageTableDef) {
            if (page == kCatalogTableDefPage) {
                FailDamaged(file.Path(), "page 2 is not a table definition: the file is encrypted or damaged");
            }
            FailDamaged(file.Path(), "page " + std::to_string(next) + " is not a table definition");
        }
        buf.insert(buf.end(), buf.empty() ? p.begin() : p.begin() + 8, p.end());
        next = Get32(&p[4]);
    }
    return buf;
}

std::pair<uint16_t, uint8_t> DefaultSortOrder(const Pager& file) {
    // Page 0 keeps the file's order at 110 (LCID) and 113 (version); ACE 14
    // and later default to General, older formats to General Legacy.
    const auto& h = file.Zero().header;
    uint16_t lcid = Get16(&h[110]);
    if (lcid != 0) return {lcid, h[113]};
    return {uint16_t(1033), uint8_t(file.Format().versionByte >= 3 ? 1 : 0)};
}

TableDef ReadTableDef(const Pager& file, uint32_t page) {
    const FileFormat& f = file.Format();
    std::vector<uint8_t> buf = ReadTableDefBytes(file, page);
    // Covers the header fields of both versions: the furthest is Jet 4's free-space map word,
    // bytes 59 to 62.
    Need(buf, 64, file.Path());
    const TdefLayout& L = f.IsJet3() ? kJet3Tdef : kJet4Tdef;
    TableDef t;
    t.page = page;
    t.rowCount = Get32(&buf[L.rowCount]);
    t.varColumnCount = Get16(&buf[L.varCols]);
    t.maxColumnCount = Get16(&buf[L.maxCols]);
    unsigned numCols = Get16(&buf[L.numCols]);
    uint32_t numRealIdx = Get32(&buf[L.numRealIdx]);
    t.usageMap = Get32(&buf[L.usageMap]);
    t.freeSpaceMap = Get32(&buf[L.usageMap + 4]);
    // Counts read from damaged bytes are stopped here, before they size the sections that follow.
    if (numRealIdx > 1000 || numCols > 4096) FailDamaged(file.Path(), "a table definition is out of range");
    // The columns start after one entry for each real index. In Jet 4 with 2 real indexes they
    // start at 63 + 2 * 12 = 87, and with 3 columns the names start at 87 + 3 * 25 = 162.
    size_t pos = L.firstRealIdx + size_t(numRealIdx) * L.realIdxSize;
    Need(buf, pos + size_t(numCols) * L.columnSize, file.Path());
    for (unsigned i = 0; i < numCols; ++i, pos += L.columnSize) {
        const uint8_t* c = &buf[pos];
        Column col;
        col.type = c[L.colType];
        col.number = Get16(c + L.colNumber);
        col.varIndex = Get16(c + L.colVarIndex);
        col.flags = c[L.colFlags];
        col.fixedOffset = Get16(c + L.colFixedOffset);
        col.length = Get16(c + L.colLength);
        col.compressedText = !f.IsJet3() && (c[L.colMiscFlags] & 0x01);
        if (!f.IsJet3()) {
            col.miscFlags = c[L.colMiscFlags];
            // The bytes from 11 on mean different things by column type. Precision and scale are
            // copied for every type, so test the type before using them.
            col.precision = c[11];
            col.scale = c[12];
            if (col.type == kColComplex) col.complexId = Get32(c + 11);
            if (col.type == kColText || col.type == kColMemo) {
                col.sortOrder = Get16(c + 11);
                col.sortVersion = c[14];
                // Replaces the version along with the order, as the two belong together. A Text or
                // Memo column of Jet 4/ACE leaves here with a nonzero order.
                if (col.sortOrder == 0) std::tie(col.sortOrder, col.sortVersion) = DefaultSortOrder(file);
            }
        }
        t.columns.push_back(col);
    }
    // The names come after all the column entries, in the same order, hence a second pass. Their
    // lengths count bytes: in Jet 4 a two-letter name has length 4 and takes 6 bytes with its
    // length field.
    for (Column& col : t.columns) {
        if (f.IsJet3()) {
            Need(buf, pos + 1, file.Path());
            unsigned len = buf[pos];
            Need(buf, pos + 1 + len, file.Path());
            col.name.assign(reinterpret_cast<const char*>(&buf[pos + 1]), len);
            pos += 1 + len;
        } else {
            Need(buf, pos + 2, file.Path());
            unsigned len = Get16(&buf[pos]);
            Need(buf, pos + 2 + len, file.Path());
            col.name = WideToAnsi(DecodeStoredText(&buf[pos + 2], len, TextForm::kUcs2), CP_UTF8);
            pos += 2 + len;
        }
    }
    // The real indexes (each: ten slots of a column number, 0xFFFF for
    // none, and its order, 1 ascending; then pages, first data page and
    // flags, 0x01 unique), the logical indexes over them (the real one's
    // number, and the kind: 1 primary key, 2 foreign key) and the logical
    // ones' names. Jet 4 entries begin with four bytes more.
    uint32_t numIdx = Get32(&buf[L.numIdx]);
    // A count this large is not believed: the table is returned with its columns but without
    // indexes or long-value maps.
    if (numIdx > 1000) return t;
    const size_t realStart = pos, lead = f.IsJet3() ? 0 : 4;
    pos += size_t(numRealIdx) * L.realIdxEntrySize;
    const size_t logicalStart = pos;
    pos += size_t(numIdx) * L.idxEntrySize;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < numIdx && pos < buf.size(); ++i) {
        // With less than two bytes left for a Jet 4 length, the buffer's size is used as the
        // length, which puts pos past the end and stops the loop below.
        size_t len = f.IsJet3() ? buf[pos] : pos + 2 <= buf.size() ? Get16(&buf[pos]) : buf.size();
        size_t start = pos + (f.IsJet3() ? 1 : 2);
        pos = start + len;
        if (pos > buf.size()) break;
        if (f.IsJet3()) {
            names.emplace_back(reinterpret_cast<const char*>(&buf[start]), len);
        } else {
            names.push_back(WideToAnsi(DecodeStoredText(&buf[start], len, TextForm::kUcs2), CP_UTF8));
        }
    }
    // The names lie behind both entry tables, so once every name has been read the entries are
    // known to be inside the buffer and are read without further checks.
    if (names.size() == numIdx) {
        for (uint32_t i = 0; i < numIdx; ++i) {
            const uint8_t* e = &buf[logicalStart + size_t(i) * L.idxEntrySize + lead];
            uint32_t real = Get32(e + 4);
            uint8_t kind = e[19];
            // Several logical indexes may name one real index. Foreign-key ones are left out, as
            // is one whose real number is out of range.
            if (kind == 2 || real >= numRealIdx) continue;
            const uint8_t* r = &buf[realStart + size_t(real) * L.realIdxEntrySize + lead];
            TableIndex index;
            index.name = names[i];
            index.primary = kind == 1;
            // The flags follow the usage map, the root page and four
            // bytes more (Jet 3 has no such four).
            index.unique = index.primary || (r[f.IsJet3() ? 38 : 42] & 0x01) != 0;
            // Each slot is three bytes: 05 00 02 is column 5, descending. An unused slot is
            // skipped, and both vectors grow together so that they stay parallel.
            for (int k = 0; k < 10; ++k) {
                uint16_t column = Get16(r + 3 * k);
                if (column == 0xFFFF) continue;
                index.columns.push_back(column);
                index.descending.push_back(r[3 * k + 2] == 2);
            }
            t.indexes.push_back(index);
        }
    }
    // Entries of ten bytes: a column number, then the row pointer words of its two maps; 0xFFFF
    // ends the list. When the index names were cut short, pos is already at or past the end and
    // nothing is read.
    for (; pos + 10 <= buf.size() && Get16(&buf[pos]) != 0xFFFF; pos += 10) {
        for (Column& col : t.columns) {
            if (col.number == Get16(&buf[pos]) && (col.type == kColMemo || col.type == kColOle)) {
                col.longValueMap = Get32(&buf[pos + 2]);
                col.longValueFreeMap = Get32(&buf[pos + 6]);
            }
        }
    }
    return t;
}

std::vector<uint8_t> ReadRowBytes(const Pager& file, RowPointer where, bool overflowTarget) {
    return RowBytesIn(file.Read(where.page), file, where, overflowTarget);
}

std::vector<uint8_t> RowBytesIn(const Page& p, const Pager& file, RowPointer where, bool overflowTarget) {
    DataPageView v(p, file.Format());
    // The slot number is tested before its flags and bounds are looked up. Overflow pointers are
    // refused even for an overflow target, so callers resolve a pointer first.
    if (!v.IsData() || where.slot >= v.RowCount() || (v.Deleted(where.slot) && !overflowTarget) || v.Overflow(where.slot) ||
        v.Start(where.slot) > v.End(where.slot) || v.End(where.slot) > p.size()) {
        FailDamaged(file.Path(), "no row at page " + std::to_string(where.page) + " slot " +
                                     std::to_string(where.slot));
    }
    return std::vector<uint8_t>(p.begin() + v.Start(where.slot), p.begin() + v.End(where.slot));
}

std::vector<uint32_t> ReadUsageMap(const Pager& file, uint32_t mapRow) {
    std::vector<uint8_t> map = ReadRowBytes(file, RowPointer::FromWord(mapRow));
    std::vector<uint32_t> pages;
    // Bit j of byte b stands for page first + 8 * b + j: with first = 96, the value 0x04 in byte 1
    // is page 106. Bits for pages past the file's end are dropped, since a map can cover more than
    // the file holds.
    auto addBits = [&](const uint8_t* bits, size_t count, uint32_t first) {
        for (size_t b = 0; b < count; ++b) {
            if (bits[b] == 0) continue;  // most bytes of a large map
            for (unsigned j = 0; j < 8; ++j) {
                uint32_t n = first + uint32_t(b * 8 + j);
                if ((bits[b] & (1u << j)) && n < file.PageCount()) pages.push_back(n);
            }
        }
    };
    if (map.empty()) FailDamaged(file.Path(), "an empty usage map");
    // An inline map: its first page number in four bytes, then the bits themselves.
    if (map[0] == 0x00) {
        if (map.size() < 5) FailDamaged(file.Path(), "a usage map is cut short");
        addBits(&map[5], map.size() - 5, Get32(&map[1]));
    } else if (map[0] == 0x01) {
        // A map page has a 4-byte header and bits after it: with 4096-byte pages it covers 32736
        // pages, so pointer 1 starts at page 32736.
        uint32_t perPage = (file.PageSize() - 4) * 8;
        for (size_t k = 0; 1 + 4 * k + 4 <= map.size(); ++k) {
            uint32_t mapPage = Get32(&map[1 + 4 * k]);
            // No map page was ever needed for this range, so it lists nothing; k still advances,
            // which keeps the later ranges in place.
            if (mapPage == 0) continue;
            Page p = file.Read(mapPage);
            if (p[0] != 0x05) FailDamaged(file.Path(), "a usage map page has the wrong type");
            addBits(&p[4], p.size() - 4, uint32_t(k) * perPage);
        }
    } else {
        FailDamaged(file.Path(), "a usage map of unknown type");
    }
    return pages;
}

}  // namespace jet::access
