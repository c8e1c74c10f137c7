/*
 * Converts text between its stored bytes and UTF-16 or UTF-8, and compares object names. Decoding
 * takes one of three routes: a code page through iconv, plain two-byte units, or the compressed
 * form, in which zero bytes switch between one-byte and two-byte units. Encoding chooses the
 * compressed form only when the whole text fits in single nonzero bytes, so what it writes never
 * needs a switch. Text passes through UTF-16 in both directions.
 */
#include "platform/jet/pages/page_text.h"

#include <iconv.h>

#include <map>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_file.h"

namespace jet::access {
namespace {

// Converters from code pages to UTF-16, kept for the thread and closed
// with it.
class Converters {
public:
    ~Converters() {
        for (auto& [cp, cd] : open_)
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    iconv_t For(unsigned codePage) {
        auto it = open_.find(codePage);
        if (it != open_.end()) return it->second;
        std::string name = "CP" + std::to_string(codePage);
        iconv_t cd = iconv_open("UTF-16LE", name.c_str());
        // A failed open is kept too, so an unknown code page is tried once a thread; the
        // destructor must therefore skip it.
        open_[codePage] = cd;
        return cd;
    }

private:
    std::map<unsigned, iconv_t> open_;
};

iconv_t Converter(unsigned codePage) {
    // An iconv descriptor carries conversion state, so each thread needs its own.
    thread_local Converters converters;
    return converters.For(codePage);
}

std::u16string FromCodePage(const uint8_t* p, size_t n, unsigned codePage, char16_t undefined) {
    std::u16string out;
    iconv_t cd = Converter(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = Converter(1252);
    // Clears any state an earlier conversion left in the shared descriptor.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(n);  // never more UTF-16 units than bytes
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(p));
    size_t inLeft = n;
    char* dst = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * 2;
    while (inLeft > 0) {
        // On failure iconv leaves `in` and `dst` at the byte it stopped on, so the loop can
        // replace that byte and go on from the next.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
        // A byte the code page does not define stands for one character.
        ++in;
        --inLeft;
        if (outLeft < 2) break;
        dst[0] = static_cast<char>(undefined & 0xFF);
        dst[1] = static_cast<char>(undefined >> 8);
        dst += 2;
        outLeft -= 2;
    }
    // outLeft counts unused bytes, two a unit: two double-byte characters start with room for 4
    // units, leave 4 bytes over and end as 2 units.
    out.resize(out.size() - outLeft / 2);
    return out;
}

}  // namespace

std::u16string DecodeStoredText(const uint8_t* s, size_t size, TextForm form, unsigned codePage, char16_t undefined) {
    if (form == TextForm::kCodePage) return FromCodePage(s, size, codePage, undefined);
    std::u16string wide;
    if (form == TextForm::kUcs2OrCompressed && size >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
        bool compressed = true;
        wide.reserve(size);
        for (size_t i = 2; i < size;) {
            // A zero where a unit would start switches the mode and adds no character. After the
            // mark, 41 00 34 12 00 42 gives U+0041, U+1234 and U+0042.
            if (s[i] == 0x00) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                wide += char16_t(s[i++]);
            } else {
                // A lone last byte cannot make a two-byte unit and is dropped.
                if (i + 1 >= size) break;
                wide += char16_t(Get16(&s[i]));
                i += 2;
            }
        }
    } else {
        wide.reserve(size / 2);
        for (size_t i = 0; i + 1 < size; i += 2) wide += char16_t(Get16(&s[i]));
    }
    return wide;
}

std::string DecodeText(const std::vector<uint8_t>& s) {
    std::u16string wide = DecodeStoredText(s.data(), s.size(), TextForm::kUcs2OrCompressed);
    return WideToAnsi(wide, CP_UTF8);
}

std::vector<uint8_t> EncodeText(const std::string& utf8, bool compress) {
    std::u16string wide = AnsiToWide(utf8, CP_UTF8);
    // The mark costs two bytes, so two characters take 4 bytes either way and the saving starts at
    // three: 5 bytes against 6.
    bool narrow = wide.size() > 2;
    // Zero is ruled out because the decoder would take it for a switch.
    for (char16_t c : wide) narrow = narrow && c >= 0x01 && c <= 0xFF;
    std::vector<uint8_t> out;
    if (compress && narrow) {
        out = {0xFF, 0xFE};
        for (char16_t c : wide) out.push_back(uint8_t(c));
    } else {
        for (char16_t c : wide) {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
    }
    return out;
}

namespace {

// Lower case to upper case for ASCII, Latin-1 and full-width Latin letters.
char16_t Fold(char16_t c) {
    // Capitals lie 0x20 below: 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, and
    // 0xFF is left out because its capital is not in Latin-1.
    bool lower = (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0xFF41 && c <= 0xFF5A);
    return lower ? char16_t(c - 0x20) : c;
}

}  // namespace

bool SameObjectName(const std::string& a, const std::string& b) {
    std::u16string wa = AnsiToWide(a, CP_UTF8), wb = AnsiToWide(b, CP_UTF8);
    // Folding maps one unit to one unit, so names of different lengths cannot match.
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i) {
        if (Fold(wa[i]) != Fold(wb[i])) return false;
    }
    return true;
}

}  // namespace jet::access
