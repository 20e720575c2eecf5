/*
 * Mirrors the levels of an image in place, each in one of three ways. Static kernel objects enter
 * themselves in a shared registry when constructed, and ImgFlip looks one up by bits per pixel or
 * block kind and by directions. Levels of whole blocks go to that kernel, and a level smaller than
 * a block both ways has just the used corner of its block rearranged. From the first level that
 * suits neither, the rest are decoded to "ARGB 8888", flipped and encoded again.
 */
#include "engine/gr/img/imgflip.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t DXT_BLOCK_CX = 4;
constexpr uint32_t DXT_BLOCK_CY = 4;
// Eight FLIP_KERNELS lines of three directions fill the registry exactly; one more line needs a
// larger count, or the constructor's assertion fails.
constexpr uint32_t KERNEL_COUNT = 24;

struct Registry {
    const ImgFlipKernel* kernels[KERNEL_COUNT] = {};
    uint32_t count = 0;
};

// The local static is built on the first call, so the registry exists before the first kernel
// constructor stores into it.
Registry& Kernels() {
    static Registry s_registry;
    return s_registry;
}

// Where a block kind keeps its parts: bytes of the colour part's index word,
// of an explicit alpha part and of an interpolated alpha part's indices (-1
// where the kind has none), and the block's size.
struct BlockLayout {
    int colorIndex;
    int explicitAlpha;
    int alphaIndex;
    uint32_t bytes;
};

// Indexed by BlockKind's result. The offsets skip the end colours (4 bytes) and end alphas (2
// bytes), which a flip leaves where they are.
const BlockLayout LAYOUTS[4] = {
    {4, -1, -1, 8},
    {12, 0, -1, 16},
    {12, -1, 2, 16},
    {-1, -1, 2, 8},
};

// The first byte gives the lowest bits on any host, which puts pixel (0, 0) in field 0; StoreBits
// reverses this.
uint64_t LoadBits(const uint8_t* p, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

void StoreBits(uint8_t* p, uint32_t bytes, uint64_t v) {
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// The fields (fieldBits wide, pixel (x, y) at field 4y + x) of the pixels in
// the w x h corner go to their mirrored places.
uint64_t MirrorFields(uint64_t v, uint32_t fieldBits, uint32_t w, uint32_t h, uint32_t flipX, uint32_t flipY) {
    const uint64_t mask = ((uint64_t)1 << fieldBits) - 1;
    // Starting from v keeps the fields outside the corner, and reading from v avoids picking up a
    // field already moved. With w = 2, h = 1, flipX and 2-bit fields, 0b0001 becomes 0b0100.
    uint64_t out = v;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t nx = flipX ? w - 1 - x : x, ny = flipY ? h - 1 - y : y;
            uint32_t from = fieldBits * (4 * y + x), to = fieldBits * (4 * ny + nx);
            out = (out & ~(mask << to)) | (((v >> from) & mask) << to);
        }
    }
    return out;
}

class PixelFlip final : public ImgFlipKernel {
public:
    PixelFlip(uint32_t bitsPerPixel, uint32_t flipX, uint32_t flipY) : ImgFlipKernel(bitsPerPixel, flipX, flipY) {}
    void Flip(uint8_t* bits, Coord2u dims, uint32_t pitch) const override {
        const uint32_t size = m_key / 8;
        uint8_t t[4];
        auto swap = [&](uint8_t* a, uint8_t* b) {
            std::memcpy(t, a, size);
            std::memcpy(a, b, size);
            std::memcpy(b, t, size);
        };
        auto at = [&](uint32_t x, uint32_t y) { return bits + (size_t)y * pitch + (size_t)x * size; };
        if (m_flipX && !m_flipY) {
            for (uint32_t y = 0; y < dims.y; ++y) {
                // Half the width is enough, as the other half would swap the pairs back; the
                // middle column of an odd width stays.
                for (uint32_t x = 0; x < dims.x / 2; ++x)
                    swap(at(x, y), at(dims.x - 1 - x, y));
            }
        } else if (!m_flipX && m_flipY) {
            const size_t row = (size_t)dims.x * size;
            for (uint32_t y = 0; y < dims.y / 2; ++y)
                std::swap_ranges(at(0, y), at(0, y) + row, at(0, dims.y - 1 - y));
        } else {
            // Flipping both ways reverses the row-major order, so pixel i trades with count - 1 -
            // i: in a 3 x 2 level, (0, 0) is number 0 and meets (2, 1), number 5.
            const uint64_t count = (uint64_t)dims.x * dims.y;
            for (uint64_t i = 0; i < count / 2; ++i) {
                uint64_t j = count - 1 - i;
                swap(at((uint32_t)(i % dims.x), (uint32_t)(i / dims.x)), at((uint32_t)(j % dims.x), (uint32_t)(j / dims.x)));
            }
        }
    }
};

class BlockFlip final : public ImgFlipKernel {
public:
    BlockFlip(uint32_t kind, uint32_t flipX, uint32_t flipY) : ImgFlipKernel(kind, flipX, flipY) {}
    void Flip(uint8_t* bits, Coord2u dims, uint32_t pitch) const override {
        const BlockLayout& layout = LAYOUTS[m_key];
        // Flipping a partly used row of blocks in y would bring its unused pixel rows to the top.
        // A flip in x alone leaves rows in place and accepts any height.
        if (m_flipY) {
            ASSERTMSG(!(dims.x % DXT_BLOCK_CX), "!(dims.x % DXT_BLOCK_CX)");
            ASSERTMSG(!(dims.y % DXT_BLOCK_CY), "!(dims.y % DXT_BLOCK_CY)");
        }
        // The mirror axis comes from pitch and not from dims.x, so pitch must hold no padding
        // beyond the last block.
        const uint32_t columns = pitch / layout.bytes;
        const uint32_t rows = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
        uint8_t t[16];
        auto block = [&](uint32_t c, uint32_t r) { return bits + (size_t)r * pitch + (size_t)c * layout.bytes; };
        auto swap = [&](uint8_t* a, uint8_t* b) {
            std::memcpy(t, a, layout.bytes);
            std::memcpy(a, b, layout.bytes);
            std::memcpy(b, t, layout.bytes);
        };
        // Blocks to their mirrored places, then each block's inside.
        const uint64_t count = (uint64_t)columns * rows;
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t c = (uint32_t)(i % columns), r = (uint32_t)(i / columns);
            uint32_t nc = m_flipX ? columns - 1 - c : c, nr = m_flipY ? rows - 1 - r : r;
            uint64_t j = (uint64_t)nr * columns + nc;
            // Each pair turns up twice, as (i, j) and as (j, i); swapping at j > i alone does it
            // once and passes over blocks that keep their place.
            if (j > i)
                swap(block(c, r), block(nc, nr));
        }
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c)
                ImgFlipInBlock(block(c, r), m_key, 4, 4, m_flipX, m_flipY);
        }
    }
};

// Formats with the same index layout share a kind; "DXTN" and the uncompressed formats end in
// FATAL.
uint32_t BlockKind(uint32_t format) {
    switch (format) {
    case GR_FMT_DXT1:
        return 0;
    case GR_FMT_DXT2:
    case GR_FMT_DXT3:
        return 1;
    case GR_FMT_DXT4:
    case GR_FMT_DXT5:
    case GR_FMT_DXTL:
        return 2;
    case GR_FMT_DXTA:
        return 3;
    default:
        FATAL("No valid case for switch variable 'format'");
    }
}

// Each element registers its own address, so the arrays need static storage. No kernel exists for
// both directions 0.
#define FLIP_KERNELS(Class, key) \
    const Class s_##Class##key[] = {{key, 0, 1}, {key, 1, 1}, {key, 1, 0}}

FLIP_KERNELS(PixelFlip, 8);
FLIP_KERNELS(PixelFlip, 16);
FLIP_KERNELS(PixelFlip, 24);
FLIP_KERNELS(PixelFlip, 32);
FLIP_KERNELS(BlockFlip, 0);
FLIP_KERNELS(BlockFlip, 1);
FLIP_KERNELS(BlockFlip, 2);
FLIP_KERNELS(BlockFlip, 3);

}  // namespace

ImgFlipKernel::ImgFlipKernel(uint32_t key, uint32_t flipX, uint32_t flipY)
    : m_key(key), m_flipX(flipX), m_flipY(flipY) {
    Registry& registry = Kernels();
    ASSERT(registry.count < KERNEL_COUNT);
    registry.kernels[registry.count++] = this;
}

// Directions are compared by value, so they must be exactly 0 or 1. Pixel keys (8 to 32) and block
// kinds (0 to 3) do not overlap and can share the registry.
const ImgFlipKernel* ImgFlipFind(uint32_t key, uint32_t flipX, uint32_t flipY) {
    const Registry& registry = Kernels();
    for (uint32_t i = 0; i < registry.count; ++i) {
        const ImgFlipKernel* k = registry.kernels[i];
        if (k->m_key == key && k->m_flipX == flipX && k->m_flipY == flipY)
            return k;
    }
    return nullptr;
}

void ImgFlipInBlock(uint8_t* block, uint32_t kind, uint32_t w, uint32_t h, uint32_t flipX, uint32_t flipY) {
    ASSERT(kind < 4);
    ASSERTMSG(w, "dims.x");
    ASSERTMSG(h, "dims.y");
    const BlockLayout& layout = LAYOUTS[kind];
    if (layout.colorIndex >= 0)
        StoreBits(block + layout.colorIndex, 4,
                  MirrorFields(LoadBits(block + layout.colorIndex, 4), 2, w, h, flipX, flipY));
    if (layout.explicitAlpha >= 0)
        StoreBits(block + layout.explicitAlpha, 8,
                  MirrorFields(LoadBits(block + layout.explicitAlpha, 8), 4, w, h, flipX, flipY));
    if (layout.alphaIndex >= 0)
        StoreBits(block + layout.alphaIndex, 6,
                  MirrorFields(LoadBits(block + layout.alphaIndex, 6), 3, w, h, flipX, flipY));
}

void ImgFlip(uint8_t* const* bits, uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t flipX,
             uint32_t flipY) {
    if (!flipX && !flipY)
        return;
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    const uint32_t bitCount = ImgFmtGetBitCount(format);
    const bool compressed = ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
    const uint32_t key = compressed ? BlockKind(format) : bitCount;
    const ImgFlipKernel* full = ImgFlipFind(key, flipX, flipY);
    ASSERTMSG(full, "fullFlip");
    uint32_t level = 0;
    Coord2u dims = {width, height};
    auto next = [&] {
        dims = {std::max(1u, dims.x / 2), std::max(1u, dims.y / 2)};
        ++level;
    };
    auto suits = [&] {
        if (!compressed)
            return true;
        if (!flipY)
            return dims.x % block.x == 0;
        return dims.x % block.x == 0 && dims.y % block.y == 0;
    };
    while (level < levels && suits()) {
        // Bytes in one row of blocks, with the width rounded up to whole blocks: "DXT1" 8 wide
        // gives 8 x 4 x 4 / 8 = 16, two blocks.
        uint32_t pitch = (uint32_t)(((uint64_t)(dims.x + block.x - 1) / block.x * block.x) * bitCount * block.y / 8);
        full->Flip(bits[level], dims, pitch);
        next();
    }
    // A 16 x 16 chain flips 16, 8 and 4 above, then 2 and 1 here. A 12 x 12 chain stops at 6 x 6,
    // which suits neither loop, so 6, 3 and 1 go through the buffer.
    while (level < levels && compressed && dims.x < DXT_BLOCK_CX && dims.y < DXT_BLOCK_CY) {
        ImgFlipInBlock(bits[level], key, dims.x, dims.y, flipX, flipY);
        next();
    }
    if (level >= levels)
        return;
    const ImgFlipKernel* buffered = ImgFlipFind(32, flipX, flipY);
    ASSERTMSG(buffered, "bufferedFlip");
    // Sized for the current level, the largest one left, and reused for those after it.
    uint8_t* buffer = (uint8_t*)MEMALLOC((size_t)dims.x * dims.y * 4, 0);
    uint8_t* const argb[1] = {buffer};
    while (level < levels) {
        uint8_t* const one[1] = {bits[level]};
        ImgBltImage(argb, nullptr, GR_FMT_ARGB_8888, nullptr, one, nullptr, format, nullptr, dims, 1, 0, nullptr);
        buffered->Flip(buffer, dims, dims.x * 4);
        ImgBltImage(one, nullptr, format, nullptr, argb, nullptr, GR_FMT_ARGB_8888, nullptr, dims, 1, 0, nullptr);
        next();
    }
    MemFree(buffer);
}
