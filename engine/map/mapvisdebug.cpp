// The visibility map's debug picture.
#include "engine/map/mapvisdebug.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/terrain/trn.h"

namespace {

// Also the switch for drawing: both render functions do nothing while this is null. The quad's
// material is made with this handle, so the model must not outlive a change of texture.
HGrTexture g_texture = nullptr;
HGrTexture g_yellow = nullptr;
// Made on first use and kept between frames; only the vertices and indices are written anew at
// each draw.
HGrDynaset g_quadSet = nullptr, g_lineSet = nullptr;
HGrModel g_quadModel = nullptr, g_lineModel = nullptr;

constexpr uint32_t QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t LINE_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr float BOUND = 90000.0f;
// Depths along each pixel's ray, as a share of near to far: the lines lie
// just in front of the picture, both just behind the near plane, in front
// of the world.
constexpr float QUAD_DEPTH = 1.0f / 4096.0f;
constexpr float LINE_DEPTH = 1.0f / 8192.0f;
constexpr float LINE_HALF_WIDTH = 0.004f;  // device units
constexpr uint16_t LINE_COLOR = 0xFFE0;  // yellow, RGB565
const Coord3f BOUND_MIN = {-BOUND, -BOUND, -BOUND}, BOUND_MAX = {BOUND, BOUND, BOUND};

struct QuadVertex {
    Coord3f p;
    float u, v;
};
struct LineVertex {
    Coord3f p;
    float u, v;
};

// The world point seen at device (x, y), `share` of the way from the near
// to the far plane.
Coord3f OnScreen(float x, float y, float share) {
    // The share is linear in world distance along the ray, not in depth buffer values. On the view
    // axis with near at 10 and far at 8202, a share of 1/8192 lies 1 unit behind the near plane.
    Coord3f n, f;
    GrTransformUnprojectPoint(&n, x, y, 0);
    GrTransformUnprojectPoint(&f, x, y, 1);
    return {n.x + (f.x - n.x) * share, n.y + (f.y - n.y) * share, n.z + (f.z - n.z) * share};
}

HGrModel MakeModel(HGrDynaset set, HGrTexture texture, uint32_t texFlags) {
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
    if (!material)
        return nullptr;
    HGrGeometry geometry = (HGrGeometry)set;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    if (model) {
        // The vertices are already world points, so the model gets an identity transform. Push and
        // pop keep the caller's world matrix as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    return model;
}

// Clips the segment (a, b) in picture coordinates to the picture.
bool ClipToPicture(float a[2], float b[2]) {
    // The picture is the unit square. Each of its four sides narrows the part t0..t1 of the
    // segment that lies inside; t0 > t1 means nothing is left. From (-0.5, 0.5) to (0.5, 0.5), the
    // left side raises t0 to 0.5 and the segment becomes (0, 0.5) to (0.5, 0.5).
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b[0] - a[0], b[1] - a[1]};
    for (int axis = 0; axis < 2; ++axis) {
        const float p[2] = {-d[axis], d[axis]}, q[2] = {a[axis], 1.0f - a[axis]};
        for (int side = 0; side < 2; ++side) {
            // The segment runs parallel to this side: it is either wholly outside it, or the side
            // sets no limit. This also keeps the division below from a zero divisor.
            if (p[side] == 0.0f) {
                if (q[side] < 0.0f)
                    return false;
                continue;
            }
            const float t = q[side] / p[side];
            if (p[side] < 0.0f)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (t0 > t1)
        return false;
    // Both ends are computed from the old start, which the loop overwrites.
    const float a0[2] = {a[0], a[1]};
    for (int axis = 0; axis < 2; ++axis) {
        a[axis] = a0[axis] + d[axis] * t0;
        b[axis] = a0[axis] + d[axis] * t1;
    }
    return true;
}

// Bits run from the lowest up: x = 37 is bit 5 of the row's second word.
bool Bit(const uint32_t* plane, uint32_t wordsPerRow, uint32_t x, uint32_t y) {
    return (plane[y * wordsPerRow + x / 32] >> (x & 31)) & 1;
}

// The current map's terrain: tile ids and heights of its samples.
bool TerrainSample(void* user, int32_t column, int32_t row, uint32_t* tile, float* z) {
    const TerrainInstance* t = static_cast<const TerrainInstance*>(user);
    const TerrainMapMgr& m = t->mapMgr;
    // The window's origin may lie off the map, so negative columns and rows do arrive here. They
    // must be refused before the casts to unsigned.
    if (column < 0 || row < 0 || (uint32_t)column >= m.dims.x || (uint32_t)row >= m.dims.y || !m.tileIds.pages.Count() ||
        !m.heights.pages.Count())
        return false;
    *tile = m.tileIds.At((uint32_t)column, (uint32_t)row);
    *z = m.heights.At((uint32_t)column, (uint32_t)row);
    return true;
}

}  // namespace

// White (31, 63, 31) becomes (15, 31, 15), and (7, 15, 7) when hidden twice. The results stay
// below 16, 32 and 16, so the parts can be packed without masks.
uint16_t MapVisDebugHide(uint16_t color) {
    const uint32_t r = color >> 11, g = (color >> 5) & 63, b = color & 31;
    const uint32_t red = (g + 4 * r + 2 * b) / 16, green = (g + r + b) / 4, blue = (g + 2 * r + 4 * b) / 16;
    return (uint16_t)(red << 11 | green << 5 | blue);
}

void MapVisDebugImage(const MapVisDebugSource& source, const MapVisWindow& window, float referenceZ,
                      const uint32_t* level0, const uint32_t* level4, uint16_t* out) {
    const uint32_t words0 = MapVisLevelWords(0), words4 = MapVisLevelWords(4);
    for (uint32_t j = 0; j < MAP_VIS_DEBUG_SIDE; ++j)
        for (uint32_t i = 0; i < MAP_VIS_DEBUG_SIDE; ++i) {
            uint16_t color = MAP_VIS_DEBUG_NONE;
            uint32_t tile = 0;
            float z = 0.0f;
            if (source.sample(source.user, window.originX + 2 * (int32_t)i, window.originY + 2 * (int32_t)j, &tile,
                              &z)) {
                // Written as a negated "less than" so that a reference height that is not a
                // number, as before the first cast, shows the sampled ground in the low colour.
                if (!(z < referenceZ))
                    color = MAP_VIS_DEBUG_LOW;
                // A tile the colour table does not hold keeps the fill.
                else if (tile < source.colorCount)
                    color = source.tileColors[tile];
            }
            if (level0 && !Bit(level0, words0, i, j))
                color = MapVisDebugHide(color);
            // One bit of level 4 stands for 16 x 16 cells: cell 37 reads column 2. A null plane
            // darkens nothing.
            if (level4 && !Bit(level4, words4, i >> 4, j >> 4))
                color = MapVisDebugHide(color);
            out[j * MAP_VIS_DEBUG_SIDE + i] = color;
        }
}

bool MapVisDebugCurrentImage(uint16_t* out) {
    MapInstance* map = MapCurrent();
    TerrainInstance* terrain = map ? map->terrain : nullptr;
    if (!terrain)
        return false;
    uint32_t colorCount = 0;
    const uint16_t* colors = TerrainGetTileColors(map->terrain, &colorCount);
    // Without a colour table the count is forced to 0, so no tile is looked up through the null
    // pointer.
    const MapVisDebugSource source = {TerrainSample, terrain, colors, colors ? colorCount : 0};
    MapVisDebugImage(source, MapVisGetWindow(), MapVisGetReferenceZ(), MapVisGetLevelData(0, 0, nullptr),
                     MapVisGetLevelData(0, 4, nullptr), out);
    return true;
}

HGrTexture MapVisDebugBuild() {
    // Comes before the preference test, so switching the picture off also drops the old one. It
    // must take the models too, as the quad's material was made with the old texture.
    MapVisDebugRelease();
    if (MapPrefGet(MAP_PREF_VIS_DEBUG) != 1)
        return nullptr;
    std::vector<uint16_t> image(MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE);
    if (!MapVisDebugCurrentImage(image.data()))
        return nullptr;
    const void* levels[1] = {image.data()};
    const Coord2u dims = {MAP_VIS_DEBUG_SIDE, MAP_VIS_DEBUG_SIDE};
    g_texture = GrTextureCreate(levels, MAP_VIS_DEBUG_FORMAT, &dims, 1, 0);
    return g_texture;
}

// The side is 512 samples, and v grows from the map's top edge downwards. With x0 = 0 and originX
// = 100, x = 34176 is sample 356, so u = (356 - 100) / 512 = 0.5. Points off the picture give
// values outside 0..1, which the overlay clips.
void MapVisDebugTexcoord(float x, float y, float* u, float* v) {
    const MapInstance* map = MapCurrent();
    const MapVisWindow& w = MapVisGetWindow();
    const float x0 = map ? map->params.x0 : 0.0f, y1 = map ? map->params.y1 : 0.0f;
    const float side = 2.0f * MAP_VIS_DEBUG_SIDE;
    *u = ((x - x0) / MAP_VIS_SAMPLE_UNITS - (float)w.originX) / side;
    *v = ((y1 - y) / MAP_VIS_SAMPLE_UNITS - (float)w.originY) / side;
}

void MapVisDebugFrustumEdges(Coord3f out[12][2]) {
    static const float CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Coord3f p[8];
    for (uint32_t i = 0; i < 8; ++i)
        GrTransformUnprojectPoint(&p[i], CORNERS[i & 3][0], CORNERS[i & 3][1], i >> 2);
    // Edges 0..3 ring the near plane, 4..7 the far plane, and 8..11 join the two. The mask closes
    // each ring by leading corner 3 back to corner 0.
    for (uint32_t i = 0; i < 4; ++i) {
        out[i][0] = p[i];
        out[i][1] = p[(i + 1) & 3];
        out[4 + i][0] = p[4 + i];
        out[4 + i][1] = p[4 + ((i + 1) & 3)];
        out[8 + i][0] = p[i];
        out[8 + i][1] = p[4 + i];
    }
}

void MapVisDebugRender(std::vector<HGrModel>* models) {
    if (!g_texture || !GrDeviceExists())
        return;
    if (!g_quadSet)
        g_quadSet = GrDynasetCreate(QUAD_FVF, 0);
    if (!g_quadModel && g_quadSet)
        g_quadModel = MakeModel(g_quadSet, g_texture, 0);
    if (!g_quadModel)
        return;
    // The corners are fixed on the screen but stored as world points, so they are worked out again
    // at each call from the current view. The upper edge, r[3], takes v = 0 because the picture's
    // first row is the top of the window.
    const float* r = MAP_VIS_DEBUG_RECT;
    QuadVertex* v = (QuadVertex*)GrDynasetLockVertices(g_quadSet, 4);
    v[0] = {OnScreen(r[0], r[3], QUAD_DEPTH), 0.0f, 0.0f};
    v[1] = {OnScreen(r[2], r[3], QUAD_DEPTH), 1.0f, 0.0f};
    v[2] = {OnScreen(r[2], r[1], QUAD_DEPTH), 1.0f, 1.0f};
    v[3] = {OnScreen(r[0], r[1], QUAD_DEPTH), 0.0f, 1.0f};
    GrDynasetUnlockVertices(g_quadSet, &BOUND_MIN, &BOUND_MAX);
    static const uint16_t INDICES[6] = {0, 1, 2, 0, 2, 3};
    GrDynasetSetIndices(g_quadSet, 6, INDICES);
    models->push_back(g_quadModel);
}

void MapVisDebugRenderOverlay(std::vector<HGrModel>* models) {
    if (!g_texture || !GrDeviceExists())
        return;
    if (!g_yellow) {
        uint16_t texels[16];
        std::fill(std::begin(texels), std::end(texels), LINE_COLOR);
        const void* levels[1] = {texels};
        const Coord2u dims = {4, 4};
        g_yellow = GrTextureCreate(levels, GR_FMT_RGB_565, &dims, 1, 0);
    }
    if (!g_lineSet)
        g_lineSet = GrDynasetCreate(LINE_FVF, 0);
    if (!g_lineModel && g_lineSet && g_yellow)
        g_lineModel = MakeModel(g_lineSet, g_yellow, 0);
    if (!g_lineModel)
        return;
    Coord3f edges[12][2];
    MapVisDebugFrustumEdges(edges);
    const float* r = MAP_VIS_DEBUG_RECT;
    std::vector<LineVertex> vertices;
    std::vector<uint16_t> indices;
    for (const auto& e : edges) {
        float a[2], b[2];
        MapVisDebugTexcoord(e[0].x, e[0].y, &a[0], &a[1]);
        MapVisDebugTexcoord(e[1].x, e[1].y, &b[0], &b[1]);
        // The sum is not finite as soon as one of the four coordinates is not, so one test covers
        // them all.
        if (!std::isfinite(a[0] + a[1] + b[0] + b[1]) || !ClipToPicture(a, b))
            continue;
        // Picture to device: v grows down the screen.
        const float ax = r[0] + a[0] * (r[2] - r[0]), ay = r[3] - a[1] * (r[3] - r[1]);
        const float bx = r[0] + b[0] * (r[2] - r[0]), by = r[3] - b[1] * (r[3] - r[1]);
        // The edge is widened into a quad by a normal of 0.004 to each side, 0.008 in all. For an
        // edge with a length, ex and ey are 0 and leave its ends where they are.
        const float dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
        // An edge seen end on from above leaves a point: drawn as a dot.
        const float nx = length > 0.0f ? -dy / length * LINE_HALF_WIDTH : LINE_HALF_WIDTH;
        const float ny = length > 0.0f ? dx / length * LINE_HALF_WIDTH : 0.0f;
        const float ex = length > 0.0f ? 0.0f : LINE_HALF_WIDTH, ey = length > 0.0f ? 0.0f : LINE_HALF_WIDTH;
        // Twelve edges give at most 48 vertices, well within 16-bit indices.
        const uint16_t first = (uint16_t)vertices.size();
        vertices.push_back({OnScreen(ax + nx - ex, ay + ny - ey, LINE_DEPTH), 0.5f, 0.5f});
        vertices.push_back({OnScreen(bx + nx + ex, by + ny - ey, LINE_DEPTH), 0.5f, 0.5f});
        vertices.push_back({OnScreen(bx - nx + ex, by - ny + ey, LINE_DEPTH), 0.5f, 0.5f});
        vertices.push_back({OnScreen(ax - nx - ex, ay - ny + ey, LINE_DEPTH), 0.5f, 0.5f});
        indices.insert(indices.end(), {first, (uint16_t)(first + 1), (uint16_t)(first + 2), first,
                                       (uint16_t)(first + 2), (uint16_t)(first + 3)});
    }
    if (indices.empty())
        return;
    LineVertex* v = (LineVertex*)GrDynasetLockVertices(g_lineSet, (uint32_t)vertices.size());
    std::copy(vertices.begin(), vertices.end(), v);
    GrDynasetUnlockVertices(g_lineSet, &BOUND_MIN, &BOUND_MAX);
    GrDynasetSetIndices(g_lineSet, (uint32_t)indices.size(), indices.data());
    // Added after the map has given its list the frustum.
    GrModelSetFrustum(g_lineModel);
    models->push_back(g_lineModel);
}

void MapVisDebugRelease() {
    HandleCloseSafe(g_quadModel);
    HandleCloseSafe(g_lineModel);
    HandleCloseSafe(g_quadSet);
    HandleCloseSafe(g_lineSet);
    HandleCloseSafe(g_yellow);
    HandleCloseSafe(g_texture);
    // The render functions and the next build go by these pointers to tell what must be made
    // again, so they may not keep closed handles.
    g_texture = nullptr;
    g_yellow = nullptr;
    g_quadSet = g_lineSet = nullptr;
    g_quadModel = g_lineModel = nullptr;
}
