/*
 * Tests the level meter filter: 16-bit PCM blocks go in through SndFilterChainProcess, and
 * GetLevel gives back one smoothed level. A test first hands the filter its format and ring size
 * with Init, sets the reader's step where it matters, and then writes and reads in turn. The first
 * test holds the levels against a separate model run by RunModel; the others check bounds, tiny
 * rings, a second Init during reads, refused arguments and reference counts.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "engine/sound/sndfilter.h"
#include "engine/sound/tests/sndtest.h"

namespace {

// A block is 2 bytes a channel and the byte rate follows from it: 44100 Hz mono gives 2 and 88200.
WAVEFORMATEX Format(uint32_t rate, uint16_t channels) {
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, (uint16_t)(channels * 2), 16, 0};
}

// Owns the one reference that SndFilterCreate hands out and releases it on scope exit, even when a
// failed ASSERT leaves the test early.
struct Meter {
    CSndFilter* filter = SndFilterCreate(SND_FILTER_LEVEL);
    ~Meter() { SndFilterChainRelease(filter); }
};

// Two digits a byte, high half first: 0x3f becomes "3f".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(SoundLevelMeter, EqualsTheFloat32Model) {
    const struct {
        uint32_t rate;
        uint32_t ring;
        uint32_t step;
    } cases[] = {{44100, 4096, 3}, {22050, 64, 1}, {11025, 150, 5}, {48000, 1000, 20}};
    std::mt19937 random(3);
    for (const auto& c : cases) {
        Meter m;
        WAVEFORMATEX format = Format(c.rate, 1);
        m.filter->Init(&format, c.ring);
        SndFilterChainSetStep(m.filter, c.step);
        std::ostringstream input;
        std::vector<float> ours;
        // Bursts of loud noise and quiet stretches, in odd-sized blocks.
        for (int block = 0; block < 60; ++block) {
            std::uniform_int_distribution<int> size(1, 700);
            uint32_t bytes = (uint32_t)size(random);
            std::vector<uint8_t> data(bytes);
            // Ten quiet blocks, then ten loud ones. The distribution's extra step below zero lets
            // the loud ones span -32768 to 32767.
            int amplitude = (block / 10) % 2 ? 32767 : 2000;
            std::uniform_int_distribution<int> sample(-amplitude - 1, amplitude);
            for (uint32_t i = 0; i + 1 < bytes; i += 2) {
                auto v = (uint16_t)(int16_t)sample(random);
                data[i] = (uint8_t)v;
                data[i + 1] = (uint8_t)(v >> 8);
            }
            // An odd block ends in half a sample, which is zero in both copies. The extra value
            // keeps that byte inside the buffer: for 7 bytes, 3 samples are copied into room for
            // 4, and the filter is still told 7.
            std::vector<int16_t> values(bytes / 2 + 1);
            std::memcpy(values.data(), data.data(), bytes / 2 * 2);
            SndFilterChainProcess(m.filter, values.data(), bytes);
            float level;
            m.filter->GetLevel(&level);
            ours.push_back(level);
            input << Hex(data) << "\n";
        }
        std::ostringstream args;
        args << "meter " << c.rate << " " << c.ring << " " << c.step;
        std::vector<std::string> model = RunModel(args.str(), input.str());
        // Must stop the test on a mismatch, because the loop below indexes the model's lines by
        // our count.
        ASSERT_EQ(model.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(ours[i], std::stof(model[i])) << c.rate << " block " << i;
    }
}

TEST(SoundLevelMeter, BeforeDataAndWithoutAStepReadsTheSmoothedLevel) {
    Meter m;
    WAVEFORMATEX format = Format(44100, 1);
    m.filter->Init(&format, 512);
    float level = -1.0f;
    m.filter->GetLevel(&level);
    EXPECT_EQ(level, 0.0f);
    std::vector<int16_t> loud(44 * 300, 32767);
    SndFilterChainSetStep(m.filter, 0);
    SndFilterChainProcess(m.filter, loud.data(), (uint32_t)loud.size() * 2);
    m.filter->GetLevel(&level);
    EXPECT_GT(level, 0.0f);
    EXPECT_LE(level, 0.4f);
}

TEST(SoundLevelMeter, SquareWaveClimbsSmoothlyToTheCeiling) {
    Meter m;
    WAVEFORMATEX format = Format(11025, 1);  // windows of 11 values
    m.filter->Init(&format, 4);
    SndFilterChainSetStep(m.filter, 0);
    std::vector<int16_t> window(11);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = i % 2 ? 32767 : -32768;
    float previous = 0.0f, velocity = 0.0f;
    for (int n = 0; n < 2000; ++n) {
        SndFilterChainProcess(m.filter, window.data(), 22);
        float level;
        m.filter->GetLevel(&level);
        float v = level - previous;
        // From the third reading on, both speeds come from real readings. Only speeding up is
        // bounded, so the level may brake near the ceiling; at 0.00009 a window, 0.4 takes about
        // 94 windows, well within the 2000.
        if (n > 1) {
            EXPECT_LE(v - velocity, 0.00009f + 1e-7f) << n;
        }
        velocity = v;
        previous = level;
    }
    EXPECT_FLOAT_EQ(previous, 0.4f);
}

TEST(SoundLevelMeter, ReaderThatCatchesUpReadsZero) {
    Meter m;
    WAVEFORMATEX format = Format(1000, 1);  // windows of one value
    m.filter->Init(&format, 300);
    SndFilterChainSetStep(m.filter, 1000);
    // One value a window fills 250 of the 300 slots, so the first read has data from slot 200 on
    // and the second finds nothing new.
    std::vector<int16_t> data(250, 20000);
    SndFilterChainProcess(m.filter, data.data(), 500);
    float level;
    m.filter->GetLevel(&level);  // slot 200 onward
    EXPECT_GT(level, 0.0f);
    m.filter->GetLevel(&level);
    EXPECT_EQ(level, 0.0f);
}

TEST(SoundLevelMeter, SmallRingsAndOddBlocksStayInside) {
    // A ring of fewer slots than the read-ahead, and a block of one byte:
    // AddressSanitizer watches every access.
    Meter m;
    WAVEFORMATEX format = Format(2000, 1);
    m.filter->Init(&format, 3);
    SndFilterChainSetStep(m.filter, 2);
    // Allocated at its exact size, so that a read beyond this single value is caught.
    auto* odd = new int16_t[1]{12345};
    SndFilterChainProcess(m.filter, odd, 1);
    delete[] odd;
    std::vector<int16_t> data(64, 1000);
    SndFilterChainProcess(m.filter, data.data(), 128);
    float level;
    for (int i = 0; i < 5; ++i)
        m.filter->GetLevel(&level);
    SndFilterChainReset(m.filter);
    m.filter->GetLevel(&level);
    SUCCEED();
}

// The decode thread may initialise a meter again (a new ring, here of
// another size each time) while the game thread reads it: ThreadSanitizer
// and AddressSanitizer watch the ring and its size; the writer starts over
// in the new ring, never past its end.
TEST(SoundLevelMeter, InitAgainWhileTheGameThreadReads) {
    Meter m;
    WAVEFORMATEX format = Format(1000, 1);  // windows of one value
    std::vector<int16_t> data(300, 15000);
    m.filter->Init(&format, 280);
    SndFilterChainProcess(m.filter, data.data(), (uint32_t)data.size() * 2);
    std::atomic<bool> done{false};
    // A failed ASSERT here returns from the lambda only, so the thread still ends and can be
    // joined.
    std::thread reader([&] {
        float level;
        while (!done.load()) {
            SndFilterChainSetStep(m.filter, 3);
            m.filter->GetLevel(&level);
            ASSERT_GE(level, 0.0f);
            ASSERT_LE(level, 0.4f);
        }
    });
    for (uint32_t round = 0; round < 300; ++round) {
        // Rings run from 4 to 53 slots and blocks from 1 to 30 values. The 300 values before the
        // loop wrap a ring of 280 to slot 20, which the 4 slots of round 0 do not have.
        m.filter->Init(&format, 4 + round % 50);
        SndFilterChainProcess(m.filter, data.data(), 2 * (1 + round % 30));
    }
    done = true;
    reader.join();
}

TEST(SoundLevelMeterDeath, KindsAndCounts) {
    EXPECT_DEATH(SndFilterCreate(1), "0");
    WAVEFORMATEX format = Format(44100, 1);
    EXPECT_DEATH(
        {
            CSndFilter* f = SndFilterCreate(0);
            f->Init(nullptr, 10);
        },
        "wfx");
    (void)format;
    // The statement runs in a child process, and the pattern must turn up in what it prints as it
    // dies.
    EXPECT_DEATH(
        {
            CSndFilter* f = SndFilterCreate(0);
            f->m_refCount = 0;
            SndFilterChainRelease(f);
        },
        "prevCount");
}

TEST(SoundLevelMeter, ChainCounts) {
    CSndFilter* f = SndFilterCreate(0);
    SndFilterChainAddRef(f);
    EXPECT_EQ(f->m_refCount.load(), 2);
    // The count starts at 1 for the creator, so two releases balance one AddRef.
    SndFilterChainRelease(f);
    EXPECT_EQ(f->m_refCount.load(), 1);
    SndFilterChainRelease(f);
}

}  // namespace
