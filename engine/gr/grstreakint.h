// The streak object behind HGrStreak.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grstreak.h"

// A ring never holds more points than this, whatever lifetime and period
// ask for; all emitters of one streak together stay within the 16-bit
// indices of a draw.
constexpr uint32_t GR_STREAK_RING_MAX = 4096;
constexpr uint32_t GR_STREAK_POINTS_MAX = 32768;

struct StreakPoint {
    Coord3f posA;
    Coord3f posB;
    Coord3f velA;
    Coord3f velB;
    float life;
    float texClock;
};

struct StreakEmitter {
    uint32_t color = 0xFFFFFFFF;
    float timer = 0;
    float dropPeriod = 0;
    uint32_t firstUpdate = 1;
    uint32_t flags = 0;
    Coord3f prevA = {}, prevB = {}, lastA = {}, lastB = {};
    float lifeTime = 0;
    Coord3f boxMax = {}, boxMin = {};
    uint32_t capacity = 0;
    uint32_t count = 0;
    StreakPoint* ring = nullptr;
    uint32_t head = 0;
    float texScale = 0;
    float dropClock = 0;

    StreakPoint& Point(uint32_t k) { return ring[(head + k) % capacity]; }
    const StreakPoint& Point(uint32_t k) const { return ring[(head + k) % capacity]; }
};

class CIGrStreak : public CIGrDynamicGeometry {
public:
    explicit CIGrStreak(uint32_t transformIndex) : CIGrDynamicGeometry(transformIndex) {}
    ~CIGrStreak() override;

    uint32_t GetVertexFvf() const override;
    void FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                     uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                     uint32_t* transformed, uint32_t drawValue) override;
    uint32_t GetIndexCount() const override;
    uint32_t GetVertexCount() const override { return 2 * m_totalSegments; }

    TArray<StreakEmitter*> m_emitters{64};
    uint32_t m_totalSegments = 0;
    // The rings' capacities summed: what the emitters may hold at most.
    uint32_t m_totalCapacity = 0;
};

CIGrStreak* IGrStreakFromHandle(HGrStreak streak);
void IGrStreakAdvance(StreakEmitter* e, float dt, const Coord3f& a, const Coord3f& va, const Coord3f& b,
                      const Coord3f& vb);
