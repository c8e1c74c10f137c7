/*
 * Converts GUIDs between their struct and text forms. Parsing moves one pointer through the string
 * group by group, filling a local GUID that is copied out only after the closing brace and the
 * terminator have been checked.
 */
#include "platform/com/guid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Stops at the first character that is not a hex digit, the terminating NUL included, so a short
// string is not read past its end. On failure p and *value stay as they were.
bool ReadHex(const char*& p, int digits, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(p[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    p += digits;
    *value = v;
    return true;
}

}  // namespace

bool GuidFromString(const char* text, GUID* out) {
    if (text == nullptr) return false;
    const char* p = text;
    bool braced = (*p == '{');
    if (braced) ++p;
    GUID g;
    uint64_t v;
    if (!ReadHex(p, 8, &v) || *p++ != '-') return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.Data3 = static_cast<WORD>(v);
    for (int i = 0; i < 8; ++i) {
        // The last hyphen falls inside Data4, after bytes 0 and 1, so it is consumed before byte 2
        // is read.
        if (i == 2 && *p++ != '-') return false;
        if (!ReadHex(p, 2, &v)) return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    if (braced && *p++ != '}') return false;
    if (*p != '\0') return false;
    *out = g;
    return true;
}

std::string GuidToString(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

