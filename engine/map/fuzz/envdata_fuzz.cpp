// The Environment chunk's import, then fades between random tags, the
// weights at points of the input's choosing (NaN included) and, bound to a
// device that takes every record, the blend at those points as the map's
// update runs it, with the cloud layers' alpha built over a flat terrain
// and the sky and clouds rendered from the points. The first byte splits the
// input: that many bytes of file-name text, the payload, then the fades and
// points.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/map/envapi.h"
#include "engine/map/envnames.h"
#include "engine/map/mapobjects.h"

namespace {

void Quiet(int, const char16_t*) {}

uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_OK;
}

HGrDevice s_device = nullptr;

// The haze goes to the current device.
void Setup() {
    static bool s_done = [] {
        LogSinkInstall(Quiet);
        GrDdiSetInterfaceEntry(DDI_INTERFACE_STUB, AcceptAll);
        s_device = GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr);
        if (!s_device)
            __builtin_trap();
        DdiDeviceSetMode(IGrDeviceFromHandle(s_device)->m_id, GR_MODE_WINDOWED, 0);
        return true;
    }();
    (void)s_done;
}

// The sky's paths: fixed function, its material files, its programs, and
// the water's multitexturing alone.
constexpr uint32_t CAPS[4] = {0, 0x808000, 0x808200, 0x80000};

constexpr MathRect MAP_RECT = {-8192.0f, -8192.0f, 8192.0f, 8192.0f};

// One chunk of ground: the cloud alpha of each altitude stays small.
const TerrainInstance* Ground() {
    static TerrainInstance* s_terrain = TerrainCreate(MapParams{-1536.0f, -1536.0f, 1536.0f, 1536.0f, 0, {}}, 0);
    return s_terrain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    Setup();
    GrDeviceSetModeMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, CAPS[data[0] >> 6 & 3]);
    const size_t nameBytes = data[0];
    const size_t payloadBytes = (size_t)data[1] | (size_t)data[2] << 8;
    size_t at = 3;
    // Names: 16-bit units, each list well terminated as the loader makes it.
    std::vector<char16_t> names;
    // Plain letters: an archive's two-character names want the archive that
    // the game always has open and this target does not, and a path could
    // name a device that never ends.
    for (size_t i = 0; i + 1 < nameBytes && at + 1 < size; i += 2, at += 2) {
        const uint32_t unit = data[at] | data[at + 1] << 8;
        names.push_back(unit ? (char16_t)(u'a' + unit % 26) : u'\0');
    }
    names.push_back(0);
    names.push_back(0);
    const size_t take = payloadBytes < size - at ? payloadBytes : size - at;
    std::vector<uint8_t> payload(data + at, data + at + take);
    at += take;
    Environment* env =
        EnvImport(MAP_RECT, (uint32_t)payload.size(), payload.data(), names.data(), nullptr, Ground());
    if (!env)
        return 0;
    while (at + 8 <= size) {
        uint32_t a, b;
        memcpy(&a, data + at, 4);
        memcpy(&b, data + at + 4, 4);
        at += 8;
        EnvFade(env, a & 0x1FFFF, b & 0x1FFFF, 0.0f);
        Coord2f p{(float)(int32_t)a, (float)(int32_t)b};
        if ((a & 7) == 7)
            p.x = __builtin_nanf("");
        for (Env* local : env->envArray) {
            float w = 0;
            EnvWeightAt(local, p, &w);
        }
        // Points spread over the map, with a step that may be long.
        const Coord3f focus{p.x / 262144.0f, p.y / 262144.0f, 0.0f};
        EnvUpdate(env, nullptr, (float)(a >> 24) / 64.0f, focus, Coord3f{0, 1, 0});
        std::vector<HGrModel> models;
        EnvRender(env, Coord3f{focus.x, focus.y, (float)(int32_t)b / 65536.0f}, &models);
    }
    EnvDestroy(env);
    return 0;
}
