// The rows of real Jet 4/ACE tables without indexes written through
// TableWriter on copies of real files (made by Access, and by the
// access-oracle tool), committed through the pager, then read back by our
// reader, by mdb-export and, where the tool is there, by access-oracle.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/jet/pages/journal.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/pages/table_write.h"
#include "platform/jet/seam/jet_error.h"

namespace fs = std::filesystem;
using namespace jet::access;

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard output of a program (no shell); "failed" when it fails.
std::string RunTool(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return "failed";
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "failed";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The access-oracle tool of the workplace, when it is there.
std::string Oracle() {
    if (const char* env = getenv("TARNWICK_ACCESS_ORACLE")) return env;
    for (const char* up : {"/../shared", "/../../shared"}) {
        std::string path = std::string(TARNWICK_SOURCE_DIR) + up + "/tools/access-oracle/access-oracle";
        if (fs::exists(path)) return path;
    }
    return {};
}

long ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const jet::JetError& e) {
        return e.Number();
    }
    return 0;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/table_write_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(dir_); }
    std::string Copy(const std::string& fixture) const {
        std::string path = dir_ + "/" + fs::path(fixture).filename().string();
        fs::copy_file(kFixtures + fixture, path, fs::copy_options::overwrite_existing);
        return path;
    }

private:
    std::string dir_;
};

// The definition of the table `name`, found through the catalogue.
TableDef FindTable(const Pager& pager, const std::string& name) {
    const TableDef catalogue = ReadTableDef(pager, kCatalogTableDefPage);
    for (const StoredRow& r : ReadTableRows(pager, catalogue)) {
        RowImage img = CrackRow(r.bytes, catalogue, pager.Format(), pager.Path());
        std::optional<Bytes> n = img.Value(*catalogue.Find("Name"));
        std::optional<Bytes> id = img.Value(*catalogue.Find("Id"));
        std::optional<Bytes> type = img.Value(*catalogue.Find("Type"));
        if (n && id && type && Get16(type->data()) == 1 && DecodeText(*n) == name) {
            return ReadTableDef(pager, Get32(id->data()) & 0xFFFFFF);
        }
    }
    ADD_FAILURE() << "no table " << name;
    return {};
}

bool IsLong(const Column& c) { return c.type == kColMemo || c.type == kColOle; }

// Every live row of the table as our reader reads it, long values whole.
std::vector<StoredValues> ReadAll(const Pager& pager, const TableDef& def) {
    std::vector<StoredValues> rows;
    for (const StoredRow& r : ReadTableRows(pager, def)) {
        StoredValues v = RowValues(def, CrackRow(r.bytes, def, pager.Format(), pager.Path()));
        for (size_t i = 0; i < v.size(); ++i) {
            if (IsLong(def.columns[i]) && v[i]) v[i] = ReadLongValue(pager, *v[i]);
        }
        rows.push_back(v);
    }
    return rows;
}

// A reader of the file at `path`.
std::unique_ptr<Pager> Reader(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return std::make_unique<Pager>(fd, path, true);
}

Bytes Le(uint64_t v, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
    return b;
}
Bytes Dbl(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

// Values for the table's columns by name (the others NULL).
StoredValues Values(const TableDef& def, const std::map<std::string, std::optional<Bytes>>& byName) {
    StoredValues v(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        auto it = byName.find(def.columns[i].name);
        if (it != byName.end()) v[i] = it->second;
        else if (def.columns[i].type == kColBool) v[i] = Bytes{0};
    }
    return v;
}

Bytes Text(const TableDef& def, const std::string& column, const std::string& s) {
    return EncodeText(s, def.Find(column)->compressedText);
}

uint32_t TdefField(const Pager& pager, const TableDef& def, size_t at) { return Get32(&pager.Read(def.page)[at]); }

// A row of the fixtures' table Notes (Name Text, Qty Long, Small Integer,
// Price Double, Amount Currency, At Date, Flag Yes/No, Note Memo, Blob OLE,
// Id GUID), numbered n, and the line access-oracle exports for it.
StoredValues NoteRow(const TableDef& def, int n, const std::optional<Bytes>& note = std::nullopt) {
    return Values(def, {{"Name", Text(def, "Name", "row " + std::to_string(n))},
                        {"Qty", Le(uint32_t(n), 4)},
                        {"Small", Le(uint16_t(n % 100), 2)},
                        {"Price", Dbl(n + 0.5)},
                        {"Amount", Le(uint64_t(n) * 10000, 8)},
                        {"Flag", Bytes{uint8_t(n % 2)}},
                        {"Note", note}});
}
std::string NoteLine(int n, const std::string& note = "") {
    return "row " + std::to_string(n) + "\t" + std::to_string(n) + "\t" + std::to_string(n % 100) + "\t" +
           std::to_string(n) + ".5\t" + std::to_string(n) + ".0000\t\t" + (n % 2 ? "true" : "false") + "\t" + note +
           "\t\t";
}

}  // namespace

// New rows land on the table's last page with room, then on pages appended
// for them (listed in the table's maps); the definition's row count follows.
// Our reader, mdb-export and access-oracle read them all after the commit,
// the old rows unchanged and first, on tables Access made (inline maps) and
// tables access-oracle made (a reference map of owned pages), Jet 4 and ACE.
TEST(TableWriter, InsertedRowsAreReadBackEverywhere) {
    struct Case {
        const char* fixture;
        const char* table;
        bool notes;  // the Notes table of the made files, else two Text columns
    };
    const Case cases[] = {
        {"jet4/delTestV2000.mdb", "Table", false},
        {"jet4/overflowTestV2000.mdb", "Table1", false},
        {"made/writeRowsV2003.mdb", "Notes", true},
        {"made/writeRowsV2010.accdb", "Notes", true},
    };
    const int kRows = 400;  // several pages' worth
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        std::string path = dir.Copy(c.fixture);
        const std::vector<std::string> exported = Lines(RunTool({"mdb-export", path, c.table}));
        std::vector<StoredValues> expected;
        uint32_t storedPages = 0, rowCount = 0;
        {
            Pager writer(Pager::LockForWriting(path), path);
            TableDef def = FindTable(writer, c.table);
            ASSERT_TRUE(def.indexes.empty());
            expected = ReadAll(writer, def);
            storedPages = writer.PageCount();
            rowCount = TdefField(writer, def, 16);
            PageSpace space(writer);
            TableWriter table(space, def, c.table);
            std::set<uint32_t> pages;
            for (int n = 0; n < kRows; ++n) {
                StoredValues v = c.notes ? NoteRow(def, n)
                                         : Values(def, {{def.columns[0].name, Text(def, def.columns[0].name, "row " + std::to_string(n))},
                                                        {def.columns[1].name, Text(def, def.columns[1].name, std::string(40, char('a' + n % 26)))}});
                RowPointer at = table.Insert(v);
                EXPECT_EQ(table.Read(at), v);
                pages.insert(at.page);
                expected.push_back(v);
            }
            EXPECT_GT(writer.PageCount(), storedPages) << "pages appended for the rows";
            EXPECT_GT(pages.size(), 3u);
            writer.Commit();
        }
        auto reader = Reader(path);
        TableDef def = FindTable(*reader, c.table);
        EXPECT_EQ(ReadAll(*reader, def), expected);
        EXPECT_EQ(TdefField(*reader, def, 16), rowCount + kRows);
        std::vector<std::string> now = Lines(RunTool({"mdb-export", path, c.table}));
        ASSERT_EQ(now.size(), exported.size() + kRows);
        EXPECT_TRUE(std::equal(exported.begin(), exported.end(), now.begin()));
        if (!c.notes) {
            EXPECT_EQ(now.back().substr(0, 52), "\"row 399\",\"" + std::string(40, char('a' + 399 % 26)) + "\"");
        }
        if (c.notes && !Oracle().empty()) {
            std::vector<std::string> lines = Lines(RunTool({Oracle(), "export", path, c.table}));
            ASSERT_EQ(lines.size(), size_t(2 + kRows));
            for (int n = 0; n < kRows; ++n) EXPECT_EQ(lines[size_t(2 + n)], NoteLine(n));
        }
    }
    if (Oracle().empty()) GTEST_SKIP() << "access-oracle is not here: rows checked by our reader and mdb-export only";
}

// A change that fails (a row larger than a page takes: 3047) leaves the
// overlay as it was; a rollback to a mark, or Discard, takes back rows,
// pages and counts, and what is then committed leaves the file
// byte-identical.
TEST(TableWriter, FailedOrRolledBackChangesLeaveTheFileAsItWas) {
    TempDir dir;
    std::string path = dir.Copy("made/writeRowsV2010.accdb");
    const Bytes original = FileBytes(path);
    {
        Pager writer(Pager::LockForWriting(path), path);
        TableDef def = FindTable(writer, "Notes");
        PageSpace space(writer);
        TableWriter table(space, def, "Notes");
        size_t mark = writer.Mark();
        for (int n = 0; n < 300; ++n) table.Insert(NoteRow(def, n, Bytes(n % 3 ? 10 : 5000, 'x')));
        table.NextAutoNumber();
        EXPECT_GT(writer.PageCount(), writer.StoredPageCount());
        writer.RollbackTo(mark);
        EXPECT_EQ(writer.PageCount(), writer.StoredPageCount());
        EXPECT_TRUE(writer.Overlay().empty());

        table.Insert(NoteRow(def, 1));
        const std::map<uint32_t, Page> before = writer.Overlay();
        StoredValues huge = NoteRow(def, 2);
        huge[0] = Bytes(kMaxRowSize, 'y');
        EXPECT_EQ(ErrorOf([&] { table.Insert(huge); }), jet::kErrRecordTooLarge);
        EXPECT_EQ(writer.Overlay(), before);
        writer.Discard();
        writer.Commit();
    }
    EXPECT_EQ(FileBytes(path), original);
}
