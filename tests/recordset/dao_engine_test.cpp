// What only the DAO engine does, on real database files, and on small fake
// DAO objects for the failures that real files cannot produce on demand. The
// scenarios every engine carries out are in engine_scenarios_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/com/comobject.h"
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/recordset.h"
#include "tests/recordset/engine_fixture.h"
#include "tests/recordset/test_support.h"

namespace {

using DaoEngine = EngineFixture;

// A database argument with ";" is a connect string only when no file of
// that name exists: a file name may hold ";".
TEST_F(DaoEngine, AFileNameMayHoldASemicolon) {
    // The fixture's file is moved, so from here on only the new name opens it.
    std::string odd = Path("a;b.db");
    ASSERT_EQ(rename(file_.c_str(), odd.c_str()), 0);
    Recordset rs(RS_ENGINE_DAO36);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(odd.c_str(), "Item");
    EXPECT_EQ(e->GetRecordCount(), 3);
    CString name;
    // The name comes back in connect-string form, with the prefix added, although Open was given a
    // bare path. That form can be handed to Open again even when the path holds a semicolon.
    e->GetDatabaseName(name);
    EXPECT_EQ(name, CString((";Database=" + odd).c_str()));
    CStringArray fields;
    e->GetSourceFieldNames("Empty", fields);  // reopens by that name
    EXPECT_EQ(fields.GetSize(), 1);
    e->Open((";Database=" + odd).c_str(), "Item");  // a connect string naming it
    EXPECT_TRUE(e->IsOpen());
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(Path("x;y.db").c_str(), ""); }), 3170);  // no such file: a connect string
}

// The file is shared by all three versions in turn, and each pass leaves one row with code V
// behind. The final count through the oldest version is therefore 3, which also shows that it
// reads rows written by the newer ones.
TEST_F(DaoEngine, EveryVersionWorksOnTheSameFile) {
    for (int type : {RS_ENGINE_DAO30, RS_ENGINE_DAO35, RS_ENGINE_DAO36}) {
        Recordset rs(type);
        RecordsetImpl* e = rs.m_pEngine;
        e->Open(file_.c_str(), "Item");
        COleVariant def;
        e->GetFieldDefaultValue("Code", def);
        EXPECT_EQ(CString::FromBstr(def.bstrVal), CString("abc")) << type;
        e->AddNew();
        e->SetFieldValue("Code", "V");
        e->Update();
    }
    Recordset rs(RS_ENGINE_DAO30);
    rs.m_pEngine->Open(file_.c_str(), "SELECT count(*) FROM Item WHERE Code = 'V'");
    LONG n = 0;
    rs.m_pEngine->GetFieldValue(0, n);
    EXPECT_EQ(n, 3);
}

// Each version's objects answer only their own interfaces.
TEST_F(DaoEngine, AnotherVersionsObjectsAreRefused) {
    // The owner has to stay open while its database and recordset are offered to the other engine,
    // because both pointers come from it.
    Recordset owner(RS_ENGINE_DAO36);
    owner.m_pEngine->Open(file_.c_str(), "Item");
    Recordset old(RS_ENGINE_DAO30);
    EXPECT_EQ(ErrorCodeOf([&] { old.m_pEngine->OpenOnDatabase(owner.m_pEngine->GetDatabaseDispatch(), ""); }),
              RSERR_BAD_PARAMETER);
    EXPECT_EQ(ErrorCodeOf([&] { old.m_pEngine->Attach(owner.m_pEngine->GetRecordsetDispatch()); }),
              RSERR_BAD_PARAMETER);
    // A refused object must leave nothing half bound, so the engine still has no database after
    // both attempts.
    EXPECT_EQ(old.m_pEngine->GetDatabaseDispatch(), nullptr);
}

// However the engine was bound, a DAO failure reaches the caller with DAO's
// own number and text: the objects a caller passes in and the engine's own
// DBEngine share one error list.
TEST_F(DaoEngine, EveryBindingReportsDaosOwnErrors) {
    // Two of the bindings below borrow this engine's database or recordset, so it is opened first
    // and outlives every engine made in the loop.
    Recordset owner(RS_ENGINE_DAO36);
    owner.m_pEngine->Open(file_.c_str(), "Item");
    struct Binding {
        const char* name;
        std::function<void(RecordsetImpl*)> bind;
    } bindings[] = {
        {"Open", [&](RecordsetImpl* e) { e->Open(file_.c_str(), "Item"); }},
        {"OpenOnDatabase", [&](RecordsetImpl* e) { e->OpenOnDatabase(owner.m_pEngine->GetDatabaseDispatch(), "Item"); }},
        {"Attach", [&](RecordsetImpl* e) { e->Attach(owner.m_pEngine->GetRecordsetDispatch()); }},
    };
    for (const auto& b : bindings) {
        Recordset rs(RS_ENGINE_DAO36);
        RecordsetImpl* e = rs.m_pEngine;
        b.bind(e);
        CString text;
        // The number alone could be matched by chance, so the text is checked too: it must name
        // the missing table, which only the error for this very statement does.
        EXPECT_EQ(ErrorCodeOf([&] { e->Execute("INSERT INTO Nowhere VALUES (1)", FALSE); }, &text), 3078) << b.name;
        EXPECT_NE(text.Find("'Nowhere'"), -1) << b.name << ": " << text.GetString();
        // From the last record the first MoveNext steps to the end without an error. Only the
        // second one, which starts from the end, fails with 3021.
        e->MoveLast();
        e->MoveNext();
        EXPECT_EQ(ErrorCodeOf([&] { e->MoveNext(); }, &text), 3021) << b.name;
        EXPECT_EQ(text, CString("No current record.")) << b.name;
        e->MoveFirst();
        // Attach takes a recordset that is already open and no source name, so it has no missing
        // source to report.
        if (std::string(b.name) != "Attach") {
            // A source the database lacks, opened through the caller's database.
            EXPECT_EQ(ErrorCodeOf([&] {
                          if (std::string(b.name) == "Open") e->Open(file_.c_str(), "Nowhere");
                          else e->OpenOnDatabase(owner.m_pEngine->GetDatabaseDispatch(), "Nowhere");
                      }, &text), 3078) << b.name;
            EXPECT_NE(text.Find("'Nowhere'"), -1) << b.name;
        }
    }
}

// ImportTable on a database the caller holds: the copy is one transaction
// of the workspace, so a failed copy keeps the destination's rows.
TEST_F(DaoEngine, ImportTableOnABorrowedDatabaseIsOneTransaction) {
    // For a text import the folder plays the part of the database and each file in it that of a
    // table. The code in bad.txt has ten characters, more than the Code field takes, which is what
    // makes its copy fail with 3163.
    mkdir(Path("in").c_str(), 0755);
    WriteFile(Path("in/items.txt"), "Code,Name,Qty\nX1,ex,10\nY2,why,20\n");
    WriteFile(Path("in/bad.txt"), "Code,Name,Qty\nZZZZZZZZZZ,too long,1\n");
    Recordset owner(RS_ENGINE_DAO36);
    // The empty source opens the database without naming a table, which is enough for lending it
    // out and for ImportTable.
    owner.m_pEngine->Open(file_.c_str(), "");
    Recordset rs(RS_ENGINE_DAO36);
    RecordsetImpl* e = rs.m_pEngine;
    e->OpenOnDatabase(owner.m_pEngine->GetDatabaseDispatch(), "");
    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { e->ImportTable(Path("in").c_str(), "bad.txt", "Item", FALSE); }, &text), 3163);
    EXPECT_NE(text.Find("too small"), -1) << text.GetString();
    // Counts through a separate engine opened on the file, not through the one that did the
    // import. With FALSE the old rows are replaced, so a deletion that was not undone would show
    // here as 0 instead of 3.
    Recordset count(RS_ENGINE_DAO36);
    count.m_pEngine->Open(file_.c_str(), "SELECT count(*) FROM Item");
    LONG n = 0;
    count.m_pEngine->GetFieldValue(0, n);
    EXPECT_EQ(n, 3);
    e->ImportTable(Path("in").c_str(), "items.txt", "Item", FALSE);
    // The count was computed when the query was opened, so it has to be run again to see the
    // import. The 3 old rows are gone and the 2 from items.txt remain.
    count.m_pEngine->Requery();
    count.m_pEngine->GetFieldValue(0, n);
    EXPECT_EQ(n, 2);
    // A table that does not exist has attributes 0, so this shows that the temporary link was
    // removed.
    EXPECT_EQ(e->GetTableAttributes(DaoRecordsetImpl::kImportLinkName), 0);
}

TEST_F(DaoEngine, SchemaOperations) {
    Recordset rs(RS_ENGINE_DAO36);
    RecordsetImpl* e = rs.m_pEngine;
    // The engine has not been opened yet, so each operation must be refused before it reaches a
    // database. The unary plus gives the lambdas a common function pointer type, which the loop's
    // list needs.
    for (auto op : {+[](RecordsetImpl* x) { CStringArray a; x->GetTableNames(a, TRUE); },
                    +[](RecordsetImpl* x) { x->Execute("DELETE FROM Item", FALSE); },
                    +[](RecordsetImpl* x) { x->RefreshLink("Item", ";Database=x", ""); },
                    +[](RecordsetImpl* x) { x->GetTableAttributes("Item"); },
                    +[](RecordsetImpl* x) { x->GetQuerySQL("q"); }})
        EXPECT_EQ(ErrorCodeOf([&] { op(e); }), RSERR_NOT_OPEN);
    e->Open(file_.c_str(), "");
    CStringArray all;
    e->GetTableNames(all, TRUE);
    EXPECT_EQ(all.GetSize(), 5);  // with the system tables
    e->GetTableNames(all, TRUE);
    EXPECT_EQ(all.GetSize(), 10);  // appended, not replaced

    e->Execute("CREATE TABLE Other (X LONG)", FALSE);
    // A failing statement must not disturb the open database: the table created just before is
    // still there to be renamed.
    EXPECT_EQ(ErrorCodeOf([&] { e->Execute("INSERT INTO Nowhere VALUES (1)", FALSE); }), 3078);
    e->RenameTable("Other", "Renamed");
    e->RenameTable("Missing", "Whatever");  // nothing happens
    EXPECT_EQ(e->GetTableAttributes("Missing"), 0);
    EXPECT_TRUE(e->GetTableConnect("Renamed").IsEmpty());
    e->DeleteTable("Renamed");
    // Unlike renaming a missing table, deleting one is an error.
    EXPECT_EQ(ErrorCodeOf([&] { e->DeleteTable("Renamed"); }), 3265);
    e->RefreshLink("Missing", ";Database=/nowhere.db", "");  // nothing happens, no error

    // The query's type follows its statement: 0 while it is a SELECT, 0x20 once SetQuerySQL has
    // made it a DELETE. The statement is only stored here and not run, so the rows of Item stay.
    AddQuery("Big", "SELECT * FROM Item WHERE Qty > 1");
    CStringArray queries;
    e->GetQueryNames(queries);
    ASSERT_EQ(queries.GetSize(), 1);
    EXPECT_EQ(e->GetQueryType("Big"), 0);
    e->SetQuerySQL("Big", "DELETE * FROM Item WHERE Qty > 100");
    EXPECT_EQ(e->GetQueryType("Big"), 0x20);
    EXPECT_EQ(e->GetQuerySQL("Big"), CString("DELETE * FROM Item WHERE Qty > 100"));
    e->RenameQuery("Big", "Purge");
    // Type 0 is also the answer for an existing SELECT query, so it cannot prove that the old name
    // is gone. The empty SQL text on the next line does.
    EXPECT_EQ(e->GetQueryType("Big"), 0);
    EXPECT_TRUE(e->GetQuerySQL("Big").IsEmpty());

    // In contrast to GetTableNames, this call replaces what the array held: the stale entry
    // disappears and exactly the 6 fields of Item are left.
    CStringArray fields;
    fields.Add("stale");
    e->GetSourceFieldNames("Item", fields);
    ASSERT_EQ(fields.GetSize(), 6);
    EXPECT_TRUE(e->IsOpen());  // reopened on the source

    // The variables start with values that an answer would overwrite. An index past the end of the
    // error list must leave them as they are and must not raise an error.
    LONG number = 1;
    CString a("a"), b("b"), c("c");
    LONG help = 1;
    e->GetError(99, &number, &a, &b, &c, &help);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(a, CString("a"));
}

// Runs ImportTable on a database the engine opened itself, first appending, then replacing, then
// failing at different stages. The row count is carried from step to step, so the order of the
// imports matters: 3 rows become 5, then 2, and stay at 2.
TEST_F(DaoEngine, ImportTableThroughAWorkLink) {
    mkdir(Path("in").c_str(), 0755);
    WriteFile(Path("in/items.txt"), "Code,Name,Qty\nX1,ex,10\nY2,why,20\n");
    WriteFile(Path("in/bad.txt"), "Code,Name,Qty\nZZZZZZZZZZ,too long,1\n");
    Recordset rs(RS_ENGINE_DAO36);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(file_.c_str(), "");
    // TRUE appends: the 3 rows already in Item and the 2 from the file make 5.
    e->ImportTable(Path("in").c_str(), "items.txt", "Item", TRUE);
    e->Open(file_.c_str(), "SELECT count(*) FROM Item");
    LONG n = 0;
    e->GetFieldValue(0, n);
    EXPECT_EQ(n, 5);
    // The same file, written with # in place of the dot, as the text driver spells table names.
    // FALSE replaces the 5 rows, which leaves 2.
    e->ImportTable(Path("in").c_str(), "items#txt", "Item", FALSE);
    e->Requery();
    e->GetFieldValue(0, n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(e->GetTableAttributes(DaoRecordsetImpl::kImportLinkName), 0);  // no work link remains

    // A failed copy keeps the destination's rows, and the work link goes.
    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { e->ImportTable(Path("in").c_str(), "bad.txt", "Item", FALSE); }, &text), 3163);
    // The engine is still bound to its count query after the failed import, so Requery works
    // without another Open.
    e->Requery();
    e->GetFieldValue(0, n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(e->GetTableAttributes(DaoRecordsetImpl::kImportLinkName), 0);

    // A destination name that could change the statement is refused first.
    for (const char* name : {"Item] ; DROP TABLE [Empty", "a.b", "", " lead"})
        EXPECT_EQ(ErrorCodeOf([&] { e->ImportTable(Path("in").c_str(), "items.txt", name, TRUE); }),
                  RSERR_BAD_PARAMETER) << name;
    // Item and Empty are both still listed, so the DROP hidden in the first name never ran, and no
    // refused import left a link behind.
    CStringArray tables;
    e->GetTableNames(tables, FALSE);
    EXPECT_EQ(tables.GetSize(), 2);

    // A work link that already exists: the error passes, nothing is run.
    e->AttachTextTable(Path("in").c_str(), "items.txt", DaoRecordsetImpl::kImportLinkName);
    EXPECT_EQ(ErrorCodeOf([&] { e->ImportTable(Path("in").c_str(), "items.txt", "Item", FALSE); }), 3010);
    e->Requery();
    e->GetFieldValue(0, n);
    EXPECT_EQ(n, 2);
    // ImportTable removes only a link it created itself. This one was there before the call, so it
    // must survive the failure with its connect text unchanged.
    EXPECT_EQ(e->GetTableConnect(DaoRecordsetImpl::kImportLinkName), CString(("TEXT; Database=" + Path("in")).c_str()));
}

// ---- fakes for failures that real objects cannot show on demand ---------

// A record source whose Fields fail at position k and whose Requery fails.
class FakeRecordset : public dao::Recordset, public RefCounted {
public:
    // Claims 5 fields through its count but serves only the positions below failAt, as a
    // collection that breaks down while it is being read.
    class FakeFields : public dao::Fields, public RefCounted {
    public:
        explicit FakeFields(short failAt) : failAt_(failAt) {}
        HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
        COM_REFCOUNT_MEMBERS
        COM_NO_LATE_BINDING
        HRESULT get_Count(short* c) override { return *c = 5, S_OK; }
        // Defined after FakeField, because the body creates fields and needs the complete type.
        HRESULT get_Item(VARIANT, dao::Field** pp) override;

    private:
        short failAt_;
        short served_ = 0;
    };

    // The engine takes an attached object only if it answers the interface of the engine's DAO
    // version. Without IID_Recordset35 in this list, Attach would be refused and the test would
    // never reach the fields.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return AnswerInterface<dao::Recordset>(this, riid, ppv,
                                               {&IID_IUnknown, &IID_IDispatch, &dao::IID_Recordset35});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = nullptr, S_OK; }
    // With 2 as the failing position, F0 and F1 can be read and the third request fails. Each call
    // creates a new collection, whose first reference passes to the caller.
    HRESULT get_Fields(dao::Fields** pp) override { return *pp = new FakeFields(2), S_OK; }
    HRESULT get_Parent(dao::Database** pp) override { return *pp = nullptr, S_OK; }
    // Neither end is reported, so the recordset appears to stand on a record, and the failure of
    // MoveNext does not come from a visible end of data.
    HRESULT get_BOF(VARIANT_BOOL* p) override { return *p = 0, S_OK; }
    HRESULT get_EOF(VARIANT_BOOL* p) override { return *p = 0, S_OK; }
    HRESULT get_RecordCount(LONG* p) override { return *p = 0, S_OK; }
    HRESULT get_EditMode(short* p) override { return *p = 0, S_OK; }
    HRESULT get_Bookmark(SAFEARRAY** p) override { return *p = nullptr, E_FAIL; }
    HRESULT put_Bookmark(SAFEARRAY**) override { return E_FAIL; }
    HRESULT get_LastModified(SAFEARRAY** p) override { return *p = nullptr, S_OK; }
    HRESULT MoveFirst() override { return S_OK; }
    HRESULT MoveLast() override { return S_OK; }
    HRESULT MoveNext() override { return dao::JetHResult(3021); }
    HRESULT MovePrevious() override { return S_OK; }
    HRESULT AddNew() override { return S_OK; }
    HRESULT Edit() override { return S_OK; }
    HRESULT Update() override { return S_OK; }
    HRESULT CancelUpdate() override { return S_OK; }
    HRESULT Delete() override { return S_OK; }
    // JetHResult wraps a DAO error number in a failing HRESULT, the shape in which real DAO
    // objects report their errors.
    HRESULT Requery(VARIANT) override { return dao::JetHResult(3219); }
    HRESULT Close() override {
        ++closes;
        return S_OK;
    }
    // Counts the calls of Close, so that a test can tell a recordset that was closed from one that
    // was merely released.
    int closes = 0;
};

// A field whose position decides only its name; type, size and the other answers are the same for
// every instance.
class FakeField : public dao::Field, public RefCounted {
public:
    explicit FakeField(short i) : i_(i) {}
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override {
        *p = SysAllocString(i_ == 0 ? u"F0" : u"F1");
        return S_OK;
    }
    HRESULT get_Type(short* p) override { return *p = 10, S_OK; }
    HRESULT get_Size(LONG* p) override { return *p = 4, S_OK; }
    HRESULT get_Attributes(LONG* p) override { return *p = 0, S_OK; }
    HRESULT get_Value(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT put_Value(VARIANT) override { return S_OK; }
    HRESULT get_DefaultValue(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT get_DefaultValue30(BSTR* p) override { return *p = nullptr, S_OK; }
    HRESULT get_Required(VARIANT_BOOL* p) override { return *p = VARIANT_FALSE, S_OK; }

private:
    short i_;
};

// Reads the position straight from lVal, so fields must be requested by number and not by name.
// The array below holds two fields, so failAt must not be more than 2; position 2 is then already
// answered with error 3265.
HRESULT FakeRecordset::FakeFields::get_Item(VARIANT item, dao::Field** pp) {
    *pp = nullptr;
    if (item.lVal >= failAt_) return dao::JetHResult(3265);
    // The collection keeps its fields alive, as DAO's does.
    static ComPtr<dao::Field> kept[2] = {ComPtr<dao::Field>::Adopt(new FakeField(0)),
                                         ComPtr<dao::Field>::Adopt(new FakeField(1))};
    *pp = kept[item.lVal].Get();
    (*pp)->AddRef();
    ++served_;
    return S_OK;
}

TEST_F(DaoEngine, AFieldsCollectionFailingAtKGivesKFields) {
    Recordset rs(RS_ENGINE_DAO36);
    // The test keeps the reference it gets from new and gives it back at the end. The object
    // therefore survives the engine's Close, and its counter can still be read.
    FakeRecordset* fake = new FakeRecordset;
    rs.m_pEngine->Attach(fake);
    // The engine reports the fields it managed to read, 2, and not the 5 that the collection
    // claims. The lookup by name works on those two.
    EXPECT_EQ(rs.m_pEngine->GetFieldCount(), 2);
    EXPECT_EQ(rs.m_pEngine->GetFieldIndex("F1"), 1);
    // A failing Requery reports DAO's error and leaves the engine bound.
    EXPECT_NE(ErrorCodeOf([&] { rs.m_pEngine->Requery(); }), 0);
    EXPECT_TRUE(rs.m_pEngine->IsOpen());
    // The engine is still usable after the failed Requery: the call reaches the recordset and
    // brings back its error.
    EXPECT_NE(ErrorCodeOf([&] { rs.m_pEngine->MoveNext(); }), 0);
    rs.m_pEngine->Close();
    EXPECT_EQ(fake->closes, 0);  // attached: released, not closed
    fake->Release();
}

TEST_F(DaoEngine, AMissingErrorsCollectionStillGivesAnException) {
    // A DBEngine without an Errors collection, installed as DAO 3.6.
    class NoErrorsEngine : public dao::_DBEngine, public RefCounted {
    public:
        // Answers the DBEngine interface that the DAO 3.6 engine asks for, so creating the object
        // succeeds and the failure comes later, from OpenDatabase.
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return AnswerInterface<dao::_DBEngine>(this, riid, ppv, {&IID_IUnknown, &dao::IID_DBEngine35});
        }
        COM_REFCOUNT_MEMBERS
        COM_NO_LATE_BINDING
        HRESULT get_Version(BSTR* p) override { return *p = nullptr, S_OK; }
        HRESULT get_Errors(dao::Errors** pp) override { return *pp = nullptr, E_FAIL; }
        // Fails without leaving any detail. The engine then turns to the Errors collection, which
        // fails as well, so there is neither a number nor a text to pass on.
        HRESULT OpenDatabase(BSTR, VARIANT, VARIANT, VARIANT, dao::Database** pp) override {
            return *pp = nullptr, E_FAIL;
        }
        HRESULT CreateDatabase(BSTR, BSTR, VARIANT, dao::Database** pp) override { return *pp = nullptr, E_FAIL; }
        HRESULT BeginTrans() override { return E_FAIL; }
        HRESULT CommitTrans(LONG) override { return E_FAIL; }
        HRESULT Rollback() override { return E_FAIL; }
    };
    // Class factories deal in IUnknown pointers; going through _DBEngine first states which base
    // the pointer is taken from.
    auto create = [] { return static_cast<IUnknown*>(static_cast<dao::_DBEngine*>(new NoErrorsEngine)); };
    auto* f = new FunctionClassFactory<decltype(create)>(create);
    CoRegisterInprocClass(dao::CLSID_DBEngine36, f);
    f->Release();
    // Made after the class has been registered, so the DBEngine it works with is the one above and
    // not the real one.
    Recordset rs(RS_ENGINE_DAO36);
    // With no DAO error to read, the engine raises its own code, so the caller still gets an
    // exception instead of a silent failure.
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->Open(file_.c_str(), ""); }), RSERR_NO_ERROR_TEXT);
    // Asking for the number of errors must not fail just because the collection is missing; it
    // counts as empty.
    EXPECT_EQ(rs.m_pEngine->GetErrorCount(), 0);
    EXPECT_EQ(rs.m_pEngine->GetDatabaseDispatch(), nullptr);
    // The registration applies to the whole process, so the real DAO classes are put back here.
    // Otherwise later tests would be given the failing DBEngine.
    dao::UninstallDao();
    dao::InstallDao();
}

}  // namespace
