// tarnwick-db run as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/command_output.h"
#include "tools/tarnwick_db/sql_input.h"

namespace {

class TarnwickDb : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarnwick-db-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }

    struct Result {
        int code;
        std::string out, err;
    };

    // Runs the tool with the arguments (shell words) and optional input.
    Result Db(const std::string& args, const std::string& input = "", const std::string& locale = "C.UTF-8") {
        std::string in = dir_ + "/stdin", out = dir_ + "/stdout", err = dir_ + "/stderr";
        std::ofstream(in, std::ios::binary) << input;
        std::string cmd = "cd '" + dir_ + "' && LC_ALL=" + locale + " '" TARNWICK_DB_PATH "' " + args + " <'" + in +
                          "' >'" + out + "' 2>'" + err + "'";
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
    }

    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    std::string dir_;
};

TEST_F(TarnwickDb, CreateLoadQueryExport) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE 商品 (コード TEXT(5), 名前 TEXT(20), 単価 CURRENCY, メモ MEMO)'").code, 0);
    std::string rows = "P1\tペン\t120\t\"tab\there\"\r\nP2\tノート\t250\t\"line\r\nend\"\r\nP3\t\"\"\"q\"\"\"\t\t";
    Result load = Db("load b.db 商品", rows);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(Db("count b.db 商品").out, "3\n");
    EXPECT_EQ(Db("find b.db 商品 コード P2").out, "1\n");
    EXPECT_EQ(Db("find b.db 商品 コード none").out, "-1\n");
    EXPECT_EQ(Db("export b.db 商品").out, rows);
    EXPECT_EQ(Db("export b.db 商品 out.txt").code, 0);
    EXPECT_EQ(Read(dir_ + "/out.txt"), rows);
    EXPECT_EQ(Db("sql b.db 'SELECT コード, 単価 FROM 商品 WHERE 単価 > 100 ORDER BY コード'").out,
              "コード\t単価\nP1\t120\r\nP2\t250\n");
    EXPECT_EQ(Db("fields b.db 商品").out, "コード\tText\t5\t\t\n名前\tText\t20\t\t\n単価\tCurrency\t8\t\t\nメモ\tMemo\t0\t\t\n");
    EXPECT_EQ(Db("tables b.db").out, "商品\n");
    EXPECT_EQ(Db("tables b.db --all").out, "MSysColumns\nMSysObjects\nMSysQueries\n商品\n");
}

TEST_F(TarnwickDb, LinksAndRelinks) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (A LONG)'").code, 0);
    ASSERT_EQ(Db("sql b.db 'INSERT INTO T VALUES (5)'").code, 0);
    ASSERT_EQ(Db("create f.db").code, 0);
    ASSERT_EQ(Db("link f.db L b.db T").code, 0);
    EXPECT_EQ(Db("links f.db").out, "L\t;Database=b.db\tT\n");
    EXPECT_EQ(Db("sql f.db 'SELECT A FROM L'").out, "A\n5\n");
    Result bad = Db("relink f.db L ';Database=gone.db'");
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "tarnwick-db: Could not find file 'gone.db'.\n");
    EXPECT_EQ(Db("links f.db").out, "L\t;Database=b.db\tT\n");
    EXPECT_EQ(Db("relink f.db Nope ';Database=b.db'").code, 1);
    std::string copy = "cp '" + dir_ + "/b.db' '" + dir_ + "/c.db'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    EXPECT_EQ(Db("relink f.db L ';Database=c.db' T").code, 0);
    EXPECT_EQ(Db("links f.db").out, "L\t;Database=c.db\tT\n");
}

TEST_F(TarnwickDb, ImportTextAndUsage) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (Name TEXT(10), Qty LONG)'").code, 0);
    ASSERT_EQ(mkdir((dir_ + "/in").c_str(), 0755), 0);
    std::ofstream(dir_ + "/in/t.csv") << "Name,Qty\nx,1\ny,2\n";
    EXPECT_EQ(Db("import-text b.db in t.csv T").code, 0);
    EXPECT_EQ(Db("import-text b.db in t.csv T --append").code, 0);
    EXPECT_EQ(Db("count b.db T").out, "4\n");
    EXPECT_EQ(Db("import-text b.db in t.csv 'T]'").code, 1);
    EXPECT_EQ(Db("").code, 2);
    EXPECT_EQ(Db("count b.db").code, 2);
    EXPECT_EQ(Db("frobnicate b.db").code, 2);
    EXPECT_EQ(Db("--engine nope count b.db T").code, 2);
    Result help = Db("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("import-text"), std::string::npos);
    for (const char* engine : {"dao35", "dao30"}) EXPECT_EQ(Db(std::string("--engine ") + engine + " count b.db T").out, "4\n");
    Result missing = Db("count nowhere.db T");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "tarnwick-db: Could not find file 'nowhere.db'.\n");
}

// A value that does not fit its field is refused on every way in, and
// nothing of the refused import or statement is stored; values that convert
// are stored converted.
TEST_F(TarnwickDb, ValuesThatDoNotFitTheirFieldsAreRefused) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (N SHORT, D DATETIME, L LONG)'").code, 0);
    ASSERT_EQ(Db("sql b.db 'INSERT INTO T VALUES (1, #1/2/2020#, 1)'").code, 0);
    ASSERT_EQ(mkdir((dir_ + "/in").c_str(), 0755), 0);
    std::ofstream(dir_ + "/in/big.csv") << "N,D,L\n5,2020-01-02,1\n70000,2020-01-03,2\n";
    std::ofstream(dir_ + "/in/date.csv") << "N,D,L\n5,notadate,1\n";
    std::ofstream(dir_ + "/in/fits.csv") << "N,D,L\n2.5,2020-01-04,3\n";
    struct Case {
        const char* args;
        const char* input;
        const char* err;
    } cases[] = {
        {"import-text b.db in big.csv T", "", "Numeric field overflow."},
        {"import-text b.db in big.csv T --append", "", "Numeric field overflow."},
        {"import-text b.db in date.csv T --append", "", "Data type conversion error."},
        {"sql b.db \"INSERT INTO T (L) VALUES ('bad')\"", "", "Data type conversion error."},
        {"sql b.db 'UPDATE T SET N = 70000'", "", "Numeric field overflow."},
        {"load b.db T", "70000\t\t\r\n", "Data type conversion error."},
    };
    for (const auto& c : cases) {
        Result r = Db(c.args, c.input);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, std::string("tarnwick-db: ") + c.err + "\n") << c.args;
        EXPECT_EQ(Db("export b.db T").out, "1\t1/2/2020\t1") << c.args;
    }
    EXPECT_EQ(Db("import-text b.db in fits.csv T --append").code, 0);
    EXPECT_EQ(Db("export b.db T").out, "1\t1/2/2020\t1\r\n2\t1/4/2020\t3");
}

TEST_F(TarnwickDb, AFailedLoadKeepsTheLinesBeforeItOnEitherEngine) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (A LONG, B TEXT(10))'").code, 0);
    std::string rows;
    for (int i = 0; i < 2500; ++i) rows += (i == 1700 ? std::string("x") : std::to_string(i)) + "\tr\r\n";
    for (const char* engine : {"dao36", "dao30", "ado"}) {
        Result load = Db(std::string("--engine ") + engine + " load b.db T", rows);
        EXPECT_EQ(load.code, 1) << engine;
        EXPECT_EQ(load.err, "tarnwick-db: Data type conversion error.\n") << engine;
        EXPECT_EQ(Db("count b.db T").out, "1700\n") << engine;
        ASSERT_EQ(Db("sql b.db 'DELETE FROM T'").code, 0);
    }
}

TEST_F(TarnwickDb, LoadCutsTheInputBetweenLinesWhereverItsPiecesEnd) {
    // The input is read a mebibyte at a time: a doubled quote inside a
    // value that runs on over a line end, and a CR LF pair, each straddle
    // the end of a piece.
    constexpr size_t kPiece = 1 << 20;
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (A TEXT(5), M MEMO)'").code, 0);
    std::string rows = "a\t\"";
    rows += std::string(kPiece - 1 - rows.size(), 'y') + "\"\"z\r\n";
    rows += std::string(2 * kPiece - 2 - rows.size(), 'w') + "\"\r\nb\t\"\"\"q\"";
    ASSERT_EQ(rows.substr(kPiece - 1, 2), "\"\"");
    ASSERT_EQ(rows.substr(2 * kPiece - 1, 2), "\r\n");
    Result load = Db("load b.db T", rows);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(Db("count b.db T").out, "2\n");
    EXPECT_EQ(Db("export b.db T").out, rows);
}

TEST_F(TarnwickDb, StoredQueriesMadeAndShown) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (Name TEXT(10), Qty LONG)'").code, 0);
    ASSERT_EQ(Db("sql b.db \"INSERT INTO T VALUES ('x', 1)\"").code, 0);
    ASSERT_EQ(Db("sql b.db \"INSERT INTO T VALUES ('y', 0)\"").code, 0);
    Result view = Db("sql b.db 'CREATE VIEW Some AS SELECT Name, Qty * 2 FROM T WHERE Qty > 0'");
    ASSERT_EQ(view.code, 0) << view.err;
    ASSERT_EQ(Db("sql b.db 'CREATE PROCEDURE Clear AS DELETE * FROM T WHERE Qty = 0'").code, 0);
    EXPECT_EQ(Db("queries b.db").out, "Clear\nSome\n");
    EXPECT_EQ(Db("query b.db some").out, "SELECT Name, Qty * 2 FROM T WHERE Qty > 0\n");
    EXPECT_EQ(Db("query b.db Clear").out, "DELETE * FROM T WHERE Qty = 0\n");
    EXPECT_EQ(Db("fields b.db Some").out, "Name\tText\t10\t\t\nExpr1001\tLong\t4\t\t\n");
    EXPECT_EQ(Db("sql b.db 'SELECT * FROM Some'").out, "Name\tExpr1001\nx\t2\n");
    ASSERT_EQ(Db("sql b.db Clear").code, 0);
    EXPECT_EQ(Db("count b.db T").out, "1\n");
    Result missing = Db("query b.db Nope");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "tarnwick-db: no stored query named Nope\n");
    EXPECT_EQ(Db("query b.db").code, 2);
    // The ADO engine re-points no link: the tool says so.
    Result adoRelink = Db("--engine ado relink b.db T ';Database=b.db'");
    EXPECT_EQ(adoRelink.code, 1);
    EXPECT_EQ(adoRelink.err, "tarnwick-db: relink works through DAO only\n");
    ASSERT_EQ(Db("sql b.db 'DROP VIEW Some'").code, 0);
    EXPECT_EQ(Db("queries b.db").out, "Clear\n");
    EXPECT_NE(Db("--help").out.find("query DB NAME"), std::string::npos);
    // A stored query too deep to translate is refused, not a crash.
    std::string deep = "SELECT " + std::string(3000, '(') + "1" + std::string(3000, ')') + " FROM T";
    ASSERT_EQ(Db("sql b.db 'CREATE VIEW Deep AS " + deep + "'").code, 0);
    EXPECT_EQ(Db("queries b.db").out, "Clear\nDeep\n");
    EXPECT_EQ(Db("query b.db Deep").out, deep + "\n");
    for (const char* command : {"fields b.db Deep", "count b.db Deep", "export b.db Deep"}) {
        Result r = Db(command);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err.rfind("tarnwick-db: Syntax error in query expression '", 0), 0u) << command << r.err;
    }
}

}  // namespace

namespace {

class TarnwickDbInput : public TarnwickDb {
protected:
    // b.db with a table T of n rows, and f.db with a link L to it.
    void MakeDatabases(int n) {
        ASSERT_EQ(Db("create b.db").code, 0);
        ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (A LONG, B TEXT(50))'").code, 0);
        ASSERT_EQ(Db("sql b.db \"INSERT INTO T VALUES (1, 'text that fills the pages of the table')\"").code, 0);
        for (int i = 1; i < n; i *= 2)
            ASSERT_EQ(Db("sql b.db 'INSERT INTO T SELECT A + " + std::to_string(i) + ", B FROM T'").code, 0);
        ASSERT_EQ(Db("create f.db").code, 0);
        ASSERT_EQ(Db("link f.db L b.db T").code, 0);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
};

// export never writes over a file that is being read: the database, a
// back-end of its links, or one of their journal files, by any name.
TEST_F(TarnwickDbInput, ExportRefusesTheDatabaseAsItsOutput) {
    MakeDatabases(4);
    ASSERT_EQ(symlink("b.db", Path("sym").c_str()), 0);
    ASSERT_EQ(link(Path("b.db").c_str(), Path("hard").c_str()), 0);
    ASSERT_EQ(symlink("b.db-journal", Path("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    std::string before = Read(Path("b.db"));
    struct Case {
        const char* command;
    } cases[] = {{"export b.db T b.db"},         {"export b.db T ./sub/../b.db"}, {"export b.db T b.db-wal"},
                 {"export b.db T b.db-shm"},     {"export b.db T b.db-journal"},  {"export b.db T sym"},
                 {"export b.db T hard"},         {"export b.db T dangling"},      {"export f.db L b.db"},
                 {"export f.db L f.db"},         {"--engine ado export b.db T sym"}};
    for (const auto& c : cases) {
        Result r = Db(c.command);
        EXPECT_EQ(r.code, 1) << c.command;
        EXPECT_NE(r.err.find("choose another output file"), std::string::npos) << c.command << ": " << r.err;
    }
    EXPECT_EQ(Read(Path("b.db")), before);
    EXPECT_EQ(Db("count b.db T").out, "4\n");
    EXPECT_NE(access(Path("b.db-journal").c_str(), F_OK), 0);
    // The output is made only once the source is open.
    EXPECT_EQ(Db("export b.db Nowhere out.txt").code, 1);
    EXPECT_NE(access(Path("out.txt").c_str(), F_OK), 0);
    EXPECT_EQ(Db("export f.db L out.txt").code, 0);
    EXPECT_EQ(Read(Path("out.txt")).size(), Db("export b.db T").out.size());
    // The text file that a text link reads belongs to the front-end too.
    std::ofstream(Path("data.csv")) << "A\n1\n";
    ASSERT_EQ(Db("link f.db Txt b.db T").code, 0);
    ASSERT_EQ(Db("relink f.db Txt 'Text;DATABASE=" + dir_ + "' data.csv").code, 0);
    for (const char* command : {"export f.db L data.csv", "export f.db Txt ./data.csv"}) {
        Result r = Db(command);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_NE(r.err.find("choose another output file"), std::string::npos) << command << ": " << r.err;
    }
    EXPECT_EQ(Read(Path("data.csv")), "A\n1\n");
}

// The same for a real front-end, whose links hold Windows paths: its
// back-ends are found through the mapping and compared by device and inode,
// and the files its store keeps beside it and its back-ends (journals, lock
// files) are refused too, so that no open later takes the text for a journal.
TEST_F(TarnwickDbInput, ExportRefusesTheFilesOfARealFrontEnd) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/db' && cp '" + fx + "/linked/linkee1.mdb' '" + fx +
                           "/linked/linkee2.mdb' '" + dir_ + "/db/' && cp '" + fx + "/linked/ucanaccess_linked.mdb' '" +
                           dir_ + "/front.mdb'").c_str()), 0);
    ASSERT_EQ(link(Path("db/linkee2.mdb").c_str(), Path("hard.mdb").c_str()), 0);
    ASSERT_EQ(symlink("front.mdb", Path("sym.mdb").c_str()), 0);
    const std::string map = "--map 'C:\\db=" + dir_ + "/db' ";
    const std::string front = Read(Path("front.mdb")), b1 = Read(Path("db/linkee1.mdb")), b2 = Read(Path("db/linkee2.mdb"));
    for (const char* output : {"db/linkee1.mdb", "db/linkee2.mdb", "hard.mdb", "./db/../db/linkee1.mdb",
                               "front.mdb-twjournal", "front.ldb", "front.laccdb", "db/linkee1.mdb-twjournal",
                               "db/linkee2.ldb", "sym.mdb"}) {
        for (const char* db : {"front.mdb", "sym.mdb"}) {
            Result r = Db(map + "export " + db + " Table1 " + output);
            EXPECT_EQ(r.code, 1) << db << " " << output;
            EXPECT_NE(r.err.find("choose another output file"), std::string::npos) << db << " " << output << ": " << r.err;
        }
    }
    EXPECT_EQ(Read(Path("front.mdb")), front);
    EXPECT_EQ(Read(Path("db/linkee1.mdb")), b1);
    EXPECT_EQ(Read(Path("db/linkee2.mdb")), b2);
    for (const char* made : {"front.mdb-twjournal", "front.ldb", "front.laccdb", "db/linkee1.mdb-twjournal",
                             "db/linkee2.ldb"})
        EXPECT_NE(access(Path(made).c_str(), F_OK), 0) << made;
    // Both links still read their back-ends; another file is written.
    EXPECT_EQ(Db(map + "export front.mdb Table1").out, "1\tciao bello");
    EXPECT_EQ(Db(map + "export front.mdb table2 out.txt").code, 0);
    EXPECT_EQ(Read(Path("out.txt")), "1\tciao brutto");
}

// check reads the whole file: "ok" for a sound one; for a damaged one the
// damage and exit 1, and the other commands give Jet's format error.
TEST_F(TarnwickDbInput, CheckFindsDamageThatOpeningDoesNot) {
    MakeDatabases(2048);
    Result sound = Db("check b.db");
    EXPECT_EQ(sound.code, 0) << sound.err;
    EXPECT_EQ(sound.out, "ok\n");
    // Flip the header of the last page, a leaf of T.
    std::string bytes = Read(Path("b.db"));
    ASSERT_EQ(bytes.size() % 4096, 0u);
    size_t page = bytes.size() - 4096;
    ASSERT_EQ(bytes[page], 0x0D);  // a table leaf page
    for (size_t i = 0; i < 8; ++i) bytes[page + i] = static_cast<char>(bytes[page + i] ^ 0x5A);
    std::ofstream(Path("b.db"), std::ios::binary | std::ios::trunc) << bytes;

    Result damaged = Db("check b.db");
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.out, "");
    EXPECT_EQ(damaged.err, "tarnwick-db: b.db is damaged\n");
    for (const char* command : {"export b.db T", "sql b.db 'SELECT sum(A) FROM T'", "export f.db L"}) {
        Result r = Db(command);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err.substr(0, 41), "tarnwick-db: Unrecognized database format") << command;
        EXPECT_NE(r.err.find("b.db'."), std::string::npos) << command << ": " << r.err;  // the damaged file
        EXPECT_EQ(r.err.find("f.db"), std::string::npos) << command << ": " << r.err;
    }
    Result notDb = Db("check f.db-nothing");
    EXPECT_EQ(notDb.code, 1);
}

// A pipe where a database or back-end should be is refused at once.
TEST_F(TarnwickDbInput, APipeIsNoDatabase) {
    MakeDatabases(1);
    ASSERT_EQ(mkfifo(Path("pipe.db").c_str(), 0644), 0);
    std::string invalid = "tarnwick-db: 'pipe.db' is not a valid path. Make sure that the path name is spelled correctly "
                          "and that you are connected to the server on which the file resides.\n";
    EXPECT_EQ(Db("count pipe.db T").err, invalid);
    EXPECT_EQ(Db("relink f.db L ';Database=pipe.db'").err, invalid);
    EXPECT_EQ(Db("check pipe.db").err, invalid);
}

// Names that look like something else: a database file name with ";" is
// a file as long as one of that name exists; "--" ends the options.
TEST_F(TarnwickDbInput, DatabaseNamesWithSemicolonsAndDashes) {
    ASSERT_EQ(Db("create 'a;b.db'").code, 0);
    Result made = Db("sql 'a;b.db' 'CREATE TABLE T (A LONG)'");
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_EQ(Db("sql 'a;b.db' 'INSERT INTO T VALUES (7)'").code, 0);
    for (const char* engine : {"", "--engine ado ", "--engine dao30 "})
        EXPECT_EQ(Db(std::string(engine) + "count 'a;b.db' T").out, "1\n") << engine;
    EXPECT_EQ(Db("count ';Database=a;b.db' T").out, "1\n");  // still a connect string
    EXPECT_EQ(Db("tables 'a;b.db'").out, "T\n");
    ASSERT_EQ(Db("create f.db").code, 0);
    ASSERT_EQ(Db("link f.db L 'a;b.db' T").code, 0);
    EXPECT_EQ(Db("sql f.db L").out, "A\n7\n");
    EXPECT_EQ(Db("check 'a;b.db'").out, "ok\n");

    ASSERT_EQ(Db("create -- --x.db").code, 0);
    ASSERT_EQ(Db("sql -- --x.db 'CREATE TABLE T (A LONG)'").code, 0);
    EXPECT_EQ(Db("count -- --x.db T").out, "0\n");
    EXPECT_EQ(Db("count --x.db T").code, 2);
    Result comment = Db("sql --x.db -- '-- a comment'");
    EXPECT_EQ(Db("sql -- --x.db '-- a comment'").code, 1);  // an operand now; Jet SQL has no comments
    EXPECT_EQ(comment.code, 2);
}

// The engine tells which statements give rows: a table's name, a SELECT
// whatever its spelling, an action statement; and each failure is the
// engine's own error.
TEST_F(TarnwickDbInput, StatementsAreClassifiedByTheEngine) {
    MakeDatabases(2);
    EXPECT_EQ(Db("sql b.db T").out, "A\tB\n1\ttext that fills the pages of the table\r\n"
                                    "2\ttext that fills the pages of the table\n");
    EXPECT_EQ(Db("sql f.db '  select count(*) AS n FROM L'").out, "n\n2\n");
    Result missing = Db("sql b.db 'SELECT * FROM Nowhere'");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("'Nowhere'"), std::string::npos) << missing.err;
    Result action = Db("sql b.db 'DELETE FROM T WHERE A = 1'");
    EXPECT_EQ(action.code, 0) << action.err;
    EXPECT_EQ(Db("count b.db T").out, "1\n");
    Result badAction = Db("sql b.db 'DELETE FROM Nowhere'");
    EXPECT_EQ(badAction.code, 1);
    EXPECT_NE(badAction.err.find("'Nowhere'"), std::string::npos) << badAction.err;
    EXPECT_EQ(Db("--engine ado sql b.db T").out, "A\tB\n2\ttext that fills the pages of the table\n");
    EXPECT_EQ(Db("--engine ado sql b.db 'DELETE FROM T'").code, 0);
    EXPECT_EQ(Db("count b.db T").out, "0\n");
    Result badLink = Db("link f.db M b.db Nowhere");
    EXPECT_EQ(badLink.code, 1);
    EXPECT_NE(badLink.err.find("'Nowhere'"), std::string::npos) << badLink.err;
}

// Real Access files: every reading command, through the DAO and the ADO
// engines, under a UTF-8 and a Shift-JIS locale (text in the ANSI code page).
TEST_F(TarnwickDb, ReadsRealAccessFiles) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("cp -r '" + fx + "/jet4' '" + fx + "/linked' '" + dir_ + "/'").c_str()), 0);
    const std::string kanji = "漢字仮名交じり文";
    for (const std::string locale : {"C.UTF-8", "ja_JP.SJIS"}) {
        auto ansi = [&](const std::string& utf8) {
            if (locale == "C.UTF-8") return utf8;
            return std::string("\x8a\xbf\x8e\x9a\x89\xbc\x96\xbc\x8c\xf0\x82\xb6\x82\xe8\x95\xb6");  // the kanji in CP932
        };
        for (const char* engine : {"dao36", "ado"}) {
            std::string e = std::string("--engine ") + engine + " ";
            EXPECT_EQ(Db(e + "count jet4/testUnicodeCompV2003.mdb Table", "", locale).out, "8\n") << locale << engine;
            EXPECT_EQ(Db(e + "find jet4/testUnicodeCompV2003.mdb Table Unicode '" + ansi(kanji) + "'", "", locale).out,
                      "4\n") << locale << engine;
            EXPECT_EQ(Db(e + "export linked/linkee1.mdb Table1", "", locale).out, "1\tciao bello") << locale << engine;
        }
        Result check = Db("check jet4/testUnicodeCompV2003.mdb", "", locale);
        EXPECT_EQ(check.out, "ok\n") << locale << check.err;
        EXPECT_EQ(Db("sql jet4/testUnicodeCompV2003.mdb 'SELECT ID, [Unicode] FROM [Table] WHERE ID IN (1, 5) ORDER BY ID DESC'",
                     "", locale).out, "ID\tUnicode\n5\t" + ansi(kanji) + "\r\n1\tonly ascii chars\n") << locale;
        std::string rows = Db("export jet4/testUnicodeCompV2003.mdb Table", "", locale).out;
        EXPECT_NE(rows.find("\r\n5\t" + ansi(kanji) + "\r\n"), std::string::npos) << locale;
        EXPECT_EQ(Db("tables linked/ucanaccess_linked.mdb", "", locale).out, "Table1\ntable2\n");
        EXPECT_EQ(Db("links linked/ucanaccess_linked.mdb", "", locale).out,
                  "Table1\t;DATABASE=C:\\db\\linkee1.mdb\tTable1\ntable2\t;DATABASE=C:\\db\\linkee2.mdb\ttable2\n");
        EXPECT_EQ(Db("fields linked/linkee1.mdb Table1", "", locale).out, "ID\tLong\t4\tautonumber\t\nfield1\tText\t50\t\t\n");
        EXPECT_EQ(Db("queries jet4/queryTestV2003.mdb", "", locale).out,
                  "AppendQuery\nCrosstabQuery\nDataDefinitionQuery\nDeleteQuery\nMakeTableQuery\nPassthroughQuery\n"
                  "SelectQuery\nUnionQuery\nUpdateQuery\n");
        EXPECT_EQ(Db("query jet4/queryTestV2003.mdb DataDefinitionQuery", "", locale).out,
                  "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);\n");
        // A link's Windows path reaches its back-end through --map only.
        Result unmapped = Db("count linked/linkerTestV2007.accdb Table2", "", locale);
        EXPECT_EQ(unmapped.code, 1);
        EXPECT_EQ(unmapped.err.substr(0, unmapped.err.find('\n') + 1),
                  "tarnwick-db: Could not find file 'Z:\\jackcess_test\\linkeeTest.accdb'.\n");
        EXPECT_EQ(Db("--map 'Z:\\jackcess_test=" + dir_ + "/linked' count linked/linkerTestV2007.accdb Table2", "",
                     locale).out, "1\n");
        // A back-end without the link's source table: refused, the file kept.
        Result relink = Db("relink linked/ucanaccess_linked.mdb Table1 ';DATABASE=" + dir_ + "/linked/linkee2.mdb'",
                           "", locale);
        EXPECT_EQ(relink.code, 1);
        EXPECT_NE(relink.err.find("'Table1'"), std::string::npos) << relink.err;
    }
    EXPECT_EQ(Read(dir_ + "/linked/ucanaccess_linked.mdb"), Read(fx + "/linked/ucanaccess_linked.mdb"));
    // SQL over a real file: a name that is no field is a parameter, No is 0,
    // and a statement that is none fails as on our own files.
    const std::string ace = "linked/odbcLinkerTestV2007.accdb";
    EXPECT_EQ(Db("sql " + ace + " 'SELECT Count(*) AS N FROM Lokal WHERE BackEnd = No'").out, "N\n1\n");
    struct Failure { const char* sql; const char* err; } failures[] = {
        {"SELECT nosuchcol FROM Lokal", "tarnwick-db: Too few parameters. Expected 1.\n"},
        {"SELECT Count(*) FROM Lokal WHERE Version = Germany", "tarnwick-db: Too few parameters. Expected 1.\n"},
        {"SELEC * FROM Lokal",
         "tarnwick-db: Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.\n"},
        {"DELETE FROM MSysObjects", "tarnwick-db: Cannot update. Database or object is read-only.\n"},
    };
    for (const Failure& f : failures) {
        Result r = Db("sql " + ace + " '" + f.sql + "'");
        EXPECT_EQ(r.code, 1) << f.sql;
        EXPECT_EQ(r.out, "") << f.sql;
        EXPECT_EQ(r.err, f.err) << f.sql;
    }
    EXPECT_EQ(Read(dir_ + "/" + ace), Read(fx + "/" + ace));
}

// Records of real Jet 4 and ACE files loaded, changed through SQL and
// exported, on both engines: libmdb reads what was written, a failed load
// keeps the lines before it, and where access-oracle runs (Java), every
// index of the table holds every record.
TEST_F(TarnwickDb, LoadsAndChangesTheRecordsOfRealFiles) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    std::string oracle;
    for (std::string p : {std::string(TARNWICK_SOURCE_DIR) + "/../shared/tools/access-oracle/access-oracle",
                          std::string("/work/shared/tools/access-oracle/access-oracle")})
        if (oracle.empty() && access(p.c_str(), X_OK) == 0 && std::system("command -v java >/dev/null") == 0) oracle = p;
    for (const char* name : {"storeContractV2000.mdb", "storeContractV2010.accdb"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(std::system(("cp '" + fx + "/made/" + name + "' '" + dir_ + "/'").c_str()), 0);
        for (const char* engine : {"dao36", "ado"}) {
            std::string e = std::string("--engine ") + engine + " ";
            std::string first = engine[0] == 'd' ? "4" : "40", other = engine[0] == 'd' ? "90" : "92";
            Result load = Db(e + "load " + name + " Staff", first + "\t四郎\t40\t1.5\r\n" + first + "1\t五郎\t\t\r\n");
            EXPECT_EQ(load.code, 0) << engine << load.err;
            // The key is taken: the line before the failing one is kept.
            load = Db(e + "load " + name + " Staff", other + "\tx\t\t\r\n1\tdup\t\t\r\n91\ty\t\t\r\n");
            EXPECT_EQ(load.code, 1) << engine;
        }
        EXPECT_EQ(Db(std::string("count ") + name + " Staff").out, "9\n");
        Result update = Db(std::string("sql ") + name + " 'UPDATE Staff SET Age = Age + 1 WHERE Name = \"四郎\"'");
        EXPECT_EQ(update.code, 0) << update.err;
        EXPECT_EQ(Db(std::string("sql ") + name + " 'DELETE FROM Staff WHERE ID BETWEEN 90 AND 99'").code, 0);
        EXPECT_EQ(Db(std::string("sql ") + name + " 'SELECT ID, Age, Pay FROM Staff WHERE Name = \"四郎\" ORDER BY ID'").out,
                  "ID\tAge\tPay\n4\t41\t1.5\r\n40\t41\t1.5\n");
        std::string rows = CommandOutput("cd '" + dir_ + "' && mdb-export -H -Q -d '|' " + name + " Staff | LC_ALL=C sort");
        EXPECT_EQ(rows, "1|太郎|30|12.5000\n2|花子|25|\n3|次郎||7.0000\n401|五郎||\n40|四郎|41|1.5000\n41|五郎||\n4|四郎|41|1.5000\n") << rows;
        if (oracle.empty()) continue;
        std::string check = CommandOutput("'" + oracle + "' check '" + dir_ + "/" + name + "' Staff 2>&1; echo exit $?");
        EXPECT_NE(check.find("exit 0"), std::string::npos) << check;
    }
}

// import-text into a real file: through a temporary text link in the
// file, gone afterwards; the table's records replaced whole, or kept as
// they were when the text breaks its key.
TEST_F(TarnwickDb, ImportsTextIntoRealFiles) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    std::ofstream(dir_ + "/in.csv") << "ID,Name,Age,Pay\n7,七郎,70,7.5\n8,八郎,,\n";
    std::ofstream(dir_ + "/dup.csv") << "ID,Name,Age,Pay\n9,九郎,9,\n9,again,,\n";
    for (const char* name : {"storeContractV2000.mdb", "storeContractV2010.accdb"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(std::system(("cp '" + fx + "/made/" + name + "' '" + dir_ + "/'").c_str()), 0);
        const std::string before = Db(std::string("export ") + name + " Staff").out;
        Result dup = Db(std::string("import-text ") + name + " . dup.csv Staff");
        EXPECT_EQ(dup.code, 1);
        EXPECT_NE(dup.err.find("duplicate values"), std::string::npos) << dup.err;
        EXPECT_EQ(Db(std::string("export ") + name + " Staff").out, before);
        Result ok = Db(std::string("import-text ") + name + " . in.csv Staff");
        EXPECT_EQ(ok.code, 0) << ok.err;
        EXPECT_EQ(Db(std::string("tables ") + name).out, "Empty\nStaff\n");
        EXPECT_EQ(CommandOutput("cd '" + dir_ + "' && mdb-export -H -Q -d '|' " + name + " Staff"),
                  "7|七郎|70|7.5000\n8|八郎||\n");
    }
}

// A stored union or crosstab query of a real file is exported and counted
// as its SQL runs. The test
// file's union names no table in its parts: a copy is given runnable parts
// of the same length (Jet 3 keeps the text in its code page), over
// MSysObjects. Its parts are joined with UNION ALL: Table1 comes twice.
TEST_F(TarnwickDb, ExportsAndCountsStoredUnionAndCrosstabQueriesOfARealFile) {
    std::string bytes = Read(std::string(TARNWICK_ACCESS_FIXTURES) + "/jet3/queryTestV1997.mdb");
    for (auto [from, to] : {std::pair<std::string, std::string>{
                                "Select Table1.col1, Table1.col2\r\nwhere Table1.col1 = \"foo\"\r\nUNION\r\n"
                                "Select Table2.col1, Table2.col2\r\n",
                                "Select Name FROM MSysObjects WHERE Name In (\"Table1\", \"Table2\")"},
                            {"Select Table3.col1, Table3.col2\r\nwhere Table3.col3 > \"blah\"",
                             "Select Name FROM MSysObjects WHERE Name = \"Table1\""}}) {
        size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos);
        to.resize(from.size(), ' ');
        bytes.replace(at, from.size(), to);
    }
    std::ofstream(dir_ + "/union.mdb", std::ios::binary) << bytes;
    for (const char* engine : {"dao36", "ado"}) {
        std::string e = std::string("--engine ") + engine + " ";
        EXPECT_EQ(Db(e + "export union.mdb UnionQuery").out, "Table1\r\nTable2\r\nTable1") << engine;
        EXPECT_EQ(Db(e + "count union.mdb UnionQuery").out, "3\n") << engine;
    }
    // A stored crosstab (made/crosstabV2003.mdb: the Jet 4 test file's, over
    // rows added to its tables): its row columns, then a column per pivot
    // value; an empty field where a group has no row of that value.
    std::ofstream(dir_ + "/crosstab.mdb", std::ios::binary)
        << Read(std::string(TARNWICK_ACCESS_FIXTURES) + "/made/crosstabV2003.mdb");
    for (const char* engine : {"dao36", "ado"}) {
        std::string e = std::string("--engine ") + engine + " ";
        EXPECT_EQ(Db(e + "export crosstab.mdb CrosstabQuery --format csv").out,
                  "col1,col3,AvgOfcol2,11,12,20\nk1,p,6,1,1,\nk2,p,6,,1,\nk1,q,8,,0,\nk2,q,6,,0,\nk3,q,5,,,1\n")
            << engine;
        EXPECT_EQ(Db(e + "count crosstab.mdb CrosstabQuery").out, "5\n") << engine;
        EXPECT_EQ(Db(e + "sql crosstab.mdb \"TRANSFORM Count(*) SELECT col3 FROM Table2 GROUP BY col3 PIVOT col2 IN "
                         "('1', '2')\"").out,
                  "col3\t1\t2\n05\t\t\r\n11\t\t\r\n12\t\t\r\n20\t\t\r\np\t1\t1\r\nq\t\t\n")
            << engine;
    }
}

// A hidden link of a real file (the hidden bit of its catalogue Flags) is
// listed by tables --all only, as a hidden table is.
TEST_F(TarnwickDb, AHiddenLinkOfARealFileIsListedWithAllOnly) {
    std::string bytes = Read(std::string(TARNWICK_ACCESS_FIXTURES) + "/linked/ucanaccess_linked.mdb");
    // table2's catalogue row is at 2350 on page 14; its Flags 28 bytes on.
    const size_t flags = 14 * 4096 + 2350 + 28;
    ASSERT_EQ(bytes.substr(flags - 18, 4), std::string("\x06\x00", 2) + "\xd9\xaf");  // Type 6, then DateCreate
    ASSERT_EQ(bytes.substr(flags, 4), std::string("\x00\x00\x20\x00", 4));          // a Jet link's 0x00200000
    bytes[flags] = '\x08';
    std::ofstream(dir_ + "/hidden.mdb", std::ios::binary) << bytes;
    EXPECT_EQ(Db("tables hidden.mdb").out, "Table1\n");
    std::string all = Db("tables --all hidden.mdb").out;
    EXPECT_NE(all.find("\ntable2\n"), std::string::npos) << all;
}

// relink on real front-ends (Jet 4 and ACE): the path is stored as given (a
// Windows path, checked through --map or TARNWICK_PATH_MAP), under a UTF-8
// and a Shift-JIS locale.
TEST_F(TarnwickDb, RelinksRealAccessFiles) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("cp -r '" + fx + "/linked' '" + dir_ + "/' && mkdir -p '" + dir_ + "/c/データ' && cp '" +
                           fx + "/linked/linkee2.mdb' '" + dir_ + "/c/データ/販売.mdb'").c_str()), 0);
    for (const std::string locale : {"C.UTF-8", "ja_JP.SJIS"}) {
        std::string path = locale == "C.UTF-8" ? "C:\\データ\\販売.mdb"
                                               : "C:\\\x83\x66\x81\x5b\x83\x5e\\\x94\xcc\x94\x84.mdb";
        std::string map = "--map 'C:=" + dir_ + "/c' ";
        Result mdb = Db(map + "relink linked/ucanaccess_linked.mdb Table1 ';DATABASE=" + path + "' table2", "", locale);
        EXPECT_EQ(mdb.code, 0) << mdb.err;
        EXPECT_EQ(Db("links linked/ucanaccess_linked.mdb", "", locale).out,
                  "Table1\t;DATABASE=" + path + "\ttable2\ntable2\t;DATABASE=C:\\db\\linkee2.mdb\ttable2\n");
        EXPECT_EQ(Db(map + "export linked/ucanaccess_linked.mdb Table1", "", locale).out, "1\tciao brutto");
        // The same through the environment, on an ACE front-end.
        Result accdb = Db("relink linked/linkerTestV2007.accdb Table2 ';DATABASE=C:\\データ\\販売.mdb' table2",
                          "", "C.UTF-8");
        EXPECT_EQ(accdb.code, 1);  // no mapping: the target is not found here
        EXPECT_EQ(accdb.err,
                  "tarnwick-db: Could not find file 'C:\\データ\\販売.mdb'.\n"
                  "tarnwick-db: no rule maps the drive C: of this Windows path to a local folder: add one with "
                  "--map 'C:=LOCAL-FOLDER' or TARNWICK_PATH_MAP='C:=LOCAL-FOLDER'.\n");
        accdb = Db("relink linked/linkerTestV2007.accdb Table2 ';DATABASE=" + path + "' table2", "",
                   locale + " TARNWICK_PATH_MAP='C:=" + dir_ + "/c'");
        EXPECT_EQ(accdb.code, 0) << accdb.err;
        EXPECT_EQ(Db("links linked/linkerTestV2007.accdb", "", locale).out, "Table2\t;DATABASE=" + path + "\ttable2\n");
    }
    EXPECT_EQ(Read(dir_ + "/linked/linkee2.mdb"), Read(fx + "/linked/linkee2.mdb"));
}

// link on real front-ends (Jet 4 and ACE): the new link is listed, read
// through to its back-end, and seen by libmdb; a name taken is refused.
TEST_F(TarnwickDb, LinksInRealAccessFrontEnds) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("cp -r '" + fx + "/linked' '" + dir_ + "/'").c_str()), 0);
    for (const std::string front : {"linked/ucanaccess_linked.mdb", "linked/linkerTestV2007.accdb"}) {
        Result link = Db("link " + front + " Added linked/linkee1.mdb Table1");
        EXPECT_EQ(link.code, 0) << link.err;
        std::string links = Db("links " + front).out;
        EXPECT_NE(links.find("Added\t;DATABASE=linked/linkee1.mdb\tTable1\n"), std::string::npos) << links;
        EXPECT_EQ(Db("export " + front + " Added").out, "1\tciao bello");
        Result tables = Db("tables " + front);
        EXPECT_NE(("\n" + tables.out).find("\nAdded\n"), std::string::npos) << tables.out;
        std::string libmdb;
        if (FILE* p = popen(("mdb-tables -1 -t linkedtable '" + dir_ + "/" + front + "'").c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) libmdb.append(buf, n);
            pclose(p);
        }
        EXPECT_NE(("\n" + libmdb).find("\nAdded\n"), std::string::npos) << libmdb;
        std::string before = Read(dir_ + "/" + front);
        Result again = Db("link " + front + " ADDED linked/linkee1.mdb Table1");
        EXPECT_EQ(again.code, 1);
        EXPECT_NE(again.err.find("ADDED"), std::string::npos) << again.err;
        EXPECT_EQ(Read(dir_ + "/" + front), before);
    }
}

// After a message that leaves the user stuck, the one hint he needs: the
// --map rule a Windows path lacks, or who holds the lock file in the way.
TEST_F(TarnwickDb, MessagesGiveTheHintThatHelps) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("cp -r '" + fx + "/linked' '" + dir_ + "/' && mkdir -p '" + dir_ + "/srv'").c_str()), 0);
    const std::string front = "linked/ucanaccess_linked.mdb";
    struct Case {
        std::string options, connect, hint;
    } cases[] = {
        {"", ";DATABASE=\\\\files\\sales\\db\\b.mdb",
         "no rule maps the share \\\\files\\sales of this Windows path to a local folder: add one with "
         "--map '\\\\files\\sales=LOCAL-FOLDER' or TARNWICK_PATH_MAP='\\\\files\\sales=LOCAL-FOLDER'."},
        {"--map 'D:=/nowhere' ", ";DATABASE=c:\\data\\b.mdb",
         "no rule maps the drive c: of this Windows path to a local folder: add one with "
         "--map 'c:=LOCAL-FOLDER' or TARNWICK_PATH_MAP='c:=LOCAL-FOLDER'."},
        {"--map 'C:\\Data=" + dir_ + "/srv' --map 'C:=/nowhere' ", ";DATABASE=c:\\data\\b.mdb",
         "the rule for C:\\Data (--map or TARNWICK_PATH_MAP) maps this path to a local folder that does not "
         "hold the file."},
        {"", ";DATABASE=" + dir_ + "/srv/gone.mdb", ""},  // a local path needs no rule
    };
    for (const Case& c : cases) {
        Result r = Db(c.options + "relink " + front + " Table1 '" + c.connect + "'");
        EXPECT_EQ(r.code, 1);
        size_t line = r.err.find('\n');
        ASSERT_NE(line, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(line + 1), c.hint.empty() ? "" : "tarnwick-db: " + c.hint + "\n") << c.connect;
    }

    // A lock file as Access leaves it: 64 bytes a session, machine then user.
    std::string lock(128, '\0');
    lock.replace(0, 6, "PC-017");
    lock.replace(32, 5, "Admin");
    lock.replace(64, 4, "LAB2");
    lock.replace(96, 4, "sato");
    std::ofstream(dir_ + "/linked/ucanaccess_linked.ldb", std::ios::binary) << lock;
    Result r = Db("relink " + front + " Table1 ';DATABASE=" + dir_ + "/linked/linkee1.mdb'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tarnwick-db: Could not use '" + front + "'; file already in use.\n"
                     "tarnwick-db: the lock file 'linked/ucanaccess_linked.ldb' says that another program has the "
                     "database open (machine PC-017, user Admin, machine LAB2, user sato); if none has (a crashed "
                     "Access leaves its lock file behind), remove the lock file.\n");
    EXPECT_EQ(Read(dir_ + "/" + front), Read(fx + "/" + front));
}

// Where statements of a script end: at a ';' that ends a line outside
// quotes and brackets, or at the end of the input.
TEST(StatementSplitter, EndsAStatementAtASemicolonThatEndsALine) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> statements;
    } cases[] = {
        {{"SELECT 1;", "SELECT 2;  "}, {"SELECT 1", "SELECT 2"}},
        {{"SELECT A", "FROM T", "WHERE A > 1;"}, {"SELECT A\nFROM T\nWHERE A > 1"}},
        {{"SELECT 1; SELECT 2", "FROM T;"}, {"SELECT 1; SELECT 2\nFROM T"}},  // only at a line's end
        {{"INSERT INTO T VALUES ('a;", "b;');"}, {"INSERT INTO T VALUES ('a;\nb;')"}},
        {{"INSERT INTO T VALUES ('it''s;'", ");"}, {"INSERT INTO T VALUES ('it''s;'\n)"}},
        {{"SELECT \"x;\" AS [y;", "z];"}, {"SELECT \"x;\" AS [y;\nz]"}},
        {{"SELECT 1; 'a'"}, {"SELECT 1; 'a'"}},  // what follows the ';' is not blank
        {{";", "  ", "SELECT 1"}, {"SELECT 1"}},    // blank statements are skipped
        {{"PARAMETERS [p] Long;", "SELECT A FROM T WHERE A = [p];"},
         {"PARAMETERS [p] Long;\nSELECT A FROM T WHERE A = [p]"}},
        {{"parameters p Text (10), q Long; SELECT p;"}, {"parameters p Text (10), q Long; SELECT p"}},
        {{"SELECT 'open"}, {"SELECT 'open"}},  // the input's end ends it
    };
    for (const Case& c : cases) {
        tarnwick_db::StatementSplitter splitter;
        std::vector<std::string> got;
        for (const std::string& line : c.lines)
            for (const std::string& s : splitter.AddLine(line)) got.push_back(s);
        std::string last = splitter.Finish();
        if (!last.empty()) got.push_back(last);
        EXPECT_EQ(got, c.statements) << c.lines[0];
        EXPECT_FALSE(splitter.Pending());
    }
}

// sql without a statement runs a script from standard input and stops at
// its first failure.
TEST_F(TarnwickDb, SqlRunsAScriptFromStandardInput) {
    ASSERT_EQ(Db("create b.db").code, 0);
    Result r = Db("sql b.db",
                  "CREATE TABLE T (A LONG, S TEXT(20));\n"
                  "INSERT INTO T VALUES (1, 'one;');\n"
                  "INSERT INTO T\n  VALUES (2, 'two');\n"
                  "PARAMETERS [least] Long;\nSELECT A FROM T WHERE A >= 1 ORDER BY A;\n"
                  "SELECT S FROM T WHERE A = 1\n");
    EXPECT_EQ(r.code, 1) << r.err;  // the declared parameter has no value
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarnwick-db: Too few parameters. Expected 1.\n");
    EXPECT_EQ(Db("count b.db T").out, "2\n");  // the statements before it ran
    r = Db("sql b.db", "SELECT A FROM T ORDER BY A;\nSELECT S FROM T WHERE A = 1\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "A\n1\r\n2\nS\none;\n");
}

// On a terminal: a prompt, a continuation prompt inside a statement, a
// failure shown without ending the session, and the statements kept in
// the history file.
TEST_F(TarnwickDb, SqlPromptsOnATerminal) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (A LONG)'").code, 0);
    ASSERT_EQ(Db("sql b.db 'INSERT INTO T VALUES (7)'").code, 0);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(127);
        setenv("HOME", dir_.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TERM", "dumb", 1);
        execl(TARNWICK_DB_PATH, "tarnwick-db", "sql", "b.db", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string screen;
    // Reads what the program shows until text appears (or 10 s pass).
    auto until = [&](const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.append(buf, static_cast<size_t>(n));
        }
        bool found = screen.find(text) != std::string::npos;
        if (found) screen.erase(0, screen.find(text) + text.size());
        return found;
    };
    // Types once the line editor has put the terminal in its own mode (not
    // canonical): a Control-D typed ahead of that would be lost in the
    // switch, as it would be for a person typing that fast.
    auto type = [&](const std::string& text) {
        termios mode{};
        for (int i = 0; i < 200 && tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON); ++i) usleep(10000);
        ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
    };
    ASSERT_TRUE(until("tarnwick-db> ")) << screen;
    type("SELECT A\r");
    ASSERT_TRUE(until("       ...> ")) << screen;
    type("FROM T;\r");
    ASSERT_TRUE(until("A\r\n7\r\n")) << screen;
    ASSERT_TRUE(until("tarnwick-db> ")) << screen;
    type("SELEC nothing;\r");
    ASSERT_TRUE(until("tarnwick-db: ")) << screen;
    ASSERT_TRUE(until("tarnwick-db> ")) << screen;
    type("\x04");  // end of input
    int status = 0;
    bool ended = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < end) until("\x01");
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the session did not end at the end of input";
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string history = Read(dir_ + "/.tarnwick_db_history");
    // libedit's history file: one entry a line, blanks and line ends escaped.
    EXPECT_NE(history.find("\nSELECT\\040A\\012FROM\\040T\n"), std::string::npos) << history;
    EXPECT_NE(history.find("\nSELEC\\040nothing\n"), std::string::npos) << history;
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/.tarnwick_db_history").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// A database password comes from the connect string (with a warning that
// others can see it there, given once), from TARNWICK_PASSWORD, or from the
// terminal; it never shows, in messages or in a link's Connect.
TEST_F(TarnwickDb, DatabasePasswords) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("cp -r '" + fx + "/protected' '" + fx + "/linked' '" + dir_ + "/'").c_str()), 0);
    const std::string rows = "1\tOne\r\n2\tTwo\r\n3\tThree";
    const std::string warning =
        "tarnwick-db: a password on the command line can be seen by other users of this machine; set "
        "TARNWICK_PASSWORD or type it when asked instead\n";
    for (const char* file : {"protected/V2000_with-password.mdb", "protected/office-agile-4.4.accdb"}) {
        SCOPED_TRACE(file);
        const std::string f = file;
        Result bare = Db("export " + f + " Table1");
        EXPECT_EQ(bare.code, 1);
        EXPECT_EQ(bare.err, "tarnwick-db: Not a valid password.\n");
        Result wrong = Db("export ';PWD=secret;Database=" + f + "' Table1");
        EXPECT_EQ(wrong.err, warning + "tarnwick-db: Not a valid password.\n");
        Result given = Db("export ';PWD=password;Database=" + f + "' Table1");
        EXPECT_EQ(given.out, rows);
        EXPECT_EQ(given.err, warning);
        Result ado = Db("--engine ado count 'Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + f +
                        ";Jet OLEDB:Database Password=password' Table1");
        EXPECT_EQ(ado.out, "3\n");
        EXPECT_EQ(ado.err, warning);
        for (const char* engine : {"dao36", "ado"}) {
            Result env = Db(std::string("--engine ") + engine + " count " + f + " Table1", "",
                            "C.UTF-8 TARNWICK_PASSWORD=password");
            EXPECT_EQ(env.out, "3\n") << engine << env.err;
            EXPECT_EQ(env.err, "") << engine;
        }
        EXPECT_EQ(Db("check " + f, "", "C.UTF-8 TARNWICK_PASSWORD=password").out, "ok\n");
        EXPECT_EQ(Db("check " + f, "", "C.UTF-8 TARNWICK_PASSWORD=Password").err,
                  "tarnwick-db: Not a valid password.\n");
    }
    // A link's stored password: used to reach the back-end, shown as ***.
    Result relink = Db("relink linked/ucanaccess_linked.mdb Table1 ';PWD=password;DATABASE=" + dir_ +
                       "/protected/V2000_with-password.mdb' Table1");
    EXPECT_EQ(relink.code, 0) << relink.err;
    EXPECT_EQ(relink.err, warning);
    EXPECT_EQ(Db("links linked/ucanaccess_linked.mdb").out,
              "Table1\t;PWD=***;DATABASE=" + dir_ + "/protected/V2000_with-password.mdb\tTable1\n"
              "table2\t;DATABASE=C:\\db\\linkee2.mdb\ttable2\n");
    EXPECT_EQ(Db("export linked/ucanaccess_linked.mdb Table1").out, rows);
}

// On a terminal, a database that asks for its password gets it typed, not
// echoed; the terminal's settings are restored.
TEST_F(TarnwickDb, PasswordTypedAtTheTerminal) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    const std::string db = fx + "/protected/office-agile-4.4.accdb";
    for (const std::string typed : {"password", "wrong"}) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("LC_ALL", "C.UTF-8", 1);
            unsetenv("TARNWICK_PASSWORD");
            execl(TARNWICK_DB_PATH, "tarnwick-db", "count", db.c_str(), "Table1", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        bool sent = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                seen.append(buf, static_cast<size_t>(n));
            }
            if (!sent && seen.find("Password for ") != std::string::npos) {
                std::string line = typed + "\n";
                ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                sent = true;
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);  // still waiting: the test fails, not hangs
            waitpid(pid, &status, 0);
        }
        close(master);
        EXPECT_TRUE(sent) << seen;
        size_t prompted = seen.find("accdb: ");
        EXPECT_EQ(seen.find(typed, prompted), std::string::npos) << seen;  // never echoed
        if (typed == "password") {
            EXPECT_NE(seen.find("\r\n3\r\n"), std::string::npos) << seen;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_NE(seen.find("Not a valid password."), std::string::npos) << seen;
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
    }
}

}  // namespace

namespace {

class TarnwickDbFormats : public TarnwickDb {
protected:
    // Runs a Python program (python3 -c) on the file of the test's folder;
    // its standard output.
    std::string Python(const std::string& program, const std::string& file) {
        std::ofstream(dir_ + "/program.py") << program;
        std::string cmd = "cd '" + dir_ + "' && python3 program.py '" + file + "' >python.out 2>&1";
        int status = std::system(cmd.c_str());
        std::string out = Read(dir_ + "/python.out");
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    std::string Export(const std::string& args, const std::string& file) {
        Result r = Db(args + " " + file);
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        EXPECT_EQ(r.err, "") << args;
        return Read(dir_ + "/" + file);
    }
};

// export --format tsv, csv and json read back by parsers of those formats:
// every awkward character of a text value, Null against empty text, and
// each kind of value.
TEST_F(TarnwickDbFormats, ExportFormatsReadBackByTheirParsers) {
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (N LONG, S TEXT(40), C CURRENCY, D DATETIME, Y YESNO, F DOUBLE)'").code,
              0);
    ASSERT_EQ(Db("sql b.db \"INSERT INTO T VALUES (1, 'tab\tlf\ncr\rback\\\\slash, \\\"quoted\\\"', -12.5, "
                 "#2024-02-29 13:45:10#, True, 0.1)\"").code, 0);
    ASSERT_EQ(Db("sql b.db \"INSERT INTO T (N, S, Y) VALUES (2, '', False)\"").code, 0);
    ASSERT_EQ(Db("sql b.db \"INSERT INTO T (N, Y) VALUES (3, False)\"").code, 0);
    const std::string text = "tab\tlf\ncr\rback\\slash, \"quoted\"";
    for (const char* format : {"tsv", "csv", "json"}) {
        std::string out = Export(std::string("export b.db T --format ") + format, std::string("out.") + format);
        ASSERT_FALSE(out.empty()) << format;
        EXPECT_EQ(out.back(), '\n') << format;
        // LF line ends: a CR only inside the CSV value that holds one.
        EXPECT_EQ(out.find("\r\n"), std::string::npos) << format;
    }
    // Python's csv module: quoting as RFC 4180, Null an empty field.
    EXPECT_EQ(Python("import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline='')): print(repr(row))\n",
                     "out.csv"),
              "['N', 'S', 'C', 'D', 'Y', 'F']\n"
              "['1', 'tab\\tlf\\ncr\\rback\\\\slash, \"quoted\"', '-12.5', '2024-02-29T13:45:10', 'true', '0.1']\n"
              "['2', '', '', '', 'false', '']\n['3', '', '', '', 'false', '']\n");
    std::string csv = Read(dir_ + "/out.csv");
    EXPECT_NE(csv.find("\n2,\"\",,,false,\n"), std::string::npos) << csv;  // empty text quoted, Null not
    // TSV: one line a record, the escapes undone by the reader.
    EXPECT_EQ(Python("import sys\n"
                     "def un(v):\n"
                     "    if v == '\\\\N': return None\n"
                     "    out, i = '', 0\n"
                     "    while i < len(v):\n"
                     "        if v[i] == '\\\\': out += {'t': '\\t', 'n': '\\n', 'r': '\\r', '\\\\': '\\\\'}[v[i + 1]]; i += 2\n"
                     "        else: out += v[i]; i += 1\n"
                     "    return out\n"
                     "for line in open(sys.argv[1], newline='').read().split('\\n')[:-1]:\n"
                     "    print(repr([un(v) for v in line.split('\\t')]))\n",
                     "out.tsv"),
              "['N', 'S', 'C', 'D', 'Y', 'F']\n"
              "['1', 'tab\\tlf\\ncr\\rback\\\\slash, \"quoted\"', '-12.5', '2024-02-29T13:45:10', 'true', '0.1']\n"
              "['2', '', None, None, 'false', None]\n['3', None, None, None, 'false', None]\n");
    // JSON: typed values.
    EXPECT_EQ(Python("import json, sys\nfor r in json.load(open(sys.argv[1])): print(json.dumps(r, sort_keys=True))\n",
                     "out.json"),
              "{\"C\": -12.5, \"D\": \"2024-02-29T13:45:10\", \"F\": 0.1, \"N\": 1, \"S\": " +
                  std::string("\"tab\\tlf\\ncr\\rback\\\\slash, \\\"quoted\\\"\"") + ", \"Y\": true}\n"
              "{\"C\": null, \"D\": null, \"F\": null, \"N\": 2, \"S\": \"\", \"Y\": false}\n"
              "{\"C\": null, \"D\": null, \"F\": null, \"N\": 3, \"S\": null, \"Y\": false}\n");
    EXPECT_EQ(Export("export b.db T --format tsv --no-header", "bare.tsv").substr(0, 2), "1\t");
    // No records: the header alone, or an empty array.
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE E (A LONG)'").code, 0);
    EXPECT_EQ(Db("export b.db E --format csv").out, "A\n");
    EXPECT_EQ(Db("export b.db E --format json").out, "[]\n");
    // The transfer text stays the default, and reads back through load.
    std::string transfer = Db("export b.db T").out;
    EXPECT_EQ(Db("export b.db T --format text").out, transfer);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE U (N LONG, S TEXT(40), C CURRENCY, D DATETIME, Y YESNO, F DOUBLE)'").code, 0);
    ASSERT_EQ(Db("load b.db U", transfer).code, 0);
    EXPECT_EQ(Db("export b.db U").out, transfer);
}

// A real file's Decimal, Large Number and OLE values: exact strings in
// JSON, and every byte of an odd-length binary value (hex, base64).
TEST_F(TarnwickDbFormats, ExportFormatsKeepExactNumbersAndBinaryValues) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    ASSERT_EQ(std::system(("cp '" + fx + "/ace/typedValuesV2016.accdb' '" + dir_ + "/t.accdb'").c_str()), 0);
    const std::string bytes = "aced000574000461626364";  // 11 bytes
    EXPECT_EQ(Python("import json, sys, base64\n"
                     "for r in json.load(open(sys.argv[1])):\n"
                     "    b = r['Bin'] and base64.b64decode(r['Bin']).hex()\n"
                     "    print(b, json.dumps([r[k] for k in ('ID', 'Num', 'Big', 'Amount', 'At', 'Flag', 'Name')]))\n",
                     (Export("export t.accdb Typed --format json", "t.json"), "t.json")),
              bytes + " [1, \"123456789012345678\", \"1234567890123\", -12.3456, \"1899-12-29T06:00:00\", true, "
                      "\"x,y \\\"q\\\"\"]\nNone [2, null, null, null, null, false, null]\n");
    EXPECT_EQ(Python("import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline='')): print(row[1])\n",
                     (Export("export t.accdb Typed --format csv", "t.csv"), "t.csv")),
              "Bin\n" + bytes + "\n\n");
    EXPECT_EQ(Db("export t.accdb Typed --format tsv --no-header").out,
              "1\t" + bytes + "\t123456789012345678\t1234567890123\t-12.3456\t1899-12-29T06:00:00\ttrue\tx,y \"q\"\n"
              "2\t\\N\t\\N\t\\N\t\\N\t\\N\tfalse\t\\N\n");
}

// Wrong usage is one line, with the nearest command or value when one is
// near; a plain path stands for a connect string in relink.
TEST_F(TarnwickDb, UsageMistakesAreOneLineWithASuggestion) {
    struct Case {
        const char* args;
        const char* err;
    } cases[] = {
        {"tabels b.db", "tarnwick-db: unknown command 'tabels'; did you mean 'tables'?\n"},
        {"EXPORT b.db T", "tarnwick-db: unknown command 'EXPORT'; did you mean 'export'?\n"},
        {"frobnicate b.db", "tarnwick-db: unknown command 'frobnicate' (tarnwick-db --help lists the commands)\n"},
        {"--format xml export b.db T",
         "tarnwick-db: unknown --format value 'xml' (expected text, tsv, csv or json)\n"},
        {"--format jsn export b.db T", "tarnwick-db: unknown --format value 'jsn'; did you mean 'json'?\n"},
        {"--engine dao63 count b.db T", "tarnwick-db: unknown --engine value 'dao63'; did you mean 'dao36'?\n"},
        {"--formt csv export b.db T", "tarnwick-db: unknown option '--formt'; did you mean '--format'?\n"},
        {"count b.db", "tarnwick-db: wrong number of operands; usage: tarnwick-db count DB SOURCE\n"},
        {"--format csv count b.db T", "tarnwick-db: --format goes with export\n"},
        {"--no-header export b.db T", "tarnwick-db: --no-header goes with export --format tsv or csv\n"},
        {"--dialect mysql schema b.db", "tarnwick-db: unknown --dialect value 'mysql' (expected jet, sqlite or postgres)\n"},
    };
    for (const auto& c : cases) {
        Result r = Db(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    ASSERT_EQ(Db("create b.db").code, 0);
    ASSERT_EQ(Db("sql b.db 'CREATE TABLE T (A LONG)'").code, 0);
    ASSERT_EQ(std::system(("cp '" + dir_ + "/b.db' '" + dir_ + "/c.db'").c_str()), 0);
    ASSERT_EQ(Db("create f.db").code, 0);
    ASSERT_EQ(Db("link f.db L b.db T").code, 0);
    Result plain = Db("relink f.db L c.db");
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(Db("links f.db").out, "L\t;DATABASE=c.db\tT\n");
    Result missing = Db("relink f.db L gone.db");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "tarnwick-db: no file named gone.db: a connect string is expected, e.g. \";DATABASE=gone.db\"\n");
}

}  // namespace

namespace {

// tables -l: each name's kind, hidden ones marked, and local row counts;
// --all adds hidden and system tables.
TEST_F(TarnwickDbInput, TablesTellWhatEachNameIs) {
    MakeDatabases(3);  // T of 4 rows in b.db, the link L in f.db
    ASSERT_EQ(Db("sql f.db 'CREATE TABLE Local (A LONG)'").code, 0);
    ASSERT_EQ(Db("sql f.db 'CREATE TABLE Secret (A LONG)'").code, 0);
    ASSERT_EQ(Db("sql f.db 'INSERT INTO Secret VALUES (1)'").code, 0);
    ASSERT_EQ(std::system(("sqlite3 '" + Path("f.db") + "' \"UPDATE MSysObjects SET Flags = 1 WHERE Name = 'Secret'\"")
                              .c_str()), 0);
    EXPECT_EQ(Db("tables f.db").out, "L\nLocal\n");
    EXPECT_EQ(Db("tables -l f.db").out, "L\tlink\nLocal\tlocal\t0\n");
    EXPECT_EQ(Db("tables f.db --all").out, "L\nLocal\nMSysColumns\nMSysObjects\nMSysQueries\nSecret\n");
    EXPECT_EQ(Db("tables --long --all f.db").out,
              "L\tlink\nLocal\tlocal\t0\nMSysColumns\tsystem\nMSysObjects\tsystem\nMSysQueries\tsystem\n"
              "Secret\tlocal hidden\t1\n");
    EXPECT_EQ(Db("tables -l b.db").out, "T\tlocal\t4\n");
    EXPECT_NE(Db("--help").out.find("--all: hidden"), std::string::npos);
    // A real front-end: its links.
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    EXPECT_EQ(Db("tables -l '" + fx + "/linked/ucanaccess_linked.mdb'").out, "Table1\tlink\ntable2\tlink\n");
}

// Long work shows its progress on a terminal (script(1) gives it one),
// the line cleared at the end; never when standard error is a file.
TEST_F(TarnwickDbInput, ProgressOnATerminalOnly) {
    MakeDatabases(1);
    std::string rows;
    for (int i = 0; i < 3000; ++i) rows += std::to_string(i) + "\tr\r\n";
    std::ofstream(Path("rows.txt"), std::ios::binary) << rows;
    for (const std::string command : {"load b.db T rows.txt", "export b.db T out.txt --format csv",
                                      "export b.db T out.txt", "check b.db"}) {
        std::string run = "cd '" + dir_ + "' && script -qec \"'" TARNWICK_DB_PATH "' " + command +
                          " >/dev/null\" /dev/null >tty.out 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << command;
        std::string tty = Read(Path("tty.out"));
        std::string label = command.substr(0, command.find(' '));
        if (label != "check") {
            EXPECT_NE(tty.find(label + ": "), std::string::npos) << command << ": " << tty;
        }
        if (!tty.empty()) {
            EXPECT_EQ(tty.size() >= 4 ? tty.substr(tty.size() - 4) : tty, "\r\x1b[K") << command << ": " << tty;
        }
        Result quiet = Db(command);
        EXPECT_EQ(quiet.code, 0) << command;
        EXPECT_EQ(quiet.err, "") << command;
    }
    EXPECT_EQ(Db("count b.db T").out, "6001\n");
}

}  // namespace

namespace {

// fields and schema: types by name, sizes, Required and defaults, the
// primary key and the other indexes; the Jet SQL that schema prints makes
// the same tables again, and SQLite runs its own dialect.
class TarnwickDbSchema : public TarnwickDbFormats {
protected:
    void MakeTables() {
        ASSERT_EQ(Db("create b.db").code, 0);
        for (const char* statement : {
                 "CREATE TABLE 商品 (ID COUNTER PRIMARY KEY, コード TEXT(10) NOT NULL DEFAULT 'x', 数 SHORT DEFAULT 0, "
                 "単価 CURRENCY, 有無 YESNO DEFAULT True, 日 DATETIME DEFAULT Now(), メモ MEMO, 比 DOUBLE, "
                 "CONSTRAINT u1 UNIQUE (コード, 数))",
                 "CREATE TABLE Lines (Doc LONG, Line BYTE, Data LONGBINARY, Code BINARY(8), Rate SINGLE, "
                 "CONSTRAINT pk PRIMARY KEY (Doc, Line))",
                 "CREATE INDEX ByPrice ON 商品 (単価 DESC, コード)", "CREATE UNIQUE INDEX ByCode ON Lines (Code)"}) {
            Result r = Db("sql b.db \"" + std::string(statement) + "\"");
            ASSERT_EQ(r.code, 0) << statement << r.err;
        }
    }
    // Runs each statement of a schema through tarnwick-db sql on a new database.
    void Replay(const std::string& statements, const std::string& db) {
        ASSERT_EQ(Db("create " + db).code, 0);
        size_t at = 0, end;
        while ((end = statements.find(";\n", at)) != std::string::npos) {
            std::string statement = statements.substr(at, end - at);
            at = end + 2;
            while (!statement.empty() && statement[0] == '\n') statement.erase(0, 1);
            std::ofstream(dir_ + "/statement.sql") << statement;
            Result r = Db("sql " + db + " \"$(cat statement.sql)\"");
            ASSERT_EQ(r.code, 0) << statement << ": " << r.err;
        }
    }
};

TEST_F(TarnwickDbSchema, FieldsAndSchemaOfOurOwnFiles) {
    MakeTables();
    EXPECT_EQ(Db("fields b.db 商品").out,
              "ID\tLong\t4\trequired,autonumber\t\nコード\tText\t10\trequired\t'x'\n数\tInteger\t2\t\t0\n"
              "単価\tCurrency\t8\t\t\n有無\tBoolean\t1\t\tTrue\n日\tDate\t8\t\tNow()\nメモ\tMemo\t0\t\t\n"
              "比\tDouble\t8\t\t\n");
    EXPECT_EQ(Db("fields b.db Lines").out,
              "Doc\tLong\t4\trequired\t\nLine\tByte\t1\trequired\t\nData\tLongBinary\t0\t\t\n"
              "Code\tBinary\t8\t\t\nRate\tSingle\t4\t\t\n");
    std::string jet = Db("schema b.db").out;
    EXPECT_EQ(jet,
              "CREATE TABLE [Lines] (\n    [Doc] LONG NOT NULL,\n    [Line] BYTE NOT NULL,\n    [Data] LONGBINARY,\n"
              "    [Code] BINARY(8),\n    [Rate] SINGLE,\n    CONSTRAINT [PrimaryKey] PRIMARY KEY ([Doc], [Line])\n);\n"
              "CREATE UNIQUE INDEX [ByCode] ON [Lines] ([Code]);\n\n"
              "CREATE TABLE [商品] (\n    [ID] COUNTER NOT NULL PRIMARY KEY,\n    [コード] TEXT(10) NOT NULL DEFAULT 'x',\n"
              "    [数] SHORT DEFAULT 0,\n    [単価] CURRENCY,\n    [有無] BIT DEFAULT True,\n    [日] DATETIME DEFAULT Now(),\n"
              "    [メモ] MEMO,\n    [比] DOUBLE\n);\n"
              "CREATE INDEX [ByPrice] ON [商品] ([単価] DESC, [コード]);\n"
              "CREATE UNIQUE INDEX [Unique1] ON [商品] ([コード], [数]);\n");
    EXPECT_EQ(Db("schema b.db Lines").out, jet.substr(0, jet.find("\n\n") + 1));
    // Run again here: the same fields, and the same schema.
    Replay(jet, "again.db");
    for (const char* table : {"商品", "Lines"})
        EXPECT_EQ(Db(std::string("fields again.db ") + table).out, Db(std::string("fields b.db ") + table).out) << table;
    EXPECT_EQ(Db("schema again.db").out, jet);
    // Or all at once, through sql's standard input.
    ASSERT_EQ(Db("create piped.db").code, 0);
    Result piped = Db("sql piped.db", jet);
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(Db("schema piped.db").out, jet);

    // SQLite runs its dialect: the same columns, keys and indexes.
    std::string sqlite = Db("schema b.db --dialect sqlite").out;
    std::ofstream(dir_ + "/schema.sqlite") << sqlite;
    ASSERT_EQ(std::system(("sqlite3 '" + dir_ + "/lite.db' < '" + dir_ + "/schema.sqlite'").c_str()), 0) << sqlite;
    std::ofstream(dir_ + "/inspect.sql") << "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk "
                                            "FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' "
                                            "AND m.name NOT LIKE 'sqlite%' ORDER BY m.name, p.cid;\n"
                                            "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name;\n";
    EXPECT_EQ(Python("import subprocess, sys\n"
                     "print(subprocess.run(['sqlite3', 'lite.db'], stdin=open('inspect.sql'), capture_output=True, "
                     "text=True, check=True).stdout, end='')\n", ""),
              "Lines|Doc|INTEGER|1||1\nLines|Line|INTEGER|1||2\nLines|Data|BLOB|0||0\nLines|Code|BLOB|0||0\n"
              "Lines|Rate|REAL|0||0\n"
              "商品|ID|INTEGER|1||1\n商品|コード|VARCHAR(10)|1|'x'|0\n商品|数|INTEGER|0|0|0\n商品|単価|NUMERIC|0||0\n"
              "商品|有無|INTEGER|0|1|0\n商品|日|DATETIME|0|CURRENT_TIMESTAMP|0\n商品|メモ|TEXT|0||0\n商品|比|REAL|0||0\n"
              "Lines_ByCode|CREATE UNIQUE INDEX \"Lines_ByCode\" ON \"Lines\" (\"Code\")\n"
              "sqlite_autoindex_Lines_1|\n"
              "商品_ByPrice|CREATE INDEX \"商品_ByPrice\" ON \"商品\" (\"単価\" DESC, \"コード\")\n"
              "商品_Unique1|CREATE UNIQUE INDEX \"商品_Unique1\" ON \"商品\" (\"コード\", \"数\")\n");
    // PostgreSQL: its own types and defaults.
    EXPECT_EQ(Db("schema b.db 商品 --dialect postgres").out,
              "CREATE TABLE \"商品\" (\n    \"ID\" integer GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n"
              "    \"コード\" varchar(10) NOT NULL DEFAULT 'x',\n    \"数\" smallint DEFAULT 0,\n    \"単価\" numeric(19,4),\n"
              "    \"有無\" boolean DEFAULT TRUE,\n    \"日\" timestamp DEFAULT CURRENT_TIMESTAMP,\n    \"メモ\" text,\n"
              "    \"比\" double precision,\n    PRIMARY KEY (\"ID\")\n);\n"
              "CREATE INDEX \"商品_ByPrice\" ON \"商品\" (\"単価\" DESC, \"コード\");\n"
              "CREATE UNIQUE INDEX \"商品_Unique1\" ON \"商品\" (\"コード\", \"数\");\n");
    EXPECT_EQ(Db("schema b.db Lines --dialect postgres").out,
              "CREATE TABLE \"Lines\" (\n    \"Doc\" integer NOT NULL,\n    \"Line\" smallint NOT NULL,\n"
              "    \"Data\" bytea,\n    \"Code\" bytea,\n    \"Rate\" real,\n    PRIMARY KEY (\"Doc\", \"Line\")\n);\n"
              "CREATE UNIQUE INDEX \"Lines_ByCode\" ON \"Lines\" (\"Code\");\n");
    Result missing = Db("schema b.db Nope");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "tarnwick-db: no table named Nope\n");
}

// A real file's types by name, in each dialect.
TEST_F(TarnwickDbSchema, FieldsAndSchemaOfARealFile) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    const std::string file = "'" + fx + "/ace/typedValuesV2016.accdb' ";
    EXPECT_EQ(Db("fields " + file + "Typed").out,
              "ID\tLong\t4\t\t\nBin\tLongBinary\t0\t\t\nNum\tDecimal\t16\t\t\nBig\tBigInt\t8\t\t\n"
              "Amount\tCurrency\t8\t\t\nAt\tDate\t8\t\t\nFlag\tBoolean\t1\t\t\nName\tText\t20\t\t\n");
    EXPECT_EQ(Db("schema " + file + "--dialect postgres").out,
              "CREATE TABLE \"Typed\" (\n    \"ID\" integer,\n    \"Bin\" bytea,\n    \"Num\" numeric,\n"
              "    \"Big\" bigint,\n    \"Amount\" numeric(19,4),\n    \"At\" timestamp,\n    \"Flag\" boolean,\n"
              "    \"Name\" varchar(20),\n    PRIMARY KEY (\"ID\")\n);\n");
    std::string lite = Db("schema " + file + "--dialect sqlite").out;
    std::ofstream(dir_ + "/real.sql") << lite;
    EXPECT_EQ(std::system(("sqlite3 '" + dir_ + "/real.db' < '" + dir_ + "/real.sql'").c_str()), 0) << lite;
}

// A real file's default values (design properties), as libmdb's
// mdb-schema reads them (which gives every Yes/No field a default of its
// own, left out here).
TEST_F(TarnwickDbSchema, DefaultsOfRealFilesAsLibmdbReadsThem) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    std::ofstream(dir_ + "/program.py") <<
        "import re, subprocess, sys\n"
        "def defaults(text, pattern):\n"
        "    found, table = set(), None\n"
        "    for line in text.split('\\n'):\n"
        "        m = re.match(r'CREATE TABLE \\[([^\\]]*)\\]', line)\n"
        "        if m: table = m.group(1)\n"
        "        m = re.match(pattern, line)\n"
        "        if m and 'Boolean' not in line and 'BIT' not in line: found.add((table, m.group(1), m.group(2)))\n"
        "    return found\n"
        "ours = subprocess.run(sys.argv[1:], capture_output=True, text=True, check=True).stdout\n"
        "theirs = subprocess.run(['mdb-schema', '--default-values', sys.argv[-1], 'access'], capture_output=True,\n"
        "                        text=True, check=True).stdout\n"
        "a = defaults(ours, r'\\s+\\[([^\\]]*)\\] .* DEFAULT (.*?),?$')\n"
        "b = defaults(theirs, r'\\s+\\[([^\\]]*)\\]\\s.* DEFAULT (.*?),?\\s*$')\n"
        "print(len(a), sorted(a ^ b))\n";
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {{"jet3/testV1997.mdb", "6 []\n"}, {"jet4/queryTestV2003.mdb", "0 []\n"},
                 {"ace/calcFieldTestV2010.accdb", "1 []\n"}, {"linked/linkeeTest.accdb", "0 []\n"}};
    for (const auto& c : cases) {
        std::string cmd = "cd '" + dir_ + "' && python3 program.py '" TARNWICK_DB_PATH "' schema '" + fx + "/" + c.file +
                          "' >python.out 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << c.file;
        EXPECT_EQ(Read(dir_ + "/python.out"), c.expected) << c.file;
    }
    EXPECT_EQ(Db("fields '" + fx + "/jet3/testV1997.mdb' Table1").out,
              "A\tText\t50\t\t\nB\tText\t100\t\t\nC\tByte\t1\t\t0\nD\tInteger\t2\t\t0\nE\tLong\t4\t\t0\n"
              "F\tDouble\t8\t\t0\nG\tDate\t8\t\t\nH\tCurrency\t8\t\t0\nI\tBoolean\t1\t\t\n");
}

// A real file's primary keys and indexes, as libmdb's mdb-schema reads
// them: the same key fields for each table (names compared without case).
TEST_F(TarnwickDbSchema, IndexesOfRealFilesAsLibmdbReadsThem) {
    const std::string fx = TARNWICK_ACCESS_FIXTURES;
    const char* program =
        "import re, subprocess, sys\n"
        "ours = subprocess.run(sys.argv[1:] + ['--dialect', 'postgres'], capture_output=True, text=True, check=True).stdout\n"
        "theirs = subprocess.run(['mdb-schema', '--indexes', sys.argv[-1], 'postgres'], capture_output=True, text=True,\n"
        "                        check=True).stdout\n"
        "def keys(text, table_of):\n"
        "    found = set()\n"
        "    for m in re.finditer(r'CREATE (UNIQUE )?INDEX \"[^\"]*\" ON \"([^\"]*)\" \\(([^)]*)\\)', text):\n"
        "        found.add((m.group(2).lower(), 'index', m.group(3).lower().replace(' desc', '')))\n"
        "    for m in re.finditer(r'PRIMARY KEY \\(([^)]*)\\)', text):\n"
        "        found.add((table_of(text, m.start()).lower(), 'key', m.group(1).lower()))\n"
        "    return found\n"
        "ours_keys = keys(ours, lambda t, at: re.findall(r'CREATE TABLE \"([^\"]*)\"', t[:at])[-1])\n"
        "theirs_keys = keys(theirs, lambda t, at: re.search(r'ALTER TABLE \"([^\"]*)\"[^\\n]*$', t[:at]).group(1))\n"
        "print(len(ours_keys), sorted(ours_keys ^ theirs_keys))\n";
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {{"jet3/testV1997.mdb", "10 []\n"},
                 {"jet4/testUnicodeCompV2003.mdb", "2 []\n"},
                 {"ace/typedValuesV2016.accdb", "1 []\n"}};
    for (const auto& c : cases) {
        std::ofstream(dir_ + "/program.py") << program;
        std::string cmd = "cd '" + dir_ + "' && python3 program.py '" TARNWICK_DB_PATH "' schema '" + fx + "/" + c.file +
                          "' >python.out 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << c.file;
        EXPECT_EQ(Read(dir_ + "/python.out"), c.expected) << c.file;
    }
}

}  // namespace
