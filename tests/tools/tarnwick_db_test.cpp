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
        EXPECT_EQ(Db("sql jet4/testUnicodeCompV2003.mdb 'SELECT ID, [Unicode] FROM [Table] WHERE ID IN (1, 5) ORDER BY ID DESC'",
                     "", locale).out, "ID\tUnicode\n5\t" + ansi(kanji) + "\r\n1\tonly ascii chars\n") << locale;
        std::string rows = Db("export jet4/testUnicodeCompV2003.mdb Table", "", locale).out;
        EXPECT_NE(rows.find("\r\n5\t" + ansi(kanji) + "\r\n"), std::string::npos) << locale;
        EXPECT_EQ(Db("tables linked/ucanaccess_linked.mdb", "", locale).out, "Table1\ntable2\n");
        EXPECT_EQ(Db("links linked/ucanaccess_linked.mdb", "", locale).out,
                  "Table1\t;DATABASE=C:\\db\\linkee1.mdb\tTable1\ntable2\t;DATABASE=C:\\db\\linkee2.mdb\ttable2\n");
        EXPECT_EQ(Db("fields linked/linkee1.mdb Table1", "", locale).out, "ID\t4\t4\nfield1\t10\t50\n");
        EXPECT_EQ(Db("queries jet4/queryTestV2003.mdb", "", locale).out,
                  "AppendQuery\nCrosstabQuery\nDataDefinitionQuery\nDeleteQuery\nMakeTableQuery\nPassthroughQuery\n"
                  "SelectQuery\nUnionQuery\nUpdateQuery\n");
        EXPECT_EQ(Db("queries jet4/queryTestV2003.mdb DataDefinitionQuery", "", locale).out,
                  "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);\n");
        // A link's Windows path reaches its back-end through --map only.
        Result unmapped = Db("count linked/linkerTestV2007.accdb Table2", "", locale);
        EXPECT_EQ(unmapped.code, 1);
        EXPECT_EQ(unmapped.err, "tarnwick-db: Could not find file 'Z:\\jackcess_test\\linkeeTest.accdb'.\n");
        EXPECT_EQ(Db("--map 'Z:\\jackcess_test=" + dir_ + "/linked' count linked/linkerTestV2007.accdb Table2", "",
                     locale).out, "1\n");
        Result relink = Db("relink linked/ucanaccess_linked.mdb Table1 ';DATABASE=" + dir_ + "/linked/linkee2.mdb'",
                           "", locale);
        EXPECT_EQ(relink.code, 1);
        EXPECT_EQ(relink.err, "tarnwick-db: Cannot update. Database or object is read-only.\n");
    }
    EXPECT_EQ(Read(dir_ + "/linked/ucanaccess_linked.mdb"), Read(fx + "/linked/ucanaccess_linked.mdb"));
}

}  // namespace
