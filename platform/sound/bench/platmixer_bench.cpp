// One second of output from 64 voices that all need resampling: the mixer
// against SDL_MixAudioFormat fed by libsamplerate's linear converter, each
// voice at its own rate and gain.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <vector>

#include "platform/sound/platmixer.h"
#include "tests/bench/benchpair.h"

namespace {

// Each source gets its own pitch and rate, so no two voices share a resampling step.
constexpr int VOICES = 64;
constexpr uint32_t OUT_FRAMES = 44100;

// Rates run from 11025 Hz for voice 0 to 31878 Hz for voice 63 (11025 + 63 * 331), all below the
// 44100 Hz output, so every voice is upsampled.
uint32_t RateOf(int v) {
    return 11025 + (uint32_t)v * 331;
}

std::vector<int16_t> Tone(uint32_t rate, uint32_t frames, int v) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = (int16_t)(3000 * std::sin(2 * M_PI * (200 + 10 * v) * i / rate));
    return s;
}

void BM_MixerVoices(benchmark::State& state) {
    PlatSndMixer mixer;
    std::vector<std::shared_ptr<PlatSndVoice>> voices;
    for (int v = 0; v < VOICES; ++v) {
        uint32_t rate = RateOf(v);
        auto samples = mixer.CreateSamples(1, rate);
        std::vector<int16_t> tone = Tone(rate, rate, v);
        // The length is in bytes: a mono 16-bit frame takes two, and rate frames make one second
        // of sound.
        mixer.Write(samples.get(), 0, tone.data(), rate * 2);
        auto voice = mixer.CreateVoice(samples);
        voice->rate = rate;
        voice->gainLeft = 0.5f;
        voice->gainRight = 0.25f;
        voices.push_back(voice);
    }
    std::vector<int16_t> out(OUT_FRAMES * 2);
    for (auto _ : state) {
        // A voice may have run to its end in the previous iteration; rewinding and restarting it
        // gives each iteration the same second to mix.
        for (auto& v : voices) {
            v->position = 0;
            v->playing = true;
        }
        // Rendering goes in blocks of 1024 frames. 44100 is 43 blocks and 68 frames over, so the
        // last call is cut to 68; the offset is doubled because the output is interleaved stereo.
        for (uint32_t at = 0; at < OUT_FRAMES; at += 1024)
            mixer.Render(out.data() + at * 2, std::min<uint32_t>(1024, OUT_FRAMES - at));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixerVoices)->Unit(benchmark::kMillisecond);

void BM_SdlMixSamplerate(benchmark::State& state) {
    // libsamplerate takes float input, so the sources are converted once here, outside the timed
    // loop.
    std::vector<std::vector<float>> sources;
    for (int v = 0; v < VOICES; ++v) {
        std::vector<int16_t> tone = Tone(RateOf(v), RateOf(v), v);
        std::vector<float> f(tone.size());
        src_short_to_float_array(tone.data(), f.data(), (int)tone.size());
        sources.push_back(f);
    }
    std::vector<float> converted(OUT_FRAMES + 64);
    std::vector<int16_t> mono(OUT_FRAMES), stereo(OUT_FRAMES * 2), out(OUT_FRAMES * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        for (int v = 0; v < VOICES; ++v) {
            SRC_DATA data{};
            data.data_in = sources[(size_t)v].data();
            data.input_frames = (long)sources[(size_t)v].size();
            data.data_out = converted.data();
            data.output_frames = OUT_FRAMES;
            // The ratio is output rate over input rate: voice 0 gives 44100 / 11025 = 4.
            data.src_ratio = 44100.0 / RateOf(v);
            data.end_of_input = 1;
            src_simple(&data, SRC_LINEAR, 1);
            src_float_to_short_array(converted.data(), mono.data(), OUT_FRAMES);
            // The mix call needs source and destination in the same layout, so the mono result is
            // doubled into both channels first.
            for (uint32_t i = 0; i < OUT_FRAMES; ++i) {
                stereo[i * 2] = mono[i];
                stereo[i * 2 + 1] = mono[i];
            }
            // The length is in bytes, four per stereo frame; half of the maximum volume is a gain
            // of 0.5.
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(stereo.data()),
                               AUDIO_S16LSB, OUT_FRAMES * 4, SDL_MIX_MAXVOLUME / 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SdlMixSamplerate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_PAIR("64 resampled voices, one second", "BM_MixerVoices", "BM_SdlMixSamplerate", 1.0);
