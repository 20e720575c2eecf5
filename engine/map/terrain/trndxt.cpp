// Terrain DXT block kernels.
#include "engine/map/terrain/trndxt.h"

#include <cstring>

#include "base/rtl/byteio.h"

namespace {

// Positions 0..7 from the darkest input to the brightest, as DXT5 indices.
constexpr uint8_t s_alphaIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};
// Steps q = 0..3 from cMin to cMax when c0 = cMin; the other order flips
// the lowest bit.
constexpr uint8_t s_colourIndex[4] = {0, 2, 3, 1};

// Packs 4x4 images into DXT blocks, and decodes, blends and halves blocks by way of 16 texels in
// 5-6-5 colour. Blending and halving both end in TrnDxtEncodeColours, which ranks texels by one
// weighted key instead of searching for the best end colours. The encoders replace division by a
// lookup in reciprocal tables, built once at start-up. Texels and indices run row by row, lowest
// bits first.
TrnDxtTables BuildTables() {
    TrnDxtTables t = {};
    t.alphaScale[0] = 0;
    for (uint32_t i = 1; i < 256; ++i)
        t.alphaScale[i] = 0x70000 / i;
    t.keyScale[0] = 1;
    t.keyBias[0] = 0x8000;
    t.keyBase[0] = 0;
    for (uint32_t i = 1; i < TRN_DXT_KEY_RANGE; ++i) {
        uint32_t scale = 0x30000 / i;
        t.keyScale[i] = (uint16_t)(scale > 0xFFFF ? 0xFFFF : scale);
        // Added to the key before scaling, it amounts to about half a step, so that positions
        // round to the nearest. For a range of 100 the scale is 1966 and the bias 16.
        uint32_t bias = 0x8000 / t.keyScale[i];
        t.keyBias[i] = (uint16_t)(bias > 0xFFFF ? 0xFFFF : bias);
        t.keyBase[i] = (uint16_t)i;
    }
    return t;
}

const TrnDxtTables s_startupTables = BuildTables();

inline uint32_t Blue(uint16_t c) { return c & 31; }
inline uint32_t Green(uint16_t c) { return (c >> 5) & 63; }
inline uint32_t Red(uint16_t c) { return c >> 11; }
inline uint16_t Pack(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)(r << 11 | g << 5 | b); }
// Works on the raw fields, so the largest key is 31 + 5 * 63 + 3 * 31 = 439, and the key tables
// must reach that far. Different colours can share a key: blue 5 and green 1 both give 5.
inline uint32_t Key(uint16_t c) { return Blue(c) + 5 * Green(c) + 3 * Red(c); }

}  // namespace

const TrnDxtTables& TrnDxtGetTables() {
    return s_startupTables;
}

// Stores the complement of the source: the darkest input becomes the highest alpha. Also writes
// the block's 2x2 averages, rounded down, to `half`, which shares the source's pitch.
void TrnDxtAlphaBlock(const uint8_t* src, uint32_t pitch, uint32_t colour, uint8_t* out, uint8_t* half) {
    const TrnDxtTables& t = TrnDxtGetTables();
    uint32_t lo = 255, hi = 0;
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t x = src[r * pitch + c];
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
    }
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 2; ++c) {
            const uint8_t* p = src + 2 * r * pitch + 2 * c;
            half[r * pitch + c] = (uint8_t)((p[0] + p[1] + p[pitch] + p[pitch + 1]) / 4);
        }
    }
    int32_t s = (int32_t)t.alphaScale[hi - lo];
    int32_t o = 0x8000 - (int32_t)lo * s;
    uint64_t indices = 0;
    for (uint32_t n = 0; n < 16; ++n) {
        int32_t x = src[(n >> 2) * pitch + (n & 3)];
        // With lo = 20 and hi = 120, s is 4587 and o is -58972; x = 70 gives 262118 >> 16 = 3,
        // hence index 4, and x = 120 gives 7, hence index 1, the second end.
        uint32_t position = (uint32_t)((x * s + o) >> 16);
        indices |= (uint64_t)s_alphaIndex[position & 7] << (3 * n);
    }
    out[0] = (uint8_t)(255 - lo);
    out[1] = (uint8_t)(255 - hi);
    for (uint32_t k = 0; k < 6; ++k)
        out[2 + k] = (uint8_t)(indices >> (8 * k));
    ByteStoreU32(out + 8, colour);
    // All indices 0, so each texel takes the first end colour, the low 16 bits of `colour`.
    ByteStoreU32(out + 12, 0);
}

// Uses the four-colour palette whatever the order of the ends, as DXT3 and DXT5 do. A DXT1 block
// passed in must therefore not rely on the three-colour mode. The thirds round to nearest: reds 10
// and 0 give 7 and 3.
void TrnDxtDecodeColours(const uint8_t* block, uint16_t texels[16]) {
    uint16_t c0 = ByteLoadU16(block), c1 = ByteLoadU16(block + 2);
    uint32_t indices = ByteLoadU32(block + 4);
    uint16_t palette[4] = {
        c0, c1,
        Pack((2 * Red(c0) + Red(c1) + 1) / 3, (2 * Green(c0) + Green(c1) + 1) / 3, (2 * Blue(c0) + Blue(c1) + 1) / 3),
        Pack((Red(c0) + 2 * Red(c1) + 1) / 3, (Green(c0) + 2 * Green(c1) + 1) / 3, (Blue(c0) + 2 * Blue(c1) + 1) / 3),
    };
    for (uint32_t t = 0; t < 16; ++t)
        texels[t] = palette[(indices >> (2 * t)) & 3];
}

void TrnDxtEncodeColours(const uint16_t texels[16], uint8_t* out) {
    const TrnDxtTables& t = TrnDxtGetTables();
    // Texels numbered column by column for the choice of the end colours.
    uint32_t minN = 0, maxN = 0;
    uint32_t kmin = 0xFFFF, kmax = 0;
    // On equal keys the minimum keeps the first texel and the maximum takes the last, in column
    // order.
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t k = Key(texels[(n & 3) * 4 + (n >> 2)]);
        if (k < kmin) {
            kmin = k;
            minN = n;
        }
        if (k >= kmax) {
            kmax = k;
            maxN = n;
        }
    }
    uint16_t cMin = texels[(minN & 3) * 4 + (minN >> 2)];
    uint16_t cMax = texels[(maxN & 3) * 4 + (maxN >> 2)];
    uint32_t r = kmax - kmin;
    int32_t scale = (int16_t)t.keyScale[r];
    int32_t bias = (int16_t)t.keyBias[r];
    // DXT1 picks its four-colour mode by comparing the ends as 16-bit numbers, which need not
    // follow the keys: red 1 is 0x0800 with key 3, green 1 is 0x0020 with key 5. The larger number
    // is stored first, and the flip renames the indices to match.
    uint32_t flip = cMin >= cMax ? 0 : 1;
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        int32_t sum = (int16_t)(uint16_t)(Key(texels[i]) - kmin + (uint32_t)bias);
        // For a range of 100, a texel 50 above the minimum gives (50 + 16) * 1966 >> 16 = 1, and
        // one 100 above gives 3.
        int32_t q = (sum * scale) >> 16;
        q = q < 0 ? 0 : q > 3 ? 3 : q;
        indices |= (uint32_t)(s_colourIndex[q] ^ flip) << (2 * i);
    }
    ByteStoreU16(out, flip ? cMax : cMin);
    ByteStoreU16(out + 2, flip ? cMin : cMax);
    ByteStoreU32(out + 4, indices);
}

void TrnDxtColourBlockAsDxt1(const uint8_t* colourBlock, uint8_t* out) {
    uint16_t c0 = ByteLoadU16(colourBlock), c1 = ByteLoadU16(colourBlock + 2);
    uint32_t indices = ByteLoadU32(colourBlock + 4);
    // In this order DXT1 reads the block in four-colour mode too, so it can be copied as it is.
    if (c0 > c1) {
        std::memcpy(out, colourBlock, TRN_DXT1_BLOCK_BYTES);
        return;
    }
    // With equal ends DXT1 would show index 3 as transparent black, so the indices cannot be kept.
    if (c0 == c1) {
        // Every entry of the four-colour palette is c0.
        indices = 0;
    } else {
        // Swapping the ends swaps entries 0 and 1, and 2 and 3.
        indices ^= 0x55555555;
        uint16_t swap = c0;
        c0 = c1;
        c1 = swap;
    }
    ByteStoreU16(out, c0);
    ByteStoreU16(out + 2, c1);
    ByteStoreU32(out + 4, indices);
}

// Each layer is 16 bytes: 4-bit alphas, then a colour block; layer 2 lies on top and layer 0's
// alpha is not read. Layers hidden under an opaque one are skipped, and when a single layer shows,
// its colours are converted without the loss of encoding them again.
void TrnDxtBlendLayers(const uint8_t* const layers[3], uint8_t* out) {
    auto opaque = [](const uint8_t* l) { return ByteLoadU64(l) == ~0ull; };
    auto empty = [](const uint8_t* l) { return ByteLoadU64(l) == 0; };
    uint32_t first;
    uint32_t last;
    if (opaque(layers[2])) {
        TrnDxtColourBlockAsDxt1(layers[2] + 8, out);
        return;
    }
    if (!empty(layers[2])) {
        first = opaque(layers[1]) ? 1 : 0;
        last = 2;
    } else if (opaque(layers[1])) {
        TrnDxtColourBlockAsDxt1(layers[1] + 8, out);
        return;
    } else if (empty(layers[1])) {
        TrnDxtColourBlockAsDxt1(layers[0] + 8, out);
        return;
    } else {
        first = 0;
        last = 1;
    }
    uint16_t current[16];
    TrnDxtDecodeColours(layers[first] + 8, current);
    for (uint32_t k = first + 1; k <= last; ++k) {
        uint64_t alpha = ByteLoadU64(layers[k]);
        // Happens for an empty layer 1 under a partly covering layer 2.
        if (alpha == 0)
            continue;
        uint16_t layer[16];
        TrnDxtDecodeColours(layers[k] + 8, layer);
        for (uint32_t t = 0; t < 16; ++t) {
            uint32_t a = 17 * (uint32_t)((alpha >> (4 * t)) & 15);
            // Times 258 >> 16 stands in for division by 255 and keeps full values exact: 255 * 63
            // * 258 >> 16 = 63, so no channel outgrows its field in Pack.
            auto mix = [a](uint32_t over, uint32_t under) { return ((a * over + (255 - a) * under) * 258) >> 16; };
            current[t] = Pack(mix(Red(layer[t]), Red(current[t])), mix(Green(layer[t]), Green(current[t])),
                              mix(Blue(layer[t]), Blue(current[t])));
        }
    }
    TrnDxtEncodeColours(current, out);
}

// Turns 2 x 2 neighbouring DXT1 blocks into one; rowStride counts blocks, not bytes.
void TrnDxtDownsample(const uint8_t* src, uint32_t rowStride, uint8_t* out) {
    uint16_t quad[4][16];
    TrnDxtDecodeColours(src, quad[0]);
    TrnDxtDecodeColours(src + TRN_DXT1_BLOCK_BYTES, quad[1]);
    TrnDxtDecodeColours(src + rowStride * TRN_DXT1_BLOCK_BYTES, quad[2]);
    TrnDxtDecodeColours(src + (rowStride + 1) * TRN_DXT1_BLOCK_BYTES, quad[3]);
    uint16_t texels[16];
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            // Each source block fills one quadrant: output row 1, column 2 averages rows 2 and 3,
            // columns 0 and 1 of quad[1].
            const uint16_t* b = quad[(r >> 1) * 2 + (c >> 1)];
            uint32_t sr = (r & 1) * 2, sc = (c & 1) * 2;
            uint16_t g[4] = {b[sr * 4 + sc], b[sr * 4 + sc + 1], b[(sr + 1) * 4 + sc], b[(sr + 1) * 4 + sc + 1]};
            texels[r * 4 + c] = Pack((Red(g[0]) + Red(g[1]) + Red(g[2]) + Red(g[3])) / 4,
                                     (Green(g[0]) + Green(g[1]) + Green(g[2]) + Green(g[3])) / 4,
                                     (Blue(g[0]) + Blue(g[1]) + Blue(g[2]) + Blue(g[3])) / 4);
        }
    }
    TrnDxtEncodeColours(texels, out);
}
