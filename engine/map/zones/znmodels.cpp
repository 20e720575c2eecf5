// Zone model info: how large a ground-cover model is and how far it is
// drawn, read once per model file from its collision data.
#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlinst.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Finds a model's radius, height and draw distance by name, and remembers the answer under a
// lower-case key. ZonesGetModelInfo asks the installed callback if there is one, and otherwise
// reads the model's collision file and passes its cylinders to ZoneModelInfoFromShapes. A failed
// lookup is remembered too, as default values, so it is not tried again until the cache is
// cleared.
constexpr float MIN_DISTANCE = 3000.0f;
constexpr float MAX_DISTANCE = 16000.0f;
constexpr uint32_t NEVER_FADE = 0x40;

std::u16string Key(const char16_t* name) {
    std::u16string key = name;
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
    return key;
}

}  // namespace

// Each cylinder takes three floats, of which the third, the bottom, is not used here. Slot 0 sets
// the draw distance and slot 1 the radius. A nonzero height from slot 1 wins in either order,
// because slot 0 fills the height only while it is zero.
ZoneModelInfo ZoneModelInfoFromShapes(const uint32_t* slots, const float* cylinders, uint32_t count,
                                      uint32_t geometryFlags) {
    ZoneModelInfo info;
    for (uint32_t i = 0; i < count; ++i) {
        float radius = cylinders[3 * i];
        float top = cylinders[3 * i + 1];
        // Sizes that are not finite or negative come from bad files.
        if (!(std::isfinite(radius) && std::isfinite(top) && radius >= 0.0f))
            continue;
        if (slots[i] == 0) {
            if (info.height == 0.0f)
                info.height = top;
            // The larger of height and diameter is scaled by about 6.79 and clamped: 600 gives
            // about 4073, 400 is raised to 3000 and 3000 is cut to 16000.
            float reach = (float)((double)(float)std::max(top, 2.0f * radius) * 5.2083335 / 0.767327);
            info.distance = std::min(std::max(MIN_DISTANCE, reach), MAX_DISTANCE);
        } else if (slots[i] == 1) {
            info.radius = radius;
            info.height = top;
        }
    }
    info.neverFade = (geometryFlags & NEVER_FADE) != 0;
    return info;
}

ZoneModelInfo ZonesGetModelInfo(Zones* zones, const char16_t* name) {
    std::u16string key = Key(name);
    auto found = zones->modelInfos.find(key);
    if (found != zones->modelInfos.end())
        return found->second;
    ZoneModelInfo info;
    if (zones->modelInfo) {
        // The callback may have written part of the info before it failed, so it is reset.
        if (!zones->modelInfo(name, &info))
            info = ZoneModelInfo{};
    } else {
        int error = 0;
        if (HFile file = ModelOpenCollision(name, &error)) {
            uint32_t geometryFlags = 0;
            std::vector<ModelCylinder> records;
            ModelFileReadShapes(file, nullptr, &geometryFlags, nullptr, &records);
            HandleClose(file);
            std::vector<uint32_t> slots;
            std::vector<float> values;
            for (const ModelCylinder& c : records) {
                slots.push_back(c.slot);
                values.insert(values.end(), {c.radius, c.top, c.bottom});
            }
            info = ZoneModelInfoFromShapes(slots.data(), values.data(), (uint32_t)slots.size(), geometryFlags);
        }
    }
    zones->modelInfos.emplace(key, info);
    return info;
}
