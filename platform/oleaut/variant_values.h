// Builders of the VARIANT values that callers pass as arguments or hand out
// as rows. Each returns a variant that owns nothing of its own, except the
// BSTR given to BstrVariant: the result holds that BSTR as given, so it owns
// it only when the caller hands it over (and borrows it otherwise, in which
// case it must not be cleared).
#pragma once

#include "platform/oleaut/oleauto.h"

inline VARIANT LongVariant(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

inline VARIANT BoolVariant(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

inline VARIANT NullVariant() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_NULL;
    return v;
}

// The value of an omitted optional argument.
inline VARIANT MissingVariant() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

inline VARIANT BstrVariant(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}
