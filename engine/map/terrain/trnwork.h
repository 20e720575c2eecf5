// The work loop's pieces that the update calls outside a run.
#pragma once

#include "engine/map/terrain/trn.h"

// Runs the decimate task's phases to its end (before chunks are released).
void TrnFinishDecimate(TerrainInstance* terrain);
// The texture manager drops its chunk when it lies in the rectangle.
void TrnTexForgetIn(TerrainInstance* terrain, const TrnGridRect& rect);
