// Start and stop of the character composites, and the names other parts of
// the program know the composite calls by.
#pragma once

#include "composite/compositeobj.h"

// The words of a guild's tabard record, in the order the servers send them.
constexpr uint32_t COMPOSITE_TABARD_WORDS = 7;

// The start-up sequence's name of CompositeInitialize.
inline void CompositeStartup() {
    CompositeInitialize();
}
// The item client's name of CompositeRefreshItem.
inline void CompositeItemChanged(uint32_t item) {
    CompositeRefreshItem(item);
}
// The character view's name of CompositeSetVisibility.
inline void CompositeSetPartMasks(HComposite composite, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                                  uint32_t clearItem) {
    CompositeSetVisibility(composite, setBase, clearBase, setItem, clearItem);
}
// The game modules' name of the team texture: a guild's tabard record of
// COMPOSITE_TABARD_WORDS words (or null) in a team colour.
inline void CompositeBuildTeamTexture(HGrTexture texture, uint32_t resolution, const uint32_t* guildRecord,
                                      uint32_t teamColor) {
    if (!guildRecord) {
        CompositeBuildTeamTexture(texture, resolution, teamColor, nullptr);
        return;
    }
    CompositeTabard tabard;
    tabard.backgroundColor = guildRecord[0];
    tabard.patternColor = guildRecord[1];
    tabard.emblemColor = guildRecord[2];
    tabard.capeStyle = guildRecord[3];
    tabard.detailStyle = guildRecord[4];
    tabard.emblem = guildRecord[5];
    tabard.patternStyle = guildRecord[6];
    CompositeBuildTeamTexture(texture, resolution, teamColor, &tabard);
}
