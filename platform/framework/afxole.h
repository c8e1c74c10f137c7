// COleVariant: a VARIANT that owns its value and frees it when destroyed.
#pragma once

#include "platform/framework/afxstr.h"
#include "platform/oleaut/oleauto.h"

class COleVariant : public tagVARIANT {
public:
    COleVariant() { VariantInit(this); }
    COleVariant(const VARIANT& src);
    COleVariant(const COleVariant& src);
    COleVariant(LPCSTR lpszSrc);        // VT_BSTR from ANSI text; VT_NULL for nullptr
    COleVariant(const CString& strSrc); // VT_BSTR
    COleVariant(BYTE nSrc);             // VT_UI1
    COleVariant(short nSrc, VARTYPE vtSrc = VT_I2);  // VT_I2 or VT_BOOL
    COleVariant(LONG lSrc, VARTYPE vtSrc = VT_I4);   // VT_I4, VT_ERROR or VT_BOOL
    COleVariant(float fltSrc);          // VT_R4
    COleVariant(double dblSrc);         // VT_R8
    ~COleVariant() { VariantClear(this); }

    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(const COleVariant& src);
    COleVariant& operator=(LPCSTR lpszSrc);
    COleVariant& operator=(LONG lSrc);
    COleVariant& operator=(double dblSrc);

    // Equal type and equal value (strings compared exactly).
    bool operator==(const VARIANT& other) const;

    void Clear() { VariantClear(this); }
    // Takes over src's value, leaving src VT_EMPTY.
    void Attach(VARIANT& src);
    // Gives the value to the caller, leaving this VT_EMPTY.
    VARIANT Detach();
    // Converts in place; returns the conversion's HRESULT (no change on failure).
    HRESULT ChangeType(VARTYPE vartype, LPVARIANT pSrc = nullptr);

    operator LPVARIANT() { return this; }
    operator const VARIANT*() const { return this; }
};
