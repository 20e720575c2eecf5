// The terrain's overlay texture as the map hands it over, kept here until
// the terrain keeps it itself: one terrain at a time has one.
#pragma once

#include "engine/gr/grtex.h"
#include "engine/map/mapobjects.h"

// Keeps a reference of its own to `texture` (the caller keeps and closes
// its handle) and lets go of the one before.
void TerrainSetOverlayTexture(TerrainInstance* terrain, HGrTexture texture);
// The overlay held for the terrain, or none; no reference is added.
HGrTexture TerrainGetOverlayTexture(const TerrainInstance* terrain);
// Lets go of the terrain's overlay (when the terrain goes).
void TerrainReleaseOverlayTexture(const TerrainInstance* terrain);
