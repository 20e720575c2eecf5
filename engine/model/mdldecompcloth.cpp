/*
 * Expands packed cloth meshes into a longer byte layout with the data a simulation needs: a
 * reduced mesh, length constraints, and weights that tie the remaining vertices to that mesh. Each
 * cloth is read and checked whole before it is expanded, and the cloths follow one another in
 * input and output alike. Locked vertices are those numbered below the lock count, a rule that the
 * renumbering keeps. The caller's vector is touched only once all cloths have succeeded.
 */
#include "engine/model/mdldecompcloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlreadint.h"
#include "engine/services/meshreduce/meshreduce.h"

namespace {

struct Vec {
    double x, y, z;
};

Vec At(const uint8_t* vertices, uint32_t stride, uint32_t v) {
    float f[3];
    memcpy(f, vertices + (size_t)v * stride, 12);
    return {f[0], f[1], f[2]};
}

Vec Sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double Area(Vec p, Vec q, Vec r) {
    Vec a = Sub(q, p), b = Sub(r, p);
    Vec c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return 0.5 * std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
}

// Undirected edges in the order they were first seen.
struct EdgeSet {
    std::unordered_set<uint32_t> seen;
    std::vector<std::pair<uint16_t, uint16_t>> order;
    void Insert(uint32_t a, uint32_t b) {
        uint32_t lo = std::min(a, b), hi = std::max(a, b);
        // Both ends share one 32-bit key, so vertex numbers must stay below 65536. (5, 2) and (2,
        // 5) both give 0x20005 and are stored once.
        if (seen.insert((lo << 16) | hi).second)
            order.emplace_back((uint16_t)lo, (uint16_t)hi);
    }
};

}  // namespace

// Appends two entries to pairs and one to lengths per constraint. Triangle edges are linked, and
// with bend set so are the corners facing each other across a shared edge; the adjacency is read
// only for those. The edges come out in first-seen order, so the result does not depend on
// hashing.
void MdlClothConstraints(uint32_t vertexCount, uint32_t stride, const uint8_t* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t lockCount, const MeshReduceAdjacency* adjacency,
                         bool bend, std::vector<uint16_t>* pairs, std::vector<float>* lengths) {
    EdgeSet edges;
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        const uint16_t* tri = indices + 3 * t;
        for (uint32_t k = 0; k < 3; ++k)
            edges.Insert(tri[k], tri[(k + 1) % 3]);
        if (!bend)
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t other = adjacency->adjacent[3 * t + k];
            if (other == MESHREDUCE_NONE)
                continue;
            // For triangles (0, 1, 2) and (2, 1, 3), edge k = 1 is (1, 2): p is 0, q comes out as
            // 3 and the link is (0, 3).
            uint32_t a = tri[k], b = tri[(k + 1) % 3], p = tri[(k + 2) % 3];
            const uint16_t* adj = indices + 3 * (size_t)other;
            bool hasA = false, hasB = false;
            uint32_t q = MESHREDUCE_NONE;
            for (uint32_t c = 0; c < 3; ++c) {
                if (adj[c] == a)
                    hasA = true;
                else if (adj[c] == b)
                    hasB = true;
                else
                    q = adj[c];
            }
            // The neighbour has to use the same two vertex numbers; one listed as adjacent but
            // built on other numbers gets no link.
            if (hasA && hasB && q != MESHREDUCE_NONE && q < vertexCount && p != q)
                edges.Insert(p, q);
        }
    }
    for (const auto& [a, b] : edges.order) {
        // Locked vertices are not linked to each other, only to free ones.
        if (a < lockCount && b < lockCount)
            continue;
        pairs->push_back(a);
        pairs->push_back(b);
        Vec d = Sub(At(vertices, stride, a), At(vertices, stride, b));
        lengths->push_back((float)std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
}

// Checks that a mesh hangs from its locked vertices: each of them has to occur in a triangle, and
// each triangle edge has to be reachable from one of them along other edges. An empty index list
// or a lock count of 0 fails.
bool MdlClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, uint32_t lockCount) {
    if (!indexCount || indexCount % 3 || !lockCount)
        return false;
    std::vector<bool> used(std::max(vertexCount, lockCount), false);
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] < used.size())
            used[indices[i]] = true;
    for (uint32_t v = 0; v < lockCount; ++v)
        if (!used[v])
            return false;
    EdgeSet edges;
    for (uint32_t t = 0; t < indexCount / 3; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            edges.Insert(indices[3 * t + k], indices[3 * t + (k + 1) % 3]);
    std::unordered_map<uint32_t, std::vector<uint32_t>> at;  // vertex -> its edges
    for (uint32_t e = 0; e < edges.order.size(); ++e) {
        at[edges.order[e].first].push_back(e);
        at[edges.order[e].second].push_back(e);
    }
    std::vector<bool> marked(edges.order.size(), false);
    std::unordered_set<uint32_t> visited;
    for (uint32_t start = 0; start < lockCount; ++start) {
        if (visited.count(start))
            continue;
        // A flood fill with its own stack. Edges are marked as well as vertices, so an edge that
        // closes a loop between two visited vertices still counts as reached.
        std::vector<uint32_t> stack = {start};
        visited.insert(start);
        while (!stack.empty()) {
            uint32_t v = stack.back();
            stack.pop_back();
            for (uint32_t e : at[v]) {
                if (marked[e])
                    continue;
                marked[e] = true;
                uint32_t other = edges.order[e].first == v ? edges.order[e].second : edges.order[e].first;
                if (visited.insert(other).second)
                    stack.push_back(other);
            }
        }
    }
    for (uint32_t e = 0; e < edges.order.size(); ++e)
        if (!marked[e]) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.", edges.order[e].first,
                   edges.order[e].second);
            return false;
        }
    return true;
}

namespace {

// One cloth as read. V, I, L, R and W count the vertices, indices, locked vertices, 36-byte
// records and weights. A vertex is 12 bytes of position and 8 bytes per texture set; a weight is a
// vertex number and a byte.
struct PackedCloth {
    uint32_t first, second, kept;
    uint8_t flags;
    uint32_t weightBits;
    uint8_t rigidness, bend, texSets;
    uint32_t V, I, L, R, W;
    std::vector<uint32_t> firstArray, secondArray, values;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> records;
    std::vector<std::pair<uint16_t, uint8_t>> weights;
};

bool ReadPacked(ByteReader& r, PackedCloth* c) {
    if (!MdlFits(r, 1, 31))
        return false;
    c->first = r.U32();
    c->second = r.U32();
    c->kept = r.U32();
    c->flags = r.U8();
    c->weightBits = r.U32();
    c->rigidness = r.U8();
    c->bend = r.U8();
    c->texSets = r.U8();
    c->V = r.U16();
    c->I = r.U32();
    c->L = r.U16();
    c->R = r.U8();
    c->W = r.U16();
    uint64_t stride = 12 + 8ull * c->texSets;
    // With flag 0x40 there is one value per vertex, otherwise one per locked vertex.
    uint64_t values = (c->flags & 0x40) ? c->V : c->L;
    // Summed in 64 bits and checked before the vectors are sized, so that counts from a damaged
    // file neither wrap the sum nor set off huge allocations. Four vertices with one texture set
    // take 4 * 20 = 80 bytes.
    uint64_t bytes = 4 * ((uint64_t)c->first + c->second + values + 9ull * c->R) + c->V * stride + 2ull * c->I +
                     3ull * c->W;
    if (!MdlFits(r, 1, bytes) || c->L > c->V || !c->V || !c->I || c->I % 3 || c->texSets > 8)
        return false;
    auto u32s = [&](std::vector<uint32_t>* out, uint64_t n) {
        out->resize(n);
        for (uint32_t& x : *out)
            x = r.U32();
    };
    u32s(&c->firstArray, c->first);
    u32s(&c->secondArray, c->second);
    u32s(&c->values, values);
    c->vertices.resize(c->V * stride);
    r.Bytes(c->vertices.data(), c->vertices.size());
    c->indices.resize(c->I);
    std::vector<bool> used(c->V, false);
    for (uint16_t& x : c->indices) {
        x = r.U16();
        if (x >= c->V)
            return false;
        used[x] = true;
    }
    // Renumbering and constraints rely on every vertex being drawn.
    for (bool u : used)
        if (!u)
            return false;
    c->records.resize(36ull * c->R);
    r.Bytes(c->records.data(), c->records.size());
    c->weights.resize(c->W);
    for (auto& w : c->weights) {
        w.first = r.U16();
        w.second = r.U8();
        // Only free vertices carry weights: ExpandOne subtracts L from the number to find the
        // slot, which would wrap for a locked one.
        if (w.first < c->L || w.first >= c->V)
            return false;
    }
    return r.Ok();
}

// Flag 0x02 decides the course. When clear, a reduced simulation mesh is made and the vertices are
// renumbered around it; when set, the packed numbering stays and there is no second mesh. It can
// be added on the way, so test the local flags for it, not c.flags.
bool ExpandOne(const PackedCloth& c, MdlOut* out) {
    uint32_t stride = 12 + 8 * c.texSets;
    // One bit per texture set from bit 8 up: two sets give 0x301.
    uint32_t fvf = 0x1 | (((1u << c.texSets) - 1) << 8);
    uint8_t flags = c.flags;
    if (c.V == c.L)
        flags |= 0x02;
    MeshReduceAdjacency packedAdj;
    MeshReduceBuildAdjacency(stride, c.V, c.vertices.data(), c.I, c.indices.data(), 0.1f, &packedAdj);
    std::vector<float> weights((c.W && c.V > c.L) ? c.V - c.L : 0, 0.0f);

    std::vector<uint8_t> vertices = c.vertices;
    std::vector<uint16_t> indices = c.indices;
    std::vector<uint32_t> values = c.values;
    std::vector<uint16_t> simIndices;
    uint32_t S = 0;
    std::vector<float> transitionWeights;
    std::vector<uint16_t> transitionVertices;
    if (!(flags & 0x02)) {
        std::vector<uint16_t> pinned(c.L);
        for (uint32_t i = 0; i < c.L; ++i)
            pinned[i] = (uint16_t)i;
        // I / 6 is half the number of triangles: 600 indices make 200 triangles, and 100 is
        // passed.
        MeshReduceByCollapses(fvf, c.V, c.vertices.data(), c.I, c.indices.data(), c.L, pinned.data(), &packedAdj,
                              c.I / 6, 100.0f, 100.0f, &simIndices);
        // Locked vertices keep their numbers; then the simulation's, then
        // the rest, each at its first use.
        std::vector<uint32_t> newNumber(c.V, UINT32_MAX);
        uint32_t next = 0;
        for (; next < c.L; ++next)
            newNumber[next] = next;
        // The simulation's list goes first so that its vertices get the lower numbers. The render
        // list then reaches all the rest, since ReadPacked refuses a vertex without a triangle; a
        // number left at UINT32_MAX would send the copy below out of range.
        for (const std::vector<uint16_t>* list : {(const std::vector<uint16_t>*)&simIndices, &c.indices})
            for (uint16_t v : *list)
                if (newNumber[v] == UINT32_MAX)
                    newNumber[v] = next++;
        for (uint32_t v = 0; v < c.V; ++v) {
            memcpy(&vertices[(size_t)newNumber[v] * stride], &c.vertices[(size_t)v * stride], stride);
            // Values per vertex move with their vertices. Without the flag they belong to locked
            // vertices, whose numbers stay.
            if (c.flags & 0x40)
                values[newNumber[v]] = c.values[v];
        }
        for (uint16_t& v : indices)
            v = (uint16_t)newNumber[v];
        for (uint16_t& v : simIndices)
            v = (uint16_t)newNumber[v];
        // With V = 6, L = 2 and a simulation on vertices 0, 1 and 4, vertex 4 becomes 2 and S is
        // 3, so vertices 3 to 5 get transitions below.
        for (uint16_t v : simIndices)
            S = std::max(S, (uint32_t)v + 1);
        for (const auto& w : c.weights)
            if (!weights.empty())
                weights[newNumber[w.first] - c.L] = (float)(w.second / 255.0);
        for (uint32_t p = S; p < c.V; ++p) {
            Vec P = At(vertices.data(), stride, p);
            double best = std::numeric_limits<double>::infinity();
            float bw[3] = {1, 0, 0};
            uint16_t bv[3] = {0, 0, 0};
            for (size_t t = 0; t + 2 < simIndices.size(); t += 3) {
                Vec A = At(vertices.data(), stride, simIndices[t]), B = At(vertices.data(), stride, simIndices[t + 1]),
                    C = At(vertices.data(), stride, simIndices[t + 2]);
                // A corner's weight is the area of the triangle opposite it over the sum: P at A
                // gives 1, 0, 0, and for P inside the triangle Q equals P. For P elsewhere the
                // weights still lie between 0 and 1 and add up to 1, so Q stays in the triangle
                // and its distance to P ranks the triangles.
                double a = Area(P, B, C), b = Area(P, C, A), cc = Area(P, A, B), s = a + b + cc;
                // The sum is 0 when P and the triangle lie on one line. If no triangle serves, the
                // vertex keeps its starting weight of 1 on vertex 0.
                if (!(s > 0))
                    continue;
                Vec Q = {(a * A.x + b * B.x + cc * C.x) / s, (a * A.y + b * B.y + cc * C.y) / s,
                         (a * A.z + b * B.z + cc * C.z) / s};
                Vec d = Sub(Q, P);
                double dist = d.x * d.x + d.y * d.y + d.z * d.z;
                if (dist < best) {
                    best = dist;
                    bw[0] = (float)(a / s);
                    bw[1] = (float)(b / s);
                    bw[2] = (float)(cc / s);
                    bv[0] = simIndices[t];
                    bv[1] = simIndices[t + 1];
                    bv[2] = simIndices[t + 2];
                }
            }
            transitionWeights.insert(transitionWeights.end(), bw, bw + 3);
            transitionVertices.insert(transitionVertices.end(), bv, bv + 3);
        }
    } else {
        for (const auto& w : c.weights)
            if (!weights.empty())
                weights[w.first - c.L] = (float)(w.second / 255.0);
    }

    MeshReduceAdjacency renderAdj;
    MeshReduceBuildAdjacency(stride, c.V, vertices.data(), c.I, indices.data(), 0.1f, &renderAdj);
    std::vector<uint16_t> renderPairs, simPairs;
    std::vector<float> renderLengths, simLengths;
    MdlClothConstraints(c.V, stride, vertices.data(), c.I, indices.data(), c.L, &renderAdj, c.bend != 0,
                        &renderPairs, &renderLengths);
    if (!(flags & 0x02)) {
        MeshReduceAdjacency simAdj;
        MeshReduceBuildAdjacency(stride, S, vertices.data(), (uint32_t)simIndices.size(), simIndices.data(), 0.1f,
                                 &simAdj);
        MdlClothConstraints(c.V, stride, vertices.data(), (uint32_t)simIndices.size(), simIndices.data(), c.L,
                            &simAdj, c.bend != 0, &simPairs, &simLengths);
        // A reduced mesh that does not hang from its locked vertices is no error: it is dropped
        // and flag 0x02 set. The new numbering stays, and still fits because indices, values and
        // weights moved with the vertices. A cloth with L = 0 that gets this far always takes this
        // branch.
        if (!MdlClothValidate(S, (uint32_t)simIndices.size(), simIndices.data(), c.L)) {
            simPairs.clear();
            simLengths.clear();
            simIndices.clear();
            transitionWeights.clear();
            transitionVertices.clear();
            flags |= 0x02;
            S = 0;
        }
    }
    if (renderLengths.size() > 0xFFFF || simLengths.size() > 0xFFFF || S > 0xFFFF)
        return false;
    // The simulation divides by rest lengths: a collapsed or broken edge
    // would blow it up.
    for (const std::vector<float>* lengths : {&renderLengths, &simLengths})
        for (float l : *lengths)
            if (!(l > 0.001f) || !std::isfinite(l))
                return false;

    out->U32(c.first);
    out->U32(c.second);
    out->U32(c.kept);
    out->U8(flags);
    out->U32(c.weightBits);
    out->U8(c.rigidness);
    out->U8(c.bend);
    out->U8(c.texSets);
    out->U16(c.V);
    out->U32(c.I);
    // L and R are widened here, from 16 and 8 packed bits to 32.
    out->U32(c.L);
    out->U32(c.R);
    out->U16((uint32_t)weights.size());
    // These count constraints; the pair lists below hold two entries for each.
    out->U16((uint32_t)renderLengths.size());
    out->U16((uint32_t)simLengths.size());
    out->U16(S);
    out->U32((uint32_t)simIndices.size());
    for (const std::vector<uint32_t>* a : {&c.firstArray, &c.secondArray, (const std::vector<uint32_t>*)&values})
        for (uint32_t x : *a)
            out->U32(x);
    out->Bytes(vertices.data(), vertices.size());
    for (uint16_t x : indices)
        out->U16(x);
    out->Bytes(c.records.data(), c.records.size());
    for (float w : weights)
        out->F32(w);
    for (uint16_t x : renderPairs)
        out->U16(x);
    for (float l : renderLengths)
        out->F32(l);
    for (uint16_t x : simPairs)
        out->U16(x);
    for (float l : simLengths)
        out->F32(l);
    for (uint16_t x : simIndices)
        out->U16(x);
    // No count is written for the transitions. There are three weights and three vertex numbers
    // for each vertex from S up to V, and none when flag 0x02 is set.
    for (float w : transitionWeights)
        out->F32(w);
    for (uint16_t x : transitionVertices)
        out->U16(x);
    return true;
}

}  // namespace

bool MdlDecompCloth(const void* section, size_t size, uint32_t count, std::vector<uint8_t>* out) {
    ByteReader r(section, size);
    if (!MdlFits(r, count, 31))
        return false;
    MdlOut full;
    for (uint32_t i = 0; i < count; ++i) {
        PackedCloth c;
        if (!ReadPacked(r, &c) || !ExpandOne(c, &full))
            return false;
    }
    // Appended only after the last cloth, so a failure leaves out as it was.
    out->insert(out->end(), full.b.begin(), full.b.end());
    return true;
}
