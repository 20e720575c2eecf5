// What the post-processing files share: the one global state, the render
// target set and the pass cache.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/services/postproc/postproc.h"
#include "engine/services/smoothdamp.h"

constexpr uint32_t POSTPROC_EFFECT_INTENSITY = 1;
constexpr uint32_t POSTPROC_EFFECT_PULSE = 2;
constexpr uint32_t POSTPROC_EFFECT_RANGE = 4;
constexpr uint32_t POSTPROC_EFFECT_TINT = 8;

constexpr float POSTPROC_THRESHOLD = 1.0f / 512.0f;

struct PostProcState {
    UiSpring ramp;
    UiSpring intensity;
    UiSpring3 pulse;  // amplitude, frequency, speed
    UiSpring2 range;
    UiSpring2 tint;  // strength, saturation
    UiSpring3 tintColor;  // R, G, B
    float baseIntensity = 0.0f;
    bool bloomAddSmooth = false;
    float baseRange[2] = {0.0f, 1.0f};
    float baseTint[2] = {0.0f, 1.0f};
    float baseColor[3] = {1.0f, 1.0f, 1.0f};
    uint32_t effects = 0;
    PostProcResults results{0.0f, {0.0f, 1.0f}, {0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 0, 0.0f, 0.0f};
    bool capable = false;
    bool enabled = false;
    HGrModel brightnessQuad = nullptr;
};

PostProcState& PostProcGlobal();

// The render targets: 0 the back buffer, 1 and 2 quarter size, 3 and 4 full
// size.
struct PostProcTargets {
    HGrTexture texture[POSTPROC_RENDER_TARGETS] = {};
    Coord2u dims{0, 0};
    int64_t resetCount = -1;
    bool failed = false;
    uint32_t request = 0;  // 2 target 1, 4 target 2, 8 target 3, 0x10 target 4
    uint32_t active = 0;

    Coord2u DimsOf(uint32_t index) const;
};

PostProcTargets& PostProcRenderTargets();
bool PostProcTargetsSetUp();
void PostProcTargetsRelease();

// The pass cache.
enum PostProcPass : uint32_t {
    POSTPROC_PASS_DOWNSAMPLE,
    POSTPROC_PASS_BLUR_A,
    POSTPROC_PASS_BLUR_B,
    POSTPROC_PASS_MOTION,
    POSTPROC_PASS_COPY,
    POSTPROC_PASS_FINAL_BLOOM,
    POSTPROC_PASS_FINAL_SOFT,
    POSTPROC_PASS_FINAL_SATURATION,
    POSTPROC_PASS_FINAL_TINT,
    POSTPROC_PASS_FINAL_DISTORT,
    POSTPROC_PASS_KINDS
};

// Runs a pass from the sources into the target (0: the back buffer).
void PostProcRunPass(PostProcPass pass, uint32_t sourceCount, const uint32_t* sources, uint32_t dest);
void PostProcPassesRelease();
// Closes the pass models, which hold their source targets: called whenever
// the targets go, since a new target may come back under an old handle.
void PostProcPassesDropModels();
void PostProcRegisterConstants();

// The shader constants, by name.
enum PostProcConstant : uint32_t {
    POSTPROC_BLOOM_AMOUNT,
    POSTPROC_BLUR_PARAMS,
    POSTPROC_DISTORT_AFT,
    POSTPROC_MOTION_BLUR,
    POSTPROC_LEVELS,
    POSTPROC_SATURATION,
    POSTPROC_SCREEN_DIMS_INV,
    POSTPROC_TINT_COLOR,
    POSTPROC_TINT_COLOR_COMP,
    POSTPROC_TRANSFER_AMOUNT,
    POSTPROC_CONSTANTS
};
void PostProcSetConstant(PostProcConstant constant, float a, float b, float c, float d);

// Binds a target, ending the current sub-frame when it changes.
void PostProcBindTarget(uint32_t index, bool depth);
