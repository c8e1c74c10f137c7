/*
 * Holds a fixed table of locale data and finds entries by identifier. The user's default is worked
 * out from the environment on first use and kept in one process-wide variable, which both default
 * getters read and the setter replaces. Lookups resolve flags and default identifiers first, then
 * search the table and hand out pointers into it, so callers must not free them.
 */
#include "platform/oleaut/olelocale.h"

#include <cstdlib>
#include <cstring>

#include "platform/oleaut/oleauto.h"

namespace {

const OleLocale kLocales[] = {
    {LANG_LCID_EN_US, u".", u",", u"$", OleLocale::kMDY, u"M/d/yyyy", u"h:mm:ss tt", u"AM", u"PM",
     u"True", u"False"},
    {LANG_LCID_EN_GB, u".", u",", u"\u00A3", OleLocale::kDMY, u"dd/MM/yyyy", u"HH:mm:ss", u"AM",
     u"PM", u"True", u"False"},
    {LANG_LCID_JA_JP, u".", u",", u"\u00A5", OleLocale::kYMD, u"yyyy/MM/dd", u"H:mm:ss",
     u"\u5348\u524D", u"\u5348\u5F8C", u"True", u"False"},
    {LANG_LCID_DE_DE, u",", u".", u"\u20AC", OleLocale::kDMY, u"dd.MM.yyyy", u"HH:mm:ss", u"",
     u"", u"Wahr", u"Falsch"},
    {LANG_LCID_FR_FR, u",", u"\u00A0", u"\u20AC", OleLocale::kDMY, u"dd/MM/yyyy", u"HH:mm:ss",
     u"", u"", u"Vrai", u"Faux"},
    {LANG_LCID_ES_ES, u",", u".", u"\u20AC", OleLocale::kDMY, u"dd/MM/yyyy", u"H:mm:ss", u"",
     u"", u"Verdadero", u"Falso"},
};

const OleLocale* ByLcid(LCID lcid) {
    for (const auto& l : kLocales)
        if (l.lcid == lcid) return &l;
    return nullptr;
}

LCID DetectUserLcid() {
    const char* name = nullptr;
    // The first variable that is set and not empty decides, even if its language has no data.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    if (name == nullptr) return LANG_LCID_EN_US;
    // Compares beginnings only, so "de_AT.UTF-8" counts as German.
    auto starts = [&](const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; };
    if (starts("ja")) return LANG_LCID_JA_JP;
    if (starts("de")) return LANG_LCID_DE_DE;
    if (starts("fr")) return LANG_LCID_FR_FR;
    if (starts("es")) return LANG_LCID_ES_ES;
    if (starts("en_GB")) return LANG_LCID_EN_GB;
    return LANG_LCID_EN_US;
}

LCID& UserLcid() {
    // Detection runs once; later changes to the environment have no effect.
    static LCID lcid = DetectUserLcid();
    return lcid;
}

}  // namespace

const OleLocale* FindOleLocale(LCID lcid) {
    lcid &= ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_NLS);
    // Resolved on each call, so a new default applies to later lookups.
    if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == 0)
        lcid = UserLcid();
    if (lcid == LOCALE_INVARIANT) lcid = LANG_LCID_EN_US;
    return ByLcid(lcid);
}

LCID GetUserDefaultLCID() { return UserLcid(); }
LCID GetSystemDefaultLCID() { return UserLcid(); }

bool SetUserDefaultLCID(LCID lcid) {
    // Needs a concrete table identifier: aliases such as LOCALE_USER_DEFAULT are refused, so the
    // default cannot refer to itself.
    if (ByLcid(lcid) == nullptr) return false;
    UserLcid() = lcid;
    return true;
}
