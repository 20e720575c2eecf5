// The category and reverb files as a download hands them over, then a few
// updates of the sound system over them. Input: a
// 16-bit little-endian length, that many bytes of category file, the rest
// the reverb file; the last bytes also steer the updates and the blend.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/rtl/log.h"
#include "engine/sound/sndcat.h"
#include "engine/sound/sndint.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

uint32_t s_now = 1000;
uint32_t Clock() {
    return s_now;
}

std::u16string Write(const char* name, const uint8_t* data, size_t size) {
    std::string path = std::string("/tmp/") + name + std::to_string(getpid());
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    return std::u16string(path.begin(), path.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setUp = [] {
        LogSinkInstall(Quiet);
        SndSetClock(Clock);
        return true;
    }();
    (void)s_setUp;
    if (size < 2)
        return 0;
    size_t split = (size_t)(data[0] | data[1] << 8);
    if (split > size - 2)
        split = size - 2;
    std::u16string categories = Write("sndcat", data + 2, split);
    std::u16string reverb = Write("sndeax", data + 2 + split, size - 2 - split);
    SndLoadCategories(categories.c_str());
    SndLoadEax(reverb.c_str());
    SndSetDevicePreference(SND_DEVICE_NONE);
    SndInitialize(1);
    SndSetEax(true);

    const size_t n = size < 16 ? size : 16;
    const uint8_t* steer = data + size - n;
    for (size_t i = 0; i < 8; ++i) {
        s_now += steer[i % n] * 7u;
        s_sndPrioritySounds = steer[(i + 3) % n] % 64;
        SndUpdate();
        SndEnvSound env[5];
        for (size_t e = 0; e < 5; ++e)
            env[e] = {(uint32_t)steer[(e + i) % n] % 8, -(int32_t)(steer[e % 2] * 40)};
        SndReverbBlend(env, 1 + (uint32_t)(steer[0] % 5));
        const SndReverb* r = SndReverbCurrent();
        CHECK(r->room >= -10000 && r->room <= 0);
        CHECK(r->decayTime >= 0.1f && r->decayTime <= 20.1f);
    }
    CSndCategory* c = SndCategoryLookup(SND_CATEGORY_DEFAULT);
    CHECK(c != nullptr);
    CHECK(c->SoundType() >= 0 && c->SoundType() < (int32_t)SND_NUM_TYPES);
    CHECK(c->ThreeDMode() >= 0 && c->ThreeDMode() <= 2);
    SndShutdown();
    s_sndPrioritySounds = 0;
    return 0;
}
