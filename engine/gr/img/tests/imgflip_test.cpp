// Flips: twice is nothing, blocks flip as their pixels do, and ImageMagick's
// -flip and -flop agree.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgflip.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

const uint32_t DIRECTIONS[3][2] = {{1, 0}, {0, 1}, {1, 1}};

bool Flippable(uint32_t format) {
    return format != GR_FMT_DXTN;
}

// Which levels of a chain go through "ARGB 8888" (decoded and encoded again):
// after the block stage and the in-block stage, every level that is left.
std::vector<bool> Buffered(uint32_t format, Coord2u dims, uint32_t levels, uint32_t flipY) {
    std::vector<bool> out(levels, false);
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return out;
    uint32_t level = 0;
    auto at = [&] { return ImgCalcLevelDims(dims, level); };
    while (level < levels && at().x % 4 == 0 && (!flipY || at().y % 4 == 0))
        ++level;
    while (level < levels && at().x < 4 && at().y < 4)
        ++level;
    for (; level < levels; ++level)
        out[level] = true;
    return out;
}

TEST(ImgFlip, TwiceIsTheIdentity) {
    std::mt19937 rng(113);
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (!Flippable(format))
            continue;
        bool compressed = ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
        // Whole blocks, partial-height rows, in-block and (for blocks) the
        // buffered stage's encoded levels, which must already be a fixed
        // point of decode and encode to come back exactly.
        for (Coord2u dims : {Coord2u{16, 8}, Coord2u{5, 3}, Coord2u{8, 2}}) {
            for (const auto& d : DIRECTIONS) {
                TestImage image(format, dims);
                image.Fill(rng);
                if (compressed) {
                    // Blocks of the encoder, which decode and encode back to
                    // themselves.
                    TestImage argb(GR_FMT_ARGB_8888, dims);
                    argb.Fill(rng);
                    ImgBltImage(image.bits, nullptr, format, nullptr, argb.bits, nullptr, GR_FMT_ARGB_8888, nullptr,
                                dims, image.levels, 0, nullptr);
                }
                TestImage copy(format, dims);
                for (uint32_t level = 0; level < image.levels; ++level)
                    std::memcpy(copy.bits[level], image.bits[level], image.Size(level));
                ImgFlip(image.bits, format, dims.x, dims.y, image.levels, d[0], d[1]);
                ImgFlip(image.bits, format, dims.x, dims.y, image.levels, d[0], d[1]);
                std::vector<bool> buffered = Buffered(format, dims, image.levels, d[1]);
                for (uint32_t level = 0; level < image.levels; ++level) {
                    if (buffered[level])
                        continue;  // decoded and encoded again
                    EXPECT_EQ(image.Level(level), copy.Level(level))
                        << "format " << format << " " << dims.x << "x" << dims.y << " level " << level << " dir "
                        << d[0] << d[1];
                }
            }
        }
    }
}

std::vector<uint32_t> FlipPixels(const std::vector<uint32_t>& p, Coord2u dims, uint32_t fx, uint32_t fy) {
    std::vector<uint32_t> out(p.size());
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x)
            out[(fy ? dims.y - 1 - y : y) * dims.x + (fx ? dims.x - 1 - x : x)] = p[y * dims.x + x];
    }
    return out;
}

TEST(ImgFlip, BlocksFlipAsTheirPixels) {
    std::mt19937 rng(114);
    const uint32_t BLOCKS[] = {GR_FMT_DXT1, GR_FMT_DXT2, GR_FMT_DXT3, GR_FMT_DXT4,
                               GR_FMT_DXT5, GR_FMT_DXTA, GR_FMT_DXTL};
    for (uint32_t format : BLOCKS) {
        for (const auto& d : DIRECTIONS) {
            // 16 x 8 and its chain: whole blocks, then in-block levels.
            TestImage image(format, {16, 8});
            image.Fill(rng);
            std::vector<std::vector<uint32_t>> before;
            for (uint32_t level = 0; level < image.levels; ++level)
                before.push_back(AsArgb(image.bits, nullptr, format, image.dims, level));
            ImgFlip(image.bits, format, 16, 8, image.levels, d[0], d[1]);
            std::vector<bool> buffered = Buffered(format, image.dims, image.levels, d[1]);
            EXPECT_FALSE(buffered[1]);
            for (uint32_t level = 0; level < image.levels; ++level) {
                Coord2u ld = ImgCalcLevelDims(image.dims, level);
                if (buffered[level])
                    continue;  // decoded and encoded again
                EXPECT_EQ(AsArgb(image.bits, nullptr, format, image.dims, level),
                          FlipPixels(before[level], ld, d[0], d[1]))
                    << "format " << format << " level " << level << " dir " << d[0] << d[1];
            }
        }
    }
}

TEST(ImgFlip, PartsEdgeCases) {
    // DXT1 4 x 4: vertical reverses the index word's bytes, horizontal the
    // fields inside each byte; the colours stay.
    TestImage dxt(GR_FMT_DXT1, {4, 4}, 1);
    ByteStoreU32(dxt.bits[0], 0x12345678);
    ByteStoreU32(dxt.bits[0] + 4, 0xE4E4E4E1);  // fields 1,0,2,3 then 0,1,2,3 x3
    ImgFlip(dxt.bits, GR_FMT_DXT1, 4, 4, 1, 0, 1);
    EXPECT_EQ(ByteLoadU32(dxt.bits[0]), 0x12345678u);
    EXPECT_EQ(ByteLoadU32(dxt.bits[0] + 4), 0xE1E4E4E4u);
    ImgFlip(dxt.bits, GR_FMT_DXT1, 4, 4, 1, 1, 0);
    EXPECT_EQ(ByteLoadU32(dxt.bits[0] + 4), 0x4B1B1B1Bu);

    // DXT3 2 x 2 horizontal: only the four pixels inside move.
    TestImage d3(GR_FMT_DXT3, {2, 2}, 1);
    std::mt19937 rng(5);
    d3.Fill(rng);
    std::vector<uint8_t> b = d3.Level(0);
    ImgFlip(d3.bits, GR_FMT_DXT3, 2, 2, 1, 1, 0);
    uint64_t alphaBefore = ByteLoadU64(b.data()), alphaAfter = ByteLoadU64(d3.bits[0]);
    for (uint32_t p = 0; p < 16; ++p) {
        uint32_t x = p % 4, y = p / 4;
        uint32_t from = x < 2 && y < 2 ? 4 * y + (1 - x) : p;
        EXPECT_EQ((alphaAfter >> (4 * p)) & 15, (alphaBefore >> (4 * from)) & 15) << p;
    }

    // One row of pixels flipped both ways is mirrored left to right.
    TestImage row(GR_FMT_RGB_888, {5, 1}, 1);
    for (uint32_t i = 0; i < 15; ++i)
        row.bits[0][i] = (uint8_t)i;
    ImgFlip(row.bits, GR_FMT_RGB_888, 5, 1, 1, 1, 1);
    EXPECT_EQ(row.Level(0), (std::vector<uint8_t>{12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2}));

    // Both directions 0: nothing.
    std::vector<uint8_t> same = row.Level(0);
    ImgFlip(row.bits, GR_FMT_RGB_888, 5, 1, 1, 0, 0);
    EXPECT_EQ(row.Level(0), same);
}

TEST(ImgFlipDeathTest, DxtnHasNoBlockKind) {
    TestImage image(GR_FMT_DXTN, {4, 4}, 1);
    EXPECT_DEATH(ImgFlip(image.bits, GR_FMT_DXTN, 4, 4, 1, 1, 0), "No valid case for switch variable 'format'");
}

TEST(ImgFlip, ImageMagickFlipAndFlopAgree) {
    ScratchDir dir;
    std::mt19937 rng(115);
    const Coord2u dims = {13, 7};
    for (const auto& d : DIRECTIONS) {
        TestImage image(GR_FMT_ARGB_8888, dims, 1);
        image.Fill(rng);
        std::vector<uint8_t> rgba(4 * 13 * 7);
        for (size_t i = 0; i < 13 * 7; ++i) {
            const uint8_t* p = image.bits[0] + 4 * i;
            rgba[4 * i] = p[2], rgba[4 * i + 1] = p[1], rgba[4 * i + 2] = p[0], rgba[4 * i + 3] = p[3];
        }
        std::string in = dir / "in.rgba", out = dir / "out.rgba";
        WriteBytes(in, rgba.data(), rgba.size());
        std::string ops = std::string(d[1] ? " -flip" : "") + (d[0] ? " -flop" : "");
        ASSERT_EQ(RunShell("/usr/bin/convert -size 13x7 -depth 8 rgba:" + in + ops + " rgba:" + out), 0);
        std::vector<uint8_t> theirs = ReadBytes(out);
        ImgFlip(image.bits, GR_FMT_ARGB_8888, 13, 7, 1, d[0], d[1]);
        ASSERT_EQ(theirs.size(), rgba.size());
        EXPECT_EQ(CountMismatches(AsArgb(image.bits, nullptr, GR_FMT_ARGB_8888, dims, 0), theirs.data(), 8, 0, true,
                                  "flip" + ops),
                  0u);
    }
}

}  // namespace
