// Guild emblems, capes and services, observer and tournament texts, map
// rules and the country codes that mean none.
#include <cstring>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"

namespace {

// The last two emblems are not offered.
constexpr uint32_t HIDDEN_EMBLEMS = 2;
// Observer game indexes come in two runs that together cover rows 76 to 102 of the table. Indexes
// 1 to 24 are shifted by 75, so 1 reads row 76 and 24 reads row 99, while 100 to 102 are used as
// row numbers unchanged.
constexpr uint32_t OBSERVE_FIRST_GAME = 1;
constexpr uint32_t OBSERVE_LAST_GAME = 24;
constexpr uint32_t OBSERVE_GAME_OFFSET = 75;
constexpr uint32_t OBSERVE_FIRST_OTHER = 100;
constexpr uint32_t OBSERVE_LAST_OTHER = 102;

// Schedule texts by kind 0..4, then the general one.
const uint32_t s_scheduleText[] = {73504, 73499, 73500, 73501, 73497};
constexpr uint32_t SCHEDULE_TEXT_OTHER = 73496;

// Services 1..11 are named in pairs of texts from 986 with icons 0..10;
// 12..14 came later. Service 0 names nothing.
const ConstGuildService s_services[GUILD_SERVICES] = {
    {1000, CONST_STRING_IDS, CONST_STRING_IDS, CONST_GUILD_SERVICE_NO_ICON},
    {10000, 986, 987, 0},
    {100000, 988, 989, 1},
    {50000, 990, 991, 2},
    {100000, 992, 993, 3},
    {100000, 994, 995, 4},
    {25000, 996, 997, 5},
    {50000, 998, 999, 6},
    {100000, 1000, 1001, 7},
    {10000, 1002, 1003, 8},
    {25000, 1004, 1005, 9},
    {10000, 1006, 1007, 10},
    {10000, 79112, 79113, 13},
    {10000, 79114, 79115, 11},
    {10000, 79116, 79117, 12},
};

}  // namespace

uint32_t ConstGuildGetEmblemCount() {
    return std::size(s_emblemRows);
}

// The hidden emblems are taken off the end, so the offered ones are 0 to count - 1.
// ConstGuildGetEmblem still returns a hidden emblem's row when asked for it.
uint32_t ConstGuildGetValidEmblemCount() {
    return std::size(s_emblemRows) - HIDDEN_EMBLEMS;
}

uint32_t ConstGuildGetEmblem(uint32_t emblem) {
    // An emblem number past the table falls back to row 0 instead of asserting; the cape pattern
    // and shape lookups do the same.
    return s_emblemRows[emblem < std::size(s_emblemRows) ? emblem : 0];
}

uint32_t ConstGuildGetCapePatternCount() {
    return std::size(s_capePatternRows);
}

uint32_t ConstGuildGetCapePattern(uint32_t pattern) {
    return s_capePatternRows[pattern < std::size(s_capePatternRows) ? pattern : 0];
}

uint32_t ConstGuildGetCapeShapeCount() {
    return std::size(s_capeShapeRows);
}

uint32_t ConstGuildGetCapeShape(uint32_t shape) {
    return s_capeShapeRows[shape < std::size(s_capeShapeRows) ? shape : 0];
}

uint32_t ConstObserveGetCategoryName(uint32_t category) {
    ASSERT(category < std::size(s_observeCategoryRows));
    return s_observeCategoryRows[category];
}

uint32_t ConstObserveGetGameText(uint32_t index) {
    if (index >= OBSERVE_FIRST_GAME && index <= OBSERVE_LAST_GAME)
        return s_observeGameRows[index + OBSERVE_GAME_OFFSET];
    if (index >= OBSERVE_FIRST_OTHER && index <= OBSERVE_LAST_OTHER)
        return s_observeGameRows[index];
    // Index 0, 25 to 99 and anything above 102 have no text. CONST_STRING_IDS is the same value
    // that service 0 uses to name nothing, so callers must compare against it before using the id.
    return CONST_STRING_IDS;
}

uint32_t ConstTournamentGetTicketName(uint32_t ticket) {
    ASSERT(ticket < std::size(s_ticketRows));
    return s_ticketRows[ticket];
}

const char16_t* ConstTournamentGetScheduleText(uint32_t kind, uint32_t rounds, uint32_t currentRound) {
    const uint32_t text = kind < std::size(s_scheduleText) ? s_scheduleText[kind] : SCHEDULE_TEXT_OTHER;
    // Both numbers are passed whatever the kind, rounds as the first and the current round as the
    // second; TEXT_PARAM_END closes the variable argument list.
    return TextMakeCodedV(text, TEXT_PARAM_NUM1, rounds, TEXT_PARAM_NUM1 + 1, currentRound, TEXT_PARAM_END);
}

const ConstGuildService* ConstGuildGetService(uint32_t service) {
    ASSERTMSG(service < GUILD_SERVICES, "service < GUILD_SERVICES");
    // Rows lie in service order, but their icons do not: service 12 has icon 13, while 13 and 14
    // have icons 11 and 12.
    return &s_services[service];
}

bool ConstMapIsSkillVariantMapA(uint32_t mapId) {
    return mapId == 796 || (mapId >= 823 && mapId <= 836);
}

bool ConstMapIsSkillVariantMapB(uint32_t mapId) {
    return mapId >= 721 && mapId <= 725;
}

bool ConstCountryIsNone(const char code[4]) {
    ASSERT(code);
    // Exactly four bytes are compared, so the code needs no terminator but must have four readable
    // bytes. The match is case-sensitive.
    return !memcmp(code, "cnon", 4) || !memcmp(code, "nnon", 4);
}
