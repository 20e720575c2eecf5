// The image and font services the device uses, reached through one small
// table that the image library (engine/gr/img) fills. Tests put a table of
// their own in place.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

struct GrImgServices {
    // ImgFmtClassify: class bits of a pixel format.
    uint32_t (*fmtClassify)(uint32_t format);
    // ImgFmtGetBitCount: bits per pixel.
    uint32_t (*fmtGetBitCount)(uint32_t format);
    // ImgBltImage: converts whole images of equal dimensions, level by level.
    void (*bltImage)(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                     const uint32_t* destPitches, const void* const* srcBits, const uint32_t* srcPalette,
                     uint32_t srcFormat, const uint32_t* srcPitches, const Coord2u* dims, uint32_t levels,
                     uint32_t bltFlags, uint32_t* passes);
    // FntRampCacheAge: ages the font colour-ramp cache once a frame, or
    // empties it with flush.
    void (*fntRampCacheAge)(uint32_t flush);
};

// Installs a table (tests); null restores the default. Returns the previous.
const GrImgServices* IGrImgSetServices(const GrImgServices* services);

uint32_t IGrImgFmtClassify(uint32_t format);
uint32_t IGrImgFmtGetBitCount(uint32_t format);
void IGrImgBltImage(void* const* destBits, uint32_t destFormat, const uint32_t* destPitches, const void* const* srcBits,
                    uint32_t srcFormat, const uint32_t* srcPitches, const Coord2u* dims);
void IGrFntRampCacheAge(uint32_t flush);
