// The download's conversion of a map file as it arrives: the stored map
// becomes the client's Bloated copy in stream 1 of its archive file.
#include "engine/map/map.h"
#include "engine/map/mapdata.h"

namespace {

constexpr uint32_t MAP_BLOAT_GROWTH = 256;

}  // namespace

uint32_t MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                      MsProgressCallback callback, void* userData) {
    MsProgress tracker(callback, userData);
    TArray<uint8_t> scratch(MAP_BLOAT_GROWTH);
    return MapRebloatFile(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &scratch, &tracker);
}
