// The pager of real database files on copies of real files: its states, its
// cache's bound, its commits through the journal (pages appended included),
// and the recovery of a commit cut short by a kill. What it writes is read
// back by mdb-export as well.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/jet/pages/journal.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/seam/jet_error.h"

namespace fs = std::filesystem;
using namespace jet::access;
using State = Pager::State;

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard output of mdb-export for a table (no shell).
std::string Export(const std::string& path, const std::string& table) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("mdb-export", "mdb-export", path.c_str(), table.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "mdb-export failed";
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
        char tmpl[] = "/tmp/pager_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(dir_); }
    std::string Copy(const std::string& fixture, const std::string& as) const {
        std::string path = dir_ + "/" + as + fs::path(fixture).extension().string();
        fs::copy_file(kFixtures + fixture, path, fs::copy_options::overwrite_existing);
        return path;
    }

private:
    std::string dir_;
};

// A page of the file's size, every byte `fill`.
Page Filled(const Pager& p, uint8_t fill) { return Page(p.PageSize(), fill); }

// The change every commit below makes: page 3's last byte, and two pages
// appended.
void Change(Pager& p) {
    Page page = p.Read(3);
    page.back() ^= 0x5A;
    p.Put(3, page);
    p.Append(Filled(p, 0x11));
    p.Append(Filled(p, 0x22));
}

}  // namespace

// A reader's overlay is seen by its reads only; a writer goes from locked to
// dirty and back by Discard or Commit, and holds the lock while it lives.
TEST(Pager, StatesAndTheirTransitions) {
    TempDir dir;
    std::string path = dir.Copy("jet4/delTestV2000.mdb", "file");
    const Bytes original = FileBytes(path);
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Pager reader(fd, path, true);
        EXPECT_EQ(reader.CurrentState(), State::kReader);
        Page page = reader.Read(3);
        page.back() ^= 1;
        reader.Put(3, page);
        EXPECT_EQ(reader.Read(3), page);
        EXPECT_EQ(reader.CurrentState(), State::kReader);
        EXPECT_EQ(ErrorOf([&] { reader.Commit(); }), jet::kErrReadOnly);
        EXPECT_EQ(ErrorOf([&] { reader.Put(reader.PageCount(), page); }), jet::kErrNotDatabase);
    }
    EXPECT_EQ(FileBytes(path), original);
    {
        Pager writer(Pager::LockForWriting(path), path);
        EXPECT_EQ(writer.CurrentState(), State::kWriterLocked);
        // The lock keeps every other writer out while the pager lives.
        EXPECT_EQ(ErrorOf([&] { FileLock other(path); }), jet::kErrFileInUse);
        uint32_t stored = writer.PageCount();
        Change(writer);
        EXPECT_EQ(writer.CurrentState(), State::kWriterDirty);
        EXPECT_EQ(writer.PageCount(), stored + 2);
        writer.Discard();
        EXPECT_EQ(writer.CurrentState(), State::kWriterLocked);
        EXPECT_EQ(writer.PageCount(), stored);
        EXPECT_EQ(writer.Read(3), Page(original.begin() + 3 * 4096, original.begin() + 4 * 4096));
        writer.Commit();  // nothing to write
        EXPECT_EQ(FileBytes(path), original);
        Change(writer);
        writer.Commit();
        EXPECT_EQ(writer.CurrentState(), State::kWriterLocked);
        EXPECT_TRUE(writer.Overlay().empty());
        EXPECT_EQ(writer.StoredPageCount(), stored + 2);
        EXPECT_FALSE(fs::exists(JournalPath(path)));
    }
    EXPECT_NO_THROW(FileLock again(path));
}

// A commit that fails on an I/O error (here its journal cannot be created)
// leaves the file as it was and the pager in its error state, where reads
// and commits fail with 3043.
TEST(Pager, AFailedCommitLeavesTheErrorState) {
    TempDir dir;
    std::string path = dir.Copy("jet4/delTestV2000.mdb", "file");
    const Bytes original = FileBytes(path);
    {
        Pager writer(Pager::LockForWriting(path), path);
        fs::create_directory(JournalPath(path));  // where the journal would go
        Change(writer);
        EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), jet::kErrDiskIo);
        EXPECT_EQ(writer.CurrentState(), State::kError);
        EXPECT_EQ(ErrorOf([&] { writer.Read(3); }), jet::kErrDiskIo);
        EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), jet::kErrDiskIo);
    }
    EXPECT_EQ(FileBytes(path), original);
    fs::remove(JournalPath(path));
}

// Pages appended grow the file by whole pages; the grown file reads as
// before through mdb-export (nothing names the new pages), in every format.
TEST(Pager, AppendedPagesGrowTheFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"jet3/testV1997.mdb", "Table1"},
        {"jet4/delTestV2000.mdb", "Table"},
        {"linked/linkerTestV2007.accdb", "Table1"},
    };
    for (const auto& [fixture, table] : cases) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        std::string path = dir.Copy(fixture, "file");
        std::string exported = Export(path, table);
        uint32_t stored = 0, pageSize = 0;
        {
            Pager writer(Pager::LockForWriting(path), path);
            stored = writer.PageCount();
            pageSize = writer.PageSize();
            EXPECT_EQ(writer.Append(Filled(writer, 0x11)), stored);
            EXPECT_EQ(writer.Append(Filled(writer, 0x22)), stored + 1);
            EXPECT_EQ(writer.Read(stored + 1), Filled(writer, 0x22));
            writer.Commit();
        }
        EXPECT_EQ(fs::file_size(path), uintmax_t(stored + 2) * pageSize);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Pager reader(fd, path, true);
        EXPECT_EQ(reader.PageCount(), stored + 2);
        EXPECT_EQ(reader.Read(stored), Filled(reader, 0x11));
        EXPECT_EQ(Export(path, table), exported);
    }
}

// However many pages are read, the cache holds at most its bound: reading
// every row and long value of a table many times larger than the cache.
TEST(Pager, TheCacheStaysWithinItsBound) {
    std::string path = kFixtures + "linked/odbcLinkerTestV2007.accdb";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Pager pager(fd, path, true);
    EXPECT_EQ(pager.CacheLimitPages(), 0u) << "off until asked";
    constexpr size_t kBound = 2;
    pager.SetCacheBytes(kBound * pager.PageSize());
    ASSERT_EQ(pager.CacheLimitPages(), kBound);
    std::set<uint32_t> pages;
    size_t rows = 0, most = 0;
    const TableDef catalogue = ReadTableDef(pager, kCatalogTableDefPage);
    for (const char* name : {"MSysQueries", "MSysObjects"}) {
        TableDef def = catalogue;
        // The table's definition from its catalogue row.
        for (const StoredRow& r : ReadTableRows(pager, catalogue)) {
            RowImage img = CrackRow(r.bytes, catalogue, pager.Format(), path);
            std::optional<Bytes> n = img.Value(*catalogue.Find("Name"));
            std::optional<Bytes> id = img.Value(*catalogue.Find("Id"));
            if (n && id && DecodeText(*n) == name) def = ReadTableDef(pager, Get32(id->data()) & 0xFFFFFF);
        }
        for (uint32_t place : ReadTableRowPlaces(pager, def).ToVector()) {
            RowImage img = CrackRow(ReadRowBytes(pager, RowPointer::FromWord(place), true), def, pager.Format(), path);
            pages.insert(place >> 8);
            for (const Column& c : def.columns) {
                std::optional<Bytes> v = img.Value(c);
                if (v && (c.type == kColMemo || c.type == kColOle)) ReadLongValue(pager, *v);
            }
            ++rows;
            most = std::max(most, pager.CachedPages());
        }
    }
    EXPECT_GT(rows, 400u);
    EXPECT_GT(pages.size(), 4 * kBound);
    EXPECT_EQ(most, kBound);
    pager.ForgetCache();
    EXPECT_EQ(pager.CachedPages(), 0u);
}

namespace {

// Commits Change in a child that kills itself once `budget` bytes are
// written (negative: never). Returns its wait status.
int CommitInChild(const std::string& path, long budget) {
    pid_t child = fork();
    if (child == 0) {
        test_hooks::KillAfterBytes(budget);
        try {
            Pager writer(Pager::LockForWriting(path), path);
            Change(writer);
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

// A kill at any byte of a commit that appends pages (in the journal, between
// the journal and the pages, within an appended page, before the journal's
// removal) leaves a file that recovery turns back into exactly the old one,
// its length included; a commit not killed leaves exactly the new one.
TEST(Pager, AKilledCommitRecoversTheOldFile) {
    TempDir dir;
    std::string ref = dir.Copy("linked/linkerTestV2007.accdb", "reference");
    const Bytes oldBytes = FileBytes(ref);
    ASSERT_EQ(WEXITSTATUS(CommitInChild(ref, -1)), 0);
    const Bytes newBytes = FileBytes(ref);
    ASSERT_EQ(newBytes.size(), oldBytes.size() + 2 * 4096);
    const long journal = long(JournalSize(4096, 3));
    const long total = journal + 3 * 4096;
    const long budgets[] = {0, 20, journal - 1, journal, journal + 100, journal + 4096 + 1, journal + 2 * 4096 + 7,
                            total - 1, total};
    for (long budget : budgets) {
        SCOPED_TRACE("killed after " + std::to_string(budget) + " bytes");
        std::string path = dir.Copy("linked/linkerTestV2007.accdb", "file");
        int status = CommitInChild(path, budget);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        Pager::RecoverIfNeeded(path);
        EXPECT_FALSE(fs::exists(JournalPath(path)));
        EXPECT_TRUE(FileBytes(path) == oldBytes);
        ASSERT_EQ(WEXITSTATUS(CommitInChild(path, -1)), 0);
        EXPECT_TRUE(FileBytes(path) == newBytes);
    }
}

// The journal of a commit cut short within its appended pages is applied
// only while those pages hold what the commit wrote (or nothing yet): bytes
// another program put there keep it from being applied (kept aside, 3043).
TEST(Pager, AJournalIsNotAppliedOverPagesAppendedByAnother) {
    TempDir dir;
    std::string path = dir.Copy("linked/linkerTestV2007.accdb", "file");
    const long journal = long(JournalSize(4096, 3));
    int status = CommitInChild(path, journal + 4096 + 100);  // the first appended page being written
    ASSERT_TRUE(WIFSIGNALED(status));
    Bytes now = FileBytes(path);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(long(now.size()) - 1);
        f.put('\x7F');  // neither what the commit wrote nor the file's old end
        f.seekp(0, std::ios::end);
        f.write(std::string(4096, '\x33').c_str(), 4096);
    }
    EXPECT_EQ(ErrorOf([&] { Pager::RecoverIfNeeded(path); }), jet::kErrDiskIo);
    EXPECT_FALSE(fs::exists(JournalPath(path)));
}

// Savepoints: a rollback puts back every page changed since its mark (pages
// appended dropped, nested marks undone with it) and keeps the mark; a
// release hands what a mark saved to the mark before, so rolling back to
// that one still undoes it; a forgotten mark is 3219; Discard and Commit
// forget every mark.
TEST(Pager, SavepointsRollBackAndRelease) {
    TempDir dir;
    std::string path = dir.Copy("jet4/delTestV2000.mdb", "file");
    const Bytes original = FileBytes(path);
    Pager writer(Pager::LockForWriting(path), path);
    const uint32_t stored = writer.PageCount();
    const Page page3 = writer.Read(3), page4 = writer.Read(4);
    auto flip = [&](uint32_t n, uint8_t bits) {
        Page p = writer.Read(n);
        p.back() ^= bits;
        writer.Put(n, p);
        return p;
    };

    Page first3 = flip(3, 0x01);  // before any mark: kept by every rollback
    size_t outer = writer.Mark();
    flip(3, 0x02);
    writer.Append(Filled(writer, 0x11));
    size_t inner = writer.Mark();
    flip(4, 0x04);
    flip(3, 0x08);
    writer.Append(Filled(writer, 0x22));
    EXPECT_EQ(writer.PageCount(), stored + 2);

    writer.RollbackTo(inner);
    EXPECT_EQ(writer.PageCount(), stored + 1);
    EXPECT_EQ(writer.Read(4), page4);
    EXPECT_EQ(writer.Read(3).back(), uint8_t(page3.back() ^ 0x03));
    EXPECT_EQ(writer.MarkCount(), 2u) << "the mark rolled back to stays";

    flip(4, 0x10);
    writer.Release(inner);
    EXPECT_EQ(writer.MarkCount(), 1u);
    EXPECT_EQ(ErrorOf([&] { writer.RollbackTo(inner); }), jet::kErrInvalidOperation);
    writer.RollbackTo(outer);
    EXPECT_EQ(writer.PageCount(), stored);
    EXPECT_EQ(writer.Read(3), first3);
    EXPECT_EQ(writer.Read(4), page4) << "changed after the released mark, undone by the one before";
    EXPECT_EQ(writer.Overlay().size(), 1u);

    // Back to the file as stored: the state is clean again, and a commit
    // writes nothing.
    size_t again = writer.Mark();
    EXPECT_EQ(again, 1u);
    writer.RollbackTo(outer);
    flip(3, 0x01);
    EXPECT_EQ(writer.Read(3), page3);
    writer.Commit();
    EXPECT_EQ(writer.MarkCount(), 0u);
    EXPECT_EQ(FileBytes(path), original);

    // A rollback to a mark made on a clean pager leaves it clean.
    size_t clean = writer.Mark();
    flip(3, 0x01);
    writer.Append(Filled(writer, 0x33));
    EXPECT_EQ(writer.CurrentState(), State::kWriterDirty);
    writer.RollbackTo(clean);
    EXPECT_EQ(writer.CurrentState(), State::kWriterLocked);
    writer.Discard();
    EXPECT_EQ(writer.MarkCount(), 0u);
    EXPECT_EQ(ErrorOf([&] { writer.Release(clean); }), jet::kErrInvalidOperation);
    writer.Commit();
    EXPECT_EQ(FileBytes(path), original);
}
