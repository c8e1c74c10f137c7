// GUIDs (interface and class identifiers) with parsing and formatting.
#pragma once

#include <algorithm>
#include <string>

#include "platform/com/wintypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

extern const GUID GUID_NULL;

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
// Returns false (and leaves *out unchanged) for anything else.
bool GuidFromString(const char* text, GUID* out);

// Formats as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
std::string GuidToString(REFGUID guid);

// A GUID from its text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", evaluated at
// compile time so that GUID constants are ready before any code runs.
consteval GUID MakeGuid(const char* text) {
    auto hex = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        throw "malformed GUID constant";
    };
    auto read = [&](int at, int digits) {
        unsigned long long v = 0;
        for (int i = 0; i < digits; ++i) v = (v << 4) | hex(text[at + i]);
        return v;
    };
    if (text[0] == '{') ++text;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "malformed GUID constant";
    GUID g{};
    g.Data1 = static_cast<DWORD>(read(0, 8));
    g.Data2 = static_cast<WORD>(read(9, 4));
    g.Data3 = static_cast<WORD>(read(14, 4));
    g.Data4[0] = static_cast<BYTE>(read(19, 2));
    g.Data4[1] = static_cast<BYTE>(read(21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(read(24 + 2 * i, 2));
    return g;
}
