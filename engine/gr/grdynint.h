// Dynamic geometry: the base that dynamic sets, cloth, particle clouds,
// lightning and streaks share, and the up-calls through which the back end
// draws it (slots 10 to 13).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/gridint.h"

class CIGrDynamicGeometry : public CIGrIdObject {
public:
    // One group with one transform.
    explicit CIGrDynamicGeometry(uint32_t transformIndex);
    // Several groups (cloth): counts and indices copied when given, else all
    // 1 and all 0; groupCount 0 counts as 1.
    CIGrDynamicGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                        const uint32_t* transformIndices);
    ~CIGrDynamicGeometry() override = default;

    virtual uint32_t GetCombineMask() const { return 0; }
    virtual uint32_t GetVertexFvf() const = 0;
    // Writes exactly vertexCount vertices of vertexFvf and indexCount
    // indices, the counts the set reported for this draw; *transformed is 1
    // when the vertices are already moved by their group transforms.
    virtual void FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                             uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                             uint32_t* transformed, uint32_t drawValue) = 0;
    virtual uint32_t GetIndexCount() const { return 0; }
    virtual uint32_t GetVertexCount() const = 0;

    // A box beyond +-1e6 gives the empty bound.
    void SetBounds(const Coord3f* min, const Coord3f* max);
    void ResetBounds();
    void GetGroupBounds(GrBound* bounds) const;
    void GetGroupTransforms(const uint32_t** groupTransformCount, const uint32_t** transformIndex) const;

    GrBound m_bounds = {};
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_transformCount = 0;
    uint32_t m_groupCount = 0;
};

class CIGrDynaset : public CIGrDynamicGeometry {
public:
    explicit CIGrDynaset(uint32_t vertexFvf, uint32_t transformIndex);

    uint32_t GetVertexFvf() const override { return m_vertexFvf; }
    void FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount, uint16_t* indices,
                     const GrMatrix* groupTransforms, const GrMatrix* view, uint32_t* transformed,
                     uint32_t drawValue) override;
    // The indices only when they make whole triangles of the vertices
    // written; otherwise none are drawn (logged once per change): both
    // counts are 0, since vertices without indices would be drawn as a
    // plain triangle list.
    uint32_t GetIndexCount() const override;
    uint32_t GetVertexCount() const override;

    uint32_t m_indicesLocked = 0;
    uint32_t m_verticesLocked = 0;
    TArray<uint16_t> m_index{128};
    TArray<uint8_t> m_vertices{256};
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexStride = 0;
    // The indices' check: -1 due again after a change, 0 failed, 1 passed.
    mutable int32_t m_indicesChecked = -1;

private:
    bool IndicesUsable() const;
};

CIGrDynaset* IGrDynasetFromHandle(HGrDynaset dynaset);

// Up-calls 10 to 13.
uint32_t IGrDynamicGetVertexFvf(uint32_t id);
uint32_t IGrDynamicGetIndexCount(uint32_t id);
uint32_t IGrDynamicGetVertexCount(uint32_t id);
void IGrDynamicFillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                           uint16_t* indices, uint32_t dynamicId, uint32_t frustumId,
                           const GrMatrix* groupTransforms, uint32_t* transformed, uint32_t drawValue);
