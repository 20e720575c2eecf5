/*
 * Works out which cells of a window around the eye the ground leaves in view, as bit planes at
 * several resolutions. MapVisCompute places the window, refills its height grid from a cache of
 * chunks when the origin moves, casts rays from the camera's cell to the border cells and folds
 * the bits into coarser levels. Heights are z, growing downward, so a smaller value is higher.
 * Everything lives in one shared state that does not remember its source, so MapVisReset has to
 * come between two maps.
 */
#include "engine/map/mapvis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "engine/map/mapvisdata.h"

namespace {

// Chunks land in the cache by their index modulo 26 on each axis, so chunk 3 and chunk 29 share a
// slot and push each other out.
constexpr int32_t CACHE_SIDE = 26;
constexpr int32_t BLOCK_CELLS = 16;  // cells of a chunk on a side
constexpr int32_t WINDOW_SAMPLES = MAP_WINDOW_CHUNKS * MAP_CHUNK_SIZE;
// As a height this is above any ground: a ray that meets it is lifted so steeply that it ends at
// the next cell.
constexpr float OFF_MAP = -FLT_MAX;
constexpr int32_t SECOND_CAST_STEPS = 10;

// a is the height a sight line must pass below for the cell to show, b the lowest ground in the
// cell, both as z. The chunk numbers tell which of the chunks sharing the slot is held.
struct CacheEntry {
    bool valid = false;
    int32_t chunkX = 0, chunkY = 0;
    float a[BLOCK_CELLS * BLOCK_CELLS];
    float b[BLOCK_CELLS * BLOCK_CELLS];
};

struct Plane {
    uint32_t words[MAP_CY][MAP_CX_DWORDS];
};

struct VisState {
    bool visDataOn = true;
    bool haveGrid = false;
    MapVisWindow window = {};
    std::vector<CacheEntry> cache = std::vector<CacheEntry>(CACHE_SIDE * CACHE_SIDE);
    std::vector<float> a = std::vector<float>(MAP_CX * MAP_CY);
    std::vector<float> b = std::vector<float>(MAP_CX * MAP_CY);
    // Smallest a on the map's part of the window, so the highest top; a sight line above it can
    // show nothing.
    float gridHeight = INFINITY;
    float minEyeZ = INFINITY;
    float reference = NAN;
    int32_t castX = -1, castY = -1;
    Plane ray[MAP_VIS_TYPES];
    std::vector<uint32_t> level[MAP_VIS_TYPES][MAP_VIS_MIP_LEVELS];
    uint8_t pairs[65536];

    VisState() {
        // For each 16-bit value, one bit per pair of neighbours, set if either is: 0x0012 has bits
        // 1 and 4, in pairs 0 and 2, and gives 0x05.
        for (uint32_t v = 0; v < 65536; ++v) {
            uint8_t half = 0;
            for (int i = 0; i < 8; ++i)
                half |= ((v >> (2 * i)) & 3) ? (uint8_t)(1 << i) : 0;
            pairs[v] = half;
        }
        for (auto& type : level) {
            for (uint32_t l = 0; l < MAP_VIS_MIP_LEVELS; ++l)
                type[l].assign((size_t)(MAP_CY >> l) * MapVisLevelWords(l), 0);
        }
    }
};

VisState& S() {
    static VisState* state = new VisState();
    return *state;
}

void SetBit(Plane& plane, int32_t x, int32_t y) {
    plane.words[y][x >> 5] |= 1u << (x & 31);
}

float Offset(const MapVisSource& source) {
    return source.visData && S().visDataOn ? source.visData->heightOffset : MAP_VIS_DEFAULT_OFFSET;
}

// The 16 x 16 cells of one terrain chunk from its 33 x 33 samples.
void BuildBlock(const MapVisSource& source, int32_t width, int32_t height, CacheEntry* entry) {
    float samples[33 * 33];
    const int32_t x0 = entry->chunkX * MAP_CHUNK_SIZE, y0 = entry->chunkY * MAP_CHUNK_SIZE;
    // Sixteen cells of two samples need 33 on a side, the last shared with the next chunk. Near
    // the map's far edge fewer may be left, as the map has width + 1 samples across.
    const int32_t w = std::min(33, width + 1 - x0), h = std::min(33, height + 1 - y0);
    float read[33 * 33];
    source.heights(source.user, x0, y0, w, h, read);
    // The map's last row and column stand in for samples past its edge.
    for (int32_t y = 0; y < 33; ++y) {
        // The cap at 0 raises ground lying below level 0 up to it.
        for (int32_t x = 0; x < 33; ++x)
            samples[y * 33 + x] = std::min(0.0f, read[std::min(y, h - 1) * w + std::min(x, w - 1)]);
    }
    const float offset = Offset(source);
    const float* vis = S().visDataOn ? MapVisDataCells(source.visData, entry->chunkX, entry->chunkY) : nullptr;
    for (int32_t cy = 0; cy < BLOCK_CELLS; ++cy) {
        for (int32_t cx = 0; cx < BLOCK_CELLS; ++cx) {
            // Cells take 3 x 3 samples and share their edges: cell 0 spans samples 0 to 2, cell 1
            // spans 2 to 4.
            float lo = INFINITY, hi = -INFINITY;
            for (int32_t dy = 0; dy < 3; ++dy) {
                for (int32_t dx = 0; dx < 3; ++dx) {
                    float z = samples[(cy * 2 + dy) * 33 + cx * 2 + dx];
                    lo = std::min(lo, z);
                    hi = std::max(hi, z);
                }
            }
            float a = lo - offset;
            if (vis && vis[cy * BLOCK_CELLS + cx] < a)
                a = vis[cy * BLOCK_CELLS + cx];
            entry->a[cy * BLOCK_CELLS + cx] = a;
            entry->b[cy * BLOCK_CELLS + cx] = hi;
        }
    }
}

void RebuildGrid(const MapVisSource& source, int32_t width, int32_t height) {
    VisState& s = S();
    const MapVisWindow& win = s.window;
    s.gridHeight = INFINITY;
    for (int32_t by = 0; by < MAP_WINDOW_CHUNKS; ++by) {
        for (int32_t bx = 0; bx < MAP_WINDOW_CHUNKS; ++bx) {
            const int32_t chunkX = win.originX / MAP_CHUNK_SIZE + bx, chunkY = win.originY / MAP_CHUNK_SIZE + by;
            const bool inside = chunkX >= 0 && chunkY >= 0 && chunkX * MAP_CHUNK_SIZE < width &&
                                chunkY * MAP_CHUNK_SIZE < height;
            CacheEntry* entry = nullptr;
            if (inside) {
                entry = &s.cache[(size_t)(chunkY % CACHE_SIDE) * CACHE_SIDE + chunkX % CACHE_SIDE];
                if (!entry->valid || entry->chunkX != chunkX || entry->chunkY != chunkY) {
                    entry->valid = true;
                    entry->chunkX = chunkX;
                    entry->chunkY = chunkY;
                    BuildBlock(source, width, height, entry);
                }
            }
            for (int32_t cy = 0; cy < BLOCK_CELLS; ++cy) {
                for (int32_t cx = 0; cx < BLOCK_CELLS; ++cx) {
                    const size_t at = (size_t)(by * BLOCK_CELLS + cy) * MAP_CX + bx * BLOCK_CELLS + cx;
                    if (!entry) {
                        s.a[at] = s.b[at] = OFF_MAP;
                        continue;
                    }
                    s.a[at] = entry->a[cy * BLOCK_CELLS + cx];
                    s.b[at] = entry->b[cy * BLOCK_CELLS + cx];
                    s.gridHeight = std::min(s.gridHeight, s.a[at]);
                }
            }
        }
    }
    s.haveGrid = true;
}

struct Ray {
    float start, stop, reference;
};

// Walks from cell (sx, sy) to (tx, ty); answers the first step that met a
// hidden cell (0: none).
int32_t Cast(const Ray& r, int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
    VisState& s = S();
    const int32_t dx = tx - sx, dy = ty - sy;
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    const int32_t major = std::max(ax, ay), minor = std::min(ax, ay);
    if (!major)
        return 0;
    const int32_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    const bool xMajor = ax >= ay;
    float step = INFINITY;
    bool reached = false;
    int32_t firstHidden = 0;
    int32_t x = sx, y = sy, error = 0;
    // The sight line is start + step * n, and step only shrinks, which lifts the line. From start
    // -150, ground b = -100 at step 2 makes step 25; at step 4 the line is at -50, so a cell with
    // a = -60 shows and one with a = -40 is hidden.
    auto visit = [&](int32_t cx, int32_t cy, int32_t n) {
        const float v = std::isinf(step) ? INFINITY : r.start + step * (float)n;
        // Here step is zero or less, so the line cannot sink again and nothing further along the
        // ray can show.
        if (!(v > r.stop))
            return false;
        const size_t at = (size_t)cy * MAP_CX + cx;
        if (v > s.a[at]) {
            SetBit(s.ray[0], cx, cy);
            if (reached)
                SetBit(s.ray[1], cx, cy);
            if (v > s.b[at])
                step = (s.b[at] - r.start) / (float)n;
        } else if (!firstHidden) {
            firstHidden = n;
        }
        // Tested after the marking, so the second plane begins with the cell after the one where
        // the line still lies at or below the reference, and stays on for the rest of the ray.
        const float now = std::isinf(step) ? INFINITY : r.start + step * (float)n;
        if (now >= r.reference)
            reached = true;
        return true;
    };
    for (int32_t n = 1; n <= major; ++n) {
        if (xMajor)
            x += stepX;
        else
            y += stepY;
        // Integer line stepping: with major 4 and minor 1 the error runs 2, 4, 6, and the side
        // step comes at n = 3, bringing it to -2.
        error += 2 * minor;
        if (error > major) {
            // A diagonal step touches the cell beside it first.
            if (!visit(x, y, n))
                break;
            if (xMajor)
                y += stepY;
            else
                x += stepX;
            error -= 2 * major;
        }
        if (!visit(x, y, n))
            break;
    }
    return firstHidden;
}

void CastAll(float eyeZ, float reference) {
    VisState& s = S();
    std::memset(s.ray, 0, sizeof(s.ray));
    const int32_t cx = s.window.cameraX, cy = s.window.cameraY;
    // Rays start 50 above the eye, so a small climb needs no new cast. With the start at -100 and
    // gridHeight at -300 they may rise to -301; with the start at -550 they end once they no
    // longer sink.
    Ray r = {eyeZ - 50.0f, std::min(eyeZ - 50.0f, s.gridHeight - 1.0f), reference};
    SetBit(s.ray[0], cx, cy);
    if (r.start >= reference)
        SetBit(s.ray[1], cx, cy);
    // The targets run once around the border, so consecutive ones are neighbours, and lastHidden
    // gives the ray after a near one a second cast too.
    bool lastHidden = false;
    auto border = [&](int32_t tx, int32_t ty, int32_t nx, int32_t ny) {
        const int32_t hidden = Cast(r, cx, cy, tx, ty);
        const bool near = hidden && hidden <= SECOND_CAST_STEPS;
        // Close to the camera a ray from the next block over sees past
        // edges that the first one grazes.
        if (near || lastHidden)
            Cast(r, cx + nx, cy + ny, tx, ty);
        lastHidden = near;
    };
    for (int32_t x = 0; x < MAP_CX; ++x)
        border(x, 0, 0, -1);
    for (int32_t y = 1; y < MAP_CY; ++y)
        border(MAP_CX - 1, y, 1, 0);
    for (int32_t x = MAP_CX - 2; x >= 0; --x)
        border(x, MAP_CY - 1, 0, 1);
    for (int32_t y = MAP_CY - 2; y >= 1; --y)
        border(0, y, -1, 0);
}

// Null columns keep whole rows; otherwise each row keeps the cells from its first column up to but
// not including its second.
void BuildLevels(const int32_t (*columns)[2]) {
    VisState& s = S();
    for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t) {
        uint32_t* level0 = s.level[t][0].data();
        for (int32_t y = 0; y < MAP_CY; ++y) {
            const int32_t first = columns ? std::max(0, columns[y][0]) : 0;
            const int32_t end = columns ? std::min(MAP_CX, columns[y][1]) : MAP_CX;
            for (uint32_t w = 0; w < MAP_CX_DWORDS; ++w) {
                // Bits [lo, hi) of this word lie in the row's columns.
                const int32_t lo = std::clamp(first - (int32_t)w * 32, 0, 32);
                const int32_t hi = std::clamp(end - (int32_t)w * 32, 0, 32);
                // Shifting a 32-bit value by 32 is undefined, hence the case for a full word.
                // Columns 35 up to 70 give word 1 bits 3 to 31 and word 2 bits 0 to 5.
                const uint32_t below = hi >= 32 ? 0xFFFFFFFFu : (1u << hi) - 1;
                const uint32_t mask = lo < hi ? below & ~((1u << lo) - 1) : 0;
                level0[y * MAP_CX_DWORDS + w] = s.ray[t].words[y][w] & mask;
            }
        }
        for (uint32_t l = 1; l < MAP_VIS_MIP_LEVELS; ++l) {
            const uint32_t fromWords = MapVisLevelWords(l - 1), words = MapVisLevelWords(l);
            const int32_t rows = MAP_CY >> l;
            const uint32_t* from = s.level[t][l - 1].data();
            uint32_t* to = s.level[t][l].data();
            for (int32_t y = 0; y < rows; ++y) {
                for (uint32_t w = 0; w < words; ++w) {
                    uint32_t out = 0;
                    for (uint32_t half = 0; half < 2; ++half) {
                        const uint32_t src = w * 2 + half;
                        if (src >= fromWords)
                            continue;
                        // Two rows are merged first, then pairs of columns, so a coarse bit is set
                        // if any of its four finer cells is.
                        const uint32_t both = from[(2 * y) * fromWords + src] | from[(2 * y + 1) * fromWords + src];
                        const uint32_t halved = s.pairs[both & 0xFFFF] | ((uint32_t)s.pairs[both >> 16] << 8);
                        out |= halved << (16 * half);
                    }
                    to[y * words + w] = out;
                }
            }
        }
    }
}

}  // namespace

MapVisWindow MapVisPlaceWindow(const MapVisSource& source, const Coord3f& eye) {
    const int32_t width = (int32_t)((source.x1 - source.x0) / MAP_VIS_SAMPLE_UNITS);
    const int32_t height = (int32_t)((source.y1 - source.y0) / MAP_VIS_SAMPLE_UNITS);
    // The eye is clamped into the map on every side (a NaN to its low edge).
    auto into = [](float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; };
    const float x = into(eye.x, source.x0, source.x1), y = into(eye.y, source.y0, source.y1);
    // The last sample column and row stay the eye's: on the far edge itself
    // its cell would lie off the map, walled in by the off-map heights.
    const int32_t column =
        std::clamp((int32_t)std::floor((x - source.x0) / MAP_VIS_SAMPLE_UNITS), 0, std::max(0, width - 1));
    const int32_t row =
        std::clamp((int32_t)std::floor((source.y1 - y) / MAP_VIS_SAMPLE_UNITS), 0, std::max(0, height - 1));
    MapVisWindow win;
    // The eye's chunk keeps the same place in the window, so the origin moves in whole chunks and
    // may be negative. With chunks of 32 samples, column 70 is 6 samples into chunk 2, so the
    // camera is 3 cells past that chunk's first.
    win.originX = (column / MAP_CHUNK_SIZE - CAMERA_CHUNK_X) * MAP_CHUNK_SIZE;
    win.originY = (row / MAP_CHUNK_SIZE - CAMERA_CHUNK_Y) * MAP_CHUNK_SIZE;
    win.x0 = std::max(0, win.originX);
    win.y0 = std::max(0, win.originY);
    win.x1 = std::min(width, win.originX + WINDOW_SAMPLES);
    win.y1 = std::min(height, win.originY + WINDOW_SAMPLES);
    // Kept one cell clear of the border, because CastAll also casts from a cell next to the
    // camera's.
    win.cameraX = std::clamp((column - win.originX) / 2, 1, MAP_CX - 2);
    win.cameraY = std::clamp((row - win.originY) / 2, 1, MAP_CY - 2);
    return win;
}

uint32_t MapVisLevelWords(uint32_t level) {
    return (uint32_t)(((MAP_CX >> level) + 31) / 32);
}

// Also needed when the source's heights change, since cached chunks are matched by position alone.
// The levels keep their bits until the next compute.
void MapVisReset() {
    VisState& s = S();
    for (CacheEntry& entry : s.cache)
        entry.valid = false;
    s.minEyeZ = INFINITY;
    s.gridHeight = INFINITY;
    s.haveGrid = false;
    s.castX = s.castY = -1;
    s.reference = NAN;
}

// The height data is worked into the cached cells, so switching it on or off has to drop them.
void MapVisToggleDebug() {
    S().visDataOn = !S().visDataOn;
    MapVisReset();
}

void MapVisFillLevels() {
    for (auto& type : S().level) {
        for (auto& plane : type)
            std::fill(plane.begin(), plane.end(), 0xFFFFFFFFu);
    }
}

const uint32_t* MapVisGetLevelData(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERT(visType < MAP_VIS_TYPES && level < MAP_VIS_MIP_LEVELS);
    const std::vector<uint32_t>& plane = S().level[visType][level];
    if (end)
        *end = plane.data() + plane.size();
    return plane.data();
}

float MapVisGetReferenceZ() {
    return S().reference;
}

const MapVisWindow& MapVisGetWindow() {
    return S().window;
}

void MapVisGetCell(int32_t x, int32_t y, float* a, float* b) {
    ASSERT(x >= 0 && y >= 0 && x < MAP_CX && y < MAP_CY);
    *a = S().a[(size_t)y * MAP_CX + x];
    *b = S().b[(size_t)y * MAP_CX + x];
}

// changed tells of a new grid or a new cast, not of new columns.
void MapVisCompute(const MapVisSource& source, const Coord3f& eye, float referenceZ, const int32_t (*columns)[2],
                   uint32_t* changed, uint32_t* referenceVisible) {
    ASSERT(source.heights);
    VisState& s = S();
    *changed = 0;
    const MapVisWindow placed = MapVisPlaceWindow(source, eye);
    const int32_t width = (int32_t)((source.x1 - source.x0) / MAP_VIS_SAMPLE_UNITS);
    const int32_t height = (int32_t)((source.y1 - source.y0) / MAP_VIS_SAMPLE_UNITS);
    const int32_t originX = placed.originX, originY = placed.originY;
    MapVisWindow& win = s.window;
    if (!s.haveGrid || originX != win.originX || originY != win.originY) {
        win = placed;
        ASSERTMSG(!(win.x0 % MAP_CHUNK_SIZE) && !(win.y0 % MAP_CHUNK_SIZE), "window alignment");
        RebuildGrid(source, width, height);
        s.minEyeZ = INFINITY;
        *changed = 1;
    }
    const int32_t cameraX = placed.cameraX, cameraY = placed.cameraY;
    ASSERTMSG(cameraX >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X && cameraX < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X,
              "CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(cameraY >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y && cameraY < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y,
              "CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    win.cameraX = cameraX;
    win.cameraY = cameraY;

    // The negated comparison makes a NaN reference cast each time. After a cast at eye z -500 the
    // rays start at -550, and eyes from there down reuse it; -551 casts again.
    if (*changed || cameraX != s.castX || cameraY != s.castY || eye.z < s.minEyeZ ||
        !(referenceZ == s.reference)) {
        s.castX = cameraX;
        s.castY = cameraY;
        s.minEyeZ = eye.z - 50.0f;
        s.reference = referenceZ;
        CastAll(eye.z, referenceZ);
        *changed = 1;
    }
    // Runs even without a new cast, as the columns may differ from the last call's; the cast's own
    // bits stay unmasked for that.
    BuildLevels(columns);
    const std::vector<uint32_t>& coarsest = s.level[1][MAP_VIS_MIP_LEVELS - 1];
    *referenceVisible = std::any_of(coarsest.begin(), coarsest.end(), [](uint32_t w) { return w != 0; });
}
