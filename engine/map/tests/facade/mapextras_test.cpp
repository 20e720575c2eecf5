// The still picture of the map, the path tile overlay and the prop calls.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/handle.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mappath.h"
#include "engine/map/mappathtile.h"
#include "engine/map/mapterrainlater.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/tests/maptest.h"
#include "tests/support/testlog.h"

namespace {

constexpr Coord3f DOWN_IS_UP = {0, 0, -1};

class MapExtrasTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStandIns(); }
    void TearDown() override { ResetStandIns(); }
};

TEST_F(MapExtrasTest, AStillPictureLeavesTheGamesViewAsItWas) {
    TestMap t;
    // Gives the game a view that differs from the picture's in eye and target, so the checks below
    // can tell which one was left in place.
    MapUpdate(0.1f, {0, 0, -100}, {300, 400, -100}, DOWN_IS_UP, nullptr);
    // A copy, not a reference: the fake goes on changing its record during the loop.
    const TrnFakeRecord before = TrnFakeGet(t.map.terrain);
    const Coord2u size = {64, 64};
    HGrTexture target = GrTextureCreateRenderTarget(&size, 0);
    ASSERT_TRUE(target);
    // A null target must restore the view just as a real texture does.
    for (HGrTexture into : {target, HGrTexture(nullptr)}) {
        const uint32_t frames = t.map.frameCount;
        const uint32_t updates = TrnFakeGet(t.map.terrain).updates;
        const uint32_t renders = TrnFakeGet(t.map.terrain).renders[0];
        MapRenderToTarget({1000, 1000, -500}, {1000, 1100, -400}, DOWN_IS_UP, into);
        const TrnFakeRecord& after = TrnFakeGet(t.map.terrain);
        // One update for the picture, one to come back.
        EXPECT_EQ(t.map.frameCount, frames + 2);
        EXPECT_EQ(after.updates, updates + 2);
        // Only the picture draws; the update that brings the game's view back renders nothing.
        EXPECT_EQ(after.renders[0], renders + 1);
        // The picture's eye is at z -500 and the game's at -100, so equality shows the game's view
        // was the last one handed to the terrain.
        EXPECT_EQ(after.lastEye.z, before.lastEye.z);
        EXPECT_EQ(t.map.eye.x, 0.0f);
        EXPECT_EQ(t.map.target.y, 400.0f);
        EXPECT_EQ(t.map.renderFlags & MAP_RENDER_OVERLAYS, MAP_RENDER_OVERLAYS);
        EXPECT_EQ(t.map.updateFlags & MAP_UPDATE_FIRST_DONE, MAP_UPDATE_FIRST_DONE);
        // Must be empty again, since a still picture refuses to start while models are listed.
        EXPECT_EQ(t.map.renderModels.Count(), 0u);
    }
    HandleClose(target);
}

TEST_F(MapExtrasTest, PathTileImages) {
    struct Case {
        const char* name;
        Coord2u dims;
        std::vector<uint8_t> tiles;
        uint32_t side;
        std::vector<uint16_t> image;
    };
    // Any non-zero tile counts as fully blocked: 3, 9 and 7 below give the same texel as 1.
    constexpr uint16_t R = MAP_PATH_TILE_BLOCKED;
    // In the 3 x 2 case, texel 1 spans tiles 0.75 to 1.5, so 0.25 of its 0.75 width lies on the
    // blocked tile 0: one third.
    constexpr uint16_t THIRD = 5 << 11;  // a third blocked: 5 of 15
    const Case cases[] = {
        {"one texel a tile", {2, 2}, {0, 3, 1, 0}, 2, {0, R, R, 0}},
        {"one tile", {1, 1}, {9}, 1, {R}},
        // 3 x 2 tiles on 4 x 4 texels: each texel 3/4 of a tile wide and
        // half a tile high.
        {"shares of tiles",
         {3, 2},
         {7, 0, 0, 0, 0, 1},
         4,
         {R, THIRD, 0, 0, R, THIRD, 0, 0, 0, 0, THIRD, R, 0, 0, THIRD, R}},
        {"no tiles", {0, 5}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so the case without tiles proves that 0 is written.
        uint32_t side = 99;
        EXPECT_EQ(MapPathTileImage(c.dims, c.tiles.data(), &side), c.image) << c.name;
        EXPECT_EQ(side, c.side) << c.name;
    }
}

TEST_F(MapExtrasTest, ThePathTileOverlayShowsOverTheTerrainAndHides) {
    MapPathSetHooks();
    // Four tiles a side; the terrain's path map walks the left half.
    PathTestMapSetArea({-192, -192, 0, 192});
    PathTestMapAddLayer(1);
    TestMap t(192.0f);
    {
        // A map rectangle without a tile: nothing to show.
        LogCapture log;
        const float x1 = t.map.params.x1;
        // The map is 384 units wide with four tiles, 96 each, so a width of 40 holds no whole
        // tile.
        t.map.params.x1 = t.map.params.x0 + 40.0f;
        MapTogglePathTileOverlay();
        t.map.params.x1 = x1;
        EXPECT_EQ(t.map.pathTileOverlayShown, 0u);
        EXPECT_EQ(TrnFakeGet(t.map.terrain).displayMode, 0u);
        EXPECT_TRUE(LogCapture::Has("2:MapTogglePathTileOverlay: no tile map (0 x 0)"));
    }
    Coord2u dims = {0, 0};
    TArray<uint8_t> tiles;
    // Tiles come row by row, 0 for walkable ground and 1 for blocked, so each row of four reads 0,
    // 0, 1, 1.
    PathGetTileMap(t.map.path, &dims, &tiles);
    ASSERT_EQ(dims.x, 4u);
    ASSERT_EQ(dims.y, 4u);
    // The prop layer over the same area is no ground.
    EXPECT_EQ(std::vector<uint8_t>(tiles.Ptr(), tiles.Ptr() + tiles.Count()),
              (std::vector<uint8_t>{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}));
    MapTogglePathTileOverlay();
    EXPECT_EQ(t.map.pathTileOverlayShown, 1u);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).displayMode, 1u);
    HGrTexture overlay = TerrainGetOverlayTexture(t.map.terrain);
    ASSERT_TRUE(overlay);
    MapTogglePathTileOverlay();
    EXPECT_EQ(t.map.pathTileOverlayShown, 0u);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).displayMode, 0u);
    // Shown again, the new picture replaces the old.
    MapTogglePathTileOverlay();
    EXPECT_EQ(TrnFakeGet(t.map.terrain).displayMode, 1u);
    EXPECT_TRUE(TerrainGetOverlayTexture(t.map.terrain));
}

TEST_F(MapExtrasTest, PropCallsOnAMapWithoutPropsDoNothing) {
    TestMap t;
    const float adjust[PROP_COLOR_ADJUST_VALUES] = {1, 1, 0, 1, 1};
    MapPropRestoreBlitTexture(7, 1);
    MapPropPlayAnim(7, 0x1234, 0);
    MapPropSetColorAdjust(7, adjust);
    // The callback fails the test if it is ever run.
    MapPropSetTextureCallback(7, 3, [](HGrTexture, uint32_t, uint32_t) { FAIL(); });
    MapPropsCycleVisMode();
    EXPECT_EQ(MapPropGetModelName(0), nullptr);
}

using MapExtrasDeathTest = MapExtrasTest;

TEST_F(MapExtrasDeathTest, AStillPictureInTheMiddleOfAPassIsFatal) {
    TestMap t;
    const HGrModel none = nullptr;
    // A null handle is enough, as the check looks at the number of entries.
    t.map.renderModels.Add(none);
    EXPECT_DEATH(MapRenderToTarget({0, 0, -10}, {0, 1, -10}, DOWN_IS_UP, nullptr), "renderModels");
    // The fatal call ran in a child process, so the entry is still listed here and is removed
    // before the map is torn down.
    t.map.renderModels.SetCount(0);
}

TEST_F(MapExtrasDeathTest, ALightZoneOtherThanTheThreeIsFatal) {
    TestMap t;
    // Zones 0 to 2 run in this process, so a fatal error on a valid zone would end the test run.
    for (uint32_t zone : {0u, 1u, 2u})
        MapEnvSetLightPass(zone);
    EXPECT_DEATH(MapEnvSetLightPass(3), "No valid case for switch variable 'zone'");
}

}  // namespace
