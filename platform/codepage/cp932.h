// Code page 932 (Windows Japanese). The mapping tables come from glibc's
// iconv "CP932" converter, built once on first use; bytes that the code page
// leaves unassigned decode as Windows decodes them, and encode back to the
// same bytes.
#pragma once

#include <string>
#include <string_view>

namespace cp932 {

inline bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Appends the UTF-16 form of in. An invalid or incomplete double-byte
// sequence becomes U+30FB, the code page's default character; with strict
// set it makes the call return false instead.
bool Decode(std::string_view in, std::u16string* out, bool strict);

// Appends the CP932 form of in. A character the code page holds is written
// as its code; one it does not hold is written as a look-alike (a best fit:
// "e" for "é") unless noBestFit is set, otherwise as defaultChar, which also
// sets *usedDefault. Each UTF-16 unit counts as one character, so a
// surrogate pair becomes two default characters.
void Encode(std::u16string_view in, std::string* out, const char* defaultChar,
            bool* usedDefault, bool noBestFit = false);

}  // namespace cp932
