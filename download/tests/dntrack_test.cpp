// The progress estimate, the rate and the status from progress records made
// up by the test, on the test clock.
#include <chrono>
#include <thread>

#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/exearchiveio.h"
#include "download/tests/dntest.h"
#include "net/filecli/filecli.h"

namespace {

// Each test feeds hand-made progress records to the tracker and checks the estimate, the pending
// bytes, the status or the rate that comes back. The tracker keeps state between calls, so a case
// opens with ITrackStart or DownloadTrackStart, and time passes only through Advance. Most calls
// run inside InContext, as the interactive context's own code. The estimate counts in 4096ths, and
// its percentage is that value times 100 shifted right by 12.
class DnTrack : public DnTest {
protected:
    void SetUp() override {
        DnTest::SetUp();
        UseTestClock();
        OpenArchive();
    }
    // Most tests have already stopped tracking themselves, so this is often a second stop. It
    // covers a test that leaves early, and it comes before the base class takes its own set-up
    // down.
    void TearDown() override {
        ITrackStop();
        DnTest::TearDown();
    }
    // The parameters are in the order the tables read best, not that of the record: `downloaded`
    // counts files received, `stored` those also written to the archive. `bytes` includes the
    // `current` bytes of the file still arriving, whose full size is `compressed`. Everything not
    // named here stays zero, `pending` among it.
    static FileCliProgress Progress(uint32_t total, uint32_t downloaded, uint32_t stored, uint32_t bytes,
                                    uint32_t skipped = 0, uint32_t current = 0, uint32_t compressed = 0) {
        FileCliProgress p = {};
        p.currentBytes = current;
        p.currentCompressed = compressed;
        p.downloadIndex = downloaded;
        p.skippedIndex = skipped;
        p.bloatIndex = stored;
        p.totalFileCount = total;
        p.totalBytes = bytes;
        return p;
    }
    struct Status {
        uint32_t token, percent, value, status, bytes, rate, left;
    };
    // Not a plain read: each call also feeds the rate's samples and may save the archive once its
    // interval has passed. Some tests therefore call it and drop the result.
    static Status GetStatus(uint32_t state, const FileCliProgress& p) {
        Status s = {};
        ITrackGetStatus(state, &p, &s.token, &s.percent, &s.value, &s.status, &s.bytes, &s.rate, &s.left);
        return s;
    }
};

// With bytes in plenty the value stops at the share of the stored files plus one, rounded: with 10
// files and none stored 4096 x 1 / 10 gives 410, with one stored 4096 x 2 / 10 gives 819. A value
// once reached is not taken back when the next record would give less.
TEST_F(DnTrack, TheEstimateFollowsBytesWithinTheFilesLimit) {
    struct Step {
        uint32_t ms;  // before the look
        FileCliProgress progress;
        uint32_t value;
    };
    // Files stored almost at once count as skipped and leave both sides of the share. Of 20 files
    // with 10 stored within 5 ms, 1 / 10 remains, so 410; the same 10 over 200 ms count as stored,
    // and 11 / 20 gives 2253.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"every file present: straight to the end",
         {{100, Progress(5, 5, 5, 0), 4096}}},
        {"ten files to go, none stored: at most one file's share",
         {{100, Progress(10, 10, 0, 10000000), 410}, {100, Progress(10, 10, 0, 90000000), 410}}},
        {"bytes against the bytes expected",
         // 10 files, 2 in: average (2000 x 2 + 15360 x 30) / 32 = 14525,
         // expected 8 x 14525 + 131072 = 247272; 4000 of 251272 bytes in
         // steps of about 61 bytes.
         {{100, Progress(10, 2, 2, 4000), 64}}},
        {"one stored file lifts the limit",
         {{100, Progress(10, 10, 1, 10000000), 819}}},
        {"never the end before the last file is stored",
         {{100, Progress(4, 4, 3, 50000000), 4095}, {100, Progress(4, 4, 4, 50000000), 4096}}},
        {"ten files in the same 10 ms are skipped and shrink the limit",
         {{100, Progress(20, 20, 0, 10000000), 205}, {5, Progress(20, 20, 10, 10000000), 410}}},
        {"ten files over 200 ms are not",
         {{100, Progress(20, 20, 0, 10000000), 205}, {200, Progress(20, 20, 10, 10000000), 2253}}},
        {"pending work holds the value",
         {{100, Progress(10, 10, 5, 10000000), 2458}, {100, [] {
               // Progress has no parameter for `pending`, so the record is patched here. Nine of
               // ten files stored would otherwise let the value rise as far as 4095; with work
               // pending it stays at the 2458 of the look before.
               FileCliProgress p = Progress(10, 10, 9, 10000000);
               p.pending = 1;
               return p;
           }(), 2458}}},
        {"received bytes that go back do not wrap round",
         {{100, Progress(10, 1, 0, 100000), 410}, {100, Progress(10, 1, 1, 10), 410}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting afresh for each case drops the value and the counts of the case before, which
        // would otherwise hold the new estimate up.
        InContext([] { ITrackStart(0, 0); });
        int n = 0;
        for (const Step& s : c.steps) {
            Advance(s.ms);
            EXPECT_EQ(ITrackComputeProgress(&s.progress), s.value) << "step " << n++;
        }
        InContext([] { ITrackStop(); });
    }
}

TEST_F(DnTrack, WaitingHoldsTheEstimateUntilATrackedRequest) {
    // Five of ten files stored and more bytes than the limit needs: the estimate is 4096 x 6 / 10
    // = 2458 as soon as nothing holds it back.
    FileCliProgress p = Progress(10, 10, 5, 10000000);
    InContext([&] {
        DownloadTrackStart(1, 1);
        EXPECT_TRUE(DownloadIsLoadingScreenActive());
        Advance(100);
        EXPECT_EQ(ITrackComputeProgress(&p), 0u);
        Status s = GetStatus(FILECLI_STATE_CONNECTED, p);
        EXPECT_EQ(s.left, 0xFFFFFFFFu) << "files left unknown while waiting";
        // A request without the track flag changes nothing; an empty one
        // with it does.
        uint32_t id = 0;
        DownloadQueueFiles(0, &id, DOWNLOAD_FLAG_TRACK);
        // The clock has not moved since the look that gave 0, so the change comes from the request
        // alone.
        EXPECT_EQ(ITrackComputeProgress(&p), 2458u);
        DownloadTrackStop();
        EXPECT_FALSE(DownloadIsLoadingScreenActive());
    });
}

TEST_F(DnTrack, PendingBytesAreWhatIsStillToComeAndNoneOnceAllArrived) {
    // One file of 40000 bytes so far: the rest are expected at the blend of
    // its size with the usual one, (40000 + 31 * 15360) / 32 = 16130.
    struct Case {
        const char* name;
        FileCliProgress progress;
        // Expected bytes still to come: files not yet begun at the blended size, plus the rest of
        // the one arriving.
        uint32_t pending;
    } cases[] = {
        {"nothing asked", Progress(0, 0, 0, 0), 0},
        {"none started yet", Progress(4, 0, 0, 0), 4 * 15360},
        {"one of five in", Progress(5, 1, 1, 40000), 4 * 16130},
        {"the second arriving", Progress(5, 1, 1, 43000, 0, 3000, 10000), 3 * 16130 + 7000},
        // What arrived is not what is still to come: a finished download
        // leaves nothing pending, however many bytes it brought.
        {"all in", Progress(5, 5, 5, 500000), 0},
        {"all in, the last being stored", Progress(5, 5, 3, 500000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InContext([&] {
            ITrackStart(0, 0);
            // For "the second arriving", 43000 - 3000 leaves 40000 bytes for the one finished
            // file, so the blend is 16130. Of five files one is in and one under way, which leaves
            // 3 x 16130, and the current file still lacks 10000 - 3000 = 7000.
            EXPECT_EQ(ITrackPendingBytes(&c.progress), c.pending);
            ITrackStop();
        });
    }
}

TEST_F(DnTrack, TheStatusFollowsTheStateAndTheCounts) {
    struct Case {
        const char* name;
        uint32_t state;
        FileCliProgress progress;
        uint32_t status;
        uint32_t bytes;
        // Counts files not yet stored, not files not yet received: with 5 files, 1 received and
        // none stored it is 5. 0xFFFFFFFF means unknown, as in the states without a working
        // connection.
        uint32_t left;
    } cases[] = {
        {"looking up", FILECLI_STATE_LOOKUP, Progress(5, 1, 0, 500), DOWNLOAD_STATUS_CONNECTING, 0, 0xFFFFFFFF},
        {"connecting", FILECLI_STATE_CONNECTING, Progress(5, 1, 0, 500), DOWNLOAD_STATUS_CONNECTING, 0,
         0xFFFFFFFF},
        {"failed", FILECLI_STATE_CONNECT_FAILURE, Progress(5, 1, 0, 500), DOWNLOAD_STATUS_FAILED, 0, 0xFFFFFFFF},
        {"a file missing", FILECLI_STATE_MISSING, Progress(5, 4, 4, 500), DOWNLOAD_STATUS_FAILED, 0, 0xFFFFFFFF},
        {"downloading", FILECLI_STATE_CONNECTED, Progress(5, 1, 0, 500), DOWNLOAD_STATUS_DOWNLOADING, 500, 5},
        {"decompressing", FILECLI_STATE_CONNECTED, Progress(5, 5, 3, 500), DOWNLOAD_STATUS_DECOMPRESSING, 500, 2},
        {"loading", FILECLI_STATE_COMPLETE, Progress(5, 5, 5, 500), DOWNLOAD_STATUS_LOADING, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InContext([&] {
            ITrackStart(0, 0);
            Advance(50);
            Status s = GetStatus(c.state, c.progress);
            EXPECT_EQ(s.status, c.status);
            EXPECT_EQ(s.bytes, c.bytes);
            EXPECT_EQ(s.left, c.left);
            // The shift rounds down, so 4095 gives 99 and only the full 4096 gives 100.
            EXPECT_EQ(s.percent, s.value * 100 >> 12);
            // The parts are added, not masked into fields, so large byte counts carry into the
            // status bits. The sum wraps at 32 bits: an unknown `left` of 0xFFFFFFFF amounts to
            // taking one away.
            EXPECT_EQ(s.token, (s.percent << 25) + (s.status << 22) + s.bytes + s.rate + s.left);
            ITrackStop();
        });
    }
}

TEST_F(DnTrack, TheRateFallsAfterTwoMeanIntervalsWithoutData) {
    InContext([] {
        ITrackStart(0, 0);
        // A first look with no bytes sets the starting point. The three looks that follow each
        // bring 1000 bytes, one second apart.
        GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, 0));
        for (uint32_t second = 1; second <= 3; ++second) {
            Advance(1000);
            GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, second * 1000));
        }
        EXPECT_EQ(GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, 3000)).rate, 1000u);
        // The mean interval is 1000 ms, so 2000 ms without data is exactly twice the mean and does
        // not yet lower the rate.
        Advance(2000);
        EXPECT_EQ(GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, 3000)).rate, 1000u);
        Advance(1000);
        // 2000 bytes over 2000 ms plus the idle 1000 ms beyond twice the mean.
        EXPECT_EQ(GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, 3000)).rate, 667u);
        // Eight samples are kept: after many more, the oldest are gone.
        for (uint32_t second = 4; second < 20; ++second) {
            Advance(500);
            GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, second * 1000));
        }
        EXPECT_EQ(GetStatus(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, 19000)).rate, 2000u);
        ITrackStop();
    });
}

TEST_F(DnTrack, WhileTrackingTheArchiveIsSavedEveryFiveSeconds) {
    // What opening the archive wrote is on the disk first.
    bool saved = false;
    // A timeout of 0 only asks, so the loop polls, for 10000 tries at most. It has to wait in real
    // time, because the archive's I/O runs on worker threads and ExeSleep would merely move the
    // test clock.
    for (int i = 0; i < 10000 && !saved; ++i) {
        saved = ArchiveWaitSaved(DownloadArchiveGet(), 0);
        if (!saved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(saved);
    InContext([this] {
        const ArchiveMgr* archive = ArchiveIoManager(DownloadArchiveGet());
        ITrackStart(0, 0);
        Put(91, Bytes(100, 1));
        EXPECT_TRUE(archive->m_dirty) << "no saving after each change while tracking";
        // One millisecond short of the interval, the look must leave the archive dirty; the next
        // millisecond makes it 5000. The saving is done by the status call, not by the clock
        // moving.
        Advance(4999);
        GetStatus(FILECLI_STATE_CONNECTED, Progress(1, 0, 0, 0));
        EXPECT_TRUE(archive->m_dirty);
        Advance(1);
        GetStatus(FILECLI_STATE_CONNECTED, Progress(1, 0, 0, 0));
        EXPECT_FALSE(archive->m_dirty) << "saved at five seconds";
        Put(92, Bytes(100, 2));
        EXPECT_TRUE(archive->m_dirty) << "and saving after each change is still off";
        ITrackStop();
    });
}

TEST_F(DnTrack, DisabledDownloadsReportLoadingAtFull) {
    // With downloads disabled the state passed in has no effect on the status: CONNECTING is still
    // reported as loading.
    DownloadInitialize(0);
    InContext([] {
        ITrackStart(0, 0);
        Status s = GetStatus(FILECLI_STATE_CONNECTING, Progress(0, 0, 0, 0));
        EXPECT_EQ(s.percent, 100u);
        EXPECT_EQ(s.value, DOWNLOAD_PROGRESS_FULL);
        EXPECT_EQ(s.status, DOWNLOAD_STATUS_LOADING);
        // Here the token is the bare percentage, not the packed sum used while downloads are
        // enabled.
        EXPECT_EQ(s.token, 100u);
        // A non-zero first argument makes the same disabled tracker report 0 instead of full. The
        // restart needs no stop in between.
        ITrackStart(1, 0);
        s = GetStatus(FILECLI_STATE_CONNECTING, Progress(0, 0, 0, 0));
        EXPECT_EQ(s.percent, 0u);
        EXPECT_EQ(s.value, 0u);
        EXPECT_EQ(s.status, DOWNLOAD_STATUS_LOADING);
        ITrackStop();
    });
}

using DnTrackDeathTest = DnTrack;

// Googletest runs suites whose names end in DeathTest ahead of the others, hence the alias of the
// fixture.
TEST_F(DnTrackDeathTest, AnUnknownStateIsFatal) {
    // The statement runs in a child process, so the tracking started there never exists in the
    // test's own process, where TearDown still calls ITrackStop.
    EXPECT_DEATH(InContext([] {
                     ITrackStart(0, 0);
                     GetStatus(7, Progress(1, 0, 0, 0));
                 }),
                 "No valid case for switch variable 'state'");
}

}  // namespace
