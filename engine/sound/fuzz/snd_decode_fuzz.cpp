// MP3 content, with or without an "AMP" header, through the decode thread's
// tasks on the silent device: a whole decode, and a stream (looping when
// the first byte is odd) refilled as play moves on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/log.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndtypes.h"

namespace {

void Quiet(int, const char16_t*) {}

uint32_t s_now = 1000;
uint32_t Clock() {
    return s_now;
}

void RunToEnd(HDecodeTask task, bool stream) {
    DeviceBuffer buffer = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX wfx{};
    int passes = 0;
    while (task && !SndDecodePoll(&task, &buffer, &bytes, &wfx) && passes++ < 100000)
        SndDecodeRunActive();
    if (buffer && stream) {
        SndInfo info{};
        info.flags = SND_FLAG_STREAMING;
        SndGetDevice()->Play(&info, &wfx, buffer);
        for (int i = 0; i < 6; ++i) {
            s_now += 166;
            SndUpdate();
            SndDecodeRunActive();
        }
    }
    if (buffer)
        SndGetDevice()->Release(buffer);
    SndDecodeClose(&task);
    SndDecodeRunActive();
    s_now += SND_SWEEP_MS;
    SndDecodeSweep(s_now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setUp = [] {
        LogSinkInstall(Quiet);
        SndSetClock(Clock);
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInitialize(1);
        SndDecodeStopThread();
        return true;
    }();
    (void)s_setUp;
    if (size > 1 << 18)
        return 0;
    // The content lives apart from the fuzzer's buffer, as a file's does.
    const std::vector<uint8_t> content(data, data + size);
    const uint8_t* bytes = content.empty() ? (const uint8_t*)"" : content.data();
    RunToEnd(SndDecodeCreateTask(bytes, (uint32_t)size, 0, nullptr), false);
    const uint32_t loop = size && (data[0] & 1) ? SND_FLAG_LOOPING : 0;
    RunToEnd(SndDecodeCreateTask(bytes, (uint32_t)size, SND_FLAG_STREAMING | loop, nullptr), true);
    if (SndDecodeAllTaskCount())
        __builtin_trap();
    return 0;
}
