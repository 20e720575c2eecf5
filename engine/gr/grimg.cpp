#include "base/rtl/rtlassert.h"
#include "engine/gr/grimgint.h"

namespace {

// The font library keeps no ramps yet, so ageing them is nothing.
void RampCacheAgeNone(uint32_t) {}

// The image library fills the rest when it lands.
const GrImgServices s_default = {nullptr, nullptr, nullptr, RampCacheAgeNone};
const GrImgServices* s_services = &s_default;

const GrImgServices& Services() {
    return *s_services;
}

}  // namespace

const GrImgServices* IGrImgSetServices(const GrImgServices* services) {
    const GrImgServices* previous = s_services;
    s_services = services ? services : &s_default;
    return previous;
}

uint32_t IGrImgFmtClassify(uint32_t format) {
    ASSERTMSG(Services().fmtClassify, "image services");
    return Services().fmtClassify(format);
}

uint32_t IGrImgFmtGetBitCount(uint32_t format) {
    ASSERTMSG(Services().fmtGetBitCount, "image services");
    return Services().fmtGetBitCount(format);
}

void IGrImgBltImage(void* const* destBits, uint32_t destFormat, const uint32_t* destPitches, const void* const* srcBits,
                    uint32_t srcFormat, const uint32_t* srcPitches, const Coord2u* dims) {
    ASSERTMSG(Services().bltImage, "image services");
    Services().bltImage(destBits, nullptr, destFormat, destPitches, srcBits, nullptr, srcFormat, srcPitches, dims, 1,
                        0, nullptr);
}

void IGrFntRampCacheAge(uint32_t flush) {
    Services().fntRampCacheAge(flush);
}
