/*
 * Answers which languages can be shown, in what order a picker lists them and which string ids
 * name them. The picker's order sits in one table, filled from the operating system's language
 * during static initialisation and read by LangGetEnum; a later LangEnumFill rewrites all of it.
 */
#include "lang/langapi.h"

#include "base/os/ossysteminfo.h"
#include "base/rtl/rtlassert.h"
#include "lang/langint.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

// Every language a picker offers, in their fixed order.
constexpr LanguageId LISTED[] = {
    LANGUAGE_ENGLISH, LANGUAGE_KOREAN,   LANGUAGE_FRENCH,   LANGUAGE_GERMAN,
    LANGUAGE_ITALIAN, LANGUAGE_SPANISH,  LANGUAGE_CHINESE_TRADITIONAL, LANGUAGE_CHINESE_SIMPLIFIED,
    LANGUAGE_JAPANESE, LANGUAGE_POLISH,  LANGUAGE_RUSSIAN,  LANGUAGE_FURTHER,
};

LanguageId s_langEnumLUT[arrsize(LISTED)];

bool IsListed(LanguageId language) {
    for (LanguageId listed : LISTED) {
        if (listed == language)
            return true;
    }
    return false;
}

// Filled before start-up runs.
const bool s_filled = [] {
    LangEnumFill(OsGetUserLanguage());
    return true;
}();

}  // namespace

void LangEnumFill(LanguageId osLanguage) {
    // The first entry must come from LISTED. An unlisted one would never be skipped in the loop
    // below, which would then write a thirteenth entry into a table of twelve.
    const LanguageId first = IsListed(osLanguage) ? osLanguage : LANGUAGE_ENGLISH;
    uint32_t n = 0;
    s_langEnumLUT[n++] = first;
    for (LanguageId listed : LISTED) {
        if (listed != first)
            s_langEnumLUT[n++] = listed;
    }
}

bool LangIsValid(LanguageId language) {
    return language <= LANGUAGE_SPANISH || language == LANGUAGE_CHINESE_SIMPLIFIED;
}

LanguageId LangFromOs(LanguageId language) {
    if (LangIsValid(language))
        return language;
    const LanguageId user = OsGetUserLanguage();
    return LangIsValid(user) ? user : LANGUAGE_ENGLISH;
}

uint32_t LangGetCount() {
    return arrsize(s_langEnumLUT);
}

LanguageId LangGetEnum(uint32_t index) {
    (void)s_filled;
    ASSERTMSG(index < arrsize(s_langEnumLUT), "index < arrsize(s_langEnumLUT)");
    // Keeps the read inside the table should the assertion return.
    if (index >= arrsize(s_langEnumLUT))
        return LANGUAGE_ENGLISH;
    return s_langEnumLUT[index];
}

uint32_t LangGetNameTextId(LanguageId language) {
    // Ids 0 to 7 have consecutive strings, so 7 gives 2570. Later languages have scattered ids,
    // and the gap from 11 to 16 falls to the default.
    if (language <= LANGUAGE_CHINESE_SIMPLIFIED)
        return 2563 + language;
    switch (language) {
        case LANGUAGE_JAPANESE:
            return 57795;
        case LANGUAGE_POLISH:
            return 44179;
        case LANGUAGE_RUSSIAN:
            return 58781;
        case LANGUAGE_FURTHER:
            return 2572;
        default:
            return LANG_NO_TEXT_ID;
    }
}

uint32_t LangGetAltNameTextId(LanguageId language) {
    // This run reaches further than the one for names: 0 to 9 give 57796 to 57805.
    if (language <= LANGUAGE_POLISH)
        return 57796 + language;
    switch (language) {
        case LANGUAGE_RUSSIAN:
            return 58782;
        case LANGUAGE_FURTHER:
            return 57806;
        default:
            return LANG_NO_TEXT_ID;
    }
}
