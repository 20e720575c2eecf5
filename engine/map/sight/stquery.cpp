#include <algorithm>
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/sight/sightint.h"

namespace {

constexpr float SIGHT_EPSILON = 1e-8f;

Coord3f ToModel(const float* m, const Coord3f& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// The segment a -> b (model space) against a convex solid grown by
// `thickness`: the fraction where it enters, or none when it starts inside
// (thin) or misses. Entries and exits are both kept, so a grown solid is
// only hit where the segment really lies inside every plane at once.
bool HitSolid(const uint8_t* planes, uint32_t count, const Coord3f& a, const Coord3f& b, float thickness,
              float* fraction) {
    float enter = -1.0f;
    float exit = 1.0f;
    bool startOutside = false;
    bool endOutside = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = planes + i * SIGHT_PLANE_BYTES;
        const float nx = SightLoadF32(p), ny = SightLoadF32(p + 4), nz = SightLoadF32(p + 8);
        const float d = SightLoadF32(p + 12) - thickness;
        const float t0 = nx * a.x + ny * a.y + nz * a.z + d;
        const float t1 = nx * b.x + ny * b.y + nz * b.z + d;
        // A plane or segment that is not a number would pass every test
        // below as "inside": such a solid blocks nothing.
        if (std::isnan(t0) || std::isnan(t1))
            return false;
        if (t0 > 0 && t1 > 0)
            return false;
        if (t0 > 0)
            startOutside = true;
        if (t0 < 0 && t1 < 0)
            continue;
        if (t0 > t1)
            enter = std::max(enter, (t0 - SIGHT_EPSILON) / (t0 - t1));
        else if (t0 < t1)
            exit = std::min(exit, (t0 + SIGHT_EPSILON) / (t0 - t1));
        if (t1 > 0)
            endOutside = true;
    }
    if (!startOutside)
        return thickness > 0 ? (*fraction = 0, true) : false;
    if (!(enter > -1.0f) || (endOutside && !(enter < exit)))
        return false;
    *fraction = std::max(0.0f, enter);
    return true;
}

void TestPlacement(SightInstance* sight, uint32_t index, const Coord3f& a, const Coord3f& b, uint32_t mask,
                   float thickness, float* fraction) {
    if (sight->stamps[index] == sight->queryCounter)
        return;
    sight->stamps[index] = sight->queryCounter;
    const SightData* data = sight->data;
    const StPlacement& placement = data->m_placements[index];
    const uint32_t state = sight->states[index];
    const Coord3f ma = ToModel(placement.m, a);
    const Coord3f mb = ToModel(placement.m, b);
    const uint8_t* models = data->m_models.Ptr();
    const uint32_t solids = ByteLoadU32(models + placement.model);
    for (uint32_t s = 0; s < solids; ++s) {
        const uint8_t* solid = models + ByteLoadU32(models + placement.model + 4 + 4 * s);
        const uint32_t flags = ByteLoadU32(solid);
        if (!(flags & mask & SIGHT_SOLID_CATEGORIES))
            continue;
        if ((flags & SIGHT_SOLID_STATE1) && state != 1)
            continue;
        if ((flags & SIGHT_SOLID_STATE2) && state != 2)
            continue;
        float f;
        if (HitSolid(solid + 8, ByteLoadU32(solid + 4), ma, mb, thickness, &f))
            *fraction = std::min(*fraction, f);
    }
}

}  // namespace

uint32_t SightQueryLine(SightInstance* sight, const Coord3f& a, const Coord3f& b, uint32_t mask, float* fraction,
                        float thickness) {
    ASSERTMSG(sight, "sight");
    SightData* data = sight->data;
    if (!data->m_tree.Count())
        return 0;
    if (!mask)
        mask = SIGHT_DEFAULT_FLAGS;
    *fraction = 1.0f;
    if (!++sight->queryCounter) {
        // After the counter wraps a stale stamp could equal it.
        sight->stamps.ZeroRange(0, sight->stamps.Count());
        sight->queryCounter = 1;
    }
    const float w = thickness > 0 ? thickness : 0.0f;
    const uint8_t* tree = data->m_tree.Ptr();
    // The part of the segment between fractions f0 and f1 reaches a node;
    // a child gets what lies on its side of the split or within w of it.
    // The low child is walked first.
    std::vector<SightVisit>& pending = sight->walk;
    pending.clear();
    pending.push_back({0, 0, 0.0f, 1.0f});
    while (!pending.empty()) {
        const SightVisit v = pending.back();
        pending.pop_back();
        const uint8_t* node = tree + v.node;
        const uint32_t count = ByteLoadU32(node + 12);
        for (uint32_t i = 0; i < count; ++i)
            TestPlacement(sight, ByteLoadU32(node + SIGHT_NODE_BYTES + 4 * i), a, b, mask, w, fraction);

        const uint32_t low = ByteLoadU32(node);
        const uint32_t high = ByteLoadU32(node + 4);
        if (!low && !high)
            continue;
        const float split = SightLoadF32(node + 8);
        const float ca = v.axis ? a.y : a.x;
        const float cb = v.axis ? b.y : b.x;
        const float s0 = ca + (cb - ca) * v.f0 - split;
        const float s1 = ca + (cb - ca) * v.f1 - split;
        const uint32_t next = v.axis ^ 1;
        // Where the sub-segment crosses split + offset, as a fraction of the whole.
        auto cross = [&](float offset) { return v.f0 + (v.f1 - v.f0) * ((s0 - offset) / (s0 - s1)); };
        SightVisit lowPart{low, next, v.f0, v.f1};
        SightVisit highPart{high, next, v.f0, v.f1};
        const bool lowReached = !(s0 > w && s1 > w);
        const bool highReached = !(s0 <= -w && s1 <= -w);
        if (lowReached && (s0 > w || s1 > w)) {
            // One end beyond split + w: cut the low part there.
            const float f = cross(w);
            (s0 > w ? lowPart.f0 : lowPart.f1) = f;
        }
        if (highReached && (s0 <= -w || s1 <= -w)) {
            const float f = cross(-w);
            (s0 <= -w ? highPart.f0 : highPart.f1) = f;
        }
        if (high && highReached)
            pending.push_back(highPart);
        if (low && lowReached)
            pending.push_back(lowPart);
    }
    return *fraction < 1.0f;
}

void SightSetPlacementState(SightInstance* sight, uint32_t key, uint32_t value) {
    ASSERTMSG(sight, "sight");
    const SightKeyEntry* entry = HashTableFindUint32(&sight->data->m_keys, key);
    if (entry)
        sight->states[entry->placement] = value;
}

uint32_t SightGetPlacementCount(const SightInstance* sight) {
    return sight->data->m_placements.Count();
}

uint32_t SightGetPlacementState(const SightInstance* sight, uint32_t placement) {
    return placement < sight->states.Count() ? sight->states[placement] : 0;
}
