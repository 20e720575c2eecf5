/*
 * Checks geometry that is handed in, packs it into a reference-counted data block and gives back a
 * handle or object pointing at that block. Create runs the format, index and group checks before
 * it allocates, so a refusal has nothing to undo but the arrays it was given. An attached block is
 * not edited: GrGeosetSetIndices copies it, changes the copy and swaps it in, so whoever holds a
 * reference to the old block keeps consistent data. The accessors, the merge step and the up-calls
 * read through m_data.
 */
#include "engine/gr/grgeoint.h"

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvfint.h"
#include "engine/gr/grmatrix.h"

namespace {

// What creation checks of data that comes from files.
struct GeosetArgs {
    uint32_t vertexCount;
    uint32_t vertexFvf;
    const void* vertices;
    uint32_t indexCount;
    const uint16_t* indices;
    uint32_t groupCount;
    const uint32_t* groupTransformCounts;
    uint32_t transformIndexCount;
    const uint32_t* transformIndices;
    uint32_t flags;
};

// Indices must make whole triangles of vertices that exist.
bool CheckIndices(const char* caller, uint32_t indexCount, const uint16_t* indices, uint32_t vertexCount) {
    // Zero indices pass, so an empty set is allowed; 7 indices leave 1 over and are refused.
    if (indexCount % 3) {
        LogMsg(LOG_ERROR, "%s: %u indices leave a partial triangle.\n", caller, indexCount);
        return false;
    }
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            LogMsg(LOG_ERROR, "%s: index %u is %u, beyond %u vertices.\n", caller, i, indices[i], vertexCount);
            return false;
        }
    }
    return true;
}

// The format comes with the vertices from model files: one the back end
// could not draw, or a group count the format cannot hold, is refused here
// rather than asserted on later.
bool CheckFormat(uint32_t vertexFvf, uint32_t groupCount) {
    const char* fault = nullptr;
    // One bit per texture coordinate set. Adding 1 to a gapless run clears it, so sets 0 and 1
    // give 3 & 4 = 0, while sets 0 and 2 give 5 & 6 = 4 and are refused.
    uint32_t sets = (vertexFvf & GR_FVF_TEXCOORD_MASK) >> 8;
    uint32_t frameParts = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    if (!(vertexFvf & GR_FVF_POSITION))
        fault = "has no position";
    else if (vertexFvf & ~(GR_FVF_TEXCOORD_MASK | 0x7F))
        fault = "has bits of no component";
    else if (sets & (sets + 1))
        fault = "has texture coordinate sets with gaps";
    else if ((vertexFvf & GR_FVF_TANGENT_FRAME) && (vertexFvf & frameParts))
        fault = "has a tangent frame beside normal or tangents";
    else if (groupCount > 1 && !(vertexFvf & GR_FVF_GROUP))
        fault = "has no group word for several groups";
    else if (groupCount > GR_GEOSET_MAX_GROUPS)
        fault = "cannot name that many groups";
    if (!fault)
        return true;
    LogMsg(LOG_ERROR, "GrGeosetCreate(): vertex format 0x%x %s (%u groups).\n", vertexFvf, fault, groupCount);
    return false;
}

// The group word follows the 12 bytes of position. It is copied out bytewise because a vertex in a
// byte buffer need not be aligned for a 32-bit read.
uint32_t GroupWord(const uint8_t* vertex) {
    uint32_t word;
    __builtin_memcpy(&word, vertex + 12, 4);
    return word;
}

bool CheckGroups(const GeosetArgs& a, uint32_t groupCount, uint32_t stride) {
    if (a.vertexFvf & GR_FVF_GROUP) {
        auto* v = static_cast<const uint8_t*>(a.vertices);
        for (uint32_t i = 0; i < a.vertexCount; ++i, v += stride) {
            // The whole word is compared, not just its low byte. With at most 256 groups this
            // makes the low byte equal to the word, so Create can count by v[12] without leaving
            // its array.
            if (GroupWord(v) >= groupCount) {
                LogMsg(LOG_ERROR, "GrGeosetCreate(): vertex %u names group %u of %u.\n", i, GroupWord(v),
                       groupCount);
                return false;
            }
        }
    }
    // The same length that Create gives the stored list, where entries beyond the given ones
    // become 0. Groups may therefore name more transforms than were listed, up to the group count.
    uint32_t indexEntries = groupCount > a.transformIndexCount ? groupCount : a.transformIndexCount;
    uint64_t named = groupCount;
    if (a.groupTransformCounts) {
        named = 0;
        for (uint32_t g = 0; g < groupCount; ++g) {
            if (!a.groupTransformCounts[g]) {
                LogMsg(LOG_ERROR, "GrGeosetCreate(): group %u has no transform.\n", g);
                return false;
            }
            // A model averages at most four transforms per group.
            if (a.groupTransformCounts[g] > GR_GROUP_MAX_TRANSFORMS) {
                LogMsg(LOG_ERROR, "GrGeosetCreate(): group %u has %u transforms.\n", g, a.groupTransformCounts[g]);
                return false;
            }
            named += a.groupTransformCounts[g];
        }
    }
    // The groups' transform lists must lie within the index list.
    if (named > indexEntries) {
        LogMsg(LOG_ERROR, "GrGeosetCreate(): groups name %llu transforms, %u listed.\n", (unsigned long long)named,
               indexEntries);
        return false;
    }
    if (a.transformIndices) {
        for (uint32_t i = 0; i < a.transformIndexCount; ++i) {
            if (a.transformIndices[i] >= GR_GEOSET_MAX_TRANSFORMS) {
                LogMsg(LOG_ERROR, "GrGeosetCreate(): transform index %u is %u.\n", i, a.transformIndices[i]);
                return false;
            }
        }
    }
    return true;
}

// Runs on refusal, before any array has been adopted, so a block that was handed over is freed
// once. The casts drop the const that the creation calls put on arrays they may come to own.
void FreeTaken(const GeosetArgs& a) {
    if (a.flags & GR_GEOSET_TAKE_INDICES)
        MemFree(const_cast<uint16_t*>(a.indices));
    if (a.flags & GR_GEOSET_TAKE_VERTICES)
        MemFree(const_cast<void*>(a.vertices));
}

void SetIndices(CIGrGeosetData* data, uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    if (flags & GR_GEOSET_TAKE_INDICES)
        data->m_indices.Adopt(const_cast<uint16_t*>(indices), indexCount);
    else
        data->m_indices.Assign(indices, indexCount);
}

// The leading groups that hold active vertices; a group that starts exactly
// at the end of the active vertices still counts.
uint32_t ActiveGroups(const CIGrGeosetData* data) {
    uint32_t groupCount = data->m_groupVertexCount.Count();
    uint64_t held = 0;
    uint32_t k = 0;
    // The sum is tested before a group is added. With runs of 4, 4 and 2 vertices, 3 active
    // vertices give 1 group, and 4 give 2 because the second group starts at vertex 4. Zero active
    // vertices still count the first group.
    while (k < groupCount && held <= data->m_activeVertexCount)
        held += data->m_groupVertexCount[k++];
    return k;
}

// Arrays flagged as taken are used up either way: they end in the new block or are freed. No
// reference to the new object is taken here; IGrGeosetCreate adds its own.
CIGrGeoset* Create(const GeosetArgs& a) {
    uint32_t groupCount = a.groupCount ? a.groupCount : 1;
    if (!CheckFormat(a.vertexFvf, a.groupCount)) {
        FreeTaken(a);
        return nullptr;
    }
    uint32_t stride = GrFvfGetStride(a.vertexFvf);
    if (!CheckIndices("GrGeosetCreate()", a.indexCount, a.indices, a.vertexCount) ||
        !CheckGroups(a, groupCount, stride)) {
        FreeTaken(a);
        return nullptr;
    }

    auto* geo = new CIGrGeosetData;
    geo->m_vertexFvf = a.vertexFvf;
    geo->m_vertexCount = a.vertexCount;
    geo->m_activeVertexCount = a.vertexCount;
    geo->m_vertexStride = stride;
    // Multiplied as size_t and compared with MAX_ALLOC before the result is narrowed to 32 bits.
    size_t vertexBytes = (size_t)a.vertexCount * stride;
    ASSERT(vertexBytes < MAX_ALLOC);
    if (a.flags & GR_GEOSET_TAKE_VERTICES)
        geo->m_vertices.Adopt(static_cast<uint8_t*>(const_cast<void*>(a.vertices)), (uint32_t)vertexBytes);
    else
        geo->m_vertices.Assign(static_cast<const uint8_t*>(a.vertices), (uint32_t)vertexBytes);
    SetIndices(geo, a.indexCount, a.indices, a.flags);

    geo->m_activeGroupCount = groupCount;
    geo->m_groupVertexCount.SetCount(groupCount);
    // The tally below only increments, so the counts have to start at 0.
    geo->m_groupVertexCount.ZeroRange(0, groupCount);
    if (a.vertexFvf & GR_FVF_GROUP) {
        // Counted by the word's low byte, which picks the transform everywhere.
        const uint8_t* v = geo->m_vertices.Ptr();
        for (uint32_t i = 0; i < a.vertexCount; ++i, v += stride)
            ++geo->m_groupVertexCount[v[12]];
    } else {
        // CheckFormat has refused several groups without a group word, so all vertices belong to
        // group 0.
        ASSERT(groupCount == 1);
        geo->m_groupVertexCount[0] = a.vertexCount;
    }

    geo->m_groupTransformCount.SetCount(groupCount);
    for (uint32_t group = 0; group < groupCount; ++group)
        geo->m_groupTransformCount[group] = a.groupTransformCounts ? a.groupTransformCounts[group] : 1;

    // At least one entry per group, so a group finds a transform even when no list was given. The
    // tail is filled with 0.
    uint32_t n = groupCount > a.transformIndexCount ? groupCount : a.transformIndexCount;
    geo->m_transformIndex.SetCount(n);
    geo->m_transformCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t entry = a.transformIndices && i < a.transformIndexCount ? a.transformIndices[i] : 0;
        geo->m_transformIndex[i] = entry;
        // Entries 0, 5 and 2 give 6, the number of matrices needed to serve the highest index. As
        // n is at least 1, so is the result.
        if (entry + 1 > geo->m_transformCount)
            geo->m_transformCount = entry + 1;
    }

    auto* geoset = new CIGrGeoset;
    // A new block starts with a count of 0. This adds the reference that Attach then takes over.
    geo->AddRef();
    geoset->Attach(geo);
    return geoset;
}

// Passes a null on, so a refusal inside Create reaches the caller as a null handle.
HGrGeoset MakeHandle(CIGrGeoset* geoset) {
    if (!geoset)
        return nullptr;
    ASSERT(PropIsInteractive());
    auto handle = (HGrGeoset)HandleCreate(geoset, "HGrGeoset", GR_KEY_GEOMETRY, nullptr, nullptr);
    return handle;
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

CIGrGeosetData::~CIGrGeosetData() {
    ASSERT(!m_refCount);
}

void CIGrGeosetData::Release() {
    // fetch_sub gives the count before the subtraction, so of several threads releasing at once
    // just one sees 1 and deletes.
    uint32_t prevCount = m_refCount.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete this;
}

// Copies each field but the reference count, which belongs to the holders of this block. Copy
// assignment is deleted for the class, so a new field has to be added here by hand or copies will
// lose it.
void CIGrGeosetData::CopyFrom(const CIGrGeosetData& src) {
    CIGrGeosetData* dst = this;
    ASSERT(dst != &src);
    // A block with references may be in use by a reader, so the target has to be a fresh one.
    ASSERT(dst->GetRefCount() == 0);
    m_indices = src.m_indices;
    m_activeGroupCount = src.m_activeGroupCount;
    m_activeVertexCount = src.m_activeVertexCount;
    m_vertices = src.m_vertices;
    m_groupVertexCount = src.m_groupVertexCount;
    m_groupTransformCount = src.m_groupTransformCount;
    m_transformIndex = src.m_transformIndex;
    m_vertexFvf = src.m_vertexFvf;
    m_vertexCount = src.m_vertexCount;
    m_vertexStride = src.m_vertexStride;
    m_transformCount = src.m_transformCount;
}

CIGrGeoset::~CIGrGeoset() {
    if (m_data)
        m_data->Release();
}

// Adds no reference itself: the caller does that first. The old block dies here if this object
// held the last reference to it.
void CIGrGeoset::Attach(CIGrGeosetData* data) {
    if (m_data)
        m_data->Release();
    m_data = data;
}

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    auto* ptr = static_cast<CIGrGeoset*>(IGrIdObjectFromHandle(geoset, GR_KEY_GEOMETRY, GR_ID_GEOMETRY));
    ASSERT(ptr);
    return ptr;
}

// ---------------------------------------------------------------------------
// Creation

CIGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t flags) {
    CIGrGeoset* geoset = Create({vertexCount, vertexFvf, vertices, indexCount, indices, 0, nullptr, 0, nullptr, flags});
    if (geoset)
        geoset->AddRef();
    return geoset;
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags) {
    return GrGeosetCreateGrouped(vertexCount, vertexFvf, vertices, indexCount, indices, 0, nullptr, 0, nullptr,
                                 flags);
}

HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                                const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCounts,
                                uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags) {
    return MakeHandle(Create({vertexCount, vertexFvf, vertices, indexCount, indices, groupCount, groupTransformCounts,
                              transformIndexCount, transformIndices, flags}));
}

HGrGeoset GrGeosetClone(HGrGeoset source, uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    auto* sourcePtr = static_cast<CIGrGeoset*>(IGrIdObjectFromHandle(source, GR_KEY_GEOMETRY, GR_ID_GEOMETRY));
    ASSERT(sourcePtr);
    const CIGrGeosetData* src = sourcePtr->m_data;
    // The copy keeps the source's active vertex count, so the new indices have to stay below that
    // and not just below the stored count.
    if (!CheckIndices("GrGeosetClone()", indexCount, indices, src->m_activeVertexCount)) {
        if (flags & GR_GEOSET_TAKE_INDICES)
            MemFree(const_cast<uint16_t*>(indices));
        return nullptr;
    }
    auto* geo = new CIGrGeosetData;
    geo->CopyFrom(*src);
    SetIndices(geo, indexCount, indices, flags & GR_GEOSET_TAKE_INDICES);
    auto* geoset = new CIGrGeoset;
    geo->AddRef();
    geoset->Attach(geo);
    return MakeHandle(geoset);
}

// Replaces the block rather than editing it. The object and its id stay the same, so existing
// handles see the new data.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t activeVertexCount,
                        uint32_t flags) {
    CIGrGeoset* ptr = static_cast<CIGrGeoset*>(IGrIdObjectFromHandle(geoset, GR_KEY_GEOMETRY, GR_ID_GEOMETRY));
    ASSERT(ptr);
    const CIGrGeosetData* old = ptr->m_data;
    bool fits = activeVertexCount <= old->m_vertexCount;
    if (!fits)
        LogMsg(LOG_ERROR, "GrGeosetSetIndices(): %u active vertices of %u.\n", activeVertexCount, old->m_vertexCount);
    // A count that does not fit skips the index check, so one fault is logged. Either refusal
    // still has to free indices that were handed over.
    if (!fits || !CheckIndices("GrGeosetSetIndices()", indexCount, indices, activeVertexCount)) {
        if (flags & GR_GEOSET_TAKE_INDICES)
            MemFree(const_cast<uint16_t*>(indices));
        return;
    }
    auto* geo = new CIGrGeosetData;
    geo->CopyFrom(*old);
    SetIndices(geo, indexCount, indices, flags);
    geo->m_activeVertexCount = activeVertexCount;
    // Reads the active vertex count set just above, so the order of these two lines matters.
    geo->m_activeGroupCount = ActiveGroups(geo);
    geo->AddRef();
    ptr->Attach(geo);
    // Comes after Attach, so that a lookup by this id finds the new block.
    IGrIdReleaseOnDevices(GR_ID_GEOMETRY, ptr->m_id);
}

// ---------------------------------------------------------------------------
// Accessors

uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_activeGroupCount;
}

uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_indices.Count();
}

uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_transformCount;
}

uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset) {
    // Counts active vertices. IGrGeosetAppend copies the full stored count, so this number does
    // not size its destination.
    return geoset->m_data->m_activeVertexCount;
}

// Gives pointers into the block, so they go stale when it is replaced and freed. Group g's indices
// start after the sum of the counts before it: with counts 2 and 1, group 1 starts at entry 2.
void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const uint32_t** groupTransformCount,
                                 const uint32_t** transformIndex) {
    *groupTransformCount = geoset->m_data->m_groupTransformCount.Ptr();
    *transformIndex = geoset->m_data->m_transformIndex.Ptr();
}

// One bound per group that IGrGeosetGetGroupCount reports: callers size the
// array by it, and after new indices the groups past the active vertices
// are not counted there.
void IGrGeosetGetGroupBounds(const CIGrGeoset* geoset, GrBound* bounds) {
    const CIGrGeosetData* geo = geoset->m_data;
    const uint8_t* run = geo->m_vertices.Ptr();
    for (uint32_t g = 0; g < geo->m_activeGroupCount; ++g) {
        // The full run is measured, even if the active vertices end inside it.
        uint32_t count = geo->m_groupVertexCount[g];
        GrBoundFromPoints(&bounds[g], count, run, geo->m_vertexStride);
        run += (size_t)count * geo->m_vertexStride;
    }
}

// ---------------------------------------------------------------------------
// Merging

void IGrGeosetAppend(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint16_t* destIndices,
                     uint32_t* vertexOffset, uint32_t* indexOffset, const GrMatrix* world,
                     const GrMatrix* texture) {
    const CIGrGeosetData* geo = geoset->m_data;
    uint32_t o = *vertexOffset;
    ConvertFvf(destVertices, o, destFvf, geo->m_vertices.Ptr(), geo->m_vertexFvf, geo->m_vertexCount, world,
               world ? 1 : 0);
    if (texture && GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, o, destFvf, 0, geo->m_vertexCount, texture);
    uint16_t* at = destIndices + *indexOffset;
    // Indices are rebased: with 100 vertices already merged, index 7 becomes 107. The sum is
    // stored in 16 bits, so the caller has to keep it at or below 65535.
    for (uint16_t index : geo->m_indices)
        *at++ = (uint16_t)(o + index);
    *vertexOffset += geo->m_vertexCount;
    *indexOffset += geo->m_indices.Count();
}

void IGrGeosetFillTexCoords(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride,
                            float u, float v, uint32_t set) {
    const CIGrGeosetData* geo = geoset->m_data;
    // These vertices brought their own coordinates for the set, which must not be overwritten.
    if (geo->m_vertexFvf & (GR_FVF_TEXCOORD0 << set))
        return;
    uint32_t texCoord = set, texCount = GR_FVF_TEXCOORD_COUNT(destFvf);
    ASSERT(texCoord < texCount);
    // destVertices has to point at this geoset's first vertex, not at the start of the merged
    // array. The low byte leaves out the texture sets, so its stride is where set 0 starts, and
    // each set takes 8 bytes: for format 0x109 set 0 starts at byte 16.
    auto* curr = static_cast<uint8_t*>(destVertices) + GrFvfGetStride(destFvf & 0xFF) + 8 * set;
    const uint8_t* destTerm = static_cast<uint8_t*>(destVertices) + (size_t)geo->m_vertexCount * destStride;
    for (uint32_t i = 0; i < geo->m_vertexCount; ++i, curr += destStride) {
        ASSERT(curr < destTerm);
        grfvf::StoreF(curr, u);
        grfvf::StoreF(curr + 4, v);
    }
}

void IGrGeosetClearTexCoords(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride,
                             uint32_t set) {
    IGrGeosetFillTexCoords(geoset, destVertices, destFvf, destStride, 0, 0, set);
}

// ---------------------------------------------------------------------------
// Up-calls

void IGrGeosetGetIndexData(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                           uint32_t* activeVertexCount) {
    auto* geoset = IGrIdObjectFromIdAs<CIGrGeoset>(GR_ID_GEOMETRY, id);
    // The index pointer given out below leads into this block; nothing is copied.
    const CIGrGeosetData* geo = geoset->m_data;
    *indexCount = geo->m_indices.Count();
    *indices = geo->m_indices.Ptr();
    *activeVertexCount = geo->m_activeVertexCount;
    IGrIdReleaseOnDevices(GR_ID_GEOMETRY, id);
}

// Reports the stored vertex count, which may exceed the active count that IGrGeosetGetIndexData
// reports.
void IGrGeosetGetVertexData(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* vertexFvf) {
    auto* geoset = IGrIdObjectFromIdAs<CIGrGeoset>(GR_ID_GEOMETRY, id);
    const CIGrGeosetData* geo = geoset->m_data;
    *vertexCount = geo->m_vertexCount;
    *vertices = geo->m_vertices.Ptr();
    *vertexFvf = geo->m_vertexFvf;
    IGrIdReleaseOnDevices(GR_ID_GEOMETRY, id);
}
