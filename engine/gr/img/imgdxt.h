// The block codec: "ARGB 8888" pixels to and from one 4 x 4 block of the
// block formats, and single-colour parts.
#pragma once

#include <cstdint>

// Alpha encodings.
constexpr uint32_t IMG_DXT_ALPHA_NONE = 0;         // every pixel counts for the colour part
constexpr uint32_t IMG_DXT_ALPHA_ONE_BIT = 1;      // alpha below 128 is transparent ("DXT1")
constexpr uint32_t IMG_DXT_ALPHA_EXPLICIT = 2;     // sixteen 4-bit values
constexpr uint32_t IMG_DXT_ALPHA_INTERPOLATED = 3;  // two ends and 3-bit indices

// Colour treatments.
constexpr uint32_t IMG_DXT_COLOR_PLAIN = 0;
constexpr uint32_t IMG_DXT_COLOR_PREMULTIPLIED = 1;
constexpr uint32_t IMG_DXT_COLOR_LUMINANCE = 2;  // alpha carries the brightest channel
constexpr uint32_t IMG_DXT_COLOR_NONE = 3;       // the alpha part alone

// The (alpha encoding, colour treatment) pair of a block format; false for
// the other formats. "DXTN" answers (3, 0): its red travels in alpha.
bool ImgDxtFormatModes(uint32_t format, uint32_t* alphaEnc, uint32_t* colorTreat);

// Encodes one block. pixels are working storage and change. *count gets the
// number of little-endian words written (2 or 4).
void ImgDxtEncodeBlock(uint32_t words[4], uint32_t* count, uint32_t pixels[16], uint32_t alphaEnc,
                       uint32_t colorTreat);
// Decodes a block written with the same pair.
void ImgDxtExpandBlock(uint32_t pixels[16], const uint8_t* block, uint32_t alphaEnc, uint32_t colorTreat);
// The interpolated alpha part of the pixels' alphas.
void ImgDxtEncodeAlphaPart(uint32_t part[2], const uint32_t pixels[16]);
// Replaces each pixel's alpha by the one the part gives it.
void ImgDxtDecodeAlphaPart(uint32_t pixels[16], const uint32_t part[2]);
// An interpolated alpha part whose every pixel is alpha (at most 255).
void ImgDxtSolidAlpha(uint32_t part[2], uint32_t alpha);
// A colour part whose 16 pixels all show the nearest colour to `color`
// (alpha ignored); threeColor lets it use the three-colour ordering.
void ImgDxtSolidColor(uint32_t part[2], uint32_t color, bool threeColor);
// `count` DXT1 blocks (8 bytes each) of ImgDxtSolidColor, three colours allowed.
void ImgDxt1SolidBlocks(uint8_t* dest, uint32_t count, uint32_t color);
