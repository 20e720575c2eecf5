// The lightning object behind HGrLightning.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grlightning.h"

// The colour table's length at most.
constexpr uint32_t GR_LIGHTNING_RAMP_MAX = 16;
// What one draw's 16-bit indices reach.
constexpr uint32_t GR_LIGHTNING_VERTICES_MAX = 65536;

// Fixed for the life of the object. The size of every offset buffer and the vertex counts follow
// from numSegments, so it must not change once bolts exist.
struct LightningParams {
    float lifetimeMin;
    float lifetimeMax;
    uint32_t flags;
    float jitterRate;
    uint32_t numSegments;
    float scrollRate;
    float textureLength;
    float halfWidth;
    float jitterAmplitude;
};

struct LightningSource {
    Coord3f position;
    uint32_t shape;
    GrRange range;
    // Counts up; the source fires each time it exceeds the period.
    float timer;
    float period;
    uint32_t targetMask;
};

struct LightningTarget {
    Coord3f position;
    uint32_t shape;
    GrRange range;
};

// The ends are stored as points, not looked up from the source and target, so the setters have to
// shift them when an endpoint moves.
struct LightningBolt {
    Coord3f start;
    Coord3f end;
    float age;
    float lifetime;
    float* offsets;  // numSegments + 2 pairs
    float random;
    // This index and the next let the setters find the bolts to move.
    uint32_t source;
    uint32_t target;
};

class CIGrLightning : public CIGrDynamicGeometry {
public:
    CIGrLightning(uint32_t transformIndex, const LightningParams& params);
    ~CIGrLightning() override;

    uint32_t GetVertexFvf() const override { return GR_FX_VERTEX_FVF; }
    void FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                     uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                     uint32_t* transformed, uint32_t drawValue) override;
    // Both counts follow the live bolts and must agree with what FillBuffers writes.
    uint32_t GetIndexCount() const override { return m_params.numSegments * 6 * m_bolts.Count(); }
    uint32_t GetVertexCount() const override { return (m_params.numSegments + 1) * 2 * m_bolts.Count(); }

    void DrawOffsets(LightningBolt* bolt);
    void Fire(uint32_t sourceIndex, uint32_t targets);
    // Bolts that fit one draw's indices.
    uint32_t BoltsMax() const { return GR_LIGHTNING_VERTICES_MAX / ((m_params.numSegments + 1) * 2); }

    TArray<LightningBolt> m_bolts{5};
    TArray<uint32_t> m_colors;
    uint32_t m_targetBits = 0;
    // Counts down to the next redraw of all the offsets.
    float m_jitterTimer = 0;
    // Buffers of expired or dropped bolts, kept for the next ones and freed by the destructor.
    TArray<float*> m_freeOffsets{64};
    LightningParams m_params;
    // Colour table entries per second of age; 0 keeps to the first entry.
    float m_rampRate = 0;
    TArray<LightningSource> m_sources{7};
    TArray<LightningTarget> m_targets{10};
    float m_sway = 0;
};

CIGrLightning* IGrLightningFromHandle(HGrLightning lightning);
