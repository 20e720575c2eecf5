// The decode thread's tasks: whole decodes equal the decoder's PCM less the
// "AMP" trims, streams keep their ring filled (looping without a gap, ending
// in silence), fades step to silence, and the thread hands all of it over
// under its lock (these run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/tests/artistrytest.h"
#include "engine/sound/tests/pcmdevice.h"
#include "engine/sound/tests/sndtest.h"

namespace {

std::vector<uint8_t> ReadCorpus(const char* name) {
    std::ifstream in(std::string(TQ_MP3_CORPUS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> WithAmp(const std::vector<uint8_t>& mp3, uint32_t lead, uint32_t tail) {
    std::vector<uint8_t> out = {'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
    ByteStoreU32(&out[3], lead);
    ByteStoreU32(&out[7], tail);
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

// The decoder's whole PCM of the MP3 bytes, a frame at a time.
std::vector<uint8_t> DecoderPcm(const std::vector<uint8_t>& mp3, WAVEFORMATEX* format) {
    auto mp = std::make_unique<Mp3Decoder>();
    std::vector<uint8_t> pcm;
    if (!Mp3Open(mp.get(), mp3.data(), (uint32_t)mp3.size(), format))
        return pcm;
    for (;;) {
        uint8_t frame[4608];
        uint8_t* at = frame;
        uint32_t room = sizeof(frame);
        if (Mp3Decode(mp.get(), &at, &room) != 1)
            break;
        pcm.insert(pcm.end(), frame, frame + sizeof(frame) - room);
    }
    return pcm;
}

std::vector<uint8_t> Trimmed(std::vector<uint8_t> pcm, uint64_t leadBytes, uint64_t tailBytes) {
    const uint64_t lead = leadBytes < pcm.size() ? leadBytes : pcm.size();
    pcm.erase(pcm.begin(), pcm.begin() + (ptrdiff_t)lead);
    const uint64_t tail = tailBytes < pcm.size() ? tailBytes : pcm.size();
    pcm.erase(pcm.end() - (ptrdiff_t)tail, pcm.end());
    return pcm;
}

// The sound system on the PCM device, with its decode thread stopped: the
// test runs the task passes itself, on its own clock.
class SndDecode : public SoundFixture {
protected:
    PcmDevice m_pcm;

    void SetUp() override {
        SoundFixture::SetUp();
        SndSetStandInDevice(SND_DEVICE_FMOD, &m_pcm);
        SndSetDevicePreference(SND_DEVICE_FMOD);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &m_pcm);
        SndDecodeStopThread();
    }
    void TearDown() override {
        SndDecodeStopThread();
        EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
        EXPECT_EQ(m_pcm.Live(), 0u);
        SoundFixture::TearDown();
    }

    // Runs passes until the task is done; the result's buffer reference is
    // the test's.
    bool RunUntilDone(HDecodeTask* task, DeviceBuffer* buffer, uint32_t* bytes, WAVEFORMATEX* wfx) {
        for (int pass = 0; pass < 10000; ++pass) {
            if (SndDecodePoll(task, buffer, bytes, wfx))
                return true;
            SndDecodeRunActive();
        }
        return false;
    }
    void Sweep() {
        Advance(SND_SWEEP_MS);
        SndDecodeSweep(s_testNow);
    }
};

TEST_F(SndDecode, AmpHeadersAreReadOnlyWhereWhole) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool has;
        uint32_t lead, tail;
    };
    const Case cases[] = {
        {{'A', 'M', 'P', 0x51, 4, 0, 0, 0x2c, 1, 0, 0, 0xff}, true, 1105, 300},
        {{'A', 'M', 'P', 1, 0, 0, 0, 2, 0, 0, 0}, true, 1, 2},
        {{'A', 'M', 'P', 1, 0, 0, 0, 2, 0, 0}, false, 0, 0},
        {{'A', 'M', 'X', 1, 0, 0, 0, 2, 0, 0, 0, 0}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t lead = 7, tail = 7;
        EXPECT_EQ(SndAmpTrims(c.bytes.data(), (uint32_t)c.bytes.size(), &lead, &tail), c.has);
        EXPECT_EQ(lead, c.lead);
        EXPECT_EQ(tail, c.tail);
    }
}

TEST_F(SndDecode, WholeDecodesAreTheDecodersPcmLessTheTrims) {
    struct Case {
        const char* file;
        bool amp;
        uint32_t lead, tail;
    };
    const Case cases[] = {
        {"mpeg1-joint-44100", false, 0, 0},
        {"mpeg1-joint-44100", true, 1105, 300},
        {"mpeg2-mono-22050", true, 1105, 300},
        {"mpeg25-stereo-8000", true, 0, 0},
        // Trims of more than the PCM leave nothing, and no buffer.
        {"mpeg1-joint-44100", true, 0xffffffff, 0},
        {"mpeg1-joint-44100", true, 0, 0x7fffffff},
        {"mpeg1-joint-44100", true, 20000, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.lead) + " " + std::to_string(c.tail));
        const std::vector<uint8_t> mp3 = ReadCorpus(c.file);
        ASSERT_FALSE(mp3.empty());
        WAVEFORMATEX format{};
        const std::vector<uint8_t> pcm = DecoderPcm(mp3, &format);
        ASSERT_FALSE(pcm.empty());
        const std::vector<uint8_t> expected =
            Trimmed(pcm, (uint64_t)c.lead * format.nBlockAlign, (uint64_t)c.tail * format.nBlockAlign);
        const std::vector<uint8_t> content = c.amp ? WithAmp(mp3, c.lead, c.tail) : mp3;

        HDecodeTask task = SndDecodeCreateTask(content.data(), (uint32_t)content.size(), SND_FLAG_LOOPING, nullptr);
        EXPECT_EQ(SndDecodeTaskCount(), 1u);
        DeviceBuffer buffer = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX wfx{};
        ASSERT_TRUE(RunUntilDone(&task, &buffer, &bytes, &wfx));
        EXPECT_EQ(task, nullptr);
        if (expected.empty()) {
            EXPECT_EQ(buffer, nullptr);
        } else {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(bytes, expected.size());
            EXPECT_EQ(wfx.nSamplesPerSec, format.nSamplesPerSec);
            EXPECT_EQ(wfx.nChannels, format.nChannels);
            PcmDevice::Buffer made = m_pcm.Snapshot(buffer);
            EXPECT_EQ(made.flags, SND_FLAG_LOOPING);
            EXPECT_TRUE(made.data == expected);
            m_pcm.Release(buffer);
        }
        Sweep();
        EXPECT_EQ(SndDecodeTaskCount(), 0u);
        EXPECT_EQ(m_pcm.Live(), 0u);
    }
}

TEST_F(SndDecode, ContentWithoutFramesGivesNoBuffer) {
    const std::vector<uint8_t> junk(3000, 0x11);
    for (uint32_t flags : {0u, SND_FLAG_STREAMING}) {
        HDecodeTask task = SndDecodeCreateTask(junk.data(), (uint32_t)junk.size(), flags, nullptr);
        DeviceBuffer buffer = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX wfx{};
        ASSERT_TRUE(RunUntilDone(&task, &buffer, &bytes, &wfx));
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(task, nullptr);
        Sweep();
    }
    EXPECT_EQ(m_pcm.created, 0);
}

// The ring a stream fills, against the sequence it should hold: the trimmed
// PCM, over and over for a loop, then silence.
TEST_F(SndDecode, StreamsFillTheirRingBehindThePlayPosition) {
    constexpr uint32_t ALL_BUT_ONE = 0xfffffffe;
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t lead, tail;
    };
    const Case cases[] = {
        {"loop", SND_FLAG_STREAMING | SND_FLAG_LOOPING, 0, 0},
        {"trimmed loop", SND_FLAG_STREAMING | SND_FLAG_LOOPING, 1105, 300},
        {"timed", SND_FLAG_STREAMING | SND_FLAG_TIMED, 576, 1000},
        {"once", SND_FLAG_STREAMING, 1105, 300},
        {"a loop of nothing", SND_FLAG_STREAMING | SND_FLAG_LOOPING, 0xffffffff, 0},
        // Every refill goes round it thousands of times.
        {"a loop of one sample frame", SND_FLAG_STREAMING | SND_FLAG_LOOPING, ALL_BUT_ONE, 0},
    };
    const std::vector<uint8_t> mp3 = ReadCorpus("mpeg1-joint-44100");
    WAVEFORMATEX format{};
    const std::vector<uint8_t> pcm = DecoderPcm(mp3, &format);
    ASSERT_FALSE(pcm.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t lead = c.lead == ALL_BUT_ONE ? (uint32_t)(pcm.size() / format.nBlockAlign) - 1 : c.lead;
        const std::vector<uint8_t> content = WithAmp(mp3, lead, c.tail);
        const std::vector<uint8_t> one =
            Trimmed(pcm, (uint64_t)lead * format.nBlockAlign, (uint64_t)c.tail * format.nBlockAlign);
        const bool loops = (c.flags & ~SND_FLAG_STREAMING) != 0 && !one.empty();
        auto expectedAt = [&](uint64_t n) -> uint8_t {
            if (loops)
                return one[n % one.size()];
            return n < one.size() ? one[n] : 0;
        };

        HDecodeTask task = SndDecodeCreateTask(content.data(), (uint32_t)content.size(), c.flags, nullptr);
        DeviceBuffer buffer = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX wfx{};
        ASSERT_TRUE(RunUntilDone(&task, &buffer, &bytes, &wfx));
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(task, nullptr);  // a stream's handle stays with its owner
        const uint32_t chunk = Mp3GetFrameBytes(44100, 2, 2);
        ASSERT_EQ(bytes, SND_STREAM_CHUNKS * chunk);

        // Written: the whole ring at first, then what play frees.
        uint64_t written = bytes;
        uint32_t play = 0;
        bool stopped = false;
        for (int round = 0; round < 12 && !stopped; ++round) {
            PcmDevice::Buffer ring = m_pcm.Snapshot(buffer);
            // Everything written so far that the ring still holds.
            for (uint64_t n = written > bytes ? written - bytes : 0; n < written; ++n)
                ASSERT_EQ(ring.data[n % bytes], expectedAt(n)) << "byte " << n << " round " << round;
            stopped = ring.stopLooping;
            if (stopped)
                break;
            // Play moves on by a third of the ring; too little to refill at
            // first, then enough.
            const uint32_t step = round == 0 ? chunk : bytes / 3;
            play = (play + step) % bytes;
            m_pcm.SetPlay(buffer, play, true);
            SndDecodeRunActive();
            const uint32_t free = (play + bytes - (uint32_t)(written % bytes)) % bytes;
            if (free > chunk + 32)
                written += (free - 32) / chunk * chunk;
        }
        EXPECT_EQ(stopped, !loops) << "a stream that ends stops at its buffer's end";
        SndDecodeClose(&task);
        m_pcm.Release(buffer);
        SndDecodeRunActive();
        Sweep();
        EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
    }
}

// The sanitizers count what the heap holds; without one the case is skipped.
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();

// A file's tail beyond any encoder's is held to a few frames: with a tail
// of the whole file the stream still plays the file's start, and its heap
// at most (counted from before the task, ring and decoder included) is near
// that of a stream with an ordinary tail, not the file's whole PCM.
TEST_F(SndDecode, AStreamHoldsNoMoreThanItsTailOfPcm) {
    if (!__sanitizer_get_current_allocated_bytes)
        GTEST_SKIP() << "no heap count without a sanitizer";
    // A long stream (the frames again and again) with a tail held back.
    const std::vector<uint8_t> frames = ReadCorpus("mpeg1-joint-44100");
    std::vector<uint8_t> mp3;
    for (int i = 0; i < 100; ++i)
        mp3.insert(mp3.end(), frames.begin(), frames.end());
    WAVEFORMATEX format{};
    const size_t pcmBytes = DecoderPcm(mp3, &format).size();
    ASSERT_GT(pcmBytes, 4u << 20);
    size_t peak[2] = {};
    const uint32_t tails[2] = {300, 0xffffffff};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(tails[t]);
        const std::vector<uint8_t> content = WithAmp(mp3, 0, tails[t]);
        const size_t start = __sanitizer_get_current_allocated_bytes();
        HDecodeTask task =
            SndDecodeCreateTask(content.data(), (uint32_t)content.size(), SND_FLAG_STREAMING, nullptr);
        DeviceBuffer buffer = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX wfx{};
        ASSERT_TRUE(RunUntilDone(&task, &buffer, &bytes, &wfx));
        ASSERT_NE(buffer, nullptr);
        const size_t before = __sanitizer_get_current_allocated_bytes();
        peak[t] = before - start;
        size_t most = before;
        uint32_t play = 0;
        bool sound = false;
        for (size_t played = 0; played < pcmBytes && !m_pcm.Snapshot(buffer).stopLooping; played += bytes / 3) {
            if (!sound) {
                const PcmDevice::Buffer ring = m_pcm.Snapshot(buffer);
                sound = std::count(ring.data.begin(), ring.data.end(), 0) != (ptrdiff_t)ring.data.size();
            }
            play = (play + bytes / 3) % bytes;
            m_pcm.SetPlay(buffer, play, true);
            SndDecodeRunActive();
            const size_t now = __sanitizer_get_current_allocated_bytes();
            most = now > most ? now : most;
            peak[t] = most - start > peak[t] ? most - start : peak[t];
        }
        EXPECT_TRUE(sound);
        if (t == 0) {
            EXPECT_LT(most - before, pcmBytes / 8) << "of " << pcmBytes << " bytes of PCM";
        }
        SndDecodeClose(&task);
        m_pcm.Release(buffer);
        SndDecodeRunActive();
        Sweep();
    }
    EXPECT_LT(peak[1], peak[0] + pcmBytes / 8) << "of " << pcmBytes << " bytes of PCM";
}

TEST_F(SndDecode, FadesStepToSilenceAndLetTheVoiceGo) {
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    DeviceBuffer voice = m_pcm.CreateSound(0, &format, 64, nullptr);
    const uint32_t start = s_testNow;
    SndDecodeFadeOut(voice, 1000, -500);
    EXPECT_EQ(m_pcm.Snapshot(voice).refs, 2);  // the fade holds its own
    const uint32_t times[] = {50, 500, 999, 1000, 1200};
    std::vector<int32_t> expected;
    for (uint32_t t : times) {
        s_testNow = start + t;
        SndDecodeRunActive();
        if (t <= 1000) {
            const int32_t mb = SndVolumeToMb(1.0f - (float)t / 1000.0f) - 500;
            expected.push_back(mb < -10000 ? -10000 : mb);
        }
    }
    const std::vector<int32_t> volumes = m_pcm.Snapshot(voice).volumes;
    EXPECT_EQ(volumes, expected);
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front(), -500 + SndVolumeToMb(0.95f));
    EXPECT_EQ(volumes.back(), -10000);
    // Silence ends the fade, and the sweep lets its reference go.
    Sweep();
    EXPECT_EQ(m_pcm.Snapshot(voice).refs, 1);
    m_pcm.Release(voice);

    // A fade of no time is silent at once.
    voice = m_pcm.CreateSound(0, &format, 64, nullptr);
    SndDecodeFadeOut(voice, 0, -500);
    SndDecodeRunActive();
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes, std::vector<int32_t>{-10000});
    m_pcm.Release(voice);
    Sweep();
}

TEST_F(SndDecode, CallbacksComeOnceTheTaskIsGone) {
    const std::vector<uint8_t> mp3 = ReadCorpus("mpeg2-mono-22050");
    static int s_calls;
    s_calls = 0;
    auto count = [](uintptr_t user) { s_calls += (int)user; };

    // Already gone: at once.
    HDecodeTask task = SndDecodeCreateTask(mp3.data(), (uint32_t)mp3.size(), 0, nullptr);
    HDecodeTask kept = (HDecodeTask)HandleDuplicate(task);
    SndDecodeStopThread();  // destroys the task; the handles stay
    SndDecodeSetCallback(kept, count, 5);
    EXPECT_EQ(s_calls, 5);
    DeviceBuffer buffer = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX wfx{};
    EXPECT_TRUE(SndDecodePoll(&task, &buffer, &bytes, &wfx));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(task, nullptr);
    SndDecodeClose(&kept);
}

// The thread itself: tasks reach it through the wake event, results come
// back through the lock.
class SndDecodeThread : public SndDecode {
protected:
    void SetUp() override {
        SndDecode::SetUp();
        ASSERT_TRUE(SndDecodeStartThread());
    }
    bool WaitDone(HDecodeTask* task, DeviceBuffer* buffer, uint32_t* bytes, WAVEFORMATEX* wfx) {
        for (int i = 0; i < 20000; ++i) {
            if (SndDecodePoll(task, buffer, bytes, wfx))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(SndDecodeThread, DecodesStreamsAndCallsBack) {
    const std::vector<uint8_t> mp3 = ReadCorpus("mpeg1-joint-44100");
    WAVEFORMATEX format{};
    const std::vector<uint8_t> pcm = DecoderPcm(mp3, &format);
    static int s_calls;
    s_calls = 0;

    HDecodeTask decode = SndDecodeCreateTask(mp3.data(), (uint32_t)mp3.size(), 0, nullptr);
    HDecodeTask stream =
        SndDecodeCreateTask(mp3.data(), (uint32_t)mp3.size(), SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr);
    DeviceBuffer buffer = nullptr, streamBuffer = nullptr;
    uint32_t bytes = 0, streamBytes = 0;
    WAVEFORMATEX wfx{};
    ASSERT_TRUE(WaitDone(&decode, &buffer, &bytes, &wfx));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(m_pcm.Snapshot(buffer).data == pcm);
    m_pcm.Release(buffer);
    ASSERT_TRUE(WaitDone(&stream, &streamBuffer, &streamBytes, &wfx));
    ASSERT_NE(streamBuffer, nullptr);
    ASSERT_NE(stream, nullptr);

    // The owner lets the stream go with a callback: the thread drops it, the
    // sweep destroys it and calls back.
    SndDecodeSetCallback(stream, [](uintptr_t) { ++s_calls; }, 0);
    SndDecodeClose(&stream);
    m_pcm.Release(streamBuffer);
    for (int i = 0; i < 20000 && SndDecodeAllTaskCount(); ++i) {
        Sweep();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
    EXPECT_EQ(s_calls, 1);
}

TEST_F(SndDecodeThread, StoppingDestroysRunningTasks) {
    const std::vector<uint8_t> mp3 = ReadCorpus("mpeg1-joint-44100");
    std::vector<HDecodeTask> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(SndDecodeCreateTask(mp3.data(), (uint32_t)mp3.size(), 0, nullptr));
    SndDecodeStopThread();
    EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
    for (HDecodeTask& task : tasks) {
        DeviceBuffer buffer = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX wfx{};
        EXPECT_TRUE(SndDecodePoll(&task, &buffer, &bytes, &wfx));
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(task, nullptr);
    }
}

// A decode with a level meter starts the meter on the decode thread, which
// reads the sound clock while the game thread's update moves it on.
TEST_F(SndDecodeThread, FiltersStartOnTheThreadWhileSoundUpdates) {
    const std::vector<uint8_t> mp3 = ReadCorpus("mpeg2-mono-22050");
    std::vector<CSndFilter*> meters;
    std::vector<HDecodeTask> tasks;
    for (int i = 0; i < 8; ++i) {
        meters.push_back(SndFilterCreate(SND_FILTER_LEVEL));
        tasks.push_back(SndDecodeCreateTask(mp3.data(), (uint32_t)mp3.size(), 0, meters.back()));
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        DeviceBuffer buffer = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX wfx{};
        bool done = false;
        for (int n = 0; n < 20000 && !done; ++n) {
            Advance(1);
            SndUpdate();
            done = SndDecodePoll(&tasks[i], &buffer, &bytes, &wfx);
            if (!done)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_TRUE(done);
        EXPECT_NE(buffer, nullptr);
        if (buffer)
            m_pcm.Release(buffer);
    }
    for (CSndFilter* meter : meters)
        SndFilterChainRelease(meter);
}

// A plug-in stream: four seconds of the library's bytes, then silence when
// it runs dry; destroying the task stops the instance.
struct PluginHost : ArtistryFixture {
    void TestBody() override {}
    using ArtistryFixture::LoadDouble;
    using ArtistryFixture::SetUp;
    using ArtistryFixture::TearDown;
};

TEST_F(SndDecode, PluginStreamsCarryTheLibrarysBytes) {
    PluginHost host;
    host.SetUp();
    ArtistryDouble* lib = host.LoadDouble();
    lib->dataLimit = 1000000;
    const int32_t params[6] = {1, 2, 3, 0, 0, 0};
    const uint32_t instance = ArtistryStartInstance(params);
    ASSERT_NE(instance, 0u);

    HDecodeTask task = SndDecodeCreatePluginTask(instance);
    DeviceBuffer buffer = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX wfx{};
    ASSERT_TRUE(RunUntilDone(&task, &buffer, &bytes, &wfx));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytes, 176400u * 4);
    EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
    PcmDevice::Buffer ring = m_pcm.Snapshot(buffer);
    EXPECT_EQ(ring.flags, SND_FLAG_STREAMING);
    for (uint32_t n = 0; n < bytes; ++n)
        ASSERT_EQ(ring.data[n], ArtistryDoubleByte(n)) << n;

    // Play frees half the ring: whole chunks of it are refilled with the
    // library's last 294400 bytes, then silence.
    m_pcm.SetPlay(buffer, bytes / 2, true);
    SndDecodeRunActive();
    ring = m_pcm.Snapshot(buffer);
    const uint32_t chunk = bytes / 100;
    const uint32_t span = (bytes / 2 - 32) / chunk * chunk;
    for (uint32_t n = 0; n < span; ++n) {
        const uint8_t want = n < 1000000 - bytes ? ArtistryDoubleByte(bytes + n) : 0;
        ASSERT_EQ(ring.data[n], want) << n;
    }
    EXPECT_EQ(lib->stopped, 0);
    SndDecodeClose(&task);
    m_pcm.Release(buffer);
    SndDecodeRunActive();
    Sweep();
    EXPECT_EQ(lib->stopped, 1);
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_READY);
    host.TearDown();
}

// A source that ends in the part of a refill that wraps to the ring's start
// still plays that part: the buffer stops at its end only once the end of
// the data lies before it.
TEST_F(SndDecode, AStreamEndingPastTheWrapPlaysItsLastBytes) {
    PluginHost host;
    host.SetUp();
    ArtistryDouble* lib = host.LoadDouble();
    const int32_t params[6] = {1, 2, 3, 0, 0, 0};
    const uint32_t instance = ArtistryStartInstance(params);
    ASSERT_NE(instance, 0u);
    HDecodeTask task = SndDecodeCreatePluginTask(instance);
    DeviceBuffer buffer = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX wfx{};
    ASSERT_TRUE(RunUntilDone(&task, &buffer, &bytes, &wfx));
    ASSERT_NE(buffer, nullptr);
    const uint32_t chunk = bytes / 100;
    // First refill from 0; the second runs past the ring's end and wraps.
    m_pcm.SetPlay(buffer, bytes / 2, true);
    SndDecodeRunActive();
    const uint32_t write = (bytes / 2 - 32) / chunk * chunk;
    const uint32_t play = 100000;
    const uint32_t span = (play + bytes - write - 32) / chunk * chunk;
    ASSERT_GT(write + span, bytes);
    const uint32_t wrapped = write + span - bytes;
    const uint32_t given = bytes + write + (bytes - write);
    const uint32_t last = wrapped / 2;  // the data ends halfway into the wrap
    lib->dataLimit = given + last;
    m_pcm.SetPlay(buffer, play, true);
    SndDecodeRunActive();
    PcmDevice::Buffer ring = m_pcm.Snapshot(buffer);
    EXPECT_FALSE(ring.stopLooping) << "the wrapped bytes would never play";
    for (uint32_t n = 0; n < wrapped; ++n)
        ASSERT_EQ(ring.data[n], n < last ? ArtistryDoubleByte(given + n) : 0) << n;
    // Once the rest of the ring is silence up to its end, it stops there.
    m_pcm.SetPlay(buffer, wrapped - 1, true);
    SndDecodeRunActive();
    EXPECT_TRUE(m_pcm.Snapshot(buffer).stopLooping);
    SndDecodeClose(&task);
    m_pcm.Release(buffer);
    SndDecodeRunActive();
    Sweep();
    host.TearDown();
}

}  // namespace
