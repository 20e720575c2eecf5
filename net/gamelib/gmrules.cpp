/*
 * Checks password length and answers which territories may meet and which district languages they
 * offer. Nothing here keeps state, so the calls need no order. Both language functions read the
 * same table, which applies to territory 2 alone; other territories get just language 0.
 */
#include "net/gamelib/gmrules.h"

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

constexpr uint32_t PASSWORD_MIN_CHARS = 7;
constexpr uint32_t TERRITORIES = 7;
constexpr int32_t TERRITORY_MULTI_LANGUAGE = 2;

// English, French, German, Italian, Spanish, Polish, Russian.
constexpr uint32_t MULTI_LANGUAGES[] = {0, 2, 3, 4, 5, 9, 10};
constexpr uint32_t ENGLISH_ONLY[] = {0};

// Territories 0 to 4 share one group; 5 and 6 are groups of their own.
uint32_t Group(uint32_t territory) {
    return territory <= 4 ? 0 : territory;
}

}  // namespace

bool GmPasswordIsLongEnough(const char16_t* password) {
    ASSERT(password);
    return password && StrLen(password) >= PASSWORD_MIN_CHARS;
}

bool GmTerritoriesCompatible(int32_t a, int32_t b) {
    // As unsigned, a negative number becomes huge, so one comparison rejects both ends of the
    // range.
    const uint32_t ua = (uint32_t)a;
    const uint32_t ub = (uint32_t)b;
    if (ua >= TERRITORIES)
        return false;
    // Must precede the range check on b, which -2 would fail. The exception is one-sided: -2 as a
    // has already returned false.
    if (b == GM_TERRITORY_INTERNATIONAL)
        return ua != 5 && ua != 6;
    return ub < TERRITORIES && Group(ua) == Group(ub);
}

uint32_t GmTerritoryGetLanguage(int32_t territory, uint32_t language) {
    if (territory != TERRITORY_MULTI_LANGUAGE)
        return 0;
    for (uint32_t offered : MULTI_LANGUAGES) {
        if (offered == language)
            return language;
    }
    return 0;
}

const uint32_t* GmTerritoryGetLanguages(int32_t territory, uint32_t* count) {
    ASSERT(count);
    if (territory == TERRITORY_MULTI_LANGUAGE) {
        *count = sizeof(MULTI_LANGUAGES) / sizeof(MULTI_LANGUAGES[0]);
        return MULTI_LANGUAGES;
    }
    *count = 1;
    return ENGLISH_ONLY;
}
