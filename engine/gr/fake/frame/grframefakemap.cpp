// The core's calls that the map's lights, the environment's lights, cube maps and fireworks make: plain handles, so that the tests over the frame system load maps
// without the core's device and command objects.
#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexcube.h"

namespace {

struct Plain : HandleObject {};

}  // namespace

HGrLight GrLightCreate(uint32_t, const uint8_t[3], float) {
    return static_cast<HGrLight>(HandleCreate(new Plain, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr));
}
HGrLight GrLightCreateInZone(HGrLightZone, uint32_t, const uint8_t[3], float) {
    return static_cast<HGrLight>(HandleCreate(new Plain, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr));
}
HGrLightZone GrLightZoneCreate(uint32_t) {
    return static_cast<HGrLightZone>(HandleCreate(new Plain, "HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr));
}
void GrLightSetDiffuse(HGrLight, const uint8_t[3], float) {}
void GrLightSetAmbient(HGrLight, const uint8_t[3], float) {}
void GrLightSetDirection(HGrLight, const Coord3f*, uint32_t) {}
void GrLightZoneSetGlobal(HGrLightZone) {}
void GrLightZoneResetGlobal() {}
void GrLightZoneSetPartition(HGrLightZone, const float[4], uint32_t) {}
void GrLightSetPosition(HGrLight, const Coord3f*, uint32_t) {}
void GrLightSetRange(HGrLight, float, float) {}

HGrTextureCube GrTextureCubeCreate(const void* const* const* faces, uint32_t, const Coord2u*, uint32_t,
                                   uint32_t flags) {
    // A block handed over is the texture's to free.
    if (flags & GR_TEXTURE_TRANSFER_OWNERSHIP)
        MemFree(const_cast<void***>(faces));
    return static_cast<HGrTextureCube>(
        HandleCreate(new Plain, "HGrTextureCube", HandleKey("grtx"), nullptr, nullptr));
}
HGrTextureCube GrTextureCubeCreateSolid(const uint32_t&, uint32_t) {
    return static_cast<HGrTextureCube>(
        HandleCreate(new Plain, "HGrTextureCube", HandleKey("grtx"), nullptr, nullptr));
}
