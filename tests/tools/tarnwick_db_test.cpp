// tarnwick-db run as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
    Result Db(const std::string& args, const std::string& input = "") {
        std::string in = dir_ + "/stdin", out = dir_ + "/stdout", err = dir_ + "/stderr";
        std::ofstream(in, std::ios::binary) << input;
        std::string cmd = "cd '" + dir_ + "' && LC_ALL=C.UTF-8 '" TARNWICK_DB_PATH "' " + args + " <'" + in +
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
    EXPECT_EQ(Db("fields b.db 商品").out, "コード\t10\t5\n名前\t10\t20\n単価\t5\t8\nメモ\t12\t0\n");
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

}  // namespace
