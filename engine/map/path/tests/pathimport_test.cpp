// Import of Bloated path chunks written by the world's path writer.
#include <cmath>
#include <memory>

#include "engine/map/path/tests/pathfixture.h"

namespace {

TEST(PathImport, ReadsTheWritersRooms) {
    PathStatePtr path(PathImportCase("rooms.bin"));
    ASSERT_TRUE(path);
    const PathStaticData* data = path->staticData;
    ASSERT_EQ(data->map.size(), 4u);
    uint32_t trapezoids = 0, nodes = 0;
    for (uint32_t m = 0; m < 4; m++) {
        const PathMap& map = data->map[m];
        EXPECT_TRUE(map.root) << m;
        for (uint32_t i = 0; i < map.trapezoidCount; i++) {
            EXPECT_EQ(map.trapezoids[i].id, trapezoids + i);
        }
        // Node ids run without a gap over all maps: X, Y then sink nodes.
        for (uint32_t i = 0; i < map.xNodeCount; i++) {
            EXPECT_EQ(map.xNodes[i].id, ++nodes);
        }
        for (uint32_t i = 0; i < map.yNodeCount; i++) {
            EXPECT_EQ(map.yNodes[i].id, ++nodes);
        }
        for (uint32_t i = 0; i < map.sinkNodeCount; i++) {
            EXPECT_EQ(map.sinkNodes[i].id, ++nodes);
        }
        trapezoids += map.trapezoidCount;
    }
    EXPECT_EQ(data->totalTrapezoids, trapezoids);
    EXPECT_EQ(path->nodeSlots.size(), trapezoids);
    EXPECT_EQ(path->mapFlags, std::vector<uint32_t>(4, 0));
    // Map 0 has the seed the writer was given.
    ASSERT_EQ(data->map[0].seedCount, 1u);
    EXPECT_EQ(data->map[0].seeds[0].x, 1500.0f);

    // Props 7, 7, 9: layers 0, 1, 0.
    EXPECT_EQ(data->map[0].propIndex, PATH_NO_INDEX);
    EXPECT_EQ(data->map[0].layer, PATH_NO_INDEX);
    ASSERT_EQ(data->propEntries.size(), 3u);
    const uint32_t keys[3] = {0x70000, 0x70001, 0x90000};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(data->propEntries[i].key, keys[i]);
        EXPECT_EQ(data->propEntries[i].map, i + 1);
    }

    // The two quads' portals name each other.
    const PathMap& a = data->map[2];
    const PathMap& b = data->map[3];
    ASSERT_EQ(a.portalCount, 1u);
    ASSERT_EQ(b.portalCount, 1u);
    EXPECT_EQ(a.portals[0].pair, &b.portals[0]);
    EXPECT_EQ(b.portals[0].pair, &a.portals[0]);
    EXPECT_EQ(a.portals[0].map, 2);
    EXPECT_EQ(a.portals[0].pairMap, 3);
    EXPECT_EQ(a.portals[0].flags, 0);
    // Map 2's portal is the right side of its trapezoids.
    for (uint32_t i = 0; i < a.portals[0].trapezoidCount; i++) {
        EXPECT_EQ(a.portals[0].trapezoids[i]->portalRight, 0);
    }

    // Two circles, each in the cells its grown square touches.
    const PathObstacleGrid& grid = data->obstacles;
    EXPECT_EQ(grid.columns, 28u);
    EXPECT_EQ(grid.rows, 8u);
    uint32_t listed = 0;
    for (const PathObstacleCell& cell : grid.cells)
        listed += cell.count;
    EXPECT_EQ(listed, grid.circles.size());
    EXPECT_EQ(data->checksumMismatch, 0u);
}

// Every chunk cut short fails and, under the address sanitizer, leaks nothing.
TEST(PathImport, EveryTruncationFails) {
    std::vector<uint8_t> bytes = PathCase("rooms.bin");
    const uint32_t guid[4] = {};
    for (size_t n = 0; n < bytes.size(); n++) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        PathState* path = PathDataImport(guid, cut.data(), cut.size(), nullptr);
        EXPECT_FALSE(path) << n;
        PathStateDestroy(path);
    }
    PathStatePtr whole(PathDataImport(guid, bytes.data(), bytes.size(), nullptr));
    EXPECT_TRUE(whole);
}

// Complete chunks with an index, count or value out of range are refused.
TEST(PathImport, RefusesInconsistentData) {
    for (const char* name : {"neighbour", "x_child", "y_child", "sink_child", "x_vertex", "y_vertex", "portal_ref",
                             "portal_range", "pair_map", "trapezoid_portal", "root_type", "inverted", "not_finite",
                             "prop_count", "fast_save", "paired_twice"}) {
        std::vector<uint8_t> bytes = PathCase(std::string("bad_") + name + ".bin");
        ASSERT_FALSE(bytes.empty()) << name;
        const uint32_t guid[4] = {};
        PathState* path = PathDataImport(guid, bytes.data(), bytes.size(), nullptr);
        EXPECT_FALSE(path) << name;
        PathStateDestroy(path);
    }
}

TEST(PathImport, OpenPortalWithoutPartnerIsClosed) {
    PathStatePtr path(PathImportCase("unpaired.bin"));
    ASSERT_TRUE(path);
    const PathPortal& portal = path->staticData->map[2].portals[0];
    EXPECT_FALSE(portal.pair);
    EXPECT_EQ(portal.flags & PATH_PORTAL_FLAG_CLOSED, PATH_PORTAL_FLAG_CLOSED);
}

// Two portals of one map with that map as partner and equal keys pair with
// each other; a single one stays unpaired and closed.
TEST(PathImport, PortalsWithinOneMap) {
    PathStatePtr pair(PathImportCase("self_pair.bin"));
    ASSERT_TRUE(pair);
    const PathMap& m = pair->staticData->map[3];
    ASSERT_EQ(m.portalCount, 2u);
    EXPECT_EQ(m.portals[0].pair, &m.portals[1]);
    EXPECT_EQ(m.portals[1].pair, &m.portals[0]);
    EXPECT_EQ(m.portals[0].flags, 0);
    PathStatePtr single(PathImportCase("self_single.bin"));
    ASSERT_TRUE(single);
    const PathMap& s = single->staticData->map[3];
    ASSERT_EQ(s.portalCount, 1u);
    EXPECT_FALSE(s.portals[0].pair);
    EXPECT_EQ(s.portals[0].flags, PATH_PORTAL_FLAG_CLOSED);
}

// Seven steps, each a task of the loader's progress: maps 0.9, props 0.1.
TEST(PathImport, ReportsProgress) {
    static std::vector<float> s_pushed;
    static uint32_t s_popped;
    s_pushed.clear();
    s_popped = 0;
    static const PathMapHooks hooks = {nullptr, nullptr, nullptr,
                                       [](void*, float cost) { s_pushed.push_back(cost); },
                                       [](void*) { s_popped++; }, nullptr};
    PathSetMapHooks(&hooks);
    std::vector<uint8_t> bytes = PathCase("rooms.bin");
    int progress = 0;
    PathStatePtr path(PathDataImport(nullptr, bytes.data(), bytes.size(), &progress));
    EXPECT_TRUE(path);
    EXPECT_EQ(s_pushed, (std::vector<float>{0, 0, 0.9f, 0.1f, 0, 0, 0}));
    EXPECT_EQ(s_popped, 7u);
    // A failing step is still closed.
    s_pushed.clear();
    s_popped = 0;
    EXPECT_FALSE(PathStatePtr(PathDataImport(nullptr, bytes.data(), 40, &progress)));
    EXPECT_EQ(s_popped, (uint32_t)s_pushed.size());
    PathSetMapHooks(nullptr);
}

TEST(PathImport, RefusesOtherMagicAndVersion) {
    std::vector<uint8_t> bytes = PathCase("rooms.bin");
    for (size_t at : {0u, 4u}) {
        std::vector<uint8_t> bad = bytes;
        bad[at] ^= 1;
        EXPECT_FALSE(PathStatePtr(PathDataImport(nullptr, bad.data(), bad.size(), nullptr))) << at;
    }
}

}  // namespace
