// Whole starts in child processes over the stand-ins: the order of the
// start and of the quit, what each part is handed, the handlers the window's
// activation reaches, failures and their exit status, a quit by SIGTERM with
// the local settings written, and a recorded run replayed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/os/exe/exeaddr.h"
#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "base/os/osreg.h"
#include "base/rtl/file.h"
#include "download/fake/dnstartupfake.h"
#include "engine/event/evtos.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "main/startup/startup.h"
#include "main/startup/tests/stchild.h"
#include "main/startup/tests/sttest.h"
#include "net/gamelib/gcportal.h"
#include "param/param.h"
#include "pref/prconst.h"
#include "ui/fake/uistartupfake.h"

namespace {

int Status(const StartRun& run) {
    return run.status;
}

// Local preferences the login record carries, with values apart from their
// defaults and from their neighbours in the record.
struct LoginPref {
    char kind;  // 'f'lag, 'e'num, 'v'alue
    uint32_t pref;
    uint32_t value;
};
const LoginPref LOGIN_PREFS[] = {
    {'f', 54, 1}, {'f', 78, 0},  {'f', 44, 1},  {'f', 55, 0},  {'f', 56, 1},  {'f', 84, 1},
    {'e', 2, 3},  {'e', 4, 1},   {'e', 5, 4},   {'v', 22, 1},  {'v', 39, 96}, {'v', 27, 74},
    {'v', 24, 41}, {'v', 25, 52}, {'v', 26, 63}, {'v', 28, 85}, {'v', 19, 3},
};

// The local file holding them (and the two texts the record may take).
void WriteLoginPrefs(const std::string& folder) {
    std::vector<std::pair<std::u16string, std::u16string>> keys = {
        {PrefStringInfo(0)->name, u"pref@example.test"}, {PrefStringInfo(2)->name, u"Pref Name"}};
    for (const LoginPref& p : LOGIN_PREFS) {
        const char16_t* name = p.kind == 'f'   ? PrefFlagInfo(p.pref)->name
                               : p.kind == 'e' ? PrefEnumInfo(p.pref)->name
                                               : PrefValueInfo(p.pref)->name;
        keys.push_back({name, StartWide(std::to_string(p.value))});
    }
    StartWriteLocalPrefs(folder, keys);
}

// The record's check by the reader of the layout, the preference fields
// named as the layout names them.
void CheckRecord(const StartRun& run, const std::vector<std::string>& head) {
    std::vector<std::string> args = {"record", run.folder + "/record.bin"};
    args.insert(args.end(), head.begin(), head.end());
    for (const LoginPref& p : LOGIN_PREFS) {
        const char* kind = p.kind == 'f' ? "prefFlag" : p.kind == 'e' ? "prefEnum" : "prefValue";
        args.push_back(kind + std::to_string(p.pref) + "=" + std::to_string(p.value));
    }
    int status = 0;
    std::string out = StartPython(TQ_START_CHECK, args, &status);
    EXPECT_EQ(status, 0) << out;
}

// The stand-in lines of a whole start and quit, in this order.
const char* const START_AND_QUIT[] = {
    "Download stand-in: initialize 1",
    "Download stand-in: open archive",
    "Model stand-in: keep unused 1",
    "Download stand-in: start",
    "Composite data loaded: 0 composites",
    "User interface stand-in: start 1",
    "Sound stand-in: device",
    "Sound stand-in: categories",
    "Sound stand-in: settings",
    "Sound stand-in: initialize 0",
    "User interface stand-in: root frame",
    "Model stand-in: force full detail 1",
    "Model stand-in: force detail 1",
    "Download stand-in: start-up complete",
    "User interface stand-in: frame-rate limit 60",
    // The quit: the seven stop steps, then the main thread's. The local
    // file and the network layer leave no line: the child looks at them at
    // every line and notes a change before the line that saw it.
    "Probe: local preferences written",
    "User interface stand-in: shut down",
    "Agents: remove all, flush 1, 0 removed",
    "Probe: network stopped",
    "Probe: chat stopped",
    "Composite caches emptied",
    "Model stand-in: shut down",
    "Sound stand-in: shut down",
    "Download stand-in: shut down",
};

TEST(StartupRun, StartsEveryPartInOrderAndQuitsCleanlyOnSigterm) {
    StartRun run = RunStart({"-email", "pat@example.test", "-password", "secret", "-character", "Orwen Vale",
                             "-image", "-repair", "-fqdn", "-lodfull", "-sndasio"},
                            [](const std::string& folder) {
                                WriteLoginPrefs(folder);
                                g_startPortCheck = true;
                                g_startKeysHeld = 7;
                                // The two login flags have no option: a caller sets them.
                                ParamInitialize();
                                ParamSetFlag(16, 1);
                                ParamSetFlag(24, 1);
                            });
    ASSERT_EQ(Status(run), 0) << run.err;
    EXPECT_EQ(run.err, "");
    int at = 0;
    for (const char* line : START_AND_QUIT) {
        int found = StartFind(run, line, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << line;
        at = found + 1;
    }
    // Not installed here (no installation at all): the archive opens as for
    // a copy elsewhere, with the flags of the command line.
    EXPECT_EQ(run.facts["download.args"], "11101");
    EXPECT_EQ(run.facts["download.enabled"], "1");
    EXPECT_EQ(run.facts["ui.log"], "1");
    EXPECT_EQ(run.facts["model"], "1 1 1 1");
    EXPECT_EQ(run.facts["model.effects"], "206255 1");
    EXPECT_EQ(run.facts["snd.device"], "1");
    EXPECT_EQ(run.facts["snd.vars"], "1");
    EXPECT_EQ(run.facts["snd.files"], "22 1");  // two archive file-id paths
    EXPECT_EQ(run.facts["snd.init"], "1 1");
    EXPECT_EQ(run.facts["agents"], "1 1");
    EXPECT_EQ(run.facts["composite"], "1 1");
    // The character module's calls are installed: a sound at a point plays
    // through the sound system (flags 1, no range factor, at the map's
    // height there); once it ended the next one lets its handle go, and
    // the map's reset stops the next one and lets its handle go;
    // skills preload their effects' models, whose loads finish each frame.
    char16_t sound[3];
    FileIdToName(175191, sound);
    const std::string played = "play " + StartNarrow(sound) + " 1 12 -3 0 0";
    EXPECT_EQ(run.facts["char.sounds"], played + "|closed|" + played + "|stop 500|closed");
    EXPECT_NE(run.facts["char.preloads"], "0");
    EXPECT_NE(run.facts["char.preloads"], "");
    EXPECT_GE(std::stoul(run.facts["model.preload.updates"]), 12u) << run.facts["model.preload.updates"];
    // Every update of an inactive game asks for 60 frames a second.
    std::string limits = run.facts["ui.limits"];
    EXPECT_NE(limits.substr(0, limits.find(' ')), "0") << limits;
    EXPECT_EQ(limits.substr(limits.find(' ') + 1, 1), "0") << limits;
    // The setting changed while running was written at the quit, not
    // before; the network ran from before the root frame.
    EXPECT_EQ(run.facts["prefs.sortorder"], "2");
    EXPECT_EQ(run.facts["probe.root"], "0 1");
    // The network layer was started with the file client's port: the
    // game's connection to this machine arrived there.
    EXPECT_EQ(run.facts["port.accepted"], "1");
    // Once the login has the password, neither the command line nor the
    // options hold it.
    EXPECT_EQ(run.facts["password.kept"], "0 0 1");
    // Frames are capped at 60 a second: from the root frame to the quit
    // (a dozen updates on) each frame starts at least a sixtieth of a second
    // after the one before. A loaded machine only stretches the gaps.
    std::istringstream frames(run.facts["frames"]);
    long long count = 0, mean = 0, least = 0;
    ASSERT_TRUE(frames >> count >> mean >> least) << run.facts["frames"];
    EXPECT_GE(count, 12);
    EXPECT_GE(mean, 16666);
    EXPECT_GE(least, 16666);

    CheckRecord(run, {"3", "pat@example.test", "secret", "Orwen Vale", "1"});
    int status = 0;
    std::string seed = run.facts["seed"];
    std::string out = StartPython(TQ_START_CHECK,
                                  {"seed", run.folder + "/hash.bin", run.facts["filetime"],
                                   seed.substr(0, seed.find(' ')), seed.substr(seed.find(' ') + 1)},
                                  &status);
    EXPECT_EQ(status, 0) << out;
}

// The window's activation reaches the handlers the game context registered
// (in full screen the application's too): each change switches sound and
// the frame-rate limit, a repeat changes nothing. Without the command
// line's texts the record takes the local preferences' ones.
TEST(StartupRun, TheWindowsActivationReachesTheRegisteredHandlers) {
    StartRun run = RunStart({}, [](const std::string& folder) {
        WriteLoginPrefs(folder);
        GrDeviceSetMode(nullptr, 0);
        EvtSetInputPump(EvtOsPumpContext);
        g_startWindowMessages = {{OS_MSG_ACTIVATEAPP, 1},
                                 {OS_MSG_KILLFOCUS, 0},
                                 {OS_MSG_SETFOCUS, 0},
                                 {OS_MSG_SETFOCUS, 0},
                                 {OS_MSG_ACTIVATEAPP, 0}};
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.facts["snd.active"], "1 0 1 0");
    const char* const steps[] = {
        "User interface stand-in: root frame",
        "Sound stand-in: active 1",
        "User interface stand-in: frame-rate limit 0",
        "Sound stand-in: active 0",
        "User interface stand-in: frame-rate limit 60",
        "Sound stand-in: active 1",
        "User interface stand-in: frame-rate limit 0",
        "Sound stand-in: active 0",
        "User interface stand-in: frame-rate limit 60",
        "User interface stand-in: shut down",
    };
    int at = 0;
    for (const char* line : steps) {
        int found = StartFind(run, line, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << line;
        at = found + 1;
    }
    CheckRecord(run, {"0", "pref@example.test", "", "Pref Name", "0"});
}

// A start that stops because a part failed ends with status 1 and one line
// naming the part; the stops the user chose end with 0 and say nothing.
TEST(StartupRun, FailuresExitWithOneAndTheirLineChoicesWithZero) {
    // A user interface that cannot start names the display when there is
    // none to open (the text's cases have their own test).
    char uiWhy[256];
    StartupUiFailureText(OsWindowAvailable(), getenv("DISPLAY"), getenv("WAYLAND_DISPLAY"), uiWhy, sizeof(uiWhy));
    const std::string uiLine = std::string("start-up failed: ") + uiWhy;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const std::string&)> setUp;
        int status;
        const char* line;      // on the standard error stream, or null
        const char* lastStep;  // the last stand-in line
        bool ownMessage;       // the failing part showed its own first
    } cases[] = {
        {"archive", {}, [](const std::string&) { DownloadFakeSetOpenResult(0); }, 1,
         "start-up failed: the data archive could not be opened", "Download stand-in: shut down", false},
        {"another copy that does not answer", {},
         [](const std::string&) { DownloadFakeSetOpenResult(0, DOWNLOAD_FAILURE_RUNNING); }, 1,
         "start-up failed: another copy is running and does not answer", "Download stand-in: shut down", false},
        // Another copy's window came up, or the new program took over.
        {"archive handed over", {}, [](const std::string&) { DownloadFakeSetOpenResult(0, DOWNLOAD_FAILURE_NONE); },
         0, nullptr, "Download stand-in: shut down", false},
        {"download start", {}, [](const std::string&) { DownloadFakeSetStartResult(0); }, 1,
         "start-up failed: no file server could be reached", "Download stand-in: shut down", false},
        {"download rights", {}, [](const std::string&) { DownloadFakeSetStartResult(0, DOWNLOAD_FAILURE_RIGHTS); },
         1, "start-up failed: no rights to install or update the program", "Download stand-in: shut down", false},
        // An image run that filled the archive, or the new program took over.
        {"download ends as asked", {}, [](const std::string&) {
             DownloadFakeSetStartResult(0, DOWNLOAD_FAILURE_NONE);
         },
         0, nullptr, "Download stand-in: shut down", false},
        {"user interface", {}, [](const std::string&) { UiFakeSetStartResult(0); }, 1, uiLine.c_str(),
         "Download stand-in: shut down", false},
        // The network layer cannot write the portal library beside the
        // program and the user may not change the installation: it needs
        // elevated rights and does not start. The installation is recorded
        // only once the install-location check is past, which would
        // otherwise stop first for the same rights.
        {"network", {}, [](const std::string& folder) {
             // First: threads made from here on share the loss.
             bool dropped = StartDropWriteOverride();
             std::string locked = folder + "/locked";
             std::filesystem::create_directories(locked);
             StartWriteArchiveFile(folder, GC_FILE_PORTAL_LIBRARY, std::string(64, 'x'));
             GcPortalSetFolder(StartWide(locked).c_str());
             StartOnLine("Composite data loaded", [locked] {
                 RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
                 RegValueWriteString(key, u"Path", StartWide(locked + "/Tq").c_str());
                 RegKeyClose(key);
             });
             std::filesystem::permissions(locked,
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
             if (!dropped || access(locked.c_str(), W_OK) == 0)
                 std::ofstream(folder + "/cannot-lock");
         },
         1, "start-up failed: the network layer could not start", "Download stand-in: shut down", true},
        {"exit flag", {"-exit"}, {}, 0, nullptr, nullptr, false},
        // No name resolves: the run goes through every test at once.
        {"diagnostics", {"-diag"}, [](const std::string&) { ExeLookupOverride(nullptr, 0); }, 0, nullptr,
         "Diagnostics: test complete, log written", false},
        // Asked for no game context: nothing would end the process later.
        {"no context", {}, [](const std::string&) {
             ParamInitialize();
             ParamSetString(47, u"none");
         },
         0, nullptr, "Download stand-in: shut down", false},
        {"install choice quit", {}, [](const std::string& folder) {
             std::filesystem::create_directories(folder + "/installed");
             std::ofstream(folder + "/installed/Tq") << "x";
             g_startInstalledAt = folder + "/installed/Tq";
             DownloadFakeSetDialogAnswer(3);
         },
         0, nullptr, "Download stand-in: install dialog 0, answer 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run = RunStart(c.args, c.setUp);
        if (std::filesystem::exists(run.folder + "/cannot-lock")) {
            std::cout << "[ SKIPPED  ] " << c.name << ": this user writes where file modes forbid it\n";
            continue;
        }
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string own;
        if (c.ownMessage) {
            // One line of the part's own before start-up's.
            size_t end = run.err.find('\n');
            ASSERT_NE(end, std::string::npos) << run.err;
            own = run.err.substr(0, end + 1);
            EXPECT_EQ(own.find("start-up failed"), std::string::npos) << run.err;
        }
        if (c.line) {
            EXPECT_EQ(run.err, own + "Tarnhollow: " + c.line + "\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        if (c.lastStep) {
            ASSERT_FALSE(run.log.empty());
            EXPECT_NE(run.log.back().find(c.lastStep), std::string::npos) << run.log.back();
        } else {
            EXPECT_TRUE(run.log.empty()) << run.log.front();
        }
        // The game context never started, or stopped before the user
        // interface; a context that started ran its whole quit.
        if (c.status == 0 || std::string(c.name) == "archive" || std::string(c.name) == "network") {
            EXPECT_EQ(run.facts["ui.init"], "0");
        }
        if (std::string(c.name) == "network") {
            EXPECT_GE(StartFind(run, "Composite data loaded"), 0);
            EXPECT_GE(StartFind(run, "Sound stand-in: shut down"), 0);
        }
    }
    // The interface that failed is not left running: the context quits.
    StartRun run = RunStart({}, [](const std::string&) { UiFakeSetStartResult(0); });
    EXPECT_GE(StartFind(run, "User interface stand-in: start 0"), 0);
    EXPECT_EQ(StartFind(run, "Sound stand-in: initialize"), -1);
    EXPECT_GE(StartFind(run, "Sound stand-in: shut down"), 0);
}

// A run recorded through the record string, then replayed through the
// playback string: the replay starts from the recorded creation (the same
// login record but for the password, which the recording never holds), runs
// to the recording's end and the process exits with 0.
TEST(StartupRun, RecordedRunReplaysToItsEnd) {
    std::string folder = StartTempFolder("recording");
    std::string file = folder + "/run.rec";
    const std::string password = "Wy3-quillfen";
    StartRun recorded = RunStart({"-email", "rec@example.test", "-password", password, "-nosound"}, [&](const std::string&) {
        ParamInitialize();
        ParamSetString(50, StartWide(file).c_str());
    });
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string wide;
        for (char c : password)
            wide += std::string{c, 0};
        EXPECT_EQ(bytes.find(password), std::string::npos);
        EXPECT_EQ(bytes.find(wide), std::string::npos);
        // Not even a piece of it.
        EXPECT_EQ(bytes.find(wide.substr(2, 8)), std::string::npos);
        EXPECT_EQ(bytes.find(password.substr(1, 4)), std::string::npos);
    }

    StartRun replayed = RunStart({}, [&](const std::string&) {
        ParamInitialize();
        ParamSetString(46, StartWide(file).c_str());
        g_startQuitAfterRoot = false;
        g_startReadPrefs = false;
    });
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");
    // The replay made its root frame and went through the whole quit.
    EXPECT_GE(StartFind(replayed, "User interface stand-in: root frame"), 0);
    EXPECT_GE(StartFind(replayed, "Sound stand-in: shut down"), 0);
    EXPECT_GE(StartFind(replayed, "Download stand-in: shut down"), 0);
    // Playback forces model detail on top of the start-up setting.
    EXPECT_EQ(replayed.facts["model"], "1 1 0 1");
    EXPECT_EQ(replayed.facts["seed"], recorded.facts["seed"]);
    std::ifstream a(recorded.folder + "/record.bin", std::ios::binary), b(replayed.folder + "/record.bin",
                                                                         std::ios::binary);
    std::string ra((std::istreambuf_iterator<char>(a)), {}), rb((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(ra.size(), 1140u);
    // The live run was handed the password (its UTF-16 units after the
    // flags, two preferences, the e-mail and four more words).
    constexpr size_t PASSWORD_AT = 3 * 4 + 2 * 256 + 4 * 4;
    std::string wide;
    for (char c : password)
        wide += std::string{c, 0};
    ASSERT_EQ(ra.substr(PASSWORD_AT, wide.size()), wide);
    ra.replace(PASSWORD_AT, 2 * 256, std::string(2 * 256, '\0'));
    EXPECT_EQ(ra, rb);
}

}  // namespace
