// The map sound chunk's readers over untrusted bytes, then frames at
// listeners taken from the input's last 16 bytes, with the mixers switched
// between them. Every name taken is given back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/map/mapobjects.h"
#include "engine/map/sound/mapsound.h"
#include "engine/map/sound/mapsoundint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20)
        return 0;
    static bool s_quiet = [] {
        LogSinkInstall([](int, const char16_t*) {});
        return true;
    }();
    (void)s_quiet;
    const MapParams params{0, 0, 6144, 6144, 0, {}};
    const char16_t names[] = u"wind\0birds\0WIND\0river\0";
    MapSound* sound = MapSoundImport(params, (uint32_t)size, data, names);
    if (sound) {
        float at[4] = {0, 0, 100, 100};
        if (size >= 16)
            std::memcpy(at, data + size - 16, 16);
        for (int k = 0; k < 4; ++k) {
            MapSoundUpdate(sound, {at[2 * (k & 1)], at[2 * (k & 1) + 1], 0});
            for (const MapSoundMixer* mixer : {&sound->mixerA, &sound->mixerB})
                if (mixer->entries.size() > MAP_SOUND_MIXER_SOUNDS)
                    __builtin_trap();
            MapSoundSetEnabled(sound, (uint32_t)(k != 1), 1);
        }
        MapSoundDestroy(sound);
    }
    if (MapSoundNameCount())
        __builtin_trap();
    return 0;
}
