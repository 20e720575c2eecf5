// The model render queue: sort groups, their sort types and group depths,
// and the draw batches written for the back end.
#pragma once

#include <cstdint>

#include "engine/gr/grmodelint.h"

enum GrSortType : uint32_t {
    GR_SORT_TYPE_NONE = 0,
    GR_SORT_TYPE_GROUP_DEPTH = 1,
    GR_SORT_TYPE_BACK_TO_FRONT = 2,
    GR_SORT_TYPE_STATE = 3,
};

uint32_t IGrRenderGetSortType(uint32_t sortGroup);
// Sorts records in place by the sort type; the depth tables are indexed by
// shader and collage id and cover every id of the records.
void IGrRenderSort(uint32_t sortType, GrSubmodel** records, uint32_t count, const float* shaderDepth,
                   const float* collageDepth);
// The group depth tables of the last call.
const TArray<float>& IGrRenderGetShaderDepths();
const TArray<float>& IGrRenderGetCollageDepths();
