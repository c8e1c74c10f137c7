/*
 * Tests RedoLog on files in a temporary directory made anew for each test. Changes written through
 * one log object are read back through a second one opened on the same path. The calls follow the
 * log's own order: Start names a group, Append fills it, Finished empties it. The damage test
 * leaves Finished out, so the file outlives its log object and can be altered between two
 * openings.
 */
#include "platform/jet/redo_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

class RedoLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/tarnwick-redo-XXXXXX";
        dir_ = mkdtemp(tmpl);
        db_ = dir_ + "/t.db";
        // The log takes the database file's permissions, so that file must exist before Open. The
        // temporary stream closes at the end of this statement.
        std::ofstream(db_) << "x";
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    static jet::SqlValue Value(int type, int64_t i = 0, double d = 0, std::string bytes = "") {
        jet::SqlValue v;
        v.type = type;
        v.integer = i;
        v.real = d;
        v.bytes = std::move(bytes);
        return v;
    }

    std::string dir_, db_;
};

TEST_F(RedoLogTest, RecordsComeBackWhole) {
    auto log = jet::RedoLog::Open(db_);
    ASSERT_TRUE(log);
    log->Start(7);
    std::string a = "整数", b = "Real", c = "Text", d = "Blob", e = "Nothing";
    const std::string* columns[] = {&a, &b, &c, &d, &e};
    // One value of each SQLite type. The blob starts with a zero byte, so its length is given: a
    // log that stopped at the first zero would lose it.
    jet::SqlValue values[] = {Value(SQLITE_INTEGER, -5), Value(SQLITE_FLOAT, 0, 2.5), Value(SQLITE_TEXT, 0, 0, "山\tq"),
                              Value(SQLITE_BLOB, 0, 0, std::string("\0\1", 2)), Value(SQLITE_NULL)};
    ASSERT_TRUE(log->Append(jet::RedoLog::Op::kInsert, "表", 42, columns, values, 5));
    ASSERT_TRUE(log->Append(jet::RedoLog::Op::kDelete, "表", 43, nullptr, nullptr, 0));

    // A second mapping, as another process has it, reads the same.
    auto other = jet::RedoLog::Open(db_);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Group(), 7u);
    std::vector<jet::RedoLog::Change> changes = other->Changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].table, "表");
    EXPECT_EQ(changes[0].rowid, 42);
    ASSERT_EQ(changes[0].columns, (std::vector<std::string>{a, b, c, d, e}));
    EXPECT_EQ(changes[0].values[0].integer, -5);
    EXPECT_EQ(changes[0].values[1].real, 2.5);
    EXPECT_EQ(changes[0].values[2].bytes, "山\tq");
    EXPECT_EQ(changes[0].values[3].bytes, std::string("\0\1", 2));
    EXPECT_EQ(changes[0].values[4].type, SQLITE_NULL);
    EXPECT_EQ(changes[1].op, jet::RedoLog::Op::kDelete);
    EXPECT_TRUE(other->WriterAlive());

    // Finishing another group leaves this one; finishing it empties the log.
    other->Finished(6);
    EXPECT_EQ(log->Changes().size(), 2u);
    log->Finished(7);
    EXPECT_EQ(other->Used(), 0u);
    EXPECT_FALSE(other->WriterAlive());
    // Both users must be gone before the file is looked for, and Finished(7) must have emptied the
    // log, or the file would stay.
    other.reset();
    log.reset();
    EXPECT_NE(access(jet::RedoLog::PathFor(db_).c_str(), F_OK), 0);  // the last user removed it
}

TEST_F(RedoLogTest, ADamagedRecordEndsTheListAndAFullLogRefuses) {
    {
        auto log = jet::RedoLog::Open(db_, 4096);
        ASSERT_TRUE(log);
        log->Start(1);
        std::string col = "C";
        const std::string* columns[] = {&col};
        jet::SqlValue v = Value(SQLITE_TEXT, 0, 0, std::string(100, 'x'));
        size_t added = 0;
        while (log->Append(jet::RedoLog::Op::kUpdate, "T", static_cast<int64_t>(added), columns, &v, 1)) ++added;
        // By the sizes used below, (4096 - 64) / 130 gives about 31 records; the wide bounds leave
        // room for small changes of layout.
        EXPECT_GT(added, 10u);
        EXPECT_LT(added, 40u);
        EXPECT_EQ(log->Changes().size(), added);
    }
    // A byte of the third record changes (a torn write): the first two stay.
    std::fstream f(jet::RedoLog::PathFor(db_), std::ios::in | std::ios::out | std::ios::binary);
    // Offset 384: past the first 64 bytes and two records of 130, then 60 into the third. A change
    // of the record layout or of the appended values moves this place.
    f.seekp(64 + 2 * 130 + 60);
    f.put('y');
    f.close();
    auto log = jet::RedoLog::Open(db_);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->Changes().size(), 2u);
}

TEST_F(RedoLogTest, AFileOfAnotherKindIsLeftAlone) {
    std::ofstream(jet::RedoLog::PathFor(db_)) << "not a log of ours";
    EXPECT_FALSE(jet::RedoLog::Open(db_));
    std::ifstream in(jet::RedoLog::PathFor(db_));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a log of ours");
}

}  // namespace
