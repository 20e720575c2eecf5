// The download API: batching, request flags, cancelable and re-issuable
// requests, pausing, and callbacks that run when downloads have finished,
// over the file client.
#include <algorithm>

#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/product.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnint.h"
#include "download/dntrackint.h"
#include "net/filecli/filecli.h"

namespace {

constexpr uint32_t CHUNK = 64;
constexpr uint32_t PRIORITY_LOW = 0;
constexpr uint32_t PRIORITY_NORMAL = 1;
constexpr uint32_t PRIORITY_HIGH = 2;
// A request with either flag is remembered after sending and held back while downloads are paused.
constexpr uint32_t ANY_CANCELABLE = DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA;
constexpr uint32_t FILECLI_MODE_SCREEN = 1;
constexpr uint32_t FILECLI_MODE_BATCHED = FILECLI_MODE_INCREMENTAL | 2;
constexpr uint32_t FILECLI_MODE_MAP = FILECLI_MODE_SPEED | FILECLI_MODE_INCREMENTAL | 2;

// A remembered request: re-issued when downloads resume, cancelled on demand.
struct DownloadCancelable {
    TArray<uint32_t> baseIds{CHUNK};
    uint32_t flags = 0;
    // The file client's number for the task, or DOWNLOAD_NOT_SENT while the request waits for
    // downloads to resume.
    uint32_t sequence = DOWNLOAD_NOT_SENT;
};

using CancelableList = TArray<DownloadCancelable*>;

bool s_enabled;
// Set by each request handed to the file client, and cleared in DnRunCallbacks once all files have
// arrived.
bool s_busy;
bool s_paused;
bool s_fileCliStarted;
// The start-up's own open holds a reference (others may hold theirs).
bool s_archiveOpened;
// 0 sends requests at once; other modes collect them in s_batch.
uint32_t s_mode;
TArray<uint32_t> s_batch{CHUNK};
// One value for the whole batch, so a request with other flags forces a flush first.
uint32_t s_batchFlags;
// This list and s_background own their entries; FreeList deletes them.
CancelableList s_cancelable;
CancelableList s_background;
// Sorted, without repeats.
TArray<DownloadCallback> s_arrival;
TArray<DownloadCallback> s_completion;

void FreeList(CancelableList* list) {
    for (DownloadCancelable* c : *list)
        delete c;
    list->Clear();
}

void FreeLists() {
    FreeList(&s_cancelable);
    FreeList(&s_background);
}

// The sequence is tested first, so the file client is not asked about a task that was never sent.
bool Running(const DownloadCancelable* c) {
    return c->sequence != DOWNLOAD_NOT_SENT && FileCliGetTaskState(c->sequence) < FILECLI_STATE_COMPLETE;
}

// Leaves the entries in the list; callers free them afterwards.
void CancelRunning(CancelableList* list) {
    for (DownloadCancelable* c : *list) {
        if (Running(c))
            FileCliCancelTask(c->sequence);
    }
}

// Requests, remembers and releases the estimate as a request unbatched.
void Send(uint32_t count, const uint32_t* baseIds, uint32_t flags) {
    // While paused this can be DOWNLOAD_NOT_SENT. The request is remembered all the same, and
    // DownloadPause(0) sends it later.
    uint32_t sequence = DownloadRequestFiles(count, baseIds, flags);
    // The extra flag wins if both are set, so a request is in one list at most.
    CancelableList* list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s_background
                           : (flags & DOWNLOAD_FLAG_CANCELABLE)    ? &s_cancelable
                                                                   : nullptr;
    if (list) {
        auto* c = new DownloadCancelable;
        c->baseIds.Assign(baseIds, count);
        c->flags = flags;
        c->sequence = sequence;
        list->Add(c);
    }
    if (flags & DOWNLOAD_FLAG_TRACK)
        ITrackResume();
}

void AddCallback(TArray<DownloadCallback>* list, DownloadCallback function) {
    // Function pointers are compared as integers because C++ does not define an order between
    // unrelated ones.
    auto key = [](DownloadCallback f) { return reinterpret_cast<uintptr_t>(f); };
    DownloadCallback* at = std::lower_bound(list->begin(), list->end(), function,
                                            [&](DownloadCallback a, DownloadCallback b) { return key(a) < key(b); });
    if (at != list->end() && *at == function)
        return;
    // The index is taken before Add, which may move the storage and leave the pointer stale.
    // Adding B to [A, C] gives index 1: Add makes room at the end, Move shifts C to slot 2, and B
    // goes into slot 1.
    uint32_t index = (uint32_t)(at - list->begin());
    list->Add(function);
    list->Move(index + 1, index, list->Count() - 1 - index);
    (*list)[index] = function;
}

void RemoveCallback(TArray<DownloadCallback>* list, DownloadCallback function) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if ((*list)[i] == function) {
            // The ordered delete keeps the list sorted for the binary search in AddCallback.
            list->DeleteOrdered(i);
            return;
        }
    }
}

// Calls every function of the list, last first, each removed before it runs.
void CallAll(TArray<DownloadCallback>* list) {
    // Works on a copy with the list already empty, so a callback can register itself or others for
    // a later round. A function removed by an earlier callback of this round still runs.
    TArray<DownloadCallback> calls;
    calls.Assign(list->Ptr(), list->Count());
    list->Clear();
    for (uint32_t i = calls.Count(); i--;)
        calls[i]();
}

void QueueManifest(uint32_t manifest, uint32_t flags) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGetFiles(manifest, &count);
    DownloadQueueFiles(count, ids, flags);
}

}  // namespace

void DnApiReset() {
    DnStopClear();
    FreeLists();
    s_batch.Clear();
    s_arrival.Clear();
    s_completion.Clear();
    s_enabled = s_busy = s_paused = s_fileCliStarted = s_archiveOpened = false;
    s_mode = 0;
    s_batchFlags = 0;
}

// Turning downloads off forgets the remembered requests but does not cancel tasks already running.
void DownloadInitialize(uint32_t enabled) {
    s_enabled = enabled != 0;
    if (!s_enabled)
        FreeLists();
}

// Returns 1 when the start may go on. If the platform step or the instance lock says no, it still
// takes a reference through DownloadArchiveOpen(0), which opens nothing, and returns 0;
// DownloadShutdown gives that reference back.
uint32_t DownloadOpenArchive() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    const DnOsApi* os = DnOsGet();
    // Cleared first, so a failure read later belongs to this attempt.
    DnSetStartFailure(DOWNLOAD_FAILURE_NONE);
    bool go = os->patchStartup() != 0;
    if (go) {
        bool timedOut = false;
        char name[64];
        OsStrToNarrow(name, ProductGetName(), sizeof(name));
        if (os->instanceLock(name, &timedOut)) {
            // The other copy's window came up: it is what the user sees.
            if (timedOut) {
                DnErrorShow(ConstTextEmbGet(11));
                DnSetStartFailure(DOWNLOAD_FAILURE_RUNNING);
            }
            go = false;
        }
    }
    if (!DownloadArchiveOpen(go ? 1 : 0)) {
        DnSetStartFailure(DOWNLOAD_FAILURE_ARCHIVE);
        return 0;
    }
    s_archiveOpened = true;
    return go ? 1 : 0;
}

uint32_t DownloadStart(uint32_t installMode, uint32_t imageRun, uint32_t updateOrRepair, uint32_t patchOption,
                       uint32_t hostNameFlags) {
    ASSERTMSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    if (!s_enabled)
        return 1;
    // Needs an archive opened by DownloadOpenArchive, as the file client works on its I/O object.
    FileCliStart(DownloadArchiveGet(), hostNameFlags);
    s_fileCliStarted = true;
    // The batch goes out before the mode changes to 0.
    DownloadFlushQueued();
    s_mode = 0;
    FileCliSetMode(FILECLI_MODE_SCREEN);
    return DownloadStartSplash(installMode, imageRun, updateOrRepair, patchOption);
}

void DownloadShutdown() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    DownloadCloseSplash();
    if (s_fileCliStarted) {
        // The file client stops before the archive is released, because it uses that archive.
        FileCliStop();
        s_fileCliStarted = false;
    }
    if (s_archiveOpened) {
        s_archiveOpened = false;
        // Drops the start-up's reference; the archive closes when no other holder is left.
        DownloadArchiveRelease();
    }
    FreeLists();
}

uint32_t DownloadIsEnabled() {
    return s_enabled ? 1 : 0;
}

uint32_t DownloadIsBusy() {
    return s_busy ? 1 : 0;
}

uint32_t DownloadUpdate() {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    DownloadFlushQueued();
    return FcArchiveUpdate();
}

uint32_t DownloadUpdateArchive() {
    return FcArchiveUpdate();
}

void DownloadQueueFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags) {
    // With nothing to send, tracking must still be resumed, which Send would otherwise have done.
    if (!count || !s_enabled) {
        if (flags & DOWNLOAD_FLAG_TRACK)
            ITrackResume();
        return;
    }
    // Sends what is waiting first, so requests keep their order and a batch never mixes flags.
    if (s_batch.Count() && (!s_mode || flags != s_batchFlags))
        DownloadFlushQueued();
    if (s_mode) {
        s_batch.Append(baseIds, count);
        s_batchFlags = flags;
        return;
    }
    Send(count, baseIds, flags);
}

void DownloadFlushQueued() {
    if (!s_batch.Count())
        return;
    // The batch is taken out and replaced before sending, so that anything queued during Send
    // starts a new batch.
    TArray<uint32_t> ids = std::move(s_batch);
    s_batch = TArray<uint32_t>(CHUNK);
    Send(ids.Count(), ids.Ptr(), s_batchFlags);
}

uint32_t DownloadRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags) {
    ASSERTMSG(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
    ASSERTMSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & ANY_CANCELABLE),
              "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
              "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    ASSERTMSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive(),
              "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
    // Cancelable requests are refused while paused; others still go out.
    if (s_paused && (flags & ANY_CANCELABLE))
        return DOWNLOAD_NOT_SENT;
    // High priority wins if both priority flags are set.
    uint32_t fcFlags = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)  ? PRIORITY_HIGH
                       : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? PRIORITY_LOW
                                                              : PRIORITY_NORMAL;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES)
        fcFlags |= FILECLI_REQ_NO_DEPENDENCIES;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        fcFlags |= FILECLI_REQ_ALL_FILES;
    uint32_t sequence = FileCliRequestFiles(baseIds, count, fcFlags);
    s_busy = true;
    return sequence;
}

void DownloadCancelRequests() {
    // Flushed first, so that cancelable files still in the batch are remembered and then cancelled
    // with the rest. A batch without those flags is sent and stays running.
    DownloadFlushQueued();
    CancelRunning(&s_cancelable);
    CancelRunning(&s_background);
    FreeLists();
}

void DownloadPause(uint32_t paused) {
    // Flushed before s_paused changes. On pausing, the batch is sent and then cancelled by the
    // loop; on resuming, it is still refused, remembered as unsent, and sent by the loop.
    DownloadFlushQueued();
    s_paused = paused != 0;
    for (CancelableList* list : {&s_cancelable, &s_background}) {
        for (uint32_t i = 0; i < list->Count();) {
            DownloadCancelable* c = (*list)[i];
            if (paused) {
                if (c->sequence != DOWNLOAD_NOT_SENT) {
                    // A finished request need not be sent again. i stays as it is, since the
                    // delete moves the next entry into this slot.
                    if (!Running(c)) {
                        delete c;
                        list->DeleteOrdered(i);
                        continue;
                    }
                    FileCliCancelTask(c->sequence);
                    // Marks the cancelled request as one to send again on resuming.
                    c->sequence = DOWNLOAD_NOT_SENT;
                }
            } else if (c->sequence == DOWNLOAD_NOT_SENT) {
                // A request still running is not sent twice: its first task
                // could no longer be cancelled.
                c->sequence = DownloadRequestFiles(c->baseIds.Count(), c->baseIds.Ptr(), c->flags);
            }
            ++i;
        }
    }
}

void DownloadSetMode(uint32_t mode) {
    // The waiting batch goes out under the old mode. Mode 3 shares its file client mode with 0
    // but, not being 0, still batches.
    DownloadFlushQueued();
    uint32_t fcMode;
    switch (mode) {
        case 0:
        case 3: fcMode = FILECLI_MODE_SCREEN; break;
        case 1:
        case 2: fcMode = FILECLI_MODE_BATCHED; break;
        case 4: fcMode = FILECLI_MODE_MAP; break;
        default: ASSERT_SWITCH(mode);
    }
    s_mode = mode;
    FileCliSetMode(fcMode);
}

void DownloadQueueBackground() {
    // The old background tasks are cancelled while their sequence numbers are still known, then
    // forgotten, so they are not sent again after a pause.
    CancelRunning(&s_background);
    FreeList(&s_background);
    QueueManifest(CONST_MANIFEST_BACKGROUND, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    QueueManifest(CONST_MANIFEST_EXTRA, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadQueueManifest() {
    CancelRunning(&s_background);
    FreeList(&s_background);
    // Without flags the manifest is not remembered, cannot be cancelled from here, and goes out
    // even while paused.
    QueueManifest(CONST_MANIFEST_BACKGROUND, 0);
}

void DownloadCallWhenDone(DownloadCallback function, uint32_t whenComplete) {
    ASSERT(function);
    // Files still in the batch must count as busy, or the function would run before they were even
    // requested.
    DownloadFlushQueued();
    if (!s_busy) {
        function();
        return;
    }
    AddCallback(whenComplete ? &s_completion : &s_arrival, function);
}

void DownloadRemoveCallback(DownloadCallback function) {
    // The same function may wait in both lists, so both are searched.
    RemoveCallback(&s_arrival, function);
    RemoveCallback(&s_completion, function);
}

void DnRunCallbacks(uint32_t state, const FileCliProgress* progress) {
    // Equal counts say nothing while base ids still wait to be expanded into
    // files: nothing of those has even been asked for.
    if (progress->downloadIndex != progress->totalFileCount || progress->pending)
        return;
    // Cleared before the callbacks run, so that a request made by one of them sets it again and is
    // not lost.
    s_busy = false;
    CallAll(&s_arrival);
    // Arrival callbacks need just equal counts; completion callbacks also need the file client to
    // report the complete state.
    if (state != FILECLI_STATE_COMPLETE)
        return;
    // While paused, the lists hold the cancelled requests that resuming has to send again, so they
    // are kept. Freeing comes before the completion callbacks, so requests they make stay
    // remembered.
    if (!s_paused)
        FreeLists();
    CallAll(&s_completion);
}
