// The server back-end against a PostgreSQL server through unixODBC: run by
// ctest under tests/server/pg-cluster, which gives the server and its DSN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/odbc/store.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/olelocale.h"

using jet::Cursor;
using jet::Database;
using jet::JetError;

namespace {

// Treats an unset variable like an empty one; a std::string must not be built from the null that
// getenv returns.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Owns one VARIANT and clears it at the end. Copying is deleted because two owners would free the
// same string or array twice.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    static Var Text(const std::string& s) {
        Var r;
        r.v.vt = VT_BSTR;
        r.v.bstrVal = jet::BstrFromUtf8(s);
        return r;
    }
    // Takes over the contents and leaves the source empty, so its destructor frees nothing. This
    // is what lets a Var be returned by value and moved into the case lists.
    Var(Var&& o) noexcept : v(o.v) { VariantInit(&o.v); }
};

Var Long(LONG n) {
    Var r;
    r.v.vt = VT_I4;
    r.v.lVal = n;
    return r;
}
Var Real(double d) {
    Var r;
    r.v.vt = VT_R8;
    r.v.dblVal = d;
    return r;
}
// The whole part counts days and the fraction is the time of day, so 0.5 is noon.
Var Date(double d) {
    Var r;
    r.v.vt = VT_DATE;
    r.v.date = d;
    return r;
}
Var Bool(bool b) {
    Var r;
    r.v.vt = VT_BOOL;
    r.v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}
// The length comes from the string's size, so zero bytes inside it are kept.
Var Bytes(const std::string& b) {
    Var r;
    r.v.vt = VT_ARRAY | VT_UI1;
    r.v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(b.size()));
    std::memcpy(r.v.parray->pvData, b.data(), b.size());
    return r;
}

// A value as text: numbers and dates in the invariant form, bytes in hex.
std::string Show(const VARIANT& v) {
    // Null and byte arrays are answered before the general conversion to text, which is not meant
    // for them.
    if (v.vt == VT_NULL) return "Null";
    if (v.vt == (VT_ARRAY | VT_UI1)) {
        std::string out;
        char buf[4];
        // A single dimension is assumed. Each byte gives two hex digits, so 0, 1 and 255 become
        // 0001ff.
        for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(v.parray->pvData)[i]);
            out += buf;
        }
        return out;
    }
    VARIANT text;
    VariantInit(&text);
    // The fixed US English locale keeps numbers and dates the same whatever the machine is set to,
    // as in 2/29/2024.
    if (FAILED(VariantChangeTypeEx(&text, &v, LANG_LCID_EN_US, 0, VT_BSTR))) return "?";
    std::string out = jet::Utf8FromBstr(text.bstrVal);
    VariantClear(&text);
    return out;
}

// Lets a JetError from GetValue pass through, so that tests can wrap a read in ErrorOf to see that
// a record is deleted.
std::string Get(Cursor& c, int field) {
    Var v;
    c.GetValue(field, &v.v);
    return Show(v.v);
}

// The error a call throws (0 when none), with its causes joined.
long ErrorOf(const std::function<void()>& call, std::string* text = nullptr) {
    // Catches JetError only; any other exception goes on to fail the test. When nothing is thrown,
    // text keeps its earlier content.
    try {
        call();
    } catch (const JetError& e) {
        if (text) {
            *text = e.Description();
            // Each cause follows after a bar, so a refusal by the server reads like "ODBC--call
            // failed. | ODBC 42P01 ...".
            for (const auto& cause : e.Causes()) *text += " | " + cause.source + " " + cause.description;
        }
        return e.Number();
    }
    return 0;
}

// One connection per test, to a server whose tables outlive the test. That is why tables are made
// through Table, which drops an old one first.
class OdbcStoreTest : public testing::Test {
protected:
    void SetUp() override {
        connect_ = Env("TARNWICK_PG_CONNECT");
        // A skip in SetUp also keeps the test body from running, so db_ is not used while it is
        // still null.
        if (connect_.empty()) GTEST_SKIP() << "needs a server: run under tests/server/pg-cluster";
        db_ = jet::odbc_store::Open(connect_);
        db_->Execute("CREATE SCHEMA IF NOT EXISTS dbo", true);
    }
    // Makes a table afresh.
    void Table(const std::string& name, const std::string& columns) {
        // The name goes into the statement as it stands, so a caller has to quote one in mixed
        // case, as with dbo."Ordrar".
        db_->Execute("DROP TABLE IF EXISTS " + name, true);
        db_->Execute("CREATE TABLE " + name + " (" + columns + ")", true);
    }
    std::string connect_;
    std::shared_ptr<Database> db_;
};

TEST_F(OdbcStoreTest, KeyedTableReadsAndWritesByItsKey) {
    Table("dbo.\"Ordrar\"", "id serial PRIMARY KEY, kund varchar(30) NOT NULL, belopp numeric(10,2)");
    db_->Execute("INSERT INTO dbo.\"Ordrar\" (kund, belopp) VALUES ('Alfa', 10.50), ('Beta', 20), ('Gamma', NULL)", true);
    // An unquoted name would fold to lower case: each part names the table exactly.
    db_->Execute("DROP TABLE IF EXISTS dbo.ordrar", true);

    jet::ObjectInfo found;
    ASSERT_TRUE(db_->FindTable("dbo.Ordrar", &found));
    EXPECT_EQ(found.name, "dbo.Ordrar");
    // Any spelling finds the table, but the name given back is the one the server holds.
    ASSERT_TRUE(db_->FindTable("DBO.ORDRAR", &found));
    EXPECT_EQ(found.name, "dbo.Ordrar");
    EXPECT_EQ(db_->RowCount("dbo.Ordrar"), 3);
    auto indexes = db_->IndexesOf("dbo.Ordrar");
    ASSERT_FALSE(indexes.empty());
    EXPECT_TRUE(indexes[0].primary);
    EXPECT_EQ(indexes[0].fields, std::vector<std::string>{"id"});
    auto fields = db_->FieldsOf("dbo.Ordrar");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].type, jet::kText);
    EXPECT_EQ(fields[1].size, 30);
    EXPECT_TRUE(fields[1].required);

    auto c = db_->OpenCursor("dbo.Ordrar");
    // RecordCount covers the records visited so far, 1 on a fresh cursor, and reaches 3 after
    // MoveLast. TotalCount gives 3 at once.
    EXPECT_EQ(c->RecordCount(), 1);
    EXPECT_EQ(c->TotalCount(), 3);
    EXPECT_EQ(Get(*c, 1), "Alfa");
    EXPECT_EQ(Get(*c, 2), "10.5");
    c->MoveNext();
    // Kept to come back to this record after others have been added and deleted.
    uint32_t beta = c->Bookmark();
    c->Edit();
    c->SetValue(2, Real(21.25).v);
    c->Update();
    c->MoveLast();
    EXPECT_EQ(c->RecordCount(), 3);
    EXPECT_EQ(Get(*c, 2), "Null");
    c->AddNew();
    c->SetValue(1, Var::Text("Delta").v);
    c->Update();  // the server gives the key (serial)
    // The cursor does not stand on the added record after Update; LastModified gives the bookmark
    // that leads to it.
    c->SetBookmark(c->LastModified());
    // The three rows inserted first used the serial values 1 to 3.
    EXPECT_EQ(Get(*c, 0), "4");
    EXPECT_EQ(Get(*c, 1), "Delta");
    c->MoveFirst();
    c->Delete();
    // The cursor stays on the record it deleted, and reading it is an error until the cursor
    // moves.
    EXPECT_EQ(ErrorOf([&] { Get(*c, 1); }), jet::kErrRecordDeleted);
    c->SetBookmark(beta);
    EXPECT_EQ(Get(*c, 2), "21.25");
    // Three records, one added and one deleted.
    EXPECT_EQ(c->TotalCount(), 3);

    // What the server holds, through another connection.
    auto other = jet::odbc_store::Open(Env("TARNWICK_PG_DRIVER_CONNECT"));
    auto check = other->OpenCursor("dbo.Ordrar");
    std::vector<std::string> rows;
    for (; !check->Eof(); check->MoveNext()) rows.push_back(Get(*check, 0) + ":" + Get(*check, 1) + ":" + Get(*check, 2));
    EXPECT_EQ(rows, (std::vector<std::string>{"2:Beta:21.25", "3:Gamma:Null", "4:Delta:Null"}));

    // A change made by someone else shows when the record becomes current
    // again; a record deleted by someone else reads as deleted.
    other->Execute("UPDATE dbo.\"Ordrar\" SET kund = 'Beta 2' WHERE id = 2", true);
    other->Execute("DELETE FROM dbo.\"Ordrar\" WHERE id = 3", true);
    // Alfa, deleted through this cursor, is passed over and Beta comes first. Gamma, deleted by
    // the other connection, keeps its place and reads as deleted.
    c->MoveFirst();
    EXPECT_EQ(Get(*c, 1), "Beta 2");
    c->MoveNext();
    EXPECT_EQ(ErrorOf([&] { Get(*c, 1); }), jet::kErrRecordDeleted);
}

// A walk reads records ahead in batches by a key of two columns; records
// changed or deleted by others before a batch is read show so.
TEST_F(OdbcStoreTest, WalkThroughManyRecordsInKeyOrder) {
    Table("dbo.rader", "a integer, b varchar(5), namn text, PRIMARY KEY (a, b)");
    // Integer division pairs the rows: 120 gives (60, x) and 121 gives (60, y). Key order is
    // therefore the order of g, and namn tells which record is which.
    db_->Execute("INSERT INTO dbo.rader SELECT g / 2, CASE WHEN g % 2 = 0 THEN 'x' ELSE 'y' END, 'n' || g "
                 "FROM generate_series(0, 249) g", true);
    auto c = db_->OpenCursor("dbo.rader");
    // Both changes come after the cursor was opened but before the walk gets that far.
    db_->Execute("DELETE FROM dbo.rader WHERE a = 60 AND b = 'y'", true);                 // record 121
    db_->Execute("UPDATE dbo.rader SET namn = 'ändrad' WHERE a = 100 AND b = 'x'", true);  // record 200
    std::vector<std::string> seen;
    int gone = 0;
    for (; !c->Eof(); c->MoveNext()) {
        std::string text;
        // A deleted record still takes a step in the walk; only reading it fails.
        if (ErrorOf([&] { text = Get(*c, 2); }) == jet::kErrRecordDeleted) ++gone;
        else seen.push_back(text);
    }
    EXPECT_EQ(gone, 1);
    ASSERT_EQ(seen.size(), 249u);
    EXPECT_EQ(seen[0], "n0");
    EXPECT_EQ(seen[120], "n120");
    // Record 121 is missing from the list, so every later record sits one place lower: 122 at 121,
    // and the changed 200 at 199.
    EXPECT_EQ(seen[121], "n122");
    EXPECT_EQ(seen[199], "ändrad");
    EXPECT_EQ(seen[248], "n249");
    // From past the end, one step back lands on the last record.
    c->MovePrevious();
    EXPECT_EQ(Get(*c, 2), "n249");
}

TEST_F(OdbcStoreTest, TableWithoutKeyIsReadOnly) {
    Table("dbo.logg", "rad integer, text varchar(10)");
    db_->Execute("INSERT INTO dbo.logg VALUES (1, 'a'), (2, 'b')", true);
    auto c = db_->OpenCursor("dbo.logg");
    c->MoveLast();
    EXPECT_EQ(c->RecordCount(), 2);
    EXPECT_EQ(Get(*c, 1), "b");
    // Without a key there is nothing to address a row by. The refusal comes at the call itself,
    // before any value is set.
    EXPECT_EQ(ErrorOf([&] { c->Edit(); }), jet::kErrReadOnly);
    EXPECT_EQ(ErrorOf([&] { c->AddNew(); }), jet::kErrReadOnly);
    EXPECT_EQ(ErrorOf([&] { c->Delete(); }), jet::kErrReadOnly);
}

TEST_F(OdbcStoreTest, ValuesRoundTripThroughEachType) {
    struct Case {
        const char* column;
        short type;
        Var value;
        std::string readBack;  // as Show gives it
    };
    std::vector<Case> cases;
    cases.push_back({"smallint", jet::kInteger, Long(-1234), "-1234"});
    cases.push_back({"integer", jet::kLong, Long(70000), "70000"});
    // This is 2 to the 53rd plus 1, which a double cannot hold; a detour through one would change
    // the last digit.
    cases.push_back({"bigint", jet::kDaoBigInt, Var::Text("9007199254740993"), "9007199254740993"});
    cases.push_back({"numeric(12,3)", jet::kDaoDecimal, Var::Text("-12345.678"), "-12345.678"});
    cases.push_back({"money", jet::kCurrency, Real(1234.5), "1234.5"});
    cases.push_back({"real", jet::kSingle, Real(1.5), "1.5"});
    cases.push_back({"double precision", jet::kDouble, Real(0.1), "0.1"});
    cases.push_back({"varchar(20)", jet::kText, Var::Text("Smörgås ✓"), "Smörgås ✓"});
    cases.push_back({"text", jet::kMemo, Var::Text(std::string(10000, 'x') + "ö"), std::string(10000, 'x') + "ö"});
    // True is -1 in a VARIANT, and that is how it shows.
    cases.push_back({"boolean", jet::kBoolean, Bool(true), "-1"});
    // The fraction 0.5515625 of 24 hours is 13.2375 hours, or 13:14:15.
    cases.push_back({"timestamp", jet::kDate, Date(45351.5515625), "2/29/2024 1:14:15 PM"});
    cases.push_back({"date", jet::kDate, Date(45351), "2/29/2024"});
    cases.push_back({"time", jet::kDate, Date(0.5), "12:00:00 PM"});
    // The length is given because the literal starts with a zero byte, where a plain C string
    // would end.
    cases.push_back({"bytea", jet::kLongBinary, Bytes(std::string("\0\x01\xff", 3)), "0001ff"});
    cases.push_back({"uuid", jet::kDaoGuid, Var::Text("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
                     "{guid {6F9619FF-8B86-D011-B42D-00C04FC964FF}}"});
    std::string columns = "id integer PRIMARY KEY";
    // Field 0 is the id, so case i lives in field i + 1 throughout this test.
    for (size_t i = 0; i < cases.size(); ++i) columns += ", c" + std::to_string(i) + " " + cases[i].column;
    Table("dbo.typer", columns);

    auto fields = db_->FieldsOf("dbo.typer");
    ASSERT_EQ(fields.size(), cases.size() + 1);
    auto c = db_->OpenCursor("dbo.typer");
    c->AddNew();
    c->SetValue(0, Long(1).v);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(fields[i + 1].type, cases[i].type) << cases[i].column;
        c->SetValue(static_cast<int>(i + 1), cases[i].value.v);
    }
    c->Update();
    c->AddNew();
    c->SetValue(0, Long(2).v);  // every other field Null
    c->Update();
    // Has the records read anew, so the comparison is with what the server stored and not with the
    // values just set.
    c->Requery();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Get(*c, static_cast<int>(i + 1)), cases[i].readBack) << cases[i].column;
    }
    c->MoveNext();
    for (size_t i = 0; i < cases.size(); ++i) {
        // A boolean left unset reads as False rather than Null; the other types read as Null.
        EXPECT_EQ(Get(*c, static_cast<int>(i + 1)), cases[i].type == jet::kBoolean ? "0" : "Null")
            << cases[i].column;
    }

    // Values that do not fit their field are refused when they are set.
    struct Refusal {
        int field;
        Var value;
        long error;
    };
    std::vector<Refusal> refusals;
    refusals.push_back({1, Long(40000), jet::kErrConversion});              // smallint
    refusals.push_back({2, Var::Text("zwölf"), jet::kErrConversion});       // integer
    // Twelve digits with three decimals leave nine before the point, and this value has ten.
    refusals.push_back({4, Var::Text("1234567890.5"), jet::kErrNumericOverflow});  // numeric(12,3)
    refusals.push_back({8, Var::Text(std::string(21, 'y')), jet::kErrFieldTooSmall});  // varchar(20)
    refusals.push_back({15, Var::Text("no guid"), jet::kErrConversion});    // uuid
    // One Edit serves all the refusals. No Update follows, so the row on the server stays as it
    // was.
    c->Edit();
    for (const Refusal& r : refusals)
        EXPECT_EQ(ErrorOf([&] { c->SetValue(r.field, r.value.v); }), r.error) << cases[r.field - 1].column;
}

TEST_F(OdbcStoreTest, WrongPasswordFailsToConnectWithoutShowingIt) {
    std::string real = Env("TARNWICK_PG_PASSWORD");
    // A password of asterisks is found again in its own "***".
    for (std::string password : {"Geheimnis-42", "{Geheim;nis-42}", "**"}) {
        std::string wrong = Env("TARNWICK_PG_DRIVER_CONNECT");
        // Replaces everything after PWD=, so the password has to be the last entry of the connect
        // string.
        wrong.replace(wrong.find("PWD=") + 4, std::string::npos, password);
        std::string text;
        EXPECT_EQ(ErrorOf([&] { jet::odbc_store::Open("ODBC;" + wrong); }, &text), jet::kErrOdbcConnectFailed);
        EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
        EXPECT_NE(text.find("PWD=***"), std::string::npos) << text;
        EXPECT_EQ(text.find("Geheim"), std::string::npos) << text;
        // The braces let a password contain a semicolon. Masking that stopped at the first
        // semicolon would leave this tail in the text.
        EXPECT_EQ(text.find("nis-42"), std::string::npos) << text;
        EXPECT_EQ(text.find(real), std::string::npos) << text;
    }
}

TEST_F(OdbcStoreTest, MissingTableIsNotFound) {
    db_->Execute("DROP TABLE IF EXISTS dbo.saknas", true);
    // Looking for a table answers false without throwing, and takes null when the details are not
    // wanted; the calls below throw instead.
    EXPECT_FALSE(db_->FindTable("dbo.saknas", nullptr));
    for (auto call : std::vector<std::function<void()>>{[&] { db_->OpenCursor("dbo.saknas"); },
                                                         [&] { db_->FieldsOf("dbo.saknas"); },
                                                         [&] { db_->RowCount("dbo.saknas"); }}) {
        std::string text;
        EXPECT_EQ(ErrorOf(call, &text), jet::kErrObjectNotFound);
        EXPECT_NE(text.find("'dbo.saknas'"), std::string::npos) << text;
    }
}

TEST_F(OdbcStoreTest, StatementTheServerRefusesGivesItsMessage) {
    Table("dbo.lager", "id integer PRIMARY KEY, antal integer CHECK (antal >= 0)");
    std::string text;
    EXPECT_EQ(ErrorOf([&] { db_->Execute("DELETE FROM dbo.finnsinte", true); }, &text), jet::kErrOdbcCallFailed);
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins.
    EXPECT_EQ(text.rfind("ODBC--call failed. | ODBC 42P01 ", 0), 0u) << text;
    EXPECT_NE(text.find("\"dbo.finnsinte\" does not exist"), std::string::npos) << text;
    EXPECT_EQ(ErrorOf([&] { db_->Execute("SELECT 1", true); }), jet::kErrCannotExecuteSelect);

    // A refused Update keeps the pending record for a retry, and the server
    // nothing of it; inside a transaction, the transaction goes on.
    auto c = db_->OpenCursor("dbo.lager");
    // The first round stores record 1 outside a transaction; the second stores 3 and then 2 inside
    // one.
    for (bool inTransaction : {false, true}) {
        if (inTransaction) {
            db_->BeginTrans();
            c->AddNew();
            c->SetValue(0, Long(3).v);
            c->Update();  // kept when a later write fails
        }
        c->AddNew();
        c->SetValue(0, Long(inTransaction ? 2 : 1).v);
        c->SetValue(1, Long(-5).v);
        // PostgreSQL refuses every further statement in a transaction after one has failed, unless
        // it is rolled back to a savepoint. So the failed write has to be undone on its own, or
        // the retry and the commit below would fail as well.
        EXPECT_EQ(ErrorOf([&] { c->Update(); }, &text), jet::kErrOdbcCallFailed);
        EXPECT_NE(text.find("check constraint"), std::string::npos) << text;
        // 2 means a new record is still pending.
        EXPECT_EQ(c->EditMode(), 2);
        EXPECT_EQ(Get(*c, 1), "-5");
        // Only the bad value is set again; the key set before the refusal is still in the pending
        // record.
        c->SetValue(1, Long(5).v);
        EXPECT_EQ(ErrorOf([&] { c->Update(); }, &text), 0) << text;
        if (inTransaction) {
            EXPECT_EQ(ErrorOf([&] { db_->CommitTrans(); }, &text), 0) << text;
        }
    }
    EXPECT_EQ(db_->RowCount("dbo.lager"), 3);
}

TEST_F(OdbcStoreTest, ServerStoppedDuringUpdateKeepsThePendingRecord) {
    Table("dbo.konto", "id integer PRIMARY KEY, namn text");
    db_->Execute("INSERT INTO dbo.konto VALUES (1, 'ett')", true);
    auto c = db_->OpenCursor("dbo.konto");
    EXPECT_EQ(Get(*c, 1), "ett");
    c->AddNew();
    c->SetValue(0, Long(2).v);
    c->SetValue(1, Var::Text("två").v);

    ASSERT_EQ(std::system((Env("TARNWICK_PG_STOP") + " >/dev/null").c_str()), 0);
    std::string text;
    // The error is only stored here and checked once the server is back, so a failed check cannot
    // leave the server down for the tests after this one.
    long error = ErrorOf([&] { c->Update(); }, &text);
    ASSERT_EQ(std::system((Env("TARNWICK_PG_START") + " >/dev/null").c_str()), 0);
    EXPECT_EQ(error, jet::kErrOdbcCallFailed);
    // SQLSTATE class 08 stands for connection errors.
    EXPECT_NE(text.find("ODBC 08"), std::string::npos) << text;  // a connection error
    EXPECT_EQ(c->EditMode(), 2);
    EXPECT_EQ(Get(*c, 1), "två");
    // The restart does not revive the old connection; its cursor goes on failing, and only a new
    // connection works.
    EXPECT_EQ(ErrorOf([&] { c->MoveFirst(); Get(*c, 1); }), jet::kErrOdbcCallFailed);

    auto again = jet::odbc_store::Open(connect_);
    // Only the first row is there, so nothing of the pending record reached the server.
    EXPECT_EQ(again->RowCount("dbo.konto"), 1);
}

}  // namespace
