#include "engine/gr/grpendingint.h"

CIGrIdObject* IGrDebugCreate(uint32_t, uint32_t) {
    return nullptr;
}

void IGrDebugAdjustClear(CIGrIdObject*, uint32_t*, uint32_t*) {}




void GrTextureCubeEndFrame() {}
