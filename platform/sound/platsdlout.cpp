// The SDL audio device that pulls the mixer.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>

#include "platform/sound/platmixer.h"

namespace {

SDL_AudioDeviceID s_device;
std::atomic<PlatSndMixer*> s_mixer{nullptr};
bool s_subsystem;

void Callback(void*, Uint8* stream, int len) {
    PlatSndMixer* mixer = s_mixer.load();
    if (!mixer) {
        SDL_memset(stream, 0, (size_t)len);
        return;
    }
    mixer->Render(reinterpret_cast<int16_t*>(stream), (uint32_t)len / 4);
}

// ALSA's library prints each failed probe on the standard error stream:
// eight lines a start on a machine without a sound card. SDL loads it at
// its audio start; loaded here first, with a handler that drops them, it
// stays loaded so that SDL's copy is this one and keeps the handler. The
// sound layer reports a device that does not open.
void PlatSndAlsaQuietError(const char*, int, const char*, int, const char*, ...) {}

void PlatSndQuietAlsa() {
    static bool s_quieted = false;
    if (s_quieted)
        return;
    s_quieted = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(PlatSndAlsaQuietError);
}

}  // namespace

bool PlatSndOutputOpen(PlatSndMixer* mixer) {
    if (s_device)
        PlatSndOutputClose();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        // Audio brings up SDL's events, which would take SIGINT and SIGTERM
        // from the process; the sound layer leaves signals alone.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
        PlatSndQuietAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        s_subsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = (int)mixer->OutRate();
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    s_mixer = mixer;
    s_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!s_device) {
        s_mixer = nullptr;
        if (s_subsystem) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            s_subsystem = false;
        }
        return false;
    }
    SDL_PauseAudioDevice(s_device, 0);
    return true;
}

void PlatSndOutputClose() {
    if (s_device) {
        SDL_CloseAudioDevice(s_device);
        s_device = 0;
    }
    s_mixer = nullptr;
    if (s_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s_subsystem = false;
    }
}

bool PlatSndOutputLost() {
    return s_device && SDL_GetAudioDeviceStatus(s_device) == SDL_AUDIO_STOPPED;
}

const char* PlatSndOutputDriver() {
    const char* name = s_device ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}
