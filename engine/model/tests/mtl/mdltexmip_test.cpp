// Display mode 1's tinting of DXT level chains.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdltexint.h"

namespace {

// Levels of DXT blocks filled with 0x5A, apart from the two 16-bit end colours at colorAt. The
// pointers lead into levels, so a copied Chain would still point at the first one's bytes.
struct Chain {
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t*> pointers;
    Chain(uint32_t side, uint32_t levelCount, uint32_t blockBytes, uint16_t c0, uint16_t c1, uint32_t colorAt) {
        for (uint32_t l = 0; l < levelCount; ++l) {
            // Side 4 at level 2 gives s = 1 and (1 + 3) / 4 = 1 block per side, so even the
            // smallest level holds a whole block.
            uint32_t s = side >> l ? side >> l : 1;
            uint32_t blocks = ((s + 3) / 4) * ((s + 3) / 4);
            std::vector<uint8_t> bytes(blocks * blockBytes, 0x5A);
            for (uint32_t b = 0; b < blocks; ++b) {
                ByteStoreU16(&bytes[b * blockBytes + colorAt], c0);
                ByteStoreU16(&bytes[b * blockBytes + colorAt + 2], c1);
            }
            levels.push_back(bytes);
        }
        for (auto& l : levels)
            pointers.push_back(l.data());
    }
    std::pair<uint16_t, uint16_t> Ends(uint32_t level, uint32_t colorAt) const {
        return {ByteLoadU16(&levels[level][colorAt]), ByteLoadU16(&levels[level][colorAt + 2])};
    }
};

using Ends = std::pair<uint16_t, uint16_t>;

TEST(ModelTexMip, LevelsTintedRedGreenBlueDownToSixteenPixels) {
    // 32 x 32: levels 1 (16), 2 (8), 3 (4) tinted; level 4 (2 x 2) is left.
    Chain c(32, 6, 8, 0x1234, 0x0100, 0);
    ModelTexTintLevels(c.pointers.data(), GR_FMT_DXT1, {32, 32}, 6);
    EXPECT_EQ(c.Ends(0, 0), Ends(0x1234, 0x0100));
    // The untinted pair has its larger value first, the four-colour mode of DXT1, so the tinted
    // pairs must descend too.
    EXPECT_EQ(c.Ends(1, 0), Ends(0xf800, 0xf000));
    EXPECT_EQ(c.Ends(2, 0), Ends(0x07e0, 0x07d0));
    EXPECT_EQ(c.Ends(3, 0), Ends(0x001f, 0x001e));
    EXPECT_EQ(c.Ends(4, 0), Ends(0x1234, 0x0100));
    // Every block of a level, and never its indices.
    const std::vector<uint8_t>& l1 = c.levels[1];
    for (size_t b = 0; b < l1.size(); b += 8) {
        EXPECT_EQ(ByteLoadU16(&l1[b]), 0xf800);
        EXPECT_EQ(ByteLoadU32(&l1[b + 4]), 0x5A5A5A5Au);
    }
}

TEST(ModelTexMip, ThreeColourDxt1BlocksKeepTheirMode) {
    // With the smaller end first DXT1 uses its three-colour mode, so red must come out as 0xf000
    // before 0xf800 or the indices would pick other colours.
    Chain c(8, 2, 8, 0x0100, 0x1234, 0);
    ModelTexTintLevels(c.pointers.data(), GR_FMT_DXT1, {8, 8}, 2);
    EXPECT_EQ(c.Ends(1, 0), Ends(0xf000, 0xf800));
}

TEST(ModelTexMip, Dxt5ColoursSitAfterTheAlphaHalf) {
    Chain c(8, 2, 16, 0x0100, 0x1234, 8);
    ModelTexTintLevels(c.pointers.data(), GR_FMT_DXT5, {8, 8}, 2);
    // Always the larger first: these blocks have no three-colour mode.
    EXPECT_EQ(c.Ends(1, 8), Ends(0xf800, 0xf000));
    // The alpha half opens the block and must still hold the fill.
    EXPECT_EQ(ByteLoadU16(&c.levels[1][0]), 0x5A5A);
}

TEST(ModelTexMip, AFourByFourTextureKeepsItsColours) {
    // Levels 1 and 2 are 2 x 2 and 1 x 1, below the smallest tinted size, and level 0 is left
    // alone as before.
    Chain c(4, 3, 8, 0x1234, 0x0100, 0);
    ModelTexTintLevels(c.pointers.data(), GR_FMT_DXT1, {4, 4}, 3);
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(c.Ends(l, 0), Ends(0x1234, 0x0100)) << l;
}

}  // namespace
