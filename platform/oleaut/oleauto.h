// OLE Automation: BSTR, VARIANT, SAFEARRAY and the value conversions.
//
// Ownership follows OLE Automation: a VARIANT owns its BSTR, array or
// interface reference (VariantClear frees it); a VT_BYREF variant owns
// nothing. A null BSTR is a valid empty string.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/com/wintypes.h"

// Type tags for variants and array elements. The low 12 bits name a base type and the high bits
// modify it, so VT_ARRAY | VT_BSTR is an array of strings. Not every tag can be an array element:
// SafeArrayCreate returns null for types such as VT_LPSTR.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    // Combined with a base type, this means the variant holds a pointer to the caller's value,
    // which must outlive it.
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    // Strips the modifier bits: (VT_I4 | VT_BYREF) & VT_TYPEMASK is VT_I4.
    VT_TYPEMASK = 0x0FFF,
};

// One dimension's range. Valid indexes run from lLbound to lLbound + cElements - 1, so 2 elements
// from 1 give 1 and 2; cElements may be 0.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// Obtain this from SafeArrayCreate, not by declaring one: the functions read the element type from
// memory just before it and free both blocks themselves.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    // Count of outstanding locks; SafeArrayDestroy refuses to run until it is back to 0.
    ULONG cLocks;
    void* pvData;
    // Really cDims entries long, with the extra ones allocated past the struct's end. The last
    // dimension comes first.
    SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
// This and the next three flags say what elements own. They decide whether an element is copied
// and freed as a string, an interface reference or a variant, or as plain bytes.
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

// A type tag and a value sharing one union. Only the member that vt names is meaningful, so
// changing vt on a variant that owns something loses track of it unless VariantClear runs first.
struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                // The pointer members serve VT_BYREF variants, where vt's base type says what is
                // pointed to.
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                tagVARIANT* pvarVal;
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                struct {
                    void* pvRecord;
                    void* pRecInfo;
                } brecVal;
            };
        };
        // Overlays the whole struct including vt, which shares storage with DECIMAL's reserved
        // first word. Store the decimal first and set vt to VT_DECIMAL afterwards.
        DECIMAL decVal;
    };
};
typedef tagVARIANT VARIANT;
typedef tagVARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;

// Eight bytes of tag and reserved words plus the two pointers of brecVal make 24.
static_assert(sizeof(VARIANT) == 24, "VARIANT layout on a 64-bit system");

// These macros expand to the member itself, so they can be assigned to as well as read.
#define V_VT(v) ((v)->vt)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)

// VariantChangeType(Ex) flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10
#define VARIANT_USE_NLS 0x80

// Locale identifiers understood by the conversions.
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007F
// This and LOCALE_USE_NLS are flag bits combined with an identifier; FindOleLocale masks them off
// before its lookup.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_NLS 0x10000000

// ---- BSTR ---------------------------------------------------------------
BSTR SysAllocString(const OLECHAR* psz);
// Takes an explicit length, so embedded zeros survive. A null pch with length 0 still gives a real
// empty string.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
BSTR SysAllocStringByteLen(const char* psz, UINT len);
int SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
// Differs from twice SysStringLen when the string was made with an odd byte count.
UINT SysStringByteLen(BSTR bstr);

// Compares two BSTRs as OLE does for equality tests: a null BSTR equals "".
// Returns <0, 0 or >0 by code unit order.
int BstrCompareOrdinal(BSTR a, BSTR b);

// ---- VARIANT ------------------------------------------------------------
void VariantInit(VARIANTARG* pvarg);
// Leaves VT_EMPTY after freeing, so the variant can be reused; an invalid tag gives
// DISP_E_BADVARTYPE.
HRESULT VariantClear(VARIANTARG* pvarg);
// The destination must be initialised, since what it owns is freed first.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Follows a by-reference source and gives the destination its own copy of the value.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

// Converts pvarSrc to type vt into pvargDest, by OLE Automation's rules, in
// the user's default locale. The destination may be the source. On failure
// the destination is left untouched.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt);

// ---- SAFEARRAY ----------------------------------------------------------
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array, so it needs a matching SafeArrayUnaccessData before SafeArrayDestroy can
// succeed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// pv receives an owned copy that the caller must free, and what it held before is overwritten
// without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// For strings and interfaces pv is the BSTR or pointer itself; for other types it is the address
// of the value.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
