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

// The weld key of a position: its x + y + z in steps of ten tolerances;
// positions far out or not numbers share the outermost keys. Among the
// groups close enough, the one filed under the lowest key wins, then the
// oldest.
int64_t CellOf(const Coord3f& p, float cell) {
    double k = ((double)p.x + p.y + p.z) / cell;
    if (!(k > -1e15))
        return -1000000000000000;
    if (k > 1e15)
        return 1000000000000000;
    return (int64_t)k;
}

// The weld key alone would file a whole plane of x + y + z under one key;
// the search goes through cubes of twice the tolerance, of which only a
// bounded number of groups fit in one. Beyond 2^60 steps neighbouring floats
// lie further apart than a step, so only equal coordinates can weld there
// and the float's own bits serve as the step.
int64_t AxisCellOf(float x, float size) {
    double k = (double)x / size;
    if (std::fabs(k) < 1152921504606846976.0)
        return (int64_t)std::floor(k);
    uint32_t bits;
    memcpy(&bits, &x, sizeof(bits));
    return (int64_t)(((uint64_t)1 << 62) | bits);
}

struct Cube {
    int64_t x, y, z;
    bool operator==(const Cube& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CubeHash {
    size_t operator()(const Cube& c) const {
        uint64_t h = (uint64_t)c.x * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t)c.y * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= (uint64_t)c.z * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return (size_t)(h ^ (h >> 29));
    }
};

uint64_t EdgeKey(uint32_t a, uint32_t b) {
    return ((uint64_t)a << 32) | b;
}

}  // namespace

void MeshReduceBuildAdjacency(uint32_t stride, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                              const uint16_t* indices, float weldTolerance, MeshReduceAdjacency* adjacency) {
    ASSERT(stride >= 12);
    ASSERT(indexCount % 3 == 0);
    ASSERT(weldTolerance > 0);
    const uint8_t* bytes = (const uint8_t*)vertices;
    float cell = 10.0f * weldTolerance;
    float tol2 = weldTolerance * weldTolerance;

    struct Group {
        Coord3f first;
        int64_t key;
        std::vector<uint32_t> members;  // in joining order
    };
    std::vector<Group> groups;
    std::vector<uint32_t> groupOf(vertexCount);
    std::unordered_map<Cube, std::vector<uint32_t>, CubeHash> cubes;
    float cube = 2.0f * weldTolerance;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        Coord3f p = PositionOf(bytes, stride, v);
        int64_t k = CellOf(p, cell);
        // A coordinate that is not a finite number is never close to
        // anything: such a vertex starts a group of its own.
        bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        Cube c{};
        uint32_t found = MESHREDUCE_NONE;
        int64_t foundKey = 0;
        if (finite) {
            c = {AxisCellOf(p.x, cube), AxisCellOf(p.y, cube), AxisCellOf(p.z, cube)};
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        auto it = cubes.find(Cube{(int64_t)((uint64_t)c.x + (uint64_t)dx),
                                                  (int64_t)((uint64_t)c.y + (uint64_t)dy),
                                                  (int64_t)((uint64_t)c.z + (uint64_t)dz)});
                        if (it == cubes.end())
                            continue;
                        for (uint32_t g : it->second) {
                            const Group& group = groups[g];
                            if (group.key < k - 1 || group.key > k + 1)
                                continue;
                            if (found != MESHREDUCE_NONE &&
                                (group.key > foundKey || (group.key == foundKey && g > found)))
                                continue;
                            const Coord3f& q = group.first;
                            float ex = p.x - q.x, ey = p.y - q.y, ez = p.z - q.z;
                            if (ex * ex + ey * ey + ez * ez <= tol2) {
                                found = g;
                                foundKey = group.key;
                            }
                        }
                    }
        }
        if (found == MESHREDUCE_NONE) {
            found = (uint32_t)groups.size();
            groups.push_back(Group{p, k, {}});
            if (finite)
                cubes[c].push_back(found);
        }
        groups[found].members.push_back(v);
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
        // The most recent member first.
        for (auto m = g.members.rbegin(); m != g.members.rend(); ++m)
            adjacency->sharedGroups.push_back((uint16_t)*m);
    }
}
