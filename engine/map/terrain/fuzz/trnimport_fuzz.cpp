// Bloated terrain chunks of any bytes; the first byte picks the load flags,
// the rest is the chunk. Dependencies: a shiny texture and two tile names.
#include <cstddef>
#include <cstdint>

#include "engine/map/terrain/trn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0xFFFFFFFFu)
        return 0;
    static const char16_t deps[] = u"shine\0grass\0rock\0";
    static const TrnProgress progress = {[](void*, float) {}, [](void*) {}, nullptr};
    uint32_t flags = data[0] & (TRN_LOAD_FLOOR | TRN_LOAD_SHINY_TEXTURE | TRN_LOAD_DISPLAY_MODE1);
    TerrainInstance* terrain =
        TrnImport({0, 0, 96 * 64, 96 * 32}, flags, (uint32_t)(size - 1), data + 1, deps, &progress);
    if (!terrain)
        return 0;
    // What was read answers the look-ups without reading past its tables.
    uint32_t count = 0;
    TrnMapGetSurfaceClassTable(terrain, &count);
    for (uint32_t r = 0; r < terrain->dims.y; r += 7)
        for (uint32_t c = 0; c < terrain->dims.x; c += 5)
            TrnMapGetSurfaceClass(terrain, {c, r});
    float altitude;
    Coord3f normal;
    TrnQueryAltitude(terrain, {100.0f, 100.0f, 50.0f}, &altitude, &normal);
    // The map rectangle's far corner: the cells there must be held too.
    TrnQueryAltitude(terrain, {96.0f * 64 - 1.0f, 1.0f, 50.0f}, &altitude, &normal);
    uint8_t image[TRN_SHADOW_IMAGE_BYTES];
    TrnMapDecodeShadow(&terrain->mapMgr.shadows, {0, 0}, image);
    TrnDestroy(terrain);
    return 0;
}
