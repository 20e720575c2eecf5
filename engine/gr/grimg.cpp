/*
 * Forwards the device's calls for pixel format queries, image conversion and font colour ageing
 * through a table of function pointers. The default table wraps the image library and the font
 * colour cache, and IGrImgSetServices swaps in another one for every later call. The table is held
 * by pointer and not copied, so an installed table must outlive its use.
 */
#include "engine/gr/grimgint.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

uint32_t FmtClassify(uint32_t format) {
    return ImgFmtClassify(format);
}

uint32_t FmtGetBitCount(uint32_t format) {
    return ImgFmtGetBitCount(format);
}

void BltImage(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const uint32_t* destPitches,
              const void* const* srcBits, const uint32_t* srcPalette, uint32_t srcFormat, const uint32_t* srcPitches,
              const Coord2u* dims, uint32_t levels, uint32_t bltFlags, uint32_t* passes) {
    ImgBltImage((uint8_t* const*)destBits, destPalette, destFormat, destPitches, (uint8_t* const*)srcBits, srcPalette,
                srcFormat, srcPitches, *dims, levels, bltFlags, passes);
}

void RampCacheAge(uint32_t flush) {
    FontColorPurge(flush);
}

const GrImgServices s_default = {FmtClassify, FmtGetBitCount, BltImage, RampCacheAge};
const GrImgServices* s_services = &s_default;

const GrImgServices& Services() {
    return *s_services;
}

}  // namespace

const GrImgServices* IGrImgSetServices(const GrImgServices* services) {
    const GrImgServices* previous = s_services;
    // s_services is never null, so the wrappers call through it without a check.
    s_services = services ? services : &s_default;
    return previous;
}

uint32_t IGrImgFmtClassify(uint32_t format) {
    return Services().fmtClassify(format);
}

uint32_t IGrImgFmtGetBitCount(uint32_t format) {
    return Services().fmtGetBitCount(format);
}

// Converts a single level with no palettes and no blit flags, so paletted formats have no colours
// to look up here.
void IGrImgBltImage(void* const* destBits, uint32_t destFormat, const uint32_t* destPitches, const void* const* srcBits,
                    uint32_t srcFormat, const uint32_t* srcPitches, const Coord2u* dims) {
    Services().bltImage(destBits, nullptr, destFormat, destPitches, srcBits, nullptr, srcFormat, srcPitches, dims, 1,
                        0, nullptr);
}

void IGrFntRampCacheAge(uint32_t flush) {
    Services().fntRampCacheAge(flush);
}
