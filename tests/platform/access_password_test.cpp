// Real files with a database password: a Jet 4 file (the password in page 0,
// the pages plain), an ACE file with agile encryption (every page but the
// first AES-encrypted under a key that only the password opens) and a Jet 3
// file given a password here. Each opens with its password only; links pass
// theirs on to the back-end; an encrypted file is never written; passwords
// never show in connect strings shown to users.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/pages/page_file.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/sql/jet_values.h"
#include "tests/platform/command_output.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;
const std::string kJet4 = "protected/V2000_with-password.mdb";
const std::string kAgile = "protected/office-agile-4.4.accdb";

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class AccessPassword : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/access-password-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        unsetenv("TARNWICK_PATH_MAP");
    }
    void TearDown() override {
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }
    std::string Copy(const std::string& fixture, const std::string& bytes = "") {
        std::string to = dir_ + "/" + fixture.substr(fixture.rfind('/') + 1);
        std::ofstream(to, std::ios::binary) << (bytes.empty() ? ReadFile(kFixtures + "/" + fixture) : bytes);
        return to;
    }
    static long ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const jet::JetError& e) {
            return e.Number();
        }
        return 0;
    }
    // Every record of a source: fields joined by \x1f, records by \x1e.
    static std::string Rows(jet::Database& db, const std::string& source) {
        auto c = db.OpenCursor(source);
        std::string out;
        while (!c->Eof()) {
            for (size_t i = 0; i < c->Fields().size(); ++i) {
                VARIANT v;
                c->GetValue(static_cast<int>(i), &v);
                out += (i ? "\x1f" : "") + (v.vt == VT_BSTR ? jet::Utf8FromBstr(v.bstrVal) : std::to_string(v.lVal));
                VariantClear(&v);
            }
            out += "\x1e";
            c->MoveNext();
        }
        return out;
    }
    // Table1 as libmdb reads it from the Jet 4 file, whose pages are plain.
    std::string Twin() {
        return CommandOutput("mdb-export -H -Q -d '\x1f' -R '\x1e' '" + kFixtures + "/" + kJet4 + "' Table1");
    }
    std::string dir_;
};

TEST_F(AccessPassword, FilesOpenWithTheirPasswordOnly) {
    ASSERT_EQ(Twin(), "1\x1fOne\x1e" "2\x1fTwo\x1e" "3\x1fThree\x1e");
    struct Case {
        std::string fixture, password;
        long error;
    } cases[] = {
        {kJet4, "", jet::kErrNotValidPassword},       {kJet4, "wrong", jet::kErrNotValidPassword},
        {kJet4, "Password", jet::kErrNotValidPassword}, {kJet4, "password ", jet::kErrNotValidPassword},
        {kJet4, "password", 0},
        {kAgile, "", jet::kErrNotValidPassword},      {kAgile, "wrong", jet::kErrNotValidPassword},
        {kAgile, "Password", jet::kErrNotValidPassword}, {kAgile, "password", 0},
        {"protected/V2010_with-password.accdb", "password", 0},
        // A file without a password takes any.
        {"jet4/delTestV2000.mdb", "anything", 0},      {"ace/testEmoticonsV2010.accdb", "anything", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture + " with '" + c.password + "'");
        std::string path = Copy(c.fixture);
        std::string before = ReadFile(path);
        std::shared_ptr<jet::Database> db;
        EXPECT_EQ(ErrorOf([&] { db = jet::Database::Open(path, true, false, c.password); }), c.error);
        if (db) {
            if (c.fixture.rfind("protected/", 0) == 0) {
                EXPECT_EQ(Rows(*db, "Table1"), Twin());
            }
            db->Close();
        }
        EXPECT_EQ(ReadFile(path), before);
    }
}

// Every table of the decrypted file, the system tables with their long
// values included, reads; a check needs the password as an open does.
TEST_F(AccessPassword, EveryTableOfAnEncryptedFileReads) {
    std::string path = Copy(kAgile);
    EXPECT_EQ(jet::Database::CheckFile(path, "password"), std::vector<std::string>());
    EXPECT_EQ(ErrorOf([&] { jet::Database::CheckFile(path, ""); }), jet::kErrNotValidPassword);
    auto db = jet::Database::Open(path, true, false, "password");
    size_t system = 0;
    for (const jet::ObjectInfo& o : db->Tables()) system += o.kind == jet::ObjectKind::kSystem;
    EXPECT_GE(system, 5u);
    EXPECT_EQ(db->FieldsOf("Table1").size(), 2u);
}

// A Jet 3 file keeps its password in page 0 as text of its code page.
TEST_F(AccessPassword, Jet3PasswordInPageZero) {
    std::string bytes = ReadFile(kFixtures + "/jet3/testV1997.mdb");
    uint8_t head[0x80 - 0x18];
    std::memcpy(head, bytes.data() + 0x18, sizeof head);
    jet::access::Rc4(0x6B39DAC7, head, sizeof head);  // the scrambling of page 0
    std::memcpy(head + (0x42 - 0x18), "S\xe9same", 6);    // "Sésame" in code page 1252
    jet::access::Rc4(0x6B39DAC7, head, sizeof head);
    std::memcpy(bytes.data() + 0x18, head, sizeof head);
    std::string path = Copy("jet3/guarded.mdb", bytes);
    EXPECT_EQ(ErrorOf([&] { jet::Database::Open(path, true, false, ""); }), jet::kErrNotValidPassword);
    EXPECT_EQ(ErrorOf([&] { jet::Database::Open(path, true, false, "S\xc3\xa9sam"); }), jet::kErrNotValidPassword);
    auto db = jet::Database::Open(path, true, false, "S\xc3\xa9same");
    EXPECT_TRUE(db->FindTable("Table1", nullptr));
}

// Links give their back-end its password (";PWD=", also as Access stores
// the Connect of such a link, "MS Access;PWD="): from a front-end of the
// engine's own and from a real one re-pointed to it.
TEST_F(AccessPassword, LinksPassTheirPasswordOn) {
    std::string jet4 = Copy(kJet4), agile = Copy(kAgile);
    auto front = jet::Database::Create(dir_ + "/front.db");
    EXPECT_EQ(ErrorOf([&] { front->AppendLink("Bare", 0, ";DATABASE=" + jet4, "Table1"); }), jet::kErrNotValidPassword);
    EXPECT_EQ(ErrorOf([&] { front->AppendLink("Wrong", 0, ";PWD=nope;DATABASE=" + agile, "Table1"); }),
              jet::kErrNotValidPassword);
    front->AppendLink("Jet", 0, ";PWD=password;DATABASE=" + jet4, "Table1");
    front->AppendLink("Ace", 0, "MS Access;PWD=password;DATABASE=" + agile, "Table1");
    EXPECT_EQ(Rows(*front, "Jet"), Twin());
    EXPECT_EQ(Rows(*front, "Ace"), Twin());
    front->Close();

    std::string real = dir_ + "/linked.mdb";
    std::ofstream(real, std::ios::binary) << ReadFile(kFixtures + "/linked/ucanaccess_linked.mdb");
    auto db = jet::Database::Open(real, true, false);
    EXPECT_EQ(ErrorOf([&] { db->RefreshLink("Table1", ";DATABASE=" + agile, "Table1"); }), jet::kErrNotValidPassword);
    db->RefreshLink("Table1", ";PWD=password;DATABASE=" + agile, "Table1");
    jet::ObjectInfo link;
    ASSERT_TRUE(db->FindTable("Table1", &link));
    EXPECT_EQ(link.connect, ";PWD=password;DATABASE=" + agile);
    EXPECT_EQ(Rows(*db, "Table1"), Twin());
    db->Close();
    // libmdb reads the rewritten catalogue row.
    EXPECT_NE(CommandOutput("mdb-export '" + real + "' MSysObjects").find(";PWD=password"), std::string::npos);
}

// Pages are written only as they are stored plainly: an encrypted file
// refuses to re-point a link as every other change, and stays as it was.
TEST_F(AccessPassword, EncryptedFilesAreNeverWritten) {
    std::string agile = Copy(kAgile), jet4 = Copy(kJet4);
    std::string before = ReadFile(agile);
    auto db = jet::Database::Open(agile, true, false, "password");
    std::string text;
    try {
        db->RefreshLink("Table1", ";PWD=password;DATABASE=" + jet4, "Table1");
    } catch (const jet::JetError& e) {
        EXPECT_EQ(e.Number(), jet::kErrReadOnly);
        text = e.Description();
    }
    EXPECT_NE(text.find("is encrypted"), std::string::npos) << text;
    EXPECT_EQ(ErrorOf([&] { db->Execute("DELETE FROM Table1", true); }), jet::kErrReadOnly);
    db->Close();
    EXPECT_EQ(ReadFile(agile), before);
}

// The standard encryption (version 2.2, 3.2 or 4.2) is not read: it is
// refused by name, whatever the password, the file left as it was.
TEST_F(AccessPassword, OtherEncryptionsAreNamed) {
    std::string bytes = ReadFile(kFixtures + "/" + kAgile);
    for (int major : {2, 3, 4}) {
        std::string changed = bytes;
        changed[0x29B] = static_cast<char>(major);  // EncryptionVersionInfo: major.2
        changed[0x29D] = 2;
        std::string path = Copy("protected/standard.accdb", changed);
        std::string text;
        try {
            jet::Database::Open(path, true, false, "password");
        } catch (const jet::JetError& e) {
            EXPECT_EQ(e.Number(), jet::kErrNotDatabase);
            text = e.Description();
        }
        EXPECT_NE(text.find("the standard encryption"), std::string::npos) << major << ": " << text;
        EXPECT_EQ(ReadFile(path), changed);
    }
}

TEST(HidePasswords, EveryPasswordItemIsHidden) {
    const std::pair<std::string, std::string> cases[] = {
        {";PWD=secret;DATABASE=C:\\db\\x.mdb", ";PWD=***;DATABASE=C:\\db\\x.mdb"},
        {"MS Access;PWD=a=b;DATABASE=x.mdb", "MS Access;PWD=***;DATABASE=x.mdb"},
        {"ODBC;DSN=s;UID=u; pwd =p;APP=a", "ODBC;DSN=s;UID=u; pwd =***;APP=a"},
        {"Provider=P;Data Source=\"a;b\";Jet OLEDB:Database Password=\"p;q\";Mode=Read",
         "Provider=P;Data Source=\"a;b\";Jet OLEDB:Database Password=***;Mode=Read"},
        {"Password=x", "Password=***"},
        // An ODBC value in braces may hold ';' and "}}" for a brace.
        {"ODBC;DSN=s;PWD={a;b}}c};UID=u", "ODBC;DSN=s;PWD=***;UID=u"},
        {"DRIVER={PostgreSQL Unicode};PWD={x;y}", "DRIVER={PostgreSQL Unicode};PWD=***"},
        {";DATABASE=C:\\pwd=1\\x.mdb", ";DATABASE=C:\\pwd=1\\x.mdb"},
        {";DATABASE=C:\\db\\x.mdb", ";DATABASE=C:\\db\\x.mdb"},
    };
    for (const auto& [given, shown] : cases) EXPECT_EQ(jet::HidePasswords(given), shown) << given;
    EXPECT_EQ(jet::ParseConnect("MS Access;PWD=a=b;DATABASE=x.mdb").password, "a=b");
    EXPECT_EQ(jet::ParseConnect("MS Access;PWD=a=b;DATABASE=x.mdb").type, "");
}

}  // namespace
