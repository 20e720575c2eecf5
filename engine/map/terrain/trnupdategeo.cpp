// A chunk's geometry read from the terrain's height pages: the normal form
// into the update's staging, the near form into a scratch of its own, and the
// per-box error bytes and peaks kept in the chunk record.
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trntex.h"

// Turns one chunk's height samples into vertices of either form and into the errors, peaks and
// height range of its chunk record. Heights are first copied to a local array: a framed one where
// normals need samples beyond the edge, a plain 33 x 33 one otherwise. The staging remembers which
// chunk it holds, so building that chunk again costs nothing while it is not dirty. The near
// buffer is allocated for each build and belongs to the update until the work loop hands it to a
// geoset.
static_assert(sizeof(TrnVertex) == 32, "normal-form vertices are 32 bytes");
static_assert(sizeof(TrnNearVertex) == 56, "near-form vertices are 56 bytes");

namespace {

// The chunk's 33 x 33 samples framed by one of each neighbour; where the
// terrain's samples (0 to dims inclusive) end, the sample itself.
void ReadFrame(const TerrainInstance* terrain, Coord2u coord, float frame[TRN_FRAME * TRN_FRAME]) {
    ASSERTMSG(coord.x < terrain->gridDims.x && coord.y < terrain->gridDims.y, "coord < gridDims");
    const TrnPagedGrid<float>& heights = terrain->mapMgr.heights;
    // Signed 64 bits because the frame starts one sample before the chunk: for coord.x 0 and i 0
    // the column is -1 and reads sample 0, where unsigned arithmetic would wrap to the far edge.
    auto clamp = [](int64_t v, uint32_t last) { return (uint32_t)(v < 0 ? 0 : (v > last ? last : v)); };
    for (uint32_t j = 0; j < TRN_FRAME; ++j) {
        uint32_t y = clamp((int64_t)coord.y * CHUNK_SIZE + j - 1, terrain->dims.y);
        for (uint32_t i = 0; i < TRN_FRAME; ++i)
            frame[j * TRN_FRAME + i] = heights.At(clamp((int64_t)coord.x * CHUNK_SIZE + i - 1, terrain->dims.x), y);
    }
}

void ReadInner(const TerrainInstance* terrain, Coord2u coord, float heights33[33 * 33]) {
    ASSERTMSG(coord.x < terrain->gridDims.x && coord.y < terrain->gridDims.y, "coord < gridDims");
    uint32_t n = 0;
    // The far bounds are exclusive, so 33 samples a side take in the row and column shared with
    // the next chunks, 1089 values in all.
    TrnGridRect rect = {coord.x * CHUNK_SIZE, coord.y * CHUNK_SIZE, coord.x * CHUNK_SIZE + 33,
                        coord.y * CHUNK_SIZE + 33};
    for (TrnMapGridIter<float> it = TrnMapIterBegin(terrain, rect); !it.Done(); it.Next())
        heights33[n++] = it.Value();
}

Coord2f Origin(const TerrainInstance* terrain, Coord2u coord) {
    return {terrain->mapRect.x0 + CHUNK_EXTENT * coord.x, terrain->mapRect.y1 - CHUNK_EXTENT * coord.y};
}

TerrainChunk* ChunkOf(TerrainInstance* terrain, Coord2u coord) {
    TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    ASSERTMSG(chunk, "chunk");
    return chunk;
}

}  // namespace

void TrnChunkBuildGeometry(TerrainUpdate* update, const TerrainInstance* terrain, Coord2u coord) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(coord.x < terrain->gridDims.x && coord.y < terrain->gridDims.y, "coord < gridDims");
    // A chunk whose heights changed must not be drawn from the vertices of
    // its old heights, even when it was the last one built.
    const TerrainChunk* chunk = terrain->chunkMgr.slots[coord.y * terrain->gridDims.x + coord.x];
    bool dirty = chunk && chunk->FlagTest(CHUNK_FLAG_DIRTY);
    // The build task calls this in both of its steps; the second call returns here unless another
    // chunk has taken the staging since or this one is marked dirty.
    if (update->stagingChunk.x == coord.x && update->stagingChunk.y == coord.y && !dirty)
        return;
    float frame[TRN_FRAME * TRN_FRAME];
    ReadFrame(terrain, coord, frame);
    TrnChunkBuildVertices(frame, Origin(terrain, coord), update->staging);
    update->stagingChunk = coord;
}

void TrnChunkBuildNearGeometry(TerrainUpdate* update, const TerrainInstance* terrain, Coord2u coord) {
    ASSERTMSG(terrain, "terrain");
    float frame[TRN_FRAME * TRN_FRAME];
    ReadFrame(terrain, coord, frame);
    Coord3f normals[33 * 33];
    for (uint32_t j = 0; j <= 32; ++j) {
        for (uint32_t i = 0; i <= 32; ++i) {
            const float* c = frame + (j + 1) * TRN_FRAME + i + 1;
            // The cast keeps the offset to the row above a signed negative number. At the chunk's
            // edge these reads land in the frame's border.
            normals[j * 33 + i] = TrnSampleNormal(c[-1], c[1], c[-(int)TRN_FRAME], c[TRN_FRAME]);
        }
    }
    TrnUpdateFreeNearGeometry(update);
    // Zeroed, so the fields the loops below leave out start at 0 when TrnTexNearTileCoords gets
    // the array.
    update->nearVertices = (TrnNearVertex*)MEMALLOC(TRN_NEAR_VERTICES * sizeof(TrnNearVertex), MEM_FLAG_ZERO);
    Coord2f origin = Origin(terrain, coord);
    TrnNearVertex* v = update->nearVertices;
    const float inv = 1.0f / (float)CHUNK_SIZE;
    for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            for (uint32_t k = 0; k < 4; ++k, ++v) {
                // Bit 0 of k steps right and bit 1 steps down, the corner order TrnQuadIndexFill
                // counts on: cell (5, 2) with k 3 is sample (6, 3).
                uint32_t x = i + (k & 1), y = j + (k >> 1);
                const Coord3f& n = normals[y * 33 + x];
                v->x = origin.x + XY_DIST * (float)x;
                v->y = origin.y - XY_DIST * (float)y;
                v->z = frame[(y + 1) * TRN_FRAME + x + 1];
                v->nx = n.x;
                v->ny = n.y;
                v->nz = n.z;
                v->u = (float)x * inv;
                v->v = (float)y * inv;
            }
        }
    }
    TrnTexNearTileCoords(terrain, coord, update->nearVertices);
}

void TrnUpdateFreeNearGeometry(TerrainUpdate* update) {
    if (update->nearVertices)
        MemFree(update->nearVertices);
    // Cleared so that a second call frees nothing. nearChunk keeps its old value, so readers must
    // test this pointer too.
    update->nearVertices = nullptr;
}

void TrnChunkComputeBoxErrors(TerrainUpdate* /*update*/, TerrainInstance* terrain, Coord2u coord) {
    TerrainChunk* chunk = ChunkOf(terrain, coord);
    float heights33[33 * 33];
    ReadInner(terrain, coord, heights33);
    TrnChunkComputeBoxErrors(heights33, chunk->m_errorField);
}

void TrnChunkComputePeaks(TerrainUpdate* /*update*/, TerrainInstance* terrain, Coord2u coord) {
    TerrainChunk* chunk = ChunkOf(terrain, coord);
    float heights33[33 * 33];
    ReadInner(terrain, coord, heights33);
    uint16_t peaks[TRN_SPLIT_BOXES];
    TrnChunkComputePeaks(heights33, peaks, &chunk->heightMin, &chunk->heightMax);
    for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box) {
        // Stored low byte first whatever the machine's order: a peak of 0x1234 becomes 0x34, 0x12.
        chunk->m_peakField[2 * box] = (uint8_t)peaks[box];
        chunk->m_peakField[2 * box + 1] = (uint8_t)(peaks[box] >> 8);
    }
}

void TrnQuadIndexFill(uint16_t* indices, uint32_t quads) {
    // Indices are 16 bits: the last of 0x4000 quads starts at 4 * 0x3FFF = 0xFFFC and ends at
    // 0xFFFF, so one quad more would wrap to vertex 0.
    ASSERT(quads <= 0x4000);
    for (uint32_t q = 0; q < quads; ++q, indices += 6) {
        uint16_t base = (uint16_t)(4 * q);
        indices[0] = base;
        indices[1] = (uint16_t)(base + 1);
        indices[2] = (uint16_t)(base + 2);
        indices[3] = (uint16_t)(base + 2);
        indices[4] = (uint16_t)(base + 1);
        indices[5] = (uint16_t)(base + 3);
    }
}
