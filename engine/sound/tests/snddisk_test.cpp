// Both devices over the real facades into SDL's disk driver: what the sound
// system hands a device (mB volumes, -1..1 pans, frequency ratios, 3D
// places, loops, duplicates) arrives as each device's laws say; the laws'
// numpy model is devmodel.py.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/sound/tests/sndtest.h"

namespace {

struct DiskDevice : ::testing::Test {
    std::string path;
    void SetUp() override {
        path = ::testing::TempDir() + "snddisk_" + std::to_string(getpid()) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        SndSetWindow(1);
    }
    void TearDown() override {
        SndSetWindow(0);
        std::remove(path.c_str());
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    std::vector<int16_t> Read() const {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (int16_t)((uint8_t)bytes[i * 2] | (uint8_t)bytes[i * 2 + 1] << 8);
        return out;
    }

    // Plays a mono tone through the device and returns the stereo frames
    // from the first one that is not silence.
    std::vector<int16_t> Play(ISndDevice* dev, const SndInfo& info, uint32_t rate, const std::vector<int16_t>& tone,
                              size_t frames) {
        EXPECT_TRUE(dev->Initialize());
        const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
        DeviceBuffer b = dev->CreateSound(info.flags, &format, (uint32_t)tone.size() * 2, tone.data());
        EXPECT_NE(b, nullptr);
        if (!b)
            return {};
        dev->Play(&info, &format, b);
        for (int i = 0; i < 500 && dev->IsPlaying(b); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dev->Release(b);
        dev->Shutdown();
        std::vector<int16_t> file = Read();
        size_t at = 0;
        while (at + 1 < file.size() && file[at] == 0 && file[at + 1] == 0)
            at += 2;
        std::vector<int16_t> out(file.begin() + (long)at, file.begin() + (long)std::min(file.size(), at + frames * 2));
        out.resize(frames * 2);
        return out;
    }
};

std::vector<int16_t> Tone(uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = (int16_t)std::lrint(20000 * std::sin(2 * M_PI * 441 * i / 44100.0 + 0.8));
    return s;
}

int Worst(const std::vector<int16_t>& got, const std::vector<int16_t>& tone, float gl, float gr) {
    int worst = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        worst = std::max(worst, std::abs(got[i * 2] - (int)(tone[i] * gl)));
        worst = std::max(worst, std::abs(got[i * 2 + 1] - (int)(tone[i] * gr)));
    }
    return worst;
}

TEST_F(DiskDevice, VolumeAndPanLawsOfEachDevice) {
    std::vector<int16_t> tone = Tone(4410);
    SndInfo info{};
    info.flags = SND_FLAG_PAN;
    info.finalVolume = -602;
    info.pan = 0.5f;
    float half = std::pow(10.0f, -602 / 2000.0f);
    // The FMOD-shaped device: a linear gain, the far side scaled by 1 - |pan|.
    EXPECT_LE(Worst(Play(FmodDevice(), info, 44100, tone, tone.size()), tone, half * 0.5f, half), 1);
    // The DirectSound-shaped device: the pan becomes 5000 mB off the far side.
    EXPECT_LE(Worst(Play(DsDevice(), info, 44100, tone, tone.size()), tone, half * std::pow(10.0f, -2.5f), half), 1);
}

TEST_F(DiskDevice, AFrequencyRatioStretchesTheSound) {
    // A 22050 Hz source at a ratio of 2 plays at the output's own rate:
    // every source frame once, unchanged at full volume.
    std::vector<int16_t> tone = Tone(2205);
    SndInfo info{};
    info.flags = SND_FLAG_PITCH;
    info.frequency = 2.0f;
    for (ISndDevice* dev : {FmodDevice(), DsDevice()}) {
        std::vector<int16_t> got = Play(dev, info, 22050, tone, tone.size());
        EXPECT_EQ(Worst(got, tone, 1.0f, 1.0f), 0);
    }
}

// A source of sines and a sweep that never reaches zero, so that where the
// sound starts and ends shows in the output.
std::vector<int16_t> Source(uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = i / 44100.0;
        s[i] = (int16_t)std::lrint(8000 + 3000 * std::sin(2 * M_PI * 441 * t) +
                                   2500 * std::sin(2 * M_PI * (200 + 4000 * t) * t));
    }
    return s;
}

struct Law {
    const char* name;  // "ds" or "fmod"
    ISndDevice* (*device)();
};
const Law LAWS[] = {{"ds", DsDevice}, {"fmod", FmodDevice}};

// The numpy model's stereo frames of one play of a mono source.
std::vector<int16_t> Model(const char* law, int32_t volume, float pan, bool is3d, const float pos[3],
                           const float front[3], float near, float far, float rolloff, const std::vector<int16_t>& src) {
    static int s_calls;
    std::string base = ::testing::TempDir() + "devmodel_" + std::to_string(getpid()) + "_" + std::to_string(++s_calls);
    {
        std::ofstream in(base + ".in", std::ios::binary);
        in.write(reinterpret_cast<const char*>(src.data()), (std::streamsize)(src.size() * 2));
    }
    char args[512];
    snprintf(args, sizeof(args), " %s %d %.9g %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g < %s.in > %s.out", law,
             volume, pan, is3d ? 1 : 0, pos[0], pos[1], pos[2], front[0], front[1], front[2], near, far, rolloff,
             base.c_str(), base.c_str());
    std::string command = std::string("/usr/bin/python3 ") + TQ_DEVICE_MODEL + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(base + ".out", std::ios::binary);
    std::vector<int16_t> result(src.size() * 2);
    out.read(reinterpret_cast<char*>(result.data()), (std::streamsize)(result.size() * 2));
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
    return result;
}

int WorstOf(const int16_t* got, const std::vector<int16_t>& want) {
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(got[i] - want[i]));
    return worst;
}

// Frames that may lie between the file's size and what was mixed at a call:
// the file's buffer and one output block.
constexpr uint32_t LAG = 4096;

template <typename F>
bool WaitUntil(F done) {
    for (int i = 0; i < 3000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// A looping 3D sound at a place about the listener: after the place took
// effect (the DirectSound-shaped device defers it to the next listener
// update) every loop equals the model; StopLooping lets the loop under way
// play to its end, then silence.
TEST_F(DiskDevice, DistanceLoopsAndStopLoopingOfEachDevice) {
    const uint32_t n = 2205;
    const std::vector<int16_t> src = Source(n);
    const float origin[3] = {0, 0, 0};
    const float front[3] = {1, 0, 0};
    // Range factor 10 with the system's scales: minimum 3, maximum 1000.
    const float range = 10, near = 3, far = 1000;
    const struct {
        const char* name;
        float pos[3];
    } places[] = {
        {"inside the minimum", {2, 0, 0}},  {"ahead, faded", {30, 0, 0}},      {"to one side", {0, 20, 0}},
        {"to the other side", {0, -12, 5}}, {"beyond the maximum", {1500, 0, 0}},
    };
    for (const Law& law : LAWS) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(law.name) + ": " + place.name);
            std::remove(path.c_str());
            ISndDevice* dev = law.device();
            ASSERT_TRUE(dev->Initialize());
            dev->Set3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
            dev->UpdateListener(origin, front);
            SndInfo info{};
            info.flags = SND_FLAG_3D | SND_FLAG_RANGE | SND_FLAG_LOOPING;
            info.rangeFactor = range;
            std::memcpy(info.position, place.pos, sizeof(info.position));
            const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
            DeviceBuffer b = dev->CreateSound(info.flags, &format, n * 2, src.data());
            ASSERT_NE(b, nullptr);
            dev->Play(&info, &format, b);
            dev->UpdateListener(origin, front);
            std::error_code ignored;
            const uintmax_t committed = std::filesystem::file_size(path, ignored);
            // Three loops and the frames that may stand between the file's
            // size and the place taking effect (what the file's buffer holds
            // back, a block mixed before) later.
            EXPECT_TRUE(WaitUntil([&] {
                return std::filesystem::file_size(path, ignored) >= committed + 4 * (3 * n + LAG);
            }));
            EXPECT_TRUE(dev->IsPlaying(b)) << "a looping sound";
            dev->StopLooping(b);
            EXPECT_TRUE(WaitUntil([&] { return !dev->IsPlaying(b); }));
            const uintmax_t stopped = std::filesystem::file_size(path, ignored);
            WaitUntil([&] { return std::filesystem::file_size(path, ignored) >= stopped + 4 * 4096; });
            dev->Release(b);
            dev->Shutdown();

            const std::vector<int16_t> file = Read();
            const std::vector<int16_t> model = Model(law.name, 0, 0.0f, true, place.pos, front, near, far, 1.0f, src);
            size_t end = file.size() / 2;
            while (end > 0 && !file[end * 2 - 1] && !file[end * 2 - 2])
                --end;
            bool silent = std::all_of(model.begin(), model.end(), [](int16_t v) { return v == 0; });
            if (silent) {
                // Whatever played before the place took effect, silence after.
                EXPECT_LE(end, committed / 4 + LAG);
                continue;
            }
            ASSERT_GE(end, 2 * n + committed / 4);
            EXPECT_LE(WorstOf(&file[(end - 2 * n) * 2], model), 1) << "the loop before the last";
            EXPECT_LE(WorstOf(&file[(end - n) * 2], model), 1) << "the last loop";
            EXPECT_GE(file.size() / 2, end + 1024) << "silence after the stop";
        }
    }
}

// A duplicate plays the same data with a play state of its own: the source
// fully to the left at -6 dB, the duplicate fully to the right at full
// volume, each side as the model says.
TEST_F(DiskDevice, DuplicatesPlayTheSameDataEachOnItsOwn) {
    const uint32_t n = 4410;
    const std::vector<int16_t> src = Source(n);
    const float none[3] = {0, 0, 0};
    for (const Law& law : LAWS) {
        SCOPED_TRACE(law.name);
        std::remove(path.c_str());
        ISndDevice* dev = law.device();
        ASSERT_TRUE(dev->Initialize());
        const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        DeviceBuffer b = dev->CreateSound(SND_FLAG_PAN, &format, n * 2, src.data());
        ASSERT_NE(b, nullptr);
        DeviceBuffer dup = dev->DuplicateSound(b);
        ASSERT_NE(dup, nullptr);
        SndInfo left{}, right{};
        left.flags = right.flags = SND_FLAG_PAN;
        left.finalVolume = -602;
        left.pan = -1.0f;
        right.pan = 1.0f;
        dev->Play(&left, &format, b);
        dev->Play(&right, &format, dup);
        EXPECT_TRUE(WaitUntil([&] { return !dev->IsPlaying(b) && !dev->IsPlaying(dup); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dev->Release(dup);
        dev->Release(b);
        dev->Shutdown();

        const std::vector<int16_t> file = Read();
        const std::vector<int16_t> wantLeft = Model(law.name, -602, -1.0f, false, none, none, 1, 1, 1, src);
        const std::vector<int16_t> wantRight = Model(law.name, 0, 1.0f, false, none, none, 1, 1, 1, src);
        for (int side = 0; side < 2; ++side) {
            const std::vector<int16_t>& want = side ? wantRight : wantLeft;
            size_t at = 0;
            while (at < file.size() / 2 && !file[at * 2 + side])
                ++at;
            ASSERT_GE(file.size() / 2, at + n) << "side " << side;
            int worst = 0;
            for (size_t i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(file[(at + i) * 2 + side] - want[i * 2 + side]));
            EXPECT_LE(worst, 1) << "side " << side;
            for (size_t i = at + n; i < file.size() / 2; ++i)
                ASSERT_EQ(file[i * 2 + side], 0) << "side " << side << " plays once";
        }
    }
}

// A buffer made without data and filled through Lock as a ring, from three
// quarters in and round into its start, plays the whole source.
TEST_F(DiskDevice, ARingWrittenInTwoPartsPlaysWhole) {
    const uint32_t n = 4410;
    const std::vector<int16_t> src = Source(n);
    const float none[3] = {0, 0, 0};
    for (const Law& law : LAWS) {
        SCOPED_TRACE(law.name);
        std::remove(path.c_str());
        ISndDevice* dev = law.device();
        ASSERT_TRUE(dev->Initialize());
        const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        const uint32_t bytes = n * 2, offset = bytes / 4 * 3;
        DeviceBuffer b = dev->CreateSound(0, &format, bytes, nullptr);
        ASSERT_NE(b, nullptr);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_TRUE(dev->Lock(b, offset, bytes, &p1, &n1, &p2, &n2));
        ASSERT_EQ(n1, bytes - offset);
        ASSERT_EQ(n2, offset);
        ASSERT_NE(p2, nullptr);
        std::memcpy(p1, reinterpret_cast<const uint8_t*>(src.data()) + offset, n1);
        std::memcpy(p2, src.data(), n2);
        dev->Unlock(b, p1, n1, p2, n2);
        SndInfo info{};
        dev->Play(&info, &format, b);
        EXPECT_TRUE(WaitUntil([&] { return !dev->IsPlaying(b); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dev->Release(b);
        dev->Shutdown();
        const std::vector<int16_t> file = Read();
        size_t at = 0;
        while (at < file.size() / 2 && !file[at * 2] && !file[at * 2 + 1])
            ++at;
        ASSERT_GE(file.size() / 2, at + n);
        EXPECT_EQ(WorstOf(&file[at * 2], Model(law.name, 0, 0.0f, false, none, none, 1, 1, 1, src)), 0);
    }
}

// Without an audio output neither device opens: sound goes off at start
// instead of buffers that never play to their end.
TEST_F(DiskDevice, NoOutputNoDevice) {
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    for (ISndDevice* dev : {FmodDevice(), DsDevice()}) {
        EXPECT_FALSE(dev->Initialize());
        dev->Shutdown();
    }
}

}  // namespace
