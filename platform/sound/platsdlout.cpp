// The SDL audio device that pulls the mixer.
#include <SDL.h>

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

}  // namespace

bool PlatSndOutputOpen(PlatSndMixer* mixer) {
    if (s_device)
        PlatSndOutputClose();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        // Audio brings up SDL's events, which would take SIGINT and SIGTERM
        // from the process; the sound layer leaves signals alone.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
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
