// What only the ADO engine does, on real database files through the Jet
// provider, and on small fakes for what the real objects cannot show on
// demand. The scenarios every engine carries out are in
// engine_scenarios_test.cpp.
#include "platform/ado/adoint.h"
#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/recordset.h"
#include "tests/recordset/engine_fixture.h"
#include "tests/recordset/test_support.h"

namespace {

// Adds to the shared engine fixture a stored query named Big and a connection string for the test
// database, which the tests pass to the ADO engine where the DAO engine takes a file path.
class AdoEngine : public EngineFixture {
protected:
    void SetUp() override {
        // The base setup has to run first, because the query and the connection string below are
        // built on the database it prepares.
        EngineFixture::SetUp();
        AddQuery("Big", "SELECT * FROM Item WHERE Qty > 1");
        cs_ = Connection(file_);
    }
    std::string cs_;
};

// Walks from the first record to the end and joins the text of each one, so a single string
// comparison catches a difference in row count, order or content. The cursor is moved and left at
// the end of the recordset.
std::string AllRows(RecordsetImpl* e) {
    std::string out;
    e->MoveFirst();
    while (!e->IsEOF()) {
        // Declared inside the loop so that each record starts from an empty string and nothing of
        // the previous one is carried over.
        CString line;
        e->GetRecordText(line, "", "|", ";", -1, -1, TRUE);
        out += line.Str();
        e->MoveNext();
    }
    return out;
}

// The DAO engine reads the same table and serves as the reference for the rows. The checks after
// that pin down what is particular to ADO, such as its own field type codes.
TEST_F(AdoEngine, SeesWhatDaoSees) {
    Recordset a(RS_ENGINE_ADO), d(RS_ENGINE_DAO36);
    a.m_pEngine->Open(cs_.c_str(), "Item");
    d.m_pEngine->Open(Path("t.db").c_str(), "Item");
    EXPECT_EQ(AllRows(a.m_pEngine), AllRows(d.m_pEngine));
    EXPECT_EQ(a.m_pEngine->GetEngineVersion(), CString("2.0"));
    EXPECT_EQ(a.m_pEngine->GetFieldType("Code"), 202);
    EXPECT_EQ(a.m_pEngine->GetFieldType("Done"), 11);
    EXPECT_EQ(a.m_pEngine->GetFieldSize("Code"), 5);
    // The engine is opened again without a Close in between, so Open has to replace the previous
    // source. Big keeps the items with Qty above 1, of which the test data holds two.
    a.m_pEngine->Open(cs_.c_str(), "Big");
    EXPECT_EQ(a.m_pEngine->GetRecordCount(), 2);
    a.m_pEngine->Open(cs_.c_str(), "SELECT Code FROM Item WHERE Qty = 3");
    CString code;
    // No move comes before this read: Open leaves the cursor on the first record, and index 0 is
    // the query's only column.
    a.m_pEngine->GetFieldValue(0, code);
    EXPECT_EQ(code, CString("C3"));
}

// ADO's bookmark is the record's position, a double (VT_R8), also when
// passed by reference.
TEST_F(AdoEngine, ABookmarkIsTheRecordsPosition) {
    Recordset rs(RS_ENGINE_ADO);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(cs_.c_str(), "Item");
    e->MoveNext();
    double mark = 0;
    e->GetBookmarkValue(&mark);
    // Positions count from one: Open stands on record 1, and one MoveNext gives 2.
    EXPECT_EQ(mark, 2.0);
    VARIANT r8, ref;
    VariantInit(&r8);
    r8.vt = VT_R8;
    r8.dblVal = 7;
    VariantInit(&ref);
    // The outer variant holds only a pointer to r8, so the conversion must follow it to reach the
    // 7. Neither variant owns memory, so nothing needs clearing, but r8 must outlive ref.
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &r8;
    e->BookmarkToValue(&ref, &mark);
    EXPECT_EQ(mark, 7.0);
}

// Takes the engine through two stages: connected but with no recordset open, where field names can
// still be listed, and then closed, where the calls must return quietly.
TEST_F(AdoEngine, ConnectionOnlyListings) {
    Recordset rs(RS_ENGINE_ADO);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(cs_.c_str(), "");
    CStringArray fields;
    e->GetSourceFieldNames("Item", fields);
    EXPECT_EQ(fields.GetSize(), 6);
    // The array still holds the six names from the call above. A match that appended would make it
    // 12, and emptying it without finding a match would make it 0.
    e->GetSourceFieldNames("item", fields);  // names compare with their letter case
    EXPECT_EQ(fields.GetSize(), 6);
    EXPECT_FALSE(e->IsOpen());  // the listing reads the schema, not the source
    // The operations that only DAO carries out answer nothing.
    e->RefreshLink("Item", ";Database=x", "");
    EXPECT_EQ(e->GetTableAttributes("Item"), 0);
    // Big does exist in the database, so the empty answer comes from the engine and not from an
    // unknown name.
    EXPECT_TRUE(e->GetQuerySQL("Big").IsEmpty());
    e->Close();
    CStringArray tables;
    e->GetTableNames(tables, FALSE);  // without a connection: nothing, no error
    EXPECT_EQ(tables.GetSize(), 0);
    // These two calls have no expectation of their own; they pass by returning without an error.
    e->ImportTable("x", "y", "z", FALSE);
    e->Edit();
}

// A recordset without a connection, and a provider without schema rowsets.
class Detached : public ado::_Recordset, public RefCounted {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return AnswerInterface<ado::_Recordset>(this, riid, ppv,
                                                {&IID_IUnknown, &IID_IDispatch, &ado::IID__Recordset});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    class NoFields : public ado::Fields, public RefCounted {
    public:
        // The comma form sets the out parameter first and then returns the code after it. COM
        // requires a null pointer when QueryInterface fails.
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
    // 1 is ADO's open state, which is why the test finds the recordset open straight after Attach.
    HRESULT get_State(LONG* p) override { return *p = 1, S_OK; }
    HRESULT Open(VARIANT, VARIANT, LONG, LONG, LONG) override { return E_FAIL; }
    HRESULT Close() override { return ++closes, S_OK; }
    HRESULT Requery(LONG) override { return E_FAIL; }
    // Succeeds but hands back an empty variant, so the engine must look at the variant's type and
    // not only at the result code to learn that there is no connection.
    HRESULT get_ActiveConnection(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT get_Source(VARIANT* p) override { return VariantInit(p), S_OK; }
    // Each call creates a new object whose reference passes to the caller, as usual for COM out
    // parameters.
    HRESULT get_Fields(ado::Fields** pp) override { return *pp = new NoFields, S_OK; }
    // Together with get_EOF this describes an empty recordset, where ADO reports both ends as true
    // (-1), in keeping with the record count of 0.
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
    // Counts the calls to Close, so the test can tell whether the engine closed a recordset it was
    // only given.
    int closes = 0;
};

TEST_F(AdoEngine, ARecordsetWithoutAConnection) {
    // The test keeps the reference from new until its last line, so closes can still be read after
    // the engine has let go of the object.
    Detached* fake = new Detached;
    Recordset rs(RS_ENGINE_ADO);
    rs.m_pEngine->Attach(fake);
    EXPECT_TRUE(rs.m_pEngine->IsOpen());
    EXPECT_EQ(rs.m_pEngine->GetFieldCount(), 0);
    EXPECT_EQ(rs.m_pEngine->GetDatabaseDispatch(), nullptr);
    // Starts non-empty, so the check below proves that GetDatabaseName cleared it.
    CString name("x");
    rs.m_pEngine->GetDatabaseName(name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(rs.m_pEngine->GetErrorCount(), 0);
    // The fake's MoveFirst fails, and without a connection there is no ADO error collection to
    // take a message from, hence this code.
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->MoveFirst(); }), RSERR_NO_ERROR_TEXT);
    rs.m_pEngine->Close();
    // An attached recordset belongs to whoever supplied it: the engine's Close lets go of it
    // without closing it.
    EXPECT_EQ(fake->closes, 0);
    fake->Release();
}

// The connection counts as open, yet its schema cannot be read. Both listings, of tables and of a
// source's fields, must report that as RSERR_NO_SCHEMA instead of returning an empty list.
TEST_F(AdoEngine, AProviderWithoutSchemaRowsets) {
    class NoSchema : public ado::_Connection, public RefCounted {
    public:
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return AnswerInterface<ado::_Connection>(this, riid, ppv,
                                                     {&IID_IUnknown, &IID_IDispatch, &ado::IID__Connection});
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
        // A null BSTR is COM's usual form of an empty string, so this is a valid answer.
        HRESULT get_ConnectionString(BSTR* p) override { return *p = nullptr, S_OK; }
        HRESULT put_ConnectionString(BSTR) override { return S_OK; }
        HRESULT get_State(LONG* p) override { return *p = 1, S_OK; }
        HRESULT get_Errors(ado::Errors** pp) override { return *pp = new NoErrors, S_OK; }
        HRESULT Open(BSTR, BSTR, BSTR, LONG) override { return S_OK; }
        HRESULT Close() override { return S_OK; }
        HRESULT Execute(BSTR, VARIANT*, LONG, ado::_Recordset** pp) override { return *pp = nullptr, S_OK; }
        // The connection's other ADO members report success, so the error the test expects can
        // only stem from this failure.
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
    // Gives up the test's own reference, after Close has ended the engine's use of the connection.
    cn->Release();
}

}  // namespace
