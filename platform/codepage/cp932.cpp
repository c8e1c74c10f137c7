#include "platform/codepage/cp932.h"

#include <iconv.h>

#include <bitset>
#include <cstdint>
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
    // Set where encode[] holds a best fit: bytes that decode to another
    // character.
    std::bitset<65536> bestFit;
};

// Best fits for Latin letters that the code page lacks: the letter without
// its accents, from each character's canonical decomposition (a base letter
// followed only by combining marks). '-' marks a character without one.
constexpr char16_t kLatinFirst = 0x00C0;
constexpr const char* kLatinBase =  // U+00C0..U+024F
    "AAAAAA-CEEEEIIII-NOOOOO--UUUUY--aaaaaa-ceeeeiiii-nooooo--uuuuy-y"
    "AaAaAaCcCcCcCcDd--EeEeEeEeEeGgGgGgGgHh--IiIiIiIiI---JjKk-LlLlLl-"
    "---NnNnNn---OoOoOo--RrRrRrSsSsSsSsTtTt--UuUuUuUuUuUuWwYyYZzZzZz-"
    "--------------------------------Oo-------------Uu---------------"
    "-------------AaIiOoUuUuUuUuUu-AaAa----GgKkOoOo--j---Gg--NnAa----"
    "AaAaEeEeIiIiOoOoRrRrUuUuSsTt--Hh------AaEeOoOoOoOoYy------------"
    "----------------";
constexpr char16_t kLatinAdditionalFirst = 0x1E00;
constexpr const char* kLatinAdditionalBase =  // U+1E00..U+1EFF
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"
    "WwWwWwWwWwXxXxYyZzZzZzhtwy------AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy------";

void AddLatinBestFits(Tables* t, char16_t first, const char* bases) {
    for (size_t i = 0; bases[i]; ++i) {
        char16_t ch = static_cast<char16_t>(first + i);
        if (bases[i] == '-' || t->encode[ch] != 0) continue;
        t->encode[ch] = static_cast<unsigned char>(bases[i]);
        t->bestFit.set(ch);
    }
}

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
    auto t = std::make_unique<Tables>();  // value-initialised: all zero
    iconv_t dec = iconv_open("UTF-16LE", "CP932");
    iconv_t enc = iconv_open("CP932", "UTF-16LE");
    if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter only ASCII survives; the rest maps to defaults.
        if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
        if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
        for (int b = 0; b < 256; ++b) t->single[b] = b < 0x80 ? static_cast<char16_t>(b) : kDefault;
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
    // The converter's encoding: a code whose bytes decode to the character
    // itself is exact; any other is one of its look-alike mappings, a best
    // fit (U+00A5 YEN SIGN to 0x5C, which decodes to U+005C).
    //
    // Among those best fits are U+301C WAVE DASH, U+2016 DOUBLE VERTICAL
    // LINE, U+2212 MINUS SIGN (to 0x8160, 0x8161, 0x817C) and U+203E
    // OVERLINE (to 0x7E). Windows' own table has no mapping for them and
    // writes "?", but Japanese text typed on Linux uses the first three
    // where Windows text has U+FF5E, U+2225 and U+FF0D: keeping them keeps
    // a Linux user's text readable. WC_NO_BEST_FIT_CHARS still gives "?",
    // and decoding stays Windows' (0x8160 is U+FF5E).
    for (int ch = 1; ch < 65536; ++ch) {
        if (ch >= 0xD800 && ch <= 0xDFFF) continue;
        uint16_t bytes;
        if (!EncodeOne(enc, static_cast<char16_t>(ch), &bytes)) continue;
        char16_t back = bytes < 0x100 ? t->single[bytes] : t->dbcs[bytes >> 8][bytes & 0xFF];
        t->encode[ch] = bytes;
        if (back != ch) t->bestFit.set(static_cast<size_t>(ch));
    }
    // The unassigned single bytes encode back to themselves.
    t->encode[0x0080] = 0x80;
    t->encode[0xF8F0] = 0xA0;
    for (int b = 0xFD; b <= 0xFF; ++b) t->encode[0xF8F1 + (b - 0xFD)] = static_cast<uint16_t>(b);
    AddLatinBestFits(t.get(), kLatinFirst, kLatinBase);
    AddLatinBestFits(t.get(), kLatinAdditionalFirst, kLatinAdditionalBase);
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
            if (strict && ch == kDefault) return false;  // only without the converter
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
            bool* usedDefault, bool noBestFit) {
    const Tables& t = Get();
    *usedDefault = false;
    out->reserve(out->size() + in.size() * 2);
    for (char16_t ch : in) {
        if (ch < 0x80) {
            out->push_back(static_cast<char>(ch));
            continue;
        }
        uint16_t bytes = t.encode[ch];
        if (bytes == 0 || (noBestFit && t.bestFit[ch])) {
            // Surrogates have no mapping: a pair gives two default characters.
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
