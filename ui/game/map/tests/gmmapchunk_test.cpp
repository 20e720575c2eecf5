// The chunk tiles streamed around the visible area: the first pass waits,
// later chunks load one an update and fade in, missing and broken files and
// a device that cannot draw them, and forgetting what has been out of view.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "ui/game/map/gmmapview.h"
#include "ui/game/map/tests/gmmapgrtest.h"

namespace {

// World 1: 4 x 8 chunks.
constexpr uint32_t CHUNK_WORLD = 1;

class GmMapChunkTest : public GmMapGrTest {
protected:
    // The chunk entries of the draw list at full detail: (x, y) -> alpha.
    static std::map<std::pair<uint32_t, uint32_t>, uint32_t> ChunkAlphas(CGmMapView& view) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> alphas;
        view.BuildDrawList();
        const THashTable<GmMapChunk>& chunks = view.Chunks().Chunks();
        for (const GmMapViewDrawEntry& e : view.DrawList())
            for (GmMapChunk* c = chunks.Head(); c; c = chunks.Next(c))
                if (c->model && c->model == e.model)
                    alphas[{c->x, c->y}] = e.color >> 24;
        view.ClearDrawList();
        return alphas;
    }
    static uint32_t Loaded(CGmMapView& view) {
        uint32_t n = 0;
        const THashTable<GmMapChunk>& chunks = view.Chunks().Chunks();
        for (GmMapChunk* c = chunks.Head(); c; c = chunks.Next(c))
            n += c->model != nullptr;
        return n;
    }
};

// The first window opens complete at full alpha; chunks the window reaches
// later load one an update, invisible at first and at full alpha 0.25 s on.
TEST_F(GmMapChunkTest, FirstPassOpensCompleteLaterChunksFadeIn) {
    StoreChunks(CHUNK_WORLD, 0, 0, 4, 8);
    CGmMapView view(CHUNK_WORLD, false, m_device);
    view.SetTransparency(1.0f);
    // Before the owner's window nothing is covered and nothing loads.
    view.Update(0.0f);
    EXPECT_EQ(view.Chunks().ChunkCount(), 0u);
    view.SetChunkWindow({0, 0, 600, 600});
    int32_t origin[2];
    uint32_t size[2];
    view.ChunkWindow(origin, size);
    EXPECT_EQ(std::vector<int32_t>(origin, origin + 2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(size, size + 2), (std::vector<uint32_t>{3, 3}));
    EXPECT_EQ(Loaded(view), 9u);
    auto alphas = ChunkAlphas(view);
    ASSERT_EQ(alphas.size(), 9u);
    for (const auto& [key, alpha] : alphas)
        EXPECT_EQ(alpha, 255u) << key.first << "," << key.second;

    // One column further right: (3, 0 .. 2) are new and pending.
    view.SetChunkWindow({512, 0, 1112, 600});
    EXPECT_EQ(view.Chunks().PendingCount(), 3u);
    view.Update(0.0f);
    EXPECT_EQ(Loaded(view), 10u);
    alphas = ChunkAlphas(view);
    EXPECT_EQ((alphas[{3, 0}]), 0u);
    view.Update(0.125f);
    EXPECT_EQ(Loaded(view), 11u);
    alphas = ChunkAlphas(view);
    // The next one loads in the same update and fades with it.
    EXPECT_EQ((alphas[{3, 0}]), 127u);  // 1 - 4 x 0.125
    EXPECT_EQ((alphas[{3, 1}]), 127u);
    EXPECT_FALSE(alphas.count({3, 2}));
    view.Update(0.125f);
    alphas = ChunkAlphas(view);
    EXPECT_EQ((alphas[{3, 0}]), 255u);
    EXPECT_EQ((alphas[{3, 2}]), 127u);
    EXPECT_FALSE(view.Chunks().IsFading(view.Chunks().Find(3, 0)));
    EXPECT_EQ(view.Chunks().PendingCount(), 0u);
}

// A window only partly on the grid creates only the grid's chunks; one
// wholly off it creates none, however large or far.
TEST_F(GmMapChunkTest, WindowCellsOffTheGridCreateNothing) {
    CGmMapView view(CHUNK_WORLD, false, m_device);
    struct Case {
        MathRect window;
        uint32_t chunks;
    } cases[] = {
        {{-2000, -2000, -1100, -1100}, 0},
        {{-600, -600, 100, 100}, 1},
        {{1800, 3800, 2400, 4400}, 1},   // (3, 7), the last chunk
        {{5000, 0, 6000, 100}, 0},
        {{1e30f, 1e30f, 2e30f, 2e30f}, 0},
        {{NAN, 0, 100, 100}, 0},
    };
    for (const Case& c : cases) {
        CGmMapView fresh(CHUNK_WORLD, false, m_device);
        fresh.SetChunkWindow(c.window);
        EXPECT_EQ(fresh.Chunks().ChunkCount(), c.chunks) << c.window.x0 << "," << c.window.y0;
    }
}

// A window wider than the world that starts left of or above it (the map
// zoomed out, the world inside the window) covers, loads and draws every
// chunk it spans, the far columns and rows too.
TEST_F(GmMapChunkTest, WindowsWiderThanTheWorldCoverAllTheySpan) {
    StoreChunks(CHUNK_WORLD, 0, 0, 4, 8);
    struct Case {
        MathRect window;
        uint32_t chunks;
    } cases[] = {
        {{-600, -600, 2648, 4696}, 32},          // the whole world with margins
        {{-1e30f, -1e30f, 1e30f, 1e30f}, 32},    // everything
        {{-2000, 1000, 300, 1300}, 4},           // columns 0, 1 of rows 1, 2
    };
    for (const Case& c : cases) {
        CGmMapView view(CHUNK_WORLD, false, m_device);
        view.SetTransparency(1.0f);
        view.SetChunkWindow(c.window);
        EXPECT_EQ(view.Chunks().ChunkCount(), c.chunks) << c.window.x0;
        EXPECT_EQ(Loaded(view), c.chunks) << c.window.x0;
        const auto alphas = ChunkAlphas(view);
        EXPECT_EQ(alphas.size(), c.chunks) << c.window.x0;
        for (const auto& [key, alpha] : alphas)
            EXPECT_EQ(alpha, 255u) << key.first << "," << key.second;
    }
}

// Chunks the archive does not hold yet stay in the cache without file or
// model; a file that does not decode is closed; neither is an error.
TEST_F(GmMapChunkTest, MissingAndBrokenFilesLeaveTheChunkEmpty) {
    Store(ConstWorldMapGetChunkFile(CHUNK_WORLD, 1, 0), {1, 2, 3, 4, 5, 6, 7, 8});
    StoreChunks(CHUNK_WORLD, 0, 1, 1, 2);
    CGmMapView view(CHUNK_WORLD, false, m_device);
    view.SetChunkWindow({0, 0, 100, 100});  // 2 x 2 chunks
    ASSERT_EQ(view.Chunks().ChunkCount(), 4u);
    const GmMapChunk* missing = view.Chunks().Find(0, 0);
    const GmMapChunk* broken = view.Chunks().Find(1, 0);
    const GmMapChunk* good = view.Chunks().Find(0, 1);
    ASSERT_TRUE(missing && broken && good);
    EXPECT_FALSE(missing->file);
    EXPECT_FALSE(missing->model);
    EXPECT_FALSE(broken->file);
    EXPECT_FALSE(broken->model);
    EXPECT_TRUE(good->model);
    EXPECT_EQ(view.Chunks().MaterialFlags(), (uint32_t)GM_MAP_CHUNK_MATERIAL_VALID);
    EXPECT_EQ(view.Chunks().PendingCount(), 0u);
}

// Chunk images the graphics core cannot hold (sides no powers of two, too
// small, far too large) are refused like broken files.
TEST_F(GmMapChunkTest, ImagesNoTextureCanHoldAreRefused) {
    const Coord2u sizes[] = {{12, 8}, {8, 2}, {2, 2}, {GM_MAP_CHUNK_IMAGE_MAX * 2, 4}};
    for (const Coord2u& dims : sizes) {
        uint8_t** bits = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
        TArray<uint8_t> file;
        ASSERT_TRUE(GrImageWriteMemory(&file, u"tga", bits, nullptr, GR_FMT_ARGB_8888, &dims, 1));
        GrImageFree(bits);
        Store(ConstWorldMapGetChunkFile(CHUNK_WORLD, 0, 0),
              std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()));
        CGmMapView view(CHUNK_WORLD, false, m_device);
        view.SetChunkWindow({0, 0, 100, 100});
        const GmMapChunk* chunk = view.Chunks().Find(0, 0);
        ASSERT_TRUE(chunk);
        EXPECT_FALSE(chunk->model) << dims.x << " x " << dims.y;
        EXPECT_FALSE(chunk->file);
    }
}

// A chunk whose file is still on its way waits without holding the update
// up; it loads once the file is in memory.
TEST_F(GmMapChunkTest, PendingChunkWaitsForItsFile) {
    StoreChunks(CHUNK_WORLD, 0, 0, 4, 8);
    CGmMapView view(CHUNK_WORLD, false, m_device);
    view.SetChunkWindow({0, 0, 100, 100});
    ASSERT_EQ(Loaded(view), 4u);
    s_gmMapFilesReady = false;
    view.SetChunkWindow({0, 1024, 100, 1124});  // rows 2 and 3
    EXPECT_EQ(view.Chunks().PendingCount(), 4u);
    for (int i = 0; i < 3; ++i)
        view.Update(0.1f);
    EXPECT_EQ(Loaded(view), 4u);
    GmMapChunk* chunk = view.Chunks().Find(0, 2);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(view.Chunks().LoadChunk(chunk, 0), 0u);
    s_gmMapFilesReady = true;
    view.Update(0.1f);
    EXPECT_EQ(Loaded(view), 5u);
    EXPECT_EQ(view.Chunks().PendingCount(), 3u);
}

// The first chunk's material decides: a device that cannot draw it turns
// the chunk layer off for the view's life, and the satellite stays.
TEST_F(GmMapChunkTest, RejectedMaterialDisablesTheChunkLayer) {
    StoreChunks(CHUNK_WORLD, 0, 0, 4, 8);
    DeviceDraws(false);
    CGmMapView view(CHUNK_WORLD, false, m_device);
    view.SetTransparency(1.0f);
    view.SetChunkWindow({0, 0, 100, 100});
    EXPECT_EQ(view.Chunks().MaterialFlags(), (uint32_t)GM_MAP_CHUNK_MATERIAL_DISABLED);
    EXPECT_EQ(Loaded(view), 0u);
    const uint32_t created = view.Chunks().ChunkCount();
    EXPECT_LE(created, 4u);
    view.SetChunkWindow({1024, 1024, 1124, 1124});
    view.Update(0.1f);
    EXPECT_EQ(view.Chunks().ChunkCount(), created);
    EXPECT_EQ(Loaded(view), 0u);
    view.SetDetail(0.0f);
    view.BuildDrawList();
    bool satellite = false;
    for (const GmMapViewDrawEntry& e : view.DrawList())
        satellite |= e.model == view.SatelliteModel() && (e.color >> 24) == 255;
    EXPECT_TRUE(satellite);
    view.ClearDrawList();
}

// Leaving an area and coming back within 10 s reuses its chunks; after 10 s
// out of view they are gone and load again.
TEST_F(GmMapChunkTest, ChunksOutOfViewForTenSecondsAreForgotten) {
    StoreChunks(CHUNK_WORLD, 0, 0, 4, 8);
    CGmMapView view(CHUNK_WORLD, false, m_device);
    view.SetChunkWindow({0, 0, 100, 100});
    const GmMapChunk* first = view.Chunks().Find(0, 0);
    ASSERT_TRUE(first && first->model);
    view.SetChunkWindow({0, 3072, 100, 3172});
    view.Update(9.9f);
    EXPECT_EQ(view.Chunks().Find(0, 0), first);
    view.SetChunkWindow({0, 0, 100, 100});
    EXPECT_EQ(view.Chunks().Find(0, 0), first);
    EXPECT_TRUE(first->model);
    view.SetChunkWindow({0, 3072, 100, 3172});
    view.Update(5.0f);
    view.Update(5.0f);
    EXPECT_EQ(view.Chunks().Find(0, 0), nullptr);
    EXPECT_EQ(view.Chunks().Find(1, 1), nullptr);
    EXPECT_TRUE(view.Chunks().Find(0, 6));
    view.SetChunkWindow({0, 0, 100, 100});
    ASSERT_TRUE(view.Chunks().Find(0, 0));
    EXPECT_FALSE(view.Chunks().Find(0, 0)->model);  // loads again, not at once
    for (int i = 0; i < 5; ++i)
        view.Update(0.0f);
    EXPECT_TRUE(view.Chunks().Find(0, 0)->model);
}

// Loading a chunk without a file, or one already loaded, is the view's own
// fault.
TEST_F(GmMapChunkTest, LoadingNeedsAFileAndNoModel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StoreChunks(CHUNK_WORLD, 0, 0, 1, 1);
    CGmMapView view(CHUNK_WORLD, false, m_device);
    view.SetChunkWindow({0, 0, 100, 100});
    GmMapChunk* loaded = view.Chunks().Find(0, 0);
    GmMapChunk* missing = view.Chunks().Find(1, 0);
    ASSERT_TRUE(loaded && loaded->model && missing && !missing->file);
    EXPECT_DEATH(view.Chunks().LoadChunk(loaded, 1), "!chunk->model");
    EXPECT_DEATH(view.Chunks().LoadChunk(missing, 1), "chunk->file");
}

}  // namespace
