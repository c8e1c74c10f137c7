// Text links of real front-ends (Jet 4 and ACE). The test files hold none,
// so a copy's Jet link row is made one by the link rewriter, stored as
// Access stores it: Connect "Text;DSN=...;FMT=...;HDR=...;...", the folder
// as Database, the file name with '#' for its dot as ForeignName. Reading
// through it follows the saved import layout its DSN names where
// the file holds one, else the Connect's FMT, HDR and CharacterSet;
// re-pointing it stores the new folder, Connect and '#' file name, which
// libmdb reads back with every other catalogue row as it was; refusals
// leave the file byte-identical.
#include <algorithm>
#include <sstream>

#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/seam/jet_error.h"
#include "tests/platform/access_relink_fixture.h"

namespace {

// A text link's Connect as the data access objects show it: the stored
// Connect, then DATABASE= and the folder, with one ';' between them.
std::string Shown(const std::string& connect, const std::string& folder) {
    return connect + (!connect.empty() && connect.back() == ';' ? "" : ";") + "DATABASE=" + folder;
}

// The Connect Access stores for a text link whose DSN names an import layout.
std::string AccessTextConnect(const std::string& spec) {
    return "Text;DSN=" + spec + ";FMT=Delimited;HDR=NO;IMEX=2;CharacterSet=437;ACCDB=YES;";
}

class AccessTextLink : public AccessRelink {
protected:
    // A copy of a fixture whose link is made a text link.
    std::string TextFront(const std::string& fixture, const std::string& link, const std::string& folder,
                          const std::string& connect, const std::string& storedFile) {
        std::string front = Copy(fixture, "front/" + std::filesystem::path(fixture).filename().string());
        jet::access::RewriteLink(front, link, jet::access::LinkValues{folder, connect, storedFile});
        return front;
    }

    void Text(const std::string& at, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(Path(at)).parent_path());
        WriteFile(Path(at), bytes);
    }

    // The fields of a source: name:type, separated by ",".
    std::string Fields(dao::Database* db, const std::string& source) {
        ComPtr<dao::Recordset> rs;
        if (FAILED(OpenRs(db, source, &rs))) return "<error " + std::to_string(LastError()) + ">";
        ComPtr<dao::Fields> fields;
        rs->get_Fields(fields.Receive());
        short n = 0;
        fields->get_Count(&n);
        std::string out;
        for (short i = 0; i < n; ++i) {
            ComPtr<dao::Field> f = FieldOf(rs.Get(), Long(i));
            BSTR name = nullptr;
            short type = 0;
            f->get_Name(&name);
            f->get_Type(&type);
            out += (i ? "," : "") + U(name) + ":" + std::to_string(type);
            SysFreeString(name);
        }
        return out;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct ReadCase {
    const char* front;
    const char* link;
    const char* folder;      // stored; "@" is the test's folder
    const char* mapping;     // TARNWICK_PATH_MAP, "@" as above
    std::string connect;     // stored
    const char* storedFile;  // ForeignName
    const char* fileAt;      // where the text file is written
    const char* bytes;
    const char* fields;
    const char* rows;
};

TEST_F(AccessTextLink, ReadsThroughTheSavedLayoutOrTheConnectItems) {
    const ReadCase cases[] = {
        // No import layout in the file: comma-separated, no header row, code page 437.
        {"linked/ucanaccess_linked.mdb", "Table1", "@/texts", "", AccessTextConnect("Linked Import Layout"),
         "Linked#csv", "texts/Linked.csv", "1,\"Z\x81rich\",2.5\r\n2,Bern,10\r\n", "F1:4,F2:10,F3:7",
         "1|Zürich|2.5;2|Bern|10"},
        {"linked/linkerTestV2007.accdb", "Table2", "Z:\\データ\\texts", "Z:=@", AccessTextConnect("Linked Import Layout"),
         "Linked#csv", "データ/texts/Linked.csv", "7,M\x81ller\n", "F1:4,F2:10", "7|Müller"},
        // Tab-separated with a header, in UTF-8, as the Connect says.
        {"made/textspec-front.mdb", "Orders", "@/t", "",
         "Text;DSN=No Such Layout;FMT=TabDelimited;HDR=YES;CharacterSet=65001;", "orders#tab", "t/orders.tab",
         "Nr\tOrt\n1\tKöln\n", "Nr:4,Ort:10", "1|Köln"},
        // The saved layout wins over the Connect: ';'-separated, a
        // header row, UTF-8, the Note column skipped, the types it gives.
        {"made/textspec-front.mdb", "Orders", "C:\\data\\texts", "C:\\data=@/data",
         AccessTextConnect("orders link specification"), "Orders#txt", "data/texts/Orders.txt",
         "No;Name;Note;Price\n1;\"Grüße; Köln\";skip me;3.5\n2;東京;x;4\n", "No:4,Name:10,Price:7",
         "1|Grüße; Köln|3.5;2|東京|4"},
        // A fixed-width layout: columns at their Start, a gap, the last one skipped.
        {"made/textspec-front.mdb", "Orders", "@/fixed", "", AccessTextConnect("Fixed Spec"), "fixed#txt",
         "fixed/fixed.txt", "AB1---  42hello\nC\x81" "D***   7world\n", "Code:10,Qty:4", "AB1|42;CüD|7"},
    };
    int n = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::to_string(n) + ": " + c.front + " " + c.connect);
        std::filesystem::remove_all(Path("front"));
        std::string folder = Expand(c.folder, dir_);
        if (*c.mapping) setenv("TARNWICK_PATH_MAP", Expand(c.mapping, dir_).c_str(), 1);
        else unsetenv("TARNWICK_PATH_MAP");
        std::string front = TextFront(c.front, c.link, folder, c.connect, c.storedFile);
        Text(c.fileAt, c.bytes);
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(front, &db), S_OK);
        ComPtr<dao::TableDef> def = Def(db.Get(), c.link);
        EXPECT_EQ(Prop(def.Get(), &dao::TableDef::get_Connect), Shown(c.connect, folder));
        // The stored name, '#' and all, as the data access objects show it.
        EXPECT_EQ(Prop(def.Get(), &dao::TableDef::get_SourceTableName), c.storedFile);
        EXPECT_EQ(Fields(db.Get(), c.link), c.fields);
        EXPECT_EQ(Rows(db.Get(), c.link), c.rows);
        db->Close();
        ++n;
    }
    // A statement over such a link reads it too.
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("front/textspec-front.mdb"), &db), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT Code FROM Orders WHERE Qty = 7"), "CüD");
}

TEST_F(AccessTextLink, AMissingFileOrFolderGivesJetsErrorsAsOnOurOwnTextLinks) {
    std::string front = TextFront("linked/ucanaccess_linked.mdb", "Table1", Path("texts"),
                                  AccessTextConnect("Linked Import Layout"), "Linked#csv");
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(front, &db), S_OK);
    EXPECT_EQ(Rows(db.Get(), "Table1"), "<error 3044>");  // no such folder
    Text("texts/Other.csv", "1\n");
    EXPECT_EQ(Rows(db.Get(), "Table1"), "<error 3011>");  // no such file in it
    // The same link on one of our own files.
    ComPtr<dao::Database> own = Create("own.db");
    ComPtr<dao::TableDefs> defs;
    own->get_TableDefs(defs.Receive());
    ComPtr<dao::TableDef> def;
    BSTR name = B("Linked"), connect = B(AccessTextConnect("x") + ";DATABASE=" + Path("texts")), source = B("Other#csv");
    own->CreateTableDef(Str(name), Missing(), Str(source), Str(connect), def.Receive());
    ASSERT_EQ(defs->Append(def.Get()), S_OK);
    SysFreeString(name), SysFreeString(connect), SysFreeString(source);
    EXPECT_EQ(Rows(own.Get(), "Linked"), "1");
    std::remove(Path("texts/Other.csv").c_str());
    EXPECT_EQ(Rows(own.Get(), "Linked"), "<error 3011>");
}

TEST_F(AccessTextLink, ATextLinkIsRepointedAsAccessStoresOne) {
    struct Case {
        const char* front;
        const char* link;
        bool makeText;  // the link is a text link first (else a Jet link becomes one)
    } cases[] = {
        {"linked/linkerTestV2007.accdb", "Table2", true},
        {"linked/ucanaccess_linked.mdb", "table2", true},
        {"linked/ucanaccess_linked.mdb", "Table1", false},
    };
    Text("old/Linked.csv", "1,old\n");
    Text("新しい/texts/Other.csv", "5,\"Gr\x81\xe1\"\n6,neu\n");
    setenv("TARNWICK_PATH_MAP", ("C:\\新しい=" + Path("新しい")).c_str(), 1);
    const std::string newFolder = "C:\\新しい\\texts";
    const std::string newConnect = AccessTextConnect("Linked Import Layout");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.front) + " " + c.link);
        std::filesystem::remove_all(Path("front"));
        std::string front = c.makeText ? TextFront(c.front, c.link, Path("old"), newConnect, "Linked#csv")
                                       : Copy(c.front, "front/" + std::filesystem::path(c.front).filename().string());
        std::string objectsBefore = CommandOutput("mdb-export '" + front + "' MSysObjects");
        std::string tablesBefore = UserTables(front);
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(front, &db), S_OK);
        ASSERT_EQ(Relink(db.Get(), c.link, newConnect + ";DATABASE=" + newFolder, "Other.csv"), 0);
        ComPtr<dao::TableDef> def = Def(db.Get(), c.link);
        EXPECT_EQ(Prop(def.Get(), &dao::TableDef::get_Connect), Shown(newConnect, newFolder));
        EXPECT_EQ(Prop(def.Get(), &dao::TableDef::get_SourceTableName), "Other#csv");
        EXPECT_EQ(Rows(db.Get(), c.link), "5|Grüß;6|neu");
        db->Close();

        // libmdb reads the new values, and every other catalogue row as it was.
        std::vector<std::string> before = Lines(objectsBefore);
        std::vector<std::string> after = Lines(CommandOutput("mdb-export '" + front + "' MSysObjects"));
        std::vector<std::string> gone, added;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        ASSERT_EQ(gone.size(), 1u);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_NE(added[0].find(",\"" + newFolder + "\",\"" + newConnect + "\",\"Other#csv\","), std::string::npos)
            << added[0];
        EXPECT_EQ(UserTables(front), tablesBefore);
        ComPtr<dao::Database> again;
        ASSERT_EQ(OpenDb(front, &again), S_OK);
        EXPECT_EQ(Rows(again.Get(), c.link), "5|Grüß;6|neu");
    }
}

TEST_F(AccessTextLink, RefusedRepointingsLeaveTheFileByteIdentical) {
    Text("texts/Linked.csv", "1,a\n");
    Text("texts/Empty.csv", "");
    const std::string connect = AccessTextConnect("Linked Import Layout");
    const struct {
        std::string connect;
        const char* source;
        long error;
    } cases[] = {
        {connect + ";DATABASE=" + Path("texts"), "Missing.csv", jet::kErrObjectNotFound},
        {connect + ";DATABASE=" + Path("no-such-folder"), "Linked.csv", jet::kErrInvalidPath},
        {connect + ";DATABASE=C:\\unmapped\\texts", "Linked.csv", jet::kErrInvalidPath},
        {connect + ";DATABASE=" + Path("texts"), "Empty.csv", jet::kErrEmptyTextFile},
        {"Text;FMT=Sideways;DATABASE=" + Path("texts"), "Linked.csv", jet::kErrIsamNotFound},
    };
    for (const char* fixture : {"linked/ucanaccess_linked.mdb", "linked/linkerTestV2007.accdb"}) {
        std::string link = std::string(fixture).find("ucanaccess") != std::string::npos ? "Table1" : "Table2";
        std::filesystem::remove_all(Path("front"));
        std::string front = TextFront(fixture, link, Path("texts"), connect, "Linked#csv");
        std::string bytes = ReadFile(front);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fixture) + " " + c.connect + " " + c.source);
            ComPtr<dao::Database> db;
            ASSERT_EQ(OpenDb(front, &db), S_OK);
            EXPECT_EQ(Relink(db.Get(), link, c.connect, c.source), c.error);
            EXPECT_EQ(ReadFile(front), bytes);
            EXPECT_EQ(Prop(Def(db.Get(), link).Get(), &dao::TableDef::get_SourceTableName), "Linked#csv");
            EXPECT_EQ(Rows(db.Get(), link), "1|a");
            db->Close();
        }
    }
}

}  // namespace
