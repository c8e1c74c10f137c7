// The link refresh tool run as a process on real database files.
#include <sys/wait.h>

#include "tests/platform/dao_fixture.h"

namespace {

// The order matters: MakeBackEnd and MakeFrontEnd take the first N names, so a back-end of 2 holds
// 社員 and 受注 and lacks 受注明細.
const char* kTables[] = {"社員", "受注", "受注明細", "商品", "商品区分", "得意先"};

class Tarnwick : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        // Each table's single row holds the name of the file it was made in, so a query through a
        // link shows which back-end answered.
        MakeBackEnd("back.db", 6);
        MakeBackEnd("old.db", 6);
        MakeFrontEnd("front.db", Path("old.db"), 6);
        // One front-end for each locale of RepointsTheSixLinksSilently, which builds the name as
        // "f-" + locale + ".db"; the second round so starts from links no earlier run has touched.
        MakeFrontEnd("f-C.UTF-8.db", Path("old.db"), 6);
        MakeFrontEnd("f-ja_JP.SJIS.db", Path("old.db"), 6);
        MakeFrontEnd("three.db", Path("old.db"), 3);
            // Removed after the front-ends were built on it, so a query through a link can succeed
            // only once the link has been re-pointed.
            std::remove(Path("old.db").c_str());  // the links now point nowhere
    }

    // `tables` may be at most 6, the length of kTables. A failed ASSERT leaves this helper, not
    // its caller. The file name is stored in a TEXT(20) column, so keep it to 20 characters.
    void MakeBackEnd(const std::string& name, int tables) {
        ComPtr<dao::Database> db = Create(name);
        for (int i = 0; i < tables; ++i) {
            ASSERT_EQ(Exec(db.Get(), std::string("CREATE TABLE [") + kTables[i] + "] (ID LONG, 名前 TEXT(20))"), S_OK);
            ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO [") + kTables[i] + "] VALUES (1, '" + name + "')"), S_OK);
        }
        db->Close();
    }

    // Links named as the tool's six tables; each to its own name in the
    // back-end, or to `source` when one is given.
    void MakeFrontEnd(const std::string& name, const std::string& backEnd, int links, const std::string& source = "") {
        ComPtr<dao::Database> db = Create(name);
        for (int i = 0; i < links; ++i) {
            // The links are made with ";DATABASE=" in capitals while the tool writes ";Database=",
            // so the connect string alone tells an untouched link from a re-pointed one.
            BSTR n = B(kTables[i]), c = B(";DATABASE=" + backEnd), s = B(source.empty() ? kTables[i] : source);
            ComPtr<dao::TableDef> def;
            ASSERT_EQ(db->CreateTableDef(Str(n), Long(0), Str(s), Str(c), def.Receive()), S_OK);
            SysFreeString(s);
            ComPtr<dao::TableDefs> defs;
            db->get_TableDefs(defs.Receive());
            ComPtr<IDispatch> disp;
            // Append takes an IDispatch, so the new definition is asked for that interface first.
            def->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
            ASSERT_EQ(defs->Append(disp.Get()), S_OK);
            SysFreeString(n);
            SysFreeString(c);
        }
        db->Close();
    }

    struct Run {
        int exitCode;
        std::string err;
    };

    // `args` goes into a shell command unchanged, so callers put paths in single quotes. The tool
    // runs inside dir_, which lets a bare file name stand for a file of the fixture.
    Run Tool(const std::string& args, const std::string& locale = "C.UTF-8") {
        std::string errFile = Path("stderr.txt");
        std::string cmd = "cd '" + dir_ + "' && LC_ALL=" + locale + " '" TARNWICK_PATH "' " + args + " 2>'" + errFile +
                          "' </dev/null >/dev/null";
        // std::system gives a wait status, not an exit code, so it has to be unpacked; -1 stands
        // for a shell that did not exit normally. The redirection empties stderr.txt first, so the
        // text read back belongs to this run alone.
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errFile)};
    }

    std::string Connect(const std::string& front, const char* table) {
        ComPtr<dao::Database> db;
        EXPECT_EQ(OpenDb(Path(front), &db), S_OK);
        ComPtr<dao::TableDefs> defs;
        db->get_TableDefs(defs.Receive());
        BSTR n = B(table);
        ComPtr<dao::TableDef> def;
        defs->get_Item(Str(n), def.Receive());
        SysFreeString(n);
        if (!def) return "<none>";
        BSTR c = nullptr;
        def->get_Connect(&c);
        std::string out = U(c);
        SysFreeString(c);
        return out;
    }
};

TEST_F(Tarnwick, RepointsTheSixLinksSilently) {
    // The Japanese table names must be found whether the process runs in a UTF-8 or a Shift_JIS
    // locale.
    for (const char* locale : {"C.UTF-8", "ja_JP.SJIS"}) {
        std::string front = Path(std::string("f-") + locale + ".db");
        Run r = Tool("'" + front + "' '" + Path("back.db") + "'", locale);
        EXPECT_EQ(r.exitCode, 0) << locale;
        EXPECT_EQ(r.err, "") << locale;
        for (const char* t : kTables) EXPECT_EQ(Connect(std::string("f-") + locale + ".db", t), ";Database=" + Path("back.db")) << t;
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(front, &db), S_OK);
        // The connect strings could be right and the link still unusable, so one row is read
        // through it; "back.db" is what MakeBackEnd put there.
        EXPECT_EQ(Rows(db.Get(), "SELECT 名前 FROM 商品区分"), "back.db");
    }
}

TEST_F(Tarnwick, TooFewParametersAndExtraOnes) {
    // Runs with no parameter and then with one. The exit code is 0 even on an error, so stderr is
    // the only sign of failure.
    for (const std::string& args : {std::string(""), "'" + Path("front.db") + "'"}) {
        Run r = Tool(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "tarnwick\nParameter Error !!\n");
    }
    // Parameters after the second are ignored, and the links are still re-pointed.
    Run r = Tool("'" + Path("front.db") + "' '" + Path("back.db") + "' extra more");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Connect("front.db", "得意先"), ";Database=" + Path("back.db"));
}

TEST_F(Tarnwick, AMissingBackEndChangesNothing) {
    Run r = Tool("'" + Path("front.db") + "' '" + Path("gone.db") + "'");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "tarnwick\nCould not find file '" + Path("gone.db") + "'.\n");
    // The capital ";DATABASE=" shows that no link was rewritten, not even the first.
    for (const char* t : kTables) EXPECT_EQ(Connect("front.db", t), ";DATABASE=" + Path("old.db")) << t;
}

TEST_F(Tarnwick, ABackEndWithoutTheThirdTableStopsThere) {
    // Holds 社員 and 受注 only. The tool works through the links in order, so two succeed, the third
    // fails, and the two done before it stay re-pointed.
    MakeBackEnd("partial.db", 2);
    Run r = Tool("'" + Path("front.db") + "' '" + Path("partial.db") + "'");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("受注明細"), std::string::npos) << r.err;
    EXPECT_EQ(Connect("front.db", "社員"), ";Database=" + Path("partial.db"));
    EXPECT_EQ(Connect("front.db", "受注"), ";Database=" + Path("partial.db"));
    for (int i = 2; i < 6; ++i) EXPECT_EQ(Connect("front.db", kTables[i]), ";DATABASE=" + Path("old.db")) << kTables[i];
}

TEST_F(Tarnwick, FrontEndProblems) {
    WriteFile(Path("notdb.db"), "hello");
    Run r = Tool("'" + Path("notdb.db") + "' '" + Path("back.db") + "'");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "tarnwick\nUnrecognized database format '" + Path("notdb.db") + "'.\n");
    // The refused file must keep its five bytes.
    EXPECT_EQ(ReadFile(Path("notdb.db")), "hello");

    // Tables the front-end lacks are skipped silently.
    r = Tool("'" + Path("three.db") + "' '" + Path("back.db") + "'");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Connect("three.db", "受注明細"), ";Database=" + Path("back.db"));
    EXPECT_EQ(Connect("three.db", "商品"), "<none>");

    // A first parameter holding ";" is a whole connect string.
    r = Tool("';DATABASE=" + Path("front.db") + "' '" + Path("back.db") + "'");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Connect("front.db", "社員"), ";Database=" + Path("back.db"));

    // An empty first parameter.
    r = Tool("'' '" + Path("back.db") + "'");
    EXPECT_NE(r.err.find("tarnwick\n"), std::string::npos);
    // The wording of this message is left open: the check asks only that some text follows the
    // title line.
    EXPECT_GT(r.err.size(), std::string("tarnwick\n").size());
}

// A pipe where the front-end or the back-end should be is refused at once;
// files whose names hold ";" are files.
TEST_F(Tarnwick, PipesAndNamesWithSemicolons) {
    // Opening a pipe normally waits for the other end, so a tool that simply opened it would hang
    // here instead of failing.
    ASSERT_EQ(mkfifo(Path("pipe.db").c_str(), 0644), 0);
    std::string invalid = "' is not a valid path. Make sure that the path name is spelled correctly and that you are "
                          "connected to the server on which the file resides.\n";
    Run r = Tool("'" + Path("pipe.db") + "' '" + Path("back.db") + "'");
    EXPECT_EQ(r.err, "tarnwick\n'" + Path("pipe.db") + invalid);
    r = Tool("'" + Path("front.db") + "' '" + Path("pipe.db") + "'");
    EXPECT_EQ(r.err, "tarnwick\n'" + Path("pipe.db") + invalid);
    EXPECT_EQ(Connect("front.db", "社員"), ";DATABASE=" + Path("old.db"));

    // ";" also separates the parts of a connect string, so these names check that a path holding
    // one is neither taken for a connect string nor cut short when the link is followed.
    ASSERT_EQ(std::rename(Path("front.db").c_str(), Path("a;front.db").c_str()), 0);
    ASSERT_EQ(std::rename(Path("back.db").c_str(), Path("a;back.db").c_str()), 0);
    r = Tool("'" + Path("a;front.db") + "' '" + Path("a;back.db") + "'");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Connect("a;front.db", "社員"), ";Database=" + Path("a;back.db"));
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("a;front.db"), &db), S_OK);
    // The row still says "back.db", since it was written before the file was renamed.
    EXPECT_EQ(Rows(db.Get(), "SELECT 名前 FROM 商品区分"), "back.db");
}

TEST_F(Tarnwick, NoDaoVersionInstalled) {
    // Tool puts its own LC_ALL before the program and has no place for another variable, so the
    // command is built here and runs in the locale of the test process.
    std::string cmd = "TARNWICK_DAO_VERSIONS=none '" TARNWICK_PATH "' '" + Path("front.db") + "' '" + Path("back.db") +
                      "' 2>'" + Path("err.txt") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(ReadFile(Path("err.txt")).find("データベース・エンジンが取得できませんでした。"), std::string::npos);
}

// Real Access front-ends (Jet 4 and ACE) take the same path: none of the
// six names is among their links, so each is skipped silently and the
// file stays as it was.
TEST_F(Tarnwick, RealFrontEndsTakeTheSamePath) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    for (const char* locale : {"C.UTF-8", "ja_JP.SJIS"}) {
        for (const char* front : {"/linked/ucanaccess_linked.mdb", "/linked/linkerTestV2007.accdb"}) {
            // The copy has no extension, so its format has to be recognised from the contents.
            std::string copy = Path("front-real");
            std::string original = ReadFile(fx + front);
            // The temporary stream closes at the end of the statement, so the bytes are on disk
            // before the tool starts.
            std::ofstream(copy, std::ios::binary) << original;
            Run r = Tool("'" + copy + "' '" + Path("back.db") + "'", locale);
            EXPECT_EQ(r.exitCode, 0) << front << locale;
            EXPECT_EQ(r.err, "") << front << locale;
            EXPECT_EQ(ReadFile(copy), original) << front << locale;
        }
    }
}

TEST_F(Tarnwick, OwnFrontEndsReachRealBackEnds) {
    // The six links read tables of real files, which are never written.
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    std::string old = Path("old.mdb"), back = Path("back.accdb"), lacking = Path("lacking.mdb");
    std::ofstream(old, std::ios::binary) << ReadFile(fx + "/linked/linkee1.mdb");
    std::ofstream(lacking, std::ios::binary) << ReadFile(fx + "/linked/linkee2.mdb");
    std::string backBytes = ReadFile(fx + "/linked/linkeeTest.accdb");
    std::ofstream(back, std::ios::binary) << backBytes;
    for (const char* locale : {"C.UTF-8", "ja_JP.SJIS"}) {
        // All six links read the same source table, "Table1", under their own names, so the source
        // name and the link name differ.
        MakeFrontEnd("real-links.db", old, 6, "Table1");
        // A back-end without the source table: the first link fails, the
        // message names the table, and nothing is re-pointed.
        Run r = Tool("real-links.db '" + lacking + "'", locale);
        EXPECT_EQ(r.exitCode, 0) << locale;
        EXPECT_NE(r.err.find("Table1"), std::string::npos) << locale << r.err;
        for (const char* t : kTables) EXPECT_EQ(Connect("real-links.db", t), ";DATABASE=" + old) << t;

        r = Tool("real-links.db '" + back + "'", locale);
        EXPECT_EQ(r.exitCode, 0) << locale;
        EXPECT_EQ(r.err, "") << locale;
        for (const char* t : kTables) EXPECT_EQ(Connect("real-links.db", t), ";Database=" + back) << t;
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(Path("real-links.db"), &db), S_OK);
        // Both links lead to the same Table1, so their counts must agree whatever the number of
        // rows; a link that could not be followed would break the query.
        EXPECT_EQ(Rows(db.Get(), "SELECT Count(*) FROM 得意先"), Rows(db.Get(), "SELECT Count(*) FROM 社員"));
        db->Close();
        EXPECT_EQ(ReadFile(back), backBytes);
        // The next locale builds the front-end anew, with links to old.mdb again.
        std::remove(Path("real-links.db").c_str());
    }
}

}  // namespace
