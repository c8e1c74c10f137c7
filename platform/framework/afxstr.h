// CString: a byte string in the process's ANSI code page (see
// platform/codepage). Positions and lengths count bytes; searches step over
// double-byte characters so that a trail byte is never matched on its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/wintypes.h"

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(LPCSTR psz) : m_str(psz ? psz : "") {}
    CString(LPCSTR pch, int nLength) : m_str(pch ? std::string(pch, static_cast<size_t>(nLength)) : "") {}
    CString(char ch, int nRepeat = 1) : m_str(static_cast<size_t>(nRepeat > 0 ? nRepeat : 0), ch) {}
    explicit CString(std::string s) : m_str(std::move(s)) {}
    // From UTF-16 text (up to its terminating zero), through the ANSI code page.
    CString(LPCWSTR pwsz);

    // From a BSTR, whose length (not a zero) ends it; a null BSTR is empty.
    static CString FromBstr(BSTR bstr);
    // Replaces the text with a BSTR's, keeping the buffer.
    void AssignBstr(BSTR bstr);

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCSTR psz) {
        m_str = psz ? psz : "";
        return *this;
    }
    CString& operator=(char ch) {
        m_str.assign(1, ch);
        return *this;
    }
    CString& operator=(LPCWSTR pwsz);

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    char GetAt(int i) const { return m_str[static_cast<size_t>(i)]; }
    void SetAt(int i, char ch) { m_str[static_cast<size_t>(i)] = ch; }
    char operator[](int i) const { return GetAt(i); }
    operator LPCSTR() const { return m_str.c_str(); }
    LPCSTR GetString() const { return m_str.c_str(); }
    const std::string& Str() const { return m_str; }
    std::string& Str() { return m_str; }

    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(LPCSTR psz) {
        if (psz) m_str += psz;
        return *this;
    }
    CString& operator+=(char ch) {
        m_str += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, LPCSTR b) { return CString(a.m_str + (b ? b : "")); }
    friend CString operator+(LPCSTR a, const CString& b) { return CString((a ? a : "") + b.m_str); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_str + b); }

    // Byte-wise comparison as strcmp; CompareNoCase folds ASCII letters only.
    int Compare(LPCSTR psz) const;
    int CompareNoCase(LPCSTR psz) const;
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    // Byte position of the first match at or after nStart, or -1.
    int Find(char ch, int nStart = 0) const;
    int Find(LPCSTR pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;

    CString Left(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Right(int nCount) const;

    CString& TrimRight();
    CString& TrimLeft();
    // Replaces every occurrence; returns how many were replaced.
    int Replace(LPCSTR pszOld, LPCSTR pszNew);
    void MakeUpper();
    void MakeLower();

    // A buffer of at least nMinLength bytes to write into directly;
    // ReleaseBuffer(-1) then takes the length up to the first zero byte.
    LPSTR GetBuffer(int nMinLength);
    LPSTR GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);

    void Format(LPCSTR pszFormat, ...) __attribute__((format(printf, 2, 3)));

    // The text as a new BSTR (through the ANSI code page); the caller frees it.
    BSTR AllocSysString() const;
    // Replaces *pbstr with the text; returns the new BSTR.
    BSTR SetSysString(BSTR* pbstr) const;

    // Loads a string resource; FALSE (and an empty string) for an unknown id.
    BOOL LoadString(UINT nID);

private:
    std::string m_str;
};

typedef const CString& LPCSTRING;
