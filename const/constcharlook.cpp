// Profession looks, voices and non-player character texts, and the
// appearance and profession choices of character creation.
#include <array>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

// Finds the looks, voices and texts of a profession and the lists offered when a character is
// created. The single-value getters pass through LookIsKnown, which logs a bad combination and
// makes them return a fallback; the list getters assert their arguments instead. Face and hair
// lists pair a fixed row here with a count from ConstCharGetAppearanceCount. Second professions
// come from a table that is worked out on the first request and only read afterwards.
constexpr uint32_t APPEARANCE_FACE = 0;
// Both constants are first indexes into s_appearanceRows and must follow its row order, or a list
// would be paired with another kind's count.
constexpr uint32_t APPEARANCE_HAIR_STYLE = 2;

// Agents' looks arrive from the game server; a value no table holds is the
// server's fault, never the program's.
bool LookIsKnown(const char* what, uint32_t campaign, uint32_t profession, uint32_t sex) {
    // Profession 0 fails because the callers subtract one for their index. Callers whose table has
    // no campaign or sex dimension pass 0 for it, which always passes.
    if (campaign < CHAR_CAMPAIGNS && profession > 0 && profession < CHAR_PROFESSIONS && sex <= 1)
        return true;
    LogMsg(LOG_WARNING, "No %s for campaign %u, profession %u, sex %u", what, campaign, profession, sex);
    return false;
}

// Checks the same ranges as LookIsKnown, and also that there is somewhere to store the count.
void AssertLook(uint32_t campaign, uint32_t profession, uint32_t sex, const uint32_t* count) {
    ASSERT(campaign < CHAR_CAMPAIGNS);
    ASSERT(profession > 0 && profession < CHAR_PROFESSIONS);
    ASSERT(sex <= 1);
    ASSERT(count);
}

// The list is filled from the front; slots from count onward stay 0 and are not choices.
struct ProfessionChoices {
    std::array<uint32_t, CHAR_PROFESSIONS> list;
    uint32_t count;
};

// A profession is open in a campaign when the first campaign (or none)
// introduced it, or that campaign itself.
bool ProfessionIsOpen(uint32_t campaign, uint32_t profession) {
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // Campaigns count from 0 but chapters from 1, hence the + 1: campaign 1 opens chapters 0, 1
    // and 2, but not 3.
    return chapter <= 1 || chapter == campaign + 1;
}

const ProfessionChoices& Secondaries(uint32_t campaign, uint32_t profession) {
    // Initialised once, on the first call, which C++ also guarantees between threads. References
    // into it stay valid until static objects are destroyed at exit.
    static const auto s_choices = [] {
        // The braces zero each count, which the appending below relies on. The row for profession
        // 0 is not filled and stays empty.
        std::array<std::array<ProfessionChoices, CHAR_PROFESSIONS>, CHAR_CAMPAIGNS> all{};
        for (uint32_t c = 0; c < CHAR_CAMPAIGNS; ++c)
            for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p) {
                ProfessionChoices& choices = all[c][p];
                // Walks the ids upwards, so each list is in ascending order, and leaves out the
                // profession itself: for 3 it can hold 1, 2, 4 and so on.
                for (uint32_t other = 1; other < CHAR_PROFESSIONS; ++other)
                    if (other != p && ProfessionIsOpen(c, other))
                        choices.list[choices.count++] = other;
            }
        return all;
    }();
    return s_choices[campaign][profession];
}

}  // namespace

uint32_t ConstCharGetProfessionModel(uint32_t profession, uint32_t sex) {
    if (!LookIsKnown("model", 0, profession, sex))
        return 0;
    return s_profModelRows[profession - 1][sex];
}

uint32_t ConstCharGetProfessionModel2(uint32_t campaign, uint32_t profession, uint32_t sex) {
    if (!LookIsKnown("head model", campaign, profession, sex))
        return 0;
    return s_profHeadRows[campaign][profession - 1][sex];
}

uint32_t ConstCharGetProfessionVoice(uint32_t profession, uint32_t sex) {
    if (!LookIsKnown("voice", 0, profession, sex))
        return 0;
    return s_profVoiceRows[profession - 1][sex];
}

// The fallback is CONST_STRING_IDS rather than the 0 used for models and voices, because this
// result is a text id.
uint32_t ConstCharGetProfessionNpcText(uint32_t profession) {
    if (!LookIsKnown("NPC text", 0, profession, 0))
        return CONST_STRING_IDS;
    return s_profNpcTextRows[profession - 1][0];
}

uint32_t ConstCharGetProfessionNpcText2(uint32_t profession) {
    if (!LookIsKnown("trainer text", 0, profession, 0))
        return CONST_STRING_IDS;
    return s_profNpcTextRows[profession - 1][1];
}

// Returns a row of 24 slots in the constant table, of which only the first *count are choices. The
// caller must not free it.
const uint32_t* ConstCharGetFaceChoices(uint32_t campaign, uint32_t profession, uint32_t sex, uint32_t* count) {
    AssertLook(campaign, profession, sex, count);
    *count = ConstCharGetAppearanceCount(APPEARANCE_FACE, campaign, profession, sex);
    return s_faceChoiceRows[campaign][sex][profession - 1];
}

const uint32_t* ConstCharGetHairChoices(uint32_t campaign, uint32_t profession, uint32_t sex, uint32_t* count) {
    AssertLook(campaign, profession, sex, count);
    *count = ConstCharGetAppearanceCount(APPEARANCE_HAIR_STYLE, campaign, profession, sex);
    return s_hairChoiceRows[campaign][sex][profession - 1];
}

// The list depends on campaign and profession only, so 0 is passed as a valid sex. The pointer
// leads into the shared table and is not the caller's to free.
const uint32_t* ConstCharGetProfessionChoices(uint32_t campaign, uint32_t profession, uint32_t* count) {
    AssertLook(campaign, profession, 0, count);
    const ProfessionChoices& choices = Secondaries(campaign, profession);
    *count = choices.count;
    return choices.list.data();
}
