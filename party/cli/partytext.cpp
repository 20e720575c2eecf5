// The texts of the party's result codes and of its notices.
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partyint.h"

namespace {

// Marks table codes without a text of their own; it is swapped for TEXT_STATE and not shown
// itself.
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_STATE = 2599;
constexpr uint32_t TEXT_CODE_70_PARAM = 82779;

// Indexed by result code, so an entry's position is its meaning: inserting one would shift the
// texts of all later codes. Code 46, for example, is 2601.
const uint32_t s_resultTexts[PARTY_RESULT_CODES] = {
    59896, 63117, TEXT_NONE, 2582, 2583, 2584, 62668, 55090, 55091, 2585,              // 0-9
    2587,  2588,  2589,      62670, 2590, 2591, 59836, 59837, 61676, 59897,            // 10-19
    64065, 64066, 64067,     61677, 59898, 59838, 59899, 61678, 59900, 64903,          // 20-29
    68607, 80958, 2592,      TEXT_NONE, 2593, 2594, 2595, 2596, 2597, 2598,            // 30-39
    TEXT_NONE, TEXT_NONE, 2599, 2600, 75274, 77637, 2601, 2602, 2603, 2604,            // 40-49
    2605,  2606,  2607,      2608,  2609, 2610, 2611, 2612, 2613, 2614,                // 50-59
    2615,  57807, 57808,     2616,  51802, 2617, 51803, 2618, 57809, 2619,             // 60-69
    82876, 83575, 83576,     85987, 88098, 88099, 89153, 89154, 89155, 89156,          // 70-79
};

const uint32_t s_noticeTexts[PARTY_NOTICE_TEXTS] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

// Word n of the current map's row, 0 without a map.
uint32_t MapWord(ConstMissionWord n) {
    const uint32_t mapId = MissionCliGetMapId();
    if (mapId >= MISSIONS)
        return 0;
    return ConstMissionGetClientData(mapId)[n];
}

}  // namespace

const char16_t* PartyCliResultText(uint32_t code) {
    // Codes past the table (the server sends 0-79 only) read as "not now".
    const uint32_t id = code < PARTY_RESULT_CODES ? s_resultTexts[code] : TEXT_NONE;
    // Reached by codes 2, 33, 40 and 41 and by those past the table. Code 42 gives the same text
    // through its own entry.
    if (id == TEXT_NONE)
        return TextMakeCoded(TEXT_STATE);
    switch (code) {
        // Parameters go as key and value pairs closed by TEXT_PARAM_END; these two texts take the
        // map's low and high party numbers.
        case 46:
        case 47:
            return TextMakeCodedV(id, TEXT_PARAM_NUM1, MapWord(MISSION_WORD_PARTY_LOW), TEXT_PARAM_NUM1 + 1,
                                  MapWord(MISSION_WORD_PARTY_HIGH), TEXT_PARAM_END);
        case 68: {
            // The values are unsigned, so the comparison guards the subtraction: 8 and 6 give 2,
            // while 4 and 6 give 0 instead of wrapping to a huge number. Without a map both are 0.
            const uint32_t have = MapWord(MISSION_WORD_PARTY_MAX), used = MapWord(MISSION_WORD_PARTY_HELD);
            return TextMakeCodedV(id, TEXT_PARAM_NUM1, have > used ? have - used : 0, TEXT_PARAM_END);
        }
        // The parameter is itself a coded text, so it is built first and nested in the outer one.
        case 70:
            return TextMakeCodedV(id, TEXT_PARAM_CODED1, TextMakeCoded(TEXT_CODE_70_PARAM), TEXT_PARAM_END);
        default:
            return TextMakeCoded(id);
    }
}

// Null past the table, where PartyCliResultText falls back to a general text; callers have to
// allow for it.
const char16_t* PartyCliNoticeText(uint32_t n) {
    return n < PARTY_NOTICE_TEXTS ? TextMakeCoded(s_noticeTexts[n]) : nullptr;
}
