// BSTR: UTF-16 text preceded by a 32-bit byte count and followed by a zero
// code unit; the pointer handed out points at the text.
#include <cstdlib>
#include <cstring>

#include "platform/oleaut/oleauto.h"

namespace {

// For two characters byteLen is 4: the block holds the prefix, 4 text bytes and 3 zero bytes. The
// count leaves out the terminator. Null data gives zeroed text of that length.
BSTR AllocBytes(const void* data, UINT byteLen) {
    // Prefix, text, and two zero bytes (plus one more for odd byte lengths).
    char* block = static_cast<char*>(std::malloc(sizeof(ULONG) + byteLen + 3));
    if (block == nullptr) return nullptr;
    ULONG len = byteLen;
    std::memcpy(block, &len, sizeof len);
    char* text = block + sizeof(ULONG);
    if (data) std::memcpy(text, data, byteLen);
    else std::memset(text, 0, byteLen);
    text[byteLen] = text[byteLen + 1] = text[byteLen + 2] = 0;
    return reinterpret_cast<BSTR>(text);
}

UINT WideLen(const OLECHAR* p) {
    UINT n = 0;
    while (p[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    // Null stays null, while an empty string gets a block of its own with count 0.
    if (psz == nullptr) return nullptr;
    return AllocBytes(psz, WideLen(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    return AllocBytes(pch, cch * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    // Allocates before freeing, so psz may point into the old string, and a failure leaves the old
    // string in place.
    BSTR fresh = SysAllocStringLen(psz, len);
    if (fresh == nullptr) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

int SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    return SysReAllocStringLen(pbstr, psz, psz ? WideLen(psz) : 0);
}

void SysFreeString(BSTR bstr) {
    // Steps back over the prefix to the address malloc returned.
    if (bstr) std::free(reinterpret_cast<char*>(bstr) - sizeof(ULONG));
}

UINT SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    ULONG len;
    std::memcpy(&len, reinterpret_cast<char*>(bstr) - sizeof(ULONG), sizeof len);
    return len;
}

// An odd byte count rounds down: 5 bytes give 2.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

// Compares code units up to the shorter length, then the lengths: "ab" sorts before "abc". Null
// equals empty.
int BstrCompareOrdinal(BSTR a, BSTR b) {
    UINT la = SysStringLen(a), lb = SysStringLen(b);
    UINT n = la < lb ? la : lb;
    for (UINT i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}
