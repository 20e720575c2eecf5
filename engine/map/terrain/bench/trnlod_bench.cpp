// A level-of-detail pass over the world's four terrain chunks as the eye
// moves (levels, box selection, triangulation, stitching, index lists),
// beside the least a frame could do instead: copying every chunk's full
// index list.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trntables.h"
#include "tests/bench/benchpair.h"

namespace {

// Holds the four chunks with just the state the level-of-detail code works on, set by hand from
// the height samples, so that Pass can run without a terrain instance or a device.
struct WorldChunks {
    TerrainChunkMgr mgr;
    Coord2u grid = {2, 2};

    WorldChunks() {
        std::string folder = TQ_BENCH_TMP;
        std::string command = "python3 '" + std::string(TQ_SOURCE_DIR) + "/tools/worldlib/terrainwriter.py' '" +
                              folder + "/s' '" + folder + "/b' '" + folder + "/h'";
        // There is no benchmark state here to report a skip to, so a failed script or a file of
        // the wrong size ends the program.
        if (std::system(command.c_str()))
            std::abort();
        std::ifstream in(folder + "/h", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() != 64 * 64 * 4)
            std::abort();
        std::vector<float> heights(64 * 64);
        // Each height is four bytes of the file, loaded as an integer and reinterpreted as a
        // float, not converted.
        for (size_t i = 0; i < heights.size(); ++i)
            heights[i] = std::bit_cast<float>(ByteLoadU32(bytes.data() + 4 * i));
        TrnTablesBuild();
        TrnSplitListsAdd(16);
        TrnChunkMgrInit(&mgr, {64, 64});
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                TerrainChunk* c = TrnChunkGetOrCreate(&mgr, {x, y});
                c->coord = {x, y};
                // The origin's x grows with the column while its y falls with the row: chunk (0,
                // 0) starts at (-3072, 3072) and chunk (1, 1) at (0, 0).
                c->origin = {-3072.0f + 3072.0f * (float)x, 3072.0f - 3072.0f * (float)y};
                c->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_HAS_GEOMETRY;
                float frame[TRN_FRAME * TRN_FRAME], h33[33 * 33];
                TrnChunkFrameFromGrid(heights.data(), 64, 64, x, y, frame);
                TrnFrameInner(frame, h33);
                TrnChunkComputeBoxErrors(h33, c->m_errorField);
                // The corners of the 33 x 33 grid, row by row: indices 0, 32, 1056 and 1088.
                c->cornerHeight[0] = h33[0];
                c->cornerHeight[1] = h33[32];
                c->cornerHeight[2] = h33[32 * 33];
                c->cornerHeight[3] = h33[32 * 33 + 32];
            }
        }
        // A second pass, because the links need all four chunks to exist. The order is x - 1, x +
        // 1, y - 1, y + 1, with null at the map's edge, and a stitch job's direction indexes this
        // array.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                TerrainChunk* c = Chunk(x, y);
                c->neighbour[0] = x ? Chunk(x - 1, y) : nullptr;
                c->neighbour[1] = x + 1 < 2 ? Chunk(x + 1, y) : nullptr;
                c->neighbour[2] = y ? Chunk(x, y - 1) : nullptr;
                c->neighbour[3] = y + 1 < 2 ? Chunk(x, y + 1) : nullptr;
            }
    }
    TerrainChunk* Chunk(uint32_t x, uint32_t y) { return mgr.slots[y * 2 + x]; }

    // Takes the four chunks through one full pass for an eye position and returns the total number
    // of indices.
    uint32_t Pass(const Coord3f& eye) {
        TrnLodWork work;
        for (uint32_t i = 0; i < 4; ++i) {
            TrnChunkComputeLevel(mgr.slots[i], 0, {eye.x, eye.y});
            TrnChunkPredecimate(mgr.slots[i], eye, &work);
        }
        uint32_t d = 0, s = 0;
        // The counts are read again on every turn because the calls below get the work lists and
        // may add to them. Triangulation goes first: a stitch job is taken only when no decimation
        // is waiting.
        while (d < work.decimate.Count() || s < work.stitch.Count()) {
            if (d < work.decimate.Count()) {
                // Copied out, not referenced, since the list may grow and move during the call.
                Coord2u at = work.decimate[d++];
                TerrainChunk* c = Chunk(at.x, at.y);
                // An entry counts only while its chunk still awaits triangulation, so a stale one
                // is passed over.
                if (c->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                    TrnChunkDecimate(c, grid, &work);
            } else {
                TrnStitchJob job = work.stitch[s++];
                TerrainChunk* sender = Chunk(job.x, job.y);
                TrnChunkStitch(sender, sender->neighbour[job.direction], job.direction, grid, &work);
            }
        }
        uint32_t indices = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            TerrainChunk* c = mgr.slots[i];
            // The old list is dropped and the flag set by hand, so each pass builds all four index
            // lists even if the eye's move changed nothing.
            MemFree(c->m_indexBuffer);
            c->m_indexBuffer = nullptr;
            c->flags |= CHUNK_FLAG_AWAITING_MODELING;
            TrnChunkModel(c);
            indices += c->indexCount;
        }
        return indices;
    }
};

// Made on the first call, which comes before the timed loop, and kept until the process ends.
WorldChunks& World() {
    static WorldChunks* world = new WorldChunks;
    return *world;
}

// The eye walks a circle over and around the map, high and low.
Coord3f Eye(uint32_t step) {
    // The factor is 2 pi / 64, so 64 steps make one circle.
    float a = (float)(step % 64) * 0.09817477f;
    // The radius changes after each circle: 2000, 8000, 14000, then 2000 again.
    float r = 2000.0f + 6000.0f * (float)((step / 64) % 3);
    // The height runs through five values, from -300 to -6300. As 5 and 64 share no factor, each
    // circle meets them at other angles, and the path repeats after 960 steps.
    return {r * std::cos(a), r * std::sin(a), -300.0f - 1500.0f * (float)(step % 5)};
}

void BM_TrnLodPass(benchmark::State& state) {
    WorldChunks& world = World();
    uint32_t step = 0, indices = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(indices += world.Pass(Eye(step++)));
    state.counters["indices/pass"] = benchmark::Counter((double)indices / (double)step);
}
BENCHMARK(BM_TrnLodPass);

void BM_CopyFullIndexLists(benchmark::State& state) {
    // 32 x 32 cells of two triangles make 6144 indices. The values stay below 1089, the number of
    // vertices in a 33 x 33 grid.
    static std::vector<uint16_t> full(6144);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = (uint16_t)(i * 7 % 1089);
    for (auto _ : state) {
        for (int chunk = 0; chunk < 4; ++chunk) {
            // Allocates and frees per chunk, as Pass also replaces each chunk's list.
            uint16_t* copy = (uint16_t*)MEMALLOC(full.size() * sizeof(uint16_t), 0);
            std::memcpy(copy, full.data(), full.size() * sizeof(uint16_t));
            benchmark::DoNotOptimize(copy);
            MemFree(copy);
        }
    }
}
BENCHMARK(BM_CopyFullIndexLists);

BENCH_PAIR("Level of detail, world terrain (4 chunks)", "BM_TrnLodPass", "BM_CopyFullIndexLists");

}  // namespace
