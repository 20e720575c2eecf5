// Both devices over the real facades into SDL's disk driver: what the sound
// system hands a device (mB volumes, -1..1 pans, frequency ratios) arrives
// as each device's laws say.
#include <unistd.h>

#include <chrono>
#include <cmath>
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
