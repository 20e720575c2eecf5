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
