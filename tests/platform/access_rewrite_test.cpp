// The page model and the in-place link rewriter on copies of real database
// files. Every rewrite is read back by two independent readers: the page
// model and Debian's mdbtools (mdb-export, mdb-tables).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <strings.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/jet/pages/journal.h"
#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/pages/pager.h"
#include "tests/platform/rc4_copy.h"
#include "platform/jet/seam/jet_error.h"

namespace fs = std::filesystem;
using namespace jet::access;

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

const char* const kAllFixtures[] = {
    "linked/ucanaccess_linked.mdb", "linked/linkerTestV2007.accdb", "linked/odbcLinkerTestV2007.accdb",
    "jet3/testV1997.mdb",           "jet4/delTestV2000.mdb",        "jet4/overflowTestV2000.mdb",
    "jet4/testUnicodeCompV2003.mdb",
};

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard output of a program run with `args` (no shell).
std::string Run(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    return text;
}

// RFC 4180 records as mdb-export writes them.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field), field.clear();
        } else if (c == '\n') {
            row.push_back(field), field.clear();
            rows.push_back(row), row.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) row.push_back(field), rows.push_back(row);
    return rows;
}

// libmdb's view of MSysObjects: header, then rows.
std::vector<std::vector<std::string>> LibmdbCatalog(const std::string& path) {
    return ParseCsv(Run({"mdb-export", "-D", "%F %T", "-b", "hex", path, "MSysObjects"}));
}

// libmdb's export of every table it lists, system tables included.
std::map<std::string, std::string> LibmdbTables(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string names = Run({"mdb-tables", "-1", "-S", path});
    size_t at = 0;
    while (at < names.size()) {
        size_t nl = names.find('\n', at);
        std::string name = names.substr(at, nl - at);
        at = nl == std::string::npos ? names.size() : nl + 1;
        if (name.empty() || name == "MSysObjects") continue;
        out[name] = Run({"mdb-export", "-D", "%F %T", "-b", "hex", path, name});
    }
    return out;
}

// The page model's view of one MSysObjects row.
struct CatalogRow {
    RowPointer slot;   // where the catalogue lists the row
    RowPointer place;  // where its bytes are (another page for an overflow row)
    Bytes bytes;
    int32_t id = 0;
    std::string name;
    int type = 0;
    std::optional<std::string> database, connect, foreign;
    std::optional<RowPointer> connectRecord;  // where a Connect value on a long-value page is
    std::map<std::string, std::string> binary;  // OLE columns in upper-case hex
    std::map<uint8_t, int> longValueKinds;      // how the OLE values are stored
};

std::optional<std::string> OptText(const Pager& f, const RowImage& r, const Column& c, bool memo) {
    std::optional<Bytes> v = r.Value(c);
    if (!v) return std::nullopt;
    Bytes text = memo ? ReadLongValue(f, *v) : *v;
    if (f.Format().IsJet3()) return std::string(text.begin(), text.end());
    return DecodeText(text);
}

std::vector<CatalogRow> OurCatalog(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    Pager f(fd, path);
    TableDef t = ReadTableDef(f, kCatalogTableDefPage);
    std::vector<CatalogRow> out;
    for (StoredRow& s : ReadTableRows(f, t)) {
        RowImage r = CrackRow(s.bytes, t, f.Format(), path);
        CatalogRow c;
        c.slot = s.slot;
        c.place = s.place;
        c.bytes = s.bytes;
        c.id = int32_t(Get32(r.Value(*t.Find("Id"))->data()));
        c.name = *OptText(f, r, *t.Find("Name"), false);
        c.type = int16_t(Get16(r.Value(*t.Find("Type"))->data()));
        c.database = OptText(f, r, *t.Find("Database"), true);
        c.connect = OptText(f, r, *t.Find("Connect"), true);
        c.foreign = OptText(f, r, *t.Find("ForeignName"), false);
        for (const Column& col : t.columns) {
            if (col.type != kColOle) continue;
            std::optional<Bytes> v = r.Value(col);
            if (!v) continue;
            Bytes value = ReadLongValue(f, *v);
            ++c.longValueKinds[ParseLongValueField(*v, path).kind];
            static const char* digits = "0123456789ABCDEF";
            std::string hex;
            for (uint8_t b : value) hex += {digits[b >> 4], digits[b & 15]};
            c.binary[col.name] = hex;
        }
        if (std::optional<Bytes> v = r.Value(*t.Find("Connect")); v && (*v)[3] == kLongValueSingle) {
            c.connectRecord = ParseLongValueField(*v, path).first;
        }
        out.push_back(std::move(c));
    }
    close(fd);
    return out;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/access_rewrite_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    // A writable copy of a fixture.
    std::string Copy(const std::string& fixture, const std::string& as = "") const {
        std::string to = path_ + "/" + (as.empty() ? fs::path(fixture).filename().string() : as);
        fs::copy_file(kFixtures + fixture, to, fs::copy_options::overwrite_existing);
        chmod(to.c_str(), 0644);
        return to;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

long ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const jet::JetError& e) {
        return e.Number();
    }
    return 0;
}

// The one fixture whose catalogue spans several data pages, holding
// overflow rows Access made. None of its rows links to a Jet database, so
// MakeJetLink gives a copy one by setting a row's Type (a fixed field) to 6.
const char* const kManyCataloguePages = "linked/odbcLinkerTestV2007.accdb";

// Calls `edit` with the one MSysObjects row named `rowName` and the page
// that holds its bytes; the page is written back when `edit` changed it.
using RowEdit = std::function<void(const Pager&, const TableDef&, const StoredRow&, const RowImage&, Page&)>;
void EditCatalogRow(const std::string& path, const std::string& rowName, const RowEdit& edit) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Pager f(fd, path);
    TableDef cat = ReadTableDef(f, kCatalogTableDefPage);
    int seen = 0;
    for (const StoredRow& r : ReadTableRows(f, cat)) {
        RowImage img = CrackRow(r.bytes, cat, f.Format(), path);
        if (DecodeText(*img.Value(*cat.Find("Name"))) != rowName) continue;
        Page before = f.Read(r.place.page), p = before;
        edit(f, cat, r, img, p);
        if (p != before) {
            EXPECT_EQ(pwrite(fd, p.data(), p.size(), off_t(r.place.page) * f.PageSize()), ssize_t(p.size()));
        }
        ++seen;
    }
    close(fd);
    EXPECT_EQ(seen, 1) << rowName;
}

void MakeJetLink(const std::string& path, const std::string& rowName) {
    EditCatalogRow(path, rowName, [](const Pager& f, const TableDef& cat, const StoredRow& r, const RowImage&, Page& p) {
        Put16(&p[DataPageView(p, f.Format()).Start(r.place.slot) + 2 + cat.Find("Type")->fixedOffset], 6);
    });
}

// Leaves `n` bytes of slack between the end of a catalogue row's data and
// its offset table, as Access leaves in some rows (zeros).
void AddSlack(const std::string& path, const std::string& rowName, size_t n, uint8_t fill = 0) {
    EditCatalogRow(path, rowName, [&](const Pager& f, const TableDef&, const StoredRow& r, const RowImage& img, Page& p) {
        size_t end = img.fixedPart.size();
        for (const Bytes& v : img.vars) end += v.size();
        Bytes row = r.bytes;
        row.insert(row.begin() + long(end), n, fill);
        ASSERT_TRUE(ReplaceRow(p, f.Format(), r.place.slot, row));
    });
}

}  // namespace

// The page model's reading of MSysObjects agrees with libmdb's on every
// fixture: ids, names, types, the link columns and every OLE value,
// inline, in one long-value record or in a chain of them, Jet 3
// included.
TEST(AccessPageModel, ReadsTheCatalogueAsLibmdbDoes) {
    std::map<uint8_t, int> kinds;
    for (const char* fixture : kAllFixtures) {
        SCOPED_TRACE(fixture);
        std::string path = kFixtures + fixture;
        auto theirs = LibmdbCatalog(path);
        ASSERT_GT(theirs.size(), 1u);
        ASSERT_EQ(theirs[0][0], "Id");
        std::map<int32_t, std::vector<std::string>> byId;
        for (size_t i = 1; i < theirs.size(); ++i) byId[std::stoi(theirs[i][0])] = theirs[i];
        auto ours = OurCatalog(path);
        ASSERT_EQ(ours.size(), byId.size());
        std::map<std::string, size_t> columnAt;
        for (size_t k = 0; k < theirs[0].size(); ++k) columnAt[theirs[0][k]] = k;
        for (const CatalogRow& r : ours) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(byId.count(r.id));
            const auto& t = byId[r.id];
            EXPECT_EQ(r.name, t[2]);
            EXPECT_EQ(std::to_string(r.type), t[3]);
            EXPECT_EQ(r.database.value_or(""), t[8]);
            EXPECT_EQ(r.connect.value_or(""), t[9]);
            EXPECT_EQ(r.foreign.value_or(""), t[10]);
            for (const auto& [column, hex] : r.binary) EXPECT_EQ(hex, t[columnAt.at(column)]) << column;
            for (auto [kind, n] : r.longValueKinds) kinds[kind] += n;
        }
    }
    EXPECT_GT(kinds[kLongValueInline], 0);
    EXPECT_GT(kinds[kLongValueSingle], 0);
    EXPECT_GT(kinds[kLongValueChain], 0);
}

// Every data and long-value page of every fixture keeps the layout the
// rewriter relies on; the deleted and overflow flags occur where expected.
// The rows of a table without variable columns have no variable part in
// any version: the row model (which the rewriter cracks and rebuilds rows
// with) reads their fixed values whole and rebuilds them byte for byte.
TEST(AccessPageModel, RowsWithoutAVariablePartRebuildAsStored) {
    for (auto [fixture, table] : {std::pair{"jet3/fixedColumnsV1997.mdb", "Table"},
                                  std::pair{"jet4/fixedColumnsV2000.mdb", "Fixed"},
                                  std::pair{"ace/fixedColumnsV2016.accdb", "Fixed"}}) {
        SCOPED_TRACE(fixture);
        std::string path = kFixtures + fixture;
        uint32_t page = 0;
        for (const CatalogRow& c : OurCatalog(path))
            if (c.name == table && c.type == 1) page = uint32_t(c.id) & 0x00FFFFFFu;
        ASSERT_NE(page, 0u);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Pager f(fd, path);
        TableDef def = ReadTableDef(f, page);
        ASSERT_EQ(def.varColumnCount, 0u);
        std::vector<uint32_t> ids;
        for (const StoredRow& s : ReadTableRows(f, def)) {
            RowImage r = CrackRow(s.bytes, def, f.Format(), path);
            EXPECT_FALSE(r.varPart);
            EXPECT_EQ(r.Serialize(), s.bytes);
            for (const Column& c : def.columns) {
                if (c.type == kColBool) continue;
                std::optional<Bytes> v = r.Value(c);
                EXPECT_TRUE(!v || v->size() == c.length) << c.name;
            }
            ids.push_back(Get32(r.Value(*def.Find("ID"))->data()));
        }
        EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
        close(fd);
    }
}

TEST(AccessPageModel, DataPagesKeepTheirInvariants) {
    std::map<std::string, std::pair<int, int>> flags;
    for (const char* fixture : kAllFixtures) {
        SCOPED_TRACE(fixture);
        std::string path = kFixtures + fixture;
        int fd = open(path.c_str(), O_RDONLY);
        Pager f(fd, path);
        for (uint32_t n = 1; n < f.PageCount(); ++n) {
            Page p = f.Read(n);
            DataPageView v(p, f.Format());
            if (!v.IsData()) continue;
            EXPECT_EQ(v.CheckInvariants(), "") << "page " << n;
            for (unsigned s = 0; s < v.RowCount(); ++s) {
                flags[fixture].first += v.Deleted(s);
                flags[fixture].second += v.Overflow(s);
            }
        }
        close(fd);
    }
    EXPECT_GT(flags["jet4/delTestV2000.mdb"].first, 0);
    EXPECT_GT(flags["jet4/overflowTestV2000.mdb"].second, 0);
}

TEST(AccessPageModel, TextCodecRoundTrips) {
    struct Case { std::string text; bool compress; bool expectCompressed; };
    const Case cases[] = {
        {"C:\\db\\linkee1.mdb", true, true},
        {"C:\\db\\linkee1.mdb", false, false},
        {"C:\\データ\\販売.mdb", true, false},
        {"Ab", true, false},  // compressing would not make it shorter
        {"caf\xC3\xA9", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes b = EncodeText(c.text, c.compress);
        EXPECT_EQ(b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE, c.expectCompressed);
        EXPECT_EQ(DecodeText(b), c.text);
    }
}

// Damaged long values are refused (3343), never read as other bytes: a
// chain whose record leads back to itself, and a record that lies on a data
// page instead of a long-value page.
TEST(AccessPageModel, RefusesDamagedLongValues) {
    bool chainSeen = false;
    for (const char* fixture : kAllFixtures) {
        SCOPED_TRACE(fixture);
        std::string path = kFixtures + fixture;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Pager f(fd, path);
        TableDef t = ReadTableDef(f, kCatalogTableDefPage);
        std::vector<StoredRow> rows = ReadTableRows(f, t);
        ASSERT_FALSE(rows.empty());
        // A record on a data page: the first catalogue row named as a
        // long value's only record.
        Bytes onDataPage(kLongValueField, 0);
        Put32(&onDataPage[0], 4u | uint32_t(kLongValueSingle) << 24);
        Put32(&onDataPage[4], rows[0].place.Word());
        EXPECT_EQ(ErrorOf([&] { ReadLongValue(f, onDataPage); }), jet::kErrNotDatabase);
        for (const StoredRow& s : rows) {
            RowImage r = CrackRow(s.bytes, t, f.Format(), path);
            for (const Column& col : t.columns) {
                std::optional<Bytes> v = col.type == kColOle ? r.Value(col) : std::nullopt;
                if (!v || ParseLongValueField(*v, path).kind != kLongValueChain) continue;
                ASSERT_NO_THROW(ReadLongValue(f, *v));
                // The first record's pointer to the next now names itself.
                RowPointer first = ParseLongValueField(*v, path).first;
                Page page = f.Read(first.page);
                DataPageView view(page, f.Format());
                Page looped = page;
                Put32(&looped[view.Start(first.slot)], first.Word());
                f.Put(first.page, looped);
                EXPECT_EQ(ErrorOf([&] { ReadLongValue(f, *v); }), jet::kErrNotDatabase);
                f.Put(first.page, page);
                chainSeen = true;
            }
        }
        close(fd);
    }
    EXPECT_TRUE(chainSeen);
}

namespace {

struct Snapshot {
    Bytes file;
    Bytes pages;  // every page decoded (page 0 as stored)
    struct stat st {};
    std::vector<CatalogRow> ours;
    std::vector<std::vector<std::string>> theirs;
    std::map<std::string, std::string> tables;
};

Snapshot Take(const std::string& path) {
    Snapshot s;
    s.file = FileBytes(path);
    stat(path.c_str(), &s.st);
    int fd = open(path.c_str(), O_RDONLY);
    Pager f(fd, path);
    for (uint32_t n = 0; n < f.PageCount(); ++n) {
        Page p = f.Read(n);
        s.pages.insert(s.pages.end(), p.begin(), p.end());
    }
    close(fd);
    s.ours = OurCatalog(path);
    s.theirs = LibmdbCatalog(path);
    s.tables = LibmdbTables(path);
    return s;
}

std::optional<std::string> OrNull(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// The change to a link named `name` (without letter case) among `links`.
const LinkChange* ChangeOf(const std::vector<LinkChange>& links, const std::string& name) {
    for (const LinkChange& l : links) {
        if (strcasecmp(l.linkName.c_str(), name.c_str()) == 0) return &l;
    }
    return nullptr;
}

// Checks, with both readers, that `after` differs from `before` only in the
// links' three values, and that the file kept its inode, mode and pages.
void ExpectRewritten(const Snapshot& before, const Snapshot& after, const std::vector<LinkChange>& links) {
    EXPECT_EQ(before.st.st_ino, after.st.st_ino);
    EXPECT_EQ(before.st.st_mode, after.st.st_mode);
    ASSERT_EQ(before.file.size(), after.file.size());

    // The page model: the same rows in the same slots; only the links'
    // changed, each in place or moved behind its slot's overflow pointer.
    ASSERT_EQ(before.ours.size(), after.ours.size());
    std::set<uint32_t> rowPages;
    std::set<std::pair<uint32_t, unsigned>> linkSlots, linkPlaces, oldTargets;
    int linkRows = 0;
    for (size_t i = 0; i < after.ours.size(); ++i) {
        const CatalogRow& b = before.ours[i];
        const CatalogRow& a = after.ours[i];
        ASSERT_EQ(b.slot, a.slot);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        if (const LinkChange* l = ChangeOf(links, a.name); a.type == 6 && l) {
            const LinkValues& v = l->values;
            ++linkRows;
            rowPages.insert({a.slot.page, a.place.page, b.place.page});
            linkSlots.insert({a.slot.page, a.slot.slot});
            linkPlaces.insert({a.place.page, a.place.slot});
            if (b.place != a.place && b.place != b.slot) oldTargets.insert({b.place.page, b.place.slot});
            EXPECT_EQ(a.database, OrNull(v.database));
            EXPECT_EQ(a.connect, v.connect ? OrNull(*v.connect) : std::nullopt);
            EXPECT_EQ(a.foreign, OrNull(v.foreignName));
        } else {
            EXPECT_EQ(a.place, b.place) << "row " << a.name;
            EXPECT_EQ(a.bytes, b.bytes) << "row " << a.name;
        }
    }
    EXPECT_EQ(linkRows, int(links.size()));

    // libmdb: every other row identical; the link's row differs only in the
    // three columns, which read the new values. libmdb lists an overflow
    // row where its bytes are: rows are matched by Id.
    ASSERT_EQ(before.theirs.size(), after.theirs.size());
    auto byId = [](std::vector<std::vector<std::string>> rows) {
        std::stable_sort(rows.begin() + 1, rows.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
        return rows;
    };
    const auto theirsBefore = byId(before.theirs), theirsAfter = byId(after.theirs);
    for (size_t i = 0; i < theirsAfter.size(); ++i) {
        auto b = theirsBefore[i];
        auto a = theirsAfter[i];
        ASSERT_EQ(a.size(), b.size());
        if (const LinkChange* l = ChangeOf(links, a[2]); i > 0 && a[3] == "6" && l) {
            const LinkValues& v = l->values;
            EXPECT_EQ(a[8], v.database);
            EXPECT_EQ(a[9], v.connect.value_or(""));
            EXPECT_EQ(a[10], v.foreignName);
            for (int k : {8, 9, 10}) a[k] = b[k] = "";
        }
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(after.tables, before.tables);
    for (const auto& [name, text] : before.tables) EXPECT_NE(text, "") << name;

    // Pages: only the pages of the links' rows and long-value pages
    // changed; each keeps its invariants, every other slot its bytes and
    // flags. A long-value page may gain records and flag deleted the ones a
    // link gave up; a data page may gain a moved row (flagged deleted, as
    // Access flags every overflow row), and a link's slot may turn into its
    // overflow pointer (4 bytes).
    FileFormat f = DetectFormat(after.file.data(), after.file.size(), "");
    int changed = 0;
    for (size_t off = 0; off < after.pages.size(); off += f.pageSize) {
        uint32_t n = uint32_t(off / f.pageSize);
        Page pb(before.pages.begin() + long(off), before.pages.begin() + long(off + f.pageSize));
        Page pa(after.pages.begin() + long(off), after.pages.begin() + long(off + f.pageSize));
        if (pa == pb) continue;
        ++changed;
        DataPageView va(pa, f), vb(pb, f);
        ASSERT_TRUE(va.IsData()) << "page " << n;
        EXPECT_TRUE(va.IsLongValue() || rowPages.count(n)) << "page " << n;
        EXPECT_EQ(va.CheckInvariants(), "") << "page " << n;
        ASSERT_GE(va.RowCount(), vb.RowCount());
        ASSERT_LE(va.RowCount(), vb.RowCount() + (va.IsLongValue() ? 2 : 1) * links.size());
        int slotsChanged = int(va.RowCount() - vb.RowCount());
        for (unsigned s = vb.RowCount(); s < va.RowCount(); ++s) {
            if (va.IsLongValue()) continue;
            EXPECT_EQ(va.SlotWord(s) & ~kOffsetMask, kDeletedRow) << "page " << n << " slot " << s;
            EXPECT_TRUE(linkPlaces.count({n, s})) << "page " << n << " slot " << s;
        }
        for (unsigned s = 0; s < vb.RowCount(); ++s) {
            uint16_t fa = va.SlotWord(s) & ~kOffsetMask, fb = vb.SlotWord(s) & ~kOffsetMask;
            // Given up: flagged as Access flags deleted rows and records.
            bool released = va.IsLongValue() && fb == 0 && fa == (kDeletedRow | kOverflowRow);
            bool oldTarget = oldTargets.count({n, s}) && fb == kDeletedRow && fa == (kDeletedRow | kOverflowRow);
            bool pointer = !va.IsLongValue() && linkSlots.count({n, s}) && fa == (fb | kOverflowRow);
            EXPECT_TRUE(fa == fb || released || pointer || oldTarget) << "page " << n << " slot " << s;
            if (linkSlots.count({n, s}) && fa == kOverflowRow) {
                EXPECT_EQ(va.End(s) - va.Start(s), 4u) << "page " << n << " slot " << s;
            }
            slotsChanged += Bytes(pa.begin() + va.Start(s), pa.begin() + va.End(s)) !=
                            Bytes(pb.begin() + vb.Start(s), pb.begin() + vb.End(s));
        }
        EXPECT_LE(slotsChanged, (va.IsLongValue() ? 2 : 1) * int(links.size())) << "page " << n;
    }
    EXPECT_GE(changed, 1);
    EXPECT_LE(changed, 4 * int(links.size()));
}

void ExpectRewritten(const Snapshot& before, const Snapshot& after, const std::string& link,
                     const LinkValues& v) {
    ExpectRewritten(before, after, std::vector<LinkChange>{{link, v}});
}

struct RewriteCase {
    const char* fixture;
    const char* link;
    LinkValues values;
    const char* shows;
};

const std::string kLongPath =
    "\\\\fileserver.example.org\\departments\\sales\\archive\\2026\\quarterly\\backends\\orders_backend.accdb";
const std::string kJapanese = "C:\\データ\\販売.mdb";
const std::string kJapaneseLong = "\\\\サーバー\\共有フォルダ\\データベース\\販売管理システム\\受注データ\\バックエンド.accdb";

const RewriteCase kRewrites[] = {
    {"linked/ucanaccess_linked.mdb", "Table1", {"C:\\b.mdb", std::nullopt, "Table1"}, "inline, shrinking"},
    {"linked/ucanaccess_linked.mdb", "table1", {"D:\\moved\\linkee1.mdb", std::nullopt, "Table1"}, "name without case"},
    {"linked/ucanaccess_linked.mdb", "table2", {kJapanese, std::nullopt, "table2"}, "inline, Japanese (plain UCS-2)"},
    {"linked/ucanaccess_linked.mdb", "Table1", {"D:\\Backends\\Sales\\2026\\linkee1_backend.mdb",
     std::string("MS Access;PWD=pa55"), "Other Table"},
     "inline, growing within the page; Connect from NULL; new ForeignName"},
    {"linked/ucanaccess_linked.mdb", "Table1", {kLongPath, std::nullopt, "Table1"},
     "inline to a new record on a long-value page"},
    {"linked/ucanaccess_linked.mdb", "table2", {kJapaneseLong, std::nullopt, "販売"}, "inline, long Japanese"},
    {"linked/linkerTestV2007.accdb", "Table2", {kLongPath, std::nullopt, "Table1"}, "long-value page, growing"},
    {"linked/linkerTestV2007.accdb", "Table2",
     {"Z:\\jackcess_test\\linkeeTest.accdb", std::string("MS Access;PWD=abcdefghijklmnopq"), "Table1"},
     "a short Connect to a record: the row's page lacks the room to hold it inline"},
    {"linked/ucanaccess_linked.mdb", "Table1", {"C:\\a.mdb", std::nullopt, std::string(255, 'n')},
     "ForeignName of 255 characters, the most its field holds"},
    {"linked/linkerTestV2007.accdb", "TABLE2", {"C:\\l.accdb", std::nullopt, "Table1"}, "long-value page, shrinking"},
    {"linked/linkerTestV2007.accdb", "Table2", {kJapaneseLong, std::nullopt, "テーブル1"},
     "long-value page, Japanese"},
    {"linked/linkerTestV2007.accdb", "Table2", {kJapanese, std::string(";PWD=x"), "Table1"},
     "long-value page, Japanese short; Connect from NULL"},
};

}  // namespace

TEST(AccessLinkRewrite, RewritesInPlaceAndBothReadersAgree) {
    for (const RewriteCase& c : kRewrites) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.shows);
        TempDir dir;
        std::string path = dir.Copy(c.fixture);
        Snapshot before = Take(path);
        ASSERT_NO_THROW(RewriteLink(path, c.link, c.values));
        EXPECT_FALSE(fs::exists(JournalPath(path)));
        ExpectRewritten(before, Take(path), c.link, c.values);
    }
}

// A link row whose data ends before its offset table (slack that Access
// leaves in some rows) is read by both readers and re-pointed.
TEST(AccessLinkRewrite, RewritesARowWithSlackAfterItsData) {
    const std::pair<const char*, const char*> links[] = {{"linked/ucanaccess_linked.mdb", "Table1"},
                                                         {"linked/linkerTestV2007.accdb", "Table2"}};
    for (const auto& [fixture, link] : links) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        std::string path = dir.Copy(fixture);
        AddSlack(path, link, 4);
        Snapshot before = Take(path);
        LinkValues values{"D:\\moved\\back.mdb", std::nullopt, link};
        ASSERT_NO_THROW(RewriteLink(path, link, values));
        ExpectRewritten(before, Take(path), link, values);
        // The rebuilt row keeps its slack: zeros there may also be the end of
        // a value (one ending in zero bytes) whose offset is damaged.
        EditCatalogRow(path, link, [](const Pager&, const TableDef&, const StoredRow& r, const RowImage& img, Page&) {
            EXPECT_EQ(img.slackSize, 4u);
            EXPECT_EQ(Bytes(r.bytes.begin() + long(img.slackAt), r.bytes.begin() + long(img.slackAt + 4)), Bytes(4));
        });
        // Bytes other than zeros there are the end of a value whose offset
        // is damaged: the row reads as damaged and is not rebuilt.
        std::string other = dir.Copy(fixture, "other-" + fs::path(fixture).filename().string());
        AddSlack(other, link, 4, 0x41);
        Bytes damaged = FileBytes(other);
        EXPECT_EQ(ErrorOf([&] { RewriteLink(other, link, values); }), jet::kErrNotDatabase);
        EXPECT_EQ(FileBytes(other), damaged);
    }
}

// A second rewrite of the same link starts from the first one's layout: a
// value that moved back and forth reads back each time, and rewriting the
// original values restores the catalogue's values.
TEST(AccessLinkRewrite, RewritesTwiceAndBack) {
    for (const char* fixture : {"linked/ucanaccess_linked.mdb", "linked/linkerTestV2007.accdb"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        std::string path = dir.Copy(fixture);
        Snapshot first = Take(path);
        std::string link = std::string(fixture).find("ucanaccess") != std::string::npos ? "Table1" : "Table2";
        LinkValues original;
        for (const CatalogRow& r : first.ours) {
            if (r.name == link) original = {*r.database, r.connect, *r.foreign};
        }
        LinkValues moved{kJapaneseLong, std::string(";PWD=x"), "X"};
        RewriteLink(path, link, moved);
        Snapshot second = Take(path);
        ExpectRewritten(first, second, link, moved);
        RewriteLink(path, link, original);
        ExpectRewritten(second, Take(path), link, original);
        EXPECT_EQ(OurCatalog(path).size(), first.ours.size());
    }
}

// Long values placed, grown, moved and given up in turn on the long-value
// pages MSysObjects uses; each step read back by both readers.
TEST(AccessLinkRewrite, PlacesMovesAndReleasesLongValueRecords) {
    TempDir dir;
    std::string path = dir.Copy("linked/ucanaccess_linked.mdb");
    // Connect is stored plain (two bytes a character), Database compressed.
    const std::string x(1000, 'x'), c100(40, 'c'), z(490, 'z'), c400(200, 'c');
    struct Step { const char* link; LinkValues values; const char* shows; bool moves; };
    const Step steps[] = {
        {"table2", {"C:\\" + x, std::nullopt, "table2"}, "a new record", false},
        {"Table1", {"C:\\db\\linkee1.mdb", "MS Access;" + c100, "Table1"}, "a second record", false},
        {"table2", {"C:\\" + x, "MS Access;" + z, "table2"}, "a third, the page nearly full", false},
        {"Table1", {"C:\\db\\linkee1.mdb", "MS Access;" + c400, "Table1"}, "grown: moved to another page", true},
        {"Table1", {"C:\\db\\linkee1.mdb", std::nullopt, "Table1"}, "given up", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shows);
        Snapshot before = Take(path);
        RewriteLink(path, step.link, step.values);
        Snapshot after = Take(path);
        ExpectRewritten(before, after, step.link, step.values);
        auto recordOf = [&](const Snapshot& s) {
            for (const CatalogRow& r : s.ours) {
                if (r.name == step.link) return r.connectRecord;
            }
            return std::optional<RowPointer>();
        };
        if (step.moves) {
            ASSERT_TRUE(recordOf(before) && recordOf(after));
            EXPECT_NE(recordOf(before)->page, recordOf(after)->page);
        }
    }
}

// A grown catalogue row that its page cannot hold moves to another data
// page of MSysObjects: its slot keeps its place and holds a 4-byte pointer
// flagged 0x4000, the row is added to the other page flagged deleted, as
// Access stores the overflow rows of this file. A row that already is an
// overflow row is rewritten at its target, or moved to a new one.
TEST(AccessLinkRewrite, MovesAGrownRowBehindAnOverflowPointer) {
    enum Where { kMoved, kAtItsTarget };
    struct Step { const char* row; std::function<LinkValues(const LinkValues&)> values; Where where; const char* shows; };
    // Each grows its row by more than the 38 bytes its page has free
    // (ForeignName is stored plain, two bytes a character).
    const std::string wide(20, 'w');
    const Step steps[] = {
        {"MSysDb", [&](const LinkValues& o) { return LinkValues{o.database, o.connect, "Db_" + wide}; }, kMoved,
         "an overflow row that its target's page cannot hold moves to a new target"},
        {"Ordrar", [&](const LinkValues& o) { return LinkValues{o.database, o.connect, "dbo.Ordrar_" + wide}; },
         kMoved, "a plain row on a full page moves"},
        {"Ordrar", [&](const LinkValues& o) { return LinkValues{o.database, o.connect, "dbo.Ordrar_" + wide + wide}; },
         kAtItsTarget, "growing again at its target"},
        {"Ordrar", [&](const LinkValues& o) { return o; }, kAtItsTarget, "back to the original values at its target"},
    };
    TempDir dir;
    std::string path = dir.Copy(kManyCataloguePages);
    MakeJetLink(path, "Ordrar");
    MakeJetLink(path, "MSysDb");
    std::map<std::string, LinkValues> original;
    for (const CatalogRow& r : OurCatalog(path)) original[r.name] = {r.database.value_or(""), r.connect, r.foreign.value_or("")};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shows);
        LinkValues v = step.values(original[step.row]);
        Snapshot before = Take(path);
        ASSERT_EQ(ErrorOf([&] { RewriteLink(path, step.row, v); }), 0);
        Snapshot after = Take(path);
        ExpectRewritten(before, after, step.row, v);
        for (size_t i = 0; i < after.ours.size(); ++i) {
            const CatalogRow &b = before.ours[i], &a = after.ours[i];
            if (a.name != step.row) continue;
            if (step.where == kMoved) {
                EXPECT_NE(a.place.page, b.place.page);
                EXPECT_NE(a.place.page, a.slot.page);
            } else {
                EXPECT_EQ(a.place, b.place);
                EXPECT_NE(a.place, a.slot);
            }
        }
    }
    // Two rows grown in one write, both moved to the page with room; then a
    // batch in which one cannot be placed changes nothing.
    {
        std::string batch = dir.Copy(kManyCataloguePages, "batch.accdb");
        MakeJetLink(batch, "Ordrar");
        MakeJetLink(batch, "MSysDb");
        const std::vector<LinkChange> both = {
            {"MSysDb", {kLongPath, std::nullopt, "Db_" + wide}},
            {"Ordrar", {kJapanese, original["Ordrar"].connect, "dbo.Ordrar_" + wide}},
        };
        Snapshot before = Take(batch);
        ASSERT_EQ(ErrorOf([&] { RewriteLinks(batch, both); }), 0);
        Snapshot after = Take(batch);
        ExpectRewritten(before, after, both);
        for (size_t i = 0; i < after.ours.size(); ++i) {
            if (ChangeOf(both, after.ours[i].name)) {
                EXPECT_NE(after.ours[i].place.page, before.ours[i].place.page) << after.ours[i].name;
            }
        }
        std::vector<LinkChange> tooMuch = both;
        tooMuch[1].values.foreignName = std::string(255, 'n');  // 510 bytes: no page has them
        Bytes now = FileBytes(batch);
        EXPECT_EQ(ErrorOf([&] { RewriteLinks(batch, tooMuch); }), 3163);
        EXPECT_EQ(FileBytes(batch), now);
    }

    // Grown past the room of every page: refused, the file unchanged.
    Bytes now = FileBytes(path);
    LinkValues tooWide = original["Ordrar"];
    tooWide.foreignName = "";
    for (int i = 0; i < 255; ++i) tooWide.foreignName += "販";
    EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "Ordrar", tooWide); }), 3163);
    EXPECT_EQ(FileBytes(path), now);
    EXPECT_FALSE(fs::exists(JournalPath(path)));
}

// A memo value stored as a chain of long-value records. Access chains only
// values longer than a page (no link value of any fixture is one), so the
// chain is made with the page model from a value in one record, and libmdb
// reads it as the same value before the rewrite. The new value goes to one
// record (the chain's first when it fits there); every other record of the
// chain is flagged deleted.
TEST(AccessLinkRewrite, RewritesAValueStoredAsAChain) {
    const std::string connect = "MS Access;" + std::string(990, 'c');  // stored plain: 2000 bytes
    const LinkValues steps[] = {
        {"C:\\db\\linkee1.mdb", "MS Access;PWD=" + std::string(300, 'p'), "Table1"},
        {"C:\\db\\linkee1.mdb", std::nullopt, "Table1"},
    };
    for (const LinkValues& v : steps) {
        SCOPED_TRACE(v.connect.value_or("NULL").substr(0, 20));
        TempDir dir;
        std::string path = dir.Copy("linked/ucanaccess_linked.mdb");
        RewriteLink(path, "Table1", {"C:\\db\\linkee1.mdb", connect, "Table1"});
        {
            // The record split in two: the first holds the pointer to the
            // second and the value's first half, the second (appended to a
            // long-value page with room) a null pointer and the rest.
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            Pager f(fd, path);
            TableDef cat = ReadTableDef(f, kCatalogTableDefPage);
            const Column& col = *cat.Find("Connect");
            std::set<uint32_t> changed;
            for (const StoredRow& r : ReadTableRows(f, cat)) {
                RowImage img = CrackRow(r.bytes, cat, f.Format(), path);
                if (DecodeText(*img.Value(*cat.Find("Name"))) != "Table1") continue;
                Bytes field = *img.Value(col);
                LongValueField lf = ParseLongValueField(field, path);
                ASSERT_EQ(lf.kind, kLongValueSingle);
                Bytes value = ReadLongValue(f, field);
                Bytes first(4, 0);
                first.insert(first.end(), value.begin(), value.begin() + 1000);
                Page p = f.Read(lf.first.page);
                ASSERT_TRUE(ReplaceRow(p, f.Format(), lf.first.slot, first));
                f.Put(lf.first.page, p);
                changed.insert(lf.first.page);
                Bytes second(4, 0);
                second.insert(second.end(), value.begin() + 1000, value.end());
                std::optional<RowPointer> at;
                for (uint32_t n = 3; n < f.PageCount() && !at; ++n) {
                    Page q = f.Read(n);
                    if (!DataPageView(q, f.Format()).IsLongValue()) continue;
                    if (int s = AppendRow(q, f.Format(), second); s >= 0) {
                        at = RowPointer{n, uint8_t(s)};
                        f.Put(n, q);
                        changed.insert(n);
                    }
                }
                ASSERT_TRUE(at);
                p = f.Read(lf.first.page);
                Put32(&p[DataPageView(p, f.Format()).Start(lf.first.slot)], at->Word());
                f.Put(lf.first.page, p);
                field[3] = kLongValueChain;
                img.vars[col.varIndex] = field;
                Page rp = f.Read(r.place.page);
                ASSERT_TRUE(ReplaceRow(rp, f.Format(), r.place.slot, img.Serialize()));
                f.Put(r.place.page, rp);
                changed.insert(r.place.page);
            }
            ASSERT_GE(changed.size(), 2u);
            for (uint32_t n : changed) {
                Page p = f.Read(n);
                ASSERT_EQ(DataPageView(p, f.Format()).CheckInvariants(), "");
                ASSERT_EQ(pwrite(fd, p.data(), p.size(), off_t(n) * f.PageSize()), ssize_t(p.size()));
            }
            close(fd);
        }
        Snapshot before = Take(path);
        for (const CatalogRow& r : before.ours) {
            if (r.name == "Table1") {
                EXPECT_EQ(r.connect, connect);
            }
        }
        bool libmdbReadsTheChain = false;
        for (const auto& row : before.theirs) libmdbReadsTheChain |= row.size() > 9 && row[2] == "Table1" && row[9] == connect;
        ASSERT_TRUE(libmdbReadsTheChain);

        RewriteLink(path, "Table1", v);
        Snapshot after = Take(path);
        ExpectRewritten(before, after, "Table1", v);
        // Both records of the chain are given up or reused: none is left live
        // and unreferenced.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        Pager f(fd, path);
        size_t liveBefore = 0, liveAfter = 0;
        for (uint32_t n = 3; n < f.PageCount(); ++n) {
            Page pa = f.Read(n);
            DataPageView va(pa, f.Format());
            if (!va.IsLongValue()) continue;
            Page pb(before.pages.begin() + long(n) * 4096, before.pages.begin() + long(n + 1) * 4096);
            DataPageView vb(pb, f.Format());
            for (unsigned s = 0; s < va.RowCount(); ++s) liveAfter += !va.Deleted(s);
            for (unsigned s = 0; s < vb.RowCount(); ++s) liveBefore += !vb.Deleted(s);
        }
        close(fd);
        EXPECT_EQ(liveAfter, liveBefore - (v.connect ? 1 : 2));
    }
}

// A copy of a fixture with its pages RC4-encoded under `key`.
std::string EncodedCopy(const TempDir& dir, const std::string& fixture, uint32_t key) {
    std::string path = dir.Copy(fixture, "encoded.mdb");
    EncodeRc4InPlace(path, key);
    return path;
}

// RC4-encoded Jet 4 pages: libmdb reads the encoded copy exactly as the
// plain file (so the encoding is the one real encoded files use), and a
// rewrite of it reads back through both readers.
TEST(AccessLinkRewrite, RewritesRc4EncodedFiles) {
    TempDir dir;
    std::string plain = kFixtures + "linked/ucanaccess_linked.mdb";
    std::string path = EncodedCopy(dir, "linked/ucanaccess_linked.mdb", 0x1F2E3D4C);
    ASSERT_NE(FileBytes(path), FileBytes(plain));
    EXPECT_EQ(LibmdbCatalog(path), LibmdbCatalog(plain));
    EXPECT_EQ(OurCatalog(path).size(), OurCatalog(plain).size());
    for (const LinkValues& v : {LinkValues{kJapanese, std::nullopt, "table2"},
                                LinkValues{kLongPath, std::string(";PWD=x"), "T2"}}) {
        Snapshot before = Take(path);
        RewriteLink(path, "table2", v);
        Snapshot after = Take(path);
        ExpectRewritten(before, after, "table2", v);
        // Stored encoded: no page holds the new path's plain bytes.
        Bytes needle = v.database == kJapanese ? EncodeText("データ", false) : EncodeText("fileserver", true);
        if (needle[0] == 0xFF) needle.erase(needle.begin(), needle.begin() + 2);
        ASSERT_GE(needle.size(), 6u);
        EXPECT_EQ(std::search(after.file.begin() + 4096, after.file.end(), needle.begin(), needle.end()),
                  after.file.end());
    }
}

// Several links in one write: each reads back, nothing else changes; a
// batch with one link that cannot be re-pointed changes nothing.
TEST(AccessLinkRewrite, RewritesSeveralLinksAtOnce) {
    TempDir dir;
    std::string path = dir.Copy("linked/ucanaccess_linked.mdb");
    const std::vector<LinkChange> links = {
        {"Table1", {kJapaneseLong, std::nullopt, "Table1"}},
        {"table2", {kLongPath, std::string("MS Access;PWD=x"), "販売"}},
    };
    Snapshot before = Take(path);
    RewriteLinks(path, links);
    ExpectRewritten(before, Take(path), links);

    Bytes now = FileBytes(path);
    EXPECT_EQ(ErrorOf([&] {
                  RewriteLinks(path, {{"Table1", {"C:\\x.mdb", std::nullopt, "T"}}, {"Nope", {"C:\\y.mdb", std::nullopt, "T"}}});
              }),
              3011);
    EXPECT_EQ(FileBytes(path), now);
}

struct RefusalCase {
    const char* fixture;
    const char* link;
    LinkValues values;
    long error;
    const char* shows;
    const char* makeLink = nullptr;  // a catalogue row the copy turns into a link first
};

TEST(AccessLinkRewrite, RefusesAndLeavesTheFileByteIdentical) {
    const std::string huge(3000, 'x');
    std::string wideName;  // 510 bytes stored
    for (int i = 0; i < 255; ++i) wideName += "販";
    const RefusalCase cases[] = {
        {"linked/ucanaccess_linked.mdb", "Nope", {"C:\\a.mdb", std::nullopt, "T"}, 3011, "no such link"},
        {"linked/ucanaccess_linked.mdb", "MSysObjects", {"C:\\a.mdb", std::nullopt, "T"}, 3011, "not a link"},
        {"linked/odbcLinkerTestV2007.accdb", "Ordrar", {"C:\\a.mdb", std::nullopt, "T"}, 3011, "an ODBC link"},
        {"linked/ucanaccess_linked.mdb", "Table1", {"C:\\" + huge, std::nullopt, "T"}, 3163,
         "no room on the row's page"},
        {"linked/linkerTestV2007.accdb", "Table2", {"C:\\" + huge + huge, std::nullopt, "T"}, 3163,
         "no room on the long-value page"},
        {"linked/ucanaccess_linked.mdb", "Table1", {"C:\\a.mdb", std::nullopt, std::string(256, 'n')}, 3163,
         "ForeignName longer than its field"},
        {"jet3/testV1997.mdb", "Table1", {"C:\\a.mdb", std::nullopt, "T"}, 3251, "a Jet 3 file"},
        {"jet4/queryTestV2003.mdb", "UnionQuery", {"C:\\a.mdb", std::nullopt, wideName}, 3163,
         "Jet 4: a row grown past its page's room, and no other catalogue page", "UnionQuery"},
        {"linked/linkerTestV2007.accdb", "Table2", {"C:\\a.mdb", std::nullopt, wideName}, 3163,
         "ACE: a row grown past its page's room, and no other catalogue page"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.shows);
        TempDir dir;
        std::string path = dir.Copy(c.fixture);
        if (c.makeLink) MakeJetLink(path, c.makeLink);
        Bytes before = FileBytes(path);
        EXPECT_EQ(ErrorOf([&] { RewriteLink(path, c.link, c.values); }), c.error);
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_FALSE(fs::exists(JournalPath(path)));
    }
}

TEST(AccessLinkRewrite, RefusesFilesItMustNotChange) {
    const LinkValues v{"C:\\a.mdb", std::nullopt, "Table1"};
    TempDir dir;
    std::string path = dir.Copy("linked/ucanaccess_linked.mdb", "front.mdb");
    Bytes original = FileBytes(path);

    EXPECT_EQ(ErrorOf([&] { RewriteLink(dir.Path() + "/missing.mdb", "Table1", v); }), 3024);
    EXPECT_EQ(ErrorOf([&] { RewriteLink(dir.Path(), "Table1", v); }), 3343);
    std::string text = dir.Path() + "/text.mdb";
    std::ofstream(text) << "not a database\n";
    EXPECT_EQ(ErrorOf([&] { RewriteLink(text, "Table1", v); }), 3343);

    // Truncated: not a whole number of pages.
    std::string cut = dir.Copy("linked/ucanaccess_linked.mdb", "cut.mdb");
    truncate(cut.c_str(), 5000);
    EXPECT_EQ(ErrorOf([&] { RewriteLink(cut, "Table1", v); }), 3343);

    // Encrypted or damaged: page 2 is not a table definition.
    std::string damaged = dir.Copy("linked/linkerTestV2007.accdb", "damaged.accdb");
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2 * 4096);
        f.put(char(0x37));
    }
    Bytes damagedBytes = FileBytes(damaged);
    EXPECT_EQ(ErrorOf([&] { RewriteLink(damaged, "Table2", v); }), 3343);
    EXPECT_EQ(FileBytes(damaged), damagedBytes);

    // A catalogue row with fewer columns than the table (two bytes changed,
    // as a fuzzer found them): refused, not a write past the row's null mask.
    std::string few = dir.Copy("linked/linkerTestV2007.accdb", "few.accdb");
    {
        std::fstream f(few, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8285);
        f.put(char(0336));
        f.seekp(12363);
        f.put(char(0214));
    }
    Bytes fewBytes = FileBytes(few);
    for (const char* link : {"Table1", "Table2"}) {
        long error = ErrorOf([&] { RewriteLink(few, link, {"/data/x.mdb", std::string(";PWD=x"), "T"}); });
        if (error != 0) {
            EXPECT_EQ(FileBytes(few), fewBytes) << link;
        }
    }

    // A long value pointing at another catalogue row: setting the value to
    // NULL must not release that row.
    std::string pointed = dir.Copy("linked/ucanaccess_linked.mdb", "pointed.mdb");
    RewriteLink(pointed, "Table1", {"/srv/" + std::string(200, 'p') + "/back.mdb", std::nullopt, "Table1"});
    {
        int fd = open(pointed.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Pager f(fd, pointed);
        TableDef cat = ReadTableDef(f, kCatalogTableDefPage);
        StoredRow link, victim;
        for (StoredRow& r : ReadTableRows(f, cat)) {
            RowImage img = CrackRow(r.bytes, cat, f.Format(), pointed);
            std::optional<Bytes> t = img.Value(*cat.Find("Type"));
            if (!t || int16_t(Get16(t->data())) != 6) continue;
            if (DecodeText(*img.Value(*cat.Find("Name"))) == "Table1") link = r;
            else victim = r;
        }
        RowImage img = CrackRow(link.bytes, cat, f.Format(), pointed);
        Bytes& field = img.vars[cat.Find("Database")->varIndex];
        ASSERT_EQ(field[3], kLongValueSingle);
        Put32(&field[4], victim.slot.Word());
        Put24(&field[0], 4);
        Bytes row = img.Serialize();
        Page p = f.Read(link.place.page);
        DataPageView v(p, f.Format());
        std::memcpy(&p[v.Start(link.place.slot)], row.data(), row.size());
        ASSERT_EQ(pwrite(fd, p.data(), p.size(), off_t(link.place.page) * f.PageSize()), ssize_t(p.size()));
        close(fd);
    }
    Bytes pointedBytes = FileBytes(pointed);
    EXPECT_EQ(ErrorOf([&] { RewriteLink(pointed, "Table1", {"", std::nullopt, "Table1"}); }), 3343);
    EXPECT_EQ(FileBytes(pointed), pointedBytes);

    // In use: a lock file beside it.
    for (const char* lock : {"/front.ldb", "/front.laccdb"}) {
        std::ofstream(dir.Path() + lock) << "";
        EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "Table1", v); }), 3045) << lock;
        fs::remove(dir.Path() + lock);
    }

    // In use: another process holds a byte-range lock, as a file server does
    // for its clients (here one far beyond the end of the file).
    for (short type : {short(F_RDLCK), short(F_WRLCK)}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            int fd = open(path.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0x10000000;
            fl.l_len = 1;
            char ok = fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pause();
            _exit(0);
        }
        char ok = 0;
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "Table1", v); }), 3045);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }

    // Read-only.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "Table1", v); }), 3027);
    chmod(path.c_str(), 0644);

    EXPECT_EQ(FileBytes(path), original);
    // Once free, the same file is rewritten.
    EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "Table1", v); }), 0);
    EXPECT_NE(FileBytes(path), original);
}

// A damaged link whose long value names a record on another table's
// long-value page: that record is neither rewritten nor given up. Page 78
// of the fixture holds a value of its attachment table.
TEST(AccessLinkRewrite, NeverChangesAnotherTablesLongValue) {
    const uint32_t kOtherTablesPage = 78;
    const LinkValues cases[] = {
        {"C:\\a.mdb", std::nullopt, "Table1"},                   // the record given up
        {"C:\\" + std::string(60, 'x') + ".mdb", std::nullopt, "Table1"},  // the record rewritten
    };
    for (const LinkValues& v : cases) {
        SCOPED_TRACE(v.database);
        TempDir dir;
        std::string path = dir.Copy("linked/linkerTestV2007.accdb");
        {
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            Pager f(fd, path);
            TableDef cat = ReadTableDef(f, kCatalogTableDefPage);
            Page other = f.Read(kOtherTablesPage);
            DataPageView ov(other, f.Format());
            ASSERT_TRUE(ov.IsLongValue());
            ASSERT_FALSE(ov.Deleted(0));
            for (const StoredRow& r : ReadTableRows(f, cat)) {
                RowImage img = CrackRow(r.bytes, cat, f.Format(), path);
                if (DecodeText(*img.Value(*cat.Find("Name"))) != "Table2") continue;
                Bytes& field = img.vars[cat.Find("Database")->varIndex];
                ASSERT_EQ(field[3], kLongValueSingle);
                Put32(&field[4], RowPointer{kOtherTablesPage, 0}.Word());
                Put24(&field[0], ov.End(0) - ov.Start(0));
                Bytes row = img.Serialize();
                Page p = f.Read(r.place.page);
                std::memcpy(&p[DataPageView(p, f.Format()).Start(r.place.slot)], row.data(), row.size());
                ASSERT_EQ(pwrite(fd, p.data(), p.size(), off_t(r.place.page) * f.PageSize()), ssize_t(p.size()));
            }
            close(fd);
        }
        Bytes before = FileBytes(path);
        EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "Table2", v); }), jet::kErrNotDatabase);
        EXPECT_TRUE(FileBytes(path) == before);
    }
}

// A damaged overflow pointer leading to a copy of the link's row on a page
// of another table: the row is not rewritten there.
TEST(AccessLinkRewrite, NeverRewritesAnOverflowRowOnAnotherTablesPage) {
    for (bool longValuePage : {true, false}) {
        SCOPED_TRACE(longValuePage ? "a long-value page" : "another table's data page");
        TempDir dir;
        std::string path = dir.Copy(kManyCataloguePages);
        MakeJetLink(path, "MSysDb");
        {
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            Pager f(fd, path);
            TableDef cat = ReadTableDef(f, kCatalogTableDefPage);
            for (const StoredRow& r : ReadTableRows(f, cat)) {
                RowImage img = CrackRow(r.bytes, cat, f.Format(), path);
                if (DecodeText(*img.Value(*cat.Find("Name"))) != "MSysDb") continue;
                ASSERT_NE(r.slot, r.place);
                std::optional<RowPointer> copy;
                for (uint32_t n = 3; n < f.PageCount() && !copy; ++n) {
                    Page p = f.Read(n);
                    DataPageView v(p, f.Format());
                    if (!v.IsData() || v.IsLongValue() != longValuePage || (!longValuePage && v.TableDefPage() == 2) ||
                        !v.CheckInvariants().empty()) {
                        continue;
                    }
                    if (int s = AppendRow(p, f.Format(), r.bytes); s >= 0) {
                        AddSlotFlags(p, f.Format(), unsigned(s), kDeletedRow);
                        ASSERT_EQ(pwrite(fd, p.data(), p.size(), off_t(n) * f.PageSize()), ssize_t(p.size()));
                        copy = RowPointer{n, uint8_t(s)};
                    }
                }
                ASSERT_TRUE(copy);
                Page home = f.Read(r.slot.page);
                Put32(&home[DataPageView(home, f.Format()).Start(r.slot.slot)], copy->Word());
                ASSERT_EQ(pwrite(fd, home.data(), home.size(), off_t(r.slot.page) * f.PageSize()), ssize_t(home.size()));
            }
            close(fd);
        }
        Bytes before = FileBytes(path);
        EXPECT_EQ(ErrorOf([&] { RewriteLink(path, "MSysDb", {"C:\\x.mdb", std::nullopt, "D"}); }), jet::kErrNotDatabase);
        EXPECT_TRUE(FileBytes(path) == before);
    }
}

namespace {

// Runs RewriteLink in a child process that kills itself once `budget` bytes
// have been written (negative: no kill), or that the parent kills after
// `delayMicros`. Returns the child's wait status.
int RewriteInChild(const std::string& path, const std::vector<LinkChange>& links, long budget,
                   long delayMicros = -1) {
    pid_t child = fork();
    if (child == 0) {
        test_hooks::KillAfterBytes(budget);
        try {
            RewriteLinks(path, links);
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    if (delayMicros >= 0) {
        usleep(useconds_t(delayMicros));
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

struct KillCase {
    const char* fixture;
    std::vector<LinkChange> links;
    const char* makeLink = nullptr;  // a catalogue row the copy turns into a link first
};

std::string CopyFor(const TempDir& dir, const KillCase& c, const std::string& as) {
    std::string path = dir.Copy(c.fixture, as);
    if (c.makeLink) MakeJetLink(path, c.makeLink);
    return path;
}

const KillCase kKillCases[] = {
    {"linked/ucanaccess_linked.mdb", {{"Table1", {kJapaneseLong, std::string(";PWD=x"), "Other"}}}},
    {"linked/linkerTestV2007.accdb", {{"Table2", {kJapaneseLong, std::string(";PWD=x"), "Other"}}}},
    {"linked/ucanaccess_linked.mdb",
     {{"Table1", {kJapanese, std::nullopt, "Table1"}}, {"table2", {kLongPath, std::nullopt, "table2"}}}},
    {kManyCataloguePages, {{"Ordrar", {kLongPath, std::nullopt, "dbo.Ordrar_" + std::string(60, 'w')}}}, "Ordrar"},
};

}  // namespace

// A kill at any byte of the write (journal or pages) leaves a file that
// RecoverIfNeeded turns back into exactly the old file; a kill after the
// journal's removal leaves exactly the new one.
TEST(AccessLinkRewrite, KillDuringTheWriteLeavesTheOldOrTheNewFile) {
    for (const KillCase& c : kKillCases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        std::string ref = CopyFor(dir, c, "reference");
        Bytes oldBytes = FileBytes(ref);
        RewriteLinks(ref, c.links);
        Bytes newBytes = FileBytes(ref);
        ASSERT_NE(oldBytes, newBytes);
        size_t pageSize = DetectFormat(oldBytes.data(), oldBytes.size(), "").pageSize;
        size_t changedPages = 0;
        for (size_t off = 0; off < oldBytes.size(); off += pageSize) {
            changedPages += !std::equal(oldBytes.begin() + long(off), oldBytes.begin() + long(off + pageSize),
                                        newBytes.begin() + long(off));
        }
        // The journal (its header, the pages, its checksum), then the pages.
        long journal = long(JournalSize(uint32_t(pageSize), changedPages));
        long total = journal + long(changedPages * pageSize);

        std::vector<long> budgets = {0, 1, 7, 8, 39, 40, 44, 100, journal - 9, journal - 8, journal - 1, journal,
                                     journal + 1, journal + 512, total - 1, total, total + 1};
        for (long b = 0; b < total; b += 1531) budgets.push_back(b);
        for (long budget : budgets) {
            SCOPED_TRACE("killed after " + std::to_string(budget) + " bytes");
            std::string path = CopyFor(dir, c, "front");
            int status = RewriteInChild(path, c.links, budget);
            bool completed = budget > total;
            if (completed) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            }
            Pager::RecoverIfNeeded(path);
            EXPECT_FALSE(fs::exists(JournalPath(path)));
            EXPECT_EQ(FileBytes(path) == (completed ? newBytes : oldBytes), true);
            // The next rewrite after recovery works and gives the new file.
            if (!completed) {
                RewriteLinks(path, c.links);
                EXPECT_EQ(FileBytes(path) == newBytes, true);
            }
        }

        // Kills at random moments: the old or the new file, never a mix.
        std::mt19937 random(12345);
        int olds = 0, news = 0;
        for (int i = 0; i < 25; ++i) {
            std::string path = CopyFor(dir, c, "front");
            RewriteInChild(path, c.links, -1, long(random() % 6000));
            Pager::RecoverIfNeeded(path);
            Bytes now = FileBytes(path);
            EXPECT_TRUE(now == oldBytes || now == newBytes) << "attempt " << i;
            olds += now == oldBytes;
            news += now == newBytes;
        }
        EXPECT_EQ(olds + news, 25);
    }
}

namespace {

// A kill budget that lets the journal of rewriting `links` of a copy of
// `fixture` be written whole, and then cuts the first page write in half.
long MidPageBudget(const std::string& fixture, const std::vector<LinkChange>& links) {
    TempDir dir;
    std::string path = dir.Copy(fixture, "reference");
    Bytes before = FileBytes(path);
    RewriteLinks(path, links);
    Bytes after = FileBytes(path);
    size_t pageSize = DetectFormat(before.data(), before.size(), "").pageSize;
    size_t pages = 0;
    for (size_t off = 0; off < before.size(); off += pageSize) {
        pages += !std::equal(before.begin() + long(off), before.begin() + long(off + pageSize), after.begin() + long(off));
    }
    return long(JournalSize(uint32_t(pageSize), pages) + pageSize / 2);
}

}  // namespace

// Before it changes anything, a rewrite (like every open) first rolls back
// the journal an interrupted one (or an interrupted rollback) left.
TEST(AccessLinkRewrite, ARewriteRollsBackAnInterruptedOneFirst) {
    TempDir dir;
    std::string path = dir.Copy("linked/linkerTestV2007.accdb", "front.accdb");
    Bytes oldBytes = FileBytes(path);
    const LinkValues v{kLongPath, std::nullopt, "Table1"};
    // The journal written, the pages partly.
    RewriteInChild(path, {{"Table2", v}}, MidPageBudget("linked/linkerTestV2007.accdb", {{"Table2", v}}));
    ASSERT_TRUE(fs::exists(JournalPath(path)));
    ASSERT_NE(FileBytes(path), oldBytes);
    // A kill during the rollback itself leaves the journal for the next one.
    pid_t child = fork();
    if (child == 0) {
        test_hooks::KillAfterBytes(2000);
        Pager::RecoverIfNeeded(path);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(JournalPath(path)));

    Snapshot before;
    {
        // What the rewrite must start from: the old file.
        std::string copy = dir.Copy("linked/linkerTestV2007.accdb", "copy.accdb");
        before = Take(copy);
    }
    stat(path.c_str(), &before.st);
    RewriteLink(path, "Table2", v);
    EXPECT_FALSE(fs::exists(JournalPath(path)));
    ExpectRewritten(before, Take(path), "Table2", v);
}

// A rewrite killed while the file was reached through a symbolic link is
// rolled back by an open through the file's own name, and the other way.
TEST(AccessLinkRewrite, AJournalIsFoundWhateverNameTheFileIsReachedBy) {
    TempDir dir;
    const LinkValues v{kLongPath, std::nullopt, "Table1"};
    for (bool killedThroughLink : {true, false}) {
        std::string path = dir.Copy("linked/linkerTestV2007.accdb", "real.accdb");
        std::string link = dir.Path() + "/link.accdb";
        fs::remove(link);
        fs::create_symlink(path, link);
        Bytes oldBytes = FileBytes(path);
        RewriteInChild(killedThroughLink ? link : path, {{"Table2", v}},
                       MidPageBudget("linked/linkerTestV2007.accdb", {{"Table2", v}}));
        ASSERT_NE(FileBytes(path), oldBytes);
        EXPECT_EQ(JournalPath(link), JournalPath(path));
        Pager::RecoverIfNeeded(killedThroughLink ? path : link);
        EXPECT_EQ(FileBytes(path), oldBytes) << killedThroughLink;
        EXPECT_FALSE(fs::exists(JournalPath(path)));
    }
}

namespace {

// The journals kept aside beside the file at `path`, with their bytes.
std::map<std::string, Bytes> KeptAside(const std::string& path) {
    std::string journal = JournalPath(path);
    std::string prefix = fs::path(journal).filename().string() + ".orphan-";
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::directory_iterator(fs::path(journal).parent_path())) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) out[e.path().string()] = FileBytes(e.path().string());
    }
    return out;
}

// RecoverIfNeeded's error: its number (0 when none) and its text.
std::pair<long, std::string> RecoveryError(const std::string& path) {
    try {
        Pager::RecoverIfNeeded(path);
    } catch (const jet::JetError& e) {
        return {e.Number(), e.Description()};
    }
    return {0, ""};
}

void PutBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// Expects a journal not applied but kept aside whole: the file as it was,
// no journal under its name, and one kept-aside file holding `journal`.
void ExpectKeptAside(const std::string& path, const Bytes& file, const Bytes& journal) {
    auto [error, text] = RecoveryError(path);
    EXPECT_EQ(error, jet::kErrDiskIo);
    std::map<std::string, Bytes> aside = KeptAside(path);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(text.find("kept as '" + aside.begin()->first + "'"), std::string::npos) << text;
    EXPECT_TRUE(aside.begin()->second == journal);
    EXPECT_FALSE(fs::exists(JournalPath(path)));
    EXPECT_TRUE(FileBytes(path) == file);
    // The next open finds no journal.
    EXPECT_EQ(RecoveryError(path).first, 0);
    EXPECT_TRUE(FileBytes(path) == file);
}

}  // namespace

// A journal is applied only to the file whose write it records: the same
// device and inode, the same length, and every page it names still holding
// its old or its new bytes. Whatever else has the file's name by then (a
// backup restored as a new file or copied over it, another database, a copy
// of another length) is left as it is, and the journal is kept aside under
// a name that no open takes for a journal.
TEST(AccessLinkRewrite, AJournalIsAppliedOnlyToTheFileItWasWrittenFor) {
    const std::string fixture = "linked/ucanaccess_linked.mdb";
    const std::vector<LinkChange> links = {{"Table1", {kLongPath, std::nullopt, "Table1"}}};
    const long budget = MidPageBudget(fixture, links);
    TempDir refs;
    const std::string old = refs.Copy(fixture, "old");
    const Bytes oldBytes = FileBytes(old);
    // The same database in another state: another of its links re-pointed.
    const std::string otherState = refs.Copy(fixture, "other");
    RewriteLinks(otherState, {{"table2", {kJapanese, std::nullopt, "table2"}}});
    const std::string otherDatabase = kFixtures + "linked/linkeeTest.accdb";  // of another length
    auto asNewFile = [](const std::string& from, const std::string& path) {
        PutBytes(path + ".restored", FileBytes(from));
        ASSERT_EQ(rename((path + ".restored").c_str(), path.c_str()), 0);
    };
    auto inPlace = [](const std::string& from, const std::string& path) { PutBytes(path, FileBytes(from)); };
    struct Case {
        const char* what;
        std::function<void(const std::string&, const std::string&)> replace;  // null: the file as the kill left it
        std::string from;
        bool applied;
    } cases[] = {
        {"a backup of another state restored as a new file", asNewFile, otherState, false},
        {"the old file restored as a new file", asNewFile, old, false},
        {"another database restored under its name", asNewFile, otherDatabase, false},
        {"a backup of another state copied over it", inPlace, otherState, false},
        {"another database copied over it", inPlace, otherDatabase, false},
        {"the old file copied over it", inPlace, old, true},
        {"nothing", nullptr, old, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.Copy(fixture, "front.mdb");
        ASSERT_TRUE(WIFSIGNALED(RewriteInChild(path, links, budget)));
        ASSERT_TRUE(fs::exists(JournalPath(path)));
        ASSERT_NE(FileBytes(path), oldBytes);
        Bytes journal = FileBytes(JournalPath(path));
        if (c.replace) c.replace(c.from, path);
        if (c.applied) {
            EXPECT_EQ(RecoveryError(path).first, 0);
            EXPECT_TRUE(FileBytes(path) == oldBytes);
            EXPECT_FALSE(fs::exists(JournalPath(path)));
            EXPECT_TRUE(KeptAside(path).empty());
        } else {
            ExpectKeptAside(path, FileBytes(c.from), journal);
        }
        // libmdb reads every table of the file as in the file put there.
        EXPECT_EQ(LibmdbTables(path), LibmdbTables(c.from));
    }
}

namespace {

// A journal in the layout of earlier versions: its header, each page's
// number and old bytes, and the checksum.
Bytes EarlierJournal(uint32_t pageSize, uint64_t fileSize, uint32_t number, const Bytes& page) {
    Bytes j = {'T', 'W', 'J', 'R', 'N', 'L', '0', '1'};
    j.resize(24);
    Put32(&j[8], pageSize);
    Put32(&j[12], 1);
    Put32(&j[16], uint32_t(fileSize));
    Put32(&j[20], uint32_t(fileSize >> 32));
    j.resize(28);
    Put32(&j[24], number);
    j.insert(j.end(), page.begin(), page.end());
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : j) {
        h ^= b;
        h *= 1099511628211ull;
    }
    for (int i = 0; i < 8; ++i) j.push_back(uint8_t(h >> (8 * i)));
    return j;
}

}  // namespace

// A journal of an earlier version names neither the file it was written for
// nor the new pages, so it is never applied: it is removed only where the
// file already holds every old page it records, and otherwise kept aside,
// as is a file in the journal's place that is no journal of ours.
TEST(AccessLinkRewrite, AnEarlierVersionsJournalIsNeverApplied) {
    TempDir dir;
    std::string path = dir.Copy("linked/linkerTestV2007.accdb", "front.accdb");
    const Bytes file = FileBytes(path);
    const uint32_t pageSize = 4096;
    Bytes page(file.begin() + 3 * pageSize, file.begin() + 4 * pageSize);
    Bytes changed = page;
    changed[100] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes journal;
        bool removed;
    } cases[] = {
        {"the file holds its old page", EarlierJournal(pageSize, file.size(), 3, page), true},
        {"the file holds another page", EarlierJournal(pageSize, file.size(), 3, changed), false},
        {"the file has another length", EarlierJournal(pageSize, file.size() - pageSize, 3, page), false},
        {"no journal of ours", Bytes{'n', 'o', 't', ' ', 'o', 'u', 'r', 's', '\n'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, bytes] : KeptAside(path)) fs::remove(name);
        PutBytes(JournalPath(path), c.journal);
        if (c.removed) {
            EXPECT_EQ(RecoveryError(path).first, 0);
            EXPECT_FALSE(fs::exists(JournalPath(path)));
            EXPECT_TRUE(KeptAside(path).empty());
            EXPECT_TRUE(FileBytes(path) == file);
        } else {
            ExpectKeptAside(path, file, c.journal);
        }
    }
}

// The journal lies beside the name the file is opened by, so a file with
// other names (hard links) is not rewritten: a journal left by a rewrite cut
// short through one name would not be seen through another, and a write
// made there would be undone by the next open through the first.
TEST(AccessLinkRewrite, AFileWithOtherNamesIsNotRewritten) {
    TempDir dir;
    const std::string fixture = "linked/linkerTestV2007.accdb";
    std::string path = dir.Copy(fixture, "front.accdb");
    std::string second = dir.Path() + "/second.accdb";
    const Bytes oldBytes = FileBytes(path);
    const std::vector<LinkChange> first = {{"Table2", {kLongPath, std::nullopt, "Table1"}}};
    const std::vector<LinkChange> later = {{"Table2", {kJapanese, std::nullopt, "Table2"}}};
    // Cut short through its only name, then given a second one.
    ASSERT_TRUE(WIFSIGNALED(RewriteInChild(path, first, MidPageBudget(fixture, first))));
    ASSERT_TRUE(fs::exists(JournalPath(path)));
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    Bytes left = FileBytes(path);
    for (const std::string& name : {second, path}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf([&] { RewriteLinks(name, later); }), jet::kErrReadOnly);
        EXPECT_FALSE(fs::exists(JournalPath(second)));
        if (name == second) {
            EXPECT_TRUE(FileBytes(path) == left);
        }
    }
    // The rewrite through the first name rolled its journal back first.
    EXPECT_FALSE(fs::exists(JournalPath(path)));
    EXPECT_TRUE(FileBytes(path) == oldBytes);
    // With one name again, the file is rewritten as ever.
    ASSERT_EQ(unlink(second.c_str()), 0);
    Snapshot before = Take(dir.Copy(fixture, "copy.accdb"));
    stat(path.c_str(), &before.st);
    RewriteLinks(path, later);
    EXPECT_FALSE(fs::exists(JournalPath(path)));
    ExpectRewritten(before, Take(path), "Table2", later[0].values);
}

// Damaged files: bytes flipped at random in the pages the rewrite reads give
// a clear error with the file unchanged, or a rewrite that both readers see;
// never a crash or a half-written file.
TEST(AccessLinkRewrite, DamagedFilesAreRefusedUnchanged) {
    TempDir dir;
    const LinkValues v{kLongPath, std::string(";PWD=x"), "T"};
    std::mt19937 random(777);
    int refused = 0;
    // The last one moves its row to another page behind an overflow pointer.
    const KillCase cases[] = {
        {"linked/ucanaccess_linked.mdb", {{"Table1", v}}},
        {"linked/linkerTestV2007.accdb", {{"Table2", v}}},
        {kManyCataloguePages, {{"Ordrar", {kLongPath, std::nullopt, "dbo.Ordrar_" + std::string(60, 'w')}}}, "Ordrar"},
    };
    for (const KillCase& c : cases) {
        std::string clean = CopyFor(dir, c, "clean");
        // The pages a rewrite reads: the catalogue's definition, usage map,
        // data pages and long-value pages.
        std::vector<uint32_t> pages = {2};
        std::set<uint32_t> own;
        {
            int fd = open(clean.c_str(), O_RDONLY);
            Pager f(fd, clean);
            for (uint32_t n = 3; n < f.PageCount(); ++n) {
                Page p = f.Read(n);
                if (p[0] == kPageData && (Get32(&p[4]) == 2 || DataPageView(p, f.Format()).IsLongValue())) {
                    pages.push_back(n);
                }
            }
            // The pages a rewrite may change: MSysObjects' data pages and the
            // long-value pages its columns list.
            TableDef cat = ReadTableDef(f, kCatalogTableDefPage);
            for (uint32_t n : ReadUsageMap(f, cat.usageMap)) own.insert(n);
            for (const Column& col : cat.columns) {
                if (col.longValueMap == 0) continue;
                for (uint32_t n : ReadUsageMap(f, col.longValueMap)) own.insert(n);
            }
            close(fd);
        }
        for (int i = 0; i < 100; ++i) {
            std::string path = CopyFor(dir, c, "front");
            Bytes b = FileBytes(path);
            int flips = 1 + int(random() % 3);
            for (int k = 0; k < flips; ++k) {
                uint32_t page = pages[random() % pages.size()];
                // Mostly the page's header and offset table, where damage matters most.
                size_t at = page * 4096 + (random() % 2 ? random() % 64 : random() % 4096);
                b[at] ^= uint8_t(1 + random() % 255);
            }
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
            long error = ErrorOf([&] { RewriteLinks(path, c.links); });
            EXPECT_FALSE(fs::exists(JournalPath(path)));
            if (error != 0) {
                ++refused;
                EXPECT_EQ(FileBytes(path), b) << "attempt " << i << " error " << error;
                continue;
            }
            Bytes a = FileBytes(path);
            for (size_t off = 0; off < a.size(); off += 4096) {
                if (!std::equal(a.begin() + long(off), a.begin() + long(off + 4096), b.begin() + long(off))) {
                    EXPECT_TRUE(own.count(uint32_t(off / 4096))) << "attempt " << i << " changed page " << off / 4096;
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}
