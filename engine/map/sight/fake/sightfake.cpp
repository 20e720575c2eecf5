#include "engine/map/sight/fake/sightfake.h"

#include <cstring>

#include "base/rtl/rtlassert.h"

struct Sight {
    uint32_t guid[4];
};

namespace {

SightFakeRecord s_record;

}  // namespace

Sight* SightCreate(const uint32_t guid[4], const MapParams&) {
    auto* sight = new Sight();
    for (int i = 0; i < 4; ++i)
        sight->guid[i] = guid[i];
    return sight;
}

Sight* SightImport(const uint32_t guid[4], const MapParams& params, uint32_t bytes, const void* data) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    return SightCreate(guid, params);
}

uint32_t SightBloat(MapBloatState*, uint32_t, uint32_t bytes, const void* data, Props*, Zones*, MsProgress*,
                    TArray<uint8_t>* output) {
    ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(output, "buffer");
    if (bytes)
        output->Append((const uint8_t*)data, bytes);
    return 1;
}

void SightDestroy(Sight* sight) {
    delete sight;
}

uint32_t SightQueryLine(const Sight* sight, const Coord3f& from, const Coord3f& to, uint32_t flags,
                        float* fraction, float radius) {
    ASSERTMSG(sight, "sight");
    ++s_record.queries;
    s_record.lastFlags = flags ? flags : SIGHT_DEFAULT_FLAGS;
    s_record.lastRadius = radius;
    s_record.lastFrom = from;
    s_record.lastTo = to;
    if (!(s_record.blockAt < 1.0f))
        return 0;
    *fraction = s_record.blockAt;
    return 1;
}

void SightSetValue(Sight* sight, uint32_t key, uint32_t value) {
    ASSERTMSG(sight, "sight");
    const auto found = s_record.values.find(key);
    if (found != s_record.values.end())
        found->second = value;
}

SightFakeRecord& SightFakeGet() {
    return s_record;
}

void SightFakeReset() {
    s_record = SightFakeRecord();
}
