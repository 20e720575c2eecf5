/*
 * Answers questions about pixel formats from one constant table indexed by format number, and
 * converts single pixel values between packed formats. Channel fields lie in the order blue,
 * green, red, alpha from the lowest bit up, so masks and conversions both come from running sums
 * of the widths. A conversion widens each channel to 8 bits, settles colour against luminance,
 * then narrows to the destination's widths.
 */
#include "engine/gr/img/imgfmt.h"

#include "engine/gr/img/imgprec.h"

namespace {

struct FormatInfo {
    const char16_t* name;
    unsigned bits;
    unsigned flags;
    // Luminance formats keep their level in the red place. All four are 0 for the block formats,
    // "P 8" and "VU 88".
    unsigned widths[4];  // blue, green, red, alpha
    // Not derivable from widths[3]: "XRGB 8888" has 8 here but no alpha field.
    unsigned alphaBits;
};

// Rows must stay in GrFormat order, since the format number is the index. The flags are IMG_FMT_
// bits: 0xB2 is packed colour, colour, alpha and multi-bit alpha.
constexpr FormatInfo FORMATS[GR_FORMATS] = {
    {u"ARGB 8888", 32, 0xB2, {8, 8, 8, 8}, 8},
    {u"XRGB 8888", 32, 0x12, {8, 8, 8, 0}, 8},
    {u"ARGB 4444", 16, 0xB2, {4, 4, 4, 4}, 4},
    {u"ARGB 1555", 16, 0x72, {5, 5, 5, 1}, 1},
    {u"RGB 888", 24, 0x12, {8, 8, 8, 0}, 0},
    {u"RGB 565", 16, 0x12, {5, 6, 5, 0}, 0},
    {u"RGB 555", 16, 0x12, {5, 5, 5, 0}, 0},
    {u"R 32F", 32, 0x100, {0, 0, 32, 0}, 0},
    {u"AL 88", 16, 0x1A4, {0, 0, 8, 8}, 8},
    {u"AL 44", 8, 0x1A4, {0, 0, 4, 4}, 4},
    {u"AL 8", 8, 0x1A4, {0, 0, 8, 0}, 8},
    {u"L 8", 8, 0x104, {0, 0, 8, 0}, 0},
    {u"A 8", 8, 0xA2, {0, 0, 0, 8}, 8},
    {u"P 8", 8, 0x78, {0, 0, 0, 0}, 1},
    {u"VU 88", 16, 0x400, {0, 0, 0, 0}, 0},
    {u"DXT1", 4, 0x71, {0, 0, 0, 0}, 1},
    {u"DXT2", 8, 0xB1, {0, 0, 0, 0}, 4},
    {u"DXT3", 8, 0xB1, {0, 0, 0, 0}, 4},
    {u"DXT4", 8, 0xB1, {0, 0, 0, 0}, 4},
    {u"DXT5", 8, 0xB1, {0, 0, 0, 0}, 4},
    {u"DXTA", 4, 0xA1, {0, 0, 0, 0}, 4},
    {u"DXTL", 8, 0x11, {0, 0, 0, 0}, 0},
    {u"DXTN", 8, 0x201, {0, 0, 0, 0}, 0},
};

constexpr unsigned PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

const FormatInfo& Info(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return FORMATS[format];
}

void Masks(uint32_t format, uint32_t masks[4]) {
    // One byte is both luminance and alpha, which the widths cannot express, so these two masks
    // overlap.
    if (format == GR_FMT_AL_8) {
        masks[0] = masks[1] = 0;
        masks[2] = masks[3] = 0xFF;
        return;
    }
    if (format == GR_FMT_VU_88) {
        masks[0] = 0;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
        masks[3] = 0;
        return;
    }
    unsigned shift = 0;
    for (int i = 0; i < 4; ++i) {
        // "RGB 565" takes 5 bits at shift 0, 6 at 5 and 5 at 11, giving 0x1F, 0x7E0, 0xF800 and no
        // alpha mask.
        unsigned width = FORMATS[format].widths[i];
        // "R 32F" has one 32-bit field that is no channel mask.
        masks[i] = width && width < 32 ? ((1u << width) - 1) << shift : 0;
        shift += width;
    }
}

uint32_t Widen(uint32_t value, unsigned width) {
    switch (width) {
    case 1:
        return value ? 255 : 0;
    case 4:
        return EQ_UP(8, 4, value);
    case 5:
        return EQ_UP(8, 5, value);
    case 6:
        return EQ_UP(8, 6, value);
    default:
        return value;
    }
}

uint32_t Narrow(uint32_t value, unsigned width) {
    switch (width) {
    case 1:
        // The top bit decides: 127 gives 0 and 128 gives 1.
        return value >> 7;
    case 4:
        return EQ_DN(4, 8, value);
    case 5:
        return EQ_DN(5, 8, value);
    case 6:
        return EQ_DN(6, 8, value);
    default:
        return value;
    }
}

}  // namespace

unsigned ImgFmtClassify(uint32_t format) {
    return Info(format).flags;
}

unsigned ImgFmtGetBitCount(uint32_t format) {
    return Info(format).bits;
}

void ImgFmtGetBlockSize(uint32_t format, Coord2u* blockSize) {
    unsigned side = (Info(format).flags & IMG_FMT_COMPRESSED) ? 4 : 1;
    *blockSize = {side, side};
}

unsigned ImgFmtGetAlphaBits(uint32_t format) {
    return Info(format).alphaBits;
}

const char16_t* ImgFmtGetName(uint32_t format) {
    return Info(format).name;
}

void ImgFmtGetBitMasks(uint32_t format, uint32_t masks[4]) {
    // Called for its range assertion, as Masks indexes the table unchecked.
    Info(format);
    Masks(format, masks);
}

uint32_t ImgFmtFromBitMasks(const uint32_t masks[4], uint32_t luminance) {
    unsigned wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    // "RGB 888" has the same masks as "XRGB 8888", which comes first and is the answer for both; a
    // caller who must tell them apart needs the bit count.
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (!(FORMATS[format].flags & wanted))
            continue;
        uint32_t own[4];
        Masks(format, own);
        if (own[0] == masks[0] && own[1] == masks[1] && own[2] == masks[2] && own[3] == masks[3])
            return format;
    }
    return GR_FORMATS;
}

uint32_t ImgFmtConvertColor(uint32_t destFormat, uint32_t sourceFormat, uint32_t value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    const unsigned destFlags = FORMATS[destFormat].flags;
    const unsigned sourceFlags = FORMATS[sourceFormat].flags;
    ASSERTMSG(destFlags & PACKED, "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    ASSERTMSG(sourceFlags & PACKED, "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");

    uint32_t channels[4];  // blue, green, red, alpha
    unsigned shift = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned width = FORMATS[sourceFormat].widths[i];
        // A channel the source lacks reads as 255, so a source without alpha becomes opaque.
        channels[i] = width ? Widen((value >> shift) & ((1u << width) - 1), width) : 255;
        shift += width;
    }
    if (sourceFormat == GR_FMT_AL_8)
        channels[3] = channels[2];
    // Colours change only when crossing between the two classes: a grey is spread to all three
    // channels, or their plain average replaces them. 0xFFFF0000 into "L 8" gives (0 + 0 + 255) /
    // 3 = 85, stored as 0x55.
    if ((sourceFlags & IMG_FMT_PACKED_LUMINANCE) && !(destFlags & IMG_FMT_PACKED_LUMINANCE)) {
        channels[0] = channels[1] = channels[2];
    } else if ((destFlags & IMG_FMT_PACKED_LUMINANCE) && !(sourceFlags & IMG_FMT_PACKED_LUMINANCE)) {
        channels[0] = channels[1] = channels[2] = (channels[0] + channels[1] + channels[2]) / 3;
    }

    uint32_t result = 0;
    shift = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned width = FORMATS[destFormat].widths[i];
        if (width) {
            result |= Narrow(channels[i], width) << shift;
            shift += width;
        }
    }
    return result;
}
