// Drawing models: the one way models reach the screen. Their visible
// submodels are sorted into 17 groups, lit and written as draw batches that
// go to the back end with the end of the sub-frame.
#pragma once

#include <cstdint>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtypes.h"

// flags: GR_RENDER_KEEP_DEPTHS, GR_RENDER_LAST_GROUP.
void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);
