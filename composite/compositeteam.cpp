/*
 * Supplies the team texture painter with its blank canvas, its pattern adjustments and the
 * emblem's position. The canvas size and the emblem offset both come from the emblem blit's
 * dimensions, so they stay in step at each resolution.
 */
#include "composite/compositeteam.h"

#include "base/rtl/rtlassert.h"
#include "composite/compositecomponent.h"
#include "composite/compositelayout.h"
#include "engine/gr/grtex.h"

namespace {

constexpr float s_patternStyles[COMPOSITE_PATTERN_STYLES][5] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0.0f, 0.9f, 0.35f}, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},   {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

}  // namespace

HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t flags) {
    const Coord2u dims = CompositeBlitDims(blitId, resolution);
    return GrTextureCreateEmpty(CompositeBlitFormat(blitId), &dims, 0,
                                flags | (resolution == 1 ? GR_TEXTURE_DETAIL_BIAS : 0));
}

HGrTexture CompositeCreateTeamTexture(uint32_t resolution) {
    return CompositeCreateBlitTexture(COMPOSITE_BLIT_EMBLEM, resolution, COMPOSITE_TEXTURE_FLAGS);
}

void CompositeGetPatternStyle(uint32_t style, float values[5]) {
    if (style < 1 || style > COMPOSITE_PATTERN_STYLES)
        ASSERT_SWITCH(style);
    // Styles count from 1: style 13 reads row 12, and style 0 must be handled by the caller.
    for (int i = 0; i < 5; ++i)
        values[i] = s_patternStyles[style - 1][i];
}

uint32_t CompositeEmblemX(uint32_t resolution) {
    const Coord2u full = CompositeBlitDims(COMPOSITE_BLIT_EMBLEM, 0);
    // Rounds before scaling: a full width of 512 gives 341, then 340, then 276, which is divided
    // by the scale. The width must be at least 96, or the unsigned subtraction wraps.
    return ((2 * full.x / 3) / 4 * 4 - 64) / CompositeScale(resolution);
}
