/*
 * Converts text between UTF-16 and two byte encodings, UTF-8 and code page 932, leaving the actual
 * mapping to the utf8 and cp932 codecs. One process-wide value serves as the ANSI, OEM and thread
 * code page; it is found from the locale on first use and can be replaced later. The Windows-style
 * functions convert into a temporary string, then report its size or copy it, and signal failure
 * with 0 and the last error. The whole-string helpers report no errors and treat an unknown page
 * as UTF-8.
 */
#include "platform/codepage/codepage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/cp932.h"
#include "platform/codepage/utf8.h"

namespace {

// The first variable that is set and not empty decides alone: LC_ALL=C gives UTF-8 even when LANG
// is ja_JP.SJIS.
UINT DetectAnsiCodePage() {
    const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* name = nullptr;
    for (const char* v : vars) {
        const char* value = std::getenv(v);
        if (value && *value) {
            name = value;
            break;
        }
    }
    if (name == nullptr) return CP_UTF8;
    // The character set is the part after '.' and before '@' ("ja_JP.SJIS").
    const char* dot = std::strchr(name, '.');
    // Keeps only letters and digits, in lower case, so "Shift_JIS", "shift-jis" and "SHIFTJIS" all
    // compare as "shiftjis".
    std::string charset;
    if (dot) {
        for (const char* p = dot + 1; *p && *p != '@'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                charset += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    if (charset == "sjis" || charset == "shiftjis" || charset == "cp932" ||
        charset == "windows31j" || charset == "ms932" || charset == "pck")
        return CP_SHIFT_JIS;
    return CP_UTF8;
}

// The local static is initialized by the first call, so static initializers elsewhere may use it.
// Later changes to the environment have no effect.
UINT& AnsiCodePage() {
    static UINT cp = DetectAnsiCodePage();
    return cp;
}

}  // namespace

UINT GetACP() { return AnsiCodePage(); }
UINT GetOEMCP() { return AnsiCodePage(); }

bool SetACPForProcess(UINT codePage) {
    // Refusing other pages leaves the current one in place and ensures that CP_ACP resolves to a
    // page the conversion switches handle.
    if (codePage != CP_UTF8 && codePage != CP_SHIFT_JIS) return false;
    AnsiCodePage() = codePage;
    return true;
}

UINT ResolveCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP)
        return AnsiCodePage();
    return codePage;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b) {
    return ResolveCodePage(codePage) == CP_SHIFT_JIS && cp932::IsLeadByte(b);
}

BOOL IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(CP_ACP, b); }

// Scanners need this because a trail byte can look like ASCII: in 95 5C the second byte is a
// backslash value but part of the character. Under UTF-8 stepping by single bytes is enough, as
// bytes of a multi-byte sequence are all 0x80 or above.
size_t AnsiCharLength(const char* p, const char* end) {
    if (AnsiCodePage() != CP_SHIFT_JIS || p + 1 >= end) return 1;
    return cp932::IsLeadByte(static_cast<unsigned char>(p[0])) &&
                   cp932::IsTrailByte(static_cast<unsigned char>(p[1]))
               ? 2
               : 1;
}

namespace {

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
    // An empty source is an error here, while AnsiToWide accepts empty text.
    if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && dst == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminating zero is converted and counted, so "ab" yields 3. With an explicit
    // length no zero is added to the output.
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::string_view in(src, n);
    std::u16string out;
    bool ok;
    switch (ResolveCodePage(codePage)) {
        case CP_UTF8: ok = utf8::Decode(in, &out, (flags & MB_ERR_INVALID_CHARS) != 0); break;
        case CP_SHIFT_JIS: ok = cp932::Decode(in, &out, (flags & MB_ERR_INVALID_CHARS) != 0); break;
        default: return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (dstLen == 0) return static_cast<int>(out.size());
    // The size is checked before copying, so a buffer that is too small is left untouched.
    if (out.size() > static_cast<size_t>(dstLen)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(dst, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                        int dstLen, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    // Cleared first so that early failures leave FALSE. It is set again before the size check, so
    // a size query or a too small buffer still reports whether the default was used.
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && dst == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t n = 0;
    if (srcLen == -1) {
        while (src[n]) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcLen);
    }
    std::u16string_view in(src, n);
    std::string out;
    bool usedDefault = false;
    switch (ResolveCodePage(codePage)) {
        case CP_UTF8:
            if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
            // Checked beforehand because Encode replaces unpaired surrogates instead of failing.
            if ((flags & WC_ERR_INVALID_CHARS) && !utf8::IsWellFormed(in))
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            utf8::Encode(in, &out);
            break;
        case CP_SHIFT_JIS:
            if (flags & WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
            cp932::Encode(in, &out, defaultChar ? defaultChar : "?", &usedDefault,
                          (flags & WC_NO_BEST_FIT_CHARS) != 0);
            break;
        default: return Fail(ERROR_INVALID_PARAMETER);
    }
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}

std::u16string AnsiToWide(std::string_view text, UINT codePage) {
    std::u16string out;
    switch (ResolveCodePage(codePage)) {
        case CP_SHIFT_JIS: cp932::Decode(text, &out, false); break;
        default: utf8::Decode(text, &out, false); break;
    }
    return out;
}

std::string WideToAnsi(std::u16string_view text, UINT codePage) {
    std::string out;
    WideToAnsiAppend(text, &out, codePage);
    return out;
}

void WideToAnsiAppend(std::u16string_view text, std::string* out, UINT codePage) {
    // Encode requires this output; its answer is dropped here.
    bool usedDefault;
    switch (ResolveCodePage(codePage)) {
        case CP_SHIFT_JIS: cp932::Encode(text, out, "?", &usedDefault); break;
        default: utf8::Encode(text, out); break;
    }
}

std::string Utf8ToAnsi(std::string_view utf8text) {
    // Under UTF-8 the bytes are returned unchanged, without validation. Otherwise the text goes
    // through UTF-16.
    if (GetACP() == CP_UTF8) return std::string(utf8text);
    return WideToAnsi(AnsiToWide(utf8text, CP_UTF8));
}
