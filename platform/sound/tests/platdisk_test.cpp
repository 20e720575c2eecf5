// Both facades into SDL's disk driver: what reaches the file follows each
// facade's volume and pan laws, and stereo at unity gain arrives unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/platds.h"
#include "platform/sound/platfmod.h"
#include "platform/sound/platmixer.h"

namespace {

// Points SDL at its disk driver through the environment, so it must be constructed before a facade
// opens the device. Declared first in each player, it is destroyed last, after the file has been
// read.
struct DiskDriver {
    std::string path;
    DiskDriver() {
        path = ::testing::TempDir() + "disk_" + std::to_string(getpid()) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        // Much faster than real time, in order.
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    ~DiskDriver() {
        std::remove(path.c_str());
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        // The driver is left at dummy, whatever it was before.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    std::vector<int16_t> Read() const {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Samples are little-endian: the bytes 0x34 0x12 become 0x1234. Going through uint8_t
        // keeps a low byte of 0x80 or more from sign-extending over the high one. An odd last byte
        // is dropped.
        std::vector<int16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (int16_t)((uint8_t)bytes[i * 2] | (uint8_t)bytes[i * 2 + 1] << 8);
        return out;
    }
};

// A stereo sine with a different tone per side, starting off zero.
std::vector<int16_t> Sines(uint32_t frames) {
    std::vector<int16_t> s(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i * 2] = (int16_t)std::lrint(20000 * std::sin(2 * M_PI * 440 * i / 44100.0 + 0.8));
        s[i * 2 + 1] = (int16_t)std::lrint(15000 * std::sin(2 * M_PI * 660 * i / 44100.0 + 0.8));
    }
    return s;
}

// Polls every 10 ms for about 5 seconds at most. A timeout raises no failure here; the samples
// compared afterwards decide.
template <typename F>
void WaitUntil(F done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The played frames: from the first frame that is not silence.
std::vector<int16_t> Played(const std::vector<int16_t>& file, size_t frames) {
    size_t at = 0;
    // The device may write silence before the voice starts. The sines' phase of 0.8 makes the
    // first left sample 14347, still 143 at the lowest gain used, 0.01, so no played frame is
    // skipped.
    while (at + 1 < file.size() && file[at] == 0 && file[at + 1] == 0)
        at += 2;
    std::vector<int16_t> out(file.begin() + (long)at, file.begin() + (long)std::min(file.size(), at + frames * 2));
    // A short file is padded with zeros, which lets ExpectLaw index got by the source's size.
    out.resize(frames * 2);
    return out;
}

// Scales the source with the same truncation towards zero as the mixer's cast and keeps the
// largest difference, so a wrong gain gives one failure, not thousands.
void ExpectLaw(const std::vector<int16_t>& got, const std::vector<int16_t>& src, float gl, float gr, int tolerance) {
    int worst = 0;
    for (size_t i = 0; i < src.size(); i += 2) {
        worst = std::max(worst, std::abs(got[i] - (int)(src[i] * gl)));
        worst = std::max(worst, std::abs(got[i + 1] - (int)(src[i + 1] * gr)));
    }
    EXPECT_LE(worst, tolerance) << gl << " " << gr;
}

std::vector<int16_t> PlayFmod(const std::vector<int16_t>& src, float volume, float pan) {
    DiskDriver disk;
    PlatFmodSystem* system = nullptr;
    EXPECT_EQ(PlatFmodSystemCreate(&system), PLATFMOD_OK);
    EXPECT_EQ(system->init(128, 0, nullptr), PLATFMOD_OK);
    PlatFmodExInfo info{108, (uint32_t)src.size() * 2, 2, 44100, PLATFMOD_FORMAT_PCM16};
    PlatFmodSound* sound = nullptr;
    // 0x1849 is OPENRAW, OPENMEMORY, SOFTWARE, 2D and LOOP_OFF together.
    EXPECT_EQ(system->createSound(src.data(), 0x1849, &info, &sound), PLATFMOD_OK);
    PlatFmodChannel* channel = nullptr;
    // Started paused so that the first frame already has the volume and pan set below.
    EXPECT_EQ(system->playSound(PLATFMOD_CHANNEL_FREE, sound, true, &channel), PLATFMOD_OK);
    system->channelSetVolume(channel, volume);
    system->channelSetPan(channel, pan);
    system->channelSetPaused(channel, false);
    WaitUntil([&] {
        bool playing = true;
        system->channelIsPlaying(channel, &playing);
        return !playing;
    });
    // The mixer clears a voice's playing flag while it fills the last block, before SDL has
    // written that block; this wait lets it reach the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    system->soundRelease(sound);
    system->release();
    return Played(disk.Read(), src.size() / 2);
}

TEST(PlatDisk, FmodShapedLaws) {
    std::vector<int16_t> src = Sines(4410);
    EXPECT_EQ(PlayFmod(src, 1.0f, 0.0f), src);
    // Pan 0.5 keeps the right side at the volume and scales the left by 1 - 0.5: 0.5 * 0.5 = 0.25.
    // In the next line the right gets 0.8 * (1 - 0.75) = 0.2.
    ExpectLaw(PlayFmod(src, 0.5f, 0.5f), src, 0.25f, 0.5f, 1);
    ExpectLaw(PlayFmod(src, 0.8f, -0.75f), src, 0.8f, 0.2f, 1);
}

std::vector<int16_t> PlayDs(const std::vector<int16_t>& src, int32_t volume, int32_t pan) {
    DiskDriver disk;
    const PlatDsLibrary* lib = PlatDsLoad();
    PlatDs* ds = nullptr;
    EXPECT_EQ(lib->create(&ds), PLATDS_OK);
    EXPECT_EQ(ds->SetCooperativeLevel(1, PLATDSSCL_PRIORITY), PLATDS_OK);
    PlatDsBufferDesc primaryDesc{PLATDS_DESC_FULL, PLATDSBCAPS_PRIMARYBUFFER | PLATDSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    PlatDsBuffer* primary = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&primaryDesc, &primary), PLATDS_OK);
    EXPECT_EQ(primary->Play(0, 0, PLATDSBPLAY_LOOPING), PLATDS_OK);
    PlatDsFormat format = {1, 2, 44100, 176400, 4, 16, 0};
    auto bytes = (uint32_t)src.size() * 2;
    PlatDsBufferDesc desc{PLATDS_DESC_FULL, PLATDSBCAPS_CTRLVOLUME | PLATDSBCAPS_CTRLPAN, bytes, 0, &format, {}};
    PlatDsBuffer* buffer = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer), PLATDS_OK);
    // Written as a ring: the last quarter first, wrapping into the start.
    uint32_t offset = bytes / 4 * 3;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // With 17640 bytes the offset is 13230, so the first part has 4410 bytes and the second, at
    // the buffer's start, 13230.
    EXPECT_EQ(buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), PLATDS_OK);
    EXPECT_EQ(n1, bytes - offset);
    EXPECT_EQ(n2, offset);
    std::memcpy(p1, reinterpret_cast<const uint8_t*>(src.data()) + offset, n1);
    std::memcpy(p2, src.data(), n2);
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), PLATDS_OK);
    buffer->SetVolume(volume);
    buffer->SetPan(pan);
    EXPECT_EQ(buffer->Play(0, 0, 0), PLATDS_OK);
    WaitUntil([&] {
        uint32_t status = 0;
        buffer->GetStatus(&status);
        return !(status & PLATDSBSTATUS_PLAYING);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    buffer->Release();
    primary->Release();
    ds->Release();
    return Played(disk.Read(), src.size() / 2);
}

TEST(PlatDisk, DsShapedLaws) {
    std::vector<int16_t> src = Sines(4410);
    EXPECT_EQ(PlayDs(src, 0, 0), src);
    // Volume and pan count in hundredths of a decibel, so a gain is 10^(v / 2000): -602 gives
    // about 0.5. In the last case pan 2000 takes another 20 dB from the left, 0.1 * 0.1 = 0.01.
    ExpectLaw(PlayDs(src, -602, 0), src, std::pow(10.0f, -0.301f), std::pow(10.0f, -0.301f), 1);
    ExpectLaw(PlayDs(src, 0, -1000), src, 1.0f, std::pow(10.0f, -0.5f), 1);
    ExpectLaw(PlayDs(src, -2000, 2000), src, 0.01f, 0.1f, 1);
}

}  // namespace
