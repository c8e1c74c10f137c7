// VariantChangeType: OLE Automation's value conversions.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/oleaut/numconv.h"
#include "platform/oleaut/oleauto.h"
#include "platform/oleaut/vardate.h"

using oleaut::ExactNumber;
using oleaut::NumberValue;

namespace {

using i128 = __int128;

// FLT_MAX plus half a unit in its last place: 2^128 - 2^103.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

// The match is on the whole value, so a target with VT_BYREF set, or an array of anything but
// bytes, falls to the default. VariantChangeTypeEx asks before it looks at the source, so such a
// target gives DISP_E_BADVARTYPE even for a VT_NULL source.
bool IsConvertibleTarget(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8:
        case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR:
        case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1: case VT_UI1:
        case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        case VT_ARRAY | VT_UI1:
            return true;
        default:
            return false;
    }
}

// Flag bits such as VT_ARRAY and VT_BYREF lie above VT_UINT, so the first comparison alone turns
// flagged types away.
bool IsSimpleSource(VARTYPE vt) {
    return vt <= VT_UINT && vt != 15 && vt != VT_VARIANT;
}

BSTR MakeBstr(const std::u16string& s) {
    BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return b;
}

// The numeric value of a non-text source, as an exact number where the
// source is exact (integers, currency, decimal, Boolean) or a double.
HRESULT NumberOf(const VARIANT& v, const OleLocale& loc, NumberValue* out) {
    out->exact = true;
    out->ex = ExactNumber{};
    auto setSigned = [&](long long x) {
        out->ex.negative = x < 0;
        // Widened before the negation, because the magnitude of the smallest 64-bit integer, 2^63,
        // does not fit in a long long.
        out->ex.mantissa = x < 0 ? static_cast<unsigned __int128>(-(static_cast<i128>(x)))
                                 : static_cast<unsigned __int128>(x);
    };
    switch (v.vt) {
        case VT_EMPTY: return S_OK;
        case VT_I1: setSigned(v.cVal); return S_OK;
        case VT_I2: setSigned(v.iVal); return S_OK;
        case VT_I4: case VT_INT: setSigned(v.lVal); return S_OK;
        case VT_I8: setSigned(v.llVal); return S_OK;
        case VT_UI1: out->ex.mantissa = v.bVal; return S_OK;
        case VT_UI2: out->ex.mantissa = v.uiVal; return S_OK;
        case VT_UI4: case VT_UINT: out->ex.mantissa = v.ulVal; return S_OK;
        case VT_UI8: out->ex.mantissa = v.ullVal; return S_OK;
        case VT_BOOL: setSigned(v.boolVal); return S_OK;  // the value as it is, True -1
        // Currency is a 64-bit count of ten-thousandths: 1.5 is held as 15000 and becomes mantissa
        // 15000 with scale 4.
        case VT_CY: setSigned(v.cyVal.int64); out->ex.scale = 4; return S_OK;
        case VT_DECIMAL:
            return oleaut::ExactFromDecimal(v.decVal, &out->ex) ? S_OK : DISP_E_OVERFLOW;
        case VT_R4: out->exact = false; out->dbl = v.fltVal; return S_OK;
        case VT_R8: out->exact = false; out->dbl = v.dblVal; return S_OK;
        case VT_DATE: out->exact = false; out->dbl = v.date; return S_OK;
        case VT_BSTR: {
            if (v.bstrVal == nullptr) return DISP_E_TYPEMISMATCH;
            return oleaut::ParseNumberText(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)),
                                           loc, out);
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Rounds half to even and checks [lo, hi]. An &H or &O literal is the bit
// pattern of a signed target: it fits when it has no more bits than the
// target ("&HFFFF" is -1 in 16 bits, "&H10000" overflows them).
HRESULT ToInteger(const NumberValue& n, i128 lo, i128 hi, i128* out) {
    if (n.exact) {
        ExactNumber r;
        // Bringing the scale to 0 does the rounding for exact sources, so r.mantissa is a whole
        // number from here on.
        if (!oleaut::RescaleExact(n.ex, 0, &r)) return DISP_E_OVERFLOW;
        // Well above any target's range, and low enough that the cast to the signed type below
        // cannot turn negative.
        const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 100;
        if (r.mantissa > limit) return DISP_E_OVERFLOW;
        i128 v = static_cast<i128>(r.mantissa);
        if (n.bitPattern && lo < 0) {
            // For 16 bits the span is 32767 + 32768 + 1 = 65536: &HFFFF is 65535, above hi, and
            // becomes -1, while &H10000 reaches the span and overflows. Unsigned targets pass lo
            // as 0 and skip this, so &HFFFF stays 65535 for VT_UI2.
            const i128 span = hi - lo + 1;  // 2 to the target's bits
            if (v >= span) return DISP_E_OVERFLOW;
            if (v > hi) v -= span;
        }
        if (r.negative) v = -v;
        if (v < lo || v > hi) return DISP_E_OVERFLOW;
        *out = v;
        return S_OK;
    }
    // NaN has to stop here: each comparison below is false for it, so it would reach the integer
    // cast.
    if (!std::isfinite(n.dbl)) return DISP_E_OVERFLOW;
    double r = std::nearbyint(n.dbl);  // the default rounding mode: half to even
    if (r < -1.8446744073709552e19 || r > 1.8446744073709552e19) return DISP_E_OVERFLOW;
    // With a 64-bit significand, as on x86, long double holds INT64_MAX exactly. As a double it
    // would round up to 2^63 and let that value through.
    long double lr = r;
    if (lr < static_cast<long double>(lo) || lr > static_cast<long double>(hi)) return DISP_E_OVERFLOW;
    *out = r < 0 ? -static_cast<i128>(static_cast<unsigned long long>(-r))
                 : static_cast<i128>(static_cast<unsigned long long>(r));
    return S_OK;
}

double ToDouble(const NumberValue& n) { return n.exact ? oleaut::ExactToDouble(n.ex) : n.dbl; }

HRESULT ToExact(const NumberValue& n, ExactNumber* out) {
    if (n.exact) {
        *out = n.ex;
        return S_OK;
    }
    return oleaut::DoubleToExact(n.dbl, out) ? S_OK : DISP_E_OVERFLOW;
}

// Without flags the value as it is: -1, 0, or a non-standard true such as 1.
HRESULT TextOfBool(VARIANT_BOOL b, USHORT flags, const OleLocale& loc, std::u16string* out) {
    // The local words win when both flags are set. With either flag a non-standard true such as 1
    // still gives the word for true.
    if (flags & VARIANT_LOCALBOOL) *out = b ? loc.trueWord : loc.falseWord;
    else if (flags & VARIANT_ALPHABOOL) *out = b ? u"True" : u"False";
    else if (b == VARIANT_TRUE) *out = u"-1";
    else if (b == VARIANT_FALSE) *out = u"0";
    else *out = oleaut::FormatInteger(b);
    return S_OK;
}

// Folds only A to Z, so the result does not depend on the locale. The lengths must agree first,
// which is why " true" does not equal "true".
bool EqualsNoCase(std::u16string_view a, const char16_t* b) {
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Tries the fixed literals, then the English words, then the locale's own words, and at last a
// number. The words must come before the number parser, whose mismatch is returned to the caller.
HRESULT BoolFromText(BSTR s, USHORT flags, const OleLocale& loc, VARIANT_BOOL* out) {
    if (s == nullptr) return DISP_E_TYPEMISMATCH;
    std::u16string_view text(s, SysStringLen(s));
    // Compared with case: "#true#" falls through to the number parser and ends as a type mismatch.
    if (text == u"#TRUE#") return *out = VARIANT_TRUE, S_OK;
    if (text == u"#FALSE#") return *out = VARIANT_FALSE, S_OK;
    // The words stand alone: with blanks around they are not numbers either.
    if (EqualsNoCase(text, u"true")) return *out = VARIANT_TRUE, S_OK;
    if (EqualsNoCase(text, u"false")) return *out = VARIANT_FALSE, S_OK;
    // These are compared with case, and only on request: without the flag "Wahr" is a mismatch
    // even under a German locale.
    if (flags & VARIANT_LOCALBOOL) {
        if (text == loc.trueWord) return *out = VARIANT_TRUE, S_OK;
        if (text == loc.falseWord) return *out = VARIANT_FALSE, S_OK;
    }
    NumberValue n;
    HRESULT hr = oleaut::ParseNumberText(text, loc, &n);
    if (hr == DISP_E_OVERFLOW) {
        *out = VARIANT_TRUE;  // a number too large for any type is still non-zero
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    *out = (n.exact ? n.ex.mantissa != 0 : n.dbl != 0) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Converts a dereferenced, valid source to a different type.
HRESULT Convert(VARIANT* r, const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt) {
    // Looked up before anything else, so an unknown LCID fails even a conversion that uses no
    // locale data, such as VT_I4 to VT_I8.
    const OleLocale* loc = FindOleLocale(lcid);
    if (loc == nullptr) return DISP_E_UNKNOWNLCID;

    // VT_NULL to VT_NULL does not get here; the caller copies sources that already have the target
    // type.
    if (s.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if (vt == VT_EMPTY || vt == VT_NULL) {
        // Only the type tag is produced and the source's value is dropped: the text "x" becomes
        // VT_EMPTY. Arrays and error codes are refused.
        if (!IsSimpleSource(s.vt) || s.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
        r->vt = vt;
        return S_OK;
    }
    if (s.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

    if (s.vt == VT_DISPATCH) {
        if ((flags & VARIANT_NOVALUEPROP) || s.pdispVal == nullptr) return DISP_E_TYPEMISMATCH;
        if (vt == VT_UNKNOWN) {
            r->vt = VT_UNKNOWN;
            r->punkVal = s.pdispVal;
            s.pdispVal->AddRef();
            return S_OK;
        }
        DISPPARAMS noArgs = {nullptr, nullptr, 0, 0};
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = s.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET,
                                        &noArgs, &value, nullptr, nullptr);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        // The fetched value goes through the whole entry point, since it may already have the
        // target type or be a reference. The added flag ends the chain after one step: if the
        // default property yields another IDispatch object, the nested call returns a mismatch
        // instead of invoking again.
        hr = VariantChangeTypeEx(r, &value, lcid, flags | VARIANT_NOVALUEPROP, vt);
        VariantClear(&value);
        return hr;
    }
    if (s.vt == VT_UNKNOWN) {
        if (vt == VT_DISPATCH && s.punkVal) {
            void* p = nullptr;
            // QueryInterface hands back a counted reference, so the result takes it over without
            // an AddRef.
            if (FAILED(s.punkVal->QueryInterface(IID_IDispatch, &p))) return DISP_E_TYPEMISMATCH;
            r->vt = VT_DISPATCH;
            r->pdispVal = static_cast<IDispatch*>(p);
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

    // Byte arrays and strings convert byte for byte.
    if (s.vt == (VT_ARRAY | VT_UI1) && vt == VT_BSTR) {
        SAFEARRAY* psa = s.parray;
        if (psa == nullptr || psa->cDims != 1) return DISP_E_TYPEMISMATCH;
        r->vt = VT_BSTR;
        // The count is in bytes, with no character conversion: four bytes make a string of two
        // UTF-16 units.
        r->bstrVal = SysAllocStringByteLen(static_cast<const char*>(psa->pvData),
                                           psa->rgsabound[0].cElements);
        return r->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    if (vt == (VT_ARRAY | VT_UI1)) {
        if (s.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        UINT n = SysStringByteLen(s.bstrVal);
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, n);
        if (psa == nullptr) return E_OUTOFMEMORY;
        // A zero count skips the copy, as the string pointer may then be null.
        if (n) std::memcpy(psa->pvData, s.bstrVal, n);
        r->vt = vt;
        r->parray = psa;
        return S_OK;
    }
    if (s.vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;

    if (vt == VT_BSTR) {
        std::u16string text;
        switch (s.vt) {
            case VT_EMPTY: break;
            case VT_BOOL: TextOfBool(s.boolVal, flags, *loc, &text); break;
            // A single gets 7 digits and a double 15, which hides the binary tail:
            // 0.30000000000000004 prints as 0.3.
            case VT_R4: text = oleaut::FormatDouble(s.fltVal, 7, *loc); break;
            case VT_R8: text = oleaut::FormatDouble(s.dblVal, 15, *loc); break;
            case VT_DATE:
                if (!oleaut::FormatDate(s.date, *loc, &text)) return E_INVALIDARG;
                break;
            case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8: {
                NumberValue n;
                NumberOf(s, *loc, &n);
                text = oleaut::FormatUnsigned(static_cast<unsigned long long>(n.ex.mantissa));
                break;
            }
            case VT_I1: text = oleaut::FormatInteger(s.cVal); break;
            case VT_I2: text = oleaut::FormatInteger(s.iVal); break;
            case VT_I4: case VT_INT: text = oleaut::FormatInteger(s.lVal); break;
            case VT_I8: text = oleaut::FormatInteger(s.llVal); break;
            case VT_CY: case VT_DECIMAL: {
                NumberValue n;
                HRESULT hr = NumberOf(s, *loc, &n);
                if (FAILED(hr)) return hr;
                // Formatted from the exact digits, because 922337203685477.5807 has 19 of them and
                // a double would lose the last ones.
                text = oleaut::FormatExact(n.ex, *loc);
                break;
            }
            default: return DISP_E_TYPEMISMATCH;
        }
        r->vt = VT_BSTR;
        r->bstrVal = MakeBstr(text);
        return r->bstrVal ? S_OK : E_OUTOFMEMORY;
    }

    if (vt == VT_BOOL) {
        VARIANT_BOOL b = VARIANT_FALSE;
        if (s.vt == VT_BSTR) {
            HRESULT hr = BoolFromText(s.bstrVal, flags, *loc, &b);
            if (FAILED(hr)) return hr;
        } else {
            NumberValue n;
            HRESULT hr = NumberOf(s, *loc, &n);
            if (FAILED(hr)) return hr;
            // Tested without rounding, so 0.1 is true although it would round to 0 as an integer.
            // Negative zero is false.
            b = (n.exact ? n.ex.mantissa != 0 : n.dbl != 0) ? VARIANT_TRUE : VARIANT_FALSE;
        }
        r->vt = VT_BOOL;
        r->boolVal = b;
        return S_OK;
    }

    // Only text goes to the date parser. A number is taken as a day count further down, so 2.5 as
    // VT_R8 is noon of day 2, while the text "2.5" is the time 2:05.
    if (vt == VT_DATE && s.vt == VT_BSTR) {
        if (s.bstrVal == nullptr) return DISP_E_TYPEMISMATCH;
        DATE d;
        HRESULT hr = oleaut::ParseDateText(std::u16string_view(s.bstrVal, SysStringLen(s.bstrVal)),
                                           *loc, &d);
        if (FAILED(hr)) return hr;
        r->vt = VT_DATE;
        r->date = d;
        return S_OK;
    }

    NumberValue n;
    HRESULT hr = NumberOf(s, *loc, &n);
    if (FAILED(hr)) return hr;
    // A Boolean reaches unsigned targets as its bit pattern (True -1 wraps).
    const bool wrapBool = s.vt == VT_BOOL;
    // Sign-extended to 64 bits, so the casts below keep the low bits: True -1 gives 255 as a BYTE
    // and 65535 as a USHORT. An integer -1 would fail the range check instead.
    const LONGLONG boolBits = s.vt == VT_BOOL ? s.boolVal : 0;
    i128 iv;
    switch (vt) {
        case VT_I1:
            if (FAILED(hr = ToInteger(n, -128, 127, &iv))) return hr;
            r->cVal = static_cast<CHAR>(iv);
            break;
        case VT_UI1:
            if (wrapBool) iv = static_cast<BYTE>(boolBits);
            else if (FAILED(hr = ToInteger(n, 0, 0xFF, &iv))) return hr;
            r->bVal = static_cast<BYTE>(iv);
            break;
        case VT_I2:
            if (FAILED(hr = ToInteger(n, -32768, 32767, &iv))) return hr;
            r->iVal = static_cast<SHORT>(iv);
            break;
        case VT_UI2:
            if (wrapBool) iv = static_cast<USHORT>(boolBits);
            else if (FAILED(hr = ToInteger(n, 0, 0xFFFF, &iv))) return hr;
            r->uiVal = static_cast<USHORT>(iv);
            break;
        case VT_I4: case VT_INT:
            if (FAILED(hr = ToInteger(n, INT32_MIN, INT32_MAX, &iv))) return hr;
            r->lVal = static_cast<LONG>(iv);
            break;
        case VT_UI4: case VT_UINT:
            if (wrapBool) iv = static_cast<ULONG>(boolBits);
            else if (FAILED(hr = ToInteger(n, 0, UINT32_MAX, &iv))) return hr;
            r->ulVal = static_cast<ULONG>(iv);
            break;
        case VT_I8:
            if (FAILED(hr = ToInteger(n, INT64_MIN, INT64_MAX, &iv))) return hr;
            r->llVal = static_cast<LONGLONG>(iv);
            break;
        case VT_UI8:
            if (wrapBool) iv = static_cast<ULONGLONG>(boolBits);
            else if (FAILED(hr = ToInteger(n, 0, static_cast<i128>(UINT64_MAX), &iv))) return hr;
            r->ullVal = static_cast<ULONGLONG>(iv);
            break;
        case VT_R4: {
            // Rounded to single precision first, then checked: a value just
            // above FLT_MAX that rounds to it fits. From half a unit in the
            // last place above FLT_MAX on, it rounds to infinity.
            double d = ToDouble(n);
            // Written as a negated comparison so that NaN, which compares false, is refused along
            // with the values that are too large.
            if (!(std::fabs(d) < kFloatOverflow)) return DISP_E_OVERFLOW;
            r->fltVal = static_cast<float>(d);
            break;
        }
        case VT_R8: {
            double d = ToDouble(n);
            if (!std::isfinite(d)) return DISP_E_OVERFLOW;
            r->dblVal = d;
            break;
        }
        case VT_DATE: {
            double d = ToDouble(n);
            if (!OleDateInRange(d)) return DISP_E_OVERFLOW;
            r->date = d;
            break;
        }
        case VT_CY: {
            ExactNumber e;
            if (FAILED(hr = ToExact(n, &e))) return hr;
            if (!oleaut::RescaleExact(e, 4, &e)) return DISP_E_OVERFLOW;
            const unsigned __int128 maxPos = static_cast<unsigned __int128>(INT64_MAX);
            // A negative amount may reach 2^63, one more than a positive one, as in any signed
            // 64-bit integer.
            if (e.mantissa > maxPos + (e.negative ? 1 : 0)) return DISP_E_OVERFLOW;
            i128 v = static_cast<i128>(e.mantissa);
            r->cyVal.int64 = static_cast<LONGLONG>(e.negative ? -v : v);
            break;
        }
        case VT_DECIMAL: {
            ExactNumber e;
            // True becomes 1 here, not -1 as it does for the signed integers and the
            // floating-point types.
            if (s.vt == VT_BOOL) e = ExactNumber{false, s.boolVal ? 1u : 0u, 0};
            else if (FAILED(hr = ToExact(n, &e))) return hr;
            DECIMAL d;
            if (!oleaut::ExactToDecimal(e, &d)) return DISP_E_OVERFLOW;
            r->decVal = d;
            break;
        }
        default: return DISP_E_BADVARTYPE;
    }
    // The tag goes in last. A DECIMAL overlays the whole VARIANT including vt, so storing decVal
    // would overwrite an earlier tag. A failed return above also leaves vt at VT_EMPTY, so the
    // caller has nothing to free.
    r->vt = vt;
    return S_OK;
}

}  // namespace

// Builds the answer in a local result and touches dest only after success. That keeps dest intact
// on failure and lets dest and src be the same variant.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags,
                            VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsConvertibleTarget(vt)) return DISP_E_BADVARTYPE;
    VARIANT deref;
    VariantInit(&deref);
    const VARIANT* s = src;
    if (src->vt & VT_BYREF) {
        HRESULT hr = VariantCopyInd(&deref, src);
        if (FAILED(hr)) return hr;
        s = &deref;
    }
    HRESULT hr;
    VARIANT result;
    VariantInit(&result);
    if (!IsSimpleSource(s->vt) && s->vt != (VT_ARRAY | VT_UI1) && !(s->vt & VT_ARRAY)) {
        hr = DISP_E_BADVARTYPE;
    } else if (s->vt == vt && vt == VT_BSTR && s->bstrVal == nullptr) {
        // A null string is the empty text; the conversion gives a real one.
        result.vt = VT_BSTR;
        result.bstrVal = SysAllocStringLen(nullptr, 0);
        hr = result.bstrVal ? S_OK : E_OUTOFMEMORY;
    } else if (s->vt == vt) {
        // A copy needs no locale, so the same type succeeds even with an unknown LCID.
        hr = VariantCopy(&result, s);
    } else {
        hr = Convert(&result, *s, lcid, flags, vt);
    }
    VariantClear(&deref);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Only now may the old value go, since s can point at dest itself. The assignment moves
    // ownership of any string, array or object to dest, so result is not cleared.
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
