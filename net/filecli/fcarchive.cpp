/*
 * Turns downloaded files into stored archive content. FcArchiveCheck makes a pending record for a
 * file the archive lacks, FcArchiveOnFileData attaches the download, and passes over two work
 * queues unpack, check, convert, write and link it. A timer runs the background queue;
 * FcArchiveUpdate runs the client queue, for conversions that need the client's context. s_lock
 * guards the queues and the pending table but is let go while a record is stepped, and s_busy
 * admits one pass at a time. FcArchiveStart comes first, and the client context must have quit
 * before FcArchiveStop.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/compress/cmpapi.h"
#include "download/dnbloat.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/fcint.h"
#include "net/filecli/fcsrvint.h"

namespace {

constexpr uint32_t QUEUE_CLIENT = 0;
constexpr uint32_t QUEUE_BG = 1;  // THREAD_BG
// Also the answer of QueueOf for a record in neither queue.
constexpr uint32_t QUEUES = 2;
constexpr uint32_t FIRST_CONTENT_BASE_ID = 8192;
// Bounds the tidying in FcArchiveCheck, where every turn that changes the archive asks for another
// look.
constexpr uint32_t MAX_TIDY_STEPS = 64;

// Pass answers.
constexpr uint32_t PASS_NOTHING = 0;
// The record at hand needs more steps and stays queued. PASS_NOTHING has to remain zero, because
// FcArchiveStop loops for as long as the answer is not.
constexpr uint32_t PASS_BUSY = 2;
constexpr uint32_t PASS_FINISHED = 3;

using WorkQueue = TListDeclare<FcArchiveRec, &FcArchiveRec::workLink>;

// The packing lock may be taken while this one is held, so the reverse order would deadlock.
// Packing threads must not take this lock at all: DestroyRecord and PackStop wait for them under
// it.
CritSect s_lock;
// Borrowed from the caller of FcArchiveStart. It is null while the filler is stopped, and
// FcArchiveStop clears it without closing it.
CIoObject* s_archive;
WorkQueue s_queues[QUEUES];
// Per queue, a marker after each priority's records (file id 0).
FcArchiveRec s_markers[QUEUES][FILECLI_NUM_PRIORITY];
THashTableDeclare<FcArchiveRec, &FcArchiveRec::hashLink> s_pending(64, 65536);
ExeTimer* s_timer;
std::atomic<bool> s_busy;
std::atomic<bool> s_incremental;
// Records of lower priority are passed over, and downloads arriving for them are parked on disk
// instead of kept in memory.
std::atomic<uint32_t> s_threshold;
std::atomic<EvtContext*> s_clientContext;

// Packing ahead. A download sent stored would be checked and packed by the
// filler one file after another; packing threads do it as downloads arrive,
// and the filler takes what they made. One it reaches first it takes back
// and does itself; one being packed it waits for.
constexpr uint32_t PACK_NONE = 0;
// A record goes from none to queued, running and done. PackSettle takes queued back to none, and
// PackDrop ends at none from any state.
constexpr uint32_t PACK_QUEUED = 1;
constexpr uint32_t PACK_RUNNING = 2;
constexpr uint32_t PACK_DONE = 3;
constexpr unsigned PACK_THREADS = 2;
// Never destroyed: packing threads of a filler never stopped still wait on
// them at exit.
std::mutex& s_packLock = *new std::mutex;
std::condition_variable& s_packWork = *new std::condition_variable;
std::condition_variable& s_packDone = *new std::condition_variable;
TListDeclare<FcArchiveRec, &FcArchiveRec::packLink> s_packQueue;
// Under the packing lock; no packing threads run while it is set.
bool s_packStopping = true;
ExeThreadHandle* s_packThreads[PACK_THREADS];
// Counts finished packings, also those whose result is later dropped. Stopping does not reset it.
std::atomic<uint32_t> s_packedAhead;

// The cursor of a running pass has file id 0 too, so walks that skip markers skip it as well. Real
// records need a nonzero id.
bool IsMarker(const FcArchiveRec* rec) {
    return !rec->fileId;
}

// A record does not note its queue, so both lists are searched, at a cost that grows with their
// length. The caller holds s_lock.
uint32_t QueueOf(const FcArchiveRec* rec) {
    for (uint32_t q = 0; q < QUEUES; ++q) {
        for (const FcArchiveRec* r = s_queues[q].Head(); r; r = s_queues[q].Next(r)) {
            if (r == rec)
                return q;
        }
    }
    return QUEUES;
}

// Under the lock: at the end of the priority's records of a queue.
void Enqueue(uint32_t queue, FcArchiveRec* rec) {
    if (rec->workLink.IsLinked())
        s_queues[queue].Unlink(rec);
    // The markers stand from the highest priority down to 0, so linking before its own marker puts
    // a record behind older ones of its priority and ahead of all lower ones queued this way.
    s_queues[queue].Link(rec, LIST_LINK_BEFORE, &s_markers[queue][rec->priority]);
}

EvtContext* ActiveContext() {
    PropContext* property = PropContextGet();
    return property ? static_cast<EvtContext*>(property->slots[PROP_SLOT_EVENT]) : nullptr;
}

// Brings the background pass back at once. The client queue is not woken by this; it waits for
// FcArchiveUpdate. Without a timer, before the start or after the stop, nothing happens.
void Wake() {
    if (s_timer)
        ExeTimerSetDelay(s_timer, 0, 0);
}

bool IsTable(uint32_t baseId);
uint32_t FileCrc(const void* content, uint32_t bytes, uint32_t fileId);

// The record stays alive while it is worked on without the lock, because whoever wants to free or
// change it goes through PackSettle first, and that waits until the state is no longer running.
uint32_t PackThreadProc(ExeThreadRecord*) {
    std::unique_lock<std::mutex> hold(s_packLock);
    for (;;) {
        // The condition is tested before sleeping, so a record queued before the thread got here
        // is not missed. Stopping is looked at first and leaves queued records where they are.
        s_packWork.wait(hold, [] { return s_packStopping || !s_packQueue.IsEmpty(); });
        if (s_packStopping)
            return 0;
        FcArchiveRec* rec = s_packQueue.Head();
        s_packQueue.Unlink(rec);
        rec->packState = PACK_RUNNING;
        // Neither changes until the filler has the record back.
        const uint8_t* data = rec->data.load();
        const uint32_t bytes = rec->outputBytes;
        const uint32_t fileId = rec->fileId;
        // With the lock let go, the other thread can pack at the same time and arriving downloads
        // can still be queued.
        hold.unlock();
        const uint32_t crc = FileCrc(data, bytes, fileId);
        uint8_t* form = FcDataAlloc(bytes);
        uint32_t extra = 0;
        const uint32_t stored = ArchiveContentPackOnly(data, bytes, form, &extra);
        // Done with a null form means that the content did not pack; FcArchiveStore then writes
        // the data as it is instead of trying again.
        if (!stored) {
            FcDataFree(form);
            form = nullptr;
        }
        hold.lock();
        rec->packCrc = crc;
        rec->packForm = form;
        rec->packStored = stored;
        rec->packExtra = extra;
        rec->packState = PACK_DONE;
        s_packedAhead++;
        // All waiters are woken, since each waits for its own record and a single wake could reach
        // the wrong one.
        s_packDone.notify_all();
    }
}

// Stops the packing threads and waits for them: a record still queued is
// taken back by the filler, one being packed is finished first.
void PackEnd() {
    ExeThreadHandle* threads[PACK_THREADS];
    {
        // The handles are moved out under the lock, so a second call, at exit after a normal stop,
        // finds nulls and waits for nothing. The waiting is done without the lock, which the
        // threads need to finish their record and see the flag.
        std::lock_guard<std::mutex> hold(s_packLock);
        s_packStopping = true;
        for (unsigned i = 0; i < PACK_THREADS; ++i) {
            threads[i] = s_packThreads[i];
            s_packThreads[i] = nullptr;
        }
    }
    s_packWork.notify_all();
    for (ExeThreadHandle* thread : threads) {
        if (thread)
            ThreadWaitAndClose(thread);
    }
}

void PackStart() {
    // The process may end without the filler stopped (a fuzzer, a test that
    // exits): the exit would find the packing threads still running and take
    // them for a deadlock. Registered after the runtime's exit handler, this
    // one runs before it.
    static const int s_atExit = atexit(PackEnd);
    (void)s_atExit;
    {
        // Cleared before the threads are made; a thread that still saw it set would return at
        // once.
        std::lock_guard<std::mutex> hold(s_packLock);
        s_packStopping = false;
    }
    ExeThreadHandle* threads[PACK_THREADS];
    for (ExeThreadHandle*& thread : threads)
        thread = ThreadCreate(PackThreadProc, nullptr, u"FcPack");
    std::lock_guard<std::mutex> hold(s_packLock);
    for (unsigned i = 0; i < PACK_THREADS; ++i)
        s_packThreads[i] = threads[i];
}

void PackStop() {
    {
        // Destroying a record takes it out of this queue, so once no records are pending there can
        // be none here.
        std::lock_guard<std::mutex> hold(s_packLock);
        ASSERTMSG(s_packQueue.IsEmpty(), "s_packQueue.IsEmpty()");
    }
    PackEnd();
}

// Under the archive lock: a download sent stored goes to the packing threads.
void PackAhead(FcArchiveRec* rec) {
    // Equal sizes mean the bytes were sent stored: 100000 of 100000 can be packed ahead, while
    // 40000 of 100000 has to be unpacked by the filler first.
    if (rec->compressedBytes != rec->outputBytes || IsTable(rec->baseId))
        return;
    {
        std::lock_guard<std::mutex> hold(s_packLock);
        if (s_packStopping || rec->packState != PACK_NONE)
            return;
        rec->packState = PACK_QUEUED;
        s_packQueue.LinkTail(rec);
    }
    s_packWork.notify_one();
}

// The record is the filler's alone again: a queued packing is taken back, a
// running one waited for. What was packed stays.
void PackSettle(FcArchiveRec* rec) {
    // On return the state is none or done and no packing thread touches the record. This can block
    // for as long as one packing takes; the wait lets the packing lock go meanwhile.
    std::unique_lock<std::mutex> hold(s_packLock);
    if (rec->packState == PACK_QUEUED) {
        s_packQueue.Unlink(rec);
        rec->packState = PACK_NONE;
    }
    s_packDone.wait(hold, [rec] { return rec->packState != PACK_RUNNING; });
}

// Before the data goes or changes.
void PackDrop(FcArchiveRec* rec) {
    // Settled first, as a running thread would otherwise go on reading data about to be freed and
    // then set a new form after this one was released.
    PackSettle(rec);
    FcDataFree(rec->packForm);
    rec->packForm = nullptr;
    rec->packState = PACK_NONE;
}

// The base is opened and closed by its saved copy's id, so deltaBase must still have its old value
// here. Closing keeps the base; DropDelta forgets it too.
void CloseDelta(FcArchiveRec* rec) {
    if (rec->deltaBase)
        ArchiveFileClose(s_archive, rec->deltaBase | FC_SAVED_COPY, 0, &rec->deltaFileOpened);
    rec->deltaFileOpened = 0;
}

void DropDelta(FcArchiveRec* rec) {
    CloseDelta(rec);
    rec->deltaBase = 0;
}

void OpenDelta(FcArchiveRec* rec) {
    // A base that cannot be opened is forgotten, and the download is then unpacked without it; the
    // check of the result decides whether that was enough. Calling this with the base already open
    // changes nothing.
    if (rec->deltaBase && !rec->deltaFileOpened &&
        (!ArchiveFileOpen(s_archive, rec->deltaBase | FC_SAVED_COPY, 0, FILE_OPEN_READ, &rec->deltaFileOpened) ||
         !rec->deltaFileOpened))
        DropDelta(rec);
}

// `packed` is the compressed stream as the server sent it, while `packForm` is what a packing
// thread made; each has its own lifetime.
void DropPacked(FcArchiveRec* rec) {
    FcDataFree(rec->packed);
    rec->packed = nullptr;
    rec->packedBytes = 0;
}

void Report(FcArchiveRec* rec, const char* what) {
    LogMsg(LOG_ERROR, "FcArchive %#x:%#x: %s", rec->fileId, rec->baseId, what);
    // A nonzero answer marks the record abandoned, and FcArchiveStep then reports it done so that
    // it is destroyed. Otherwise it stays queued and waits for another download.
    if (FileCliReportCorrupt(rec->fileId, rec->baseId)) {
        // Nothing will come for it again: a parked copy goes too.
        rec->abandoned = true;
        ArchiveFileDelete(s_archive, rec->fileId);
    }
}

// Keeps an id's content as its saved copy.
void FcArchiveSaveOld(uint32_t fileId) {
    // The saved name is linked before the plain one is deleted, so the content has a name
    // throughout.
    ArchiveFileLink(s_archive, fileId | FC_SAVED_COPY, fileId);
    ArchiveFileDelete(s_archive, fileId);
}

// Parks the download in stream 255 and lets go of the memory; a download
// that cannot be written stays in memory.
void FcArchiveSaveDownload(FcArchiveRec* rec) {
    if (!rec->data)
        return;
    // A copy already on disk is not written again; then only the memory is released.
    if (!rec->savedDataOnDisk) {
        // After unpacking, compressedBytes is 0 and the data is outputBytes long. The trailer
        // keeps both sizes, so LoadParked can tell which form it reads.
        uint32_t bytes = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        ASSERT(bytes);
        // The trailer starts on a multiple of four: 10 bytes of data are padded with zeros to 12,
        // the check goes to offset 12 and the sizes to 16 and 20. LoadParked counts back from the
        // end, so the padding need not be recorded.
        uint32_t padded = (bytes + 3) & ~3u;
        uint32_t total = padded + FC_PARKED_TRAILER_BYTES;
        auto* block = static_cast<uint8_t*>(MEMALLOC(total, MEM_FLAG_ZERO));
        MemCopy(block, rec->data, bytes);
        ByteStoreU32(block + padded, rec->crc);
        ByteStoreU32(block + padded + 4, rec->outputBytes);
        ByteStoreU32(block + padded + 8, rec->compressedBytes);
        uint32_t opened = 0;
        ArchiveFileWrite(s_archive, rec->fileId, FC_STREAM_PARKED, block, total, true, &opened);
        ArchiveFileClose(s_archive, rec->fileId, FC_STREAM_PARKED, &opened);
        MemFree(block);
        if (!ArchiveFileExists(s_archive, rec->fileId, FC_STREAM_PARKED)) {
            LogMsg(LOG_ERROR, "FcArchive %#x: download not parked", rec->fileId);
            return;
        }
        rec->savedDataOnDisk = true;
    }
    PackDrop(rec);
    FcDataFree(rec->data);
    rec->data = nullptr;
    DropPacked(rec);
}

// Takes a download into a record that waits for one.
void TakeDownload(FcArchiveRec* rec, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                  uint8_t* data) {
    // The base named by the download replaces the one proposed earlier. The old one is closed
    // first, because its id is needed for that.
    if (rec->deltaBase != deltaBase) {
        CloseDelta(rec);
        rec->deltaBase = deltaBase;
    }
    OpenDelta(rec);
    DropPacked(rec);
    rec->crc = crc;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = data;
    // Passes skip a record below the threshold, so its data would sit in memory for an unknown
    // time. The fields are all set by now, as a packing thread may read them as soon as PackAhead
    // has queued the record.
    if (rec->priority < s_threshold) {
        FcArchiveSaveDownload(rec);
    } else {
        PackAhead(rec);
        Wake();
    }
}

bool WaitsForDownload(const FcArchiveRec* rec) {
    // True for a queued record that holds nothing in any stage: no data, no parked copy, no open
    // read and no conversion under way. A second download for the same file is refused by this.
    return !rec->data && !rec->savedDataOnDisk && !rec->savedFileOpened && !rec->incrementalBloat &&
           rec->workLink.IsLinked();
}

// The caller holds s_lock and makes sure that the file id is not pending yet. Every record starts
// in the background queue; the conversion flags stay unknown until there is content to look at.
FcArchiveRec* CreateRecord(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t deltaBase) {
    auto* rec = new (MEMALLOC(sizeof(FcArchiveRec), MEM_FLAG_ZERO)) FcArchiveRec;
    rec->fileId = fileId;
    rec->priority = priority;
    rec->baseId = baseId;
    rec->deltaBase = deltaBase;
    rec->convFlags = FC_CONV_UNKNOWN;
    s_pending.Add(rec, HashKey32(fileId));
    Enqueue(QUEUE_BG, rec);
    return rec;
}

void DestroyRecord(FcArchiveRec* rec) {
    // The packing is ended before the data it reads is freed, and the files are closed while the
    // ids they were opened by are still there. A download still held in `incoming` belongs to the
    // record and goes with it.
    PackDrop(rec);
    CloseDelta(rec);
    ArchiveFileClose(s_archive, rec->fileId, FC_STREAM_PARKED, &rec->savedFileOpened);
    FcDataFree(rec->data);
    FcDataFree(rec->incoming.data);
    DropPacked(rec);
    if (rec->workLink.IsLinked())
        s_queues[QueueOf(rec)].Unlink(rec);
    s_pending.Remove(rec);
    rec->~FcArchiveRec();
    MemFree(rec);
}

bool FcArchiveRaise(FcDepSort** workspace, FcArchiveRec* rec, uint32_t priority) {
    if (rec->priority >= priority)
        return false;
    // The files this one depends on are raised along with it, since a pass works in priority order
    // and would reach them later. Those not pending or already high enough are left alone.
    TArray<FcDepPair> pairs;
    pairs.Add({rec->fileId, rec->baseId});
    FcDepExpand(&pairs, workspace, false);
    // Added again after the expansion, so the record itself is raised whatever the list now holds.
    // If it is there twice, the second visit finds the priority raised and skips it.
    pairs.Add({rec->fileId, rec->baseId});
    bool raised = false;
    for (const FcDepPair& pair : pairs) {
        FcArchiveRec* other = HashTableFindUint32(&s_pending, pair.fileId);
        if (!other || other->priority >= priority)
            continue;
        other->priority = priority;
        uint32_t queue = QueueOf(other);
        if (queue < QUEUES)
            Enqueue(queue, other);
        raised = true;
    }
    return raised;
}

// Drops from the archive what an older table had and the new one lacks.
void Prune(const void* oldTable, uint32_t oldBytes, const void* newTable, uint32_t newBytes) {
    TArray<FcDepPair> before;
    TArray<FcDepPair> after;
    if (!FcDepSortPairs(oldBytes, oldTable, &before) || !FcDepSortPairs(newBytes, newTable, &after))
        return;
    // Both lists are walked side by side by base id: with 5 and 8 before and 5 and 9 after, 8 is
    // dropped. A base id whose file id merely changed is kept. The inner loop has no bound of its
    // own, so the last pair of `after` must not sort below any base id looked for; the last pair
    // of `before` is not visited.
    uint32_t j = 0;
    for (uint32_t i = 0; i + 1 < before.Count(); ++i) {
        const FcDepPair& old = before[i];
        while (after[j].baseId < old.baseId)
            ++j;
        if (after[j].baseId == old.baseId)
            continue;
        ArchiveFileDelete(s_archive, old.fileId);
        ArchiveFileDelete(s_archive, old.baseId);
        ArchiveFileDelete(s_archive, old.fileId | FC_SAVED_COPY);
        ArchiveFileDelete(s_archive, old.baseId | FC_SAVED_COPY);
    }
}

bool IsTable(uint32_t baseId) {
    return baseId == FC_BASE_OLD_DEPENDENCIES || baseId == FILECLI_BASE_DEPENDENCIES;
}

// The check a file header carries: the content followed by the file id.
uint32_t FileCrc(const void* content, uint32_t bytes, uint32_t fileId) {
    // With the id in the check, the right bytes under the wrong file id fail too.
    uint8_t id[4];
    ByteStoreU32(id, fileId);
    return Crc32(Crc32(0, content, bytes), id, 4);
}

// On success rec->data is the plain content and compressedBytes is 0. On failure the data is gone
// and reported, and the record can take another download.
bool FcArchiveDecompress(FcArchiveRec* rec) {
    const void* old = nullptr;
    uint32_t oldBytes = 0;
    if (rec->deltaBase && rec->deltaFileOpened)
        old = ArchiveFileLock(s_archive, rec->deltaBase | FC_SAVED_COPY, 0, rec->deltaFileOpened, &oldBytes);
    // Sent stored, the bytes are the content already.
    const bool stored = rec->compressedBytes == rec->outputBytes;
    uint8_t* output = stored ? rec->data.load() : FcDataAlloc(rec->outputBytes);
    bool ok = stored || CmpDecompress(output, rec->outputBytes, rec->data, rec->compressedBytes,
                                      oldBytes ? old : nullptr, oldBytes);
    if (ok) {
        // Step has settled the packing before this, so the thread's result can be read without the
        // packing lock and the content is not summed twice.
        const bool checked = stored && rec->packState == PACK_DONE;
        ok = (checked ? rec->packCrc : FileCrc(output, rec->outputBytes, rec->fileId)) == rec->crc;
        if (!ok)
            LogMsg(LOG_ERROR, "FcArchive %#x: CRC mismatch", rec->fileId);
    }
    // Pruned only once the new table has passed its check, and before the unlock below, because
    // the old table is read from the locked buffer.
    if (ok && rec->deltaBase && IsTable(rec->baseId))
        Prune(old, oldBytes, output, rec->outputBytes);
    if (old)
        FileBufferUnlock(old);
    DropDelta(rec);
    DropPacked(rec);
    // Three outcomes: a compressed stream made without a base moves to `packed`; a delta, or
    // anything that failed, is freed; stored data that passed stays, as `output` is the same
    // buffer.
    if (ok && !stored && !oldBytes) {
        // A stream of the content alone is the archive's packed form too.
        rec->packed = rec->data;
        rec->packedBytes = rec->compressedBytes;
    } else if (!ok || !stored) {
        FcDataFree(rec->data);  // sent stored and sound, it is `output`
    }
    rec->data = nullptr;
    if (!ok) {
        PackDrop(rec);
        if (!stored)
            FcDataFree(output);
        rec->savedDataOnDisk = false;
        Report(rec, "download corrupt");
        return false;
    }
    rec->data = output;
    // Zero marks the data as unpacked, so the next step does not unpack it again.
    rec->compressedBytes = 0;
    return true;
}

// Loads a parked download; false when it cannot be had (yet).
uint32_t LoadParked(FcArchiveRec* rec) {
    // The file may still be open from an earlier step. If it cannot be opened, the parked copy is
    // given up and the record waits for a new download.
    if (!rec->savedFileOpened &&
        (!ArchiveFileOpen(s_archive, rec->fileId, FC_STREAM_PARKED, FILE_OPEN_READ, &rec->savedFileOpened) ||
         !rec->savedFileOpened)) {
        rec->savedDataOnDisk = false;
        Report(rec, "parked download unreadable");
        return FC_STEP_WAIT;
    }
    // The lock waits for the read with the file layer let go; polling for it
    // would keep the thread from letting the read finish.
    uint32_t bytes = 0;
    const uint8_t* content =
        static_cast<const uint8_t*>(ArchiveFileLock(s_archive, rec->fileId, FC_STREAM_PARKED, rec->savedFileOpened, &bytes));
    bool valid = false;
    if (content && bytes > FC_PARKED_TRAILER_BYTES) {
        const uint8_t* trailer = content + bytes - FC_PARKED_TRAILER_BYTES;
        uint32_t crc = ByteLoadU32(trailer);
        uint32_t outputBytes = ByteLoadU32(trailer + 4);
        uint32_t compressedBytes = ByteLoadU32(trailer + 8);
        uint32_t held = compressedBytes ? compressedBytes : outputBytes;
        // The data must be at least one byte and fit in front of the trailer; up to three bytes of
        // padding may lie between. The subtraction cannot wrap, as `bytes` was found to be larger
        // than the trailer.
        valid = held && held <= bytes - FC_PARKED_TRAILER_BYTES && outputBytes <= FCSRV_MAX_FILE_BYTES &&
                compressedBytes <= outputBytes;
        // Data parked after its decompression has had its check already;
        // what the disk gives back is checked again before it is stored.
        if (valid && !compressedBytes && FileCrc(content, outputBytes, rec->fileId) != crc) {
            LogMsg(LOG_ERROR, "FcArchive %#x: CRC mismatch", rec->fileId);
            valid = false;
        }
        if (valid) {
            rec->crc = crc;
            rec->outputBytes = outputBytes;
            rec->compressedBytes = compressedBytes;
            // Copied, because the locked content is let go below. savedDataOnDisk stays set, so
            // parking this record again only frees its memory.
            rec->data = FcDataCopy(content, held);
        }
    }
    if (content)
        FileBufferUnlock(content);
    ArchiveFileClose(s_archive, rec->fileId, FC_STREAM_PARKED, &rec->savedFileOpened);
    if (!valid) {
        rec->savedDataOnDisk = false;
        ArchiveFileDelete(s_archive, rec->fileId);
        Report(rec, "parked download invalid");
        return FC_STEP_WAIT;
    }
    return FC_STEP_DONE;
}

// Converts and writes the file; false while it is not stored.
bool FcArchiveStore(FcArchiveRec* rec, bool incremental, bool final) {
    // Done on the first call alone, not when a stepwise conversion goes on. Deleting the file id
    // removes the parked copy as well, so from here on the memory holds the only copy of the
    // download.
    if (!rec->incrementalBloat) {
        DropDelta(rec);
        rec->savedDataOnDisk = false;
        ArchiveFileDelete(s_archive, rec->fileId);
        rec->converted.Clear();
    }
    uint32_t failed = 0;
    // The dependency table is never converted: it is loaded as it came.
    if (!IsTable(rec->baseId)) {
        // A conversion begun stepwise is continued stepwise even if the mode has changed since, as
        // its state lives in incrementalBloat. A final call repeats the steps until that state is
        // gone.
        bool stepwise = rec->incrementalBloat || incremental;
        do {
            DnBloat(rec->fileId, rec->outputBytes, rec->data, &failed, &rec->converted,
                    stepwise ? &rec->incrementalBloat : nullptr);
        } while (rec->incrementalBloat && final);
        if (rec->incrementalBloat)
            return false;
    }
    if (failed) {
        PackDrop(rec);
        FcDataFree(rec->data);
        rec->data = nullptr;
        DropPacked(rec);
        rec->converted.Clear();
        rec->savedDataOnDisk = false;
        Report(rec, "conversion failed");
        return false;
    }
    uint32_t opened = 0;
    // Converted content comes first: the packed forms hold the bytes as downloaded, which are no
    // longer what is to be stored.
    if (rec->converted.Count()) {
        ArchiveFileWrite(s_archive, rec->fileId, 0, rec->converted.Ptr(), rec->converted.Count(), false, &opened);
    } else if (rec->packed) {
        // The server packed it as the archive would: it is not packed again.
        ArchiveFileWritePacked(s_archive, rec->fileId, 0, rec->data, rec->outputBytes, rec->packed, rec->packedBytes,
                               &opened);
    } else {
        // Sent stored or as a delta: the archive packs it. A server may send
        // stored what would pack (to spare its own time), so that it came
        // stored says nothing about the content. What does not pack is kept
        // as the download's own buffer.
        if (rec->packState == PACK_DONE && rec->packForm)
            ArchiveFileWriteStored(s_archive, rec->fileId, 0, rec->packForm, rec->packStored, rec->packExtra, &opened);
        else if (rec->packState == PACK_DONE)
            ArchiveFileWriteStored(s_archive, rec->fileId, 0, rec->data, rec->outputBytes, 0, &opened);
        else
            ArchiveFileWriteBuffer(s_archive, rec->fileId, 0, rec->data, rec->outputBytes, &opened);
    }
    // Released only after the write above has used the packed form.
    PackDrop(rec);
    ArchiveFileClose(s_archive, rec->fileId, 0, &opened);
    DropPacked(rec);
    rec->converted.Destroy();
    uint32_t lowest, highest;
    // Saved copies of this base with an id above the new file are deleted, highest first. A failed
    // delete ends the loop, which would otherwise get the same id again.
    while (ArchiveFileIdRange(s_archive, rec->baseId | FC_SAVED_COPY, &lowest, &highest) && highest > rec->fileId) {
        if (!ArchiveFileDelete(s_archive, highest))
            break;
    }
    if (rec->baseId != rec->fileId && !ArchiveFileLink(s_archive, rec->baseId, rec->fileId)) {
        // The base id still names other content (a table that gives one id
        // two roles): the new file takes it over.
        ArchiveFileDelete(s_archive, rec->baseId);
        if (!ArchiveFileLink(s_archive, rec->baseId, rec->fileId))
            LogMsg(LOG_ERROR, "FcArchive %#x:%#x: not linked", rec->fileId, rec->baseId);
    }
    // The new table is handed on after it is stored and linked, while the record still holds its
    // bytes.
    if (rec->baseId == FILECLI_BASE_DEPENDENCIES)
        FileCliCheckDepFile(rec->fileId, rec->baseId, FileCliOnDepFile(rec->baseId, rec->outputBytes, rec->data));
    return true;
}

// Under the lock: one pass over a queue. Records are stepped with the lock let
// go, marked so that a download arriving meanwhile waits beside them.
uint32_t FcArchiveProcess(uint32_t queue, bool final) {
    // A record on the stack serves as bookmark in the queue. It keeps the place while the lock is
    // let go and others add or move records, and it must be unlinked before this function returns.
    FcArchiveRec cursor{};
    s_queues[queue].LinkHead(&cursor);
    uint32_t answer = PASS_NOTHING;
    for (;;) {
        FcArchiveRec* rec = s_queues[queue].Next(&cursor);
        while (rec && IsMarker(rec))
            rec = s_queues[queue].Next(rec);
        if (!rec)
            break;
        s_queues[queue].Unlink(&cursor);
        // The bookmark goes behind the record about to be stepped, so the pass goes on from there
        // even if that record moves to the other queue.
        s_queues[queue].Link(&cursor, LIST_LINK_AFTER, rec);
        if (!final) {
            if (s_incremental && !(rec->convFlags & FC_CONV_UNKNOWN) &&
                (rec->convFlags & DNBLOAT_FLAG_DEFER_INCREMENTAL))
                break;
            // The records behind are of the same or lower priority, so the pass can end here
            // instead of looking at them.
            if (rec->priority < s_threshold)
                break;
        }
        rec->stepping = true;
        CritSectLeave(&s_lock);
        uint32_t step = FcArchiveStep(rec, s_incremental && !final, final);
        CritSectEnter(&s_lock);
        rec->stepping = false;
        if (rec->incoming.present) {
            // The step ran without the lock, so what arrived meanwhile is judged by the record's
            // present state: taken if it still waits for a download, otherwise freed, since this
            // side owns the buffer.
            FcArchiveIncoming incoming = rec->incoming;
            rec->incoming = {};
            if ((step == FC_STEP_WAIT || step == FC_STEP_BUSY) && WaitsForDownload(rec)) {
                TakeDownload(rec, incoming.deltaBase, incoming.crc, incoming.outputBytes, incoming.compressedBytes,
                             incoming.data);
            } else {
                LogMsg(LOG_ERROR, "FcArchive %#x: download refused", rec->fileId);
                FcDataFree(incoming.data);
            }
        }
        // A record still without its content stops the pass, so those behind it are not stored
        // ahead of it.
        if (step == FC_STEP_WAIT && !final)
            break;
        // One finished record ends the pass, and the caller decides how soon to run the next. In a
        // final pass a waiting record is destroyed too, as nothing more will come for it.
        if (step == FC_STEP_WAIT || step == FC_STEP_DONE) {
            DestroyRecord(rec);
            answer = PASS_FINISHED;
            break;
        }
        if (step == FC_STEP_BUSY) {
            answer = PASS_BUSY;
            break;
        }
        // Only a background pass gets this answer, since FcArchiveUpdate runs in the client's own
        // context. The record changes queues and the pass goes on with the next.
        if (step == FC_STEP_CLIENT) {
            ASSERTMSG(queue == QUEUE_BG, "thread == THREAD_BG");
            Enqueue(QUEUE_CLIENT, rec);
            continue;
        }
        ASSERT_SWITCH(state);
    }
    s_queues[queue].Unlink(&cursor);
    return answer;
}

// For the stop and the quit, which have to have their turn; the timer and FcArchiveUpdate try once
// and leave. It must be taken before s_lock, because a running pass needs that lock to finish.
void TakeBusy() {
    while (s_busy.exchange(true))
        ExeSleep(1);
}

}  // namespace

uint8_t* FcDataAlloc(uint32_t bytes) {
    // The pointer is the inside of a file buffer, so it has to go back through FcDataFree and not
    // to the heap directly.
    return FileBufferData(FileBufferCreateFilled(bytes));
}

uint8_t* FcDataCopy(const void* bytes, uint32_t count) {
    uint8_t* data = FcDataAlloc(count);
    MemCopy(data, bytes, count);
    return data;
}

void FcDataFree(const void* data) {
    // Null is accepted, so callers can release fields that may be empty.
    if (data)
        FileBufferRelease(FileBufferFromData(data));
}

void FcArchiveSetClientContext() {
    s_clientContext = ActiveContext();
    // Unregistered first, so that calling this again leaves one handler and not two.
    EvtUnregisterHandler(EVENT_QUIT, FcArchiveQuitProc);
    EvtRegisterHandler(EVENT_QUIT, FcArchiveQuitProc, 0);
}

void FcArchiveStart(CIoObject* archive) {
    ASSERT(archive);
    {
        CritSectScope scope(&s_lock);
        s_archive = archive;
        for (uint32_t q = 0; q < QUEUES; ++q) {
            // Linked from the highest priority down, the order Enqueue relies on. The decrement
            // within the condition lets an unsigned counter reach 0 and stop; with three
            // priorities it runs 2, 1, 0.
            for (uint32_t p = FILECLI_NUM_PRIORITY; p-- > 0;) {
                s_markers[q][p].priority = p;
                s_queues[q].LinkTail(&s_markers[q][p]);
            }
        }
    }
    PackStart();
    // The timer comes last, since its pass may run at once and needs the archive and the markers
    // in place.
    ExeTimerCreate(&s_timer, FcArchiveTimerProc, 0, nullptr, FileCliGetContext());
}

void FcArchiveStop() {
    ASSERTMSG(!s_clientContext.load(), "!s_clientContext");
    ExeTimerDestroy(s_timer, true);
    s_timer = nullptr;
    TakeBusy();
    CritSectScope scope(&s_lock);
    // Passes repeat until one finds nothing. A download whose conversion has not begun is parked
    // for a later start, a begun one is brought to its end. No client context is left, so nothing
    // moves between the queues.
    for (uint32_t q : {QUEUE_BG, QUEUE_CLIENT}) {
        while (uint32_t answer = FcArchiveProcess(q, true)) {
            if (answer == PASS_BUSY) {
                CritSectLeave(&s_lock);
                ExeSleep(1);
                CritSectEnter(&s_lock);
            }
        }
    }
    ASSERTMSG(!s_pending.Head(), "!s_pending.Head()");
    PackStop();
    // Unlinked so that a later FcArchiveStart can link the same markers again.
    for (uint32_t q = 0; q < QUEUES; ++q) {
        for (uint32_t p = 0; p < FILECLI_NUM_PRIORITY; ++p) {
            if (s_markers[q][p].workLink.IsLinked())
                s_queues[q].Unlink(&s_markers[q][p]);
        }
    }
    s_archive = nullptr;
    s_threshold = 0;
    s_incremental = false;
    s_busy = false;
}

// Answers 1 when the archive already has exactly this version. Otherwise it answers 0 and, with an
// archive set, leaves a pending record. `deltaBase` then names an older version the server may
// send a difference to, and `pending` tells that a download is already at hand.
uint32_t FcArchiveCheck(FcDepSort** workspace, uint32_t priority, uint32_t fileId, uint32_t baseId,
                        uint32_t* deltaBase, uint32_t* pending) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG((int32_t)fileId > 0, "(int) fileId > 0");
    ASSERTMSG((int32_t)baseId > 0, "(int) baseId > 0");
    *deltaBase = 0;
    *pending = 0;
    CritSectScope scope(&s_lock);
    if (!s_archive)
        return 0;
    if (FcArchiveRec* rec = HashTableFindUint32(&s_pending, fileId)) {
        if (FcArchiveRaise(workspace, rec, priority))
            Wake();
        *deltaBase = rec->deltaBase;
        *pending = rec->data || rec->savedDataOnDisk || rec->incoming.present;
        return 0;
    }
    uint32_t lowest, highest;
    // The content must be known by both ids and nothing beyond them: for base 10001 and file
    // 20005, a range of exactly 10001 to 20005.
    if (ArchiveFileIdRange(s_archive, fileId, &lowest, &highest) && lowest == baseId && highest == fileId)
        return 1;
    // Tidy what the base id names, keeping older versions as saved copies.
    uint32_t delta = 0;
    // Take base 10001 and file 20005 with 20003 stored. The first turn finds 10001 to 20003 and
    // renames both to saved copies; the second finds them under the saved base id and picks 20003
    // as delta. Ids below the base or above the wanted file are deleted instead. A turn that
    // changes nothing ends the loop.
    for (uint32_t steps = 0; steps < MAX_TIDY_STEPS; ++steps) {
        if (!ArchiveFileIdRange(s_archive, baseId, &lowest, &highest) &&
            !ArchiveFileIdRange(s_archive, baseId | FC_SAVED_COPY, &lowest, &highest))
            break;
        bool changed;
        if ((lowest & ~FC_SAVED_COPY) < baseId) {
            changed = ArchiveFileDelete(s_archive, lowest);
        } else if ((highest & ~FC_SAVED_COPY) > fileId) {
            changed = ArchiveFileDelete(s_archive, highest);
        } else if ((lowest != fileId && !(lowest & FC_SAVED_COPY)) ||
                   (highest != fileId && !(highest & FC_SAVED_COPY))) {
            if (lowest != fileId && !(lowest & FC_SAVED_COPY))
                FcArchiveSaveOld(lowest);
            if (highest != lowest && highest != fileId && !(highest & FC_SAVED_COPY))
                FcArchiveSaveOld(highest);
            changed = true;
        } else if (highest == fileId) {
            break;
        } else if (!ArchiveFileExists(s_archive, highest, 0)) {
            changed = ArchiveFileDelete(s_archive, highest);
        } else {
            uint32_t high = highest & ~FC_SAVED_COPY;
            uint32_t low = lowest & ~FC_SAVED_COPY;
            // The higher saved version is preferred if it is older than the wanted file, then the
            // lower one; 0 means that there is no base and the file must come whole.
            delta = high < fileId ? high : low < fileId ? low : 0;
            break;
        }
        if (!changed)
            break;
    }
    FcArchiveRec* rec = CreateRecord(priority, fileId, baseId, delta);
    *deltaBase = delta;
    // A download parked earlier is taken up again, so it need not be fetched a second time.
    if (ArchiveFileExists(s_archive, fileId, FC_STREAM_PARKED)) {
        rec->savedDataOnDisk = true;
        *pending = 1;
        if (priority >= s_threshold)
            Wake();
    }
    return 0;
}

void FcArchiveOnFileData(uint32_t fileId, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes,
                         uint32_t compressedBytes, uint8_t* data) {
    CritSectScope scope(&s_lock);
    FcArchiveRec* rec = s_archive && fileId ? HashTableFindUint32(&s_pending, fileId) : nullptr;
    // The buffer belongs to this function in every case: it is freed here or kept by the record. A
    // compressed size of 0 is refused because it would mark the data as already unpacked; stored
    // data comes with equal sizes.
    if (!rec || !data || !outputBytes || !compressedBytes || !WaitsForDownload(rec) || rec->incoming.present) {
        LogMsg(LOG_ERROR, "FcArchive %#x: download refused", fileId);
        FcDataFree(data);
        return;
    }
    // The running step uses the record's fields without the lock, so the download waits in
    // `incoming` and FcArchiveProcess deals with it afterwards.
    if (rec->stepping) {
        rec->incoming = {true, deltaBase, crc, outputBytes, compressedBytes, data};
        return;
    }
    TakeDownload(rec, deltaBase, crc, outputBytes, compressedBytes, data);
}

void FcArchiveSetThreshold(uint32_t threshold, bool incremental) {
    // Downloads already in memory are not parked by a higher threshold; it applies to passes and
    // to downloads that arrive later.
    s_threshold = threshold;
    s_incremental = incremental;
    CritSectScope scope(&s_lock);
    Wake();
}

void FcArchiveLowerAll() {
    CritSectScope scope(&s_lock);
    // Everything queued so far goes behind all later work, at priority 0.
    for (uint32_t q = 0; q < QUEUES; ++q) {
        // Collected first, since moving records to the tail during the walk would meet them again
        // without end. They land behind the marker of priority 0, so even new work of priority 0
        // goes ahead of them, and they keep their order among themselves.
        TArray<FcArchiveRec*> older;
        for (FcArchiveRec* rec = s_queues[q].Head(); rec; rec = s_queues[q].Next(rec)) {
            if (!IsMarker(rec))
                older.Add(rec);
        }
        for (FcArchiveRec* rec : older) {
            rec->priority = 0;
            s_queues[q].Unlink(rec);
            s_queues[q].LinkTail(rec);
        }
    }
}

uint32_t FcArchiveUpdate() {
    if (!s_archive)
        return 0;
    ASSERTMSG(s_clientContext.load(), "s_clientContext");
    ASSERTMSG(s_clientContext.load() == ActiveContext(), "s_clientContext == EventContextGetActive()");
    // If another pass is running the client is not held up; the work waits for its next call. One
    // call finishes at most one record.
    if (s_busy.exchange(true))
        return 0;
    uint32_t answer;
    {
        CritSectScope scope(&s_lock);
        answer = FcArchiveProcess(QUEUE_CLIENT, false);
    }
    s_busy = false;
    FileCliWake(answer == PASS_FINISHED);
    return answer == PASS_FINISHED ? 1 : 0;
}

void FcArchiveMarkStale() {
    CritSectScope scope(&s_lock);
    if (!s_archive)
        return;
    // Held off while many entries change and switched on again at the end; the return for a
    // missing archive comes before this, so the two calls stay paired.
    ArchiveAutoFlush(s_archive, false);
    TArray<FcDepPair> table;
    FcDepListAll(&table);
    std::sort(table.begin(), table.end(), [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; });
    TArray<ArchiveListEntry> contents;
    ArchiveListFiles(s_archive, &contents);
    // Sorted by lowest id, entries of the same content lie side by side and `previous` skips the
    // repeats.
    std::sort(contents.begin(), contents.end(),
              [](const ArchiveListEntry& a, const ArchiveListEntry& b) { return a.lowFileId < b.lowFileId; });
    uint32_t previous = 0;
    for (const ArchiveListEntry& content : contents) {
        uint32_t lowest = content.lowFileId;
        if (lowest == previous)
            continue;
        previous = lowest;
        if (lowest < FIRST_CONTENT_BASE_ID || (lowest & FC_SAVED_COPY))
            continue;
        const FcDepPair* found = std::lower_bound(
            table.begin(), table.end(), lowest, [](const FcDepPair& p, uint32_t key) { return p.baseId < key; });
        // If the table maps 10001 to 20005 and the archive has it as 20003, the content is stale
        // and becomes a saved copy, which FcArchiveCheck can then offer as a delta base. Content
        // the table does not list is left alone.
        if (found == table.end() || found->baseId != lowest || found->fileId == content.highFileId)
            continue;
        FcArchiveSaveOld(lowest);
        if (content.highFileId != lowest)
            FcArchiveSaveOld(content.highFileId);
    }
    ArchiveAutoFlush(s_archive, true);
}

namespace {

// Every stage is skipped when its result is already there, so a record can be stepped again after
// waiting or changing queues. It runs without s_lock, protected by the `stepping` mark.
uint32_t Step(FcArchiveRec* rec, bool incremental, bool final) {
    PackSettle(rec);
    // A final step parks the download rather than converting it. A conversion already begun must
    // run to its end, because FcArchiveStore has deleted the parked copy.
    if (final && !rec->incrementalBloat) {
        FcArchiveSaveDownload(rec);
        return FC_STEP_DONE;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        uint32_t loaded = LoadParked(rec);
        if (loaded != FC_STEP_DONE)
            return loaded;
    }
    if (rec->data && rec->compressedBytes) {
        OpenDelta(rec);
        if (!FcArchiveDecompress(rec))
            return FC_STEP_WAIT;
    }
    if (!rec->data)
        return FC_STEP_WAIT;
    // Worked out once, as soon as there is content to look at. The dependency tables get 0, so
    // they are neither deferred nor sent to the client.
    if (rec->convFlags & FC_CONV_UNKNOWN)
        rec->convFlags = IsTable(rec->baseId) ? 0 : DnBloatGetFlags(DnBloatGetKind(rec->outputBytes, rec->data));
    if (rec->convFlags & DNBLOAT_FLAG_CLIENT_CONTEXT) {
        EvtContext* client = s_clientContext.load();
        // Without a client the conversion cannot run, so the download is parked and the record
        // ends; a later FcArchiveCheck finds the parked stream.
        if (!client) {
            FcArchiveSaveDownload(rec);
            return FC_STEP_DONE;
        }
        if (ActiveContext() != client)
            return FC_STEP_CLIENT;
    }
    if (incremental && (rec->convFlags & DNBLOAT_FLAG_DEFER_INCREMENTAL))
        return FC_STEP_WAIT;
    return FcArchiveStore(rec, incremental, final) ? FC_STEP_DONE : FC_STEP_BUSY;
}

}  // namespace

uint32_t FcArchiveStep(FcArchiveRec* rec, bool incremental, bool final) {
    uint32_t step = Step(rec, incremental, final);
    // A record left waiting for a file that will not come would hold up
    // every record behind it.
    return rec->abandoned ? FC_STEP_DONE : step;
}

void FcArchiveQuitProc(const EventInfo*, const void*) {
    // Runs in the quitting context, the last chance to finish conversions that need it. The
    // context is cleared only when the client queue is empty; from then on Step parks such
    // downloads.
    TakeBusy();
    {
        CritSectScope scope(&s_lock);
        for (;;) {
            FcArchiveRec* rec = s_queues[QUEUE_CLIENT].Head();
            while (rec && IsMarker(rec))
                rec = s_queues[QUEUE_CLIENT].Next(rec);
            if (!rec)
                break;
            rec->stepping = true;
            CritSectLeave(&s_lock);
            uint32_t step = FcArchiveStep(rec, false, true);
            CritSectEnter(&s_lock);
            rec->stepping = false;
            if (step == FC_STEP_WAIT || step == FC_STEP_DONE) {
                DestroyRecord(rec);
            } else {
                // A record not finished stays at the front and is stepped again after a short
                // sleep with the lock let go.
                CritSectLeave(&s_lock);
                ExeSleep(1);
                CritSectEnter(&s_lock);
            }
        }
        s_clientContext = nullptr;
    }
    s_busy = false;
}

int32_t FcArchiveTimerProc(void*) {
    // The answer says how soon to run again: 1 if another pass was running, 0 or 1 while there is
    // more to do, with the gap in incremental mode. -1 means nothing could be done, and Wake
    // brings the timer back.
    if (s_busy.exchange(true))
        return 1;
    uint32_t answer;
    {
        CritSectScope scope(&s_lock);
        answer = s_archive ? FcArchiveProcess(QUEUE_BG, false) : PASS_NOTHING;
    }
    s_busy = false;
    FileCliWake(answer == PASS_FINISHED);
    if (answer == PASS_BUSY || answer == PASS_FINISHED)
        return s_incremental ? 1 : 0;
    return -1;
}

uint32_t FcArchiveRecordCount() {
    CritSectScope scope(&s_lock);
    uint32_t n = 0;
    for (FcArchiveRec* rec = s_pending.Head(); rec; rec = s_pending.Next(rec))
        ++n;
    return n;
}

// The lock ends with the call, so the pointer holds only until a pass or a quit destroys the
// record.
FcArchiveRec* FcArchiveFind(uint32_t fileId) {
    CritSectScope scope(&s_lock);
    return HashTableFindUint32(&s_pending, fileId);
}

// -1 stands both for an unknown file and for a record that is in no queue.
int FcArchiveQueueOf(uint32_t fileId) {
    CritSectScope scope(&s_lock);
    FcArchiveRec* rec = HashTableFindUint32(&s_pending, fileId);
    uint32_t queue = rec ? QueueOf(rec) : QUEUES;
    return queue < QUEUES ? (int)queue : -1;
}

FcArchiveRec* FcArchiveAddRecord(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t deltaBase) {
    CritSectScope scope(&s_lock);
    return CreateRecord(priority, fileId, baseId, deltaBase);
}

void FcArchiveDestroyRecord(FcArchiveRec* rec) {
    CritSectScope scope(&s_lock);
    DestroyRecord(rec);
}

uint32_t FcArchivePackedAhead() {
    return s_packedAhead;
}

CIoObject* FcArchiveGetArchive() {
    CritSectScope scope(&s_lock);
    return s_archive;
}
