// Map parameters: the default rectangle, the chunk's refusals, the version
// rules, the GUID key and the rectangles no map can have.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/str.h"
#include "engine/map/mapparams.h"
#include "engine/model/mdlmtlset.h"
#include "tests/support/testlog.h"

namespace {

// A chunk that imports as it stands; each test changes the field it is about. The record is 41
// bytes: signature 4, version 1, rectangle 16, flags 4 and GUID 16.
struct Chunk {
    float rect[4] = {-3072, -3072, 3072, 3072};
    // The top byte of the flags holds a version of its own, here 3, separate from the version byte
    // after the signature.
    uint32_t flags = 3u << 24;
    uint32_t guid[4] = {1, 2, 3, 4};
    uint32_t signature = MAP_PARAMS_SIGNATURE;
    uint8_t version = 2;
    size_t size = 41;

    std::vector<uint8_t> Bytes() const {
        // The buffer is never smaller than the full record, so the writer has room even when the
        // test wants a short chunk. The resize below then cuts it: a size of 16 ends inside the
        // rectangle, and a size of 50 leaves 9 zero bytes after the record.
        std::vector<uint8_t> out(std::max<size_t>(size, 41));
        ByteWriter w(out.data(), out.size());
        w.U32(signature);
        w.U8(version);
        for (float v : rect)
            w.F32(v);
        w.U32(flags);
        for (uint32_t g : guid)
            w.U32(g);
        out.resize(size);
        return out;
    }
};

TEST(MapParams, CreateCentresWholeChunks) {
    struct Case {
        float w, h;
        float x0, y0, x1, y1;
    };
    // An odd number of chunks cannot be split evenly, and the spare one goes to the positive side.
    // 9216 is 3 chunks of 3072: one lies below zero and two above, giving -3072 to 6144. A single
    // chunk runs from 0 to 3072.
    const Case cases[] = {
        {6144, 6144, -3072, -3072, 3072, 3072},
        {9216, 3072, -3072, 0, 6144, 3072},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MapParams p;
        const float dims[2] = {c.w, c.h};
        // Cleared first, so that the 1 read at the end must come from the create call.
        ModelSetMaterialDetail(0);
        MapParamsCreate(&p, dims);
        EXPECT_EQ(p.x0, c.x0);
        EXPECT_EQ(p.y0, c.y0);
        EXPECT_EQ(p.x1, c.x1);
        EXPECT_EQ(p.y1, c.y1);
        EXPECT_EQ(p.flags, (3u << 24) | MAP_PARAMS_FLAG_DETAIL);
        // The words are joined by OR, so the result is zero only if all four are.
        EXPECT_EQ(p.guid[0] | p.guid[1] | p.guid[2] | p.guid[3], 0u);
        EXPECT_EQ(ModelGetMaterialDetail(), 1u);
    }
}

TEST(MapParamsDeathTest, CreateNeedsWholeChunks) {
    MapParams p;
    // 4000 lies between one chunk (3072) and two (6144), so no whole count gives it back.
    const float dims[2] = {4000, 3072};
    EXPECT_DEATH(MapParamsCreate(&p, dims), "chunkDims.x \\* CHUNK_DIMS == dims.x");
    const float dims2[2] = {3072, 100};
    EXPECT_DEATH(MapParamsCreate(&p, dims2), "chunkDims.y \\* CHUNK_DIMS == dims.y");
    Chunk c;
    auto bytes = c.Bytes();
    EXPECT_DEATH(MapParamsImport(&p, u"", (uint32_t)bytes.size(), bytes.data()), "filename\\[0\\]");
}

TEST(MapParams, ImportRefusals) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Chunk chunk;
        // Refusals over size, signature or version are silent; those over the rectangle are
        // logged.
        bool logs;
    };
    auto with = [](auto edit) {
        Chunk c;
        edit(c);
        return c;
    };
    // The sample limit is passed by one chunk: 65 + 64 is 129 chunks, where the largest map
    // accepted below has 128. In the last case both edges are finite, but their distance, 6e38, is
    // beyond what a float holds.
    const Case cases[] = {
        {"16 bytes", with([](Chunk& c) { c.size = 16; }), false},
        {"4 bytes", with([](Chunk& c) { c.size = 4; }), false},
        {"40 bytes", with([](Chunk& c) { c.size = 40; }), false},
        {"signature", with([](Chunk& c) { c.signature = 0x5943eeee; }), false},
        {"version", with([](Chunk& c) { c.version = 3; }), false},
        {"not finite", with([](Chunk& c) { c.rect[2] = inf; }), true},
        {"not a number", with([](Chunk& c) { c.rect[1] = nan; }), true},
        {"inverted", with([](Chunk& c) { c.rect[0] = 3072, c.rect[2] = -3072; }), true},
        {"off whole chunks", with([](Chunk& c) { c.rect[3] = 3000; }), true},
        {"over 4096 samples", with([](Chunk& c) { c.rect[0] = -3072.0f * 65, c.rect[2] = 3072.0f * 64; }), true},
        {"huge span overflows", with([](Chunk& c) { c.rect[0] = -3e38f, c.rect[2] = 3e38f; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Recognisable values, so that a refused import which wrote to the parameters would show.
        MapParams p{1, 2, 3, 4, 5, {6, 7, 8, 9}};
        auto bytes = c.chunk.Bytes();
        EXPECT_EQ(MapParamsImport(&p, u"map", (uint32_t)bytes.size(), bytes.data()), 0u);
        EXPECT_EQ(p.x0, 1);
        EXPECT_EQ(p.flags, 5u);
        EXPECT_EQ(!s_logged.empty(), c.logs);
    }
}

TEST(MapParams, ImportVersionsAndRectangles) {
    struct Case {
        const char* name;
        float rect[4];
        uint32_t flags;
        uint32_t flagsAfter;
        uint32_t detailAfter;  // 2: unchanged
    };
    const Case cases[] = {
        {"version 0 reads as 1", {-3072, -3072, 3072, 3072}, 0, 1u << 24, 0},
        {"version 1", {-3072, -3072, 3072, 3072}, 1u << 24, 1u << 24, 2},
        {"version 3 sets detail", {-3072, -3072, 3072, 3072}, 3u << 24, (3u << 24) | 0x20, 2},
        {"version 4 keeps low bits", {-3072, -3072, 3072, 3072}, (4u << 24) | 1, (4u << 24) | 0x21, 2},
        {"largest map", {-196608, -196608, 196608, 196608}, 3u << 24, (3u << 24) | 0x20, 2},
        {"empty map", {0, 0, 0, 0}, 3u << 24, (3u << 24) | 0x20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 1, an import that clears the setting reads 0, while one that sets it or
        // leaves it alone reads 1.
        ModelSetMaterialDetail(1);
        Chunk chunk;
        for (int i = 0; i < 4; ++i)
            chunk.rect[i] = c.rect[i];
        chunk.flags = c.flags;
        chunk.size = 50;  // what follows the record is ignored
        auto bytes = chunk.Bytes();
        MapParams p{};
        ASSERT_EQ(MapParamsImport(&p, u"map", (uint32_t)bytes.size(), bytes.data()), 1u);
        EXPECT_EQ(p.flags, c.flagsAfter);
        EXPECT_EQ(p.x0, c.rect[0]);
        EXPECT_EQ(p.y1, c.rect[3]);
        EXPECT_EQ(ModelGetMaterialDetail(), c.detailAfter == 2 ? 1u : c.detailAfter);
    }
}

TEST(MapParams, GuidKeyFromTheName) {
    // The published hash value of "ABC" under the case-insensitive hash.
    ASSERT_EQ(StrHashI(u"abc"), 0x34EA7428u);
    // The key is the hash of the name XORed with twice the hash of the name without its first
    // character. Case does not matter, so the import under "aBC" arrives at the same key.
    const uint32_t key = StrHashI(u"Abc") ^ (2 * StrHashI(u"bc"));
    Chunk chunk;
    // XOR undoes itself: a word stored as value ^ key comes back as the value. The same key serves
    // all four words.
    for (uint32_t i = 0; i < 4; ++i)
        chunk.guid[i] = (0x1000 + i) ^ key;
    auto bytes = chunk.Bytes();
    MapParams p{};
    ASSERT_EQ(MapParamsImport(&p, u"aBC", (uint32_t)bytes.size(), bytes.data()), 1u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(p.guid[i], 0x1000 + i);
}

TEST(MapParams, DetailFollowsTheVersion) {
    MapParams p{};
    // Version 2 turns the detail setting off and version 3 turns it on. It is set to 1 beforehand
    // so that the first change can be seen.
    p.flags = 2u << 24;
    ModelSetMaterialDetail(1);
    MapParamsApplyDetail(p);
    EXPECT_EQ(ModelGetMaterialDetail(), 0u);
    p.flags = 3u << 24;
    MapParamsApplyDetail(p);
    EXPECT_EQ(ModelGetMaterialDetail(), 1u);
    MapParamsClearDetail();
    EXPECT_EQ(ModelGetMaterialDetail(), 0u);
}

}  // namespace
