// Block kernels that make terrain textures from other DXT blocks without a
// full decode and re-encode: the light map's alpha blocks, the blend of up
// to three DXT3 tile layers into one DXT1 block, and the 2 x 2 reduction of
// DXT1 blocks. Colours stay in 565 precision throughout.
#pragma once

#include <cstdint>

constexpr uint32_t TRN_DXT1_BLOCK_BYTES = 8;
constexpr uint32_t TRN_DXT3_BLOCK_BYTES = 16;
constexpr uint32_t TRN_DXT5_BLOCK_BYTES = 16;
// The widest key range of a block: 31 + 5 x 63 + 3 x 31.
constexpr uint32_t TRN_DXT_KEY_RANGE = 440;

// The tables the kernels read, built at program start.
struct TrnDxtTables {
    uint32_t alphaScale[256];
    uint16_t keyScale[TRN_DXT_KEY_RANGE];
    uint16_t keyBias[TRN_DXT_KEY_RANGE];
    uint16_t keyBase[TRN_DXT_KEY_RANGE];
};
const TrnDxtTables& TrnDxtGetTables();

// 4 x 4 light bytes (rows `pitch` apart) -> a DXT5 block whose alpha holds
// 255 minus them and whose colour part is `colour` with all indices 0. The
// 2 x 2 means go to half[0], half[1], half[pitch], half[pitch + 1].
void TrnDxtAlphaBlock(const uint8_t* src, uint32_t pitch, uint32_t colour, uint8_t* out, uint8_t* half);
// Three DXT3 blocks, bottom layer first -> one DXT1 block.
void TrnDxtBlendLayers(const uint8_t* const layers[3], uint8_t* out);
// DXT1 blocks src, src + 1, src + rowStride, src + rowStride + 1 (in
// blocks) -> the DXT1 block of their 2 x 2 means.
void TrnDxtDownsample(const uint8_t* src, uint32_t rowStride, uint8_t* out);

// The shared colour encoder: 16 565 texels, row by row -> a DXT1 block.
void TrnDxtEncodeColours(const uint16_t texels[16], uint8_t* out);
// The four-colour palette of a colour block (565 channels), and its texels
// row by row.
void TrnDxtDecodeColours(const uint8_t* block, uint16_t texels[16]);
// A DXT3 colour block taken whole into a DXT1 image: DXT1 reads c0 <= c1 as
// its three-colour form, so the block is rewritten to decode the same.
void TrnDxtColourBlockAsDxt1(const uint8_t* colourBlock, uint8_t* out);
