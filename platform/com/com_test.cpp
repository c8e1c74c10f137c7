/*
 * Tests GUID parsing and formatting, the in-process class registry and repeated OLE
 * initialisation. A small factory makes objects that count themselves in a shared counter, so the
 * registry test can follow one object from class lookup through creation to destruction. That test
 * unregisters its class at the end and checks that creation then fails.
 */
#include <gtest/gtest.h>

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"

namespace {

const CLSID kClsid = MakeGuid("00000010-0000-0010-8000-00AA006D2EA4");
const IID kIidThing = MakeGuid("{00000021-0000-0010-8000-00AA006D2EA4}");

struct IThing : public IUnknown {
    virtual int Value() = 0;
};

int g_live = 0;

class Thing : public IThing, public RefCounted {
public:
    Thing() { ++g_live; }
    // ReleaseImpl deletes through RefCounted, whose virtual destructor makes that delete run this
    // one.
    ~Thing() override { --g_live; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == kIidThing) {
            *ppv = static_cast<IThing*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    int Value() override { return 42; }
};

class ThingFactory : public IClassFactory, public RefCounted {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // The object starts with one reference. A successful QueryInterface makes it two and
        // Release leaves one for the caller; for an unsupported riid the same Release takes it
        // from one to zero and deletes it.
        Thing* t = new Thing;
        HRESULT hr = t->QueryInterface(riid, ppv);
        t->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(Guid, ParsesAndFormatsBothForms) {
    GUID g;
    ASSERT_TRUE(GuidFromString("00025e15-0000-0000-c000-000000000046", &g));
    EXPECT_EQ(GuidToString(g), "{00025E15-0000-0000-C000-000000000046}");
    GUID h;
    ASSERT_TRUE(GuidFromString("{00025E15-0000-0000-C000-000000000046}", &h));
    EXPECT_TRUE(IsEqualGUID(g, h));
    // In order: empty, a digit short, no closing brace, no opening brace, a wrong separator, a
    // digit too many, a non-hex digit.
    for (const char* bad : {"", "00025E15-0000-0000-C000-00000000004", "{00025E15-0000-0000-C000-000000000046",
                            "00025E15-0000-0000-C000-000000000046}", "00025E15x0000-0000-C000-000000000046",
                            "00025E15-0000-0000-C000-0000000000460", "0002GE15-0000-0000-C000-000000000046"})
        EXPECT_FALSE(GuidFromString(bad, &h)) << bad;
}

TEST(ClassRegistry, RegisteredClassIsCreatableUntilUnregistered) {
    IClassFactory* f = new ThingFactory;
    ASSERT_EQ(CoRegisterInprocClass(kClsid, f), S_OK);
    // Gives up the test's own reference, so the lookup below works only if the registry holds one
    // itself.
    f->Release();

    IClassFactory* cf = nullptr;
    ASSERT_EQ(CoGetClassObject(kClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&cf)), S_OK);
    ComPtr<IThing> thing;
    ASSERT_EQ(cf->CreateInstance(nullptr, kIidThing, thing.ReceiveVoid()), S_OK);
    cf->Release();
    EXPECT_EQ(thing->Value(), 42);
    EXPECT_EQ(g_live, 1);
    thing.Reset();
    EXPECT_EQ(g_live, 0);

    // A context without in-process servers finds nothing.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(kClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &p),
              REGDB_E_CLASSNOTREG);
    // p was set to 1 beforehand, so null here shows that the failed lookup cleared it.
    EXPECT_EQ(p, nullptr);

    EXPECT_EQ(CoUnregisterInprocClass(kClsid), S_OK);
    EXPECT_EQ(CoUnregisterInprocClass(kClsid), S_FALSE);
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, kIidThing, &p),
              REGDB_E_CLASSNOTREG);
}

TEST(Ole, InitializeMayBeRepeated) {
    // Accepts any success code, since S_FALSE is also right if the thread was already initialised.
    HRESULT first = OleInitialize(nullptr);
    EXPECT_TRUE(SUCCEEDED(first));
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
}

}  // namespace
