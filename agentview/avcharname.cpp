// Name colours of characters: by death and allegiance, by the outpost's
// player rules, or by team on maps that show team colours.
#include "agentview/avchardata.h"

#include "const/constprog.h"

namespace {

constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kMapGame = 1;
constexpr uint32_t kRowTeamColors = 0x40000;

uint32_t ScaleRgb(uint32_t argb) {
    uint32_t out = argb & 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= ((argb >> shift & 0xFF) * 3 / 4) << shift;
    return out;
}

}  // namespace

uint32_t AvCharNameColor(const AvCharNameFacts& f, bool light) {
    uint32_t color;
    if (f.dead)
        color = 0xFFA0A0A0;
    else if (f.allegiance == 3)
        color = 0xFFFF0000;
    else if (f.allegiance == 6)
        color = 0xFFA0FF00;
    else
        color = 0xFF00FF00;
    if (f.player && f.mapKind == kMapOutpost) {
        if (f.own)
            return 0xFF40FF40;
        return f.linkedValue <= 1 ? 0xFF9BBEFF : 0xFF6060FF;
    }
    if (f.mapKind == kMapGame && (f.mapRowFlags & kRowTeamColors)) {
        // Colour ids come from the server: one the table does not hold is none.
        if (f.teamColor && f.teamColor < CONST_COLORS) {
            uint32_t team = light ? ConstColorGetArgbLight(f.teamColor) : ConstColorGetArgb(f.teamColor);
            return f.dead ? ScaleRgb(team) : team;
        }
        if (f.partyValue > 1 && f.allegiance == 3)
            return 0xFFA0A0A0;
    }
    return color;
}
