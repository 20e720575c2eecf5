// A recording stand-in for the map's terrain table (engine/map/mapterrain.h)
// around the terrains the terrain itself makes: an empty terrain answers
// flat ground at one height (z = 0 unless a test says otherwise) and the
// tile flags a test sets; an imported terrain answers its altitudes, camera
// updates, work loop, models, settings, rays, segments and lines through
// the terrain's own code. The record of what the map asked is kept for both.
// Linking the stand-in installs it as the map's terrain table.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/map/mapterrain.h"

// The stand-in's state bits (as the terrain's state flags).
constexpr uint32_t TRN_STATE_PAUSED = 2;
constexpr uint32_t TRN_STATE_REBUILD = 4;

// Installs the stand-in's table again (after a test installed another).
extern "C" void TrnFakeInstall();
const MapTerrainServices* TrnFakeServices();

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
    uint32_t state = 0;
};
const TrnFakeRecord& TrnFakeGet(const TerrainInstance* terrain);
// Ground height of every empty terrain (0 after a reset), and the tile flags
// of tile 0 of every empty terrain made from now on. A reset leaves the
// preferences alone: they are the process's, as the map's are.
void TrnFakeSetHeight(float z);
void TrnFakeSetTileFlags(uint32_t flags);
void TrnFakeReset();
// The circle of the last altitude query.
MathCircle TrnFakeLastAltitudeCircle();
// Process-wide settings as the terrain holds them.
float TrnFakeLodScale();
uint32_t TrnFakeDetailLevel();
