// The start-up download against the Python file server: the version check,
// the self-update, image runs, unreachable servers, the install window's
// pages, and the install choice.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/os/ospatch.h"
#include "base/os/oswindow.h"
#include "base/rtl/path.h"
#include "const/constapi.h"
#include "download/dnbloat.h"
#include "download/dnsplashint.h"
#include "engine/map/map.h"
#include "download/tests/dntest.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

constexpr uint32_t OWN_PROGRAM = 381293;

std::vector<std::string> Texts(DnDialog* dialog) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < dialog->ControlCount(); ++i) {
        if (*dialog->Control(i)->Text())
            texts.push_back(dialog->Control(i)->Text());
    }
    return texts;
}

bool Contains(const std::vector<uint32_t>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class DnSplash : public DnTest {
protected:
    void SetUp() override {
        DnTest::SetUp();
        OpenArchive();
    }
    void TearDown() override {
        // The self-update's check leaves its probe beside the program.
        char16_t program[MAX_PATH], probe[MAX_PATH];
        PathGetProgramFile(program, MAX_PATH);
        OsPatchImageName(program, -1, probe, MAX_PATH);
        char native[MAX_PATH * 4];
        if (OsPathToNative(probe, native, sizeof(native)))
            std::filesystem::remove(native);
        DnTest::TearDown();
    }
    // The pages the start-up window went through, in order.
    void WatchPages(std::function<void(DnSplashDialog*)> act = nullptr) {
        Watch([this, act](uint32_t point, DnDialog* dialog) {
            if (point != DN_WATCH_SPLASH)
                return;
            auto* splash = static_cast<DnSplashDialog*>(dialog);
            if (m_pages.empty() || m_pages.back() != splash->Page())
                m_pages.push_back(splash->Page());
            m_texts = Texts(dialog);
            if (act)
                act(splash);
        });
    }
    std::vector<uint32_t> m_pages;
    std::vector<std::string> m_texts;
};

TEST_F(DnSplash, TheBuildsOwnProgramFetchesOnlyTheStartupManifest) {
    StartFilePeer({"files=70", "program=" + std::to_string(OWN_PROGRAM)});
    WatchPages();
    EXPECT_EQ(Start(), 1u);
    std::vector<uint32_t> asked = PeerRequested();
    EXPECT_FALSE(Contains(asked, OWN_PROGRAM));
    // The manifest's first 64 base ids and what they need (10065 and 10066
    // for 10064); the server's last files are in no manifest.
    std::set<uint32_t> content;
    for (uint32_t id : asked) {
        if (id >= 20001 && id < 30000)
            content.insert(id);
    }
    std::set<uint32_t> expected;
    for (uint32_t i = 0; i < 66; ++i)
        expected.insert(20001 + i);
    EXPECT_EQ(content, expected);
    Bytes stored;
    EXPECT_TRUE(Get(10064, &stored));
    EXPECT_EQ(stored, PeerFiles()[20064]);
    EXPECT_TRUE(Os().patched.empty());
    // The window stays until the user interface is up, which closes it or
    // says that start-up is complete.
    ASSERT_NE(DnSplashGet(), nullptr);
    EXPECT_EQ(m_pages, std::vector<uint32_t>{DN_UPDATE_PAGE_PROGRESS});
    InContext([] { DownloadStartupComplete(); });
    EXPECT_EQ(DnSplashGet(), nullptr);
    InContext([] { DownloadCloseSplash(); });
    EXPECT_EQ(DnSplashGet(), nullptr);
}

// A map file among the start-up files is converted in the client context,
// which the window's passes lend it; the start completes with it stored.
TEST_F(DnSplash, AMapFileOfTheStartupManifestIsConvertedAndTheStartCompletes) {
    // As the program does: maps are converted by the map module.
    DnBloatSetMapProc(MapBloatFile);
    struct Uninstall {
        ~Uninstall() { DnBloatSetMapProc(nullptr); }
    } uninstall;
    StartFilePeer({"files=6", "program=" + std::to_string(OWN_PROGRAM), "mapfile=10002"});
    // Stuck, the start would wait for ever: a stop ends it as a failure here.
    int sleeps = 0;
    OnSleep([&](uint32_t) {
        if (++sleeps == 200)
            DownloadRequestStop();
    });
    EXPECT_EQ(Start(), 1u);
    OnSleep(nullptr);
    EXPECT_LT(sleeps, 200);
    Bytes stored;
    ASSERT_TRUE(Get(10002, &stored));
    ASSERT_GE(stored.size(), 5u);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 5), (Bytes{'f', 'f', 'v', 'k', 3}));
    EXPECT_EQ(stored, PeerFiles()[20002]);
    // The client's copy, converted on arrival.
    Bytes bloated;
    ASSERT_TRUE(Get(10002, &bloated, 1));
    ASSERT_GE(bloated.size(), 5u);
    EXPECT_EQ(Bytes(bloated.begin(), bloated.begin() + 5), (Bytes{'f', 'f', 'v', 'k', 3}));
    EXPECT_NE(bloated, stored);
    InContext([] { DownloadCloseSplash(); });
}

TEST_F(DnSplash, AnotherProgramIsFetchedAndHandedToTheSelfPatch) {
    StartFilePeer({"files=4"});
    EXPECT_EQ(Start(), 0u);
    // The new program took over: no failure.
    EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_NONE);
    const uint32_t program = 0x3001;
    ASSERT_EQ(Os().patched.size(), 1u);
    EXPECT_EQ(Os().patched[0].bytes, PeerFiles()[program]);
    EXPECT_EQ(Os().patched[0].target, u"\\opt\\tarnhollow\\Tq");
    EXPECT_TRUE(Os().installed.empty());
    std::vector<uint32_t> asked = PeerRequested();
    EXPECT_TRUE(Contains(asked, program));
    // The update comes before anything else.
    EXPECT_FALSE(Contains(asked, 20001));
}

// A new program that cannot be written or started (a folder on a noexec
// mount, a file that is no program) is a failure page the user confirms,
// and the start fails.
TEST_F(DnSplash, ANewProgramThatCannotBeStartedIsAFailurePage) {
    StartFilePeer({"files=4"});
    Os().patchAnswer = false;
    WatchPages([](DnSplashDialog* splash) {
        if (splash->Page() == DN_UPDATE_PAGE_FAILURE)
            Press(splash, DN_COMMAND_UPDATE_OK);
    });
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_UPDATE);
    ASSERT_EQ(Os().patched.size(), 1u);
    EXPECT_EQ(m_pages, (std::vector<uint32_t>{DN_UPDATE_PAGE_PROGRESS, DN_UPDATE_PAGE_FAILURE}));
    EXPECT_NE(std::find_if(m_texts.begin(), m_texts.end(),
                           [](const std::string& t) { return t.rfind("Unable To Install", 0) == 0; }),
              m_texts.end());
}

TEST_F(DnSplash, AnImageRunFetchesEveryFileAndEnds) {
    StartFilePeer({"files=6", "program=" + std::to_string(OWN_PROGRAM)});
    EXPECT_EQ(Start(0, 1), 0u);
    std::vector<uint32_t> asked = PeerRequested();
    for (const auto& [fileId, baseId] : PeerTable()) {
        EXPECT_TRUE(Contains(asked, fileId)) << fileId;
        Bytes stored;
        EXPECT_TRUE(Get(fileId, &stored)) << fileId;
    }
}

// However the failure page ends (the user's OK, nobody to confirm it, a
// quit from a terminal while it waits), the start failed.
TEST_F(DnSplash, UnreachableServersShowTheFailurePage) {
    struct Case {
        const char* name;
        bool watched;
        bool stops;  // the failure page is answered by a stop request
    } cases[] = {
        {"the user confirms", true, false}, {"nobody to confirm", false, false}, {"a quit meanwhile", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pages.clear();
        m_texts.clear();
        UseNoServers();
        if (c.watched) {
            WatchPages([&c](DnSplashDialog* splash) {
                if (splash->Page() != DN_UPDATE_PAGE_FAILURE)
                    return;
                if (c.stops)
                    DownloadRequestStop();
                else
                    Press(splash, DN_COMMAND_UPDATE_OK);
            });
        } else {
            Watch(nullptr);
        }
        EXPECT_EQ(Start(), 0u);
        DnStopClear();
        EXPECT_EQ(DnSplashGet(), nullptr);
        EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_SERVERS);
        if (c.watched) {
            // OK ends the window: its next update answers that it is over.
            // The failure can come before the first look at the window (a
            // lookup that fails at once): the progress page is then unseen.
            std::vector<uint32_t> pages = m_pages;
            if (!pages.empty() && pages.front() == DN_UPDATE_PAGE_PROGRESS)
                pages.erase(pages.begin());
            EXPECT_EQ(pages, std::vector<uint32_t>{DN_UPDATE_PAGE_FAILURE});
            EXPECT_NE(std::find_if(m_texts.begin(), m_texts.end(),
                                   [](const std::string& t) { return t.rfind("Unable To Connect", 0) == 0; }),
                      m_texts.end());
        }
        NextRound();
    }
}

// A quit from a terminal while a server keeps the start-up download
// waiting ends it as a closed window would: no failure, and the window
// that waits for the user's OK ends too.
TEST_F(DnSplash, AStopRequestEndsTheWaitingStart) {
    UseSilentServer();
    WatchPages();
    int sleeps = 0;
    OnSleep([&](uint32_t) {
        if (++sleeps == 20)
            DownloadRequestStop();
    });
    EXPECT_EQ(Start(), 0u);
    OnSleep(nullptr);
    EXPECT_GE(sleeps, 20);
    EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_NONE);
    EXPECT_EQ(DnSplashGet(), nullptr);
    EXPECT_EQ(m_pages, std::vector<uint32_t>{DN_UPDATE_PAGE_PROGRESS});
    // Asked to end, nobody is waited for: the error window returns at once
    // though a watcher stands ready to answer.
    int watched = 0;
    Watch([&](uint32_t, DnDialog*) { ++watched; });
    DnErrorShow("stopping");
    EXPECT_EQ(watched, 0);
}

// A start-up window that nobody sees (no screen, nobody watching) waits
// longer between its passes than one that is shown or watched: the file
// client's progress is all there is to look at.
TEST_F(DnSplash, AnUnseenWindowLooksLessOften) {
    UseSilentServer();
    std::vector<uint32_t> waits;
    OnSleep([&](uint32_t ms) {
        waits.push_back(ms);
        if (waits.size() == 5)
            DownloadRequestStop();
    });
    EXPECT_EQ(Start(), 0u);
    OnSleep(nullptr);
    EXPECT_EQ(waits, std::vector<uint32_t>(5, DN_PASS_UNSEEN_MS));
    EXPECT_GT(DN_PASS_UNSEEN_MS, DN_PASS_MS);
}

// The window services of the screen, with the test at the window system's
// door: the quit comes while the wait looks for a message, and from then on
// no message comes; a wait for one is counted and given up at once, so that
// the test fails rather than hangs.
struct DnSplashQuitDoor {
    static inline PlatWindowApi api;
    static inline const PlatWindowApi* real;
    static inline std::atomic<bool> armed{false}, stopped{false};
    static inline std::atomic<int> blocked{0};

    static const PlatWindowApi* Install() {
        real = PlatWindowGetApi();
        api = *real;
        api.windowEventWaiting = [] {
            if (armed && !stopped) {
                stopped = true;
                DownloadRequestStop();
            }
            return !stopped && real->windowEventWaiting();
        };
        api.windowNextEvent = [](PlatEvent* event, bool wait) {
            if (stopped) {
                blocked += wait;
                return false;
            }
            return real->windowNextEvent(event, wait);
        };
        return &api;
    }
    static void Reset() {
        armed = false;
        stopped = false;
        blocked = 0;
    }
};

// On a screen the install choice and the install window's folder page wait
// for the user, and no window message may come for a long time: a quit from
// a terminal ends them all the same, in the pass where it came, without
// waiting for a message. (Should a wait miss the quit, the test closes the
// window some passes later, too late.)
TEST_F(DnSplash, AStopRequestEndsTheWindowsWaitingForTheUserOnAScreen) {
    if (!EnsureDisplay())
        GTEST_SKIP() << "no X display";
    OsWindowApiSet(DnSplashQuitDoor::Install());
    if (!PlatWindowAvailable()) {
        OsWindowApiSet(nullptr);
        GTEST_SKIP() << "no window services";
    }
    constexpr int GIVE_UP_PASSES = 50;
    struct Case {
        const char* name;
        bool choice;  // else the install window
    } cases[] = {{"the install choice", true}, {"the folder page", false}};
    StartFilePeer({"files=3", "program=" + std::to_string(OWN_PROGRAM)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnStopClear();
        DnSplashQuitDoor::Reset();
        int passesAfterStop = 0;
        Watch([&](uint32_t point, DnDialog* dialog) {
            const bool waits = point == DN_WATCH_CHOICE ||
                               (point == DN_WATCH_SPLASH &&
                                static_cast<DnSplashDialog*>(dialog)->Page() == DN_INSTALL_PAGE_FOLDER);
            if (DnSplashQuitDoor::stopped) {
                if (++passesAfterStop == GIVE_UP_PASSES)
                    dialog->CloseWindow();
                return;
            }
            // The quit comes in the waiting window's next look for a message.
            if (waits && dialog->IsShown())
                DnSplashQuitDoor::armed = true;
        });
        uint32_t answer = c.choice ? DownloadInstallDialog(u"/games/tarnhollow/Tq", 0) : Start(1);
        Watch(nullptr);
        ASSERT_TRUE(DnSplashQuitDoor::stopped) << "the window did not wait for the user";
        EXPECT_EQ(DnSplashQuitDoor::blocked, 0) << "after the quit, a wait for a window message";
        // The pass at hand may end; no further one.
        EXPECT_LE(passesAfterStop, 1) << "the quit was seen only passes later";
        EXPECT_EQ(answer, c.choice ? (uint32_t)DOWNLOAD_INSTALL_CLOSED : 0u);
        if (!c.choice) {
            EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_NONE);
            EXPECT_TRUE(Os().installed.empty());
            NextRound();
        }
    }
    DnStopClear();
    OsWindowApiSet(nullptr);
    DnSplashQuitDoor::Reset();
}

TEST_F(DnSplash, InstallModeChoosesTheFolderAndInstallsTheProgram) {
    struct Case {
        const char* name;
        std::u16string installedPath;
        bool installs;
        std::vector<uint32_t> pages;
    } cases[] = {
        // OK on the folder page prepares the folder at the next update.
        {"a new installation", u"", true,
         {DN_INSTALL_PAGE_CONNECTING, DN_INSTALL_PAGE_FOLDER, DN_INSTALL_PAGE_DOWNLOAD}},
        {"installed before: no folder page", u"/opt/tarnhollow/Tq", true,
         {DN_INSTALL_PAGE_CONNECTING, DN_INSTALL_PAGE_PREPARE, DN_INSTALL_PAGE_DOWNLOAD}},
        {"the installer fails", u"", false,
         {DN_INSTALL_PAGE_CONNECTING, DN_INSTALL_PAGE_FOLDER, DN_INSTALL_PAGE_DOWNLOAD, DN_INSTALL_PAGE_FAILURE}},
    };
    StartFilePeer({"files=3", "program=" + std::to_string(OWN_PROGRAM)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pages.clear();
        Os().installed.clear();
        Os().installedPath = c.installedPath;
        Os().installRunAnswer = c.installs;
        WatchPages([](DnSplashDialog* splash) {
            if (splash->Page() == DN_INSTALL_PAGE_FOLDER)
                Press(splash, DN_COMMAND_FOLDER_OK);
            else if (splash->Page() == DN_INSTALL_PAGE_FAILURE)
                Press(splash, DN_COMMAND_FAILURE_OK);
        });
        EXPECT_EQ(Start(1), 0u);
        EXPECT_EQ(m_pages, c.pages);
        // Installed, the new program took over; otherwise a failure.
        EXPECT_EQ(DownloadGetStartFailure(),
                  (uint32_t)(c.installs ? DOWNLOAD_FAILURE_NONE : DOWNLOAD_FAILURE_UPDATE));
        ASSERT_EQ(Os().installed.size(), 1u);
        EXPECT_EQ(Os().installed[0].bytes, PeerFiles()[OWN_PROGRAM]);
        EXPECT_EQ(Os().installed[0].target, u"\\opt\\tarnhollow\\Tq");
        EXPECT_TRUE(Os().patched.empty());
        if (!c.installs) {
            EXPECT_NE(std::find_if(m_texts.begin(), m_texts.end(),
                                   [](const std::string& t) { return t.rfind("Unable To Install", 0) == 0; }),
                      m_texts.end());
        }
        NextRound();
    }
}

// Without a screen nobody can choose to install: the start ends with
// nothing installed and says why.
TEST_F(DnSplash, AnInstallThatNobodyConfirmsInstallsNothing) {
    StartFilePeer({"files=3", "program=" + std::to_string(OWN_PROGRAM)});
    Os().installedPath = u"";
    Watch(nullptr);
    EXPECT_EQ(Start(1), 0u);
    EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_UNCONFIRMED);
    EXPECT_TRUE(Os().installed.empty());
    EXPECT_TRUE(Os().patched.empty());
    EXPECT_EQ(DnSplashGet(), nullptr);
}

// Nor can anybody choose to install again into the folder on record.
TEST_F(DnSplash, AReinstallThatNobodyConfirmsInstallsNothing) {
    StartFilePeer({"files=3", "program=" + std::to_string(OWN_PROGRAM)});
    Os().installedPath = u"/opt/tarnhollow";
    Watch(nullptr);
    EXPECT_EQ(Start(1), 0u);
    EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_UNCONFIRMED);
    EXPECT_TRUE(Os().installed.empty());
    EXPECT_TRUE(Os().patched.empty());
    EXPECT_EQ(DnSplashGet(), nullptr);
}

// The folder page shows the folder as the system writes it.
TEST_F(DnSplash, TheFolderPageShowsANativePath) {
    StartFilePeer({"files=3", "program=" + std::to_string(OWN_PROGRAM)});
    Os().installedPath = u"";
    Os().defaultFolder = u"\\opt\\tarnhollow";
    std::vector<std::string> shown;
    WatchPages([&shown](DnSplashDialog* splash) {
        if (splash->Page() == DN_INSTALL_PAGE_FOLDER) {
            shown = Texts(splash);
            Press(splash, DN_COMMAND_FOLDER_OK);
        }
    });
    Start(1);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "/opt/tarnhollow"), shown.end()) << testing::PrintToString(shown);
}

// A file server that keeps quiet a while during an install: the connecting
// page's bar creeps while nothing answers, each second adding less than the
// one before and never filling; it fills only once the server answered and
// the page has stood 750 ms, and the shine runs 500 ms before the folder
// page. On the test clock; the server speaks when the test releases it.
TEST_F(DnSplash, TheInstallBarCreepsUntilASlowServerAnswers) {
    struct Case {
        const char* name;
        uint32_t answerAfterMs;
    } cases[] = {{"answers at once", 0}, {"answers after 3 s", 3000}, {"answers after 5 s", 5000}};
    const std::string release = Folder() + "/release";
    StartFilePeer({"files=3", "program=" + std::to_string(OWN_PROGRAM), "hold=" + release});
    UseTestClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(release);
        Os().installed.clear();
        constexpr uint32_t UNSET = 0xFFFFFFFF;
        uint32_t pageStart = UNSET, releasedAt = UNSET, filledAt = UNSET, folderAt = UNSET;
        std::vector<std::pair<uint32_t, uint32_t>> bar;  // {ms since the page started, value}
        OnSleep([&](uint32_t) {
            if (releasedAt == UNSET && pageStart != UNSET && Now() - pageStart >= c.answerAfterMs) {
                std::ofstream(release) << "go";
                releasedAt = Now();
            }
            // Once released, the server and the client's threads need real
            // time while the test clock runs on.
            if (releasedAt != UNSET)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        Watch([&](uint32_t point, DnDialog* dialog) {
            if (point != DN_WATCH_SPLASH)
                return;
            auto* splash = static_cast<DnSplashDialog*>(dialog);
            if (splash->Page() == DN_INSTALL_PAGE_CONNECTING) {
                if (pageStart == UNSET)
                    pageStart = Now();
                const uint32_t value = dialog->FindControl(DN_CODE_BAR)->Value();
                bar.push_back({Now() - pageStart, value});
                if (value == DOWNLOAD_PROGRESS_FULL && filledAt == UNSET)
                    filledAt = Now();
            } else if (splash->Page() == DN_INSTALL_PAGE_FOLDER) {
                if (folderAt == UNSET)
                    folderAt = Now();
                Press(splash, DN_COMMAND_FOLDER_OK);
            } else if (splash->Page() == DN_INSTALL_PAGE_FAILURE) {
                Press(splash, DN_COMMAND_FAILURE_OK);
            }
        });
        EXPECT_EQ(Start(1), 0u);
        OnSleep(nullptr);
        ASSERT_EQ(Os().installed.size(), 1u);
        ASSERT_NE(filledAt, UNSET);
        ASSERT_NE(folderAt, UNSET);
        ASSERT_NE(releasedAt, UNSET);
        EXPECT_GE(filledAt, releasedAt);
        EXPECT_GE(filledAt - pageStart, 750u);
        EXPECT_GE(folderAt - filledAt, 500u);
        // Never back, and full only from the server's answer on.
        std::vector<uint32_t> perSecond = {0};  // the value at each whole second before the answer
        for (size_t i = 0; i < bar.size(); ++i) {
            const auto [ms, value] = bar[i];
            if (i) {
                EXPECT_GE(value, bar[i - 1].second) << ms;
            }
            if (pageStart + ms < filledAt) {
                EXPECT_LT(value, DOWNLOAD_PROGRESS_FULL) << ms;
            }
            if (ms >= 1000 * perSecond.size() && pageStart + ms <= releasedAt)
                perSecond.push_back(value);
        }
        if (c.answerAfterMs) {
            ASSERT_EQ(perSecond.size(), c.answerAfterMs / 1000 + 1);
            // It moves every second, each a little less than the one before.
            for (size_t i = 2; i < perSecond.size(); ++i) {
                EXPECT_GT(perSecond[i], perSecond[i - 1]) << i;
                EXPECT_LT(perSecond[i] - perSecond[i - 1], perSecond[i - 1] - perSecond[i - 2]) << i;
            }
        }
        NextRound();
    }
}

TEST_F(DnSplash, InstallModeWithoutRightsEndsAtOnce) {
    UseNoServers();
    Os().admin = 0;
    EXPECT_EQ(Start(1), 0u);
    EXPECT_EQ(DownloadGetStartFailure(), (uint32_t)DOWNLOAD_FAILURE_RIGHTS);
    EXPECT_EQ(Os().adminCalls, 1);
    EXPECT_EQ(DnSplashGet(), nullptr);
}

TEST_F(DnSplash, TheInstallChoiceAnswersByCommand) {
    struct Case {
        const char* name;
        uint32_t uninstallMode;
        int command;  // 0: nobody answers
        uint32_t answer;
        size_t commands;
        bool stopping = false;  // the program was asked to end before
    } cases[] = {
        {"run from here", 0, 1, DOWNLOAD_INSTALL_RUN, 3},
        {"reinstall", 0, 2, DOWNLOAD_INSTALL_REINSTALL, 3},
        {"uninstall", 0, 3, DOWNLOAD_INSTALL_UNINSTALL, 3},
        {"uninstall mode offers no run", 1, 3, DOWNLOAD_INSTALL_UNINSTALL, 2},
        {"nobody to ask runs from here", 0, 0, DOWNLOAD_INSTALL_RUN, 0},
        {"nobody to ask does not uninstall", 1, 0, DOWNLOAD_INSTALL_CLOSED, 0},
        {"nobody to ask and ending: no run", 0, 0, DOWNLOAD_INSTALL_CLOSED, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnStopClear();
        if (c.stopping)
            DownloadRequestStop();
        size_t commands = 0;
        std::vector<std::string> texts;
        if (c.command) {
            Watch([&](uint32_t point, DnDialog* dialog) {
                ASSERT_EQ(point, (uint32_t)DN_WATCH_CHOICE);
                texts = Texts(dialog);
                for (uint32_t i = 0; i < dialog->ControlCount(); ++i)
                    commands += dialog->Control(i)->m_code != 0;
                Press(dialog, (uint32_t)c.command);
            });
        } else {
            Watch(nullptr);
        }
        EXPECT_EQ(DownloadInstallDialog(u"/games/tarnhollow/Tq", c.uninstallMode), c.answer);
        EXPECT_EQ(commands, c.commands);
        if (c.command) {
            EXPECT_EQ(texts.front(), "/games/tarnhollow/Tq");
            EXPECT_EQ(texts.back(), "> Uninstall Tarnhollow");
        }
    }
    DnStopClear();
}

}  // namespace
