// How the page model reads a table for speed: the places of its rows listed
// without their bytes, and the pages last read kept by the pager's cache
// when it is given a bound (and only then).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/seam/jet_error.h"

namespace fs = std::filesystem;
using namespace jet::access;

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

// Every table of every fixture (system tables included; rows deleted, moved
// behind overflow pointers, Jet 3): the places listed alone are those of the
// rows read with their bytes, in the same order.
TEST(AccessPageRead, ListsRowPlacesAsTheRowsAreRead) {
    const char* const fixtures[] = {"linked/ucanaccess_linked.mdb", "linked/linkerTestV2007.accdb",
                                    "jet3/testV1997.mdb", "jet4/delTestV2000.mdb", "jet4/overflowTestV2000.mdb"};
    int moved = 0, tables = 0;
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        std::string path = kFixtures + fixture;
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        Pager f(fd, path);
        for (uint32_t n = 1; n < f.PageCount(); ++n) {
            if (f.Read(n)[0] != kPageTableDef) continue;
            TableDef t;
            try {
                t = ReadTableDef(f, n);
            } catch (const jet::JetError&) {
                continue;  // a continuation page of a definition
            }
            std::vector<uint32_t> expected;
            for (const StoredRow& r : ReadTableRows(f, t)) {
                expected.push_back(r.place.Word());
                moved += !(r.place == r.slot);
            }
            EXPECT_EQ(ReadTableRowPlaces(f, t).ToVector(), expected) << "table definition at page " << n;
            ++tables;
        }
        close(fd);
    }
    EXPECT_GT(tables, 20);
    EXPECT_GT(moved, 0);
}

// Places kept as runs read back as added, in order, backwards and at random.
TEST(AccessPageRead, RowPlacesReadBackAsAdded) {
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {0x0500},
        {0x0500, 0x0501, 0x0502, 0x0600, 0x0601},    // a run a page
        {0x05FE, 0x05FF, 0x0600, 0x0601},            // the last slots of a page, then the next page's first
        {0x0503, 0x0501, 0x0502, 0x0502, 0x0900},    // out of order, a place twice
        {0x0700, 0x0702, 0x0703, 0x0300, 0x0301},    // a gap, a page before
    };
    for (const auto& words : cases) {
        RowPlaces places;
        for (uint32_t w : words) places.Add(w);
        ASSERT_EQ(places.size(), words.size());
        EXPECT_EQ(places.ToVector(), words);
        for (size_t i = words.size(); i-- > 0;) EXPECT_EQ(places[i], words[i]) << i;
        for (size_t k = 0; k < 3 * words.size(); ++k) {
            size_t i = (k * 7 + 3) % words.size();
            EXPECT_EQ(places[i], words[i]) << i;
        }
    }
    // 1,000 pages of 40 rows, read within.
    RowPlaces many;
    for (uint32_t page = 100; page < 1100; ++page)
        for (uint32_t slot = 0; slot < 40; ++slot) many.Add(page << 8 | slot);
    EXPECT_EQ(many.size(), 40000u);
    EXPECT_EQ(many[39999], (1099u << 8) | 39);
    EXPECT_EQ(many[12345], ((100u + 12345 / 40) << 8) | (12345 % 40));
}

// A page changed on disk after it was read: served as it was read while
// the pager's cache keeps it, as it is now once forgotten, pushed out by
// newer reads, or when the cache is off (the default). New content given
// with Put comes first.
TEST(AccessPageRead, KeepsTheLastPagesReadOnlyWhenAsked) {
    char tmpl[] = "/tmp/access_page_read_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string path = dir + "/copy.mdb";
    fs::copy_file(kFixtures + "jet4/delTestV2000.mdb", path);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    Pager f(fd, path);
    const uint32_t n = 3;
    uint8_t mark = 0;
    auto change = [&] {  // a new last byte of page n, written to the file
        ++mark;
        ASSERT_EQ(pwrite(fd, &mark, 1, off_t(n + 1) * f.PageSize() - 1), 1);
    };
    auto last = [&] { return f.Read(n).back(); };

    change();
    EXPECT_EQ(last(), mark) << "off: every read goes to the file";
    change();
    EXPECT_EQ(last(), mark);

    f.SetCacheBytes(2 * f.PageSize());
    uint8_t kept = last();
    change();
    EXPECT_EQ(last(), kept) << "kept";
    f.Read(n + 1);
    EXPECT_EQ(last(), kept) << "kept: the page read last is the other one";
    f.Read(n + 1);
    f.Read(n + 2);
    EXPECT_EQ(last(), mark) << "pushed out by two newer pages";
    change();
    f.ForgetCache();
    EXPECT_EQ(last(), mark) << "forgotten";

    Page pending = f.Read(n);
    pending.back() = 0xEE;
    f.Put(n, pending);
    EXPECT_EQ(last(), 0xEE) << "pending content first";
    close(fd);
    fs::remove_all(dir);
}

}  // namespace
