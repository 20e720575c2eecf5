// 10,000 routes on a map of 64 x 64 rooms joined by doors (a random maze with
// loops): the trapezoid search with its funnel, beside a plain 8-connected
// A* over a grid of the walls' own 32-unit blocks, and beside Detour's
// findPath and findStraightPath on a navigation mesh of the same floor (each
// room three strips, each open door a quad). The path chunk is built by the
// C++ builder at set-up.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <queue>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathint.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"

namespace {

constexpr uint32_t ROOMS = 64;
constexpr uint32_t PITCH = 5;  // blocks: one of wall, four of room
// 321 blocks: the extra one closes the east and north sides, as each room brings just its west and
// south walls.
constexpr uint32_t SIDE = ROOMS * PITCH + 1;
constexpr float BLOCK = 32.0f;
constexpr uint32_t ROUTES = 10000;
// Routes checked against the grid and Detour before any is timed.
constexpr uint32_t CHECKED = 300;
constexpr uint32_t SHORT_ROUTES = 40;
constexpr uint32_t MAX_POINTS = 1024;
// The most corners a polygon has here: the strips along a room's north and south sides have six.
constexpr int NVP = 6;

// MakeMaze fills the doors and the blocks, and the path chunk, Detour's mesh and the grid search
// all work from those, so the three searches see the same floor.
struct Rooms {
    std::vector<uint8_t> open;  // SIDE x SIDE blocks, row j is y from 32 j
    // Doors: east of room (x, y), north of room (x, y).
    std::vector<uint8_t> east, north;
    PathState* path = nullptr;
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    std::vector<std::pair<PathPoint, PathPoint>> routes;

    // Outside the map counts as closed, so Walls and the grid search can ask about a block past
    // the edge without a test of their own.
    bool Open(int i, int j) const {
        return i >= 0 && j >= 0 && i < (int)SIDE && j < (int)SIDE && open[(size_t)j * SIDE + i];
    }
};

// One sequence serves the maze first and the route ends after it, so an extra draw in MakeMaze
// changes the routes as well.
uint32_t s_seed = 20261215;
uint32_t Next() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pathrooms_bench: %s\n", what);
    std::abort();
}

// A spanning tree of the rooms (random depth-first), then a quarter of the
// other doors opened too.
void MakeMaze(Rooms* r) {
    // A door is kept once, with the lower-numbered of its two rooms: east[i] leads to room i + 1
    // and north[i] to room i + ROOMS.
    r->east.assign(ROOMS * ROOMS, 0);
    r->north.assign(ROOMS * ROOMS, 0);
    std::vector<uint8_t> seen(ROOMS * ROOMS, 0);
    std::vector<uint32_t> stack = {0};
    // A room is marked when it is pushed, so it is entered once. The tree thus opens 4,095 doors
    // for 4,096 rooms and leaves none cut off.
    seen[0] = 1;
    while (!stack.empty()) {
        uint32_t room = stack.back(), x = room % ROOMS, y = room / ROOMS;
        uint32_t next[4], n = 0;
        if (x + 1 < ROOMS && !seen[room + 1])
            next[n++] = room + 1;
        if (x > 0 && !seen[room - 1])
            next[n++] = room - 1;
        if (y + 1 < ROOMS && !seen[room + ROOMS])
            next[n++] = room + ROOMS;
        if (y > 0 && !seen[room - ROOMS])
            next[n++] = room - ROOMS;
        // A dead end: step back to the room before and try its other neighbours.
        if (!n) {
            stack.pop_back();
            continue;
        }
        uint32_t to = next[Next() % n];
        // Going from room 70 to 69 gives lo 69 and hi 70, so east[69] opens; from 70 to 134 it is
        // north[70].
        uint32_t lo = std::min(room, to), hi = std::max(room, to);
        (hi == lo + 1 ? r->east : r->north)[lo] = 1;
        seen[to] = 1;
        stack.push_back(to);
    }
    // The last column has no east door and the last row no north door, which keeps the outer wall
    // whole. A door the tree has already opened may be drawn again, with no effect.
    for (uint32_t i = 0; i < ROOMS * ROOMS; ++i) {
        if (i % ROOMS + 1 < ROOMS && Next() % 4 == 0)
            r->east[i] = 1;
        if (i / ROOMS + 1 < ROOMS && Next() % 4 == 0)
            r->north[i] = 1;
    }
    r->open.assign((size_t)SIDE * SIDE, 0);
    // Each fifth row and column, counted from 0, is wall and the rest is floor; the doors are cut
    // into the walls afterwards.
    for (uint32_t j = 0; j < SIDE; ++j)
        for (uint32_t i = 0; i < SIDE; ++i)
            r->open[(size_t)j * SIDE + i] = i % PITCH && j % PITCH;
    for (uint32_t y = 0; y < ROOMS; ++y)
        for (uint32_t x = 0; x < ROOMS; ++x) {
            uint32_t room = y * ROOMS + x;
            // Doors are two blocks wide, in the middle of the room's four: room 0 has blocks 1 to
            // 4, and its east door opens rows 2 and 3 of column 5. BuildDetour's door quads rest
            // on the same numbers.
            for (uint32_t k = 2; k <= 3; ++k) {
                if (r->east[room])
                    r->open[(size_t)(PITCH * y + k) * SIDE + PITCH * (x + 1)] = 1;
                if (r->north[room])
                    r->open[(size_t)(PITCH * (y + 1)) * SIDE + PITCH * x + k] = 1;
            }
        }
}

// The walls: every run of block edges between an open and a closed block.
std::vector<PathBuildSegment> Walls(const Rooms& r) {
    std::vector<PathBuildSegment> out;
    // Turns each segment to start at its higher end, or at its right end when level. The
    // differences are taken after the swap, so they match the turned ends: (32, 32) to (32, 160)
    // is stored from (32, 160) with a difference of (0, -128).
    auto add = [&](double x0, double y0, double x1, double y1) {
        if (y1 > y0 || (y1 == y0 && x1 > x0)) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        out.push_back({x0, y0, x1, y1, x1 - x0, y1 - y0, 0, 0xFFFF});
    };
    for (int i = 0; i <= (int)SIDE; ++i) {
        int start = -1;
        // Goes one past the last block, where edge is forced false, so a run that reaches the
        // border would still be closed and added.
        for (int j = 0; j <= (int)SIDE; ++j) {
            // An edge lies where the blocks on either side of grid line i differ. Neighbouring
            // edges join into one long segment, which keeps the wall count down.
            bool edge = j < (int)SIDE && r.Open(i - 1, j) != r.Open(i, j);
            if (edge && start < 0)
                start = j;
            if (!edge && start >= 0) {
                add(BLOCK * i, BLOCK * start, BLOCK * i, BLOCK * j);
                start = -1;
            }
        }
    }
    for (int j = 0; j <= (int)SIDE; ++j) {
        int start = -1;
        for (int i = 0; i <= (int)SIDE; ++i) {
            // The same for level walls, comparing the blocks below and above grid line j.
            bool edge = i < (int)SIDE && r.Open(i, j - 1) != r.Open(i, j);
            if (edge && start < 0)
                start = i;
            if (!edge && start >= 0) {
                add(BLOCK * start, BLOCK * j, BLOCK * i, BLOCK * j);
                start = -1;
            }
        }
    }
    return out;
}

PathState* BuildPath(const Rooms& r) {
    // The point (96, 96) lies inside room 0, whose floor runs from 32 to 160 both ways, so it is
    // on open floor whatever the maze.
    const float seedX = BLOCK * 3, seedY = BLOCK * 3;
    // 27 bytes, the exact sum of the writes below; a field added there must be added here too.
    std::vector<uint8_t> stripped(9 + 3 + 8 + 1 + 5 + 1);
    ByteWriter w(stripped.data(), stripped.size());
    w.U32(PATH_CHUNK_MAGIC);
    w.U8(PATH_CHUNK_VERSION);
    w.U32(1);
    w.U8(7);
    w.U16(1);
    w.F32(seedX);
    w.F32(seedY);
    w.U8(14);
    w.U32(0);
    w.U8(0);
    w.U8(255);
    if (!w.Ok())
        Fail("stripped chunk");
    PathBloatInputs in;
    in.segments = Walls(r);
    // The same point as in the chunk above, so both must move together.
    in.seeds = {{seedX, seedY, 0}};
    in.propTable = {0xFFFF};
    const float side = BLOCK * SIDE;
    std::vector<uint8_t> bloated;
    if (!PathBloat(stripped.data(), stripped.size(), in, {0, 0, side, side}, nullptr, &bloated))
        Fail("the path chunk does not build");
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathState* path = PathDataImport(guid, bloated.data(), bloated.size(), nullptr);
    if (!path)
        Fail("the path chunk does not import");
    std::fprintf(stderr, "pathrooms_bench: %zu walls, %u trapezoids\n", in.segments.size(),
                 PathGetTrapezoidCount(path));
    return path;
}

// Detour's mesh, in blocks (cs = 32); Detour's z is our y.
void BuildDetour(Rooms* r) {
    // Gives a corner one number however many polygons use it. The neighbour search below compares
    // numbers, not positions, so a corner entered twice would cut the mesh there.
    std::map<std::pair<int, int>, uint16_t> index;
    std::vector<uint16_t> verts;
    auto vert = [&](int x, int y) {
        auto [it, fresh] = index.try_emplace({x, y}, (uint16_t)(verts.size() / 3));
        if (fresh) {
            verts.push_back((uint16_t)x);
            verts.push_back(0);
            verts.push_back((uint16_t)y);
        }
        return it->second;
    };
    std::vector<std::vector<uint16_t>> polys;
    // The rings below run counter-clockwise with our y up; Detour's run the
    // other way round, or its funnel pulls towards the wrong side of each
    // door and the routes zigzag.
    auto poly = [&](std::initializer_list<std::pair<int, int>> ring) {
        std::vector<uint16_t> p;
        for (auto [x, y] : ring)
            p.push_back(vert(x, y));
        std::reverse(p.begin(), p.end());
        polys.push_back(p);
    };
    for (uint32_t ry = 0; ry < ROOMS; ++ry)
        for (uint32_t rx = 0; rx < ROOMS; ++rx) {
            // The room's floor runs from corner x + 1 to x + 5. It is cut at y + 2 and y + 4, the
            // ends of the east and west doors, so the middle strip's short sides match those doors
            // edge for edge.
            int x = (int)(PITCH * rx), y = (int)(PITCH * ry);
            // The corners at x + 2 and x + 4 lie on a straight side. They are there so the door
            // from the room below shares a whole edge with this strip, since neighbours are found
            // by equal edges.
            poly({{x + 1, y + 1}, {x + 2, y + 1}, {x + 4, y + 1}, {x + 5, y + 1}, {x + 5, y + 2}, {x + 1, y + 2}});
            poly({{x + 1, y + 2}, {x + 5, y + 2}, {x + 5, y + 4}, {x + 1, y + 4}});
            poly({{x + 1, y + 4}, {x + 5, y + 4}, {x + 5, y + 5}, {x + 4, y + 5}, {x + 2, y + 5}, {x + 1, y + 5}});
            // The quad fills the door's gap in the wall, one block deep: x + 6 is where the next
            // room's floor begins.
            if (r->east[ry * ROOMS + rx])
                poly({{x + 5, y + 2}, {x + 6, y + 2}, {x + 6, y + 4}, {x + 5, y + 4}});
            if (r->north[ry * ROOMS + rx])
                poly({{x + 2, y + 5}, {x + 4, y + 5}, {x + 4, y + 6}, {x + 2, y + 6}});
        }
    // Vertex numbers are 16 bits wide and 0xFFFF marks an empty slot, so it can't be a vertex.
    if (verts.size() / 3 >= 0xFFFF)
        Fail("too many vertices for one tile");
    // Neighbours by shared edges.
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint16_t>> edges;
    // Polygon numbers fit in 16 bits: 12,288 strips and at most 8,064 doors make 20,352.
    for (size_t p = 0; p < polys.size(); ++p)
        for (size_t k = 0; k < polys[p].size(); ++k) {
            // The two polygons on an edge run along it in opposite directions, so the key puts the
            // lower vertex first to make them meet.
            uint16_t a = polys[p][k], b = polys[p][(k + 1) % polys[p].size()];
            edges[{std::min(a, b), std::max(a, b)}].push_back((uint16_t)p);
        }
    // Each polygon takes 12 entries, six vertices and then the neighbour across each edge: polygon
    // 2 has its vertices from 24 and its neighbours from 30. What stays 0xFFFF is an unused corner
    // or a solid wall.
    std::vector<uint16_t> data(polys.size() * 2 * NVP, 0xFFFF);
    for (size_t p = 0; p < polys.size(); ++p)
        for (size_t k = 0; k < polys[p].size(); ++k) {
            uint16_t a = polys[p][k], b = polys[p][(k + 1) % polys[p].size()];
            data[p * 2 * NVP + k] = a;
            for (uint16_t q : edges[{std::min(a, b), std::max(a, b)}])
                if (q != p)
                    data[p * 2 * NVP + NVP + k] = q;
        }
    // Detour's default filter passes over polygons with no flag set, so each gets one.
    std::vector<uint16_t> flags(polys.size(), 1);
    std::vector<uint8_t> areas(polys.size(), 0);
    dtNavMeshCreateParams params = {};
    params.verts = verts.data();
    params.vertCount = (int)(verts.size() / 3);
    params.polys = data.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = (int)polys.size();
    params.nvp = NVP;
    params.bmin[0] = params.bmin[2] = 0.0f;
    // Vertex heights count up from here, so the floor lies at -1, within the 2 units that
    // DetourFind looks up and down from 0.
    params.bmin[1] = -1.0f;
    params.bmax[0] = params.bmax[2] = BLOCK * SIDE;
    params.bmax[1] = 1.0f;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.0f;
    params.walkableClimb = 1.0f;
    params.cs = BLOCK;
    params.ch = 1.0f;
    params.buildBvTree = true;
    unsigned char* tile = nullptr;
    int tileSize = 0;
    if (!dtCreateNavMeshData(&params, &tile, &tileSize))
        Fail("Detour does not take the mesh");
    r->nav = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA the mesh takes over the tile's memory, so it must not be freed here.
    if (dtStatusFailed(r->nav->init(tile, tileSize, DT_TILE_FREE_DATA)))
        Fail("Detour's mesh does not start");
    r->query = dtAllocNavMeshQuery();
    // The limit on search nodes, well above the 20,352 polygons there can be; a search that ran
    // out would give a partial route.
    if (dtStatusFailed(r->query->init(r->nav, 65535)))
        Fail("Detour's query does not start");
    std::fprintf(stderr, "pathrooms_bench: Detour: %zu polygons, %zu vertices\n", polys.size(), verts.size() / 3);
}

// Points are x, height, y triples, so our y is at 3 k + 2. The array takes 12 KB, and callers keep
// theirs static, off the stack.
struct DetourRoute {
    uint32_t count = 0;
    float points[MAX_POINTS * 3];
};

// Snaps both ends to the mesh, finds the corridor of polygons between them, then pulls it tight
// into corner points. The corridor buffer is shared and the query keeps its search state, so calls
// must not overlap.
bool DetourFind(const Rooms& r, const PathPoint& a, const PathPoint& b, DetourRoute* out) {
    static dtQueryFilter filter;
    static dtPolyRef corridor[4096];
    const float start[3] = {a.x, 0, a.y}, end[3] = {b.x, 0, b.y}, extents[3] = {2, 2, 2};
    dtPolyRef from = 0, to = 0;
    float snapA[3], snapB[3];
    // The polygon stays 0 when none lies within 2 units of the point, which the test below turns
    // into no route.
    r.query->findNearestPoly(start, extents, &filter, &from, snapA);
    r.query->findNearestPoly(end, extents, &filter, &to, snapB);
    int n = 0;
    if (!from || !to)
        return false;
    // A partial corridor ends short of the goal: no route.
    const dtStatus found = r.query->findPath(from, to, snapA, snapB, &filter, corridor, &n, 4096);
    if (dtStatusFailed(found) || dtStatusDetail(found, DT_PARTIAL_RESULT))
        return false;
    int count = 0;
    r.query->findStraightPath(snapA, snapB, corridor, n, out->points, nullptr, nullptr, &count, MAX_POINTS);
    out->count = (uint32_t)count;
    return count > 0;
}

// For Detour's triples. The height is left out: 3 i - 1 is the y of the point before, so for i = 1
// it takes p[3] - p[0] and p[5] - p[2].
float Length(const float* p, uint32_t count) {
    float sum = 0;
    for (uint32_t i = 1; i < count; ++i)
        sum += std::hypot(p[3 * i] - p[3 * i - 3], p[3 * i + 2] - p[3 * i - 1]);
    return sum;
}

// Declared early because TheRooms checks its routes against the grid before the definition further
// down.
float GridAStar(const Rooms& r, uint32_t from, uint32_t to, std::vector<float>& cost, std::vector<uint8_t>& closed);

// Each leg stays on open blocks (sampled every 4 units, a unit of slack at
// the corners the legs turn on).
bool LegsOnTheFloor(const Rooms& r, const float* p, uint32_t count, uint32_t stride) {
    // The stride tells the layout: 2 for x, y pairs, 3 for Detour's triples with our y in third
    // place.
    for (uint32_t i = 1; i < count; ++i) {
        float ax = p[stride * (i - 1)], ay = p[stride * (i - 1) + (stride == 3 ? 2 : 1)];
        float bx = p[stride * i], by = p[stride * i + (stride == 3 ? 2 : 1)];
        // The added one keeps samples less than 4 units apart and avoids a division by zero on a
        // leg of no length: 10 units give 3 steps, 0 units give 1.
        int steps = (int)(std::hypot(bx - ax, by - ay) / 4) + 1;
        for (int s = 0; s <= steps; ++s) {
            float x = ax + (bx - ax) * s / steps, y = ay + (by - ay) * s / steps;
            // A sample passes if any of nine spots within a unit of it is open, so a leg that just
            // touches a wall's corner isn't refused.
            bool ok = false;
            for (float dx : {-1.0f, 0.0f, 1.0f})
                for (float dy : {-1.0f, 0.0f, 1.0f})
                    ok = ok || r.Open((int)std::floor((x + dx) / BLOCK), (int)std::floor((y + dy) / BLOCK));
            if (!ok)
                return false;
        }
    }
    return true;
}

const Rooms& TheRooms() {
    static Rooms w = [] {
        Rooms out;
        // The maze comes first because both builders read its doors or blocks.
        MakeMaze(&out);
        out.path = BuildPath(out);
        BuildDetour(&out);
        auto point = [] {
            uint32_t room = Next() % (ROOMS * ROOMS);
            float x0 = BLOCK * (float)(PITCH * (room % ROOMS) + 1), y0 = BLOCK * (float)(PITCH * (room / ROOMS) + 1);
            // The offset runs from 4 to 123.9 in a room 128 units wide, so an end is at least 4
            // units from its walls. Braces fix the order of the two draws, so the routes don't
            // depend on the compiler.
            return PathPoint{x0 + 4 + (float)(Next() % 1200) / 10.0f, y0 + 4 + (float)(Next() % 1200) / 10.0f, 0,
                             nullptr};
        };
        const uint32_t routes = benchshort::Short() ? SHORT_ROUTES : ROUTES;
        for (uint32_t i = 0; i < routes; ++i)
            out.routes.push_back({point(), point()});
        const uint32_t checked = std::min(routes, CHECKED);
        // Every route arrives all three ways, on the floor; the lengths agree
        // as shortest paths should (the grid's within its 8 directions).
        std::vector<float> cost(out.open.size());
        std::vector<uint8_t> closed(out.open.size());
        double sums[3] = {};
        static PathPoint points[MAX_POINTS];
        static DetourRoute detour;
        for (uint32_t i = 0; i < checked; ++i) {
            const auto& [a, b] = out.routes[i];
            uint32_t count = 0;
            PathSearch(out.path, a, b, 1e7f, MAX_POINTS, &count, points);
            if (!count || points[count - 1].x != b.x || points[count - 1].y != b.y)
                Fail("a route does not arrive");
            // The start goes in front of the returned points, so the first leg is measured and
            // checked too; hence count + 1 below.
            std::vector<float> flat = {a.x, a.y};
            for (uint32_t k = 0; k < count; ++k)
                flat.insert(flat.end(), {points[k].x, points[k].y});
            float ours = 0;
            for (size_t k = 2; k < flat.size(); k += 2)
                ours += std::hypot(flat[k] - flat[k - 2], flat[k + 1] - flat[k - 1]);
            if (!LegsOnTheFloor(out, flat.data(), count + 1, 2))
                Fail("a route leaves the floor");
            if (!DetourFind(out, a, b, &detour) || !LegsOnTheFloor(out, detour.points, detour.count, 3))
                Fail("a Detour route does not arrive on the floor");
            const float* last = detour.points + 3 * (detour.count - 1);
            // Detour's end has been through its snapping to the mesh, so it gets a small
            // tolerance, where the trapezoid search above must match exactly.
            if (std::hypot(last[0] - b.x, last[2] - b.y) > 0.01f)
                Fail("a Detour route ends short of its goal");
            float theirs = Length(detour.points, detour.count);
            uint32_t ga = (uint32_t)(a.y / BLOCK) * SIDE + (uint32_t)(a.x / BLOCK);
            uint32_t gb = (uint32_t)(b.y / BLOCK) * SIDE + (uint32_t)(b.x / BLOCK);
            float grid = GridAStar(out, ga, gb, cost, closed);
            if (grid < 0)
                Fail("the grid finds no route");
            // The grid's route runs in free space between block centres: a
            // route far longer than it has gone astray.
            const float straight = std::hypot(b.x - a.x, b.y - a.y);
            // No route can beat the straight line, bar rounding. The grid measures between block
            // centres, each up to 22.6 units from the real end, so two blocks are added to its
            // limit; two ends in one block have a grid cost of 0 and are still allowed 64 units.
            if (ours < straight - 0.01f || theirs < straight - 0.01f || ours > grid * 1.25f + 2 * BLOCK ||
                theirs > grid * 1.25f + 2 * BLOCK) {
                std::fprintf(stderr, "pathrooms_bench: route %u: straight %.1f, trapezoids %.1f, grid %.1f, Detour %.1f\n",
                             i, straight, ours, grid, theirs);
                Fail("a route's length is not a route's");
            }
            sums[0] += ours;
            sums[1] += grid;
            sums[2] += theirs;
        }
        std::fprintf(stderr, "pathrooms_bench: mean length of %u routes: trapezoids %.0f, grid %.0f, Detour %.0f\n",
                     checked, sums[0] / checked, sums[1] / checked, sums[2] / checked);
        return out;
    }();
    return w;
}

void BM_RoomsPathSearch(benchmark::State& state) {
    const Rooms& w = TheRooms();
    static PathPoint out[MAX_POINTS];
    for (auto _ : state) {
        uint32_t total = 0;
        for (const auto& r : w.routes) {
            uint32_t count = 0;
            PathSearch(w.path, r.first, r.second, 1e7f, MAX_POINTS, &count, out);
            total += count;
        }
        benchmark::DoNotOptimize(total);
    }
}
// A single pass over the routes. Setting the iterations also adds "/iterations:1" to the
// benchmark's name, which the pairs at the end must spell out.
BENCHMARK(BM_RoomsPathSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

// Blocks are numbered row by row, SIDE to a row. Gives the cost in units, or -1 if the goal can't
// be reached; cost and closed are the caller's and are wiped on each call.
float GridAStar(const Rooms& w, uint32_t from, uint32_t to, std::vector<float>& cost, std::vector<uint8_t>& closed) {
    std::fill(cost.begin(), cost.end(), HUGE_VALF);
    std::fill(closed.begin(), closed.end(), 0);
    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const int tc = (int)(to % SIDE), tr = (int)(to / SIDE);
    auto h = [&](uint32_t i) {
        const float dx = std::fabs((float)((int)(i % SIDE) - tc)), dy = std::fabs((float)((int)(i / SIDE) - tr));
        // Diagonal steps as far as they go, then straight ones: 4 columns and 3 rows away is 32 *
        // (4 + 1.243), about 167.8. It never exceeds the real cost, so the first time the goal
        // leaves the queue its cost is final.
        return BLOCK * (std::fmax(dx, dy) + 0.41421356f * std::fmin(dx, dy));
    };
    cost[from] = 0;
    open.push({h(from), from});
    while (!open.empty()) {
        const uint32_t i = open.top().second;
        open.pop();
        // An older, dearer copy of a block that has been dealt with.
        if (closed[i])
            continue;
        if (i == to)
            return cost[i];
        closed[i] = 1;
        const int c = (int)(i % SIDE), r = (int)(i / SIDE);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                if (!dx && !dy)
                    continue;
                // Diagonals only where both side blocks are open.
                if (!w.Open(c + dx, r + dy) || (dx && dy && (!w.Open(c + dx, r) || !w.Open(c, r + dy))))
                    continue;
                // Worked out after Open has accepted the block, so neither coordinate can be
                // negative in the casts.
                const uint32_t n = (uint32_t)(r + dy) * SIDE + (uint32_t)(c + dx);
                const float g = cost[i] + (dx && dy ? BLOCK * 1.41421356f : BLOCK);
                if (g < cost[n]) {
                    cost[n] = g;
                    open.push({g + h(n), n});
                }
            }
    }
    return -1;
}

void BM_RoomsGridAStar(benchmark::State& state) {
    const Rooms& w = TheRooms();
    // Allocated once, ahead of the loop, so the timing covers the searches and the refills but not
    // the allocation.
    std::vector<float> cost(w.open.size());
    std::vector<uint8_t> closed(w.open.size());
    for (auto _ : state) {
        float total = 0;
        for (const auto& r : w.routes) {
            // The map starts at 0, so dividing and truncating gives the block: x = 170 is 5.3
            // blocks, column 5.
            const uint32_t a = (uint32_t)(r.first.y / BLOCK) * SIDE + (uint32_t)(r.first.x / BLOCK);
            const uint32_t b = (uint32_t)(r.second.y / BLOCK) * SIDE + (uint32_t)(r.second.x / BLOCK);
            total += GridAStar(w, a, b, cost, closed);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_RoomsGridAStar)->Unit(benchmark::kMillisecond)->Iterations(1);

// Times the whole of DetourFind, so snapping the two ends to the mesh counts along with the
// corridor and the corner points.
void BM_RoomsDetour(benchmark::State& state) {
    const Rooms& w = TheRooms();
    static DetourRoute route;
    for (auto _ : state) {
        uint32_t total = 0;
        for (const auto& r : w.routes) {
            DetourFind(w, r.first, r.second, &route);
            total += route.count;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_RoomsDetour)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCH_PAIR("10,000 routes in 64 x 64 rooms, beside grid A* (32-unit blocks)", "BM_RoomsPathSearch/iterations:1",
           "BM_RoomsGridAStar/iterations:1", 1.0);
BENCH_PAIR("10,000 routes in 64 x 64 rooms, beside Detour (findPath + findStraightPath)",
           "BM_RoomsPathSearch/iterations:1", "BM_RoomsDetour/iterations:1", 0);

}  // namespace
