/*
 * Gives VARIANT value semantics: construction, assignment, comparison and transfer of ownership.
 * The type tag vt decides which union member is valid, so the two are set together. Constructors
 * initialise the raw storage first, and assignments release the old value before writing a new
 * one, since a held string or interface would otherwise leak.
 */
#include "platform/framework/afxole.h"

#include <cstring>

namespace {

// Overwrites v without releasing anything, so callers must initialise or clear it first. The
// variant then owns the newly allocated string.
void SetBstr(VARIANT* v, const CString& s) {
    v->vt = VT_BSTR;
    v->bstrVal = s.AllocSysString();
}

}  // namespace

COleVariant::COleVariant(const VARIANT& src) {
    VariantInit(this);
    VariantCopy(this, &src);
}

COleVariant::COleVariant(const COleVariant& src) : tagVARIANT() {
    VariantInit(this);
    VariantCopy(this, &src);
}

COleVariant::COleVariant(LPCSTR lpszSrc) {
    VariantInit(this);
    // A null pointer becomes VT_NULL, which keeps it distinct from an empty string.
    if (lpszSrc == nullptr) vt = VT_NULL;
    else SetBstr(this, CString(lpszSrc));
}

COleVariant::COleVariant(const CString& strSrc) {
    VariantInit(this);
    SetBstr(this, strSrc);
}

COleVariant::COleVariant(BYTE nSrc) {
    VariantInit(this);
    vt = VT_UI1;
    bVal = nSrc;
}

COleVariant::COleVariant(short nSrc, VARTYPE vtSrc) {
    VariantInit(this);
    // Any nonzero value is normalised to VARIANT_TRUE, so 5 is stored as -1. A vtSrc other than
    // VT_BOOL gives VT_I2.
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = nSrc ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        vt = VT_I2;
        iVal = nSrc;
    }
}

COleVariant::COleVariant(LONG lSrc, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        // Tests the full LONG; narrowing first would turn 65536 into 0 and so into false.
        boolVal = lSrc ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (vtSrc == VT_ERROR) {
        vt = VT_ERROR;
        scode = lSrc;
    } else {
        vt = VT_I4;
        lVal = lSrc;
    }
}

COleVariant::COleVariant(float fltSrc) {
    VariantInit(this);
    vt = VT_R4;
    fltVal = fltSrc;
}

COleVariant::COleVariant(double dblSrc) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = dblSrc;
}

COleVariant& COleVariant::operator=(const VARIANT& src) {
    // VariantCopy releases the old value itself, so no VariantClear is needed here.
    VariantCopy(this, &src);
    return *this;
}

COleVariant& COleVariant::operator=(const COleVariant& src) {
    VariantCopy(this, &src);
    return *this;
}

COleVariant& COleVariant::operator=(LPCSTR lpszSrc) {
    VariantClear(this);
    if (lpszSrc == nullptr) vt = VT_NULL;
    else SetBstr(this, CString(lpszSrc));
    return *this;
}

COleVariant& COleVariant::operator=(LONG lSrc) {
    VariantClear(this);
    vt = VT_I4;
    lVal = lSrc;
    return *this;
}

COleVariant& COleVariant::operator=(double dblSrc) {
    VariantClear(this);
    vt = VT_R8;
    dblVal = dblSrc;
    return *this;
}

bool COleVariant::operator==(const VARIANT& other) const {
    // No conversion is tried: a VT_I2 holding 1 differs from a VT_I4 holding 1.
    if (vt != other.vt) return false;
    switch (vt) {
        case VT_EMPTY: case VT_NULL: return true;
        case VT_BSTR: return BstrCompareOrdinal(bstrVal, other.bstrVal) == 0;
        // Signed and unsigned types of one width share a case, because equal bits mean equal
        // values once the tags match.
        case VT_UI1: case VT_I1: return bVal == other.bVal;
        case VT_I2: case VT_UI2: case VT_BOOL: return iVal == other.iVal;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: return lVal == other.lVal;
        case VT_R4: return fltVal == other.fltVal;
        case VT_R8: case VT_DATE: return dblVal == other.dblVal;
        case VT_CY: case VT_I8: case VT_UI8: return llVal == other.llVal;
        // Compares representation, not numeric value, so 1.0 and 1.00 differ through their scale.
        case VT_DECIMAL: return std::memcmp(&decVal, &other.decVal, sizeof decVal) == 0;
        // Interface pointers are equal only when they are the same pointer.
        default: return punkVal == other.punkVal;
    }
}

// Moves the bits instead of copying the value, then empties src so that only one variant owns the
// content. src must not be this object, which is cleared first.
void COleVariant::Attach(VARIANT& src) {
    VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), &src, sizeof(VARIANT));
    VariantInit(&src);
}

// Ownership passes to the caller, who must clear the returned VARIANT.
VARIANT COleVariant::Detach() {
    VARIANT v;
    std::memcpy(&v, static_cast<VARIANT*>(this), sizeof(VARIANT));
    VariantInit(this);
    return v;
}

HRESULT COleVariant::ChangeType(VARTYPE vartype, LPVARIANT pSrc) {
    // With no source given, the variant is converted in place.
    return VariantChangeType(this, pSrc ? pSrc : this, 0, vartype);
}
