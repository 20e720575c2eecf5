// The download progress estimate: the file client's counts of files and
// bytes turned into a bar that moves steadily on a scale of 0 to 4096, a
// download rate, a status and the files left.
#include <algorithm>

#include "base/os/exe/exetime.h"
#include "base/rtl/rtlassert.h"
#include "download/download.h"
#include "download/dnint.h"
#include "download/dntrackint.h"
#include "net/filecli/filecli.h"

namespace {

// While this is set, the estimate keeps its last value and the files left are not reported;
// ITrackResume clears it.
constexpr uint32_t FLAG_WAITING = 0x1;
constexpr uint32_t FLAG_LOADING_SCREEN = 0x2;
// ITrackStart turns the archive's automatic saving off, so ITrackGetStatus saves it at this
// interval instead.
constexpr uint32_t SAVE_MS = 5000;
constexpr uint32_t AVERAGE_FILE_BYTES = 15360;
constexpr uint32_t BLEND_FILES = 32;
constexpr uint32_t STARTED_FILE_BYTES = 131072;
constexpr uint32_t FILE_MS = 10;
// The highest value that received bytes alone can reach. DOWNLOAD_PROGRESS_FULL is set only when
// every file is finished.
constexpr uint32_t LAST_STEP = DOWNLOAD_PROGRESS_FULL - 1;
constexpr uint32_t RING = 8;
constexpr uint32_t NONE = 0xFFFFFFFF;

// Bytes received since tracking started, and when. A sample with zero bytes is an empty slot,
// which Rate passes over.
struct Sample {
    uint32_t bytes;
    uint32_t time;
};

// All counts are measured against snapshot, the file client's progress at ITrackStart. skipped
// holds the finished files left out of the bar's scale, and consumed the received bytes already
// paid out as steps of value. In the ring, next is the slot to be overwritten, the oldest one once
// the ring is full.
struct Tracker {
    uint32_t flags;
    FileCliProgress snapshot;
    uint32_t lastBloat;
    uint32_t lastLook;
    uint32_t skipped;
    uint32_t consumed;
    uint32_t value;
    uint32_t lastSave;
    Sample ring[RING];
    uint32_t newest;
    uint32_t next;
};

Tracker s_track;

// a - b, or 0 when b is larger: counters that went back never make a
// difference wrap.
uint32_t Minus(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}

uint32_t Clamp32(uint64_t v) {
    return (uint32_t)std::min<uint64_t>(v, 0xFFFFFFFFu);
}

// Bytes per second over the neighbouring samples of the ring, from the oldest to the newest. It
// takes two filled samples to give a rate; before that the answer is 0.
uint32_t Rate(uint32_t now) {
    uint64_t byteSum = 0, timeSum = 0;
    uint32_t pairs = 0;
    for (uint32_t k = 0, i = s_track.next; i != s_track.newest && k < RING; ++k, i = (i + 1) % RING) {
        const Sample& a = s_track.ring[i];
        const Sample& b = s_track.ring[(i + 1) % RING];
        if (!a.bytes)
            continue;
        byteSum += Minus(b.bytes, a.bytes);
        timeSum += b.time - a.time;
        ++pairs;
    }
    if (!pairs)
        return 0;
    // A stalled download adds no samples, so the wait since the newest one has to pull the rate
    // down. Only the part beyond twice the mean gap counts: with 7 gaps of 1000 ms and 50000 bytes
    // each, a wait of 5000 ms adds 3000 ms, and the rate falls from 50000 to 35000.
    uint64_t idle = now - s_track.ring[s_track.newest].time;
    uint64_t twiceMean = 2 * timeSum / pairs;
    if (idle > twiceMean)
        timeSum += idle - twiceMean;
    return timeSum ? Clamp32((byteSum * 1000 + timeSum / 2) / timeSum) : 0;
}

// The size of a file still to come, from the files downloaded since
// tracking started.
uint64_t AverageFileBytes(const FileCliProgress* p) {
    const FileCliProgress& snap = s_track.snapshot;
    // The bytes include the part of the current file that has arrived, which is taken off below.
    // Skipped files are not counted as downloads, as they would pull the average down. With 8
    // downloads of 40960 bytes on average, the blend gives (40960 * 8 + 15360 * 24) / 32 = 21760.
    const uint32_t bytes = Minus(p->totalBytes, snap.totalBytes);
    const uint32_t downloads = Minus(p->downloadIndex - p->skippedIndex, snap.downloadIndex - snap.skippedIndex);
    uint64_t average = AVERAGE_FILE_BYTES;
    if (downloads) {
        average = Minus(bytes, p->currentBytes) / downloads;
        // Few files say little of the size of the rest: lean on the usual size.
        if (downloads < BLEND_FILES)
            average = (average * downloads + (uint64_t)AVERAGE_FILE_BYTES * (BLEND_FILES - downloads)) / BLEND_FILES;
    }
    return average;
}

}  // namespace

// The file being received is left out of the remaining ones and counted by its own missing bytes.
// With 10 files, 4 of them done, 5000 of 20000 bytes received and an average of 15360, that is 5 *
// 15360 + 15000 = 91800.
uint32_t ITrackPendingBytes(const FileCliProgress* p) {
    const uint32_t downloading = p->downloadIndex != p->totalFileCount && p->currentCompressed ? 1 : 0;
    const uint32_t remaining = Minus(p->totalFileCount, p->downloadIndex + downloading);
    return Clamp32(remaining * AverageFileBytes(p) + Minus(p->currentCompressed, p->currentBytes));
}

void DownloadGetPendingBytes(uint32_t* bytes) {
    // Queued requests go out first, so that the reading below can count them.
    DownloadFlushQueued();
    FcArchiveUpdate();
    FileCliProgress progress = {};
    uint32_t state = FileCliGetProgress(&progress);
    *bytes = ITrackPendingBytes(&progress);
    // The callbacks come last, after the answer has been worked out from the same reading.
    DnRunCallbacks(state, &progress);
}

// Unlike ITrackStart, this takes no snapshot: until the next start, counts are measured from zero.
void DnTrackReset() {
    s_track = {};
}

void DownloadTrackStart(uint32_t waiting, uint32_t loadingScreen) {
    DownloadFlushQueued();
    ITrackStart(waiting, loadingScreen);
}

void DownloadTrackStop() {
    ITrackStop();
}

uint32_t DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

// Starts a new measurement and drops the old estimate. Automatic saving stays off until
// ITrackStop.
void ITrackStart(uint32_t waiting, uint32_t loadingScreen) {
    DownloadArchiveSetAutoSave(0);
    s_track.flags = (waiting ? FLAG_WAITING : 0) | (loadingScreen ? FLAG_LOADING_SCREEN : 0);
    // The archive is brought up to date before the snapshot, so that files it finishes here belong
    // to the past and not to this measurement.
    FcArchiveUpdate();
    FileCliGetProgress(&s_track.snapshot);
    uint32_t now = ExeTimeGetMs();
    s_track.lastBloat = s_track.snapshot.bloatIndex;
    s_track.lastLook = now;
    s_track.skipped = s_track.consumed = s_track.value = 0;
    s_track.lastSave = now;
    for (Sample& s : s_track.ring)
        s = {0, 0};
    // next stays one slot ahead of newest. The newest slot holds zero bytes, so the first bytes
    // received make a sample.
    s_track.newest = RING - 1;
    s_track.next = 0;
}

// Only the flags are cleared; the snapshot and the estimate stay readable until the next start.
void ITrackStop() {
    DownloadArchiveSetAutoSave(1);
    s_track.flags = 0;
}

void ITrackResume() {
    s_track.flags &= ~FLAG_WAITING;
}

uint32_t ITrackIsLoadingScreenActive() {
    return (s_track.flags & FLAG_LOADING_SCREEN) ? 1 : 0;
}

// Moves the bar as far as the received bytes and the finished files allow, and returns it. Between
// starts the value never goes down.
uint32_t ITrackComputeProgress(const FileCliProgress* p) {
    const FileCliProgress& snap = s_track.snapshot;
    if ((s_track.flags & FLAG_WAITING) || p->pending)
        return s_track.value;
    if (p->bloatIndex == p->totalFileCount)
        return s_track.value = DOWNLOAD_PROGRESS_FULL;
    // A full bar stays full even if more files are requested later; only a new start or a reset
    // empties it.
    if (s_track.value == DOWNLOAD_PROGRESS_FULL)
        return s_track.value;

    const uint32_t bytes = Minus(p->totalBytes, snap.totalBytes);
    const uint64_t average = AverageFileBytes(p);
    const uint32_t downloading = p->downloadIndex != p->totalFileCount && p->currentCompressed ? 1 : 0;
    ASSERTMSG(p->downloadIndex + downloading <= p->totalFileCount,
              "progress->downloadIndex + downloading <= progress->totalFileCount");
    const uint32_t remaining = Minus(p->totalFileCount, p->downloadIndex + downloading);
    // The extra for started files is added only while files remain. It makes each step dearer, and
    // so holds the bar back.
    const uint64_t expected = remaining * average + (remaining ? STARTED_FILE_BYTES : 0) +
                              Minus(p->currentCompressed, p->currentBytes);

    // Files that finish faster than one per 10 ms are no progress to show.
    const uint32_t now = ExeTimeGetMs();
    // If 50 files finish within 200 ms, 20 count and 30 are skipped. The early returns above leave
    // lastLook alone, so files finished during a wait are measured against the whole wait.
    const uint32_t steps = (now - s_track.lastLook) / FILE_MS;
    const uint32_t finished = p->bloatIndex - s_track.lastBloat;
    if (finished > steps)
        s_track.skipped += finished - steps;
    s_track.lastBloat = p->bloatIndex;
    s_track.lastLook = now;

    // Never more than one file's share past the files finished.
    const uint32_t den = Minus(p->totalFileCount, s_track.skipped + snap.bloatIndex);
    // With 100 files from a snapshot of 0, 30 skipped and 40 finished, the limit is 11 / 70 of the
    // scale, or 644.
    const uint32_t limit =
        den ? Clamp32(((uint64_t)Minus(p->bloatIndex + 1, s_track.skipped + snap.bloatIndex) * DOWNLOAD_PROGRESS_FULL +
                       den / 2) /
                      den)
            : DOWNLOAD_PROGRESS_FULL;

    // Each step costs an equal share, rounded up, of the unspent and expected bytes over the steps
    // still to go. From value 0 with 8190 bytes unspent and 8190 expected, a step costs 4 and the
    // bar stops at 2047, about half. Once nothing more is expected, only the limit holds it.
    while (s_track.value < LAST_STEP) {
        const uint64_t left = Minus(bytes, s_track.consumed);
        const uint64_t step = (left + expected + LAST_STEP - 1 - s_track.value) / (LAST_STEP - s_track.value);
        if (left < step || s_track.value >= limit)
            break;
        ++s_track.value;
        s_track.consumed += (uint32_t)step;
    }
    return s_track.value;
}

// Needs regular calls, since saving, rate samples and the estimate all advance here. percent and
// value may be null, the other results may not. The token sums up what is shown, so that a caller
// can tell whether to redraw.
void ITrackGetStatus(uint32_t state, const FileCliProgress* p, uint32_t* token, uint32_t* percent, uint32_t* value,
                     uint32_t* status, uint32_t* bytes, uint32_t* rate, uint32_t* filesLeft) {
    *bytes = 0;
    *rate = 0;
    *filesLeft = NONE;
    const bool waiting = (s_track.flags & FLAG_WAITING) != 0;
    if (!DownloadIsEnabled()) {
        uint32_t shown = waiting ? 0 : 100;
        if (percent)
            *percent = shown;
        if (value)
            *value = waiting ? 0 : DOWNLOAD_PROGRESS_FULL;
        *token = shown;
        *status = DOWNLOAD_STATUS_LOADING;
        return;
    }
    const uint32_t now = ExeTimeGetMs();
    if (now - s_track.lastSave >= SAVE_MS) {
        DnArchiveSave();
        s_track.lastSave = now;
    }
    const uint32_t estimate = ITrackComputeProgress(p);
    // Rounded down, so 4095 still shows 99 and only a full bar shows 100.
    const uint32_t shown = estimate * 100 >> 12;
    if (percent)
        *percent = shown;
    if (value)
        *value = estimate;

    const uint32_t received = Minus(p->totalBytes, s_track.snapshot.totalBytes);
    // Only growth makes a sample; without it the newest one ages, which Rate uses to notice a
    // stall.
    if (received > s_track.ring[s_track.newest].bytes) {
        s_track.newest = s_track.next;
        s_track.next = (s_track.next + 1) % RING;
        s_track.ring[s_track.newest] = {received, now};
    }
    const uint32_t currentRate = Rate(now);

    switch (state) {
        case FILECLI_STATE_LOOKUP:
        case FILECLI_STATE_CONNECTING:
            *status = DOWNLOAD_STATUS_CONNECTING;
            break;
        case FILECLI_STATE_CONNECT_FAILURE:
        case FILECLI_STATE_MISSING:
            *status = DOWNLOAD_STATUS_FAILED;
            break;
        case FILECLI_STATE_CONNECTED:
        case FILECLI_STATE_COMPLETE:
            *bytes = received;
            *rate = currentRate;
            if (p->downloadIndex != p->totalFileCount)
                *status = DOWNLOAD_STATUS_DOWNLOADING;
            else if (p->bloatIndex != p->totalFileCount)
                *status = DOWNLOAD_STATUS_DECOMPRESSING;
            else
                *status = estimate == DOWNLOAD_PROGRESS_FULL ? DOWNLOAD_STATUS_LOADING : DOWNLOAD_STATUS_CONNECTING;
            if (!waiting && !p->pending)
                *filesLeft = p->totalFileCount - p->bloatIndex;
            break;
        default:
            ASSERT_SWITCH(state);
    }
    *token = (shown << 25) + (*status << 22) + *bytes + *rate + *filesLeft;
}

// Reads the bytes since the start without moving the estimate or adding a rate sample.
void DownloadGetTrackedBytes(uint32_t* bytes) {
    DownloadFlushQueued();
    FcArchiveUpdate();
    FileCliProgress progress = {};
    uint32_t state = FileCliGetProgress(&progress);
    *bytes = state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_COMPLETE
                 ? Minus(progress.totalBytes, s_track.snapshot.totalBytes)
                 : 0;
    DnRunCallbacks(state, &progress);
}

void DownloadGetStatus(uint32_t* token, uint32_t* percent, uint32_t* status, uint32_t* bytes, uint32_t* rate,
                       uint32_t* filesLeft) {
    // Same order as in DownloadGetPendingBytes: send, update, read, and run the callbacks last.
    DownloadFlushQueued();
    FcArchiveUpdate();
    FileCliProgress progress = {};
    uint32_t state = FileCliGetProgress(&progress);
    ITrackGetStatus(state, &progress, token, percent, nullptr, status, bytes, rate, filesLeft);
    DnRunCallbacks(state, &progress);
}
