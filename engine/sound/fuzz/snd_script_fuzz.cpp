// A sound script file as a download hands it over: its container opened,
// its code loaded, and the machine run for a bounded number of frames. The
// host plays for real what a script may play: names whose first unit is odd
// are scripts (the same code, as a script that plays itself), started as the
// sound system starts them, at the depth the machine gives them and within
// the bounds of depth and live scripts; the other sounds end at once or stay
// a while. Every live script runs each frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/sound/sndscriptint.h"

namespace {

void Quiet(int, const char16_t*) {}

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Child {
    HSndScriptContext context;
    uintptr_t id;
    bool closed;
};

HSndScriptCode s_code;
std::vector<Child> s_live;
uintptr_t s_next;

// Script sounds carry an id with bit 1 set; plain sounds are multiples of 4
// (some stay a while) or odd (end at once).
HSound Play(const char16_t* path, SndInfo* info) {
    Check(path && info);
    const uint32_t depth = SndScriptSpawnDepth();
    Check(depth >= 1 && depth <= SND_SCRIPT_MAX_DEPTH + 1);
    if (path[0] & 1) {
        if (depth > SND_SCRIPT_MAX_DEPTH || s_live.size() >= SND_SCRIPT_MAX_LIVE)
            return nullptr;
        const float origin[3] = {};
        HSndScriptContext context = SndScriptCreateContext(s_code, origin, 1.0f, 0);
        SndScriptSetDepth(context, depth);
        const uintptr_t child = ++s_next << 2 | 2;
        s_live.push_back({context, child, false});
        return (HSound)child;
    }
    ++s_next;
    return (info->flags & SND_FLAG_NO_HANDLE) ? nullptr : (HSound)(s_next << 2 | (s_next & 1));
}
Child* Find(HSound sound) {
    for (Child& child : s_live) {
        if (child.id == (uintptr_t)sound)
            return &child;
    }
    return nullptr;
}
bool IsActive(HSound sound) {
    if (((uintptr_t)sound & 3) == 2) {
        const Child* child = Find(sound);
        return child && !SndScriptHasEnded(child->context);
    }
    return ((uintptr_t)sound & 3) == 0;
}
void Stop(HSound sound, uint32_t fadeMs) {
    if (Child* child = Find(sound))
        SndScriptStop(child->context, fadeMs);
}
void Close(HSound sound) {
    if (Child* child = Find(sound))
        child->closed = true;
}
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

// Closed children go; a context closed here may close its own children.
void Collect() {
    for (size_t i = 0; i < s_live.size();) {
        if (!s_live[i].closed) {
            ++i;
            continue;
        }
        HSndScriptContext context = s_live[i].context;
        s_live.erase(s_live.begin() + (ptrdiff_t)i);
        HandleClose(context);
        i = 0;
    }
}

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
        s_code = SndScriptLoadCode(path, riff);
        const float origin[3] = {};
        HSndScriptContext root =
            SndScriptCreateContext(s_code, origin, 1.0f, size & 1 ? SND_FLAG_NO_HANDLE_MARK : 0);
        for (int frame = 0; frame < 32; ++frame) {
            const bool rootRuns = SndScriptRun(root) != 0;
            // Children started during this frame run from the next one.
            const size_t count = s_live.size();
            for (size_t i = 0; i < count && i < s_live.size(); ++i) {
                if (!s_live[i].closed && !SndScriptHasEnded(s_live[i].context))
                    SndScriptRun(s_live[i].context);
            }
            Collect();
            Check(s_live.size() <= SND_SCRIPT_MAX_LIVE);
            if (!rootRuns && s_live.empty())
                break;
        }
        SndScriptStop(root, 0);
        HandleClose(root);
        Collect();
        // What no script closed any more ends with the run.
        while (!s_live.empty()) {
            HSndScriptContext context = s_live.back().context;
            s_live.pop_back();
            SndScriptStop(context, 0);
            HandleClose(context);
            Collect();
        }
        HandleClose(s_code);
    }
    HandleClose(riff);
    return 0;
}
