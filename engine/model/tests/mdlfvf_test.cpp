/*
 * Tests how model vertices are packed. A file-form format word and a stride are computed from the
 * wanted components, the word is converted to the graphics form, and that form with the stride
 * drives the interleaving of separate arrays into one vertex buffer. Further tests cover the
 * tolerance when texture coordinates are compared, and the process exit when a format does not
 * suit the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlfvf.h"

namespace {

TEST(ModelFvf, FileFormToGraphicsForm) {
    // Bits 0 to 3 stay, bits 4 to 11 move up by four, and bits 12 and 13 drop to 4 and 5: 0x1035
    // gives 0x005 + 0x300 + 0x010 = 0x315.
    struct Case {
        uint32_t file;
        uint16_t graphics;
    } cases[] = {
        {0x1035, 0x0315},  // position, normal, two coordinate sets, component A
        {0x0001, 0x0001},
        {0x2002, 0x0022},
        {0xFFF0, 0xFF30},
        {0xFFFFFFFF, 0xFF3F},  // bits above 13 are not part of the file form
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelFvfFromFile(c.file), c.graphics) << std::hex << c.file;
}

TEST(ModelFvf, MakeFromComponents) {
    uint32_t fileFvf = 0, stride = 0;
    // 12 bytes of position, 12 of normal and 2 * 8 of coordinates make 40; the two sets take bits
    // 4 and 5 of 0x35.
    EXPECT_EQ(ModelFvfMake(true, false, false, false, 2, 1, &fileFvf, &stride), 40u);
    EXPECT_EQ(fileFvf, 0x35u);
    EXPECT_EQ(stride, 40u);
    EXPECT_EQ(GrFvfGetStride(ModelFvfFromFile(fileFvf)), 40u);

    // Two bones or a forced group add the group word.
    ModelFvfMake(false, false, false, false, 1, 2, &fileFvf, &stride);
    EXPECT_EQ(fileFvf, 0x13u);
    EXPECT_EQ(stride, 12u + 4 + 8);
    // With a bone count of 0 the group bit 0x2 and its 4 bytes come from the forced group alone.
    ModelFvfMake(true, true, true, true, 0, 0, &fileFvf, &stride);
    EXPECT_EQ(fileFvf, 0x3007u);
    EXPECT_EQ(stride, 12u + 4 + 12 + 12 + 12);
}

// Vertices lie in a byte buffer, so the bits go through an integer and memcpy; reading through a
// cast float pointer would break the aliasing rules.
float LoadF32(const uint8_t* p) {
    uint32_t bits = ByteLoadU32(p);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

TEST(ModelFvf, InterleavePlacesEveryComponentAndNumbersGroups) {
    const uint32_t n = 5;
    uint32_t fileFvf = 0, stride = 0;
    ModelFvfMake(true, true, false, true, 2, 3, &fileFvf, &stride);
    uint16_t fvf = ModelFvfFromFile(fileFvf);
    // The offsets read below rest on this layout: position 0, group 12, normal 16, tangent 28,
    // coordinate sets 40 and 48, end 56.
    ASSERT_EQ(stride, 12u + 4 + 12 + 12 + 16);
    std::vector<float> pos(3 * n), nrm(3 * n), tan(3 * n), uv0(2 * n), uv1(2 * n);
    // Each array gets its own range of whole numbers, so a misplaced component shows up and exact
    // comparison holds.
    for (uint32_t i = 0; i < 3 * n; ++i) {
        pos[i] = 100.0f + i;
        nrm[i] = 200.0f + i;
        tan[i] = 300.0f + i;
    }
    for (uint32_t i = 0; i < 2 * n; ++i) {
        uv0[i] = 400.0f + i;
        uv1[i] = 500.0f + i;
    }
    const float* sets[] = {uv0.data(), uv1.data()};
    // Run lengths, not indices: two vertices of group 0, then three of group 1.
    const uint32_t groups[] = {2, 3};
    std::vector<uint8_t> out(n * stride, 0xEE);
    ModelFvfInterleave(out.data(), fvf, stride, n, pos.data(), nrm.data(), tan.data(), nullptr, sets, 2, groups);

    const uint32_t expectGroup[] = {0, 0, 1, 1, 1};
    for (uint32_t v = 0; v < n; ++v) {
        const uint8_t* p = out.data() + v * stride;
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(LoadF32(p + 4 * k), pos[3 * v + k]);
            EXPECT_EQ(LoadF32(p + 16 + 4 * k), nrm[3 * v + k]);
            EXPECT_EQ(LoadF32(p + 28 + 4 * k), tan[3 * v + k]);
        }
        EXPECT_EQ(ByteLoadU32(p + 12), expectGroup[v]);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(LoadF32(p + 40 + 4 * k), uv0[2 * v + k]);
            EXPECT_EQ(LoadF32(p + 48 + 4 * k), uv1[2 * v + k]);
        }
    }
}

TEST(ModelFvf, GroupSizesPastTheVertexCountAreCut) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_GROUP;
    float pos[9] = {};
    // Of three vertices the first run takes two, the run of 7 is cut to one, and the last gets
    // none. The 16 spare bytes must keep their filler.
    const uint32_t groups[] = {2, 7, 4};
    std::vector<uint8_t> out(3 * 16 + 16, 0xEE);
    ModelFvfInterleave(out.data(), fvf, 16, 3, pos, nullptr, nullptr, nullptr, nullptr, 3, groups);
    EXPECT_EQ(ByteLoadU32(&out[12]), 0u);
    EXPECT_EQ(ByteLoadU32(&out[28]), 0u);
    EXPECT_EQ(ByteLoadU32(&out[44]), 1u);
    for (size_t i = 48; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(ModelFvfDeathTest, ComponentOutsideTheStride) {
    float pos[3] = {}, nrm[3] = {};
    uint8_t out[64];
    // The normal starts at 12 and needs 12 bytes, ending at 24, past the stride of 20.
    EXPECT_EXIT(ModelFvfInterleave(out, GR_FVF_POSITION | GR_FVF_NORMAL, 20, 1, pos, nrm, nullptr, nullptr,
                                   nullptr, 0, nullptr),
                testing::ExitedWithCode(1), "destOffset \\+ sourceSize <= destStride");
}

TEST(ModelFvf, TexCoordsCompareWithinOneIn256) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    const uint32_t stride = 28;
    struct Case {
        uint32_t slot;  // which coordinate differs
        float delta;
        uint32_t equal;
    } cases[] = {
        {0, 0.0f, 1},
        {0, 1.0f / 256, 1},
        {0, std::nextafter(1.0f / 256, 1.0f), 0},
        {3, -1.0f / 256, 1},
        {3, -0.01f, 0},
        {1, 0.5f, 0},
    };
    for (const Case& c : cases) {
        float a[7] = {9, 9, 9, 0.25f, 0.5f, 0.125f, 0.75f};
        float b[7];
        memcpy(b, a, sizeof(a));
        // Values near zero keep the difference exact.
        a[3 + c.slot] = 0.0f;
        b[3 + c.slot] = c.delta;
        b[0] = 1000;  // the position takes no part
        EXPECT_EQ(ModelFvfTexCoordsEqual(fvf, stride, a, b), c.equal) << c.slot << " " << c.delta;
    }
}

TEST(ModelFvfDeathTest, TexCoordCompareNeedsCoordinates) {
    float a[3] = {}, b[3] = {};
    EXPECT_EXIT(ModelFvfTexCoordsEqual(GR_FVF_POSITION, 12, a, b), testing::ExitedWithCode(1),
                "GR_FVF_TEXCOORDS\\(8\\) & grFvf");
}

}  // namespace
