// The real-file store on real Access files (Jet 3, Jet 4, ACE): opening by
// content, damaged files, the catalogue, records of every type checked
// against libmdb's mdb-export, links through the path mapping, stored query
// SQL, and writes refused with the file left as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/jet/access/file.h"
#include "platform/jet/access/queries.h"
#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/access/path_map.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/sql/jet_values.h"
#include "tests/platform/command_output.h"
#include "tests/platform/rc4_copy.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class AccessStore : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/access-store-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        unsetenv("TARNWICK_PATH_MAP");
    }
    void TearDown() override {
        unsetenv("TARNWICK_PATH_MAP");
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }
    // A copy of a fixture in the test's folder.
    std::string Copy(const std::string& fixture, const std::string& as = "") {
        std::string to = dir_ + "/" + (as.empty() ? fixture.substr(fixture.rfind('/') + 1) : as);
        std::ofstream(to, std::ios::binary) << ReadFile(kFixtures + "/" + fixture);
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
    static std::string Printed(const char* format, double value) {
        char buf[64];
        std::snprintf(buf, sizeof buf, format, value);
        return buf;
    }
    static std::string Text(const VARIANT& v) {
        switch (v.vt) {
            case VT_NULL: return "";
            case VT_BSTR: return jet::Utf8FromBstr(v.bstrVal);
            case VT_I2: return std::to_string(v.iVal);
            case VT_I4: return std::to_string(v.lVal);
            case VT_UI1: return std::to_string(v.bVal);
            case VT_BOOL: return v.boolVal ? "1" : "0";
            case VT_I8: return std::to_string(v.llVal);
            // Single and Double as mdb-export prints them.
            case VT_R4: return Printed("%.8g", v.fltVal);
            case VT_R8: return Printed("%.16g", v.dblVal);
            default: return "vt" + std::to_string(v.vt);
        }
    }
    // Every record of a source: fields joined by \x1f, records by \x1e.
    static std::string Rows(jet::Database& db, const std::string& source) {
        auto c = db.OpenCursor(source);
        std::string out;
        while (!c->Eof()) {
            for (size_t i = 0; i < c->Fields().size(); ++i) {
                VARIANT v;
                c->GetValue(static_cast<int>(i), &v);
                out += (i ? "\x1f" : "") + Text(v);
                VariantClear(&v);
            }
            out += "\x1e";
            c->MoveNext();
        }
        return out;
    }
    std::string dir_;
};

// libmdb's reading of a table, in the form of Rows.
std::string MdbExport(const std::string& file, const std::string& table) {
    return CommandOutput("mdb-export -H -Q -d '\x1f' -R '\x1e' '" + file + "' '" + table + "' 2>/dev/null");
}

std::vector<std::string> Sorted(const std::string& rows) {
    std::vector<std::string> out;
    size_t pos = 0, end;
    while ((end = rows.find('\x1e', pos)) != std::string::npos) {
        out.push_back(rows.substr(pos, end - pos));
        pos = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(AccessStore, OverflowRowsReadInTheirRecordsPlace) {
    auto db = jet::Database::Open(Copy("jet4/overflowTestV2000.mdb"), true, false);
    std::string firsts;
    auto c = db->OpenCursor("Table1");
    for (; !c->Eof(); c->MoveNext()) {
        VARIANT v;
        c->GetValue(0, &v);
        VARIANT w;
        c->GetValue(1, &w);
        firsts += Text(v) + "/" + Text(w) + " ";
        VariantClear(&v);
        VariantClear(&w);
    }
    EXPECT_EQ(firsts, "row1col1/ row2col1/row2col3 /row3col3 row4col1/row4col2 /row5col2 /row6col2 row7col1/ ");
    EXPECT_EQ(c->RecordCount(), 7);
    c->SetBookmark(2);
    VARIANT v;
    c->GetValue(1, &v);
    EXPECT_EQ(Text(v), "row3col3");
    VariantClear(&v);
}

TEST_F(AccessStore, RecordsReadAsLibmdbReadsThem) {
    // Tables of text and whole numbers, where mdb-export's text is exact:
    // compressed Unicode, overflow rows, deleted rows, Jet 3, ACE.
    struct Case { const char* file; const char* table; size_t rows; } cases[] = {
        {"jet4/testUnicodeCompV2003.mdb", "Table", 8}, {"jet4/overflowTestV2000.mdb", "Table1", 7},
        {"jet4/delTestV2000.mdb", "Table", 2},          {"jet3/queryTestV1997.mdb", "Table1", 0},
        {"linked/linkee1.mdb", "Table1", 1},           {"linked/linkeeTest.accdb", "Table1", 0},
        // Rows whose data ends 4 bytes before their offset table.
        {"ace/complexDataTestV2010.accdb", "MSysNavPaneGroupCategories", 3},
    };
    for (const Case& c : cases) {
        std::string path = Copy(c.file);
        auto db = jet::Database::Open(path, false, false);
        // The same records (libmdb lists a row moved to an overflow page
        // where it now lies; the store, where the record is).
        EXPECT_EQ(Sorted(Rows(*db, c.table)), Sorted(MdbExport(path, c.table))) << c.file;
        if (c.rows) {
            EXPECT_EQ(db->RowCount(c.table), static_cast<long>(c.rows)) << c.file;
        }
    }
}

// A table without variable-length columns stores rows of the column count,
// the fixed data and the null mask only, in every version: fixed values
// ending in zero bytes once read as Null, others as a damaged row.
TEST_F(AccessStore, RowsOfTablesWithoutVariableColumns) {
    struct Case { const char* file; const char* table; const char* rows; } cases[] = {
        {"jet3/fixedColumnsV1997.mdb", "Table", "1\x1f" "0\x1f" "0\x1f" "1\x1e" "2\x1f" "0.15000001\x1f" "2.5\x1f" "0\x1e" "3\x1f\x1f\x1f" "1\x1e"},
        {"jet4/fixedColumnsV2000.mdb", "Fixed", "1\x1f" "0\x1f" "0\x1f" "1\x1e" "2\x1f" "0.15000001\x1f" "2.5\x1f" "0\x1e" "3\x1f\x1f\x1f" "1\x1e"},
        // Large Number, which libmdb does not read.
        {"ace/fixedColumnsV2016.accdb", "Fixed", "1\x1f" "0\x1f" "42\x1f" "1\x1e" "2\x1f" "0.15000001\x1f" "-7\x1f" "0\x1e" "3\x1f\x1f\x1f" "1\x1e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = Copy(c.file);
        auto db = jet::Database::Open(path, true, false);
        EXPECT_EQ(Rows(*db, c.table), c.rows);
        if (std::string(c.file).find(".mdb") != std::string::npos) {
            EXPECT_EQ(Sorted(Rows(*db, c.table)), Sorted(MdbExport(path, c.table)));
        }
        EXPECT_EQ(db->RowCount(c.table), 3);
        EXPECT_EQ(jet::Database::CheckFile(path), std::vector<std::string>());
    }
}

TEST_F(AccessStore, EveryJet3TypeAsItsVariant) {
    auto db = jet::Database::Open(Copy("jet3/testV1997.mdb"), true, false);
    auto c = db->OpenCursor("Table1");
    std::vector<short> types;
    for (const auto& f : c->Fields()) types.push_back(f.type);
    EXPECT_EQ(types, (std::vector<short>{10, 10, 2, 3, 4, 7, 8, 5, 1}));
    c->MoveNext();  // the second record: abcdefg, hijklmnop, 2, 222, 333333333, 444.555, 1974-09-21, 3.5, True
    VARIANT v[9];
    for (int i = 0; i < 9; ++i) c->GetValue(i, &v[i]);
    EXPECT_EQ(Text(v[0]), "abcdefg");
    EXPECT_EQ(v[2].vt, VT_UI1);
    EXPECT_EQ(v[2].bVal, 2);
    EXPECT_EQ(v[3].vt, VT_I2);
    EXPECT_EQ(v[3].iVal, 222);
    EXPECT_EQ(v[4].vt, VT_I4);
    EXPECT_EQ(v[4].lVal, 333333333);
    EXPECT_EQ(v[5].vt, VT_R8);
    EXPECT_DOUBLE_EQ(v[5].dblVal, 444.555);
    EXPECT_EQ(v[6].vt, VT_DATE);
    EXPECT_DOUBLE_EQ(v[6].date, 27293.0);  // 1974-09-21
    EXPECT_EQ(v[7].vt, VT_CY);
    EXPECT_EQ(v[7].cyVal.int64, 35000);
    EXPECT_EQ(v[8].vt, VT_BOOL);
    EXPECT_EQ(v[8].boolVal, VARIANT_TRUE);
    for (auto& x : v) VariantClear(&x);
}

// Jet 3 text is in the database's code page, which its header cannot be
// trusted to give: TARNWICK_JET3_CODEPAGE sets it. The file is a copy of a
// Jet 3 fixture whose text value "abcdefg" now holds the CP932 bytes of
// "日本abc", and whose table name "Table4" in MSysObjects those of "テーブ"
// (same lengths; Jet 3 pages carry no checksum).
TEST_F(AccessStore, Jet3TextInTheCodePageSet) {
    std::string bytes = ReadFile(kFixtures + "/jet3/testV1997.mdb");
    size_t at = bytes.find("abcdefg");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 7, "\x93\xfa\x96\x7b" "abc");
    size_t name = bytes.find("Table4", 18 * 2048);  // the catalogue's data page
    ASSERT_LT(name, 19u * 2048);
    bytes.replace(name, 6, "\x83\x65\x81\x5b\x83\x75");
    std::string path = dir_ + "/japanese97.mdb";
    std::ofstream(path, std::ios::binary) << bytes;
    auto firstText = [&] {
        auto db = jet::Database::Open(path, true, false);
        auto c = db->OpenCursor("Table1");
        c->MoveNext();
        VARIANT v;
        c->GetValue(0, &v);
        std::string t = Text(v);
        VariantClear(&v);
        return t;
    };
    std::string header = firstText();
    EXPECT_NE(header, "日本abc");
    setenv("TARNWICK_JET3_CODEPAGE", "932", 1);
    std::string japanese = firstText();
    auto db = jet::Database::Open(path, true, false);
    unsetenv("TARNWICK_JET3_CODEPAGE");
    EXPECT_EQ(japanese, "日本abc");
    EXPECT_TRUE(db->FindTable("テーブ", nullptr));
    EXPECT_EQ(db->FieldsOf("テーブ").size(), db->OpenCursor("テーブ")->Fields().size());
    // libmdb, told the same code page, reads the same text.
    setenv("MDB_JET3_CHARSET", "CP932", 1);
    std::string theirs = MdbExport(path, "Table1");
    unsetenv("MDB_JET3_CHARSET");
    EXPECT_NE(theirs.find("日本abc"), std::string::npos);
}

// Without TARNWICK_JET3_CODEPAGE, Jet 3 text is in the code page that page 0
// gives (its field at 0x3C, stored scrambled), 1252 when the field is 0; the
// variable, when set, wins over the file's. The same CP932 copy as above.
TEST_F(AccessStore, Jet3CodePageOfPageZero) {
    std::string bytes = ReadFile(kFixtures + "/jet3/testV1997.mdb");
    size_t at = bytes.find("abcdefg");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 7, "\x93\xfa\x96\x7b" "abc");
    auto withCodePage = [&](uint16_t codePage) {
        std::string b = bytes;
        uint8_t head[0x80 - 0x18];
        std::memcpy(head, b.data() + 0x18, sizeof head);
        jet::access::Rc4(0x6B39DAC7, head, sizeof head);  // the scrambling of page 0
        jet::access::Put16(head + (0x3C - 0x18), codePage);
        jet::access::Rc4(0x6B39DAC7, head, sizeof head);
        std::memcpy(b.data() + 0x18, head, sizeof head);
        std::string path = dir_ + "/cp" + std::to_string(codePage) + ".mdb";
        std::ofstream(path, std::ios::binary) << b;
        return path;
    };
    struct Case {
        uint16_t field;
        const char* variable;  // TARNWICK_JET3_CODEPAGE; null: unset
        unsigned codePage;
        const char* text;
    };
    const Case cases[] = {
        {932, nullptr, 932, "日本abc"},
        {0, nullptr, 1252, "“ú–{abc"},
        {1252, nullptr, 1252, "“ú–{abc"},
        {932, "1252", 1252, "“ú–{abc"},
        {1252, "932", 932, "日本abc"},
        {932, "0", 932, "日本abc"},  // 0 sets nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + (c.variable ? c.variable : "unset"));
        std::string path = withCodePage(c.field);
        if (c.variable) setenv("TARNWICK_JET3_CODEPAGE", c.variable, 1);
        std::shared_ptr<jet::AccessFile> file = jet::AccessFile::Open(path);
        auto db = jet::Database::Open(path, true, false);
        auto cursor = db->OpenCursor("Table1");
        unsetenv("TARNWICK_JET3_CODEPAGE");
        EXPECT_EQ(file->CodePage(), c.codePage);
        cursor->MoveNext();
        VARIANT v;
        cursor->GetValue(0, &v);
        EXPECT_EQ(Text(v), c.text);
        VariantClear(&v);
    }
}

TEST_F(AccessStore, ValuesLibmdbCannotRead) {
    // Characters outside the BMP (libmdb gives "??").
    auto emoticons = jet::Database::Open(Copy("ace/testEmoticonsV2010.accdb"), true, false);
    std::string rows = Rows(*emoticons, "data");
    EXPECT_EQ(rows.substr(0, rows.find('\x1e', rows.find('\x1e') + 1)), "128512\x1f" "a😀a\x1e" "128513\x1f" "a😁a");
    // Extended Date/Time, exact to 100 ns, as Access's own text of it shows.
    auto ext = jet::Database::Open(Copy("ace/extDateTestV2019.accdb"), true, false);
    EXPECT_EQ(ext->FieldsOf("Table1")[2].type, 26);
    auto c = ext->OpenCursor("Table1");
    std::vector<std::string> dates;
    for (; !c->Eof(); c->MoveNext()) {
        VARIANT v;
        c->GetValue(2, &v);
        dates.push_back(Text(v));
        VariantClear(&v);
    }
    ASSERT_GE(dates.size(), 8u);
    EXPECT_EQ(dates[2], "2021-06-14 12:45:00.0000000");
    EXPECT_EQ(dates[7], "0100-06-14 12:45:00.1234567");
    // Calculated fields read from their stored result, typed by their
    // ResultType property (the column's own type differs: MonthlySalary's
    // column says Double, its result is Currency), and Decimal values with
    // the precision and scale of their column.
    auto calc = jet::Database::Open(Copy("ace/calcFieldTestV2010.accdb"), true, false);
    auto k = calc->OpenCursor("Table1");
    std::vector<jet::FieldInfo> f = k->Fields();
    ASSERT_EQ(f.size(), 17u);
    struct Expect { int field; short type; VARTYPE vt; const char* text; } expects[] = {
        {3, 10, VT_BSTR, "Wayne, Bruce"}, {5, 4, VT_I4, "12"}, {7, 5, VT_CY, nullptr}, {8, 1, VT_BOOL, "1"},
        {9, 12, VT_BSTR, "Wayne, Bruce=Wayne, Bruce"}, {10, 20, VT_DECIMAL, nullptr}, {13, 20, VT_DECIMAL, nullptr},
    };
    for (const Expect& e : expects) {
        EXPECT_EQ(f[static_cast<size_t>(e.field)].type, e.type) << f[static_cast<size_t>(e.field)].name;
        VARIANT v;
        k->GetValue(e.field, &v);
        EXPECT_EQ(v.vt, e.vt) << f[static_cast<size_t>(e.field)].name;
        if (e.text) {
            EXPECT_EQ(Text(v), e.text) << f[static_cast<size_t>(e.field)].name;
        }
        if (e.field == 7) {
            EXPECT_EQ(v.cyVal.int64, 833333333);  // 1000000 / 12
        }
        if (e.field == 10) {  // WeeklySalary: 1000000 / 52 to 10 places
            EXPECT_EQ(v.decVal.scale, 10);
            EXPECT_EQ(v.decVal.Lo64, 192307692307692ull);
        }
        if (e.field == 13) {  // Popularity, Numeric (18, 6): 50.325000 as mdb-export reads it
            EXPECT_EQ(v.decVal.scale, 6);
            EXPECT_EQ(v.decVal.Lo64, 50325000ull);
        }
        VariantClear(&v);
    }
}

TEST_F(AccessStore, UndecodableValuesNameTheirTableAndField) {
    struct Case { const char* file; int field; const char* words; } cases[] = {
        {"ace/complexDataTestV2010.accdb", 4, "field 'multi-value-data' of table 'Table1'"},
    };
    for (const Case& c : cases) {
        auto db = jet::Database::Open(Copy(c.file), true, false);
        auto cur = db->OpenCursor("Table1");
        VARIANT v;
        try {
            cur->GetValue(c.field, &v);
            ADD_FAILURE() << c.file << " read a value";
            VariantClear(&v);
        } catch (const jet::JetError& e) {
            EXPECT_NE(e.Description().find(c.words), std::string::npos) << e.Description();
        }
    }
}

TEST_F(AccessStore, CatalogueAsTheDataAccessObjectsShowIt) {
    auto db = jet::Database::Open(Copy("linked/ucanaccess_linked.mdb"), false, false);
    jet::ObjectInfo o;
    ASSERT_TRUE(db->FindTable("table1", &o));
    EXPECT_EQ(o.kind, jet::ObjectKind::kLink);
    EXPECT_EQ(o.attributes, 0x40000000);
    EXPECT_EQ(o.connect, ";DATABASE=C:\\db\\linkee1.mdb");
    EXPECT_EQ(o.foreignName, "Table1");
    ASSERT_TRUE(db->FindTable("MSysObjects", &o));
    EXPECT_EQ(o.kind, jet::ObjectKind::kSystem);
    EXPECT_EQ(o.attributes, static_cast<long>(0x80000002u));

    auto odbc = jet::Database::Open(Copy("linked/odbcLinkerTestV2007.accdb"), false, false);
    ASSERT_TRUE(odbc->FindTable("Ordrar", &o));  // Type 4, which libmdb's catalogue masks
    EXPECT_EQ(o.attributes, 0x20000000 | 0x00020000);
    EXPECT_EQ(o.connect.rfind("ODBC;DSN=Magnapinna;", 0), 0u) << o.connect;
    EXPECT_EQ(o.foreignName, "dbo.Ordrar");
    EXPECT_EQ(odbc->Queries().size(), 56u);

    auto ace = jet::Database::Open(Copy("linked/linkerTestV2007.accdb"), false, false);
    ASSERT_TRUE(ace->FindTable("Table2", &o));  // its path is on a long-value page
    EXPECT_EQ(o.connect, ";DATABASE=Z:\\jackcess_test\\linkeeTest.accdb");
    EXPECT_EQ(o.foreignName, "Table1");
    std::vector<jet::FieldInfo> f = ace->FieldsOf("Table1");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].attributes, 17);  // AutoNumber
}

// Each field's DefaultValue as libmdb's mdb-prop lists the column
// properties of a table ("name: FIELD", then "\tDefaultValue: TEXT").
std::map<std::string, std::string> MdbPropDefaults(const std::string& file, const std::string& table) {
    std::map<std::string, std::string> out;
    std::string text = CommandOutput("mdb-prop '" + file + "' '" + table + "' 2>/dev/null"), field;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.rfind("name: ", 0) == 0) field = line.substr(6);
        else if (line.rfind("\tDefaultValue: ", 0) == 0) out[field] = line.substr(15);
    }
    return out;
}

// What the catalogue shows beyond names and types: fields' default values
// (the column properties of the table's LvProp), the types of attachment
// and multi-valued fields, a link's Connect whose stored part ends with
// ';', and a hidden link.
TEST_F(AccessStore, CatalogueDetailsAsTheDataAccessObjectsShowThem) {
    struct Defaults { const char* file; const char* table; size_t count; } defaults[] = {
        {"jet3/testV1997.mdb", "Table1", 5},          {"jet3/testV1997.mdb", "Table4", 1},
        {"linked/odbcLinkerTestV2007.accdb", "Lokal", 2}, {"ace/calcFieldTestV2010.accdb", "Table1", 1},
    };
    for (const Defaults& d : defaults) {
        SCOPED_TRACE(d.file);
        std::string path = Copy(d.file);
        auto db = jet::Database::Open(path, true, false);
        std::map<std::string, std::string> ours, theirs = MdbPropDefaults(path, d.table);
        for (const jet::FieldInfo& f : db->FieldsOf(d.table))
            if (!f.defaultValue.empty()) ours[f.name] = f.defaultValue;
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.size(), d.count);
    }
    auto fields = [](jet::Database& db, const std::string& table) {
        std::map<std::string, jet::FieldInfo> out;
        for (const jet::FieldInfo& f : db.FieldsOf(table)) out[f.name] = f;
        return out;
    };
    auto guid = jet::Database::Open(Copy("jet3/testV1997.mdb"), true, false);
    EXPECT_EQ(fields(*guid, "Table4")["data"].defaultValue, "GenGUID()");

    // dbAttachment and dbComplexText, by the complex type of each column.
    auto complex = jet::Database::Open(Copy("ace/complexDataTestV2010.accdb"), true, false);
    std::map<std::string, jet::FieldInfo> table1 = fields(*complex, "Table1");
    EXPECT_EQ(table1["attach-data"].type, 101);
    EXPECT_EQ(table1["multi-value-data"].type, 109);
    EXPECT_EQ(table1["memo-data"].type, 12);
    EXPECT_EQ(fields(*complex, "MSysResources")["Data"].type, 101);

    // A link to a protected back-end, as Access stores it: the Connect
    // "MS Access;PWD=x;" and the path in Database. One ';' joins them.
    std::string front = Copy("linked/ucanaccess_linked.mdb");
    jet::access::RewriteLink(front, "Table1", {"C:\\db\\linkee1.mdb", std::string("MS Access;PWD=x;"), "Table1"});
    EXPECT_NE(CommandOutput("mdb-export -Q '" + front + "' MSysObjects").find(",MS Access;PWD=x;,"), std::string::npos);
    // Table2 hidden: the hidden bit of its catalogue Flags.
    {
        int fd = open(front.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        jet::access::Pager f(fd, front);
        jet::access::TableDef cat = jet::access::ReadTableDef(f, jet::access::kCatalogTableDefPage);
        const jet::access::Column& flags = *cat.Find("Flags");
        bool hidden = false;
        for (const jet::access::StoredRow& r : jet::access::ReadTableRows(f, cat)) {
            jet::access::RowImage img = jet::access::CrackRow(r.bytes, cat, f.Format(), front);
            std::optional<jet::access::Bytes> name = img.Value(*cat.Find("Name"));
            if (!name || jet::access::DecodeText(*name) != "table2") continue;
            jet::access::Page page = f.Read(r.place.page);
            size_t at = size_t(r.place.page) * f.PageSize() +
                        jet::access::DataPageView(page, f.Format()).Start(r.place.slot) + 2 + flags.fixedOffset;
            uint8_t b = page[at % f.PageSize()] | 0x08;
            ASSERT_EQ(pwrite(fd, &b, 1, off_t(at)), 1);
            hidden = true;
        }
        close(fd);
        ASSERT_TRUE(hidden);
    }
    auto db = jet::Database::Open(front, true, false);
    jet::ObjectInfo o;
    ASSERT_TRUE(db->FindTable("Table1", &o));
    EXPECT_EQ(o.connect, "MS Access;PWD=x;DATABASE=C:\\db\\linkee1.mdb");
    EXPECT_EQ(o.attributes, 0x40000000);
    ASSERT_TRUE(db->FindTable("table2", &o));
    EXPECT_EQ(o.connect, ";DATABASE=C:\\db\\linkee2.mdb");
    EXPECT_EQ(o.attributes, 0x40000000 | 0x00000001);  // dbAttachedTable | dbHiddenObject
}

TEST_F(AccessStore, StoredQueriesWithTheirSql) {
    auto db = jet::Database::Open(Copy("jet4/queryTestV2003.mdb"), true, false);
    struct Case { const char* name; short type; const char* sql; } cases[] = {
        {"SelectQuery", 0,
         "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
         "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON (Table3.col1 = "
         "Table2.col1) AND (Table3.col1 = Table2.col2)\r\n"
         "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\nORDER BY Table2.col1;"},
        {"DeleteQuery", 32, "DELETE Table1.col1, Table1.col2, Table1.col3\r\nFROM Table1\r\nWHERE (((Table1.col1)>\"blah\"));"},
        {"UpdateQuery", 48,
         "PARAMETERS [User Name] Text ( 255 );\r\nUPDATE Table1 SET Table1.col1 = \"foo\", Table1.col2 = "
         "[Table2].[col3], [Table2].[col1] = [User Name]\r\nWHERE ((([Table2].[col1]) Is Not Null));"},
        {"DataDefinitionQuery", 96, "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);"},
        // Its flag row lacks the mark of the plain UNION (libmdb's text of
        // it is "SELECT  FROM [],[]").
        {"UnionQuery", 128,
         "Select Table1.col1, Table1.col2\r\nwhere Table1.col1 = \"foo\"\r\nUNION\r\nSelect Table2.col1, "
         "Table2.col2\r\n\r\nUNION ALL Select Table3.col1, Table3.col2\r\nwhere Table3.col3 > \"blah\";"},
        {"CrosstabQuery", 16, nullptr}, {"PassthroughQuery", 112, nullptr},
        {"AppendQuery", 64, nullptr}, {"MakeTableQuery", 80, nullptr},
    };
    auto jet3 = jet::Database::Open(Copy("jet3/queryTestV1997.mdb"), true, false);
    for (const Case& c : cases) {
        jet::ObjectInfo q;
        ASSERT_TRUE(db->FindQuery(c.name, &q)) << c.name;
        EXPECT_EQ(q.queryType, c.type) << c.name;
        if (c.sql) {
            EXPECT_EQ(q.sql, c.sql) << c.name;
        }
        jet::ObjectInfo old;
        ASSERT_TRUE(jet3->FindQuery(c.name, &old)) << c.name;
        EXPECT_EQ(old.queryType, c.type) << c.name;
        EXPECT_EQ(old.sql, q.sql) << c.name;  // the same queries, saved by Access 97
        // A query has no rows of its own, nor indexes.
        EXPECT_EQ(db->RowCount(c.name), -1) << c.name;
        EXPECT_EQ(jet3->RowCount(c.name), -1) << c.name;
        EXPECT_TRUE(db->IndexesOf(c.name).empty()) << c.name;
    }
    jet::ObjectInfo q;
    db->FindQuery("CrosstabQuery", &q);
    EXPECT_NE(q.sql.find("\r\nPIVOT [Table1].[col1];"), std::string::npos) << q.sql;

    // Queries of forms and controls: no type row, a parameter, a subquery
    // as a source, joins nested to the right.
    auto ace = jet::Database::Open(Copy("linked/odbcLinkerTestV2007.accdb"), true, false);
    ASSERT_TRUE(ace->FindQuery("~sq_cKunder~sq_cChild1", &q));
    EXPECT_EQ(q.queryType, 0);
    EXPECT_EQ(q.sql,
              "PARAMETERS __Namn Value;\r\nSELECT DISTINCTROW *\r\nFROM (SELECT Tekniker.Företag, Tekniker.Namn, "
              "Tekniker.Mail, Tekniker.Telefon, Tekniker.Postadress, Tekniker.Referens, Tekniker.Övrigt, Tekniker.Aktiv, "
              "Tekniker.ID, Tekniker.[Extern ID], Tekniker.WebVerifierad FROM Tekniker ORDER BY Tekniker.Namn) AS Kunder"
              "\r\nWHERE ([__Namn] = Företag);");
    // Run, it asks for its parameter; as a statement it is a SELECT still.
    EXPECT_EQ(ErrorOf([&] { ace->OpenCursor("~sq_cKunder~sq_cChild1"); }), jet::kErrTooFewParameters);
    EXPECT_EQ(ErrorOf([&] { ace->Execute(q.sql, true); }), jet::kErrCannotExecuteSelect);
    // A ';' inside a bracketed parameter name does not end the declaration.
    EXPECT_EQ(ErrorOf([&] { ace->Execute("PARAMETERS [a;b] Long; SELECT * FROM Kunder", true); }),
              jet::kErrCannotExecuteSelect);
    ASSERT_TRUE(ace->FindQuery("~sq_cOrdrar-subRedigeraFaktura~sq_cProdukt", &q));
    EXPECT_NE(q.sql.find("FROM Produkter INNER JOIN ([Prislistor-Produkter] INNER JOIN (Kunder INNER JOIN Prislistor "
                         "ON Kunder.Prislista = Prislistor.Listnamn) ON [Prislistor-Produkter].Prislista = "
                         "Prislistor.Listnamn) ON Produkter.Namn = [Prislistor-Produkter].Produkt\r\n"),
              std::string::npos)
        << q.sql;
}

// The SQL that rows of MSysQueries make: the union's operator by its flag
// row, and the FROM clause's external database only when its row names one.
TEST(StoredQuerySql, FromItsRows) {
    auto row = [](int attribute, int flag, const char* name1 = "", const char* expression = "") {
        jet::QueryRow r;
        r.attribute = attribute;
        r.flag = flag;
        r.hasFlag = true;
        r.name1 = name1;
        r.expression = expression;
        return r;
    };
    const jet::QueryRow select = row(1, 1), union_ = row(1, 9), table = row(5, 0, "T"), column = row(6, 0, "", "A");
    const jet::QueryRow first = row(5, 0, "", "SELECT A FROM T"), second = row(5, 0, "", "SELECT B FROM U");
    struct Case { std::vector<jet::QueryRow> rows; const char* sql; } cases[] = {
        {{union_, row(3, 2), first, second}, "SELECT A FROM T\r\nUNION SELECT B FROM U;"},
        {{union_, row(3, 0), first, second}, "SELECT A FROM T\r\nUNION ALL SELECT B FROM U;"},
        {{union_, row(3, 1), first, second}, "SELECT A FROM T\r\nUNION ALL SELECT B FROM U;"},
        {{union_, first, second}, "SELECT A FROM T\r\nUNION ALL SELECT B FROM U;"},
        {{select, row(4, 0), table, column}, "SELECT A\r\nFROM T;"},
        {{select, row(4, 0, "C:\\db\\other.mdb"), table, column}, "SELECT A\r\nFROM T IN 'C:\\db\\other.mdb';"},
        {{select, row(4, 0, "", "ODBC;DSN=x"), table, column}, "SELECT A\r\nFROM T IN ''[ODBC;DSN=x];"},
    };
    for (const Case& c : cases) EXPECT_EQ(jet::BuildStoredQuery(c.rows).sql, c.sql) << c.sql;
}

TEST_F(AccessStore, LinksReachTheirBackEndsThroughThePathMapping) {
    std::string front = Copy("linked/ucanaccess_linked.mdb");
    mkdir((dir_ + "/c").c_str(), 0755);
    mkdir((dir_ + "/c/db").c_str(), 0755);
    std::ofstream(dir_ + "/c/db/linkee1.mdb", std::ios::binary) << ReadFile(kFixtures + "/linked/linkee1.mdb");
    std::ofstream(dir_ + "/c/db/linkee2.mdb", std::ios::binary) << ReadFile(kFixtures + "/linked/linkee2.mdb");
    auto db = jet::Database::Open(front, true, false);
    // Without a mapping the stored Windows path is not found.
    long error = ErrorOf([&] { db->OpenCursor("Table1"); });
    EXPECT_EQ(error, jet::kErrFileNotFound);
    setenv("TARNWICK_PATH_MAP", ("c:=" + dir_ + "/c").c_str(), 1);
    EXPECT_EQ(Rows(*db, "Table1"), "1\x1f" "ciao bello\x1e");
    EXPECT_EQ(db->FieldsOf("table2")[1].name, "filed2");
    // A link that reaches itself (its back-end is a copy of its own file)
    // ends with an error, not without end.
    std::ofstream(dir_ + "/c/db/linkee1.mdb", std::ios::binary) << ReadFile(front);
    auto looped = jet::Database::Open(front, true, false);
    EXPECT_EQ(ErrorOf([&] { looped->OpenCursor("Table1"); }), jet::kErrInputTableNotFound);
    EXPECT_EQ(ErrorOf([&] { looped->FieldsOf("Table1"); }), jet::kErrInputTableNotFound);
    setenv("TARNWICK_PATH_MAP", "no rule here", 1);
    auto again = jet::Database::Open(front, true, false);
    EXPECT_EQ(ErrorOf([&] { again->OpenCursor("table2"); }), jet::kErrFileNotFound);
}

TEST_F(AccessStore, SelectStatementsAndStoredQueriesRunOverRealTables) {
    std::string front = Copy("linked/ucanaccess_linked.mdb");
    mkdir((dir_ + "/db").c_str(), 0755);
    std::ofstream(dir_ + "/db/linkee1.mdb", std::ios::binary) << ReadFile(kFixtures + "/linked/linkee1.mdb");
    std::ofstream(dir_ + "/db/linkee2.mdb", std::ios::binary) << ReadFile(kFixtures + "/linked/linkee2.mdb");
    setenv("TARNWICK_PATH_MAP", ("\\\\files\\share=" + dir_).c_str(), 1);
    auto linked = jet::Database::Open(front, true, false);
    // A join of two links, each to another real back-end.
    linked->FindTable("Table1", nullptr);
    EXPECT_EQ(ErrorOf([&] { linked->OpenCursor("SELECT * FROM Table1"); }), jet::kErrFileNotFound);
    setenv("TARNWICK_PATH_MAP", ("C:=" + dir_).c_str(), 1);
    EXPECT_EQ(Rows(*linked, "SELECT t1.ID, t1.field1, t2.filed2 FROM Table1 AS t1 INNER JOIN table2 AS t2 ON t1.ID = t2.ID"),
              "1\x1f" "ciao bello\x1f" "ciao brutto\x1e");

    auto db = jet::Database::Open(Copy("jet3/testV1997.mdb"), true, false);
    struct Case { const char* sql; const char* rows; } cases[] = {
        {"SELECT A, D FROM Table1 WHERE E > 0 ORDER BY A DESC", "abcdefg\x1f" "222\x1e"},
        {"SELECT A FROM Table1 ORDER BY A", "a\x1e" "abcdefg\x1e"},
        {"SELECT Count(*) AS N, Sum(D) AS S FROM Table1", "2\x1f" "222\x1e"},
        {"SELECT A FROM Table1 WHERE G = #9/21/1974#", "abcdefg\x1e"},
        {"SELECT A FROM Table1 WHERE I = True", "abcdefg\x1e"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(*db, c.sql), c.rows) << c.sql;
    auto typed = db->OpenCursor("SELECT G, H, I FROM Table1");
    EXPECT_EQ(typed->Fields()[0].type, 8);
    EXPECT_EQ(typed->Fields()[1].type, 5);
    EXPECT_EQ(typed->Fields()[2].type, 1);

    // A stored select query, by name, with joins and criteria.
    auto queries = jet::Database::Open(Copy("jet4/queryTestV2003.mdb"), true, false);
    EXPECT_EQ(Rows(*queries, "SelectQuery"), "");
    EXPECT_EQ(queries->FieldsOf("SelectQuery").size(), 6u);
    EXPECT_EQ(ErrorOf([&] { queries->OpenCursor("DeleteQuery"); }), jet::kErrInvalidOperation);
    // A value that cannot be read fails the statement with its own error.
    auto complex = jet::Database::Open(Copy("ace/complexDataTestV2010.accdb"), true, false);
    try {
        complex->OpenCursor("SELECT [multi-value-data] FROM Table1");
        ADD_FAILURE() << "complex column read";
    } catch (const jet::JetError& e) {
        EXPECT_NE(e.Description().find("'multi-value-data' of table 'Table1'"), std::string::npos) << e.Description();
    }
    EXPECT_EQ(Rows(*complex, "SELECT id FROM Table1 WHERE id = 'row2'"), "row2\x1e");
}

// Stored union and crosstab queries open as read-only records, as their SQL
// runs (or fails). The union of the test files names no table in its parts; each copy's
// parts are given runnable text of the same length (Jet 3 stores it in the
// code page, Jet 4 in UCS-2), over rows of MSysObjects. Its flag row keeps
// duplicates: Table1 comes twice.
TEST_F(AccessStore, UnionAndCrosstabQueriesOpenAsRecords) {
    auto replace = [](std::string* bytes, std::string from, std::string to, bool wide) {
        to.resize(from.size(), ' ');
        if (wide) {
            auto widen = [](const std::string& t) {
                std::string w;
                for (char c : t) w += std::string(1, c) + '\0';
                return w;
            };
            from = widen(from);
            to = widen(to);
        }
        size_t at = bytes->find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes->replace(at, from.size(), to);
    };
    for (const char* fixture : {"jet3/queryTestV1997.mdb", "jet4/queryTestV2003.mdb"}) {
        SCOPED_TRACE(fixture);
        std::string path = Copy(fixture);
        std::string bytes = ReadFile(path);
        bool wide = std::string(fixture).rfind("jet4", 0) == 0;
        replace(&bytes, "Select Table1.col1, Table1.col2\r\nwhere Table1.col1 = \"foo\"\r\nUNION\r\nSelect Table2.col1, Table2.col2\r\n",
                "Select Name FROM MSysObjects WHERE Name In (\"Table1\", \"Table2\")", wide);
        replace(&bytes, "Select Table3.col1, Table3.col2\r\nwhere Table3.col3 > \"blah\"",
                "Select Name FROM MSysObjects WHERE Name = \"Table1\"", wide);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        auto db = jet::Database::Open(path, true, false);
        EXPECT_EQ(Sorted(Rows(*db, "UnionQuery")), (std::vector<std::string>{"Table1", "Table1", "Table2"}));
        ASSERT_EQ(db->FieldsOf("UnionQuery").size(), 1u);
        EXPECT_EQ(db->FieldsOf("UnionQuery")[0].name, "Name");
        // The test files' crosstab has a total in its WHERE: it fails as a
        // SELECT with that WHERE does (made/crosstabV2003.mdb runs one).
        EXPECT_EQ(ErrorOf([&] { db->OpenCursor("CrosstabQuery"); }), jet::kErrSyntaxSelect);
        EXPECT_EQ(ErrorOf([&] { db->OpenCursor("SELECT col1 FROM Table2 WHERE Avg(col2) > '10' GROUP BY col1"); }),
                  jet::kErrSyntaxSelect);
        for (const char* action : {"DeleteQuery", "AppendQuery", "MakeTableQuery", "UpdateQuery"})
            EXPECT_EQ(ErrorOf([&] { db->OpenCursor(action); }), jet::kErrInvalidOperation) << action;
    }
}

// Files damaged at random (each once crashed the reader): every table is
// read to its end or refused with Jet's error, never a crash.
TEST_F(AccessStore, DamagedFilesAreReadOrRefused) {
    for (const char* name : {"damaged/flipped-jet3.mdb", "damaged/flipped-jet4.mdb", "damaged/flipped-ace.accdb"}) {
        std::string path = Copy(name);
        std::shared_ptr<jet::Database> db;
        if (ErrorOf([&] { db = jet::Database::Open(path, true, false); }) != 0) continue;
        std::vector<jet::ObjectInfo> tables;
        if (ErrorOf([&] { tables = db->Tables(); }) != 0) continue;
        for (const auto& t : tables) {
            ErrorOf([&] {
                auto cursor = db->OpenCursor(t.name);
                for (; !cursor->Eof(); cursor->MoveNext())
                    for (size_t f = 0; f < cursor->Fields().size(); ++f) {
                        VARIANT v;
                        VariantInit(&v);
                        ErrorOf([&] { cursor->GetValue(static_cast<int>(f), &v); });
                        VariantClear(&v);
                    }
            });
        }
        EXPECT_EQ(ReadFile(path), ReadFile(kFixtures + "/" + name)) << name;
    }
}

TEST(PathMap, RulesAndMapping) {
    std::vector<jet::PathRule> rules;
    std::string bad;
    ASSERT_TRUE(jet::ParsePathMap("C:=/srv/c; \\\\server\\share=/mnt/share/ ;c:\\data=/data", &rules, &bad));
    struct Case { const char* in; const char* out; } cases[] = {
        {"C:\\x\\b.mdb", "/srv/c/x/b.mdb"},
        {"c:/x/b.mdb", "/srv/c/x/b.mdb"},
        {"C:\\DATA\\b.mdb", "/data/b.mdb"},          // the longest rule wins
        {"C:\\database\\b.mdb", "/srv/c/database/b.mdb"},  // only at a '\' boundary
        {"\\\\SERVER\\Share\\d\\b.accdb", "/mnt/share/d/b.accdb"},
        {"\\\\server\\other\\b.mdb", "\\\\server\\other\\b.mdb"},
        {"D:\\b.mdb", "D:\\b.mdb"},
        {"/local/b.mdb", "/local/b.mdb"},
        // "." and ".." resolved first, as a Windows client opens the path.
        {"C:\\data\\..\\other\\b.mdb", "/srv/c/other/b.mdb"},
        {"C:\\x\\..\\data\\.\\b.mdb", "/data/b.mdb"},
        {"\\\\server\\share\\d\\..\\b.mdb", "/mnt/share/b.mdb"},
        {"C:\\..\\b.mdb", "C:\\..\\b.mdb"},  // above the drive: no rule applies
        {"\\\\server\\share\\..\\other\\b.mdb", "\\\\server\\share\\..\\other\\b.mdb"},
    };
    for (const Case& c : cases) EXPECT_EQ(jet::MapPath(rules, c.in), c.out) << c.in;
    for (const char* wrong : {"C:", "C=/x", "server=/x", "\\\\server=/x", "C:=", "C:\\..=/x"}) {
        std::vector<jet::PathRule> r;
        EXPECT_FALSE(jet::ParsePathMap(wrong, &r, &bad)) << wrong;
    }
}

// A path that climbs out of a mapped folder reaches what Windows clients
// reach: a folder no rule maps gives "Could not find file", whatever the
// local folder beside the mapped one holds; so does a ".." above the drive.
TEST_F(AccessStore, DotsInAWindowsPathAreResolvedBeforeTheMapping) {
    Copy("linked/linkee1.mdb");  // in the test's folder, beside data/
    ASSERT_EQ(mkdir((dir_ + "/data").c_str(), 0755), 0);
    std::string inData = Copy("linked/linkee1.mdb", "data/b.mdb");
    setenv("TARNWICK_PATH_MAP", ("C:\\data=" + dir_ + "/data").c_str(), 1);
    struct Case {
        const char* stored;
        std::string local;  // empty: 3024
    } cases[] = {
        {"C:\\data\\b.mdb", inData},
        {"C:\\data\\.\\sub\\..\\b.mdb", inData},
        {"C:\\data\\..\\linkee1.mdb", ""},
        {"C:\\data\\..\\..\\linkee1.mdb", ""},
    };
    for (const Case& c : cases) {
        std::string local;
        long error = ErrorOf([&] { local = jet::LocalDatabasePath(c.stored); });
        EXPECT_EQ(error, c.local.empty() ? long(jet::kErrFileNotFound) : 0L) << c.stored;
        EXPECT_EQ(local, c.local) << c.stored;
    }
    unsetenv("TARNWICK_PATH_MAP");
}

TEST_F(AccessStore, WritesAreRefusedAndTheFileStaysAsItWas) {
    std::string path = Copy("linked/ucanaccess_linked.mdb");
    std::string target = Copy("linked/linkee1.mdb");
    std::string before = ReadFile(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);  // a file without write permission opens as well
    auto db = jet::Database::Open(path, false, false);
    EXPECT_TRUE(db->ReadOnly());
    std::vector<std::function<void()>> writes = {
        // A link is re-pointed in place only in a file that can be written.
        [&] { db->RefreshLink("Table1", ";DATABASE=" + target, "Table1"); },
        [&] { db->AppendLink("L", 0, ";DATABASE=/x.mdb", "T"); },
        [&] { db->Execute("DELETE FROM MSysObjects", true); },
        [&] { db->Execute("CREATE TABLE T (A LONG)", true); },
        [&] { db->CreateQuery("Q", "SELECT 1"); },
        [&] { db->DeleteTable("Table1"); },
        [&] { db->OpenCursor("MSysObjects")->AddNew(); },
        [&] { db->OpenCursor("MSysObjects")->Edit(); },
        [&] { db->OpenCursor("MSysObjects")->Delete(); },
    };
    for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(ErrorOf(writes[i]), jet::kErrReadOnly) << i;
    EXPECT_EQ(ErrorOf([&] { db->Execute("SELECT * FROM MSysObjects", true); }), jet::kErrCannotExecuteSelect);
    db->Close();
    EXPECT_EQ(ReadFile(path), before);
}

// A Jet 3 file with 16 bytes changed on which libmdb's catalogue reader
// (which decodes every object's properties) never ends: the store reads
// MSysObjects itself and opens it.
TEST_F(AccessStore, DamagedPropertiesDoNotStopTheCatalogue) {
    std::string bytes = ReadFile(kFixtures + "/jet3/testV1997.mdb");
    const std::pair<size_t, char> changes[] = {
        {170, 0x67}, {5956, '\x93'}, {10413, '\x91'}, {15173, '\xff'}, {22753, '\x85'}, {23305, 0x30},
        {39733, '\x86'}, {51720, 0x2c}, {64333, 0x30}, {71425, 0x57}, {83431, 0x29}, {84654, 0x0c},
        {91377, 0x35}, {98371, 0x1b}, {104434, 0x5e}, {115864, 0x77}};
    for (auto [at, byte] : changes) bytes[at] = byte;
    std::string path = dir_ + "/damaged.mdb";
    std::ofstream(path, std::ios::binary) << bytes;
    auto db = jet::Database::Open(path, true, false);
    EXPECT_TRUE(db->FindTable("Table1", nullptr));
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(AccessStore, BadFilesGiveClearErrorsAndStayUnchanged) {
    std::string good = ReadFile(kFixtures + "/jet4/delTestV2000.mdb");
    std::string ace = ReadFile(kFixtures + "/ace/testEmoticonsV2010.accdb");
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
        return dir_ + "/" + name;
    };
    std::string flipped = good;
    flipped[2 * 4096] = 0x07;  // page 2 is no longer a table definition
    std::string aceFlipped = ace;
    aceFlipped[2 * 4096] = 0x5A;  // page 2 is no longer a table definition
    std::string midway = good.substr(0, good.size() / 2 + 100);
    std::string pageCut = good.substr(0, 2 * 4096);
    struct Case { std::string path; long error; } cases[] = {
        {write("flipped.mdb", flipped), jet::kErrNotDatabase},
        {write("cut.mdb", midway), jet::kErrNotDatabase},
        {write("two-pages.mdb", pageCut), jet::kErrNotDatabase},
        {write("flipped.accdb", aceFlipped), jet::kErrNotDatabase},
        {Copy("protected/office-agile-4.4.accdb"), jet::kErrNotValidPassword},  // opened without its password
        {write("text.mdb", "Standard Jet DB but not really a database file\n"), jet::kErrNotDatabase},
        {dir_, jet::kErrInvalidPath},
        {dir_ + "/missing.mdb", jet::kErrFileNotFound},
    };
    for (const Case& c : cases) {
        struct stat st;
        bool file = ::stat(c.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        std::string before = file ? ReadFile(c.path) : "";
        EXPECT_EQ(ErrorOf([&] { jet::Database::Open(c.path, false, false); }), c.error) << c.path;
        if (file) {
            EXPECT_EQ(ReadFile(c.path), before) << c.path;
        }
    }
}

// The full check reads every value of every table and rebuilds every
// query: a sound file has no problem (a field of a kind not read here, such
// as an attachment, is not damage); a damaged row is named by its table, and
// the file stays as it was.
TEST_F(AccessStore, CheckReadsEveryValueOfEveryTable) {
    for (const char* fixture :
         {"jet3/queryTestV1997.mdb", "jet3/testV1997.mdb", "jet4/delTestV2000.mdb", "jet4/overflowTestV2000.mdb",
          "jet4/queryTestV2003.mdb", "jet4/testUnicodeCompV2003.mdb", "ace/calcFieldTestV2010.accdb",
          "ace/complexDataTestV2010.accdb", "ace/extDateTestV2019.accdb", "ace/testEmoticonsV2010.accdb",
          "linked/linkerTestV2007.accdb", "linked/odbcLinkerTestV2007.accdb", "linked/ucanaccess_linked.mdb"}) {
        EXPECT_EQ(jet::Database::CheckFile(Copy(fixture)), std::vector<std::string>()) << fixture;
    }
    // The first live row of a data page of a table other than MSysObjects
    // (which opening reads): a count of variable fields its row cannot hold;
    // or, on every such page, an end of data moved back into the row's last
    // value, which leaves bytes other than zeros between the data and the
    // offset table (in Table, a text that would read cut short).
    enum Damage { kVarCount, kEndOfData };
    for (Damage damage : {kVarCount, kEndOfData}) {
        SCOPED_TRACE(damage);
        std::string path = Copy("jet4/testUnicodeCompV2003.mdb");
        std::string bytes = ReadFile(path);
        auto word = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
        bool damaged = false;
        for (size_t page = 3 * 4096; page < bytes.size() && !damaged; page += 4096) {
            size_t owner = size_t(word(page + 4)) * 4096;  // its table definition
            if (bytes[page] != 0x01 || bytes.compare(page + 4, 4, "LVAL") == 0 || word(page + 6) != 0 ||
                owner <= 2 * 4096 || owner >= bytes.size() || bytes[owner] != 0x02) {
                continue;
            }
            unsigned slot = word(page + 14);
            if (word(page + 12) == 0 || (slot & 0xC000) != 0) continue;
            size_t mask = (word(page + (slot & 0x1FFF)) + 7) / 8;
            size_t count = page + 4096 - mask - 2;
            if (damage == kVarCount) {
                bytes[count] = bytes[count + 1] = '\xFF';
            } else {
                size_t end = count - 2 * (word(count) + 1);
                unsigned last = word(end + 2);  // where the last value starts
                if (word(end) < last + 2) continue;
                bytes[end] = char(uint8_t(word(end) - 2));
                bytes[end + 1] = char(uint8_t((word(end) - 2) >> 8));
            }
            damaged = damage == kVarCount;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        std::vector<std::string> problems = jet::Database::CheckFile(path);
        std::string named = damage == kVarCount ? " table '" : " table 'Table' ";
        EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                                [&](const std::string& p) { return p.find(named) != std::string::npos; }),
                  1) << ::testing::PrintToString(problems);
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

// The full check walks every index of every table of a Jet 4/ACE file: a
// key byte changed in the primary key of Table (leaf page 56, its last
// entry's key at 480 + 63) is reported with the table's and the index's
// names.
TEST_F(AccessStore, CheckWalksEveryIndex) {
    std::string path = Copy("jet4/testUnicodeCompV2003.mdb");
    std::string bytes = ReadFile(path);
    bytes[56 * 4096 + 480 + 63 + 4] ^= 0x10;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<std::string> problems = jet::Database::CheckFile(path);
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_EQ(problems[0], "Table 'Table', index 'PrimaryKey': the row at page 55 slot 7 is stored with the key "
                           "7F 80 00 00 18 where its values make 7F 80 00 00 08");
}

// Our own front-end with links to real files: read in place by the real
// file's store (no copy of the file, never written), as records, through
// SQL (virtual tables, their field types kept) and re-pointed.
TEST_F(AccessStore, OwnFrontEndsReadRealBackEndsInPlace) {
    // Every value with its variant type, so that a type lost on the way
    // through SQLite shows.
    auto typed = [](jet::Database& db, const std::string& source) {
        auto c = db.OpenCursor(source);
        std::string out;
        for (; !c->Eof(); c->MoveNext()) {
            for (size_t i = 0; i < c->Fields().size(); ++i) {
                VARIANT v, t;
                VariantInit(&t);
                c->GetValue(static_cast<int>(i), &v);
                bool asText = v.vt == VT_NULL || SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR));
                out += std::to_string(v.vt) + ":" + (v.vt != VT_NULL && asText ? jet::Utf8FromBstr(t.bstrVal) : "") + "\x1f";
                VariantClear(&t);
                VariantClear(&v);
            }
            out += "\x1e";
        }
        return out;
    };
    // writable: whether a dynaset through the link may change its records.
    struct Case { const char* fixture; const char* table; bool writable; } cases[] = {
        {"jet3/testV1997.mdb", "Table1", false},          // every basic type
        {"ace/calcFieldTestV2010.accdb", "Table1", false},  // Currency, Decimal, calculated fields
        {"ace/testEmoticonsV2010.accdb", "data", true},    // characters outside the BMP
        {"jet4/testUnicodeCompV2003.mdb", "Table", true},
    };
    auto front = jet::Database::Create(dir_ + "/front.db");
    int n = 0;
    for (const Case& k : cases) {
        std::string back = Copy(k.fixture);
        std::string bytes = ReadFile(back);
        std::string link = "L" + std::to_string(++n);
        front->AppendLink(link, 0, ";DATABASE=" + back, k.table);
        auto real = jet::Database::Open(back, true, false);
        std::string expected = typed(*real, k.table);
        ASSERT_FALSE(expected.empty()) << k.fixture;
        EXPECT_EQ(typed(*front, link), expected) << k.fixture;
        EXPECT_EQ(typed(*front, "SELECT * FROM " + link), expected) << k.fixture;
        EXPECT_EQ(front->FieldsOf(link).size(), real->FieldsOf(k.table).size()) << k.fixture;
        // SQL writes through the link are refused; a dynaset's pending
        // record (where the table is written at all: 3027 for Jet 3 and
        // calculated fields) changes nothing before Update; the file stays
        // as it was.
        EXPECT_EQ(ErrorOf([&] { front->Execute("DELETE FROM " + link, true); }), 3027) << k.fixture;
        EXPECT_EQ(ErrorOf([&] { front->Execute("INSERT INTO " + link + " SELECT * FROM " + link, true); }), 3027);
        auto c = front->OpenCursor(link);
        long refused = k.writable ? 0 : 3027;
        EXPECT_EQ(ErrorOf([&] { c->Edit(), c->CancelUpdate(); }), refused) << k.fixture;
        EXPECT_EQ(ErrorOf([&] { c->AddNew(), c->CancelUpdate(); }), refused) << k.fixture;
        c->Close();
        EXPECT_EQ(ReadFile(back), bytes) << k.fixture;
    }
    // A join of real tables with a local one, aggregates and ORDER BY.
    front->Execute("CREATE TABLE Local (A TEXT(20), Note TEXT(20))", true);
    front->Execute("INSERT INTO Local VALUES ('abcdefg', 'local')", true);
    EXPECT_EQ(Rows(*front, "SELECT L1.B, Local.Note FROM L1 INNER JOIN Local ON L1.A = Local.A"), "hijklmnop\x1flocal\x1e");
    EXPECT_EQ(Rows(*front, "SELECT Count(*) AS N FROM L1, L4"), "16\x1e");
    EXPECT_EQ(Rows(*front, "SELECT TOP 1 A FROM L1 ORDER BY A DESC"), "abcdefg\x1e");
    // Copied into a local table by SQL (the real file is only read).
    EXPECT_EQ(front->Execute("INSERT INTO Local (A, Note) SELECT A, B FROM L1", true), 2);
    EXPECT_EQ(Rows(*front, "SELECT Count(*) FROM Local"), "3\x1e");
    // Re-pointed to another real file: checked first (3011 without the
    // source table), then read from there.
    std::string other = Copy("linked/linkee1.mdb");
    EXPECT_EQ(ErrorOf([&] { front->RefreshLink("L1", ";DATABASE=" + other, "Nope"); }), 3011);
    front->RefreshLink("L1", ";DATABASE=" + other, "Table1");
    EXPECT_EQ(Rows(*front, "L1"), "1\x1f" "ciao bello\x1e");
    EXPECT_EQ(Rows(*front, "SELECT field1 FROM L1"), "ciao bello\x1e");
    // A dynaset over a link outlives its front-end's Close with an error,
    // not a crash.
    auto open = front->OpenCursor("L2");
    front->Close();
    EXPECT_NE(ErrorOf([&] { open->MoveNext(); VARIANT v; open->GetValue(0, &v); VariantClear(&v); }), 0);
    front = jet::Database::Open(dir_ + "/front.db", false, false);
    // A damaged back-end gives the real store's error and stays as it was.
    std::string damaged = Copy("damaged/flipped-jet4.mdb");
    std::string before = ReadFile(damaged);
    EXPECT_EQ(ErrorOf([&] { front->AppendLink("Bad", 0, ";DATABASE=" + damaged, "Table1"); }), 3343);
    EXPECT_EQ(ReadFile(damaged), before);
}

// In SQL, the values of real tables compare and sort as the engine's own
// do: text without case, Decimal values by value (not as their texts); on
// the real file and through a link of our own front-end.
TEST_F(AccessStore, RealValuesCompareInSqlAsTheEnginesOwn) {
    struct Case { const char* fixture; const char* sql; const char* rows; } cases[] = {
        // A: 'a', 'abcdefg'; B: 'b', 'hijklmnop'
        {"jet3/testV1997.mdb", "SELECT A FROM Table1 WHERE A = 'ABCDEFG'", "abcdefg\x1e"},
        {"jet3/testV1997.mdb", "SELECT A FROM Table1 WHERE A > 'ABC'", "abcdefg\x1e"},
        {"jet3/testV1997.mdb", "SELECT A FROM Table1 WHERE B IN ('B', 'HIJKLMNOP') ORDER BY A", "a\x1e" "abcdefg\x1e"},
        // DecimalTest: 50.325, -36.2222, 0.0123, 102030405060.654321 (ID 1 to 4)
        {"ace/calcFieldTestV2010.accdb", "SELECT ID FROM Table1 ORDER BY DecimalTest", "2\x1e" "3\x1e" "1\x1e" "4\x1e"},
        {"ace/calcFieldTestV2010.accdb", "SELECT ID FROM Table1 WHERE DecimalTest > 5 ORDER BY ID", "1\x1e" "4\x1e"},
        {"ace/calcFieldTestV2010.accdb", "SELECT ID FROM Table1 WHERE DecimalTest BETWEEN -40 AND 0.5 ORDER BY ID",
         "2\x1e" "3\x1e"},
        {"ace/calcFieldTestV2010.accdb", "SELECT ID FROM Table1 WHERE DecimalTest = (SELECT Max(DecimalTest) FROM Table1)",
         "4\x1e"},
    };
    for (const Case& c : cases) {
        std::string back = Copy(c.fixture);
        auto real = jet::Database::Open(back, true, false);
        std::remove((dir_ + "/front.db").c_str());
        auto front = jet::Database::Create(dir_ + "/front.db");
        front->AppendLink("Table1", 0, ";DATABASE=" + back, "Table1");
        EXPECT_EQ(Rows(*real, c.sql), c.rows) << c.sql;
        EXPECT_EQ(Rows(*front, c.sql), c.rows) << c.sql;
    }
}

// Equalities on a real table's integer and text fields look rows up by
// key (joins, WHERE, IN) instead of reading the table for each outer row;
// every statement finds exactly the rows it finds in a local copy of the
// same records, whatever the other side's type or letter case.
TEST_F(AccessStore, EqualityLookupsFindWhatAFullReadFinds) {
    std::string back = Copy("jet3/testV1997.mdb");
    auto front = jet::Database::Create(dir_ + "/front.db");
    front->AppendLink("L", 0, ";DATABASE=" + back, "Table1");
    front->Execute("CREATE TABLE C (A TEXT(255), B TEXT(255), C LONG, D LONG, E LONG)", true);
    front->Execute("INSERT INTO C SELECT A, B, C, D, E FROM L", true);
    front->Execute("INSERT INTO C VALUES ('ABCDEFG', 'upper', 2, NULL, 7)", true);
    front->Execute("CREATE TABLE K (T TEXT(20), N LONG, R DOUBLE)", true);
    for (const char* row : {"('ABCDEFG', 2, 2.0)", "('a', 0, 0.5)", "('2', 222, 222.0)", "('é', NULL, NULL)",
                            "(NULL, 333333333, 2.5)"})
        front->Execute(std::string("INSERT INTO K VALUES ") + row, true);
    const char* statements[] = {
        "SELECT A FROM $ WHERE A = 'ABCDEFG'",
        "SELECT A FROM $ WHERE A = 'abcdefg' OR A = 'A'",
        "SELECT A FROM $ WHERE C = '2'",
        "SELECT A FROM $ WHERE C = 2.0",
        "SELECT A FROM $ WHERE D = 222.5",
        "SELECT A FROM $ WHERE E IN (0, 333333333, 5)",
        "SELECT A FROM $ WHERE A = 2",
        "SELECT x.A, y.B FROM $ AS x INNER JOIN $ AS y ON x.C = y.C",
        "SELECT x.A, y.B FROM $ AS x INNER JOIN $ AS y ON x.A = y.B",
        "SELECT K.T, x.A FROM K INNER JOIN $ AS x ON x.A = K.T",
        "SELECT K.T, x.A FROM K INNER JOIN $ AS x ON x.C = K.N",
        "SELECT K.T, x.A FROM K INNER JOIN $ AS x ON x.D = K.R",
        "SELECT K.T, x.A FROM K INNER JOIN $ AS x ON x.E = K.N",
        "SELECT K.T, x.A FROM K LEFT JOIN $ AS x ON x.A = K.T",
        "SELECT K.T FROM K WHERE K.T IN (SELECT A FROM $)",
        "SELECT DISTINCTROW x.A FROM $ AS x INNER JOIN K ON x.C = K.N",
    };
    auto on = [](std::string sql, const std::string& table) {
        for (size_t at; (at = sql.find('$')) != std::string::npos;) sql.replace(at, 1, table);
        return sql;
    };
    // The local copy holds one row more, which the link's side leaves out.
    for (const char* sql : statements) {
        std::string local = on(sql, "(SELECT * FROM C WHERE B <> 'upper')");
        EXPECT_EQ(Sorted(Rows(*front, on(sql, "L"))), Sorted(Rows(*front, local))) << sql;
    }
    EXPECT_EQ(Rows(*front, "SELECT Count(*) FROM L AS x INNER JOIN C ON x.A = C.A"), "3\x1e");
}

// The expression service's operators and functions run in SQL on a real
// file as through a link of our own front-end, their errors included.
TEST_F(AccessStore, ExpressionsRunInSqlOnRealFiles) {
    std::string back = Copy("jet3/testV1997.mdb");
    auto real = jet::Database::Open(back, true, false);
    auto front = jet::Database::Create(dir_ + "/front.db");
    front->AppendLink("Table1", 0, ";DATABASE=" + back, "Table1");
    auto result = [](jet::Database& db, const std::string& sql) {
        try {
            return Rows(db, sql);
        } catch (const jet::JetError& e) {
            return "error " + std::to_string(e.Number());
        }
    };
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // I (Yes/No): 'a' No, 'abcdefg' Yes.
    struct Case { std::string sql, expected; } cases[] = {
        {"SELECT A & 'x', Len(B) FROM Table1 WHERE A LIKE 'abc*'", "abcdefgx\x1f" "9\x1e"},
        {"SELECT UCase(Mid(B, 2, 3)) FROM Table1 WHERE InStr(B, 'j') > 0", "IJK\x1e"},
        {"SELECT A FROM Table1 WHERE E / 0 > 1", "error 11"},
        {"SELECT CLng(A) FROM Table1", "error 3464"},
        // A name that is no field is a parameter, never a text.
        {"SELECT nosuchcol FROM Table1", "error 3061"},
        {"SELECT Count(*) FROM Table1 WHERE A = abcdefg", "error 3061"},
        {"SELECT A FROM Table1 WHERE I = [Yes]", "error 3061"},
        {"SELECT A FROM Table1 WHERE I = No", "a\x1e"},
        {"SELECT A FROM Table1 WHERE I = Yes", "abcdefg\x1e"},
        {"SELECT A FROM Table1 WHERE I = on", "abcdefg\x1e"},
        {"SELECT A FROM Table1 WHERE I = Off", "a\x1e"},
        {"SELECT '[' & Space(2) & ']' FROM Table1 WHERE I = Yes", "[  ]\x1e"},
        {"SELECT Space(-5) FROM Table1", "error 5"},
        {"SELECT Space(4294967299) FROM Table1", "error 6"},
        {"SELECT Space(2147483647) FROM Table1", "error 7"},
        {"SELECT " + repeat("A & ", 300) + "'!' FROM Table1 WHERE I = No", repeat("a", 300) + "!\x1e"},
        {"SELECT D" + repeat(" + 2 - 1", 300) + " FROM Table1 WHERE I = Yes", "522\x1e"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(result(*real, c.sql), c.expected) << c.sql.substr(0, 80);
        EXPECT_EQ(result(*front, c.sql), c.expected) << c.sql.substr(0, 80);
    }
    // Yes/No fields of an ACE file (BackEnd and Staging are No).
    auto ace = jet::Database::Open(Copy("linked/odbcLinkerTestV2007.accdb"), true, false);
    EXPECT_EQ(result(*ace, "SELECT Count(*) FROM Lokal WHERE BackEnd = No AND Staging = Off"), "1\x1e");
    EXPECT_EQ(result(*ace, "SELECT Count(*) FROM Lokal WHERE BackEnd = Yes OR Staging = True"), "0\x1e");
}

// Execute on a real file fails as on our own files (the same statements
// on a table of the same fields): what is not valid SQL, names no table or
// asks for parameters gives the same error; a select query cannot be
// executed; a valid change is refused (3027), as the file is not written.
TEST_F(AccessStore, ExecuteFailsAsOnOwnFiles) {
    std::string path = Copy("jet3/testV1997.mdb");
    std::string before = ReadFile(path);
    auto real = jet::Database::Open(path, false, false);
    auto own = jet::Database::Create(dir_ + "/own.db");
    own->Execute("CREATE TABLE Table1 (A TEXT(50), B TEXT(100), I YESNO)", true);
    own->Execute("CREATE VIEW Sel AS SELECT * FROM Table1", true);
    const char* statements[] = {
        "SELEC * FROM Table1",
        "bogus words",
        "SELECT * FROM Table1",
        "PARAMETERS a Long; DELETE FROM Table1",
        "UPDATE Table1 SET A = 'x' WHERE",
        "DELETE FROM Table1 WHERE A = nosuch",
        "INSERT INTO Table1 (A) VALUES (nosuch)",
        "INSERT INTO Table1 (A, Nope) VALUES ('x', 1)",
        "INSERT INTO Nowhere VALUES (1)",
        "UPDATE Table1 SET A = 'x' WHERE I = [Yes]",
        "DROP TABLE Nowhere",
        "DROP VIEW Nowhere",
    };
    for (const char* sql : statements) {
        long expected = ErrorOf([&] { own->Execute(sql, true); });
        EXPECT_NE(expected, 0) << sql;
        EXPECT_EQ(ErrorOf([&] { real->Execute(sql, true); }), expected) << sql;
    }
    for (const char* sql : {"DELETE FROM Table1 WHERE A = 'zz'", "UPDATE Table1 SET I = No", "CREATE TABLE X (A LONG)",
                            "INSERT INTO Table1 (A, I) SELECT B, Yes FROM Table1"})
        EXPECT_EQ(ErrorOf([&] { real->Execute(sql, true); }), jet::kErrReadOnly) << sql;
    real->Close();
    EXPECT_EQ(ReadFile(path), before);
    // Stored queries by name: select queries (a union and a crosstab too)
    // cannot be executed, as on our own files; an action query asks for its
    // declared parameter, else it would write.
    EXPECT_EQ(ErrorOf([&] { own->Execute("Sel", true); }), jet::kErrCannotExecuteSelect);
    auto queries = jet::Database::Open(Copy("jet4/queryTestV2003.mdb"), true, false);
    struct Query { const char* name; long error; } stored[] = {
        {"SelectQuery", jet::kErrCannotExecuteSelect}, {"UnionQuery", jet::kErrCannotExecuteSelect},
        {"CrosstabQuery", jet::kErrCannotExecuteSelect}, {"UpdateQuery", jet::kErrTooFewParameters},
        {"DeleteQuery", jet::kErrReadOnly}, {"AppendQuery", jet::kErrReadOnly},
        {"MakeTableQuery", jet::kErrReadOnly}, {"DataDefinitionQuery", jet::kErrReadOnly},
    };
    for (const Query& q : stored) EXPECT_EQ(ErrorOf([&] { queries->Execute(q.name, true); }), q.error) << q.name;
}

// A link first read inside a transaction reads again after its Rollback
// (the temp table SQLite reads it through went with the transaction).
TEST_F(AccessStore, LinksReadAfterARolledBackTransaction) {
    std::ofstream(dir_ + "/in.txt") << "a,b\n1,2\n";
    struct Case { const char* connect; std::string database; const char* source; const char* rows; } cases[] = {
        {";DATABASE=", Copy("linked/linkee1.mdb"), "Table1", "1\x1f" "ciao bello\x1e"},
        {"Text;DATABASE=", dir_, "in.txt", "1\x1f" "2\x1e"},
    };
    for (const Case& c : cases) {
        std::remove((dir_ + "/front.db").c_str());
        auto front = jet::Database::Create(dir_ + "/front.db");
        front->AppendLink("L", 0, c.connect + c.database, c.source);
        front->BeginTrans();
        EXPECT_EQ(Rows(*front, "SELECT * FROM L"), c.rows) << c.connect;
        front->Rollback();
        EXPECT_EQ(Rows(*front, "SELECT * FROM L"), c.rows) << c.connect;
    }
}

// A Jet 4 file whose pages are RC4-encoded reads as the plain file does:
// its catalogue, and every record of every table.
TEST_F(AccessStore, Rc4EncodedFilesReadAsThePlainOnes) {
    for (const char* fixture : {"jet4/testUnicodeCompV2003.mdb", "jet4/overflowTestV2000.mdb", "jet4/delTestV2000.mdb",
                                "jet4/queryTestV2003.mdb", "linked/linkee1.mdb"}) {
        std::string plainPath = Copy(fixture, "plain.mdb");
        std::string encodedPath = Copy(fixture, "encoded.mdb");
        EncodeRc4InPlace(encodedPath, 0x5A17C0DE);
        ASSERT_NE(ReadFile(encodedPath), ReadFile(plainPath));
        auto plain = jet::Database::Open(plainPath, true, false);
        auto encoded = jet::Database::Open(encodedPath, true, false);
        std::vector<jet::ObjectInfo> tables = plain->Tables();
        ASSERT_EQ(encoded->Tables().size(), tables.size()) << fixture;
        int read = 0;
        for (const jet::ObjectInfo& t : tables) {
            if (t.kind != jet::ObjectKind::kTable) continue;
            EXPECT_EQ(Rows(*encoded, t.name), Rows(*plain, t.name)) << fixture << " " << t.name;
            ++read;
        }
        EXPECT_GT(read, 0) << fixture;
        EXPECT_EQ(encoded->Queries().size(), plain->Queries().size()) << fixture;
    }
}

// A real file's stored crosstab (the test file's CrosstabQuery, over rows
// added to its tables) opens as read-only records: the row columns, then a
// column per value of Table1.col1 that the WHERE keeps; each cell as the
// same join grouped by all three gives it, Null where that group has no row.
TEST_F(AccessStore, AStoredCrosstabOfARealFileOpensAsRecords) {
    std::string path = Copy("made/crosstabV2003.mdb");
    auto db = jet::Database::Open(path, true, false);
    for (const char* table : {"Table1", "Table2"})
        EXPECT_EQ(Sorted(Rows(*db, table)), Sorted(MdbExport(path, table))) << table;
    auto c = db->OpenCursor("CrosstabQuery");
    std::vector<std::string> names;
    for (const auto& f : c->Fields()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"col1", "col3", "AvgOfcol2", "11", "12", "20"}));
    c.reset();
    const std::string rows = Rows(*db, "CrosstabQuery");
    EXPECT_EQ(rows, "k1\x1fp\x1f" "6\x1f" "1\x1f" "1\x1f\x1ek2\x1fp\x1f" "6\x1f\x1f" "1\x1f\x1ek1\x1fq\x1f" "8\x1f\x1f" "0\x1f\x1e"
                    "k2\x1fq\x1f" "6\x1f\x1f" "0\x1f\x1ek3\x1fq\x1f" "5\x1f\x1f\x1f" "1\x1e");
    const std::string where =
        " FROM (Table1 INNER JOIN Table2 ON Table1.col1 = Table2.col1) INNER JOIN Table2 AS Table2_1 ON "
        "Table2.col1 = Table2_1.col3 WHERE Table1.col1 > '10' AND Table2_1.col1 Is Not Null";
    const std::string from = where + " GROUP BY Table2_1.col1, Table2.col3";
    std::map<std::string, std::string> counts;
    std::string cells = Rows(*db, "SELECT Table2_1.col1, Table2.col3, Table1.col1, Count(Table2.col2)" + from +
                                      ", Table1.col1");
    for (const std::string& row : Sorted(cells)) counts[row.substr(0, row.rfind('\x1f'))] = row.substr(row.rfind('\x1f') + 1);
    std::vector<std::string> expected;
    for (std::string row : Sorted(Rows(*db, "SELECT Table2_1.col1, Table2.col3, Avg(Table2_1.col2)" + from))) {
        std::string key = row.substr(0, row.rfind('\x1f'));
        for (const char* value : {"11", "12", "20"}) {
            auto it = counts.find(key + "\x1f" + value);
            row += "\x1f" + (it == counts.end() ? std::string() : it->second);
        }
        expected.push_back(row);
    }
    EXPECT_EQ(Sorted(rows), expected);
    EXPECT_EQ(ErrorOf([&] { db->Execute("CrosstabQuery", true); }), jet::kErrCannotExecuteSelect);
    // The same statement as text, with an IN list, ordered the other way.
    const std::string text = "TRANSFORM Count(Table2.col2) SELECT Table2_1.col1" + where +
                             " GROUP BY Table2_1.col1 ORDER BY Table2_1.col1 DESC PIVOT Table1.col1 IN ('20', '11', 'zz')";
    EXPECT_EQ(Rows(*db, text), "k3\x1f" "1\x1f\x1f\x1ek2\x1f\x1f\x1f\x1ek1\x1f\x1f" "1\x1f\x1e");
}

}  // namespace
