#include "engine/map/fake/mapbloatfake.h"

#include <atomic>

#include "base/rtl/prop.h"

namespace {

std::atomic<bool> s_succeed{true};
std::atomic<uint32_t> s_calls;
std::atomic<uint32_t> s_outside;
std::atomic<uint32_t> s_tiles;
std::atomic<bool> s_tileSucceed{true};

}  // namespace

uint32_t MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t, uint32_t, uint32_t) {
    (void)fileId;
    (void)bytes;
    (void)data;
    ++s_calls;
    if (PropIsDefault() || !PropIsInteractive())
        ++s_outside;
    return s_succeed ? 1 : 0;
}

uint32_t MapBuildTerrainTextureFile(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ++s_tiles;
    if (!s_tileSucceed) {
        output->Add(0xEE);
        return 0;
    }
    output->Append(static_cast<const uint8_t*>(data), bytes);
    for (uint32_t i = 0; i < MAP_FAKE_TILE_BYTES; ++i)
        output->Add((uint8_t)(i * 7));
    return 1;
}

void MapBloatFakeSet(bool succeed) {
    s_succeed = succeed;
}

void MapTileFakeSet(bool succeed) {
    s_tileSucceed = succeed;
}

uint32_t MapBloatFakeCalls() {
    return s_calls;
}

uint32_t MapBloatFakeCallsOutsideInteractive() {
    return s_outside;
}

uint32_t MapTileFakeCalls() {
    return s_tiles;
}

void MapBloatFakeReset() {
    s_succeed = true;
    s_calls = 0;
    s_outside = 0;
    s_tiles = 0;
    s_tileSucceed = true;
}
