// The visibility map: the window at the map's middle and edges, the sweep
// beside a brute-force march of every cell, the level planes, when it
// recasts, the water flag, and the VisData chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "engine/map/mapparams.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapvisdata.h"
#include "engine/map/tests/maptestbytes.h"
#include "engine/map/tests/maptestwriter.h"
#include "tests/support/testcommand.h"
#include "tests/support/testlog.h"

namespace {

// A map of chunks x chunks terrain chunks with heights per sample.
struct Ground {
    int32_t samples;
    std::vector<float> z;  // (samples + 1)^2, rows from the top edge
    float half;

    explicit Ground(int32_t chunks, float height = 0.0f)
        : samples(chunks * 32), z((size_t)(samples + 1) * (samples + 1), height), half(chunks * 3072.0f / 2) {}
    static void Read(void* user, int32_t x, int32_t y, int32_t w, int32_t h, float* out) {
        const Ground* g = (const Ground*)user;
        for (int32_t row = 0; row < h; ++row) {
            for (int32_t col = 0; col < w; ++col) {
                EXPECT_TRUE(x + col <= g->samples && y + row <= g->samples);
                out[row * w + col] = g->z[(size_t)(y + row) * (g->samples + 1) + x + col];
            }
        }
    }
    MapVisSource Source(const MapVisData* vis = nullptr) { return {-half, -half, half, half, Read, this, vis}; }
};

bool Bit(uint32_t visType, uint32_t level, int32_t x, int32_t y) {
    const uint32_t* words = MapVisGetLevelData(visType, level, nullptr);
    return (words[y * MapVisLevelWords(level) + x / 32] >> (x & 31)) & 1;
}

class MapVisTest : public ::testing::Test {
protected:
    void SetUp() override { MapVisReset(); }
    uint32_t Compute(Ground& g, const Coord3f& eye, float reference, const MapVisData* vis = nullptr,
                     uint32_t* water = nullptr) {
        uint32_t changed = 0, seen = 0;
        MapVisCompute(g.Source(vis), eye, reference, nullptr, &changed, &seen);
        if (water)
            *water = seen;
        return changed;
    }
};

TEST_F(MapVisTest, TheWindowFollowsTheCameraAndStaysOnTheMap) {
    struct Case {
        const char* name;
        float x, y;  // from the map's left and top edges
        int32_t x0, y0;
    };
    Ground g(60);  // 1920 samples
    const Case cases[] = {
        {"middle", 30 * 3072 + 100, 30 * 3072 + 3000, 30 * 32 - 384, 30 * 32 - 384},
        {"left edge", 10, 40 * 3072, 0, 40 * 32 - 384},
        {"bottom right", 60 * 3072 - 1, 60 * 3072 - 1, 59 * 32 - 384, 59 * 32 - 384},
        {"past the left", -50000, 3000, 0, 0},
        {"on the right and bottom edges", 60 * 3072, 60 * 3072, 59 * 32 - 384, 59 * 32 - 384},
        {"past the right and bottom", 1e9f, 1e9f, 59 * 32 - 384, 59 * 32 - 384},
        {"not a number", NAN, NAN, 0, 59 * 32 - 384},
    };
    for (const Case& c : cases) {
        MapVisReset();
        Compute(g, {std::isnan(c.x) ? c.x : -g.half + c.x, std::isnan(c.y) ? c.y : g.half - c.y, -500}, 0);
        const MapVisWindow& w = MapVisGetWindow();
        EXPECT_EQ(w.x0, c.x0) << c.name;
        EXPECT_EQ(w.y0, c.y0) << c.name;
        EXPECT_EQ(w.x1, std::min(g.samples, w.originX + 800)) << c.name;
        EXPECT_GE(w.cameraX, 192) << c.name;
        EXPECT_LE(w.cameraX, 207) << c.name;
        EXPECT_GE(w.cameraY, 192) << c.name;
        EXPECT_LE(w.cameraY, 207) << c.name;
        EXPECT_EQ(w.x0 % 32, 0) << c.name;
    }
}

TEST_F(MapVisTest, AnEyeOnOrPastTheFarEdgesSeesFlatGround) {
    // From the far edges and corner (and past them) flat ground is seen as
    // from just inside: the eye's cell stays on the map.
    Ground g(3);
    auto seen = [&](const Coord3f& eye) {
        MapVisReset();
        Compute(g, eye, 1000.0f);
        const MapVisWindow& w = MapVisGetWindow();
        int32_t count = 0;
        for (int32_t y = (w.y0 - w.originY) / 2; y < (w.y1 - w.originY) / 2; ++y)
            for (int32_t x = (w.x0 - w.originX) / 2; x < (w.x1 - w.originX) / 2; ++x)
                count += Bit(0, 0, x, y);
        return count;
    };
    const int32_t inside = seen({g.half - 50, -g.half + 50, -100});
    EXPECT_GT(inside, 48 * 48 * 9 / 10);
    const Coord3f edges[] = {{g.half, 0, -100}, {0, -g.half, -100}, {g.half, -g.half, -100},
                             {g.half + 5000, -g.half - 5000, -100}, {g.half + 5000, g.half + 5000, -100}};
    for (const Coord3f& eye : edges)
        EXPECT_GE(seen(eye), inside) << eye.x << ", " << eye.y;
}

// Every cell of the window spans its 3 x 3 samples, ground below 0 counted
// at 0 (a: the highest raised by 240, b: the lowest), off the map a wall,
// also after the window moves and reuses the blocks it still covers.
TEST_F(MapVisTest, CellsSpanTheirSamplesAsTheWindowMoves) {
    std::mt19937 random(3);
    Ground g(60);
    for (float& z : g.z)
        z = (float)(random() % 2100) - 1500.0f;  // up to 600 below 0
    // The middle, a chunk over, further on, and both far corners (clipped).
    const float eyes[][2] = {{0, 0},
                             {3072, 0},
                             {3072, -3 * 3072},
                             {-g.half + 10, g.half - 10},
                             {g.half - 10, -g.half + 10},
                             {0, 0}};
    for (const auto& at : eyes) {
        SCOPED_TRACE(::testing::Message() << at[0] << ", " << at[1]);
        Compute(g, {at[0], at[1], -2000}, 0);
        const MapVisWindow& w = MapVisGetWindow();
        int32_t wrong = 0;
        for (int32_t y = 0; y < MAP_CY; ++y) {
            for (int32_t x = 0; x < MAP_CX; ++x) {
                const int32_t sx = w.originX + 2 * x, sy = w.originY + 2 * y;
                float a = -FLT_MAX, b = -FLT_MAX;
                if (sx >= 0 && sy >= 0 && sx + 2 <= g.samples && sy + 2 <= g.samples) {
                    a = INFINITY;
                    b = -INFINITY;
                    for (int32_t d = 0; d < 9; ++d) {
                        const float z = std::min(0.0f, g.z[(size_t)(sy + d / 3) * (g.samples + 1) + sx + d % 3]);
                        a = std::min(a, z - 240.0f);
                        b = std::max(b, z);
                    }
                }
                float ca, cb;
                MapVisGetCell(x, y, &ca, &cb);
                if (ca != a || cb != b) {
                    if (!wrong++)
                        ADD_FAILURE() << "cell " << x << ", " << y << ": " << ca << ", " << cb << " for " << a << ", "
                                      << b;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(MapVisTest, FillLevelsSetsEveryBit) {
    MapVisFillLevels();
    for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t) {
        for (uint32_t l = 0; l < MAP_VIS_MIP_LEVELS; ++l) {
            const uint32_t* end = nullptr;
            const uint32_t* words = MapVisGetLevelData(t, l, &end);
            EXPECT_EQ(end - words, (ptrdiff_t)((400 >> l) * MapVisLevelWords(l)));
            EXPECT_TRUE(std::all_of(words, end, [](uint32_t w) { return w == 0xFFFFFFFFu; })) << t << " " << l;
        }
    }
}

// The sweep's visible set against a march of every cell: the horizon slope
// at a cell is the least (lowest point - start) / steps over the cells the
// straight line from the camera crosses before it.
TEST_F(MapVisTest, SweepAgreesWithABruteForceMarch) {
    std::mt19937 random(5);
    Ground g(25);
    // Rolling hills with noise: a few sine waves, heights up to 1500 up.
    for (int32_t y = 0; y <= g.samples; ++y) {
        for (int32_t x = 0; x <= g.samples; ++x) {
            float h = -600 - 500 * std::sin(x * 0.021f) * std::cos(y * 0.017f) - 300 * std::sin((x + y) * 0.05f);
            g.z[(size_t)y * (g.samples + 1) + x] = h - (float)(random() % 40);
        }
    }
    const Coord3f eye = {300, -500, -1300};
    Compute(g, eye, 0);
    const MapVisWindow& w = MapVisGetWindow();
    const float start = eye.z - 50;
    std::vector<float> a(400 * 400), b(400 * 400);
    float highest = INFINITY;
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            MapVisGetCell(x, y, &a[y * 400 + x], &b[y * 400 + x]);
            highest = std::min(highest, a[y * 400 + x]);
        }
    }
    const float stop = std::min(start, highest - 1);
    int32_t agree = 0, total = 0, seen = 0;
    for (int32_t ty = 0; ty < 400; ++ty) {
        for (int32_t tx = 0; tx < 400; ++tx) {
            const int32_t n = std::max(std::abs(tx - w.cameraX), std::abs(ty - w.cameraY));
            if (!n)
                continue;
            float slope = INFINITY;
            const int32_t samples = n * 8;
            int32_t lastX = w.cameraX, lastY = w.cameraY;
            for (int32_t i = 1; i < samples; ++i) {
                const float f = (float)i / samples;
                const int32_t cx = (int32_t)std::lround(w.cameraX + f * (tx - w.cameraX));
                const int32_t cy = (int32_t)std::lround(w.cameraY + f * (ty - w.cameraY));
                if ((cx == lastX && cy == lastY) || (cx == tx && cy == ty))
                    continue;
                lastX = cx;
                lastY = cy;
                const int32_t steps = std::max(std::abs(cx - w.cameraX), std::abs(cy - w.cameraY));
                slope = std::min(slope, (b[cy * 400 + cx] - start) / steps);
            }
            const float v = std::isinf(slope) ? INFINITY : start + slope * n;
            const bool visible = v > stop && v > a[ty * 400 + tx];
            agree += visible == Bit(0, 0, tx, ty);
            seen += visible;
            ++total;
        }
    }
    // The sweep walks 1,596 rays, the march one line per cell: they part
    // only on cells that the lines graze.
    EXPECT_GT(seen, total / 10);
    EXPECT_LT(seen, total * 9 / 10);
    EXPECT_GE(agree, total * 97 / 100) << agree << " of " << total;
}

// The sweep against mapvisref.py, a numpy model written apart that marches
// every cell on its own over random heights it makes (seeded), with the
// window and camera cell it places for the eye, at the map's middle and
// near its edges (the window clipped, the camera cell still 192..207);
// both the cells seen and those seen down to the reference height.
TEST_F(MapVisTest, SweepAgreesWithANumpyMarchOfEveryCell) {
    struct Case {
        const char* name;
        uint32_t seed, chunks;
        float fx, fy, above;  // eye: fractions of the map from its left and top, height over the ground
        float reference;      // below the camera's ground: sight lines come down to it further out
    };
    const Case cases[] = {
        {"middle", 11, 25, 0.5f, 0.5f, 400, -300},
        {"near the top left corner", 12, 30, 0.02f, 0.03f, 300, -500},
        {"on the right edge, low", 13, 30, 1.0f, 0.6f, 120, -100},
        {"past the bottom edge, high", 14, 26, 0.4f, 1.3f, 1500, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapVisReset();
        char args[128];
        std::snprintf(args, sizeof(args), " %u %u %g %g %g %g", c.seed, c.chunks, c.fx, c.fy, c.above,
                      c.reference);
        std::string out;
        ASSERT_TRUE(TestCommandOutput(std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                          "/engine/map/tests/vis/mapvisref.py'" + args,
                                      &out));
        Ground g((int32_t)c.chunks);
        const size_t heights = g.z.size() * 4, cells = (size_t)MAP_CX * MAP_CY;
        ASSERT_EQ(out.size(), 16 + heights + 32 + 2 * cells);
        int32_t samples = 0;
        Coord3f eye;
        std::memcpy(&samples, out.data(), 4);
        std::memcpy(&eye, out.data() + 4, 12);
        ASSERT_EQ(samples, g.samples);
        std::memcpy(g.z.data(), out.data() + 16, heights);
        int32_t win[8];
        std::memcpy(win, out.data() + 16 + heights, sizeof(win));
        const uint8_t* model = (const uint8_t*)out.data() + 16 + heights + 32;

        Compute(g, eye, c.reference);
        const MapVisWindow& w = MapVisGetWindow();
        const int32_t mine[8] = {w.x0, w.y0, w.x1, w.y1, w.originX, w.originY, w.cameraX, w.cameraY};
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(mine[i], win[i]) << "window value " << i;
        EXPECT_GE(w.cameraX, 192);
        EXPECT_LE(w.cameraX, 207);
        EXPECT_GE(w.cameraY, 192);
        EXPECT_LE(w.cameraY, 207);

        int32_t modelSeen[MAP_VIS_TYPES] = {};
        for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type) {
            SCOPED_TRACE(type ? "seen down to the reference height" : "seen");
            // Cells on the map only: off it both sides hold walls, not ground.
            int32_t agree = 0, total = 0, seen = 0, both = 0, &marchSeen = modelSeen[type];
            for (int32_t y = (w.y0 - w.originY) / 2; y < (w.y1 - w.originY) / 2; ++y) {
                for (int32_t x = (w.x0 - w.originX) / 2; x < (w.x1 - w.originX) / 2; ++x) {
                    const bool sweep = Bit(type, 0, x, y), marched = model[type * cells + y * MAP_CX + x] != 0;
                    agree += sweep == marched;
                    seen += sweep;
                    marchSeen += marched;
                    both += sweep && marched;
                    ++total;
                }
            }
            // The overlap asked for: of the map's cells in the window, 97 in
            // 100 are seen by both or hidden from both; of the cells either
            // sees, 9 in 10 are seen by both, 85 in 100 down to the
            // reference height (the runs give 97.3% to 99.9%, and 93% to 98%
            // and 89.5% to 95%). They part only where a line grazes a cell:
            // the sweep walks one line per border cell and steps beside each
            // diagonal, the march looks at points along the line to each
            // cell; down to the reference height a line that grazes once
            // keeps what it met.
            const int32_t either = seen + marchSeen - both;
            EXPECT_GE(agree, total * 97 / 100) << agree << " of " << total << ", sweep " << seen << ", march "
                                               << marchSeen;
            EXPECT_GE(both, either * (type ? 85 : 90) / 100) << both << " of " << either;
        }
        // Both hills and what lies behind them; the water shows from some of
        // the cells seen, not all.
        EXPECT_GT(modelSeen[0], (w.x1 - w.x0) * (w.y1 - w.y0) / 4 / 50);
        EXPECT_LT(modelSeen[0], (w.x1 - w.x0) * (w.y1 - w.y0) / 4 * 9 / 10);
        EXPECT_GT(modelSeen[1], modelSeen[0] / 10);
        EXPECT_LT(modelSeen[1], modelSeen[0] * 9 / 10);
    }
}

// An eye 100 over a plateau whose edge lies 3 cells ahead (at -1000, the
// valley beyond at 0): from the camera's cell the horizon passes the edge
// 50 down a cell and meets the valley floor's tops (-240) past 18 cells;
// the ray cast again from the next block towards the border, 2 cells from
// the edge, drops 75 a cell and meets them past 12 cells from there.
TEST_F(MapVisTest, ACliffEdgeNearTheCameraIsLookedPastFromTheNextBlock) {
    struct Case {
        const char* name;
        int32_t ux, uy;  // the way the edge lies, in window cells
    };
    const Case cases[] = {{"top", 0, -1}, {"right", 1, 0}, {"bottom", 0, 1}, {"left", -1, 0}};
    constexpr int32_t PLATEAU = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapVisReset();
        Ground g(25, -1000);
        const Coord3f eye = {0, 0, -1100};
        const MapVisWindow w = MapVisPlaceWindow(g.Source(), eye);
        for (int32_t row = 0; row <= g.samples; ++row) {
            for (int32_t col = 0; col <= g.samples; ++col) {
                // Samples past the last plateau cell's far edge.
                const int32_t along = c.ux ? col - w.originX : row - w.originY;
                const int32_t camera = 2 * (c.ux ? w.cameraX : w.cameraY);
                const bool valley = (c.ux + c.uy) > 0 ? along > camera + 2 * PLATEAU + 2 : along < camera - 2 * PLATEAU;
                if (valley)
                    g.z[(size_t)row * (g.samples + 1) + col] = 0;
            }
        }
        Compute(g, eye, 0);
        std::string seen;
        for (int32_t d = 1; d <= 24; ++d)
            seen += Bit(0, 0, w.cameraX + c.ux * d, w.cameraY + c.uy * d) ? '+' : '.';
        // The plateau and its edge cell, the foot of the cliff, the floor.
        EXPECT_EQ(seen, "++++" "........." "+++++++++++");
    }
}

TEST_F(MapVisTest, LevelsHalveTheirBitsAndColumnsMaskLevelZero) {
    std::mt19937 random(9);
    Ground g(25);
    for (float& z : g.z)
        z = -(float)(random() % 3000);
    static int32_t columns[400][2];
    for (int32_t y = 0; y < 400; ++y) {
        columns[y][0] = (int32_t)(random() % 200);
        columns[y][1] = columns[y][0] + (int32_t)(random() % 250);
    }
    uint32_t changed = 0, seen = 0;
    MapVisCompute(g.Source(), {0, 0, -2500}, 0, columns, &changed, &seen);
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 416; ++x) {
            if (x < columns[y][0] || x >= columns[y][1] || x >= 400) {
                ASSERT_FALSE(Bit(0, 0, x, y)) << x << " " << y;
            }
        }
    }
    for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t) {
        for (uint32_t l = 1; l < MAP_VIS_MIP_LEVELS; ++l) {
            const int32_t side = 400 >> l;
            for (int32_t y = 0; y < side; ++y) {
                for (int32_t x = 0; x < (int32_t)MapVisLevelWords(l) * 32; ++x) {
                    bool any = false;
                    const int32_t below = 400 >> (l - 1);
                    for (int32_t d = 0; d < 4; ++d) {
                        const int32_t bx = 2 * x + (d & 1), by = 2 * y + (d >> 1);
                        if (bx < (int32_t)MapVisLevelWords(l - 1) * 32 && by < below)
                            any |= Bit(t, l - 1, bx, by);
                    }
                    ASSERT_EQ(Bit(t, l, x, y), any) << t << " " << l << " " << x << " " << y;
                }
            }
        }
    }
}

TEST_F(MapVisTest, RecastsOnlyWhenItsInputsChange) {
    Ground g(25);
    EXPECT_EQ(Compute(g, {0, 0, -500}, 0), 1u);
    EXPECT_EQ(Compute(g, {0, 0, -500}, 0), 0u);
    EXPECT_EQ(Compute(g, {100, 0, -400}, 0), 0u);  // same block, lower
    EXPECT_EQ(Compute(g, {100, 0, -549}, 0), 0u);  // not 50 above the last cast
    EXPECT_EQ(Compute(g, {100, 0, -551}, 0), 1u);
    EXPECT_EQ(Compute(g, {300, 0, -551}, 0), 1u);  // the next block
    EXPECT_EQ(Compute(g, {300, 0, -551}, -10), 1u);
    MapVisReset();
    EXPECT_EQ(Compute(g, {300, 0, -551}, -10), 1u);
}

TEST_F(MapVisTest, WaterShowsWhereSightLinesComeDownToIt) {
    struct Case {
        const char* name;
        float ground, eyeZ, reference;
        uint32_t water;
    };
    const Case cases[] = {
        {"flat at the water level", 0, -500, 0, 1},
        {"water far below the ground", -200, -500, 1e6f, 0},
        {"camera in a pit", -2000, -100, 0, 0},
    };
    for (const Case& c : cases) {
        MapVisReset();
        Ground g(25, c.ground);
        uint32_t water = 7;
        Compute(g, {0, 0, c.eyeZ}, c.reference, nullptr, &water);
        EXPECT_EQ(water, c.water) << c.name;
    }
}

MapTestBytes VisHeader(float offset, uint32_t length) {
    MapTestBytes b;
    b.U32(MAP_VISDATA_SIGNATURE).U32(0).F32(offset).U32(length);
    return b;
}

MapParams Params(float half) {
    MapParams p = {};
    p.x0 = p.y0 = -half;
    p.x1 = p.y1 = half;
    return p;
}

TEST(MapVisData, RunCodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> runs;
        bool ok;
        std::vector<uint8_t> first;
    };
    const Case cases[] = {
        {"5 5 3 then 3s", {5, 5, 3, 3, 3, 249}, true, {5, 5, 5, 5, 5, 3}},
        {"a count past the cells", {5, 5, 255}, false, {}},
        {"too few", {1, 2, 3}, false, {}},
        {"zeros", {0, 0, 254}, true, {0, 0, 0}},
        {"a count missing", std::vector<uint8_t>(1, 0), false, {}},
    };
    for (const Case& c : cases) {
        uint8_t codes[MAP_VISDATA_CELLS] = {};
        EXPECT_EQ(MapVisDataDecodeRuns(c.runs.data(), (uint32_t)c.runs.size(), codes), c.ok) << c.name;
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(codes[i], c.first[i]) << c.name << " " << i;
    }
    // 256 single codes, alternating.
    std::vector<uint8_t> alternate(256);
    for (int i = 0; i < 256; ++i)
        alternate[i] = (uint8_t)(1 + (i & 1));
    uint8_t codes[MAP_VISDATA_CELLS];
    EXPECT_TRUE(MapVisDataDecodeRuns(alternate.data(), 256, codes));
    EXPECT_EQ(codes[255], 2);
}

TEST(MapVisData, ImportKeepsGoodBlocksAndDropsBadOnes) {
    // 2 x 2 chunks: chunk 0 good, chunk 1 none, chunk 2 past the data,
    // chunk 3 with codes that overrun.
    MapTestBytes body;
    body.U32(16).U32(0xFFFFFFFF).U32(1000).U32(16 + 14);
    body.F32(-100).F32(-2).U8(4).U8(4).U8(254);           // 256 cells of code 4
    body.F32(0).F32(1).U8(9).U8(9).U8(255).U8(0).U8(0);  // overruns
    MapTestBytes chunk = VisHeader(180, (uint32_t)body.out.size()).Raw(body.out);
    LogCapture log;
    MapVisData* vis = MapVisDataImport(Params(3072), (uint32_t)chunk.out.size(), chunk.out.data());
    ASSERT_TRUE(vis);
    EXPECT_EQ(vis->heightOffset, 180.0f);
    EXPECT_EQ(vis->across, 2u);
    ASSERT_TRUE(MapVisDataCells(vis, 0, 0));
    EXPECT_EQ(MapVisDataCells(vis, 0, 0)[255], -108.0f);
    EXPECT_EQ(MapVisDataCells(vis, 1, 0), nullptr);
    EXPECT_EQ(MapVisDataCells(vis, 0, 1), nullptr);
    EXPECT_EQ(MapVisDataCells(vis, 1, 1), nullptr);
    EXPECT_EQ(MapVisDataCells(vis, 2, 0), nullptr);
    EXPECT_EQ(MapVisDataCells(vis, -1, 0), nullptr);
    EXPECT_TRUE(LogCapture::Has("2:Map VisData: block 2 is bad; ignored"));
    EXPECT_TRUE(LogCapture::Has("2:Map VisData: block 3 is bad; ignored"));
    MapVisDataDestroy(vis);
}

TEST(MapVisData, ChunksSharingABlockShareItsHeights) {
    // Four table entries naming one block must not hold four copies of it.
    MapTestBytes body;
    body.U32(16).U32(16).U32(16).U32(16);
    body.F32(-100).F32(-2).U8(4).U8(4).U8(254);
    MapTestBytes chunk = VisHeader(180, (uint32_t)body.out.size()).Raw(body.out);
    MapVisData* vis = MapVisDataImport(Params(3072), (uint32_t)chunk.out.size(), chunk.out.data());
    ASSERT_TRUE(vis);
    EXPECT_EQ(vis->heights.size(), (size_t)MAP_VISDATA_CELLS);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 2; ++x) {
            ASSERT_TRUE(MapVisDataCells(vis, x, y)) << x << "," << y;
            EXPECT_EQ(MapVisDataCells(vis, x, y)[0], -108.0f) << x << "," << y;
        }
    }
    MapVisDataDestroy(vis);
}

TEST(MapVisData, BadHeadersGiveNoData) {
    MapTestBytes badSignature;
    badSignature.U32(0x44534957).U32(0).F32(240).U32(0);
    MapTestBytes longer = VisHeader(240, 100);
    MapTestBytes noTable = VisHeader(240, 4).U32(0xFFFFFFFF);  // 2 x 2 chunks need 16 bytes
    MapTestBytes nonZero;
    nonZero.U32(MAP_VISDATA_SIGNATURE).U32(1).F32(240).U32(0);
    for (const MapTestBytes* b : {&badSignature, &longer, &noTable, &nonZero})
        EXPECT_EQ(MapVisDataImport(Params(3072), (uint32_t)b->out.size(), b->out.data()), nullptr);
    EXPECT_EQ(MapVisDataImport(Params(3072), 0, nullptr), nullptr);
}

TEST_F(MapVisTest, VisDataRaisesCellTopsWhileTheSwitchIsOn) {
    std::vector<uint8_t> chunk = MapTestWorldChunk("visdata");
    ASSERT_FALSE(chunk.empty());
    Ground g(2, -50);
    MapParams params = Params(g.half);
    MapVisData* vis = MapVisDataImport(params, (uint32_t)chunk.size(), chunk.data());
    ASSERT_TRUE(vis);
    EXPECT_EQ(vis->heightOffset, 200.0f);
    Compute(g, {0, 0, -500}, 0, vis);
    const MapVisWindow& w = MapVisGetWindow();
    // Chunk (0, 0) of the map is the window's block (12, 12); its row 8 of
    // cells holds code 100 (-400 + 100 x -2 = -600), the others none.
    float a, b;
    const int32_t bx = (0 - w.originX) / 2, by = (0 - w.originY) / 2;
    MapVisGetCell(bx + 3, by + 8, &a, &b);
    EXPECT_EQ(a, -600.0f);
    EXPECT_EQ(b, -50.0f);
    MapVisGetCell(bx + 3, by + 7, &a, &b);
    EXPECT_EQ(a, -250.0f);  // -50 raised by the chunk's offset of 200
    MapVisToggleDebug();
    Compute(g, {0, 0, -500}, 0, vis);
    MapVisGetCell(bx + 3, by + 8, &a, &b);
    EXPECT_EQ(a, -290.0f);  // the default offset of 240, no VisData
    MapVisToggleDebug();
    MapVisDataDestroy(vis);
}

}  // namespace
