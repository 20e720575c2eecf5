// End to end: the file client against the Python file server on the twelve
// loopback addresses, over real sockets, into an archive file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/filecli/fcsrvint.h"
#include "net/filecli/tests/fctest.h"

namespace {

constexpr uint32_t FIRST_CONTENT_BASE = 10001;

class FilePeerTest : public PeerTest {
protected:
    std::vector<uint32_t> ContentBases() {
        std::vector<uint32_t> bases;
        for (const auto& [fileId, baseId] : PeerTable()) {
            if (baseId >= FIRST_CONTENT_BASE)
                bases.push_back(baseId);
        }
        return bases;
    }
    uint32_t TableFileId() {
        for (const auto& [fileId, baseId] : PeerTable()) {
            if (baseId == FILECLI_BASE_DEPENDENCIES)
                return fileId;
        }
        return 0;
    }
    // Every content file of the peer's table reads back identical under its
    // base id, which names its file id.
    void ExpectAllStored() {
        std::map<uint32_t, Bytes> files = PeerFiles();
        for (const auto& [fileId, baseId] : PeerTable()) {
            if (baseId < FIRST_CONTENT_BASE)
                continue;
            Bytes stored;
            ASSERT_TRUE(Get(baseId, &stored)) << baseId;
            EXPECT_TRUE(stored == files[fileId]) << baseId << " differs";
            EXPECT_EQ(Links(baseId), std::make_pair(baseId, fileId));
        }
    }
    int PeerLines(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : PeerLog())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(FilePeerTest, AFreshArchiveFillsWithTheTableAndEveryFileIdentical) {
    StartPeer({"files=10"});
    Start();
    uint32_t sequence = Request(ContentBases(), 1 | FILECLI_REQ_NOTIFY);
    ASSERT_TRUE(WaitTask(sequence));
    EXPECT_EQ(NotifyPosts(), std::vector<uint32_t>{sequence});
    uint32_t table = TableFileId();
    Bytes stored;
    ASSERT_TRUE(Get(FILECLI_BASE_DEPENDENCIES, &stored));
    EXPECT_TRUE(stored == PeerFiles()[table]);
    EXPECT_EQ(Links(FILECLI_BASE_DEPENDENCIES), std::make_pair(FILECLI_BASE_DEPENDENCIES, table));
    ExpectAllStored();
    EXPECT_EQ(PeerLines("violation"), 0);
    FileCliProgress progress{};
    EXPECT_EQ(FileCliGetProgress(&progress), (uint32_t)FILECLI_STATE_COMPLETE);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.totalFileCount, 11u);  // ten files and the table
}

// The peer's requests that named a file, as "address" per request. A request
// left unanswered because the client moved to a faster server (no fault came
// between it and the next request, which went elsewhere) is not counted:
// latencies on a loaded machine decide those moves, not the fault.
std::vector<std::string> Requesters(const std::vector<std::string>& log, uint32_t fileId) {
    std::vector<std::string> who;
    std::string wanted = " " + std::to_string(fileId) + ":";
    bool faultSinceLast = true;
    for (const std::string& line : log) {
        if (line.rfind("fault ", 0) == 0) {
            faultSinceLast = true;
        } else if (line.rfind("request ", 0) == 0 && (line + " ").find(wanted) != std::string::npos) {
            std::string address = line.substr(8, line.find(' ', 8) - 8);
            if (!faultSinceLast && !who.empty() && who.back() != address)
                who.pop_back();
            who.push_back(address);
            faultSinceLast = false;
        }
    }
    return who;
}

TEST_F(FilePeerTest, EachServerFaultClosesThatServerWithALogLineAndTheFileComesFromAnother) {
    struct Case {
        std::vector<std::string> options;
        const char* logged;  // the client's line about the fault
        int requests;        // requests of the faulted file the peer saw
        bool otherServer;    // the file came again from another server
    };
    const Case cases[] = {
        {{"fault=badcrc"}, "CRC mismatch", 2, false},
        {{"fault=badcrc", "badcrc=2"}, "dropped", 3, true},
        {{"fault=twice"}, "that nobody asked for", 1, false},
        {{"fault=bigcompressed"}, "file header with bad sizes", 2, true},
        {{"fault=type16"}, "packet type 16", 2, true},
        {{"fault=seq2"}, "packet out of sequence", 2, true},
        {{"fault=len3"}, "packet length out of range", 2, true},
        {{"fault=len32773"}, "packet length out of range", 2, true},
        {{"fault=pastfile"}, "file data past the file", 2, true},
        {{"fault=headerinfile"}, "file header inside a file", 2, true},
        {{"fault=closemid"}, "connection lost", 2, true},
    };
    for (const Case& c : cases) {
        std::string name = c.options[0];
        SCOPED_TRACE(name);
        if (m_started)
            Stop();
        CloseArchive();
        OpenArchive(true);
        ClearLog();
        m_peer.Kill();
        std::vector<std::string> options = c.options;
        options.push_back("files=4");
        StartPeer(options);
        Start();
        uint32_t sequence = Request(ContentBases());
        ASSERT_TRUE(WaitTask(sequence));
        EXPECT_GE(LoggedContaining(c.logged), 1);
        ExpectAllStored();
        EXPECT_EQ(PeerLines("violation"), 0);
        uint32_t faulted = 0;
        for (const std::string& line : PeerLog()) {
            if (line.rfind("fault ", 0) == 0)
                faulted = (uint32_t)std::stoul(line.substr(line.rfind(' ') + 1));
        }
        ASSERT_NE(faulted, 0u);
        std::vector<std::string> who = Requesters(PeerLog(), faulted);
        std::string peerLog;
        for (const std::string& line : PeerLog())
            peerLog += line + "\n";
        EXPECT_EQ((int)who.size(), c.requests) << peerLog;
        if (c.otherServer && who.size() >= 2) {
            EXPECT_NE(who.front(), who.back());
        }
    }
}

TEST_F(FilePeerTest, BytesArrivingOneAtATimeMakeTheSameFiles) {
    StartPeer({"files=3", "bytewise=1", "piece=3000"});
    Start();
    uint32_t sequence = Request(ContentBases());
    ASSERT_TRUE(WaitTask(sequence));
    ExpectAllStored();
    EXPECT_EQ(LoggedContaining("FcSrv"), 0);
}

TEST_F(FilePeerTest, ASilentServerIsDroppedAfterThirtySecondsWhileFilesAreOutstanding) {
    StartPeer({"files=3", "fault=silence"});
    Start();
    uint32_t sequence = Request(ContentBases());
    // The server falls silent once it has the first content request.
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& line : PeerLog()) {
            if (line.rfind("fault silence", 0) == 0)
                return true;
        }
        return false;
    }));
    // The silence: nothing dropped before 30 s, dropped at 30 s.
    AdvanceClock(29000);
    FcSrvTimerProc(nullptr);
    EXPECT_EQ(LoggedContaining("silent"), 0);
    AdvanceClock(1000);
    FcSrvTimerProc(nullptr);
    EXPECT_EQ(LoggedContaining("silent"), 1);
    ASSERT_TRUE(WaitTask(sequence));
    ExpectAllStored();
}

TEST_F(FilePeerTest, RefusedConnectsTurnToTheOtherPortWhichIsSavedAfterSeventeenTicks) {
    StartPeer({"files=2"});
    // The stored port refuses; the servers' pair turns to the peer's.
    PutPortProfile(m_refusedPort);
    FcSrvSetPortPair(m_refusedPort, m_peer.Port());
    Start();
    uint32_t sequence = Request(ContentBases());
    ASSERT_TRUE(WaitTask(sequence));
    ExpectAllStored();
    EXPECT_EQ(FileCliGetPort(), m_peer.Port());
    // The countdown of the save runs on the ticks (exact counts are the
    // scripted servers' case).
    const std::string saved = "ClientPort=" + std::to_string(m_peer.Port());
    for (int tick = 0; tick < 17 && Profile().find(saved) == std::string::npos; ++tick)
        FcSrvTimerProc(nullptr);
    EXPECT_NE(Profile().find(saved), std::string::npos) << Profile();
    EXPECT_NE(Profile().find("Keep=yes"), std::string::npos) << Profile();
}

TEST_F(FilePeerTest, ACyclicTableExpandsWithALogLine) {
    StartPeer({"files=4", "table=cyclic"});
    Start();
    uint32_t sequence = Request({FIRST_CONTENT_BASE});
    ASSERT_TRUE(WaitTask(sequence));
    EXPECT_GE(LoggedContaining("FcDep cycle"), 1);
    EXPECT_GE(LoggedContaining("FcDep (0x1869f"), 1);  // the dependency the table lacks
    std::map<uint32_t, Bytes> files = PeerFiles();
    for (uint32_t baseId : {FIRST_CONTENT_BASE, FIRST_CONTENT_BASE + 1}) {
        Bytes stored;
        ASSERT_TRUE(Get(baseId, &stored));
    }
}

TEST_F(FilePeerTest, ANewerTablePrunesDroppedBaseIdsAndChangedFilesComeAsDeltas) {
    StartPeer({"files=6"});
    Start();
    std::vector<std::pair<uint32_t, uint32_t>> before = PeerTable();
    uint32_t sequence = Request(ContentBases());
    ASSERT_TRUE(WaitTask(sequence));
    Stop();
    CloseArchive();
    // The next run meets the second version of the servers' files.
    m_peer.Kill();
    OpenArchive(false);
    StartPeer({"files=6", "version=2"});
    Start();
    sequence = Request(ContentBases());
    ASSERT_TRUE(WaitTask(sequence));
    ExpectAllStored();
    std::vector<std::pair<uint32_t, uint32_t>> after = PeerTable();
    // The dropped base id lost its file and any saved copy.
    uint32_t droppedBase = before.back().second == FILECLI_BASE_PROGRAM ? before[before.size() - 2].second : 0;
    uint32_t droppedFile = before[before.size() - 2].first;
    ASSERT_EQ(droppedBase, FIRST_CONTENT_BASE + 5);
    EXPECT_FALSE(Exists(droppedBase));
    EXPECT_FALSE(Exists(droppedFile));
    EXPECT_FALSE(Exists(droppedBase | 0x80000000));
    EXPECT_FALSE(Exists(droppedFile | 0x80000000));
    // A changed file was asked for against its old version, whose saved
    // copy went once the new one was stored.
    uint32_t oldFile = before[2].first, newFile = after[2].first;
    ASSERT_NE(oldFile, newFile);
    std::vector<std::string> log = PeerLog();
    bool delta = false;
    for (const std::string& line : log)
        delta |= line.find(" " + std::to_string(newFile) + ":" + std::to_string(oldFile)) != std::string::npos;
    EXPECT_TRUE(delta);
    EXPECT_FALSE(Exists(oldFile | 0x80000000));
    EXPECT_FALSE(Exists(oldFile));
    // The old table went too, the new one is linked.
    EXPECT_EQ(Links(FILECLI_BASE_DEPENDENCIES).second, TableFileId());
    EXPECT_FALSE(Exists(0x9001));
}

TEST_F(FilePeerTest, ParkedDownloadsSurviveARestartAndAreNotFetchedAgain) {
    StartPeer({"files=5"});
    // Priority 1 files wait parked while the threshold is 2.
    Start(2);
    std::vector<uint32_t> bases = ContentBases();
    Request(bases, 1);
    std::vector<uint32_t> fileIds;
    for (const auto& [fileId, baseId] : PeerTable()) {
        if (baseId >= FIRST_CONTENT_BASE)
            fileIds.push_back(fileId);
    }
    ASSERT_TRUE(PumpUntil([&] {
        for (uint32_t fileId : fileIds) {
            if (!Exists(fileId, 255))
                return false;
        }
        return true;
    }));
    for (uint32_t baseId : bases)
        EXPECT_FALSE(Exists(baseId));
    Stop();
    CloseArchive();
    m_peer.Kill();
    OpenArchive(false);
    StartPeer({"files=5"});
    Start();
    uint32_t sequence = Request(bases);
    ASSERT_TRUE(WaitTask(sequence));
    ExpectAllStored();
    for (uint32_t fileId : fileIds) {
        EXPECT_TRUE(Requesters(PeerLog(), fileId).empty()) << fileId;
        EXPECT_FALSE(Exists(fileId, 255)) << fileId;
    }
}

using FilePeerDeathTest = FilePeerTest;

TEST_F(FilePeerDeathTest, ATableThatFailsToLoadIsDeletedAndSavedBeforeTheReportAndFetchedAtTheNextStart) {
    struct Case {
        const char* table;  // the servers' table
        bool held;          // a broken table is in the archive already
        const char* report;
    };
    const Case cases[] = {
        {"truncated", false, "File 0x9001:0x1001 corrupt \\(1\\)"},
        {"duplicate", false, "File 0x9001:0x1001 corrupt \\(6\\)"},
        {"", true, "File 0x9001:0x1001 corrupt \\(5\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        m_peer.Kill();
        StartPeer({"files=3", std::string("table=") + c.table});
        CloseArchive();
        EXPECT_EXIT(
            {
                OpenArchive(true);
                if (c.held) {
                    Bytes broken = Table({{20001, FIRST_CONTENT_BASE}});
                    broken.resize(broken.size() - 4);  // no terminating 0
                    Put(0x9001, broken);
                    Link(FILECLI_BASE_DEPENDENCIES, 0x9001);
                    PutPortProfile(m_peer.Port());
                }
                Start();
                WaitTask(Request({FIRST_CONTENT_BASE}), 20000);
            },
            testing::ExitedWithCode(1), c.report);
        OpenArchive(false);
        EXPECT_FALSE(Exists(0x9001));
        EXPECT_EQ(Links(FILECLI_BASE_DEPENDENCIES), std::make_pair(0u, 0u));
        m_peer.Kill();
        StartPeer({"files=3"});
        Start();
        uint32_t sequence = Request(ContentBases());
        ASSERT_TRUE(WaitTask(sequence));
        ExpectAllStored();
        Stop();
    }
}

}  // namespace
