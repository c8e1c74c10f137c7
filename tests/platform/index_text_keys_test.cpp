// Text index keys in General Legacy and General: against the keys Access
// stored in real files' indexes, and against access-oracle's keys for random
// texts, ascending and descending, where Java and the tool are present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/codepage/utf8.h"
#include "platform/jet/pages/index_text_keys.h"
#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/pages/pager.h"
#include "tests/support/access_oracle.h"

namespace fs = std::filesystem;
using namespace jet::access;

namespace {

// Two lower-case digits a byte, high nibble first, so 0x4A gives "4a". The expected keys are
// compared as strings and must be written the same way.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// U+0001..U+00FF in a row: 255 units, every kind of the first table.
std::u16string FirstUnits() {
    // Starts at 1, so no NUL unit is in the text, and ends at exactly 255 units, the most a key
    // takes in. One of the cases adds XYZ to it and expects an unchanged key.
    std::u16string text;
    for (char16_t unit = 1; unit <= 0xFF; ++unit) text += unit;
    return text;
}

// Its key as testUnicodeCompV2003.mdb stores it.
const char* const kFirstUnitsKey =
    "0803080408050806080707090a0c0e10121416182c1a1c1e36383a3c3e404244464820222e303224264a4c4d4f5153555759"
    "5b5c5e6062646668696b6d6f717375767827292a2b022b032b074a4c4d4f51535557595b5c5e6062646668696b6d6f717375"
    "76782b092b0b2b0d2b0f08022b1034a634a734a834a92b1134aa2b1234ab4a330534ac34ad2b1334ae33043a3c2b1434af34"
    "b034b12b153864330737123716371a2b164a4a4a4a4a4a4a514d51515151595959594f6264646464643309646f6f6f6f766d"
    "576b6b4a4a4a4a4a4a4a514d51515151595959594f626464646464330a646f6f6f6f766d5776010202020202020202020202"
    "0202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202"
    "0202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202030202"
    "0202020202020202020202020302020202020f0e1219131a021c0f0e12130f0e121368190f0e12191302210f0e12130e0202"
    "0f0e1219131a021c0f0e12130f0e121368190f0e12191302210f0e12130e0213010101800706038007060480070605800706"
    "068007060780070608800706098007060a801b060b801b060c801b060d801b060e801b060f801b0610801b0611801b061280"
    "1b0613801b0614801b0615801b0616801b0617801b0618801b0619801b061a801b061b801b061c80370680804b0682818f06"
    "1d818f061e818f061f818f0620818f0621818f0622818f0623818f0624818f0625818f0626818f0627818f0628818f062981"
    "8f062a818f062b818f062c818f062d818f062e818f062f818f0630818f0631818f0632818f0633818f0634818f0635818f06"
    "36818f0637818f0638818f0639818f063a818f063b818f063c818f063d81c3068300";;

// The key text is compared whole, terminator included, so a case also pins down where a key ends.
struct Case {
    const char* what;  // where Access stored the key, or what the case derives
    std::u16string text;
    TextOrder order;
    bool descending;
    std::string hex;   // after the column's flag byte
};

constexpr TextOrder kLegacy = TextOrder::kGeneralLegacy;
constexpr TextOrder kGeneral = TextOrder::kGeneral;

// In the simplest keys each letter gives one byte and 01 00 closes them: "Apple" is 4a 66 66 5e
// 51, then 01 00. Inversion is by byte: in the descending "Tables" 6d becomes 92, the closing 01
// 00 becomes fe ff, and one more 00 follows.
const Case kCases[] = {
    // General Legacy: fruit.mdb's "Apple" and names in MSysObjects; case folded (S and s alike).
    {"facts: fruit.mdb", u"Apple", kLegacy, false, "4a66665e510100"},
    {"queryTestV2003.mdb", u"Tables", kLegacy, false, "6d4a4c5e516b0100"},
    {"queryTestV2003.mdb", u"MSysObjects", kLegacy, false, "606b766b644c5b514d6d6b0100"},
    // An unprintable unit: no sort byte, a positioned record.
    {"queryTestV2003.mdb", u"\u0003DirData", kLegacy, false, "4f59694f4a6d4a010101018007060500"},
    // testUnicodeCompV2003.mdb: accents, Greek (ignored units and an apostrophe), Cyrillic,
    // kanji and hiragana (kana flags), unprintables among two-byte codes.
    {"testUnicodeCompV2003.mdb", u"\u00E4\u00E4kk\u00F6si\u00E4", kLegacy, false, "4a4a5c5c646b594a01131302021302021300"},
    {"testUnicodeCompV2003.mdb", u"\u00FCmlaut", kLegacy, false, "6f605e4a6f6d011300"},
    {"testUnicodeCompV2003.mdb",
     u"\u03F0\u03B1\u1F76 \u03C4\u1F79\u03C4' \u1F10\u03B3\u1F7C \u039A\u1F7B\u03F0\u03BB\u03C9\u03C0\u03B1", kLegacy,
     false, "7915790c07791e791e07790e077915791579167923791b790c0103020202020202020203010101801b068000"},
    {"testUnicodeCompV2003.mdb", u"\u041C\u0438\u0440", kLegacy, false, "7943793b79480100"},
    {"testUnicodeCompV2003.mdb", u"\u6F22\u5B57\u4EEE\u540D\u4EA4\u3058\u308A\u6587", kLegacy, false,
     "c0b6acaca00da5479fbe7f137f43b6f6010202020202030101ff0280ff8000"},
    {"testUnicodeCompV2003.mdb", u"3L9\u001D52\u0002_AB(\u00A5\u0005!!V", kLegacy, false,
     "3c5e48403a2b034a4c1434a9090971010101018013061a801b0604802f060700"},
    {"testUnicodeCompV2003.mdb", FirstUnits(), kLegacy, false, kFirstUnitsKey},
    // General: two bytes a letter; emoji as surrogates (the low one's bytes skip B700 and B701).
    {"testEmoticonsV2010.accdb", u"Office Theme.thmx", kGeneral, false,
     "0e7c0e230e230e320e0a0e2107020e990e2c0e210e510e2107330e990e2c0e510ea60100"},
    {"testEmoticonsV2010.accdb", u"\u0003DirData", kGeneral, false, "0e1a0e320e8a0e1a0e020e990e02010101018007060500"},
    {"testEmoticonsV2010.accdb", u"a\U0001F600a", kGeneral, false, "0e02b03fb6fc0e0201023f3f00"},
    {"testEmoticonsV2010.accdb", u"a\U0001F604a", kGeneral, false, "0e02b03fb7020e0201023f3f00"},
    {"complexDataTestV2010.accdb", u"f_0BFE159C44334BFB968A820EA89C2D7E_VersionHistory_F5F8918F-0A3F-", kGeneral,
     false,
     "0e2307440d170e090e230e210d190d1d0d210e0a0d1c0d1c0d1b0d1b0d1c0e090e230e090d210d1e0d200e020d200d1a0d170e21"
     "0e020d200d210e0a0d1a0e1a0d1f0e2107440ea20e210e8a0e910e320e7c0e700e2c0e320e910e990e7c0e8a0ea707440e230d1d"
     "0e230d200d210d190d200e230d170e020d1b0e230101010180ef068280ff068200"},
    // Derived from the keys above: trailing spaces are dropped (leading ones are not
    // trailing); only the first 255 units count; a descending key is the ascending
    // one inverted, then 00.
    {"Tables, trailing spaces", u"Tables   ", kLegacy, false, "6d4a4c5e516b0100"},
    {"U+0001..U+00FF, cut at 255", FirstUnits() + u"XYZ", kLegacy, false, kFirstUnitsKey},
    {"Tables, descending", u"Tables", kLegacy, true, "92b5b3a1ae94feff00"},
    {"\\u0003DirData, descending", u"\u0003DirData", kGeneral, true,
     "f1e5f1cdf175f1e5f1fdf166f1fdfefefefe7ff8f9faff00"},
};

TEST(IndexTextKeys, MatchTheKeysAccessStored) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Neither the encoder's result nor the expected text has the column's flag byte;
        // ExpectedKey below has to put it in itself. A mismatch does not stop the loop, so one run
        // shows all the cases that differ.
        EXPECT_EQ(Hex(EncodeTextKey(c.text, c.order, c.descending)), c.hex);
    }
}

// Also holds the encoder to a rule that is easy to miss: among these texts no ascending key may be
// the beginning of a longer one. Inverting bytes does not turn round the order of a prefix and its
// extension, and the 00 added at the end cannot either, so such a pair would fail here.
TEST(IndexTextKeys, DescendingKeysSortInReverse) {
    const std::u16string texts[] = {u"a", u"ab", u"a b", u"b", u"\u00E1", u"\u3042", u"\u3041", u"a'",
                                    u"\u0003a", u"a\U0001F600", u"Z", u""};
    for (TextOrder order : {kLegacy, kGeneral}) {
        for (const auto& x : texts) {
            for (const auto& y : texts) {
                // Vectors compare byte by byte as unsigned values, the shorter first when one
                // begins the other. Every pair is taken both ways round, and each text with
                // itself.
                auto ax = EncodeTextKey(x, order, false), ay = EncodeTextKey(y, order, false);
                auto dx = EncodeTextKey(x, order, true), dy = EncodeTextKey(y, order, true);
                EXPECT_EQ(ax < ay, dy < dx);
                EXPECT_EQ(ax == ay, dx == dy);
            }
        }
    }
}

// ---- against access-oracle ----

std::string OraclePath() { return AccessOracle(); }

// An unset PATH counts as an empty one. The loop runs while start is at most the length, so the
// last directory, which has no colon after it, is tried too: in "/bin:/usr/bin" the ends are 4 and
// 13, and start then becomes 14 and stops it.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Exit status of `command` run by the shell.
int RunShell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Random texts that lean on the rarer kinds: unprintables, combining marks,
// kana, surrogate pairs; some longer than 255 units, some with trailing spaces.
std::vector<std::u16string> RandomTexts(size_t count, uint32_t seed) {
    // A seed gives the same texts on each run with the same standard library, though another
    // library's distribution may draw differently. All draws share one generator, so a pick added
    // or moved changes every text after it.
    std::mt19937 random(seed);
    auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    const char16_t specials[] = {u'\'', u'-', u' ', 0x0301, 0x0300, 0x0327, 0x3099, 0x309A, 0x3041,
                                 0x30A1, 0x3042, 0x30A2, 0xFF67, 0x0001, 0x0003, 0x00AD, 0x00A0};
    std::vector<std::u16string> texts;
    while (texts.size() < count) {
        // One text in ten is 250 to 300 units long, to fall on both sides of the cut at 255. The
        // length is a least one: a surrogate pair as the last character takes the text one unit
        // past it.
        size_t length = pick(0, 9) == 0 ? pick(250, 300) : pick(1, 40);
        std::u16string text;
        while (text.size() < length) {
            // Out of 100: 30 printable ASCII, 20 from U+0080 to U+03FF, 12 from the list above, 8
            // from the kana range and its neighbours, 5 beyond the first plane, 25 from nearly all
            // the rest of it.
            uint32_t r = pick(0, 99), c;
            if (r < 30) c = pick(0x20, 0x7E);
            else if (r < 50) c = pick(0x80, 0x3FF);
            else if (r < 62) c = specials[pick(0, std::size(specials) - 1)];
            else if (r < 70) c = pick(0x3000, 0x30FF);
            else if (r < 75) c = pick(0x10000, 0x10FFFF);
            else c = pick(0x100, 0xFFFD);
            // The texts travel as UTF-8, one row a line with tabs between fields. A lone surrogate
            // has no UTF-8 form, and the other three are Unicode line breaks. Tab, LF and CR need
            // no test, since no range or list above holds them.
            if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x85 || c == 0x2028 || c == 0x2029) c = u'A';
            if (c >= 0x10000) {
                // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its
                // lower ten, 0x200, give DE00.
                text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                text += static_cast<char16_t>(c);
            }
        }
        if (pick(0, 9) == 0) text.append(pick(1, 5), u' ');
        // Trailing spaces do not count in a key, so a text of spaces alone would amount to an
        // empty one; the x keeps something before them.
        if (text.find_first_not_of(u' ') == std::u16string::npos) text.insert(text.begin(), u'x');
        texts.push_back(text);
    }
    return texts;
}

// The table the oracle makes: T(K Memo, D Memo, N Long), primary key
// (K, D, N), whose definition page is found by its columns.
uint32_t TableDefPage(const Pager& pager) {
    // The search starts at page 3, which leaves 0 free to mean that no such table was found. Both
    // callers test for it.
    for (uint32_t p = 3; p < pager.PageCount(); ++p) {
        if (pager.Read(p)[0] != 0x02) continue;
        // A page with the definition type byte need not parse as a whole definition by itself. One
        // that throws is passed over, and the search goes on.
        try {
            TableDef def = ReadTableDef(pager, p);
            if (def.columns.size() == 3 && def.Find("K") && def.Find("D") && def.Find("N")) return p;
        } catch (const std::exception&) {
        }
    }
    return 0;
}

// Marks D descending in the key's column list (column numbers and flags:
// 0000 01, 0100 01, 0200 01, then FFFF for the unused). False when not found.
bool MakeDDescending(const std::string& path) {
    // The file is patched directly, at a byte offset worked out from the page number. This must
    // come before any row is added: entries already stored would keep D's ascending bytes under a
    // descending flag.
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    uint32_t tdef, pageSize;
    Page page;
    {
        // The pager gets a duplicate descriptor, so fd stays open for the write below whatever
        // becomes of the pager's own. The page is copied out because the pager ends with this
        // block.
        Pager pager(dup(fd), path, true);
        tdef = TableDefPage(pager);
        pageSize = pager.PageSize();
        if (tdef) page = pager.Read(tdef);
    }
    const uint8_t columns[] = {0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0xFF, 0xFF};
    auto at = std::search(page.begin(), page.end(), std::begin(columns), std::end(columns));
    bool done = false;
    if (tdef && at != page.end()) {
        uint8_t descending = 0x00;
        // Each column takes three bytes, number then flag: K has bytes 0 to 2 of the match, D 3 to
        // 5, so D's flag is at 5.
        off_t where = off_t(tdef) * pageSize + (at - page.begin()) + 5;
        done = pwrite(fd, &descending, 1, where) == 1;
    }
    close(fd);
    return done;
}

// Every leaf entry's key without its row pointer, by N.
std::map<uint32_t, std::vector<uint8_t>> StoredKeys(const std::string& path) {
    Pager pager(open(path.c_str(), O_RDONLY), path, true);
    uint32_t tdef = TableDefPage(pager);
    std::map<uint32_t, std::vector<uint8_t>> keys;
    // With no table found the loop does not run and the map comes back empty, which the caller's
    // size check reports. Leaves are picked by their owning table, not by index, so this relies on
    // the table having just the one.
    for (uint32_t p = 3; tdef && p < pager.PageCount(); ++p) {
        Page page = pager.Read(p);
        if (page[0] != 0x04 || Get32(&page[4]) != tdef) continue;
        // The entry bitmap fills bytes 27 to 479, 453 in all, and the entries follow from 480.
        size_t prefix = Get16(&page[24]), start = 480;
        std::vector<uint8_t> first;
        // A set bit marks where an entry ends, counted from 480, the lowest bit of each byte
        // first. With bits 20 and 45 set, the first entry is bytes 480 to 499 and the second 500
        // to 524.
        for (size_t bit = 0; bit < 453 * 8; ++bit) {
            if (!(page[27 + bit / 8] >> (bit % 8) & 1)) continue;
            std::vector<uint8_t> entry(page.begin() + start, page.begin() + 480 + bit);
            start = 480 + bit;
            // A leaf's first entry is stored whole. The later ones lack the prefix they share with
            // it and get it back here, so `first` has to start afresh on each page.
            if (first.empty()) first = entry;
            else entry.insert(entry.begin(), first.begin(), first.begin() + prefix);
            // ... 7F N(4 big-endian, sign bit flipped), row pointer(4)
            size_t n = entry.size();
            // N is read from the end because the two text keys before it vary in length. Row 1 is
            // stored as 80 00 00 01, and flipping the top bit gives 1 again.
            uint32_t number = (uint32_t(entry[n - 8]) << 24 | entry[n - 7] << 16 | entry[n - 6] << 8 | entry[n - 5]) ^
                              0x80000000u;
            keys[number] = std::vector<uint8_t>(entry.begin(), entry.end() - 4);
        }
    }
    return keys;
}

// The key of row N: 7F K ascending, 80 D descending, 7F N.
std::vector<uint8_t> ExpectedKey(const std::u16string& k, const std::u16string& d, uint32_t n, TextOrder order) {
    // The flag byte before each column follows its direction: 80 is 7F inverted, just as D's text
    // bytes are. Flipping N's sign bit makes negative numbers sort below positive ones when
    // compared as unsigned bytes.
    std::vector<uint8_t> key{0x7F};
    AppendTextKey(k, order, false, key);
    key.push_back(0x80);
    AppendTextKey(d, order, true, key);
    key.push_back(0x7F);
    for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<uint8_t>((n ^ 0x80000000u) >> shift));
    return key;
}

TEST(IndexTextKeys, AgreeWithAccessOracleOnRandomTexts) {
    std::string oracle = OraclePath();
    if (access(oracle.c_str(), X_OK) != 0 || !OnPath("java"))
        GTEST_SKIP() << "needs access-oracle (" << oracle << ", or set ACCESS_ORACLE) and Java";
    std::string dirTemplate = (fs::temp_directory_path() / "index_text_keys_XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so the path is taken from the string
    // only afterwards.
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    fs::path dir = dirTemplate;
    struct Order { const char* format; const char* file; TextOrder order; uint32_t seed; };
    for (const Order& o : {Order{"V2003", "legacy.mdb", kLegacy, 1}, Order{"V2010", "general.accdb", kGeneral, 2}}) {
        SCOPED_TRACE(o.format);
        std::string file = (dir / o.file).string(), log = (dir / "oracle.log").string();
        int made = RunShell("'" + oracle + "' make-table '" + file + "' " + o.format +
                            " T 'K:MEMO*' 'D:MEMO*' 'N:LONG*' >'" + log + "' 2>&1");
        // Status 2 means the tool cannot run here, which is a skip and not a failure. The
        // directory is removed first, as the skip leaves the test at once. The assertions below
        // leave early too, but keep the directory, so the log they name can still be read.
        if (made == 2) {
            fs::remove_all(dir);
            GTEST_SKIP() << "access-oracle lacks what it needs (it exits 2): see its README";
        }
        ASSERT_EQ(made, 0) << "make-table failed: see " << log;
        ASSERT_TRUE(MakeDDescending(file));
        std::vector<std::u16string> texts = RandomTexts(1500, o.seed);
        // 7 shares no factor with 1500, so every text serves once as D, and no row gets its own K:
        // row 1 pairs text 0 with text 3, row 2 text 1 with text 10.
        auto dText = [&texts](size_t i) -> const std::u16string& { return texts[(i * 7 + 3) % texts.size()]; };
        {
            // The inner block closes the stream, so the rows are all on disk before the tool reads
            // them.
            std::ofstream tsv(dir / "rows.tsv", std::ios::binary);
            for (size_t i = 0; i < texts.size(); ++i) {
                std::string k, d;
                utf8::Encode(texts[i], &k);
                utf8::Encode(dText(i), &d);
                // N counts from 1 and also keeps the primary key unique when two rows' texts
                // encode alike.
                tsv << k << '\t' << d << '\t' << i + 1 << '\n';
            }
        }
        ASSERT_EQ(RunShell("'" + oracle + "' add-rows '" + file + "' T '" + (dir / "rows.tsv").string() + "' >'" +
                           log + "' 2>&1"),
                  0)
            << "add-rows failed: see " << log;
        auto stored = StoredKeys(file);
        // Stops here if an entry was lost or two were decoded to the same N, before rows are
        // compared one by one.
        ASSERT_EQ(stored.size(), texts.size());
        size_t differ = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string ours = Hex(ExpectedKey(texts[i], dText(i), uint32_t(i + 1), o.order));
            // An N missing from the map yields an empty key, which then shows as a difference.
            std::string theirs = Hex(stored[uint32_t(i + 1)]);
            // The count goes up for each row that differs, but only the first five are printed;
            // the check after the loop reports the total.
            if (ours != theirs && ++differ <= 5) {
                std::string k, d;
                utf8::Encode(texts[i], &k);
                utf8::Encode(dText(i), &d);
                ADD_FAILURE() << "row " << i + 1 << " K \"" << k << "\" D \"" << d << "\"\n ours   " << ours
                              << "\n stored " << theirs;
            }
        }
        EXPECT_EQ(differ, 0u);
    }
    fs::remove_all(dir);
}

}  // namespace
