// The locale data that OLE Automation's conversions read: number symbols,
// date order and pictures, and the Boolean words.
//
// The user's default locale follows LC_ALL or LANG ("ja_JP.SJIS" gives
// Japanese); C and POSIX, and languages without data here, give English
// (United States). Tests and callers may replace it.
#pragma once

#include <string>

#include "platform/com/wintypes.h"

#define LANG_LCID_EN_US 0x0409
#define LANG_LCID_EN_GB 0x0809
#define LANG_LCID_JA_JP 0x0411
#define LANG_LCID_DE_DE 0x0407
#define LANG_LCID_FR_FR 0x040C
#define LANG_LCID_ES_ES 0x0C0A

struct OleLocale {
    enum DateOrder { kMDY, kDMY, kYMD };

    LCID lcid;
    std::u16string decimal;    // decimal separator
    std::u16string thousands;  // digit group separator
    std::u16string currency;   // currency symbol
    DateOrder dateOrder;
    std::u16string shortDate;  // picture: yyyy yy MM M dd d, literals
    std::u16string timeFormat; // picture: HH H hh h mm m ss s tt, literals
    std::u16string am;
    std::u16string pm;
    std::u16string trueWord;   // for VARIANT_LOCALBOOL
    std::u16string falseWord;
};

// The data for lcid; LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT and 0 give
// the user's default locale; an unknown lcid gives nullptr.
const OleLocale* FindOleLocale(LCID lcid);

LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

// Replaces the user's default locale; false (and no change) for an lcid
// without data.
bool SetUserDefaultLCID(LCID lcid);
