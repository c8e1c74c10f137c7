// Durability: a change made through a dynaset is kept once Update or Delete
// returns, whatever happens to the writer afterwards. Writers are real
// processes killed with SIGKILL at random moments; each reports through a
// pipe what it is about to do and what returned, and the file is checked
// through SQLite itself.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "tests/platform/dao_fixture.h"

namespace {

// What the writers reported about one record.
struct Record {
    bool added = false;          // its AddNew/Update returned
    std::string age = "<null>";  // Age after the last Edit/Update that returned
    std::string pendingAge;      // an Edit/Update begun, not known to have returned
    bool deleting = false;       // a Delete begun
    bool deleted = false;        // a Delete returned
};

class JetDurability : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        ComPtr<dao::Database> db = Create("t.db");
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Staff (ID COUNTER PRIMARY KEY, Name TEXT(40) NOT NULL, Age LONG)"), S_OK);
        unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        rng_.seed(seed);
        RecordProperty("seed", static_cast<int>(seed));
    }

    struct Child {
        pid_t pid;
        int fd;  // the read end of its reports
    };

    static void Report(int fd, const std::string& line) {
        std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(5);
    }

    // A writer: adds records named PREFIX-N; every third one it then
    // changes, every seventh it deletes. Runs until killed.
    Child StartWriter(const std::string& prefix) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            ComPtr<dao::Database> db;
            ComPtr<dao::Recordset> rs;
            if (FAILED(OpenDb(Path("t.db"), &db)) || FAILED(OpenRs(db.Get(), "Staff", &rs))) _exit(2);
            for (long i = 0;; ++i) {
                std::string name = prefix + "-" + std::to_string(i);
                rs->AddNew();
                BSTR text = B(name);
                FieldOf(rs.Get(), Long(1))->put_Value(Str(text));
                SysFreeString(text);
                if (FAILED(rs->Update())) _exit(3);
                Report(p[1], "a " + name);
                if (i % 3 == 1 || i % 7 == 2) {
                    rs->MoveLast();  // the record just added
                    if (Value(rs.Get(), 1) != name) _exit(4);
                }
                if (i % 3 == 1) {
                    std::string age = std::to_string(1000 + i);
                    Report(p[1], "E " + name + " " + age);
                    rs->Edit();
                    FieldOf(rs.Get(), Long(2))->put_Value(Long(1000 + i));
                    if (FAILED(rs->Update())) _exit(3);
                    Report(p[1], "e " + name + " " + age);
                }
                if (i % 7 == 2) {
                    Report(p[1], "D " + name);
                    if (FAILED(rs->Delete())) _exit(3);
                    Report(p[1], "d " + name);
                }
            }
        }
        close(p[1]);
        return {pid, p[0]};
    }

    // A reader: opens the table and reads its last record again and again
    // (a record that a writer deleted meanwhile reads as deleted); reports
    // each read, or "!" and the error when one fails.
    Child StartReader() {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            ComPtr<dao::Database> db;
            if (FAILED(OpenDb(Path("t.db"), &db, true))) _exit(2);
            for (;;) {
                ComPtr<dao::Recordset> rs;
                VARIANT_BOOL empty = VARIANT_TRUE;
                if (FAILED(OpenRs(db.Get(), "Staff", &rs)) || FAILED(rs->get_EOF(&empty)) ||
                    (!empty && (FAILED(rs->MoveLast()) ||
                                (Value(rs.Get(), 1) == "<error>" && LastError() != 3167)))) {
                    std::string description;
                    LastError(&description);
                    Report(p[1], "! " + description);
                    _exit(3);
                }
                Report(p[1], "r");
            }
        }
        close(p[1]);
        return {pid, p[0]};
    }

    // Kills the child once it has run for a random moment; answers what it
    // reported. The child must not have ended on its own.
    std::string Kill(const Child& c) {
        int status = 0;
        EXPECT_EQ(kill(c.pid, SIGKILL), 0);
        EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(c.fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(c.fd);
        return out;
    }

    void Pause(int minMs, int maxMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(minMs, maxMs)(rng_)));
    }

    void Note(const std::string& reports) {
        size_t pos = 0;
        while (pos < reports.size()) {
            size_t end = reports.find('\n', pos);
            if (end == std::string::npos) break;  // a report cut short by the kill
            std::string line = reports.substr(pos, end - pos);
            pos = end + 1;
            char op = line[0];
            std::string rest = line.substr(2);
            size_t space = rest.find(' ');
            std::string name = rest.substr(0, space);
            Record& r = records_[name];
            if (op == 'a') r.added = true;
            if (op == 'E') r.pendingAge = rest.substr(space + 1);
            if (op == 'e') r.age = rest.substr(space + 1), r.pendingAge.clear();
            if (op == 'D') r.deleting = true;
            if (op == 'd') r.deleted = true;
        }
    }

    // Checks the file through SQLite: it is sound, and every change whose
    // call returned is there, exactly once.
    void Check(int kills) {
        std::map<std::string, std::pair<int, std::string>> present;  // name -> count, age
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Path("t.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT Name, count(*), coalesce(max(Age), '<null>') FROM Staff GROUP BY Name", -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            present[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = {
                sqlite3_column_int(st, 1), reinterpret_cast<const char*>(sqlite3_column_text(st, 2))};
        sqlite3_finalize(st);
        sqlite3_close(db);
        int unreported = 0;
        for (const auto& [name, row] : present) {
            EXPECT_EQ(row.first, 1) << name << " is there " << row.first << " times";
            auto it = records_.find(name);
            if (it == records_.end() || !it->second.added) ++unreported;
        }
        // A killed writer may have added one record it could not report.
        EXPECT_LE(unreported, kills);
        for (const auto& [name, r] : records_) {
            if (!r.added) continue;
            auto it = present.find(name);
            if (r.deleted) {
                EXPECT_EQ(it, present.end()) << name << " was deleted";
            } else if (it == present.end()) {
                EXPECT_TRUE(r.deleting) << name << " is lost";
            } else if (!r.pendingAge.empty()) {
                EXPECT_TRUE(it->second.second == r.age || it->second.second == r.pendingAge) << name;
            } else {
                EXPECT_EQ(it->second.second, r.age) << name;
            }
        }
    }

    size_t Added() const {
        size_t n = 0;
        for (const auto& [name, r] : records_) n += r.added;
        return n;
    }

    std::mt19937 rng_;
    std::map<std::string, Record> records_;
};

TEST_F(JetDurability, AKilledWriterLosesNoChangeThatReturned) {
    constexpr int kKills = 30;
    for (int k = 0; k < kKills; ++k) {
        Child w = StartWriter("w" + std::to_string(k));
        Pause(5, 40);
        Note(Kill(w));
    }
    Check(kKills);
    EXPECT_GT(Added(), static_cast<size_t>(kKills));
}

TEST_F(JetDurability, TwoWritersAndAReaderKilledTogether) {
    constexpr int kRounds = 30;
    int reads = 0;
    for (int k = 0; k < kRounds; ++k) {
        Child a = StartWriter("a" + std::to_string(k));
        Child b = StartWriter("b" + std::to_string(k));
        Child r = StartReader();
        Pause(5, 40);
        Note(Kill(a));
        Pause(0, 5);
        Note(Kill(b));
        std::string walks = Kill(r);
        EXPECT_EQ(walks.find('!'), std::string::npos) << walks.substr(walks.find('!'));
        reads += static_cast<int>(std::count(walks.begin(), walks.end(), 'r'));
    }
    Check(2 * kRounds);
    EXPECT_GT(reads, 0);
}

TEST_F(JetDurability, TheShellWritesBetweenOurCommits) {
    constexpr int kKills = 30;
    for (int k = 0; k < kKills; ++k) {
        Child w = StartWriter("w" + std::to_string(k));
        Pause(2, 10);
        // While the writer commits record after record, the shell (waiting
        // for the file as long as it must) adds a record of its own.
        std::string name = "shell" + std::to_string(k);
        std::string cmd = "sqlite3 -cmd '.timeout 5000' '" + Path("t.db") +
                          "' \"INSERT INTO Staff (Name) VALUES ('" + name + "')\"";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
        records_[name].added = true;
        Pause(0, 10);
        Note(Kill(w));
    }
    Check(kKills);
}

// The shell holds the write lock for a while: our Update waits for it, or,
// when it holds on past the wait, fails with 3260 and keeps the pending
// record for a retry.
TEST_F(JetDurability, AnUpdateWaitsForTheShellsCommit) {
    auto holdLock = [&](const std::string& name, const char* seconds) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string insert = "BEGIN IMMEDIATE; INSERT INTO Staff (Name) VALUES ('" + name + "');";
            std::string sleep = std::string(".shell sleep ") + seconds;
            execl("/usr/bin/sqlite3", "sqlite3", Path("t.db").c_str(), insert.c_str(), sleep.c_str(), "COMMIT;",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the shell holds the lock.
        sqlite3* db = nullptr;
        sqlite3_open_v2(Path("t.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        while (sqlite3_exec(db, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sqlite3_close(db);
        return pid;
    };
    auto waitFor = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    };
    ComPtr<dao::Database> db;
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
    ASSERT_EQ(OpenRs(db.Get(), "Staff", &rs), S_OK);
    auto add = [&](const std::string& name) {
        rs->AddNew();
        BSTR text = B(name);
        FieldOf(rs.Get(), Long(1))->put_Value(Str(text));
        SysFreeString(text);
        return rs->Update();
    };

    pid_t shell = holdLock("shell-short", "0.3");
    EXPECT_EQ(add("ours-after-wait"), S_OK);
    waitFor(shell);

    shell = holdLock("shell-long", "2.5");
    EXPECT_EQ(add("ours-retried"), dao::JetHResult(3260));
    waitFor(shell);
    short mode = 0;
    rs->get_EditMode(&mode);
    EXPECT_EQ(mode, 2);  // the addition is still pending
    EXPECT_EQ(rs->Update(), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT Name FROM Staff ORDER BY ID"), "shell-short;ours-after-wait;shell-long;ours-retried");
}

}  // namespace
