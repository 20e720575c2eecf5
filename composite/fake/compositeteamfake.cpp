/*
 * Appends each call's arguments to one shared list; guildInfo is kept as a pointer, not its
 * contents.
 */
#include "composite/fake/compositeteamfake.h"

std::vector<CompositeTeamFakeCall>& CompositeTeamFakeCalls() {
    static std::vector<CompositeTeamFakeCall> s_calls;
    return s_calls;
}

void CompositeBuildTeamTexture(HGrTexture texture, uint32_t colorValue, const uint32_t* guildInfo) {
    CompositeTeamFakeCalls().push_back({texture, colorValue, guildInfo});
}
