// The indexes of real files as stored: their definitions, their pages parsed
// and built again, the keys of their rows, and the walk that checks them all
// against the rows (every key Access stored, made again byte for byte).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "platform/jet/pages/index_check.h"
#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/index_keys.h"
#include "platform/jet/pages/index_page.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/seam/jet_error.h"
#include "tests/support/access_oracle.h"

namespace fs = std::filesystem;
using namespace jet::access;

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

// Files the walk reads: every Jet 4/ACE fixture whose pages are readable
// without a password (not the damaged copies, not Jet 3, not the encrypted
// ACE files).
std::vector<std::string> IndexedFixtures() {
    std::vector<std::string> out;
    for (const char* dir : {"ace", "jet4", "linked", "made", "protected"}) {
        for (const auto& e : fs::directory_iterator(kFixtures + dir)) {
            std::string ext = e.path().extension().string();
            std::string name = e.path().filename().string();
            if (ext != ".mdb" && ext != ".accdb") continue;
            if (name == "V2010_with-password.accdb" || name == "office-agile-4.4.accdb") continue;
            out.push_back(std::string(dir) + "/" + name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct OpenFile {
    explicit OpenFile(const std::string& fixture) : path(kFixtures + fixture) {
        fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0) << path;
        pager = std::make_unique<Pager>(fd, path);
    }
    ~OpenFile() {
        pager.reset();
        if (fd >= 0) close(fd);
    }
    std::string path;
    int fd = -1;
    std::unique_ptr<Pager> pager;
};

struct TableEntry {
    std::string name;
    uint32_t page;
};

// The local and system tables of the catalogue (MSysObjects rows of type 1).
std::vector<TableEntry> Tables(const Pager& file) {
    TableDef cat = ReadTableDef(file, kCatalogTableDefPage);
    const Column* id = cat.Find("Id");
    const Column* name = cat.Find("Name");
    const Column* type = cat.Find("Type");
    std::vector<TableEntry> out;
    for (const StoredRow& r : ReadTableRows(file, cat)) {
        RowImage row = CrackRow(r.bytes, cat, file.Format(), file.Path());
        auto t = row.Value(*type);
        auto i = row.Value(*id);
        auto n = row.Value(*name);
        if (!t || !i || !n || Get16(t->data()) != 1) continue;
        out.push_back({DecodeText(*n), Get32(i->data()) & 0x00FFFFFFu});
    }
    return out;
}

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// Every table of every readable fixture: no problem in its indexes nor in
// its data pages. This makes the key of every row of every index again
// (text in General Legacy and General included) and compares it with what
// Access, or the tool that made the file, stored.
TEST(AccessIndexRead, EveryFixtureIndexHoldsTogether) {
    int tables = 0, indexes = 0, entries = 0;
    for (const std::string& fixture : IndexedFixtures()) {
        SCOPED_TRACE(fixture);
        OpenFile f(fixture);
        const Pager& file = *f.pager;
        auto dataPages = DataPagesByTable(file);
        for (const TableEntry& t : Tables(file)) {
            SCOPED_TRACE(t.name);
            for (const std::string& p : CheckIndexes(file, t.page, t.name)) ADD_FAILURE() << p;
            for (const std::string& p : CheckTablePages(file, t.page, t.name, dataPages[t.page], true)) ADD_FAILURE() << p;
            IndexDefs defs = ReadIndexDefs(file, t.page);
            for (const RealIndex& real : defs.real) {
                ++indexes;
                entries += int(ParseIndexPage(file.Read(real.rootPage), file.Path()).entries.size());
            }
            ++tables;
        }
    }
    EXPECT_GT(tables, 150);
    EXPECT_GT(indexes, 250);
    EXPECT_GT(entries, 2000);
}


// Each index page of the fixtures (those in their indexes' usage maps)
// parses, builds and parses again to the same page: stored whole, or with
// a shared prefix as the few pages Access stored so (whose prefix Access
// chose shorter); stored whole, it builds to the very bytes Access wrote up
// to the end of its entries (what follows is left over).
TEST(AccessIndexRead, IndexPagesRoundTrip) {
    int pages = 0, shared = 0;
    for (const std::string& fixture : IndexedFixtures()) {
        SCOPED_TRACE(fixture);
        OpenFile f(fixture);
        const Pager& file = *f.pager;
        for (const TableEntry& t : Tables(file)) {
            for (const RealIndex& real : ReadIndexDefs(file, t.page).real) {
                for (uint32_t n : ReadUsageMap(file, real.usageMap)) {
                    SCOPED_TRACE(n);
                    Page stored = file.Read(n);
                    IndexPage a = ParseIndexPage(stored, file.Path());
                    const bool prefixed = Get16(&stored[24]) != 0;
                    std::optional<Page> built =
                        prefixed ? BuildSharedIndexPage(a, file.PageSize()) : BuildIndexPage(a, file.PageSize());
                    ASSERT_TRUE(built);
                    IndexPage b = ParseIndexPage(*built, file.Path());
                    EXPECT_EQ(b.type, a.type);
                    EXPECT_EQ(b.tdefPage, a.tdefPage);
                    EXPECT_EQ(b.prev, a.prev);
                    EXPECT_EQ(b.next, a.next);
                    EXPECT_EQ(b.tail, a.tail);
                    ASSERT_EQ(b.entries.size(), a.entries.size());
                    for (size_t i = 0; i < a.entries.size(); ++i) {
                        EXPECT_EQ(b.entries[i].key, a.entries[i].key);
                        EXPECT_EQ(b.entries[i].row, a.entries[i].row);
                        EXPECT_EQ(b.entries[i].child, a.entries[i].child);
                    }
                    if (!prefixed) {
                        const long end = long(480 + StoredEntriesEnd(stored));
                        EXPECT_EQ(Page(built->begin(), built->begin() + end), Page(stored.begin(), stored.begin() + end));
                        EXPECT_EQ(EntryBytes(a), file.PageSize() - 480 - Get16(&(*built)[2]));
                    }
                    shared += prefixed;
                    ++pages;
                }
            }
        }
    }
    EXPECT_GT(pages, 250);
    EXPECT_GT(shared, 0);
}

// The page and byte of `page`'s bit in the usage map stored at `mapWord`
// (an inline map: its start page at 1, its bits from 5).
void SetMapBit(Pager& file, uint32_t mapWord, uint32_t page, bool on) {
    RowPointer at = RowPointer::FromWord(mapWord);
    Page p = file.Read(at.page);
    DataPageView v(p, file.Format());
    uint8_t* map = &p[v.Start(at.slot)];
    ASSERT_EQ(map[0], 0) << "an inline map";
    uint32_t bit = page - Get32(map + 1);
    if (on) map[5 + bit / 8] |= uint8_t(1u << (bit % 8));
    else map[5 + bit / 8] &= uint8_t(~(1u << (bit % 8)));
    file.Put(at.page, p);
}

void EditPage(Pager& file, uint32_t n, const std::function<void(Page&)>& edit) {
    Page p = file.Read(n);
    edit(p);
    file.Put(n, p);
}

struct Damage {
    const char* what;
    const char* fixture;
    const char* table;
    std::function<void(Pager&, const TableDef&, const RealIndex&)> apply;
    const char* reported;  // in a problem's text
    unsigned index = 0;    // the real index given to apply
};

// Copies of sound tables with one thing broken (in the pager's overlay,
// the file untouched): each is reported, naming the table and the index.
// The table "Table" of testUnicodeCompV2003.mdb keeps its primary key (a
// Long) on leaf page 56, eight entries of nine bytes for the rows in slots
// 0-7 of page 55; MSysQueries of odbcLinkerTestV2007.accdb has a node page (12) over
// two leaves (46 and its child tail 47).
TEST(AccessIndexRead, DamageIsReported) {
    const char* kUnicode = "jet4/testUnicodeCompV2003.mdb";
    const char* kLinker = "linked/odbcLinkerTestV2007.accdb";
    auto entry = [](int i) { return 480 + 9 * i; };
    const std::vector<Damage> cases = {
        {"a key byte changed", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) { EditPage(f, x.rootPage, [&](Page& p) { p[entry(7) + 4] ^= 0x10; }); },
         "the row at page 55 slot 7 is stored with the key 7F 80 00 00 18 where its values make 7F 80 00 00 08"},
        {"two entries swapped", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) {
             EditPage(f, x.rootPage, [&](Page& p) { std::swap_ranges(&p[entry(2)], &p[entry(3)], &p[entry(3)]); });
         },
         "entry 3 does not sort after the one before it"},
        {"its row deleted", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex&) { EditPage(f, 55, [&](Page& p) { p[15] |= 0x80; }); },
         "the entry for page 55 slot 0 names no live row"},
        {"an entry dropped", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) {
             EditPage(f, x.rootPage, [&](Page& p) {
                 p[27 + 72 / 8] &= uint8_t(~(1u << (72 % 8)));
                 Put16(&p[2], uint16_t(Get16(&p[2]) + 9));
             });
         },
         "the row at page 55 slot 7 has no entry"},
        {"a text key byte changed", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) { EditPage(f, x.rootPage, [&](Page& p) { p[480 + 3] ^= 0x01; }); },
         "Table 'Table', index 'Unicode': the row at page 55 slot", 1},
        {"a wrong free-space field", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) { EditPage(f, x.rootPage, [&](Page& p) { p[2] ^= 1; }); },
         "its free-space field does not match its entries"},
        {"a key held twice", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) {
             EditPage(f, x.rootPage, [&](Page& p) { std::copy(&p[entry(2)], &p[entry(2) + 5], &p[entry(3)]); });
         },
         "the unique key 7F 80 00 00 03 is held twice"},
        {"its page free in the global map", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) { SetMapBit(f, RowPointer{1, 0}.Word(), x.rootPage, true); },
         "page 56 is free in the global map"},
        {"its page left out of its usage map", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex& x) { SetMapBit(f, x.usageMap, x.rootPage, false); },
         "page 56 is not in the index's usage map"},
        {"a node entry changed", kLinker, "MSysQueries",
         [&](Pager& f, const TableDef&, const RealIndex&) { EditPage(f, 12, [&](Page& p) { p[480 + 4] ^= 0x01; }); },
         "entry 0 of node page 12 is not the last entry of its child page 46"},
        {"a leaf link cut", kLinker, "MSysQueries",
         [&](Pager& f, const TableDef&, const RealIndex&) { EditPage(f, 46, [&](Page& p) { Put32(&p[16], 0); }); },
         "leaf page 46 links to 0 and 0 where its neighbours are 0 and 47"},
        {"a page with room not the table's", kUnicode, "Table",
         [&](Pager& f, const TableDef& t, const RealIndex& x) { SetMapBit(f, t.freeSpaceMap, x.rootPage, true); },
         "page 56 of its map of pages with room is not its own"},
        {"a long-value page free in the global map", "linked/linkerTestV2007.accdb", "MSysObjects",
         [&](Pager& f, const TableDef& t, const RealIndex&) {
             for (const Column& c : t.columns) {
                 if (c.name == "Database") SetMapBit(f, RowPointer{1, 0}.Word(), ReadUsageMap(f, c.longValueMap).at(0), true);
             }
         },
         "of its field Database is free in the global map"},
        {"a data page's free space", kUnicode, "Table",
         [&](Pager& f, const TableDef&, const RealIndex&) { EditPage(f, 55, [&](Page& p) { p[2] ^= 2; }); },
         "data page 55: its free-space field does not match its rows"},
        {"a data page left out of the table's map", kUnicode, "Table",
         [&](Pager& f, const TableDef& t, const RealIndex&) { SetMapBit(f, t.usageMap, 55, false); },
         "data page 55 holds rows of the table but its usage map leaves it out"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        OpenFile f(d.fixture);
        Pager& file = *f.pager;
        uint32_t page = 0;
        for (const TableEntry& t : Tables(file)) {
            if (t.name == d.table) page = t.page;
        }
        if (std::string(d.table) == "MSysObjects") page = kCatalogTableDefPage;
        ASSERT_NE(page, 0u);
        TableDef def = ReadTableDef(file, page);
        IndexDefs defs = ReadIndexDefs(file, page);
        ASSERT_TRUE(CheckIndexes(file, page, d.table).empty());
        d.apply(file, def, defs.real.at(d.index));
        std::vector<std::string> problems = CheckIndexes(file, page, d.table);
        for (const std::string& p : CheckTablePages(file, page, d.table, DataPagesByTable(file)[page], true)) {
            problems.push_back(p);
        }
        bool found = false;
        for (const std::string& p : problems) {
            found = found || (p.find(d.reported) != std::string::npos && p.find("Table '" + std::string(d.table) + "'") == 0);
        }
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        EXPECT_TRUE(found) << all;
    }
}

// The index definitions of the catalogue as stored, and the sort order of
// text columns (the column's own, or the file's).
TEST(AccessIndexRead, ReadsIndexDefinitions) {
    OpenFile f("ace/calcFieldTestV2010.accdb");
    const Pager& file = *f.pager;
    TableDef cat = ReadTableDef(file, kCatalogTableDefPage);
    IndexDefs defs = ReadIndexDefs(file, kCatalogTableDefPage);
    ASSERT_EQ(defs.real.size(), 2u);
    EXPECT_EQ(defs.real[0].columns, (std::vector<uint16_t>{cat.Find("ParentId")->number, cat.Find("Name")->number}));
    EXPECT_EQ(defs.real[1].columns, (std::vector<uint16_t>{cat.Find("Id")->number}));
    EXPECT_EQ(defs.real[0].descending, (std::vector<bool>{false, false}));
    EXPECT_EQ(defs.real[0].rootPage, 7u);
    EXPECT_EQ(defs.real[1].rootPage, 8u);
    EXPECT_EQ(defs.real[1].usageMap, (RowPointer{6, 0x11}.Word()));
    EXPECT_EQ(defs.real[1].flags, 0x81);
    EXPECT_TRUE(defs.real[1].Unique());
    EXPECT_FALSE(defs.real[1].IgnoreNulls());
    EXPECT_EQ(defs.real[1].uniqueCountOffset, 63u + 12 + 4);
    ASSERT_EQ(defs.logical.size(), 2u);
    std::vector<std::string> names = {defs.logical[0].name, defs.logical[1].name};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "ParentIdName"}));
    // The table definition's own list agrees, both unique.
    ASSERT_EQ(cat.indexes.size(), 2u);
    EXPECT_TRUE(cat.indexes[0].unique && cat.indexes[1].unique);
    EXPECT_EQ(cat.Find("Name")->sortOrder, 1033);
    EXPECT_EQ(cat.Find("Name")->sortVersion, 0);
    // Table1's primary key: required and unique; its first key is Long 1.
    for (const TableEntry& t : Tables(file)) {
        if (t.name != "Table1") continue;
        IndexDefs x = ReadIndexDefs(file, t.page);
        ASSERT_EQ(x.real.size(), 1u);
        EXPECT_EQ(x.real[0].flags, 0x89);
        ASSERT_EQ(x.logical.size(), 1u);
        EXPECT_EQ(x.logical[0].type, 1);
        IndexPage root = ParseIndexPage(file.Read(x.real[0].rootPage), file.Path());
        ASSERT_FALSE(root.entries.empty());
        EXPECT_EQ(root.entries[0].key, (Bytes{0x7F, 0x80, 0x00, 0x00, 0x01}));
    }
    OpenFile g("ace/testEmoticonsV2010.accdb");
    for (const TableEntry& t : Tables(*g.pager)) {
        if (t.name != "data") continue;
        TableDef d = ReadTableDef(*g.pager, t.page);
        EXPECT_EQ(d.Find("data")->sortOrder, 1033);
        EXPECT_EQ(d.Find("data")->sortVersion, 1);
    }
}

struct KeyCase {
    const char* what;
    uint8_t type;
    bool descending;
    std::optional<Bytes> value;  // as stored
    Bytes key;
    bool ace = false;
};

Bytes Le(uint64_t v, size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

template <typename T>
Bytes Raw(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// A Decimal as stored: sign byte, four little-endian words, highest first.
Bytes Decimal(bool negative, uint32_t low) {
    Bytes b(17, 0);
    b[0] = negative ? 0x80 : 0x00;
    Put32(&b[13], low);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Fill(uint8_t b, size_t n) { return Bytes(n, b); }

// The key of one value of each type, ascending and descending.
TEST(AccessIndexRead, KeysOfEveryNumericType) {
    const std::vector<KeyCase> cases = {
        {"Long 1", kColLong, false, Le(1, 4), {0x7F, 0x80, 0x00, 0x00, 0x01}},
        {"Long -1", kColLong, false, Le(0xFFFFFFFF, 4), {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"Long 1 descending", kColLong, true, Le(1, 4), {0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
        {"Long Null", kColLong, false, std::nullopt, {0x00}},
        {"Long Null descending", kColLong, true, std::nullopt, {0xFF}},
        {"Byte 5", kColByte, false, Le(5, 1), {0x7F, 0x05}},
        {"Byte 5 descending", kColByte, true, Le(5, 1), {0x80, 0xFA}},
        {"Integer 258", kColInt, false, Le(0x0102, 2), {0x7F, 0x81, 0x02}},
        {"Currency -2", kColMoney, false, Le(uint64_t(-2), 8), {0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"Large Number 3", kColBigInt, false, Le(3, 8), {0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0x03}, true},
        {"Single 1", kColFloat, false, Raw(1.0f), {0x7F, 0xBF, 0x80, 0x00, 0x00}},
        {"Single -1", kColFloat, false, Raw(-1.0f), {0x7F, 0x40, 0x7F, 0xFF, 0xFF}},
        {"Single -1 descending", kColFloat, true, Raw(-1.0f), {0x80, 0xBF, 0x80, 0x00, 0x00}},
        {"Double 2.5", kColDouble, false, Raw(2.5), {0x7F, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {"Double 2.5 descending", kColDouble, true, Raw(2.5), {0x80, 0x3F, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Date -1.5", kColDateTime, false, Raw(-1.5), {0x7F, 0x40, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Yes", kColBool, false, Bytes{1}, {0x7F, 0x00}},
        {"No", kColBool, false, Bytes{0}, {0x7F, 0xFF}},
        {"Yes descending", kColBool, true, Bytes{1}, {0x80, 0xFF}},
        // Its first three fields stored little-endian, written big-endian.
        {"GUID", kColGuid, false, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {0x7F, 4, 3, 2, 1, 6, 5, 8, 7, 9, 9, 10, 11, 12, 13, 14, 15, 16, 8}},
        {"Binary of 3", kColBinary, false, Bytes{0xAA, 0xBB, 0xCC}, {0x7F, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 3}},
        {"Binary of 10 descending", kColBinary, true, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         Cat({{0x80, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 0x09, 0xF6, 0xF5}, Fill(0xFF, 6), {0xFD}})},
        {"Decimal 1, Jet 4", kColNumeric, false, Decimal(false, 1), Cat({{0x7F, 0xFF}, Fill(0, 15), {0x01}})},
        {"Decimal -1, Jet 4", kColNumeric, false, Decimal(true, 1), Cat({{0x7F, 0x00}, Fill(0xFF, 15), {0xFE}})},
        {"Decimal 1 descending, Jet 4", kColNumeric, true, Decimal(false, 1), Cat({{0x80, 0xFF}, Fill(0xFF, 15), {0xFE}})},
        {"Decimal -1 descending, Jet 4", kColNumeric, true, Decimal(true, 1), Cat({{0x80, 0x00}, Fill(0, 15), {0x01}})},
        {"Decimal 1, ACE", kColNumeric, false, Decimal(false, 1), Cat({{0x7F, 0xFF}, Fill(0, 15), {0x01}}), true},
        {"Decimal -1, ACE", kColNumeric, false, Decimal(true, 1), Cat({{0x7F, 0x00}, Fill(0xFF, 15), {0xFE}}), true},
        {"Decimal 1 descending, ACE", kColNumeric, true, Decimal(false, 1), Cat({{0x80, 0x00}, Fill(0xFF, 15), {0xFE}}), true},
        {"Decimal -1 descending, ACE", kColNumeric, true, Decimal(true, 1), Cat({{0x80, 0xFF}, Fill(0, 15), {0x01}}), true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TableDef def;
        Column other;
        other.type = kColLong;
        other.number = 0;
        Column col;
        col.type = c.type;
        col.number = 1;
        def.columns = {other, col};
        RealIndex index;
        index.columns = {1};
        index.descending = {c.descending};
        FileFormat format;
        format.version = c.ace ? JetVersion::kAce : JetVersion::kJet4;
        ASSERT_EQ(UnwritableReason(def, index), "");
        EXPECT_EQ(Hex(RowKey(def, index, {Le(7, 4), c.value}, format, "T")), Hex(c.key));
    }
}

// Keys of several columns follow one another; an OLE column, or a
// calculated one, makes the index one that cannot be kept.
TEST(AccessIndexRead, KeysOfSeveralColumnsAndUnwritableIndexes) {
    TableDef def;
    def.columns.resize(3);
    def.columns[0].type = kColLong;
    def.columns[0].number = 4;
    def.columns[1].type = kColInt;
    def.columns[1].number = 2;
    def.columns[2].type = kColOle;
    def.columns[2].number = 3;
    def.columns[2].name = "Picture";
    RealIndex index;
    index.columns = {2, 4};
    index.descending = {true, false};
    EXPECT_EQ(Hex(RowKey(def, index, {Le(1, 4), std::nullopt, std::nullopt}, FileFormat{}, "T")),
              Hex({0xFF, 0x7F, 0x80, 0x00, 0x00, 0x01}));
    index.columns = {4, 3};
    EXPECT_NE(UnwritableReason(def, index).find("Picture"), std::string::npos);
    try {
        RowKey(def, index, {Le(1, 4), std::nullopt, Bytes{1}}, FileFormat{}, "Pictures");
        ADD_FAILURE() << "no error";
    } catch (const jet::JetError& e) {
        EXPECT_EQ(e.Number(), 3027);
        EXPECT_NE(e.Description().find("Pictures"), std::string::npos);
    }
    def.columns[2].type = kColLong;
    def.columns[2].miscFlags = 0xC0;  // calculated
    EXPECT_NE(UnwritableReason(def, index), "");
    index.columns = {9};
    EXPECT_NE(UnwritableReason(def, index), "");
}

// An index whose text sorts in an order no keys are made for here (the
// Unicode column of testUnicodeCompV2003.mdb given LCID 1041 in its column
// block) is walked, but its keys are not compared.
TEST(AccessIndexRead, AnotherSortOrderIsWalkedWithoutKeys) {
    OpenFile f("jet4/testUnicodeCompV2003.mdb");
    Pager& file = *f.pager;
    uint32_t page = 0;
    for (const TableEntry& t : Tables(file)) {
        if (t.name == "Table") page = t.page;
    }
    ASSERT_NE(page, 0u);
    TableDef def = ReadTableDef(file, page);
    size_t column = 0;
    while (column < def.columns.size() && def.columns[column].name != "Unicode") ++column;
    ASSERT_LT(column, def.columns.size());
    EditPage(file, page, [&](Page& p) { Put16(&p[63 + 12 * Get32(&p[51]) + 25 * column + 11], 1041); });
    def = ReadTableDef(file, page);
    EXPECT_EQ(def.columns[column].sortOrder, 1041);
    RealIndex text = ReadIndexDefs(file, page).real.at(1);
    EXPECT_NE(UnwritableReason(def, text).find("1041"), std::string::npos);
    EditPage(file, text.rootPage, [&](Page& p) { p[480 + 3] ^= 0x01; });
    EXPECT_EQ(CheckIndexes(file, page, "Table"), std::vector<std::string>());
    EditPage(file, text.rootPage, [&](Page& p) { p[2] ^= 0x01; });
    EXPECT_EQ(CheckIndexes(file, page, "Table"),
              std::vector<std::string>{"Table 'Table', index 'Unicode': page 57: its free-space field does not match its entries"});
}

// Bytes changed at random in the index, data and definition pages of a
// table with two indexes: the check reports or finds nothing, but never
// throws nor reads outside a page.
TEST(AccessIndexRead, RandomDamageIsCheckedSafely) {
    OpenFile f("jet4/testUnicodeCompV2003.mdb");
    Pager& file = *f.pager;
    uint32_t page = 0;
    for (const TableEntry& t : Tables(file)) {
        if (t.name == "Table") page = t.page;
    }
    ASSERT_NE(page, 0u);
    IndexDefs defs = ReadIndexDefs(file, page);
    const std::vector<uint32_t> targets = {defs.real[0].rootPage, defs.real[1].rootPage, 55, page, 1};
    std::mt19937 random(11);
    int reported = 0;
    for (int round = 0; round < 300; ++round) {
        file.Discard();
        for (int k = 0; k < 1 + round % 4; ++k) {
            uint32_t n = targets[random() % targets.size()];
            size_t at = random() % (n == page || n == 1 ? 700 : 1200);
            EditPage(file, n, [&](Page& p) { p[at] = uint8_t(random()); });
        }
        std::vector<std::string> problems;
        ASSERT_NO_THROW(problems = CheckIndexes(file, page, "Table")) << round;
        ASSERT_NO_THROW(CheckTablePages(file, page, "Table", DataPagesByTable(file)[page], true)) << round;
        reported += !problems.empty();
    }
    EXPECT_GT(reported, 100);
}

std::string OraclePath() { return AccessOracle(); }

// Files that access-oracle (a peer that writes real files and keeps their
// indexes) makes in a temporary folder; the tests skip without it.
class AccessIndexOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(oracle_.c_str(), X_OK) != 0 || std::system("command -v java >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs access-oracle (" << oracle_ << ", or set ACCESS_ORACLE) and Java";
        }
        dir_ = (fs::temp_directory_path() / "index_read_XXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Runs access-oracle with `arguments` (and `input` on its standard
    // input); false, the test skipped, when it lacks what it needs.
    bool Oracle(const std::string& arguments, const std::string& input = "") {
        std::string command = "'" + oracle_ + "' " + arguments + " >'" + dir_ + "/oracle.log' 2>&1";
        if (!input.empty()) {
            std::ofstream(dir_ + "/input.tsv", std::ios::binary) << input;
            command += " <'" + dir_ + "/input.tsv'";
        }
        int status = std::system(command.c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
            ADD_FAILURE() << "access-oracle lacks what it needs (it exits 2): see its README";
            return false;
        }
        EXPECT_EQ(status, 0) << command;
        return status == 0;
    }
    // Every table of the file holds together (strictly); the definition
    // pages of `table`, and how many of its indexes have a node page as root.
    void ExpectSound(const std::string& path, const std::string& table, int* tdefPages, int* nodeRoots) {
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        {
            Pager file(fd, path);
            auto dataPages = DataPagesByTable(file);
            for (const TableEntry& t : Tables(file)) {
                SCOPED_TRACE(t.name);
                for (const std::string& p : CheckIndexes(file, t.page, t.name)) ADD_FAILURE() << p;
                for (const std::string& p : CheckTablePages(file, t.page, t.name, dataPages[t.page], true)) {
                    ADD_FAILURE() << p;
                }
                if (t.name != table) continue;
                *tdefPages = 0;
                for (uint32_t n = t.page; n != 0 && *tdefPages < 10; n = Get32(&file.Read(n)[4])) ++*tdefPages;
                *nodeRoots = 0;
                for (const RealIndex& real : ReadIndexDefs(file, t.page).real) {
                    *nodeRoots += !ParseIndexPage(file.Read(real.rootPage), path).Leaf();
                }
            }
        }
        close(fd);
    }

    std::string oracle_ = OraclePath();
    std::string dir_;
};

// Trees of more than one level, which the real files here barely have: a
// table of 5,000 rows (its AutoNumber primary key and its text index each a
// root node over a row of leaves), in both formats, holds together through
// and through.
TEST_F(AccessIndexOracle, ManyLevelTreesHoldTogether) {
    for (const char* format : {"V2000", "V2010"}) {
        SCOPED_TRACE(format);
        const std::string path = dir_ + "/rows" + (std::string(format) == "V2000" ? ".mdb" : ".accdb");
        if (!Oracle("make-rows '" + path + "' " + format + " 5000 7")) return;
        int tdefPages = 0, nodeRoots = 0;
        ExpectSound(path, "Rows", &tdefPages, &nodeRoots);
        EXPECT_EQ(nodeRoots, 2);
    }
}

// A primary key of ten columns of every fixed type (Decimal by the Jet 4
// rule and the ACE rule, GUIDs, Large Number in ACE 16), in a table whose
// definition runs over several pages: the keys the peer wrote are those
// made here, byte for byte.
TEST_F(AccessIndexOracle, KeysOfEveryFixedTypeAgree) {
    std::string padding;
    for (int i = 1; i <= 140; ++i) padding += " C" + std::to_string(i) + "_with_a_long_name:LONG";
    const std::string rows =
        "1\t-2\t-3.5\t-1.25\t2.5\t2020-01-02 03:04:05\t{12345678-1234-5678-9ABC-DEF012345678}\t-12\t-9\t1\n"
        "200\t300\t4.25\t1.5\t-2.5\t1890-01-01 00:00:00\t{00000000-0000-0000-0000-000000000001}\t7\t9\t2\n"
        "0\t0\t0\t0\t0\t1899-12-30 00:00:00\t{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}\t0\t0\t3\n";
    for (const char* format : {"V2000", "V2016"}) {
        SCOPED_TRACE(format);
        const bool ace = std::string(format) == "V2016";
        const std::string path = dir_ + "/typed" + (ace ? ".accdb" : ".mdb");
        // Jet 4 has no Large Number: a Long in its place.
        if (!Oracle("make-table '" + path + "' " + format +
                    " Typed B:BYTE* I:INT* M:MONEY* S:SINGLE* D:DOUBLE* T:DATE* G:GUID* N:NUMERIC* " +
                    (ace ? "L:BIGINT*" : "L:LONG*") + " X:LONG*" + padding)) {
            return;
        }
        if (!Oracle("add-rows '" + path + "' Typed", rows)) return;
        int tdefPages = 0, nodeRoots = 0;
        ExpectSound(path, "Typed", &tdefPages, &nodeRoots);
        EXPECT_GE(tdefPages, 2);
    }
}

// The same key with every other column descending (its order flag cleared
// in the file's index block before the rows are added).
TEST_F(AccessIndexOracle, DescendingKeysAgree) {
    const std::string rows =
        "1\t-2\t-3.5\t-1.25\t2.5\t2020-01-02 03:04:05\t{12345678-1234-5678-9ABC-DEF012345678}\t-12\t-9\ttrue\n"
        "200\t300\t4.25\t1.5\t-2.5\t1890-01-01 00:00:00\t{00000000-0000-0000-0000-000000000001}\t7\t9\tfalse\n"
        "0\t0\t0\t0\t0\t1899-12-30 00:00:00\t{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}\t0\t0\ttrue\n";
    for (const char* format : {"V2000", "V2016"}) {
        SCOPED_TRACE(format);
        const bool ace = std::string(format) == "V2016";
        const std::string path = dir_ + "/descending" + (ace ? ".accdb" : ".mdb");
        if (!Oracle("make-table '" + path + "' " + format +
                    " Typed B:BYTE* I:INT* M:MONEY* S:SINGLE* D:DOUBLE* T:DATE* G:GUID* N:NUMERIC* " +
                    (ace ? "L:BIGINT*" : "L:LONG*") + " F:BOOLEAN*")) {
            return;
        }
        // The key's column list: column numbers 0 to 9, each ascending (01).
        std::string list;
        for (char c = 0; c < 10; ++c) list += std::string{c, 0, 1};
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        size_t at = bytes.find(list);
        ASSERT_NE(at, std::string::npos);
        for (size_t k : {1, 3, 5, 6, 7, 9}) bytes[at + 3 * k + 2] = 0;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        if (!Oracle("add-rows '" + path + "' Typed", rows)) return;
        int tdefPages = 0, nodeRoots = 0;
        ExpectSound(path, "Typed", &tdefPages, &nodeRoots);
        Pager file(open(path.c_str(), O_RDONLY), path, true);
        for (const TableEntry& t : Tables(file)) {
            if (t.name == "Typed") {
                EXPECT_EQ(ReadIndexDefs(file, t.page).real.at(0).descending,
                          (std::vector<bool>{false, true, false, true, false, true, true, true, false, true}));
            }
        }
    }
}

}  // namespace
