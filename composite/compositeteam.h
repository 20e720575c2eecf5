// Blit textures of a composite model, and the team texture of emblems and
// capes.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

constexpr uint32_t COMPOSITE_TEXTURE_FLAGS = 64;
constexpr uint32_t COMPOSITE_PATTERN_STYLES = 13;

// An empty blit texture of the blit's format and size at the resolution.
HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t flags);
// The empty emblem blit texture (blit id 2).
HGrTexture CompositeCreateTeamTexture(uint32_t resolution);
// The five adjustment values a cape pattern style (1..13) applies.
void CompositeGetPatternStyle(uint32_t style, float values[5]);
// Where a cape's emblem lies in the team texture at a resolution.
uint32_t CompositeEmblemX(uint32_t resolution);
