/*
 * Freezes the current view and projection into a reference-counted snapshot with world-space
 * corners, planes and occluders, and answers up-calls that ask for matrices by frustum or model
 * id. The first GrFrustumGetCurrent after a release builds the snapshot and later calls return the
 * same one, so a transform changed in between shows only once IGrFrustumReleaseCurrent has dropped
 * it. The last release of a snapshot parks it on a spare list for the next build, and
 * GrFrustumShutdown empties that list. Most up-calls convert their matrices into a buffer that
 * their next call overwrites.
 */
#include <cmath>

#include "base/rtl/log.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grfrustum.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransformint.h"

namespace {

struct FrustumManager {
    // Holds one reference of its own, which passes to the spare list when nobody else keeps the
    // snapshot.
    GrFrustum* m_current = nullptr;
    // Each spare holds one reference.
    TListDeclare<GrFrustum, &GrFrustum::m_spareLink> m_spareList;

    // Runs at static destruction, so GrFrustumShutdown must have been called by then.
    ~FrustumManager() {
        ASSERT(!m_current);
        ASSERT(!m_spareList.Head());
    }
};

FrustumManager s_manager;

// Up-call results live in one buffer per up-call until its next call.
struct UpcallBuffers {
    TArray<float> sortPlanes;
    TArray<float> transformMatrices;
    TArray<float> perturb;
    TArray<float> texCoord;
    TArray<float> bonePalette;
};

UpcallBuffers s_buffers;

// Grows the buffer but never shrinks it. Old contents are not cleared, and growing may move the
// storage, so a pointer from an earlier call must not be kept.
float* Buffer(TArray<float>* buffer, uint32_t floats) {
    if (buffer->Count() < floats)
        buffer->SetCount(floats);
    return buffer->Ptr();
}

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A clip-space point (x w, y w, w) back into the world.
Coord3f FromClip(const GrFrustum* frustum, const GrMatrix* inverseProjection, Coord3f clip) {
    Coord3f view = GrMatrixApplyPoint(inverseProjection, &clip);
    return GrMatrixInversePoint(&frustum->m_view, &view);
}

// Takes a snapshot without an id, new or spare, registers it and fills it from the tops of the
// transform stacks. The inverse projection has a stack of its own and must match the projection on
// top at this moment.
void Build(GrFrustum* frustum) {
    ASSERT(frustum->m_id == DDI_INVALID_ID);
    ASSERT(frustum->m_type == DDI_IDS);
    IGrIdObjectRegister(frustum, GR_ID_FRUSTUM);
    frustum->m_view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
    frustum->m_projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    const GrMatrix* inverse = &IGrTransformGetStack(GR_TRANSFORM_INVERSE_PROJECTION)->Top();

    // Point 0 has w = 0, which is the eye in a perspective view; points 1 to 4 are the far
    // corners, going round from (-1, -1).
    static const Coord3f s_clip[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    Coord3f* p = frustum->m_points;
    for (int i = 0; i < 5; ++i)
        p[i] = FromClip(frustum, inverse, s_clip[i]);
    float(*planes)[4] = frustum->m_planes;
    if (!(frustum->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        // Each side plane runs through two neighbouring far corners and the eye. The order is x =
        // -1, y = -1, x = 1, y = 1, then the far plane; there is no near plane.
        GrPlaneFromPoints(planes[0], &p[1], &p[4], &p[0]);
        GrPlaneFromPoints(planes[1], &p[2], &p[1], &p[0]);
        GrPlaneFromPoints(planes[2], &p[3], &p[2], &p[0]);
        GrPlaneFromPoints(planes[3], &p[4], &p[3], &p[0]);
        GrPlaneFromPoints(planes[4], &p[1], &p[2], &p[3]);
    } else {
        // Orthographic sides are parallel and do not meet in an eye point, so a near corner on the
        // same side takes the place of point 0. The winding stays as in the perspective case,
        // which keeps the normals facing the same way.
        static const Coord3f s_near[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        Coord3f n[4];
        for (int i = 0; i < 4; ++i)
            n[i] = FromClip(frustum, inverse, s_near[i]);
        GrPlaneFromPoints(planes[0], &p[1], &p[4], &n[3]);
        GrPlaneFromPoints(planes[1], &p[2], &p[1], &n[0]);
        GrPlaneFromPoints(planes[2], &p[3], &p[2], &n[1]);
        GrPlaneFromPoints(planes[3], &p[4], &p[3], &n[2]);
        GrPlaneFromPoints(planes[4], &p[3], &p[4], &p[1]);
    }
    Coord3f farCentre = Add(Add(p[1], p[2]), Add(p[3], p[4]));
    farCentre = {farCentre.x * 0.25f, farCentre.y * 0.25f, farCentre.z * 0.25f};
    // The near centre is taken at w = 1/1024, not 0. If the axis from w = 0 to w = 1 is 1024 units
    // long in the world, m_depth becomes 1023.
    Coord3f nearCentre = FromClip(frustum, inverse, {0, 0, 1.0f / 1024.0f});
    Coord3f d = Sub(farCentre, nearCentre);
    frustum->m_depth = std::sqrt(Dot(d, d));
}

// Undoes the registration from Build; the id must be gone before the snapshot becomes a spare,
// because Build asserts that it has none.
void ReleaseId(GrFrustum* frustum) {
    ASSERT(frustum->m_id != DDI_INVALID_ID);
    ASSERT(frustum->m_type < DDI_IDS);
    IGrIdObjectRelease(frustum);
}

const CIGrModelBase* Model(uint32_t modelId) {
    return IGrIdObjectFromIdAs<CIGrModelBase>(GR_ID_MODEL, modelId);
}

// A bump or texture index from material data that names no matrix of the
// model is dropped here instead of reaching a matrix that is not there.
bool IndexInRange(uint32_t index, uint32_t transformCount, uint32_t modelId) {
    if (index < transformCount)
        return true;
    LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Model %u: transform index %u beyond its %u transforms.", modelId,
               index, transformCount);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Snapshots

GrFrustum* GrFrustumGetCurrent() {
    ASSERT(IGrDeviceGetCount());
    GrFrustum*& m_current = s_manager.m_current;
    if (!m_current) {
        // A spare already carries the one reference that m_current needs, so only a new object
        // gets an AddRef.
        GrFrustum* frustum = s_manager.m_spareList.Head();
        if (frustum) {
            s_manager.m_spareList.Unlink(frustum);
        } else {
            frustum = new GrFrustum;
            frustum->AddRef();
        }
        m_current = frustum;
        ASSERT(m_current->GetRefCount() == 1);
        Build(m_current);
    }
    return m_current;
}

// Drops one reference. The last one is not released but handed to the spare list, so the object
// survives with a count of 1 and without an id.
void GrFrustumRelease(GrFrustum* frustum) {
    if (frustum->GetRefCount() != 1) {
        frustum->Release();
        return;
    }
    ReleaseId(frustum);
    // Build does not touch the occluders, so they are emptied here lest the next snapshot inherit
    // them.
    frustum->m_occluders.SetCount(0);
    s_manager.m_spareList.LinkHead(frustum);
}

void IGrFrustumReleaseCurrent() {
    if (GrFrustum* current = s_manager.m_current) {
        // Cleared first, so that the next GrFrustumGetCurrent builds afresh even if other holders
        // keep the old snapshot alive.
        s_manager.m_current = nullptr;
        GrFrustumRelease(current);
    }
}

void GrFrustumShutdown() {
    IGrFrustumReleaseCurrent();
    while (GrFrustum* curr = s_manager.m_spareList.Head()) {
        ASSERT(curr->GetId() == DDI_INVALID_ID);
        ASSERT(curr->GetType() == DDI_IDS);
        ASSERT(curr->GetRefCount() == 1);
        // This drops the last reference. The loop advances only because the object thereby leaves
        // the list, which the ASSERT below checks.
        curr->Release();
        ASSERT(curr != s_manager.m_spareList.Head());
    }
}

uint32_t IGrFrustumGetSpareCount() {
    uint32_t count = 0;
    for (GrFrustum* f = s_manager.m_spareList.Head(); f; f = s_manager.m_spareList.Next(f))
        ++count;
    return count;
}

const GrMatrix* GrFrustumGetView(const GrFrustum* frustum) {
    return &frustum->m_view;
}

void GrFrustumGetPlanes(const GrFrustum* frustum, const float (**planes)[4], const Coord3f** points) {
    *planes = frustum->m_planes;
    *points = frustum->m_points;
}

// The pointers lead into the snapshot itself, so the caller must keep it alive, and setting
// occluders again may move their planes.
void GrFrustumGetCullData(const GrFrustum* frustum, uint32_t* id, const float (**planes)[4], float* depth,
                          uint32_t* occluderPlaneCount, const float (**occluderPlanes)[4]) {
    *id = frustum->m_id;
    *planes = frustum->m_planes;
    *depth = frustum->m_depth;
    *occluderPlaneCount = frustum->m_occluders.Count();
    *occluderPlanes = reinterpret_cast<const float(*)[4]>(frustum->m_occluders.Ptr());
}

// Takes four corners a quad, in order round its edge, and stores five planes for each: the quad's
// own, then one per edge. With count = 2, corners 4 to 7 fill planes 5 to 9. The planes belong to
// the current snapshot and depend on its eye, so the view must be set before and a later snapshot
// needs them set again. A count of 0 removes them.
void GrTransformSetOccluders(uint32_t count, const Coord3f* corners) {
    GrFrustum* frustum = GrFrustumGetCurrent();
    const Coord3f origin = {0, 0, 0};
    Coord3f eye = GrMatrixInversePoint(&frustum->m_view, &origin);
    frustum->m_occluders.SetCount(5 * count);
    for (uint32_t q = 0; q < count; ++q) {
        const Coord3f* corner = corners + 4 * q;
        float* plane = frustum->m_occluders[5 * q].v;
        GrPlaneFromPoints(plane, &corner[0], &corner[1], &corner[2]);
        Coord3f n = {plane[0], plane[1], plane[2]};
        // The eye always lies on the positive side of the quad's plane.
        bool flipped = Dot(n, Sub(eye, corner[0])) < 0;
        if (flipped) {
            for (int i = 0; i < 4; ++i)
                plane[i] = -plane[i];
        }
        for (int i = 0; i < 4; ++i) {
            float* edge = frustum->m_occluders[5 * q + 1 + i].v;
            const Coord3f& a = corner[i];
            const Coord3f& b = corner[(i + 1) % 4];
            Coord3f e = {b.x - a.x, b.y - a.y, b.z - a.z};
            Coord3f toEye = Sub(eye, a);
            // The cross product of the edge and the direction to the eye is normal to both, so the
            // plane holds the edge and the eye.
            Coord3f en = {e.y * toEye.z - e.z * toEye.y, e.z * toEye.x - e.x * toEye.z, e.x * toEye.y - e.y * toEye.x};
            MathNormalize3(&en);
            // Turning the quad's plane reverses its winding as seen from the eye, so the edge
            // planes turn with it and keep the same side inside.
            float sign = flipped ? -1.0f : 1.0f;
            edge[0] = sign * en.x;
            edge[1] = sign * en.y;
            edge[2] = sign * en.z;
            edge[3] = -sign * Dot(en, eye);
        }
    }
}

// ---------------------------------------------------------------------------
// Up-calls

void DdiTransformGetView(uint32_t frustumId, float view[16], float projection[16], Coord3f* eye) {
    auto* frustum = IGrIdObjectFromIdAs<GrFrustum>(GR_ID_FRUSTUM, frustumId);
    GrMatrixToDevice(view, &frustum->m_view);
    if (frustum->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)
        GrMatrixToDevice(projection, &frustum->m_projection);
    else
        GrProjectionToDevice(projection, &frustum->m_projection);
    const Coord3f origin = {0, 0, 0};
    *eye = GrMatrixInversePoint(&frustum->m_view, &origin);
}

// Gives one row per submodel matrix whose product with (x, y, z, 1) is the clip-space w of a model
// point. With an identity view, a third projection row of (0, 0, 0.01, 0) and a matrix that only
// moves z by 30, the row is (0, 0, 0.01, 0.3), so a point at z = 20 gets 0.5.
void DdiTransformGetSortPlanes(uint32_t frustumId, uint32_t modelId, uint32_t submodel, const float (**rows)[4]) {
    auto* frustum = IGrIdObjectFromIdAs<GrFrustum>(GR_ID_FRUSTUM, frustumId);
    const GrMatrix* transforms;
    uint32_t n = Model(modelId)->GetSubmodelTransforms(submodel, &transforms);
    const auto& p = frustum->m_projection.m;
    const auto& v = frustum->m_view.m;
    float w[4];
    for (int j = 0; j < 4; ++j)
        w[j] = p[2][0] * v[0][j] + p[2][1] * v[1][j] + p[2][2] * v[2][j];
    w[3] += p[2][3];
    float* out = Buffer(&s_buffers.sortPlanes, 4 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const auto& t = transforms[i].m;
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = w[0] * t[0][j] + w[1] * t[1][j] + w[2] * t[2][j];
        // The matrices store three rows; the implied fourth, (0, 0, 0, 1), adds the translation
        // only to the last column.
        out[4 * i + 3] += w[3];
    }
    *rows = reinterpret_cast<const float(*)[4]>(out);
}

// Passes on the model's own matrices without a copy, so no buffer is involved.
void DdiModelGetSkinPalette(uint32_t modelId, uint32_t submodel, const GrMatrix** transforms) {
    Model(modelId)->GetSubmodelTransforms(submodel, transforms);
}

void DdiModelGetTransformMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count, const float (**matrices)[16]) {
    const GrMatrix* transforms;
    uint32_t n = Model(modelId)->GetSubmodelTransforms(submodel, &transforms);
    float* out = Buffer(&s_buffers.transformMatrices, 16 * n);
    for (uint32_t i = 0; i < n; ++i)
        GrMatrixToDevice(out + 16 * i, &transforms[i]);
    *count = n;
    *matrices = reinterpret_cast<const float(*)[16]>(out);
}

void DdiModelGetPerturbMatrices(uint32_t modelId, uint32_t count, const int32_t* indices,
                                const float (**entries)[4]) {
    const CIGrModelBase* model = Model(modelId);
    float* out = Buffer(&s_buffers.perturb, 4 * count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = (uint32_t)indices[i];
        // Bit 0x100 must be set and the low byte picks the matrix: 0x103 means matrix 3, while a
        // plain 3 is skipped. The test for -1 is needed because its bits would otherwise read as
        // matrix 255. A skipped entry is not written, but later ones keep their places.
        if (indices[i] == -1 || !(index & 0x100) || !IndexInRange(index & 0xFF, model->m_bumpMatrices.Count(), modelId))
            continue;
        const auto& m = model->m_bumpMatrices[index & 0xFF].m;
        // The upper left 2 x 2 part, written column by column.
        out[4 * i + 0] = m[0][0];
        out[4 * i + 1] = m[1][0];
        out[4 * i + 2] = m[0][1];
        out[4 * i + 3] = m[1][1];
    }
    *entries = reinterpret_cast<const float(*)[4]>(out);
}

void DdiModelGetTexCoordMatrices(uint32_t modelId, uint32_t count, const int32_t* indices, const int32_t* full,
                                 const float (**matrices)[16]) {
    const CIGrModelBase* model = Model(modelId);
    float* out = Buffer(&s_buffers.texCoord, 16 * count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = (uint32_t)indices[i];
        // Unlike the perturb indices, these need no 0x100 bit; just the low byte counts.
        if (indices[i] == -1 || !IndexInRange(index & 0xFF, model->m_textureTransforms.Count(), modelId))
            continue;
        const GrMatrix& matrix = model->m_textureTransforms[index & 0xFF];
        float* d = out + 16 * i;
        if (full[i]) {
            GrMatrixToDevice(d, &matrix);
            continue;
        }
        const auto& m = matrix.m;
        // A two-dimensional transform for row vectors (u, v, 1): the translation moves from the
        // fourth column to the third row. A shift of u by 0.25 lands in d[8].
        const float form[16] = {m[0][0], m[1][0], 0, 0, m[0][1], m[1][1], 0, 0, m[0][3], m[1][3], 1, 0, 0, 0, 0, 1};
        for (int k = 0; k < 16; ++k)
            d[k] = form[k];
    }
    *matrices = reinterpret_cast<const float(*)[16]>(out);
}

// Copies the three rows of four floats as they are, without the device conversion that
// DdiModelGetTransformMatrices applies.
void DdiModelGetBonePalette(uint32_t modelId, uint32_t submodel, uint32_t* count, const float (**palette)[12]) {
    const GrMatrix* transforms;
    uint32_t n = Model(modelId)->GetSubmodelTransforms(submodel, &transforms);
    float* out = Buffer(&s_buffers.bonePalette, 12 * n);
    for (uint32_t i = 0; i < n; ++i)
        MemCopy(out + 12 * i, transforms[i].m, sizeof(transforms[i].m));
    *count = n;
    *palette = reinterpret_cast<const float(*)[12]>(out);
}

uint32_t GrModelGetTagById(uint32_t modelId) {
    return Model(modelId)->m_tag;
}
