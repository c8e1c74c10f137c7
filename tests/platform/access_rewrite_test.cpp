// The page model and the in-place link rewriter on copies of real database
// files. Every rewrite is read back by two independent readers: the page
// model and Debian's mdbtools (mdb-export, mdb-tables).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/jet/access/journal.h"
#include "platform/jet/access/link_rewrite.h"
#include "platform/jet/access/page_table.h"
#include "platform/jet/access/page_value.h"
#include "platform/jet/jet_error.h"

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

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// RFC 4180 records as mdb-export writes them.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(field), field.clear();
        } else if (c == '\n') {
            row.push_back(field), field.clear();
            rows.push_back(row), row.clear();
        } else {
            field += c;
        }
    }
    (void)any;
    if (!field.empty() || !row.empty()) row.push_back(field), rows.push_back(row);
    return rows;
}

// libmdb's view of MSysObjects: header, then rows.
std::vector<std::vector<std::string>> LibmdbCatalog(const std::string& path) {
    return ParseCsv(Run("mdb-export -D '%F %T' -b hex '" + path + "' MSysObjects"));
}

// libmdb's export of every table it lists, system tables included.
std::map<std::string, std::string> LibmdbTables(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string names = Run("mdb-tables -1 -S '" + path + "'");
    size_t at = 0;
    while (at < names.size()) {
        size_t nl = names.find('\n', at);
        std::string name = names.substr(at, nl - at);
        at = nl == std::string::npos ? names.size() : nl + 1;
        if (name.empty() || name == "MSysObjects") continue;
        out[name] = Run("mdb-export -D '%F %T' -b hex '" + path + "' '" + name + "' 2>&1");
    }
    return out;
}

// The page model's view of one MSysObjects row.
struct CatalogRow {
    RowPointer place;
    Bytes bytes;
    int32_t id = 0;
    std::string name;
    int type = 0;
    std::optional<std::string> database, connect, foreign;
};

std::optional<std::string> OptText(const PageFile& f, const RowImage& r, const Column& c, bool memo) {
    std::optional<Bytes> v = r.Value(c);
    if (!v) return std::nullopt;
    Bytes text = memo ? ReadLongValue(f, *v) : *v;
    if (f.Format().IsJet3()) return std::string(text.begin(), text.end());
    return DecodeText(text);
}

std::vector<CatalogRow> OurCatalog(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    PageFile f(fd, path);
    TableDef t = ReadTableDef(f, kCatalogTableDefPage);
    std::vector<CatalogRow> out;
    for (StoredRow& s : ReadTableRows(f, t)) {
        RowImage r = CrackRow(s.bytes, f.Format(), path);
        CatalogRow c;
        c.place = s.place;
        c.bytes = s.bytes;
        c.id = int32_t(Get32(r.Value(*t.Find("Id"))->data()));
        c.name = *OptText(f, r, *t.Find("Name"), false);
        c.type = int16_t(Get16(r.Value(*t.Find("Type"))->data()));
        c.database = OptText(f, r, *t.Find("Database"), true);
        c.connect = OptText(f, r, *t.Find("Connect"), true);
        c.foreign = OptText(f, r, *t.Find("ForeignName"), false);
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

std::string Mdbx(const std::string& s) { return s; }

}  // namespace

// The page model's reading of MSysObjects agrees with libmdb's on every
// fixture: ids, names, types and the link columns, inline and on
// long-value pages, Jet 3 included.
TEST(AccessPageModel, ReadsTheCatalogueAsLibmdbDoes) {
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
        for (const CatalogRow& r : ours) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(byId.count(r.id));
            const auto& t = byId[r.id];
            EXPECT_EQ(r.name, t[2]);
            EXPECT_EQ(std::to_string(r.type), t[3]);
            EXPECT_EQ(r.database.value_or(""), t[8]);
            EXPECT_EQ(r.connect.value_or(""), t[9]);
            EXPECT_EQ(r.foreign.value_or(""), t[10]);
        }
    }
}

// Every data and long-value page of every fixture keeps the layout the
// rewriter relies on; the deleted and overflow flags occur where expected.
TEST(AccessPageModel, DataPagesKeepTheirInvariants) {
    std::map<std::string, std::pair<int, int>> flags;
    for (const char* fixture : kAllFixtures) {
        SCOPED_TRACE(fixture);
        std::string path = kFixtures + fixture;
        int fd = open(path.c_str(), O_RDONLY);
        PageFile f(fd, path);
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
