/*
 * Checks the sound system's volume formula, options, device choice, fades and variables. Apart
 * from the two volume formula cases, the tests share a fixture with two recording devices that
 * stand in for DirectSound and FMOD, and a clock that starts at 1000 and moves only by hand. A
 * typical case sets options, calls SndInitialize, moves time with Advance, lets SndUpdate act on
 * it, then reads the getters or the calls a device recorded. Until SndInitialize runs, the system
 * sits on the null device. The state is global, so the fixture's TearDown puts it back for the
 * next case.
 */
#include <cmath>
#include <sstream>

#include "base/os/ossysteminfo.h"
#include "engine/sound/sndcompat.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace {

using SoundSystem = SoundFixture;
using SoundSystemDeath = SoundFixture;

// The formula is 2000 * log10(level), cut toward zero: 0.8 gives -193.8 and is stored as -193.
// Levels below 0.01 drop straight to -10000, where the formula alone would give about -4008 for
// 0.0099.
TEST(SoundVolume, ToMbAndBack) {
    const struct {
        float level;
        int32_t mb;
    } cases[] = {{0.0f, -10000}, {0.005f, -10000}, {0.0099f, -10000}, {0.01f, -4000}, {0.5f, -602},
                 {0.8f, -193},   {1.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SndVolumeToMb(c.level), c.mb) << c.level;
    EXPECT_FLOAT_EQ(SndMbToVolume(0), 1.0f);
    // The way back is 10^(mb / 2000), so -2000 gives 0.1. Values above 0 mB are held at full
    // level.
    EXPECT_FLOAT_EQ(SndMbToVolume(-2000), 0.1f);
    EXPECT_FLOAT_EQ(SndMbToVolume(500), 1.0f);
}

TEST(SoundVolumeDeath, ToMbRefusesLevelsOutsideTheRange) {
    EXPECT_DEATH(SndVolumeToMb(-0.5f), "volume >= 0.0f");
    EXPECT_DEATH(SndVolumeToMb(1.5f), "volume <= 1.0f");
}

// Each statement runs in a child process that must die with a message matching the pattern, so the
// parent's handle h stays valid until it is closed at the end.
TEST_F(SoundSystemDeath, ProgrammingErrorsAreFatal) {
    HSound h = SndPlay(u"a.mp3", 0);
    const float at[3] = {};
    // Type 5 is the first one out of range, as there are five types counted from 0.
    EXPECT_DEATH(SndSetVolume(5, 0.5f), "type < arrsize\\(s_volume\\)");
    EXPECT_DEATH(SndGetVolume(5), "type < arrsize\\(s_volume\\)");
    EXPECT_DEATH(SndGetTypeVolume(5), "type < SND_NUM_TYPES");
    EXPECT_DEATH(SndFadeTypeVolume(5, 0.5f, 0), "type < SND_NUM_TYPES");
    EXPECT_DEATH(SndFadeTypeVolume(1, 1.5f, 0), "scale >= 0.0f && scale <= 1.0f");
    EXPECT_DEATH(SndPlay(nullptr, 0), "filename");
    EXPECT_DEATH(SndPlay(u"a.mp3", SND_FLAG_3D), "NOT_ALLOWED");
    EXPECT_DEATH(SndPlay(u"a.mp3", SND_FLAG_VOLUME), "NOT_ALLOWED");
    EXPECT_DEATH(SndPlay3d(u"a.mp3", SND_FLAG_PAN, at, 1.0f), "NOT_ALLOWED");
    // The pattern is a regular expression, hence the escaped parenthesis. Without a handle the
    // caller would have nothing to pass to SndStop, so a loop may not be started that way.
    EXPECT_DEATH(SndPlay(u"a.mp3", SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING), "SND_FLAG_LOOPING\\) == 0");
    EXPECT_DEATH(SndSet3dSettings(-1.0f, 0.3f, 100, 1080), "rolloff >= 0");
    EXPECT_DEATH(SndSet3dSettings(11.0f, 0.3f, 100, 1080), "rolloff <= 10");
    EXPECT_DEATH(SndRegisterCallback(nullptr, 1, 0), "fn");
    // A single sound's volume is refused outside its range, unlike SndSetVolume, which clamps a
    // type's level.
    EXPECT_DEATH(SndSetSoundVolume(h, -0.1f), "volume >= SND_MIN_VOLUME");
    EXPECT_DEATH(SndSetSoundVolume(h, 1.1f), "volume <= SND_MAX_VOLUME");
    // The handle is a real one but was created under another type's key, so the sound calls must
    // not accept it.
    EXPECT_DEATH(SndIsActive((HSound)HandleCreate(new HandleObject, "Other", HandleKey("othr"), nullptr, nullptr)),
                 "");
    HandleClose(h);
}

// With no device started, SndPlay still hands out a handle that has to be closed, yet the sound
// behind it is never active. Stopping does not replace closing. SND_FLAG_NO_HANDLE gives null even
// though the call is legal.
TEST_F(SoundSystem, HandlesOnTheNullDevice) {
    ASSERT_TRUE(SndIsOff());
    HSound h = SndPlay(u"a.mp3", 1);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(SndIsActive(h));
    EXPECT_FALSE(SndSetPosition(h, std::array<float, 3>{}.data()));
    EXPECT_EQ(SndGetLevel(h), 0.0f);
    SndStop(h, 0);
    HandleClose(h);
    EXPECT_EQ(SndPlay(u"a.mp3", SND_FLAG_NO_HANDLE), nullptr);
}

// Quality is clamped to 0 through 4: 7 becomes 4 and -3 becomes 0. Higher quality means more
// voices and a shorter step. The rows are out of order so that each change jumps between settings.
TEST_F(SoundSystem, QualityClampsAndSetsTheVoiceLimit) {
    const struct {
        int32_t asked;
        int32_t quality;
        uint32_t voices;
        uint32_t stepMs;
    } cases[] = {{7, 4, 92, 20}, {-3, 0, 28, 80}, {1, 1, 36, 60}, {3, 3, 60, 30}, {2, 2, 44, 40}};
    for (const auto& c : cases) {
        SndSetQuality(c.asked);
        EXPECT_EQ(SndGetQuality(), c.quality) << c.asked;
        EXPECT_EQ(SndGetVoiceLimit(), c.voices) << c.asked;
        EXPECT_EQ(SndGetQualityRow()->stepMs, c.stepMs) << c.asked;
    }
}

TEST_F(SoundSystem, VolumesStoreMillibels) {
    // -193 is the default for each type, equal to SndVolumeToMb(0.8f).
    EXPECT_EQ(SndGetTypeVolume(1), -193);
    SndSetVolume(1, 0.005f);
    EXPECT_EQ(SndGetTypeVolume(1), -10000);
    // The level reported back keeps its formula: 10^(-10000/2000).
    EXPECT_FLOAT_EQ(SndGetVolume(1), 0.00001f);
    // 7.0 is clamped to 1.0 before conversion, so it is stored as 0 mB and does not trip the range
    // check in SndVolumeToMb.
    SndSetVolume(2, 7.0f);
    EXPECT_EQ(SndGetTypeVolume(2), 0);
    SndResetOptions();
    for (uint32_t t = 0; t < SND_NUM_TYPES; ++t)
        EXPECT_EQ(SndGetTypeVolume(t), -193);
}

// Automatic choice takes DirectSound only when hardware 3D is asked for, and FMOD otherwise. A
// named device wins whatever the flag says, and an unknown preference such as 9 ends on the null
// device.
TEST_F(SoundSystem, DeviceChoice) {
    const struct {
        int32_t preference;
        bool hardware3d;
        const char* chosen;  // "ds", "fmod", "mute", "none"
    } cases[] = {
        {SND_DEVICE_AUTO, false, "fmod"},  {SND_DEVICE_AUTO, true, "ds"},    {SND_DEVICE_FMOD, true, "fmod"},
        {SND_DEVICE_DSOUND, false, "ds"},  {SND_DEVICE_MUTE, false, "mute"}, {SND_DEVICE_NONE, false, "none"},
        {9, false, "none"},
    };
    for (const auto& c : cases) {
        // Both options are set while the system is off, since changing hardware 3D on a running
        // device starts it again.
        SndSetDevicePreference(c.preference);
        SndSetHardware3d(c.hardware3d);
        SndInitialize(1);
        ISndDevice* want = !strcmp(c.chosen, "ds")     ? (ISndDevice*)&m_ds
                           : !strcmp(c.chosen, "fmod") ? (ISndDevice*)&m_fmod
                           : !strcmp(c.chosen, "mute") ? MuteDevice()
                                                       : NullDevice();
        EXPECT_EQ(SndGetDevice(), want) << c.preference << " " << c.hardware3d;
        SndShutdown();
        SndSetHardware3d(false);
    }
}

// Starting clears the music state but keeps the ASIO variable, both set beforehand. A variable
// that was never set reads as 0.
TEST_F(SoundSystem, StartSettingsAndVariables) {
    SndSetVar(SND_VAR_MUSIC_STATE, 7);
    SndSetVar(SND_VAR_ASIO, 1);
    SndInitialize(5);
    ASSERT_EQ(SndGetDevice(), &m_fmod);
    // The stereo option has to reach the device before Initialize does.
    EXPECT_EQ(m_fmod.calls[0], "SetOptimizeStereo 0");
    EXPECT_EQ(m_fmod.calls[1], "Initialize");
    // Count compares whole strings, so the numbers need the six decimals std::to_string prints.
    // The squared range below uses 108000, which is 100 * 1080 from these settings.
    EXPECT_EQ(m_fmod.Count("Set3dSettings 1.000000 0.300000 100.000000 1080.000000"), 1);
    EXPECT_FLOAT_EQ(SndGetAudibleRangeSq(), 108000.0f * 108000.0f);
    EXPECT_EQ(SndGetVar(SND_VAR_MUSIC_STATE), 0);
    EXPECT_EQ(SndGetVar(SND_VAR_ASIO), 1);
    EXPECT_EQ(SndGetVar(0x12345678), 0);
    EXPECT_EQ(SndGetStartTime(), 1000u);
}

// A device that fails to start is still shut down once, and the system goes silent. That is not
// final: a later SndInitialize tries the device again.
TEST_F(SoundSystem, FailuresEndInSilence) {
    LogCapture log;
    m_fmod.initResult = false;
    SndInitialize(1);
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(LogCapture::Has("2:Sound failed to init"));
    EXPECT_EQ(m_fmod.Count("Shutdown"), 1);

    m_fmod.initResult = true;
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), &m_fmod);
    // A device error raised while running is noticed by the next SndUpdate, which turns sound off.
    m_fmod.error = 1;
    Advance(50);
    // The update that turns sound off still answers the time it ran at.
    EXPECT_EQ(SndUpdate(), 1050u);
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(LogCapture::Has("2:A serious sound error occurred, turning off sound."));
}

TEST_F(SoundSystem, Hardware3dWhileOffOnlyStoresTheFlag) {
    SndSetHardware3d(true);
    EXPECT_TRUE(SndGetHardware3d());
    EXPECT_EQ(SndGet3dMode(), 1);
    EXPECT_TRUE(m_ds.calls.empty());
    EXPECT_TRUE(m_fmod.calls.empty());
}

TEST_F(SoundSystem, ReinitializePicksAsAtStart) {
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), &m_fmod);
    m_ds.channels2d = 32;
    SndSetHardware3d(true);  // automatic with hardware 3D: the DirectSound device
    EXPECT_EQ(m_fmod.Count("Shutdown"), 1);
    EXPECT_EQ(SndGetDevice(), &m_ds);
    EXPECT_EQ(m_ds.Count("Initialize"), 1);
    SndShutdown();

    // A silent device stays silent when the options change.
    SndSetHardware3d(false);
    // Set while the system is off, so nothing restarts here. The DirectSound device's Initialize
    // count therefore stays at the 1 from the first half.
    SndSetDevicePreference(SND_DEVICE_MUTE);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), MuteDevice());
    SndSetOptimizeStereo(true);
    EXPECT_EQ(SndGetDevice(), MuteDevice());
    EXPECT_EQ(m_ds.Count("Initialize"), 1);
}

TEST_F(SoundSystem, ReinitializeFailureLogs) {
    LogCapture log;
    SndInitialize(1);
    // Changed only after the first start has succeeded, so that just the restart caused by the
    // option fails.
    m_fmod.initResult = false;
    SndSetOptimizeStereo(true);
    EXPECT_TRUE(LogCapture::Has("2:Sound failed to re-initialize"));
    EXPECT_TRUE(SndIsOff());
}

// The listener is passed on only when it has moved or turned far enough since the last time it was
// sent: more than 24 units, compared squared as 576, or a cosine below 0.978.
TEST_F(SoundSystem, ListenerThresholds) {
    SndSetDevicePreference(SND_DEVICE_DSOUND);
    SndInitialize(1);
    SndUpdate();
    const float small[3] = {10.0f, 10.0f, 0.0f};     // 200 < 576
    const float turned[3] = {0.2f, 0.98f, 0.0f};      // cos about 0.98 > 0.978
    SndSetListener(small, turned);
    Advance(100);
    SndUpdate();
    // The device still holds the defaults from the first update. Its front began as zeros, so the
    // 1.0 shows that the first update did send them.
    EXPECT_EQ(m_ds.listener[0], 0.0f);
    EXPECT_EQ(m_ds.front[1], 1.0f);

    const float back[3] = {0.0f, -1.0f, 0.0f};  // a half turn
    SndSetListener(small, back);
    Advance(100);
    SndUpdate();
    // The turn sends the whole listener, so the small move that was held back before arrives with
    // it.
    EXPECT_EQ(m_ds.listener[0], 10.0f);
    EXPECT_EQ(m_ds.front[1], -1.0f);

    // 30 units from the last position sent: 900 > 576, with the facing unchanged.
    const float far[3] = {40.0f, 10.0f, 0.0f};
    SndSetListener(far, back);
    Advance(100);
    SndUpdate();
    EXPECT_EQ(m_ds.listener[0], 40.0f);
}

// A 5000 ms gap counts as only 200 ms of elapsed time, but the 1000 ms fade is measured on the
// clock and so has finished. Under the cap it would be a fifth done. Fader and type volume add in
// millibels: -10000 - 193.
TEST_F(SoundSystem, ElapsedIsCappedWhileFadesFollowTheClock) {
    SndInitialize(1);
    SndUpdate();
    EXPECT_EQ(SndGetElapsedMs(), 0u);
    SndFadeTypeVolume(4, 0.0f, 1000);
    Advance(5000);
    SndUpdate();
    EXPECT_EQ(SndGetElapsedMs(), 200u);
    EXPECT_FLOAT_EQ(SndGetElapsedSeconds(), 0.2f);
    EXPECT_EQ(SndGetTypeVolume(4), -10000 - 193);
}

// Plays one list of steps both on the sound system and, written out as a script, through the
// Python model, then compares the results after every update.
TEST_F(SoundSystem, FadersAndHeadroomEqualTheModel) {
    std::ostringstream script;
    script << "init 1000\n";
    SndInitialize(1);
    // The script carries the absolute clock, not the step: the first two updates are written as
    // 1016 and 1166.
    auto update = [&](uint32_t ms) {
        Advance(ms);
        SndUpdate();
        script << "update " << s_testNow << "\n";
    };
    std::vector<std::string> ours;
    auto record = [&] {
        std::ostringstream line;
        // Adding 193 takes out the default type volume and leaves the fader's part, which is 0
        // when nothing is faded.
        for (uint32_t t = 0; t < SND_NUM_TYPES; ++t)
            line << SndGetTypeVolume(t) + 193 << " ";
        char head[32];
        snprintf(head, sizeof(head), "%.6f", SndGetHeadroom());
        line << head;
        ours.push_back(line.str());
    };
    // Fields an operation does not use are 0. The second fade of type 1 begins 248 ms into the 600
    // ms of the first, so it starts from a half-way value, and the steps of 250, 400 and 3000 ms
    // run past the elapsed cap.
    const struct {
        const char* op;
        uint32_t type;
        float value;
        uint32_t ms;
        uint32_t sounds;
    } steps[] = {
        {"update", 0, 0, 16, 0},   {"sounds", 0, 0, 0, 40},  {"update", 0, 0, 150, 0}, {"fade", 1, 0.25f, 600, 0},
        {"update", 0, 0, 33, 0},   {"update", 0, 0, 45, 0},  {"master", 0, 0.5f, 0, 0}, {"update", 0, 0, 170, 0},
        {"fade", 1, 1.0f, 300, 0}, {"update", 0, 0, 41, 0},  {"update", 0, 0, 90, 0},  {"sounds", 0, 0, 0, 2},
        {"fade", 3, 0.0f, 2000, 0}, {"update", 0, 0, 250, 0}, {"update", 0, 0, 77, 0}, {"update", 0, 0, 400, 0},
        {"master", 0, 1.0f, 0, 0}, {"update", 0, 0, 60, 0},  {"update", 0, 0, 3000, 0},
    };
    for (const auto& s : steps) {
        std::string op = s.op;
        if (op == "update") {
            update(s.ms);
            record();
        } else if (op == "sounds") {
            // Written directly, as no voices really play here. TearDown sets it back to 0.
            s_sndPrioritySounds = s.sounds;
            script << "sounds " << s.sounds << " 44\n";
        } else if (op == "fade") {
            SndFadeTypeVolume(s.type, s.value, s.ms);
            script << "fade " << s.type << " " << s.value << " " << s.ms << "\n";
        } else {
            SndSetMasterVolume(s.value);
            script << "master " << s.value << "\n";
        }
    }
    std::vector<std::string> model = RunModel("system", script.str());
    // One line per update on both sides. Stops the test here on a mismatch, since the loop below
    // indexes both lists by the same count.
    ASSERT_EQ(model.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        std::istringstream a(ours[i]), b(model[i]);
        for (int n = 0; n < 5; ++n) {
            int x, y;
            a >> x;
            b >> y;
            // One millibel of slack for rounding. The headroom was printed with six decimals, so
            // its slack is two units of the last one.
            EXPECT_NEAR(x, y, 1) << "line " << i << ": " << ours[i] << " / " << model[i];
        }
        float ha, hb;
        a >> ha;
        b >> hb;
        EXPECT_NEAR(ha, hb, 2e-6) << "line " << i;
    }
}

TEST_F(SoundSystem, VariablesAndCallbacks) {
    EXPECT_EQ(SndSetVar(0x1234, -5), -5);
    EXPECT_EQ(SndGetVar(0x1234), -5);
    SndMusicSetState(4, 9);
    EXPECT_EQ(SndGetMusicState(), 4);
    EXPECT_EQ(SndMusicGetState(), 4);
    EXPECT_EQ(SndGetVar(SND_VAR_MUSIC_ARG), 9);
    // Music state and map each live both as a variable and as a music parameter. Setting the map
    // through SndSetVar must update the parameter as well.
    EXPECT_EQ(s_sndMusicParams[1], 4);
    SndSetMapVar(31);
    EXPECT_EQ(SndGetVar(SND_VAR_MAP), 31);
    EXPECT_EQ(s_sndMusicParams[2], 31);
    SndSetVar(SND_VAR_MAP, 32);
    EXPECT_EQ(s_sndMusicParams[2], 32);

    // Static because the lambda captures nothing and can only reach the sum this way.
    static uintptr_t s_got;
    SndRegisterCallback([](uintptr_t user) { s_got += user; }, 77, 5);
    SndRunCallback(77);
    // No callback has the id 78, so nothing runs and the sum stays at 5.
    SndRunCallback(78);
    EXPECT_EQ(s_got, 5u);
    SndUnregisterCallback(77);
    SndRunCallback(77);
    EXPECT_EQ(s_got, 5u);
}

TEST_F(SoundSystem, CompatibilityNamesForward) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    EXPECT_EQ(SndGetDevice(), MuteDevice());
    SndSetActive(false);
    EXPECT_FALSE(SndGetAppActive());
    SndSetActive(true);
    // A fade of 0 ms, complete by the next update: -10000 - 193.
    SndSetTypeScale(2, 0.0f, 0);
    Advance(100);
    SndUpdate();
    EXPECT_EQ(SndGetTypeVolume(2), -10193);
    EXPECT_EQ(SndGetPerfCounter(SND_STAT_CACHE_BYTES), 0);
}

TEST_F(SoundSystem, TheSystemRecordNamesTheDevice) {
    m_ds.channels2d = 30;
    m_ds.channels3d = 20;
    m_ds.eax = 3;
    SndSetDevicePreference(SND_DEVICE_DSOUND);
    SndInitialize(1);
    OsSystemInfo info{};
    OsGetSystemInfo(&info);
    EXPECT_STREQ(info.soundName, "Recording");
    EXPECT_STREQ(info.soundDesc, "Unknown Vendor");
    // EAX level in the low 4 bits, 2D channels from bit 4 and 3D channels from bit 16: 3 + 480 +
    // 1310720.
    EXPECT_EQ(info.soundNumbers, 3u | ((30u | (20u << 12)) << 4));
}

TEST_F(SoundSystem, SupportsAndSpeakers) {
    m_ds.eax = 3;
    m_ds.channels3d = 16;
    SndSetDevicePreference(SND_DEVICE_DSOUND);
    SndInitialize(1);
    EXPECT_TRUE(SndSupportsEax());
    EXPECT_TRUE(SndSupportsHardware3d());
    // Hardware 3D needs at least 16 channels. The answers follow the fields changed after the
    // start, so the device is asked on each call.
    m_ds.channels3d = 15;
    EXPECT_FALSE(SndSupportsHardware3d());
    m_ds.eax = 0;
    EXPECT_FALSE(SndSupportsEax());
}

}  // namespace
