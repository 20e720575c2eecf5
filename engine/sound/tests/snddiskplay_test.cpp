// The whole road into SDL's disk driver, on both device facades: a request
// by file name through the cache and the decode thread to the output, at
// unity gain sample for sample the decoder's PCM less the "AMP" trims; a
// loop wraps without a gap; a stop with a fade ends in silence.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndsoundint.h"
#include "engine/sound/tests/sndtest.h"

namespace diskplay {

// A file read whole.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes((size_t)in.tellg());
    in.seekg(0);
    in.read((char*)bytes.data(), (std::streamsize)bytes.size());
    bytes.resize((size_t)in.gcount());
    return bytes;
}

// The decoder's PCM as 16-bit samples, less the trims (in sample frames).
std::vector<int16_t> DecoderSamples(const std::vector<uint8_t>& mp3, uint32_t lead, uint32_t tail) {
    auto mp = std::make_unique<Mp3Decoder>();
    WAVEFORMATEX wfx{};
    std::vector<int16_t> out;
    if (!Mp3Open(mp.get(), mp3.data(), (uint32_t)mp3.size(), &wfx))
        return out;
    for (;;) {
        uint8_t frame[4608];
        uint8_t* at = frame;
        uint32_t room = sizeof(frame);
        if (Mp3Decode(mp.get(), &at, &room) != 1)
            break;
        for (uint32_t i = 0; i + 1 < sizeof(frame) - room; i += 2)
            out.push_back((int16_t)(frame[i] | frame[i + 1] << 8));
    }
    const size_t front = std::min<size_t>((size_t)lead * wfx.nChannels, out.size());
    out.erase(out.begin(), out.begin() + (ptrdiff_t)front);
    const size_t back = std::min<size_t>((size_t)tail * wfx.nChannels, out.size());
    out.erase(out.end() - (ptrdiff_t)back, out.end());
    return out;
}

struct DiskPlay : ::testing::TestWithParam<int32_t> {
    std::string m_out;
    std::string m_file;
    std::vector<int16_t> m_samples;
    std::streamoff m_read = 0;

    void SetUp() override {
        const std::string tag = std::to_string(getpid());
        m_out = ::testing::TempDir() + "snddiskplay_" + tag + ".raw";
        m_file = ::testing::TempDir() + "snddiskplay_" + tag + ".mp3";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_out.c_str(), 1);
        // A device's pace (a 1,024-frame block takes 23 ms): a driver that
        // hardly waits writes minutes of output a second, and the mixer
        // races the test for the processor.
        setenv("SDL_DISKAUDIODELAY", "23", 1);
        // A hung device ends the process instead of outliving the run.
        alarm(120);
        SndSetWindow(1);
        SndSetDevicePreference(GetParam());
        SndInitialize(1);
        ASSERT_FALSE(SndIsOff());
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
            SndSetVolume(type, 1.0f);
    }
    void TearDown() override {
        SndShutdown();
        SndResetOptions();
        SndSetDevicePreference(SND_DEVICE_AUTO);
        SndSetWindow(0);
        std::remove(m_out.c_str());
        std::remove(m_file.c_str());
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        alarm(0);
    }
    std::u16string Write(const std::vector<uint8_t>& bytes) {
        std::ofstream(m_file, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        char16_t wide[MAX_PATH];
        OsPathFromNative(m_file.c_str(), wide, MAX_PATH);
        return wide;
    }
    // Updates (on the real clock) until the condition holds.
    template <typename F>
    bool UpdateUntil(F done, int tries = 3000) {
        for (int i = 0; i < tries; ++i) {
            if (done())
                return true;
            SndUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Updates until the output so far satisfies the condition; the output
    // grows for as long as the device is open, so each look reads only what
    // came since the last.
    template <typename F>
    bool OutputUntil(F done, std::vector<int16_t>* out, int tries = 3000) {
        for (int i = 0; i < tries; ++i) {
            Grow();
            if (done(m_samples)) {
                *out = m_samples;
                return true;
            }
            SndUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void Grow() {
        std::ifstream in(m_out, std::ios::binary | std::ios::ate);
        if (!in)
            return;
        const std::streamoff size = in.tellg();
        if (size <= m_read)
            return;
        std::vector<uint8_t> bytes((size_t)(size - m_read) & ~(size_t)1);
        in.seekg(m_read);
        in.read((char*)bytes.data(), (std::streamsize)bytes.size());
        const size_t got = (size_t)in.gcount() & ~(size_t)1;
        m_read += (std::streamoff)got;
        for (size_t i = 0; i < got; i += 2)
            m_samples.push_back((int16_t)(bytes[i] | bytes[i + 1] << 8));
    }
    static size_t FirstSound(const std::vector<int16_t>& s) {
        size_t at = 0;
        while (at < s.size() && s[at] == 0)
            ++at;
        return at & ~(size_t)1;
    }
};

std::vector<uint8_t> WorldMp3(uint32_t lead, uint32_t tail) {
    std::vector<uint8_t> out = {'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
    ByteStoreU32(&out[3], lead);
    ByteStoreU32(&out[7], tail);
    const std::vector<uint8_t> mp3 = ReadAll(std::string(TQ_MP3_CORPUS) + "/mpeg1-joint-44100");
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

TEST_P(DiskPlay, AtUnityGainTheOutputIsTheDecodersPcmLessTheTrims) {
    const std::vector<uint8_t> content = WorldMp3(1105, 300);
    const std::vector<int16_t> expected =
        DecoderSamples(std::vector<uint8_t>(content.begin() + 11, content.end()), 1105, 300);
    ASSERT_FALSE(expected.empty());
    HSound sound = SndPlay(Write(content).c_str(), 2);
    ASSERT_TRUE(UpdateUntil([&] { return !SndIsActive(sound); }));
    // The first sound on both sides lines the two up.
    const size_t lead = FirstSound(expected);
    std::vector<int16_t> out;
    ASSERT_TRUE(OutputUntil(
        [&](const std::vector<int16_t>& s) {
            const size_t first = FirstSound(s);
            return first < s.size() && first >= lead && s.size() >= first - lead + expected.size();
        },
        &out));
    SndShutdown();
    const size_t at = FirstSound(out);
    size_t differ = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differ += out[at - lead + i] != expected[i];
    EXPECT_EQ(differ, 0u);
    HandleClose(sound);
}

TEST_P(DiskPlay, ALoopWrapsWithoutAGapAndAFadedStopEndsSilent) {
    const std::vector<uint8_t> content = WorldMp3(1105, 300);
    const std::vector<int16_t> once =
        DecoderSamples(std::vector<uint8_t>(content.begin() + 11, content.end()), 1105, 300);
    HSound sound = SndPlay(Write(content).c_str(), 2 | SND_FLAG_LOOPING);
    const size_t lead = FirstSound(once);
    std::vector<int16_t> looped;
    // Silence before the first sound may be long on a busy machine; then
    // three times round.
    ASSERT_TRUE(OutputUntil(
        [&](const std::vector<int16_t>& s) {
            const size_t first = FirstSound(s);
            return first < s.size() && first >= lead && s.size() > first - lead + 3 * once.size();
        },
        &looped));
    const size_t at = FirstSound(looped) - lead;
    size_t differ = 0;
    for (size_t i = 0; i < 2 * once.size() + once.size() / 2; ++i)
        differ += looped[at + i] != once[i % once.size()];
    EXPECT_EQ(differ, 0u);

    SndStop(sound, 300);
    EXPECT_FALSE(SndIsActive(sound));
    // The fade task lets the voice go at silence.
    ASSERT_TRUE(UpdateUntil([&] { return SndDecodeAllTaskCount() == 0; }));
    // Silence is a run of zeros longer than a few device blocks at the end
    // of the output; it must then hold for as long again.
    const size_t quiet = 8 * 1024 * 2;
    auto silentFrom = [](const std::vector<int16_t>& s) {
        size_t at = s.size();
        while (at > 0 && s[at - 1] == 0)
            --at;
        return at;
    };
    std::vector<int16_t> out;
    ASSERT_TRUE(OutputUntil([&](const std::vector<int16_t>& s) { return s.size() - silentFrom(s) >= quiet; }, &out));
    const size_t faded = silentFrom(out);
    ASSERT_GT(faded, at) << "no sound before the fade";
    ASSERT_TRUE(OutputUntil([&](const std::vector<int16_t>& s) { return s.size() >= faded + 3 * quiet; }, &out));
    SndShutdown();
    for (size_t i = faded; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "sample " << i << " after the fade";
    HandleClose(sound);
}

INSTANTIATE_TEST_SUITE_P(Facades, DiskPlay, ::testing::Values(SND_DEVICE_FMOD, SND_DEVICE_DSOUND),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == SND_DEVICE_FMOD ? "Fmod" : "Ds");
                         });

}  // namespace diskplay
