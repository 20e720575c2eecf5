/*
 * Simplifies an indexed triangle mesh by collapsing edges onto one of their two ends, so the
 * result indexes the caller's vertices and no new ones are made. The constructor turns triangle
 * planes, open borders, seams and texture coordinates into sums held per vertex, and Cost prices
 * an edge from the sums of its ends. Run takes the cheapest edge from a min-heap, moves the weld
 * groups of both ends together and reprices the edges around the kept vertices. Emit then writes
 * the triangles still alive. The two entry points differ in what stops Run: a cost limit or a
 * number of collapses.
 */
#include "engine/services/meshreduce/meshreduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/rtl/rtlassert.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmatrix.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t EDGE_BOUNDARY = 0x2;
constexpr uint32_t EDGE_SEAM = 0x4;

// The fast square root for the values the costs give (0 stays 0).
float FastSqrt(float x) {
    // Negative arguments, which rounding can produce, and NaN give 0; infinity is returned
    // unchanged, so MathFastSqrt gets only finite positive input.
    return x > 0 && std::isfinite(x) ? MathFastSqrt(x) : (x > 0 ? x : 0.0f);
}

// A sum of weighted squared distances to planes, kept as the ten distinct products of the plane
// coefficients. Adding two of these gives the error against both sets of planes. The scale raises
// the error but not w, so a scaled plane costs more without counting as more area.
struct Quadric {
    float c[10] = {};  // aa ab ac ad bb bc bd cc cd dd
    float w = 0;

    void AddPlane(const float p[4], float weight, float scale) {
        const float a = p[0], b = p[1], cc = p[2], d = p[3];
        const float v[10] = {a * a, a * b, a * cc, a * d, b * b, b * cc, b * d, cc * cc, cc * d, d * d};
        for (int i = 0; i < 10; ++i)
            c[i] += weight * scale * v[i];
        w += weight;
    }
    void Add(const Quadric& q) {
        for (int i = 0; i < 10; ++i)
            c[i] += q.c[i];
        w += q.w;
    }
    float Error(const Coord3f& p) const {
        float x = p.x, y = p.y, z = p.z;
        return std::fabs(x * x * c[0] + 2 * x * y * c[1] + 2 * x * z * c[2] + 2 * x * c[3] + y * y * c[4] +
                         2 * y * z * c[5] + 2 * y * c[6] + z * z * c[7] + 2 * z * c[8] + c[9]);
    }
};

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The moments are the weight sum, the weighted u and v sums and the weighted sum of u * u + v * v.
// A locked vertex may be the kept end of a collapse but is never the one moved away.
struct Vertex {
    Coord3f pos;
    float uv[2] = {0, 0};
    float moments[4] = {0, 0, 0, 0};
    Quadric q;
    bool locked = false;
    bool alive = true;
    uint32_t group = MESHREDUCE_NONE;
    std::vector<uint32_t> triangles;  // input triangles that use it (may hold stale entries)
};

// The collapse field names the end that goes, and heapPos is the slot in m_heap, or -1 while the
// edge is outside it. Records are never erased from m_edges, so an index stays valid after the
// edge has left the table.
struct Edge {
    uint32_t a, b;  // first and second end
    uint32_t flags = 0;
    float cost = 0;
    uint32_t collapse = 0;
    int32_t heapPos = -1;
};

class Reducer {
public:
    Reducer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount, const uint16_t* indices,
            uint32_t pinnedCount, const uint16_t* pinned, const MeshReduceAdjacency* adjacency, float boundaryWeight,
            float seamWeight);
    // Collapses while the cheapest edge costs below limit and fewer than
    // maxCollapses were made.
    void Run(float limit, uint64_t maxCollapses);
    void Emit(std::vector<uint16_t>* out) const;

private:
    // The same key for both directions, smaller index in the high half: (7, 3) and (3, 7) both
    // give 0x00030007. This needs indices below 65,536, which the 16-bit input ensures.
    static uint32_t Key(uint32_t a, uint32_t b) { return a < b ? (a << 16) | b : (b << 16) | a; }
    uint32_t FindOrCreateEdge(uint32_t a, uint32_t b);
    bool TriangleHas(uint32_t t, uint32_t v) const {
        return m_alive[t] && (m_tri[3 * t] == v || m_tri[3 * t + 1] == v || m_tri[3 * t + 2] == v);
    }
    void Compact(uint32_t v);
    float TexArea(uint32_t a, uint32_t b, uint32_t c) const;
    bool MoveAllowed(uint32_t r, uint32_t k);
    void Cost(Edge& e);
    void Collapse(uint32_t r, uint32_t k);
    void Recost(uint32_t v);
    std::vector<uint32_t> GroupOf(uint32_t v) const;

    void HeapPush(uint32_t e);
    void HeapRemove(uint32_t e);
    void HeapUp(uint32_t pos);
    void HeapDown(uint32_t pos);
    // Every placement in the heap goes through here or HeapPush followed by HeapUp, which keeps
    // heapPos in step with m_heap.
    void HeapSet(uint32_t pos, uint32_t e) {
        m_heap[pos] = e;
        m_edges[e].heapPos = (int32_t)pos;
    }

    bool m_texture;
    float m_boundaryWeight, m_seamWeight;
    std::vector<Vertex> m_v;
    std::vector<uint32_t> m_tri;
    std::vector<bool> m_alive;
    std::vector<std::vector<uint32_t>> m_groups;
    std::vector<Edge> m_edges;
    std::unordered_map<uint32_t, uint32_t> m_edgeTable;
    std::vector<uint32_t> m_heap;
};

Reducer::Reducer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                 const uint16_t* indices, uint32_t pinnedCount, const uint16_t* pinned,
                 const MeshReduceAdjacency* adjacency, float boundaryWeight, float seamWeight)
    : m_texture((fvf & GR_FVF_TEXCOORD0) != 0), m_boundaryWeight(boundaryWeight), m_seamWeight(seamWeight) {
    uint32_t stride = GrFvfGetStride(fvf);
    ASSERT(stride >= 12);
    ASSERT(indexCount % 3 == 0);
    ASSERT(adjacency->adjacent.size() == indexCount && adjacency->weldedAdjacent.size() == indexCount);
    // The stride of the format with bits 8 to 15 cleared serves as the byte offset of the texture
    // coordinates within a vertex.
    uint32_t uvOffset = GrFvfGetStride(fvf & 0xFFFF00FF);
    const uint8_t* bytes = (const uint8_t*)vertices;
    m_v.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        memcpy(&m_v[i].pos, bytes + (size_t)i * stride, 12);
        if (m_texture)
            memcpy(m_v[i].uv, bytes + (size_t)i * stride + uvOffset, 8);
    }
    const std::vector<uint16_t>& shared = adjacency->sharedGroups;
    // The list is a run of counts, each followed by that many vertex indices: 2, 5, 9, 3, 1, 4, 7
    // gives the groups {5, 9} and {1, 4, 7}. A vertex joins only the first group that names it,
    // and indices out of range are dropped.
    for (size_t at = 0; at < shared.size();) {
        uint32_t n = shared[at++];
        std::vector<uint32_t> members;
        for (uint32_t k = 0; k < n && at < shared.size(); ++k, ++at)
            if (shared[at] < vertexCount && m_v[shared[at]].group == MESHREDUCE_NONE) {
                m_v[shared[at]].group = (uint32_t)m_groups.size();
                members.push_back(shared[at]);
            }
        m_groups.push_back(std::move(members));
    }

    uint32_t triangles = indexCount / 3;
    m_tri.assign(indices, indices + indexCount);
    m_alive.assign(triangles, true);
    std::vector<float> areas(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t c[3] = {m_tri[3 * t], m_tri[3 * t + 1], m_tri[3 * t + 2]};
        for (uint32_t k = 0; k < 3; ++k) {
            ASSERT(c[k] < vertexCount);
            uint32_t e = FindOrCreateEdge(c[k], c[(k + 1) % 3]);
            uint32_t adj = adjacency->adjacent[3 * t + k], welded = adjacency->weldedAdjacent[3 * t + k];
            // No neighbour even after welding means an open border. A neighbour that differs
            // between the two tables means the triangles meet only through welded vertices, a
            // seam. Flags gather on the shared edge record, so one side is enough to set them.
            if (welded == MESHREDUCE_NONE)
                m_edges[e].flags |= EDGE_BOUNDARY;
            if (adj != welded)
                m_edges[e].flags |= EDGE_SEAM;
        }
        // A triangle that repeats a corner is still listed once per vertex.
        for (uint32_t k = 0; k < 3; ++k)
            if (std::find(m_v[c[k]].triangles.begin(), m_v[c[k]].triangles.end(), t) == m_v[c[k]].triangles.end())
                m_v[c[k]].triangles.push_back(t);
        const Coord3f &p0 = m_v[c[0]].pos, &p1 = m_v[c[1]].pos, &p2 = m_v[c[2]].pos;
        Coord3f n = Cross(Sub(p1, p0), Sub(p2, p0));
        float area = 0.5f * std::sqrt(Dot(n, n));
        areas[t] = area;
        float plane[4];
        GrPlaneFromPoints(plane, &p0, &p1, &p2);
        for (uint32_t k = 0; k < 3; ++k)
            m_v[c[k]].q.AddPlane(plane, area, 1.0f);
    }
    // Taken before the border planes are added, while q.w is still the plain area of the vertex's
    // triangles. Later the border weights would distort the texture average.
    if (m_texture)
        for (Vertex& v : m_v) {
            float s = v.q.w;
            v.moments[0] = s;
            v.moments[1] = s * v.uv[0];
            v.moments[2] = s * v.uv[1];
            v.moments[3] = s * (v.uv[0] * v.uv[0] + v.uv[1] * v.uv[1]);
        }
    // Adds a plane through each border or seam edge, perpendicular to its triangle, so that
    // sliding along the edge is free and leaving it is dear. With area 0.5 and scale 100, a point
    // 0.1 off the plane adds 0.5 * 100 * 0.01 = 0.5 to the error, while w grows by only 0.5.
    for (Edge& e : m_edges) {
        if (!(e.flags & (EDGE_BOUNDARY | EDGE_SEAM)))
            continue;
        float scale = ((e.flags & EDGE_BOUNDARY) ? m_boundaryWeight : 0.0f) + ((e.flags & EDGE_SEAM) ? m_seamWeight : 0.0f);
        for (uint32_t t : m_v[e.a].triangles) {
            if (!TriangleHas(t, e.b))
                continue;
            const Coord3f &p0 = m_v[m_tri[3 * t]].pos, &p1 = m_v[m_tri[3 * t + 1]].pos, &p2 = m_v[m_tri[3 * t + 2]].pos;
            Coord3f n = Cross(Sub(p1, p0), Sub(p2, p0));
            float len2 = Dot(n, n);
            // A triangle without area has no normal to build the plane from; the negated test also
            // skips NaN.
            if (!(len2 > 0))
                continue;
            float inv = MathFastRSqrt(len2);
            n = {n.x * inv, n.y * inv, n.z * inv};
            Coord3f edge = Sub(m_v[e.b].pos, m_v[e.a].pos);
            Coord3f c = Cross(n, edge);
            MathNormalize3(&c);
            float plane[4] = {c.x, c.y, c.z, -Dot(c, m_v[e.a].pos)};
            Quadric q;
            q.AddPlane(plane, areas[t], scale);
            m_v[e.a].q.Add(q);
            m_v[e.b].q.Add(q);
        }
    }
    // Welded vertices are one point of the surface, so each member gets the sum of the whole
    // group. This must follow the border planes, or a member would miss those of its twins.
    for (const std::vector<uint32_t>& g : m_groups) {
        Quadric q;
        float m[4] = {0, 0, 0, 0};
        for (uint32_t v : g) {
            q.Add(m_v[v].q);
            for (int k = 0; k < 4; ++k)
                m[k] += m_v[v].moments[k];
        }
        for (uint32_t v : g) {
            m_v[v].q = q;
            memcpy(m_v[v].moments, m, sizeof(m));
        }
    }
    for (uint32_t i = 0; i < pinnedCount; ++i)
        if (pinned[i] < vertexCount)
            m_v[pinned[i]].locked = true;
}

uint32_t Reducer::FindOrCreateEdge(uint32_t a, uint32_t b) {
    // The emplace inserts only if the key is new, with the index the record is about to take. An
    // index is returned because push_back may move the records.
    auto [it, created] = m_edgeTable.emplace(Key(a, b), (uint32_t)m_edges.size());
    if (created) {
        Edge e{};
        e.a = a;
        e.b = b;
        e.heapPos = -1;
        m_edges.push_back(e);
    }
    return it->second;
}

// Triangle lists are cleaned on demand: a dead triangle, or one whose corner has moved to another
// vertex, fails TriangleHas and is dropped.
void Reducer::Compact(uint32_t v) {
    std::vector<uint32_t>& list = m_v[v].triangles;
    list.erase(std::remove_if(list.begin(), list.end(), [&](uint32_t t) { return !TriangleHas(t, v); }), list.end());
}

float Reducer::TexArea(uint32_t a, uint32_t b, uint32_t c) const {
    if (!m_texture)
        return 0;
    const float* p = m_v[a].uv;
    const float* q = m_v[b].uv;
    const float* r = m_v[c].uv;
    return std::fabs(0.5f * ((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])));
}

// Tries the move of r onto k on the triangles around r without changing them. It refuses if a
// surviving triangle shrinks to nothing or turns over, or if too much texture area is lost.
bool Reducer::MoveAllowed(uint32_t r, uint32_t k) {
    Compact(r);
    std::unordered_set<uint64_t> faces;
    float oldSize = 0, oldTex = 0, newTex = 0;
    for (uint32_t t : m_v[r].triangles) {
        uint32_t c[3] = {m_tri[3 * t], m_tri[3 * t + 1], m_tri[3 * t + 2]};
        uint32_t s[3] = {c[0], c[1], c[2]};
        std::sort(s, s + 3);
        // Sorted corners make triangles on the same three vertices equal whatever their winding,
        // so a face drawn from both sides is measured once.
        if (!faces.insert(((uint64_t)s[0] << 32) | ((uint64_t)s[1] << 16) | s[2]).second)
            continue;
        Coord3f n = Cross(Sub(m_v[c[1]].pos, m_v[c[0]].pos), Sub(m_v[c[2]].pos, m_v[c[0]].pos));
        oldSize += FastSqrt(Dot(n, n));
        oldTex += TexArea(c[0], c[1], c[2]);
        for (uint32_t& x : c)
            if (x == r)
                x = k;
        // This triangle contains k and vanishes in the collapse. Its texture area stays in oldTex
        // but adds nothing to newTex.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        Coord3f n2 = Cross(Sub(m_v[c[1]].pos, m_v[c[0]].pos), Sub(m_v[c[2]].pos, m_v[c[0]].pos));
        float l2 = FastSqrt(Dot(n2, n2));
        // The normals are not of unit length, so the dot product falls below the threshold for a
        // face that turns over and also for a very small one.
        if ((l2 < 0.001f && oldSize >= 0.001f) || Dot(n, n2) < 0.001f)
            return false;
        newTex += TexArea(c[0], c[1], c[2]);
    }
    // At least 60 percent of the texture area must remain: 1.0 before and 0.55 after is refused.
    // Without texture coordinates both sums are 0 and the test passes.
    return !(newTex < 0.6f * oldTex);
}

std::vector<uint32_t> Reducer::GroupOf(uint32_t v) const {
    if (m_v[v].group == MESHREDUCE_NONE)
        return {v};
    std::vector<uint32_t> members;
    for (uint32_t m : m_groups[m_v[v].group])
        if (m_v[m].alive)
            members.push_back(m);
    return members;
}

// Prices both directions of the edge, stores the cheaper one and the end it removes, then looks at
// the triangles around that end for reasons to forbid the collapse or make it dearer.
void Reducer::Cost(Edge& e) {
    const Vertex& a = m_v[e.a];
    const Vertex& b = m_v[e.b];
    Quadric q = a.q;
    q.Add(b.q);
    float W = q.w;
    float A[4];
    for (int k = 0; k < 4; ++k)
        A[k] = a.moments[k] + b.moments[k];
    float S = A[0];
    auto geometric = [&](const Vertex& moved, const Vertex& onto) {
        if (moved.locked)
            return INF;
        // The error divided by W is a mean squared distance. For one plane of area 2 and a target
        // 3 away, the error is 18, 18 / 2 = 9 and the root is about 3. The result is 2 * 3 = 6,
        // which the division by S + W below turns back into 3 when S is 0.
        return W > 0 ? W * FastSqrt(q.Error(onto.pos) / W) : 0.0f;
    };
    auto texture = [&](const Vertex& onto) {
        if (!m_texture || !(S > 0))
            return 0.0f;
        float u = onto.uv[0], v = onto.uv[1];
        // Expands the weighted squared UV distances to onto from the moments alone. Weights of 1
        // at u = 0 and u = 1, moved to u = 1 with v = 0, give 2 - 2 + 1 = 1, and over S = 2 the
        // mean is 0.5.
        float m = FastSqrt((S * (u * u + v * v) - 2 * (u * A[1] + v * A[2]) + A[3]) / S);
        double d = (double)S * m * (double)std::sqrt(2.0f) / (double)(2.0f * 3.14159265358979323846f);
        return S * FastSqrt((float)d);
    };
    float eab = geometric(a, b), eba = geometric(b, a);
    float cab = S + W > 0 ? (texture(b) + eab) / (S + W) : eab;
    float cba = S + W > 0 ? (texture(a) + eba) / (S + W) : eba;
    uint32_t r, k;
    // On a tie the edge's first end is kept. If both ends are locked, both costs are infinite and
    // the early return below leaves the edge unusable.
    if (cba <= cab) {
        e.cost = cba;
        r = e.b;
        k = e.a;
    } else {
        e.cost = cab;
        r = e.a;
        k = e.b;
    }
    e.collapse = r;
    if (e.cost == INF)
        return;
    // A pinned vertex must keep a triangle: the collapse may not take the
    // last ones it has.
    Compact(r);
    for (uint32_t t : m_v[r].triangles) {
        if (!TriangleHas(t, k))
            continue;
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t x = m_tri[3 * t + c];
            if (x == r || x == k || !m_v[x].locked)
                continue;
            // Here x is neither r nor k, so this does not disturb the list of r that the outer
            // loop is walking.
            Compact(x);
            bool keeps = false;
            for (uint32_t u : m_v[x].triangles)
                keeps = keeps || !(TriangleHas(u, r) && TriangleHas(u, k));
            if (!keeps) {
                e.cost = INF;
                return;
            }
        }
    }
    bool allowed = MoveAllowed(r, k);
    for (uint32_t m : GroupOf(r))
        if (allowed && m != r)
            allowed = MoveAllowed(m, k);
    // A refused move is only made four times dearer, not forbidden, so it can still happen once
    // nothing cheaper is left. The twins of r are tried against k as well, since they move along
    // with it.
    if (!allowed)
        e.cost *= 4;
}

void Reducer::HeapUp(uint32_t pos) {
    uint32_t e = m_heap[pos];
    while (pos > 0) {
        uint32_t parent = (pos - 1) / 2;
        if (!(m_edges[m_heap[parent]].cost > m_edges[e].cost))
            break;
        HeapSet(pos, m_heap[parent]);
        pos = parent;
    }
    HeapSet(pos, e);
}

void Reducer::HeapDown(uint32_t pos) {
    uint32_t e = m_heap[pos];
    uint32_t n = (uint32_t)m_heap.size();
    for (;;) {
        uint32_t child = 2 * pos + 1;
        if (child >= n)
            break;
        if (child + 1 < n && m_edges[m_heap[child + 1]].cost < m_edges[m_heap[child]].cost)
            ++child;
        if (!(m_edges[m_heap[child]].cost < m_edges[e].cost))
            break;
        HeapSet(pos, m_heap[child]);
        pos = child;
    }
    HeapSet(pos, e);
}

void Reducer::HeapPush(uint32_t e) {
    m_heap.push_back(e);
    HeapUp((uint32_t)m_heap.size() - 1);
}

void Reducer::HeapRemove(uint32_t e) {
    int32_t pos = m_edges[e].heapPos;
    if (pos < 0)
        return;
    m_edges[e].heapPos = -1;
    uint32_t last = m_heap.back();
    m_heap.pop_back();
    // If the removed entry was the last one, there is no hole to fill. Otherwise the former last
    // entry takes the slot and may belong higher or lower, so it is sifted both ways from wherever
    // it stands.
    if ((uint32_t)pos < m_heap.size()) {
        HeapSet((uint32_t)pos, last);
        HeapUp((uint32_t)pos);
        HeapDown((uint32_t)m_edges[last].heapPos);
    }
}

// Moves every corner of r onto k and merges r's sums into k.
void Reducer::Collapse(uint32_t r, uint32_t k) {
    // r and k must differ. Dropping stale entries first ensures that only triangles r really uses
    // are killed or handed to k.
    Compact(r);
    for (uint32_t t : m_v[r].triangles)
        if (TriangleHas(t, k))
            m_alive[t] = false;
    std::vector<uint32_t> neighbours;
    for (uint32_t t : m_v[r].triangles) {
        if (!m_alive[t])
            continue;
        for (uint32_t c = 0; c < 3; ++c)
            if (m_tri[3 * t + c] == r)
                m_tri[3 * t + c] = k;
        m_v[k].triangles.push_back(t);
    }
    // Edges of r go; their other ends now join k.
    for (uint32_t t : m_v[r].triangles)
        for (uint32_t c = 0; c < 3; ++c)
            neighbours.push_back(m_tri[3 * t + c]);
    // Triangles killed above are included, because their edges to r must go too. A neighbour seen
    // twice is no longer in the table the second time. An edge left in the heap here could later
    // be picked for a vertex that is gone.
    for (uint32_t x : neighbours) {
        auto found = m_edgeTable.find(Key(r, x));
        if (x != r && found != m_edgeTable.end()) {
            HeapRemove(found->second);
            m_edgeTable.erase(found);
        }
    }
    // Catches the edge between r and k when no triangle of r led to it.
    auto self = m_edgeTable.find(Key(r, k));
    if (self != m_edgeTable.end()) {
        HeapRemove(self->second);
        m_edgeTable.erase(self);
    }
    m_v[r].triangles.clear();
    m_v[r].alive = false;
    // The kept vertex goes on answering for the planes and texture coordinates of all it has
    // absorbed, so error builds up over successive collapses.
    m_v[k].q.Add(m_v[r].q);
    for (int i = 0; i < 4; ++i)
        m_v[k].moments[i] += m_v[r].moments[i];
}

void Reducer::Recost(uint32_t v) {
    Compact(v);
    std::vector<uint32_t> around;
    for (uint32_t t : m_v[v].triangles)
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t x = m_tri[3 * t + c];
            if (x != v && std::find(around.begin(), around.end(), x) == around.end())
                around.push_back(x);
        }
    for (uint32_t x : around) {
        // Edges the collapse has just brought to v do not exist yet and are made here; they have
        // no heap slot and are pushed. The others are already in the heap and are moved.
        uint32_t e = FindOrCreateEdge(v, x);
        Cost(m_edges[e]);
        if (m_edges[e].heapPos < 0) {
            HeapPush(e);
        } else {
            // The new cost can be lower or higher than the old one. HeapUp may change the slot, so
            // heapPos is read again for HeapDown.
            HeapUp((uint32_t)m_edges[e].heapPos);
            HeapDown((uint32_t)m_edges[e].heapPos);
        }
    }
}

void Reducer::Run(float limit, uint64_t maxCollapses) {
    for (uint32_t e = 0; e < m_edges.size(); ++e)
        Cost(m_edges[e]);
    for (uint32_t e = 0; e < m_edges.size(); ++e)
        HeapPush(e);
    uint64_t collapses = 0;
    while (!m_heap.empty() && collapses < maxCollapses) {
        uint32_t top = m_heap[0];
        // This reference holds only until Recost, which may add edges and move the records; r and
        // k are copied out for that reason.
        Edge& edge = m_edges[top];
        // The heap's top is the cheapest edge, so once it reaches the limit no other edge can
        // qualify. A cost equal to the limit already stops the run.
        if (!(edge.cost < limit) || edge.cost == INF)
            break;
        HeapRemove(top);
        uint32_t r = edge.collapse, k = r == edge.a ? edge.b : edge.a;
        // An edge whose triangles have all gone joins nothing any more.
        bool used = false;
        if (m_v[r].alive && m_v[k].alive)
            for (uint32_t t : m_v[r].triangles)
                used = used || TriangleHas(t, k);
        if (!used) {
            m_edgeTable.erase(Key(r, k));
            continue;
        }
        // Twin edges join the two ends' weld groups; the dearest of them
        // prices the whole collapse.
        std::vector<std::pair<uint32_t, uint32_t>> twins;
        float dearest = edge.cost;
        for (uint32_t rm : GroupOf(r))
            for (uint32_t km : GroupOf(k)) {
                auto it = m_edgeTable.find(Key(rm, km));
                if (it == m_edgeTable.end() || rm == km)
                    continue;
                twins.emplace_back(rm, km);
                if (it->second != top)
                    dearest = std::max(dearest, m_edges[it->second].cost);
            }
        // Puts the edge back at the price of its dearest twin, so that cheaper edges go first.
        // With a cost of 1 and a twin at 5 it returns at 5, and when it comes up again with the
        // twin unchanged it passes.
        if (dearest > edge.cost) {
            edge.cost = dearest;
            HeapPush(top);
            continue;
        }
        std::vector<uint32_t> keptGroup = GroupOf(k);
        std::vector<uint32_t> movedGroup = GroupOf(r);
        // One vertex can appear in several pairs, but after its first collapse it is no longer
        // alive and the remaining pairs skip it.
        for (const auto& [rm, km] : twins)
            if (m_v[rm].alive && m_v[km].alive && !m_v[rm].locked)
                Collapse(rm, km);
        // Moves r itself if none of the pairs did.
        if (m_v[r].alive && !m_v[r].locked)
            Collapse(r, k);
        for (uint32_t m : movedGroup) {
            if (!m_v[m].alive || m_v[m].locked)
                continue;
            // Members of the moved group without an edge to the kept group go to the kept vertex
            // nearest in texture space: from u = 0.2, u = 0 (0.04) beats u = 0.9 (0.49). On a tie
            // k wins, so without texture coordinates a live k is chosen.
            uint32_t best = k;
            float bestDist = INF;
            for (uint32_t c : keptGroup) {
                if (!m_v[c].alive)
                    continue;
                float du = m_v[c].uv[0] - m_v[m].uv[0], dv = m_v[c].uv[1] - m_v[m].uv[1];
                float d = du * du + dv * dv;
                if (d < bestDist || (c == k && d <= bestDist)) {
                    bestDist = d;
                    best = c;
                }
            }
            Collapse(m, best);
        }
        for (uint32_t c : keptGroup)
            if (m_v[c].alive)
                Recost(c);
        // A whole group moving counts as one collapse, however many of its vertices went.
        ++collapses;
    }
}

void Reducer::Emit(std::vector<uint16_t>* out) const {
    // Appends in input order without clearing out first. The indices came from 16-bit input and
    // collapses only reuse them, so the narrowing loses nothing.
    for (uint32_t t = 0; t < m_alive.size(); ++t)
        if (m_alive[t])
            for (uint32_t c = 0; c < 3; ++c)
                out->push_back((uint16_t)m_tri[3 * t + c]);
}

}  // namespace

void MeshReduceToCost(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                      const uint16_t* indices, uint32_t pinnedCount, const uint16_t* pinned,
                      const MeshReduceAdjacency* adjacency, float costLimit, float boundaryWeight, float seamWeight,
                      std::vector<uint16_t>* out) {
    Reducer reducer(vertexFormat, vertexCount, vertices, indexCount, indices, pinnedCount, pinned, adjacency,
                    boundaryWeight, seamWeight);
    // With no cap on the number of collapses, only the cost limit or a lack of usable edges ends
    // the run.
    reducer.Run(costLimit, UINT64_MAX);
    reducer.Emit(out);
}

void MeshReduceByCollapses(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t pinnedCount, const uint16_t* pinned,
                           const MeshReduceAdjacency* adjacency, uint32_t targetTriangles, float boundaryWeight,
                           float seamWeight, std::vector<uint16_t>* out) {
    Reducer reducer(vertexFormat, vertexCount, vertices, indexCount, indices, pinnedCount, pinned, adjacency,
                    boundaryWeight, seamWeight);
    // A collapse inside the surface takes two triangles: from 100 down to 60 makes 20 collapses.
    // One on an open border takes a single triangle, so the result can stay above the target.
    uint32_t collapses = ((indexCount / 3) - targetTriangles) / 2;
    reducer.Run(INF, collapses);
    reducer.Emit(out);
}
