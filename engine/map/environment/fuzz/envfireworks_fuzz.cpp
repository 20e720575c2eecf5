// Fireworks on a map's environment driven by the input: a selector byte per
// step (modulo 4): 0 starts a show (a type byte, then six names, each a
// length byte and that many 16-bit units; length 255 passes none), 1 stops
// it, 2 runs the environment for a byte's worth of hundredths of a second,
// 3 draws. Every name and emitter is given back at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/map/envapi.h"
#include "engine/map/envlater.h"
#include "engine/map/envnames.h"
#include "engine/map/environment/envfireworks.h"
#include "engine/map/fuzz/mapobjfuzz.h"
#include "tests/support/testarchive.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    MapObjFuzzSetup();
    static PropContext* s_context = [] {
        static FileArchiveApi s_api = TestArchiveApi();
        FileSetArchiveApi(&s_api);
        ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        return context;
    }();
    (void)s_context;
    const uint32_t names = EnvNamePoolCount();
    Environment* env = EnvCreate({0, 0, 6144, 6144});
    Input in{data, size};
    std::vector<HGrModel> models;
    for (int steps = 0; in.More() && steps < 64; ++steps) {
        switch (in.Byte() % 4) {
            case 0: {
                const uint32_t type = in.Byte();
                std::u16string text[6];
                const char16_t* given[6];
                for (int i = 0; i < 6; ++i) {
                    const uint8_t length = in.Byte();
                    for (uint32_t k = 0; k < length && length != 255; ++k) {
                        const char16_t unit = (char16_t)(in.Byte() | in.Byte() << 8);
                        if (unit)
                            text[i].push_back(unit);
                    }
                    given[i] = length == 255 ? nullptr : text[i].c_str();
                }
                EnvFireworksStart(env, given[0], given[1], given[2], given[3], given[4], given[5], type);
                break;
            }
            case 1:
                EnvFireworksStop(env);
                break;
            case 2:
                EnvUpdate(env, nullptr, (float)in.Byte() / 100.0f, {0, 0, 0}, {0, 1, 0});
                break;
            default:
                models.clear();
                EnvRender(env, {0, 0, 0}, &models);
                break;
        }
    }
    EnvDestroy(env);
    EnvShowReset();
    if (EnvNamePoolCount() != names || EnvFireworksLiveEmitters())
        __builtin_trap();
    return 0;
}
