// The download layer's tests: one interactive event context per test
// process that the test thread runs by hand, the worker threads for the
// archive's I/O, a clock and a sleep that a test may take over, a recording
// double of the operating-system services, a watcher acting as the user of
// the windows, an archive file in a folder of each test, and the Python file
// server of tests/peers on the twelve loopback addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "download/dnint.h"
#include "download/download.h"
#include "tests/support/testpeer.h"

using Bytes = std::vector<uint8_t>;

// What the operating-system double answered and saw.
struct DnOsDouble {
    unsigned patchStartup = 1;
    unsigned instanceLock = 0;
    bool instanceTimedOut = false;
    unsigned admin = 1;
    bool installRunAnswer = true;
    bool patchAnswer = true;
    std::u16string sourceFolder;
    std::u16string browseAnswer;  // empty: the user cancels
    bool prepareAnswer = true;
    std::u16string defaultFolder = u"/opt/tarnhollow";
    std::u16string installedPath;

    int adminCalls = 0;
    int prepareCalls = 0;
    int browseCalls = 0;
    std::vector<std::u16string> allowed;
    std::vector<unsigned> chapters;
    struct Program {
        Bytes bytes;
        std::u16string target;
        bool option;
    };
    std::vector<Program> patched;    // handed to the self-patch
    std::vector<Program> installed;  // handed to the installer
};

class DnTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the function as the interactive context's own code.
    static void InContext(const std::function<void()>& fn);
    // Runs the context's queued events once.
    static void RunContext();
    // The clock of ExeTimeGetMs, moved only by the test (and by sleeps).
    static void UseTestClock();
    static void Advance(uint32_t ms);
    static uint32_t Now();
    // Sleeps of ExeSleep since the last clear; with the test clock they move
    // it instead of waiting.
    static std::vector<uint32_t>& Sleeps();
    // A function run at every sleep (before it moves the clock).
    static void OnSleep(const std::function<void(uint32_t)>& fn);

    // The windows' watcher: the user of the dialogs.
    static void Watch(const std::function<void(uint32_t point, DnDialog* dialog)>& fn);
    // Presses a control of a dialog as the user would, by its code.
    static void Press(DnDialog* dialog, uint32_t code);

    // The test's own folder (created), with a trailing separator removed.
    std::string Folder() const { return m_folder; }
    std::u16string WideFolder() const;
    // Opens the archive in the test's folder as start-up does.
    void OpenArchive();
    void CloseArchive();
    // Waits until the file layer has let go of a closed archive file.
    static void WaitArchiveClosed(const std::string& path);
    // The archive's content of a file id, false when absent.
    bool Get(uint32_t fileId, Bytes* bytes, uint8_t stream = 0);
    void Put(uint32_t fileId, const Bytes& bytes);

    // The file server; its port goes into archive file 1 and its twelve
    // host names resolve to it.
    void StartFilePeer(const std::vector<std::string>& options);
    std::map<uint32_t, Bytes> PeerFiles();
    std::vector<std::pair<uint32_t, uint32_t>> PeerTable();
    std::vector<std::string> PeerLog();
    // The file ids the file server was asked for.
    std::vector<uint32_t> PeerRequested();
    // A server that takes connections and never answers (the file client
    // waits for it for ever); the host names resolve to it.
    void UseSilentServer();
    // No host name resolves.
    void UseNoServers();
    // Starts the file client and runs the start-up download in the context.
    uint32_t Start(uint32_t installMode = 0, uint32_t imageRun = 0, uint32_t updateOrRepair = 0);
    // Stops the file client as shut-down does.
    void Stop();
    // For the next case of a table: stops, opens a fresh archive in a new
    // folder and, with the file server running, gives it the server's port.
    void NextRound();

    DnOsDouble& Os() { return m_os; }

    DnOsDouble m_os;
    std::string m_folder;
    TestPeer m_peer;
    std::string m_peerLog;
    bool m_archiveOpen = false;
    bool m_started = false;
    // The file client was started by the test itself, not by DownloadStart.
    bool m_fileCliDirect = false;
    int m_silentFd = -1;
    int m_round = 0;
};

// The lines logged, from every thread.
int LoggedContaining(const std::string& text);
