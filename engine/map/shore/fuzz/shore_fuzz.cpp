// The shore chunk's readers over untrusted bytes: the first byte picks the
// map's size in cells (1 to 16 a side); the chunk follows. A shore that
// reads is walked by eyes taken from the input's last 24 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/fuzz/mapobjfuzz.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shore.h"
#include "engine/map/shore/shoreint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1u << 20)
        return 0;
    MapObjFuzzSetup();
    const float side = 3072.0f * (float)(1 + (data[0] & 15));
    const MapParams params{-side / 2, -side / 2, side / 2, side / 2, 0, {}};
    const char16_t names[] = u"foam.dds\0b\0";
    Shore* shore = ShoreImport(params, (uint32_t)(size - 1), data + 1, names);
    if (!shore)
        return 0;
    MapVisFillLevels();
    float eyes[6] = {0, 0, 0, 1e9f, -1e9f, 0};
    if (size >= 25)
        std::memcpy(eyes, data + size - 24, 24);
    const uint8_t diffuse[4] = {200, 100, 50, 0}, ambient[4] = {10, 20, 30, 0};
    std::vector<HGrModel> models;
    for (int k = 0; k < 2; ++k) {
        ShoreUpdate(shore, 0.25f, eyes[2], {eyes[3 * k], eyes[3 * k + 1], eyes[2]});
        ShoreSetLight(shore, {0, 0, 1}, diffuse, 1.0f, ambient, 0.5f);
        ShoreRender(shore, &models);
        for (const auto& [key, cell] : shore->cells) {
            const ShoreRect& w = shore->window;
            if (key.first < w.x0 || key.first >= w.x1 || key.second < w.y0 || key.second >= w.y1)
                __builtin_trap();
            (void)cell;
        }
    }
    ShoreDestroy(shore);
    return 0;
}
