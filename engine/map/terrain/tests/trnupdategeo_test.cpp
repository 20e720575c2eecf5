// Chunk geometry read from an imported terrain's height pages, against
// vertices built here straight from the fixture's row-major heights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trntables.h"

namespace {

// Builds a height field in which neighbouring samples differ, so a swapped row and column or an
// off-by-one read shows up. Column 40 dips by 400, each row adds 3, and the remainder modulo 13
// adds a repeatable 0 to 12. Sample (40, 0) gives -400 + 0 + 316760 % 13 = -398.
TrnTestTerrain Ridge(Coord2u dims) {
    TrnTestTerrain t;
    t.dims = dims;
    t.Fill([](uint32_t c, uint32_t r) {
        return (float)(-400.0 * std::exp(-0.01 * ((c - 40.0) * (c - 40.0))) + 3.0 * r + (c * 7919 + r * 104729) % 13);
    });
    return t;
}

// What a sample of the terrain should carry, from the fixture alone: the
// terrain's samples run to dims inclusive (the last row and column
// repeated), and a neighbour beyond them is the sample itself.
struct Expect {
    // Held by reference, so the fixture must outlive the Expect built on it.
    const TrnTestTerrain& t;
    // Clamps to the stored samples: with 96 columns, column 96 reads column 95. The arguments are
    // signed so that c - 1 at column 0 arrives as -1 instead of wrapping.
    double H(int64_t c, int64_t r) const {
        c = c < 0 ? 0 : (c >= t.dims.x ? t.dims.x - 1 : c);
        r = r < 0 ? 0 : (r >= t.dims.y ? t.dims.y - 1 : r);
        return t.heights[r * t.dims.x + c];
    }
    double Beyond(int64_t c, int64_t r, int64_t nc, int64_t nr) const {
        // The test is > and not >=, because index dims is still a sample, the repeated one. With
        // 96 columns, column 95 takes H(96) = H(95) as its right neighbour, while column 96 finds
        // 97 outside and falls back to itself.
        bool outside = nc < 0 || nr < 0 || nc > t.dims.x || nr > t.dims.y;
        return outside ? H(c, r) : H(nc, nr);
    }
    // (x, y, z, nx, ny, nz) of terrain sample (c, r).
    std::vector<double> Sample(int64_t c, int64_t r) const {
        MathRect rect = t.Rect();
        // x grows with the column but y falls with the row, so the y slope takes row r - 1 minus
        // row r + 1. The two neighbours lie 192 apart and the difference is divided by 96, which
        // makes the normal twice (dz/dx, dz/dy, -1). It is not unit length.
        return {rect.x0 + 96.0 * c,
                rect.y1 - 96.0 * r,
                H(c, r),
                (Beyond(c, r, c + 1, r) - Beyond(c, r, c - 1, r)) / 96.0,
                (Beyond(c, r, c, r - 1) - Beyond(c, r, c, r + 1)) / 96.0,
                -2.0};
    }
};

// Reads want.size() consecutive floats from got, so the vertex fields must lie in memory in the
// order of want. The tolerance grows with the value: about 0.0032 for a coordinate of 3072. A
// failed ASSERT leaves only this helper, and the calling loop goes on.
void ExpectNear(const std::vector<double>& want, const float* got, const char* what, uint32_t c, uint32_t r) {
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(got[k], want[k], 1e-4 + 1e-6 * std::fabs(want[k])) << what << " field " << k << " at " << c
                                                                         << ", " << r;
}

TEST(TrnChunkGeometry, NormalFormOfEveryChunk) {
    // 96 x 64 samples make 3 x 2 chunks of 32; unequal sides expose swapped chunk coordinates.
    TrnTestTerrain t = Ridge({96, 64});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    Expect e{t};
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 3; ++cx) {
            TrnChunkBuildGeometry(&trn->update, trn, {cx, cy});
            EXPECT_EQ(trn->update.stagingChunk.x, cx);
            EXPECT_EQ(trn->update.stagingChunk.y, cy);
            std::set<uint16_t> seen;
            for (uint32_t j = 0; j <= 32; ++j) {
                for (uint32_t i = 0; i <= 32; ++i) {
                    // Staging vertices are not assumed to be in row order; this table turns a
                    // row-major position in the 33 x 33 grid into a staging index.
                    uint16_t k = g_trnVertGrid[j * 33 + i];
                    ASSERT_LT(k, TRN_NORMAL_VERTICES);
                    seen.insert(k);
                    const TrnVertex& v = trn->update.staging[k];
                    std::vector<double> want = e.Sample(32 * cx + i, 32 * cy + j);
                    // Half a texel of a 1024-texel texture inside either border.
                    want.push_back(0.5 / 1024 + i / 32.0 * (1023.0 / 1024));
                    // Row 0 gives 0.5 / 1024 and row 32 gives 1023.5 / 1024.
                    want.push_back(0.5 / 1024 + j / 32.0 * (1023.0 / 1024));
                    ExpectNear(want, &v.x, "normal", 32 * cx + i, 32 * cy + j);
                }
            }
            // Each index was already checked to be below the count, so a set of this size means
            // the grid reached every staging vertex and none went uncompared.
            EXPECT_EQ(seen.size(), TRN_NORMAL_VERTICES);
        }
    }
    TrnDestroy(trn);
}

TEST(TrnChunkGeometry, NearFormOfEveryChunk) {
    TrnTestTerrain t = Ridge({64, 64});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    Expect e{t};
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 2; ++cx) {
            TrnChunkBuildNearGeometry(&trn->update, trn, {cx, cy});
            // Fetched again after each build, so the test does not rely on the buffer keeping its
            // address.
            const TrnNearVertex* v = trn->update.nearVertices;
            ASSERT_TRUE(v);
            for (uint32_t j = 0; j < 32; ++j) {
                for (uint32_t i = 0; i < 32; ++i) {
                    // Cells share no vertices: each has four of its own, in the order top-left,
                    // top-right, bottom-left, bottom-right. v runs on through all cells, so the
                    // cell order is checked too.
                    for (uint32_t k = 0; k < 4; ++k, ++v) {
                        uint32_t x = i + (k == 1 || k == 3), y = j + (k >= 2);
                        std::vector<double> want = e.Sample(32 * cx + x, 32 * cy + y);
                        ExpectNear(want, &v->x, "near", 32 * cx + x, 32 * cy + y);
                        // Exact comparison works because x / 32 has an exact float value. Unlike
                        // the normal form there is no half-texel inset: the far edge reaches 1.
                        ASSERT_EQ(v->u, x / 32.0f);
                        ASSERT_EQ(v->v, y / 32.0f);
                    }
                }
            }
        }
    }
    TrnDestroy(trn);  // frees the last near scratch (ASan would see a leak)
}

TEST(TrnChunkGeometry, LevelGroundHasUprightNormalsUpToItsEdges) {
    TrnTestTerrain t;
    // A level other than zero matters at the border: a neighbour outside the terrain read as 0
    // would tilt the normal by 35 / 96 instead of leaving it upright.
    t.Fill([](uint32_t, uint32_t) { return -35.0f; });
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    for (uint32_t cx = 0; cx < 2; ++cx) {
        TrnChunkBuildGeometry(&trn->update, trn, {cx, 0});
        TrnChunkBuildNearGeometry(&trn->update, trn, {cx, 0});
        for (const TrnVertex& v : trn->update.staging)
            ASSERT_TRUE(v.nx == 0 && v.ny == 0 && v.nz == -2 && v.z == -35.0f);
        for (uint32_t k = 0; k < TRN_NEAR_VERTICES; ++k) {
            const TrnNearVertex& v = trn->update.nearVertices[k];
            ASSERT_TRUE(v.nx == 0 && v.ny == 0 && v.nz == -2 && v.z == -35.0f);
        }
    }
    TrnDestroy(trn);
}

TEST(TrnChunkGeometry, StagingIsReusedUntilTheHeightsChange) {
    TrnTestTerrain t = Ridge({64, 32});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    // Height of the staged chunk's top-left sample; for chunk (1, 0) that is terrain sample (32,
    // 0).
    auto z0 = [&] { return trn->update.staging[g_trnVertGrid[0]].z; };
    float before = trn->mapMgr.heights.At(32, 0);
    TrnChunkBuildGeometry(&trn->update, trn, {1, 0});
    ASSERT_EQ(z0(), before);

    // Without a record, or with a clean one, the same chunk keeps its vertices.
    trn->mapMgr.heights.At(32, 0) = before - 100.0f;
    // The height was written straight into the page, with nothing marked dirty, so the old vertex
    // is expected to remain.
    TrnChunkBuildGeometry(&trn->update, trn, {1, 0});
    EXPECT_EQ(z0(), before);
    TerrainChunk* chunk = TrnChunkGetOrCreate(&trn->chunkMgr, {1, 0});
    // Cleared explicitly, so the check does not depend on the flags a record starts with.
    chunk->flags &= ~CHUNK_FLAG_DIRTY;
    TrnChunkBuildGeometry(&trn->update, trn, {1, 0});
    EXPECT_EQ(z0(), before);

    // Its heights changed: it must be built again.
    chunk->flags |= CHUNK_FLAG_DIRTY;
    TrnChunkBuildGeometry(&trn->update, trn, {1, 0});
    EXPECT_EQ(z0(), before - 100.0f);

    // Another chunk replaces it.
    TrnChunkBuildGeometry(&trn->update, trn, {0, 0});
    EXPECT_EQ(z0(), trn->mapMgr.heights.At(0, 0));
    TrnDestroy(trn);
}

TEST(TrnChunkGeometry, NearIndicesCutEveryCellTopRightToBottomLeft) {
    TrnTestTerrain t = Ridge({32, 32});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    TrnChunkBuildNearGeometry(&trn->update, trn, {0, 0});
    // One extra element acts as a guard: if the fill writes past TRN_NEAR_INDICES, the marker
    // changes.
    std::vector<uint16_t> indices(TRN_NEAR_INDICES + 1, 0xBEEF);
    TrnQuadIndexFill(indices.data(), CHUNK_SAMPLES);
    EXPECT_EQ(indices.back(), 0xBEEF);
    const TrnNearVertex* v = trn->update.nearVertices;
    double winding = 0;
    for (uint32_t q = 0; q < CHUNK_SAMPLES; ++q) {
        const uint16_t* tri = &indices[6 * q];
        double area = 0;
        for (uint32_t k = 0; k < 2; ++k, tri += 3) {
            const TrnNearVertex &a = v[tri[0]], &b = v[tri[1]], &c = v[tri[2]];
            // Vertices come in fours per cell, so index / 4 names the cell; no triangle may borrow
            // a corner from another quad.
            ASSERT_TRUE(tri[0] / 4 == q && tri[1] / 4 == q && tri[2] / 4 == q);
            double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            // The first triangle sets the reference sign. A degenerate first triangle leaves it at
            // 0, and the check below then fails.
            if (!winding)
                winding = cross;
            ASSERT_GT(cross * winding, 0) << "quad " << q << " triangle " << k;  // one winding for all
            area += std::fabs(cross) / 2;
            // Both triangles hold the diagonal: the top-right and bottom-left corners.
            std::set<uint16_t> corners(tri, tri + 3);
            // Offsets 1 and 2 are the top-right and bottom-left vertices in the order the near
            // build writes them.
            ASSERT_TRUE(corners.count(4 * q + 1) && corners.count(4 * q + 2));
        }
        ASSERT_NEAR(area, 96.0 * 96.0, 1e-3);
    }
    TrnDestroy(trn);
}

TEST(TrnChunkGeometry, BoxErrorsAndPeaksGoToTheChunkRecord) {
    TrnTestTerrain t = Ridge({64, 64});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    Expect e{t};
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 2; ++cx) {
            // Expected results come from running the array overloads on fixture heights; the
            // overloads taking a terrain must then store the same values in the record. At the
            // terrain's far edge, column 64 repeats column 63.
            float h33[33 * 33];
            for (uint32_t j = 0; j <= 32; ++j)
                for (uint32_t i = 0; i <= 32; ++i)
                    h33[j * 33 + i] = (float)e.H(32 * cx + i, 32 * cy + j);
            uint8_t errors[TRN_SPLIT_BOXES];
            uint16_t peaks[TRN_SPLIT_BOXES];
            float lo, hi;
            TrnChunkComputeBoxErrors(h33, errors);
            TrnChunkComputePeaks(h33, peaks, &lo, &hi);

            // The record must exist before the two calls below, which treat a missing one as
            // fatal.
            TerrainChunk* chunk = TrnChunkGetOrCreate(&trn->chunkMgr, {cx, cy});
            TrnChunkComputeBoxErrors(&trn->update, trn, {cx, cy});
            TrnChunkComputePeaks(&trn->update, trn, {cx, cy});
            EXPECT_EQ(std::vector<uint8_t>(chunk->m_errorField, chunk->m_errorField + TRN_SPLIT_BOXES),
                      std::vector<uint8_t>(errors, errors + TRN_SPLIT_BOXES));
            for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box)
                ASSERT_EQ(chunk->Peak(box), peaks[box]) << box;
            // The map manager's bounds cover the same 33 x 33 samples.
            const TrnHeightBounds& b = trn->mapMgr.bounds[cy * 2 + cx];
            EXPECT_EQ(chunk->heightMin, b.min);
            EXPECT_EQ(chunk->heightMax, b.max);
            EXPECT_GT(chunk->heightMax, chunk->heightMin);
        }
    }
    TrnDestroy(trn);
}

TEST(TrnChunkGeometry, HeightsThatAreNotNumbersAreNeverPeaksNorBounds) {
    // A damaged map may carry such heights; the chunk's bounds must stay
    // those of the map manager, and its peaks real samples.
    TrnTestTerrain t = Ridge({64, 32});
    // Indices are row * 64 + column. 0 and 32 are the first samples of the two chunks, where a
    // minimum seeded from the first sample would stay NaN, since every comparison with NaN is
    // false. The others are (7, 5) and (40, 20), inside each chunk.
    for (uint32_t k : {0u, 32u, 5u * 64 + 7, 20u * 64 + 40})
        t.heights[k] = std::numeric_limits<float>::quiet_NaN();
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    for (uint32_t cx = 0; cx < 2; ++cx) {
        TerrainChunk* chunk = TrnChunkGetOrCreate(&trn->chunkMgr, {cx, 0});
        TrnChunkComputePeaks(&trn->update, trn, {cx, 0});
        const TrnHeightBounds& b = trn->mapMgr.bounds[cx];
        EXPECT_EQ(chunk->heightMin, b.min) << cx;
        EXPECT_EQ(chunk->heightMax, b.max) << cx;
        ASSERT_TRUE(std::isfinite(b.min) && std::isfinite(b.max));
        for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box) {
            // A peak is an index into the vertex table, whose x and y count samples from the
            // chunk's corner.
            const TrnTableVert& v = g_trnVerts[chunk->Peak(box)];
            ASSERT_FALSE(std::isnan(trn->mapMgr.heights.At(32 * cx + v.x, v.y))) << cx << " box " << box;
        }
        // Box 0's peak is the lowest value of the whole chunk, so it must match the minimum bound.
        EXPECT_EQ(trn->mapMgr.heights.At(32 * cx + g_trnVerts[chunk->Peak(0)].x, g_trnVerts[chunk->Peak(0)].y),
                  b.min);
    }
    TrnDestroy(trn);
}

TEST(TrnChunkGeometryDeathTest, ChunksOutsideTheGridOrWithoutARecordAreFatal) {
    TrnTestTerrain t = Ridge({64, 32});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    // The grid is 2 x 1 chunks, so (2, 0) is one column too far and (0, 1) one row too far. Each
    // statement dies in a child process, which leaves trn intact for the next.
    EXPECT_DEATH(TrnChunkBuildGeometry(&trn->update, trn, {2, 0}), "coord < gridDims");
    EXPECT_DEATH(TrnChunkBuildNearGeometry(&trn->update, trn, {0, 1}), "coord < gridDims");
    // Chunk (1, 0) lies inside the grid, but no record was created for it in this test.
    EXPECT_DEATH(TrnChunkComputeBoxErrors(&trn->update, trn, {1, 0}), "chunk");
    EXPECT_DEATH(TrnChunkComputePeaks(&trn->update, trn, {1, 0}), "chunk");
    EXPECT_DEATH(TrnLightTaskStep(trn, {9, 0, 8, 33}), "rect.x0 <= rect.x1");
    TrnDestroy(trn);
}

}  // namespace
