// Lightning: bolts fired from sources to targets at each source's period,
// jagged by a midpoint displacement redrawn at a fixed rate and drawn as
// camera-facing ribbons with pointed ends.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"

DECLARE_HANDLE(HGrLightning);

enum : uint32_t {
    GR_LIGHTNING_RANDOM_PHASE = 1,
};

// Endpoint shapes of sources and targets.
enum : uint32_t {
    GR_LIGHTNING_SHAPE_DISC = 0,
    GR_LIGHTNING_SHAPE_HEMISPHERE = 1,
    GR_LIGHTNING_SHAPE_SPHERE = 2,
};

constexpr uint32_t GR_LIGHTNING_TARGETS_MAX = 32;

// boltLifetime and every range: {min, max}. Values from model files are
// checked: no segment, a bad range or a length that is not finite and
// positive is refused (null, logged).
HGrLightning GrLightningCreate(uint32_t transformIndex, const float boltLifetime[2], float jitterRate,
                               uint32_t numSegments, float scrollRate, float textureLength, float halfWidth,
                               float jitterAmplitude, uint32_t flags);
// The source's index, or (uint32_t)-1 for a bad shape or range (logged).
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period, const float range[2],
                              const Coord3f* position, uint32_t targetMask);
// The target's index, or (uint32_t)-1 when refused (logged).
uint32_t GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float range[2], const Coord3f* position);
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float range[2], const Coord3f* position, uint32_t targetMask);
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape, const float range[2],
                          const Coord3f* position);
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* times, const uint32_t* colors);
// True while bolts live.
bool GrLightningUpdate(HGrLightning lightning, float seconds, uint32_t sourceMask, uint32_t targetMask);
