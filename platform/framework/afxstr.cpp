/*
 * Implements a string held as bytes in the process's ANSI code page. UTF-16 text is converted when
 * it comes in and again when a BSTR goes out, so the code page in force at each conversion decides
 * the result. Searches and case changes step by AnsiCharLength to stay on character boundaries,
 * while Left, Mid and Right cut at plain byte positions. Direct writes go between GetBuffer and
 * ReleaseBuffer, which sets the final length.
 */
#include "platform/framework/afxstr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/oleaut/oleauto.h"
#include "resources/string_table.h"

namespace {

size_t WideLength(LPCWSTR p) {
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

}  // namespace

CString::CString(LPCWSTR pwsz) {
    if (pwsz) m_str = WideToAnsi(std::u16string_view(pwsz, WideLength(pwsz)));
}

CString CString::FromBstr(BSTR bstr) {
    if (bstr == nullptr) return CString();
    return CString(WideToAnsi(std::u16string_view(bstr, SysStringLen(bstr))));
}

void CString::AssignBstr(BSTR bstr) {
    m_str.clear();
    if (bstr) WideToAnsiAppend(std::u16string_view(bstr, SysStringLen(bstr)), &m_str);
}

CString& CString::operator=(LPCWSTR pwsz) {
    m_str = pwsz ? WideToAnsi(std::u16string_view(pwsz, WideLength(pwsz))) : std::string();
    return *this;
}

int CString::Compare(LPCSTR psz) const { return std::strcmp(m_str.c_str(), psz ? psz : ""); }

// Bytes are compared unsigned, so those from 0x80 up sort after ASCII. The terminating zero takes
// part in the comparison: "ab" against "abc" ends with 0 against 'c' and gives -1.
int CString::CompareNoCase(LPCSTR psz) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_str.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
    for (;; ++a, ++b) {
        int x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
        int y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

int CString::Find(char ch, int nStart) const {
    char s[2] = {ch, 0};
    return Find(s, nStart);
}

// An nStart inside a double-byte character moves on to the next boundary: if the text begins with
// such a character, nStart 1 starts the search at 2. An empty substring matches at the starting
// position, even at the very end.
int CString::Find(LPCSTR pszSub, int nStart) const {
    if (pszSub == nullptr || nStart < 0 || nStart > GetLength()) return -1;
    size_t subLen = std::strlen(pszSub);
    const size_t n = m_str.size();
    // Walk character by character from the start so that nStart and every
    // candidate position fall on a character boundary.
    size_t i = 0;
    while (i < static_cast<size_t>(nStart)) {
        i += AnsiCharLength(m_str.data() + i, m_str.data() + n);
    }
    // The sum i + subLen avoids n - subLen, which would wrap around to a huge unsigned value for a
    // substring longer than the text.
    for (; i + subLen <= n;) {
        if (std::memcmp(m_str.data() + i, pszSub, subLen) == 0) return static_cast<int>(i);
        i += AnsiCharLength(m_str.data() + i, m_str.data() + n);
    }
    return -1;
}

// Walks forward and keeps the last hit, because looking back from the end cannot tell a trail byte
// from a character of its own.
int CString::ReverseFind(char ch) const {
    int found = -1;
    const size_t n = m_str.size();
    for (size_t i = 0; i < n;) {
        if (m_str[i] == ch) found = static_cast<int>(i);
        i += AnsiCharLength(m_str.data() + i, m_str.data() + n);
    }
    return found;
}

CString CString::Left(int nCount) const {
    if (nCount < 0) nCount = 0;
    return CString(m_str.substr(0, static_cast<size_t>(nCount)));
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const {
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    // std::string::substr throws when the start lies past the end, so this check must come before
    // it. A count that is too large is simply clipped.
    if (nFirst >= GetLength()) return CString();
    return CString(m_str.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

CString CString::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount >= GetLength()) return *this;
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(nCount)));
}

// strchr also finds the zero that ends its set, so a zero byte in the text has to be excluded
// separately; it stops the trimming.
CString& CString::TrimRight() {
    size_t end = m_str.size();
    while (end > 0 && std::strchr(" \t\r\n\v\f", m_str[end - 1]) && m_str[end - 1] != 0) --end;
    m_str.resize(end);
    return *this;
}

CString& CString::TrimLeft() {
    size_t start = 0;
    while (start < m_str.size() && m_str[start] != 0 && std::strchr(" \t\r\n\v\f", m_str[start])) ++start;
    m_str.erase(0, start);
    return *this;
}

// Collects the pieces between matches in a second string, as the found positions refer to the
// unchanged m_str. The search resumes after each match, so inserted text is not searched again:
// "a;b;c" with ";" replaced by "--" becomes "a--b--c" and returns 2.
int CString::Replace(LPCSTR pszOld, LPCSTR pszNew) {
    if (pszOld == nullptr || *pszOld == 0) return 0;
    std::string from = pszOld, to = pszNew ? pszNew : "";
    int count = 0;
    std::string out;
    int pos = 0, found;
    while ((found = Find(pszOld, pos)) >= 0) {
        out.append(m_str, static_cast<size_t>(pos), static_cast<size_t>(found - pos));
        out += to;
        pos = found + static_cast<int>(from.size());
        ++count;
    }
    if (count) {
        out.append(m_str, static_cast<size_t>(pos), std::string::npos);
        m_str.swap(out);
    }
    return count;
}

// Double-byte characters are passed over whole, since a trail byte can have the value of an ASCII
// letter and changing it would give another character. The extra ++i takes one of the two bytes
// and the loop's own the other.
void CString::MakeUpper() {
    for (size_t i = 0; i < m_str.size(); ++i) {
        if (AnsiCharLength(m_str.data() + i, m_str.data() + m_str.size()) == 2) { ++i; continue; }
        if (m_str[i] >= 'a' && m_str[i] <= 'z') m_str[i] = static_cast<char>(m_str[i] - 32);
    }
}

void CString::MakeLower() {
    for (size_t i = 0; i < m_str.size(); ++i) {
        if (AnsiCharLength(m_str.data() + i, m_str.data() + m_str.size()) == 2) { ++i; continue; }
        if (m_str[i] >= 'A' && m_str[i] <= 'Z') m_str[i] = static_cast<char>(m_str[i] + 32);
    }
}

// A request no longer than the text leaves it as it is. Growing pads with zeros, and GetLength
// counts that padding until ReleaseBuffer is called.
LPSTR CString::GetBuffer(int nMinLength) {
    if (nMinLength > GetLength()) m_str.resize(static_cast<size_t>(nMinLength));
    return m_str.data();
}

LPSTR CString::GetBufferSetLength(int nLength) {
    m_str.resize(static_cast<size_t>(nLength > 0 ? nLength : 0));
    return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0) nNewLength = static_cast<int>(std::strlen(m_str.c_str()));
    m_str.resize(static_cast<size_t>(nNewLength));
}

void CString::Format(LPCSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures and uses up its va_list, hence the copy. For "%02d/%s" with 7
    // and "x" n is 4: the string grows to 5 to take the terminating zero, then shrinks back to 4.
    int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
    } else {
        m_str.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(m_str.data(), m_str.size(), pszFormat, args);
        m_str.resize(static_cast<size_t>(n));
    }
    va_end(args);
}

BSTR CString::AllocSysString() const {
    std::u16string w = AnsiToWide(m_str);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

BSTR CString::SetSysString(BSTR* pbstr) const {
    std::u16string w = AnsiToWide(m_str);
    // The old BSTR is replaced through the pointer, so *pbstr must be null or a live BSTR, not an
    // uninitialised value.
    SysReAllocStringLen(pbstr, w.data(), static_cast<UINT>(w.size()));
    return *pbstr;
}

BOOL CString::LoadString(UINT nID) {
    const char* text = FindStringResourceUtf8(nID);
    if (text == nullptr) {
        m_str.clear();
        return FALSE;
    }
    // The resource text is converted for the code page in force now; a later change of code page
    // does not convert the string again.
    m_str = Utf8ToAnsi(text);
    return TRUE;
}
