// Account feature texts and the character tables: appearance choices,
// conditions, damage kinds, factions, kinds, medals, professions, the
// weekly values and mercenaries.
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "const/constdataint.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

// Maps small ids to text ids and other constant values by reading rows of the tables declared in
// constdataint.h. Getters given an id from within the program assert its range and then index
// directly, while the appearance count, whose input can come from the server, logs a bad
// combination and returns 0. The weekly values work from a minute count: the plain forms read the
// clock and pass it to the At forms, which step through a repeating list. No table is changed
// here, so the calls need no order.
constexpr uint32_t WEEK_MINUTES = 10080;
// The minute at which both weekly lists stand at entry 0. It is 22 weeks plus 900 minutes, so the
// value changes 15 hours after each whole multiple of WEEK_MINUTES.
constexpr uint32_t WEEK_ZERO = 222660;
// Order is the schedule, one entry a week. Adding or removing an entry changes the modulus and so
// moves the entry chosen for later weeks. With nine and six entries, the same pair of values
// returns after 18 weeks.
const uint32_t s_weeklyA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
const uint32_t s_weeklyB[] = {28, 9, 14, 92, 6, 30};

}  // namespace

// Several features share one text, such as 2 and 44. A feature in range but without a case gives
// CONST_STRING_IDS, so callers must expect that value as well as the listed ids.
uint32_t ConstAccountGetFeatureText(uint32_t accountFeature) {
    ASSERTMSG(accountFeature < ACCOUNT_FEATURES, "accountFeature < ACCOUNT_FEATURES");
    switch (accountFeature) {
        case 1:
            return 2073;
        case 2:
        case 44:
            return 2074;
        case 3:
        case 45:
            return 2075;
        case 4:
            return 2077;
        case 5:
            return 2076;
        case 36:
            return 78987;
        default:
            return CONST_STRING_IDS;
    }
}

// The campaign, profession and sex may be those of an appearance word the
// server sent; a look no table holds has no choices.
uint32_t ConstCharGetAppearanceCount(uint32_t kind, uint32_t campaign, uint32_t profession, uint32_t sex) {
    // Profession 0 has no column in this table. It must be refused here, or the subtraction below
    // would wrap to a huge index.
    if (kind >= CHAR_APPEARANCES || campaign >= CHAR_CAMPAIGNS || profession == 0 || profession >= CHAR_PROFESSIONS ||
        sex > 1) {
        LogMsg(LOG_WARNING, "No appearance count for kind %u, campaign %u, profession %u, sex %u", kind, campaign,
               profession, sex);
        return 0;
    }
    // The table puts sex before profession, the reverse of the parameters. Professions 1 to 10 use
    // columns 0 to 9.
    return s_appearanceRows[kind][campaign][sex][profession - 1];
}

uint32_t ConstCharGetCondition(uint32_t condition) {
    ASSERT(condition < std::size(s_charConditionRows));
    return s_charConditionRows[condition];
}

uint32_t ConstCharGetDamage(uint32_t damage) {
    ASSERT(damage < std::size(s_charDamageRows));
    return s_charDamageRows[damage][0];
}

// Reads the second column of the row whose first column ConstCharGetDamage returns, so both share
// one index.
uint32_t ConstCharGetDamageText(uint32_t damage) {
    ASSERT(damage < std::size(s_charDamageRows));
    return s_charDamageRows[damage][1];
}

uint32_t ConstCharGetFaction(uint32_t faction) {
    ASSERT(faction < std::size(s_charFactionRows));
    return s_charFactionRows[faction];
}

uint32_t ConstCharGetKind(uint32_t kind) {
    ASSERT(kind < std::size(s_charKindRows));
    return s_charKindRows[kind];
}

uint32_t ConstCharGetKindSlaying(uint32_t kind) {
    ASSERT(kind < std::size(s_charKindSlayingRows));
    return s_charKindSlayingRows[kind];
}

uint32_t ConstCharGetMissionMedal(uint32_t medal) {
    ASSERT(medal < std::size(s_charMedalRows));
    return s_charMedalRows[medal];
}

// This table keeps a row for profession 0, so the id is the index with nothing subtracted, unlike
// in the appearance table.
uint32_t ConstCharGetProfessionText(uint32_t profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_charProfessionRows[profession];
}

uint32_t ConstCharGetProfessionAbbrev(uint32_t profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_charProfessionAbbrevRows[profession];
}

uint32_t ConstCharGetProfessionChapter(uint32_t profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_profChapterRows[profession];
}

// Needs minutes of at least WEEK_ZERO, as the subtraction is unsigned. For 300000 the difference
// is 77340, which is 7 whole weeks, so entry 7 gives 132.
uint32_t ConstCharGetWeeklyAAt(uint32_t minutes) {
    return s_weeklyA[(minutes - WEEK_ZERO) / WEEK_MINUTES % std::size(s_weeklyA)];
}

// Same week count as the A list but a shorter cycle: for 300000, 7 % 6 is entry 1, which gives 9.
uint32_t ConstCharGetWeeklyBAt(uint32_t minutes) {
    return s_weeklyB[(minutes - WEEK_ZERO) / WEEK_MINUTES % std::size(s_weeklyB)];
}

uint32_t ConstCharGetWeeklyA() {
    return ConstCharGetWeeklyAAt(TimeGetMinutes());
}

uint32_t ConstCharGetWeeklyB() {
    return ConstCharGetWeeklyBAt(TimeGetMinutes());
}

// Ids 0 to 7 map to 28 to 35 by offset alone, without a table.
uint32_t ConstCharGetMercenaryValue(uint32_t id) {
    ASSERTMSG(id < 8, "id < 8");
    return 28 + id;
}
