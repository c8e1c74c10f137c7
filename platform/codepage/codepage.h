// Code pages: the process's ANSI code page and conversions between it (or
// any supported code page) and UTF-16.
//
// Supported code pages: 65001 (UTF-8) and 932 (Windows Japanese, Shift-JIS
// with the NEC and IBM extensions). The ANSI code page follows the character
// set of the locale named by LC_ALL, LC_CTYPE or LANG: a Shift-JIS character
// set gives 932, anything else 65001. Tests may override it.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage/lasterror.h"
#include "platform/com/wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define CP_SHIFT_JIS 932

#define MB_ERR_INVALID_CHARS 0x8
#define WC_ERR_INVALID_CHARS 0x80
#define WC_NO_BEST_FIT_CHARS 0x400

UINT GetACP();
UINT GetOEMCP();

// Replaces the ANSI code page for the rest of the process (or until the next
// call). Only 65001 and 932 are accepted; returns false for any other.
bool SetACPForProcess(UINT codePage);

// Resolves CP_ACP, CP_OEMCP and CP_THREAD_ACP to the ANSI code page.
UINT ResolveCodePage(UINT codePage);

// TRUE when the byte starts a two-byte character in the ANSI code page.
// Always FALSE under UTF-8, whose characters are not double-byte.
BOOL IsDBCSLeadByte(BYTE b);

// The byte length (1 or 2) of the character that starts at p, p < end, in
// the ANSI code page. A lead byte counts as one byte when no valid trail
// byte follows it, so that a scan never swallows a delimiter.
size_t AnsiCharLength(const char* p, const char* end);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b);

// The Windows calling convention: srcLen -1 means "up to and including the
// terminating zero"; dstLen 0 asks for the needed size. Returns the number of
// units written (or needed), 0 on failure, with GetLastError telling why
// (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS,
// ERROR_NO_UNICODE_TRANSLATION).
//
// MultiByteToWideChar: bytes that are not valid in the code page become
// replacement characters, unless MB_ERR_INVALID_CHARS makes them fail.
// WideCharToMultiByte: under 932, characters the code page lacks become a
// best fit or defaultChar ("?" when null), only defaultChar with
// WC_NO_BEST_FIT_CHARS; under 65001 an unpaired surrogate becomes U+FFFD,
// or fails with WC_ERR_INVALID_CHARS (a flag 932 does not accept).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                        int dstLen, LPCSTR defaultChar, BOOL* usedDefaultChar);

// Convenience forms over whole strings.
std::u16string AnsiToWide(std::string_view text, UINT codePage = CP_ACP);
std::string WideToAnsi(std::u16string_view text, UINT codePage = CP_ACP);
// Appends the ANSI form of text to out.
void WideToAnsiAppend(std::u16string_view text, std::string* out, UINT codePage = CP_ACP);

// Converts UTF-8 text (as written in source files) to the ANSI code page.
std::string Utf8ToAnsi(std::string_view utf8);
