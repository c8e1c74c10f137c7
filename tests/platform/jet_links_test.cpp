// Linked tables: links to other database files and to text files.
#include <unistd.h>

#include "tests/platform/dao_fixture.h"

namespace {

// Each test starts from two files: back.db, filled with two orders and then closed, and front_,
// which stays open and holds one local table. The helpers work on front_ only, so what a test
// reads from 受注 there has come through a link.
class JetLinks : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        ComPtr<dao::Database> back = Create("back.db");
        ASSERT_EQ(Exec(back.Get(), "CREATE TABLE [受注] (No LONG PRIMARY KEY, 得意先 TEXT(20), 金額 CURRENCY)"), S_OK);
        ASSERT_EQ(Exec(back.Get(), "INSERT INTO 受注 VALUES (1, 'A社', 100)"), S_OK);
        ASSERT_EQ(Exec(back.Get(), "INSERT INTO 受注 VALUES (2, 'B社', 250.5)"), S_OK);
        back->Close();
        front_ = Create("front.db");
        ASSERT_EQ(Exec(front_.Get(), "CREATE TABLE 得意先 (名前 TEXT(20), 地域 TEXT(10))"), S_OK);
        ASSERT_EQ(Exec(front_.Get(), "INSERT INTO 得意先 VALUES ('A社', '東京')"), S_OK);
    }

    // Passes source before connect to CreateTableDef, the reverse of its own parameters. The
    // result is the first failure, from creating the definition or from Append, and the three
    // strings are freed on either path.
    HRESULT AppendLink(const std::string& name, const std::string& connect, const std::string& source) {
        BSTR n = B(name), c = B(connect), s = B(source);
        ComPtr<dao::TableDef> def;
        HRESULT hr = front_->CreateTableDef(Str(n), Long(0), Str(s), Str(c), def.Receive());
        if (SUCCEEDED(hr)) {
            ComPtr<dao::TableDefs> defs;
            front_->get_TableDefs(defs.Receive());
            ComPtr<IDispatch> disp;
            def->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
            hr = defs->Append(disp.Get());
        }
        SysFreeString(n);
        SysFreeString(c);
        SysFreeString(s);
        return hr;
    }

    // The result of get_Item is dropped: for a name that is not there the pointer stays empty, and
    // the tests use that to prove a failed Append stored nothing.
    ComPtr<dao::TableDef> Def(const std::string& name) {
        ComPtr<dao::TableDefs> defs;
        front_->get_TableDefs(defs.Receive());
        BSTR n = B(name);
        ComPtr<dao::TableDef> def;
        defs->get_Item(Str(n), def.Receive());
        SysFreeString(n);
        return def;
    }

    // Takes the getter as a member pointer, so one helper reads both Connect and SourceTableName
    // and frees the string it was handed.
    std::string Prop(dao::TableDef* def, HRESULT (dao::TableDef::*get)(BSTR*)) {
        BSTR b = nullptr;
        (def->*get)(&b);
        std::string s = U(b);
        SysFreeString(b);
        return s;
    }

    // The link must already exist, as def is used without a check. An empty source leaves
    // SourceTableName as it was. The verdict is that of RefreshLink, which is where a new target
    // gets checked.
    HRESULT Relink(const std::string& name, const std::string& connect, const std::string& source = "") {
        ComPtr<dao::TableDef> def = Def(name);
        BSTR c = B(connect);
        def->put_Connect(c);
        SysFreeString(c);
        if (!source.empty()) {
            BSTR s = B(source);
            def->put_SourceTableName(s);
            SysFreeString(s);
        }
        return def->RefreshLink();
    }

    ComPtr<dao::Database> front_;
};

TEST_F(JetLinks, ALinkReadsAndWritesTheBackEnd) {
    ASSERT_EQ(AppendLink("受注", ";DATABASE=" + Path("back.db"), "受注"), S_OK);
    ComPtr<dao::TableDef> def = Def("受注");
    LONG attributes = 0;
    def->get_Attributes(&attributes);
    // Masked, so other attribute bits may be set without failing the test.
    EXPECT_EQ(attributes & dao::dbAttachedTable, dao::dbAttachedTable);
    LONG count = 0;
    def->get_RecordCount(&count);
    // A linked table reports -1 rather than a count, although its rows can be read.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Rows(front_.Get(), "受注"), "1|A社|100;2|B社|250.5");
    // The local 得意先 holds one row, so this adds exactly one order: 3, A社, 7.
    EXPECT_EQ(Exec(front_.Get(), "INSERT INTO 受注 SELECT 3 AS No, 名前 AS 得意先, 7 AS 金額 FROM 得意先"), S_OK);
    EXPECT_EQ(Exec(front_.Get(), "UPDATE 受注 SET 金額 = 金額 * 2 WHERE No = 1"), S_OK);
    EXPECT_EQ(Exec(front_.Get(), "DELETE * FROM 受注 WHERE No = 2"), S_OK);
    // Joins a linked table to a local one. Order 1 was doubled from 100 to 200, order 2 is gone,
    // and both orders left belong to A社, hence 東京 twice.
    EXPECT_EQ(Rows(front_.Get(), "SELECT o.No, o.金額, c.地域 FROM 受注 AS o INNER JOIN 得意先 AS c ON o.得意先 = c.名前 ORDER BY o.No"),
              "1|200|東京;3|7|東京");
    // Through a dynaset, with the back-end's field types.
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(front_.Get(), "受注", &rs), S_OK);
    // Fields count from 0, so 2 is 金額.
    ComPtr<dao::Field> amount = FieldOf(rs.Get(), Long(2));
    short type = 0;
    amount->get_Type(&type);
    EXPECT_EQ(type, dao::dbCurrency);
    rs->Edit();
    VARIANT v = Long(5);
    amount->put_Value(v);
    EXPECT_EQ(rs->Update(), S_OK);
    // The back-end holds what was written; deleting the link keeps its table.
    ComPtr<dao::TableDefs> defs;
    front_->get_TableDefs(defs.Receive());
    BSTR name = B("受注");
    EXPECT_EQ(defs->Delete(name), S_OK);
    SysFreeString(name);
    ComPtr<dao::Database> back;
    ASSERT_EQ(OpenDb(Path("back.db"), &back), S_OK);
    // The 200 of order 1 became 5 through the recordset, and order 3 kept its 7. Both are still
    // there after the link was deleted.
    EXPECT_EQ(Rows(back.Get(), "SELECT No, 金額 FROM 受注 ORDER BY No"), "1|5;3|7");
}

TEST_F(JetLinks, AppendChecksTheTarget) {
    mkdir(Path("folder").c_str(), 0755);
    WriteFile(Path("notdb.db"), "plain text");
    // Opening a FIFO for reading normally waits for a writer, so a check that simply opened the
    // path could hang here instead of returning 3044.
    ASSERT_EQ(mkfifo(Path("fifo.db").c_str(), 0644), 0);
    struct Case {
        std::string connect, source;
        long error;
        std::string named;
    } cases[] = {
        {";DATABASE=" + Path("missing.db"), "受注", 3024, "missing.db"},
        {";DATABASE=" + Path("notdb.db"), "受注", 3343, "notdb.db"},
        {";DATABASE=" + Path("folder"), "受注", 3044, "folder"},
        {";DATABASE=" + Path("fifo.db"), "受注", 3044, "fifo.db"},
        {";DATABASE=" + Path("back.db"), "無い表", 3011, "無い表"},
        {"Paradox 3.X;DATABASE=" + Path("back.db"), "受注", 3170, ""},
    };
    // Every case reuses the name L, which works only because a refused Append leaves nothing
    // behind.
    for (const auto& c : cases) {
        EXPECT_EQ(AppendLink("L", c.connect, c.source), dao::JetHResult(c.error)) << c.connect;
        std::string description;
        EXPECT_EQ(LastError(&description), c.error);
        // Searching for an empty text succeeds at once, so the Paradox case checks the error
        // number alone.
        EXPECT_NE(description.find(c.named), std::string::npos) << description;
        EXPECT_FALSE(Def("L")) << "nothing stored for " << c.connect;
    }
    // The target is good this time; the error comes from the name, which the local table already
    // has.
    EXPECT_EQ(AppendLink("得意先", ";DATABASE=" + Path("back.db"), "受注"), dao::JetHResult(3010));
}

TEST_F(JetLinks, RefreshLinkStoresOnlyAcheckedTarget) {
    ASSERT_EQ(AppendLink("受注", ";DATABASE=" + Path("gone.db").substr(0, 0) + Path("back.db"), "受注"), S_OK);
    std::string original = ";DATABASE=" + Path("back.db");
    // Failures leave the stored link exactly as it was.
    for (const auto& bad : {Path("missing.db"), Path("")}) {
        EXPECT_NE(Relink("受注", ";DATABASE=" + bad), S_OK);
        ComPtr<dao::TableDefs> defs;
        front_->get_TableDefs(defs.Receive());
        // Reads the collection again, so that the Connect compared below is the stored one and not
        // the one Relink set on its own object.
        defs->Refresh();
        EXPECT_EQ(Prop(Def("受注").Get(), &dao::TableDef::get_Connect), original);
    }
    // Relink had already put the new source name on its object when RefreshLink refused it; the
    // stored name must still be 受注.
    EXPECT_EQ(Relink("受注", original, "無い表"), dao::JetHResult(3011));
    EXPECT_EQ(Prop(Def("受注").Get(), &dao::TableDef::get_SourceTableName), "受注");

    // A copy of the back-end elsewhere: the link follows it.
    mkdir(Path("new").c_str(), 0755);
    WriteFile(Path("new/back.db"), ReadFile(Path("back.db")));
    ComPtr<dao::Database> moved;
    ASSERT_EQ(OpenDb(Path("new/back.db"), &moved), S_OK);
    // Changes the copy only, so the text read through the link tells which of the two files it
    // reaches.
    ASSERT_EQ(Exec(moved.Get(), "UPDATE 受注 SET 得意先 = '新'"), S_OK);
    EXPECT_EQ(Relink("受注", ";DATABASE=" + Path("new/back.db")), S_OK);
    // Both rows of the copy now hold the same text, and DISTINCT folds them into one.
    EXPECT_EQ(Rows(front_.Get(), "SELECT DISTINCT 得意先 FROM 受注"), "新");

    // A relative path resolves against the current directory and is stored
    // as given.
    char cwd[4096];
    // The current directory belongs to the whole process, so it is remembered here and put back at
    // the end of the test.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(Relink("受注", ";DATABASE=back.db"), S_OK);
    EXPECT_EQ(Prop(Def("受注").Get(), &dao::TableDef::get_Connect), ";DATABASE=back.db");
    EXPECT_EQ(Rows(front_.Get(), "SELECT count(*) FROM 受注"), "2");
    ASSERT_EQ(chdir(cwd), 0);
}

// Adds a folder for text files. TextRows links one file as T, reads it and drops the link again,
// so a test can try many connect strings in a row.
class JetTextLinks : public JetLinks {
protected:
    void SetUp() override {
        JetLinks::SetUp();
        mkdir(Path("txt").c_str(), 0755);
    }
    std::string TextRows(const std::string& connect, const std::string& file) {
        HRESULT hr = AppendLink("T", connect, file);
        // A failure comes back as text, such as <error 3011>, so callers compare rows and errors
        // in the same way. Nothing was appended, so there is no link to delete.
        if (FAILED(hr)) return "<error " + std::to_string(LastError()) + ">";
        std::string rows = Rows(front_.Get(), "T");
        ComPtr<dao::TableDefs> defs;
        front_->get_TableDefs(defs.Receive());
        BSTR n = B("T");
        // Frees the name T for the next call; a second Append under a name in use is refused.
        defs->Delete(n);
        SysFreeString(n);
        return rows;
    }
};

TEST_F(JetTextLinks, DefaultsAndSchemaIniFormats) {
    WriteFile(Path("txt/plain.txt"), "Name,Qty,When\r\n\"a, b\",3,2024/01/31\r\nc,4,\r\n");
    WriteFile(Path("txt/tab.txt"), "x\t1\ny\t2\n");
    WriteFile(Path("txt/pipe.txt"), "1|one\n2|two\n");
    WriteFile(Path("txt/fixed.txt"), "001abc\n002de \n003äöü\n");  // widths count characters
    // The escaped bytes are 東京 in code page 932, which this file's section in Schema.ini declares.
    WriteFile(Path("txt/sjis.txt"), "名前\r\n\x93\x8C\x8B\x9E\r\n");
    WriteFile(Path("txt/Schema.ini"),
              "[tab.txt]\nFormat=TabDelimited\nColNameHeader=False\nCol1=Key Text Width 5\nCol2=N Long\n"
              "[pipe.txt]\nFormat=Delimited(|)\nColNameHeader=False\n"
              "[fixed.txt]\nFormat=FixedLength\nColNameHeader=False\nCol1=Id Long Width 3\nCol2=Code Text Width 3\n"
              "[sjis.txt]\nCharacterSet=932\nMaxScanRows=0\n");
    std::string folder = Path("txt");
    // The quoted comma stays inside its field and the empty last field reads as Null. With the
    // header taken off, When is read as a date, shown as 1/31/2024; with HDR=NO below, the header
    // is a row of its own and the date stays the text 2024/01/31.
    EXPECT_EQ(TextRows("Text;DATABASE=" + folder, "plain.txt"), "a, b|3|1/31/2024;c|4|<null>");
    // A # in the source name stands for the dot, and the case of the keywords and the space after
    // the semicolon make no difference.
    EXPECT_EQ(TextRows("TEXT; Database=" + folder, "tab#txt"), "x|1;y|2");
    EXPECT_EQ(TextRows("text;database=" + folder, "pipe.txt"), "1|one;2|two");
    // Id is a Long, so 001 reads as 1, and the blank that pads "de " to its width is dropped.
    EXPECT_EQ(TextRows("Text;DATABASE=" + folder, "fixed.txt"), "1|abc;2|de;3|äöü");
    // The Connect's FMT, HDR and CharacterSet where Schema.ini says nothing.
    EXPECT_EQ(TextRows("Text;HDR=NO;DATABASE=" + folder, "plain.txt"), "Name|Qty|When;a, b|3|2024/01/31;c|4|<null>");
    EXPECT_EQ(TextRows("Text;FMT=Delimited(|);HDR=No;DATABASE=" + folder, "pipe.txt"), "1|one;2|two");
    WriteFile(Path("txt/oem.txt"), "Z\x81rich\r\n");
    EXPECT_EQ(TextRows("Text;HDR=NO;CharacterSet=437;DATABASE=" + folder, "oem.txt"), "Zürich");
    // Had HDR=YES won over ColNameHeader=False, the row x|1 would have been taken as the header
    // and be missing.
    EXPECT_EQ(TextRows("Text;FMT=Delimited;HDR=YES;DATABASE=" + folder, "tab.txt"), "x|1;y|2");  // its section wins
    // One file, one section, however the link spells the name.
    for (const char* name : {"sjis.txt", "sjis", "sjis#txt"})
        EXPECT_EQ(TextRows("Text;DATABASE=" + folder, name), "東京") << name;
    EXPECT_EQ(TextRows("Text;DATABASE=" + folder, "nothere.txt"), "<error 3011>");
}

TEST_F(JetTextLinks, TextLinksAreReadOnlyAndImportable) {
    WriteFile(Path("txt/rows.txt"), "名前,地域\nB社,大阪\nC社,名古屋\n");
    ASSERT_EQ(AppendLink("W", "Text;DATABASE=" + Path("txt"), "rows.txt"), S_OK);
    // Changing and deleting have error numbers of their own, 3616 and 3617, the same through SQL
    // as through the recordset below.
    EXPECT_EQ(Exec(front_.Get(), "UPDATE W SET 地域 = 'x'"), dao::JetHResult(3616));
    EXPECT_EQ(Exec(front_.Get(), "DELETE * FROM W"), dao::JetHResult(3617));
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(front_.Get(), "W", &rs), S_OK);
    EXPECT_EQ(rs->Edit(), dao::JetHResult(3616));
    EXPECT_EQ(rs->Delete(), dao::JetHResult(3617));
    EXPECT_EQ(Exec(front_.Get(), "INSERT INTO [得意先] SELECT * FROM W"), S_OK);
    // A社 comes from SetUp, the other two from the text file.
    EXPECT_EQ(Rows(front_.Get(), "SELECT 名前 FROM 得意先 ORDER BY 名前"), "A社;B社;C社");
}

TEST_F(JetTextLinks, BadTextFilesNameWhatIsWrong) {
    WriteFile(Path("txt/open.txt"), "a,b\n\"unterminated,1\n");
    // In UTF-8 the byte E9 must be followed by continuation bytes. Here a plain t follows, so the
    // file breaks the character set its section declares.
    WriteFile(Path("txt/latin.txt"), "a\n\xE9t\xE9\n");
    WriteFile(Path("txt/empty.txt"), "");
    // Colour is not a known key; the error has to name the key, not the file.
    WriteFile(Path("txt/Schema.ini"), "[latin.txt]\nCharacterSet=UTF-8\n[odd.txt]\nColour=Blue\n");
    WriteFile(Path("txt/odd.txt"), "a\n1\n");
    struct Case {
        const char* file;
        long error;
        const char* named;
    } cases[] = {{"open.txt", 3274, "open.txt"},
                 {"latin.txt", 3274, "latin.txt"},
                 {"empty.txt", 3440, ""},
                 {"odd.txt", 3170, "Colour"}};
    for (const auto& c : cases) {
        // The file is read and checked while the link is appended, so a bad one is refused before
        // any query uses it.
        EXPECT_EQ(AppendLink("T", "Text;DATABASE=" + Path("txt"), c.file), dao::JetHResult(c.error)) << c.file;
        std::string description;
        LastError(&description);
        EXPECT_NE(description.find(c.named), std::string::npos) << description;
        EXPECT_FALSE(Def("T"));
    }
}

}  // namespace
