// Screen post-processing: the frame's scene drawn, then changed as a whole
// by bloom, motion blur, a colour tint with saturation and a rippling
// distortion. The map's environment sets the base levels every frame; timed
// effects fade in and out over them together. One global state, used from
// the thread of the game's interactive event context.
#pragma once

#include <cstdint>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

// Bits of the pass mask.
constexpr uint32_t POSTPROC_PASS_BLOOM = 1;
constexpr uint32_t POSTPROC_PASS_OVERLAY = 2;
constexpr uint32_t POSTPROC_PASS_MOTION_BLUR = 4;
constexpr uint32_t POSTPROC_PASS_TINT = 8;

constexpr uint32_t POSTPROC_RENDER_TARGETS = 5;

void PostProcInitialize();
void PostProcShutdown();
bool PostProcIsEnabled();
void PostProcReset();

// Base levels. Colours are 0x00RRGGBB.
void PostProcSetBase(float intensity, bool softBloom);
void PostProcSetBaseTint(float strength, uint32_t color, float saturation);
void PostProcUpdate(float seconds);

// Timed effects.
void PostProcFadeIn(float smoothTime);
// A smooth time of 0 ends every effect at once.
void PostProcFadeOut(float smoothTime);
void PostProcSetIntensity(float intensity);
void PostProcSetPulse(float amplitude, float frequency, float speed);
void PostProcSetEffectRange(float a, float b);
void PostProcSetEffectTint(float strength, uint32_t color, float saturation);

// Draws a frame: the scene models, then the passes, then the overlay models
// (may be none) over the result. The clear colour is ARGB.
void PostProcRender(uint32_t sceneCount, const HGrModel* scene, uint32_t overlayCount, const HGrModel* overlay,
                    bool clearColor, uint32_t clearColorArgb);

// Index 0 is the back buffer (none); no reference is added.
HGrTexture PostProcGetRenderTarget(uint32_t index);

// What the last update computed.
struct PostProcResults {
    float intensity;
    float range[2];
    float tint[2];  // strength, saturation
    float tintColor[3];  // R, G, B
    uint32_t mask;
    float phase;
    float ramp;
};
const PostProcResults& PostProcGetResults();
bool PostProcIsCapable();
