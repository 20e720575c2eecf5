// Map overlays: textured decals laid over the ground under a position that
// moves (selection circles, area markers). Each has image layers that may
// pulse their transparency and size and spin. Reached through HMapOverlay
// handles; they belong to the current map.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HMapOverlay);

constexpr uint32_t MAP_OVERLAY_PARAMS = 7;

// Layer flags.
constexpr uint32_t MAP_OVERLAY_LAYER_ALPHA_PULSE = 0x01;
constexpr uint32_t MAP_OVERLAY_LAYER_BLEND2 = 0x02;
constexpr uint32_t MAP_OVERLAY_LAYER_SIZE_PULSE = 0x04;
constexpr uint32_t MAP_OVERLAY_LAYER_STAGE_FLAG = 0x08;
constexpr uint32_t MAP_OVERLAY_LAYER_SPIN = 0x10;

// Parameters of a layer.
enum : int32_t {
    MAP_OVERLAY_ALPHA_AMPLITUDE = 0,
    MAP_OVERLAY_ALPHA_PHASE = 1,
    MAP_OVERLAY_ALPHA_FREQUENCY = 2,
    MAP_OVERLAY_SIZE_AMPLITUDE = 3,
    MAP_OVERLAY_SIZE_PHASE = 4,
    MAP_OVERLAY_SIZE_FREQUENCY = 5,
    MAP_OVERLAY_SPIN_SPEED = 6,
};

struct MapOverlayParam {
    uint32_t layerIndex;
    int32_t param;
    float value;
};

// x, y, plane and a fourth word kept with them.
struct MapOverlayPos {
    float x, y;
    int32_t plane;
    uint32_t word;
};

// layerFlags may be null (no effects).
HMapOverlay MapOverlayCreateRect(const MathRect& rect, uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateSized(float radius, uint32_t layerCount, const HGrTexture* textures,
                                  const uint32_t* layerFlags);
// A new handle the caller closes.
HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, uint32_t layerIndex);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, const uint8_t rgba[4]);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params);
// rotation: sin and cos.
void MapOverlayUpdate(HMapOverlay overlay, const MapOverlayPos& pos, const float rotation[2]);
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetRect(HMapOverlay overlay, const MathRect& rect);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t layerIndex, HGrTexture texture);

// A layer as drawn at a time: its alpha and the texture transform from
// world x, y to u, v (u = m[0] x + m[1] y + m[2], v = m[3] x + m[4] y + m[5]).
struct MapOverlayLayerState {
    uint8_t alpha;
    float transform[6];
};
void MapOverlayGetLayerState(HMapOverlay overlay, uint32_t layerIndex, double seconds, MapOverlayLayerState* out);
// The overlay's footprint: radius, rectangle relative to the position and
// whether it is a circle; whether it wants rebuilding.
void MapOverlayGetShape(HMapOverlay overlay, float* radius, MathRect* rect, uint32_t* circle, uint32_t* rebuild);
