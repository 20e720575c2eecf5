// A recording stand-in around a terrain the terrain itself created or
// imported: flat ground at one height (z = 0 unless a test says otherwise)
// for an empty terrain; an imported terrain answers its altitudes, camera
// updates, work loop, models, settings, rays, segments and lines through the
// terrain's own code.
// The record of what the map asked is kept for both. The names are the
// terrain's own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/terrain/trnapi.h"

struct Terrain;

constexpr float TRN_XY_DIST = 96.0f;
constexpr uint32_t TRN_CHUNK_SAMPLES = 32;
constexpr uint32_t TRN_MAX_DIMS = 4096;
constexpr uint32_t TRN_BUDGETS = 3;
constexpr uint32_t TRN_FLAG_FLOOR = 1;
constexpr uint32_t TRN_STATE_PAUSED = 2;
constexpr uint32_t TRN_STATE_REBUILD = 4;

// Sample rectangle, x1 and y1 exclusive.
struct TrnRect {
    int32_t x0, y0, x1, y1;
};

// Wraps a terrain the terrain itself made (null stays null); the stand-in
// answers what the terrain does not build yet. An imported terrain answers
// altitudes from its own heights, an empty one stays flat at the stand-in's
// height.
Terrain* TrnFakeAttach(TerrainInstance* instance, bool imported);
// Frees the wrapper and hands back the terrain.
TerrainInstance* TrnFakeDetach(Terrain* terrain);
TerrainInstance* TrnFakeInstance(const Terrain* terrain);
// Detaches and destroys the terrain.
void TrnDestroy(Terrain* terrain);

MathRect TrnGetRect(const Terrain* terrain);
Coord2u TrnGetDims(const Terrain* terrain);
uint32_t TrnGetFlags(const Terrain* terrain);

// Queries. Altitudes are z, growing downward.
uint32_t TrnQueryAltitude(const Terrain* terrain, const MathCircle& circle, float* altitude, Coord3f* normal);
uint32_t TrnQueryRay(const Terrain* terrain, const Coord3f& start, const Coord3f& dir, float* distance);
uint32_t TrnQuerySegment(const Terrain* terrain, const Coord3f& from, const Coord3f& to, float* fraction);
void TrnQueryNormal(const Terrain* terrain, const Coord2f& point, Coord3f* normal);
void TrnQueryCircleNormal(const Terrain* terrain, const MathCircle& circle, Coord3f* normal);
uint32_t TrnQueryLine(const Terrain* terrain, const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points);
bool TrnPointToSample(const Terrain* terrain, const Coord2f& point, Coord2u* sample);
uint32_t TrnGetTileFlags(const Terrain* terrain, const Coord2u& sample);
const uint32_t* TrnGetTextureFlags(const Terrain* terrain, uint32_t* count);
const uint16_t* TrnGetTileColors(const Terrain* terrain, uint32_t* count);
Coord2f* TrnGetElementSize(Coord2f* size, uint32_t element);
void TrnGetVertexRect(TrnRect* rect, const Terrain* terrain);
uint32_t TrnQueryVertexRect(const Terrain* terrain, const MathRect& worldRect, uint32_t alignment,
                            TrnRect* vertexRect, Coord2u* centre, Coord2u* size);

// Per frame and settings.
void TrnUpdate(Terrain* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run);
void TrnRender(Terrain* terrain, uint32_t reflection, std::vector<HGrModel>* models);
void TrnSetLight(Terrain* terrain, const uint8_t diffuse[4], float diffuseIntensity, const uint8_t ambient[4],
                 float ambientIntensity, const Coord3f& direction);
void TrnSetBudget(Terrain* terrain, uint32_t budget);
uint32_t TrnEnableUpdates(Terrain* terrain, uint32_t on);
void TrnSetLodScale(Terrain* terrain, float scale);
void TrnSetDetailLevel(uint32_t level);
void TrnApplyPrefs(Terrain* terrain);
void TrnToggleDebug(Terrain* terrain);
void TrnSetDisplayMode(Terrain* terrain, uint32_t mode);

// What the stand-in was asked, per terrain.
struct TrnFakeRecord {
    uint32_t updates = 0;
    uint32_t lastRun = 0;
    Coord3f lastEye = {};
    uint32_t renders[2] = {};
    uint32_t lights = 0;
    uint8_t diffuse[4] = {};
    Coord3f lightDirection = {};
    uint32_t budget = 0;
    uint32_t debug = 0;
    uint32_t displayMode = 0;
    uint32_t appliedQuality = 0;
    uint32_t applies = 0;
};
const TrnFakeRecord& TrnFakeGet(const Terrain* terrain);
// Ground height of every terrain (0 after a reset), and the tile flags of
// tile 0 of every terrain made from now on. A reset leaves the preferences alone: they are the
// process's, as the map's are.
void TrnFakeSetHeight(float z);
void TrnFakeSetTileFlags(uint32_t flags);
void TrnFakeReset();
// The circle of the last altitude query.
MathCircle TrnFakeLastAltitudeCircle();
// Process-wide settings as the terrain holds them.
float TrnFakeLodScale();
uint32_t TrnFakeDetailLevel();
