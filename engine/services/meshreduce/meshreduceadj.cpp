#include "engine/services/meshreduce/meshreduceadj.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/rtl/rtlassert.h"
#include "base/rtl/rtlmath.h"

namespace {

Coord3f PositionOf(const uint8_t* vertices, uint32_t stride, uint32_t v) {
    Coord3f p;
    memcpy(&p, vertices + (size_t)v * stride, sizeof(p));
    return p;
}

// The weld cell of a position; positions far out or not numbers share the
// outermost cells.
int64_t CellOf(const Coord3f& p, float cell) {
    double k = ((double)p.x + p.y + p.z) / cell;
    if (!(k > -1e15))
        return -1000000000000000;
    if (k > 1e15)
        return 1000000000000000;
    return (int64_t)k;
}

uint64_t EdgeKey(uint32_t a, uint32_t b) {
    return ((uint64_t)a << 32) | b;
}

}  // namespace

void MeshReduceBuildAdjacency(uint32_t stride, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                              const uint16_t* indices, float weldTolerance, MeshReduceAdjacency* adjacency) {
    ASSERT(stride >= 12);
    ASSERT(indexCount % 3 == 0);
    const uint8_t* bytes = (const uint8_t*)vertices;
    float cell = 10.0f * weldTolerance;
    float tol2 = weldTolerance * weldTolerance;

    struct Group {
        Coord3f first;
        std::vector<uint32_t> members;  // the most recent first
    };
    std::vector<Group> groups;
    std::vector<uint32_t> groupOf(vertexCount);
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        Coord3f p = PositionOf(bytes, stride, v);
        int64_t k = CellOf(p, cell);
        uint32_t found = MESHREDUCE_NONE;
        for (int64_t key = k - 1; key <= k + 1 && found == MESHREDUCE_NONE; ++key) {
            auto it = cells.find(key);
            if (it == cells.end())
                continue;
            for (uint32_t g : it->second) {
                const Coord3f& q = groups[g].first;
                float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                if (dx * dx + dy * dy + dz * dz <= tol2) {
                    found = g;
                    break;
                }
            }
        }
        if (found == MESHREDUCE_NONE) {
            found = (uint32_t)groups.size();
            groups.push_back(Group{p, {}});
            cells[k].push_back(found);
        }
        groups[found].members.insert(groups[found].members.begin(), v);
        groupOf[v] = found;
    }

    uint32_t triangles = indexCount / 3;
    std::unordered_map<uint64_t, uint32_t> raw, welded;
    raw.reserve(indexCount);
    welded.reserve(indexCount);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            ASSERT(a < vertexCount && b < vertexCount);
            welded.emplace(EdgeKey(groupOf[a], groupOf[b]), t);
            raw.emplace(EdgeKey(a, b), t);
        }
    adjacency->adjacent.assign(indexCount, MESHREDUCE_NONE);
    adjacency->weldedAdjacent.assign(indexCount, MESHREDUCE_NONE);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            auto r = raw.find(EdgeKey(b, a));
            if (r != raw.end())
                adjacency->adjacent[3 * t + k] = r->second;
            auto w = welded.find(EdgeKey(groupOf[b], groupOf[a]));
            if (w != welded.end())
                adjacency->weldedAdjacent[3 * t + k] = w->second;
        }
    adjacency->sharedGroups.clear();
    for (const Group& g : groups) {
        if (g.members.size() < 2)
            continue;
        adjacency->sharedGroups.push_back((uint16_t)g.members.size());
        for (uint32_t m : g.members)
            adjacency->sharedGroups.push_back((uint16_t)m);
    }
}
