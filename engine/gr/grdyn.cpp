/*
 * Holds geometry that its owner rewrites at run time and hands it to the back end by id. The owner
 * resizes and fills a set's arrays between lock and unlock, and a change of the indices or the
 * vertex count makes the cached index check due again. For a draw, the count up-calls run that
 * check and the fill up-call copies exactly the reported counts, so the set must not change
 * between them. The shared base keeps the bound and the transform lists of the groups.
 */
#include "engine/gr/grdynint.h"

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmatrix.h"

namespace {

// The limit itself is still accepted: a box reaching exactly 1e6 keeps its bound.
constexpr float BOUND_LIMIT = 1e6f;

// The up-calls below use the result directly, so the id must name live dynamic geometry.
CIGrDynamicGeometry* DynamicFromId(uint32_t id) {
    return IGrIdObjectFromIdAs<CIGrDynamicGeometry>(GR_ID_DYNAMIC, id);
}

}  // namespace

// ---------------------------------------------------------------------------
// The base

CIGrDynamicGeometry::CIGrDynamicGeometry(uint32_t transformIndex) : CIGrIdObject(GR_ID_DYNAMIC) {
    m_groupCount = 1;
    m_groupTransformCount.Add(1);
    m_transformIndex.Add(transformIndex);
    // The count is the highest index used plus one: index 3 needs four transforms, although the
    // group uses one of them.
    m_transformCount = transformIndex + 1;
}

CIGrDynamicGeometry::CIGrDynamicGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts,
                                         uint32_t transformIndexCount, const uint32_t* transformIndices)
    : CIGrIdObject(GR_ID_DYNAMIC) {
    m_groupCount = groupCount ? groupCount : 1;
    m_groupTransformCount.SetCount(m_groupCount);
    for (uint32_t group = 0; group < m_groupCount; ++group) {
        m_groupTransformCount[group] = groupTransformCounts ? groupTransformCounts[group] : 1;
        ASSERT(m_groupTransformCount[group]);
    }
    // The list gets at least one entry per group, and entries the caller did not supply become 0.
    // Three groups with the two indices 4 and 1 store 4, 1, 0, and m_transformCount ends as 5.
    uint32_t n = m_groupCount > transformIndexCount ? m_groupCount : transformIndexCount;
    m_transformIndex.SetCount(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t entry = transformIndices && i < transformIndexCount ? transformIndices[i] : 0;
        m_transformIndex[i] = entry;
        if (entry + 1 > m_transformCount)
            m_transformCount = entry + 1;
    }
}

// Each axis is tested by itself, so one coordinate out of range clears the whole bound.
void CIGrDynamicGeometry::SetBounds(const Coord3f* min, const Coord3f* max) {
    if (min->x < -BOUND_LIMIT || max->x > BOUND_LIMIT || min->y < -BOUND_LIMIT || max->y > BOUND_LIMIT ||
        min->z < -BOUND_LIMIT || max->z > BOUND_LIMIT)
        GrBoundClear(&m_bounds);
    else
        GrBoundFromBox(&m_bounds, min, max);
}

void CIGrDynamicGeometry::ResetBounds() {
    GrBoundClear(&m_bounds);
}

// Groups have no bounds of their own: each one gets the bound of the whole geometry. The caller's
// array must hold m_groupCount entries.
void CIGrDynamicGeometry::GetGroupBounds(GrBound* bounds) const {
    for (uint32_t group = 0; group < m_groupCount; ++group)
        bounds[group] = m_bounds;
}

void CIGrDynamicGeometry::GetGroupTransforms(const uint32_t** groupTransformCount,
                                             const uint32_t** transformIndex) const {
    *groupTransformCount = m_groupTransformCount.Ptr();
    *transformIndex = m_transformIndex.Ptr();
}

// ---------------------------------------------------------------------------
// Dynamic sets

CIGrDynaset::CIGrDynaset(uint32_t vertexFvf, uint32_t transformIndex)
    : CIGrDynamicGeometry(transformIndex), m_vertexFvf(vertexFvf), m_vertexStride(GrFvfGetStride(vertexFvf)) {}

// Checks the indices on the first question after a change and keeps the verdict, so later counts
// and fills cost nothing and a fault is logged once. Four vertices with indices 0 1 2 2 1 4 fail,
// because the highest usable index is 3. An empty index array passes.
bool CIGrDynaset::IndicesUsable() const {
    if (m_indicesChecked < 0) {
        uint32_t count = m_index.Count();
        const char* fault = nullptr;
        if (count % 3) {
            fault = "a partial triangle";
        } else {
            for (uint16_t index : m_index) {
                if (index >= m_vertexCount) {
                    fault = "an index beyond the vertices";
                    break;
                }
            }
        }
        if (fault)
            LogMsg(LOG_ERROR, "Dynamic set %u: %u indices over %u vertices hold %s; none are drawn.\n", m_id, count,
                   m_vertexCount, fault);
        m_indicesChecked = fault ? 0 : 1;
    }
    return m_indicesChecked != 0;
}

uint32_t CIGrDynaset::GetIndexCount() const {
    return IndicesUsable() ? m_index.Count() : 0;
}

// Runs the same check as GetIndexCount, so the two counts agree whichever is asked first.
uint32_t CIGrDynaset::GetVertexCount() const {
    return IndicesUsable() ? m_vertexCount : 0;
}

void CIGrDynaset::FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                              uint16_t* indices, const GrMatrix*, const GrMatrix*, uint32_t* transformed,
                              uint32_t) {
    // The bytes are copied without conversion, so the buffer must have the set's own format.
    ASSERT(vertexFvf == m_vertexFvf);
    ASSERTMSG(indexCount == GetIndexCount(), "indexCount == m_index.Count()");
    // The counts are those the up-calls gave: 0 and 0 for refused indices.
    ASSERTMSG(vertexCount == GetVertexCount(), "vertexCount == m_vertexCount");
    // The vertices go out as the owner wrote them, with the group transforms not yet applied; this
    // is why *transformed becomes 0.
    MemCopy(vertices, m_vertices.Ptr(), (size_t)vertexCount * m_vertexStride);
    *transformed = 0;
    if (indexCount)
        MemCopy(indices, m_index.Ptr(), (size_t)indexCount * sizeof(uint16_t));
}

// The id kind belongs to the base class, so the cast relies on the handle being one from
// GrDynasetCreate.
CIGrDynaset* IGrDynasetFromHandle(HGrDynaset dynaset) {
    auto* ptr = static_cast<CIGrDynaset*>(IGrIdObjectFromHandle(dynaset, GR_KEY_GEOMETRY, GR_ID_DYNAMIC));
    ASSERT(ptr);
    return ptr;
}

HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformIndex) {
    auto* dynaset = new CIGrDynaset(vertexFvf, transformIndex);
    ASSERT(PropIsInteractive());
    return (HGrDynaset)HandleCreate(dynaset, "HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count) {
    CIGrDynaset* ptr = IGrDynasetFromHandle(dynaset);
    ASSERTMSG(!ptr->m_indicesLocked, "!m_indicesLocked");
    ptr->m_indicesLocked = 1;
    ptr->m_index.SetCount(count);
    // The verdict is dropped here because the count may differ, and again at unlock because a draw
    // during the lock may have checked half-written indices.
    ptr->m_indicesChecked = -1;
    return ptr->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CIGrDynaset* ptr = IGrDynasetFromHandle(dynaset);
    ASSERTMSG(ptr->m_indicesLocked, "m_indicesLocked");
    ptr->m_indicesLocked = 0;
    ptr->m_indicesChecked = -1;
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count) {
    CIGrDynaset* ptr = IGrDynasetFromHandle(dynaset);
    ASSERTMSG(!ptr->m_verticesLocked, "!m_verticesLocked");
    ptr->m_verticesLocked = 1;
    ptr->m_vertexCount = count;
    // Multiplied in 64 bits so that the size check sees the true product: 134217728 vertices of 32
    // bytes make 4294967296, which would wrap to 0 in 32 bits.
    uint64_t bytes = (uint64_t)count * ptr->m_vertexStride;
    ASSERT(bytes < MAX_ALLOC);
    ptr->m_vertices.SetCount((uint32_t)bytes);
    // The index check compares against the vertex count, so a new count needs a new check even
    // when the indices stay.
    ptr->m_indicesChecked = -1;
    return ptr->m_vertices.Ptr();
}

// The vertex contents do not enter the index check, so only the bound changes here.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f* min, const Coord3f* max) {
    CIGrDynaset* ptr = IGrDynasetFromHandle(dynaset);
    ASSERTMSG(ptr->m_verticesLocked, "m_verticesLocked");
    ptr->m_verticesLocked = 0;
    ptr->SetBounds(min, max);
}

void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices) {
    CIGrDynaset* ptr = IGrDynasetFromHandle(dynaset);
    if (count)
        ptr->m_index.Assign(indices, count);
    else
        ptr->m_index.Destroy();
    ptr->m_indicesChecked = -1;
}

// ---------------------------------------------------------------------------
// Up-calls

uint32_t IGrDynamicGetVertexFvf(uint32_t id) {
    return DynamicFromId(id)->GetVertexFvf();
}

uint32_t IGrDynamicGetIndexCount(uint32_t id) {
    return DynamicFromId(id)->GetIndexCount();
}

uint32_t IGrDynamicGetVertexCount(uint32_t id) {
    return DynamicFromId(id)->GetVertexCount();
}

void IGrDynamicFillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                           uint16_t* indices, uint32_t dynamicId, uint32_t frustumId,
                           const GrMatrix* groupTransforms, uint32_t* transformed, uint32_t drawValue) {
    // Both ids are resolved here, so the geometry gets the frustum's view matrix and need not know
    // about ids.
    CIGrDynamicGeometry* geometry = DynamicFromId(dynamicId);
    auto* frustum = IGrIdObjectFromIdAs<GrFrustum>(GR_ID_FRUSTUM, frustumId);
    geometry->FillBuffers(vertexCount, vertices, vertexFvf, indexCount, indices, groupTransforms,
                          GrFrustumGetView(frustum), transformed, drawValue);
}
