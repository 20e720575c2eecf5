// Sounds that play: a request through the decoded-sound cache to a voice on
// the PCM device and back to nothing; how entries are shared, streamed,
// dropped and given up; positional sounds, voice limits and occlusion from
// the map's line of sight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/services/riff.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/sndscriptint.h"
#include "engine/sound/sndsoundint.h"
#include "engine/sound/tests/pcmdevice.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace sndplay {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> CorpusFile(const char* name) {
    return ReadBytes(std::string(TQ_MP3_CORPUS) + "/" + name);
}

std::vector<uint8_t> PcmOf(const std::vector<uint8_t>& mp3, uint32_t leadFrames, uint32_t tailFrames) {
    auto mp = std::make_unique<Mp3Decoder>();
    std::vector<uint8_t> pcm;
    WAVEFORMATEX wfx{};
    if (!Mp3Open(mp.get(), mp3.data(), (uint32_t)mp3.size(), &wfx))
        return pcm;
    for (;;) {
        uint8_t frame[4608];
        uint8_t* at = frame;
        uint32_t room = sizeof(frame);
        if (Mp3Decode(mp.get(), &at, &room) != 1)
            break;
        pcm.insert(pcm.end(), frame, frame + sizeof(frame) - room);
    }
    const size_t lead = std::min<size_t>((size_t)leadFrames * wfx.nBlockAlign, pcm.size());
    pcm.erase(pcm.begin(), pcm.begin() + (ptrdiff_t)lead);
    const size_t tail = std::min<size_t>((size_t)tailFrames * wfx.nBlockAlign, pcm.size());
    pcm.erase(pcm.end() - (ptrdiff_t)tail, pcm.end());
    return pcm;
}

std::vector<uint8_t> AmpHeader(uint32_t lead, uint32_t tail) {
    std::vector<uint8_t> out = {'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
    ByteStoreU32(&out[3], lead);
    ByteStoreU32(&out[7], tail);
    return out;
}

// The world as the map would install it: present or not, and the answer of
// its line of sight.
struct TestWorld {
    bool present = false;
    bool blocked = false;
    float fraction = 1.0f;
    uint32_t queries = 0;
    uint32_t lastFlags = 0;
    float lastFrom[3] = {};
};
TestWorld s_testWorld;

const SndOcclusionWorld TEST_WORLD = {
    [] { return s_testWorld.present; },
    [](const float from[3], const float[3], uint32_t flags, float* fraction) {
        ++s_testWorld.queries;
        s_testWorld.lastFlags = flags;
        std::copy(from, from + 3, s_testWorld.lastFrom);
        if (s_testWorld.blocked)
            *fraction = s_testWorld.fraction;
        return s_testWorld.blocked;
    },
};

class SndPlayTest : public SoundFixture {
protected:
    PcmDevice m_pcm;
    std::string m_dir;

    void SetUp() override {
        SoundFixture::SetUp();
        m_dir = ::testing::TempDir() + "sndplay-" + std::to_string(getpid());
        std::string mk = "mkdir -p '" + m_dir + "'";
        ASSERT_EQ(system(mk.c_str()), 0);
        SndLoadCategories(nullptr);
        s_testWorld = TestWorld();
        SndSetOcclusionWorld(&TEST_WORLD);
        SndSetStandInDevice(SND_DEVICE_FMOD, &m_pcm);
        SndSetDevicePreference(SND_DEVICE_FMOD);
        SndInitialize(1);
        SndDecodeStopThread();
        // Every type audible, as the player sets them.
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
            SndSetVolume(type, 1.0f);
    }
    void TearDown() override {
        SndShutdown();
        EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
        EXPECT_EQ(m_pcm.Live(), 0u);
        EXPECT_EQ(SndCacheEntryCount(), 0u);
        SndSetOcclusionWorld(nullptr);
        s_testWorld = TestWorld();
        std::string rm = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
        SoundFixture::TearDown();
    }

    std::u16string Wide(const std::string& native) {
        char16_t wide[MAX_PATH];
        OsPathFromNative(native.c_str(), wide, MAX_PATH);
        return std::u16string(wide);
    }
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return Wide(path);
    }
    std::u16string Corpus(const char* name) { return Wide(std::string(TQ_MP3_CORPUS) + "/" + name); }
    // A script file whose one name (name 0) is `plays`, in the same folder.
    std::u16string WriteScript(const std::string& name, const std::vector<uint8_t>& code, const std::string& plays) {
        HRiff riff = RiffCreate(SND_SCRIPT_CONTAINER_TYPE);
        TArray<uint8_t>* names = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_NAMES);
        for (char ch : plays + std::string(1, '\0')) {
            names->Add((uint8_t)ch);
            names->Add(0);
        }
        RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_NAMES);
        TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_CODE);
        for (uint8_t b : code)
            chunk->Add(b);
        RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_CODE);
        TArray<uint8_t> bytes;
        RiffSave(riff, &bytes);
        HandleClose(riff);
        return Write(name, std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + bytes.Count()));
    }
    // Sound again with a category file of the body (sections of ASCII).
    void RestartWithCategories(const std::string& body) {
        SndShutdown();
        const std::string profile = m_dir + "/cat.ini";
        {
            std::ofstream out(profile, std::ios::binary);
            out.put((char)0xFF);
            out.put((char)0xFE);
            for (char ch : body) {
                out.put(ch);
                out.put(0);
            }
        }
        SndLoadCategories(Wide(profile).c_str());
        SndInitialize(1);
        SndDecodeStopThread();
    }
    HSound PlayIn(const char* category, const std::u16string& path, uint32_t flags, const float* at = nullptr) {
        SndInfo info{};
        info.flags = flags | SND_FLAG_CATEGORY | (at ? SND_FLAG_3D : 0);
        info.category = SndCategoryKey(category);
        for (int i = 0; at && i < 3; ++i)
            info.position[i] = at[i];
        return SndPlayInfo(path.c_str(), &info);
    }

    // One frame: a decode pass, then the game thread's update.
    void Frame(uint32_t ms = SND_SWEEP_MS) {
        SndDecodeRunActive();
        Advance(ms);
        SndUpdate();
    }
    // Frames until the condition holds; files come in on the file system's
    // own threads, which are given time.
    template <typename F>
    bool FramesUntil(F done) {
        for (int i = 0; i < 20000; ++i) {
            if (done())
                return true;
            Frame();
            if (i >= 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

TEST_F(SndPlayTest, AWorldSoundGoesPendingDecodedVoicedEndedCollected) {
    const std::vector<uint8_t> mp3 = CorpusFile("mpeg1-joint-44100");
    const std::vector<uint8_t> withAmp = [&] {
        std::vector<uint8_t> out = AmpHeader(1105, 300);
        out.insert(out.end(), mp3.begin(), mp3.end());
        return out;
    }();
    const std::u16string path = Write("click.mp3", withAmp);
    HSound sound = SndPlay(path.c_str(), 2);
    // Pending: requested, queued, nothing on the device yet.
    EXPECT_TRUE(SndIsActive(sound));
    EXPECT_EQ(m_pcm.plays, 0);
    EXPECT_EQ(SndGetStat(SND_STAT_SOUNDS), 1);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));

    // Decoded into one master buffer, voiced by a duplicate of it.
    EXPECT_EQ(m_pcm.created, 1);
    EXPECT_EQ(m_pcm.duplicates, 1);
    const PcmDevice::Buffer master = m_pcm.Snapshot(m_pcm.lastCreated);
    EXPECT_EQ(master.data, PcmOf(mp3, 1105, 300));
    EXPECT_EQ(master.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(master.format.nChannels, 2u);
    DeviceBuffer voice = m_pcm.lastDuplicate;
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), SndGetTypeVolume(2));
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), (int32_t)master.data.size());

    // Ended: the check list finds it silent and lets it go with its voice.
    Frame();
    EXPECT_TRUE(SndIsActive(sound));
    EXPECT_EQ(SndGetStat(SND_STAT_DECODE_TASKS), 0);
    m_pcm.SetPlay(voice, 0, false);
    Frame();
    EXPECT_FALSE(SndIsActive(sound));
    EXPECT_FALSE(m_pcm.Exists(voice));
    EXPECT_EQ(SndGetStat(SND_STAT_SOUNDS), 0);
    // Collected: the idle entry keeps its data for the next play...
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    HSound again = SndPlay(path.c_str(), 2);
    EXPECT_EQ(m_pcm.created, 1);
    EXPECT_EQ(m_pcm.duplicates, 2);
    HandleClose(again);
    HandleClose(sound);
    // ... until a shut-down empties the cache.
    SndShutdown();
    EXPECT_EQ(SndCacheEntryCount(), 0u);
    EXPECT_EQ(SndCacheBytes(), 0u);
}

TEST_F(SndPlayTest, EntriesAreSharedByPathIgnoringCaseAndSplitByGroup) {
    const std::u16string path = Write("Tone.mp3", CorpusFile("mpeg2-mono-22050"));
    std::u16string upper = path;
    upper.replace(upper.size() - 8, 8, u"TONE.MP3");
    const float near[3] = {10.0f, 0.0f, 0.0f};
    HSound a = SndPlay(path.c_str(), 1);
    HSound b = SndPlay(upper.c_str(), 1);
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    HSound c = SndPlay3d(path.c_str(), 1, near, 0.0f);
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 3; }));
    EXPECT_EQ(m_pcm.created, 2);

    // A unique request while one of the file still plays has no sound.
    HSound unique = SndPlay(path.c_str(), 1 | SND_FLAG_UNIQUE);
    EXPECT_FALSE(SndIsActive(unique));
    EXPECT_EQ(m_pcm.plays, 3);
    for (HSound h : {a, b, c, unique})
        HandleClose(h);
}

// With effects muted a one-shot effect is dropped undecoded; its entry goes
// with it, so the effect plays again once the effects are turned up.
TEST_F(SndPlayTest, ADroppedEffectPlaysOnceItsTypeIsAudibleAgain) {
    const std::u16string path = Write("hit.mp3", CorpusFile("mpeg2-mono-22050"));
    SndSetVolume(1, 0.0f);
    HSound muted = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(muted); }));
    EXPECT_EQ(m_pcm.created, 0);
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 0u);

    SndSetVolume(1, 1.0f);
    HSound heard = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    EXPECT_EQ(m_pcm.created, 1);
    // Music and dialog decode whatever their volume.
    SndSetVolume(4, 0.0f);
    HSound dialog = SndPlay(Write("say.mp3", CorpusFile("mpeg2-mono-22050")).c_str(), 4);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.created == 2; }));
    for (HSound h : {muted, heard, dialog})
        HandleClose(h);
}

// A request stopped while its file is still on the way leaves an idle
// entry; when the file comes in and decoding is refused, nothing is left to
// keep it.
TEST_F(SndPlayTest, AnIdleEntryRefusedDecodingGoes) {
    // Large enough that its read is still going when the request looks.
    const std::vector<uint8_t> one = CorpusFile("mpeg2-mono-22050");
    std::vector<uint8_t> big;
    while (big.size() < (32u << 20))
        big.insert(big.end(), one.begin(), one.end());
    const std::u16string path = Write("tap.mp3", big);
    SndSetVolume(1, 0.0f);
    HSound stopped = SndPlay(path.c_str(), 1);
    ASSERT_EQ(SndCacheEntryCount(), 1u);
    SndStop(stopped, 0);
    EXPECT_FALSE(SndIsActive(stopped));
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    EXPECT_TRUE(FramesUntil([&] { return SndCacheEntryCount() == 0u; }));
    EXPECT_EQ(m_pcm.created, 0);
    HandleClose(stopped);
}

// A sound's own envelopes: volume offset, frequency ratio and pan follow
// their keys at the quality row's step while it has a voice; each flag goes
// once its last key is reached.
TEST_F(SndPlayTest, EnvelopesShapeASoundThenClear) {
    const std::u16string path = Write("swell.mp3", CorpusFile("mpeg2-mono-22050"));
    SndInfo info{};
    info.flags = 2 | SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV;
    ASSERT_TRUE(info.volumeEnv.Add(-10000, 0));
    ASSERT_TRUE(info.volumeEnv.Add(0, 2000));
    ASSERT_TRUE(info.freqEnv.Add(1.0f, 0));
    ASSERT_TRUE(info.freqEnv.Add(2.0f, 1000));
    ASSERT_TRUE(info.panEnv.Add(-1.0f, 0));
    ASSERT_TRUE(info.panEnv.Add(1.0f, 1000));
    HSound sound = SndPlayInfo(path.c_str(), &info);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    const DeviceBuffer voice = m_pcm.lastDuplicate;
    const int32_t type = SndGetTypeVolume(2);
    ASSERT_EQ(type, 0);
    // Started at the envelopes' first values.
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes, (std::vector<int32_t>{-10000}));

    // Steps shorter than the row's wait nothing; 500 ms steps move each
    // envelope along its line.
    Frame(SndGetQualityRow()->stepMs - 1);
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.size(), 1u);
    Frame(500 - (SndGetQualityRow()->stepMs - 1));
    for (int i = 0; i < 5; ++i)
        Frame(500);
    const PcmDevice::Buffer b = m_pcm.Snapshot(voice);
    EXPECT_EQ(b.volumes, (std::vector<int32_t>{-10000, -7500, -5000, -2500, 0}));
    EXPECT_EQ(b.frequencies, (std::vector<uint32_t>{33075, 44100}));  // 22,050 Hz data
    EXPECT_EQ(b.pans, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_TRUE(SndIsActive(sound));
    HandleClose(sound);
}

// A master buffer that cannot be duplicated is given back at once, and the
// entry goes with its last sound: a later request decodes afresh.
TEST_F(SndPlayTest, AFailedDuplicateGivesTheMemoryBackAndTheEntryGoes) {
    const std::u16string path = Write("door.mp3", CorpusFile("mpeg2-mono-22050"));
    m_pcm.refuseDuplicate = true;
    HSound first = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(first); }));
    EXPECT_EQ(m_pcm.created, 1);
    EXPECT_EQ(SndCacheBytes(), 0u);
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 0u);

    m_pcm.refuseDuplicate = false;
    HSound second = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    EXPECT_EQ(m_pcm.created, 2);
    HandleClose(first);
    HandleClose(second);
}

// A failure that may pass (the device refused a buffer) is tried afresh on
// the next play; data that cannot be played is remembered, so that no play
// decodes it again: the file's good bytes written in its place stay unread.
// Table: sounds held in memory and sounds that stream.
TEST_F(SndPlayTest, AFailedDecodeIsTriedAgainUnlessTheDataIsDamaged) {
    const std::vector<uint8_t> one = CorpusFile("mpeg2-mono-22050");
    std::vector<uint8_t> big;
    while (big.size() <= SND_STREAM_BYTES)
        big.insert(big.end(), one.begin(), one.end());
    const std::vector<uint8_t> junk(one.size(), 0), bigJunk(big.size(), 0);
    const struct {
        const char* name;
        const std::vector<uint8_t>& first;
        const std::vector<uint8_t>& then;
        bool refuse;
        bool retried;
    } cases[] = {
        {"bell.mp3", one, one, true, true},
        {"gong.mp3", big, big, true, true},
        {"cracked-bell.mp3", junk, one, false, false},
        {"cracked-gong.mp3", bigJunk, big, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Write(c.name, c.first);
        const int created = m_pcm.created, plays = m_pcm.plays;
        m_pcm.refuseCreate = c.refuse;
        HSound first = SndPlay(path.c_str(), 1);
        // Until the first decode is gone too: decodes still held would keep
        // the next one from starting.
        ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(first) && !SndDecodeTaskCount(); }));
        EXPECT_EQ(m_pcm.plays, plays);
        m_pcm.refuseCreate = false;
        Write(c.name, c.then);
        const uint32_t tasks = SndDecodeAllTaskCount();
        HSound second = SndPlay(path.c_str(), 1);
        if (c.retried) {
            EXPECT_TRUE(FramesUntil([&] { return m_pcm.plays == plays + 1; }));
            EXPECT_GT(m_pcm.created, created);
        } else {
            EXPECT_EQ(SndDecodeAllTaskCount(), tasks);
            EXPECT_TRUE(FramesUntil([&] { return !SndIsActive(second); }));
            EXPECT_EQ(m_pcm.plays, plays);
            EXPECT_EQ(m_pcm.created, created);
        }
        HandleClose(first);
        HandleClose(second);
    }
}

TEST_F(SndPlayTest, LargeFilesStreamUnlessTrimmedAndLooping) {
    const std::vector<uint8_t> mp3 = CorpusFile("mpeg1-joint-44100");
    std::vector<uint8_t> big;
    while (big.size() <= SND_STREAM_BYTES)
        big.insert(big.end(), mp3.begin(), mp3.end());
    std::vector<uint8_t> trimmed = AmpHeader(1105, 300);
    trimmed.insert(trimmed.end(), big.begin(), big.end());

    // The first request of an entry makes the choice: each case has its own
    // file.
    struct Case {
        const char* what;
        bool trims;
        uint32_t flags;
        bool streams;
    };
    const Case cases[] = {
        {"plain one-shot", false, 0, true},
        {"plain loop", false, SND_FLAG_LOOPING, true},
        {"trimmed one-shot", true, 0, true},
        {"trimmed timed", true, SND_FLAG_TIMED, false},
        {"trimmed loop", true, SND_FLAG_LOOPING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = Write(std::string(c.what) + ".mp3", c.trims ? trimmed : big);
        const int plays = m_pcm.plays;
        SndInfo info{};
        info.flags = c.flags;
        info.duration = 100000;
        HSound sound = SndPlayInfo(path.c_str(), &info);
        ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == plays + 1; }));
        const DeviceBuffer voice = c.streams ? m_pcm.lastCreated : m_pcm.lastDuplicate;
        const PcmDevice::Buffer b = m_pcm.Snapshot(voice);
        EXPECT_EQ((b.playFlags & SND_FLAG_STREAMING) != 0, c.streams);
        EXPECT_EQ(SndGetStat(SND_STAT_STREAMS), c.streams ? 1 : 0);
        if (!c.streams) {
            EXPECT_EQ(b.data.size(), PcmOf(big, 1105, 300).size());
        }
        SndStop(sound, 0);
        EXPECT_FALSE(SndIsActive(sound));
        EXPECT_EQ(SndGetStat(SND_STAT_STREAMS), 0);
        HandleClose(sound);
        SndStopAll(0);
        Frame();
    }
}

// Decoded entries count against the budget: past it, idle entries go oldest
// first, and entries in use are never evicted.
TEST_F(SndPlayTest, OverTheBudgetTheOldestIdleEntryGoesFirst) {
    const std::vector<uint8_t> mp3 = CorpusFile("mpeg25-stereo-8000");
    const size_t once = PcmOf(mp3, 0, 0).size();
    ASSERT_GT(once, 0u);
    // Three entries of about 3/8 of the budget: two fit, three do not. The
    // trims make the loops decode whole however long.
    std::vector<uint8_t> content = AmpHeader(1, 1);
    for (size_t i = 0; i < SndCacheBudget() / 8 * 3 / once + 1; ++i)
        content.insert(content.end(), mp3.begin(), mp3.end());
    const std::u16string a = Write("a.mp3", content);
    const std::u16string b = Write("b.mp3", content);
    const std::u16string c = Write("c.mp3", content);
    auto play = [&](const std::u16string& path) {
        const int plays = m_pcm.plays;
        HSound sound = SndPlay(path.c_str(), 1 | SND_FLAG_LOOPING);
        EXPECT_TRUE(FramesUntil([&] {
            for (int i = 0; i < 100; ++i)
                SndDecodeRunActive();
            return m_pcm.plays == plays + 1;
        }));
        return sound;
    };
    HSound first = play(a);
    HSound second = play(b);
    const uint32_t two = SndCacheBytes();
    ASSERT_LT(two, SndCacheBudget());
    ASSERT_GT(two / 2 * 3, SndCacheBudget());
    HandleClose(first);  // idle first
    Frame();
    HandleClose(second);
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    EXPECT_EQ(SndCacheBytes(), two);

    // The third goes over: the oldest idle entry goes, the other stays.
    HSound third = play(c);
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    EXPECT_EQ(SndCacheBytes(), two);
    int created = m_pcm.created;
    second = play(b);
    EXPECT_EQ(m_pcm.created, created);  // still decoded
    first = play(a);
    EXPECT_EQ(m_pcm.created, created + 1);  // decoded again

    // All three in use: over the budget, and nothing goes.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(SndCacheEntryCount(), 3u);
    EXPECT_GE(SndCacheBytes(), SndCacheBudget());
    // Idle in the order c, a, b: c goes, and then the rest fit.
    HandleClose(third);
    HandleClose(first);
    HandleClose(second);
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    EXPECT_EQ(SndCacheBytes(), two);
    created = m_pcm.created;
    HSound last = play(a);
    HandleClose(last);
    last = play(b);
    HandleClose(last);
    EXPECT_EQ(m_pcm.created, created);
}

TEST_F(SndPlayTest, PositionalSoundsByRangeAndChannels) {
    const std::u16string mono = Write("mono.mp3", CorpusFile("mpeg2-mono-22050"));
    const std::u16string stereo = Write("stereo.mp3", CorpusFile("mpeg1-joint-44100"));
    const float far[3] = {200000.0f, 0.0f, 0.0f};
    const float near[3] = {100.0f, 0.0f, 0.0f};

    // A stereo sound plays as a plain one, wherever it is.
    HSound wide = SndPlay3d(stereo.c_str(), 1 | SND_FLAG_MOVABLE, far, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    EXPECT_EQ(m_pcm.Snapshot(m_pcm.lastDuplicate).playFlags & (SND_FLAG_3D | SND_FLAG_MOVABLE), 0u);

    // A positional one-shot out of range is refused.
    HSound gone = SndPlay3d(mono.c_str(), 1, far, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(gone); }));
    EXPECT_EQ(m_pcm.plays, 1);

    // A positional loop out of range waits without a voice, and takes one
    // when the listener comes near.
    HSound loop = SndPlay3d(mono.c_str(), 1 | SND_FLAG_LOOPING, far, 0.0f);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_TRUE(SndIsActive(loop));
    EXPECT_EQ(m_pcm.plays, 1);
    const float north[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(far, north);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 2; }));
    EXPECT_NE(m_pcm.Snapshot(m_pcm.lastDuplicate).playFlags & SND_FLAG_3D, 0u);
    // And gives it back when the listener leaves.
    DeviceBuffer voice = m_pcm.lastDuplicate;
    SndSetListener(near, north);
    ASSERT_TRUE(FramesUntil([&] { return !m_pcm.Exists(voice); }));
    EXPECT_TRUE(SndIsActive(loop));
    HandleClose(loop);  // the last handle of a loop ends it
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    HandleClose(wide);
    HandleClose(gone);
}

// The prioritising pass weighs loops from the listener position it is given.
TEST_F(SndPlayTest, PrioritisingMeasuresFromTheGivenListener) {
    const std::u16string mono = Write("drone.mp3", CorpusFile("mpeg2-mono-22050"));
    const float far[3] = {200000.0f, 0.0f, 0.0f};
    HSound loop = SndPlay3d(mono.c_str(), 1 | SND_FLAG_LOOPING, far, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return SndCacheBytes() > 0; }));
    Frame();
    ASSERT_TRUE(SndIsActive(loop));
    ASSERT_EQ(m_pcm.plays, 0);
    SndSoundsPrioritize(far);
    EXPECT_EQ(m_pcm.plays, 1);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const DeviceBuffer voice = m_pcm.lastDuplicate;
    SndSoundsPrioritize(origin);
    EXPECT_FALSE(m_pcm.Exists(voice));
    HandleClose(loop);
}

TEST_F(SndPlayTest, TheCategoryAllowanceGivesVoicesToTheNearestLoops) {
    RestartWithCategories("[pair]\r\nMinSounds=2\r\nMaxSounds=2\r\n");
    const std::u16string mono = Write("hum.mp3", CorpusFile("mpeg2-mono-22050"));
    const float spots[3][3] = {{3000.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {2000.0f, 0.0f, 0.0f}};
    HSound loops[3];
    for (int i = 0; i < 3; ++i)
        loops[i] = PlayIn("pair", mono, 1 | SND_FLAG_LOOPING, spots[i]);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays >= 2; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(m_pcm.plays, 2);
    EXPECT_EQ(m_pcm.duplicates, 2);
    // The far one waits; when the listener goes to it, it takes a voice.
    const float north[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(spots[0], north);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 3; }));
    for (HSound h : loops)
        EXPECT_TRUE(SndIsActive(h));
    for (HSound h : loops)
        HandleClose(h);
}

// A long positional loop streams: its voice comes from its stream task, is
// kept while it waits out of range, and must start when it is in range.
TEST_F(SndPlayTest, APositionalLoopThatStreamsPlaysInRange) {
    const std::vector<uint8_t> mp3 = CorpusFile("mpeg2-mono-22050");
    std::vector<uint8_t> big;
    while (big.size() <= SND_STREAM_BYTES)
        big.insert(big.end(), mp3.begin(), mp3.end());
    const std::u16string path = Write("river.mp3", big);
    const float far[3] = {200000.0f, 0.0f, 0.0f};
    HSound loop = SndPlay3d(path.c_str(), 1 | SND_FLAG_LOOPING, far, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return SndGetStat(SND_STAT_STREAMS) == 1; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    ASSERT_TRUE(SndIsActive(loop));
    EXPECT_EQ(m_pcm.plays, 0);
    const float north[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(far, north);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(m_pcm.plays, 1);
    const PcmDevice::Buffer b = m_pcm.Snapshot(m_pcm.lastCreated);
    EXPECT_NE(b.playFlags & SND_FLAG_STREAMING, 0u);
    HandleClose(loop);
}

// A loop that cannot get a voice when its turn comes stays virtual and
// takes none of its kind's places from the loops that have one.
TEST_F(SndPlayTest, ALoopThatFindsNoVoiceTakesNoPlace) {
    RestartWithCategories("[pair]\r\nMinSounds=2\r\nMaxSounds=2\r\n");
    const std::u16string far = Write("far.mp3", CorpusFile("mpeg2-mono-22050"));
    const std::u16string near = Write("near.mp3", CorpusFile("mpeg2-mono-22050"));
    const float spots[3][3] = {{3000.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {2000.0f, 0.0f, 0.0f}};
    HSound loops[3] = {PlayIn("pair", far, 1 | SND_FLAG_LOOPING, spots[0]),
                       PlayIn("pair", near, 1 | SND_FLAG_LOOPING, spots[1]),
                       PlayIn("pair", near, 1 | SND_FLAG_LOOPING, spots[2])};
    // The files come in in either order: the far loop may have had a voice
    // for a while before the near ones took the places.
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.created == 2 && m_pcm.Live() == 4; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    const size_t live = m_pcm.Live();  // two masters, two voices
    ASSERT_EQ(live, 4u);
    const int plays = m_pcm.plays;

    // At the far loop its voice is refused: its file's master goes, and
    // both near loops keep theirs.
    m_pcm.refuseDuplicate = true;
    const float north[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(spots[0], north);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(m_pcm.Live(), live - 1);
    EXPECT_EQ(m_pcm.plays, plays);
    for (HSound h : loops)
        EXPECT_TRUE(SndIsActive(h));
    for (HSound h : loops)
        HandleClose(h);
}

TEST_F(SndPlayTest, AFullQueueTakesOnlyMoreImportantSounds) {
    // A kind that may play more sounds than the queue holds.
    RestartWithCategories("[crowd]\r\nMinSounds=300\r\nMaxSounds=300\r\n");
    auto play = [&](const std::u16string& path, uint32_t type) { return PlayIn("crowd", path, type); };
    const std::u16string steps = Write("step.mp3", CorpusFile("mpeg2-mono-22050"));
    const std::u16string talk = Write("talk.mp3", CorpusFile("mpeg2-mono-22050"));
    std::vector<HSound> playing;
    for (uint32_t i = 0; i < SND_MAX_QUEUED_SOUNDS - 1; ++i)
        playing.push_back(play(steps, 0));
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == (int)SND_MAX_QUEUED_SOUNDS - 1; }));

    // With 256 queued, a dialog sound takes the place of a background one...
    HSound dialog = play(talk, 4);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == (int)SND_MAX_QUEUED_SOUNDS; }));
    EXPECT_TRUE(SndIsActive(dialog));
    uint32_t gone = 0;
    for (HSound h : playing)
        gone += !SndIsActive(h);
    EXPECT_EQ(gone, 1u);
    // ... and another background sound is refused.
    HSound background = play(talk, 0);
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(background); }));
    EXPECT_EQ(m_pcm.plays, (int)SND_MAX_QUEUED_SOUNDS);
    for (HSound h : playing)
        HandleClose(h);
    HandleClose(dialog);
    HandleClose(background);
}

TEST_F(SndPlayTest, OcclusionFollowsTheMapsLineOfSight) {
    const std::u16string mono = Write("bell.mp3", CorpusFile("mpeg2-mono-22050"));
    SndSetQuality(3);
    SndSetEax(true);
    s_testWorld.present = true;
    const float at[3] = {3000.0f, 0.0f, 0.0f};
    const float d2 = 3000.0f * 3000.0f + 120.0f * 120.0f;
    const int32_t blocked = SndVolumeToMb(0.4f - 0.2f * (d2 / 35942400.0f));
    struct Case {
        const char* what;
        bool map;
        bool hit;
        float fraction;
        int32_t occlusion;
        uint32_t queries;
    };
    const Case cases[] = {
        {"hit near the listener", true, true, 0.5f, blocked, 1},
        {"hit beyond three quarters", true, true, 0.8f, 0, 1},
        {"clear", true, false, 1.0f, 0, 1},
        {"no map", false, true, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_testWorld = TestWorld();
        s_testWorld.present = c.map;
        s_testWorld.blocked = c.hit;
        s_testWorld.fraction = c.fraction;
        const int plays = m_pcm.plays;
        HSound sound = SndPlay3d(mono.c_str(), 1, at, 0.0f);
        ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == plays + 1; }));
        const PcmDevice::Buffer voice = m_pcm.Snapshot(m_pcm.lastDuplicate);
        ASSERT_FALSE(voice.occlusions.empty());
        EXPECT_EQ(voice.occlusions.front(), c.occlusion);
        EXPECT_EQ(s_testWorld.queries, c.queries);
        if (c.queries) {
            EXPECT_EQ(s_testWorld.lastFlags, 0x1cu);
            EXPECT_EQ(s_testWorld.lastFrom[2], -120.0f);
        }
        SndStop(sound, 0);
        HandleClose(sound);
    }
}

// A sound is tested again 1.5 to 2 seconds after its last test; until then
// its occlusion holds, and afterwards it eases toward the new answer by at
// most 0.5 a second. One update tests at most three sounds that are due.
TEST_F(SndPlayTest, OcclusionIsRetestedInTimeEasesAndIsBudgeted) {
    const std::u16string mono = Write("gong.mp3", CorpusFile("mpeg2-mono-22050"));
    SndSetQuality(3);
    SndSetEax(true);
    s_testWorld.present = true;
    s_testWorld.blocked = true;
    s_testWorld.fraction = 0.5f;
    const float at[3] = {3000.0f, 0.0f, 0.0f};
    const float d2 = 3000.0f * 3000.0f + 120.0f * 120.0f;
    const int32_t blocked = SndVolumeToMb(0.4f - 0.2f * (d2 / 35942400.0f));
    HSound sound = SndPlay3d(mono.c_str(), 1, at, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    const DeviceBuffer voice = m_pcm.lastDuplicate;
    const uint32_t tested = s_testNow;
    ASSERT_EQ(s_testWorld.queries, 1u);
    ASSERT_EQ(m_pcm.Snapshot(voice).occlusions.back(), blocked);

    s_testWorld.blocked = false;
    while (s_testNow - tested < 1400) {
        Advance(100);
        SndUpdate();
        ASSERT_EQ(s_testWorld.queries, 1u) << s_testNow - tested << " ms after the test";
        ASSERT_EQ(m_pcm.Snapshot(voice).occlusions.back(), blocked);
    }
    float factor = SndMbToVolume(blocked);
    int eased = 0;
    while (s_testNow - tested < 5000) {
        Advance(100);
        SndUpdate();
        const float now = SndMbToVolume(m_pcm.Snapshot(voice).occlusions.back());
        EXPECT_LE(now - factor, 0.05f + 0.002f) << s_testNow - tested << " ms after the test";
        EXPECT_GE(now, factor);
        eased += now > factor;
        factor = now;
        // Tested again by 2 s; the next test is 1.5 s later still.
        if (s_testNow - tested >= 2100 && s_testNow - tested < 3000) {
            EXPECT_EQ(s_testWorld.queries, 2u);
        }
    }
    EXPECT_GE(eased, 10);  // over a second, not at once
    EXPECT_EQ(m_pcm.Snapshot(voice).occlusions.back(), 0);
    SndStop(sound, 0);
    HandleClose(sound);

    // Six sounds, each tested once as it starts (a first test is never
    // held back), then all due in the same update.
    s_testWorld = TestWorld();
    s_testWorld.present = true;
    s_testWorld.blocked = true;
    s_testWorld.fraction = 0.5f;
    std::vector<HSound> bells;
    for (int i = 0; i < 6; ++i)
        bells.push_back(SndPlay3d(mono.c_str(), 1, at, 0.0f));
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 7; }));
    EXPECT_EQ(s_testWorld.queries, 6u);
    Advance(2500);
    SndUpdate();
    EXPECT_EQ(s_testWorld.queries, 9u);
    Advance(10);
    SndUpdate();
    EXPECT_EQ(s_testWorld.queries, 12u);
    Advance(10);
    SndUpdate();
    EXPECT_EQ(s_testWorld.queries, 12u);
    for (HSound h : bells) {
        SndStop(h, 0);
        HandleClose(h);
    }
}

// The check list ends a timed sound by the clock, however long its data
// plays, and any other one-shot once its voice has stopped.
TEST_F(SndPlayTest, TheCheckListEndsTimedSoundsByTheClockOthersWithTheirVoice) {
    const std::u16string plainPath = Write("knock.mp3", CorpusFile("mpeg2-mono-22050"));
    const std::u16string timedPath = Write("chime.mp3", CorpusFile("mpeg1-joint-44100"));
    HSound plain = SndPlay(plainPath.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    const DeviceBuffer plainVoice = m_pcm.lastDuplicate;
    SndInfo info{};
    info.flags = 1 | SND_FLAG_TIMED;
    info.duration = 1000;
    HSound timed = SndPlayInfo(timedPath.c_str(), &info);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 2; }));
    const uint32_t started = s_testNow;
    // Both voices play on (the device never ends them by itself here).
    while (s_testNow - started < 900) {
        Advance(100);
        SndUpdate();
        ASSERT_TRUE(SndIsActive(timed)) << s_testNow - started << " ms after the start";
    }
    Advance(100);
    SndUpdate();  // each update looks at one sound that lives: two at most
    SndUpdate();
    EXPECT_FALSE(SndIsActive(timed));
    EXPECT_TRUE(SndIsActive(plain));
    m_pcm.SetPlay(plainVoice, 0, false);
    SndUpdate();
    EXPECT_FALSE(SndIsActive(plain));
    EXPECT_FALSE(m_pcm.Exists(plainVoice));
    HandleClose(plain);
    HandleClose(timed);
}

// A movable sound tells the device of a move only past the quality row's
// threshold, from where it last told it; a positional stereo sound plays as
// a plain one and never moves.
TEST_F(SndPlayTest, MovesReachTheDeviceOnlyPastTheThreshold) {
    const std::u16string mono = Write("cart.mp3", CorpusFile("mpeg2-mono-22050"));
    const std::u16string stereo = Write("band.mp3", CorpusFile("mpeg1-joint-44100"));
    const float step = std::sqrt(SndGetQualityRow()->moveThresholdSq);
    ASSERT_GT(step, 1.0f);
    struct Case {
        const char* what;
        const std::u16string* path;
        int moves[3];  // after moves to 0.9, 1.1 and 2.0 steps from the start
    };
    const Case cases[] = {
        {"mono", &mono, {0, 1, 1}},
        {"stereo", &stereo, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int plays = m_pcm.plays;
        const float at[3] = {100.0f, 0.0f, 0.0f};
        HSound cart = SndPlay3d(c.path->c_str(), 1 | SND_FLAG_MOVABLE, at, 0.0f);
        ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == plays + 1; }));
        const DeviceBuffer voice = m_pcm.lastDuplicate;
        const float offsets[3] = {0.9f * step, 1.1f * step, 2.0f * step};
        for (int i = 0; i < 3; ++i) {
            const float to[3] = {100.0f + offsets[i], 0.0f, 0.0f};
            EXPECT_TRUE(SndSetPosition(cart, to));
            EXPECT_EQ(m_pcm.Snapshot(voice).moves, c.moves[i]) << "move " << i;
        }
        SndStop(cart, 0);
        HandleClose(cart);
    }
}

// While the application is in the background its sounds are silent, unless
// the player lets sound play in the background.
TEST_F(SndPlayTest, AnInactiveApplicationIsSilentUnlessSoundPlaysInTheBackground) {
    const std::u16string path = Write("wind.mp3", CorpusFile("mpeg2-mono-22050"));
    HSound sound = SndPlay(path.c_str(), 1 | SND_FLAG_LOOPING);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    const DeviceBuffer voice = m_pcm.lastDuplicate;
    const int32_t heard = m_pcm.Snapshot(voice).volumes.back();
    ASSERT_GT(heard, -10000);
    SndSetAppActive(false);
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), -10000);
    SndSetAppActive(true);
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), heard);
    SndSetGlobalFocus(true);
    SndSetAppActive(false);
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), heard);
    SndSetAppActive(true);
    SndSetGlobalFocus(false);
    HandleClose(sound);
}

TEST_F(SndPlayTest, AStopWithAFadeEndsSilent) {
    const std::u16string horn = Write("horn.mp3", CorpusFile("mpeg1-joint-44100"));
    const std::u16string drum = Write("drum.mp3", CorpusFile("mpeg2-mono-22050"));
    // One sound stopped, or every sound stopped at once.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "stop all" : "stop");
        HSound sounds[2];
        DeviceBuffer voices[2];
        const std::u16string* paths[2] = {&horn, &drum};
        for (int i = 0; i < 2; ++i) {
            const int plays = m_pcm.plays;
            sounds[i] = SndPlay(paths[i]->c_str(), (uint32_t)(i + 1) | (i ? 0 : SND_FLAG_LOOPING));
            ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == plays + 1; }));
            voices[i] = m_pcm.lastDuplicate;
        }
        int32_t start[2];
        for (int i = 0; i < 2; ++i)
            start[i] = m_pcm.Snapshot(voices[i]).volumes.back();
        if (all) {
            SndStopAll(1000);
        } else {
            SndStop(sounds[0], 1000);
            SndStop(sounds[1], 1000);
        }
        // The fade holds each voice until it is silent.
        Advance(500);
        SndDecodeRunActive();
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(SndIsActive(sounds[i]));
            EXPECT_EQ(m_pcm.Snapshot(voices[i]).volumes.back(), std::max(-10000, start[i] + SndVolumeToMb(0.5f)));
        }
        Advance(600);
        SndDecodeRunActive();
        for (DeviceBuffer voice : voices)
            EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), -10000);
        Frame();
        for (DeviceBuffer voice : voices)
            EXPECT_FALSE(m_pcm.Exists(voice));
        for (HSound sound : sounds)
            HandleClose(sound);
    }
}

// Sound again (a device change): scripts start again from their first
// instruction, every other sound ends.
TEST_F(SndPlayTest, ReinitializingRestartsScriptsAndEndsOtherSounds) {
    // Variable 1 := variable 1 + 1, then a wait of 100 s.
    const std::vector<uint8_t> code = {2, 1, 0, 0, 0, 2, 1, 0, 0, 0, 47, 4, 2, 1, 0, 0, 0, 46, 2, 0xa0, 0x86, 1, 0, 11};
    HRiff riff = RiffCreate(SND_SCRIPT_CONTAINER_TYPE);
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_CODE);
    for (uint8_t b : code)
        chunk->Add(b);
    RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_CODE);
    TArray<uint8_t> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    const std::u16string scriptPath = Write("count.bin", std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + bytes.Count()));
    const std::u16string loopPath = Write("rain.mp3", CorpusFile("mpeg2-mono-22050"));

    HSound script = SndPlay(scriptPath.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return SndGetVar(1) == 1; }));
    HSound loop = SndPlay(loopPath.c_str(), 1 | SND_FLAG_LOOPING);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_EQ(SndGetVar(1), 1);

    SndReinitialize();
    SndDecodeStopThread();
    EXPECT_FALSE(SndIsActive(loop));
    EXPECT_TRUE(SndIsActive(script));
    Frame();
    EXPECT_EQ(SndGetVar(1), 2);
    HandleClose(loop);
    HandleClose(script);
}

// Scripts that play scripts, through the real sound system: a script that
// plays itself starts a chain only as deep as scripts may nest, and one that
// plays itself every run stops at the bound of live scripts.
TEST_F(SndPlayTest, ScriptsPlayingThemselvesAreBounded) {
    auto script = [&](const std::string& name, const std::vector<uint8_t>& code) {
        return WriteScript(name, code, name);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t scripts;  // alive once it settled
        const char* logged;
    };
    const Case cases[] = {
        // Play name 0 (itself), then wait 100 s.
        {"once", {2, 0, 0, 0, 0, 13, 2, 0xa0, 0x86, 1, 0, 11}, SND_SCRIPT_MAX_DEPTH + 1, "nested deeper than"},
        // Play itself, wait 100 ms, again.
        {"every run", {2, 0, 0, 0, 0, 13, 2, 100, 0, 0, 0, 11, 9, 0, 0}, SND_SCRIPT_MAX_LIVE, "scripts, not started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const std::u16string path = script(std::string("self-") + (c.code.size() > 12 ? "loop" : "once") + ".bin",
                                           c.code);
        HSound root = SndPlay(path.c_str(), 1);
        ASSERT_TRUE(FramesUntil([&] { return SndSoundsScripts() >= c.scripts; }));
        for (int i = 0; i < 200; ++i)
            Frame(100);
        EXPECT_EQ(SndSoundsScripts(), c.scripts);
        bool seen = false;
        for (const std::string& line : s_logged)
            seen |= line.find(c.logged) != std::string::npos;
        EXPECT_TRUE(seen);
        HandleClose(root);
        ASSERT_TRUE(FramesUntil([&] { return SndSoundsScripts() == 0; }));
    }
}

// A script whose run stops another script due in the same run (a game
// callback it runs stops that sound): the stopped script does not run after
// its end, and the run goes on with the others.
TEST_F(SndPlayTest, AScriptStoppedByAnEarlierOneInTheSameRunDoesNotRun) {
    static HSound s_victim;
    static bool s_armed;
    static int s_calls;
    s_victim = nullptr;
    s_armed = false;
    s_calls = 0;
    SndRegisterCallback(
        [](uintptr_t) {
            ++s_calls;
            if (s_armed && s_victim)
                SndStop(s_victim, 0);
        },
        7, 0);
    // Run callback 7, wait 100 ms, again.
    const std::u16string stopper =
        WriteScript("stopper.bin", {2, 7, 0, 0, 0, 37, 2, 100, 0, 0, 0, 11, 9, 0, 0}, "stopper.bin");
    // Wait 100 ms, again.
    const std::u16string victim = WriteScript("victim.bin", {2, 100, 0, 0, 0, 11, 9, 0, 0}, "victim.bin");
    // The stopper first, so that it comes first in a run.
    HSound first = SndPlay(stopper.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return SndSoundsScripts() == 1; }));
    s_victim = SndPlay(victim.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return SndSoundsScripts() == 2; }));
    // Both run every frame from now on.
    Frame(100);
    Frame(100);
    ASSERT_EQ(SndSoundsScripts(), 2u);
    s_armed = true;
    const int calls = s_calls;
    Frame(100);
    EXPECT_EQ(s_calls, calls + 1);
    EXPECT_FALSE(SndIsActive(s_victim));
    EXPECT_TRUE(SndIsActive(first));
    EXPECT_EQ(SndSoundsScripts(), 1u);
    Frame(100);
    EXPECT_EQ(s_calls, calls + 2);
    SndUnregisterCallback(7);
    HandleClose(s_victim);
    HandleClose(first);
}

TEST_F(SndPlayTest, AMissingFileIsLoggedAndItsHandleHasNoSound) {
    LogCapture log;
    HSound sound = SndPlay(Wide(m_dir + "/absent.mp3").c_str(), 1);
    EXPECT_FALSE(SndIsActive(sound));
    bool logged = false;
    for (const std::string& line : s_logged)
        logged |= line.rfind("2:Sound '", 0) == 0 && line.find("absent.mp3' not found") != std::string::npos;
    EXPECT_TRUE(logged);
    HandleClose(sound);
    // With the null device a play makes a handle and nothing else.
    SndShutdown();
    HSound off = SndPlay(u"whatever", 1);
    EXPECT_FALSE(SndIsActive(off));
    EXPECT_EQ(SndCacheEntryCount(), 0u);
    HandleClose(off);
}

// The world's MP3 writer (lame at build time, apart from this code): its
// "AMP" trims give back exactly the source's frames, a second of a 441 Hz
// sine, and what plays is that sine within the coder's loss.
TEST_F(SndPlayTest, AWorldWriterMp3PlaysItsSourceFramesExactly) {
    const std::string file = m_dir + "/tone.mp3";
    const std::string command = std::string("/usr/bin/python3 ") + TQ_WORLD_MP3_WRITER + " " + file + " tone";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    HSound sound = SndPlay(Wide(file).c_str(), 2);
    ASSERT_TRUE(FramesUntil([&] { return m_pcm.plays == 1; }));
    const PcmDevice::Buffer master = m_pcm.Snapshot(m_pcm.lastCreated);
    ASSERT_EQ(master.format.nChannels, 2u);
    ASSERT_EQ(master.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(master.data.size(), 44100u * 4);
    // The left channel against the writer's source (0.35 of full scale,
    // faded over the first and last 10 ms), shifted by a few frames: the
    // trims line it up where it matches best, well within the coder's loss.
    auto snr = [&](int lag) {
        double signal = 0.0;
        double noise = 0.0;
        for (size_t i = 441; i + 441 < master.data.size() / 4; ++i) {
            const double want =
                std::round(0.35 * std::sin(2 * M_PI * 441.0 * (double)((int)i + lag) / 44100.0) * 32767.0);
            const double got = (int16_t)(master.data[4 * i] | master.data[4 * i + 1] << 8);
            signal += want * want;
            noise += (got - want) * (got - want);
        }
        return 10.0 * std::log10(signal / noise);
    };
    const double aligned = snr(0);
    for (int lag : {-2, -1, 1, 2})
        EXPECT_GT(aligned, snr(lag)) << "lag " << lag;
    EXPECT_GT(aligned, 20.0);
    HandleClose(sound);
}

}  // namespace sndplay
