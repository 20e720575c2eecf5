// The geoset object and its shared, immutable data block, and what models,
// fonts and the back end read of them.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/gridint.h"

class CIGrGeosetData {
public:
    CIGrGeosetData() = default;
    virtual ~CIGrGeosetData();
    CIGrGeosetData(const CIGrGeosetData&) = delete;
    CIGrGeosetData& operator=(const CIGrGeosetData&) = delete;

    void AddRef() { m_refCount.fetch_add(1); }
    // Destroys the block with the last reference.
    void Release();
    uint32_t GetRefCount() const { return m_refCount.load(); }
    // A deep copy of src into this unshared block.
    void CopyFrom(const CIGrGeosetData& src);

    std::atomic<uint32_t> m_refCount{0};
    TArray<uint16_t> m_indices{128};
    uint32_t m_activeGroupCount = 0;
    uint32_t m_activeVertexCount = 0;
    TArray<uint8_t> m_vertices{256};
    TArray<uint32_t> m_groupVertexCount;
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexStride = 0;
    uint32_t m_transformCount = 0;
};

class CIGrGeoset : public CIGrIdObject {
public:
    CIGrGeoset() : CIGrIdObject(GR_ID_GEOMETRY) {}
    ~CIGrGeoset() override;

    // Takes over the caller's reference.
    void Attach(CIGrGeosetData* data);

    CIGrGeosetData* m_data = nullptr;
};

// The geoset of a handle; a handle of dynamic geometry is caught by the id
// type check (log line, then fatal).
CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);

// Without a handle; the caller holds the one reference. Null when refused.
CIGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t flags);

uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset);
void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const uint32_t** groupTransformCount,
                                 const uint32_t** transformIndex);
// One bound per active group (the count IGrGeosetGetGroupCount gives) over
// its run of vertices.
void IGrGeosetGetGroupBounds(const CIGrGeoset* geoset, GrBound* bounds);

// The merge step of models: appends the geoset's vertices (moved by the
// world transform when given) and its indices, offset, to the destination
// arrays, and moves both offsets on.
void IGrGeosetAppend(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint16_t* destIndices,
                     uint32_t* vertexOffset, uint32_t* indexOffset, const GrMatrix* world,
                     const GrMatrix* texture);
// Writes (u, v), or (0, 0), into set `set` of the geoset's appended
// vertices when its own format lacks that set.
void IGrGeosetFillTexCoords(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride,
                            float u, float v, uint32_t set);
void IGrGeosetClearTexCoords(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride,
                             uint32_t set);

// Up-calls 16 and 17.
void IGrGeosetGetIndexData(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                           uint32_t* activeVertexCount);
void IGrGeosetGetVertexData(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* vertexFvf);

// The picking tests with the caller's group transforms (one per active
// group, in group order). Models pass their own.
bool IGrGeosetIntersect(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const Coord3f* origin,
                        const Coord3f* direction, float slope, float* distance);
bool IGrGeosetIntersectCylinder(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const Coord3f* origin,
                                const Coord3f* direction, float radius, float* distance);

