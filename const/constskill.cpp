// Skills: rows, energy, values by attribute level and skill-bar conflicts.
#include <cmath>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

namespace {

// Energy by index: up to 10 the index is the value itself, then the steps widen, so index 11 gives
// 15 and index 12 gives 25. The last entry is -1, so callers must expect a negative result.
const int32_t s_energyTable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};

// Two skill classes that conflict with each other in ConstSkillGetConflictMask.
constexpr uint32_t CLASS_A = 5;
constexpr uint32_t CLASS_B = 6;
constexpr uint32_t THREE_PER_BAR = 3;

}  // namespace

const uint32_t* ConstSkillGetData(uint32_t skill) {
    ASSERTMSG(skill < std::size(s_skillRows), "index < arrsize(s_skill)");
    return s_skillRows[skill];
}

// One word packs four bytes: profession lowest, then attribute, class and the elite mark on top.
// For example, 0x01050203 reads as profession 3, attribute 2, class 5, elite.
uint32_t ConstSkillGetProfession(const uint32_t* row) {
    return row[SKILL_WORD_BYTES] & 0xFF;
}

bool ConstSkillIsPlayerSkill(const uint32_t* row) {
    return (row[SKILL_WORD_AVAILABLE] & 0xFF) == 1;
}

uint32_t ConstSkillGetAttribute(const uint32_t* row) {
    return (row[SKILL_WORD_BYTES] >> 8) & 0xFF;
}

uint32_t ConstSkillGetClass(const uint32_t* row) {
    return (row[SKILL_WORD_BYTES] >> 16) & 0xFF;
}

bool ConstSkillIsElite(const uint32_t* row) {
    return (row[SKILL_WORD_BYTES] >> 24) != 0;
}

int32_t ConstSkillGetEnergy(uint32_t index) {
    ASSERTMSG(index < std::size(s_energyTable), "index < arrsize(s_energyTable)");
    return s_energyTable[index];
}

// A straight line through `start` at level 0 and `end` at level 15, which runs on past 15. With
// 10, 40 and level 12 it gives 10 + 30 * 12 / 15 = 34. Results below zero become 0.
int32_t ConstSkillInterpolate(uint32_t level, int32_t start, int32_t end) {
    // Widened first, because the difference of two 32-bit values can itself overflow.
    const int64_t product = ((int64_t)end - start) * (int64_t)level;
    const int64_t value = start + (int64_t)std::lround((float)product / 15.0f);
    return value < 0 ? 0 : (int32_t)value;
}

// Bit i of the result is set when the skill in bar slot i conflicts with putting `skill` into
// `slot`.
uint32_t ConstSkillGetConflictMask(uint32_t skill, uint32_t slot, const uint32_t bar[SKILL_BAR_SLOTS]) {
    ASSERT(bar);
    const uint32_t* row = ConstSkillGetData(skill);
    const uint32_t flags = row[SKILL_WORD_FLAGS];
    const uint32_t klass = ConstSkillGetClass(row);
    uint32_t mask = 0;
    uint32_t threes = 0;
    // The downward order decides which slots the three-per-bar rule marks: with flagged skills in
    // slots 6, 4 and 1, the first two only count and slot 1 is marked.
    for (uint32_t i = SKILL_BAR_SLOTS; i-- > 0;) {
        ASSERTMSG(bar[i] < std::size(s_skillRows), "hotkeySkills[hotkey] < arrsize(s_skill)");
        const uint32_t* other = s_skillRows[bar[i]];
        const uint32_t otherFlags = other[SKILL_WORD_FLAGS];
        const uint32_t otherClass = ConstSkillGetClass(other);
        bool marked = false;
        if (bar[i] == skill && !(flags & SKILL_FLAG_MULTIPLE_SLOTS))
            marked = true;
        if ((flags & SKILL_FLAG_ONE_PER_BAR) && (otherFlags & SKILL_FLAG_ONE_PER_BAR) && i != slot)
            marked = true;
        // The counter comes last in the condition, so it rises only for flagged skills in other
        // slots.
        if ((flags & SKILL_FLAG_THREE_PER_BAR) && (otherFlags & SKILL_FLAG_THREE_PER_BAR) && i != slot &&
            ++threes >= THREE_PER_BAR)
            marked = true;
        if ((klass == CLASS_A && otherClass == CLASS_B) || (klass == CLASS_B && otherClass == CLASS_A))
            marked = true;
        if (marked)
            mask |= 1u << i;
    }
    return mask;
}

bool ConstSkillTypeKeepsMoving(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}
