// The scenarios that every engine must carry out, run over the DAO engine
// and the ADO engine on the same database file. What only one engine does
// is tested in its own file (dao_engine_test.cpp, ado_engine_test.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "recordset/recordset.h"
#include "tests/recordset/engine_fixture.h"
#include "tests/recordset/test_support.h"

namespace {

// An engine, and where it differs from the others.
struct EngineCase {
    const char* name;
    int type;
    // Open's database argument: DAO takes the file's name, ADO the
    // provider's whole connection string.
    bool takesConnectionString;
    // The catalogue keeps the engine's own type codes: a TEXT field is DAO's
    // dbText (10), ADO's adVarWChar (202).
    int textType;
    // Failures reach the caller with the engine's own numbers: DAO's are
    // Jet's (3024 no such file, 3078 no such table), ADO's the provider's
    // HRESULTs (E_FAIL, DB_E_NOTABLE).
    LONG missingFile;
    LONG missingTable;
    // A move past the end: DAO's 3021; ADO's own errors (unlike the
    // provider's) do not enter its error list, so the engine has no text.
    LONG noCurrentRecord;
    // Execute on a SELECT: DAO runs action statements only (3065); ADO runs
    // it and discards its rows.
    LONG selectInExecute;
    // DAO counts the records by moving to the last one; ADO's client-side
    // cursor knows the count and does not move.
    bool countMovesToLast;
    // DAO leaves the record current before AddNew current after Update;
    // ADO makes the new record current.
    bool addedRecordBecomesCurrent;
    // DAO writes a field only inside Edit or AddNew (3020 outside); ADO
    // begins the edit of the current record with the first write.
    bool writesNeedEdit;
    // DAO reads the fields' default values; ADO offers none (Null).
    bool hasDefaultValues;
    // GetTableNames with bIncludeAll: DAO adds the system tables, ADO lists
    // the objects of type TABLE only (Item and Empty).
    int allTableCount;
    // An engine whose database and record source objects this one refuses.
    int stranger;
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

const EngineCase kEngines[] = {
    {"Dao36", RS_ENGINE_DAO36, false, 10, 3024, 3078, 3021, 3065, true, false, true, true, 5, RS_ENGINE_ADO},
    // DAO 3.0 opens record sources and reads default values in its own forms.
    {"Dao30", RS_ENGINE_DAO30, false, 10, 3024, 3078, 3021, 3065, true, false, true, true, 5, RS_ENGINE_ADO},
    {"Ado", RS_ENGINE_ADO, true, 202, E_FAIL, static_cast<LONG>(0x80040E37), RSERR_NO_ERROR_TEXT, 0, false, true,
     false, false, 2, RS_ENGINE_DAO36},
};

class EngineScenario : public EngineFixture, public ::testing::WithParamInterface<EngineCase> {
protected:
    // Open's database argument for a file, as the engine of type takes it.
    std::string DatabaseOf(const std::string& file, int type) const {
        return type == RS_ENGINE_ADO ? Connection(file) : file;
    }
    std::string Database(const std::string& file) const { return DatabaseOf(file, GetParam().type); }
    std::string Database() const { return Database(file_); }

    static CString Code(RecordsetImpl* e) {
        CString code;
        e->GetFieldValue("Code", code);
        return code;
    }
};

TEST_P(EngineScenario, OpenHoldsTheDatabaseAndOptionallyASource) {
    const EngineCase& c = GetParam();
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database().c_str(), "");
    EXPECT_FALSE(e->IsOpen());
    CString name("x");
    e->GetSourceName(name);
    EXPECT_TRUE(name.IsEmpty());
    e->GetDatabaseName(name);
    EXPECT_EQ(name, CString(c.takesConnectionString ? Database().c_str() : (";Database=" + file_).c_str()));
    EXPECT_NE(e->GetDatabaseDispatch(), nullptr);
    EXPECT_EQ(e->GetRecordsetDispatch(), nullptr);
    EXPECT_EQ(ErrorCodeOf([&] { e->MoveFirst(); }), RSERR_NOT_OPEN);
    EXPECT_EQ(ErrorCodeOf([&] { e->GetFieldCount(); }), RSERR_NOT_OPEN);
    CStringArray tables;
    e->GetTableNames(tables, FALSE);
    ASSERT_EQ(tables.GetSize(), 2);
    EXPECT_EQ(tables[0], CString("Empty"));

    e->Open(Database().c_str(), "Item");
    EXPECT_TRUE(e->IsOpen());
    EXPECT_NE(e->GetRecordsetDispatch(), nullptr);
    EXPECT_EQ(e->GetFieldCount(), 6);
    EXPECT_EQ(e->GetFieldType("Code"), c.textType);
    EXPECT_EQ(e->GetFieldSize("Code"), 5);
    e->GetSourceName(name);
    EXPECT_EQ(name, CString("Item"));

    if (!c.takesConnectionString) {
        // A whole connect string passes unchanged.
        e->Open((";DATABASE=" + file_).c_str(), "Item");
        e->GetDatabaseName(name);
        EXPECT_EQ(name, CString((";DATABASE=" + file_).c_str()));
    }
}

TEST_P(EngineScenario, FailedBindingsLeaveTheEngineClosed) {
    const EngineCase& c = GetParam();
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    for (const char* source : {"", "Item"}) {
        e->Open(Database().c_str(), "Item");
        EXPECT_EQ(ErrorCodeOf([&] { e->Open("", source); }), RSERR_BAD_PARAMETER) << source;
        EXPECT_FALSE(e->IsOpen());
        EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);
    }
    e->Open(Database().c_str(), "Item");
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(Database().c_str(), nullptr); }), RSERR_BAD_PARAMETER);
    EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);

    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(Database(Path("none.db")).c_str(), ""); }, &text), c.missingFile);
    EXPECT_NE(text.Find("none.db"), -1) << text.GetString();
    EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);
    // The source fails after the database opened: both are let go.
    EXPECT_EQ(ErrorCodeOf([&] { e->Open(Database().c_str(), "Nowhere"); }, &text), c.missingTable);
    EXPECT_NE(text.Find("Nowhere"), -1) << text.GetString();
    EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);
    EXPECT_FALSE(e->IsOpen());
    EXPECT_EQ(ErrorCodeOf([&] { e->Requery(); }), RSERR_NOT_OPEN);
}

TEST_P(EngineScenario, NavigationCountsBookmarksAndSearch) {
    const EngineCase& c = GetParam();
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database().c_str(), "Item");
    e->MoveNext();
    EXPECT_EQ(e->GetRecordCount(), 3);
    EXPECT_EQ(Code(e), CString(c.countMovesToLast ? "C3" : "B2"));
    e->MoveFirst();
    e->MoveNext();
    double mark = 0;
    e->GetBookmarkValue(&mark);
    e->MoveFirst();
    e->SetBookmarkValue(&mark);
    EXPECT_EQ(Code(e), CString("B2"));

    COleVariant null;
    null.vt = VT_NULL;
    EXPECT_EQ(e->FindRecord("Code", null), -1);
    EXPECT_EQ(Code(e), CString("B2"));  // not moved
    EXPECT_EQ(e->FindRecord("Code", COleVariant("C3")), 2);
    EXPECT_EQ(Code(e), CString("C3"));
    EXPECT_EQ(e->FindRecord("Qty", COleVariant("2")), 1);  // compared as text
    EXPECT_EQ(e->FindRecord("Code", COleVariant("c3")), -1);
    EXPECT_TRUE(e->IsEOF());
    EXPECT_EQ(ErrorCodeOf([&] { e->MoveNext(); }), c.noCurrentRecord);

    e->Open(Database().c_str(), "Empty");
    EXPECT_TRUE(e->IsEOF());
    EXPECT_EQ(e->GetRecordCount(), 0);
    EXPECT_EQ(e->FindRecord(0, COleVariant(static_cast<LONG>(1))), -1);

    // A value that is not the engine's bookmark gives the value 0.
    VARIANT notABookmark;
    VariantInit(&notABookmark);
    notABookmark.vt = VT_I4;
    double value = 1;
    e->BookmarkToValue(&notABookmark, &value);
    EXPECT_EQ(value, 0);
}

TEST_P(EngineScenario, FieldValuesAndDefaults) {
    const EngineCase& c = GetParam();
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database().c_str(), "Item");
    e->MoveNext();  // B2: Name is Null
    CString s("x");
    e->GetFieldValue("Name", s);
    EXPECT_TRUE(s.IsEmpty());
    LONG l = 0;
    double d = 0;
    EXPECT_EQ(ErrorCodeOf([&] { e->GetFieldValue("Name", l); }), RSERR_CONVERSION);
    EXPECT_EQ(ErrorCodeOf([&] { e->GetFieldValue("Name", d); }), RSERR_CONVERSION);
    e->GetFieldValue("Price", d);
    EXPECT_EQ(d, 2.0);

    e->Edit();
    COleVariant null;
    null.vt = VT_NULL;
    e->SetFieldValue("Done", null);  // a Yes/No field stores False for Null
    e->SetFieldValue("Code", null);
    e->SetFieldValue("Name", static_cast<LPCTSTR>(nullptr));
    e->SetFieldValue("Qty", static_cast<LONG>(7));
    e->SetFieldValue("Price", 9.75);
    e->Update();
    COleVariant v;
    e->GetFieldValue("Done", v);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_FALSE);
    e->GetFieldValue("Code", v);
    EXPECT_EQ(v.vt, VT_NULL);
    e->GetFieldValue("Name", v);
    EXPECT_EQ(v.vt, VT_BSTR);
    e->GetFieldValue("Qty", l);
    EXPECT_EQ(l, 7);
    e->GetFieldValue("Price", d);
    EXPECT_EQ(d, 9.75);
    if (c.writesNeedEdit) {
        EXPECT_EQ(ErrorCodeOf([&] { e->SetFieldValue("Qty", "lots"); }), 3020);
    }

    struct {
        const char* field;
        VARTYPE vt;
        const char* text;
    } defaults[] = {{"Code", VT_BSTR, "abc"}, {"Qty", VT_I4, "0"}, {"Done", VT_BOOL, "0"},
                    {"Name", VT_NULL, ""},   {"Made", VT_BSTR, ""}};
    for (const auto& f : defaults) {
        COleVariant def;
        e->GetFieldDefaultValue(f.field, def);
        EXPECT_EQ(def.vt, c.hasDefaultValues ? f.vt : static_cast<VARTYPE>(VT_NULL)) << f.field;
        if (c.hasDefaultValues && f.vt != VT_NULL && *f.text) {
            COleVariant t;
            VariantChangeType(&t, &def, 0, VT_BSTR);
            EXPECT_EQ(CString::FromBstr(t.bstrVal), CString(f.text)) << f.field;
        }
    }
}

TEST_P(EngineScenario, AddNewUpdateAndDelete) {
    const EngineCase& c = GetParam();
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database().c_str(), "Item");
    e->AddNew();
    e->SetFieldValue("Code", "D4");
    e->Update();
    if (c.addedRecordBecomesCurrent) EXPECT_EQ(Code(e), CString("D4"));
    else EXPECT_EQ(Code(e), CString("A1"));
    EXPECT_EQ(e->FindRecord("Code", COleVariant("D4")), 3);
    e->Delete();
    e->Requery();
    EXPECT_EQ(e->GetRecordCount(), 3);
    EXPECT_EQ(e->FindRecord("Code", COleVariant("D4")), -1);
}

// A field index out of range is refused as RSERR_BAD_PARAMETER by every
// read and write by position, during an edit too (a write once read the
// field's type before checking the index).
TEST_P(EngineScenario, AFieldIndexOutOfRangeIsRefusedByEveryOperation) {
    Recordset rs(GetParam().type);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database().c_str(), "Item");
    e->Edit();
    for (int n : {-1, e->GetFieldCount(), INT_MAX, INT_MIN})
        EXPECT_EQ(ByPositionErrors(e, n), std::vector<LONG>(11, RSERR_BAD_PARAMETER)) << n;
    if (GetParam().writesNeedEdit) e->CancelUpdate();
}

TEST_P(EngineScenario, BorrowedObjectsAreReleasedButNotClosed) {
    const EngineCase& c = GetParam();
    Recordset owner(c.type);
    owner.m_pEngine->Open(Database().c_str(), "Item");
    Recordset guest(c.type);
    guest.m_pEngine->OpenOnDatabase(owner.m_pEngine->GetDatabaseDispatch(), "Empty");
    EXPECT_TRUE(guest.m_pEngine->IsOpen());
    guest.m_pEngine->Close();
    EXPECT_EQ(owner.m_pEngine->GetRecordCount(), 3);  // the database is still open

    Recordset attached(c.type);
    attached.m_pEngine->Attach(owner.m_pEngine->GetRecordsetDispatch());
    EXPECT_EQ(attached.m_pEngine->GetFieldCount(), 6);
    EXPECT_NE(attached.m_pEngine->GetDatabaseDispatch(), nullptr);
    CStringArray names;
    attached.m_pEngine->GetTableNames(names, TRUE);  // the record source's database
    EXPECT_EQ(names.GetSize(), c.allTableCount);
    attached.m_pEngine->Close();
    owner.m_pEngine->MoveFirst();  // the record source is still open
    names.RemoveAll();
    owner.m_pEngine->GetTableNames(names, FALSE);
    EXPECT_EQ(names.GetSize(), 2);
}

TEST_P(EngineScenario, AnotherEnginesObjectsAreRefused) {
    const EngineCase& c = GetParam();
    Recordset stranger(c.stranger);
    stranger.m_pEngine->Open(DatabaseOf(file_, c.stranger).c_str(), "Item");
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    EXPECT_EQ(ErrorCodeOf([&] { e->OpenOnDatabase(stranger.m_pEngine->GetDatabaseDispatch(), ""); }),
              RSERR_BAD_PARAMETER);
    EXPECT_EQ(ErrorCodeOf([&] { e->Attach(stranger.m_pEngine->GetRecordsetDispatch()); }), RSERR_BAD_PARAMETER);
    EXPECT_EQ(e->GetDatabaseDispatch(), nullptr);
}

TEST_P(EngineScenario, ADispatchAnsweringNoEngineInterfaceIsRefused) {
    class Plain : public IDispatch, public RefCounted {
    public:
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return AnswerInterface<IDispatch>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch});
        }
        COM_REFCOUNT_MEMBERS
        COM_NO_LATE_BINDING
    };
    Plain* plain = new Plain;
    Recordset rs(GetParam().type);
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->Attach(plain); }), RSERR_BAD_PARAMETER);
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->OpenOnDatabase(plain, ""); }), RSERR_BAD_PARAMETER);
    plain->Release();
}

TEST_P(EngineScenario, ListingsAppendAndStatementsRun) {
    const EngineCase& c = GetParam();
    AddQuery("Big", "SELECT * FROM Item WHERE Qty > 1");
    Recordset rs(c.type);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database().c_str(), "");
    CStringArray names;
    e->GetTableNames(names, TRUE);
    e->GetTableNames(names, TRUE);
    EXPECT_EQ(names.GetSize(), 2 * c.allTableCount);  // appended, not replaced
    names.RemoveAll();
    e->GetQueryNames(names);
    e->GetQueryNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], CString("Big"));

    e->Execute("UPDATE Item SET Qty = 0", TRUE);
    EXPECT_EQ(ErrorCodeOf([&] { e->Execute("SELECT * FROM Item", FALSE); }), c.selectInExecute);
    CString text;
    EXPECT_EQ(ErrorCodeOf([&] { e->Execute("DELETE FROM Nowhere", FALSE); }, &text), c.missingTable);
    EXPECT_NE(text.Find("Nowhere"), -1) << text.GetString();
    EXPECT_GT(e->GetErrorCount(), 0);
    // A missing entry leaves the values untouched.
    LONG number = 1, help = 1;
    CString a("a"), b("b"), h("h");
    e->GetError(99, &number, &a, &b, &h, &help);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(a, CString("a"));

    e->Open(Database().c_str(), "Big");
    EXPECT_EQ(e->GetRecordCount(), 0);  // every Qty is 0 now
    e->Close();
    e->Close();  // harmless
    EXPECT_EQ(ErrorCodeOf([&] { e->Execute("DELETE FROM Item", FALSE); }), RSERR_NOT_OPEN);
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineScenario, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; });

}  // namespace
