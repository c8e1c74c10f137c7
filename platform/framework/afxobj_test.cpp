/*
 * Checks class lookup and creation by name, the exception ownership rule, and the array types.
 * Widget derives from CException and is creatable, so it serves both the registry and the Delete
 * tests, with g_destroyed counting its destructor runs.
 */
#include <gtest/gtest.h>

#include "platform/framework/afxcoll.h"
#include "platform/framework/afxobj.h"

namespace {

int g_destroyed = 0;

class Widget : public CException {
    DECLARE_DYNCREATE(Widget)
public:
    ~Widget() override { ++g_destroyed; }
};
// The macro registers the bare class name, so the lookup string is "Widget" without its namespace.
IMPLEMENT_DYNCREATE(Widget, CException)

TEST(CObject, RuntimeClassAndCreationByName) {
    const CRuntimeClass* rc = CRuntimeClass::FromName("Widget");
    ASSERT_EQ(rc, RUNTIME_CLASS(Widget));
    EXPECT_EQ(rc->m_wSchema, 0xFFFFu);
    EXPECT_EQ(rc->m_pBaseClass, RUNTIME_CLASS(CException));
    CObject* o = CRuntimeClass::CreateObject("Widget");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(o->IsKindOf(RUNTIME_CLASS(CFileException)));
    delete o;
    EXPECT_EQ(CRuntimeClass::CreateObject("NoSuchClass"), nullptr);
    EXPECT_EQ(CRuntimeClass::CreateObject("CException"), nullptr);  // not creatable
}

TEST(CException, DeleteHonoursAutoDelete) {
    // The creation test also destroys a Widget, so the shared counter must be reset for the counts
    // below to hold.
    g_destroyed = 0;
    Widget* w = new Widget;
    EXPECT_TRUE(w->m_bAutoDelete);
    w->Delete();
    EXPECT_EQ(g_destroyed, 1);
    Widget local;
    local.m_bAutoDelete = FALSE;
    // Deleting it would free memory that never came from new; its destructor runs at scope end,
    // after the last check.
    local.Delete();  // a stack object is left alone
    EXPECT_EQ(g_destroyed, 1);
}

TEST(CException, ThrownByPointer) {
    try {
        // The value 2 is ENOENT, which supplies the system text expected below. Catching by base
        // pointer shows that the virtual message call still reaches CFileException.
        AfxThrowFileException(CFileException::fileNotFound, 2, "/x/y");
    } catch (CException* e) {
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
        char text[128];
        EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
        EXPECT_STREQ(text, "/x/y: No such file or directory");
        e->Delete();
    }
}

TEST(Arrays, GrowAndHoldPointersAtFullWidth) {
    CStringArray names;
    EXPECT_EQ(names.Add("a"), 0);
    EXPECT_EQ(names.Add(CString("b")), 1);
    names.InsertAt(0, "z");
    EXPECT_EQ(names.GetSize(), 3);
    EXPECT_EQ(names[0], CString("z"));
    names.RemoveAt(0);
    // The array went from z, a, b to a, b, so index 1 is now "b".
    EXPECT_EQ(names.GetAt(1), CString("b"));
    names.RemoveAll();
    EXPECT_EQ(names.GetCount(), 0);

    CPtrArray ptrs;
    int x;
    ptrs.Add(&x);
    EXPECT_EQ(ptrs[0], &x);
    static_assert(sizeof(ptrs.GetAt(0)) == sizeof(void*));

    CWordArray words;
    words.Add(0xFFFF);
    // Holds only if the element stays unsigned; a signed 16-bit value would read back as -1.
    EXPECT_EQ(words[0], 0xFFFF);
    CDWordArray dwords;
    dwords.Add(0xFFFFFFFFu);
    EXPECT_EQ(dwords[0], 0xFFFFFFFFu);
}

}  // namespace
