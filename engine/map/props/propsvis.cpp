#include "engine/map/props/propsvis.h"

#include "engine/map/map.h"
#include "engine/map/mapvis.h"

const uint32_t* PropsVisLevelBits(uint32_t which, uint32_t level) {
    const uint32_t* end = nullptr;
    const uint32_t* bits = MapVisGetLevelData(which, level, &end);
    // Before the first rebuild the planes are not laid out yet.
    const size_t words = (size_t)(MAP_CY >> level) * MapVisLevelWords(level);
    if (!bits || (size_t)(end - bits) < words)
        return nullptr;
    return bits;
}

HGrTexture PropsCubeSampleTexture(const Coord3f& point) {
    // A cube texture stands in a model's texture slot under the same key.
    return (HGrTexture)MapGetCubeTexture(point);
}
