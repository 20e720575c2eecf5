#include "agentview/avfootprint.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "tests/support/testcommand.h"
#include "tests/support/testpython.h"

namespace {

float Flat(float, float) {
    return 0.0f;
}

// Ground whose height varies per 96-unit vertex, as a terrain's does.
struct RandomTerrain {
    uint32_t seed;
    float Height(int64_t x, int64_t y) const {
        uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ seed * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return -(float)(h % 4000) / 10.0f;
    }
    float operator()(float x, float y) const {
        const float fx = x / FOOTPRINT_CELL, fy = y / FOOTPRINT_CELL;
        const int64_t ix = (int64_t)std::floor(fx), iy = (int64_t)std::floor(fy);
        const float a = fx - (float)ix, b = fy - (float)iy;
        const float h00 = Height(ix, iy), h10 = Height(ix + 1, iy), h01 = Height(ix, iy + 1),
                    h11 = Height(ix + 1, iy + 1);
        return (h00 * (1 - a) + h10 * a) * (1 - b) + (h01 * (1 - a) + h11 * a) * b;
    }
};

TEST(AvFootprintSurface, FactorsAndHalvesByClass) {
    struct Case {
        uint32_t surfaceClass;
        bool shader;
        float factor;
        uint32_t half;
    } cases[] = {
        {0, true, 0.0f, 0},   {4, true, 1.0f, 0},    {12, true, 4.0f, 0},  {24, true, 0.1f, 0},
        {40, true, 2.0f, 0},  {44, true, 0.15f, 0},  {48, true, 4.0f, 1},  {51, true, 4.0f, 1},
        {52, true, 1.0f, 0},  {200, true, 1.0f, 0},  {24, false, 1.0f, 0}, {44, false, 1.0f, 0},
        {48, false, 1.0f, 0}, {4, false, 1.0f, 1},   {0, false, 1.0f, 1},  {36, false, 1.0f, 1},
    };
    for (const Case& c : cases) {
        const FootprintSurface s = FootprintSurfaceOf(c.surfaceClass, c.shader);
        EXPECT_FLOAT_EQ(s.factor, c.factor) << c.surfaceClass << " " << c.shader;
        EXPECT_EQ(s.half, c.half) << c.surfaceClass << " " << c.shader;
    }
}

TEST(AvFootprintBuild, CornersTextureAndLiftByFootCode) {
    // Flat ground facing +x: the side is -y. Print well inside one cell.
    const Coord3f n = {0, 0, -1}, f = {1, 0, 0};
    struct Case {
        uint32_t code, half, random;
        float uLeft, uRight, vLow, vHigh;
        float tangentY;
    } cases[] = {
        {0, 0, 0, 0.5f, 0.75f, 0.0f, 0.5f, -3.5f},  {1, 0, 0, 0.75f, 0.5f, 0.0f, 0.5f, 3.5f},
        {2, 1, 0, 0.0f, 0.25f, 0.5f, 1.0f, -3.5f},  {3, 1, 1, 0.5f, 0.25f, 0.5f, 1.0f, 3.5f},
        {0, 1, 1, 0.75f, 1.0f, 0.5f, 1.0f, -3.5f},
    };
    for (const Case& c : cases) {
        FootprintPrint p;
        ASSERT_TRUE(FootprintBuild({40, 40, 0}, n, f, 1.0f, c.code, c.half, c.random, 0,
                                   [](float x, float) { return x * 0.01f; }, &p));
        ASSERT_GE(p.vertices.size(), 4u);
        const FootprintVertex& v0 = p.vertices[0];
        // P - S + L with S = (0, -3.5) and L = (7, 0).
        EXPECT_FLOAT_EQ(v0.x, 47);
        EXPECT_FLOAT_EQ(v0.y, 43.5f);
        EXPECT_FLOAT_EQ(v0.z, 0.47f - 1.0f);
        EXPECT_FLOAT_EQ(v0.u, c.uLeft) << c.code;
        EXPECT_FLOAT_EQ(v0.v, c.vLow) << c.code;
        EXPECT_FLOAT_EQ(p.vertices[1].u, c.uRight) << c.code;
        EXPECT_FLOAT_EQ(p.vertices[2].v, c.vHigh) << c.code;
        EXPECT_FLOAT_EQ(p.tangent.y, c.tangentY) << c.code;
        EXPECT_FLOAT_EQ(p.binormal.x, -7.0f);
    }
}

TEST(AvFootprintBuild, InsideOneCellOnlyTheDiagonalCuts) {
    const Coord3f n = {0, 0, -1};
    struct Case {
        Coord3f at;
        Coord3f forward;
        size_t triangles;
    } cases[] = {
        // Below the diagonal y - x = 0 of cell (0, 0): not cut, two triangles.
        {{60, 20, 0}, {1, 0, 0}, 2},
        // Across it: two polygons, a triangle and a pentagon.
        {{48, 48, 0}, {1, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        FootprintPrint p;
        ASSERT_TRUE(FootprintBuild(c.at, n, c.forward, 1.0f, 0, 0, 0, 0, Flat, &p));
        EXPECT_EQ(p.indices.size(), c.triangles * 3) << c.at.x;
        for (uint16_t i : p.indices)
            EXPECT_LT(i, p.vertices.size());
    }
}

TEST(AvFootprintBuild, IndicesStartAtTheBase) {
    FootprintPrint p;
    ASSERT_TRUE(FootprintBuild({48, 48, 0}, {0, 0, -1}, {1, 0, 0}, 1.0f, 0, 0, 0, 100, Flat, &p));
    for (uint16_t i : p.indices) {
        EXPECT_GE(i, 100);
        EXPECT_LT(i, 100 + p.vertices.size());
    }
}

TEST(AvFootprintBuild, PrintsOfARegionsVerticesOrMoreAreSkipped) {
    FootprintPrint p;
    for (float scale : {200.0f, 1e5f, 1e30f}) {
        EXPECT_FALSE(FootprintBuild({10000, 10000, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, scale, 0, 0, 0, 0, Flat, &p))
            << scale;
        EXPECT_TRUE(p.vertices.empty());
        EXPECT_TRUE(p.indices.empty());
    }
    // A large print that still fits.
    EXPECT_TRUE(FootprintBuild({10000, 10000, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, 60.0f, 0, 0, 0, 0, Flat, &p));
    EXPECT_GT(p.vertices.size(), 200u);
    EXPECT_LT(p.vertices.size(), FOOTPRINT_REGION_VERTICES);
}

// Every piece lies on the ground it covers, and together they tile the quad.
TEST(AvFootprintBuild, PiecesCoverTheQuadOnRandomTerrain) {
    const std::string python = TestPythonWith(TestPython(), "shapely");
    if (python.empty())
        GTEST_SKIP() << "no Python with shapely";
    char path[] = "/tmp/avfootprintXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> pos(-2000, 2000), unit(-1, 1), scale(0.3f, 8.0f);
    size_t prints = 0, cut = 0;
    {
        std::ofstream out(path);
        out.precision(9);
        for (int i = 0; i < 400; ++i) {
            const RandomTerrain terrain{(uint32_t)i};
            FootprintAltitude altitude = [terrain](float x, float y) { return terrain(x, y); };
            Coord3f n = {unit(rng) * 0.5f, unit(rng) * 0.5f, -1};
            const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            n = {n.x / nl, n.y / nl, n.z / nl};
            Coord3f g = {unit(rng), unit(rng), 0};
            // Forward: the facing laid into the ground's plane.
            const float gn = g.x * n.x + g.y * n.y;
            Coord3f f = {g.x - n.x * gn, g.y - n.y * gn, -n.z * gn};
            const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
            if (fl < 1e-3f)
                continue;
            f = {f.x / fl, f.y / fl, f.z / fl};
            const Coord3f p = {pos(rng), pos(rng), 0};
            FootprintPrint print;
            const float s = i % 5 == 0 ? scale(rng) * 3 : scale(rng);
            if (!FootprintBuild(p, n, f, s, (uint32_t)i & 3, 0, 0, 0, altitude, &print))
                continue;
            ++prints;
            cut += print.vertices.size() > 4;
            out << "Q";
            for (int k = 0; k < 4; ++k)
                out << " " << print.vertices[k].x << " " << print.vertices[k].y;
            out << "\n";
            for (const FootprintVertex& v : print.vertices)
                ASSERT_NEAR(v.z, altitude(v.x, v.y) - 1.0f, 1e-3f);
            for (size_t t = 0; t + 2 < print.indices.size(); t += 3) {
                out << "T";
                for (size_t k = 0; k < 3; ++k) {
                    const FootprintVertex& v = print.vertices.at(print.indices[t + k]);
                    out << " " << v.x << " " << v.y;
                }
                out << "\n";
            }
        }
    }
    ASSERT_GT(prints, 300u);
    ASSERT_GT(cut, 100u);
    const std::string command = python + " '" TQ_SOURCE_DIR "/agentview/tests/avfootprintcover.py' " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string result;
    char buffer[1024];
    while (fgets(buffer, sizeof(buffer), pipe))
        result += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    unlink(path);
    EXPECT_EQ(result.rfind("ok " + std::to_string(prints) + " ", 0), 0u) << result;
}

// The module over a ground of the test's own: a map 40,000 units square.
class AvFootprintTest : public AvDeviceTest {
protected:
    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        SetGround({-20000, -20000, 20000, 20000});
        RandomSeed(1, 2);
        FootprintStartup();
    }
    void TearDown() override {
        FootprintShutdown();
        FootprintSetGround(nullptr);
        AvDeviceTest::TearDown();
    }
    // The ground the module asks: the rectangle `rect`, its height and slope
    // as given, of the surface m_surface.
    void SetGround(MathRect rect, FootprintAltitude altitude = Flat, Coord3f normal = {0, 0, -1}) {
        FootprintGround g;
        g.rect = [rect](MathRect* r) {
            *r = rect;
            return true;
        };
        g.altitude = std::move(altitude);
        g.surface = [this](const MapPos&) { return m_surface; };
        g.normal = [normal](float, float, Coord3f* n) {
            *n = normal;
            return true;
        };
        FootprintSetGround(&g);
    }
    void Add(float x, float y, int32_t plane = 0, float scale = 1.0f) {
        const float facing[2] = {1, 0};
        FootprintAdd({x, y, plane, 0}, {x, y, 0}, facing, scale, 0);
    }
    FootprintRegionState Region(int32_t cx, int32_t cy) {
        FootprintRegionState r = {};
        EXPECT_TRUE(FootprintGetRegion(cx, cy, &r)) << cx << ", " << cy;
        return r;
    }
    uint32_t m_surface = 4;
};

TEST_F(AvFootprintTest, RefusalsLeaveNoPrint) {
    struct Case {
        const char* what;
        float x, y;
        int32_t plane;
        uint32_t surface;
        float scale;
    } cases[] = {
        {"on a bridge", 100, 100, 1, 4, 1},
        {"surface 8", 100, 100, 0, 8, 1},
        {"surface 12", 100, 100, 0, 12, 1},
        {"surface 28", 100, 100, 0, 28, 1},
        {"surface 40", 100, 100, 0, 40, 1},
        {"off the map", 30000, 100, 0, 4, 1},
        {"within 7 of the map's edge", 19994, 100, 0, 4, 1},
        {"not a number", NAN, 100, 0, 4, 1},
        {"infinite", 100, -INFINITY, 0, 4, 1},
        {"scale not a number", 100, 100, 0, 4, NAN},
        {"negative scale", 100, 100, 0, 4, -1},
    };
    float step = 0;
    for (const Case& c : cases) {
        m_surface = c.surface;
        // Each case away from the last one's position.
        step += 10;
        Add(c.x, c.y + step, c.plane, c.scale);
        // Refused before any region is looked for: none anywhere.
        EXPECT_EQ(FootprintRegionCount(), 0u) << c.what;
    }
    // The map's own rectangle holds prints, up to 7 units from its edge.
    m_surface = 4;
    Add(1000, 100);
    EXPECT_EQ(Region(0, 0).prints, 1u);
    Add(19993, 100);
    EXPECT_EQ(Region(6, 0).prints, 1u);
}

// A map file's rectangle may reach far beyond where a region's key can be
// counted: steps out there leave nothing, not even an empty region.
TEST_F(AvFootprintTest, StepsBeyondARegionKeysReachLeaveNothing) {
    FootprintShutdown();
    SetGround({-1e30f, -1e30f, 1e30f, 1e30f});
    FootprintStartup();
    for (float x : {1e20f, -1e12f}) {
        Add(x, 100);
        Add(100, x);
    }
    EXPECT_EQ(FootprintRegionCount(), 0u);
    Add(100, 100);
    EXPECT_EQ(Region(0, 0).prints, 1u);
}

// The region's box, which the frame culls by, holds its prints also when
// the foot is well above the ground (a raised foot's attach point) or the
// ground falls away steeply under a large print.
TEST_F(AvFootprintTest, TheRegionsBoxHoldsItsPrints) {
    FootprintShutdown();
    // A 45 degree slope.
    SetGround({-20000, -20000, 20000, 20000}, [](float x, float) { return x; }, {-0.70710677f, 0, -0.70710677f});
    FootprintStartup();
    const float facing[2] = {1, 0};
    FootprintAdd({500, 500, 0, 0}, {500, 500, 400}, facing, 1.0f, 0);
    FootprintAdd({1500, 500, 0, 0}, {1500, 500, 1499}, facing, 3.0f, 1);
    const FootprintRegionState r = Region(0, 0);
    ASSERT_EQ(r.prints, 2u);
    for (const FootprintVertex& v : r.vertices) {
        EXPECT_GE(v.z, r.minZ) << v.x;
        EXPECT_LE(v.z, r.maxZ) << v.x;
    }
}

TEST_F(AvFootprintTest, StepsCloserThanThreeUnitsLeaveOnePrint) {
    Add(100, 100);
    Add(102, 101);  // any character's: only the last print counts
    EXPECT_EQ(Region(0, 0).prints, 1u);
    Add(103.1f, 100);
    EXPECT_EQ(Region(0, 0).prints, 2u);
    // A refused step still moves the last position on.
    Add(200, 100, 1);
    Add(201, 100);
    EXPECT_EQ(Region(0, 0).prints, 2u);
}

TEST_F(AvFootprintTest, AFullRegionDropsTheOldestPrintsItNeedsAndNoMore) {
    // Prints of four vertices lying in one cell half: 128 fill the region.
    for (int i = 0; i < 128; ++i)
        Add(30 + 96.0f * (float)(i % 30), 10 + 96.0f * (float)(i / 30));
    FootprintRegionState r = Region(0, 0);
    ASSERT_EQ(r.vertexCount, 512u);
    ASSERT_EQ(r.prints, 128u);
    const struct Step {
        const char* what;
        float x, y;
        uint32_t prints, freeVertices, ringCursor;
    } steps[] = {
        {"6 vertices (across a diagonal) take two old prints' room", 48, 1000,
         127, 2, 6},
        {"4 drop one more print of 4: the 2 left free and 4 make room", 30,
         2000, 127, 2, 10},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Add(s.x, s.y);
        r = Region(0, 0);
        EXPECT_EQ(r.vertexCount, 512u);
        EXPECT_EQ(r.prints, s.prints);
        EXPECT_EQ(r.freeVertices, s.freeVertices);
        EXPECT_EQ(r.ringCursor, s.ringCursor);
    }
    EXPECT_EQ(r.indexCount, 128u * 6 - 12 + 12 - 6 + 6);
    for (uint16_t i : r.indices)
        EXPECT_LT(i, r.vertexCount);
    // The newest print's triangles use the slots it was written to.
    const std::set<uint16_t> newest(r.indices.end() - 6, r.indices.end());
    EXPECT_EQ(newest, (std::set<uint16_t>{6, 7, 8, 9}));
    EXPECT_NEAR(r.vertices[6].x, 37, 0.05f);
    EXPECT_NEAR(r.vertices[6].y, 2003.5f, 0.05f);
}

// A region whose ring began short of 512 vertices keeps ringing: a later
// small print that would still fit after its last vertex goes to the ring
// too, or the cursor would come round over it while older prints are
// dropped in its stead. Every slot in use belongs to one print.
TEST_F(AvFootprintTest, ARingBegunShortOfTheLimitKeepsEverySlotToOnePrint) {
    for (int i = 0; i < 127; ++i)
        Add(30 + 96.0f * (float)(i % 30), 10 + 96.0f * (float)(i / 30));
    ASSERT_EQ(Region(0, 0).vertexCount, 508u);
    Add(48, 1000);  // six vertices: the ring begins with 508
    ASSERT_EQ(Region(0, 0).vertexCount, 508u);
    for (int i = 0; i < 300; ++i) {
        Add(30 + 96.0f * (float)(i % 30), 10 + 96.0f * (float)(6 + i / 30));
        const FootprintRegionState r = Region(0, 0);
        const std::set<uint16_t> used(r.indices.begin(), r.indices.end());
        ASSERT_EQ(used.size() + r.freeVertices, r.vertexCount) << "after print " << i;
    }
}

// A ring that filled short of 512 vertices cannot take a print as large as
// itself: the print is refused and the region keeps what it holds.
TEST_F(AvFootprintTest, APrintAsLargeAsTheRingIsRefused) {
    float big = 0;
    for (float scale = 30; scale < 120 && !big; scale += 0.5f) {
        FootprintPrint p;
        if (FootprintBuild({1500, 1500, 0}, {0, 0, -1}, {1, 0, 0}, scale, 0, 1, 0, 200, Flat, &p) &&
            p.vertices.size() > 360) {
            big = scale;
        }
    }
    ASSERT_GT(big, 0) << "no print between 360 and 511 vertices";
    for (int i = 0; i < 50; ++i)
        Add(30 + 96.0f * (float)(i % 25), 10 + 96.0f * (float)(i / 25));
    ASSERT_EQ(Region(0, 0).vertexCount, 200u);
    // The same print where the cells lie alike: a fresh region takes it.
    Add(1500 + 96 * 100, 1500 + 96 * 100, 0, big);
    FootprintRegionState r = Region(3, 3);
    EXPECT_EQ(r.prints, 1u);
    ASSERT_GT(r.vertexCount, 312u) << "too small to need the ring";
    Add(1500, 1500, 0, big);
    r = Region(0, 0);
    EXPECT_EQ(r.prints, 50u);
    EXPECT_EQ(r.vertexCount, 200u);
    EXPECT_EQ(r.indexCount, 300u);
    // Small prints are still taken.
    Add(30, 2000);
    r = Region(0, 0);
    EXPECT_EQ(r.prints, 51u);
    EXPECT_EQ(r.vertexCount, 204u);
}

TEST_F(AvFootprintTest, ShaderModeFollowsTheDevicesPrograms) {
    struct Case {
        uint32_t caps;
        bool shader;
    } cases[] = {{0x808000, true}, {0xC08000, true}, {0x808200, false}, {0x800000, false}, {0x8000, false}, {0, false}};
    float x = 500;
    for (const Case& c : cases) {
        FootprintShutdown();
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_DEVICE_CAPS, c.caps);
        FootprintStartup();
        EXPECT_EQ(FootprintShaderMode(), c.shader) << std::hex << c.caps;
        // Both kinds of vertex set take prints.
        Add(x += 10, 500);
        FootprintRegionState r = Region(0, 0);
        EXPECT_EQ(r.prints, 1u);
        EXPECT_NE(r.model, nullptr);
    }
}

TEST_F(AvFootprintTest, TheLeastRecentlyUsedRegionGoes) {
    auto At = [](int i) { return -18000.0f + 3072.0f * (float)(i % 12) + 100; };
    auto AtY = [](int i) { return -18000.0f + 3072.0f * (float)(i / 12) + 100; };
    // 144 regions, 12 by 12, over the map.
    for (int i = 0; i < 144; ++i)
        Add(At(i), AtY(i));
    EXPECT_EQ(FootprintRegionCount(), 144u);
    const std::vector<std::pair<int32_t, int32_t>> order = FootprintRegionOrder();
    // Drawing around the first region's cell moves it and its neighbours to
    // the recent end.
    std::vector<HGrModel> drawn;
    FootprintRender({At(0), AtY(0), -500}, &drawn);
    EXPECT_EQ(drawn.size(), 4u);  // a corner: itself and three neighbours
    const std::vector<std::pair<int32_t, int32_t>> after = FootprintRegionOrder();
    EXPECT_EQ(after.back(), order[13]);
    EXPECT_EQ(after.front(), order[2]);
    EXPECT_EQ(after[after.size() - 4], order[0]);
    std::vector<HGrModel> nothing;
    FootprintRender({NAN, 0, 0}, &nothing);
    FootprintRender({1e30f, 0, 0}, &nothing);
    EXPECT_TRUE(nothing.empty());
}

TEST_F(AvFootprintTest, The257thRegionRemovesTheLeastRecentlyUsed) {
    // A map large enough for more than 256 regions.
    FootprintShutdown();
    SetGround({0, 0, 3072.0f * 20, 3072.0f * 20});
    FootprintStartup();
    auto Put = [](int i) {
        const float facing[2] = {0, 1};
        const float x = 3072.0f * (float)(i % 20) + 500, y = 3072.0f * (float)(i / 20) + 500;
        FootprintAdd({x, y, 0, 0}, {x, y, 0}, facing, 1.0f, 1);
    };
    for (int i = 0; i < 256; ++i)
        Put(i);
    ASSERT_EQ(FootprintRegionCount(), 256u);
    // Region 0 was drawn since: region 1 is now the least recently used.
    std::vector<HGrModel> drawn;
    FootprintRender({500 - 3072.0f, 500 - 3072.0f, 0}, &drawn);
    EXPECT_EQ(drawn.size(), 1u);
    Put(256);
    EXPECT_EQ(FootprintRegionCount(), 256u);
    FootprintRegionState r;
    EXPECT_TRUE(FootprintGetRegion(0, 0, &r));
    EXPECT_FALSE(FootprintGetRegion(1, 0, &r));
    EXPECT_TRUE(FootprintGetRegion(16, 12, &r));
    Put(257);
    EXPECT_FALSE(FootprintGetRegion(2, 0, &r));
}

TEST_F(AvFootprintTest, TrailMarksKeepTheirDistance) {
    uint32_t w = 0, h = 0;
    const uint16_t* grid = AvGetTrailGrid(&w, &h);
    ASSERT_TRUE(grid);
    EXPECT_EQ(w, 35u);  // floor(40000 / 1152) + 1
    EXPECT_EQ(h, 35u);
    struct Case {
        float x, y;
        uint32_t cellX, cellY;
        uint16_t value;  // 0: not stored
    } cases[] = {
        // Cell (0, 0) from the map's corner, at a quarter and a half.
        {-20000 + 288, -20000 + 576, 0, 0, (uint16_t)(0x8000 | 31 << 6 | 15)},
        {-20000 + 900, -20000 + 100, 0, 0, 0},          // the cell holds a mark
        {-20000 + 1152 + 200, -20000 + 576, 1, 0, 0},   // 1078 from the first: too near
        {-20000 + 2304 + 600, -20000 + 576, 2, 0, (uint16_t)(0x8000 | 31 << 6 | 32)},
        {-20000 + 1152 + 1100, -20000 + 2304 + 1000, 1, 2, (uint16_t)(0x8000 | 54 << 6 | 60)},
        {NAN, 0, 0, 0, 0},
        {25000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const uint16_t before = std::isfinite(c.x) && c.x < 20000 ? grid[c.cellY * w + c.cellX] : 0;
        TrailMark(c.x, c.y);
        if (!std::isfinite(c.x) || c.x > 20000)
            continue;
        const uint16_t now = grid[c.cellY * w + c.cellX];
        EXPECT_EQ(now, c.value ? c.value : before) << c.x << ", " << c.y;
    }
}

}  // namespace
