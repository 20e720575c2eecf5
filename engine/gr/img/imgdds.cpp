/*
 * Detects, reads and writes DDS files: a header followed by the levels, largest first and without
 * gaps, with a cube's faces one chain after another. Detection does the checking and lowers the
 * level count to what the data holds. The decoders read little more than the header size again and
 * take format, dimensions and levels from the caller, so these should be the values detection
 * gave. The encoder writes a single texture chain.
 */
#include "engine/gr/img/imgdds.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgcodecint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr uint32_t MAGIC = 0x20534444;  // "DDS "
// The 4-byte magic plus a header of 124 bytes.
constexpr uint32_t FILE_HEADER_BYTES = 128;

constexpr uint32_t HEADER_CAPS = 0x1;
constexpr uint32_t HEADER_HEIGHT = 0x2;
constexpr uint32_t HEADER_WIDTH = 0x4;
constexpr uint32_t HEADER_PITCH = 0x8;
constexpr uint32_t HEADER_PIXEL_FORMAT = 0x1000;
constexpr uint32_t HEADER_LEVEL_COUNT = 0x20000;
constexpr uint32_t HEADER_LINEAR_SIZE = 0x80000;
constexpr uint32_t HEADER_NEEDED = HEADER_HEIGHT | HEADER_WIDTH | HEADER_PIXEL_FORMAT;

constexpr uint32_t PF_ALPHA_PIXELS = 0x1;
constexpr uint32_t PF_ALPHA_ONLY = 0x2;
constexpr uint32_t PF_CODE = 0x4;
constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t PF_LUMINANCE = 0x20000;
constexpr uint32_t PF_BUMP = 0x80000;

constexpr uint32_t CAPS_COMPLEX = 0x8;
constexpr uint32_t CAPS_TEXTURE = 0x1000;
constexpr uint32_t CAPS_MIPMAP = 0x400000;
constexpr uint32_t CAPS2_CUBE = 0x200;
constexpr uint32_t CAPS2_ALL_FACES = 0xFC00;
constexpr uint32_t CAPS2_VOLUME = 0x200000;

// In the order of the formats from GR_FMT_DXT1 on: the reader adds the index to that format and
// the writer subtracts it, so both orders must change together.
const uint32_t CODES[8] = {0x31545844, 0x32545844, 0x33545844, 0x34545844,
                           0x35545844, 0x41545844, 0x4C545844, 0x4E545844};

uint64_t DataSize(uint32_t format, Coord2u dims, uint32_t levels) {
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    return ImgDdsDataSize(ImgFmtGetBitCount(format), block, dims, levels);
}

// Answers GR_FORMATS when no format fits. `rgba` holds the masks in file order, red first.
uint32_t FormatOf(uint32_t pfFlags, uint32_t code, uint32_t bitCount, const uint32_t rgba[4]) {
    if (pfFlags & PF_CODE) {
        for (uint32_t i = 0; i < 8; ++i) {
            if (CODES[i] == code)
                return GR_FMT_DXT1 + i;
        }
        return GR_FORMATS;
    }
    if (pfFlags & PF_BUMP)
        return bitCount == 16 && rgba[0] == 0xFF && rgba[1] == 0xFF00 ? GR_FMT_VU_88 : GR_FORMATS;
    // Masks of channels that the flags do not announce are cleared, so stray values there cannot
    // spoil the exact comparison below. Luminance is kept in the red mask.
    uint32_t masks[4] = {rgba[2], rgba[1], rgba[0], 0};  // blue, green, red, alpha
    if (pfFlags & PF_LUMINANCE)
        masks[0] = masks[1] = 0;
    if (pfFlags & PF_ALPHA_ONLY)
        masks[0] = masks[1] = masks[2] = 0;
    if (pfFlags & (PF_ALPHA_PIXELS | PF_ALPHA_ONLY))
        masks[3] = rgba[3];
    // Formats share masks at different widths ("XRGB 8888" and "RGB 888"):
    // the file's pixel size picks among them, or its levels would be read
    // at the wrong size.
    unsigned wanted = pfFlags & PF_LUMINANCE ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        uint32_t own[4];
        if (!(ImgFmtClassify(format) & wanted) || ImgFmtGetBitCount(format) != bitCount)
            continue;
        ImgFmtGetBitMasks(format, own);
        if (!std::memcmp(own, masks, sizeof(own)))
            return format;
    }
    return GR_FORMATS;
}

// The levels each face holds in the file: the announced count, at most the
// full chain.
uint32_t FileLevels(uint32_t flags, uint32_t count, Coord2u dims) {
    // Without its flag the count field is ignored and the face has one level.
    return std::min(flags & HEADER_LEVEL_COUNT ? count : 1u, ImgCalcLevelCount(dims));
}

}  // namespace

// Levels lie back to back, each rounded up to whole blocks: an 8 x 8 image of 4 x 4 blocks at 4
// bits per pixel takes 32 + 8 + 8 + 8 = 56 bytes for 4 levels.
uint64_t ImgDdsDataSize(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level)
        total += ImgCalcLevelSize(bitCount, blockSize, dims, level);
    return total;
}

// Outputs may be null and are written only on success.
uint32_t ImgDdsDetect(const void* data, uint32_t bytes, uint32_t* formatOut, Coord2u* dimsOut, uint32_t* levelsOut,
                      uint32_t* kindOut) {
    ByteReader r(data, bytes);
    if (bytes < FILE_HEADER_BYTES || r.U32() != MAGIC)
        return 0;
    uint32_t headerSize = r.U32();
    uint32_t flags = r.U32();
    uint32_t height = r.U32();
    uint32_t width = r.U32();
    // Offsets count from the start of the file, magic included: the level count is at 28, the
    // pixel format at 76 and the second caps word at 112.
    r.Seek(28);
    uint32_t count = r.U32();
    r.Seek(76);
    uint32_t pfSize = r.U32();
    uint32_t pfFlags = r.U32();
    uint32_t code = r.U32();
    uint32_t bitCount = r.U32();
    // A braced list is evaluated left to right, so the masks are read in file order.
    uint32_t rgba[4] = {r.U32(), r.U32(), r.U32(), r.U32()};
    r.Seek(112);
    uint32_t caps2 = r.U32();
    // A header of 120 bytes is taken too. The code must be non-zero exactly when its flag is set.
    // Keeping the header within the file also keeps `held` below from wrapping.
    if (!r.Ok() || (headerSize < 124 && headerSize != 120) || (uint64_t)4 + headerSize > bytes ||
        (flags & HEADER_NEEDED) != HEADER_NEEDED || ((flags & HEADER_LEVEL_COUNT) && !count) || pfSize != 32 ||
        !(pfFlags & PF_CODE) != !code)
        return 0;
    uint32_t kind = IMG_DDS_KIND_TEXTURE;
    if (caps2 & CAPS2_CUBE) {
        // A cube must have all six faces, since the decoder reads six.
        if ((caps2 & CAPS2_ALL_FACES) != CAPS2_ALL_FACES)
            return 0;
        kind = IMG_DDS_KIND_CUBE;
    } else if (caps2 & CAPS2_VOLUME) {
        kind = IMG_DDS_KIND_VOLUME;
    }
    uint32_t format = FormatOf(pfFlags, code, bitCount, rgba);
    if (format >= GR_FORMATS || !ImgCodecDimsOk(width, height))
        return 0;
    Coord2u dims = {width, height};
    // A count beyond the chain would size levels that do not exist.
    uint32_t levels = FileLevels(flags, count, dims);
    // A cube's faces lie a whole announced chain apart however many levels
    // fit: only the last face's chain may be cut short.
    uint64_t before = kind == IMG_DDS_KIND_CUBE ? (IMG_CUBE_FACES - 1) * DataSize(format, dims, levels) : 0;
    uint64_t held = bytes - 4 - (uint64_t)headerSize;
    // Smallest levels are dropped until the rest fits: if the 4 levels of that 56-byte chain have
    // only 45 bytes, 3 levels would need 48, so 2 remain. If even the largest does not fit, the
    // file is refused.
    while (levels && before + DataSize(format, dims, levels) > held)
        --levels;
    if (!levels)
        return 0;
    if (formatOut)
        *formatOut = format;
    if (dimsOut)
        *dimsOut = dims;
    if (levelsOut)
        *levelsOut = levels;
    if (kindOut)
        *kindOut = kind;
    return 1;
}

// Reads the first chain only, which for a cube is its first face, and answers 0 whatever happens.
uint32_t ImgDdsDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette) {
    ASSERT(!palette);
    ByteReader r(data, bytes);
    r.Seek(4);
    // The data starts after the magic and the stated header size, so at 128 for a header of 124
    // bytes and at 124 for one of 120.
    r.Seek(4 + (size_t)r.U32());
    for (uint32_t level = 0; level < levels; ++level)
        r.Bytes(bits[level], (size_t)ImgCalcLevelSize(format, dims, level));
    return 0;
}

// Answers whether all reads stayed within the data.
uint32_t ImgDdsDecodeCube(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                          uint8_t* const* const* faces) {
    ByteReader r(data, bytes);
    r.Seek(4);
    const size_t start = 4 + (size_t)r.U32();
    const uint32_t flags = r.U32();
    r.Seek(28);
    // The distance between faces follows the count the file announces, not `levels`, which
    // detection may have lowered. With 4 levels announced in 56 bytes, faces stay 56 bytes apart
    // even when only 2 levels of each are read.
    const uint64_t stride = DataSize(format, dims, FileLevels(flags, r.U32(), dims));
    for (size_t face = 0; face < IMG_CUBE_FACES; ++face) {
        // Each face needs its own seek, as reading fewer levels than announced stops short of the
        // next face.
        r.Seek(start + (size_t)(face * stride));
        for (uint32_t level = 0; level < levels; ++level)
            r.Bytes(faces[face][level], (size_t)ImgCalcLevelSize(format, dims, level));
    }
    return r.Ok();
}

// Paletted formats, empty images and files too large for 32 bits are refused before the output is
// touched.
uint32_t ImgDdsEncode(uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    unsigned cls = ImgFmtClassify(format);
    if ((cls & IMG_FMT_PALETTED) || !levels || !dims.x || !dims.y)
        return 0;
    uint64_t size = FILE_HEADER_BYTES + DataSize(format, dims, levels);
    if (size > UINT32_MAX)
        return 0;
    bool block = cls & IMG_FMT_COMPRESSED;
    uint32_t flags = block ? HEADER_CAPS | HEADER_HEIGHT | HEADER_WIDTH | HEADER_PIXEL_FORMAT | HEADER_LINEAR_SIZE
                           : HEADER_CAPS | HEADER_HEIGHT | HEADER_WIDTH | HEADER_PITCH | HEADER_PIXEL_FORMAT;
    uint32_t caps = CAPS_TEXTURE;
    if (levels > 1) {
        flags |= HEADER_LEVEL_COUNT;
        caps |= CAPS_COMPLEX | CAPS_MIPMAP;
    }
    uint32_t bitCount = ImgFmtGetBitCount(format);
    // One header field serves two meanings: the bytes of the whole largest level for block
    // formats, the bytes of a row for others. The flags above say which.
    uint64_t pitch = block ? ImgCalcLevelSize(format, dims, 0) : (uint64_t)dims.x * bitCount / 8;
    uint32_t pfFlags = 0, code = 0, masks[4] = {0, 0, 0, 0};  // blue, green, red, alpha
    if (block) {
        pfFlags = PF_CODE;
        code = CODES[format - GR_FMT_DXT1];
    } else {
        ImgFmtGetBitMasks(format, masks);
        // The flags must lead FormatOf back to the same format. Signed formats are tested first,
        // and alpha counts as the only channel just when there is neither colour nor luminance.
        if (cls & IMG_FMT_SIGNED)
            pfFlags = PF_BUMP;
        else if ((cls & IMG_FMT_ALPHA) && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
            pfFlags = PF_ALPHA_ONLY;
        else
            pfFlags = (cls & IMG_FMT_LUMINANCE ? PF_LUMINANCE : 0) | (cls & IMG_FMT_COLOR ? PF_RGB : 0) |
                      (cls & IMG_FMT_ALPHA ? PF_ALPHA_PIXELS : 0);
    }
    output->SetCount((uint32_t)size);
    ByteWriter w(output->Ptr(), size);
    w.U32(MAGIC);
    w.U32(124);
    w.U32(flags);
    w.U32(dims.y);
    w.U32(dims.x);
    w.U32((uint32_t)std::min<uint64_t>(pitch, UINT32_MAX));
    w.U32(0);
    // A single level is stated as 0 without the count flag, which FileLevels reads as 1.
    w.U32(levels > 1 ? levels : 0);
    // The eight fields so far take 32 bytes; these 44 bring the pixel format to offset 76.
    w.Zeros(44);
    w.U32(32);
    w.U32(pfFlags);
    w.U32(code);
    w.U32(bitCount);
    w.U32(masks[2]);
    w.U32(masks[1]);
    w.U32(masks[0]);
    w.U32(masks[3]);
    w.U32(caps);
    // Fills the header up to byte 128. The second caps word is thus 0, so detection reports a
    // plain texture.
    w.Zeros(16);
    for (uint32_t level = 0; level < levels; ++level)
        w.Bytes(bits[level], (size_t)ImgCalcLevelSize(format, dims, level));
    ASSERT(w.Ok() && w.Offset() == size);
    return 1;
}
