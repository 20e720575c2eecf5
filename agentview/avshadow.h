// Character shadows on the ground. The nearest characters get their model
// rendered from the sun into a small texture that a ground overlay shows;
// the rest share a round blob. Textures come from pools sized by the shadow
// quality and are handed out by distance from the focus, with a short fade
// when a shadow changes pool.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"
#include "engine/agent/agent.h"
#include "engine/gr/grtypes.h"
#include "engine/map/mapoverlay.h"
#include "engine/model/mdlhandle.h"

DECLARE_HANDLE(HShadow);

constexpr uint32_t SHADOW_BLOB_TEXTURE_FILE = 9087;
constexpr uint32_t SHADOW_QUALITY_MAX = 4;
// Device caps bit of render-to-texture support.
constexpr uint32_t SHADOW_DEVICE_CAPS_RTT = 0x80000;
// The store's shadow preference (an enum preference).
constexpr uint32_t SHADOW_PREF_ENUM = 4;

void ShadowInitialize();
void ShadowShutdown();
// 0..4; any other value is the caller's fault (fatal).
void ShadowSetQuality(uint32_t quality);
uint32_t ShadowGetQuality();

HShadow ShadowCreate(HModel model, const Coord3f& position, bool focus);
// Animates the model by seconds x speed when the shadow is textured;
// rendered says that it did.
void ShadowUpdate(HShadow shadow, HModel model, const Coord3f& position, int32_t plane, float seconds, float speed,
                  float distance, bool* rendered);
// Fades the shadow out over the seconds, and it stays out; 0 seconds brings
// it back at full strength.
void ShadowFadeOut(HShadow shadow, float seconds);
// Each draw pass: hands the textures out again around the focus agent's
// view ((0, 0, 0) without one), or around a point.
void ShadowUpdateAll(AgentId focus);
void ShadowUpdateAllAt(const Coord3f& focus);
// Each frame: completes a transition whose fade has finished.
void ShadowStep();

// The same for models already animated: the size is the model's size triple
// 0 as (radius, height) and its blob radius, times its scale.
struct ShadowModelSize {
    float radius;
    float height;
    float blobRadius;
};
HShadow ShadowCreateFor(const ShadowModelSize& size, const std::vector<HGrModel>& models, const Coord3f& position,
                        bool focus);
void ShadowUpdateModels(HShadow shadow, const std::vector<HGrModel>& models, const Coord3f& position, int32_t plane,
                        float seconds, float distance, bool* rendered);

// Where the store's shadow preference comes from (the program gives the
// store's enum reader); without one the module's quality stands for it.
void ShadowSetPrefSource(int32_t (*getEnum)(uint32_t pref));

// The visibility of a shadow at a distance from the eye for the store's
// shadow preference: 1 up to 1000, falling to 0 at 2500 (preference 4) or
// 1500.
float ShadowDistanceFactor(float distance, int32_t preference);
// The overlay colour for the map's light 0 (shadow colour c, base strength
// s0, light colour, intensity) at a visibility factor.
void ShadowColor(const uint8_t shadowBgra[4], float baseStrength, const uint8_t lightBgra[4], float intensity,
                 float factor, uint8_t rgbaOut[4]);

struct ShadowState {
    int32_t group, slot, pendingGroup;
    bool inTransition;
    float fade, fadeRate;
    float extentRadius, extentHeight;
    HMapOverlay overlay;
};
void ShadowGetState(HShadow shadow, ShadowState* out);
// The module's sun: sin, cos and cot of the elevation.
void ShadowGetSun(float out[3]);
// The textures of group g (none past the last group).
std::vector<HGrTexture> ShadowGetGroupTextures(uint32_t group);
HGrTexture ShadowGetTarget();
HGrTexture ShadowGetBlobTexture();
