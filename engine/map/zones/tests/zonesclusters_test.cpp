// Cluster fade over distance, the sway phase on a test clock, the terrain
// tile under a block and a placement's rows inside its cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/map/maplater.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/zonesint.h"

namespace {

TEST(ZonesClusters, ClustersFadeOverTheirLastEightCells) {
    EXPECT_EQ(ZoneClusterReach(1), 2208.0f);  // 23 cells
    EXPECT_EQ(ZoneClusterReach(2), 7968.0f);  // 83 cells
    struct Case {
        uint32_t detail;
        float d;
        int alpha;
        int slack;  // the fast table square root, within 1 %
    };
    const Case cases[] = {
        {1, 0.0f, 255, 0},    {1, 1000.0f, 255, 0}, {1, 1440.0f, 255, 0}, {1, 1824.0f, 128, 6},
        {1, 2016.0f, 64, 6},  {1, 2208.0f, 0, 2},   {1, 2209.0f, 0, 0},   {1, 5000.0f, 0, 0},
        {2, 7200.0f, 255, 0}, {2, 7584.0f, 128, 20}, {2, 7969.0f, 0, 0},
    };
    for (const Case& c : cases) {
        Coord2f eye{-300.0f, 500.0f};
        Coord2f center{eye.x, eye.y - c.d};
        int alpha = (int)ZoneClusterFadeAlpha(c.detail, center, eye);
        EXPECT_NEAR(alpha, c.alpha, c.slack) << c.detail << " " << c.d;
    }
}

TEST(ZonesClusters, TheSwayPhaseWrapsAtTwoPi) {
    Zones* zones = ZonesNew(MathRect{-1000.0f, -1000.0f, 1000.0f, 1000.0f}, 0, true);
    EXPECT_EQ(zones->swayPhase, 0.0f);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(ZoneClustersAdvanceSway(zones, 0.5f, 2.0f), (float)i);
    // 7 less the single-precision 2 pi.
    EXPECT_FLOAT_EQ(ZoneClustersAdvanceSway(zones, 0.5f, 2.0f), 7.0f - 6.2831855f);
    for (int i = 0; i < 1000; ++i) {
        float phase = ZoneClustersAdvanceSway(zones, 1.0f / 60.0f, 3.7f);
        ASSERT_TRUE(phase >= 0.0f && phase < 6.2831855f) << i;
    }
    // No wind, no sway.
    float still = zones->swayPhase;
    EXPECT_EQ(ZoneClustersAdvanceSway(zones, 0.25f, 0.0f), still);
    ZonesDestroy(zones);
}

TEST(ZonesClusters, ABlocksTileIsTheTerrainChunkHoldingIt) {
    // Chunks of 32 cells from the map's left and top edges.
    const int32_t mapEdges[][2] = {{-64, 64}, {-70, 50}, {0, 96}, {-100, -4}};
    for (const auto& edge : mapEdges) {
        int32_t x0 = edge[0], y1 = edge[1];
        for (int32_t bx = x0; bx + 4 <= x0 + 128; bx += 4) {
            for (int32_t by = y1 - 4; by >= y1 - 128; by -= 4) {
                Coord2f origin = ZoneClusterTileOrigin(x0, y1, bx, by);
                int32_t tx = (int32_t)(-origin.x / 96.0f), ty = (int32_t)(-origin.y / 96.0f);
                EXPECT_EQ((tx - x0) % 32, 0);
                EXPECT_EQ((y1 - (ty + 32)) % 32, 0);
                EXPECT_TRUE(tx <= bx && bx + 4 <= tx + 32) << x0 << " " << bx;
                EXPECT_TRUE(ty <= by && by + 4 <= ty + 32) << y1 << " " << by;
            }
        }
    }
    Coord2f origin = ZoneClusterTileOrigin(-64, 64, -60, 60);
    EXPECT_EQ(origin.x, 96.0f * 64);
    EXPECT_EQ(origin.y, -96.0f * 32);
}

TEST(ZonesClusters, APlacementsRowsCarryItsAxesAndPosition) {
    ZoneProp prop{};
    prop.position = {100.0f, 200.0f, -30.0f};
    prop.forward = {0.0f, 1.0f, 0.0f};
    prop.up = {0.0f, 0.0f, 1.0f};
    float rows[3][4];
    ZoneClusterInstanceRows(prop, rows);
    // Right = forward x up = +x; model x and z run the other way.
    const float want[3][4] = {{-1, 0, 0, 100}, {0, 1, 0, 200}, {0, 0, -1, -30}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rows[r][c], want[r][c]) << r << " " << c;
}

}  // namespace

namespace {

// A level-1 window of hand-made cells under hand-set planes: a cell's
// placements go to the list of each plane that marks it, once each.
TEST(ZonesDrawLists, SeenCellsGiveTheirPlacementsToEachView) {
    // 6144 units = 32 level-1 cells a side; map cells x0 = -16, y1 = 16.
    Zones* zones = ZonesNew(MathRect{-3072.0f, -3072.0f, 3072.0f, 3072.0f}, 0, true);
    ZoneLevelCells& cells = zones->levels[1];
    ASSERT_EQ(cells.x0, -16);
    ASSERT_EQ(cells.y1, 16);
    cells.active = {-16, -16, 16, 16};
    // Two placements in cell (-16, 15) (top left), one in (3, -2).
    auto fill = [&](int32_t cx, int32_t cy, uint32_t count) {
        uint32_t index = 0;
        ASSERT_TRUE(ZoneBlockAlloc(zones, count, &index));
        ZoneCellSlot& slot = cells.slots[(uint64_t)(uint32_t)cx << 32 | (uint32_t)cy];
        slot.taken = (uint8_t)((1u << count) - 1);
        slot.word = index | (uint32_t)slot.taken << 24 | count << 29;
        slot.props = std::span<ZoneProp>(zones->blocks[count - 1].At(index), count);
        for (ZoneProp& p : slot.props)
            p.position = {(float)cx, (float)cy, 0.0f};
    };
    fill(-16, 15, 2);
    fill(3, -2, 1);
    // Level 1: 400 bits a row in 13 words, 16 cells a block. With the viewer
    // in block (12, 12) column 0 is the map's first cell; in block (13, 12)
    // it is 16 cells to the left of it.
    const uint32_t rowWords = 13, words = 400 * rowWords;
    std::vector<uint32_t> normal(words), reflect(words);
    auto set = [&](std::vector<uint32_t>& plane, int32_t col, int32_t row) {
        plane[row * rowWords + col / 32] |= 1u << (col % 32);
    };
    struct Case {
        int32_t bx, by;
        size_t normal, reflect;
    };
    // Top left cell: column 0 row 0; cell (3, -2): column 19, row 17.
    set(normal, 0, 0);
    set(reflect, 0, 0);
    set(reflect, 19, 17);
    const Case cases[] = {{12, 12, 2, 3}, {13, 12, 0, 0}, {11, 12, 0, 0}};
    for (const Case& c : cases) {
        std::vector<ZoneProp*> n, r;
        ZoneMapCollectVisible(zones, 1, normal.data(), reflect.data(), words, c.bx, c.by, &n, &r);
        EXPECT_EQ(n.size(), c.normal) << c.bx;
        EXPECT_EQ(r.size(), c.reflect) << c.bx;
        for (ZoneProp* p : n)
            EXPECT_EQ(p->position.x, -16.0f);
    }
    // Viewer one block right: the plane starts 16 cells in, so the far cell
    // (3, -2) sits at column 3.
    std::vector<uint32_t> shifted(words);
    set(shifted, 3, 17);
    std::vector<ZoneProp*> n, r;
    ZoneMapCollectVisible(zones, 1, shifted.data(), nullptr, words, 13, 12, &n, &r);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->position.x, 3.0f);
    EXPECT_TRUE(r.empty());
    // A short plane sees nothing past its words.
    n.clear();
    ZoneMapCollectVisible(zones, 1, reflect.data(), nullptr, 17 * rowWords, 12, 12, &n, &r);
    EXPECT_EQ(n.size(), 2u);
    // Without visibility data the lists stay empty.
    ZonesUpdate(zones, {0.0f, 0.0f, 100.0f}, {10.0f, 0.0f, 0.0f});
    EXPECT_FALSE(zones->propsInvalid);
    ZonesDestroy(zones);
}

// The draw lists read the planes the visibility map computed for the eye,
// also with the eye on the map's east and south edges and past them, where
// the clamped eye falls one block beyond the window's.
TEST(ZonesDrawLists, ListsFollowTheVisibilityMapUpToTheMapsFarEdges) {
    const float half = 3072.0f;  // two terrain chunks a side
    auto flat = [](void*, int32_t, int32_t, int32_t w, int32_t h, float* out) { std::fill(out, out + w * h, 0.0f); };
    const MapVisSource source{-half, -half, half, half, flat, nullptr, nullptr};
    Zones* zones = ZonesNew(MathRect{-half, -half, half, half}, 0, true);
    ZoneLevelCells& cells = zones->levels[1];
    cells.active = {-16, -16, 16, 16};
    // One placement in the map's west half, one in its north half.
    for (auto [cx, cy] : {std::pair{-10, 0}, std::pair{0, 10}}) {
        uint32_t index = 0;
        ASSERT_TRUE(ZoneBlockAlloc(zones, 1, &index));
        ZoneCellSlot& slot = cells.slots[(uint64_t)(uint32_t)cx << 32 | (uint32_t)cy];
        slot.taken = 1;
        slot.word = index | 1u << 24 | 1u << 29;
        slot.props = std::span<ZoneProp>(zones->blocks[0].At(index), 1);
        slot.props[0].position = {(float)cx * 192.0f + 96.0f, (float)cy * 192.0f + 96.0f, 0.0f};
    }
    // The eye 100 units above the flat ground (up is -z).
    const Coord3f eyes[] = {{0, 0, -100},      {half - 50, 0, -100},   {half, 0, -100},    {half + 5000, 0, -100},
                            {0, -half, -100},  {0, -half - 900, -100}, {half, -half, -100}};
    for (const Coord3f& eye : eyes) {
        MapVisReset();
        uint32_t changed = 0, water = 0;
        MapVisCompute(source, eye, -1000.0f, nullptr, &changed, &water);
        zones->eye = eye;
        ZoneMapBuildDrawLists(zones);
        // Flat ground: both are seen from anywhere.
        EXPECT_EQ(zones->drawNormal.size(), 2u) << eye.x << ", " << eye.y;
    }
    MapVisReset();
    ZonesDestroy(zones);
}

}  // namespace

namespace {

struct DefLayers {
    std::vector<uint32_t> fadeClass, variantCount, flags;
    std::vector<float> radius, clearance, density, scale, chance;
    std::vector<uint8_t> pattern;
    std::vector<const char16_t*> names;

    void Add(float r, std::vector<const char16_t*> variants) {
        fadeClass.push_back(0);
        radius.push_back(r);
        clearance.push_back(0.0f);
        density.push_back(1.0f);
        scale.push_back(0.0f);
        pattern.push_back(0);
        variantCount.push_back((uint32_t)variants.size());
        for (size_t i = 0; i < variants.size(); ++i) {
            chance.push_back((float)(i + 1) / (float)variants.size());
            flags.push_back(0);
            names.push_back(variants[i]);
        }
    }
    ZoneDef* Create(ZoneDefs* defs, uint32_t id) {
        ZoneDefDesc d;
        d.id = id;
        d.layerCount = (uint32_t)radius.size();
        d.fadeClass = fadeClass.data();
        d.radius = radius.data();
        d.clearance = clearance.data();
        d.density = density.data();
        d.scale = scale.data();
        d.pattern = pattern.data();
        d.variantCount = variantCount.data();
        d.chance = chance.data();
        d.names = names.data();
        d.flags = flags.data();
        return ZoneDefCreate(defs, d);
    }
};

// Level-0 names of the definitions in use, by id, once each whatever their
// case: the order the cluster models are numbered in.
TEST(ZonesClusters, ClusterNamesComeFromUsedDefinitionsInIdOrder) {
    ZoneDefs defs;
    DefLayers a, b, unused;
    a.Add(4.0f, {u"Grass.mdl", u"Fern.mdl"});  // level 0
    a.Add(12.0f, {u"bush.mdl"});               // level 1
    a.Add(2.0f, {u"clover.mdl"});              // level 0 again
    b.Add(4.0f, {u"grass.MDL", u"moss.mdl"});
    unused.Add(4.0f, {u"reed.mdl"});
    ZoneDef* defA = a.Create(&defs, 2);
    ZoneDef* defB = b.Create(&defs, 1);
    ZoneDef* defC = unused.Create(&defs, 3);
    ASSERT_TRUE(defA && defB && defC);
    ASSERT_EQ(defA->layers[1].level, 1u);
    ZoneDefAddRef(defA);
    ZoneDefAddRef(defB);
    std::vector<const char16_t*> names = ZoneDefsCollectClusterNames(&defs);
    std::vector<std::u16string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::u16string>{u"grass.MDL", u"moss.mdl", u"Fern.mdl", u"clover.mdl"}));
    ZoneDefRelease(defB);
    names = ZoneDefsCollectClusterNames(&defs);
    got.assign(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::u16string>{u"Grass.mdl", u"Fern.mdl", u"clover.mdl"}));
    ZoneDefRelease(defA);
    EXPECT_TRUE(ZoneDefsCollectClusterNames(&defs).empty());
}

}  // namespace

namespace {

// A block's cluster takes the placements with a cluster model from its 16
// cells, row by row, and sits at the block's middle at their mean height.
TEST(ZonesClusters, ABlockGathersItsClusterPlacementsRowByRow) {
    Zones* zones = ZonesNew(MathRect{-3072.0f, -3072.0f, 3072.0f, 3072.0f}, 0, true);
    ZoneLevelCells& cells = zones->levels[0];
    ASSERT_EQ(cells.x0, -32);
    ASSERT_EQ(cells.y1, 32);
    auto fill = [&](int32_t cx, int32_t cy, std::vector<std::pair<uint32_t, float>> records) {
        uint32_t count = (uint32_t)records.size(), index = 0;
        ASSERT_TRUE(ZoneBlockAlloc(zones, count, &index));
        ZoneCellSlot& slot = cells.slots[(uint64_t)(uint32_t)cx << 32 | (uint32_t)cy];
        slot.taken = (uint8_t)((1u << count) - 1);
        slot.word = index | (uint32_t)slot.taken << 24 | count << 29;
        slot.props = std::span<ZoneProp>(zones->blocks[count - 1].At(index), count);
        for (uint32_t i = 0; i < count; ++i) {
            slot.props[i] = ZoneProp{};
            slot.props[i].model = records[i].first;
            slot.props[i].position = {(float)cx * 96.0f, (float)cy * 96.0f, records[i].second};
        }
    };
    // Block (-8, 4): cells -8..-5 by 4..7. A later row first in the table.
    fill(-6, 6, {{1, 30.0f}});
    fill(-7, 4, {{2, 10.0f}, {0, 99.0f}, {1, 20.0f}});  // a record without a cluster model
    fill(-4, 4, {{3, 500.0f}});                          // next block over
    fill(-8, 7, {{0, 7.0f}});
    ZoneClusterData data;
    ASSERT_TRUE(ZoneClusterGather(zones, -8, 4, &data));
    ASSERT_EQ(data.props.size(), 3u);
    EXPECT_EQ(data.props[0]->model, 2u);
    EXPECT_EQ(data.props[1]->model, 1u);
    EXPECT_EQ(data.props[1]->position.z, 20.0f);
    EXPECT_EQ(data.props[2]->position.y, 6.0f * 96.0f);
    EXPECT_EQ(data.z, 20.0f);
    EXPECT_EQ(data.center.x, -8.0f * 96.0f + 192.0f);
    EXPECT_EQ(data.center.y, 4.0f * 96.0f + 192.0f);
    // The chunk of cells -32..-1 across and 0..31 down from the top edge.
    EXPECT_EQ(data.tileOrigin.x, 96.0f * 32);
    EXPECT_EQ(data.tileOrigin.y, -0.0f);
    // Only records without a cluster model, or no cells: no cluster.
    EXPECT_FALSE(ZoneClusterGather(zones, -12, 4, &data));
    fill(-12, 4, {{0, 1.0f}});
    EXPECT_FALSE(ZoneClusterGather(zones, -12, 4, &data));
    EXPECT_TRUE(data.props.empty());
    ZonesDestroy(zones);
}

}  // namespace
