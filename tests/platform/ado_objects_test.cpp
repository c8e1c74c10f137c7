// The ActiveX data objects with the Jet provider.
#include "platform/ado/ado_install.h"
#include "platform/ado/adoint.h"
#include "platform/ado/connection_string.h"
#include "tests/platform/dao_fixture.h"

namespace {

// Checks connection-string parsing alone, then drives ADO objects over a Jet database and compares
// results, error codes and stored data. The AdoObjects fixture builds a.db through DAO, closes it,
// and opens the same file through ADO, so its tests start from a table T of three rows, a query V
// and the open connection cn_. OpenRs supplies a client-side recordset on that connection, while
// Get and Put reach a field of its current record by zero-based position. The string and VARIANT
// helpers come from DaoFixture.
TEST(ConnectionString, ParsesByAdosRules) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"Provider=P;Data Source=/a/b.db", "data source", "/a/b.db"},
        {" Provider = P ; Data Source = x ", "DATA SOURCE", "x"},
        {"Data Source=\"a;b\"", "Data Source", "a;b"},
        {"Data Source='it''s'", "Data Source", "it's"},
        {"Data Source=\"say \"\"hi\"\"\"", "Data Source", "say \"hi\""},
        {"a==b=1", "a=b", "1"},
        {"Data Source=first;Data Source=last", "Data Source", "last"},
        {"Foo=bar;Extended Properties=\"Text;HDR=Yes\"", "Extended Properties", "Text;HDR=Yes"},
        {";;Provider=P;;", "Provider", "P"},
    };
    // Parsing what Format wrote must give the same value again, so Format has to restore any
    // quoting the value needs: a;b must come back whole, not cut at the semicolon. Keys match in
    // any case, and a repeated key yields its last value.
    for (const auto& c : cases) {
        ado::ConnectionString cs;
        std::string error;
        ASSERT_TRUE(cs.Parse(c.text, &error)) << c.text << ": " << error;
        EXPECT_EQ(cs.Get(c.key), c.value) << c.text;
        ado::ConnectionString again;
        ASSERT_TRUE(again.Parse(cs.Format(), &error)) << cs.Format();
        EXPECT_EQ(again.Get(c.key), c.value) << cs.Format();
    }
    // In turn: a quote left open, an empty key, a key with no '=', and text after a closing quote.
    // Parse must return false and also fill in the error.
    for (const char* bad : {"Data Source=\"open", "=value", "Provider", "Data Source='a'b"}) {
        ado::ConnectionString cs;
        std::string error;
        EXPECT_FALSE(cs.Parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

class AdoObjects : public DaoFixture {
protected:
    void SetUp() override {
        // The base goes first: it makes the folder and the engine that Path and Create use below.
        DaoFixture::SetUp();
        ado::InstallAdo();
        ComPtr<dao::Database> db = Create("a.db");
        // The tests rely on this column order: one compares each column's ADO type by position,
        // another the list of names. A column added here changes both.
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE T (ID COUNTER PRIMARY KEY, Name TEXT(20), Note MEMO, Flag YESNO, "
                                 "Amount CURRENCY, Day DATETIME, Ratio DOUBLE)"), S_OK);
        // The number and order of these rows matter: ClientCursorBehaviour expects a count of 3
        // and bookmarks the second row.
        ASSERT_EQ(Exec(db.Get(), "INSERT INTO T (Name, Flag, Amount) VALUES ('a', True, 1.5)"), S_OK);
        ASSERT_EQ(Exec(db.Get(), "INSERT INTO T (Name) VALUES ('b')"), S_OK);
        ASSERT_EQ(Exec(db.Get(), "INSERT INTO T (Name) VALUES ('c')"), S_OK);
        // V gives the schema test a view to list beside the table.
        ComPtr<dao::QueryDef> q;
        BSTR n = B("V"), s = B("SELECT Name FROM T");
        db->CreateQueryDef(Str(n), Str(s), q.Receive());
        SysFreeString(n);
        SysFreeString(s);
        db->Close();
        ASSERT_EQ(CoCreateInstance(ado::CLSID_Connection, nullptr, CLSCTX_INPROC_SERVER, ado::IID__Connection,
                                   cn_.ReceiveVoid()), S_OK);
        BSTR cs = B("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path("a.db"));
        ASSERT_EQ(cn_->Open(cs, nullptr, nullptr, 0), S_OK);
        SysFreeString(cs);
    }

    // Takes a table name or SQL text. A failed Open is only recorded by EXPECT, so the test runs
    // on with a recordset that is not open. This name hides the OpenRs of DaoFixture, which takes
    // a DAO database.
    ComPtr<ado::_Recordset> OpenRs(const std::string& source) {
        ComPtr<ado::_Recordset> rs;
        CoCreateInstance(ado::CLSID_Recordset, nullptr, CLSCTX_INPROC_SERVER, ado::IID__Recordset, rs.ReceiveVoid());
        // Must come before Open, as ADO does not let the cursor location change on an open
        // recordset.
        rs->put_CursorLocation(ado::adUseClient);
        VARIANT src = Str(B(source)), conn;
        VariantInit(&conn);
        // Borrows the pointer of cn_ without AddRef, so conn is not cleared afterwards:
        // VariantClear would release a reference that cn_ still holds. The string in src is owned
        // here and is cleared.
        conn.vt = VT_UNKNOWN;
        conn.punkVal = cn_.Get();
        EXPECT_EQ(rs->Open(src, conn, ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdUnspecified), S_OK) << source;
        VariantClear(&src);
        return rs;
    }

    // A failed read comes back as the HRESULT in eight hex digits, so that a test can compare it
    // like a value, as with 80040E23 for a deleted record.
    static std::string Get(ado::_Recordset* rs, LONG field) {
        ComPtr<ado::Fields> fields;
        rs->get_Fields(fields.Receive());
        ComPtr<ado::Field> f;
        fields->get_Item(Long(field), f.Receive());
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = f->get_Value(&v);
        if (FAILED(hr)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hr));
            return buf;
        }
        std::string s = Text(v);
        VariantClear(&v);
        return s;
    }

    // Passes text whatever the field's type and leaves any conversion to put_Value. The change is
    // still pending on return: callers save it with Update or a move, or drop it with
    // CancelUpdate.
    static HRESULT Put(ado::_Recordset* rs, LONG field, const std::string& value) {
        ComPtr<ado::Fields> fields;
        rs->get_Fields(fields.Receive());
        ComPtr<ado::Field> f;
        fields->get_Item(Long(field), f.Receive());
        VARIANT v = Str(B(value));
        HRESULT hr = f->put_Value(v);
        VariantClear(&v);
        return hr;
    }

    // Still held when TearDown removes the scratch folder, since gtest destroys the fixture object
    // after that.
    ComPtr<ado::_Connection> cn_;
};

// A failed Open must return its code and also leave an entry in the connection's own Errors whose
// description contains the `named` text. A string without a Provider falls back to MSDASQL, so
// that is the name expected there.
TEST_F(AdoObjects, OpenFailuresAreDescribed) {
    struct Case {
        std::string text;
        HRESULT hr;
        std::string named;
    } cases[] = {
        {"Provider=Nope.1;Data Source=x", static_cast<HRESULT>(0x800A0E7A), "Nope.1"},
        {"Data Source=x", static_cast<HRESULT>(0x800A0E7A), "MSDASQL"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path("none.db"), E_FAIL, "none.db"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"open", static_cast<HRESULT>(0x800A0BB9), "malformed"},
    };
    // A new connection for each case, so that error 0 cannot be left over from the case before.
    for (const auto& c : cases) {
        ComPtr<ado::_Connection> cn;
        CoCreateInstance(ado::CLSID_Connection, nullptr, CLSCTX_INPROC_SERVER, ado::IID__Connection, cn.ReceiveVoid());
        BSTR text = B(c.text);
        EXPECT_EQ(cn->Open(text, nullptr, nullptr, 0), c.hr) << c.text;
        SysFreeString(text);
        ComPtr<ado::Errors> errors;
        cn->get_Errors(errors.Receive());
        ComPtr<ado::Error> e;
        ASSERT_EQ(errors->get_Item(Long(0), e.Receive()), S_OK) << c.text;
        BSTR d = nullptr;
        e->get_Description(&d);
        EXPECT_NE(U(d).find(c.named), std::string::npos) << U(d);
        SysFreeString(d);
    }
}

// Fields are read by their OLE DB position: 2 is the table name in both rowsets, while 3 is the
// table type in the first and the column name in the second.
TEST_F(AdoObjects, SchemaRowsetsInOleDbColumnOrder) {
    ComPtr<ado::_Recordset> tables;
    ASSERT_EQ(cn_->OpenSchema(ado::adSchemaTables, Missing(), Missing(), tables.Receive()), S_OK);
    std::string seen;
    for (VARIANT_BOOL eof = 0; tables->get_EOF(&eof), !eof; tables->MoveNext())
        seen += Get(tables.Get(), 3) + ":" + Get(tables.Get(), 2) + ";";
    // Ordered by type first and by name within a type.
    EXPECT_EQ(seen, "SYSTEM TABLE:MSysColumns;SYSTEM TABLE:MSysObjects;SYSTEM TABLE:MSysQueries;TABLE:T;VIEW:V;");
    ComPtr<ado::_Recordset> columns;
    ASSERT_EQ(cn_->OpenSchema(ado::adSchemaColumns, Missing(), Missing(), columns.Receive()), S_OK);
    seen.clear();
    // No restriction was passed, so rows of other tables are skipped here. Those of T must come in
    // the order of creation, not of the alphabet.
    for (VARIANT_BOOL eof = 0; columns->get_EOF(&eof), !eof; columns->MoveNext())
        if (Get(columns.Get(), 2) == "T") seen += Get(columns.Get(), 3) + ",";
    EXPECT_EQ(seen, "ID,Name,Note,Flag,Amount,Day,Ratio,");
}

// The steps build on one another: 3 rows, one added makes 4, one deleted makes 3 again. Moving or
// removing a step changes what the later ones expect.
TEST_F(AdoObjects, ClientCursorBehaviour) {
    ComPtr<ado::_Recordset> rs = OpenRs("T");
    LONG count = 0;
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 3);  // exact at once
    ComPtr<ado::Fields> fields;
    rs->get_Fields(fields.Receive());
    LONG expected[] = {ado::adInteger, ado::adVarWChar, ado::adLongVarWChar, ado::adBoolean, ado::adCurrency,
                       ado::adDate, ado::adDouble};
    for (LONG i = 0; i < 7; ++i) {
        ComPtr<ado::Field> f;
        fields->get_Item(Long(i), f.Receive());
        LONG type = 0;
        f->get_Type(&type);
        EXPECT_EQ(type, expected[i]) << i;
    }
    VARIANT mark;
    VariantInit(&mark);
    // On to the second row, b. Its bookmark is the position counted from one, as a double, and is
    // kept for the deletion further down.
    rs->MoveNext();
    ASSERT_EQ(rs->get_Bookmark(&mark), S_OK);
    EXPECT_EQ(mark.vt, VT_R8);
    EXPECT_EQ(mark.dblVal, 2.0);

    // The added record becomes current; moving off a changed one saves it.
    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    Put(rs.Get(), 1, "d");
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Get(rs.Get(), 1), "d");
    rs->MoveFirst();
    Put(rs.Get(), 1, "changed");
    rs->MoveNext();
    rs->MoveFirst();
    EXPECT_EQ(Get(rs.Get(), 1), "changed");
    // CancelUpdate drops just this pending edit; the text saved by the earlier move shows again.
    Put(rs.Get(), 1, "dropped");
    rs->CancelUpdate();
    EXPECT_EQ(Get(rs.Get(), 1), "changed");

    // A deleted record stays current until a move; its fields cannot be read.
    ASSERT_EQ(rs->put_Bookmark(mark), S_OK);
    ASSERT_EQ(rs->Delete(ado::adAffectCurrent), S_OK);
    EXPECT_EQ(Get(rs.Get(), 1), "80040E23");
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 3);
    // The last record is d, so the first MoveNext reaches the end and succeeds; the second starts
    // from the end and fails.
    rs->MoveLast();
    EXPECT_EQ(rs->MoveNext(), S_OK);
    EXPECT_EQ(rs->MoveNext(), static_cast<HRESULT>(0x800A0BCD));  // ADO's own: not in Errors
    rs->Close();
    EXPECT_EQ(rs->MoveFirst(), static_cast<HRESULT>(0x800A0E78));

    // Runs on the connection, not the closed recordset: one affected row shows that the move above
    // really wrote 'changed' to the table.
    VARIANT affected;
    VariantInit(&affected);
    BSTR sql = B("DELETE FROM T WHERE Name = 'changed'");
    ComPtr<ado::_Recordset> none;
    EXPECT_EQ(cn_->Execute(sql, &affected, 0, none.Receive()), S_OK);
    EXPECT_EQ(affected.lVal, 1);
    SysFreeString(sql);
    BSTR bad = B("SELECT * FROM Nowhere");
    EXPECT_EQ(cn_->Execute(bad, &affected, 0, none.Receive()), static_cast<HRESULT>(0x80040E37));
    SysFreeString(bad);
}

}  // namespace
