/*
 * Keeps a process-wide table from class id to class object and creates instances through it.
 * Registration stores a counted factory pointer; CoGetClassObject finds it and asks it for the
 * wanted interface, and CoCreateInstance builds on that by fetching IClassFactory first. Lookups
 * do not consult the initialisation count, so a class can be registered and found before
 * OleInitialize.
 */
#include "platform/com/objbase.h"

#include <cstdlib>
#include <vector>

constinit const IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");
constinit const IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");
constinit const IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");

namespace {

struct Registration {
    CLSID clsid;
    IClassFactory* factory;
};

// Releases every registered class object at process exit.
struct ClassTable {
    std::vector<Registration> entries;
    ~ClassTable() {
        for (auto& e : entries) e.factory->Release();
    }
    Registration* Find(REFCLSID clsid) {
        for (auto& e : entries)
            if (e.clsid == clsid) return &e;
        return nullptr;
    }
};

ClassTable& Classes() {
    static ClassTable table;
    return table;
}

int g_oleInitCount = 0;

}  // namespace

// The result follows the current count, so S_OK comes again once the count is back at zero: after
// two calls and two OleUninitialize calls, the next call returns S_OK.
HRESULT OleInitialize(void*) { return g_oleInitCount++ == 0 ? S_OK : S_FALSE; }
HRESULT CoInitialize(void*) { return OleInitialize(nullptr); }
void OleUninitialize() {
    if (g_oleInitCount > 0) --g_oleInitCount;
}
void CoUninitialize() { OleUninitialize(); }

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    Registration* r = Classes().Find(rclsid);
    if (r == nullptr) return REGDB_E_CLASSNOTREG;
    return r->factory->QueryInterface(riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD ctx, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, ctx, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}

HRESULT CoRegisterInprocClass(REFCLSID rclsid, IClassFactory* factory) {
    if (factory == nullptr) return E_POINTER;
    // Taken before the old reference is released, so registering the same factory again cannot
    // drop its last reference.
    factory->AddRef();
    if (Registration* r = Classes().Find(rclsid)) {
        r->factory->Release();
        r->factory = factory;
    } else {
        Classes().entries.push_back({rclsid, factory});
    }
    return S_OK;
}

HRESULT CoUnregisterInprocClass(REFCLSID rclsid) {
    auto& entries = Classes().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->clsid == rclsid) {
            IClassFactory* f = it->factory;
            // The entry goes first, so code that runs during the factory's release no longer finds
            // the class.
            entries.erase(it);
            f->Release();
            return S_OK;
        }
    }
    return S_FALSE;
}

// malloc(0) may return null, so one byte is requested instead and null is left to mean failure.
void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }
void CoTaskMemFree(void* pv) { std::free(pv); }
