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
#include "tests/support/access_oracle.h"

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
std::string Oracle() { return AccessOracle(); }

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
            EXPECT_NE(RunTool({Oracle(), "check", path}), "failed") << "the system tables' indexes";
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

namespace {

// The row field of column `column` in the row at `slot`, as stored.
Bytes StoredField(const Pager& pager, const TableDef& def, RowPointer slot, const std::string& column) {
    for (const StoredRow& r : ReadTableRows(pager, def)) {
        if (r.slot == slot) return *CrackRow(r.bytes, def, pager.Format(), pager.Path()).Value(*def.Find(column));
    }
    ADD_FAILURE() << "no row at " << slot.page << ":" << int(slot.slot);
    return {};
}

Bytes Pattern(size_t size, int seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + size_t(seed));
    return b;
}

}  // namespace

// A long value stays in the row up to 64 bytes while the row has room, goes
// into one record up to 4076 bytes, and into a chain above that; its records
// lie on the column's own long-value pages (new ones joining its maps). Read
// back whole by our reader, and the memo text by mdb-export and access-oracle.
TEST(TableWriter, LongValuesInlineInOneRecordOrChained) {
    struct Size {
        size_t bytes;
        uint8_t kind;
        size_t nameBytes;  // a long name leaves no room in the row for a short value
    };
    const Size sizes[] = {{0, kLongValueInline, 8},       {64, kLongValueInline, 8},  {65, kLongValueSingle, 8},
                          {64, kLongValueSingle, 3950},   {4076, kLongValueSingle, 8}, {4077, kLongValueChain, 8},
                          {30000, kLongValueChain, 8}};
    for (const char* fixture : {"made/writeRowsV2003.mdb", "made/writeRowsV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        std::string path = dir.Copy(fixture);
        std::vector<RowPointer> at;
        std::vector<StoredValues> written;
        std::vector<std::string> notes;
        {
            Pager writer(Pager::LockForWriting(path), path);
            TableDef def = FindTable(writer, "Notes");
            const Column& blob = *def.Find("Blob");
            const size_t ownedBefore = ReadUsageMap(writer, blob.longValueMap).size();
            PageSpace space(writer);
            TableWriter table(space, def, "Notes");
            for (size_t i = 0; i < std::size(sizes); ++i) {
                SCOPED_TRACE(sizes[i].bytes);
                StoredValues v = NoteRow(def, int(i));
                v[0] = Bytes(sizes[i].nameBytes, 'n');
                notes.push_back(std::string(sizes[i].bytes / 2, char('a' + i)));
                v[size_t(def.Find("Note") - def.columns.data())] = Text(def, "Note", notes.back());
                v[size_t(&blob - def.columns.data())] = Pattern(sizes[i].bytes, int(i));
                at.push_back(table.Insert(v));
                written.push_back(v);
                EXPECT_EQ(table.Read(at.back()), v);
                LongValueField field = ParseLongValueField(StoredField(writer, def, at.back(), "Blob"), path);
                EXPECT_EQ(field.kind, sizes[i].kind);
                EXPECT_EQ(field.length, sizes[i].bytes);
                if (field.kind != kLongValueInline) {
                    const std::vector<uint32_t> owned = ReadUsageMap(writer, blob.longValueMap);
                    EXPECT_TRUE(std::count(owned.begin(), owned.end(), field.first.page));
                }
            }
            EXPECT_GT(ReadUsageMap(writer, blob.longValueMap).size(), ownedBefore + 5) << "long-value pages added";
            writer.Commit();
        }
        auto reader = Reader(path);
        TableDef def = FindTable(*reader, "Notes");
        std::vector<StoredValues> rows = ReadAll(*reader, def);
        ASSERT_EQ(rows.size(), 2 + written.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), rows.begin() + 2));
        std::string exported = RunTool({"mdb-export", path, "Notes"});
        for (const std::string& note : notes) EXPECT_NE(exported.find("\"" + note + "\""), std::string::npos);
        if (!Oracle().empty()) {
            std::vector<std::string> lines = Lines(RunTool({Oracle(), "export", path, "Notes"}));
            ASSERT_EQ(lines.size(), 2 + written.size());
            for (size_t i = 0; i < notes.size(); ++i) {
                EXPECT_NE(lines[2 + i].find("\t" + notes[i] + "\t"), std::string::npos) << i;
            }
        }
    }
}

// An update no longer than the row is written in place, padded to the old
// length (the page's free space unchanged); a longer one moves the row
// behind an overflow pointer (the slot flagged 0x4000, the new place 0x8000)
// and a further one re-points it (the place left flagged deleted); the row keeps its address throughout, an
// unchanged long value keeps its record, and every reader sees the row once.
TEST(TableWriter, UpdatesInPlaceOrBehindAnOverflowPointer) {
    for (const char* fixture : {"jet4/delTestV2000.mdb", "made/writeRowsV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        std::string path = dir.Copy(fixture);
        bool notes = std::string(fixture).find("writeRows") != std::string::npos;
        const std::string name = notes ? "Notes" : "Table";
        std::vector<StoredValues> expected;
        RowPointer slot;
        {
            Pager writer(Pager::LockForWriting(path), path);
            TableDef def = FindTable(writer, name);
            PageSpace space(writer);
            TableWriter table(space, def, name);
            auto row = [&](size_t size, char fill) {
                StoredValues v = notes ? NoteRow(def, 7, Pattern(5000, 1)) : Values(def, {});
                v[notes ? 0 : 1] = Text(def, def.columns[notes ? 0 : 1].name, std::string(size, fill));
                return v;
            };
            for (int n = 0; n < 3; ++n) table.Insert(row(10, char('p' + n)));  // neighbours
            slot = table.Insert(row(30, 'a'));
            table.Insert(row(10, 's'));
            const Bytes memo = notes ? StoredField(writer, def, slot, "Note") : Bytes();
            auto slotWord = [&](RowPointer at) { return DataPageView(writer.Read(at.page), writer.Format()).SlotWord(at.slot); };
            auto freeSpace = [&] { return DataPageView(writer.Read(slot.page), writer.Format()).FreeSpace(); };

            const uint16_t free = freeSpace();
            const size_t length = ReadRowBytes(writer, slot).size();
            table.Update(slot, row(12, 'b'));
            EXPECT_EQ(table.Read(slot), row(12, 'b'));
            EXPECT_EQ(ReadRowBytes(writer, slot).size(), length);
            EXPECT_EQ(freeSpace(), free);

            std::optional<RowPointer> left;
            for (size_t size : {50, 55}) {  // longer, then longer again
                table.Update(slot, row(size, 'c'));
                EXPECT_EQ(table.Read(slot), row(size, 'c'));
                EXPECT_EQ(slotWord(slot) & (kOverflowRow | kDeletedRow), kOverflowRow);
                Page page = writer.Read(slot.page);
                RowPointer to = RowPointer::FromWord(Get32(&page[DataPageView(page, writer.Format()).Start(slot.slot)]));
                EXPECT_EQ(slotWord(to) & (kOverflowRow | kDeletedRow), kDeletedRow);
                if (left) {
                    EXPECT_EQ(slotWord(*left) & (kOverflowRow | kDeletedRow), kOverflowRow | kDeletedRow);
                }
                left = to;
            }
            table.Update(slot, row(40, 'd'));  // fits where the row now is
            EXPECT_EQ(table.Read(slot), row(40, 'd'));
            if (notes) {
                EXPECT_EQ(StoredField(writer, def, slot, "Note"), memo) << "the memo's field kept";
            }

            expected = ReadAll(writer, def);
            EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [&](const StoredValues& v) { return v == row(40, 'd'); }), 1);
            writer.Commit();
        }
        auto reader = Reader(path);
        TableDef def = FindTable(*reader, name);
        EXPECT_EQ(ReadAll(*reader, def), expected);
        std::vector<std::string> lines = Lines(RunTool({"mdb-export", path, name}));
        ASSERT_EQ(lines.size(), expected.size() + 1);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                      return l.find("\"" + std::string(40, 'd') + "\"") != std::string::npos;
                  }), 1);
        if (notes && !Oracle().empty()) {
            std::string text = RunTool({Oracle(), "export", path, name});
            EXPECT_NE(text.find(std::string(40, 'd') + "\t7\t"), std::string::npos);
        }
    }
}

// A deleted row is flagged 0x8000|0x4000 on its slot (an overflow row's
// place too) and the definition's row count drops; no reader
// lists it, and it cannot be read, changed or deleted again (3167).
TEST(TableWriter, DeletedRowsAreSkipped) {
    TempDir dir;
    std::string path = dir.Copy("made/writeRowsV2003.mdb");
    std::vector<std::string> kept;
    {
        Pager writer(Pager::LockForWriting(path), path);
        TableDef def = FindTable(writer, "Notes");
        PageSpace space(writer);
        TableWriter table(space, def, "Notes");
        const uint32_t count = TdefField(writer, def, 16);
        std::vector<RowPointer> at;
        for (int n = 0; n < 6; ++n) at.push_back(table.Insert(NoteRow(def, n)));
        StoredValues longer = NoteRow(def, 3);
        longer[0] = Text(def, "Name", std::string(200, 'z'));
        table.Update(at[3], longer);  // now behind a pointer
        for (int n : {1, 3, 4}) table.Delete(at[size_t(n)]);
        EXPECT_EQ(DataPageView(writer.Read(at[1].page), writer.Format()).SlotWord(at[1].slot) & 0xC000, 0xC000);
        EXPECT_EQ(TdefField(writer, def, 16), count + 3);
        EXPECT_EQ(ErrorOf([&] { table.Delete(at[1]); }), jet::kErrRecordDeleted);
        EXPECT_EQ(ErrorOf([&] { table.Update(at[3], NoteRow(def, 3)); }), jet::kErrRecordDeleted);
        EXPECT_EQ(ErrorOf([&] { table.Read(at[4]); }), jet::kErrRecordDeleted);
        writer.Commit();
    }
    auto reader = Reader(path);
    TableDef def = FindTable(*reader, "Notes");
    std::vector<StoredValues> rows = ReadAll(*reader, def);
    ASSERT_EQ(rows.size(), 2u + 3u);
    for (int n : {0, 2, 5}) EXPECT_TRUE(std::count(rows.begin(), rows.end(), NoteRow(def, n)));
    std::string exported = RunTool({"mdb-export", path, "Notes"});
    EXPECT_EQ(Lines(exported).size(), 1u + 2u + 3u) << exported;
    if (!Oracle().empty()) {
        std::vector<std::string> lines = Lines(RunTool({Oracle(), "export", path, "Notes"}));
        EXPECT_EQ(lines, (std::vector<std::string>{lines[0], lines[1], NoteLine(0), NoteLine(2), NoteLine(5)}));
    }
}

// AutoNumber: each value handed out is the stored last one plus one, and is
// stored; raising moves the last value up only; the row count is kept.
TEST(TableWriter, AutoNumberAndRowCount) {
    TempDir dir;
    std::string path = dir.Copy("jet4/delTestV2000.mdb");
    uint32_t last = 0, count = 0;
    {
        Pager writer(Pager::LockForWriting(path), path);
        TableDef def = FindTable(writer, "Table");
        last = TdefField(writer, def, 20);
        count = TdefField(writer, def, 16);
        PageSpace space(writer);
        TableWriter table(space, def, "Table");
        EXPECT_EQ(table.NextAutoNumber(), int32_t(last + 1));
        EXPECT_EQ(table.NextAutoNumber(), int32_t(last + 2));
        table.RaiseAutoNumber(int32_t(last + 100));
        table.RaiseAutoNumber(int32_t(last + 5));
        EXPECT_EQ(table.NextAutoNumber(), int32_t(last + 101));
        RowPointer a = table.Insert(Values(def, {}));
        table.Insert(Values(def, {}));
        table.Delete(a);
        writer.Commit();
    }
    auto reader = Reader(path);
    TableDef def = FindTable(*reader, "Table");
    EXPECT_EQ(TdefField(*reader, def, 20), last + 101);
    EXPECT_EQ(TdefField(*reader, def, 16), count + 1);
}

namespace {

// The global usage map's record (page 1, slot 0) as stored.
Bytes GlobalMap(const Pager& pager) { return ReadRowBytes(pager, RowPointer{1, 0}); }

}  // namespace

// Pages taken past the global map's inline window move it forward (the
// file's pages in it used, the rest free); a table's inline map moves its
// window when its pages still fit one, else becomes a reference map of the
// same length; adding, removing and asking agree; the table reads back
// whole everywhere.
TEST(PageSpace, MapsMoveTheirWindowOrBecomeReferences) {
    TempDir dir;
    std::string path = dir.Copy("jet4/delTestV2000.mdb");
    std::vector<StoredValues> expected;
    {
        Pager writer(Pager::LockForWriting(path), path);
        TableDef def = FindTable(writer, "Table");
        PageSpace space(writer);
        ASSERT_EQ(GlobalMap(writer)[0], 0);
        ASSERT_EQ(Get32(&GlobalMap(writer)[1]), 0u);
        const Bytes ownedBefore = ReadRowBytes(writer, RowPointer::FromWord(def.usageMap));
        const std::vector<uint32_t> ownedPages = ReadUsageMap(writer, def.usageMap);
        ASSERT_EQ(ownedBefore[0], 0) << "Access made it inline";
        for (int i = 0; i < 600; ++i) space.Allocate(Page(writer.PageSize(), 0));

        const Bytes global = GlobalMap(writer);
        const uint32_t start = Get32(&global[1]), count = writer.PageCount();
        EXPECT_EQ(global[0], 0);
        EXPECT_GT(start, 0u);
        EXPECT_EQ(start % 8, 0u);
        for (uint32_t i = 0; i < (global.size() - 5) * 8; ++i) {
            bool free = global[5 + i / 8] & (1u << (i % 8));
            ASSERT_EQ(free, start + i >= count) << "page " << start + i;
        }

        TableWriter table(space, def, "Table");
        expected = ReadAll(writer, def);
        RowPointer at;
        do {
            StoredValues v = Values(def, {{"a", Text(def, "a", "row " + std::to_string(expected.size()))}});
            at = table.Insert(v);
            expected.push_back(v);
        } while (at.page < count - 1);
        const Bytes owned = ReadRowBytes(writer, RowPointer::FromWord(def.usageMap));
        EXPECT_EQ(owned[0], 1) << "promoted to a reference map";
        EXPECT_EQ(owned.size(), ownedBefore.size());
        std::vector<uint32_t> listed = ownedPages;
        listed.push_back(at.page);
        EXPECT_EQ(ReadUsageMap(writer, def.usageMap), listed);
        const Bytes free = ReadRowBytes(writer, RowPointer::FromWord(def.freeSpaceMap));
        EXPECT_EQ(free[0], 0) << "its pages fit one window";
        EXPECT_GT(Get32(&free[1]), 0u) << "the window moved";
        EXPECT_TRUE(space.MapHas(def.freeSpaceMap, at.page));

        // Adding, removing and asking, on both kinds of map.
        for (uint32_t map : {def.usageMap, def.freeSpaceMap}) {
            space.MapRemove(map, at.page);
            EXPECT_FALSE(space.MapHas(map, at.page));
            space.MapAdd(map, at.page);
            EXPECT_TRUE(space.MapHas(map, at.page));
        }
        const uint32_t below = at.page - 300;  // below its window, within reach of one
        space.MapAdd(def.freeSpaceMap, below);
        EXPECT_TRUE(space.MapHas(def.freeSpaceMap, below));
        EXPECT_TRUE(space.MapHas(def.freeSpaceMap, at.page));
        EXPECT_EQ(ReadRowBytes(writer, RowPointer::FromWord(def.freeSpaceMap))[0], 0);
        EXPECT_EQ(Get32(&ReadRowBytes(writer, RowPointer::FromWord(def.freeSpaceMap))[1]), below & ~7u);
        space.MapRemove(def.freeSpaceMap, below);
        writer.Commit();
    }
    auto reader = Reader(path);
    TableDef def = FindTable(*reader, "Table");
    EXPECT_EQ(ReadAll(*reader, def), expected);
    EXPECT_EQ(Lines(RunTool({"mdb-export", path, "Table"})).size(), expected.size() + 1);
    if (!Oracle().empty()) {
        EXPECT_EQ(Lines(RunTool({Oracle(), "export", path, "Table"})).size(), expected.size());
    }
}

// A global map kept as a reference map: the page taken gets a map page of
// its own when none stands for it yet (the file's pages on it used, the
// others free, the map page itself used), and a freed page is marked free.
TEST(PageSpace, AReferenceGlobalMapGetsItsMapPagesAsNeeded) {
    TempDir dir;
    std::string path = dir.Copy("jet4/delTestV2000.mdb");
    Pager writer(Pager::LockForWriting(path), path);
    {
        // The record made a reference map with no map page yet.
        Page one = writer.Read(1);
        DataPageView v(one, writer.Format());
        std::fill(one.begin() + v.Start(0), one.begin() + v.End(0), 0);
        one[v.Start(0)] = 1;
        writer.Put(1, one);
    }
    PageSpace space(writer);
    const uint32_t page = space.Allocate(Page(writer.PageSize(), 0x11));
    const uint32_t mapPage = Get32(&GlobalMap(writer)[1]);
    EXPECT_EQ(mapPage, page + 1);
    Page bits = writer.Read(mapPage);
    EXPECT_EQ(bits[0], 0x05);
    for (uint32_t p = 0; p < writer.PageCount() + 10; ++p) {
        ASSERT_EQ(bool(bits[4 + p / 8] & (1u << (p % 8))), p >= writer.PageCount()) << "page " << p;
    }
    space.Free(page);
    EXPECT_TRUE(writer.Read(mapPage)[4 + page / 8] & (1u << (page % 8)));
    EXPECT_EQ(Get32(writer.Read(page).data()), 0u);
}

namespace {

// Inserts rows with long values and commits in a child that kills itself
// once `budget` bytes are written (negative: never). Returns its status.
int InsertInChild(const std::string& path, long budget) {
    pid_t child = fork();
    if (child == 0) {
        test_hooks::KillAfterBytes(budget);
        try {
            Pager writer(Pager::LockForWriting(path), path);
            TableDef def = FindTable(writer, "Notes");
            PageSpace space(writer);
            TableWriter table(space, def, "Notes");
            for (int n = 0; n < 60; ++n) table.Insert(NoteRow(def, n, Bytes(n % 10 ? 20 : 9000, 'm')));
            writer.Commit();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

// A kill at any point of a commit of new rows, pages appended included,
// leaves the old file once recovered; one not killed, the new file.
TEST(TableWriter, AKilledCommitLeavesTheOldFileOrTheNew) {
    TempDir dir;
    std::string ref = dir.Copy("made/writeRowsV2003.mdb");
    const Bytes oldBytes = FileBytes(ref);
    ASSERT_EQ(WEXITSTATUS(InsertInChild(ref, -1)), 0);
    const Bytes newBytes = FileBytes(ref);
    ASSERT_GT(newBytes.size(), oldBytes.size());
    const long total = long(newBytes.size() - oldBytes.size()) * 3;  // about the journal and the pages
    for (long budget : {0L, 4096L, total / 3, total / 2, total - 10}) {
        SCOPED_TRACE("killed after " + std::to_string(budget) + " bytes");
        std::string path = dir.Copy("made/writeRowsV2003.mdb");
        int status = InsertInChild(path, budget);
        if (budget <= 4096) {
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        Pager::RecoverIfNeeded(path);
        EXPECT_FALSE(fs::exists(JournalPath(path)));
        Bytes now = FileBytes(path);
        EXPECT_TRUE(now == (WIFSIGNALED(status) ? oldBytes : newBytes));
        ASSERT_EQ(WEXITSTATUS(InsertInChild(path, -1)), 0);
        EXPECT_TRUE(FileBytes(path) == newBytes);
    }
}

// The row layout as Access writes it: every row of every table of these
// files (system tables included), rebuilt from its values, is byte for byte
// the row stored there.
TEST(RowBuild, RowsRebuiltFromTheirValuesAreTheRowsStored) {
    for (const char* fixture : {"jet4/delTestV2000.mdb", "linked/ucanaccess_linked.mdb",
                                "linked/odbcLinkerTestV2007.accdb", "ace/testEmoticonsV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        auto pager = Reader(kFixtures + fixture);
        const TableDef catalogue = ReadTableDef(*pager, kCatalogTableDefPage);
        size_t rows = 0;
        for (const StoredRow& entry : ReadTableRows(*pager, catalogue)) {
            RowImage img = CrackRow(entry.bytes, catalogue, pager->Format(), pager->Path());
            std::optional<Bytes> id = img.Value(*catalogue.Find("Id"));
            std::optional<Bytes> type = img.Value(*catalogue.Find("Type"));
            if (!id || !type || (Get16(type->data()) & 0x7FFF) != 1) continue;
            TableDef def = ReadTableDef(*pager, Get32(id->data()) & 0xFFFFFF);
            for (const StoredRow& r : ReadTableRows(*pager, def)) {
                StoredValues values = RowValues(def, CrackRow(r.bytes, def, pager->Format(), pager->Path()));
                ASSERT_EQ(BuildRow(def, values, r.bytes.size()), r.bytes) << DecodeText(*img.Value(*catalogue.Find("Name")));
                ++rows;
            }
        }
        EXPECT_GT(rows, 80u);
    }
}
