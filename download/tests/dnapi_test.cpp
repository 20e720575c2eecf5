// The download API over the file client: batching, request flags, pausing,
// cancelling and callbacks. A server that never answers keeps the file
// client's tasks running; the Python file server completes them.
#include <algorithm>
#include <chrono>
#include <thread>

#include "download/tests/dntest.h"
#include "net/filecli/fcint.h"

namespace {

std::vector<int> s_calls;
void First() {
    s_calls.push_back(1);
}
void Second() {
    s_calls.push_back(2);
}
void Third() {
    s_calls.push_back(3);
}

class DnApi : public DnTest {
protected:
    void SetUp() override {
        DnTest::SetUp();
        s_calls.clear();
        OpenArchive();
        UseSilentServer();
        // The file client started as the start-up does, without its windows.
        InContext([] { FileCliStart(DownloadArchiveGet(), 0); });
        m_started = m_fileCliDirect = true;
    }
    static uint32_t Tasks() { return FileCliGetTaskCount(); }
    static uint32_t Queue(std::vector<uint32_t> ids, uint32_t flags) {
        InContext([&] { DownloadQueueFiles((uint32_t)ids.size(), ids.data(), flags); });
        return Tasks();
    }
    static uint32_t Request(std::vector<uint32_t> ids, uint32_t flags) {
        uint32_t sequence = 0;
        InContext([&] { sequence = DownloadRequestFiles((uint32_t)ids.size(), ids.data(), flags); });
        return sequence;
    }
    static uint32_t State(uint32_t sequence) {
        uint32_t state = 0;
        InContext([&] { state = FileCliGetTaskState(sequence); });
        return state;
    }
};

TEST_F(DnApi, BatchesWaitForAFlushAndSplitWhereTheFlagsChange) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<uint32_t> flags;  // one call each
        uint32_t before;              // tasks before the next update
        uint32_t after;
    } cases[] = {
        {"no batching", 0, {0x10, 0x10, 0x10}, 3, 3},
        {"three alike in mode 4", 4, {0x10, 0x10, 0x10}, 0, 1},
        {"other flags in between", 4, {0x10, 0x1, 0x10}, 2, 3},
        {"mode 1", 1, {0x0, 0x0}, 0, 1},
        {"mode 3 batches too", 3, {0x2, 0x2, 0x0}, 1, 2},
    };
    uint32_t base = 10001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InContext([&] { DownloadSetMode(c.mode); });
        uint32_t start = Tasks();
        for (uint32_t flags : c.flags)
            Queue({base++, base++}, flags);
        EXPECT_EQ(Tasks() - start, c.before);
        InContext([] { DownloadUpdate(); });
        EXPECT_EQ(Tasks() - start, c.after);
        // Leaving batching flushes as well.
        InContext([] { DownloadSetMode(0); });
        EXPECT_EQ(Tasks() - start, c.after);
    }
    InContext([] { EXPECT_TRUE(DownloadIsBusy()); });
}

TEST_F(DnApi, NothingIsQueuedWhileDisabledOrEmpty) {
    InContext([] {
        ITrackStart(1, 0);
        uint32_t id = 10001;
        DownloadQueueFiles(0, &id, DOWNLOAD_FLAG_TRACK);
        EXPECT_FALSE(DownloadIsBusy());
        DownloadInitialize(0);
        DownloadQueueFiles(1, &id, 0);
        EXPECT_FALSE(DownloadIsBusy());
        // The estimate stops waiting all the same.
        FileCliProgress progress = {};
        progress.totalFileCount = progress.bloatIndex = 1;
        EXPECT_EQ(ITrackComputeProgress(&progress), DOWNLOAD_PROGRESS_FULL);
        ITrackStop();
    });
    EXPECT_EQ(Tasks(), 0u);
}

TEST_F(DnApi, PauseCancelsRememberedTasksAndResumeReissuesThem) {
    uint32_t cancelable = Request({10001}, DOWNLOAD_FLAG_CANCELABLE);
    InContext([] {
        uint32_t ids[] = {10002, 10003};
        DownloadQueueFiles(2, ids, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
        DownloadQueueFiles(1, ids, DOWNLOAD_FLAG_CANCELABLE);
        DownloadQueueFiles(1, ids + 1, 0);
    });
    EXPECT_EQ(Tasks(), 4u);
    EXPECT_LT(State(cancelable), (uint32_t)FILECLI_STATE_COMPLETE);
    InContext([] { DownloadPause(1); });
    // The two remembered requests are gone from the file client; the plain
    // request and the one made with DownloadRequestFiles stay.
    EXPECT_EQ(Tasks(), 2u);
    EXPECT_LT(State(cancelable), (uint32_t)FILECLI_STATE_COMPLETE);
    // While paused a cancelable request is not sent, but remembered.
    EXPECT_EQ(Request({10004}, DOWNLOAD_FLAG_CANCELABLE), DOWNLOAD_NOT_SENT);
    EXPECT_NE(Request({10004}, 0), DOWNLOAD_NOT_SENT);
    InContext([] {
        uint32_t id = 10005;
        DownloadQueueFiles(1, &id, DOWNLOAD_FLAG_CANCELABLE);
    });
    EXPECT_EQ(Tasks(), 3u);
    InContext([] { DownloadPause(0); });
    // The two cancelled and the one held back go out again.
    EXPECT_EQ(Tasks(), 6u);
    InContext([] { DownloadCancelRequests(); });
    EXPECT_EQ(Tasks(), 3u);
    EXPECT_LT(State(cancelable), (uint32_t)FILECLI_STATE_COMPLETE);
    InContext([] { DownloadPause(1); });
    InContext([] { DownloadPause(0); });
    EXPECT_EQ(Tasks(), 3u) << "nothing remembered after a cancel";
}

TEST_F(DnApi, AResumeWithoutAPauseRequestsNothingTwice) {
    InContext([] {
        uint32_t ids[] = {10001, 10002};
        DownloadQueueFiles(1, ids, DOWNLOAD_FLAG_CANCELABLE);
        DownloadQueueFiles(1, ids + 1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    });
    EXPECT_EQ(Tasks(), 2u);
    InContext([] { DownloadPause(0); });
    EXPECT_EQ(Tasks(), 2u) << "the running requests are not sent again";
    InContext([] { DownloadPause(1); });
    EXPECT_EQ(Tasks(), 0u);
    InContext([] { DownloadPause(0); });
    EXPECT_EQ(Tasks(), 2u);
    InContext([] { DownloadPause(0); });
    EXPECT_EQ(Tasks(), 2u) << "a second resume sends nothing";
    // What is remembered is what runs: a cancel leaves no task behind.
    InContext([] { DownloadCancelRequests(); });
    EXPECT_EQ(Tasks(), 0u);
}

TEST_F(DnApi, TheBackgroundManifestsReplaceEachOther) {
    InContext([] { DownloadQueueBackground(); });
    EXPECT_EQ(Tasks(), 2u);
    InContext([] { DownloadQueueBackground(); });
    EXPECT_EQ(Tasks(), 2u) << "the earlier background tasks are cancelled";
    InContext([] { DownloadQueueManifest(); });
    EXPECT_EQ(Tasks(), 1u);
    // Not remembered: a cancel leaves it.
    InContext([] { DownloadCancelRequests(); });
    EXPECT_EQ(Tasks(), 1u);
}

TEST_F(DnApi, CallbacksRunAtOnceWhenNothingIsBusy) {
    InContext([] {
        DownloadCallWhenDone(First, 0);
        DownloadCallWhenDone(Second, 1);
    });
    EXPECT_EQ(s_calls, (std::vector<int>{1, 2}));
}

TEST_F(DnApi, CallbacksWaitWhileBaseIdsAreNotExpanded) {
    Request({10001}, 0);
    InContext([] {
        DownloadCallWhenDone(First, 0);
        DownloadCallWhenDone(First, 0);
        uint32_t bytes = 0;
        DownloadGetTrackedBytes(&bytes);
        EXPECT_EQ(bytes, 0u);
    });
    // Nothing has been asked of a server yet: both counts are 0, and that
    // is no arrival.
    EXPECT_TRUE(s_calls.empty());
    InContext([] {
        DownloadRemoveCallback(First);
        EXPECT_TRUE(DownloadIsBusy());
    });
}

using DnApiDeathTest = DnApi;

TEST_F(DnApiDeathTest, RequestFlagRulesAreFatal) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t flags;
        bool loadingScreen;
        const char* text;
    } cases[] = {
        {{10001}, DOWNLOAD_FLAG_LOW_PRIORITY, false, "\\(DOWNLOAD_FLAG_CANCELABLE \\| DOWNLOAD_FLAG_CANCELABLE_EXTRA\\)"},
        {{10001}, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, true, "!ITrackIsLoadingScreenActive\\(\\)"},
        {{}, 0, false, "count && DownloadIsEnabled()"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(InContext([&] {
                         if (c.loadingScreen)
                             ITrackStart(0, 1);
                         DownloadRequestFiles((uint32_t)c.ids.size(), c.ids.data(), c.flags);
                     }),
                     c.text);
    }
    EXPECT_DEATH(InContext([] { DownloadSetMode(5); }), "No valid case for switch variable 'mode'");
    EXPECT_DEATH(InContext([] {
                     DownloadInitialize(0);
                     uint32_t id = 1;
                     DownloadRequestFiles(1, &id, 0);
                 }),
                 "count && DownloadIsEnabled()");
    // 0x9 is allowed: low priority for a cancelable request.
    EXPECT_NE(Request({10001}, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE), DOWNLOAD_NOT_SENT);
}

// With the Python file server: flags reach the file client as its own, and
// callbacks run when the files are in.
class DnApiPeer : public DnTest {
protected:
    void SetUp() override {
        DnTest::SetUp();
        s_calls.clear();
        OpenArchive();
    }
    // The file ids the server was asked for after the table, in order.
    std::vector<uint32_t> ContentRequests() {
        std::vector<uint32_t> ids = PeerRequested();
        ids.erase(std::remove_if(ids.begin(), ids.end(), [](uint32_t id) { return id < 20001 || id > 30000; }),
                  ids.end());
        return ids;
    }
    bool PumpUntil(const std::function<bool()>& done, unsigned ms = 20000) {
        for (unsigned i = 0; i < ms / 2; ++i) {
            bool ok = false;
            InContext([&] {
                uint32_t token, percent, status, bytes, rate, left;
                DownloadGetStatus(&token, &percent, &status, &bytes, &rate, &left);
                ok = done();
            });
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(DnApiPeer, FlagsBecomeTheFileClientsPriorityAndExpansion) {
    // Base 10001 needs 10002 and 10003; 10002, 10005 and 10008 need nothing.
    StartFilePeer({"files=12"});
    InContext([] {
        ITrackStart(0, 0);
        FileCliStart(DownloadArchiveGet(), 0);
        // All asked for before a server is current: they go out by priority.
        uint32_t low = 10002, normal = 10005, high = 10008, lone = 10001;
        DownloadRequestFiles(1, &low, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE);
        DownloadRequestFiles(1, &normal, 0);
        DownloadRequestFiles(1, &high, DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_LOW_PRIORITY |
                                           DOWNLOAD_FLAG_CANCELABLE);
        DownloadRequestFiles(1, &lone, DOWNLOAD_FLAG_NO_DEPENDENCIES);
    });
    m_started = m_fileCliDirect = true;
    ASSERT_TRUE(PumpUntil([] { return !DownloadIsBusy(); }));
    EXPECT_EQ(ContentRequests(), (std::vector<uint32_t>{20008, 20005, 20001, 20002}));
    Bytes stored;
    EXPECT_FALSE(Get(10003, &stored)) << "no dependencies";
}

TEST_F(DnApiPeer, AllFilesTakesTheWholeTable) {
    StartFilePeer({"files=5"});
    InContext([] {
        FileCliStart(DownloadArchiveGet(), 0);
        uint32_t any = 10001;
        DownloadRequestFiles(1, &any, DOWNLOAD_FLAG_ALL_FILES);
    });
    m_started = m_fileCliDirect = true;
    ASSERT_TRUE(PumpUntil([] { return !DownloadIsBusy(); }));
    std::vector<uint32_t> asked = PeerRequested();
    for (const auto& [fileId, baseId] : PeerTable())
        EXPECT_NE(std::find(asked.begin(), asked.end(), fileId), asked.end()) << fileId;
}

TEST_F(DnApiPeer, ArrivalCallbacksRunOnceEachAndCompletionOnesWhenAllIsDone) {
    StartFilePeer({"files=6"});
    InContext([] {
        ITrackStart(0, 0);
        FileCliStart(DownloadArchiveGet(), 0);
        uint32_t ids[] = {10001, 10004};
        DownloadQueueFiles(2, ids, DOWNLOAD_FLAG_CANCELABLE);
        DownloadCallWhenDone(Third, 1);
        DownloadCallWhenDone(Second, 0);
        DownloadCallWhenDone(First, 0);
        DownloadCallWhenDone(Second, 0);  // once only
    });
    m_started = m_fileCliDirect = true;
    ASSERT_TRUE(PumpUntil([] { return s_calls.size() >= 3; }));
    // The arrival callbacks first, each once; the completion one after them.
    std::vector<int> arrival = {s_calls[0], s_calls[1]};
    std::sort(arrival.begin(), arrival.end());
    EXPECT_EQ(arrival, (std::vector<int>{1, 2}));
    EXPECT_EQ(s_calls.back(), 3);
    InContext([] {
        EXPECT_FALSE(DownloadIsBusy());
        // Once done, a new callback runs at once.
        DownloadCallWhenDone(First, 1);
    });
    EXPECT_EQ(s_calls.size(), 4u);
    Bytes stored;
    EXPECT_TRUE(Get(10001, &stored));
    EXPECT_TRUE(Get(10004, &stored));
}

}  // namespace
