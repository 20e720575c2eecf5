/*
 * Packs and unpacks the fields of a 32-bit appearance word and answers point costs, experience
 * bounds and prices from fixed tables and formulas. Nothing is kept between calls, so each result
 * depends on the arguments alone. The two packing functions share one table of shifts and widths.
 * The experience range inverts the requirement formula and then calls that formula again for exact
 * bounds.
 */
#include "char/chardata.h"

#include <cmath>
#include <iterator>

#include "base/rtl/rtlassert.h"

namespace {

struct AppearanceSlot {
    uint32_t slot, shift, bits;
};

// Slot() indexes this table by slot number, so rows must stay in slot order. The widths add up to
// 32 and the fields do not overlap.
const AppearanceSlot s_appearanceSlot[] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};
static_assert(std::size(s_appearanceSlot) == CHAR_APPEARANCE_SLOTS);

const int32_t s_attribPoints[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};
static_assert(std::size(s_attribPoints) == CHAR_ATTRIB_LEVELS);

const uint32_t s_skillPrice[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                 300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
static_assert(std::size(s_skillPrice) == CHAR_SKILL_PRICES);

// Steps up to this one follow the quadratic rule.
constexpr uint64_t QUADRATIC_STEPS = 21;
// Where step 22 begins: 15000 * 22 - 147400 = 182600.
constexpr uint32_t LINEAR_FROM = 182600;

const AppearanceSlot& Slot(uint32_t slot) {
    ASSERTMSG(slot < std::size(s_appearanceSlot), "slot < arrsize(s_appearanceSlot)");
    const AppearanceSlot& data = s_appearanceSlot[slot];
    ASSERTMSG(data.slot == slot, "data.slot == slot");
    return data;
}

uint32_t Mask(uint32_t bits) {
    return (1u << bits) - 1;
}

}  // namespace

uint32_t CharDataAppearanceMake(uint32_t slot, uint32_t value) {
    const AppearanceSlot& data = Slot(slot);
    return (value & Mask(data.bits)) << data.shift;
}

uint32_t CharDataAppearanceGet(uint32_t slot, uint32_t appearance) {
    const AppearanceSlot& data = Slot(slot);
    return (appearance >> data.shift) & Mask(data.bits);
}

int32_t CharDataAttribGetRefund(uint32_t level) {
    ASSERTMSG(level < std::size(s_attribPoints), "level < arrsize(s_attribPoints)");
    // Dropping from level 12 returns 20, the cost of going from 11 to 12.
    return level ? s_attribPoints[level - 1] : 0;
}

int32_t CharDataAttribGetCost(uint32_t level) {
    ASSERTMSG(level < std::size(s_attribPoints), "level < arrsize(s_attribPoints)");
    return s_attribPoints[level];
}

uint64_t CharDataExperienceGetSkillRequirement(uint64_t step) {
    if (step <= QUADRATIC_STEPS)
        return (300 * step + 1700) * step;
    return 15000 * step - 147400;
}

void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* low, uint32_t* high) {
    ASSERT(low && high);
    uint64_t step;
    if (experience >= LINEAR_FROM) {
        step = ((uint64_t)experience + 147400) / 15000;
    } else {
        const double root = std::sqrt(1200.0 * experience + 2890000.0);
        // Solves 300s² + 1700s = experience for s. Rounding can land one step off: 1999 has a root
        // of about 2299.7, rounded to 2300 and so step 1, which begins at 2000; the check below
        // goes back to step 0.
        step = (uint64_t)(std::lround(root) - 1700) / 600;
        if (experience < CharDataExperienceGetSkillRequirement(step))
            --step;
        else if (experience >= CharDataExperienceGetSkillRequirement(step + 1))
            ++step;
    }
    const uint64_t from = CharDataExperienceGetSkillRequirement(step);
    // Kept in 64 bits until the asserts are done: for experience from 4294952600 up, the next step
    // begins at 4294967600, which does not fit 32 bits.
    const uint64_t to = CharDataExperienceGetSkillRequirement(step + 1);
    ASSERTMSG(experience >= from, "experience >= CharDataExperienceGetSkillRequirement(skills)");
    ASSERTMSG(experience < to, "experience < CharDataExperienceGetSkillRequirement(skills + 1)");
    *low = (uint32_t)from;
    *high = to > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)to;
}

uint32_t CharDataGetSkillPrice(uint32_t learned) {
    return s_skillPrice[learned < CHAR_SKILL_PRICES ? learned : CHAR_SKILL_PRICES - 1];
}
