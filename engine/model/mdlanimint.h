// What the animation files share among themselves.
#pragma once

#include "engine/model/mdlanim.h"

// The skeleton holding a sequence's keys: the instance's own (owner 0) or
// a lineage member; null when that member is missing.
const ModelSkel* IMdlAnimKeySkel(const ModelSkelData* skel, uint32_t sequence);
void IMdlAnimFire(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to);
bool IMdlAnimMaterialsReady(ModelAnim* anim);
