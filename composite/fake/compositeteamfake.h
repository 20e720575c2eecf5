// A recording stand-in of the composite subsystem's team textures (the
// tabard of a team's guild), until the subsystem lands: each call is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grtypes.h"

void CompositeBuildTeamTexture(HGrTexture texture, uint32_t colorValue, const uint32_t* guildInfo);

struct CompositeTeamFakeCall {
    HGrTexture texture;
    uint32_t colorValue;
    const uint32_t* guildInfo;
};
std::vector<CompositeTeamFakeCall>& CompositeTeamFakeCalls();
