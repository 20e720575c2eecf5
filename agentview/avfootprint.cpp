/*
 * Lays textured footprints on the terrain and keeps a coarse grid of trail marks. FootprintAdd
 * filters a step, has FootprintBuild cut the print along the ground's cell lines and diagonals,
 * and passes it to Store, which appends it to a region's buffers or overwrites the oldest prints
 * there. FootprintRender puts the models of the regions around the eye into the draw list and
 * moves those regions to the end of the eviction order. All of this shares one State, so
 * FootprintStartup must run before FootprintAdd or TrailMark has any effect, and FootprintShutdown
 * ends both.
 */
#include "agentview/avfootprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <list>
#include <unordered_map>

#include "agentview/avseq.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapquery.h"

namespace {

// One over the square root of two: it makes the diagonal planes' normals unit length, so Distance
// is in world units for them too.
constexpr float kDiagonal = 0.70710677f;
// A vertex this close to a plane counts as lying on it and goes to both parts, which avoids sliver
// pieces and needless new vertices.
constexpr float kOnPlane = 1e-8f;
// Squared distance: a foot less than 3 units from the last one leaves no print.
constexpr float kMinStep2 = 9.0f;
constexpr uint32_t kShaderMetric = 19;
// Of the three bits masked, 0x800000 and 0x8000 must be set and 0x200 clear for the shader mode.
constexpr uint32_t kShaderBits = 0x808200, kShaderWant = 0x808000;
constexpr uint32_t kShaderTexture = 191423, kPlainTexture = 87548;
constexpr uint32_t kTextureFlags = GR_TEXTURE_FULL_DETAIL;
constexpr uint32_t kTexOp = GR_TEXOP_MODULATE_2X, kLayerFlags = 384, kMaterialFlags = 64, kSortOrder = 4;
constexpr uint32_t kRenderLayer = 2;
// The print multiplies the ground by twice its colour: mid grey keeps the
// ground, and this a little below it darkens it slightly brownish.
constexpr uint32_t kStandInColor = 0xFF6C6660;
constexpr uint32_t kPlainFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t kShaderFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORD0;
// Lines of one axis a print may cross: beyond them it needs more vertices
// than a region holds whatever its shape.
constexpr int64_t kMaxCellSpan = 2 * FOOTPRINT_REGION_VERTICES;
// Caps the trail at 16777216 cells, which at two bytes each is 32 MiB.
constexpr uint32_t kTrailMaxCells = 1u << 24;
// Checked before a position is divided into region cells and cast to int32_t, where a huge or NaN
// value would have no defined result.
constexpr float kMaxCoordinate = 1e9f;

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Points with a*x + b*y + c*z + d above zero are in front. The planes made here all have c = 0, so
// cuts depend on x and y alone and the height of a vertex never matters to them.
struct Plane {
    float a, b, c, d;
};

using Polygon = std::vector<uint32_t>;

// The shared work of one print.
struct Builder {
    std::vector<FootprintVertex>* vertices;
    const FootprintAltitude* altitude;
    // Set once the vertex count reaches FOOTPRINT_REGION_VERTICES; FootprintBuild then stops
    // cutting and refuses the print.
    bool full = false;

    float Distance(const Plane& p, uint32_t i) const {
        const FootprintVertex& v = (*vertices)[i];
        return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
    }

    // Position and texture coordinates are interpolated at fraction f from i to j, but the height
    // is asked of the ground anew, so the print bends with the terrain. Up is negative z here, as
    // the fallback normal in FootprintAdd shows, so subtracting 1 lifts the vertex just above the
    // ground.
    uint32_t Between(uint32_t i, uint32_t j, float f) {
        const FootprintVertex a = (*vertices)[i], b = (*vertices)[j];
        FootprintVertex v;
        v.x = a.x + (b.x - a.x) * f;
        v.y = a.y + (b.y - a.y) * f;
        v.u = a.u + (b.u - a.u) * f;
        v.v = a.v + (b.v - a.v) * f;
        v.z = (*altitude)(v.x, v.y) - 1.0f;
        vertices->push_back(v);
        if (vertices->size() >= FOOTPRINT_REGION_VERTICES)
            full = true;
        return (uint32_t)vertices->size() - 1;
    }

    // True when the plane cut the polygon into both parts.
    bool Cut(const Polygon& poly, const Plane& plane, Polygon* front, Polygon* back) {
        const size_t n = poly.size();
        std::vector<float> t(n);
        bool anyFront = false, anyBack = false;
        for (size_t i = 0; i < n; ++i) {
            t[i] = Distance(plane, poly[i]);
            anyFront |= t[i] > kOnPlane;
            anyBack |= t[i] < -kOnPlane;
        }
        // A polygon on one side, or only touching the plane, stays whole, and front and back keep
        // their old contents.
        if (!anyFront || !anyBack)
            return false;
        front->clear();
        back->clear();
        auto side = [](float d) { return d > kOnPlane ? 1 : d < -kOnPlane ? -1 : 0; };
        for (size_t i = 0; i < n; ++i) {
            const int s = side(t[i]);
            if (s >= 0)
                front->push_back(poly[i]);
            if (s <= 0)
                back->push_back(poly[i]);
            const size_t j = (i + 1) % n;
            const int sj = side(t[j]);
            // A new vertex is needed only where an edge runs strictly from one side to the other.
            // With distances 2 and -6 the fraction is 2 / (2 + 6) = 0.25, so the division never
            // meets zero.
            if (s != 0 && sj != 0 && sj != s) {
                const uint32_t v = Between(poly[i], poly[j], t[i] / (t[i] - t[j]));
                front->push_back(v);
                back->push_back(v);
            }
        }
        return true;
    }
};

// Writes the polygon as a fan around its first vertex, which works because cutting a convex quad
// by planes leaves convex pieces. Five corners give the triangles 0 1 2, 0 2 3 and 0 3 4.
void Emit(const Polygon& poly, uint32_t indexBase, std::vector<uint16_t>* indices) {
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
        indices->push_back((uint16_t)(poly[0] + indexBase));
        indices->push_back((uint16_t)(poly[i] + indexBase));
        indices->push_back((uint16_t)(poly[i + 1] + indexBase));
    }
}

// The vertical plane through grid point (k, y0) along which x and y rise together: at x = k and y
// = y0, counted in cells, the terms cancel to zero.
Plane DiagonalPlane(int64_t y0, int64_t k) {
    return {-kDiagonal, kDiagonal, 0.0f, -(kDiagonal * FOOTPRINT_CELL * (float)(y0 - k))};
}

// One square of ground with its own vertex set and model. Vertices are appended until a print no
// longer fits; from then on the buffer is a ring, and vertexCount stays fixed as its length.
struct Region {
    int32_t cellX = 0, cellY = 0;
    HGrDynaset set = nullptr;
    HGrModel model = nullptr;
    std::deque<std::pair<uint32_t, uint32_t>> prints;  // {index count, vertex count}
    // Slots given up by dropped prints and not yet reused; they start at ringCursor.
    uint32_t freeVertices = 0;
    // Starts empty and only grows: dropping a print does not shrink the range.
    float minZ = INFINITY, maxZ = -INFINITY;
    uint32_t vertexCount = 0;
    uint32_t ringCursor = 0;
    // Once a print went round the ring, every later one does: one appended
    // after the ring's end would be overwritten before older prints.
    bool ringing = false;
    // What the vertex set and the index list hold, kept for rewriting them.
    std::vector<FootprintVertex> vertices;
    std::vector<uint16_t> indices;
};

// The casts through uint32_t keep a negative y from spilling into the upper half: (1, -1) gives
// 0x00000001FFFFFFFF.
uint64_t Key(int32_t x, int32_t y) {
    return (uint64_t)(uint32_t)x << 32 | (uint32_t)y;
}

struct State {
    HGrMaterial material = nullptr;
    bool materialTried = false;
    bool started = false;
    bool shaderMode = false;
    // Infinity makes the first step's distance infinite, so it passes the minimum step test.
    Coord3f last = {INFINITY, INFINITY, INFINITY};
    std::list<Region> regions;  // least recently used first
    // List iterators survive splicing and the removal of other regions, so only an evicted
    // region's entry has to be erased.
    std::unordered_map<uint64_t, std::list<Region>::iterator> byKey;
    // Scratch space for the print being built, reused by the next FootprintAdd.
    FootprintPrint print;
    MathRect rect = {0, 0, 0, 0};
    // Row by row; 0 is an unmarked cell, otherwise TRAIL_MARK with the mark's place inside the
    // cell in the low twelve bits.
    std::vector<uint16_t> trail;
    uint32_t trailWidth = 0, trailHeight = 0;
};

State& S() {
    static State s;
    return s;
}

// Replaceable ground queries: each one left unset falls back to the loaded map in the helpers
// below.
FootprintGround& Ground() {
    static FootprintGround g;
    return g;
}

bool GroundRect(MathRect* rect) {
    if (Ground().rect)
        return Ground().rect(rect);
    MapGetRect(rect);
    return true;
}

float GroundAltitude(float x, float y) {
    if (Ground().altitude)
        return Ground().altitude(x, y);
    return MapGetAltitude({x, y, 0, 0}, 0.0f);
}

uint32_t GroundSurface(const MapPos& pos) {
    return Ground().surface ? Ground().surface(pos) : MapQuerySurfaceFlags(pos);
}

bool GroundNormal(float x, float y, Coord3f* n) {
    if (Ground().normal)
        return Ground().normal(x, y, n);
    float altitude = 0;
    return MapQueryAltitude({x, y, 0, 0}, 0.0f, &altitude, n) != 0;
}

// Null only when no texture or no material could be made. FootprintAdd does not try again before
// the next FootprintStartup, so prints then stay off for the whole map.
HGrMaterial MakeMaterial(bool shader) {
    char16_t name[3];
    FileIdToName(shader ? kShaderTexture : kPlainTexture, name);
    HGrTexture texture = ArchiveHasFileName(nullptr, name) ? GrTextureCreateFromFile(name, kTextureFlags) : nullptr;
    // Without the archive's print a faint dark one stands in, as a trodden
    // spot would look.
    if (!texture) {
        LogMsg(LOG_WARNING, "Footprints: texture %u missing", shader ? kShaderTexture : kPlainTexture);
        texture = GrTextureCreateSolidEx(kStandInColor, kTextureFlags);
        if (!texture)
            return nullptr;
    }
    // The lit program's inputs ride in the vertices; the ground's own
    // material draws the print either way.
    HGrMaterial m = GrMaterialCreate(1, &texture, &kTexOp, &kLayerFlags, nullptr, nullptr, kMaterialFlags, kSortOrder);
    // Ends this function's own hold on the texture, whether or not the material was made.
    HandleClose(texture);
    return m;
}

void DestroyRegion(Region& r) {
    HandleCloseSafe(r.model);
    HandleCloseSafe(r.set);
    r.model = nullptr;
    r.set = nullptr;
}

// Returns the region of a cell, making room by evicting the front of the list when
// FOOTPRINT_REGION_MAX is reached. Finding a region does not move it in the list; only
// FootprintRender does that. The pointer holds until the region is evicted or FootprintShutdown
// runs.
Region* FindOrCreateRegion(int32_t cx, int32_t cy) {
    State& s = S();
    auto found = s.byKey.find(Key(cx, cy));
    if (found != s.byKey.end())
        return &*found->second;
    if (s.regions.size() >= FOOTPRINT_REGION_MAX) {
        Region& old = s.regions.front();
        // The key entry has to go while the region still exists, since its key is read from it.
        s.byKey.erase(Key(old.cellX, old.cellY));
        DestroyRegion(old);
        s.regions.pop_front();
    }
    Region r;
    r.cellX = cx;
    r.cellY = cy;
    if (s.material) {
        r.set = GrDynasetCreate(s.shaderMode ? kShaderFvf : kPlainFvf, 0);
        HGrGeometry geometry = (HGrGeometry)r.set;
        r.model = GrModelCreate(1, &geometry, &s.material, nullptr, nullptr);
        if (r.model) {
            // Vertices are stored in world coordinates, so the model's transform is set under an
            // identity world matrix; push and pop leave the caller's matrix as it was.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(r.model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            GrModelSetLayer(r.model, kRenderLayer);
        }
    }
    s.regions.push_back(std::move(r));
    auto it = std::prev(s.regions.end());
    s.byKey[Key(cx, cy)] = it;
    return &*it;
}

// The byte layout must match both the vertex format given to GrDynasetCreate and the stride in
// Upload. Plain is 12 bytes of position and 8 of texture coordinates, 20 in all; the shader layout
// puts 36 bytes of normal, tangent and binormal between them, 56 in all.
void WriteVertex(uint8_t* out, const FootprintVertex& v, bool shader, const Coord3f& n, const FootprintPrint& p) {
    const float plain[3] = {v.x, v.y, v.z};
    std::memcpy(out, plain, 12);
    if (!shader) {
        std::memcpy(out + 12, &v.u, 4);
        std::memcpy(out + 16, &v.v, 4);
        return;
    }
    const float frame[9] = {n.x, n.y, n.z, p.tangent.x, p.tangent.y, p.tangent.z, p.binormal.x, p.binormal.y,
                            p.binormal.z};
    std::memcpy(out + 12, frame, 36);
    std::memcpy(out + 48, &v.u, 4);
    std::memcpy(out + 52, &v.v, 4);
}

// The region's whole vertex set and index list as they now stand.
void Upload(Region& r, const Coord3f& n, const FootprintPrint& p, uint32_t firstNew, const uint32_t* slots,
            uint32_t count) {
    if (!r.set)
        return;
    const bool shader = S().shaderMode;
    const uint32_t stride = shader ? 56 : 20;
    auto* out = static_cast<uint8_t*>(GrDynasetLockVertices(r.set, r.vertexCount));
    if (out) {
        for (uint32_t i = 0; i < count; ++i) {
            // Without a slot list the print is one run from firstNew; in the ring it may wrap, so
            // each slot is named.
            const uint32_t slot = slots ? slots[i] : firstNew + i;
            WriteVertex(out + (size_t)slot * stride, r.vertices[slot], shader, n, p);
        }
        const Coord3f lo = {(float)r.cellX * FOOTPRINT_REGION_SIZE, (float)r.cellY * FOOTPRINT_REGION_SIZE, r.minZ};
        const Coord3f hi = {lo.x + FOOTPRINT_REGION_SIZE, lo.y + FOOTPRINT_REGION_SIZE, r.maxZ};
        GrDynasetUnlockVertices(r.set, &lo, &hi);
    }
    GrDynasetSetIndices(r.set, (uint32_t)r.indices.size(), r.indices.data());
}

// The print's indices must have been built with the region's current vertexCount as their base.
// Appending can then take them unchanged, while the ring path subtracts that base and maps them to
// slots.
void Store(Region& r, const Coord3f& n, const FootprintPrint& p) {
    const uint32_t count = (uint32_t)p.vertices.size(), m = (uint32_t)p.indices.size();
    if (!r.ringing && r.vertexCount + count <= FOOTPRINT_REGION_VERTICES) {
        const uint32_t first = r.vertexCount;
        r.vertices.insert(r.vertices.end(), p.vertices.begin(), p.vertices.end());
        r.indices.insert(r.indices.end(), p.indices.begin(), p.indices.end());
        r.vertexCount += count;
        r.prints.push_back({m, count});
        Upload(r, n, p, first, nullptr, count);
        return;
    }
    // A full ring: the oldest prints give up their room. A print that would
    // need the whole ring was refused before.
    if (r.ringCursor >= r.vertexCount || count >= r.vertexCount) {
        LogMsg(LOG_ERROR, "Footprints: print of %u vertices does not fit a ring of %u", count, r.vertexCount);
        return;
    }
    r.ringing = true;
    uint32_t dropped = 0;
    // Whole prints are dropped, oldest first, and the surplus is kept for the next one: with 1
    // slot free and 6 needed, two prints of 4 are dropped, making 9 free and leaving 3.
    while (r.freeVertices < count && !r.prints.empty()) {
        r.freeVertices += r.prints.front().second;
        dropped += r.prints.front().first;
        r.prints.pop_front();
    }
    const uint32_t base = r.vertexCount;
    std::vector<uint32_t> slots(count);
    for (uint32_t i = 0; i < count; ++i) {
        // With a ring of 100 and the cursor at 98, a print of four vertices takes slots 98, 99, 0
        // and 1, and its third vertex is drawn from slot 0.
        slots[i] = r.ringCursor;
        r.vertices[r.ringCursor] = p.vertices[i];
        r.ringCursor = (r.ringCursor + 1) % r.vertexCount;
    }
    // The index list is in the same order as prints, so the dropped prints' indices are exactly
    // its front.
    r.indices.erase(r.indices.begin(), r.indices.begin() + std::min<size_t>(dropped, r.indices.size()));
    for (uint16_t index : p.indices)
        r.indices.push_back((uint16_t)slots[index - base]);
    r.freeVertices -= count;
    r.prints.push_back({m, count});
    Upload(r, n, p, 0, slots.data(), count);
}

bool InRect(const MathRect& rect, float x0, float x1, float y0, float y1) {
    return x0 >= rect.x0 && x1 <= rect.x1 && y0 >= rect.y0 && y1 <= rect.y1;
}

}  // namespace

// Gives the factor for the print's tangents and which half of the texture it uses. The two modes
// do not agree: code 48 gives factor 4 and half 1 with the shader, but factor 1 and half 0 without
// it. Codes from 52 up get factor 1 and half 0 in shader mode.
FootprintSurface FootprintSurfaceOf(uint32_t c, bool shaderMode) {
    static constexpr FootprintSurface kTable[13] = {{0.0f, 0},  {1.0f, 0}, {1.0f, 0}, {4.0f, 0}, {4.0f, 0},
                                                    {1.0f, 0},  {0.1f, 0}, {4.0f, 0}, {1.0f, 0}, {1.0f, 0},
                                                    {2.0f, 0},  {0.15f, 0}, {4.0f, 1}};
    if (shaderMode)
        return c / 4 < 13 ? kTable[c / 4] : FootprintSurface{1.0f, 0};
    return {1.0f, c == 24 || c == 44 || c == 48 ? 0u : 1u};
}

// Makes a quad around p, splits it wherever the terrain mesh may fold, and writes triangles whose
// indices start at indexBase. False means the print must not be used: a corner was not finite, it
// spanned too many cells, or it needed too many vertices.
bool FootprintBuild(const Coord3f& p, const Coord3f& n, const Coord3f& forward, float scale, uint32_t footCode,
                    uint32_t half, uint32_t randomBit, uint32_t indexBase, const FootprintAltitude& altitude,
                    FootprintPrint* out) {
    out->vertices.clear();
    out->indices.clear();
    // Half the width and half the length: with a unit normal and scale 1 the print is 7 wide and
    // 14 long.
    const Coord3f side = Scale(Cross(n, forward), 3.5f * scale);
    const Coord3f length = Scale(forward, 7.0f * scale);
    // Each print image covers a quarter of the texture in u and half in v. Foot code 1 with the
    // random bit set starts at 0.75 and is mirrored, so u runs from 1.0 on the left to 0.75 on the
    // right.
    const float u0 = (footCode < 2 ? 0.5f : 0.0f) + (randomBit ? 0.25f : 0.0f);
    const bool mirrored = (footCode & 1) != 0;
    const float uLeft = mirrored ? u0 + 0.25f : u0, uRight = mirrored ? u0 : u0 + 0.25f;
    // The tangent follows rising u, so it flips with a mirrored print; v rises from toe to heel,
    // hence the negated length.
    out->tangent = mirrored ? Scale(side, -1.0f) : side;
    out->binormal = Scale(length, -1.0f);
    const float vLow = half ? 0.5f : 0.0f, vHigh = half ? 1.0f : 0.5f;
    const Coord3f corners[4] = {Add(Sub(p, side), length), Add(Add(p, side), length), Sub(Add(p, side), length),
                                Sub(Sub(p, side), length)};
    const float us[4] = {uLeft, uRight, uRight, uLeft}, vs[4] = {vLow, vLow, vHigh, vHigh};
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        const Coord3f& c = corners[i];
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return false;
        out->vertices.push_back({c.x, c.y, altitude(c.x, c.y) - 1.0f, us[i], vs[i]});
        minX = std::min(minX, c.x);
        minY = std::min(minY, c.y);
        maxX = std::max(maxX, c.x);
        maxY = std::max(maxY, c.y);
    }
    // Cells touched, rounded outward: from 2.3 to 3.1 cells gives x0 = 2 and x1 = 4.
    const float fx0 = std::floor(minX / FOOTPRINT_CELL), fy0 = std::floor(minY / FOOTPRINT_CELL);
    const float fx1 = std::ceil(maxX / FOOTPRINT_CELL), fy1 = std::ceil(maxY / FOOTPRINT_CELL);
    // Must come before the casts to int64_t; the negated comparison also refuses NaN.
    if (!(fx1 - fx0 <= (float)kMaxCellSpan && fy1 - fy0 <= (float)kMaxCellSpan) || std::fabs(fx0) > 1e9f ||
        std::fabs(fy0) > 1e9f) {
        out->vertices.clear();
        return false;
    }
    const int64_t x0 = (int64_t)fx0, y0 = (int64_t)fy0, x1 = (int64_t)fx1, y1 = (int64_t)fy1;
    Builder b{&out->vertices, &altitude};
    std::vector<Polygon> polygons = {{0, 1, 2, 3}};
    // Inside a single cell only that cell's own diagonal can cross the print.
    if (x1 - x0 < 2 && y1 - y0 < 2) {
        Polygon front, back;
        if (b.Cut(polygons[0], DiagonalPlane(y0, x0), &front, &back))
            polygons = {front, back};
    } else {
        std::vector<Plane> planes;
        for (int64_t k = x0; k <= x1; ++k)
            planes.push_back({1.0f, 0.0f, 0.0f, -FOOTPRINT_CELL * (float)k});
        for (int64_t k = y0; k <= y1; ++k)
            planes.push_back({0.0f, 1.0f, 0.0f, -FOOTPRINT_CELL * (float)k});
        // Covers each diagonal that can cross the block of cells. For a block 2 wide and 1 high
        // from x0 = 0, k runs over -1, 0 and 1; the one at -1 only touches a corner and cuts
        // nothing.
        const int64_t diagonals = (x1 - x0) + (y1 - y0);
        for (int64_t i = 0, k = x0 - (y1 - y0); i < diagonals; ++i, ++k)
            planes.push_back(DiagonalPlane(y0, k));
        Polygon front, back;
        for (const Plane& plane : planes) {
            // Pieces added during this pass already lie on one side of the plane, so only the
            // earlier polygons are tested against it.
            const size_t before = polygons.size();
            for (size_t i = 0; i < before && !b.full; ++i) {
                if (b.Cut(polygons[i], plane, &front, &back)) {
                    polygons[i] = front;
                    polygons.push_back(back);
                }
            }
            if (b.full)
                break;
        }
    }
    if (b.full || out->vertices.size() >= FOOTPRINT_REGION_VERTICES) {
        out->vertices.clear();
        out->indices.clear();
        return false;
    }
    for (const Polygon& poly : polygons)
        Emit(poly, indexBase, &out->indices);
    return true;
}

// Null brings back the map's own queries. The rectangle is read only in FootprintStartup, so a new
// source for it counts from the next start; the other queries change at once.
void FootprintSetGround(const FootprintGround* ground) {
    Ground() = ground ? *ground : FootprintGround{};
}

// Expects FootprintShutdown to have run since any earlier start: regions and material are not
// released here, and their format depends on the shader mode chosen now.
void FootprintStartup() {
    State& s = S();
    s.shaderMode = GrDeviceExists() && (GrDeviceGetMetric(nullptr, kShaderMetric) & kShaderBits) == kShaderWant;
    // The texture loads with the first print: a map may be entered and left
    // before any archive is there.
    s.started = true;
    s.materialTried = false;
    s.last = {INFINITY, INFINITY, INFINITY};
    // No print fits in this empty rectangle, so FootprintAdd stays idle if the ground has none to
    // give.
    s.rect = {0, 0, 0, 0};
    s.trail.clear();
    s.trailWidth = s.trailHeight = 0;
    MathRect rect;
    if (!GroundRect(&rect))
        return;
    s.rect = rect;
    // The added cell gives the far edge a home: a side of exactly 2 cells gets 3, and so does one
    // of 2.5.
    const float w = std::floor((rect.x1 - rect.x0) / TRAIL_CELL) + 1, h = std::floor((rect.y1 - rect.y0) / TRAIL_CELL) + 1;
    // A map's rectangle comes from its file.
    if (!(w >= 1 && h >= 1 && w * h <= (float)kTrailMaxCells)) {
        LogMsg(LOG_ERROR, "Footprints: no trail over a map rectangle of %g x %g", rect.x1 - rect.x0,
               rect.y1 - rect.y0);
        // Only the trail is given up; the rectangle is already set, so prints still work.
        return;
    }
    s.trailWidth = (uint32_t)w;
    s.trailHeight = (uint32_t)h;
    s.trail.assign((size_t)s.trailWidth * s.trailHeight, 0);
}

void FootprintShutdown() {
    State& s = S();
    s.trail.clear();
    s.trail.shrink_to_fit();
    s.trailWidth = s.trailHeight = 0;
    for (Region& r : s.regions)
        DestroyRegion(r);
    s.regions.clear();
    s.byKey.clear();
    s.print = {};
    HandleCloseSafe(s.material);
    s.material = nullptr;
    s.started = false;
}

// Turns one foot contact into a print, or silently does nothing when a condition fails. The ground
// position supplies plane, surface and normal, while foot is the centre of the print.
void FootprintAdd(const MapPos& ground, const Coord3f& foot, const float facing[2], float scale, uint32_t footCode) {
    State& s = S();
    const float r = 7.0f * scale;
    if (s.started && !s.materialTried) {
        s.materialTried = true;
        s.material = MakeMaterial(s.shaderMode);
    }
    // The map's rectangle comes from its file: a position beyond any map's
    // reach would give no region key.
    if (!s.material || !(r > 0) || !std::isfinite(r) ||
        !InRect(s.rect, foot.x - r, foot.x + r, foot.y - r, foot.y + r) || !std::isfinite(foot.z) ||
        !(std::fabs(foot.x) <= kMaxCoordinate && std::fabs(foot.y) <= kMaxCoordinate))
        return;
    const float dx = foot.x - s.last.x, dy = foot.y - s.last.y, dz = foot.z - s.last.z;
    if (dx * dx + dy * dy + dz * dz < kMinStep2)
        return;
    // Recorded before the plane and surface checks, so a step that leaves no print still counts
    // for the next distance test. There is one such position for all callers.
    s.last = foot;
    if (ground.plane != 0)
        return;
    const uint32_t c = GroundSurface(ground);
    // These surface codes take no prints.
    if (c == 8 || c == 12 || c == 28 || c == 40)
        return;
    const FootprintSurface surface = FootprintSurfaceOf(c, s.shaderMode);
    const int32_t cx = (int32_t)std::floor(foot.x / FOOTPRINT_REGION_SIZE);
    const int32_t cy = (int32_t)std::floor(foot.y / FOOTPRINT_REGION_SIZE);
    Region* region = FindOrCreateRegion(cx, cy);
    Coord3f n = {0, 0, -1};
    if (!GroundNormal(ground.x, ground.y, &n) || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        n = {0, 0, -1};
    const Coord3f g = {std::isfinite(facing[0]) ? facing[0] : 1.0f, std::isfinite(facing[1]) ? facing[1] : 0.0f, 0};
    // Projects the facing onto the ground plane, so the print follows the slope. With the normal
    // (0, 0, -1) and facing (1, 0, 0) the inner product is (0, 1, 0) and the result (1, 0, 0)
    // again.
    Coord3f f = Cross(n, Cross(g, n));
    const float f2 = f.x * f.x + f.y * f.y + f.z * f.z;
    // A facing along the normal has no direction on the ground.
    if (!(f2 > 1e-12f) || !std::isfinite(f2))
        return;
    f = Scale(f, MathFastRSqrt(f2));
    // The region's vertexCount as index base is what Store relies on, so nothing may be added to
    // the region between the two calls.
    if (!FootprintBuild(foot, n, f, scale, footCode & 3, surface.half, RandomGet() & 1, region->vertexCount,
                        GroundAltitude, &s.print)) {
        LogMsg(LOG_WARNING, "Footprints: print of scale %g at %g, %g skipped", scale, foot.x, foot.y);
        return;
    }
    if (s.print.vertices.empty())
        return;
    // Only the shader layout carries the tangent frame, so the factor matters in that mode alone;
    // it must be applied before Store writes the vertices.
    if (s.shaderMode) {
        s.print.tangent = Scale(s.print.tangent, surface.factor);
        s.print.binormal = Scale(s.print.binormal, surface.factor);
    }
    region->minZ = std::min(region->minZ, foot.z - 7.0f);
    region->maxZ = std::max(region->maxZ, foot.z + 7.0f);
    // The frame culls by this box: a raised foot or a steep slope must not
    // leave the print's own ground outside it.
    for (const FootprintVertex& v : s.print.vertices) {
        region->minZ = std::min(region->minZ, v.z);
        region->maxZ = std::max(region->maxZ, v.z);
    }
    Store(*region, n, s.print);
}

// Appends the models of the three by three regions around the eye. The handles are pushed as they
// are and stay owned by their regions.
void FootprintRender(const Coord3f& eye, std::vector<HGrModel>* drawList) {
    State& s = S();
    if (!(std::fabs(eye.x) <= kMaxCoordinate && std::fabs(eye.y) <= kMaxCoordinate))
        return;
    const int32_t ex = (int32_t)std::floor(eye.x / FOOTPRINT_REGION_SIZE);
    const int32_t ey = (int32_t)std::floor(eye.y / FOOTPRINT_REGION_SIZE);
    for (int32_t y = ey - 1; y <= ey + 1; ++y) {
        for (int32_t x = ex - 1; x <= ex + 1; ++x) {
            auto found = s.byKey.find(Key(x, y));
            if (found == s.byKey.end())
                continue;
            if (found->second->model)
                drawList->push_back(found->second->model);
            // Moves the region to the end of the eviction order; splicing keeps the iterator in
            // byKey valid.
            s.regions.splice(s.regions.end(), s.regions, found->second);
        }
    }
}

// Records a visited point unless its cell is already marked or another mark lies within TRAIL_CELL
// of it, so the marks stay spread out. The first mark in a cell is kept until the grid is cleared.
void TrailMark(float x, float y) {
    State& s = S();
    if (s.trail.empty() || !(x >= s.rect.x0 && x <= s.rect.x1 && y >= s.rect.y0 && y <= s.rect.y1))
        return;
    const float fx = (x - s.rect.x0) / TRAIL_CELL, fy = (y - s.rect.y0) / TRAIL_CELL;
    const int64_t cx = (int64_t)std::floor(fx), cy = (int64_t)std::floor(fy);
    if (cx < 0 || cy < 0 || cx >= s.trailWidth || cy >= s.trailHeight)
        return;
    uint16_t& cell = s.trail[(size_t)cy * s.trailWidth + (size_t)cx];
    if (cell)
        return;
    // The place within the cell in steps of 1/63: halfway gives 31. The cap at 62 holds if
    // rounding brings the fraction up to 1.
    const uint32_t sx = std::min(62u, (uint32_t)std::floor((fx - (float)cx) * 63.0f));
    const uint32_t sy = std::min(62u, (uint32_t)std::floor((fy - (float)cy) * 63.0f));
    // A mark closer than one cell length can only be in this cell or a neighbouring one, so the
    // block of three by three, clipped at the grid's edge, is enough.
    for (int64_t ny = std::max<int64_t>(0, cy - 1); ny <= std::min<int64_t>(s.trailHeight - 1, cy + 1); ++ny) {
        for (int64_t nx = std::max<int64_t>(0, cx - 1); nx <= std::min<int64_t>(s.trailWidth - 1, cx + 1); ++nx) {
            const uint16_t mark = s.trail[(size_t)ny * s.trailWidth + (size_t)nx];
            if (!mark)
                continue;
            const float mx = s.rect.x0 + ((float)nx + (float)(mark & 63) / 63.0f) * TRAIL_CELL;
            const float my = s.rect.y0 + ((float)ny + (float)((mark >> 6) & 63) / 63.0f) * TRAIL_CELL;
            if ((mx - x) * (mx - x) + (my - y) * (my - y) < TRAIL_CELL * TRAIL_CELL)
                return;
        }
    }
    // TRAIL_MARK keeps the cell nonzero even for a mark at its very corner, where both offsets are
    // 0. Offsets 31 and 2 add 2 * 64 + 31 = 159 to it.
    cell = (uint16_t)(TRAIL_MARK | sy << 6 | sx);
}

// The grid is row by row, width times height cells; null with both sizes 0 when there is no trail.
// The pointer holds only until the next FootprintStartup or FootprintShutdown.
const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height) {
    State& s = S();
    if (width)
        *width = s.trailWidth;
    if (height)
        *height = s.trailHeight;
    return s.trail.empty() ? nullptr : s.trail.data();
}

uint32_t FootprintRegionCount() {
    return (uint32_t)S().regions.size();
}

// Looking a region up this way leaves its place in the eviction order alone.
bool FootprintGetRegion(int32_t cellX, int32_t cellY, FootprintRegionState* out) {
    auto found = S().byKey.find(Key(cellX, cellY));
    if (found == S().byKey.end())
        return false;
    const Region& r = *found->second;
    *out = {(uint32_t)r.prints.size(), r.vertexCount, (uint32_t)r.indices.size(), r.freeVertices, r.ringCursor,
            r.minZ, r.maxZ, r.vertices, r.indices, r.model};
    return true;
}

// The first cell returned is the next to be evicted.
std::vector<std::pair<int32_t, int32_t>> FootprintRegionOrder() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const Region& r : S().regions)
        out.push_back({r.cellX, r.cellY});
    return out;
}

bool FootprintShaderMode() {
    return S().shaderMode;
}
