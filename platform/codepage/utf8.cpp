#include "platform/codepage/utf8.h"

namespace utf8 {

namespace {

// Reads one character at p: its code point (0xFFFD for a malformed
// sequence) and its byte length; false when malformed.
inline bool Next(const unsigned char* p, const unsigned char* end, char32_t* cp, int* length) {
    unsigned char c = *p;
    if (c < 0x80) {
        *cp = c;
        *length = 1;
        return true;
    }
    int len;
    char32_t v, min;
    if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, v = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, v = c & 0x07, min = 0x10000;
    else len = 0, v = 0, min = 0;
    bool good = len > 0 && end - p >= len;
    for (int i = 1; good && i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) good = false;
        else v = (v << 6) | (p[i] & 0x3F);
    }
    if (good && (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))) good = false;
    if (!good) {
        *cp = 0xFFFD;
        *length = 1;
        return false;
    }
    *cp = v;
    *length = len;
    return true;
}

// A well-formed three-byte sequence whose lead byte needs no check of its
// second byte's range (most of the BMP, CJK text among it): its code point,
// without the general walk of Next.
inline bool NextThree(const unsigned char* p, const unsigned char* end, char32_t* cp) {
    unsigned char c = *p;
    if (c < 0xE1 || c > 0xEF || c == 0xED || end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
        return false;
    *cp = (static_cast<char32_t>(c & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return true;
}

}  // namespace

bool Decode(std::string_view in, std::u16string* out, bool strict) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    if (strict) {
        for (const unsigned char* q = p; q < end;) {
            char32_t cp;
            int len;
            if (!Next(q, end, &cp, &len)) return false;
            q += len;
        }
    }
    size_t base = out->size();
    out->resize(base + DecodedLength(in));
    DecodeInto(in, out->data() + base);
    return true;
}

size_t DecodedLength(std::string_view in) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    size_t n = 0;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            ++n;
            continue;
        }
        char32_t cp;
        if (NextThree(p, end, &cp)) {
            p += 3;
            ++n;
            continue;
        }
        int len;
        Next(p, end, &cp, &len);
        n += cp >= 0x10000 ? 2 : 1;
        p += len;
    }
    return n;
}

void DecodeInto(std::string_view in, char16_t* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    while (p < end) {
        if (*p < 0x80) {
            *out++ = *p++;
            continue;
        }
        char32_t cp;
        if (NextThree(p, end, &cp)) {
            p += 3;
            *out++ = static_cast<char16_t>(cp);
            continue;
        }
        int len;
        Next(p, end, &cp, &len);
        p += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
    }
}

bool IsWellFormed(std::u16string_view in) {
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        if (c > 0xDBFF || i + 1 == in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
        ++i;
    }
    return true;
}

// The UTF-8 length of in: a unit below 0x80 takes one byte, below 0x800
// two, a surrogate pair four, any other unit three.
static size_t EncodedLength(std::u16string_view in) {
    size_t n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) n += 4, ++i;
        else n += 3;
    }
    return n;
}

void Encode(std::u16string_view in, std::string* out) {
    size_t base = out->size();
    // A long text is measured first rather than given room for the worst
    // case, which would cost three times its length.
    out->resize(base + (in.size() > 4096 ? EncodedLength(in) : in.size() * 3));
    unsigned char* o = reinterpret_cast<unsigned char*>(out->data()) + base;
    unsigned char* start = o;
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp < 0x80) {
            *o++ = static_cast<unsigned char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            // A surrogate pair (two units) becomes four bytes: within 3 a unit.
            *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    out->resize(base + static_cast<size_t>(o - start));
}

}  // namespace utf8
