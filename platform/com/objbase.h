// COM run-time services: initialisation and the process-wide registry of
// in-process classes behind CoGetClassObject.
#pragma once

#include "platform/com/unknwn.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

// May be called any number of times: S_OK the first time, S_FALSE after.
HRESULT OleInitialize(void* pvReserved);
HRESULT CoInitialize(void* pvReserved);
void OleUninitialize();
void CoUninitialize();

// Hands out the class object registered for rclsid. Only in-process classes
// exist: REGDB_E_CLASSNOTREG when the class is not registered or when
// dwClsContext does not include CLSCTX_INPROC_SERVER.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);

// The class object's CreateInstance for rclsid, in one call.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);

// Registers the class object for rclsid, holding one reference on it; a
// previous registration of the same class is replaced.
HRESULT CoRegisterInprocClass(REFCLSID rclsid, IClassFactory* factory);

// Removes the class: CoGetClassObject then fails as on a machine without it.
// S_FALSE when it was not registered.
HRESULT CoUnregisterInprocClass(REFCLSID rclsid);

// Allocation that COM hands between owners (used by SAFEARRAY and BSTR).
void* CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(void* pv);
