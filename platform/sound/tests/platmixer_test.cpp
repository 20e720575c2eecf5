/*
 * Checks the mixer without an audio device, by calling its Render directly and comparing the
 * output with the source, a Python model or another resampler. The usual path is to create
 * samples, write them, create a voice, set it playing and render in blocks through the local
 * Render helper. Unity gain, starts and stops must match exactly, the model to within one sample
 * step, and the resampler by signal-to-noise ratio.
 */
#include <gtest/gtest.h>
#include <samplerate.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/sound/platmixer.h"

namespace {

// Runs the mixing model as a separate process, with source samples on its input and stereo samples
// on its output. The process id and a call count keep file names apart when several test processes
// share the directory.
std::vector<int16_t> Model(const std::vector<int16_t>& src, int channels, uint32_t rate, float gl, float gr, bool loop,
                           uint32_t frames) {
    static int s_calls;
    std::string base = ::testing::TempDir() + "mix_" + std::to_string(getpid()) + "_" + std::to_string(++s_calls);
    {
        std::ofstream in(base + ".in", std::ios::binary);
        in.write(reinterpret_cast<const char*>(src.data()), (std::streamsize)(src.size() * 2));
    }
    char args[256];
    // Nine significant digits carry a float exactly, so the model gets the very gains the mixer
    // uses.
    snprintf(args, sizeof(args), " %d %u %.9g %.9g %d %u < %s.in > %s.out", channels, rate, gl, gr, loop ? 1 : 0,
             frames, base.c_str(), base.c_str());
    std::string command = std::string("/usr/bin/python3 ") + TQ_MIX_MODEL + args;
    EXPECT_EQ(system(command.c_str()), 0) << command;
    std::ifstream out(base + ".out", std::ios::binary);
    // Starts as zeros, so an output that is too short reads as silence where sound was expected.
    std::vector<int16_t> result(frames * 2);
    out.read(reinterpret_cast<char*>(result.data()), (std::streamsize)(result.size() * 2));
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
    return result;
}

// Covers the whole 16-bit range, -32768 included; the fixed seed makes a failure repeatable.
std::vector<int16_t> Random(size_t n, int seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> v(n);
    for (auto& x : v)
        x = (int16_t)d(random);
    return v;
}

// Pulls the frames in blocks as a device would, so a voice's position has to carry over between
// calls. 6000 frames in blocks of 441 make 13 full blocks and one of 267.
std::vector<int16_t> Render(PlatSndMixer& mixer, uint32_t frames, uint32_t block) {
    std::vector<int16_t> out(frames * 2);
    for (uint32_t at = 0; at < frames; at += block)
        mixer.Render(out.data() + at * 2, std::min(block, frames - at));
    return out;
}

TEST(PlatMixer, StereoAtUnityGainIsBitExact) {
    PlatSndMixer mixer;
    std::vector<int16_t> src = Random(2 * 5000, 1);
    auto samples = mixer.CreateSamples(2, 5000);
    mixer.Write(samples.get(), 0, src.data(), (uint32_t)src.size() * 2);
    auto voice = mixer.CreateVoice(samples);
    voice->playing = true;
    // The source's 5000 frames end inside the twelfth block; the rest of the output must be
    // silent.
    std::vector<int16_t> out = Render(mixer, 6000, 441);
    for (size_t i = 0; i < src.size(); ++i)
        ASSERT_EQ(out[i], src[i]) << i;
    for (size_t i = src.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_FALSE(voice->playing.load());
}

TEST(PlatMixer, VoicesEqualTheNumpyModel) {
    // Each case has 1000 source frames. At 22050 Hz the single play ends after 2000 output frames
    // and leaves 1000 of silence; the 32000 Hz loop passes its end twice in 4000 frames. Gain 2
    // drives samples above 16383 into the clip.
    const struct {
        int channels;
        uint32_t rate;
        float gl, gr;
        bool loop;
        uint32_t frames;
    } cases[] = {
        {1, 22050, 1.0f, 1.0f, false, 3000},  {1, 11025, 0.5f, 0.25f, true, 3000},
        {2, 48000, 0.7f, 0.3f, false, 2000},  {2, 32000, 1.0f, 0.0f, true, 4000},
        {1, 44100, 2.0f, 2.0f, false, 1000},  // clipped
        {2, 96000, 0.9f, 0.9f, true, 2500},
    };
    int seed = 10;
    for (const auto& c : cases) {
        const uint32_t count = 1000;
        std::vector<int16_t> src = Random(count * (size_t)c.channels, ++seed);
        PlatSndMixer mixer;
        auto samples = mixer.CreateSamples((uint16_t)c.channels, count);
        mixer.Write(samples.get(), 0, src.data(), (uint32_t)src.size() * 2);
        auto voice = mixer.CreateVoice(samples);
        voice->rate = c.rate;
        voice->gainLeft = c.gl;
        voice->gainRight = c.gr;
        voice->looping = c.loop;
        voice->playing = true;
        std::vector<int16_t> ours = Render(mixer, c.frames, 512);
        std::vector<int16_t> model = Model(src, c.channels, c.rate, c.gl, c.gr, c.loop, c.frames);
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - model[i]));
        EXPECT_LE(worst, 1) << c.channels << " " << c.rate;
    }
}

// Compares with the ideal sine at half scale, in decibels: noise at a tenth of the signal's
// amplitude gives 20. A delay or a gain error counts as noise too, so got must start in phase.
double SnrDb(const std::vector<float>& got, double freq, double rate, size_t from, size_t to) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
        double want = 0.5 * std::sin(2 * M_PI * freq * (double)i / rate);
        signal += want * want;
        noise += (got[i] - want) * (got[i] - want);
    }
    return 10 * std::log10(signal / noise);
}

TEST(PlatMixer, ResamplingReachesTheLinearConvertersSnr) {
    const uint32_t rates[] = {22050, 32000, 11025};
    for (uint32_t rate : rates) {
        const double freq = 997.0;
        const uint32_t count = rate;  // one second
        std::vector<int16_t> src(count);
        std::vector<float> srcF(count);
        for (uint32_t i = 0; i < count; ++i) {
            srcF[i] = (float)(0.5 * std::sin(2 * M_PI * freq * i / rate));
            src[i] = (int16_t)std::lrint(srcF[i] * 32767.0);
            // Taken back from the rounded sample, so both converters get the same quantised input.
            srcF[i] = src[i] / 32768.0f;
        }
        PlatSndMixer mixer;
        auto samples = mixer.CreateSamples(1, count);
        mixer.Write(samples.get(), 0, src.data(), count * 2);
        auto voice = mixer.CreateVoice(samples);
        voice->rate = rate;
        voice->playing = true;
        std::vector<int16_t> out = Render(mixer, 40000, 1024);
        std::vector<float> ours(40000);
        for (size_t i = 0; i < ours.size(); ++i)
            ours[i] = out[i * 2] / 32768.0f;

        std::vector<float> theirs(44100 + 64);
        SRC_DATA data{};
        data.data_in = srcF.data();
        data.input_frames = count;
        data.data_out = theirs.data();
        data.output_frames = (long)theirs.size();
        // Output rate over input rate: 2 for 22050 Hz.
        data.src_ratio = 44100.0 / rate;
        data.end_of_input = 1;
        ASSERT_EQ(src_simple(&data, SRC_LINEAR, 1), 0);
        // The range leaves out both edges, where a converter's start or the end of its input could
        // weigh on the ratio.
        double ourSnr = SnrDb(ours, freq, 44100, 1000, 39000);
        double theirSnr = SnrDb(theirs, freq, 44100, 1000, 39000);
        EXPECT_GE(ourSnr, theirSnr - 1.0) << rate << ": " << ourSnr << " vs " << theirSnr;
    }
}

TEST(PlatMixer, WritesStayInsideTheBlock) {
    PlatSndMixer mixer;
    auto samples = mixer.CreateSamples(1, 4);
    const int16_t data[6] = {1, 2, 3, 4, 5, 6};
    // The block holds 8 bytes, so 12 bytes at offset 4 are cut to 4, the samples 1 and 2. The
    // later writes begin at the end and beyond it and change nothing.
    mixer.Write(samples.get(), 4, data, sizeof(data));
    EXPECT_EQ(samples->data, (std::vector<int16_t>{0, 0, 1, 2}));
    mixer.Write(samples.get(), 8, data, 2);
    mixer.Write(samples.get(), 100, data, 2);
    EXPECT_EQ(samples->data, (std::vector<int16_t>{0, 0, 1, 2}));
}

// A voice that plays to its end stops there and stands at its start: a start
// that lands just as it ends (here between the block that played its last
// frame and the next one) plays it again whole instead of being taken back
// by the end; a stop halfway leaves it where it stood.
TEST(PlatMixer, AStartAfterTheEndPlaysAgainAndAStopKeepsThePlace) {
    const uint32_t count = 600;
    const struct {
        const char* name;
        uint32_t firstBlock;  // frames rendered before the second start
        bool stopFirst;       // stopped before the end instead
        uint32_t resumeAt;    // source frame the second play starts at
    } cases[] = {
        {"ends on the block's last frame", count, false, 0},
        {"ended inside a block", count + 100, false, 0},
        {"stopped halfway", 250, true, 250},
    };
    std::vector<int16_t> src = Random(count, 3);
    for (const auto& c : cases) {
        PlatSndMixer mixer;
        auto samples = mixer.CreateSamples(1, count);
        mixer.Write(samples.get(), 0, src.data(), count * 2);
        auto voice = mixer.CreateVoice(samples);
        mixer.Start(voice.get(), false);
        // One block of exactly firstBlock frames: 600 ends with the source, 700 leaves 100 frames
        // of silence, 250 stops short.
        std::vector<int16_t> first = Render(mixer, c.firstBlock, c.firstBlock);
        if (c.stopFirst) {
            // Still playing here, so it is Stop that clears the flag.
            EXPECT_TRUE(voice->playing.load()) << c.name;
            mixer.Stop(voice.get());
        }
        EXPECT_FALSE(voice->playing.load()) << c.name;
        mixer.Start(voice.get(), false);
        std::vector<int16_t> second = Render(mixer, count + 10, 128);
        // Frame i must be source frame resumeAt + i, then silence: resumed at 250, 350 frames
        // remain. Ten extra frames show that the second play ends as well.
        for (uint32_t i = 0; i < count + 10; ++i) {
            uint32_t at = c.resumeAt + i;
            int16_t want = at < count ? src[at] : 0;
            ASSERT_EQ(second[i * 2], want) << c.name << " frame " << i;
            ASSERT_EQ(second[i * 2 + 1], want) << c.name << " frame " << i;
        }
        EXPECT_FALSE(voice->playing.load()) << c.name;
    }
}

TEST(PlatMixer, EmptyAndPausedVoicesAreSilent) {
    PlatSndMixer mixer;
    // With no frames, the loop's wrap in Render would divide by zero, so Render must stop this
    // voice even though it loops. The paused voice is merely skipped and keeps its playing flag.
    auto empty = mixer.CreateVoice(mixer.CreateSamples(2, 0));
    empty->playing = true;
    empty->looping = true;
    auto samples = mixer.CreateSamples(1, 10);
    const int16_t data[10] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
    mixer.Write(samples.get(), 0, data, sizeof(data));
    auto paused = mixer.CreateVoice(samples);
    paused->playing = true;
    paused->paused = true;
    std::vector<int16_t> out = Render(mixer, 20, 20);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
    EXPECT_FALSE(empty->playing.load());
    EXPECT_TRUE(paused->playing.load());
    mixer.RemoveVoice(paused);
    mixer.RemoveVoice(empty);
    EXPECT_EQ(mixer.VoiceCount(), 0u);
}

}  // namespace
