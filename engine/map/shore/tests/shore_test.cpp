// Shores: the chunk and its refusals, the strips of a cell, the window of
// cells around the eye, the waves and the light, on a stub device.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gr/grmodelint.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shore.h"
#include "engine/map/shore/shoreint.h"
#include "engine/map/shore/tests/shorewriter.h"
#include "engine/map/tests/maptestdevice.h"

namespace {

// 10 x 10 cells.
const MapParams PARAMS{0, 0, 30720, 30720, 0, {}};
const std::u16string NAMES = std::u16string(u"foam.dds") + u'\0' + u'\0';

ShoreTestChain Line(std::vector<Coord2f> points, float rate = 0.5f) {
    return {0, 11.0f, 0.5f, rate, std::move(points), 0};
}

Shore* Import(const std::vector<uint8_t>& bytes) {
    return ShoreImport(PARAMS, (uint32_t)bytes.size(), bytes.data(), NAMES.c_str());
}

TEST(ShoreImportTest, RefusesBadChunks) {
    const std::vector<uint8_t> good = ShoreTestChunk({Line({{100, 100}, {196, 100}, {292, 100}})});
    Shore* shore = Import(good);
    ASSERT_TRUE(shore);
    ASSERT_EQ(shore->chains.size(), 1u);
    const ShoreChain& c = *shore->chains[0];
    EXPECT_EQ(c.points.size(), 3u);
    EXPECT_EQ(c.texture, u"foam.dds");
    EXPECT_EQ(c.minX, 100.0f);
    EXPECT_EQ(c.maxX, 292.0f);
    EXPECT_EQ(c.minY, 100.0f);
    EXPECT_EQ(c.maxY, 100.0f);
    ShoreDestroy(shore);

    // Chain fields: 12 flags, 16 height, 20 opacity, 24 rate, 28 count,
    // 32 points, 56 texture, 60 end tag.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;  // a word written there, or the length cut to
        bool cut;
    };
    const Case cases[] = {
        {"signature", 0, 0x53484F53, false},
        {"version", 4, 2, false},
        {"more chains than held", 8, 2, false},
        {"one point", 28, 1, false},
        {"no points", 28, 0, false},
        {"count beyond the bytes left", 28, 0x20000000, false},
        {"count a little beyond", 28, 4, false},
        {"opacity above 1", 20, 0x3FC00000, false},
        {"opacity below 0", 20, 0xBF800000, false},
        {"opacity no number", 20, 0x7FC00000, false},
        {"point no number", 32, 0x7F800000, false},
        {"texture beyond the names", 56, 1, false},
        {"end tag", 60, 0xFE, false},
        {"no end", 60, 0, true},
        {"cut header", 10, 0, true},
        {"cut chain", 40, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> bytes = good;
        if (k.cut) {
            bytes.resize(k.offset);
        } else if (k.offset == 60) {
            bytes[60] = (uint8_t)k.value;
        } else {
            ByteStoreU32(&bytes[k.offset], k.value);
        }
        EXPECT_EQ(Import(bytes), nullptr);
    }
    Shore* empty = Import(ShoreTestChunk({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->chains.empty());
    ShoreDestroy(empty);
}

const float CELL0[4] = {0, 0, 3072, 3072};

TEST(ShoreStripTest, StraightOpenChain) {
    // Texture 128 x 112: the strip reaches 96 out; u grows 0.875 a segment.
    const Coord2f points[] = {{100, 100}, {196, 100}, {292, 100}};
    const std::vector<ShorePiece> pieces = ShoreBuildStrip(CELL0, 3, points, 11.0f, 0, 128, 112, 0.5f);
    ASSERT_EQ(pieces.size(), 1u);
    const ShorePiece& p = pieces[0];
    const ShoreVertex expected[] = {
        {100, 196, 5, 0x00FFFFFF, 0, 1},     {100, 100, 10, 0x00FFFFFF, 0, 0},
        {196, 196, 5, 0x00FFFFFF, 0.875f, 1}, {196, 100, 10, 0x7FFFFFFF, 0.875f, 0},
        {292, 196, 5, 0x00FFFFFF, 1.75f, 1},  {292, 100, 10, 0x00FFFFFF, 1.75f, 0},
    };
    ASSERT_EQ(p.vertices.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(p.vertices[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(p.vertices[i].y, expected[i].y);
        EXPECT_FLOAT_EQ(p.vertices[i].z, expected[i].z);
        EXPECT_EQ(p.vertices[i].color, expected[i].color);
        // Lengths come from the fast square root.
        EXPECT_NEAR(p.vertices[i].u, expected[i].u, 0.01);
        EXPECT_EQ(p.vertices[i].v, expected[i].v);
    }
    EXPECT_EQ(p.indices, (std::vector<uint16_t>{0, 3, 1, 0, 2, 3, 2, 5, 3, 2, 4, 5}));
}

TEST(ShoreStripTest, LoopHasNoFadingEnds) {
    const Coord2f square[] = {{100, 100}, {100, 300}, {300, 300}, {300, 100}};
    const std::vector<ShorePiece> pieces = ShoreBuildStrip(CELL0, 4, square, 11.0f, 1, 128, 128, 1.0f);
    ASSERT_EQ(pieces.size(), 1u);
    // Four segments and the closing pair back at the first point.
    ASSERT_EQ(pieces[0].vertices.size(), 10u);
    EXPECT_EQ(pieces[0].indices.size(), 24u);
    for (size_t i = 1; i < 10; i += 2)
        EXPECT_EQ(pieces[0].vertices[i].color, 0xFFFFFFFFu) << i;
    EXPECT_EQ(pieces[0].vertices[9].x, 100.0f);
    EXPECT_EQ(pieces[0].vertices[9].y, 100.0f);
}

TEST(ShoreStripTest, ChainAcrossThreeCellsRestartsItsTextureInEach) {
    std::vector<Coord2f> points;
    for (float x = 1000; x <= 8000; x += 500)
        points.push_back({x, 1500});
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float rect[4] = {3072.0f * (float)i, 0, 3072.0f * (float)(i + 1), 3072};
        const std::vector<ShorePiece> pieces =
            ShoreBuildStrip(rect, (uint32_t)points.size(), points.data(), 0, 0, 128, 128, 1);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].vertices[0].u, 0.0f);
        // The strip runs on to the first point past the cell, or fades out
        // at the chain's end.
        if (i < 2) {
            EXPECT_GE(pieces[0].vertices.back().x, rect[2]);
        } else {
            EXPECT_EQ(pieces[0].vertices.back().x, 8000.0f);
            EXPECT_EQ(pieces[0].vertices.back().color, 0x00FFFFFFu);
        }
        EXPECT_GE(pieces[0].vertices[1].x, rect[0]);
        EXPECT_LT(pieces[0].vertices[1].x, rect[2]);
    }
    const float far[4] = {9216, 0, 12288, 3072};
    EXPECT_TRUE(ShoreBuildStrip(far, (uint32_t)points.size(), points.data(), 0, 0, 128, 128, 1).empty());
}

TEST(ShoreStripTest, LongStripsAreCutWithinSixteenBitIndices) {
    std::vector<Coord2f> points;
    for (uint32_t i = 0; i < 40000; ++i)
        points.push_back({100.0f + 0.05f * (float)i, 100.0f + (float)(i % 2)});
    const std::vector<ShorePiece> pieces =
        ShoreBuildStrip(CELL0, (uint32_t)points.size(), points.data(), 0, 0, 128, 128, 1);
    ASSERT_EQ(pieces.size(), 2u);
    size_t quads = 0;
    for (const ShorePiece& p : pieces) {
        EXPECT_LE(p.vertices.size(), SHORE_PIECE_VERTICES);
        for (uint16_t index : p.indices)
            ASSERT_LT(index, p.vertices.size());
        quads += p.indices.size() / 6;
    }
    EXPECT_EQ(quads, points.size() - 1);
    // The second piece starts where the first stops.
    EXPECT_EQ(pieces[0].vertices.back().x, pieces[1].vertices[1].x);
    EXPECT_EQ(pieces[0].vertices.back().u, pieces[1].vertices[1].u);
}

TEST(ShoreStripTest, Normals) {
    // Open chains sum the segments within two of the point; loops of fewer
    // than 8 points those within one, around the end.
    const Coord2f line[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}};
    struct Case {
        uint32_t n, i, loop;
        Coord2f normal;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {{3, 0, 0, {-h, h}}, {3, 2, 0, {-h, h}}, {3, 0, 1, {1, 0}}, {5, 2, 0, {-1, 0}},
                          {5, 4, 0, {-h, -h}}, {2, 0, 1, {0, 0}}};
    for (const Case& c : cases) {
        const Coord2f n = ShoreChainNormal(line, c.n, c.i, c.loop);
        const Coord2f& expected = c.normal;
        EXPECT_NEAR(n.x, expected.x, 1e-6) << c.n << " " << c.i << " " << c.loop;
        EXPECT_NEAR(n.y, expected.y, 1e-6) << c.n << " " << c.i << " " << c.loop;
    }
}

class ShoreTest : public ::testing::Test {
protected:
    MapTestDevice m_device;
};

TEST_F(ShoreTest, WindowFollowsTheClampedEye) {
    Shore* shore = Import(ShoreTestChunk({Line({{100, 100}, {3000, 100}})}));
    ASSERT_TRUE(shore);
    struct Case {
        Coord3f eye;
        ShoreRect window;
    };
    const Case cases[] = {
        {{-1e6f, -1e6f, 0}, {0, 0, 5, 5}},
        {{5.5f * 3072, 5.5f * 3072, 0}, {0, 0, 10, 10}},
        {{6.5f * 3072, 5.5f * 3072, 0}, {1, 0, 10, 10}},
        {{1e6f, 1e6f, 0}, {5, 5, 10, 10}},
        {{1e6f, 2.5f * 3072, 0}, {5, 0, 10, 7}},
        {{NAN, 0, 0}, {5, 0, 10, 7}},
    };
    for (const Case& c : cases) {
        ShoreUpdate(shore, 0.0f, 0.0f, c.eye);
        EXPECT_EQ(shore->window, c.window) << c.eye.x << " " << c.eye.y;
        EXPECT_EQ(shore->cells.size(), (size_t)((c.window.x1 - c.window.x0) * (c.window.y1 - c.window.y0)));
        // Only the chain's cell has models.
        for (const auto& [key, cell] : shore->cells)
            EXPECT_EQ(cell.modelA != nullptr, key == std::make_pair(0, 0));
    }
    ShoreDestroy(shore);
}

// A segment starting on a cell's low edge is that cell's, also when the
// chain goes no further into it: along a cell line, or away from it.
TEST_F(ShoreTest, ChainsOnACellsLowEdgesAreBuiltThere) {
    const std::vector<Coord2f> chains[] = {
        {{3072, 100}, {3000, 100}},
        {{3072, 100}, {3072, 196}},
        {{100, 3072}, {196, 3072}},
        {{100, 3072}, {100, 3000}},
    };
    const std::pair<int32_t, int32_t> cells[] = {{1, 0}, {1, 0}, {0, 1}, {0, 1}};
    for (size_t k = 0; k < std::size(chains); ++k) {
        SCOPED_TRACE(k);
        Shore* shore = Import(ShoreTestChunk({Line(chains[k])}));
        ASSERT_TRUE(shore);
        ShoreUpdate(shore, 0.0f, 0.0f, {500, 500, 0});
        for (const auto& [key, cell] : shore->cells)
            EXPECT_EQ(cell.modelA != nullptr, key == cells[k]) << key.first << " " << key.second;
        ShoreDestroy(shore);
    }
}

struct Submodel {
    uint32_t color;
    float u, v;
};
Submodel Read(HGrModel model, uint32_t index) {
    CIGrModel* m = IGrModelFromHandle(model);
    uint32_t count = 0;
    const GrMatrix* transforms = nullptr;
    GrModelGetTexTransforms(m, &count, &transforms);
    EXPECT_LT(index, count);
    return {m->m_submodel[index].color, transforms[index].m[0][3], transforms[index].m[1][3]};
}

TEST_F(ShoreTest, WavesAndLight) {
    // A still wave (rate 0), one of 2 a second, one too slow for its period
    // to be a number.
    Shore* shore = Import(ShoreTestChunk({Line({{100, 100}, {196, 100}}, 0.0f), Line({{100, 500}, {196, 500}}, 2.0f),
                                          Line({{100, 900}, {196, 900}}, 1e-45f)}));
    ASSERT_TRUE(shore);
    const uint8_t diffuse[4] = {255, 128, 0, 0}, ambient[4] = {0, 0, 255, 0};
    // Light from straight above (z down): 255 (0.5 d + 0.2 a) per channel;
    // a channel that would pass 255 stays there.
    ShoreSetLight(shore, {0, 0, 0.5f}, diffuse, 2.0f, ambient, 0.2f);
    EXPECT_EQ(shore->color[0], 255);
    EXPECT_EQ(shore->color[1], 128);
    EXPECT_EQ(shore->color[2], 51);
    ShoreUpdate(shore, 0.1f, 0.0f, {500, 500, 0});
    const ShoreCell& cell = shore->cells.at({0, 0});
    ASSERT_TRUE(cell.modelA && cell.modelB);
    ASSERT_EQ(cell.periods, (std::vector<float>{0.0f, 0.5f, 0.0f}));
    const uint32_t rgb = 0x3380FF;
    struct Case {
        HGrModel model;
        uint32_t index;
        uint32_t alpha;
        float u, v;
    };
    // Phase 0.5 for the still wave: alpha 0.9, s 1. The other: A at 0.2
    // (0.4^8 0.4 + 0.5, sin 0.2 pi), B at 0.7 (0.9 cos 0.2 pi, cos 0.1 pi).
    const Case cases[] = {
        {cell.modelA, 0, 229, 0.0f, 0.0625f},
        {cell.modelB, 0, 229, -0.65f, 0.0625f},
        {cell.modelA, 1, 127, 0.0f, 1.0625f * std::sin(0.2f * 3.14159265f) - 1.0f},
        {cell.modelB, 1, 185, -0.65f, 1.0625f * std::cos(0.1f * 3.14159265f) - 1.0f},
        {cell.modelB, 2, 229, -0.65f, 0.0625f},
    };
    for (const Case& c : cases) {
        const Submodel s = Read(c.model, c.index);
        EXPECT_EQ(s.color, (c.alpha << 24) | rgb) << c.index;
        EXPECT_NEAR(s.u, c.u, 1e-5) << c.index;
        EXPECT_NEAR(s.v, c.v, 1e-5) << c.index;
    }
    // A light from below with little ambient leaves the channels at 0.
    ShoreSetLight(shore, {0, 0, -1}, diffuse, 1.0f, ambient, 0.0f);
    EXPECT_EQ(shore->color[0], 0);
    EXPECT_EQ(shore->color[1], 0);
    EXPECT_EQ(shore->color[2], 0);

    // The strips stand at a water level above 0, never below it.
    for (float level : {-50.0f, 50.0f}) {
        ShoreUpdate(shore, 0.0f, level, {500, 500, 0});
        const GrMatrix* world = IGrModelGetTransform(IGrModelFromHandle(cell.modelB), 0);
        EXPECT_EQ(world->m[2][3], std::min(level, 0.0f));
    }
    ShoreDestroy(shore);
}

TEST_F(ShoreTest, RenderAppendsTheCellsWithStrips) {
    Shore* shore = Import(ShoreTestChunk({Line({{100, 100}, {196, 100}}), Line({{3100, 100}, {3196, 100}})}));
    ASSERT_TRUE(shore);
    MapVisFillLevels();
    std::vector<HGrModel> models;
    ShoreRender(shore, &models);
    EXPECT_TRUE(models.empty());
    ShoreUpdate(shore, 0.0f, 0.0f, {500, 500, 0});
    ShoreRender(shore, &models);
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[0], shore->cells.at({0, 0}).modelA);
    EXPECT_EQ(models[3], shore->cells.at({1, 0}).modelB);
    // The eye's block is bit 12 of row 12; rows count from the map's top,
    // so cell (1, 0) of this 10-cell map is bit 13 of row 12.
    uint32_t* bits = const_cast<uint32_t*>(MapVisGetLevelData(0, 4, nullptr));
    bits[12] &= ~(1u << 13);
    models.clear();
    ShoreRender(shore, &models);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1], shore->cells.at({0, 0}).modelB);
    bits[12] = ~(1u << 12);
    models.clear();
    ShoreRender(shore, &models);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1], shore->cells.at({1, 0}).modelB);
    MapVisFillLevels();
    // A texture without a readable size counts as 128 x 128.
    EXPECT_EQ(shore->chains[0]->texWidth, 128u);
    EXPECT_EQ(shore->chains[0]->texHeight, 128u);
    ShoreDestroy(shore);
}

// On the map's right and bottom edges the eye's tile lies one past the map;
// the bit maps stay around the block the visibility map took, the last one.
TEST_F(ShoreTest, RenderOnTheMapsFarEdgesReadsTheVisibilityMapsBlock) {
    struct Case {
        Coord3f eye;
        std::pair<int32_t, int32_t> cell;
    };
    const Case cases[] = {
        {{1e6f, 1e6f, 0}, {9, 9}},
        {{1e6f, -1e6f, 0}, {9, 0}},
        {{30720, 0, 0}, {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.first * 10 + c.cell.second);
        const float x = 3072.0f * (float)c.cell.first + 100.0f, y = 3072.0f * (float)c.cell.second + 100.0f;
        Shore* shore = Import(ShoreTestChunk({Line({{x, y}, {x + 96, y}})}));
        ASSERT_TRUE(shore);
        ShoreUpdate(shore, 0.0f, 0.0f, c.eye);
        ASSERT_TRUE(shore->cells.at(c.cell).modelA);
        // Only the eye's block (bit 12 of row 12) is in view, and the eye's
        // cell is the chain's.
        MapVisFillLevels();
        uint32_t* bits = const_cast<uint32_t*>(MapVisGetLevelData(0, 4, nullptr));
        for (int32_t row = 0; row < 25; ++row)
            bits[row] = row == 12 ? 1u << 12 : 0u;
        std::vector<HGrModel> models;
        ShoreRender(shore, &models);
        EXPECT_EQ(models.size(), 2u);
        MapVisFillLevels();
        ShoreDestroy(shore);
    }
}

TEST(ShoreDeathTest, ProgramErrorsAreFatal) {
    const Coord2f one[] = {{0, 0}};
    EXPECT_DEATH(ShoreBuildStrip(CELL0, 1, one, 0, 0, 128, 128, 1), "pointCount >= 2");
    EXPECT_DEATH(ShoreImport(PARAMS, 4, nullptr, nullptr), "bloatData");
    EXPECT_DEATH(ShoreUpdate(nullptr, 0, 0, {0, 0, 0}), "shore");
    EXPECT_DEATH(ShoreRender(nullptr, nullptr), "shore");
}

}  // namespace
