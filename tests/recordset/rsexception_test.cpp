/*
 * Checks how a RecordsetException is filled from an engine's error list and which text a code
 * leads to. Tests put entries into m_errors of a MemoryEngine, then build the exception directly
 * or let an engine call throw it, and compare its members with the expected values. Thrown
 * exceptions travel as pointers, so the code that catches one also deletes it.
 */
#include <gtest/gtest.h>

#include "resources/resource.h"
#include "tests/recordset/memory_engine.h"
#include "tests/recordset/test_support.h"

namespace {

CString ResourceText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// The descriptions of the list are joined in order, "D0" and "D1" giving "D0D1", while code,
// source and help come from entry 0.
TEST(RecordsetException, GathersEveryEngineErrorInListOrder) {
    MemoryEngine engine;
    engine.m_errors.push_back({3146, "ODBC", "D0", "help0.hlp", 7});
    engine.m_errors.push_back({3151, "DAO.Database", "D1", "help1.hlp", 8});
    RecordsetException e(&engine);
    EXPECT_EQ(e.m_lErrorCode, 3146);
    EXPECT_EQ(e.m_strSource, CString("ODBC"));
    EXPECT_EQ(e.m_strDescription, CString("D0D1"));
    EXPECT_EQ(e.m_strHelpFile, CString("help0.hlp"));
    EXPECT_EQ(e.m_lHelpContext, 7);
    // The mark is set although this object is on the stack, so Delete must not be called on it.
    EXPECT_TRUE(e.m_bAutoDelete);
    EXPECT_EQ(GetRecordsetErrorText(&e), CString("D0D1"));
}

// An empty source in entry 0 is filled from a later entry, but the code stays that of entry 0.
TEST(RecordsetException, EntryZeroWithoutSourceKeepsALaterOne) {
    MemoryEngine engine;
    engine.m_errors.push_back({1, "", "a", "", 0});
    engine.m_errors.push_back({2, "later", "b", "", 0});
    RecordsetException e(&engine);
    EXPECT_EQ(e.m_strSource, CString("later"));
    EXPECT_EQ(e.m_lErrorCode, 1);
}

// Without a description the entry's other data is given up too: code 3000 becomes
// RSERR_NO_ERROR_TEXT and help context 5 becomes 0. A null engine ends in the same state.
TEST(RecordsetException, NoTextGivesCode1001) {
    MemoryEngine engine;
    engine.m_errors.push_back({3000, "src", "", "", 5});
    RecordsetException e(&engine);
    EXPECT_EQ(e.m_lErrorCode, RSERR_NO_ERROR_TEXT);
    EXPECT_EQ(e.m_lHelpContext, 0);
    RecordsetException none(nullptr);
    EXPECT_EQ(none.m_lErrorCode, RSERR_NO_ERROR_TEXT);
    EXPECT_EQ(GetRecordsetErrorText(&none), ResourceText(IDS_RS_UNEXPECTED));
}

// Seven codes have a text of their own. The last three cases share 20099, the text for codes
// without one, and 3024 shows that this covers engine codes with no description.
TEST(RecordsetException, TextOfEachCode) {
    struct {
        LONG code;
        UINT id;
    } cases[] = {{1002, 20001}, {1003, 20002}, {1004, 20003}, {1005, 20004}, {1006, 20005},
                 {1011, 20006}, {1012, 20007}, {1001, 20099}, {1008, 20099}, {3024, 20099}};
    for (auto c : cases) {
        RecordsetException e;
        e.m_lErrorCode = c.code;
        EXPECT_EQ(GetRecordsetErrorText(&e), ResourceText(c.id)) << c.code;
        // Needed beside the comparison above, which would also hold if both texts had failed to
        // load and were empty.
        EXPECT_FALSE(GetRecordsetErrorText(&e).IsEmpty()) << c.code;
    }
    EXPECT_EQ(ResourceText(20002), ResourceText(20003));
    EXPECT_EQ(ResourceText(20001),
              Ansi("データベース・エンジンが取得できませんでした。 ＤＡＯが正しくセットアップされていないか、"
                   "セットアップされているものとは異なるバージョンのＤＡＯを選択している可能性があります。"));
    EXPECT_EQ(ResourceText(20007),
              Ansi("このＡＤＯプロバイダは、スキーマの取得をサポートしていません。 \nそのため、"
                   "テーブル名一覧および、フィールド一覧を表示することができません。"));
}

// The code says what the library refused, while the description is still read from the engine's
// list, even when that entry has nothing to do with the call.
TEST(RecordsetException, LibraryCodeTravelsWithStaleEngineText) {
    MemoryEngine engine;
    engine.OpenTable();
    engine.m_errors.push_back({3021, "DAO.Recordset", "No current record.", "", 0});
    CString description;
    EXPECT_EQ(ErrorCodeOf([&] { engine.GetFieldType("x"); }, &description),
              RSERR_BAD_FIELD_NAME);
    EXPECT_EQ(description, CString("No current record."));
    engine.m_errors.clear();
    engine.Close();
    EXPECT_EQ(ErrorCodeOf([&] { engine.GetFieldCount(); }), RSERR_NOT_OPEN);
}

TEST(RecordsetException, ThrowErrorWithEmptyListAndCreationByName) {
    MemoryEngine engine;
    try {
        engine.ThrowError();
    } catch (RecordsetException* e) {
        EXPECT_EQ(e->m_lErrorCode, RSERR_NO_ERROR_TEXT);
        e->Delete();
    }
    // Creation by name depends on the class being registered with the runtime class system. The
    // schema 0xFFFF checked below marks a class that is not serializable.
    CObject* o = CRuntimeClass::CreateObject("RecordsetException");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_EQ(o->GetRuntimeClass()->m_wSchema, 0xFFFFu);
    // CreateObject returns a CObject, and Delete belongs to CException, hence the cast.
    static_cast<CException*>(o)->Delete();
}

}  // namespace
