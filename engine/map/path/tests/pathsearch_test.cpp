// Route search and smoothing against a model of the trapezoid graph and the
// visibility-graph optimum (shapely, networkx), both made apart in Python.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "engine/map/path/tests/pathfixture.h"

namespace {

class PathRoute : public testing::Test {
protected:
    void SetUp() override {
        path.reset(PathImportCase("rooms.bin"));
        ASSERT_TRUE(path);
    }
    std::vector<PathPoint> Route(PathPoint a, PathPoint b, float limit = 1e6f, uint32_t maxCount = 64) {
        std::vector<PathPoint> out(maxCount);
        uint32_t count = 99;
        PathSearch(path.get(), a, b, limit, maxCount, &count, out.data());
        EXPECT_LE(count, maxCount);
        out.resize(count);
        // Between searches every node slot is empty again.
        for (IPath::PathNode* n : path->nodeSlots) {
            EXPECT_FALSE(n);
        }
        EXPECT_EQ(path->openQueue.Count(), 0u);
        return out;
    }
    PathStatePtr path;
};

struct RouteCase {
    PathPoint a, b;
    bool reachable;
    float optimum;
    bool clear;
};

std::vector<RouteCase> RouteCases(const std::string& set) {
    const std::vector<uint8_t> text = PathCase(set + ".txt");
    std::istringstream lines(std::string((const char*)text.data(), text.size()));
    std::string line;
    std::vector<RouteCase> cases;
    while (std::getline(lines, line)) {
        uint32_t sm, gm, reach, clear;
        float sx, sy, gx, gy, opt;
        if (std::sscanf(line.c_str(), "R %u %f %f %u %f %f %u %f %u", &sm, &sx, &sy, &gm, &gx, &gy, &reach, &opt,
                        &clear) == 9)
            cases.push_back({PathAt(sx, sy, sm), PathAt(gx, gy, gm), reach != 0, opt, clear != 0});
    }
    return cases;
}

TEST_F(PathRoute, AgreesWithTheModel) {
    for (const std::string set : PATH_ROOM_SETS) {
        SCOPED_TRACE(set);
        path.reset(PathImportCase(set + ".bin"));
        ASSERT_TRUE(path);
        const std::vector<RouteCase> cases = RouteCases(set);
        ASSERT_GT(cases.size(), 70u);
        uint32_t clear = 0;
        for (const RouteCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.a.map << " " << c.a.x << "," << c.a.y << " -> " << c.b.map << " "
                                            << c.b.x << "," << c.b.y);
            const std::vector<PathPoint> r = Route(c.a, c.b);
            ASSERT_FALSE(r.empty());
            const PathPoint& last = r.back();
            const bool arrived = last.x == c.b.x && last.y == c.b.y && last.map == c.b.map;
            EXPECT_EQ(arrived, c.reachable);
            if (!arrived)
                continue;
            // Never shorter than the best route round the walls; every leg on
            // the path maps.
            float length = 0, px = c.a.x, py = c.a.y;
            for (const PathPoint& p : r) {
                length += std::hypot(p.x - px, p.y - py);
                for (int k = 1; k < 20 && p.map == c.a.map && c.a.map == c.b.map; k++) {
                    const float f = k / 20.0f;
                    const PathPoint q = PathAt(px + f * (p.x - px), py + f * (p.y - py), p.map);
                    PathPoint moved;
                    EXPECT_TRUE(PathLocateGoal(path.get(), q, &moved));
                    EXPECT_LE(std::hypot(moved.x - q.x, moved.y - q.y), 0.5f);
                }
                px = p.x;
                py = p.y;
            }
            if (c.optimum >= 0) {
                EXPECT_GE(length, c.optimum - 0.05f);
                EXPECT_LE(length, c.optimum * 1.25f + 1);
            }
            // A clear straight line gives only the goal.
            if (c.clear) {
                EXPECT_EQ(r.size(), 1u);
                clear++;
            }
            // Crossings into the other quad carry its map.
            if (c.a.map != c.b.map) {
                EXPECT_EQ(r[0].map, c.b.map);
            }
        }
        EXPECT_GT(clear, 20u);
    }
}

// Map 2 and map 3 are quads side by side, joined by a portal at x ~ 21001.
TEST_F(PathRoute, PortalsAndFallbacks) {
    // Straight through the portal: the crossing point, then the goal.
    std::vector<PathPoint> r = Route(PathAt(20500, 500, 2), PathAt(21500, 500, 3));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].x, 21001.5f, 1.0f);
    EXPECT_EQ(r[0].map, 3u);
    EXPECT_EQ(r[1].x, 21500);
    EXPECT_EQ(r[1].map, 3u);
    // Same trapezoid: the goal alone.
    r = Route(PathAt(20500, 500, 2), PathAt(20600, 600, 2));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].x, 20600);
    // A goal 30 units outside is moved onto the area.
    r = Route(PathAt(20500, 500, 2), PathAt(21500, -30, 3));
    ASSERT_FALSE(r.empty());
    EXPECT_NEAR(r.back().y, 5, 1.5f);
    // With map 3 disabled: the straight walk up to the portal's wall.
    path->mapFlags[3] = PATH_MAP_DISABLED;
    r = Route(PathAt(20500, 500, 2), PathAt(21500, 500, 3));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 21001.5f, 1.0f);
    EXPECT_EQ(r[0].map, 2u);
    // Without a cost limit the fallback walk is endless, and still stops there.
    r = Route(PathAt(20500, 500, 2), PathAt(21500, 500, 3), HUGE_VALF);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 21001.5f, 1.0f);
    EXPECT_EQ(r[0].map, 2u);
    path->mapFlags[3] = 0;
    // A cost limit short of the portal: the walk of that length.
    r = Route(PathAt(20500, 500, 2), PathAt(21500, 500, 3), 100);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 20600, 1.0f);
    // A start beyond the buffer gives nothing.
    EXPECT_TRUE(Route(PathAt(20500, -80, 2), PathAt(21500, 500, 3)).empty());
    // A full output keeps the first points.
    EXPECT_EQ(Route(PathAt(20500, 500, 2), PathAt(21500, 500, 3), 1e6f, 1).size(), 1u);
}

// Room 0 has a hole around its centre: a route across it bends at corners.
TEST_F(PathRoute, CornersAndFullOutput) {
    const std::vector<RouteCase> cases = RouteCases("rooms");
    for (const RouteCase& c : cases) {
        if (c.clear || !c.reachable || c.a.map != 0 || c.b.map != 0)
            continue;
        const std::vector<PathPoint> whole = Route(c.a, c.b);
        ASSERT_GE(whole.size(), 2u);
        // Only the first corner fits.
        const std::vector<PathPoint> one = Route(c.a, c.b, 1e6f, 1);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].x, whole[0].x);
        EXPECT_EQ(one[0].y, whole[0].y);
        // A start 30 units outside: the search starts from the nearest
        // trapezoid, the start itself is neither moved nor written.
        const std::vector<PathPoint> outside = Route(PathAt(20500, -30, 2), PathAt(20500, 900, 2));
        ASSERT_FALSE(outside.empty());
        EXPECT_NE(outside[0].y, -30);
        EXPECT_EQ(outside.back().y, 900);
        return;
    }
    FAIL() << "no route with a corner";
}

TEST(PathCrossTest, Table) {
    struct Case {
        Coord2f a, b;
        float want;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}, 0},          {{2, 0}, {0, 3}, 6},          {{0, 3}, {2, 0}, -6},
        {{0.1f, 0}, {0, 0.05f}, 0},   {{100, 0}, {100, 0.5f}, 50},  {{100, 0}, {100, 0.009f}, 0},
        {{0.5f, 0}, {0, 0.5f}, 0.25f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PathCross(c.a, c.b), c.want) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }
}

// A chunk's trapezoids need not fit together: here B0's top does not overlap
// B1's bottom, so the funnel's sides cross with both renewed and the apex goes
// back to a side taken before the portal into map 1, while the walk stays in
// map 1. Its next portal must still be looked up among map 1's portals, and
// its sides belong to map 1.
TEST(PathFindTest, RestartBehindAPortal) {
    struct Trap {
        float yb, bl, br, yt, tl, tr;
        uint16_t left, right;
    };
    // Map 0: A0, A1 (right side: portal 0); map 1: B0 (left: portal 0), B1
    // (right: portal 1); map 2: C0 (left: portal 0).
    const std::vector<std::vector<Trap>> traps = {
        {{-50, -100, 100, 100, -100, 100, PATH_NO_PORTAL, PATH_NO_PORTAL}, {100, 5, 10, 200, 3, 8, PATH_NO_PORTAL, 0}},
        {{100, 10, 50, 200, -20, -15, 0, PATH_NO_PORTAL}, {200, 12, 30, 300, 12, 30, PATH_NO_PORTAL, 1}},
        {{200, 30, 100, 300, 30, 100, 0, PATH_NO_PORTAL}}};
    PathStatePtr path(PathCreate(nullptr, 0, nullptr));
    PathStaticData* data = path->staticData;
    data->map.assign(3, PathMap{});
    uint32_t id = 0;
    for (uint32_t m = 0; m < 3; m++) {
        PathMap& map = data->map[m];
        map.trapezoidCount = (uint32_t)traps[m].size();
        map.portalCount = m == 1 ? 2 : 1;
        map.portalRefCount = map.portalCount;
        uint8_t* block = (uint8_t*)std::calloc(1, map.trapezoidCount * sizeof(PathTrapezoid) +
                                                      map.portalCount * (sizeof(PathPortal) + sizeof(PathTrapezoid*)));
        map.storage = block;
        map.trapezoids = (PathTrapezoid*)block;
        map.portals = (PathPortal*)(block + map.trapezoidCount * sizeof(PathTrapezoid));
        map.portalRefs = (PathTrapezoid**)(block + map.trapezoidCount * sizeof(PathTrapezoid) +
                                            map.portalCount * sizeof(PathPortal));
        for (uint32_t i = 0; i < map.trapezoidCount; i++) {
            const Trap& t = traps[m][i];
            map.trapezoids[i] = {id++, {}, {}, t.left, t.right, t.tl, t.tr, t.yt, t.bl, t.br, t.yb};
        }
    }
    PathTrapezoid *a0 = &data->map[0].trapezoids[0], *a1 = &data->map[0].trapezoids[1];
    PathTrapezoid *b0 = &data->map[1].trapezoids[0], *b1 = &data->map[1].trapezoids[1];
    PathTrapezoid* c0 = &data->map[2].trapezoids[0];
    a0->above[0] = a1;
    a1->below[0] = a0;
    b0->above[0] = b1;
    b1->below[0] = b0;
    auto portal = [&](uint32_t m, uint32_t i, uint16_t pairMap, PathTrapezoid* t) {
        PathMap& map = data->map[m];
        map.portalRefs[i] = t;
        map.portals[i] = {(uint16_t)m, pairMap, 0, nullptr, 1, &map.portalRefs[i]};
        return &map.portals[i];
    };
    PathPortal* a1Right = portal(0, 0, 1, a1);
    PathPortal* b0Left = portal(1, 0, 0, b0);
    PathPortal* b1Right = portal(1, 1, 2, b1);
    PathPortal* c0Left = portal(2, 0, 1, c0);
    a1Right->pair = b0Left;
    b0Left->pair = a1Right;
    b1Right->pair = c0Left;
    c0Left->pair = b1Right;
    data->totalTrapezoids = id;
    PathStateInitScratch(path.get());

    // The chain A0, A1, B0, B1, C0.
    IPath::PathNode nodes[5] = {};
    const std::pair<PathTrapezoid*, uint32_t> chain[5] = {{a0, 0}, {a1, 0}, {b0, 1}, {b1, 1}, {c0, 2}};
    for (int i = 0; i < 5; i++) {
        nodes[i].entry = {0, 0, chain[i].second, chain[i].first};
        nodes[i].next = i < 4 ? &nodes[i + 1] : nullptr;
        path->nodeSlots[chain[i].first->id] = &nodes[i];
    }
    PathPoint out[8];
    uint32_t count = 0;
    PathFind(path.get(), {0, 0, 0, a0}, {60, 250, 2, c0}, 8, &count, out);
    for (IPath::PathNode*& slot : path->nodeSlots)
        slot = nullptr;
    struct Expect {
        float x, y;
        uint32_t map;
    };
    // The side behind the portal, B1's corner, the crossing into map 2, the goal.
    const Expect expect[] = {{5, 100, 0}, {-15, 200, 1}, {30, 230, 2}, {60, 250, 2}};
    ASSERT_EQ(count, 4u);
    for (uint32_t i = 0; i < count; i++) {
        EXPECT_NEAR(out[i].x, expect[i].x, 0.01f) << i;
        EXPECT_NEAR(out[i].y, expect[i].y, 0.01f) << i;
        EXPECT_EQ(out[i].map, expect[i].map) << i;
    }
}

}  // namespace
