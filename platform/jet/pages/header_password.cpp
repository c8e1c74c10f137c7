#include "platform/jet/pages/header_password.h"

#include <iconv.h>

#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_file.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// Page 0 from 0x18 on is RC4-scrambled under this key.
constexpr uint32_t kHeaderKey = 0x6B39DAC7;
constexpr size_t kScrambled = 0x18, kPassword = 0x42, kCreated = 0x72;

// Text of a code page in UTF-8 (a byte the code page lacks stays as "?").
std::string FromCodePage(const uint8_t* text, size_t n, unsigned codePage) {
    iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
    std::string out(n * 4, '\0');
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(text));
    char* dst = out.data();
    size_t inLeft = n, outLeft = out.size();
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
        ++in, --inLeft;
        *dst++ = '?', --outLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string StoredPassword(const uint8_t* head, size_t size, bool jet3, unsigned codePage) {
    if (size < 0x80) return "";
    uint8_t plain[0x80 - kScrambled];
    std::memcpy(plain, head + kScrambled, sizeof plain);
    Rc4(kHeaderKey, plain, sizeof plain);
    const uint8_t* stored = plain + (kPassword - kScrambled);
    if (jet3) {
        size_t n = 0;
        while (n < 20 && stored[n] != 0) ++n;
        return FromCodePage(stored, n, codePage);
    }
    // Every 4 bytes: a masked UTF-16 unit, then a plain one. A file without
    // a password stores the mask alone, the same in all ten groups.
    bool none = true;
    for (size_t i = 4; i < 40; ++i) none = none && stored[i] == stored[i % 4];
    if (none && stored[2] == 0 && stored[3] == 0) return "";
    double created;
    std::memcpy(&created, plain + (kCreated - kScrambled), sizeof created);
    float asFloat = static_cast<float>(created);
    uint32_t bits;
    std::memcpy(&bits, &asFloat, sizeof bits);
    const uint8_t mask[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>((bits >> 16) | 0x80)};
    std::u16string text;
    for (size_t i = 0; i < 40; i += 2) {
        uint8_t lo = stored[i], hi = stored[i + 1];
        if (i % 4 == 0) lo ^= mask[0], hi ^= mask[1];
        char16_t unit = static_cast<char16_t>(lo | (hi << 8));
        if (unit == 0) break;
        text += unit;
    }
    return WideToAnsi(text, CP_UTF8);
}

void CheckPassword(const uint8_t* head, size_t size, bool jet3, unsigned codePage, const std::string& given) {
    std::string stored = StoredPassword(head, size, jet3, codePage);
    if (!stored.empty() && stored != given) Fail(kErrNotValidPassword);
}

}  // namespace jet::access
