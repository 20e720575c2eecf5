#include "engine/map/props/propsvis.h"

const uint32_t* PropsVisLevelBits(uint32_t, uint32_t) {
    return nullptr;
}

HGrTexture PropsCubeSampleTexture(const Coord3f&) {
    return nullptr;
}
