// The library's answers about database files and connect strings
// (database_files.h), the links it makes (table_definition.h) and the
// forms of its text and dates for other programs (text_forms.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recordset/database_files.h"
#include "recordset/recordset.h"
#include "recordset/text_forms.h"
#include "tests/recordset/test_support.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

std::vector<std::string> Texts(const CStringArray& a) {
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) out.push_back(a[i].Str());
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class DatabaseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarnwick-files-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// A new file is made through DAO, once; a link is added to it through the
// engine that holds it and reads its back-end. The failures come back as
// the library's exception with the engine's error number.
TEST_F(DatabaseFiles, CreatesFilesAndLinks) {
    const std::string back = Path("back.db"), front = Path("front.db");
    EXPECT_EQ(ErrorCodeOf([&] { CreateDatabaseFile(back.c_str(), RS_ENGINE_DAO36); }), 0);
    EXPECT_TRUE(Exists(back));
    EXPECT_EQ(ErrorCodeOf([&] { CreateDatabaseFile(back.c_str(), RS_ENGINE_DAO30); }), 3204);
    EXPECT_EQ(ErrorCodeOf([&] { CreateDatabaseFile(Path("ado.db").c_str(), RS_ENGINE_ADO); }), RSERR_BAD_PARAMETER);
    EXPECT_FALSE(Exists(Path("ado.db")));
    EXPECT_EQ(ErrorCodeOf([&] { CreateDatabaseFile(front.c_str(), RS_ENGINE_DAO35); }), 0);

    Recordset b(RS_ENGINE_DAO36);
    b.m_pEngine->Open(back.c_str(), "");
    b.m_pEngine->Execute("CREATE TABLE T (A LONG)", FALSE);
    b.m_pEngine->Execute("INSERT INTO T VALUES (7)", FALSE);
    b.m_pEngine->Close();

    for (int engine : {RS_ENGINE_DAO36, RS_ENGINE_DAO30}) {
        SCOPED_TRACE(engine);
        Recordset f(engine);
        RecordsetImpl* e = f.m_pEngine;
        EXPECT_EQ(ErrorCodeOf([&] { CreateLinkedTable(e, "L", "T", (";Database=" + back).c_str()); }),
                  RSERR_NOT_OPEN);
        e->Open(front.c_str(), "");
        const char* name = engine == RS_ENGINE_DAO36 ? "L36" : "L30";
        ASSERT_EQ(ErrorCodeOf([&] { CreateLinkedTable(e, name, "T", (";Database=" + back).c_str()); }), 0);
        EXPECT_NE(e->GetTableAttributes(name) & RS_TABLE_ATTACHED, 0);
        EXPECT_EQ(e->GetTableConnect(name).Str(), ";Database=" + back);
        e->Open(front.c_str(), name);
        LONG a = 0;
        e->GetFieldValue(0, a);
        EXPECT_EQ(a, 7);
        e->Open(front.c_str(), "");
        EXPECT_EQ(ErrorCodeOf([&] { CreateLinkedTable(e, name, "T", (";Database=" + back).c_str()); }), 3010);
        EXPECT_EQ(ErrorCodeOf([&] { CreateLinkedTable(e, "M", "T", (";Database=" + Path("gone.db")).c_str()); }),
                  3024);
    }
    Recordset ado(RS_ENGINE_ADO);
    ado.m_pEngine->Open(("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + front).c_str(), "");
    EXPECT_EQ(ErrorCodeOf([&] { CreateLinkedTable(ado.m_pEngine, "A", "T", (";Database=" + back).c_str()); }),
              RSERR_BAD_PARAMETER);
}

// The whole file is read: the damage found, or the error of opening
// (with the engine's number and text) when it cannot be opened.
TEST(CheckDatabaseFile, TellsDamageOrWhyTheFileCannotBeOpened) {
    struct Case {
        std::string file;
        const char* password;
        LONG error;        // 0: checked, and sound
        std::string text;  // the description, for an error
    } cases[] = {
        {"jet4/delTestV2000.mdb", nullptr, 0, ""},
        {"ace/typedValuesV2016.accdb", "", 0, ""},
        {"protected/V2000_with-password.mdb", "password", 0, ""},
        {"protected/V2000_with-password.mdb", nullptr, 3031, "Not a valid password."},
        {"protected/office-agile-4.4.accdb", "Password", 3031, "Not a valid password."},
        {"jet4/no-such-file.mdb", nullptr, 3024, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CStringArray problems;
        CString description;
        std::string path = kFixtures + "/" + c.file;
        EXPECT_EQ(ErrorCodeOf([&] { CheckDatabaseFile(path.c_str(), problems, c.password); }, &description),
                  c.error);
        EXPECT_EQ(problems.GetSize(), 0) << problems[0].Str();
        if (!c.text.empty()) {
            EXPECT_EQ(description.Str(), c.text);
        }
        if (c.error == 3024) {
            EXPECT_NE(description.Str().find("no-such-file.mdb"), std::string::npos) << description.Str();
        }
    }
}

// Damage that opening does not see: the header of a table's leaf page.
TEST_F(DatabaseFiles, CheckFindsDamageInsideASoundLookingFile) {
    const std::string path = Path("b.db");
    CreateDatabaseFile(path.c_str(), RS_ENGINE_DAO36);
    {
        Recordset r(RS_ENGINE_DAO36);
        r.m_pEngine->Open(path.c_str(), "");
        r.m_pEngine->Execute("CREATE TABLE T (A LONG, B TEXT(200))", FALSE);
        r.m_pEngine->Open(path.c_str(), "T");
        std::string text;
        for (int i = 0; i < 200; ++i) text += std::to_string(i) + "\t" + std::string(150, 'x') + "\r\n";
        r.m_pEngine->AppendDelimitedText(text.c_str());
    }
    CStringArray problems;
    CheckDatabaseFile(path.c_str(), problems);
    EXPECT_EQ(problems.GetSize(), 0);

    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.size() % 4096, 0u);
    size_t page = bytes.size() - 4096;
    ASSERT_EQ(bytes[page], 0x0D);  // a table leaf page
    for (size_t i = 0; i < 8; ++i) bytes[page + i] = static_cast<char>(bytes[page + i] ^ 0x5A);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(ErrorCodeOf([&] { CheckDatabaseFile(path.c_str(), problems); }), 0);
    EXPECT_GT(problems.GetSize(), 0);
}

// The files of a database: the file, its companions, and the files of its
// links' back-ends; the lock files by the name given, without opening.
TEST_F(DatabaseFiles, NamesTheFilesOfADatabase) {
    const std::string back = Path("back.db"), front = Path("front.db");
    CreateDatabaseFile(back.c_str(), RS_ENGINE_DAO36);
    CreateDatabaseFile(front.c_str(), RS_ENGINE_DAO36);
    Recordset b(RS_ENGINE_DAO36);
    b.m_pEngine->Open(back.c_str(), "");
    b.m_pEngine->Execute("CREATE TABLE T (A LONG)", FALSE);
    b.m_pEngine->Close();
    Recordset f(RS_ENGINE_DAO36);
    f.m_pEngine->Open(front.c_str(), "");
    CreateLinkedTable(f.m_pEngine, "L", "T", (";Database=" + back).c_str());
    f.m_pEngine->Close();

    CStringArray files;
    GetDatabaseFiles(front.c_str(), files);
    std::vector<std::string> got = Texts(files);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), front);
    EXPECT_NE(std::find(got.begin(), got.end(), back), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), front + "-journal"), got.end());
    std::ofstream(Path("text.db")) << "no database\n";
    EXPECT_EQ(ErrorCodeOf([&] { GetDatabaseFiles(Path("text.db").c_str(), files); }), 3343);

    struct Case {
        const char* database;
        std::vector<std::string> locks;
    } cases[] = {
        {"/srv/data/sales.mdb", {"/srv/data/sales.ldb", "/srv/data/sales.laccdb"}},
        {"linked/front.accdb", {"linked/front.ldb", "linked/front.laccdb"}},
        {"/srv/v1.2/sales", {"/srv/v1.2/sales.ldb", "/srv/v1.2/sales.laccdb"}},  // a dot of a folder
    };
    for (const Case& c : cases) {
        CStringArray locks;
        GetDatabaseLockFiles(c.database, locks);
        EXPECT_EQ(Texts(locks), c.locks) << c.database;
    }
}

// A connect string's database and password as the engines read them, and
// the text with its passwords hidden.
TEST(ConnectStrings, DatabasePasswordAndHiddenPasswords) {
    struct Case {
        const char* connect;
        const char* database;
        const char* daoPassword;
        const char* adoPassword;
        const char* hidden;
    } cases[] = {
        {";PWD=secret;DATABASE=/srv/b.mdb", "/srv/b.mdb", "secret", "", ";PWD=***;DATABASE=/srv/b.mdb"},
        {"MS Access;PWD=pw;DATABASE=C:\\data\\b.mdb", "C:\\data\\b.mdb", "pw", "", "MS Access;PWD=***;DATABASE=C:\\data\\b.mdb"},
        {"Text;DATABASE=/srv/folder", "/srv/folder", "", "", "Text;DATABASE=/srv/folder"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/b.mdb;Jet OLEDB:Database Password=\"a;b\"",
         "/srv/b.mdb", "", "a;b",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/b.mdb;Jet OLEDB:Database Password=***"},
        {"/srv/plain.mdb", "", "", "", "/srv/plain.mdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        EXPECT_EQ(GetConnectDatabase(c.connect).Str(), c.database);
        EXPECT_EQ(GetConnectPassword(c.connect, RS_ENGINE_DAO36).Str(), c.daoPassword);
        EXPECT_EQ(GetConnectPassword(c.connect, RS_ENGINE_DAO30).Str(), c.daoPassword);
        EXPECT_EQ(GetConnectPassword(c.connect, RS_ENGINE_ADO).Str(), c.adoPassword);
        EXPECT_EQ(HideConnectPasswords(c.connect).Str(), c.hidden);
    }
}

// A DATABASE value holding ";" runs on as far as it names a file; texts
// in Shift-JIS come back in Shift-JIS, passwords hidden without breaking
// a character.
TEST_F(DatabaseFiles, ConnectStringsInTheAnsiCodePage) {
    const std::string odd = Path("a;b.db");
    std::ofstream(odd) << "";
    EXPECT_EQ(GetConnectDatabase((";DATABASE=" + odd + ";PWD=x").c_str()).Str(), odd);

    CodePageScope sjis(CP_SHIFT_JIS);
    CString connect = Ansi(";PWD=社員;DATABASE=/srv/表.mdb");
    EXPECT_EQ(GetConnectDatabase(connect), Ansi("/srv/表.mdb"));
    EXPECT_EQ(GetConnectPassword(connect, RS_ENGINE_DAO36), Ansi("社員"));
    EXPECT_EQ(HideConnectPasswords(connect), Ansi(";PWD=***;DATABASE=/srv/表.mdb"));
    EXPECT_EQ(ConvertAnsiToUtf8(Ansi("/srv/表.mdb")), "/srv/表.mdb");
    EXPECT_EQ(ConvertAnsiToUtf8("\x95\x5c"), "表");  // a trail byte that is "\"
}

TEST(TextForms, DatesInIso8601) {
    struct Case {
        DATE date;
        const char* text;  // null: out of range
    } cases[] = {
        {0.0, "1899-12-30T00:00:00"},
        {45000.75, "2023-03-15T18:00:00"},
        {-1.25, "1899-12-29T06:00:00"},          // a negative date's fraction runs forward
        {1.0 - 0.1 / 86400, "1899-12-31T00:00:00"},  // rounded to the second, into the next day
        {-657434.0, "0100-01-01T00:00:00"},
        {2958465.99999, "9999-12-31T23:59:59"},
        {2958466.0, nullptr},
        {-657435.0, nullptr},
    };
    for (const Case& c : cases) {
        CString text("unchanged");
        EXPECT_EQ(FormatIsoDate(c.date, text), c.text != nullptr) << c.date;
        EXPECT_EQ(text.Str(), c.text ? c.text : "unchanged") << c.date;
    }
}

}  // namespace
