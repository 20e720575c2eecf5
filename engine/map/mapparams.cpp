/*
 * Makes the parameters of a new map from its size, or reads them from a chunk and refuses a
 * rectangle the terrain could not fill. Both ways end in the same structure, whose flags carry the
 * version in their top byte. The version also decides the model code's global material detail
 * switch, which creation turns on at once, while an import only ever turns it off and leaves
 * turning it on to MapParamsApplyDetail.
 */
#include "engine/map/mapparams.h"

#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/rtlmath.h"
#include "base/rtl/str.h"
#include "engine/model/mdlmtlset.h"

namespace {

constexpr uint32_t PARAMS_VERSION_DEFAULT = 3;

// Whole chunks, and no more samples a side than a terrain holds.
bool SideValid(float lo, float hi) {
    // Infinities and NaN go first, as comparisons with NaN would let it through. An empty side (hi
    // equal to lo) passes.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo)
        return false;
    float side = hi - lo;
    if (!std::isfinite(side) || side > MAP_MAX_SAMPLES * MAP_SAMPLE_DIST)
        return false;
    // A side of 6144 is two chunks and passes; 6145 leaves 1 and fails.
    return std::fmod(side, CHUNK_DIMS) == 0.0f;
}

}  // namespace

void MapParamsCreate(MapParams* params, const float dims[2]) {
    ASSERT(params && dims);
    int32_t cx = MathRound(dims[0] / CHUNK_DIMS);
    int32_t cy = MathRound(dims[1] / CHUNK_DIMS);
    ASSERTMSG((float)cx * CHUNK_DIMS == dims[0], "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERTMSG((float)cy * CHUNK_DIMS == dims[1], "chunkDims.y * CHUNK_DIMS == dims.y");
    // The integer halving keeps the edges on chunk borders; an odd count puts the extra chunk on
    // the high side: 5 chunks run from -6144 to 9216.
    params->x0 = -(float)(cx / 2) * CHUNK_DIMS;
    params->y0 = -(float)(cy / 2) * CHUNK_DIMS;
    params->x1 = (float)(cx - cx / 2) * CHUNK_DIMS;
    params->y1 = (float)(cy - cy / 2) * CHUNK_DIMS;
    params->flags = (PARAMS_VERSION_DEFAULT << MAP_PARAMS_VERSION_SHIFT) | MAP_PARAMS_FLAG_DETAIL;
    for (uint32_t& word : params->guid)
        word = 0;
    ModelSetMaterialDetail(1);
}

uint32_t MapParamsImport(MapParams* params, const char16_t* fileName, uint32_t bytes, const void* data) {
    ASSERT(params && fileName);
    // The signature and version byte read next take five bytes.
    if (bytes == 16 || bytes < 5)
        return 0;
    ByteReader in(data, bytes);
    if (in.U32() != MAP_PARAMS_SIGNATURE || in.U8() != MAP_PARAMS_CHUNK_VERSION)
        return 0;
    if (bytes < MAP_PARAMS_CHUNK_BYTES)
        return 0;
    // Filled apart from *params, so that a failure further on leaves the caller's values
    // untouched.
    MapParams read;
    read.x0 = in.F32();
    read.y0 = in.F32();
    read.x1 = in.F32();
    read.y1 = in.F32();
    read.flags = in.U32();
    for (uint32_t& word : read.guid)
        word = in.U32();
    if (in.Failed())
        return 0;
    // Every object of the map is laid out over this rectangle.
    if (!SideValid(read.x0, read.x1) || !SideValid(read.y0, read.y1)) {
        LogMsg(LOG_ERROR, "Map parameters: invalid map rectangle (%g, %g, %g, %g)", (double)read.x0,
               (double)read.y0, (double)read.x1, (double)read.y1);
        return 0;
    }
    // Version 0 is stored as 1, so later readers never see 0.
    if (MapParamsVersion(read) == 0) {
        read.flags |= 1u << MAP_PARAMS_VERSION_SHIFT;
        ModelSetMaterialDetail(0);
    }
    if (MapParamsVersion(read) >= 3)
        read.flags |= MAP_PARAMS_FLAG_DETAIL;
    ASSERTMSG(fileName[0], "filename[0]");
    // The second hash starts one character in, which an empty name would place past its
    // terminator.
    uint32_t key = StrHashI(fileName) ^ (2 * StrHashI(fileName + 1));
    for (uint32_t& word : read.guid)
        word ^= key;
    *params = read;
    return 1;
}

void MapParamsApplyDetail(const MapParams& params) {
    ModelSetMaterialDetail(MapParamsVersion(params) >= 3);
}

void MapParamsClearDetail() {
    ModelSetMaterialDetail(0);
}
