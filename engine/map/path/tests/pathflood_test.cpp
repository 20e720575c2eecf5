// Map 0's walls from the terrain: the flood by slope, the traced outlines
// beside shapely's union of the reached triangles, the simplification beside
// GEOS's, untrusted sample sizes, and the tile map of a built map 0.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/map/path/tests/pathbuildfixture.h"

namespace {

constexpr double CELL = 96.0;

struct Ground {
    uint32_t w, h;
    std::vector<float> z;
    double x0 = 1000, y1 = -2000;

    Ground(uint32_t w_, uint32_t h_, float level = 0) : w(w_), h(h_), z((size_t)w_ * h_, level) {}
    float& At(uint32_t i, uint32_t j) { return z[(size_t)j * w + i]; }
    // The middle of cell (i, j) of the flood grid (column 1 starts at x0).
    Coord2f Cell(double i, double j) const {
        return {(float)(x0 - CELL + CELL * (i + 0.5)), (float)(y1 + CELL - CELL * (j + 0.5))};
    }
};

struct FloodRun {
    bool ok = false;
    std::vector<PathBuildSegment> segments;
    PathFloodTrace trace;

    uint32_t Reached() const {
        uint32_t n = 0;
        for (uint32_t f : trace.grid.flags)
            n += (f & PATH_FLOOD_REACHED) != 0;
        return n;
    }
    bool ReachedAt(uint32_t col, uint32_t row, uint32_t half) const {
        return trace.grid.flags[(size_t)row * 2 * trace.grid.columns + 2 * col + half] & PATH_FLOOD_REACHED;
    }
};

FloodRun Flood(const Ground& g, std::vector<Coord2f> starts, uint32_t style = 0, bool flag = false,
               std::vector<Coord2f> portals = {}) {
    PathFloodInputs in;
    in.style = style;
    in.flag = flag;
    in.dims = {g.w, g.h};
    in.heights = g.z.data();
    in.heightCount = g.z.size();
    in.x0 = g.x0;
    in.y1 = g.y1;
    in.starts = starts.data();
    in.startCount = (uint32_t)starts.size();
    in.portalPoints = portals.data();
    in.portalPointCount = (uint32_t)portals.size();
    FloodRun r;
    r.ok = PathFloodBuild(in, &r.segments, &r.trace);
    return r;
}

// A slope of `degrees` rising (heights falling) towards +x over columns
// [from, to) of the samples, flat elsewhere.
Ground Band(uint32_t w, uint32_t h, uint32_t from, uint32_t to, double degrees) {
    Ground g(w, h);
    const float rise = (float)(CELL * std::tan(degrees * M_PI / 180));
    for (uint32_t j = 0; j < h; ++j) {
        float z = 0;
        for (uint32_t i = 0; i < w; ++i) {
            if (i > from && i <= to)
                z -= rise;
            g.At(i, j) = z;
        }
    }
    return g;
}

TEST(PathFlood, FlatGroundGivesTheInnerRectangle) {
    Ground g(12, 10);
    const FloodRun r = Flood(g, {g.Cell(5.3, 4.6)});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.trace.outlines.size(), 1u);
    // The ring of cells around the samples stays blocked; column w and row h
    // copy their neighbours.
    EXPECT_EQ(r.Reached(), 2u * g.w * g.h);
    const double left = g.x0, right = g.x0 + CELL * g.w, top = g.y1, bottom = g.y1 - CELL * g.h;
    ASSERT_FALSE(r.segments.empty());
    double length = 0;
    for (const PathBuildSegment& s : r.segments) {
        const bool vertical = s.startX == s.endX && (s.startX == left || s.startX == right);
        const bool horizontal = s.startY == s.endY && (s.startY == top || s.startY == bottom);
        EXPECT_TRUE(vertical || horizontal) << s.startX << "," << s.startY << " " << s.endX << "," << s.endY;
        EXPECT_TRUE(s.startY > s.endY || (s.startY == s.endY && s.startX > s.endX));
        length += std::hypot(s.vectorX, s.vectorY);
    }
    EXPECT_DOUBLE_EQ(length, 2 * (right - left) + 2 * (top - bottom));
    EXPECT_LE(r.trace.simplified[0].size(), 6u);
}

TEST(PathFlood, SlopesDepthsAndStartCells) {
    struct Case {
        const char* name;
        Ground ground;
        uint32_t style;
        bool flag;
        Coord2f start;
        // (column, row, half, reached)
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, bool>> probes;
        int reached;  // -1: not checked
    };
    Ground deep(10, 10, 60);
    Ground pit = Band(10, 10, 0, 10, 50);
    Ground flat(10, 10);
    std::vector<Case> cases = {
        {"32 degrees, style 0: the step from flat stops the flood", Band(14, 8, 5, 9, 32), 0, false,
         flat.Cell(2.5, 3.5), {{3, 3, 0, true}, {7, 3, 0, false}, {12, 3, 1, false}}, -1},
        {"32 degrees, style 2: plain walkable", Band(14, 8, 5, 9, 32), 2, false, flat.Cell(2.5, 3.5),
         {{3, 3, 0, true}, {7, 3, 0, true}, {12, 3, 1, true}}, 2 * 14 * 8},
        {"32 degrees all over: steep but even", Band(10, 8, 0, 10, 32), 0, false, flat.Cell(4.5, 4.5), {},
         2 * 10 * 8},
        {"40 degrees, style 2: blocked beyond 35 is 45 here, steep", Band(14, 8, 5, 9, 40), 2, false,
         flat.Cell(2.5, 3.5), {{7, 3, 0, false}}, -1},
        {"more than 40 below zero: blocked but the start's cell", deep, 0, false, deep.Cell(4, 4),
         {{4, 4, 0, true}, {4, 4, 1, true}}, 2},
        {"the flood flag walks any first corner at or above 0", deep, 0, true, deep.Cell(4, 4), {},
         2 * 10 * 10},
        {"a start in a 50 degree pit reaches its own cell", pit, 0, false, pit.Cell(3.2, 3.2), {}, 2},
        {"a start far off the map is clamped into the blocked ring", flat, 0, false, {-1e9f, 1e9f}, {}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloodRun r = Flood(c.ground, {c.start}, c.style, c.flag);
        ASSERT_TRUE(r.ok);
        if (c.reached >= 0) {
            EXPECT_EQ(r.Reached(), (uint32_t)c.reached);
        }
        for (auto [col, row, half, reached] : c.probes)
            EXPECT_EQ(r.ReachedAt(col, row, half), reached) << col << "," << row << "," << half;
        if (r.Reached() == 0) {
            EXPECT_TRUE(r.segments.empty());
        }
    }
}

// Each start point's pass emits every area reached so far: two start points
// in one area give its walls twice, a second area once; the trace kept is
// the last pass's, every area once.
TEST(PathFlood, EachStartPointEmitsTheAreasReachedSoFar) {
    Ground g(12, 10);
    const FloodRun one = Flood(g, {g.Cell(3, 3)});
    const FloodRun two = Flood(g, {g.Cell(3, 3), g.Cell(8, 7)});
    ASSERT_TRUE(one.ok && two.ok);
    ASSERT_FALSE(one.segments.empty());
    EXPECT_EQ(two.trace.outlines.size(), 1u);
    EXPECT_EQ(two.segments.size(), 2 * one.segments.size());
    // A trench splits the ground: the left area's start point comes first.
    Ground split(16, 10);
    for (uint32_t j = 0; j < split.h; ++j)
        for (uint32_t i = 7; i < 9; ++i)
            split.At(i, j) = 120;
    const FloodRun left = Flood(split, {split.Cell(3, 4)});
    const FloodRun right = Flood(split, {split.Cell(12, 4)});
    const FloodRun both = Flood(split, {split.Cell(3, 4), split.Cell(12, 4)});
    ASSERT_TRUE(left.ok && right.ok && both.ok);
    EXPECT_EQ(both.trace.outlines.size(), 2u);
    EXPECT_EQ(both.segments.size(), 2 * left.segments.size() + right.segments.size());
    // A start point on blocked ground (far off the map, clamped into the
    // blocked ring) floods nothing but still emits what the one before it
    // reached.
    const FloodRun blocked = Flood(split, {split.Cell(3, 4), Coord2f{-1e9f, 1e9f}});
    ASSERT_TRUE(blocked.ok);
    EXPECT_EQ(blocked.segments.size(), 2 * left.segments.size());
}

TEST(PathFlood, UntrustedSamplesAreRefusedOrBlock) {
    const float dummy[4] = {};
    struct Case {
        const char* name;
        Coord2u dims;
        size_t count;
    };
    for (const Case& c : {Case{"fewer heights than the dims", {4, 4}, 15}, Case{"more heights", {2, 2}, 5},
                          Case{"one column", {1, 4}, 4}, Case{"no rows", {4, 0}, 0},
                          Case{"a grid past any map", {1u << 16, 1u << 16}, (size_t)1 << 32},
                          Case{"dims whose product wraps", {0x10000, 0x10000}, 0}}) {
        SCOPED_TRACE(c.name);
        PathFloodInputs in;
        in.dims = c.dims;
        in.heights = dummy;
        in.heightCount = c.count;
        const Coord2f start{10, -10};
        in.starts = &start;
        in.startCount = 1;
        std::vector<PathBuildSegment> out;
        EXPECT_FALSE(PathFloodBuild(in, &out));
        EXPECT_TRUE(out.empty());
    }
    // Heights that are not numbers block their triangles.
    Ground g(10, 10);
    for (uint32_t j = 0; j < 10; ++j)
        g.At(6, j) = std::nanf("");
    g.At(2, 2) = INFINITY;
    const FloodRun r = Flood(g, {g.Cell(2.5, 5.5), {NAN, 3}}, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.ReachedAt(8, 5, 0));
    EXPECT_TRUE(r.ReachedAt(1, 5, 0));
    for (const PathBuildSegment& s : r.segments)
        EXPECT_TRUE(std::isfinite(s.startX) && std::isfinite(s.startY) && std::isfinite(s.endX) && std::isfinite(s.endY));
}

std::vector<PathFloodVertex> Ring(const std::vector<std::pair<float, float>>& points, uint32_t flags = 0) {
    std::vector<PathFloodVertex> out;
    for (auto [x, y] : points)
        out.push_back({x, y, flags});
    out.push_back(out.front());
    return out;
}

TEST(PathFlood, SimplifyTable) {
    // Clockwise rings (the reached side on the right).
    auto square = [](int n) {
        const float s = 96.0f * n;
        std::vector<std::pair<float, float>> out;
        for (int k = 0; k < n; ++k)
            out.push_back({0, 96.0f * k});
        for (int k = 0; k < n; ++k)
            out.push_back({96.0f * k, s});
        for (int k = 0; k < n; ++k)
            out.push_back({s, s - 96.0f * k});
        for (int k = 0; k < n; ++k)
            out.push_back({s - 96.0f * k, 0});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<PathFloodVertex> ring;
        std::vector<std::pair<float, float>> expect;  // empty: dropped
    };
    std::vector<Case> cases = {
        {"long collinear runs keep the corners", Ring(square(12)),
         {{0, 0}, {0, 1152}, {1152, 1152}, {1152, 0}, {0, 0}}},
        {"short sides have their corners cut within 136", Ring(square(4)),
         {{0, 0}, {96, 384}, {384, 288}, {288, 0}, {0, 0}}},
        {"a spike is cut back to the nearer neighbour's foot",
         Ring({{0, 0}, {0, 960}, {480, 960}, {480, 1440}, {530, 960}, {960, 960}, {960, 0}}),
         {{0, 0}, {0, 960}, {480, 960}, {529, 965}, {530, 960}, {960, 960}, {960, 0}, {0, 0}}},
        {"two vertices are dropped", {{0, 0, 0}, {96, 0, 0}}, {}},
        {"a triangle of three cells is too small", Ring({{0, 0}, {0, 96}, {96, 0}}), {}},
        {"a notch deeper than 136 stays",
         Ring({{0, 0}, {0, 960}, {480, 960}, {480, 672}, {576, 672}, {576, 960}, {960, 960}, {960, 0}}),
         {{0, 0}, {0, 960}, {480, 960}, {480, 672}, {576, 672}, {576, 960}, {960, 960}, {960, 0}, {0, 0}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathFloodSimplify(&c.ring, nullptr);
        std::vector<std::pair<float, float>> got;
        for (const PathFloodVertex& v : c.ring)
            got.push_back({v.x, v.y});
        EXPECT_EQ(got, c.expect);
    }
}

TEST(PathFlood, ShortcutsKeepOffPortalCells) {
    // A shallow bend whose shortcut crosses a portal's cells: without the
    // portal it is cut, with it the bend stays.
    Ground g(20, 12);
    const Coord2f start = g.Cell(10, 6);
    std::vector<std::pair<float, float>> bend = {{0, 0}, {0, 96}, {0, 192}, {96, 288}, {96, 384}, {96, 480},
                                                 {960, 480}, {960, 0}};
    for (auto& [x, y] : bend) {
        x += (float)g.x0 + 96;
        y += (float)g.y1 - 960;
    }
    const FloodRun plain = Flood(g, {start});
    std::vector<PathFloodVertex> ring = Ring(bend, PATH_FLOOD_NEAR_PORTAL);
    PathFloodSimplify(&ring, &plain.trace.grid);
    const size_t cut = ring.size();
    const float px = (float)g.x0 + 96 + 40, py = (float)g.y1 - 960 + 200;
    const FloodRun portal = Flood(g, {start}, 0, false, {{px - 10, py}, {px + 10, py}});
    ring = Ring(bend, PATH_FLOOD_NEAR_PORTAL);
    PathFloodSimplify(&ring, &portal.trace.grid);
    EXPECT_GT(ring.size(), cut);
    for (uint32_t half = 0; half < 2; ++half) {
        const uint32_t col = (uint32_t)((px - portal.trace.grid.ox) / CELL);
        const uint32_t row = (uint32_t)((portal.trace.grid.oy - py) / CELL);
        EXPECT_EQ(portal.trace.grid.flags[(size_t)row * 2 * portal.trace.grid.columns + 2 * col + half] &
                      ~PATH_FLOOD_REACHED,
                  PATH_FLOOD_PORTAL | PATH_FLOOD_NEAR_PORTAL);
    }
}

// Hills, pits and noise: areas with holes, pinches and islands.
Ground RandomGround(std::mt19937& rng) {
    // Each draw in a statement of its own: the order in which a call's
    // arguments are evaluated differs between compilers, and so would the
    // terrains.
    std::uniform_int_distribution<uint32_t> size(8, 28);
    const uint32_t w = size(rng);
    const uint32_t h = size(rng);
    Ground g(w, h);
    std::uniform_real_distribution<float> u(0, 1);
    struct Hill {
        float x, y, r, a;
    };
    std::vector<Hill> hills(2 + rng() % 5);
    for (Hill& h : hills)
        h = {u(rng) * g.w, u(rng) * g.h, 1 + u(rng) * 4, (u(rng) - 0.5f) * 600};
    for (uint32_t j = 0; j < g.h; ++j)
        for (uint32_t i = 0; i < g.w; ++i) {
            float z = (u(rng) - 0.5f) * 40;
            for (const Hill& h : hills) {
                const float d2 = ((i - h.x) * (i - h.x) + (j - h.y) * (j - h.y)) / (h.r * h.r);
                z += h.a * std::exp(-d2);
            }
            g.At(i, j) = z;
        }
    return g;
}

TEST(PathFlood, ReachedAreasAndSimplificationBesideShapely) {
    std::mt19937 rng(9317);
    std::vector<std::pair<std::string, FloodRun>> runs;
    Ground flat(12, 10);
    runs.push_back({"flat", Flood(flat, {flat.Cell(5, 5)})});
    Ground band = Band(16, 9, 5, 9, 32);
    runs.push_back({"band", Flood(band, {band.Cell(2, 3), band.Cell(13, 4)})});
    for (int k = 0; k < 24; ++k) {
        const Ground g = RandomGround(rng);
        std::vector<Coord2f> starts, portals;
        // One draw a statement, as in RandomGround.
        const auto cell = [&] {
            const uint32_t col = 1 + rng() % g.w;
            const uint32_t row = 1 + rng() % g.h;
            return g.Cell(col, row);
        };
        for (uint32_t s = 1 + rng() % 3; s-- > 0;)
            starts.push_back(cell());
        for (uint32_t p = rng() % 2; p-- > 0;) {
            const Coord2f a = cell();
            portals.push_back(a);
            portals.push_back({a.x + (float)(rng() % 300), a.y - (float)(rng() % 300)});
        }
        const uint32_t style = (rng() % 2) * 2;
        const bool flag = rng() % 4 == 0;
        runs.push_back({"random" + std::to_string(k), Flood(g, starts, style, flag, portals)});
    }
    const std::string dir = std::string(TQ_CASE_CACHE) + "/pathflood-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir + "/in.txt");
        out.precision(9);
        for (const auto& [name, r] : runs) {
            ASSERT_TRUE(r.ok) << name;
            const PathFloodGrid& g = r.trace.grid;
            out << "case " << name << " " << r.Reached() << "\n";
            for (uint32_t row = 0; row < g.rows; ++row)
                for (uint32_t col = 0; col < g.columns; ++col)
                    for (uint32_t half = 0; half < 2; ++half) {
                        if (!r.ReachedAt(col, row, half))
                            continue;
                        const double x = g.ox + CELL * col, y = g.oy - CELL * row;
                        if (half == 0)
                            out << x << " " << y << " " << x + CELL << " " << y << " " << x << " " << y - CELL << "\n";
                        else
                            out << x + CELL << " " << y << " " << x + CELL << " " << y - CELL << " " << x << " "
                                << y - CELL << "\n";
                    }
            out << "rings " << r.trace.outlines.size() << "\n";
            for (size_t k = 0; k < r.trace.outlines.size(); ++k) {
                out << "ring " << r.trace.outlines[k].size() << " " << r.trace.shortcuts[k].size() << "\n";
                for (const PathFloodVertex& v : r.trace.outlines[k])
                    out << v.x << " " << v.y << "\n";
                for (const PathFloodVertex& v : r.trace.shortcuts[k])
                    out << v.x << " " << v.y << "\n";
            }
        }
    }
    const std::string script = std::string(TQ_SOURCE_DIR) + "/engine/map/path/tests/pathflood.py";
    const std::string command = std::string(TQ_PYTHON3) + " '" + script + "' '" + dir + "/in.txt' '" + dir + "/out.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir + "/out.txt");
    std::string line;
    size_t run = 0, ring = 0, kept = 0, areas = 0;
    double worstOurs = 0, worstGeos = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "case") {
            std::string name;
            double unionArea, evenOdd, diff, signedSum;
            s >> name >> unionArea >> evenOdd >> diff >> signedSum;
            ASSERT_LT(run, runs.size());
            SCOPED_TRACE(name);
            EXPECT_EQ(name, runs[run].first);
            const double cells = runs[run].second.Reached() * CELL * CELL / 2;
            EXPECT_NEAR(unionArea, cells, 1e-6 * cells + 1e-6);
            EXPECT_NEAR(evenOdd, unionArea, 1e-6 * cells + 1e-6);
            EXPECT_LE(diff, 1e-6 * cells + 1e-6);
            // The reached side lies on the right of every outline.
            EXPECT_NEAR(signedSum, -unionArea, 1e-6 * cells + 1e-6);
            areas += unionArea > 0;
            ++run;
            ring = 0;
        } else if (kind == "ring") {
            double oursTo, oursFrom, geosTo, geosFrom;
            s >> oursTo >> oursFrom >> geosTo >> geosFrom;
            // Dropped outlines are not walls.
            if (runs[run - 1].second.trace.simplified[ring++].empty())
                continue;
            ++kept;
            // Every traced point within the shortcut tolerance of the walls
            // kept, and the walls within it of the trace, as GEOS keeps
            // (spikes are cut afterwards, SimplifyTable).
            EXPECT_LE(oursTo, 136.01) << runs[run - 1].first << " ring " << ring - 1;
            EXPECT_LE(oursFrom, 136.01) << runs[run - 1].first << " ring " << ring - 1;
            EXPECT_LE(geosTo, 136.01);
            worstOurs = std::max({worstOurs, oursTo, oursFrom});
            worstGeos = std::max({worstGeos, geosTo, geosFrom});
        }
    }
    EXPECT_EQ(run, runs.size());
    EXPECT_GT(kept, runs.size());
    EXPECT_GT(areas, runs.size() / 2);
    RecordProperty("worst_ours", std::to_string(worstOurs));
    RecordProperty("worst_geos", std::to_string(worstGeos));
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

std::vector<uint8_t> StrippedChunk(const std::vector<Coord2f>& starts) {
    std::vector<uint8_t> stripped(9 + 3 + 8 * starts.size() + 6 + 1);
    ByteWriter w(stripped.data(), stripped.size());
    w.U32(PATH_CHUNK_MAGIC);
    w.U8(PATH_CHUNK_VERSION);
    w.U32(1);
    w.U8(7);
    w.U16((uint16_t)starts.size());
    for (const Coord2f& p : starts) {
        w.F32(p.x);
        w.F32(p.y);
    }
    w.U8(14);
    w.U32(0);
    w.U8(0);
    w.U8(255);
    EXPECT_TRUE(w.Ok());
    return stripped;
}

MathRect RectOf(const Ground& g) {
    return {(float)g.x0, (float)(g.y1 - CELL * g.h), (float)(g.x0 + CELL * g.w), (float)g.y1};
}

TEST(PathFlood, TileMapOfTheBuiltMap) {
    // Flat ground with a deep square in the middle: map 0 is the ground
    // around it.
    Ground g(14, 12);
    for (uint32_t j = 4; j < 8; ++j)
        for (uint32_t i = 5; i < 10; ++i)
            g.At(i, j) = 80;
    const Coord2f start = g.Cell(2.5, 2.5);
    const FloodRun r = Flood(g, {start});
    ASSERT_TRUE(r.ok);
    PathBloatInputs in;
    in.segments = r.segments;
    in.propTable = {0xFFFF};
    const std::vector<uint8_t> stripped = StrippedChunk({start});
    const MathRect rect = RectOf(g);
    std::vector<uint8_t> bloated;
    ASSERT_EQ(PathBloat(stripped.data(), stripped.size(), in, rect, nullptr, &bloated), 1u);
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathStatePtr path(PathDataImport(guid, bloated.data(), bloated.size(), nullptr));
    ASSERT_TRUE(path);
    // Fewer columns and rows than the ground covers: the fill is clipped.
    for (Coord2u dims : {Coord2u{g.w, g.h}, Coord2u{6, 5}}) {
        std::vector<uint8_t> tiles((size_t)dims.x * dims.y, 1);
        PathFloodTileMap(path.get(), g.x0, g.y1, dims, tiles.data(), tiles.size());
        auto tile = [&](uint32_t c, uint32_t row) { return tiles[(size_t)row * dims.x + c]; };
        EXPECT_EQ(tile(1, 1), 0);
        EXPECT_EQ(tile(0, 0), 0);
        if (dims.x == g.w) {
            EXPECT_EQ(tile(7, 5), 1);  // inside the deep square
            EXPECT_EQ(tile(g.w - 1, g.h - 1), 0);
        }
    }
    // A corner right of the map's: rows that start left of it are clipped
    // there and end where they did, so the tile map is the full one moved.
    std::vector<uint8_t> full((size_t)g.w * g.h, 1);
    PathFloodTileMap(path.get(), g.x0, g.y1, {g.w, g.h}, full.data(), full.size());
    for (uint32_t shift : {1u, 6u}) {
        SCOPED_TRACE(shift);
        const uint32_t cols = g.w - shift;
        std::vector<uint8_t> moved((size_t)cols * g.h, 1);
        PathFloodTileMap(path.get(), g.x0 + CELL * shift, g.y1, {cols, g.h}, moved.data(), moved.size());
        for (uint32_t row = 0; row < g.h; ++row)
            for (uint32_t c = 0; c < cols; ++c)
                EXPECT_EQ(moved[(size_t)row * cols + c], full[(size_t)row * g.w + c + shift]) << c << "," << row;
    }
    // A short array is left alone.
    std::vector<uint8_t> shortTiles(10, 1);
    PathFloodTileMap(path.get(), g.x0, g.y1, {g.w, g.h}, shortTiles.data(), shortTiles.size());
    EXPECT_EQ(shortTiles, std::vector<uint8_t>(10, 1));
}

// A tile is walkable when any trapezoid of the ground overlaps it: also in
// a row the trapezoid enters below its top, and where a slanted side widens
// it below the row's top; a room on tile borders clears its tiles alone.
TEST(PathFlood, TileMapClearsTheTilesARoomOverlaps) {
    // Four tiles a side, corner (0, 384); rows grow downwards from y = 384.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> room;
        std::vector<uint8_t> tiles;
    };
    const Case cases[] = {
        {"the room reaches 14 into the second row",
         {{10, 324}, {150, 324}, {150, 274}, {10, 274}},
         {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"the west side widens the room down the row",
         {{180, 374}, {300, 374}, {300, 294}, {20, 294}},
         {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"one tile, its sides on tile borders",
         {{96, 288}, {192, 288}, {192, 192}, {96, 192}},
         {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathBloatInputs in;
        for (size_t i = 0; i < c.room.size(); ++i) {
            const auto [ax, ay] = c.room[i];
            const auto [bx, by] = c.room[(i + 1) % c.room.size()];
            in.segments.push_back(Seg(ax, ay, bx, by));
        }
        in.propTable = {0xFFFF};
        // Inside each room, whole multiples of 4 as the seeds keep them.
        const Coord2f seed = {(float)c.room[1].first - 4, (float)c.room[2].second + 8};
        const std::vector<uint8_t> stripped = StrippedChunk({seed});
        std::vector<uint8_t> bloated;
        ASSERT_EQ(PathBloat(stripped.data(), stripped.size(), in, {0, 0, 384, 384}, nullptr, &bloated), 1u);
        const uint32_t guid[4] = {1, 2, 3, 4};
        PathStatePtr path(PathDataImport(guid, bloated.data(), bloated.size(), nullptr));
        ASSERT_TRUE(path);
        std::vector<uint8_t> tiles(16, 1);
        PathFloodTileMap(path.get(), 0, 384, {4, 4}, tiles.data(), tiles.size());
        EXPECT_EQ(tiles, c.tiles);
    }
}

// The tile map of the map rectangle the hooks give: its corner and size in
// whole tiles, the nearest count of each side.
TEST(PathFlood, GetTileMapCoversTheMapRectangle) {
    Ground g(14, 12);
    for (uint32_t j = 4; j < 8; ++j)
        for (uint32_t i = 5; i < 10; ++i)
            g.At(i, j) = 80;
    const Coord2f start = g.Cell(2.5, 2.5);
    const FloodRun r = Flood(g, {start});
    ASSERT_TRUE(r.ok);
    PathBloatInputs in;
    in.segments = r.segments;
    in.propTable = {0xFFFF};
    const std::vector<uint8_t> stripped = StrippedChunk({start});
    const MathRect map = RectOf(g);
    std::vector<uint8_t> bloated;
    ASSERT_EQ(PathBloat(stripped.data(), stripped.size(), in, map, nullptr, &bloated), 1u);
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathStatePtr path(PathDataImport(guid, bloated.data(), bloated.size(), nullptr));
    ASSERT_TRUE(path);
    PathStatePtr empty(PathCreate(guid, 1, &start));

    static MathRect s_rect;
    PathMapHooks hooks{};
    hooks.getRect = [](MathRect* rect) { *rect = s_rect; };
    const float inf = HUGE_VALF, nan = std::nanf("");
    struct Case {
        const char* name;
        MathRect rect;
        const PathState* path;
        Coord2u dims;  // {0, 0}: refused
    };
    const Case cases[] = {
        {"the map", map, path.get(), {g.w, g.h}},
        {"40 over a whole tile", {map.x0, map.y0 - 40, map.x1 + 40, map.y1}, path.get(), {g.w, g.h}},
        {"50 over a whole tile", {map.x0, map.y0 - 50, map.x1 + 50, map.y1}, path.get(), {g.w + 1, g.h + 1}},
        {"path maps without a map", map, empty.get(), {g.w, g.h}},
        {"narrower than half a tile", {0, 0, 40, 960}, path.get(), {0, 0}},
        {"turned over", {map.x1, map.y0, map.x0, map.y1}, path.get(), {0, 0}},
        {"unbounded", {-inf, -inf, inf, inf}, path.get(), {0, 0}},
        {"no number", {nan, 0, 960, 960}, path.get(), {0, 0}},
        {"beyond the overlay's side", {-200000, -200000, 200000, 200000}, path.get(), {0, 0}},
    };
    std::vector<uint8_t> built((size_t)g.w * g.h, 1);
    PathFloodTileMap(path.get(), map.x0, map.y1, {g.w, g.h}, built.data(), built.size());
    ASSERT_EQ(built[(size_t)5 * g.w + 7], 1);
    ASSERT_EQ(built[(size_t)1 * g.w + 1], 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_rect = c.rect;
        PathSetMapHooks(&hooks);
        Coord2u dims = {7, 7};
        TArray<uint8_t> tiles;
        tiles.Add(9);
        PathGetTileMap(c.path, &dims, &tiles);
        PathSetMapHooks(nullptr);
        EXPECT_EQ(dims.x, c.dims.x);
        EXPECT_EQ(dims.y, c.dims.y);
        ASSERT_EQ(tiles.Count(), c.dims.x * c.dims.y);
        for (uint32_t row = 0; row < dims.y; ++row)
            for (uint32_t col = 0; col < dims.x; ++col) {
                const bool mapped = c.path == path.get() && row < g.h && col < g.w;
                EXPECT_EQ(tiles.Ptr()[(size_t)row * dims.x + col], mapped ? built[(size_t)row * g.w + col] : 1)
                    << col << "," << row;
            }
    }
}

// The bloat floods the terrain from the chunk's own start points: a deep
// trench splits the ground, and only the side holding a start point is map 0.
TEST(PathFlood, TheBloatFloodsFromTheChunksStartPoints) {
    Ground g(16, 10);
    for (uint32_t j = 0; j < g.h; ++j)
        for (uint32_t i = 7; i < 9; ++i)
            g.At(i, j) = 120;
    PathFloodInputs terrain;
    terrain.dims = {g.w, g.h};
    terrain.heights = g.z.data();
    terrain.heightCount = g.z.size();
    terrain.x0 = g.x0;
    terrain.y1 = g.y1;
    PathBloatInputs in;
    in.propTable = {0xFFFF};
    in.terrain = &terrain;
    const uint32_t guid[4] = {1, 2, 3, 4};
    const Coord2f left = g.Cell(3, 5), right = g.Cell(13, 5);
    struct Case {
        const char* name;
        std::vector<Coord2f> starts;
        bool built, leftOn, rightOn;
    };
    for (const Case& c : {Case{"left side", {left}, true, true, false},
                          Case{"both sides", {left, right}, true, true, true},
                          Case{"out of range start points stay out of the flood", {{2e5f, 0}, right}, true, false,
                               true},
                          Case{"no start point reaches ground", {{2e5f, 0}}, false, false, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bloated;
        const std::vector<uint8_t> stripped = StrippedChunk(c.starts);
        ASSERT_EQ(PathBloat(stripped.data(), stripped.size(), in, RectOf(g), nullptr, &bloated), c.built ? 1u : 0u);
        if (!c.built)
            continue;
        PathStatePtr path(PathDataImport(guid, bloated.data(), bloated.size(), nullptr));
        ASSERT_TRUE(path);
        EXPECT_EQ(PathIsPositionOnMap(path.get(), PathAt(g.Cell(2, 3).x, g.Cell(2, 3).y)), c.leftOn ? 1u : 0u);
        EXPECT_EQ(PathIsPositionOnMap(path.get(), PathAt(g.Cell(14, 3).x, g.Cell(14, 3).y)), c.rightOn ? 1u : 0u);
        EXPECT_EQ(PathIsPositionOnMap(path.get(), PathAt(g.Cell(8, 3).x, g.Cell(8, 3).y)), 0u);
        // Built twice, the same bytes.
        std::vector<uint8_t> again;
        ASSERT_EQ(PathBloat(stripped.data(), stripped.size(), in, RectOf(g), nullptr, &again), 1u);
        EXPECT_EQ(again, bloated);
    }
}

}  // namespace
