// Default-value text to typed values, trimmed lengths and value equality.
#include <cstring>
#include <ctime>

#include "recordset/recordset_impl.h"

namespace {

// DAO field type codes.
enum : short {
    kBoolean = 1, kByte = 2, kInteger = 3, kLong = 4, kCurrency = 5, kSingle = 6,
    kDouble = 7, kDate = 8, kText = 10, kMemo = 12
};

// Overwrites the variant without freeing it, so it must hold nothing that needs clearing;
// afterwards it owns the new string.
void SetText(VARIANT* out, const CString& text) {
    out->vt = VT_BSTR;
    out->bstrVal = text.AllocSysString();
}

// Equality of two BSTRs up to the first zero; a null BSTR is "".
bool SameText(BSTR a, BSTR b) {
    const OLECHAR* x = a ? a : u"";
    const OLECHAR* y = b ? b : u"";
    while (*x && *x == *y) ++x, ++y;
    // The loop stops at the first difference or at the end of x, so the characters here match only
    // when both strings ended together.
    return *x == *y;
}

}  // namespace

void RecordsetImpl::DefaultValueToVariant(int nFieldType, LPCTSTR lpszText, VARIANT* pOut) {
    VariantInit(pOut);
    // Null is set before any test, so an empty text, an unlisted type and a failed conversion all
    // end as Null.
    pOut->vt = VT_NULL;
    const char* text = lpszText ? lpszText : "";
    size_t n = std::strlen(text);
    if (n == 0) return;
    short type = static_cast<short>(nFieldType);
    VARTYPE target;
    switch (type) {
        case kBoolean:
            pOut->vt = VT_BOOL;
            // The match is exact and case-sensitive; any other non-empty text, such as "Yes" or
            // "-1", gives True.
            pOut->boolVal = (std::strcmp(text, "No") == 0 || std::strcmp(text, "False") == 0 ||
                             std::strcmp(text, "0") == 0)
                                ? VARIANT_FALSE
                                : VARIANT_TRUE;
            return;
        case kText:
        case kMemo:
            // One pair of enclosing quotes is dropped: "abc" with its quotes has n = 5, and the 3
            // characters from text + 1 are kept.
            if (n > 2 && text[0] == '"' && text[n - 1] == '"')
                SetText(pOut, CString(text + 1, static_cast<int>(n - 2)));
            else
                SetText(pOut, CString(text));
            return;
        case kDate:
            if (std::strcmp(text, "Date()") == 0 || std::strcmp(text, "Now()") == 0) {
                std::time_t now = std::time(nullptr);
                std::tm tm;
                localtime_r(&now, &tm);
                CString stamp;
                // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are written as 2024/03.
                stamp.Format("%02d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
                SetText(pOut, stamp);
                return;
            }
            target = VT_DATE;
            break;
        case kByte: target = VT_UI1; break;
        case kInteger: target = VT_I2; break;
        case kLong: target = VT_I4; break;
        case kCurrency: target = VT_CY; break;
        case kSingle: target = VT_R4; break;
        case kDouble: target = VT_R8; break;
        default: return;  // binary, long binary and unknown types: Null
    }
    // The text goes through a temporary string variant that is freed here afterwards. For example,
    // "12" for an Integer field becomes a VT_I2 of 12, while "300" for a Byte field overflows and
    // stays Null.
    VARIANT tmp;
    VariantInit(&tmp);
    SetText(&tmp, CString(text));
    // A text the conversion rejects leaves pOut Null.
    VariantChangeType(pOut, &tmp, 0, target);
    VariantClear(&tmp);
}

// Counts back from nLength without looking for a terminator, so the caller must supply that many
// readable bytes. "ab" and two blanks with length 4 give 2; all blanks give 0.
int RecordsetImpl::TrimmedLength(LPCTSTR lpszText, int nLength) {
    while (nLength > 0 && lpszText[nLength - 1] == ' ') --nLength;
    return nLength;
}

int VariantsEqual(const VARIANT* a, const VARIANT* b) {
    if (a->vt == b->vt) {
        switch (a->vt) {
            case VT_BSTR: return SameText(a->bstrVal, b->bstrVal) ? 1 : 0;
            case VT_UI1: return a->bVal == b->bVal;
            case VT_I2: return a->iVal == b->iVal;
            case VT_I4: return a->lVal == b->lVal;
            case VT_R4: return a->fltVal == b->fltVal;
            case VT_R8: return a->dblVal == b->dblVal;
            case VT_BOOL: return a->boolVal == b->boolVal;
            case VT_CY: return a->cyVal.int64 == b->cyVal.int64;
            case VT_DATE: return a->date == b->date;
            default:
                // Arrays of the same type are reported as unequal without looking at their
                // elements.
                if (a->vt & VT_ARRAY) return 0;
                break;
        }
    }
    // Mixed types, and same types not listed above, are compared as text: a VT_I2 of 5 equals a
    // VT_R8 of 5.0, since both read "5". Null does not convert to text, so it equals nothing, not
    // even another Null.
    VARIANT ta, tb;
    VariantInit(&ta);
    VariantInit(&tb);
    HRESULT ha = VariantChangeType(&ta, a, 0, VT_BSTR);
    HRESULT hb = VariantChangeType(&tb, b, 0, VT_BSTR);
    int equal = SUCCEEDED(ha) && SUCCEEDED(hb) && ta.vt == VT_BSTR && tb.vt == VT_BSTR &&
                SameText(ta.bstrVal, tb.bstrVal);
    // Both were initialised before the conversions, so clearing them is valid even when one
    // failed.
    VariantClear(&ta);
    VariantClear(&tb);
    return equal;
}
