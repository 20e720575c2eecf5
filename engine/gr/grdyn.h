// Dynamic sets: geometry whose owner locks, writes and unlocks its vertex and
// index arrays; the back end copies them anew at every draw.
#pragma once

#include <cstdint>

#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"

DECLARE_HANDLE(HGrDynaset);

// One group moved by transform `transformIndex` of the drawing model.
HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformIndex);
// count indices, keeping the first ones; until unlocked.
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// count vertices of the set's format, keeping the bytes already there.
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
// min and max: the box of the positions written; beyond +-1e6 the set gets
// the empty bound.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f* min, const Coord3f* max);
// A copy of count indices; 0 empties the array (locked or not).
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices);
