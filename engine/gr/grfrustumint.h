// Frustum snapshots: the projection and view tops frozen into an id object
// that models carry and the back end names, with what culling needs. One is
// current at a time, built on request and dropped when either stack changes;
// released snapshots are kept as spares.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "engine/gr/gridint.h"

struct GrPlane {
    float v[4];
};

class GrFrustum : public CIGrIdObject {
public:
    float m_depth = 0;
    GrMatrix m_view = {};
    GrMatrix m_projection = {};
    // Four side planes (0 faces 2, 1 faces 3), then the far plane; negative
    // inside.
    float m_planes[5][4] = {};
    // The apex, then the far corners at (-1, -1), (1, -1), (1, 1), (-1, 1).
    Coord3f m_points[5] = {};
    // Five planes per occluder.
    TArray<GrPlane> m_occluders{16};
    TLink m_spareLink;
};

// The current snapshot, built when there is none; the reference belongs to
// the snapshot manager. A device must exist.
GrFrustum* GrFrustumGetCurrent();
// Drops a reference, or makes the snapshot spare when it holds the last.
void GrFrustumRelease(GrFrustum* frustum);
// The projection or the view changed.
void IGrFrustumReleaseCurrent();
// The last device is gone: the current snapshot and every spare go.
void GrFrustumShutdown();

const GrMatrix* GrFrustumGetView(const GrFrustum* frustum);
void GrFrustumGetPlanes(const GrFrustum* frustum, const float (**planes)[4], const Coord3f** points);
void GrFrustumGetCullData(const GrFrustum* frustum, uint32_t* id, const float (**planes)[4], float* depth,
                          uint32_t* occluderPlaneCount, const float (**occluderPlanes)[4]);
// The number of snapshots waiting as spares.
uint32_t IGrFrustumGetSpareCount();

// The transform up-calls (slots 38 to 43) and the bone palette.
void DdiTransformGetView(uint32_t frustumId, float view[16], float projection[16], Coord3f* eye);
void DdiTransformGetSortPlanes(uint32_t frustumId, uint32_t modelId, uint32_t submodel, const float (**rows)[4]);
void DdiModelGetSkinPalette(uint32_t modelId, uint32_t submodel, const GrMatrix** transforms);
void DdiModelGetTransformMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count, const float (**matrices)[16]);
void DdiModelGetPerturbMatrices(uint32_t modelId, uint32_t count, const int32_t* indices,
                                const float (**entries)[4]);
void DdiModelGetTexCoordMatrices(uint32_t modelId, uint32_t count, const int32_t* indices, const int32_t* full,
                                 const float (**matrices)[16]);
void DdiModelGetBonePalette(uint32_t modelId, uint32_t submodel, uint32_t* count, const float (**palette)[12]);
