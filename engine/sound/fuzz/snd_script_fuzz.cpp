// A sound script file as a download hands it over: its container opened,
// its code loaded, and the machine run for a bounded number of runs, with
// the sounds it plays ending at once.
#include <cstddef>
#include <cstdint>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/sound/sndscriptint.h"

namespace {

void Quiet(int, const char16_t*) {}

uintptr_t s_next;
HSound Play(const char16_t* path, SndInfo* info) {
    if (!path || !info)
        __builtin_trap();
    return (info->flags & SND_FLAG_NO_HANDLE) ? nullptr : (HSound)++s_next;
}
bool IsActive(HSound sound) {
    return ((uintptr_t)sound & 3) == 0;  // some stay a while
}
void Stop(HSound, uint32_t) {}
void Close(HSound) {}
bool SetPosition(HSound, const float*) {
    return true;
}
void SetVolume(HSound, float) {}
float GetLevel(HSound) {
    return 0.0f;
}
HMusic Music(const char16_t*, const SndInfo*, const TSndEnvelope<int32_t>*) {
    return nullptr;
}
const SndScriptHost HOST = {Play, IsActive, Stop, Close, SetPosition, SetVolume, GetLevel, Music};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setUp = [] {
        LogSinkInstall(Quiet);
        SndScriptSetHost(&HOST);
        SndScriptSeed(7);
        return true;
    }();
    (void)s_setUp;
    if (size > 1 << 20 || RiffGetType((uint32_t)size, data) != SND_SCRIPT_CONTAINER_TYPE)
        return 0;
    HRiff riff = RiffOpenMemory(0, (uint32_t)size, data);
    if (!riff)
        return 0;
    // From the archive and from a folder: names stand alone or join it.
    char16_t id[4] = {};
    FileIdToName(96693, id);
    const char16_t* paths[] = {id, u"C:\\Sounds\\script.snd"};
    for (const char16_t* path : paths) {
        HSndScriptCode code = SndScriptLoadCode(path, riff);
        const float origin[3] = {};
        HSndScriptContext context = SndScriptCreateContext(code, origin, 1.0f, size & 1 ? SND_FLAG_NO_HANDLE_MARK : 0);
        for (int run = 0; run < 32 && SndScriptRun(context); ++run) {
        }
        SndScriptStop(context, 0);
        HandleClose(context);
        HandleClose(code);
    }
    HandleClose(riff);
    return 0;
}
