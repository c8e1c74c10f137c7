// Re-pointing the links of real Access front-ends (Jet 4 and ACE) through
// TableDef.Connect/SourceTableName and RefreshLink: the new values read back
// at once and after reopening, rows come from the new back-end, libmdb (an
// independent reader) sees the new Database value and every user table as
// it was; refused changes leave the file byte-identical; a rewrite killed
// midway is rolled back by the next open.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>

#include "platform/jet/pages/journal.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/jet_error.h"
#include "tests/platform/access_relink_fixture.h"
#include "tests/platform/command_output.h"

namespace {

struct RelinkCase {
    const char* front;       // fixture
    const char* link;
    const char* backFixture; // copied to backAt
    const char* backAt;      // relative to the test's folder
    const char* stored;      // the path stored; "@" stands for the test's folder
    const char* mapping;     // TARNWICK_PATH_MAP, "@" as above; "" for none
    const char* source;
};

const RelinkCase kCases[] = {
    {"linked/ucanaccess_linked.mdb", "Table1", "linked/linkee2.mdb", "データ/販売.mdb", "C:\\データ\\販売.mdb",
     "C:\\データ=@/データ", "table2"},
    {"linked/ucanaccess_linked.mdb", "table2", "linked/linkee1.mdb", "b/linkee1.mdb", "@/b/linkee1.mdb", "",
     "Table1"},
    // A file name holding ";": the DATABASE value runs on to the file.
    {"linked/ucanaccess_linked.mdb", "table2", "linked/linkee2.mdb", "x;y/a;b.mdb", "@/x;y/a;b.mdb", "", "table2"},
    // The same through the mapping: the link is read as it was re-pointed.
    {"linked/ucanaccess_linked.mdb", "table2", "linked/linkee2.mdb", "w;v/a;b.mdb", "C:\\w;v\\a;b.mdb", "C:=@",
     "table2"},
    {"linked/linkerTestV2007.accdb", "Table2", "linked/linkee1.mdb", "share/db/l1.mdb",
     "\\\\server\\share\\db\\l1.mdb", "\\\\server\\share=@/share", "Table1"},
    {"linked/linkerTestV2007.accdb", "Table2", "linked/linkeeTest.accdb", "データ/販売.accdb",
     "C:\\データ\\販売.accdb", "c:=@", "Table2"},
};

TEST_F(AccessRelink, ALinkIsRepointedInPlaceAndReadsItsNewBackEnd) {
    for (const RelinkCase& c : kCases) {
        SCOPED_TRACE(std::string(c.front) + " " + c.link + " -> " + c.stored);
        std::string front = Copy(c.front, "front/" + std::filesystem::path(c.front).filename().string());
        std::string back = Copy(c.backFixture, c.backAt);
        std::string stored = Expand(c.stored, dir_);
        if (*c.mapping) setenv("TARNWICK_PATH_MAP", Expand(c.mapping, dir_).c_str(), 1);
        else unsetenv("TARNWICK_PATH_MAP");
        std::string tablesBefore = UserTables(front);
        struct stat st;
        ASSERT_EQ(stat(front.c_str(), &st), 0);
        ino_t inode = st.st_ino;

        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(front, &db), S_OK);
        ASSERT_EQ(Relink(db.Get(), c.link, ";DATABASE=" + stored, c.source), 0);
        // At once, through the same database.
        ComPtr<dao::TableDef> def = Def(db.Get(), c.link);
        EXPECT_EQ(Prop(def.Get(), &dao::TableDef::get_Connect), ";DATABASE=" + stored);
        EXPECT_EQ(Prop(def.Get(), &dao::TableDef::get_SourceTableName), c.source);
        ComPtr<dao::Database> direct;
        ASSERT_EQ(OpenDb(back, &direct), S_OK);
        std::string expected = Rows(direct.Get(), c.source);
        EXPECT_EQ(expected.find("<error"), std::string::npos) << expected;
        EXPECT_EQ(Rows(db.Get(), c.link), expected);
        db->Close();

        // After reopening, and as libmdb reads the file.
        ComPtr<dao::Database> again;
        ASSERT_EQ(OpenDb(front, &again), S_OK);
        EXPECT_EQ(Prop(Def(again.Get(), c.link).Get(), &dao::TableDef::get_Connect), ";DATABASE=" + stored);
        EXPECT_EQ(Rows(again.Get(), c.link), expected);
        again->Close();
        std::string objects = CommandOutput("mdb-export '" + front + "' MSysObjects");
        EXPECT_NE(objects.find(",\"" + stored + "\",,\"" + c.source + "\","), std::string::npos) << objects;
        EXPECT_EQ(UserTables(front), tablesBefore);
        ASSERT_EQ(stat(front.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_FALSE(std::filesystem::exists(jet::access::JournalPath(front)));
    }
}

// One of our own database files as the new back-end, with a Japanese
// source table; Connect keeps what precedes the DATABASE item.
TEST_F(AccessRelink, AnEngineFileAsTheNewBackEnd) {
    ComPtr<dao::Database> back = Create("back.db");
    ASSERT_EQ(Exec(back.Get(), "CREATE TABLE 受注 (No LONG, 得意先 TEXT(20))"), S_OK);
    ASSERT_EQ(Exec(back.Get(), "INSERT INTO 受注 VALUES (7, 'A社')"), S_OK);
    back->Close();
    std::string front = Copy("linked/linkerTestV2007.accdb", "front.accdb");
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(front, &db), S_OK);
    ASSERT_EQ(Relink(db.Get(), "Table2", ";PWD=secret;DATABASE=" + Path("back.db"), "受注"), 0);
    EXPECT_EQ(Prop(Def(db.Get(), "Table2").Get(), &dao::TableDef::get_Connect),
              ";PWD=secret;DATABASE=" + Path("back.db"));
    EXPECT_EQ(Rows(db.Get(), "Table2"), "7|A社");
    // A statement over the link reads the new back-end too.
    EXPECT_EQ(Rows(db.Get(), "SELECT 得意先 FROM Table2"), "A社");
    db->Close();
    std::string objects = CommandOutput("mdb-export '" + front + "' MSysObjects");
    EXPECT_NE(objects.find(",\"" + Path("back.db") + "\",\";PWD=secret\",\"受注\","), std::string::npos) << objects;
}

TEST_F(AccessRelink, RefusedChangesLeaveTheFileByteIdentical) {
    std::string linkee = Copy("linked/linkee1.mdb", "back/linkee1.mdb");     // holds Table1
    std::string noTable1 = Copy("linked/linkee2.mdb", "back/linkee2.mdb");   // holds table2 only
    std::string linker = Copy("linked/ucanaccess_linked.mdb", "back/linker.mdb");  // links Table1, table2
    struct Case {
        const char* front;
        const char* link;
        std::string connect;
        const char* source;
        std::function<void(const std::string&)> setup;
        long error;
    } cases[] = {
        {"linked/ucanaccess_linked.mdb", "Table1", ";DATABASE=" + Path("back/missing.mdb"), "Table1", nullptr,
         jet::kErrFileNotFound},
        {"linked/ucanaccess_linked.mdb", "Table1", ";DATABASE=C:\\back\\linkee1.mdb", "Table1", nullptr,
         jet::kErrFileNotFound},  // a Windows path without a mapping
        {"linked/linkerTestV2007.accdb", "Table2", ";DATABASE=" + linkee, "NoSuchTable", nullptr,
         jet::kErrObjectNotFound},
        {"linked/linkerTestV2007.accdb", "Table2", ";DATABASE=" + noTable1, "", nullptr,
         jet::kErrObjectNotFound},  // the link's own source, Table1
        {"linked/ucanaccess_linked.mdb", "Table1", "ODBC;DSN=x;DATABASE=" + linkee, "Table1", nullptr,
         3151},  // a Jet link cannot become an ODBC one
        {"linked/odbcLinkerTestV2007.accdb", "Ordrar", ";DATABASE=" + linkee, "Table1", nullptr,
         jet::kErrNotSupportedForObject},  // nor is an ODBC link re-pointed
        {"linked/linkerTestV2007.accdb", "Table1", ";DATABASE=" + linkee, "Table1", nullptr,
         jet::kErrInvalidOperation},  // a local table
        {"linked/linkerTestV2007.accdb", "Table2", ";DATABASE=" + linker, "table2", nullptr,
         jet::kErrObjectNotFound},  // a link of the target is no table of its own
        {"linked/ucanaccess_linked.mdb", "Table1", ";DATABASE=" + linkee, "Table1",
         [](const std::string& f) { WriteFile(f.substr(0, f.rfind('.')) + ".ldb", ""); }, jet::kErrFileInUse},
        {"linked/linkerTestV2007.accdb", "Table2", ";DATABASE=" + linkee, "Table1",
         [](const std::string& f) { WriteFile(f.substr(0, f.rfind('.')) + ".laccdb", ""); }, jet::kErrFileInUse},
        {"linked/ucanaccess_linked.mdb", "Table1", ";DATABASE=" + linkee, "Table1",
         [](const std::string& f) { chmod(f.c_str(), 0444); }, jet::kErrReadOnly},
    };
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(std::to_string(n) + ": " + c.connect);
        std::string front = Copy(c.front, "f" + std::to_string(n++) + std::filesystem::path(c.front).extension().string());
        std::string before = ReadFile(front);
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(front, &db), S_OK);
        std::string connectBefore = Prop(Def(db.Get(), c.link).Get(), &dao::TableDef::get_Connect);
        if (c.setup) c.setup(front);
        EXPECT_EQ(Relink(db.Get(), c.link, c.connect, c.source), c.error);
        EXPECT_EQ(ReadFile(front), before);
        EXPECT_EQ(Prop(Def(db.Get(), c.link).Get(), &dao::TableDef::get_Connect), connectBefore);
        db->Close();
    }
    // Nor is the link re-pointed to itself, through its own file: the table
    // it reached would be lost.
    {
        std::string self = Copy("linked/ucanaccess_linked.mdb", "self.mdb");
        std::string before = ReadFile(self);
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(self, &db), S_OK);
        EXPECT_EQ(Relink(db.Get(), "Table1", ";DATABASE=" + self, "Table1"), jet::kErrObjectNotFound);
        db->Close();
        EXPECT_EQ(ReadFile(self), before);
    }
    // Inside a transaction: the rewrite would be durable at once, beyond
    // the reach of a Rollback, so it is refused.
    std::string front = Copy("linked/ucanaccess_linked.mdb", "in-transaction.mdb");
    std::string before = ReadFile(front);
    auto db = jet::Database::Open(front, false, false);
    db->BeginTrans();
    long error = 0;
    try {
        db->RefreshLink("Table1", ";DATABASE=" + linkee, "Table1");
    } catch (const jet::JetError& e) {
        error = e.Number();
    }
    EXPECT_EQ(error, 3246);
    EXPECT_EQ(ReadFile(front), before);
    db->Rollback();
    db->RefreshLink("Table1", ";DATABASE=" + linkee, "Table1");
    EXPECT_NE(ReadFile(front), before);
}

// SQL changes still give 3027 on a writable real file; a recordset's
// pending record changes nothing before its Update.
TEST_F(AccessRelink, OtherWritesAreStillRefused) {
    std::string front = Copy("linked/linkerTestV2007.accdb", "front.accdb");
    std::string before = ReadFile(front);
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(front, &db), S_OK);
    for (const char* sql : {"DELETE FROM Table1", "INSERT INTO Table1 (ID) VALUES (9)", "CREATE TABLE X (A LONG)"}) {
        EXPECT_NE(Exec(db.Get(), sql), S_OK) << sql;
        EXPECT_EQ(LastError(), jet::kErrReadOnly) << sql;
    }
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "Table1", &rs), S_OK);
    EXPECT_EQ(rs->AddNew(), S_OK);
    EXPECT_EQ(rs->CancelUpdate(), S_OK);
    EXPECT_EQ(rs->Edit(), S_OK);
    EXPECT_EQ(rs->CancelUpdate(), S_OK);
    rs->Close();
    db->Close();
    EXPECT_EQ(ReadFile(front), before);
}

// A rewrite killed at many points: the next open finds the old file or the
// new one, never a mix, and no journal left.
TEST_F(AccessRelink, AKilledRewriteIsRolledBackByTheNextOpen) {
    std::string back = Copy("linked/linkee2.mdb", "b/back.mdb");
    std::string original = ReadFile(kFixtures + "/linked/ucanaccess_linked.mdb");
    std::string front = Path("front.mdb");
    // The file as a completed rewrite leaves it.
    WriteFile(front, original);
    jet::Database::Open(front, false, false)->RefreshLink("Table1", ";DATABASE=" + back, "table2");
    std::string rewritten = ReadFile(front);
    ASSERT_NE(rewritten, original);

    int recovered = 0;
    for (long budget = 0; budget < 40000; budget += 1500) {
        WriteFile(front, original);
        pid_t child = fork();
        if (child == 0) {
            try {
                auto db = jet::Database::Open(front, false, false);
                jet::access::test_hooks::KillAfterBytes(budget);
                db->RefreshLink("Table1", ";DATABASE=" + back, "table2");
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            EXPECT_EQ(ReadFile(front), rewritten) << budget;
            break;
        }
        bool journal = std::filesystem::exists(jet::access::JournalPath(front));
        bool mixed = journal && ReadFile(front) != original;
        if (journal) {
            // While another program has the file open, the open refuses
            // and leaves the file and its journal as they are.
            std::string left = ReadFile(front);
            WriteFile(Path("front.ldb"), "");
            ComPtr<dao::Database> refused;
            EXPECT_NE(OpenDb(front, &refused), S_OK) << budget;
            EXPECT_EQ(LastError(), jet::kErrFileInUse) << budget;
            EXPECT_EQ(ReadFile(front), left) << budget;
            EXPECT_TRUE(std::filesystem::exists(jet::access::JournalPath(front))) << budget;
            std::remove(Path("front.ldb").c_str());
            // Nor can it be recovered while it cannot be written.
            chmod(front.c_str(), 0444);
            EXPECT_NE(OpenDb(front, &refused), S_OK) << budget;
            EXPECT_EQ(LastError(), jet::kErrReadOnly) << budget;
            EXPECT_EQ(ReadFile(front), left) << budget;
            chmod(front.c_str(), 0644);
        }
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(front, &db), S_OK) << budget;
        EXPECT_FALSE(std::filesystem::exists(jet::access::JournalPath(front))) << budget;
        std::string now = ReadFile(front);
        EXPECT_TRUE(now == original || now == rewritten) << budget;
        std::string connect = Prop(Def(db.Get(), "Table1").Get(), &dao::TableDef::get_Connect);
        EXPECT_EQ(connect, now == original ? ";DATABASE=C:\\db\\linkee1.mdb" : ";DATABASE=" + back) << budget;
        db->Close();
        if (mixed) ++recovered;
    }
    EXPECT_GT(recovered, 0);
}

// OpenDatabase takes a database password as its Connect argument's PWD,
// beside a file name as Name; a wrong one is error 3031 in the error list.
// An ODBC connect string's password does not show in the error.
TEST_F(AccessRelink, OpenDatabaseTakesThePasswordFromConnect) {
    std::string file = Copy("protected/V2000_with-password.mdb", "secured.mdb");
    struct Case {
        std::string connect;
        long error;
    } cases[] = {{"", 3031}, {";PWD=Password", 3031}, {";PWD=password", 0}, {"MS Access;PWD=password", 0},
                 {"ODBC;DSN=x;PWD=topsecret", 3151}};
    for (const Case& c : cases) {
        BSTR name = B(file), connect = B(c.connect);
        ComPtr<dao::Database> db;
        HRESULT hr = engine_->OpenDatabase(name, Long(0), Missing(), c.connect.empty() ? Missing() : Str(connect),
                                           db.Receive());
        SysFreeString(name);
        SysFreeString(connect);
        std::string text;
        EXPECT_EQ(FAILED(hr) ? LastError(&text) : 0, c.error) << c.connect;
        EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
        if (c.error == 3031) {
            EXPECT_EQ(text, "Not a valid password.");
        }
        if (db) db->Close();
    }
}

}  // namespace
