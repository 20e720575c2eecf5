// The sound system beside what a user would compare it with, in one run:
// 50 world-like MP3 sounds (44.1 kHz stereo with "AMP" trims, each its own
// file) requested, loaded, decoded on the decode thread and voiced on the
// silent device, beside SDL2_mixer's Mix_LoadWAV_RW decoding the same MP3
// bytes from memory; and one SndUpdate over 256 queued sounds beside a
// plain loop that computes 256 final volumes.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os/ospath.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndsoundint.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"

namespace {

constexpr int SOUNDS = 50;
constexpr int QUEUED = 256;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Our decoder's PCM for the MP3, less the "AMP" trims of the world's file.
uint32_t SndPcmBytesOf(const std::vector<uint8_t>& mp3, uint32_t lead, uint32_t tail) {
    Mp3Startup();  // the sound system's own start finds it done
    auto mp = std::make_unique<Mp3Decoder>();
    WAVEFORMATEX wfx{};
    if (!Mp3Open(mp.get(), mp3.data(), (uint32_t)mp3.size(), &wfx))
        return 0;
    uint32_t total = 0;
    for (;;) {
        uint8_t frame[4608];
        uint8_t* at = frame;
        uint32_t room = sizeof(frame);
        if (Mp3Decode(mp.get(), &at, &room) != 1)
            break;
        total += (uint32_t)sizeof(frame) - room;
    }
    const uint32_t trims = (lead + tail) * wfx.nBlockAlign;
    return total > trims ? total - trims : 0;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// 50 copies of a world sound (one second of 44.1 kHz stereo tone, by the
// world's own writer: lame with an "AMP" header); the peer reads the same
// MP3 without the header.
struct World {
    std::string dir;
    std::vector<uint8_t> mp3;
    uint32_t pcmBytes = 0;
    std::vector<std::u16string> paths;
    World() {
        dir = "/tmp/sound_bench_" + std::to_string(getpid());
        const std::string file = dir + "/tone.mp3";
        const std::string make = "mkdir -p " + dir + " && python3 " + std::string(TQ_SOURCE_DIR) +
                                 "/tools/worldlib/sndwriter.py " + file + " tone";
        if (std::system(make.c_str()))
            return;
        const std::vector<uint8_t> withAmp = ReadAll(file);
        if (withAmp.size() <= 11 || withAmp[0] != 'A' || withAmp[1] != 'M' || withAmp[2] != 'P')
            return;
        mp3.assign(withAmp.begin() + 11, withAmp.end());
        pcmBytes = SndPcmBytesOf(mp3, U32At(withAmp, 3), U32At(withAmp, 7));
        for (int i = 0; i < SOUNDS; ++i) {
            const std::string path = dir + "/s" + std::to_string(i) + ".mp3";
            std::ofstream(path, std::ios::binary).write((const char*)withAmp.data(), (std::streamsize)withAmp.size());
            char16_t wide[MAX_PATH];
            OsPathFromNative(path.c_str(), wide, MAX_PATH);
            paths.push_back(wide);
        }
        const std::string profile = dir + "/cat.ini";
        std::ofstream out(profile, std::ios::binary);
        const std::string body = "[crowd]\r\nMinSounds=300\r\nMaxSounds=300\r\n";
        out.put((char)0xFF);
        out.put((char)0xFE);
        for (char c : body) {
            out.put(c);
            out.put(0);
        }
    }
    ~World() {
        std::string rm = "rm -rf " + dir;
        if (std::system(rm.c_str()))
            return;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void StartSound() {
    char16_t wide[MAX_PATH];
    OsPathFromNative((TheWorld().dir + "/cat.ini").c_str(), wide, MAX_PATH);
    SndLoadCategories(wide);
    SndSetDevicePreference(SND_DEVICE_MUTE);
    SndInitialize(1);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, 1.0f);
}

// Updates until every request has its master buffer in the cache; false
// when that does not come within a bound (the run reports an error).
// Finished tasks are collected at the sweep's own pace, which is not part
// of the time to a voice: only the buffers are waited for.
bool UpdateUntilCached(uint32_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SndCacheBytes() < bytes) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        SndUpdate();
        std::this_thread::yield();
    }
    return true;
}

// A dialog-type sound in a category with room for every one of them.
void PlayCrowd(const std::u16string& path) {
    SndInfo info{};
    info.flags = 4 | SND_FLAG_NO_HANDLE | SND_FLAG_CATEGORY;
    info.category = SndCategoryKey("crowd");
    SndPlayInfo(path.c_str(), &info);
}

bool UpdateUntilSwept() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SndGetStat(SND_STAT_DECODE_TASKS)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        SndUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void BM_SoundsThroughCacheAndDecodeThread(benchmark::State& state) {
    World& world = TheWorld();
    StartSound();
    // The world's files are alike: one decoded gives the size of each.
    if (world.paths.empty()) {
        state.SkipWithError("the world's sounds were not written");
        SndShutdown();
        return;
    }
    PlayCrowd(world.paths[0]);
    if (!UpdateUntilCached(1)) {
        state.SkipWithError("a sound was not decoded");
        SndShutdown();
        return;
    }
    const uint32_t each = SndCacheBytes();
    if (!each || each != world.pcmBytes) {
        state.SkipWithError("a sound decoded to the wrong length");
        SndShutdown();
        return;
    }
    SndStopAll(0);
    SndCacheFlush();
    if (!UpdateUntilSwept()) {
        state.SkipWithError("decode tasks were not collected");
        SndShutdown();
        return;
    }
    for (auto _ : state) {
        for (const std::u16string& path : world.paths)
            PlayCrowd(path);
        if (!UpdateUntilCached(each * SOUNDS)) {
            state.SkipWithError("sounds were not decoded");
            break;
        }
        state.PauseTiming();
        if (SndGetStat(SND_STAT_SOUNDS) != SOUNDS) {
            state.SkipWithError("sounds were not voiced");
            break;
        }
        SndStopAll(0);
        SndCacheFlush();
        if (!UpdateUntilSwept()) {
            state.SkipWithError("decode tasks were not collected");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["pcm_bytes_per_sound"] = (double)each;
    SndShutdown();
}

void BM_MixLoadWav(benchmark::State& state) {
    World& world = TheWorld();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        state.SkipWithError("SDL audio did not start");
        return;
    }
    if (!(Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) != 0) {
        state.SkipWithError(Mix_GetError());
        Mix_Quit();
        SDL_Quit();
        return;
    }
    // About the same frames as ours (decoders differ in what they trim).
    const uint32_t least = world.pcmBytes / 10 * 9;
    if (!least) {
        state.SkipWithError("the world's sound was not written");
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < SOUNDS; ++i) {
            Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(world.mp3.data(), (int)world.mp3.size()), 1);
            if (!chunk || chunk->alen < least) {
                state.SkipWithError(chunk ? "a short decode" : Mix_GetError());
                if (chunk)
                    Mix_FreeChunk(chunk);
                break;
            }
            bytes += chunk->alen;
            Mix_FreeChunk(chunk);
        }
    }
    state.counters["pcm_bytes_per_sound"] =
        state.iterations() ? (double)bytes / ((double)state.iterations() * SOUNDS) : 0.0;
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
}

void BM_SndUpdate256Queued(benchmark::State& state) {
    World& world = TheWorld();
    if (world.paths.empty()) {
        state.SkipWithError("the world's sounds were not written");
        return;
    }
    StartSound();
    SndInfo info{};
    info.flags = 1 | SND_FLAG_CATEGORY | SND_FLAG_LOOPING;
    info.category = SndCategoryKey("crowd");
    std::vector<HSound> sounds;
    for (int i = 0; i < QUEUED; ++i) {
        SndInfo each = info;
        sounds.push_back(SndPlayInfo(world.paths[0].c_str(), &each));
    }
    // The last of the 256 is counted only by the timed updates, so this
    // wait runs to its bound: a short run keeps the bound short.
    const auto bound = benchshort::Short() ? std::chrono::seconds(1) : std::chrono::seconds(30);
    const auto until = std::chrono::steady_clock::now() + bound;
    while ((SndGetStat(SND_STAT_SOUNDS) < QUEUED || SndGetStat(SND_STAT_DECODE_TASKS)) &&
           std::chrono::steady_clock::now() < until) {
        SndUpdate();
        std::this_thread::yield();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SndUpdate());
    state.counters["queued"] = (double)SndGetStat(SND_STAT_SOUNDS);
    for (HSound sound : sounds)
        HandleClose(sound);
    SndShutdown();
}

// What a game loop over its sounds does at the least: each one's final
// volume from its type's, offset, own and category volumes.
void BM_PlainLoop256(benchmark::State& state) {
    struct Plain {
        int32_t type, offset, own, category, final;
    };
    std::vector<Plain> sounds(QUEUED);
    for (int i = 0; i < QUEUED; ++i)
        sounds[i] = Plain{i % 5, -(i % 7) * 10, -(i % 11) * 20, -300, 0};
    const int32_t typeVolume[5] = {-193, -193, -193, -193, -193};
    for (auto _ : state) {
        for (Plain& s : sounds) {
            const int32_t v = typeVolume[s.type] + s.offset + s.own + s.category;
            s.final = v < -10000 ? -10000 : (v > 0 ? 0 : v);
        }
        benchmark::DoNotOptimize(sounds.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_SoundsThroughCacheAndDecodeThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixLoadWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SndUpdate256Queued)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop256)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("50 world sounds decoded and voiced", "BM_SoundsThroughCacheAndDecodeThread/real_time",
           "BM_MixLoadWav/real_time");
BENCH_PAIR("One update over 256 queued sounds", "BM_SndUpdate256Queued", "BM_PlainLoop256");
