// Creating the water from the map's Water chunk, and destroying it.
#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/map/mapdepnames.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapwater.h"

namespace {

// Builds a Water from the bytes of its chunk and the list of its texture names, and later closes
// its handles. Import stores only settings and names and opens no graphics object. Input that
// cannot be used leaves the defaults standing, so the caller gets an object either way and must
// pass it to WaterDestroy.
constexpr uint32_t WATER_CHUNK_VERSION = 1;

}  // namespace

Water* WaterCreate() {
    return new Water();
}

Water* WaterImport(uint32_t bytes, const void* data, const char16_t* deps) {
    Water* water = new Water();
    if (!bytes || !data) {
        // With no chunk at all the quality is 1, while a chunk that is cut short or has another
        // version keeps the default 0.
        water->reflectQuality = 1;
    } else {
        ByteReader r(data, bytes);
        const uint32_t version = r.U32();
        const uint8_t quality = r.U8();
        if (!r.Failed() && version == WATER_CHUNK_VERSION)
            water->reflectQuality = quality ? 1 : 0;
    }
    const std::vector<const char16_t*> names = MapDepNames(deps);
    // All or nothing: the first 32 names must be present and non-empty, and names past them are
    // ignored.
    bool whole = names.size() >= WATER_NOISE_FRAMES;
    for (size_t i = 0; whole && i < WATER_NOISE_FRAMES; ++i)
        whole = names[i] && names[i][0];
    if (whole) {
        for (size_t i = 0; i < WATER_NOISE_FRAMES; ++i)
            water->noiseNames.emplace_back(names[i]);
    } else if (!names.empty()) {
        // Noise frames that would run out part of the way through the loop
        // give way to the solid ones.
        LogMsg(LOG_ERROR, "Water: %u noise texture names, %u needed; the noise is solid", (unsigned)names.size(),
               WATER_NOISE_FRAMES);
    }
    return water;
}

void WaterDestroy(Water* water) {
    if (!water)
        return;
    HandleCloseSafe(water->model);
    for (HGrMaterial& m : water->material)
        HandleCloseSafe(m);
    // The list holds copies of the handles, so the members keep their old values until the delete
    // below.
    for (HGrTexture t : {water->textureColor, water->textureFresnel, water->texturePattern, water->texturePerturbation,
                         water->reflection, water->textureSpecular})
        HandleCloseSafe(t);
    for (HGrTexture t : water->textureNoise)
        HandleCloseSafe(t);
    for (uint32_t i = 0; i < 2; ++i) {
        HandleCloseSafe(water->vertexPrograms[i]);
        HandleCloseSafe(water->pixelPrograms[i]);
    }
    delete water;
}
