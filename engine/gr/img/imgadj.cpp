/*
 * Recolours mip chains in place with a 3 x 4 matrix. Callers start from the identity, let the
 * builders compose steps onto it, and pass the result to ImgAdjust, which turns it into 16.16
 * fixed point and runs the transform registered for the format over the levels. Packed formats are
 * changed pixel by pixel. DXT1 to DXT5 have only their two block endpoints changed, with the
 * indices repaired when the endpoint order flips, while DXTL blocks are expanded and encoded
 * again.
 */
#include "engine/gr/img/imgadj.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"

namespace {

// 16.16 fixed-point rows.
struct Fixed {
    // Three rows of three weights and an offset. ImgAdjust limits the entries to 32 bits, so their
    // products with 8-bit channels and the sum of a row fit easily into 64.
    int64_t m[12];
};

using TransformFn = void (*)(uint8_t* level, Coord2u dims, const Fixed& matrix);

// A static object per format that can be adjusted, registered before main.
class ImgAdjColorMatrix {
public:
    ImgAdjColorMatrix(uint32_t format, TransformFn transform);
    ImgAdjColorMatrix(const ImgAdjColorMatrix&) = delete;
    ImgAdjColorMatrix& operator=(const ImgAdjColorMatrix&) = delete;

    uint32_t m_format;
    TransformFn m_transform;
    // The hash table links objects through this member, so an object must stay at its address once
    // added. That is why copying is deleted.
    THashLink m_link;
};

using Registry = THashTable<ImgAdjColorMatrix>;

Registry& AdjRegistry() {
    // A local static is built on first use, so the table exists even when a constructor registers
    // itself during static initialisation.
    static Registry s_registry(offsetof(ImgAdjColorMatrix, m_link), 8);
    return s_registry;
}

ImgAdjColorMatrix::ImgAdjColorMatrix(uint32_t format, TransformFn transform) : m_format(format), m_transform(transform) {
    AdjRegistry().Add(this, format);
}

const ImgAdjColorMatrix* Find(uint32_t format) {
    return AdjRegistry().Find(format, [format](const ImgAdjColorMatrix* m) { return m->m_format == format; });
}

// Multiplies as if both matrices had a fourth row 0 0 0 1, which is why the step's offset enters
// only in column 3. The result goes through a temporary because entries of matrix are still read
// after the first ones are computed.
void Compose(const float step[12], float matrix[12]) {
    float out[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            float v = c == 3 ? step[4 * r + 3] : 0.0f;
            for (int k = 0; k < 3; ++k)
                v += step[4 * r + k] * matrix[4 * k + c];
            out[4 * r + c] = v;
        }
    }
    std::copy(out, out + 12, matrix);
}

// New blue, green, red of 8-bit ones.
void Apply(const Fixed& f, const uint32_t in[3], uint32_t out[3]) {
    for (int r = 0; r < 3; ++r) {
        int64_t v = f.m[4 * r] * in[0] + f.m[4 * r + 1] * in[1] + f.m[4 * r + 2] * in[2] + f.m[4 * r + 3];
        // Limits the result to just below 256.0, so that the shift yields 0 to 255 and drops the
        // fraction. A channel of 200 with weight 1.5 gives 200 x 98304 = 19660800, which is cut to
        // 0xFFFFFF and becomes 255.
        v = std::clamp<int64_t>(v, 0, 0xFFFFFF);
        out[r] = (uint32_t)(v >> 16) & 0xFF;
    }
}

uint32_t Widen(uint32_t v, uint32_t bits) {
    // Fills the low bits with the top ones so that full scale stays full: 5-bit 16 becomes 128 | 4
    // = 132 and 31 becomes 255. Works for widths of 4 to 8 bits.
    return bits == 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8));
}

uint32_t Narrow(uint32_t v, uint32_t bits) {
    // Rounds, and undoes Widen exactly: 132 gives (132 - 4 + 4) >> 3 = 16. Without the subtraction
    // 255 would round up to 32 and spill into the next field.
    return bits == 8 ? v : (v - (v >> bits) + (1u << (7 - bits))) >> (8 - bits);
}

// Packed colour pixels: blue, green, red widths and shifts.
template <unsigned Bytes, unsigned BB, unsigned BS, unsigned GB, unsigned GS, unsigned RB, unsigned RS>
uint32_t TransformPacked(uint32_t p, const Fixed& f) {
    const uint32_t in[3] = {Widen((p >> BS) & ((1u << BB) - 1), BB), Widen((p >> GS) & ((1u << GB) - 1), GB),
                            Widen((p >> RS) & ((1u << RB) - 1), RB)};
    uint32_t out[3];
    Apply(f, in, out);
    uint32_t mask = (((1u << BB) - 1) << BS) | (((1u << GB) - 1) << GS) | (((1u << RB) - 1) << RS);
    // Bits outside the three colour fields, such as alpha, pass through untouched.
    return (p & ~mask) | (Narrow(out[0], BB) << BS) | (Narrow(out[1], GB) << GS) | (Narrow(out[2], RB) << RS);
}

uint32_t LoadPixel(const uint8_t* p, unsigned bytes) {
    // Three-byte pixels are read as two bytes and one, so the last pixel does not read beyond the
    // level.
    return bytes == 4 ? ByteLoadU32(p) : bytes == 3 ? ByteLoadU16(p) | ((uint32_t)p[2] << 16) : bytes == 2 ? ByteLoadU16(p) : p[0];
}

void StorePixel(uint8_t* p, unsigned bytes, uint32_t v) {
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

template <unsigned Bytes, uint32_t (*Pixel)(uint32_t, const Fixed&)>
void TransformLevel(uint8_t* level, Coord2u dims, const Fixed& f) {
    // Treats the level as one run of pixels, so rows must be packed without padding.
    size_t count = (size_t)dims.x * dims.y;
    for (size_t i = 0; i < count; ++i)
        StorePixel(level + i * Bytes, Bytes, Pixel(LoadPixel(level + i * Bytes, Bytes), f));
}

uint32_t NewLuminance(uint32_t lum, const Fixed& f) {
    const uint32_t in[3] = {lum, lum, lum};
    uint32_t out[3];
    Apply(f, in, out);
    // The weights add up to 65793, not 65536, so that a grey result survives the shift exactly:
    // 255 x 65793 = 0xFFFFFF, which shifts down to 255.
    return (out[2] * 14443 + out[1] * 46649 + out[0] * 4701) >> 16;
}

uint32_t PixelAl88(uint32_t p, const Fixed& f) {
    return (p & 0xFF00) | NewLuminance(p & 0xFF, f);
}
uint32_t PixelAl44(uint32_t p, const Fixed& f) {
    return (p & 0xF0) | Narrow(NewLuminance(Widen(p & 0xF, 4), f), 4);
}
uint32_t PixelL8(uint32_t p, const Fixed& f) {
    return NewLuminance(p, f);
}

uint32_t Transform565(uint32_t c, const Fixed& f) {
    return TransformPacked<2, 5, 0, 6, 5, 5, 11>(c, f);
}

size_t BlockCount(Coord2u dims) {
    // Partial blocks count as whole ones: 5 x 5 texels take 2 x 2 = 4 blocks.
    return (size_t)((dims.x + 3) / 4) * ((dims.y + 3) / 4);
}

void TransformDxt1(uint8_t* level, Coord2u dims, const Fixed& f) {
    for (size_t b = 0, n = BlockCount(dims); b < n; ++b) {
        uint8_t* block = level + 8 * b;
        uint32_t c0 = ByteLoadU16(block), c1 = ByteLoadU16(block + 2), indices = ByteLoadU32(block + 4);
        uint32_t d0 = Transform565(c0, f), d1 = Transform565(c1, f);
        // The endpoint order selects the DXT1 mode: first above second means four colours,
        // otherwise three and a transparent index 3. The transformed block must stay in its old
        // mode.
        if (c0 > c1) {
            if (d0 == d1) {
                // Equal endpoints would switch the block to the mode with transparency. Index 0
                // shows the one remaining colour everywhere and keeps the block opaque.
                indices = 0;
            } else if (d0 < d1) {
                std::swap(d0, d1);
                // Flipping the low bit of each index exchanges 0 with 1 and 2 with 3, which
                // matches the swapped endpoints and their blends.
                indices ^= 0x55555555;
            }
        } else if (d0 >= d1) {
            std::swap(d0, d1);
            // Indices 0 and 1 change places; 2 and 3 stay.
            indices ^= ~(indices >> 1) & 0x55555555;
        }
        ByteStoreU16(block, (uint16_t)d0);
        ByteStoreU16(block + 2, (uint16_t)d1);
        ByteStoreU32(block + 4, indices);
    }
}

void TransformColorBlocks(uint8_t* level, Coord2u dims, const Fixed& f) {
    for (size_t b = 0, n = BlockCount(dims); b < n; ++b) {
        // The colour part follows 8 bytes of alpha, which stay as they are.
        uint8_t* part = level + 16 * b + 8;
        uint32_t d0 = Transform565(ByteLoadU16(part), f), d1 = Transform565(ByteLoadU16(part + 2), f);
        uint32_t indices = ByteLoadU32(part + 4);
        if (d0 == d1) {
            // These formats have no transparent colour index, so the order is only kept
            // descending, as in the four-colour case of DXT1.
            indices = 0;
        } else if (d0 < d1) {
            std::swap(d0, d1);
            indices ^= 0x55555555;
        }
        ByteStoreU16(part, (uint16_t)d0);
        ByteStoreU16(part + 2, (uint16_t)d1);
        ByteStoreU32(part + 4, indices);
    }
}

void TransformDxtl(uint8_t* level, Coord2u dims, const Fixed& f) {
    for (size_t b = 0, n = BlockCount(dims); b < n; ++b) {
        uint8_t* block = level + 16 * b;
        uint32_t pixels[16], words[4], count;
        // The matrix is applied to the 16 expanded pixels, whose alpha byte is carried over. The
        // block is then fitted again, so the result may be approximate.
        ImgDxtExpandBlock(pixels, block, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
        for (uint32_t& p : pixels) {
            const uint32_t in[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
            uint32_t out[3];
            Apply(f, in, out);
            p = (p & 0xFF000000u) | (out[2] << 16) | (out[1] << 8) | out[0];
        }
        ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
        for (uint32_t i = 0; i < count; ++i)
            ByteStoreU32(block + 4 * i, words[i]);
    }
}

const ImgAdjColorMatrix s_adj[] = {
    {GR_FMT_ARGB_8888, TransformLevel<4, TransformPacked<4, 8, 0, 8, 8, 8, 16>>},
    {GR_FMT_XRGB_8888, TransformLevel<4, TransformPacked<4, 8, 0, 8, 8, 8, 16>>},
    {GR_FMT_ARGB_4444, TransformLevel<2, TransformPacked<2, 4, 0, 4, 4, 4, 8>>},
    {GR_FMT_ARGB_1555, TransformLevel<2, TransformPacked<2, 5, 0, 5, 5, 5, 10>>},
    {GR_FMT_RGB_888, TransformLevel<3, TransformPacked<3, 8, 0, 8, 8, 8, 16>>},
    {GR_FMT_RGB_565, TransformLevel<2, TransformPacked<2, 5, 0, 6, 5, 5, 11>>},
    {GR_FMT_RGB_555, TransformLevel<2, TransformPacked<2, 5, 0, 5, 5, 5, 10>>},
    {GR_FMT_AL_88, TransformLevel<2, PixelAl88>},
    {GR_FMT_AL_44, TransformLevel<1, PixelAl44>},
    {GR_FMT_AL_8, TransformLevel<1, PixelL8>},
    {GR_FMT_L_8, TransformLevel<1, PixelL8>},
    {GR_FMT_DXT1, TransformDxt1},
    {GR_FMT_DXT2, TransformColorBlocks},
    {GR_FMT_DXT3, TransformColorBlocks},
    {GR_FMT_DXT4, TransformColorBlocks},
    {GR_FMT_DXT5, TransformColorBlocks},
    {GR_FMT_DXTL, TransformDxtl},
};

}  // namespace

void ImgAdjMatrixIdentity(float matrix[12]) {
    std::fill(matrix, matrix + 12, 0.0f);
    matrix[0] = matrix[5] = matrix[10] = 1.0f;
}

void ImgAdjMatrixBalance(float blueShift, float greenShift, float redShift, float contrast, float matrix[12]) {
    const float shift[3] = {blueShift, greenShift, redShift};
    float step[12] = {};
    for (int r = 0; r < 3; ++r) {
        step[5 * r] = contrast;
        // The offset that leaves 128 in place when contrast changes: contrast 1.5 without shift
        // gives (1 - 1.5) x 128 = -64, and 128 x 1.5 - 64 = 128.
        step[4 * r + 3] = (shift[r] * 2 + 1 - contrast) * 128;
    }
    Compose(step, matrix);
}

void ImgAdjMatrixBrightness(float brightness, float contrast, float matrix[12]) {
    ImgAdjMatrixBalance(brightness, brightness, brightness, contrast, matrix);
}

void ImgAdjMatrixChannels(float blueScale, float greenScale, float redScale, float matrix[12]) {
    float step[12] = {};
    step[0] = blueScale;
    step[5] = greenScale;
    step[10] = redScale;
    Compose(step, matrix);
}

void ImgAdjMatrixHsv(float hue, float saturation, float value, float matrix[12]) {
    const float s2 = 1 / std::sqrt(2.0f), s6 = 1 / std::sqrt(6.0f), s3 = 1 / std::sqrt(3.0f);
    // Rows are two axes at right angles to grey and the grey axis itself, all of unit length. The
    // inverse is therefore the transpose, which is built into back.
    const float basis[12] = {s2, 0, -s2, 0, -s6, 2 * s6, -s6, 0, s3, s3, s3, 0};
    float back[12] = {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            back[4 * r + c] = basis[4 * c + r];
    }
    float cs = saturation * std::cos(hue), sn = saturation * std::sin(hue);
    // Rotates and scales the two colour axes by an angle in radians and scales grey separately.
    // The three steps are composed in this order: into the axes, turn, and back.
    const float turn[12] = {cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, value, 0};
    Compose(basis, matrix);
    Compose(turn, matrix);
    Compose(back, matrix);
}

void ImgAdjust(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, const float matrix[12]) {
    ASSERTMSG(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE),
              "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT(levels);
    ASSERT(matrix);
    const ImgAdjColorMatrix* adj = Find(format);
    ASSERT(adj);
    Fixed f;
    // The clamp is done in double because 2147483647 has no exact float, and a conversion beyond
    // the 32-bit range would be undefined.
    for (int i = 0; i < 12; ++i)
        f.m[i] = (int32_t)std::clamp((double)matrix[i] * 65536.0, -2147483648.0, 2147483647.0);
    for (uint32_t level = 0; level < levels; ++level) {
        adj->m_transform(bits[level], dims, f);
        // Halves each side with a floor of 1, so 5 x 1 is followed by 2 x 1 and then 1 x 1.
        dims = {dims.x > 1 ? dims.x / 2 : 1, dims.y > 1 ? dims.y / 2 : 1};
    }
}
