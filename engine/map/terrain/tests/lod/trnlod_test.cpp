// Level of detail: distance levels, box selection rules, full detail, and
// over hundreds of random terrains and eye paths a surface without cracks:
// every interior edge in exactly two triangles, no vertex inside another
// triangle's edge, the whole terrain covered.
#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_map>
#include <numeric>


#include <cmath>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trntables.h"

// A grid of terrain chunks held in memory, which runs the level of detail steps on them without
// the rest of the terrain. Neighbouring chunks share their border samples, so a grid of 2 chunks
// has 65 samples along that axis, not 66.
struct TrnLodGrid {
    Coord2u grid;
    uint32_t w, h; // samples, grid x 32 + 1
    std::vector<float> heights;
    TerrainChunkMgr mgr;

    // Builds the chunks in two passes, since a neighbour link needs the other chunk to exist
    // already. No level or triangulation is computed here; a test may still overwrite the box
    // errors before its first Update.
    TrnLodGrid(Coord2u g, std::vector<float> samples) : grid(g), w(g.x * 32 + 1), h(g.y * 32 + 1), heights(samples) {
        TrnTablesBuild();
        // One split list for each of a chunk's four edges; the destructor takes the same number
        // off again.
        TrnSplitListsAdd(4 * grid.x * grid.y);
        TrnChunkMgrInit(&mgr, {grid.x * 32, grid.y * 32});
        for (uint32_t y = 0; y < grid.y; ++y) {
            for (uint32_t x = 0; x < grid.x; ++x) {
                TerrainChunk* c = TrnChunkGetOrCreate(&mgr, {x, y});
                c->coord = {x, y};
                // A chunk is 3072 units wide, so a cell is 96, and world y falls as the grid's y
                // rises. Eye points over the terrain therefore have a negative y.
                c->origin = {3072.0f * (float)x, -3072.0f * (float)y};
                c->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_HAS_GEOMETRY;
                float h33[33 * 33];
                for (uint32_t j = 0; j <= 32; ++j)
                    for (uint32_t i = 0; i <= 32; ++i)
                        h33[j * 33 + i] = At(32 * x + i, 32 * y + j);
                TrnChunkComputeBoxErrors(h33, c->m_errorField);
                // Corners go row by row: (0, 0), (32, 0), (0, 32), (32, 32). The last row starts
                // at 32 * 33.
                c->cornerHeight[0] = h33[0];
                c->cornerHeight[1] = h33[32];
                c->cornerHeight[2] = h33[32 * 33];
                c->cornerHeight[3] = h33[32 * 33 + 32];
            }
        }
        for (uint32_t y = 0; y < grid.y; ++y) {
            for (uint32_t x = 0; x < grid.x; ++x) {
                TerrainChunk* c = Chunk(x, y);
                // The order is -x, +x, -y, +y in grid terms, and Update looks the receiver up here
                // by a stitch job's direction. Chunks at the rim have null on their outer sides.
                c->neighbour[0] = x ? Chunk(x - 1, y) : nullptr;
                c->neighbour[1] = x + 1 < grid.x ? Chunk(x + 1, y) : nullptr;
                c->neighbour[2] = y ? Chunk(x, y - 1) : nullptr;
                c->neighbour[3] = y + 1 < grid.y ? Chunk(x, y + 1) : nullptr;
            }
        }
    }
    ~TrnLodGrid() {
        // What the chunks hold is released while the manager still has them; its slots are not
        // touched after TrnChunkMgrDestroy.
        for (uint32_t i = 0; i < grid.x * grid.y; ++i) {
            TerrainChunk* c = mgr.slots[i];
            for (TrnSplitList& list : c->edgeSplits)
                TrnSplitListClear(&list);
            MemFree(c->m_indexBuffer);
            c->m_indexBuffer = nullptr;
        }
        TrnChunkMgrDestroy(&mgr);
        TrnLodScratchRelease();
        TrnSplitListsRemove(4 * grid.x * grid.y);
    }
    float At(uint32_t x, uint32_t y) const { return heights[y * w + x]; }
    TerrainChunk* Chunk(uint32_t x, uint32_t y) { return mgr.slots[y * grid.x + x]; }

    // One update from an eye point; answers the jobs run.
    uint32_t Update(const Coord3f& eye, uint32_t quality) {
        TrnLodWork work;
        // Every chunk gets its level and is queued before the first job runs, so no job meets a
        // neighbour still on the previous eye's level.
        for (uint32_t i = 0; i < grid.x * grid.y; ++i) {
            TerrainChunk* c = mgr.slots[i];
            TrnChunkComputeLevel(c, quality, {eye.x, eye.y});
            TrnChunkPredecimate(c, eye, &work);
        }
        // d and s are read positions in lists that can grow during the loop, because the jobs
        // receive the same work object. The counts are therefore read again on each pass, and a
        // stitch runs only when no decimation is waiting.
        uint32_t jobs = 0, d = 0, s = 0;
        while (d < work.decimate.Count() || s < work.stitch.Count()) {
            if (d < work.decimate.Count()) {
                Coord2u at = work.decimate[d++];
                TerrainChunk* c = Chunk(at.x, at.y);
                // An entry may find its chunk no longer waiting, and TrnChunkDecimate asserts on
                // the flag, so such an entry is passed over. It still counts as a job.
                if (c->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                    TrnChunkDecimate(c, grid, &work);
            } else {
                TrnStitchJob job = work.stitch[s++];
                TerrainChunk* sender = Chunk(job.x, job.y);
                TerrainChunk* receiver = sender->neighbour[job.direction];
                TrnChunkStitch(sender, receiver, job.direction, grid, &work);
            }
            ++jobs;
        }
        // Index lists are made only after both queues are empty, when no later split can alter a
        // chunk. The flag is set by hand on every chunk, changed or not, because TrnChunkModel
        // asserts on it.
        for (uint32_t i = 0; i < grid.x * grid.y; ++i) {
            TerrainChunk* c = mgr.slots[i];
            MemFree(c->m_indexBuffer);
            c->m_indexBuffer = nullptr;
            c->flags |= CHUNK_FLAG_AWAITING_MODELING;
            TrnChunkModel(c);
        }
        return jobs;
    }
};

// Heights of a random terrain: smooth hills, a cliff and noise.
inline std::vector<float> TrnLodRandomHeights(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<float> out(w * h);
    // A linear congruential generator: the same seed gives the same terrain on every run, so a
    // failing seed can be repeated.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value from 0 up to but excluding 1, and a float holds
        // 24 bits exactly.
        return (float)(state >> 8) / 16777216.0f;
    };
    // The draws happen in the order written, so adding or moving one changes the terrain of every
    // seed. The hill is 20 to 220 samples in radius and up to 1500 high or deep; the cliff is at
    // most 1000.
    float cx = next() * (float)w, cy = next() * (float)h, r = 20 + next() * 200, amp = (next() - 0.5f) * 3000;
    // Multiplying two draws favours small noise, so many terrains are smooth enough for boxes to
    // merge.
    float cliffX = next() * (float)w, cliff = (next() - 0.5f) * 2000, noise = next() * next() * 300;
    float tilt = (next() - 0.5f) * 20;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float dx = (float)x - cx, dy = (float)y - cy;
            out[y * w + x] = amp * std::exp(-(dx * dx + dy * dy) / (r * r)) + ((float)x > cliffX ? cliff : 0) +
                             noise * (next() - 0.5f) + tilt * (float)y;
        }
    return out;
}

namespace {

// What Check finds. Areas are in sample cells and doubled to stay whole numbers, so a fully
// covered chunk adds 2 * 32 * 32 = 2048. worstError stays 0 when measuring is off.
struct Surface {
    uint32_t triangles = 0;
    uint32_t badEdges = 0;
    uint32_t tJunctions = 0;
    int64_t doubleArea = 0;
    float worstError = 0;
};

// Gathers the triangles of all chunks in one set of sample coordinates, then judges the edges. A
// border vertex gets the same id from both chunks, so edges on either side of a seam meet in one
// entry and a mismatch shows as a wrong count.
Surface Check(TrnLodGrid& g, bool measure = true) {
    Surface out;
    std::unordered_map<uint64_t, int> edges;
    std::vector<bool> verts((size_t)g.w * g.h);
    const int64_t W = g.w;
    auto id = [&](int64_t x, int64_t y) { return y * W + x; };
    for (uint32_t cy = 0; cy < g.grid.y; ++cy) {
        for (uint32_t cx = 0; cx < g.grid.x; ++cx) {
            TerrainChunk* c = g.Chunk(cx, cy);
            // The near form's fixed list: two triangles a cell, cut from
            // top-right to bottom-left.
            std::vector<uint16_t> list(c->m_indexBuffer, c->m_indexBuffer + (c->m_indexBuffer ? c->indexCount : 0));
            // A near chunk has no index buffer although its indexCount is not zero, so the list
            // above starts empty and is filled here with 2048 triangles.
            if (c->FlagTest(CHUNK_FLAG_NEAR)) {
                for (uint32_t j = 0; j < 32; ++j)
                    for (uint32_t i = 0; i < 32; ++i) {
                        uint16_t q[4] = {g_trnVertGrid[j * 33 + i], g_trnVertGrid[j * 33 + i + 1],
                                         g_trnVertGrid[(j + 1) * 33 + i], g_trnVertGrid[(j + 1) * 33 + i + 1]};
                        list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
                    }
            }
            for (uint32_t t = 0; t + 2 < list.size(); t += 3) {
                int64_t px[3], py[3];
                for (int k = 0; k < 3; ++k) {
                    const TrnTableVert& v = g_trnVerts[list[t + k]];
                    px[k] = v.x + 32 * cx;
                    py[k] = v.y + 32 * cy;
                    verts[(size_t)id(px[k], py[k])] = true;
                }
                ++out.triangles;
                // Twice the signed area; the absolute value is added, so the winding does not
                // matter.
                int64_t cross = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
                out.doubleArea += cross < 0 ? -cross : cross;
                for (int k = 0; k < 3; ++k) {
                    int64_t a = id(px[k], py[k]), b = id(px[(k + 1) % 3], py[(k + 1) % 3]);
                    // The smaller id goes in the upper half, so both triangles of an edge reach
                    // the same key whichever way they run along it.
                    ++edges[(uint64_t)std::min(a, b) << 32 | (uint64_t)std::max(a, b)];
                }
                if (!measure)
                    continue;
                // Vertical error of the triangle's plane at the samples it covers.
                float h[3];
                for (int k = 0; k < 3; ++k)
                    h[k] = g.At((uint32_t)px[k], (uint32_t)py[k]);
                int64_t x0 = std::min({px[0], px[1], px[2]}), x1 = std::max({px[0], px[1], px[2]});
                int64_t y0 = std::min({py[0], py[1], py[2]}), y1 = std::max({py[0], py[1], py[2]});
                for (int64_t y = y0; y <= y1; ++y) {
                    for (int64_t x = x0; x <= x1; ++x) {
                        // Barycentric weights from the doubled areas. For the triangle (0, 0), (2,
                        // 0), (0, 2) cross is 4, and the sample (1, 0) gets 0.5, 0.5 and 0. The
                        // small negative allowance keeps samples lying on an edge.
                        double w0 = (double)((px[1] - x) * (py[2] - y) - (py[1] - y) * (px[2] - x)) / (double)cross;
                        double w1 = (double)((px[2] - x) * (py[0] - y) - (py[2] - y) * (px[0] - x)) / (double)cross;
                        double w2 = 1 - w0 - w1;
                        if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9)
                            continue;
                        double z = w0 * h[0] + w1 * h[1] + w2 * h[2];
                        out.worstError = std::max(out.worstError, (float)std::fabs(z - g.At((uint32_t)x, (uint32_t)y)));
                    }
                }
            }
        }
    }
    int64_t maxX = g.w - 1, maxY = g.h - 1;
    for (const auto& [edge, count] : edges) {
        int64_t first = (int64_t)(edge >> 32), second = (int64_t)(edge & 0xFFFFFFFF);
        int64_t ax = first % W, ay = first / W, bx = second % W, by = second / W;
        // Only an edge lying along the terrain's rim may have a single triangle. One that merely
        // touches the rim with an end still needs two.
        bool outer = (ax == bx && (ax == 0 || ax == maxX)) || (ay == by && (ay == 0 || ay == maxY));
        if (count != (outer ? 1 : 2))
            ++out.badEdges;
        // The gcd is the number of sample steps along the edge. From (0, 0) to (4, 2) it is 2, so
        // the one sample between is (2, 1). This must wait until all triangles are read, since any
        // chunk may put a vertex there.
        int64_t dx = bx - ax, dy = by - ay, n = std::gcd(std::abs(dx), std::abs(dy));
        for (int64_t i = 1; i < n; ++i) {
            if (verts[(size_t)id(ax + dx / n * i, ay + dy / n * i)])
                ++out.tJunctions;
        }
    }
    return out;
}

TEST(TrnLod, DistanceLevelsAndTheirActions) {
    TrnLodGrid g({1, 1}, std::vector<float>(33 * 33, 0.0f));
    TerrainChunk* c = g.Chunk(0, 0);
    // The scale outlives a grid, and the distances below hold for a scale of 1.
    TrnSetLodScale(nullptr, 1.0f);
    struct Case {
        uint32_t quality;
        float eyeX;
        int32_t level;
        uint32_t action;
        uint32_t flags; // LEVEL0 | NEAR expected
    } cases[] = {
        {0, 1000, 0, 2, CHUNK_FLAG_LEVEL0},
        {0, 1000, 0, 0, CHUNK_FLAG_LEVEL0},
        {0, 3072 + 1535, 0, 0, CHUNK_FLAG_LEVEL0},
        {0, 3072 + 1536, 1, 2, 0},
        {0, 3072 + 1535.6929f + 3072, 1, 0, 0},
        {0, 3072 + 1535.6929f + 3073, 2, 2, 0},
        {0, 3072 + 100000, 3, 2, 0},
        {2, 1000, 0, 1, CHUNK_FLAG_LEVEL0 | CHUNK_FLAG_NEAR},
        {2, 1000, 0, 0, CHUNK_FLAG_LEVEL0 | CHUNK_FLAG_NEAR},
        {2, 3072 + 3071, 0, 0, CHUNK_FLAG_LEVEL0 | CHUNK_FLAG_NEAR},
        {2, 3072 + 3072, 1, 1, 0},
        {4, 3072 + 9000, 2, 2, 0},
    };
    // The cases run in order on one chunk, and the action depends on the level the case before
    // left: a repeated case answers 0. The chunk spans x from 0 to 3072 and the eye's y lies
    // within it, so the distance is eyeX - 3072. At quality 0, 1535 is still level 0 and 1536 is
    // level 1.
    for (const Case& k : cases) {
        uint32_t action = TrnChunkComputeLevel(c, k.quality, {k.eyeX, -1000.0f});
        EXPECT_EQ(c->lodLevel, k.level) << k.quality << " " << k.eyeX;
        EXPECT_EQ(action, k.action) << k.quality << " " << k.eyeX;
        EXPECT_EQ(c->flags & (CHUNK_FLAG_LEVEL0 | CHUNK_FLAG_NEAR), k.flags) << k.quality << " " << k.eyeX;
    }
}

TEST(TrnLod, FullDetailDrawsEveryCellAndRepeatsWithoutChange) {
    TrnLodGrid g({2, 2}, TrnLodRandomHeights(65, 65, 3));
    g.Update({1500, -1500, -500}, 0);
    TerrainChunk* c = g.Chunk(0, 0);
    EXPECT_EQ(c->boxMap.hash, 0xFFFFFFFFu);
    // 32 * 32 cells of two triangles make 6144 indices, on 33 * 33 = 1089 vertices.
    EXPECT_EQ(c->indexCount, 6144u);
    EXPECT_EQ(c->vertexCount, 1089u);
    Surface s = Check(g);
    EXPECT_EQ(s.badEdges, 0u);
    EXPECT_EQ(s.tJunctions, 0u);
    EXPECT_EQ(s.doubleArea, 2 * 64 * 64);
    // The same eye again: no chunk changes, nothing to triangulate.
    TrnLodWork work;
    for (uint32_t i = 0; i < 4; ++i) {
        TrnChunkComputeLevel(g.mgr.slots[i], 0, {1500, -1500});
        TrnChunkPredecimate(g.mgr.slots[i], {1500, -1500, -500}, &work);
    }
    EXPECT_EQ(work.decimate.Count(), 0u);
    // At texture quality 2 the near form's fixed list stands in.
    g.Update({1500, -1500, -500}, 2);
    EXPECT_EQ(c->indexCount, 4096u);
    EXPECT_FALSE(c->m_indexBuffer);
}

TEST(TrnLod, AFlatChunkFarAwayIsTwoTriangles) {
    TrnLodGrid g({1, 1}, std::vector<float>(33 * 33, -50.0f));
    g.Update({200000, 200000, -100}, 0);
    TerrainChunk* c = g.Chunk(0, 0);
    EXPECT_EQ(c->boxMap.leafCount, 1u);
    EXPECT_EQ(c->indexCount, 6u);
}

TEST(TrnLod, ABoxWhoseErrorExceeds40IsSplit) {
    for (uint8_t error : {40, 41}) {
        TrnLodGrid g({1, 1}, std::vector<float>(33 * 33, -50.0f));
        TerrainChunk* c = g.Chunk(0, 0);
        // Replaces the errors the constructor computed, 341 = 1 + 4 + 16 + 64 + 256 boxes from the
        // whole chunk downwards. With only entry 0 raised, one split gives 4 leaves of 6 indices.
        std::memset(c->m_errorField, 0, 341);
        c->m_errorField[0] = error;
        g.Update({200000, 200000, -100}, 0);
        EXPECT_EQ(c->boxMap.leafCount, error > 40 ? 4u : 1u) << (int)error;
        EXPECT_EQ(c->indexCount, error > 40 ? 24u : 6u) << (int)error;
    }
}

TEST(TrnLod, ChildrenCloseBelowTheParentMerge) {
    // An eye just off the chunk asks for size-1 boxes everywhere; the
    // errors decide how far they merge.
    struct Case {
        uint8_t size2, larger;
        uint32_t leaves;
    } cases[] = {{6, 6, 1}, {7, 7, 1024}, {6, 5, 256}, {0, 0, 1}};
    // 1024 leaves are boxes of size 1, 256 are of size 2, and 1 is the whole chunk. An error of 6
    // lets the smallest boxes merge and 7 does not; with 6 below 5 merging stops at size 2.
    for (const Case& k : cases) {
        TrnLodGrid g({1, 1}, std::vector<float>(33 * 33, -50.0f));
        TerrainChunk* c = g.Chunk(0, 0);
        // Entries from 85 = 1 + 4 + 16 + 64 on are the 256 boxes of size 2.
        for (uint32_t b = 0; b < 341; ++b)
            c->m_errorField[b] = b >= 85 ? k.size2 : k.larger;
        g.Update({-1600, -1536, -100}, 0);
        EXPECT_EQ(c->lodLevel, 1);
        EXPECT_EQ(c->boxMap.leafCount, k.leaves) << (int)k.size2 << " " << (int)k.larger;
        Surface s = Check(g);
        EXPECT_EQ(s.badEdges + s.tJunctions, 0u);
    }
}

class TrnLodRandom : public testing::TestWithParam<uint32_t> {};

TEST_P(TrnLodRandom, TerrainsAndEyePathsHaveNoCracks) {
    uint32_t terrains = 0, updates = 0, triangles = 0;
    float worst = 0;
    // Parameter p covers the seeds 50p + 1 to 50p + 50, so the four runs do not overlap.
    for (uint32_t seed = 1 + 50 * GetParam(); seed <= 50 + 50 * GetParam(); ++seed) {
        // One to three chunks each way; seed 5 gives 3 by 2.
        Coord2u grid = {1 + seed % 3, 1 + (seed / 3) % 3};
        TrnLodGrid g(grid, TrnLodRandomHeights(grid.x * 32 + 1, grid.y * 32 + 1, seed));
        TrnSetLodScale(nullptr, seed % 7 == 0 ? 10.0f : 1.0f);
        uint32_t state = seed;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return (float)(state >> 8) / 16777216.0f;
        };
        Coord3f eye = {next() * 3072.0f * (float)grid.x, -next() * 3072.0f * (float)grid.y, -200 - 3000 * next()};
        // The grid is kept over the four steps, so each later update starts from the triangulation
        // and splits the previous eye left, not from fresh chunks.
        for (int step = 0; step < 4; ++step) {
            g.Update(eye, seed % 5 == 0 ? 2 : 0);
            // The vertical error is measured on the first step only, as it visits every sample in
            // each triangle's bounds. It is printed, not tested.
            Surface s = Check(g, step == 0);
            ASSERT_EQ(s.badEdges, 0u) << "seed " << seed << " step " << step;
            ASSERT_EQ(s.tJunctions, 0u) << "seed " << seed << " step " << step;
            // The near form draws its own list; elsewhere the terrain is covered.
            bool near = false;
            for (uint32_t i = 0; i < grid.x * grid.y; ++i)
                near |= g.mgr.slots[i]->FlagTest(CHUNK_FLAG_NEAR);
            if (!near) {
                ASSERT_EQ(s.doubleArea, 2 * 1024 * (int64_t)(grid.x * grid.y)) << seed << " " << step;
            }
            worst = std::max(worst, s.worstError);
            triangles += s.triangles;
            ++updates;
            // The eye walks, sometimes far, sometimes onto the ground.
            eye.x += (next() - 0.5f) * 9000;
            eye.y += (next() - 0.5f) * 9000;
            eye.z = step == 1 ? -10 : -200 - 20000 * next();
        }
        ++terrains;
    }
    // Later tests in the same process expect a scale of 1.
    TrnSetLodScale(nullptr, 1.0f);
    std::printf("level of detail: %u terrains, %u updates, %u triangles, largest vertical error %.1f units\n",
                terrains, updates, triangles, worst);
    EXPECT_EQ(terrains, 50u);
}

// 200 terrains in four runs of 50.
INSTANTIATE_TEST_SUITE_P(Seeds, TrnLodRandom, testing::Values(0u, 1u, 2u, 3u));

// Each step asserts the state the step before it should have left. EXPECT_DEATH runs its statement
// in a child process, so the chunk here stays as it was.
TEST(TrnLodDeathTest, StepsOutOfOrderAreProgrammingErrors) {
    TrnLodGrid g({1, 1}, std::vector<float>(33 * 33, 0.0f));
    TerrainChunk* c = g.Chunk(0, 0);
    EXPECT_DEATH(TrnChunkModel(c), "AWAITING_MODELING");
    TrnLodWork work;
    EXPECT_DEATH(TrnChunkDecimate(c, {1, 1}, &work), "AWAITING_TRIANGULATION");
    c->m_splitsToBeSent = 1;
    EXPECT_DEATH(TrnChunkPredecimate(c, {0, 0, 0}, &work), "!m_splitsToBeSent");
    // Undoes the value set by hand before the grid is torn down.
    c->m_splitsToBeSent = 0;
}

}  // namespace
