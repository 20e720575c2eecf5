// Guild emblems and capes, observer and tournament texts, map rules and the
// country codes that mean none.
#include <cstring>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

// The last two emblems are not offered.
constexpr uint32_t HIDDEN_EMBLEMS = 2;
constexpr uint32_t OBSERVE_FIRST_GAME = 1;
constexpr uint32_t OBSERVE_LAST_GAME = 24;
constexpr uint32_t OBSERVE_GAME_OFFSET = 75;
constexpr uint32_t OBSERVE_FIRST_OTHER = 100;
constexpr uint32_t OBSERVE_LAST_OTHER = 102;

}  // namespace

uint32_t ConstGuildGetEmblemCount() {
    return std::size(s_emblemRows);
}

uint32_t ConstGuildGetValidEmblemCount() {
    return std::size(s_emblemRows) - HIDDEN_EMBLEMS;
}

uint32_t ConstGuildGetEmblem(uint32_t emblem) {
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
    return CONST_STRING_IDS;
}

uint32_t ConstTournamentGetTicketName(uint32_t ticket) {
    ASSERT(ticket < std::size(s_ticketRows));
    return s_ticketRows[ticket];
}

bool ConstMapIsSkillVariantMapA(uint32_t mapId) {
    return mapId == 796 || (mapId >= 823 && mapId <= 836);
}

bool ConstMapIsSkillVariantMapB(uint32_t mapId) {
    return mapId >= 721 && mapId <= 725;
}

bool ConstCountryIsNone(const char code[4]) {
    ASSERT(code);
    return !memcmp(code, "cnon", 4) || !memcmp(code, "nnon", 4);
}
