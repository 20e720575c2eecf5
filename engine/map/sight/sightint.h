// The imported sight chunk: the three blocks as read, checked at import so
// the query follows only references that lie inside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "engine/map/sight/sight.h"

constexpr uint32_t SIGHT_NODE_BYTES = 16;
constexpr uint32_t SIGHT_PLACEMENT_BYTES = 56;
constexpr uint32_t SIGHT_PLANE_BYTES = 16;

struct StPlacement {
    uint32_t model;
    // World to model: model x = m[0] x + m[1] y + m[2] z + m[3], and so on.
    float m[12];
    uint32_t key;
};

struct SightKeyEntry {
    uint32_t key;
    uint32_t placement;
    THashLink link;
};

class SightData {
public:
    SightData();
    virtual ~SightData();

    uint32_t m_refCount = 0;
    MathRect m_rect1 = {};
    MathRect m_rect2 = {};
    TArray<uint8_t> m_tree;
    TArray<StPlacement> m_placements;
    TArray<uint8_t> m_models;
    THashTableDeclare<SightKeyEntry, &SightKeyEntry::link> m_keys;
    TArray<SightKeyEntry*> m_keyEntries;
};

// A node still to visit, with the part of the query segment that reaches it.
struct SightVisit {
    uint32_t node;
    uint32_t axis;
    float f0, f1;
};

struct SightInstance {
    SightData* data = nullptr;
    TArray<uint32_t> stamps;
    TArray<uint32_t> states;
    uint32_t queryCounter = 0;
    // The query's scratch, kept between queries.
    std::vector<SightVisit> walk;
};

// Every node reachable from the root, every placement index, model and solid
// offset lies inside its block; children lie strictly after their parent and
// each node has one parent.
bool SightDataValidate(const SightData* data);
inline float SightLoadF32(const uint8_t* p) {
    const uint32_t bits = ByteLoadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
