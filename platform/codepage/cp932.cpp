#include "platform/codepage/cp932.h"

#include <iconv.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace cp932 {
namespace {

constexpr char16_t kNone = 0xFFFF;     // no single-byte character here
constexpr char16_t kDefault = 0x30FB;  // the code page's default character

struct Tables {
    char16_t single[256];
    // Indexed by lead byte and trail byte; 0 means unassigned.
    char16_t dbcs[256][256];
    // UTF-16 unit to CP932 bytes (one byte when < 0x100); 0 means unmapped
    // (U+0000 itself is handled before the lookup).
    uint16_t encode[65536];
};

char16_t DecodeOne(iconv_t cd, const unsigned char* bytes, size_t len) {
    char in[2];
    std::memcpy(in, bytes, len);
    char16_t out[4];
    char* pin = in;
    char* pout = reinterpret_cast<char*>(out);
    size_t inLeft = len, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return 0;
    if (sizeof out - outLeft != 2) return 0;
    return out[0];
}

bool EncodeOne(iconv_t cd, char16_t ch, uint16_t* result) {
    char16_t in[1] = {ch};
    unsigned char out[8];
    char* pin = reinterpret_cast<char*>(in);
    char* pout = reinterpret_cast<char*>(out);
    size_t inLeft = sizeof in, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1)) return false;
    size_t n = sizeof out - outLeft;
    if (n == 1) *result = out[0];
    else if (n == 2) *result = static_cast<uint16_t>((out[0] << 8) | out[1]);
    else return false;
    return true;
}

std::unique_ptr<Tables> Build() {
    auto t = std::make_unique<Tables>();
    std::memset(t.get(), 0, sizeof(Tables));
    iconv_t dec = iconv_open("UTF-16LE", "CP932");
    iconv_t enc = iconv_open("CP932", "UTF-16LE");
    if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter only ASCII survives; the rest maps to defaults.
        for (int b = 0; b < 0x80; ++b) t->single[b] = static_cast<char16_t>(b);
        for (int b = 0; b < 0x80; ++b) t->encode[b] = static_cast<uint16_t>(b);
        return t;
    }
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        if (IsLeadByte(byte)) {
            t->single[b] = kNone;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
                unsigned char pair[2] = {byte, static_cast<unsigned char>(trail)};
                t->dbcs[b][trail] = DecodeOne(dec, pair, 2);
            }
        } else {
            char16_t ch = b == 0 ? 0 : DecodeOne(dec, &byte, 1);
            if (ch == 0 && b != 0) {
                // Unassigned single bytes decode as Windows decodes them.
                if (b == 0x80) ch = 0x0080;
                else if (b == 0xA0) ch = 0xF8F0;
                else if (b >= 0xFD) ch = static_cast<char16_t>(0xF8F1 + (b - 0xFD));
                else ch = kDefault;
            }
            t->single[b] = ch;
        }
    }
    for (int ch = 1; ch < 65536; ++ch) {
        if (ch >= 0xD800 && ch <= 0xDFFF) continue;
        uint16_t bytes;
        if (EncodeOne(enc, static_cast<char16_t>(ch), &bytes)) t->encode[ch] = bytes;
    }
    iconv_close(dec);
    iconv_close(enc);
    return t;
}

const Tables& Get() {
    static std::once_flag once;
    static std::unique_ptr<Tables> tables;
    std::call_once(once, [] { tables = Build(); });
    return *tables;
}

}  // namespace

bool Decode(std::string_view in, std::u16string* out, bool strict) {
    const Tables& t = Get();
    out->reserve(out->size() + in.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            out->push_back(b);
            ++p;
        } else if (!IsLeadByte(b)) {
            char16_t ch = t.single[b];
            if (strict && (ch == kDefault || ch >= 0xF8F0 || ch == 0x80)) return false;
            out->push_back(ch);
            ++p;
        } else if (p + 1 < end && IsTrailByte(p[1])) {
            char16_t ch = t.dbcs[b][p[1]];
            if (ch == 0) {
                if (strict) return false;
                ch = kDefault;
            }
            out->push_back(ch);
            p += 2;
        } else {
            if (strict) return false;
            out->push_back(kDefault);
            ++p;
        }
    }
    return true;
}

void Encode(std::u16string_view in, std::string* out, const char* defaultChar,
            bool* usedDefault) {
    const Tables& t = Get();
    *usedDefault = false;
    out->reserve(out->size() + in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t ch = in[i];
        if (ch < 0x80) {
            out->push_back(static_cast<char>(ch));
            continue;
        }
        uint16_t bytes = t.encode[ch];
        if (bytes == 0) {
            // A surrogate pair is one character with no mapping here.
            if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
                in[i + 1] <= 0xDFFF)
                ++i;
            out->append(defaultChar);
            *usedDefault = true;
        } else if (bytes < 0x100) {
            out->push_back(static_cast<char>(bytes));
        } else {
            out->push_back(static_cast<char>(bytes >> 8));
            out->push_back(static_cast<char>(bytes & 0xFF));
        }
    }
}

}  // namespace cp932
