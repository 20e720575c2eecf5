// The world map view: which layers a render draws at each detail and with
// what alpha, the quest markers, the footprints, the border, and the
// setters that refuse values outside their range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexint.h"
#include "ui/game/map/gmmapview.h"
#include "ui/game/map/gmmapvis.h"
#include "ui/game/map/tests/gmmapgrtest.h"

namespace {

constexpr uint32_t VIEW_WORLD = 1;
constexpr float VIEW_INF = std::numeric_limits<float>::infinity();
constexpr float VIEW_PI = 3.14159265358979f;

class GmMapViewTest : public GmMapGrTest {
protected:
    // The draw list as (layer name, alpha) per segment, empty segments left
    // out; chunk models are "chunk".
    static std::vector<std::vector<std::pair<std::string, uint32_t>>> Segments(CGmMapView& view) {
        view.BuildDrawList();
        std::vector<std::vector<std::pair<std::string, uint32_t>>> segments;
        const auto& list = view.DrawList();
        const auto& ends = view.SegmentEnds();
        for (size_t s = 1; s < ends.size(); ++s) {
            std::vector<std::pair<std::string, uint32_t>> segment;
            for (uint32_t i = ends[s - 1]; i < ends[s]; ++i) {
                const HGrModel m = list[i].model;
                const std::string name = m == view.ParchmentModel()   ? "parchment"
                                         : m == view.SatelliteModel() ? "satellite"
                                         : m == view.PaperModel()     ? "paper"
                                         : m == view.BorderModel()    ? "border"
                                         : m == view.FootprintModel() ? "footprints"
                                                                      : "chunk";
                segment.push_back({name, list[i].color >> 24});
            }
            if (!segment.empty())
                segments.push_back(segment);
        }
        view.ClearDrawList();
        return segments;
    }
};

using Segment = std::vector<std::pair<std::string, uint32_t>>;

// Detail 0 draws parchment and satellite; detail 1 parchment and chunks;
// in between the satellite over the chunks at weight 1 - d. The paper
// follows the detail, the border the opacity.
TEST_F(GmMapViewTest, DetailChoosesBetweenSatelliteAndChunks) {
    StoreChunks(VIEW_WORLD, 0, 0, 1, 1);
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetTransparency(0.8f);  // A = 204
    view.SetChunkWindow({0, 0, 100, 100});
    struct Case {
        float detail;
        std::vector<Segment> want;
    } cases[] = {
        {0.0f, {{{"parchment", 204}}, {{"satellite", 204}}, {{"paper", 0}}, {{"border", 204}}}},
        {1.0f, {{{"parchment", 204}}, {{"chunk", 204}}, {{"paper", 204}}, {{"border", 204}}}},
        // Chunks at the fourth root of d (0.5: 0.8409), the satellite at 1 - d.
        {0.5f,
         {{{"parchment", 204}}, {{"chunk", 171}}, {{"satellite", 102}}, {{"paper", 102}}, {{"border", 204}}}},
    };
    for (const Case& c : cases) {
        view.SetDetail(c.detail);
        EXPECT_EQ(Segments(view), c.want) << c.detail;
    }
}

// Opacity and detail stay in 0 .. 1: the program's own values, so anything
// else stops it.
TEST_F(GmMapViewTest, SettersRefuseValuesOutsideTheirRange) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CGmMapView view(VIEW_WORLD, false, m_device);
    EXPECT_DEATH(view.SetDetail(1.5f), "amount >= 0.0f && amount <= 1.0f");
    EXPECT_DEATH(view.SetDetail(NAN), "amount >= 0.0f && amount <= 1.0f");
    EXPECT_DEATH(view.SetTransparency(-0.1f), "m_transparency >= 0.0f && m_transparency <= 1.0f");
    view.SetDetail(0.25f);
    view.SetTransparency(1.0f);
    EXPECT_EQ(view.Detail(), 0.25f);
    EXPECT_EQ(view.Transparency(), 1.0f);
}

// Marker 0 points away from the area's centre, or towards the player when
// the player lies beyond it; only marker 1 spins, a turn in 16 s; at full
// detail the set marker 0 is drawn, below it marker 1.
TEST_F(GmMapViewTest, MarkersPointAndSpin) {
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetTransparency(1.0f);
    view.SetAreaRect({100, 100, 300, 300});
    view.SetPlayerPos({150, 200});
    struct Case {
        GmMapPoint marker;
        float angle;
    } cases[] = {
        {{400, 200}, 0.0f},            // right of the centre and the player: away from the centre
        {{50, 200}, VIEW_PI},          // left of both
        {{200, 400}, -VIEW_PI / 2},         // below (map y down): down on the screen
        {{170, 200}, 0.0f},            // between the player and the centre: away from the player
    };
    for (const Case& c : cases) {
        view.SetMarkers(7, c.marker, {VIEW_INF, VIEW_INF});
        EXPECT_NEAR(std::remainder(view.MarkerAngle(0) - c.angle, 2 * VIEW_PI), 0.0f, 1e-5)
            << c.marker.x << "," << c.marker.y;
    }
    view.SetMarkers(7, {400, 200}, {VIEW_INF, VIEW_INF});
    view.Update(4.0f);
    EXPECT_EQ(view.MarkerAngle(0), 0.0f);
    EXPECT_EQ(view.MarkerAngle(1), 0.0f);
    view.SetMarkers(7, {400, 200}, {50, 50});
    view.Update(4.0f);
    EXPECT_NEAR(view.MarkerAngle(1), 1.5f * VIEW_PI, 1e-4);  // a quarter turn back, kept in 0 .. 2 pi
    view.Update(12.0f);
    EXPECT_NEAR(view.MarkerAngle(1), 0.0f, 1e-4);

    view.SetDetail(1.0f);
    view.BuildDrawList();
    EXPECT_EQ(view.MarkerToDraw(), 0u);
    EXPECT_EQ(view.MarkerAlpha(), 255u);
    view.SetDetail(0.9f);
    view.BuildDrawList();
    EXPECT_EQ(view.MarkerToDraw(), 1u);
    view.ClearMarkers();
    view.SetDetail(1.0f);
    view.BuildDrawList();
    EXPECT_EQ(view.MarkerToDraw(), 1u);
    EXPECT_EQ(view.MarkerAlpha(), 0u);  // unset: nothing drawn
    view.ClearDrawList();
}

// A marker whose position is not finite (a quest position that made no
// sense) is unset: never chosen over the other, never drawn, never spun.
TEST_F(GmMapViewTest, MarkersNowhereAreUnset) {
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetTransparency(1.0f);
    view.SetDetail(1.0f);
    view.SetAreaRect({100, 100, 300, 300});
    view.SetPlayerPos({150, 200});
    const GmMapPoint nowhere[] = {{NAN, NAN}, {NAN, 50}, {VIEW_INF, 50}, {50, -VIEW_INF}};
    for (const GmMapPoint& p : nowhere) {
        view.SetMarkers(7, p, {400, 400});
        view.BuildDrawList();
        EXPECT_EQ(view.MarkerToDraw(), 1u) << p.x << "," << p.y;
        EXPECT_EQ(view.MarkerAlpha(), 255u) << p.x << "," << p.y;
        EXPECT_EQ(view.MarkerAngle(0), 0.0f) << p.x << "," << p.y;
        view.ClearDrawList();
        view.SetMarkers(7, {VIEW_INF, VIEW_INF}, p);
        view.Update(4.0f);
        view.BuildDrawList();
        EXPECT_EQ(view.MarkerAlpha(), 0u) << p.x << "," << p.y;
        EXPECT_EQ(view.MarkerAngle(1), 0.0f) << p.x << "," << p.y;
        view.ClearDrawList();
    }
}

// A step of endless length moves nothing: the spin stays a number and the
// chunks out of view are still forgotten 10 s later.
TEST_F(GmMapViewTest, AnEndlessStepIsNoStep) {
    StoreChunks(VIEW_WORLD, 0, 0, 1, 1);
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetMarkers(7, {VIEW_INF, VIEW_INF}, {400, 400});
    view.SetChunkWindow({0, 0, 100, 100});
    ASSERT_TRUE(view.Chunks().Find(0, 0));
    view.Update(4.0f);
    view.Update(VIEW_INF);
    EXPECT_EQ(view.Clock(), 4.0f);
    EXPECT_NEAR(view.MarkerAngle(1), 1.5f * VIEW_PI, 1e-4);
    view.SetChunkWindow({0, 3072, 100, 3172});
    view.Update(10.0f);
    EXPECT_EQ(view.Chunks().Find(0, 0), nullptr);
}

// The marker is drawn alone at its place, turned to its angle (counter-
// clockwise on the screen, from the right) and sized 24 pixels times the
// marker scale, with the marker alpha: marker 0 points where its angle
// says, marker 1 turns with its spin.
TEST_F(GmMapViewTest, RenderMarkerPlacesTurnsAndSizesTheMarker) {
    struct Case {
        float detail, spin;
        GmMapPoint marker0, marker1;
        uint32_t drawn;
        float tipX, tipY;  // the tip (0.5, 0) of the quad, model space
        uint32_t alpha;
    } cases[] = {
        // Below the area's centre: points down the screen.
        {1.0f, 0.0f, {200, 400}, {VIEW_INF, VIEW_INF}, 0, 200.0f, -400.0f - 24.0f, 255},
        // Above it: up the screen.
        {1.0f, 0.0f, {200, 20}, {VIEW_INF, VIEW_INF}, 0, 200.0f, -20.0f + 24.0f, 255},
        // Right of it: to the right.
        {1.0f, 0.0f, {400, 200}, {VIEW_INF, VIEW_INF}, 0, 400.0f + 24.0f, -200.0f, 255},
        // Marker 1 after 4 s of spin (a quarter turn back, 1.5 pi): down.
        {0.5f, 4.0f, {VIEW_INF, VIEW_INF}, {300, 100}, 1, 300.0f, -100.0f - 24.0f, 127},
    };
    for (const Case& c : cases) {
        CGmMapView view(VIEW_WORLD, false, m_device);
        view.SetTransparency(1.0f);
        view.SetDetail(c.detail);
        view.SetAreaRect({100, 100, 300, 300});
        view.SetPlayerPos({150, 200});
        view.SetMarkers(7, c.marker0, c.marker1);
        view.Update(c.spin);
        view.SetMarkerScale(2.0f);
        view.Render();
        view.RenderMarker();
        ASSERT_EQ(view.MarkerToDraw(), c.drawn);
        CIGrModel* model = IGrModelFromHandle(view.MarkerModel(c.drawn));
        uint32_t count = 0;
        const GrMatrix* transforms = nullptr;
        GrModelGetSubmodelTransforms(model, 0, &count, &transforms);
        ASSERT_EQ(count, 1u);
        const float tip[3] = {0.5f, 0.0f, 0.0f};
        float out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = transforms[0].m[r][0] * tip[0] + transforms[0].m[r][1] * tip[1] +
                     transforms[0].m[r][2] * tip[2] + transforms[0].m[r][3];
        EXPECT_NEAR(out[0], c.tipX, 1e-3) << c.marker0.y << " " << c.marker1.y;
        EXPECT_NEAR(out[1], c.tipY, 1e-3) << c.marker0.y << " " << c.marker1.y;
        EXPECT_EQ(model->m_submodel[0].color >> 24, c.alpha);
        GrDeviceEndSubFrame(m_device);
        GrDeviceEndFrame(m_device);
    }
}

// A marker scale that leaves the marker no size, or one too large to
// scale to, draws nothing instead of stopping the program.
TEST_F(GmMapViewTest, MarkersOfNoDrawableSizeAreNotDrawn) {
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetTransparency(1.0f);
    view.SetMarkers(7, {VIEW_INF, VIEW_INF}, {300, 100});
    const struct {
        float scale;
        bool drawn;
    } cases[] = {{1.0f, true}, {0.0f, false}, {-2.0f, false}, {NAN, false}, {1e6f, false}, {400.0f, true}};
    // The draw batches of a frame with the layers, and the marker or not.
    auto batches = [&](bool marker) {
        m_rec.Clear();
        view.Render();
        if (marker)
            view.RenderMarker();
        GrDeviceEndSubFrame(m_device);
        GrDeviceEndFrame(m_device);
        uint32_t n = 0;
        for (uint32_t type : m_rec.Types())
            n += type == DDI_CMD_DRAW_BATCH;
        return n;
    };
    for (const auto& c : cases) {
        view.SetMarkerScale(c.scale);
        const uint32_t layers = batches(false);
        EXPECT_EQ(batches(true) > layers, c.drawn) << c.scale;
    }
}

// At full detail the marker fades within 36 pixels of the player.
TEST_F(GmMapViewTest, MarkerFadesNearThePlayerAtFullDetail) {
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetTransparency(1.0f);
    view.SetPlayerPos({500, 500});
    struct Case {
        float detail, distance;
        uint32_t alpha;
    } cases[] = {{1.0f, 18.0f, 127}, {1.0f, 0.0f, 0}, {1.0f, 40.0f, 255}, {0.0f, 18.0f, 255}};
    for (const Case& c : cases) {
        view.SetDetail(c.detail);
        view.SetMarkers(3, {VIEW_INF, VIEW_INF}, {500 + c.distance, 500});
        view.BuildDrawList();
        EXPECT_EQ(view.MarkerAlpha(), c.alpha) << c.detail << " " << c.distance;
        view.ClearDrawList();
    }
}

// The footprints are rebuilt only when the player's footprint cell changes.
TEST_F(GmMapViewTest, FootprintsFollowThePlayersCell) {
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetAreaRect({0, 0, 120, 120});
    m_fake.footprintDims[0] = 10;
    m_fake.footprintDims[1] = 10;
    m_fake.footprints.assign(100, 0);
    m_fake.footprints[0] = 1;
    view.SetFootprintsShown(true);
    view.SetPlayerPos({6, 114});
    view.UpdateFootprints();
    EXPECT_EQ(view.FootprintPoints().size(), 2u);
    EXPECT_TRUE(view.FootprintModel());
    m_fake.footprints[55] = 1;
    view.SetPlayerPos({7, 113});  // the same cell: nothing changes
    view.UpdateFootprints();
    EXPECT_EQ(view.FootprintPoints().size(), 2u);
    view.SetPlayerPos({30, 113});
    view.UpdateFootprints();
    EXPECT_EQ(view.FootprintPoints().size(), 4u);
    // A position from a server that makes no sense lands in a cell.
    view.SetPlayerPos({NAN, VIEW_INF});
    view.UpdateFootprints();
    EXPECT_EQ(view.FootprintPoints().size(), 4u);
    // The program has no footprint grid yet: its table leaves the entry out.
    GmMapServices without = GM_MAP_FAKE_SERVICES;
    without.footprintGrid = nullptr;
    GmMapSetServices(&without);
    view.SetPlayerPos({60, 60});
    view.UpdateFootprints();
    EXPECT_EQ(view.FootprintPoints().size(), 4u);
}

// The border is rebuilt only when its rectangles change: new bounds, or a
// view rectangle reaching past the outer edge.
TEST_F(GmMapViewTest, BorderRebuildsOnlyWhenItsRectanglesChange) {
    CGmMapView view(VIEW_WORLD, false, m_device);
    const uint32_t builds = view.BorderBuilds();
    view.SetViewRect({300, 200, 1000, 900});  // inside world 1's bounds
    EXPECT_EQ(view.BorderBuilds(), builds);
    view.SetViewRect({0, 0, 1000, 900});
    EXPECT_EQ(view.BorderBuilds(), builds + 1);
    EXPECT_EQ(view.BorderOuter().x0, 0.0f);
    view.SetBounds({10, 10, 500, 500});
    EXPECT_EQ(view.BorderBuilds(), builds + 2);
    view.SetBounds({10, 10, 500, 500});
    EXPECT_EQ(view.BorderBuilds(), builds + 2);
}

// The overlays scroll with the view's clock.
TEST_F(GmMapViewTest, OverlaysScrollWithTheClock) {
    CGmMapView view(VIEW_WORLD, true, m_device);
    view.Update(10.0f);
    float offsets[3][2];
    view.OverlayScroll(offsets);
    EXPECT_FLOAT_EQ(offsets[0][0], -0.1f);
    EXPECT_FLOAT_EQ(offsets[0][1], 0.1f);
    EXPECT_FLOAT_EQ(offsets[1][0], -0.05f);
    EXPECT_FLOAT_EQ(offsets[2][1], 0.1f);
    view.SetTransparency(1.0f);
    view.SetDetail(0.85f);
    view.BuildDrawList();
    // Overlay 1 at c = 1 - (0.85 - 0.75) / 0.2 = 0.5.
    bool found = false;
    for (const GmMapViewDrawEntry& e : view.DrawList())
        found |= (e.color >> 24) == 127 && (e.color & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_TRUE(found);
    view.ClearDrawList();
}

}  // namespace

namespace {

// A frame's render draws the layers in segments and the marker alone,
// through the device; without a device nothing is drawn and nothing stops.
TEST_F(GmMapViewTest, RenderDrawsThroughTheDevice) {
    StoreChunks(VIEW_WORLD, 0, 0, 2, 2);
    m_fake.dims[0] = 4 * 16;
    m_fake.dims[1] = 8 * 16;
    m_fake.explored.insert({3, 3});
    m_fake.footprintDims[0] = m_fake.footprintDims[1] = 4;
    m_fake.footprints.assign(16, 0);
    m_fake.footprints[5] = 0x0FFF;
    CGmMapView view(VIEW_WORLD, true, m_device);
    view.SetTransparency(1.0f);
    view.SetDetail(0.5f);
    view.SetViewRect({0, 0, 800, 600});
    view.SetChunkWindow({0, 0, 800, 600});
    view.SetAreaRect({0, 0, 48, 48});
    view.SetFootprintsShown(true);
    view.SetPlayerPos({10, 10});
    view.SetMarkers(4, {100, 100}, {200, 200});
    view.InvalidateExplored({60, 60, 160, 160});
    view.Update(0.1f);
    m_rec.Clear();
    view.Render();
    view.RenderMarker();
    GrDeviceEndSubFrame(m_device);
    GrDeviceEndFrame(m_device);
    uint32_t batches = 0;
    for (uint32_t type : m_rec.Types())
        batches += type == DDI_CMD_DRAW_BATCH;
    EXPECT_GT(batches, 0u);
    EXPECT_TRUE(view.DrawList().empty());
    EXPECT_EQ(view.FootprintPoints().size(), 2u);

    CGmMapView headless(VIEW_WORLD, false, nullptr);
    headless.SetTransparency(1.0f);
    headless.SetMarkers(4, {100, 100}, {200, 200});
    headless.Render();
    headless.RenderMarker();
    EXPECT_TRUE(headless.DrawList().empty());
    // The owner may destroy the view before deleting it.
    headless.Destroy();
    EXPECT_FALSE(headless.ParchmentModel());
    EXPECT_EQ(headless.Chunks().ChunkCount(), 0u);
}

}  // namespace


namespace {

// The alpha bytes of one DXT3 block of a satellite tile, once the queued
// modifications are applied.
std::vector<uint8_t> BlockAlpha(HGrTexture tile, uint32_t side, uint32_t bx, uint32_t by) {
    for (int i = 0; i < 4; ++i)
        GrTextureEndFrame();
    auto* data = static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(tile)->m_data);
    if (!data->m_bits)
        return {};
    const uint8_t* block = data->m_bits[0] + ((size_t)by * (side / 4) + bx) * 16;
    return std::vector<uint8_t>(block, block + 8);
}

// The satellite tiles' alpha follows the explored cells: a lone explored
// cell's block reads alpha 3 everywhere, and a later change rewrites the
// blocks around it.
TEST_F(GmMapViewTest, SatelliteTilesTakeTheExploredAlpha) {
    m_fake.dims[0] = 4 * 16;  // world 1: 4 x 8 chunks, satellite tiles of 256
    m_fake.dims[1] = 8 * 16;
    m_fake.explored.insert({10, 10});
    CGmMapView view(VIEW_WORLD, false, m_device);
    ASSERT_EQ(view.SatelliteTiles().size(), 2u);
    HGrTexture top = view.SatelliteTiles()[0], bottom = view.SatelliteTiles()[1];
    EXPECT_EQ(BlockAlpha(top, 256, 10, 10), std::vector<uint8_t>(8, 0x33));
    EXPECT_EQ(BlockAlpha(top, 256, 12, 10), std::vector<uint8_t>(8, 0));
    // A cell in the lower tile (row 64 + 5), reported around its pixels.
    m_fake.explored.insert({20, 69});
    EXPECT_EQ(BlockAlpha(bottom, 256, 20, 5), std::vector<uint8_t>(8, 0));
    view.InvalidateExplored({20 * 32 - 52.08f, 69 * 32 - 52.08f, 20 * 32 + 52.08f, 69 * 32 + 52.08f});
    EXPECT_EQ(BlockAlpha(bottom, 256, 20, 5), std::vector<uint8_t>(8, 0x33));
    EXPECT_EQ(BlockAlpha(top, 256, 10, 10), std::vector<uint8_t>(8, 0x33));
}

}  // namespace

namespace {

// The highest visibility a chunk model's corners carry.
float ChunkVisibility(const GmMapChunk* chunk) {
    if (!chunk || !chunk->model)
        return -1.0f;
    const CIGrGeosetData* data = IGrModelFromHandle(chunk->model)->m_submodel[0].geoset->m_data;
    float highest = 0.0f;
    for (uint32_t i = 0; i < data->m_vertexCount; ++i) {
        GmMapChunkVertex v;
        memcpy(&v, data->m_vertices.Ptr() + (size_t)i * sizeof(v), sizeof(v));
        highest = std::max(highest, v.visU);
    }
    return highest;
}

// A change of the exploration reaches the loaded chunks within 128 pixels
// of it, and only those.
TEST_F(GmMapViewTest, ExplorationReachesTheLoadedChunksNearIt) {
    m_fake.dims[0] = 4 * 16;
    m_fake.dims[1] = 8 * 16;
    StoreChunks(VIEW_WORLD, 0, 0, 2, 2);
    CGmMapView view(VIEW_WORLD, false, m_device);
    view.SetChunkWindow({0, 0, 100, 100});
    auto around = [](uint32_t cx, uint32_t cy) {
        const float x = cx * 32.0f + 16.0f, y = cy * 32.0f + 16.0f, r = GM_MAP_VIEW_EXPLORE_RADIUS;
        return MathRect{x - r, y - r, x + r, y + r};
    };
    // One lone explored cell a chunk; a lone cell's corners are at 1/4.
    const struct {
        uint32_t chunkX, chunkY, cellX, cellY;
    } cells[] = {{0, 0, 5, 5}, {1, 0, 24, 5}, {0, 1, 5, 24}, {1, 1, 24, 24}};
    for (const auto& c : cells) {
        ASSERT_EQ(ChunkVisibility(view.Chunks().Find(c.chunkX, c.chunkY)), 0.0f);
        m_fake.explored.insert({c.cellX, c.cellY});
    }
    view.InvalidateExplored(around(5, 5));
    for (const auto& c : cells)
        EXPECT_EQ(ChunkVisibility(view.Chunks().Find(c.chunkX, c.chunkY)), c.chunkX || c.chunkY ? 0.0f : 0.25f)
            << c.chunkX << "," << c.chunkY;
    for (const auto& c : cells) {
        view.InvalidateExplored(around(c.cellX, c.cellY));
        EXPECT_EQ(ChunkVisibility(view.Chunks().Find(c.chunkX, c.chunkY)), 0.25f) << c.chunkX << "," << c.chunkY;
    }
}

// An explored grid that does not fit the world (a server's) shows nothing
// explored instead of stopping the program, and changes anywhere, even far
// off or undefined, rewrite only what lies on the map.
TEST_F(GmMapViewTest, ExplorationThatDoesNotFitIsShownUnexplored) {
    m_fake.dims[0] = 7;
    m_fake.dims[1] = 3;
    m_fake.explored.insert({1, 1});
    StoreChunks(VIEW_WORLD, 0, 0, 1, 1);
    CGmMapView view(VIEW_WORLD, true, m_device);
    view.SetChunkWindow({0, 0, 100, 100});
    for (const MathRect& r : std::vector<MathRect>{{0, 0, 100, 100}, {-1e30f, -1e30f, 1e30f, 1e30f},
                                                   {NAN, NAN, NAN, NAN}, {5000, 5000, 6000, 6000}})
        view.InvalidateExplored(r);
    EXPECT_EQ(BlockAlpha(view.SatelliteTiles()[0], 256, 1, 1), std::vector<uint8_t>(8, 0));
    GmMapChunkGeometry g;
    GmMapBuildChunkGeometry(0, 0, 4 * 16, 8 * 16, &g);
    for (const GmMapChunkVertex& v : g.vertices)
        ASSERT_EQ(v.visU, 0.0f);
}

// Every world of the table builds its view and draws; the worlds without
// tiles of their own show black parchment and no chunks.
TEST_F(GmMapViewTest, EveryWorldBuilds) {
    for (uint32_t world = 0; world < WORLDS; ++world) {
        CGmMapView view(world, world % 2 == 0, m_device);
        view.SetTransparency(1.0f);
        view.SetChunkWindow({0, 0, 1000, 1000});
        view.Update(0.5f);
        view.BuildDrawList();
        EXPECT_FALSE(view.DrawList().empty()) << world;
        EXPECT_TRUE(view.ParchmentModel()) << world;
        EXPECT_TRUE(view.SatelliteModel()) << world;
        const uint32_t* row = ConstWorldGetData(world);
        EXPECT_EQ(view.SatelliteTiles().size(), (size_t)row[WORLD_WORD_SATELLITE_CX] * row[WORLD_WORD_SATELLITE_CY]);
        for (const GmMapChunk* c = view.Chunks().Chunks().Head(); c; c = view.Chunks().Chunks().Next(c))
            EXPECT_FALSE(c->model) << world;
        view.ClearDrawList();
    }
}

}  // namespace
