/*
 * Converts ANSI text to UTF-8 by way of wide characters, taking null as empty, and dates to ISO
 * text by way of their calendar parts.
 */
#include "recordset/text_forms.h"

#include <cstdio>

#include "platform/codepage/codepage.h"
#include "platform/oleaut/vardate.h"

std::string ConvertAnsiToUtf8(LPCTSTR lpszText) {
    return WideToAnsi(AnsiToWide(lpszText ? lpszText : ""), CP_UTF8);
}

BOOL FormatIsoDate(DATE dtValue, CString& strOut) {
    OleDateParts p;
    if (!OleDateToParts(dtValue, &p)) return FALSE;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    strOut = text;
    return TRUE;
}
