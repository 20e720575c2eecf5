/*
 * Checks the conversion of stripped terrain chunks into the longer records that the import reads.
 * The tests build stripped records from a small fixture terrain, join them into one byte stream
 * and run TrnBloat over it. The result is judged either byte by byte or by handing it to TrnImport
 * and looking at the terrain that comes out, so those tests depend on both steps agreeing. Packed
 * lists are also tested alone, and broken input must be refused, logged and leave the output
 * buffer empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnint.h"
#include "tests/support/testlog.h"

namespace {

// Starts the buffer with a marker byte, so a conversion that overwrites or clears earlier content
// fails here, then returns only what came after it. Offsets in the result therefore count from the
// start of the converted chunk.
std::vector<uint8_t> BloatChunk(const TrnTestTerrain& t, const std::vector<uint8_t>& data, uint32_t* ok) {
    TArray<uint8_t> out;
    out.Add(0xAB);  // output is appended to
    *ok = TrnBloat(t.Rect(), (uint32_t)data.size(), data.data(), TrnNoProgress(), &out);
    EXPECT_EQ(out[0], 0xAB);
    return std::vector<uint8_t>(out.begin() + 1, out.end());
}

TrnTestTerrain BloatTerrain() {
    TrnTestTerrain t;
    // Even slopes: the height code rounds its coefficients, and these come back whole.
    t.Fill([](uint32_t c, uint32_t r) { return 4.0f * c - 2.0f * r; });
    return t;
}

float F32At(const std::vector<uint8_t>& v, size_t offset) {
    // Bytes are joined lowest first. The top byte is widened before its shift because a value of
    // 128 or more shifted by 24 would not fit an int. The caller must make sure that four bytes
    // exist at the offset.
    uint32_t bits = v[offset] | v[offset + 1] << 8 | v[offset + 2] << 16 | (uint32_t)v[offset + 3] << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(TrnBloat, HeaderExpandsItsCodes) {
    TrnTestTerrain t = BloatTerrain();
    uint32_t ok;
    std::vector<uint8_t> out = BloatChunk(t, TrnJoin(TrnStrippedRecords(t, 127, 255, 0)), &ok);
    ASSERT_TRUE(ok);
    // prefix, then {tag 0, length 26, header}
    ASSERT_GE(out.size(), 8u + 5 + 26);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[9], 26);
    // Eight bytes of prefix, one of tag and four of length come before the header, 8 + 1 + 4 = 13.
    // The last field read starts at h + 22 and ends at h + 26, just inside the size asserted
    // above.
    const size_t h = 13;
    EXPECT_EQ(out[h], 64);
    EXPECT_EQ(out[h + 4], 32);
    EXPECT_EQ(F32At(out, h + 8), 8 * 3072.0f);
    EXPECT_EQ(F32At(out, h + 12), 0.7853982f);
    EXPECT_EQ(out[h + 16] | out[h + 17] << 8, 0x1234);
    EXPECT_EQ(F32At(out, h + 18), 2.0f);
    EXPECT_EQ(F32At(out, h + 22), 0.0f);
}

TEST(TrnBloat, SunCodesAtTheTop) {
    // 254 is just the zenith as the import takes it, 255 is past it.
    EXPECT_EQ((float)(254 * 282.74334716796875 / 45720.0), 1.5707964f);
    // Code 255 gives about 1.57698, so the largest code a byte can hold lies beyond the limit.
    EXPECT_GT((float)(255 * 282.74334716796875 / 45720.0), 1.5707964f);
}

TEST(TrnBloat, OutputImportsAsTheSameTerrain) {
    TrnTestTerrain t = BloatTerrain();
    t.shiny = true;
    uint32_t ok;
    std::vector<uint8_t> out = BloatChunk(t, TrnJoin(TrnStrippedRecords(t)), &ok);
    ASSERT_TRUE(ok);
    TerrainInstance* trn = TrnImport(t.Rect(), 0, (uint32_t)out.size(), out.data(), u"", TrnNoProgress());
    ASSERT_TRUE(trn);
    // Heights are compared exactly, which works only because the fixture's slopes survive the
    // height code without rounding.
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 64; ++c)
            ASSERT_EQ(trn->mapMgr.heights.At(c, r), t.heights[r * 64 + c]);
    EXPECT_EQ(trn->mapMgr.tileTypes[0], 7);
    EXPECT_EQ(trn->mapMgr.surfaceClasses[0], 5u);
    EXPECT_EQ(trn->mapMgr.shadows.entries[1].code[0], 0x41);
    EXPECT_TRUE(trn->textureMgr.hasShiny);
    // The records were built with the default sun code 80, which expands to about 0.4947.
    EXPECT_NEAR(trn->textureMgr.sunElevation, 80 * 282.74334716796875 / 45720.0, 1e-6);
    TrnDestroy(trn);
}

TEST(TrnBloat, WithoutShadowDataEveryChunkGetsABlankEntry) {
    TrnTestTerrain t = BloatTerrain();
    t.shiny = true;  // the shiny record's tag follows the two-bit map directly
    uint32_t ok;
    std::vector<uint8_t> out = BloatChunk(t, TrnJoin(TrnStrippedRecords(t, 80, 64, 77, false)), &ok);
    ASSERT_TRUE(ok);
    TerrainInstance* trn = TrnImport(t.Rect(), 0, (uint32_t)out.size(), out.data(), u"", TrnNoProgress());
    ASSERT_TRUE(trn);
    for (const TrnShadowEntry& e : trn->mapMgr.shadows.entries) {
        EXPECT_EQ(e.codeLength, 0u);
        for (uint32_t i = 0; i < TRN_SHADOW_CELL_BYTES; ++i)
            ASSERT_EQ(e.cells[i], 0);
    }
    uint8_t image[TRN_SHADOW_IMAGE_BYTES];
    // A blank entry has no code to decode, so the call reports that there is no shadow image.
    EXPECT_FALSE(TrnMapDecodeShadow(&trn->mapMgr.shadows, {0, 0}, image));
    EXPECT_TRUE(trn->textureMgr.hasShiny);
    TrnDestroy(trn);
}

TEST(TrnBloat, EmptyTileListsStillGetTheirRecords) {
    TrnTestTerrain t;
    t.Fill([](uint32_t, uint32_t) { return 0.0f; });
    for (auto& id : t.tileIds)
        id = 0;
    auto recs = TrnStrippedRecords(t);
    // The record is just its tag and a count of zero. Converting it must succeed, since an empty
    // list is valid here and only the import objects to it.
    recs[5] = {5, 0};  // no surface classes
    uint32_t ok;
    std::vector<uint8_t> out = BloatChunk(t, TrnJoin(recs), &ok);
    ASSERT_TRUE(ok);
    // The import then refuses tile id 0 with no surface class for it.
    LogCapture log;
    EXPECT_FALSE(TrnImport(t.Rect(), 0, (uint32_t)out.size(), out.data(), u"", TrnNoProgress()));
}

TEST(TrnBloat, PackedLists) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t ok;
        std::vector<uint8_t> record;
        size_t used;
    };
    // In the first row 0x4D 0x80, read from the top bit down, is 010 01 10 11 and padding: the
    // width 2, then 1, 2 and 3. That takes nine bits, so dropping the last byte cuts the final
    // value. The output is the tag, a four-byte length (count byte plus values, 1 + 3 = 4) and one
    // byte per value. An empty list has no width, so its 0x77 stays unread.
    const Case cases[] = {
        {"three values of two bits", {4, 0x03, 0x4D, 0x80}, 1, {4, 4, 0, 0, 0, 3, 1, 2, 3}, 4},
        {"empty list", {4, 0x00, 0x77}, 1, {4, 1, 0, 0, 0, 0}, 2},
        {"width 0 with entries", {4, 0x02, 0x00, 0x00}, 0, {}, 0},
        {"one byte short", {4, 0x03, 0x4D}, 0, {}, 0},
        {"count alone", {4, 0x03}, 0, {}, 0},
        {"wrong tag", {5, 0x00}, 0, {}, 0},
        {"nothing", {4}, 0, {}, 0},
    };
    // Ties the fixture's packer to the handwritten bytes of the first case.
    EXPECT_EQ(TrnPackList({1, 2, 3}, 2), (std::vector<uint8_t>{0x03, 0x4D, 0x80}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* cursor = c.data.data();
        TArray<uint8_t> out;
        ASSERT_EQ(TrnBloatPackedList(&cursor, c.data.data() + c.data.size(), 4, &out), c.ok);
        // Refused rows carry only placeholders for the record and the bytes used, so neither is
        // compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.record);
        EXPECT_EQ((size_t)(cursor - c.data.data()), c.used);
    }
}

// The conversion refuses these and appends nothing.
TEST(TrnBloat, RefusesBrokenChunks) {
    struct Case {
        const char* name;
        // Edits the records in place before they are joined; null leaves them intact, for cases
        // where only the rectangle is wrong.
        void (*breakRecords)(std::vector<std::vector<uint8_t>>* recs);
        MathRect rect;  // zero: the terrain's own
    };
    // The cut cases also drop the records that follow, as otherwise their bytes would fill the gap
    // and the data would not end early. The two rectangles ask for 65 columns or 31 rows, while
    // the records hold 64 by 32 samples.
    const Case cases[] = {
        {"version 16", [](auto* r) { (*r)[0][4] = 16; }, {}},
        {"header bits 11", [](auto* r) { (*r)[1][1] |= 0xC0; }, {}},
        {"spacing 95", [](auto* r) { (*r)[1][2] = 95; }, {}},
        {"header cut", [](auto* r) { (*r)[1].resize(9), r->resize(2); }, {}},
        {"samples short of the map", nullptr, {1000, -2000, 1000 + 96 * 65, -2000 + 96 * 32}},
        {"samples past the map", nullptr, {1000, -2000, 1000 + 96 * 64, -2000 + 96 * 31}},
        {"heights tag", [](auto* r) { (*r)[2][0] = 9; }, {}},
        {"heights cut", [](auto* r) { (*r)[2].resize(100), r->resize(3); }, {}},
        {"tile ids cut", [](auto* r) { (*r)[3].resize(100), r->resize(4); }, {}},
        {"tile types tag", [](auto* r) { (*r)[4][0] = 5; }, {}},
        {"two-bit map cut", [](auto* r) { (*r)[6].resize(10), r->resize(7); }, {}},
        {"shadow entry past the end", [](auto* r) { (*r)[7][1] = 0xFF, (*r)[7][4] = 0x7F; }, {}},
        {"end marker missing", [](auto* r) { r->pop_back(); }, {}},
        {"end marker wrong", [](auto* r) { r->back() = {254}; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrnTestTerrain t = BloatTerrain();
        auto recs = TrnStrippedRecords(t);
        if (c.breakRecords)
            c.breakRecords(&recs);
        std::vector<uint8_t> data = TrnJoin(recs);
        // A zero x1 marks a case without its own rectangle, so a case that needs one must give it
        // a nonzero x1.
        MathRect rect = c.rect.x1 != 0 ? c.rect : t.Rect();
        TArray<uint8_t> out;
        LogCapture log;
        EXPECT_FALSE(TrnBloat(rect, (uint32_t)data.size(), data.data(), TrnNoProgress(), &out));
        EXPECT_EQ(out.Count(), 0u);
        EXPECT_FALSE(s_logged.empty());
    }
}

TEST(TrnBloatDeathTest, ProgramErrorsAreFatal) {
    TArray<uint8_t> out;
    // Unlike bad chunk data, which is refused with a return value, misuse by the caller ends the
    // program. The pattern is a regular expression, hence the escaped bars.
    EXPECT_DEATH(TrnBloat({0, 0, 96 * 32, 96 * 32}, 4, nullptr, TrnNoProgress(), &out),
                 "!stripDataLength \\|\\| stripData");
    uint8_t byte = 0;
    // The data pointer is valid here, so the null output buffer is what stops the call.
    EXPECT_DEATH(TrnBloat({0, 0, 96 * 32, 96 * 32}, 1, &byte, TrnNoProgress(), nullptr), "buffer");
}

}  // namespace
