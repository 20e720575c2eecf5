/*
 * Counts tile builds and answers each as last told: the input with a byte ramp after it, or one
 * stray byte and 0.
 */
#include "engine/map/fake/mapbloatfake.h"

#include <atomic>

namespace {

std::atomic<uint32_t> s_tiles;
std::atomic<bool> s_tileSucceed{true};

}  // namespace

uint32_t MapBuildTerrainTextureFile(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ++s_tiles;
    if (!s_tileSucceed) {
        output->Add(0xEE);
        return 0;
    }
    output->Append(static_cast<const uint8_t*>(data), bytes);
    // The ramp is 0, 7, 14 and so on; the cast wraps 441 to 185.
    for (uint32_t i = 0; i < MAP_FAKE_TILE_BYTES; ++i)
        output->Add((uint8_t)(i * 7));
    return 1;
}

void MapTileFakeSet(bool succeed) {
    s_tileSucceed = succeed;
}

uint32_t MapTileFakeCalls() {
    return s_tiles;
}

void MapTileFakeReset() {
    s_tiles = 0;
    s_tileSucceed = true;
}
