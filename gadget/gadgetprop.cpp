// The server's changes of map props: animation state, colour, team colour,
// and path and sight blocking.
#include "base/rtl/log.h"
#include "composite/composite.h"
#include "const/constprog.h"
#include "engine/gr/grtex.h"
#include "engine/map/mapquery.h"
#include "gadget/gadgetcli.h"
#include "mission/cli/mscliapi.h"

namespace {

// Indexed by the state from the server. States 14 and 15 share a sequence. The array has a fixed
// length, so an entry left out would not fail to compile but leave a zero at the end.
const uint32_t s_gadgetStateSequence[GADGET_STATES] = {
    0x00000000, 0x35e6ae29, 0x3d1f8a72, 0x31d3edc8, 0x30502bc2, 0x30b261b9, 0x311497b0, 0x3176cda7, 0x31d9039e,
    0x36f05e31, 0xf76334bd, 0xcc893a74, 0x30141df7, 0x6ebf21c4, 0x3036b0ec, 0x3036b0ec, 0x303419c9, 0x4ab1f342,
    0xb303d4b2, 0x8b83b5de, 0x33dcad77, 0x3caf86a8, 0x45825fd9, 0x316d40a5, 0x3a4019d6, 0x4312f307,
};

// The two modes are added, not chosen between: flag bits 0x1 and 0x2 together give 3 + 4 = 7.
constexpr uint32_t PROP_MODE_STATE = 3;
constexpr uint32_t PROP_MODE_EXTRA = 4;
constexpr uint32_t PROP_SIGHT_OPEN = 1;
constexpr uint32_t PROP_SIGHT_BLOCKED = 2;

bool MapLoaded() {
    return MapIsCreated();
}

void AdjustTexture(HGrTexture texture, const float values[PROP_COLOR_ADJUST_VALUES]) {
    GrTextureAdjust(texture, values[0], values[1], values[2], values[3], values[4]);
}

// Filled by position, so the order must match GadgetPropOps. The compiler cannot catch every swap:
// resetColor and setSight have the same signature, as do setState and setPathFlag.
const GadgetPropOps s_mapOps = {
    MapLoaded,
    MapPropPlayAnim,
    MapPropSetColorAdjust,
    MapPropRestoreBlitTexture,
    MapPropSetTextureCallback,
    MapSetPropLayerWalkable,
    MapSightSetValue,
    AdjustTexture,
    CompositeBuildTeamTexture,
};
// Never null. A table passed to GadgetPropSetOps is kept by pointer and must outlive its use.
const GadgetPropOps* s_ops = &s_mapOps;

// Prop changes arrive on the game channel; without a map there is no prop.
bool Ready(uint32_t prop, const char* what) {
    if (s_ops->mapLoaded())
        return true;
    LogMsg(LOG_WARNING, "Gadget prop %u: %s without a map, dropped", prop, what);
    return false;
}

void TextureCallback(HGrTexture texture, uint32_t teamToken, uint32_t flag) {
    GadgetTeamColorize(texture, teamToken, flag);
}

}  // namespace

const GadgetPropOps& GadgetPropGetOps() {
    return *s_ops;
}

void GadgetPropSetOps(const GadgetPropOps* ops) {
    s_ops = ops ? ops : &s_mapOps;
}

// An unknown state gives 0, which is also the value of state 0, so a caller cannot tell the two
// apart.
uint32_t GadgetStateSequence(uint32_t state) {
    return state < GADGET_STATES ? s_gadgetStateSequence[state] : 0;
}

void PropSetState(uint32_t prop, uint32_t state, uint32_t flags) {
    if (state >= GADGET_STATES) {
        LogMsg(LOG_WARNING, "Gadget prop %u: state %u dropped", prop, state);
        return;
    }
    if (!Ready(prop, "state"))
        return;
    uint32_t mode = (flags & 0x1) ? PROP_MODE_STATE : 0;
    if (flags & 0x2)
        mode += PROP_MODE_EXTRA;
    s_ops->setState(prop, s_gadgetStateSequence[state], mode);
}

void PropSetColor(uint32_t prop, uint32_t color) {
    if (color > GADGET_COLOR_MAX) {
        LogMsg(LOG_WARNING, "Gadget prop %u: colour %u dropped", prop, color);
        return;
    }
    if (!Ready(prop, "colour"))
        return;
    if (!color) {
        s_ops->resetColor(prop, 1);
        s_ops->resetColor(prop, 2);
        return;
    }
    const ConstColorFloats floats = ConstColorByteUnpack(ConstColorGetData(color));
    s_ops->setColor(prop, floats.value);
}

// Token 0 takes the team colour away: it skips the team check and hands over a null callback. For
// other tokens the colour is looked up later, when the callback runs.
void PropSetTeam(uint32_t prop, uint32_t teamToken) {
    if (teamToken && !MissionCliValidateTeam(teamToken)) {
        LogMsg(LOG_WARNING, "Gadget prop %u: team %u unknown, dropped", prop, teamToken);
        return;
    }
    if (!Ready(prop, "team"))
        return;
    s_ops->setTeamColor(prop, teamToken, teamToken ? TextureCallback : nullptr);
}

void PropSetStates(uint32_t prop, uint32_t states, uint32_t mask) {
    // An empty mask changes nothing and returns before the map check, so it logs no warning.
    if (!mask || !Ready(prop, "blocking"))
        return;
    // The bit number is the layer number. Mask 0b101 with states 0b001 blocks layer 0, opens layer
    // 2 and leaves layer 1 alone.
    for (uint32_t n = 0; n < 32; ++n) {
        const uint32_t bit = 1u << n;
        if (!(mask & bit))
            continue;
        // A blocked layer (a closed gate) is no floor to walk on.
        const bool blocked = (states & bit) != 0;
        s_ops->setPathFlag(prop, n, blocked ? 0 : 1);
        // Sight has no layer argument, so when several bits are masked the prop ends with the
        // state of the highest one.
        if (s_ops->setSight)
            s_ops->setSight(prop, blocked ? PROP_SIGHT_BLOCKED : PROP_SIGHT_OPEN);
    }
}

void GadgetTeamColorize(HGrTexture texture, uint32_t teamToken, uint32_t tabardWanted) {
    // The team may have left the game since the prop took its colour.
    if (!MissionCliValidateTeam(teamToken))
        return;
    const uint32_t party = MissionCliGetTeamParty(teamToken, 0);
    const uint32_t color = MissionCliGetPartyValue(party);
    const uint32_t* guild = MissionCliGetPartyGuildInfo(party);
    // Without a guild record a wanted tabard falls through to the plain colour. The tabard branch
    // passes the party's colour on before the range check below.
    if (tabardWanted && guild) {
        s_ops->buildTeamTexture(texture, 0, guild, color);
        return;
    }
    // Zero is refused here, while in PropSetColor it means reset; only 1 to 7 reach the colour
    // table.
    if (!color || color > GADGET_COLOR_MAX) {
        LogMsg(LOG_WARNING, "Gadget team %u: colour %u has no record", teamToken, color);
        return;
    }
    const ConstColorFloats floats = ConstColorByteUnpack(ConstColorGetData(color));
    s_ops->adjustTexture(texture, floats.value);
}
