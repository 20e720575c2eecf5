// The cloth object behind HGrCloth.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grdynint.h"

class CIGrModel;

// 1/30 s.
constexpr float CLOTH_STEP = 0.033333335f;

// Both indices count vertices of a single level, so a constraint is meaningful only beside the
// positions of the level it was set for.
struct ClothConstraint {
    uint32_t index[2];
    float restLength;
};

struct ClothCollider {
    uint32_t type;
    uint32_t transformIndex;
    Coord3f position;
    Coord3f direction;
    float radius;
};

struct ClothLodVertex {
    float weight[3];
    uint16_t source[3];
};

// Keeps the present and the previous positions and no velocity. The constraint indices refer to
// vertices of this same set.
struct ClothPositionSet {
    TArray<Coord3f> current;
    TArray<Coord3f> previous;
    TArray<ClothConstraint> constraints{21};
    TArray<Coord3f> lockedRest{21};
    TArray<Coord3f> lockedTargets{21};

    // Asks current alone. If previous were resized without it, the difference would not show here.
    uint32_t GetPositionCount() const { return current.Count(); }
};

class CIGrCloth : public CIGrDynamicGeometry {
public:
    // Passes the group and transform tables straight to the base. The cloth's own fields start
    // from their initialisers with empty arrays, so the levels have to be set up afterwards.
    CIGrCloth(uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t tableCount, const uint32_t* table)
        : CIGrDynamicGeometry(groupCount, groupTransformCounts, tableCount, table) {}

    // Gives back a stored value, as GetVertexFvf does. Both are 0 until creation fills the fields.
    uint32_t GetCombineMask() const override { return m_combineMask; }
    uint32_t GetVertexFvf() const override { return m_fvf; }
    void FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                     uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                     uint32_t* transformed, uint32_t drawValue) override;
    uint32_t GetIndexCount() const override;
    uint32_t GetVertexCount() const override;

    // Level setup from the first vertexCount positions of a stride.
    void SetupLevel(uint32_t level, uint32_t vertexCount, uint32_t stride, const uint8_t* positions,
                    uint32_t indexCount, const uint16_t* indices);
    void ScaleRestLengths(float factor);
    void ComputeNormals();
    void SwitchLod(uint32_t level);

    // One entry a level, full detail first and the coarse one second; m_ib and m_vertCount have
    // the same two places.
    ClothPositionSet m_cps[2];
    uint32_t m_combineMask = 0;
    uint32_t m_doubleSided = 0;
    // Starts at 1, so a new cloth begins with a reset outstanding.
    uint32_t m_resetPending = 1;
    uint32_t m_flags = 0;
    uint32_t m_fvf = 0;
    TArray<uint16_t> m_ib[2] = {TArray<uint16_t>(128), TArray<uint16_t>(128)};
    GrMatrix m_transform = {};
    GrMatrix m_transformPrev = {};
    float m_scale = 1;
    uint32_t m_lodLevel = 0;
    float m_stepTimer = 0;
    TArray<Coord3f> m_normals{21};
    TArray<Coord3f> m_normalsPrev{21};
    uint32_t m_numLockedVerts = 0;
    // Starts at 1 for the full level. The two-entry arrays above leave room for just one more.
    uint32_t m_numLodLevels = 1;
    TArray<ClothCollider> m_colliders{7};
    uint32_t m_vertexSize = 0;
    TArray<float> m_texCoords;
    uint32_t m_numTexCoordSets = 0;
    TArray<ClothLodVertex> m_lodVerts{12};
    uint32_t m_vertCount[2] = {};
    TArray<uint32_t> m_vertGroups;
    TArray<Coord3f> m_restPositions;
    TArray<float> m_softLock;
};

CIGrCloth* IGrClothFromHandle(HGrCloth cloth);
bool IGrClothIsEnabled();
// One step's work on the active level, for a model's transforms.
void IGrClothStep(CIGrCloth* cloth, uint32_t iterations, uint32_t transformCount, const GrMatrix* transforms,
                  uint32_t worldCount, const GrMatrix* worlds, Coord3f acceleration, float mass);
