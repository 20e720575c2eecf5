// The environment calls the facade makes, by the environment's names.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapobjects.h"

// The light block: colours are 4 bytes B, G, R, A. 20 bytes.
struct EnvLight {
    uint8_t ambientColor[4];
    float ambientIntensity;
    uint8_t diffuseColor[4];
    float diffuseIntensity;
    float sunAngle;
};
// Two four-byte colours and three floats make 20 bytes without padding, so a field added or
// widened here stops the build.
static_assert(sizeof(EnvLight) == 20);

void EnvUpdate(Environment* env, Water* water, float seconds, const Coord3f& focus, const Coord3f& direction);
void EnvRender(Environment* env, const Coord3f& eye, std::vector<HGrModel>* models);
void EnvSelectLightZone(Environment* env, uint32_t zone);
void EnvGetLight(const Environment* env, EnvLight* light);
void EnvGetGlobalLight(const Environment* env, EnvLight* light);
Coord3f EnvGetLightDirection(const Environment* env);
// Three bytes B, G, R.
const uint8_t* EnvGetHazeColor(const Environment* env);
float EnvGetViewDistance(const Environment* env);
float EnvGetWaterLevel(const Environment* env);
uint32_t EnvGetWaterFlags(const Environment* env);
uint32_t EnvGetWaterKind(const Environment* env);
uint32_t EnvGetWaterReflects(const Environment* env);
float EnvGetWindStrength(const Environment* env);
// Takes no environment, unlike the calls around it, so a caller cannot choose which one the scale
// applies to.
void EnvSetHazeScale(float scale);
void EnvFade(Environment* env, uint32_t tagA, uint32_t tagB, float seconds);
void EnvFireworksStart(Environment* env, const char16_t* textureA, const char16_t* textureB,
                       const char16_t* textureC, const char16_t* textureD, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t type);
void EnvFireworksStop(Environment* env);
