// The cloud object behind HGrCloud.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfx.h"

class CIGrModel;

// Live particles at most: four vertices each within 16-bit indices.
constexpr uint32_t GR_CLOUD_PARTICLES_MAX = 16384;
constexpr uint32_t GR_CLOUD_RAMP_MAX = 256;

struct CloudEmitter {
    uint32_t shape;
    float timer;
    float period;
    GrRange offset;
    Coord3f direction;
    GrRange inherit;
    GrRange speed;
    GrRange scatter;
    GrRange particleMass;
    Coord3f prevPosition;
    Coord3f prevVelocity;
    CIGrModel* model;
    TArray<uint32_t> submodels;
    GrMatrix matrix;
};

// An index is no lasting name for a particle, since Remove puts the last one in the freed place. A
// loop that counts up and removes particle j has to look at j again before going on.
struct CloudParticle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float invMass;
    float age;
    float lifetime;
    uint32_t rotation;
};

struct CloudObstacle {
    // Four floats in the order GrCloudSetObstacles takes them, the normal first and then the
    // distance.
    float plane[4];
    uint32_t type;
    float factor;
};

struct CloudTextureAnimation {
    uint32_t columns;
    uint32_t rows;
    uint32_t firstCell;
    uint32_t cellCount;
    float rate;
    TArray<float> texCoords;  // 8 a cell
};

class CIGrCloud : public CIGrDynamicGeometry {
public:
    explicit CIGrCloud(uint32_t transformIndex) : CIGrDynamicGeometry(transformIndex) {}
    ~CIGrCloud() override;

    uint32_t GetVertexFvf() const override { return GR_FX_VERTEX_FVF; }
    void FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                     uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                     uint32_t* transformed, uint32_t drawValue) override;
    // A quad is two triangles, six indices over four vertices. Without the flag the count is 0 and
    // each particle's three vertices stand unindexed: ten particles give 60 indices and 40
    // vertices as quads, otherwise 0 and 30.
    uint32_t GetIndexCount() const override {
        return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0;
    }
    // At the limit of 16384 particles quads need 65536 vertices, and the last index, 65535, is the
    // largest a uint16_t holds.
    uint32_t GetVertexCount() const override {
        return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particleArray.Count();
    }

    // GrRange keeps a minimum and a span, not the {min, max} pair of the public calls, so the
    // longest lifetime is their sum: 2 to 5 is min 2, span 3.
    float MaxLifetime() const { return m_lifetime.min + m_lifetime.span; }
    void StepParticles(uint32_t first, float dt);
    void StepEmitter(CloudEmitter* e, float dt);
    // Removes particle j by moving the last one into its place.
    void Remove(uint32_t j);
    // Ramp tables' length and rate for the lifetime.
    uint32_t RampSize();
    void ReleaseModels();

    uint32_t m_updated = 0;
    Coord3f m_force = {};
    Coord3f m_acceleration = {};
    float m_drag = 0;
    GrRange m_lifetime = {};
    CIGrCloud* m_rebirthCloud = nullptr;
    uint32_t m_flags = 0;
    CloudTextureAnimation* m_textureAnimation = nullptr;
    TArray<CloudEmitter> m_emitters{1};
    TArray<CloudParticle> m_particleArray{4};
    TArray<CloudObstacle> m_obstacles;
    TArray<uint32_t> m_colors;
    TArray<float> m_scales;
    float m_particleSize = 0;
    float m_rampRate = 0;
    // The running box of the update.
    Coord3f m_boxMin = {}, m_boxMax = {};
};

CIGrCloud* IGrCloudFromHandle(HGrCloud cloud);
