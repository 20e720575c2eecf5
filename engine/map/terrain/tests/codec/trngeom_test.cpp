// Box errors, peaks, vertices and sample intensities of chunks: the worked
// values, and random chunks against numpy models (trngeomref.py).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/byteio.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnintensity.h"
#include "engine/map/terrain/trntables.h"

namespace {

// A file that cannot be opened gives an empty vector, so a missing file surfaces later as a size
// or content mismatch.
std::vector<uint8_t> GeomSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Four bytes make one float, taken by bit pattern so that no rounding enters. The division drops
// an incomplete last value: 10 bytes give 2 floats.
std::vector<float> Floats(const std::vector<uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = std::bit_cast<float>(ByteLoadU32(bytes.data() + 4 * i));
    return out;
}

TEST(TrnGeom, WorkedBoxErrors) {
    std::vector<float> flat(33 * 33, -40.0f);
    // A chunk has 33 x 33 samples because its 32 cells a side need a closing edge. The 341 boxes
    // are the levels 1 + 4 + 16 + 64 + 256.
    uint8_t errors[341];
    TrnChunkComputeBoxErrors(flat.data(), errors);
    for (uint8_t e : errors)
        EXPECT_EQ(e, 0);
    // One sample raised by d in the middle of a size-2 box: 4 d / 9.
    for (float d : {9.0f, 20.0f, 100.0f}) {
        // A fresh copy for each d, so that the bumps do not add up.
        std::vector<float> bump = flat;
        // The levels above hold 1 + 4 + 16 + 64 = 85 boxes, so index 85 is the first box of size
        // 2.
        uint32_t box = 85;
        const TrnTableBox& b = g_trnBoxes[box];
        // Subtracting raises the sample: up is negative z here, as the flat normals with nz = -2
        // in the next test also show.
        bump[(b.y + 1) * 33 + b.x + 1] -= d;
        // The error is rounded to nearest, not cut: d = 9 gives 4, d = 20 gives 8.89 and so 9, d =
        // 100 gives 44.4 and so 44.
        EXPECT_EQ(TrnBoxError(bump.data(), box), (uint8_t)std::lround(4 * d / 9)) << d;
    }
    // Large deviations saturate.
    std::vector<float> wild(33 * 33);
    // As a row has an odd 33 samples, the sign alternates down the columns as well as along the
    // rows, giving a checkerboard with steps of 40000.
    for (size_t i = 0; i < wild.size(); ++i)
        wild[i] = (i % 2) ? 20000.0f : -20000.0f;
    EXPECT_EQ(TrnBoxError(wild.data(), 0), 255);
}

TEST(TrnGeom, FlatTerrainNormalsAndVertexOrder) {
    std::vector<float> grid(64 * 64, -100.0f);
    float frame[TRN_FRAME * TRN_FRAME];
    // Chunk (1, 1) of a 64 x 64 grid is the last one in both directions, so its right and lower
    // edges are the terrain's border.
    TrnChunkFrameFromGrid(grid.data(), 64, 64, 1, 1, frame);
    static TrnVertex verts[1089];
    TrnChunkBuildVertices(frame, {3072.0f, -3072.0f}, verts);
    for (uint32_t v = 0; v < 1089; ++v) {
        EXPECT_EQ(verts[v].nx, 0.0f);
        EXPECT_EQ(verts[v].ny, 0.0f);
        // The normals are not unit length: x and y are height differences across two cells divided
        // by one cell's 96 units, which goes with a constant z of -2.
        EXPECT_EQ(verts[v].nz, -2.0f);
        // Samples lie 96 units apart and the chunk's origin is 32 * 96 = 3072. World x grows with
        // the column while world y falls with the row.
        EXPECT_EQ(verts[v].x, 3072.0f + 96.0f * (float)g_trnVerts[v].x);
        EXPECT_EQ(verts[v].y, -3072.0f - 96.0f * (float)g_trnVerts[v].y);
    }
    // Vertex 1 gets the low end of the texture range, 1/2048, and vertex 3 the high end,
    // 2047/2048.
    EXPECT_EQ(verts[1].u, 0.00048828125f);
    EXPECT_EQ(verts[3].v, 0.99951171875f);
    // On the terrain's border the missing neighbour is the sample itself.
    for (uint32_t i = 0; i < 64; ++i)
        grid[i * 64 + 63] = -100.0f - 96.0f * (float)i;
    // The frame is a separate array, so it has to be filled again after the grid changes and
    // before the vertices are built.
    TrnChunkFrameFromGrid(grid.data(), 64, 64, 1, 1, frame);
    TrnChunkBuildVertices(frame, {3072.0f, -3072.0f}, verts);
    // Row 5, column 31 of this chunk is row 37, column 63 of the grid, the last column.
    const TrnVertex& edge = verts[g_trnVertGrid[33 * 5 + 31]];
    // Right minus left: the right neighbour is missing, so the sample's own -3652 stands in, and
    // column 62 still holds -100. That gives -3552 / 96 = -37.
    EXPECT_FLOAT_EQ(edge.nx, (-100.0f - 96.0f * 37 - -100.0f) / 96.0f);
    // Upper minus lower row, since y falls with the row: (-3556 - -3748) / 96 = 2.
    EXPECT_FLOAT_EQ(edge.ny, 2.0f);
}

TEST(TrnGeom, WorkedIntensities) {
    Coord3f sun40 = TrnLightDirection(40.0f * 3.14159265f / 180.0f);
    // Five equal heights are level ground. 251 is far above 255 * sin 40 = 164, so the intensity
    // is not simply the sine of the sun's elevation.
    EXPECT_EQ(TrnSampleIntensity(5, 5, 5, 5, 5, sun40), 251);
    EXPECT_EQ(TrnSampleIntensity(5, 5, 5, 5, 5, TrnLightDirection(0)), 0);
    // The angle is in radians; this is a sun straight overhead, which lights level ground fully.
    EXPECT_EQ(TrnSampleIntensity(5, 5, 5, 5, 5, TrnLightDirection(1.5707964f)), 255);
    // A steep slope facing away from the sun.
    EXPECT_EQ(TrnSampleIntensity(0, -5000, 0, 5000, 0, TrnLightDirection(0.2f)), 0);
}

class TrnGeomReference : public testing::TestWithParam<int> {};

TEST_P(TrnGeomReference, BoxErrorsPeaksAndIntensitiesEqualTheModels) {
    std::string folder = testing::TempDir() + "trn_geom_ref-" + std::to_string(getpid()) + "-" +
                         std::to_string(GetParam());
    std::string command = std::string(TQ_PYTHON3) + " '" + TQ_TRN_GEOMREF + "' '" + folder + "' " +
                          std::to_string(GetParam());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream cases(folder + "/cases.txt");
    int boxes = 0, lights = 0;
    for (std::string line; std::getline(cases, line);) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind == "box") {
            std::vector<float> h = Floats(GeomSlurp(folder + "/" + name + ".heights"));
            // Checked before use, as the chunk functions take a bare pointer and no length.
            ASSERT_EQ(h.size(), 33u * 33);
            std::vector<uint8_t> expect = GeomSlurp(folder + "/" + name + ".errors");
            uint8_t errors[341];
            TrnChunkComputeBoxErrors(h.data(), errors);
            EXPECT_EQ(std::vector<uint8_t>(errors, errors + 341), expect) << name;
            std::vector<uint8_t> peaks = GeomSlurp(folder + "/" + name + ".peaks");
            uint16_t got[341];
            float lo, hi;
            TrnChunkComputePeaks(h.data(), got, &lo, &hi);
            for (uint32_t b = 0; b < 341; ++b)
                EXPECT_EQ(got[b], ByteLoadU16(peaks.data() + 2 * b)) << name << " box " << b;
            // Exact equality is meant: lo and hi are samples of the chunk itself, not rounded
            // bounds.
            EXPECT_EQ(lo, *std::min_element(h.begin(), h.end()));
            EXPECT_EQ(hi, *std::max_element(h.begin(), h.end()));
            ++boxes;
        } else {
            // Any kind but box lands here and is read as a light case with width, height and the
            // sun's elevation.
            uint32_t w, hgt;
            float elevation;
            words >> w >> hgt >> elevation;
            std::vector<float> grid = Floats(GeomSlurp(folder + "/" + name + ".grid"));
            std::vector<uint8_t> expect = GeomSlurp(folder + "/" + name + ".intensity");
            std::vector<uint8_t> got(w * hgt);
            TrnIntensityRect({w, hgt}, TrnLightDirection(elevation), grid.data(), got.data());
            EXPECT_EQ(got, expect) << name;
            // Chunk order exists only for sides that are multiples of 32, so other sizes stop at
            // the row order check.
            if (w % 32 == 0 && hgt % 32 == 0) {
                // The whole terrain in chunk order gives the same bytes.
                std::vector<uint8_t> chunkOrder(4 * w * hgt);
                for (uint32_t s = 0; s < w * hgt; ++s) {
                    // Chunks follow each other row by row, each with its 32 * 32 = 1024 samples in
                    // row order. For w = 64, s = 2083 is chunk 2, inner 35, hence x = 3 and y = 32
                    // + 1 = 33.
                    uint32_t chunk = s / 1024, inner = s % 1024;
                    uint32_t x = (chunk % (w / 32)) * 32 + inner % 32, y = (chunk / (w / 32)) * 32 + inner / 32;
                    ByteStoreU32(chunkOrder.data() + 4 * s, std::bit_cast<uint32_t>(grid[y * w + x]));
                }
                TArray<uint8_t> out;
                TrnComputeIntensity({w, hgt}, TrnLightDirection(elevation), chunkOrder.data(), &out);
                for (uint32_t s = 0; s < w * hgt; ++s) {
                    // The result is in chunk order too, so the same mapping finds the byte of the
                    // row order model that belongs to sample s.
                    uint32_t chunk = s / 1024, inner = s % 1024;
                    uint32_t x = (chunk % (w / 32)) * 32 + inner % 32, y = (chunk / (w / 32)) * 32 + inner / 32;
                    ASSERT_EQ(out[s], expect[y * w + x]) << name << " " << s;
                }
            }
            ++lights;
        }
    }
    // Totals the script must reach for each seed; without them a short or missing list would pass.
    EXPECT_EQ(boxes, 5);
    EXPECT_EQ(lights, 4);
    // Reached only if no ASSERT ended the test, so after such a failure the script's files are
    // still there to look at.
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrnGeomReference, testing::Values(1, 2));

}  // namespace
