// The library's values in the forms other programs take: its text (in the
// ANSI code page) as UTF-8, which file names on this machine and most
// file formats use, and its dates (OLE Automation dates, VT_DATE) as ISO
// 8601 text.
#pragma once

#include <string>

#include "platform/framework/afxstr.h"

// The text in UTF-8 (a file name as the file system spells it). Bytes not
// valid in the ANSI code page become U+FFFD; under a UTF-8 code page valid
// text comes back as it is.
std::string ConvertAnsiToUtf8(LPCTSTR lpszText);

// The date as YYYY-MM-DDTHH:MM:SS, rounded to the second. FALSE, with
// strOut unchanged, for a date outside the years 100 to 9999 (before or
// after the rounding), which no date field holds.
BOOL FormatIsoDate(DATE dtValue, CString& strOut);
