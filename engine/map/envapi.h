// The map's environment: the global and local environments, their blend at
// the viewer's focus point each frame, and what the blend drives (screen
// post-processing, the device haze, the wind of particle emitters). The
// cloud layers, sky, water and fireworks read the blend once they exist.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlmath.h"
#include "engine/map/envdata.h"
#include "engine/map/environment/envclouds.h"
#include "engine/map/environment/envlight.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/environment/envweight.h"
#include "engine/services/partition.h"

// The water object of the map; the environment hands it nothing yet.
struct Water;
struct TerrainInstance;
struct EnvFireworks;

using EnvTagTable = THashTableDeclare<EnvTag, &EnvTag::link>;

struct Environment {
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    EnvValues envLast{};
    uint32_t waterReflects = 0;
    float hazeScaleLast = 1.0f;
    Coord3f windDir{1, 0, 0};
    // Cleared on binding: the map's first update sends its wind, even a
    // calm or steady one, in place of what the last scene left.
    bool windSent = false;
    EnvClouds clouds;
    EnvLights lights;
    EnvSky sky;
    Env envGlobal;
    TArray<Env*> envArray{64};
    IPartition partition;
    EnvTagTable tags{8};
    // A fireworks show, the global values it replaced, and its sky texture.
    EnvFireworks* fireworks = nullptr;
    EnvValues envSaved{};
    const char16_t* fireworksSky = nullptr;

    uint32_t stamp = 0;
    TArray<EnvWeight> cloudWeights{32};
    TArray<EnvWeight> skyWeights{32};
    // Asked of the cloud layers and the sky by EnvFade, counted until they
    // exist to answer.
    uint32_t cloudRebuilds = 0;
    uint32_t skyRefreshes = 0;
};

// Lifetime. The rectangle is the map's {x0, y0, x1, y1}.
Environment* EnvCreate(const MathRect& mapRect);
// With a terrain the cloud layers thin out over its high ground.
Environment* EnvImport(const MathRect& mapRect, uint32_t bytes, const uint8_t* data, const char16_t* names,
                       Water* water, const TerrainInstance* terrain = nullptr);
void EnvBind(Environment* env, const MathRect& mapRect, Water* water, const TerrainInstance* terrain = nullptr);
void EnvDestroy(Environment* env);

// The weight of a local environment at a point: false when it has none.
bool EnvWeightAt(const Env* env, const Coord2f& point, float* weight);

// The blend at the focus point; the view direction is the unit vector from
// the eye to it.
void EnvUpdate(Environment* env, Water* water, float seconds, const Coord3f& focus, const Coord3f& viewDir);

// Appends the cloud layers, the sky and the fireworks, for the sky pass
// whose view keeps the eye at horizontal position (0, 0).
void EnvRender(Environment* env, const Coord3f& eye, std::vector<HGrModel>* models);

void EnvGetLight(const Environment* env, EnvLight* light);
void EnvGetGlobalLight(const Environment* env, EnvLight* light);
// The direction the sun light travels: (cos, 0, sin) of the sun angle.
Coord3f EnvGetLightDirection(const Environment* env);
// 0 makes the default light zone current, 1 the fill light's, 2 the
// models'; any other zone is fatal.
void EnvSelectLightZone(Environment* env, uint32_t zone);
EnvColor EnvGetHazeColor(const Environment* env);
float EnvGetViewDistance(const Environment* env);
float EnvGetWaterLevel(const Environment* env);
uint32_t EnvGetWaterFlags(const Environment* env);
uint32_t EnvGetWaterKind(const Environment* env);
uint32_t EnvGetWaterReflects(const Environment* env);
float EnvGetWindStrength(const Environment* env);
// Module-wide, never below 0.1.
void EnvSetHazeScale(float scale);
float EnvGetHazeScale();

// Copies the settings of the environment tagged b into the one tagged a (the
// global one when a names none); takes effect at once whatever the seconds.
void EnvFade(Environment* env, uint32_t a, uint32_t b, float seconds);

// Rounds blended channels back to bytes; a channel of 255.5 or more is fatal.
EnvColor EnvColorToBytes(const float color[3]);
uint32_t EnvColorToBytesA(const float color[4]);
