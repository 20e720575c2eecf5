// Blending "ARGB 8888" into block formats: each touched block is its decoded
// pixels, blended by the numpy model of the blend rule, encoded again.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// Runs the pixel model as ARGB 8888 over ARGB 8888 and returns four bytes per pixel. Only the
// destination's size is sent as the count, so both vectors must have the same length.
std::vector<uint8_t> Model(const std::vector<uint32_t>& dest, const std::vector<uint32_t>& source) {
    RefInput in;
    in.U32(GR_FMT_ARGB_8888);
    in.U32(GR_FMT_ARGB_8888);
    in.U32((uint32_t)dest.size());
    in.Raw((const uint8_t*)dest.data(), 4 * dest.size());
    in.Raw((const uint8_t*)source.data(), 4 * source.size());
    ScratchDir dir;
    std::string inPath = dir / "in", outPath = dir / "out";
    WriteBytes(inPath, in.bytes.data(), in.bytes.size());
    EXPECT_EQ(RunShell(std::string(TQ_PYTHON3) + " " + TQ_IMGBLEND + " " + inPath + " " + outPath), 0);
    return ReadBytes(outPath);
}

// Builds the expected blocks independently of the kernel's block handling: decode the old blocks,
// blend the pixels in the model, then encode with the library's encoder. Encoded words are
// compared because encoding is lossy, so decoded pixels would not equal the model's pixels.
TEST(ImgBlendBlock, DecodedBlendedEncoded) {
    const uint32_t FORMATS[] = {GR_FMT_DXT1, GR_FMT_DXT2, GR_FMT_DXT3, GR_FMT_DXT4,
                                GR_FMT_DXT5, GR_FMT_DXTA, GR_FMT_DXTL};
    std::mt19937 rng(112);
    for (uint32_t format : FORMATS) {
        for (uint32_t flags : {GR_BLT_BLEND, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA}) {
            // A rectangle ending inside its last blocks.
            const Coord2u dims = {10, 6};
            SCOPED_TRACE(std::to_string(format) + " flags " + std::to_string(flags));
            // The destination is rounded up to whole blocks, 3 by 2 of them, while the source has
            // exactly the rectangle's 10 by 6 pixels and hence a pitch of 40 bytes.
            TestImage dest(format, {12, 8}, 1), source(GR_FMT_ARGB_8888, dims, 1);
            TestImage argb(GR_FMT_ARGB_8888, {12, 8}, 1);
            argb.Fill(rng);
            source.Fill(rng);
            // Encoding random pixels gives the destination its starting blocks.
            ImgBltImage(dest.bits, nullptr, format, nullptr, argb.bits, nullptr, GR_FMT_ARGB_8888, nullptr, {12, 8},
                        1, 0, nullptr);
            // The kernel writes into the destination, so the old blocks are copied first and
            // decoded from the copy.
            std::vector<uint8_t> before = dest.Level(0);
            uint32_t alphaEnc, colorTreat;
            // The same two modes drive both the decoding here and the encoding further down;
            // mixing modes would make the expected words meaningless.
            ASSERT_TRUE(ImgDxtFormatModes(format, &alphaEnc, &colorTreat));
            const uint32_t blockBytes = ImgFmtGetBlockBytes(format), pitch = ImgCalcLevelPitch(format, 12, 0);
            // Every block's pixels and the source over them, in block order.
            std::vector<uint32_t> decoded, over;
            for (uint32_t by = 0; by < 2; ++by) {
                for (uint32_t bx = 0; bx < 3; ++bx) {
                    uint32_t pixels[16];
                    ImgDxtExpandBlock(pixels, before.data() + by * pitch + bx * blockBytes, alphaEnc, colorTreat);
                    for (uint32_t i = 0; i < 16; ++i) {
                        // Pixels are listed block by block, not row by row. Pixel 6 of block
                        // column 1 in block row 0 is x = 4 + 2 = 6, y = 1.
                        uint32_t x = 4 * bx + i % 4, y = 4 * by + i / 4;
                        decoded.push_back(pixels[i]);
                        // Outside the rectangle the pixel keeps its decoded
                        // value (put back below).
                        over.push_back(x < dims.x && y < dims.y ? ByteLoadU32(source.bits[0] + 4 * (y * dims.x + x))
                                                                : 0);
                    }
                }
            }
            std::vector<uint8_t> blended = Model(decoded, over);
            // Six blocks of 16 pixels make 384 bytes. The loop below indexes the answer without
            // further checks, so a short answer has to stop the test here.
            ASSERT_EQ(blended.size(), 4 * decoded.size());
            const ImgBltRegister* node = ImgBltFind(format, GR_FMT_ARGB_8888, flags);
            ASSERT_NE(node, nullptr);
            node->m_kernel(dest.bits[0], nullptr, nullptr, pitch, source.bits[0], nullptr, dims.x * 4, &dims);
            for (uint32_t b = 0; b < 6; ++b) {
                uint32_t pixels[16];
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = 4 * (b % 3) + i % 4, y = 4 * (b / 3) + i / 4;
                    uint32_t d = decoded[16 * b + i], m = ByteLoadU32(&blended[4 * (16 * b + i)]);
                    // Pixels outside the rectangle take their decoded value, not the model's
                    // answer for the 0 that stood in as source. Inside it, the preserving flag
                    // keeps the blended colour but takes the top byte from the old pixel.
                    if (x >= dims.x || y >= dims.y)
                        m = d;
                    else if (flags & GR_BLT_PRESERVE_DEST_ALPHA)
                        m = (m & 0xFFFFFF) | (d & 0xFF000000);
                    pixels[i] = m;
                }
                uint32_t words[4], count = 0;
                // All six blocks are touched by the rectangle, so each is encoded whole, including
                // the pixels beyond its edge. The encoder reports how many 32-bit words it wrote:
                // two for an 8-byte DXT1 block, four for a 16-byte block.
                ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, colorTreat);
                const uint8_t* got = dest.bits[0] + (b / 3) * pitch + (b % 3) * blockBytes;
                for (uint32_t i = 0; i < count; ++i)
                    EXPECT_EQ(ByteLoadU32(got + 4 * i), words[i]) << "block " << b << " word " << i;
            }
        }
    }
}

// Without GR_BLT_BLEND the alpha is replaced, not blended, so the result can be checked by
// comparing bytes.
TEST(ImgBlendBlock, AlphaOnlyKeepsTheColourPart) {
    std::mt19937 rng(4);
    for (uint32_t format : {GR_FMT_DXT3, GR_FMT_DXT5}) {
        // Two 16-byte blocks side by side, hence the pitch of 32. Random bytes will do because any
        // bit pattern is a decodable block.
        TestImage dest(format, {8, 4}, 1), source(format, {8, 4}, 1);
        dest.Fill(rng);
        source.Fill(rng);
        std::vector<uint8_t> before = dest.Level(0);
        Coord2u dims = {8, 4};
        ImgBltFind(format, format, GR_BLT_PRESERVE_DEST_RGB)
            ->m_kernel(dest.bits[0], nullptr, nullptr, 32, source.bits[0], nullptr, 32, &dims);
        for (uint32_t b = 0; b < 2; ++b) {
            // The first 8 bytes of a block hold alpha and must come from the source; the last 8
            // hold colour and must be the destination's old bytes.
            EXPECT_EQ(std::memcmp(dest.bits[0] + 16 * b, source.bits[0] + 16 * b, 8), 0);
            EXPECT_EQ(std::memcmp(dest.bits[0] + 16 * b + 8, before.data() + 16 * b + 8, 8), 0);
        }
    }
}

}  // namespace
