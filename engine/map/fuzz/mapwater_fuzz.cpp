// The Water chunk's import with its noise names, then an Environment chunk
// bound to that water and updated at points of the input's choosing, on a
// device whose capabilities and back-buffer size the input changes between
// the updates, so that the water builds, falls back and rebuilds its
// reflection target. Input: byte 0 the count of noise names (% 40), byte 1
// the Water payload size (% 8), that payload, byte n the environment's name
// bytes, u16 its payload size, the names, the payload, then 8-byte steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/map/envapi.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapwater.h"

namespace {

void Quiet(int, const char16_t*) {}

uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_OK;
}

HGrDevice Setup() {
    static HGrDevice s_device = [] {
        LogSinkInstall(Quiet);
        GrDdiSetInterfaceEntry(DDI_INTERFACE_STUB, AcceptAll);
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr);
        if (!device)
            __builtin_trap();
        DdiDeviceSetMode(IGrDeviceFromHandle(device)->m_id, GR_MODE_WINDOWED, 0);
        // The device holds what the reflection targets made resident.
        std::atexit([] { HandleClose(s_device); });
        return device;
    }();
    return s_device;
}

constexpr MathRect MAP_RECT = {-8192.0f, -8192.0f, 8192.0f, 8192.0f};
constexpr uint32_t CAPS[4] = {0, WATER_CAP_MULTITEXTURE,
                              WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS,
                              WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS |
                                  WATER_CAP_PIXEL_PROGRAMS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    HGrDevice device = Setup();
    const uint32_t mode = GrDeviceGetMode(device);
    size_t at = 0;
    const uint32_t noiseCount = data[at++] % 40;
    const size_t waterBytes = data[at++] % 8;
    std::u16string noise;
    for (uint32_t i = 0; i < noiseCount; ++i)
        noise += u"n" + std::u16string(1, (char16_t)(u'a' + i % 26)) + std::u16string(1, u'\0');
    noise += u'\0';
    const size_t takeWater = waterBytes < size - at ? waterBytes : size - at;
    std::vector<uint8_t> waterPayload(data + at, data + at + takeWater);
    at += takeWater;
    Water* water = WaterImport((uint32_t)waterPayload.size(), waterPayload.empty() ? nullptr : waterPayload.data(),
                               noise.c_str());

    if (at + 3 > size) {
        WaterDestroy(water);
        return 0;
    }
    const size_t nameBytes = data[at];
    const size_t payloadBytes = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
    at += 3;
    std::vector<char16_t> names;
    // Plain letters: no archive is open and a path could name a device.
    for (size_t i = 0; i + 1 < nameBytes && at + 1 < size; i += 2, at += 2) {
        const uint32_t unit = data[at] | data[at + 1] << 8;
        names.push_back(unit ? (char16_t)(u'a' + unit % 26) : u'\0');
    }
    names.push_back(0);
    names.push_back(0);
    const size_t take = payloadBytes < size - at ? payloadBytes : size - at;
    std::vector<uint8_t> payload(data + at, data + at + take);
    at += take;
    Environment* env = EnvImport(MAP_RECT, (uint32_t)payload.size(), payload.data(), names.data(), water);
    if (env) {
        while (at + 8 <= size) {
            uint32_t a, b;
            memcpy(&a, data + at, 4);
            memcpy(&b, data + at + 4, 4);
            at += 8;
            GrDeviceSetModeMetric(device, mode, GR_METRIC_DEVICE_CAPS, CAPS[a & 3]);
            GrDeviceSetModeMetric(device, mode, GR_METRIC_WIDTH, (b & 0x7FF) + 1);
            GrDeviceSetModeMetric(device, mode, GR_METRIC_HEIGHT, (b >> 11 & 0x7FF) + 1);
            GrDeviceSetModeMetric(device, mode, GR_METRIC_VIDMEM, (a & 4) ? WATER_HIGH_QUALITY_MEMORY : 0);
            if (a & 8)
                EnvFade(env, a >> 8 & 0xFF, b >> 24, 0.0f);
            if ((a & 0x30) == 0x30)
                WaterSetTexture1(water, (a & 0x40) ? u"pattern" : u"");
            const Coord3f focus{(float)(int16_t)(a >> 16) / 4.0f, (float)(int16_t)b / 4.0f, 0.0f};
            EnvUpdate(env, water, (float)(a >> 24) / 64.0f, focus, Coord3f{0, 1, 0});
            std::vector<HGrModel> models;
            EnvRender(env, focus, &models);
            WaterRender(water, &models);
            (void)WaterGetLevel(water);
        }
        EnvDestroy(env);
    }
    WaterDestroy(water);
    return 0;
}
