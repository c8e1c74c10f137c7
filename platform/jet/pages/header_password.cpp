#include "platform/jet/pages/header_password.h"

#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

constexpr size_t kPassword = 0x42, kCreated = 0x72;

}  // namespace

std::string StoredPassword(const PageZero& zero, unsigned codePage) {
    const uint8_t* plain = zero.header.data();
    const uint8_t* stored = plain + kPassword;
    if (zero.format.IsJet3()) {
        size_t n = 0;
        while (n < 20 && stored[n] != 0) ++n;
        // A byte the code page lacks stays as "?".
        return WideToAnsi(DecodeStoredText(stored, n, TextForm::kCodePage, codePage, u'?'), CP_UTF8);
    }
    // Every 4 bytes: a masked UTF-16 unit, then a plain one. A file without
    // a password stores the mask alone, the same in all ten groups.
    bool none = true;
    for (size_t i = 4; i < 40; ++i) none = none && stored[i] == stored[i % 4];
    if (none && stored[2] == 0 && stored[3] == 0) return "";
    double created;
    std::memcpy(&created, plain + kCreated, sizeof created);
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

void CheckPassword(const PageZero& zero, unsigned codePage, const std::string& given) {
    std::string stored = StoredPassword(zero, codePage);
    if (!stored.empty() && stored != given) Fail(kErrNotValidPassword);
}

}  // namespace jet::access
