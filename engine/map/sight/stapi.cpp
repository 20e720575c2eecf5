#include "base/rtl/rtlassert.h"
#include "engine/map/sight/sightint.h"

SightInstance* SightCreate(const MathRect& rect1, const MathRect& rect2) {
    auto* sight = new SightInstance();
    sight->data = new SightData();
    sight->data->m_rect1 = rect1;
    sight->data->m_rect2 = rect2;
    return sight;
}

void SightDestroy(SightInstance* sight) {
    if (!sight)
        return;
    delete sight->data;
    delete sight;
}

uint32_t SightBloat(MapBloatState*, uint32_t, uint32_t stripDataLength, const void* stripData, Props*, Zones*,
                    MsProgress*, TArray<uint8_t>* buffer) {
    ASSERTMSG(stripData || !stripDataLength, "stripData || !stripDataLength");
    ASSERTMSG(buffer, "buffer");
    if (stripDataLength)
        buffer->Append((const uint8_t*)stripData, stripDataLength);
    return 1;
}

void SightSetPlacementState(SightInstance* sight, uint32_t key, uint32_t value) {
    ASSERTMSG(sight, "sight");
    const SightKeyEntry* entry = HashTableFindUint32(&sight->data->m_keys, key);
    if (entry)
        sight->states[entry->placement] = value;
}

uint32_t SightGetPlacementCount(const SightInstance* sight) {
    return sight->data->m_placements.Count();
}

uint32_t SightGetPlacementState(const SightInstance* sight, uint32_t placement) {
    return placement < sight->states.Count() ? sight->states[placement] : 0;
}
