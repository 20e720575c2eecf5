// The smaller game tables: fonts, text styles, titles, heroes, glows, NPC
// bangs, effects, auras, EULAs, credits, feats, streaks and costumes.
#include <algorithm>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

// Like the other row getters here, it returns a pointer into a constant table: the caller frees
// nothing, and an index past the end is a programming error.
const uint32_t* ConstFontGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_fontRows), "index < arrsize(s_font)");
    return s_fontRows[index];
}

// Keeps the public count equal to the table's length, so a row added to one without the other
// fails to compile.
static_assert(std::size(s_textStyleRows) == CONST_TEXT_STYLES);

const uint32_t* ConstTextStyleGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_textStyleRows), "index < arrsize(s_textStyle)");
    return s_textStyleRows[index];
}

const uint32_t* ConstTitleGetClientData(uint32_t title) {
    ASSERTMSG(title < std::size(s_titleRows), "index < arrsize(s_titleClientData)");
    return s_titleRows[title];
}

// The bound is the HEROES constant, not the table's own size, so the table needs at least that
// many rows.
const uint32_t* ConstHeroGetClientData(uint32_t hero) {
    ASSERTMSG(hero < HEROES, "index < arrsize(s_heroClientData)");
    return s_heroRows[hero];
}

const uint32_t* ConstGlowGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_glowRows), "index < arrsize(s_glow)");
    return s_glowRows[index];
}

const uint32_t* ConstNpcBangGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_npcBangRows), "index < arrsize(s_npcBang)");
    return s_npcBangRows[index];
}

const uint32_t* ConstEffectGet(uint32_t effect) {
    ASSERTMSG(effect < std::size(s_effectRows), "index < arrsize(s_effect)");
    return s_effectRows[effect];
}

const uint32_t* ConstAuraGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_auraRows), "index < arrsize(s_aura)");
    return s_auraRows[index];
}

// The check also compares the row's first word with its index, so the rows must stand in territory
// order without gaps.
const uint32_t* ConstEulaGet(uint32_t territory) {
    ASSERTMSG(territory < std::size(s_eulaRows) && s_eulaRows[territory][0] == territory,
              "s_eula[index].territory == index");
    return s_eulaRows[territory];
}

// Steps through the rows of one category. The caller starts with `*iterator` at 0 and passes it
// back unchanged; it holds the next row's index plus one, which leaves 0 free to mean "start". If
// a category has rows 4 and 5, the calls return row 4 (iterator 6), row 5 (iterator 7), then null.
const uint32_t* ConstCreditsEnum(uint32_t category, uint32_t* iterator) {
    ASSERT(iterator);
    constexpr uint32_t ROWS = std::size(s_creditsRows);
    uint32_t at = *iterator;
    if (!at) {
        // The binary search needs the table sorted by its first word, and the walk needs a
        // category's rows side by side. For a category without rows it lands on a row of another
        // one or at the end, and the next test catches both.
        const auto* first = std::lower_bound(std::begin(s_creditsRows), std::end(s_creditsRows), category,
                                             [](const uint32_t* row, uint32_t value) { return row[0] < value; });
        at = (uint32_t)(first - s_creditsRows) + 1;
    }
    // The range is tested first, so no row past the end is read. The iterator is then parked at
    // ROWS + 1, which fails this same test, so further calls keep giving null.
    if (at - 1 >= ROWS || s_creditsRows[at - 1][0] != category) {
        *iterator = ROWS + 1;
        return nullptr;
    }
    *iterator = at + 1;
    return s_creditsRows[at - 1];
}

const uint32_t* ConstFeatGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_featRows), "index < arrsize(s_featData)");
    return s_featRows[index];
}

const uint32_t* ConstStreakGetClass(uint32_t index) {
    ASSERTMSG(index < std::size(s_streakRows), "index < arrsize(s_streakClass)");
    return s_streakRows[index];
}

// Costume sets count from 1. Set 0 wraps to the largest unsigned value in `set - 1`, so the one
// comparison rejects both 0 and numbers that are too high.
const uint32_t* ConstCostumeGetBody(uint32_t set) {
    ASSERTMSG(set - 1 < COSTUME_BODY_COUNT, "set - 1 < COSTUME_BODY_COUNT");
    return s_costumeBodyRecords[set - 1];
}

// The table is indexed by set, then profession, then slot, which differs from the parameter order.
uint32_t ConstCostumeGetBodyFile(uint32_t set, uint32_t slot, uint32_t profession) {
    ASSERTMSG(set - 1 < COSTUME_BODY_COUNT, "set - 1 < COSTUME_BODY_COUNT");
    ASSERT(slot < COSTUME_BODY_SLOTS);
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_costumeBodyFiles[set - 1][profession][slot];
}

// The reverse of ConstCostumeGetBodyFile: a linear search over the sets for the same profession
// and slot. If several sets share the file, the lowest set number is returned; 0 means no set has
// it.
uint32_t ConstCostumeFindBody(uint32_t profession, uint32_t slot, uint32_t file) {
    ASSERT(slot < COSTUME_BODY_SLOTS);
    ASSERT(profession < CHAR_PROFESSIONS);
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set) {
        if (s_costumeBodyFiles[set - 1][profession][slot] == file)
            return set;
    }
    return 0;
}

// Hat sets are numbered from 1 as well, separately from the body sets.
const uint32_t* ConstCostumeGetHat(uint32_t set) {
    ASSERTMSG(set - 1 < COSTUME_HAT_COUNT, "set - 1 < COSTUME_HAT_COUNT");
    return s_costumeHatRecords[set - 1];
}

uint32_t ConstCostumeGetHatFile(uint32_t set, uint32_t profession) {
    ASSERTMSG(set - 1 < COSTUME_HAT_COUNT, "set - 1 < COSTUME_HAT_COUNT");
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_costumeHatFiles[set - 1][profession];
}

// Searches like ConstCostumeFindBody, but a hat has one file per profession and so no slot.
uint32_t ConstCostumeFindHat(uint32_t profession, uint32_t file) {
    ASSERT(profession < CHAR_PROFESSIONS);
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set) {
        if (s_costumeHatFiles[set - 1][profession] == file)
            return set;
    }
    return 0;
}

// Each row covers one race and profession and holds pairs of a value and a count: hair for sex 0
// and 1 in words 0 to 3, skin in words 4 to 7. `first` selects hair or skin. The pair's value is
// returned and its count goes to `count`.
static uint32_t ColorChoices(uint32_t race, uint32_t profession, uint32_t sex, uint32_t* count, uint32_t first) {
    ASSERT(race < 4);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex <= 1);
    ASSERT(count);
    // Rows run through all professions of race 0, then race 1, and so on. Skin for race 2,
    // profession 3, sex 1 is row 2 * CHAR_PROFESSIONS + 3, words 6 and 7.
    const uint32_t* row = s_colorInfoRows[race * CHAR_PROFESSIONS + profession] + first + 2 * sex;
    *count = row[1];
    return row[0];
}

uint32_t ConstColorHairGetChoices(uint32_t race, uint32_t profession, uint32_t sex, uint32_t* count) {
    return ColorChoices(race, profession, sex, count, 0);
}

uint32_t ConstColorSkinGetChoices(uint32_t race, uint32_t profession, uint32_t sex, uint32_t* count) {
    return ColorChoices(race, profession, sex, count, 4);
}

uint32_t ConstColorHairGetFlags(uint32_t index) {
    ASSERTMSG(index < std::size(s_hairFlagsRows), "index < arrsize(s_flags)");
    return s_hairFlagsRows[index];
}

uint32_t ConstColorSkinGetFlags(uint32_t index) {
    ASSERTMSG(index < std::size(s_skinFlagsRows), "index < arrsize(s_flags)");
    return s_skinFlagsRows[index];
}

const uint8_t* ConstColorHairGetRecord(uint32_t index) {
    ASSERTMSG(index < std::size(s_hairColorRecordRows), "index < arrsize(s_records)");
    return s_hairColorRecordRows[index];
}

const uint8_t* ConstColorSkinGetRecord(uint32_t index) {
    ASSERTMSG(index < std::size(s_skinColorRecordRows), "index < arrsize(s_records)");
    return s_skinColorRecordRows[index];
}

// Body and hat sets are stored as a pair, so both outputs are required.
void ConstCostumeGetDefault(uint32_t index, uint32_t* bodySet, uint32_t* hatSet) {
    ASSERT(index < std::size(s_costumeDefaultRows));
    ASSERT(bodySet && hatSet);
    *bodySet = s_costumeDefaultRows[index][0];
    *hatSet = s_costumeDefaultRows[index][1];
}
