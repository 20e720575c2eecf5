// Whole starts in child processes over the stand-ins: the order of the
// start and of the quit, what each part is handed, failures and their exit
// status, a quit by SIGTERM with the local settings written, and a recorded
// run replayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "download/fake/dnstartupfake.h"
#include "main/startup/tests/stchild.h"
#include "main/startup/tests/sttest.h"
#include "param/param.h"
#include "ui/fake/uistartupfake.h"

namespace {

int Status(const StartRun& run) {
    return run.status;
}

// The stand-in lines of a whole start and quit, in this order.
const char* const START_AND_QUIT[] = {
    "Download stand-in: initialize 1",
    "Download stand-in: open archive",
    "Model stand-in: startup option 1",
    "Download stand-in: start",
    "Composite stand-in: start",
    "User interface stand-in: start 1",
    "Sound stand-in: device",
    "Sound stand-in: categories",
    "Sound stand-in: settings",
    "Sound stand-in: initialize 0",
    "User interface stand-in: root frame",
    "Model stand-in: force full rate 1",
    "Model stand-in: force detail 1",
    "Download stand-in: start-up complete",
    "User interface stand-in: frame-rate limit 60",
    // The quit: the seven stop steps, then the main thread's.
    "User interface stand-in: shut down",
    "Agent stand-in: remove all 1",
    "Composite stand-in: shut down",
    "Model stand-in: shut down",
    "Sound stand-in: shut down",
    "Download stand-in: shut down",
};

TEST(StartupRun, StartsEveryPartInOrderAndQuitsCleanlyOnSigterm) {
    StartRun run = RunStart({"-email", "pat@example.test", "-password", "secret", "-character", "Orwen Vale",
                             "-image", "-repair", "-fqdn", "-lodfull", "-sndasio"},
                            [](const std::string&) {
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
    EXPECT_EQ(run.facts["snd.device"], "1");
    EXPECT_EQ(run.facts["snd.vars"], "1");
    EXPECT_EQ(run.facts["snd.files"], "22 1");  // two archive file-id paths
    EXPECT_EQ(run.facts["snd.init"], "1 1");
    EXPECT_EQ(run.facts["composite"], "1 1");
    EXPECT_EQ(run.facts["agents"], "1 1");
    // Every update of an inactive game asks for 60 frames a second.
    std::string limits = run.facts["ui.limits"];
    EXPECT_NE(limits.substr(0, limits.find(' ')), "0") << limits;
    EXPECT_EQ(limits.substr(limits.find(' ') + 1, 1), "0") << limits;
    // The setting changed while running was written at the quit.
    EXPECT_EQ(run.facts["prefs.sortorder"], "2");

    int status = 0;
    std::string out = StartPython(TQ_START_CHECK,
                                  {"record", run.folder + "/record.bin", "3", "pat@example.test", "secret",
                                   "Orwen Vale", "1"},
                                  &status);
    EXPECT_EQ(status, 0) << out;
    std::string seed = run.facts["seed"];
    out = StartPython(TQ_START_CHECK,
                      {"seed", run.folder + "/hash.bin", run.facts["filetime"], seed.substr(0, seed.find(' ')),
                       seed.substr(seed.find(' ') + 1)},
                      &status);
    EXPECT_EQ(status, 0) << out;
}

// A start that stops because a part failed ends with status 1 and one line
// naming the part; the stops the user chose end with 0 and say nothing.
TEST(StartupRun, FailuresExitWithOneAndTheirLineChoicesWithZero) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const std::string&)> setUp;
        int status;
        const char* line;      // on the standard error stream, or null
        const char* lastStep;  // the last stand-in line
    } cases[] = {
        {"archive", {}, [](const std::string&) { DownloadFakeSetOpenResult(0); }, 1,
         "start-up failed: the data archive could not be opened", "Download stand-in: shut down"},
        {"download start", {}, [](const std::string&) { DownloadFakeSetStartResult(0); }, 1,
         "start-up failed: no file server could be reached", "Download stand-in: shut down"},
        {"download rights", {}, [](const std::string&) { DownloadFakeSetStartResult(0, DOWNLOAD_FAILURE_RIGHTS); },
         1, "start-up failed: no rights to install or update the program", "Download stand-in: shut down"},
        // An image run that filled the archive, or the new program took over.
        {"download ends as asked", {}, [](const std::string&) {
             DownloadFakeSetStartResult(0, DOWNLOAD_FAILURE_NONE);
         },
         0, nullptr, "Download stand-in: shut down"},
        {"user interface", {}, [](const std::string&) { UiFakeSetStartResult(0); }, 1,
         "start-up failed: the user interface could not start", "Download stand-in: shut down"},
        {"exit flag", {"-exit"}, {}, 0, nullptr, nullptr},
        {"diagnostics", {"-diag"}, {}, 0, nullptr, "Diagnostics stand-in: run"},
        // Asked for no game context: nothing would end the process later.
        {"no context", {}, [](const std::string&) {
             ParamInitialize();
             ParamSetString(47, u"none");
         },
         0, nullptr, "Download stand-in: shut down"},
        {"install choice quit", {}, [](const std::string& folder) {
             std::filesystem::create_directories(folder + "/installed");
             std::ofstream(folder + "/installed/Tq") << "x";
             g_startInstalledAt = folder + "/installed/Tq";
             DownloadFakeSetDialogAnswer(3);
         },
         0, nullptr, "Download stand-in: install dialog 0, answer 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run = RunStart(c.args, c.setUp);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.line) {
            EXPECT_EQ(run.err, std::string("Tarnhollow: ") + c.line + "\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        if (c.lastStep) {
            ASSERT_FALSE(run.log.empty());
            EXPECT_NE(run.log.back().find(c.lastStep), std::string::npos) << run.log.back();
        } else {
            EXPECT_TRUE(run.log.empty()) << run.log.front();
        }
        // The game context never started.
        if (c.status == 0 || std::string(c.name) == "archive") {
            EXPECT_EQ(run.facts["ui.init"], "0");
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
// login record), runs to the recording's end and the process exits with 0.
TEST(StartupRun, RecordedRunReplaysToItsEnd) {
    std::string folder = StartTempFolder("recording");
    std::string file = folder + "/run.rec";
    StartRun recorded = RunStart({"-email", "rec@example.test", "-nosound"}, [&](const std::string&) {
        ParamInitialize();
        ParamSetString(50, StartWide(file).c_str());
    });
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_TRUE(std::filesystem::exists(file));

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
    EXPECT_EQ(ra, rb);
}

}  // namespace
