/*
 * Checks how a recordset engine finds, describes and converts its fields, with an in-memory engine
 * standing in for a database. A test defines the fields by name, type and size, may add rows as
 * text, and opens the table before it looks anything up. Refused calls are compared by the code
 * that ErrorCodeOf returns. Changes go through Edit, SetFieldValue and Update, and the stored text
 * is then read back with Cell.
 */
#include <gtest/gtest.h>

#include "tests/recordset/memory_engine.h"
#include "tests/recordset/test_support.h"

namespace {

MemoryEngine MakeEngine() {
    return MemoryEngine({{"Name", 10, 10}, {"name", 10, 4}, {"Qty", 4, 8}, {"Name", 12, 0}});
}

TEST(FieldCatalogue, LookupIsExactAndFirstWins) {
    MemoryEngine e = MakeEngine();
    e.AddRow({"a", "b", "1", "memo"});
    e.OpenTable();
    EXPECT_EQ(e.GetFieldCount(), 4);
    EXPECT_EQ(e.GetFieldIndex("Name"), 0);  // the first of two equal names
    EXPECT_EQ(e.GetFieldIndex("name"), 1);  // letter case counts
    EXPECT_EQ(e.GetFieldIndex("NAME"), -1);
    EXPECT_EQ(e.GetFieldIndex("Name "), -1);
    EXPECT_EQ(e.GetFieldType("Qty"), 4);
    EXPECT_EQ(e.GetFieldType(0), 10);
    EXPECT_EQ(e.GetFieldSize("name"), 4);
    // The sum of the field sizes: 10 + 4 + 8 + 0 = 22. The repeated name still counts as a field
    // of its own.
    EXPECT_EQ(e.GetRecordSize(), 22);
    CString v;
    e.GetFieldValue("name", v);
    EXPECT_EQ(v, CString("b"));
    // GetFieldIndex answers -1 for an unknown name, but the calls that need the field raise an
    // error instead.
    EXPECT_EQ(ErrorCodeOf([&] { e.GetFieldValue("NAME", v); }), RSERR_BAD_FIELD_NAME);
    EXPECT_EQ(ErrorCodeOf([&] { e.FindRecord("nope", COleVariant("a")); }), RSERR_BAD_FIELD_NAME);
}

TEST(FieldCatalogue, FullWidthAndHalfWidthNamesDiffer) {
    CodePageScope cp(CP_UTF8);
    MemoryEngine e({{"ｺｰﾄﾞ", 10, 5}, {"コード", 10, 5}});
    e.OpenTable();
    // Both names spell the same word, so a comparison that ignored character width would return 0
    // here.
    EXPECT_EQ(e.GetFieldIndex("コード"), 1);
    EXPECT_EQ(e.GetFieldIndex("ｺｰﾄﾞ"), 0);
}

TEST(FieldCatalogue, ByNameFormsForwardEveryValueType) {
    MemoryEngine e({{"Qty", 4, 4}, {"Price", 7, 8}, {"Flag", 1, 1}});
    e.AddRow({"5", "2.5", "True"});
    e.OpenTable();
    LONG qty = 0;
    double price = 0;
    e.GetFieldValue("Qty", qty);
    e.GetFieldValue("Price", price);
    EXPECT_EQ(qty, 5);
    EXPECT_EQ(price, 2.5);
    COleVariant v;
    e.GetFieldValue("Price", v);
    EXPECT_EQ(v.vt, VT_BSTR);
    // A plain VARIANT has no destructor: it must be initialised before the call and cleared after
    // it, or its string leaks.
    VARIANT raw;
    VariantInit(&raw);
    e.GetFieldValue("Qty", &raw);
    EXPECT_EQ(raw.vt, VT_BSTR);
    VariantClear(&raw);

    e.Edit();
    e.SetFieldValue("Qty", static_cast<LONG>(7));
    e.SetFieldValue("Price", 1.25);
    e.SetFieldValue("Flag", COleVariant(static_cast<short>(0), VT_BOOL));
    // Qty is set twice before Update; the later value wins, so the cell holds 8 and not 7.
    e.SetFieldValue("Qty", "8");
    e.Update();
    EXPECT_EQ(e.Cell(0, 0), "8");
    EXPECT_EQ(e.Cell(0, 1), "1.25");
    EXPECT_EQ(e.Cell(0, 2), "0");

    COleVariant def;
    e.GetFieldDefaultValue("Qty", def);
    EXPECT_EQ(def.vt, VT_NULL);
    EXPECT_EQ(e.FindRecord("Qty", COleVariant(static_cast<LONG>(8))), 0);
}

TEST(FieldCatalogue, ClosedEngineKeepsOldNamesButAnswersNothingElse) {
    MemoryEngine e = MakeEngine();
    CStringArray names;
    names.Add("stale");
    e.GetFieldNames(names);
    EXPECT_EQ(names.GetSize(), 0);  // never opened: empty

    e.OpenTable();
    e.Close();
    // The names outlive Close, and the array is replaced rather than extended: 4 entries, not 5.
    names.Add("x");
    e.GetFieldNames(names);
    ASSERT_EQ(names.GetSize(), 4);
    EXPECT_EQ(names[1], CString("name"));

    CString s;
    LONG l;
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type.
    const auto closedOps = {
        +[](MemoryEngine& m) { m.GetFieldCount(); },
        +[](MemoryEngine& m) { m.GetFieldIndex("Name"); },
        +[](MemoryEngine& m) { m.GetFieldType(0); },
        +[](MemoryEngine& m) { m.GetFieldType("Name"); },
        +[](MemoryEngine& m) { m.GetFieldSize(0); },
        +[](MemoryEngine& m) { m.GetFieldSize("Name"); },
        +[](MemoryEngine& m) { m.GetRecordSize(); },
        +[](MemoryEngine& m) { m.FindRecord("Name", COleVariant("a")); },
        +[](MemoryEngine& m) { m.SetFieldValue("Name", "a"); },
        +[](MemoryEngine& m) { COleVariant v; m.GetFieldDefaultValue("Name", v); },
    };
    for (auto op : closedOps) EXPECT_EQ(ErrorCodeOf([&] { op(e); }), RSERR_NOT_OPEN);
    EXPECT_EQ(ErrorCodeOf([&] { e.GetFieldValue("Name", s); }), RSERR_NOT_OPEN);
    EXPECT_EQ(ErrorCodeOf([&] { e.GetFieldValue("Name", l); }), RSERR_NOT_OPEN);
}

TEST(FieldCatalogue, NoFieldsGivesZeroSize) {
    MemoryEngine e(std::vector<MemoryEngine::FieldDef>{});
    e.OpenTable();
    EXPECT_EQ(e.GetRecordSize(), 0);
    EXPECT_EQ(e.GetFieldIndex("x"), -1);
}

}  // namespace
