// The ADO engine on real database files through the Jet provider, and on
// small fakes for what the real objects cannot show on demand.
#include <climits>

#include "platform/ado/ado_install.h"
#include "platform/ado/adoint.h"
#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/recordset.h"
#include "tests/platform/dao_fixture.h"
#include "tests/recordset/test_support.h"

namespace {

class AdoEngine : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        ado::InstallAdo();
        ComPtr<dao::Database> db = Create("t.db");
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Item (Code TEXT(5), Name TEXT(20), Qty LONG, Done YESNO, Price CURRENCY)"), S_OK);
        for (const char* row : {"('A1', 'one', 1, True, 1.5)", "('B2', NULL, 2, False, 2)", "('C3', 'three', 3, False, 3.25)"})
            ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO Item VALUES ") + row), S_OK);
        ComPtr<dao::QueryDef> q;
        BSTR n = B("Big"), s = B("SELECT * FROM Item WHERE Qty > 1");
        db->CreateQueryDef(Str(n), Str(s), q.Receive());
        SysFreeString(n);
        SysFreeString(s);
        db->Close();
        cs_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path("t.db");
    }
    std::string cs_;
};

std::string AllRows(RecordsetImpl* e) {
    std::string out;
    e->MoveFirst();
    while (!e->IsEOF()) {
        CString line;
        e->GetRecordText(line, "", "|", ";", -1, -1, TRUE);
        out += line.Str();
        e->MoveNext();
    }
    return out;
}

TEST_F(AdoEngine, SeesWhatDaoSees) {
    Recordset a(RS_ENGINE_ADO), d(RS_ENGINE_DAO36);
    a.m_pEngine->Open(cs_.c_str(), "Item");
    d.m_pEngine->Open(Path("t.db").c_str(), "Item");
    EXPECT_EQ(AllRows(a.m_pEngine), AllRows(d.m_pEngine));
    EXPECT_EQ(a.m_pEngine->GetEngineVersion(), CString("2.0"));
    EXPECT_EQ(a.m_pEngine->GetFieldType("Code"), 202);
    EXPECT_EQ(a.m_pEngine->GetFieldType("Done"), 11);
    EXPECT_EQ(a.m_pEngine->GetFieldSize("Code"), 5);
    a.m_pEngine->Open(cs_.c_str(), "Big");
    EXPECT_EQ(a.m_pEngine->GetRecordCount(), 2);
    a.m_pEngine->Open(cs_.c_str(), "SELECT Code FROM Item WHERE Qty = 3");
    CString code;
    a.m_pEngine->GetFieldValue(0, code);
    EXPECT_EQ(code, CString("C3"));
}

TEST_F(AdoEngine, NavigationValuesAndEditing) {
    Recordset rs(RS_ENGINE_ADO);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(cs_.c_str(), "Item");
    e->MoveNext();
    EXPECT_EQ(e->GetRecordCount(), 3);
    CString code;
    e->GetFieldValue("Code", code);
    EXPECT_EQ(code, CString("B2"));  // the count did not move
    double mark = 0;
    e->GetBookmarkValue(&mark);
    EXPECT_EQ(mark, 2.0);
    e->MoveFirst();
    e->SetBookmarkValue(&mark);
    e->GetFieldValue("Code", code);
    EXPECT_EQ(code, CString("B2"));
    VARIANT r8, ref;
    VariantInit(&r8);
    r8.vt = VT_R8;
    r8.dblVal = 7;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &r8;
    e->BookmarkToValue(&ref, &mark);
    EXPECT_EQ(mark, 7.0);

    CString name("x");
    e->GetFieldValue("Name", name);
    EXPECT_TRUE(name.IsEmpty());
    LONG l;
    EXPECT_EQ(ErrorCodeOf([&] { e->GetFieldValue("Name", l); }), RSERR_CONVERSION);

    COleVariant null;
    null.vt = VT_NULL;
    e->Edit();  // nothing to do on ADO
    e->SetFieldValue("Done", null);
    e->SetFieldValue("Name", null);
    e->Update();
    COleVariant v;
    e->GetFieldValue("Done", v);
    EXPECT_EQ(v.vt, VT_BOOL);
    e->GetFieldDefaultValue("Code", v);
    EXPECT_EQ(v.vt, VT_NULL);

    EXPECT_EQ(e->FindRecord("Code", COleVariant("C3")), 2);
    EXPECT_EQ(e->FindRecord("Code", null), -1);
    e->GetFieldValue("Code", code);
    EXPECT_EQ(code, CString("C3"));
    EXPECT_EQ(e->FindRecord("Code", COleVariant("zz")), -1);
    EXPECT_TRUE(e->IsEOF());

    e->AddNew();
    e->SetFieldValue("Code", "D4");
    e->Update();
    e->GetFieldValue("Code", code);
    EXPECT_EQ(code, CString("D4"));  // the new record is current
    e->Delete();
    e->Requery();
    EXPECT_EQ(e->GetRecordCount(), 3);
}

// A field index out of range is refused as on the DAO engine, by every
// read and write by position, during an edit too.
TEST_F(AdoEngine, AFieldIndexOutOfRangeIsRefusedByEveryOperation) {
    Recordset rs(RS_ENGINE_ADO);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(cs_.c_str(), "Item");
    e->Edit();
    for (int n : {-1, e->GetFieldCount(), INT_MAX, INT_MIN})
        EXPECT_EQ(ByPositionErrors(e, n), std::vector<LONG>(11, RSERR_BAD_PARAMETER)) << n;
}

TEST_F(AdoEngine, ConnectionOnlyListingsAndErrors) {
    Recordset rs(RS_ENGINE_ADO);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(cs_.c_str(), "");
    EXPECT_FALSE(e->IsOpen());
    CString name;
    e->GetSourceName(name);
    EXPECT_TRUE(name.IsEmpty());
    e->GetDatabaseName(name);
    EXPECT_NE(name.Find("Data Source="), -1);
    CStringArray tables, queries, fields;
    e->GetTableNames(tables, TRUE);
    ASSERT_EQ(tables.GetSize(), 1);
    EXPECT_EQ(tables[0], CString("Item"));
    e->GetQueryNames(queries);
    e->GetQueryNames(queries);
    EXPECT_EQ(queries.GetSize(), 2);
    e->GetSourceFieldNames("Item", fields);
    EXPECT_EQ(fields.GetSize(), 5);
    e->GetSourceFieldNames("item", fields);  // names compare with their letter case
    EXPECT_EQ(fields.GetSize(), 5);
    e->Execute("UPDATE Item SET Qty = 0", TRUE);
    e->Execute("SELECT * FROM Item", FALSE);  // rows are discarded
    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { e->Execute("DELETE FROM Nowhere", FALSE); }, &text), static_cast<LONG>(0x80040E37));
    EXPECT_NE(text.Find("Nowhere"), -1);
    LONG n = 1;
    CString a("a"), b("b"), c("c");
    e->GetError(5, &n, &a, &b, &c, &n);
    EXPECT_EQ(a, CString("a"));
    // The operations that only DAO carries out answer nothing.
    e->RefreshLink("Item", ";Database=x", "");
    EXPECT_EQ(e->GetTableAttributes("Item"), 0);
    EXPECT_TRUE(e->GetQuerySQL("Big").IsEmpty());
    e->Close();
    e->Close();
    tables.RemoveAll();
    e->GetTableNames(tables, FALSE);
    EXPECT_EQ(tables.GetSize(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { e->Execute("DELETE FROM Item", FALSE); }), RSERR_NOT_OPEN);
    e->ImportTable("x", "y", "z", FALSE);
    e->Edit();
}

TEST_F(AdoEngine, BindingFailuresAndSharedObjects) {
    Recordset rs(RS_ENGINE_ADO);
    RecordsetImpl* e = rs.m_pEngine;
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(cs_.c_str(), nullptr); }), RSERR_BAD_PARAMETER);
    EXPECT_EQ(ErrorCodeOf([&] { e->Open("", ""); }), RSERR_BAD_PARAMETER);
    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path("no.db")).c_str(), ""); }, &text),
              static_cast<LONG>(E_FAIL));
    EXPECT_NE(text.Find("no.db"), -1);
    EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(cs_.c_str(), "Nowhere"); }), static_cast<LONG>(0x80040E37));
    EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);

    e->Open(cs_.c_str(), "");
    Recordset guest(RS_ENGINE_ADO);
    guest.m_pEngine->OpenOnDatabase(e->GetDatabaseDispatch(), "Item");
    EXPECT_TRUE(guest.m_pEngine->IsOpen());
    Recordset attached(RS_ENGINE_ADO);
    attached.m_pEngine->Attach(guest.m_pEngine->GetRecordsetDispatch());
    EXPECT_EQ(attached.m_pEngine->GetFieldCount(), 5);
    EXPECT_NE(attached.m_pEngine->GetDatabaseDispatch(), nullptr);
    attached.m_pEngine->Close();
    guest.m_pEngine->Close();
    CStringArray tables;
    e->GetTableNames(tables, FALSE);  // the connection is still open
    EXPECT_EQ(tables.GetSize(), 1);
    Recordset dao(RS_ENGINE_DAO36);
    dao.m_pEngine->Open(Path("t.db").c_str(), "");
    EXPECT_EQ(ErrorCodeOf([&] { e->OpenOnDatabase(dao.m_pEngine->GetDatabaseDispatch(), ""); }), RSERR_BAD_PARAMETER);
}

// A recordset without a connection, and a provider without schema rowsets.
class Detached : public ado::_Recordset, public RefCounted {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == ado::IID__Recordset) {
            *ppv = static_cast<ado::_Recordset*>(this);
            AddRef();
            return S_OK;
        }
        return *ppv = nullptr, E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    class NoFields : public ado::Fields, public RefCounted {
    public:
        HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
        COM_REFCOUNT_MEMBERS
        COM_NO_LATE_BINDING
        HRESULT get_Count(LONG* c) override { return *c = 0, S_OK; }
        HRESULT get_Item(VARIANT, ado::Field** pp) override { return *pp = nullptr, E_FAIL; }
    };
    HRESULT get_CursorLocation(LONG* p) override { return *p = 3, S_OK; }
    HRESULT put_CursorLocation(LONG) override { return S_OK; }
    HRESULT get_CacheSize(LONG* p) override { return *p = 1, S_OK; }
    HRESULT put_CacheSize(LONG) override { return S_OK; }
    HRESULT get_CursorType(LONG* p) override { return *p = 3, S_OK; }
    HRESULT get_LockType(LONG* p) override { return *p = 3, S_OK; }
    HRESULT get_State(LONG* p) override { return *p = 1, S_OK; }
    HRESULT Open(VARIANT, VARIANT, LONG, LONG, LONG) override { return E_FAIL; }
    HRESULT Close() override { return ++closes, S_OK; }
    HRESULT Requery(LONG) override { return E_FAIL; }
    HRESULT get_ActiveConnection(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT get_Source(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT get_Fields(ado::Fields** pp) override { return *pp = new NoFields, S_OK; }
    HRESULT get_BOF(VARIANT_BOOL* p) override { return *p = -1, S_OK; }
    HRESULT get_EOF(VARIANT_BOOL* p) override { return *p = -1, S_OK; }
    HRESULT get_RecordCount(LONG* p) override { return *p = 0, S_OK; }
    HRESULT get_EditMode(LONG* p) override { return *p = 0, S_OK; }
    HRESULT get_Bookmark(VARIANT* p) override { return VariantInit(p), E_FAIL; }
    HRESULT put_Bookmark(VARIANT) override { return E_FAIL; }
    HRESULT MoveFirst() override { return E_FAIL; }
    HRESULT MoveLast() override { return E_FAIL; }
    HRESULT MoveNext() override { return E_FAIL; }
    HRESULT MovePrevious() override { return E_FAIL; }
    HRESULT AddNew(VARIANT, VARIANT) override { return E_FAIL; }
    HRESULT Update(VARIANT, VARIANT) override { return E_FAIL; }
    HRESULT CancelUpdate() override { return E_FAIL; }
    HRESULT Delete(LONG) override { return E_FAIL; }
    int closes = 0;
};

TEST_F(AdoEngine, ARecordsetWithoutAConnection) {
    Detached* fake = new Detached;
    Recordset rs(RS_ENGINE_ADO);
    rs.m_pEngine->Attach(fake);
    EXPECT_TRUE(rs.m_pEngine->IsOpen());
    EXPECT_EQ(rs.m_pEngine->GetFieldCount(), 0);
    EXPECT_EQ(rs.m_pEngine->GetDatabaseDispatch(), nullptr);
    CString name("x");
    rs.m_pEngine->GetDatabaseName(name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(rs.m_pEngine->GetErrorCount(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->MoveFirst(); }), RSERR_NO_ERROR_TEXT);
    rs.m_pEngine->Close();
    EXPECT_EQ(fake->closes, 0);
    fake->Release();
}

TEST_F(AdoEngine, AProviderWithoutSchemaRowsets) {
    class NoSchema : public ado::_Connection, public RefCounted {
    public:
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown || riid == IID_IDispatch || riid == ado::IID__Connection) {
                *ppv = static_cast<ado::_Connection*>(this);
                AddRef();
                return S_OK;
            }
            return *ppv = nullptr, E_NOINTERFACE;
        }
        COM_REFCOUNT_MEMBERS
        COM_NO_LATE_BINDING
        class NoErrors : public ado::Errors, public RefCounted {
        public:
            HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
            COM_REFCOUNT_MEMBERS
            COM_NO_LATE_BINDING
            HRESULT get_Count(LONG* c) override { return *c = 0, S_OK; }
            HRESULT get_Item(VARIANT, ado::Error** pp) override { return *pp = nullptr, E_FAIL; }
            HRESULT Clear() override { return S_OK; }
        };
        HRESULT get_ConnectionString(BSTR* p) override { return *p = nullptr, S_OK; }
        HRESULT put_ConnectionString(BSTR) override { return S_OK; }
        HRESULT get_State(LONG* p) override { return *p = 1, S_OK; }
        HRESULT get_Errors(ado::Errors** pp) override { return *pp = new NoErrors, S_OK; }
        HRESULT Open(BSTR, BSTR, BSTR, LONG) override { return S_OK; }
        HRESULT Close() override { return S_OK; }
        HRESULT Execute(BSTR, VARIANT*, LONG, ado::_Recordset** pp) override { return *pp = nullptr, S_OK; }
        HRESULT OpenSchema(LONG, VARIANT, VARIANT, ado::_Recordset** pp) override { return *pp = nullptr, E_FAIL; }
        HRESULT BeginTrans(LONG*) override { return S_OK; }
        HRESULT CommitTrans() override { return S_OK; }
        HRESULT RollbackTrans() override { return S_OK; }
    };
    NoSchema* cn = new NoSchema;
    Recordset rs(RS_ENGINE_ADO);
    rs.m_pEngine->OpenOnDatabase(cn, "");
    CStringArray names;
    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->GetTableNames(names, FALSE); }, &text), RSERR_NO_SCHEMA);
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->GetSourceFieldNames("x", names); }), RSERR_NO_SCHEMA);
    rs.m_pEngine->Close();
    cn->Release();
}

}  // namespace
