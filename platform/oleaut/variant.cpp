/*
 * Manages VARIANT values by the ownership rules of OLE Automation: a plain value owns its string,
 * array or object reference, while one marked VT_BYREF only points at storage owned elsewhere. The
 * copying functions build the new value in a temporary first and clear the destination afterwards,
 * so a failed copy leaves the destination as it was. Type checks come before any copying, and the
 * copying itself goes through one helper that reads the value through an untyped pointer.
 */
#include <cstring>

#include "platform/oleaut/oleauto.h"

namespace {

bool IsValidSimpleType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8:
        case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR:
        case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
        case VT_UINT: case VT_RECORD:
            return true;
        default:
            return false;
    }
}

// Judges the whole type word, flags included, where IsValidSimpleType sees only the base type.
// VT_VARIANT is valid only with a flag: VT_ARRAY | VT_VARIANT passes, VT_VARIANT alone does not.
// VT_EMPTY and VT_NULL are the reverse, valid alone but not as the type of an array or reference.
bool IsValidType(VARTYPE vt) {
    if (vt & (VT_VECTOR | VT_RESERVED)) return false;
    VARTYPE base = vt & VT_TYPEMASK;
    if (vt & (VT_ARRAY | VT_BYREF)) return IsValidSimpleType(base) && base != VT_EMPTY && base != VT_NULL;
    return IsValidSimpleType(base) && base != VT_VARIANT;
}

// Copies the value of the given (non-byref) type from src into dst, taking
// ownership copies; dst must hold nothing.
HRESULT CopyValue(VARIANT* dst, VARTYPE vt, const void* src) {
    // Callers pass an uninitialised temporary, so the bytes a shorter value leaves unwritten must
    // be zeroed here.
    std::memset(dst, 0, sizeof *dst);
    dst->vt = vt;
    if (vt & VT_ARRAY) {
        // For an array, src is the address of the SAFEARRAY pointer, not of the array itself.
        SAFEARRAY* psa = *static_cast<SAFEARRAY* const*>(src);
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(psa, &copy);
        if (FAILED(hr)) {
            // Leaves an empty variant on failure, so dst never claims an array it does not hold.
            dst->vt = VT_EMPTY;
            return hr;
        }
        dst->parray = copy;
        return S_OK;
    }
    switch (vt) {
        case VT_EMPTY: case VT_NULL: return S_OK;
        case VT_BSTR: {
            BSTR s = *static_cast<BSTR const*>(src);
            if (s) {
                // Copying by byte length keeps embedded null characters and an odd number of
                // bytes. A null BSTR skips this and stays null, which counts as success.
                dst->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
                if (!dst->bstrVal) {
                    dst->vt = VT_EMPTY;
                    return E_OUTOFMEMORY;
                }
            }
            return S_OK;
        }
        case VT_UNKNOWN: case VT_DISPATCH: {
            IUnknown* p = *static_cast<IUnknown* const*>(src);
            if (p) p->AddRef();
            dst->punkVal = p;
            return S_OK;
        }
        case VT_DECIMAL: {
            DECIMAL d = *static_cast<const DECIMAL*>(src);
            dst->decVal = d;
            // A DECIMAL covers the whole variant, and its reserved first word lies over vt. The
            // assignment above therefore overwrites the type, which has to be set again.
            dst->vt = VT_DECIMAL;
            return S_OK;
        }
        case VT_I1: case VT_UI1: std::memcpy(&dst->bVal, src, 1); return S_OK;
        case VT_I2: case VT_UI2: case VT_BOOL: std::memcpy(&dst->iVal, src, 2); return S_OK;
        case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR:
            std::memcpy(&dst->lVal, src, 4);
            return S_OK;
        case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8:
            std::memcpy(&dst->llVal, src, 8);
            return S_OK;
        default:
            // VT_RECORD passes IsValidType but has no case here, so an attempt to copy one ends
            // with this error.
            dst->vt = VT_EMPTY;
            return DISP_E_BADVARTYPE;
    }
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    // A by-reference variant owns nothing, so its target is left alone and only the variant itself
    // is reset.
    if (!(vt & VT_BYREF)) {
        // The array flag is tested before the element type: VT_ARRAY | VT_BSTR is not equal to
        // VT_BSTR, and its payload is an array to destroy, not a string to free.
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            // When the array cannot be destroyed, for instance because it is locked, the variant
            // keeps it and its type unchanged.
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            if (pvarg->punkVal) pvarg->punkVal->Release();
        } else if (!IsValidType(vt)) {
            return DISP_E_BADVARTYPE;
        }
    }
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

// Copies a by-reference source as the bare pointer, so both variants then refer to the same
// storage; VariantCopyInd is the one that follows the pointer.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (!(src->vt & VT_BYREF) && !IsValidType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT tmp;
    HRESULT hr;
    if (src->vt & VT_BYREF) {
        tmp = *src;
        hr = S_OK;
    } else if (src->vt & VT_ARRAY) {
        hr = CopyValue(&tmp, src->vt, &src->parray);
    } else {
        // A decimal is read from the start of the variant, since it spans all of it; the other
        // values begin at the shared union member llVal.
        hr = CopyValue(&tmp, src->vt, src->vt == VT_DECIMAL ? static_cast<const void*>(&src->decVal)
                                                            : static_cast<const void*>(&src->llVal));
    }
    if (FAILED(hr)) return hr;
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        // The destination kept its old value, so the finished copy has no owner and is freed here.
        VariantClear(&tmp);
        return hr;
    }
    *dest = tmp;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    // Without the flag this is the type of the storage pointed at: VT_BYREF | VT_I4 becomes VT_I4,
    // and CopyValue then reads four bytes through byref.
    VARTYPE vt = src->vt & ~VT_BYREF;
    if (src->byref == nullptr) return E_INVALIDARG;
    VARIANT tmp;
    HRESULT hr;
    if (vt == VT_VARIANT) {
        const VARIANT* inner = src->pvarVal;
        // Allows one level of variant inside variant. An inner VT_BYREF | VT_I4 is still followed
        // to its number, but a further reference to a variant is refused, which also bounds the
        // recursion below.
        if (inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
        // The nested call may end in VariantClear on tmp, which would otherwise act on
        // uninitialised memory.
        VariantInit(&tmp);
        hr = VariantCopyInd(&tmp, inner);
    } else {
        if (!IsValidType(vt)) return DISP_E_BADVARTYPE;
        hr = CopyValue(&tmp, vt, src->byref);
    }
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}
