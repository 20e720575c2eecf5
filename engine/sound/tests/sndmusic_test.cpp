// Music over the plug-in stand-in and over files: what a request starts
// with, how a new request ends the current one, what queues, and that a
// stream freed before its task never hears from the task again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <string>

#include "base/os/ospath.h"
#include "base/services/riff.h"
#include "engine/sound/sndcat.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/sndmusicint.h"
#include "engine/sound/tests/artistrytest.h"
#include "engine/sound/tests/pcmdevice.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace {

struct PluginHost : ArtistryFixture {
    void TestBody() override {}
    using ArtistryFixture::LoadDouble;
    using ArtistryFixture::m_dir;
    using ArtistryFixture::SetUp;
    using ArtistryFixture::TearDown;
};

// Sound on the PCM device with the decode passes run by the test.
class SndMusic : public SoundFixture {
protected:
    PcmDevice m_pcm;
    PluginHost m_host;
    ArtistryDouble* m_lib = nullptr;

    void SetUp() override {
        SoundFixture::SetUp();
        m_host.SetUp();
        SndSetStandInDevice(SND_DEVICE_FMOD, &m_pcm);
        SndSetDevicePreference(SND_DEVICE_FMOD);
        SndInitialize(1);
        SndDecodeStopThread();
    }
    void TearDown() override {
        SndShutdown();
        EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
        EXPECT_EQ(m_pcm.Live(), 0u);
        m_host.TearDown();
        SoundFixture::TearDown();
    }
    void WithPlugin() { m_lib = m_host.LoadDouble(); }

    // One frame: a decode pass, then the game thread's update.
    void Frame(uint32_t ms = SND_SWEEP_MS) {
        SndDecodeRunActive();
        Advance(ms);
        SndUpdate();
    }
    // Frames until the current stream reaches the state; a file's content
    // comes from the file system's own threads, which are given time.
    bool FramesUntil(int32_t state) {
        for (int i = 0; i < 20000; ++i) {
            if (SndMusicCurrentState() == state)
                return true;
            Frame();
            if (i >= 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return SndMusicCurrentState() == state;
    }
    static SndInfo Record(uint32_t flags) {
        SndInfo info{};
        info.flags = 3 | flags;
        return info;
    }
    static int32_t Final(int32_t offset) {
        int32_t v = SndGetTypeVolume(3) + offset;
        if (CSndCategory* c = SndCategoryLookup(SND_MUSIC_CATEGORY))
            v += c->Volume();
        return v < -10000 ? -10000 : (v > 0 ? 0 : v);
    }
};

TEST_F(SndMusic, ANewRequestFadesThePluginStreamAndTakesItsPlace) {
    WithPlugin();
    SndSetVar(SND_VAR_MUSIC_STATE, 4);
    SndSetMapVar(31);
    SndMusicSetScriptParams(7, 8, 9);
    const SndInfo info = Record(0);
    HMusic first = SndMusicCreate(u"Music\\First", &info, nullptr);
    ASSERT_TRUE(FramesUntil(2));
    const int32_t expectedParams[6] = {1, 4, 31, 7, 8, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_lib->params[i], expectedParams[i]) << i;
    DeviceBuffer playing = m_pcm.lastCreated;
    const int32_t final = Final(m_lib->volume - 1);
    EXPECT_EQ(m_pcm.Snapshot(playing).volumes, std::vector<int32_t>{final});
    EXPECT_EQ(m_pcm.Snapshot(playing).format.nSamplesPerSec, 44100u);

    HMusic second = SndMusicCreate(u"Music\\Second", &info, nullptr);
    EXPECT_EQ(SndMusicCurrentState(), 3);
    // The fade holds the first voice now, over 1000 ms from its volume.
    Advance(50);
    SndDecodeRunActive();
    const std::vector<int32_t> volumes = m_pcm.Snapshot(playing).volumes;
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1], final + SndVolumeToMb(0.95f));
    EXPECT_EQ(m_lib->stopped, 0);

    ASSERT_TRUE(FramesUntil(2));
    EXPECT_EQ(m_lib->stopped, 1);
    EXPECT_EQ(m_lib->started, 2);
    EXPECT_FALSE(SndMusicIsPlaying(first));
    EXPECT_TRUE(SndMusicIsPlaying(second));
    EXPECT_EQ(m_pcm.plays, 2);
    HandleClose(first);
    HandleClose(second);
    // The last handle gone, the stream ends with its fade.
    EXPECT_EQ(SndMusicCurrentState(), 3);
}

TEST_F(SndMusic, BehindAnUninterruptedStreamOnlyTheLastRequestPlays) {
    WithPlugin();
    const SndInfo keep = Record(SND_FLAG_NO_INTERRUPT);
    const SndInfo plain = Record(0);
    HMusic current = SndMusicCreate(u"a", &keep, nullptr);
    ASSERT_TRUE(FramesUntil(2));
    HMusic queued[3];
    for (HMusic& q : queued)
        q = SndMusicCreate(u"b", &plain, nullptr);
    Frame();
    EXPECT_EQ(SndMusicCurrentState(), 2);
    EXPECT_EQ(m_lib->started, 1);

    // The current one plays out.
    m_pcm.SetPlay(m_pcm.lastCreated, 0, false);
    Frame();
    ASSERT_TRUE(FramesUntil(2));
    EXPECT_EQ(m_lib->started, 2);
    EXPECT_FALSE(SndMusicIsPlaying(current));
    EXPECT_FALSE(SndMusicIsPlaying(queued[0]));
    EXPECT_FALSE(SndMusicIsPlaying(queued[1]));
    EXPECT_TRUE(SndMusicIsPlaying(queued[2]));
    HandleClose(current);
    for (HMusic q : queued)
        HandleClose(q);
}

TEST_F(SndMusic, EndingAllFadesAtMostThreeAndAHalfSeconds) {
    WithPlugin();
    const SndInfo info = Record(0);
    HMusic music = SndMusicCreate(u"a", &info, nullptr);
    ASSERT_TRUE(FramesUntil(2));
    DeviceBuffer voice = m_pcm.lastCreated;
    const int32_t final = m_pcm.Snapshot(voice).volumes.back();
    SndMusicEndAllFade(10000);
    Advance(1750);
    SndDecodeRunActive();
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), final + SndVolumeToMb(0.5f));
    Advance(1750);
    SndDecodeRunActive();
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), -10000);
    HandleClose(music);
}

TEST_F(SndMusic, AStreamFreedBeforeItsTaskIsNeverCalledBack) {
    WithPlugin();
    const SndInfo info = Record(0);
    HMusic music = SndMusicCreate(u"a", &info, nullptr);
    ASSERT_TRUE(FramesUntil(2));
    SndMusicEndAll();
    EXPECT_EQ(SndMusicCurrentState(), 3);
    SndStopAll(0);  // frees the ending stream while its task still runs
    EXPECT_EQ(SndMusicCurrentState(), -1);
    for (int i = 0; i < 10; ++i)
        Frame();  // the fade is over after 1000 ms
    EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
    EXPECT_EQ(m_lib->stopped, 1);
    EXPECT_FALSE(SndMusicIsPlaying(music));
    HandleClose(music);
}

TEST_F(SndMusic, AStreamWhoseTaskIsGoneStillEnds) {
    WithPlugin();
    const SndInfo info = Record(0);
    HMusic music = SndMusicCreate(u"a", &info, nullptr);
    ASSERT_TRUE(FramesUntil(2));
    SndDecodeStopThread();  // every task goes; the stream keeps its handle
    SndMusicEndAll();
    Frame();
    EXPECT_EQ(SndMusicCurrentState(), -1);
    EXPECT_FALSE(SndMusicIsPlaying(music));
    HandleClose(music);
}

TEST_F(SndMusic, FilesPlayAsStreamsAndOtherContentEndsQuietly) {
    LogCapture log;
    auto programPath = [](const std::string& native) {
        char16_t wide[MAX_PATH];
        OsPathFromNative(native.c_str(), wide, MAX_PATH);
        return std::u16string(wide);
    };
    const SndInfo fromFile = Record(SND_FLAG_MUSIC);

    // Without the plug-in every request plays its file.
    const std::u16string mp3 = programPath(std::string(TQ_MP3_CORPUS) + "/mpeg1-joint-44100");
    HMusic music = SndMusicCreate(mp3.c_str(), &fromFile, nullptr);
    const SndInfo noFlag = Record(0);
    ASSERT_TRUE(FramesUntil(2));
    EXPECT_EQ(m_pcm.Snapshot(m_pcm.lastCreated).flags & SND_FLAG_STREAMING, SND_FLAG_STREAMING);
    HandleClose(music);
    SndStopAll(0);

    // A sound script is no music.
    HRiff riff = RiffCreate(8);
    TArray<uint8_t> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    const std::string scriptPath = m_host.m_dir + "/script.snd";
    std::ofstream(scriptPath, std::ios::binary).write((const char*)bytes.Ptr(), bytes.Count());
    const int created = m_pcm.created;
    music = SndMusicCreate(programPath(scriptPath).c_str(), &noFlag, nullptr);
    for (int i = 0; i < 20000 && SndMusicIsPlaying(music); ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(SndMusicIsPlaying(music));
    EXPECT_EQ(m_pcm.created, created);
    HandleClose(music);

    // A missing file says so.
    const std::u16string missing = programPath(m_host.m_dir + "/missing.mp3");
    music = SndMusicCreate(missing.c_str(), &noFlag, nullptr);
    Frame();
    EXPECT_FALSE(SndMusicIsPlaying(music));
    bool logged = false;
    for (const std::string& line : s_logged)
        logged |= line.rfind("2:Music '", 0) == 0 && line.find("missing.mp3' failed to open (") != std::string::npos;
    EXPECT_TRUE(logged);
    HandleClose(music);
}

TEST_F(SndMusic, WithSoundOffAHandleHasNoStream) {
    SndShutdown();
    const SndInfo info = Record(0);
    HMusic music = SndMusicCreate(u"a", &info, nullptr);
    EXPECT_FALSE(SndMusicIsPlaying(music));
    SndUpdate();
    EXPECT_EQ(SndMusicCurrentState(), -1);
    HandleClose(music);
}

TEST_F(SndMusic, TheVolumeEnvelopeSetsTheOffset) {
    WithPlugin();
    m_lib->volume = 1;  // the plug-in's offset for instance 1: 0
    TSndEnvelope<int32_t> rise;
    rise.Add(-10000, 0);
    rise.Add(0, 2000);
    const SndInfo info = Record(SND_FLAG_VOLUME_ENV);
    HMusic music = SndMusicCreate(u"a", &info, &rise);
    ASSERT_TRUE(FramesUntil(2));
    DeviceBuffer voice = m_pcm.lastCreated;
    // A rise from silence starts silent, not at full volume until its
    // first step.
    ASSERT_FALSE(m_pcm.Snapshot(voice).volumes.empty());
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.front(), Final(-10000));
    Frame(1000);
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), Final(-5000));
    Frame(1000);
    EXPECT_EQ(m_pcm.Snapshot(voice).volumes.back(), Final(0));
    HandleClose(music);
}

}  // namespace

// The file's content must outlive a stream task that the decode thread may
// still be running when its music is freed.
TEST_F(SndMusic, AFreedFileStreamLeavesItsContentToItsTask) {
    char16_t wide[MAX_PATH];
    OsPathFromNative((std::string(TQ_MP3_CORPUS) + "/mpeg1-joint-44100").c_str(), wide, MAX_PATH);
    const SndInfo fromFile = Record(SND_FLAG_MUSIC | SND_FLAG_LOOPING);
    HMusic music = SndMusicCreate(wide, &fromFile, nullptr);
    ASSERT_TRUE(FramesUntil(2));
    DeviceBuffer voice = m_pcm.lastCreated;
    // Half the ring has played: the next pass refills it from the content.
    m_pcm.SetPlay(voice, (uint32_t)m_pcm.Snapshot(voice).data.size() / 2, true);
    SndStopAll(0);
    EXPECT_EQ(SndMusicCurrentState(), -1);
    SndDecodeRunActive();
    Frame();
    EXPECT_EQ(SndDecodeAllTaskCount(), 0u);
    HandleClose(music);
}
