// What the animation files share among themselves.
#pragma once

#include "engine/model/mdlanim.h"

// The skeleton holding a sequence's keys: the instance's own (owner 0) or
// a lineage member; null when that member is missing.
const ModelSkel* IMdlAnimKeySkel(const ModelSkelData* skel, uint32_t sequence);
// A sequence's start and end as slot times; an end past the last tick a
// slot can hold stops there, so that slot times never wrap.
void IMdlSeqSpan(const ModelSequence& q, int64_t* start, int64_t* end);
void IMdlAnimFire(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to);
bool IMdlAnimMaterialsReady(ModelAnim* anim);
