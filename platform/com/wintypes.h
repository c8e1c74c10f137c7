// Fixed-width types of the Windows ABI as this platform layer defines them.
// A Windows LONG is 32 bits on every Windows target, so LONG is int32_t here
// too, even though the C `long` of this 64-bit Linux system is 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef char CHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;

typedef char TCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;

// Wide characters are UTF-16 code units, as on Windows.
typedef char16_t WCHAR;
typedef char16_t OLECHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

typedef LONG HRESULT;
typedef LONG SCODE;
typedef DWORD LCID;
typedef WORD LANGID;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
typedef double DATE;
typedef OLECHAR* BSTR;
typedef LONG DISPID;
typedef LONG MEMBERID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// Currency: a signed 64-bit count of ten-thousandths.
union tagCY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
};
typedef tagCY CY;

// Fixed-point decimal: a 96-bit unsigned mantissa, a scale (0..28) and a sign.
struct tagDEC {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;  // DECIMAL_NEG (0x80) when negative
    ULONG Hi32;
    ULONGLONG Lo64;
};
typedef tagDEC DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

static_assert(sizeof(BOOL) == 4 && sizeof(LONG) == 4, "Windows ABI widths");
static_assert(sizeof(DECIMAL) == 16, "DECIMAL layout");
