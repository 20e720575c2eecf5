// Start-up's parts on their own, in the test's process: the login record's
// byte form and filling, the archive's and the sound's flag tables, the
// activation handlers and the install-location check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/osinput.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "download/download.h"
#include "download/fake/dnstartupfake.h"
#include "engine/event/evtapi.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/model/fake/preload/mdlpreloadfake.h"
#include "engine/model/mdlanim.h"
#include "engine/sound/fake/sndfake.h"
#include "main/startup/startup.h"
#include "main/startup/stint.h"
#include "main/startup/tests/sttest.h"
#include "param/login.h"
#include "param/param.h"
#include "main/startup/tests/stchild.h"
#include "ui/fake/uistartupfake.h"

namespace {

// Sets each flag id below PARAM_STRING_FIRST back to 0; the string parameters start at that id and
// keep their values. The tests share one process, so a flag set for one case would otherwise still
// count in the next. Callers clear first and then set the flags of their case.
void ClearFlags() {
    for (unsigned flag = 0; flag < PARAM_STRING_FIRST; ++flag)
        ParamSetFlag(flag, 0);
}

TEST(LoginRecord, BytesRoundTripAndDamagedBytesAreRefused) {
    LoginRecord record = {};
    // The two flags are the two lowest bits between them: the first stored word is expected to be
    // 3.
    record.flags = LOGIN_FLAG_16 | LOGIN_FLAG_24;
    StrCopy(record.email, u"one@example.test", LOGIN_EMAIL_CHARS);
    StrCopy(record.password, u"pw", LOGIN_PASSWORD_CHARS);
    // Nineteen letters and their end take 20 units of 2 bytes, exactly the 40 bytes between this
    // field at 1052 and the next checked one at 1092. One letter more would be cut.
    StrCopy(record.characterName, u"Nineteen letters ok", LOGIN_CHARACTER_CHARS);
    record.modifiersHeld = 1;
    record.prefValue19 = 0xA1B2C3D4;
    record.prefEnum2 = 7;
    // The 4 spare bytes keep the read of LOGIN_RECORD_BYTES + 1 below inside the array.
    uint8_t bytes[LOGIN_RECORD_BYTES + 4] = {};
    LoginRecordWrite(&record, bytes);
    // Fields at the places the layout gives them, little-endian.
    EXPECT_EQ(ByteLoadU32(bytes), 3u);
    EXPECT_EQ(ByteLoadU16(bytes + 12), u'o');
    EXPECT_EQ(ByteLoadU32(bytes + 524), 1u);
    EXPECT_EQ(ByteLoadU16(bytes + 540), u'p');
    EXPECT_EQ(ByteLoadU16(bytes + 1052), u'N');
    EXPECT_EQ(ByteLoadU32(bytes + 1092), 7u);
    EXPECT_EQ(ByteLoadU32(bytes + 1136), 0xA1B2C3D4u);

    LoginRecord back;
    ASSERT_TRUE(LoginRecordRead(bytes, LOGIN_RECORD_BYTES, &back));
    EXPECT_EQ(std::u16string(back.characterName), u"Nineteen letters ok");
    EXPECT_EQ(back.prefValue19, 0xA1B2C3D4u);

    // Only the exact size is a record: empty, a fragment, one byte short and one byte long are all
    // refused.
    for (uint32_t size : {0u, 16u, LOGIN_RECORD_BYTES - 1, LOGIN_RECORD_BYTES + 1}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(LoginRecordRead(bytes, size, &back));
        // On the first pass `back` still holds the good record read above, so the zeros show that
        // a refused read clears its output instead of leaving the old login in it.
        EXPECT_EQ(back.email[0], 0);
        EXPECT_EQ(back.prefValue19, 0u);
    }
    // Texts without their end (a hand-made recording) end at their last
    // character.
    for (uint32_t i = 0; i < LOGIN_CHARACTER_CHARS; ++i)
        ByteStoreU16(bytes + 1052 + 2 * i, u'x');
    // The loop filled the whole name field and left no room for an end, yet the read succeeds: the
    // last unit gives way to the end, so 20 stored letters come back as 19.
    ASSERT_TRUE(LoginRecordRead(bytes, LOGIN_RECORD_BYTES, &back));
    EXPECT_EQ(std::u16string(back.characterName), std::u16string(LOGIN_CHARACTER_CHARS - 1, u'x'));
}

TEST(LoginRecord, FillTakesTheCommandLineAndTheHeldKeys) {
    // Replaces the keyboard for the whole process, so that g_startKeysHeld decides which keys seem
    // held; the null at the end of the test takes the replacement out again.
    OsInputApiSet(StartKeysApi());
    ParamInitialize();
    StartPrefsAtDefaults();
    ParamSetFlag(16, 1);
    ParamSetString(42, u"cmd@example.test");
    ParamSetString(45, u"pw");
    // Thirty letters are more than the name field holds, which makes each case below check the cut
    // as well.
    ParamSetString(41, std::u16string(30, u'c').c_str());
    // Bits: Shift, Control, Alt.
    struct {
        uint32_t held;
        uint32_t modifiers;
    } cases[] = {{0, 0}, {7, 1}, {3, 0}, {5, 0}, {6, 0}};
    // Only the three keys together count: 7 is 1 + 2 + 4 and gives 1, while the pairs 3, 5 and 6
    // give 0 just as no key does.
    for (auto c : cases) {
        SCOPED_TRACE(c.held);
        g_startKeysHeld = c.held;
        // Left without initial values on purpose of the check: whatever is compared below must
        // have been written by the fill itself.
        LoginRecord record;
        LoginRecordFill(&record);
        EXPECT_EQ(record.modifiersHeld, c.modifiers);
        EXPECT_EQ(record.flags, LOGIN_FLAG_16);
        EXPECT_EQ(std::u16string(record.email), u"cmd@example.test");
        EXPECT_EQ(std::u16string(record.password), u"pw");
        // Cut to the field, and ended.
        EXPECT_EQ(std::u16string(record.characterName), std::u16string(LOGIN_CHARACTER_CHARS - 1, u'c'));
    }
    OsInputApiSet(nullptr);
}

// Install mode is the opposite of the installed-here value and no flag changes it. Flags 34 and 26
// lead to the same updateOrRepair, and the other flags add up independently: {5, 9, 26} with
// installed-here 0 gives install mode, image run, updateOrRepair and host name flags all at 1.
TEST(StartupFlags, ArchiveOpensWithTheFlagsOfTheCommandLine) {
    struct Case {
        std::vector<unsigned> flags;
        uint32_t installedHere;
        DownloadFakeStart want;
    } cases[] = {
        {{}, 0, {1, 0, 0, 0, 0}},
        {{}, 1, {0, 0, 0, 0, 0}},
        {{5}, 1, {0, 1, 0, 0, 0}},     // image
        {{34}, 1, {0, 0, 1, 0, 0}},    // update
        {{26}, 1, {0, 0, 1, 0, 0}},    // repair
        {{26, 34}, 0, {1, 0, 1, 0, 0}},
        {{9}, 1, {0, 0, 0, 0, 1}},     // fqdn
        {{5, 9, 26}, 0, {1, 1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        ClearFlags();
        for (unsigned flag : c.flags)
            ParamSetFlag(flag, 1);
        // The check decides it; a start reads what the check left.
        StartupSetInstalledHere(c.installedHere);
        // The reset comes before the open, so the start values read afterwards can only be from
        // this case's call.
        DownloadFakeReset();
        EXPECT_EQ(StartupOpenArchive(), 1u);
        const DownloadFakeStart& got = DownloadFakeGet().start;
        EXPECT_EQ(got.installMode, c.want.installMode);
        EXPECT_EQ(got.imageRun, c.want.imageRun);
        EXPECT_EQ(got.updateOrRepair, c.want.updateOrRepair);
        EXPECT_EQ(got.patchOption, 0u);
        EXPECT_EQ(got.hostNameFlags, c.want.hostNameFlags);
    }
    DownloadFakeSetStartResult(0);
    EXPECT_EQ(StartupOpenArchive(), 0u);
    DownloadFakeSetStartResult(1);
}

// The flags are ranked, not combined: 19 beats 15, then 4, then 28, then 30, then 29. The first
// one found decides, so {28, 30, 29} gives device 1 and the single key of 28, and the keys of 30
// and 29 are not set. Devices 2 to 4 come without any key.
TEST(StartupFlags, SoundDeviceAndOptionsFollowTheFlags) {
    struct Case {
        std::vector<unsigned> flags;
        uint32_t device;  // 0: left to the preferences
        std::vector<uint32_t> keys;
    } cases[] = {
        {{}, 0, {}},
        {{19, 15, 4, 28, 30, 29}, 4, {}},  // nosound wins over all
        {{15, 4, 28}, 3, {}},              // mute
        {{4, 28}, 2, {}},                  // dsound
        {{28, 30, 29}, 1, {0x30027bea}},   // sndasio
        {{30, 29}, 1, {0x30311cd0}},       // sndwinmm
        {{29}, 0, {0x636fff0f}},           // sndfastbuf keeps the device
    };
    for (const Case& c : cases) {
        ClearFlags();
        for (unsigned flag : c.flags)
            ParamSetFlag(flag, 1);
        SndFakeReset();
        StartupChooseSoundDevice();
        EXPECT_EQ(SndFakeGet().device, c.device);
        // Compares the whole list, so a second key set by a lower-ranked flag would fail the case
        // too.
        EXPECT_EQ(SndFakeGet().varKeys, c.keys);
    }
}

// Activation changes alternate the frame-rate limit between 60 and the
// user's own choice (0); a repeat changes nothing; the application's
// activation counts only in full screen.
// The line a start without a screen ends with names the display it lacked.
TEST(StartupUiFailure, NamesTheDisplayThatCouldNotBeOpened) {
    // An available screen rules out the display as the cause, even with DISPLAY set. Without one,
    // an empty variable counts as unset, and DISPLAY is named before WAYLAND_DISPLAY: ":9" with
    // "wayland-0" names only ":9", while "" with "wayland-1" names the second.
    const struct {
        bool screen;
        const char *display, *wayland, *text;
    } cases[] = {
        {true, ":0", nullptr, "the user interface could not start"},
        {false, nullptr, nullptr, "no display to show the game on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {false, "", "", "no display to show the game on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {false, ":9", nullptr, "no display to show the game on (DISPLAY \":9\" cannot be opened)"},
        {false, ":9", "wayland-0", "no display to show the game on (DISPLAY \":9\" cannot be opened)"},
        {false, "", "wayland-1", "no display to show the game on (WAYLAND_DISPLAY \"wayland-1\" cannot be opened)"},
    };
    for (const auto& c : cases) {
        char text[256];
        StartupUiFailureText(c.screen, c.display, c.wayland, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
}

TEST(StartupActivation, AlternatesTheFrameRateLimit) {
    enum Step { DEACTIVATE, ACTIVATE, APP_ON, APP_OFF, UPDATE };
    struct Case {
        uint32_t mode;
        std::vector<Step> steps;
        // One entry for each real change of activation and one for each update, which sets the
        // limit again from the current state. In the first case the steps give 0 (activate),
        // nothing (repeat), 0 (update), 60 (deactivate), nothing (repeat), 60 (update).
        std::vector<uint32_t> limits;
        // The sound hears of real changes only, not of updates, so six steps in the first case
        // leave just 1 and 0.
        std::vector<uint32_t> sound;
    } cases[] = {
        {2, {ACTIVATE, ACTIVATE, UPDATE, DEACTIVATE, DEACTIVATE, UPDATE}, {0, 0, 60, 60}, {1, 0}},
        {2, {DEACTIVATE, UPDATE, ACTIVATE, UPDATE, DEACTIVATE}, {60, 0, 0, 60}, {1, 0}},
        {2, {APP_ON, UPDATE, APP_OFF}, {60}, {}},   // windowed: nothing
        {0, {APP_ON, APP_ON, UPDATE, APP_OFF, UPDATE}, {0, 0, 60, 60}, {1, 0}},
    };
    // The update runs in the game context, whose text cache it advances.
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    for (const Case& c : cases) {
        // Each case starts inactive, which is why a leading DEACTIVATE is a repeat and records
        // nothing. It stands before the resets so that anything this call itself reports is not
        // counted.
        StartupSetActive(0);
        UiFakeReset();
        SndFakeReset();
        DownloadFakeReset();
        GrDeviceSetMode(nullptr, c.mode);
        for (Step step : c.steps) {
            // APP_ON and APP_OFF share one handler call and differ only in this value, 1 or 0,
            // which the handler gets by pointer.
            uint32_t on = step == APP_ON;
            EventInfo info = {0, EVENT_ACTIVATE_APP, 4, nullptr, nullptr};
            switch (step) {
                case DEACTIVATE: StartupOnDeactivate(nullptr, nullptr); break;
                case ACTIVATE: StartupOnActivate(nullptr, nullptr); break;
                case APP_ON:
                case APP_OFF: StartupOnActivateApp(&info, &on); break;
                case UPDATE: StartupOnUpdate(nullptr, nullptr); break;
            }
        }
        EXPECT_EQ(UiFakeGet().frameRateLimits, c.limits);
        EXPECT_EQ(SndFakeGet().active, c.sound);
        // The interface root's frame step stores what the download layer
        // received, once a frame: start-up's update does not do it again.
        EXPECT_EQ(DownloadFakeGet().updateCalls, 0u);
    }
    // The last case left the device in full-screen mode 0; later tests get the windowed mode back.
    GrDeviceSetMode(nullptr, 2);
    // The updates found no window seen and slowed the scheduler's frames.
    EvtSetUnseenFrameRate(0);
    // The context is taken out of use before it is destroyed, so that the current one is never a
    // dead one.
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

// Start-up's update finishes the skills' preloads only while the game view
// does not: frames in which the model clock moved have had their pass.
TEST(StartupUnit, ThePreloadPassStandsAsideWhileTheModelClockMoves) {
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    // The frames depend on each other: each update compares the clock with what the update before
    // it saw. The pass therefore resumes in the first frame in which the clock stands still again,
    // as the fourth entry shows.
    const struct {
        bool clockMoves;
        uint32_t passes;
    } frames[] = {{false, 1}, {true, 0}, {true, 0}, {false, 1}, {false, 1}};
    // Takes note of the present clock. Without it, a move made by an earlier test could make the
    // first frame skip its pass.
    StartupOnUpdate(nullptr, nullptr);  // whatever the clock did before
    for (const auto& f : frames) {
        const uint32_t before = ModelPreloadFakeUpdates();
        if (f.clockMoves)
            ModelAdvanceTime(0.016f);
        StartupOnUpdate(nullptr, nullptr);
        EXPECT_EQ(ModelPreloadFakeUpdates() - before, f.passes) << f.clockMoves;
    }
    EvtSetUnseenFrameRate(0);
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

// The installer's texts go in once a process, as start-up does.
void InstallerTextsOnce() {
    // The fixture's SetUp runs again for each of its tests, and this flag, which lives as long as
    // the process, lets only the first call through.
    static bool s_done;
    if (!s_done)
        StartupInstallerTexts();
    s_done = true;
}

// The install-location check under a home of its own; the process's homes
// come back after it.
class InstallLocation : public testing::Test {
protected:
    // The old homes are saved before they are replaced, and the new ones are in place before the
    // installer texts and any registry write of a test.
    void SetUp() override {
        m_root = StartTempFolder("install");
        for (const char* name : HOMES) {
            const char* value = getenv(name);
            // An unset variable is kept apart from an empty one, since TearDown must remove the
            // first and set the second.
            m_homes.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        InstallerTextsOnce();
        char16_t program[MAX_PATH];
        PathGetProgramFile(program, MAX_PATH);
        m_program = program;
        char16_t folder[MAX_PATH];
        PathGetProgramDir(folder, MAX_PATH);
        // One UTF-16 unit needs at most three bytes in UTF-8, so a path of MAX_PATH units fits.
        char native[MAX_PATH * 3];
        OsPathToNative(folder, native, sizeof(native));
        // This file lies beside the test program and not under m_root, so it has to be removed on
        // its own after each test.
        m_archive = std::string(native) + "/Tq.dat";
        ClearFlags();
    }
    void TearDown() override {
        // Removing a file that is not there is no error, so tests that never made the archive end
        // here as well.
        std::filesystem::remove(m_archive);
        // Goes by the number of saved values, which stand in the order of HOMES, so the same index
        // names both the variable and its old value.
        for (size_t i = 0; i < m_homes.size(); ++i) {
            if (m_homes[i])
                setenv(HOMES[i], m_homes[i]->c_str(), 1);
            else
                unsetenv(HOMES[i]);
        }
    }

    // Records the path as the installed copy; an empty path removes the value, which stands for no
    // installation.
    void SetInstalled(const std::u16string& path) {
        RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
        if (path.empty())
            RegValueDelete(key, u"Path");
        else
            RegValueWriteString(key, u"Path", path.c_str());
        RegKeyClose(key);
    }

    static constexpr const char* HOMES[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::vector<std::optional<std::string>> m_homes;
    std::string m_root;
    std::u16string m_program;
    std::string m_archive;
};

// A result of 1 means that this process goes on, 0 that it ends. The choice is shown only when
// another copy is recorded and no archive lies beside this one, or when flag 33 asks to uninstall,
// which shows it even for this copy. Answer 0 starts the installed copy, 1 runs from here, 2
// removes the installed one and 3 quits. With answer 0 and the recorded file gone there is nothing
// to start, so the result is 1 after all.
TEST_F(InstallLocation, ChoosesBetweenThisCopyAndTheInstalledOne) {
    std::string other = m_root + "/games/Tq";
    std::string script = m_root + "/games/run.sh";
    std::filesystem::create_directories(m_root + "/games");
    struct Case {
        const char* name;
        enum { NONE, THIS, OTHER, MISSING, SCRIPT } installed;
        bool archiveBeside;
        bool uninstall;
        uint32_t answer;
        uint32_t result;
        int installedHere;  // -1: left as it was
        bool dialog;
        bool removed;  // the installed copy and its record are gone
    } cases[] = {
        {"no installation", Case::NONE, false, false, 0, 1, -1, false, false},
        {"this copy", Case::THIS, false, false, 0, 1, 1, false, false},
        {"archive beside", Case::OTHER, true, false, 0, 1, 1, false, false},
        {"run installed, missing", Case::MISSING, false, false, 0, 1, -1, true, false},
        {"run installed", Case::SCRIPT, false, false, 0, 0, -1, true, false},
        {"run from here", Case::OTHER, false, false, 1, 1, 0, true, false},
        {"remove installed", Case::OTHER, false, false, 2, 0, -1, true, true},
        {"quit", Case::OTHER, false, false, 3, 0, -1, true, false},
        {"uninstall this copy", Case::THIS, true, true, 3, 0, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because "remove installed" deletes it and "quit" after it
        // needs it again.
        std::ofstream(other) << "x";
        {
            // The unnamed stream closes at the end of the statement. The script must not be open
            // for writing when it is started, or Linux refuses to run it.
            std::ofstream(script) << "#!/bin/sh\ntouch '" << m_root << "/started'\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        // Takes away an old mark, so that one found later comes from a start made in this case.
        std::filesystem::remove(m_root + "/started");
        switch (c.installed) {
            case Case::NONE: SetInstalled(u""); break;
            case Case::THIS: SetInstalled(m_program); break;
            case Case::OTHER: SetInstalled(StartWide(other)); break;
            case Case::MISSING: SetInstalled(StartWide(m_root + "/games/gone")); break;
            case Case::SCRIPT: SetInstalled(StartWide(script)); break;
        }
        if (c.archiveBeside)
            std::ofstream(m_archive) << "x";
        else
            std::filesystem::remove(m_archive);
        ParamSetFlag(33, c.uninstall);
        // 7 is neither of the values the check sets, so finding it afterwards proves that the
        // check left the value alone; the table's -1 stands for that.
        StartupSetInstalledHere(7);
        DownloadFakeReset();
        DownloadFakeSetDialogAnswer(c.answer);
        EXPECT_EQ(InstallLocationCheck(0), c.result);
        EXPECT_EQ(StartupIsInstalledHere(), c.installedHere < 0 ? 7u : (uint32_t)c.installedHere);
        EXPECT_EQ(DownloadFakeGet().dialogCalls, c.dialog ? 1u : 0u);
        if (c.dialog) {
            EXPECT_EQ(DownloadFakeGet().dialogUninstall, c.uninstall ? 1u : 0u);
        }
        // The record outlives its file: in the missing case the path can still be read, and only
        // "remove installed" takes it away. Without an installation there is nothing to ask for.
        if (c.installed != Case::NONE) {
            char16_t recorded[MAX_PATH];
            EXPECT_EQ(InstallGetPath(MAX_PATH, recorded), !c.removed) << StartNarrow(recorded);
        }
        if (c.installed == Case::OTHER) {
            EXPECT_EQ(std::filesystem::exists(other), !c.removed);
        }
        if (c.installed == Case::SCRIPT) {
            // Started through the self-patching part.
            bool started = false;
            // The started script runs on its own, so its mark may appear late: up to 500 looks 10
            // ms apart, about 5 seconds, ending with the first that finds it.
            for (int i = 0; i < 500 && !(started = std::filesystem::exists(m_root + "/started")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(started);
        }
    }
}

// Run by the test below in a copy of this program under another file name:
// the check as that copy sees it, written to a file.
TEST(InstallLocationCopy, DISABLED_CheckAsThisCopy) {
    // Both values come from the parent through the environment. The DISABLED_ prefix keeps the
    // test out of ordinary runs, where they are not set and the assertion below would fail.
    const char* out = getenv("TQ_START_COPY_OUT");
    const char* installed = getenv("TQ_START_COPY_INSTALLED");
    ASSERT_TRUE(out && installed);
    InstallerTextsOnce();
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", StartWide(installed).c_str());
    RegKeyClose(key);
    ClearFlags();
    StartupSetInstalledHere(7);
    // Answer 3 quits, so a shown choice gives result 0 without starting or removing the installed
    // file.
    DownloadFakeSetDialogAnswer(3);
    uint32_t result = InstallLocationCheck(0);
    // Three numbers in the order the parent compares: "0 1 7" is a choice shown and quit, "1 0 7"
    // a run that went on without asking. The 7 shows the installed-here value untouched in both.
    std::ofstream(out) << result << " " << DownloadFakeGet().dialogCalls << " " << StartupIsInstalledHere();
}

// Only a program file of the system's kind (".exe" in any case, or none
// here) asks where to run; a file with another extension runs as it is,
// whatever is installed elsewhere.
TEST_F(InstallLocation, OnlyProgramFilesAskWhereToRun) {
    std::string installed = m_root + "/games/Tq";
    std::filesystem::create_directories(m_root + "/games");
    std::ofstream(installed) << "x";
    char program[MAX_PATH * 3];
    ASSERT_TRUE(OsPathToNative(m_program.c_str(), program, sizeof(program)));
    // Only the last extension counts: "Tq.exe.old" ends in ".old" and runs as it is, although
    // ".exe" is in its name.
    struct Case {
        const char* name;
        const char* seen;  // result, install choices shown, installed-here
    } cases[] = {
        {"Tq.bin", "1 0 7"},
        {"Tq.exe.old", "1 0 7"},
        {"Tq.exe", "0 1 7"},
        {"Tq.EXE", "0 1 7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = m_root + "/copy" + std::to_string(++n);
        std::filesystem::create_directories(folder);
        std::string copy = folder + "/" + c.name;
        std::error_code error;
        // A hard link gives the program a real second name without copying its contents. It cannot
        // cross file systems, and then the copy below takes its place.
        std::filesystem::create_hard_link(program, copy, error);
        if (error)
            std::filesystem::copy_file(program, copy);
        std::string out = folder + "/seen";
        // Set in the parent before the fork, so the child has them across the exec, together with
        // the fixture's homes; they are removed once the child has ended.
        setenv("TQ_START_COPY_OUT", out.c_str(), 1);
        setenv("TQ_START_COPY_INSTALLED", installed.c_str(), 1);
        pid_t pid = fork();
        if (!pid) {
            // Only the child's standard output, with its own test report, is dropped; its errors
            // still show.
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            execl(copy.c_str(), copy.c_str(), "--gtest_filter=InstallLocationCopy.DISABLED_CheckAsThisCopy",
                  "--gtest_also_run_disabled_tests", (char*)nullptr);
            // Reached only if the exec failed. _exit leaves without running the parent's exit
            // handlers in the child, and 127 fails the status check.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        unsetenv("TQ_START_COPY_OUT");
        unsetenv("TQ_START_COPY_INSTALLED");
        // A status of 0 alone is not enough, as a filter that matches no test also ends with 0. No
        // file is written then, the text read below is empty and the comparison fails.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::ifstream in(out);
        std::string seen((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(seen, c.seen);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
