// Kill loops over the writes of real files (tests/support/kill_loop.h and
// write_cases.cpp): each write's old and new file read alike by every
// reader, and a write killed at any byte of its commit, or at a random
// moment, leaves after reopening exactly the old file or the new one.
// scripts/write-soak runs the same loops for as long as one likes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/support/kill_loop.h"
#include "tests/support/real_readers.h"

namespace fs = std::filesystem;
using namespace kill_loop;
using namespace real_readers;

namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/write_kill_test_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(WriteKill, TheOldAndTheNewFileAreReadAlikeEverywhere) {
    for (const Write& w : Writes()) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        KillLoop loop(w, dir.Path());
        Rows rows = Read(Reader::kOurs, loop.OldPath(), w.table).rows;
        EXPECT_TRUE(ReadersAgree(loop.OldPath(), w.table, rows));
        w.expect(rows);
        EXPECT_TRUE(ReadersAgree(loop.NewPath(), w.table, rows));
    }
}

// The hook kills the commit at the edges of its journal and of each page it
// writes, and at points spread between: recovered, the old file; a budget
// past the commit's bytes lets it finish: the new file. Then kills at random
// moments of the whole write (opening, changing, committing): one or the other.
TEST(WriteKill, AKillAtAnyByteLeavesTheOldFileOrTheNew) {
    for (const Write& w : Writes()) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        KillLoop loop(w, dir.Path());
        for (long budget : loop.Budgets(12)) {
            SCOPED_TRACE("killed after " + std::to_string(budget) + " of " + std::to_string(loop.TotalBytes()) +
                         " bytes");
            Outcome o = loop.Run(budget);
            EXPECT_EQ(o.problem, "");
            EXPECT_EQ(o.killed, budget <= loop.TotalBytes());
            EXPECT_EQ(o.isNew, budget > loop.TotalBytes());
        }
        std::mt19937 random(20261218);
        for (int i = 0; i < 12; ++i) {
            long delay = long(random() % uint32_t(2 * loop.Micros() + 1));
            Outcome o = loop.Run(-1, delay);
            EXPECT_EQ(o.problem, "") << "killed after " << delay << " µs";
        }
    }
}
