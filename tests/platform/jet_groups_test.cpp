// Write groups: changes made through dynasets are durable against a killed
// process as soon as Update returns, reach other connections and processes
// without the writer doing anything more, and leave the file to other
// writers between groups.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/jet/redo_log.h"
#include "tests/platform/dao_fixture.h"

namespace {

class JetGroups : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        ComPtr<dao::Database> db = Create("t.db");
        EXPECT_EQ(Exec(db.Get(), "CREATE TABLE Staff (ID COUNTER PRIMARY KEY, Name TEXT(20) NOT NULL, Age LONG)"), S_OK);
        EXPECT_EQ(Exec(db.Get(), "INSERT INTO Staff (Name, Age) VALUES ('one', 1)"), S_OK);
        EXPECT_EQ(Exec(db.Get(), "INSERT INTO Staff (Name, Age) VALUES ('two', 2)"), S_OK);
        EXPECT_EQ(Exec(db.Get(), "INSERT INTO Staff (Name, Age) VALUES ('three', 3)"), S_OK);
    }

    static HRESULT AddRow(dao::Recordset* rs, const std::string& name) {
        rs->AddNew();
        BSTR text = B(name);
        FieldOf(rs, Long(1))->put_Value(Str(text));
        SysFreeString(text);
        return rs->Update();
    }

    // In a forked child: opens the file by `name` and a dynaset on Staff,
    // or ends the child.
    void OpenStaffOrExit(const std::string& name, ComPtr<dao::Database>* db, ComPtr<dao::Recordset>* rs) {
        if (FAILED(OpenDb(Path(name), db)) || FAILED(OpenRs(db->Get(), "Staff", rs))) _exit(2);
    }

    bool LogExists() const { return access(jet::RedoLog::PathFor(Path("t.db")).c_str(), F_OK) == 0; }
};

TEST_F(JetGroups, ChangesLeftInTheLogAreReplayedOnce) {
    // What a writer killed in the middle of a group leaves: changes in the
    // log of a group the database has not seen.
    auto writeLog = [&](LONG age) {
        auto log = jet::RedoLog::Open(Path("t.db"));
        ASSERT_TRUE(log);
        log->Start(1);
        std::string name = "Name", ageColumn = "Age";
        const std::string* columns[] = {&name, &ageColumn};
        jet::SqlValue values[2];
        values[0].type = SQLITE_TEXT;
        values[0].bytes = "戻る";
        values[1].type = SQLITE_INTEGER;
        values[1].integer = 7;
        ASSERT_TRUE(log->Append(jet::RedoLog::Op::kInsert, "Staff", 100, columns, values, 2));
        values[0].integer = age;
        values[0].type = SQLITE_INTEGER;
        ASSERT_TRUE(log->Append(jet::RedoLog::Op::kUpdate, "Staff", 1, columns + 1, values, 1));
        ASSERT_TRUE(log->Append(jet::RedoLog::Op::kDelete, "Staff", 2, nullptr, nullptr, 0));
    };
    writeLog(99);
    ASSERT_TRUE(LogExists());
    const std::string expected = "1|one|99;3|three|3;100|戻る|7";
    {
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
        EXPECT_EQ(Rows(db.Get(), "SELECT ID, Name, Age FROM Staff ORDER BY ID"), expected);
    }
    EXPECT_FALSE(LogExists());  // emptied, and removed by its last user

    // The same group again (its writer died after the commit): nothing is
    // applied twice.
    writeLog(55);
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT ID, Name, Age FROM Staff ORDER BY ID"), expected);
}

TEST_F(JetGroups, AKilledWriterLosesNoReturnedUpdate) {
    constexpr int kRows = 300;
    constexpr int kBigText = 5 << 20;  // more than the log holds
    {
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Big (ID COUNTER, Body MEMO)"), S_OK);
    }
    // The writer reaches the file by another name.
    ASSERT_EQ(symlink(Path("t.db").c_str(), Path("alias.db").c_str()), 0);
    pid_t child = fork();
    if (child == 0) {
        ComPtr<dao::Database> db;
        ComPtr<dao::Recordset> rs, big;
        OpenStaffOrExit("alias.db", &db, &rs);
        for (int i = 0; i < kRows / 2; ++i)
            if (FAILED(AddRow(rs.Get(), "k" + std::to_string(i)))) _exit(3);
        if (FAILED(OpenRs(db.Get(), "Big", &big)) || FAILED(AddRow(big.Get(), std::string(kBigText, 'z')))) _exit(4);
        for (int i = kRows / 2; i < kRows; ++i)
            if (FAILED(AddRow(rs.Get(), "k" + std::to_string(i)))) _exit(3);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
    {
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
        EXPECT_EQ(Rows(db.Get(), "SELECT count(*), count(Name), min(Name), max(Name) FROM Staff WHERE Name LIKE 'k*'"),
                  std::to_string(kRows) + "|" + std::to_string(kRows) + "|k0|k99");
        EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM (SELECT DISTINCT Name FROM Staff)"), std::to_string(kRows + 3));
        EXPECT_EQ(Rows(db.Get(), "SELECT Len(Body) FROM Big"), std::to_string(kBigText));
    }
    EXPECT_FALSE(LogExists());
}

TEST_F(JetGroups, AnIdleWritersChangesReachOthersAndLeaveTheFileFree) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        ComPtr<dao::Database> db;
        ComPtr<dao::Recordset> rs;
        OpenStaffOrExit("t.db", &db, &rs);
        if (FAILED(AddRow(rs.Get(), "idle"))) _exit(3);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(4);
        // Still usable after the group was committed behind its back; then
        // killed in the middle of the next group.
        if (FAILED(AddRow(rs.Get(), "after"))) _exit(5);
        raise(SIGKILL);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM Staff WHERE Name = 'idle'"), "1");
    EXPECT_EQ(Exec(db.Get(), "UPDATE Staff SET Age = 40 WHERE Name = 'idle'"), S_OK);
    ASSERT_EQ(write(done[1], &c, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    // A reader open all along sees what the killed writer left in the log.
    EXPECT_EQ(Rows(db.Get(), "Staff"), "1|one|1;2|two|2;3|three|3;4|idle|40;5|after|<null>");
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(JetGroups, AWriterGetsInDuringAnotherProcessesBurst) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        ComPtr<dao::Database> db;
        ComPtr<dao::Recordset> rs;
        OpenStaffOrExit("t.db", &db, &rs);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            if (FAILED(AddRow(rs.Get(), "b" + std::to_string(i)))) _exit(3);
            char c = 1;
            if (i == 0 && write(ready[1], &c, 1) != 1) _exit(4);
        }
        db->Close();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO Staff (Name) VALUES ('between')"), S_OK);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM Staff WHERE Name = 'between'"), "1");
    close(ready[0]);
    close(ready[1]);
}

TEST_F(JetGroups, ConnectionsOfOneProcessSeeEachOthersChangesAtOnce) {
    ComPtr<dao::Database> first, second;
    ASSERT_EQ(OpenDb(Path("t.db"), &first), S_OK);
    ASSERT_EQ(OpenDb(Path("t.db"), &second), S_OK);
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(first.Get(), "Staff", &rs), S_OK);
    ASSERT_EQ(AddRow(rs.Get(), "first"), S_OK);
    EXPECT_EQ(Rows(second.Get(), "Staff"), "1|one|1;2|two|2;3|three|3;4|first|<null>");
    ASSERT_EQ(AddRow(rs.Get(), "again"), S_OK);
    EXPECT_EQ(Exec(second.Get(), "DELETE FROM Staff WHERE Name = 'again'"), S_OK);
    EXPECT_EQ(Rows(first.Get(), "SELECT count(*) FROM Staff WHERE Name = 'again'"), "0");
}

}  // namespace
