/*
 * Keeps the tasks that wait for files, asks the file servers for what the archive lacks, and tells
 * a task's creator when nothing is left to wait for. A task starts as base ids, which the
 * dependency table turns into file ids; files not on hand become shared, reference-counted
 * requests that sit on a sent list until data, a flush reply or a lost server takes them off. New
 * tasks, arriving data and new servers run Pump, which sends first and then ends finished tasks.
 * One lock guards this state and stays held during calls into the server module. FileCliStart sets
 * the archive before it starts the servers, and FileCliStop stops those callers before it frees
 * anything.
 */
#include <atomic>
#include <new>

#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/evtapi.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/fcint.h"
#include "net/filecli/fcsrvint.h"

namespace {

// Set once a request has stepped s_downloadIndex, so that neither a second arrival nor the final
// release counts it again.
constexpr uint32_t REQ_COUNTED = 0x80000000;  // its downloadIndex step is done
// While set, SendRequests asks with delta base 0, and the next corrupt report also drops the
// server connection.
constexpr uint32_t REQ_CORRUPT = 0x40000000;  // reported corrupt once

constexpr uint32_t TASK_NO_DEPENDENCIES = 1;
constexpr uint32_t TASK_NOTIFY = 2;
constexpr uint32_t TASK_ALL_FILES = 4;

// A new batch is begun only with this many free places in flight, which equals a full request
// packet, so files do not trickle out one by one as places free up.
constexpr uint32_t BATCH_MIN_FREE = 16;
constexpr uint32_t SAVE_WAIT_MS = 10000;
// A file that arrives unusable this often, whole and from other servers
// after the first time, is one no server can give: it is not asked for again.
constexpr uint32_t MAX_CORRUPT_REPORTS = 4;

struct FileCliRequest {
    uint32_t fileId;  // the key: first word; 0 only for a flush marker
    uint32_t baseId;
    uint32_t deltaBase;  // what was last sent with the request
    uint32_t flags;
    uint32_t corruptReports;
    // One for each task entry that points here, and one more while the request is on the sent
    // list.
    std::atomic<uint32_t> refs;
    THashLink hashLink;
    TLink reqLink;  // the sent list
};

// Owned by s_tasks from linking until TaskDestroy. The pair of propContext and sequence names it
// to the outside, since sequence numbers repeat between contexts.
struct FileCliTask {
    TLink link;
    uint32_t priority;
    uint32_t sequence;
    // Entries below this were on hand, pending or already sent when looked at. Whatever takes
    // requests off the sent list unanswered must reset it, or they are not sent again.
    uint32_t scanIndex;  // requests looked at for sending
    EvtContext* eventContext;
    PropContext* propContext;
    uint32_t flags;
    uint32_t missingFileId;  // the first file given up on, else 0
    // Not empty means the task still waits for the dependency table; ExpandTask empties it once
    // the files are known.
    TArray<uint32_t> baseIds{64};
    TArray<FileCliRequest*> requests{64};
};

// A task that ended without a file it asked for, until its creator asks.
struct FileCliMissing {
    PropContext* propContext;
    uint32_t sequence;
    uint32_t fileId;
};
// Creators that never ask cannot make the list grow without end.
constexpr uint32_t MAX_MISSING = 64;

// Guards the state below. s_context is atomic as well, because FileCliGetContext reads it without
// the lock.
CritSect s_lock;
// Highest priority first, and oldest first among equals, except that RequestFileId puts its tasks
// at the very front.
TListDeclare<FileCliTask, &FileCliTask::link> s_tasks;
// Finds requests by file id but holds no reference; RequestRelease takes a request out when its
// last reference goes. Flush markers are never in here.
THashTableDeclare<FileCliRequest, &FileCliRequest::hashLink> s_requests(64, 65536);
TListDeclare<FileCliRequest, &FileCliRequest::reqLink> s_sent;
// Requests on s_sent with a nonzero file id; flush markers are left out.
uint32_t s_inFlight;
CIoObject* s_archive;
std::atomic<PropContext*> s_context;
uint32_t s_programFileId;
uint32_t s_dependencyFileId;
// The dependency table's file id once it was given up: no task can be
// expanded any more this run.
uint32_t s_dependencyMissing;
uint32_t s_infoValue;
// Requests created for real files. Each ends by stepping s_downloadIndex and s_bloatIndex once, so
// all three agree when no request is left. s_skippedIndex counts those that stepped
// s_downloadIndex without data arriving from a server.
uint32_t s_indexTotal;
uint32_t s_downloadIndex;
uint32_t s_skippedIndex;
uint32_t s_bloatIndex;
ExeTimer* s_depTimer;
uint32_t s_flags;
FcDepSort* s_workspace;
TArray<FileCliMissing> s_missing;

// The variable exists only for its initializer, which ties FileCliContextDestroy to the property
// slot during static initialization.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterDestroy(PROP_SLOT_FILECLI, FileCliContextDestroy);
    return true;
}();

EvtContext* ActiveEventContext() {
    PropContext* property = PropContextGet();
    return property ? static_cast<EvtContext*>(property->slots[PROP_SLOT_EVENT]) : nullptr;
}

// ------------------------------------------------------------ requests

FileCliRequest* FindRequest(uint32_t fileId) {
    return HashTableFindUint32(&s_requests, fileId);
}

// The one reference it starts with belongs to the caller. File id 0 makes a flush marker, which
// stays out of the table and the counters.
FileCliRequest* RequestCreate(uint32_t fileId, uint32_t baseId) {
    auto* request = new (MEMALLOC(sizeof(FileCliRequest), MEM_FLAG_ZERO)) FileCliRequest;
    request->fileId = fileId;
    request->baseId = baseId;
    request->refs = 1;
    if (fileId) {
        s_requests.Add(request, HashKey32(fileId));
        ++s_indexTotal;
    }
    return request;
}

void RequestAddRef(FileCliRequest* request) {
    request->refs.fetch_add(1);
}

// The last release removes the request from the table and frees it, so callers must not touch it
// afterwards unless they hold another reference. A request on the sent list cannot get here with
// its last reference, as the list holds one.
void RequestRelease(FileCliRequest* request) {
    if (request->refs.fetch_sub(1) != 1)
        return;
    ASSERTMSG(!request->reqLink.IsLinked(), "!reqLink.IsLinked()");
    if (request->fileId) {
        s_requests.Remove(request);
        ++s_bloatIndex;
        // Never counted means no data came, for instance after a cancel: it counts as both
        // downloaded and skipped, so that progress still reaches the total.
        if (!(request->flags & REQ_COUNTED)) {
            ++s_downloadIndex;
            ++s_skippedIndex;
        }
    }
    request->~FileCliRequest();
    MemFree(request);
}

// The sent list holds a reference of its own.
void SentLink(FileCliRequest* request) {
    RequestAddRef(request);
    s_sent.LinkTail(request);
    // Only the step from 0 to 1 tells the servers they are busy; SentUnlink reports the step back
    // to 0.
    if (request->fileId && !s_inFlight++)
        FcSrvSetBusy(true);
}

// May free the request, so a loop over the sent list must fetch the next entry first. Unlinking
// comes before the release, which asserts that the request is off the list.
void SentUnlink(FileCliRequest* request) {
    s_sent.Unlink(request);
    if (request->fileId && !--s_inFlight)
        FcSrvSetBusy(false);
    RequestRelease(request);
}

// ------------------------------------------------------------ tasks

const FileCliMissing* MissingFind(PropContext* context, uint32_t sequence) {
    // Asking does not remove a record. It goes when the list is full and it is the oldest, when
    // its context is destroyed, or when the client stops.
    for (const FileCliMissing& missing : s_missing) {
        if (missing.propContext == context && missing.sequence == sequence)
            return &missing;
    }
    return nullptr;
}

void MissingForget(PropContext* context) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_missing.Count(); ++i) {
        if (s_missing[i].propContext != context)
            s_missing[kept++] = s_missing[i];
    }
    s_missing.SetCount(kept);
}

FileCliTask* TaskFind(PropContext* context, uint32_t sequence) {
    for (FileCliTask* task = s_tasks.Head(); task; task = s_tasks.Next(task)) {
        if (task->propContext == context && task->sequence == sequence)
            return task;
    }
    return nullptr;
}

// Leaves the task unlinked; the caller must put it on s_tasks, as TaskDestroy unlinks it without a
// check.
FileCliTask* TaskCreate(uint32_t priority) {
    PropContext* context = GetContextSafe();
    // The slot holds the context's last sequence number itself, not a pointer. After 0xFFFFFFFF
    // the sum wraps to 0, which FileCliGetTaskState reads as "all tasks", so 1 is used instead.
    uint32_t sequence = (uint32_t)(uintptr_t)context->slots[PROP_SLOT_FILECLI] + 1;
    if (!sequence)
        sequence = 1;
    context->slots[PROP_SLOT_FILECLI] = (void*)(uintptr_t)sequence;
    ASSERTMSG(!TaskFind(context, sequence), "!TaskFind(sequence)");
    auto* task = new (MEMALLOC(sizeof(FileCliTask), MEM_FLAG_ZERO)) FileCliTask;
    task->priority = priority;
    task->sequence = sequence;
    task->eventContext = ActiveEventContext();
    task->propContext = context;
    return task;
}

// Posts no completion; CompleteTasks does that beforehand. Requests already sent outlive the task
// through the sent list's reference.
void TaskDestroy(FileCliTask* task) {
    for (FileCliRequest* request : task->requests) {
        if (request)
            RequestRelease(request);
    }
    s_tasks.Unlink(task);
    task->~FileCliTask();
    MemFree(task);
}

// Adds a request for each pair the archive check does not already answer for. Tasks that want the
// same file share one request, and the base id of the first one stays.
void AddFiles(FileCliTask* task, const TArray<FcDepPair>& pairs) {
    for (const FcDepPair& pair : pairs) {
        if (!pair.fileId)
            continue;
        uint32_t deltaBase, pending;
        if (FcArchiveCheck(&s_workspace, task->priority, pair.fileId, pair.baseId, &deltaBase, &pending))
            continue;
        FileCliRequest* request = FindRequest(pair.fileId);
        if (request) {
            // The task entry needs its own reference here; in the other branch it takes over the
            // one from RequestCreate.
            RequestAddRef(request);
        } else {
            request = RequestCreate(pair.fileId, pair.baseId);
            // SendRequests does not ask for a pending file, so it is counted as skipped right
            // away.
            if (pending) {
                request->flags |= REQ_COUNTED;
                ++s_downloadIndex;
                ++s_skippedIndex;
            }
        }
        task->requests.Add(request);
    }
}

// False while the dependency table is not ready.
bool ExpandTask(FileCliTask* task) {
    // Already expanded, or made by RequestFileId, which never has base ids. A task for all files
    // also needs at least one base id, or it would count as expanded here and ask for nothing.
    if (!task->baseIds.Count())
        return true;
    if (!(s_flags & FILECLI_FLAG_DEP_READY))
        return false;
    TArray<FcDepPair> pairs;
    if (task->flags & TASK_ALL_FILES) {
        FcDepListAll(&pairs);
    } else {
        for (uint32_t i = 0; i < task->baseIds.Count(); ++i) {
            ASSERTMSG(task->baseIds[i], "task->baseIds[i]");
            pairs.Add({0, task->baseIds[i]});
        }
    }
    FcDepExpand(&pairs, &s_workspace, (task->flags & TASK_NO_DEPENDENCIES) != 0);
    AddFiles(task, pairs);
    task->baseIds.Destroy();
    return true;
}

// Walks the tasks in order from where each scan stopped and sends the files still lacking, in
// packets of up to FCSRV_MAX_REQUEST_PAIRS. Does nothing while no server is connected.
void SendRequests() {
    if (!(s_flags & FILECLI_FLAG_SERVER))
        return;
    FcSrvRequestPair batch[FCSRV_MAX_REQUEST_PAIRS];
    uint32_t count = 0;
    for (FileCliTask* task = s_tasks.Head(); task; task = s_tasks.Next(task)) {
        // Later tasks wait too. The request for the table itself still gets out, because
        // RequestFileId puts its task ahead of the unexpanded ones.
        if (!ExpandTask(task))
            break;
        uint32_t end = task->requests.Count();
        while (task->scanIndex < end) {
            FileCliRequest* request = task->requests[task->scanIndex];
            if (!request) {
                ++task->scanIndex;
                continue;
            }
            uint32_t deltaBase, pending;
            if (FcArchiveCheck(&s_workspace, task->priority, request->fileId, request->baseId, &deltaBase, &pending) ||
                pending || request->reqLink.IsLinked()) {
                ++task->scanIndex;
                continue;
            }
            // With 20 places free, 16 requests go out as one packet; the 4 left are too few to
            // begin another, and the scan stays on this request until 12 more have left the sent
            // list. The first test also keeps the subtraction from wrapping.
            if (s_inFlight >= FILECLI_MAX_IN_FLIGHT ||
                (!count && FILECLI_MAX_IN_FLIGHT - s_inFlight < BATCH_MIN_FREE))
                break;
            // After a corrupt report the whole file is asked for. The value is stored because
            // FileCliOnFileData must hand the archive the same base that was sent.
            request->deltaBase = (request->flags & REQ_CORRUPT) ? 0 : deltaBase;
            SentLink(request);
            batch[count++] = {request->fileId, request->deltaBase};
            ++task->scanIndex;
            if (count == FCSRV_MAX_REQUEST_PAIRS) {
                FcSrvSendRequest(count, batch);
                count = 0;
            }
        }
    }
    if (count)
        FcSrvSendRequest(count, batch);
}

// Drops the requests whose files have arrived and ends the tasks left with none. Entries below the
// larger of scanIndex and minIndex are checked, the others kept unseen: 0 trusts the scan,
// 0xFFFFFFFF checks everything.
void CompleteTasks(uint32_t minIndex) {
    FileCliTask* next;
    for (FileCliTask* task = s_tasks.Head(); task; task = next) {
        next = s_tasks.Next(task);
        if (task->baseIds.Count() && s_dependencyMissing && !(s_flags & FILECLI_FLAG_DEP_READY)) {
            // Its files cannot be named without the table: it goes without.
            task->baseIds.SetCount(0);
            if (!task->missingFileId)
                task->missingFileId = s_dependencyMissing;
        }
        if (task->baseIds.Count())
            continue;
        uint32_t examine = task->scanIndex > minIndex ? task->scanIndex : minIndex;
        if (examine > task->requests.Count())
            examine = task->requests.Count();
        uint32_t kept = 0;
        uint32_t scanIndex = task->scanIndex;
        for (uint32_t i = 0; i < task->requests.Count(); ++i) {
            FileCliRequest* request = task->requests[i];
            bool drop = false;
            if (i < examine) {
                uint32_t deltaBase, pending;
                drop = !request || (FcArchiveCheck(&s_workspace, task->priority, request->fileId, request->baseId,
                                                   &deltaBase, &pending) &&
                                    !pending);
            }
            if (drop) {
                if (request)
                    RequestRelease(request);
                // Keeps scanIndex on the same unseen request. With five requests and scanIndex 3,
                // dropping entry 1 leaves four and scanIndex 2, which is the old entry 3.
                if (i < task->scanIndex)
                    --scanIndex;
                continue;
            }
            task->requests[kept++] = request;
        }
        task->requests.SetCount(kept);
        task->scanIndex = scanIndex;
        if (task->requests.Count())
            continue;
        // Recorded before the completion is posted, so that a creator who reacts to it can learn
        // which file is missing.
        if (task->missingFileId) {
            if (s_missing.Count() >= MAX_MISSING)
                s_missing.DeleteOrdered(0);
            s_missing.Add({task->propContext, task->sequence, task->missingFileId});
        }
        if (task->eventContext) {
            EvtPostCompletion(task->eventContext, task->sequence);
            if (task->flags & TASK_NOTIFY)
                EvtPost(task->eventContext, 0, 0, &task->sequence, sizeof(task->sequence));
        }
        TaskDestroy(task);
    }
}

// The order matters: sending expands tasks and moves scanIndex past files now on hand, and only
// entries below scanIndex are checked for completion when minIndex is 0. Tasks may be destroyed
// here, so no task pointer survives the call.
void Pump(uint32_t minIndex) {
    SendRequests();
    CompleteTasks(minIndex);
}

// Starting over sends nothing twice, since SendRequests passes over files that are on hand,
// pending or still on the sent list.
void ResetScans() {
    for (FileCliTask* task = s_tasks.Head(); task; task = s_tasks.Next(task))
        task->scanIndex = 0;
}

// Takes a request out of every task that waits for it.
void DropFromTasks(FileCliRequest* request) {
    for (FileCliTask* task = s_tasks.Head(); task; task = s_tasks.Next(task)) {
        uint32_t kept = 0;
        uint32_t scanIndex = task->scanIndex;
        for (uint32_t i = 0; i < task->requests.Count(); ++i) {
            if (task->requests[i] != request) {
                task->requests[kept++] = task->requests[i];
                continue;
            }
            if (i < task->scanIndex)
                --scanIndex;
            if (!task->missingFileId)
                task->missingFileId = request->fileId;
            RequestRelease(request);
        }
        task->requests.SetCount(kept);
        task->scanIndex = scanIndex;
    }
}

// A task for one file id at the head of the list, not expanded.
FileCliTask* RequestFileId(uint32_t fileId, uint32_t baseId) {
    FileCliTask* task = TaskCreate(2);
    s_tasks.LinkHead(task);
    TArray<FcDepPair> pair;
    pair.Add({fileId, baseId});
    AddFiles(task, pair);
    return task;
}

// Takes the dependency table from the archive if it is there, otherwise asks the servers for it.
int32_t DepLoadProc(void*) {
    CritSectScope scope(&s_lock);
    if (s_dependencyFileId && s_archive) {
        uint32_t opened = 0;
        if (ArchiveFileOpen(s_archive, s_dependencyFileId, 0, FILE_OPEN_READ, &opened) && opened) {
            uint32_t bytes = 0;
            const void* content = ArchiveFileLock(s_archive, s_dependencyFileId, 0, opened, &bytes);
            uint32_t error = FcDepLoad(bytes, content);
            if (!error) {
                FcArchiveMarkStale();
                s_flags |= FILECLI_FLAG_DEP_READY;
            }
            // The content and the file are let go before the check below, which on an error
            // deletes this very file.
            if (content)
                FileBufferUnlock(content);
            ArchiveFileClose(s_archive, s_dependencyFileId, 0, &opened);
            FileCliCheckDepFile(s_dependencyFileId, FILECLI_BASE_DEPENDENCIES, error);
        } else {
            RequestFileId(s_dependencyFileId, FILECLI_BASE_DEPENDENCIES);
        }
    }
    Pump(0);
    return -1;
}

// The flag stays set until FileCliStop, so the load is started once per run. It needs both a first
// request and a first server; FileCliRequestFiles and FileCliOnServer each test for the other, and
// whichever comes second starts it.
void StartDepLoad() {
    s_flags |= FILECLI_FLAG_DEP_LOADING;
    ExeTimerCreate(&s_depTimer, DepLoadProc, 0, nullptr, s_context.load());
}

}  // namespace

void FileCliStart(CIoObject* archive, uint32_t hostNameFlags) {
    ASSERT(archive);
    FcArchiveSetClientContext();
    {
        CritSectScope scope(&s_lock);
        ASSERT(!s_archive);
        s_archive = archive;
        s_context = PropContextCreate(PROP_CONTEXT_NO_CREATORS);
    }
    FcArchiveStart(archive);
    FcSrvStart(hostNameFlags);
}

void FileCliStop() {
    // The servers, the timers and the archive filler call in here: they are
    // stopped without the lock.
    FcSrvStop();
    ExeTimerDestroy(s_depTimer, true);
    s_depTimer = nullptr;
    FcArchiveStop();
    PropContext* context;
    {
        CritSectScope scope(&s_lock);
        // The sent list goes before the tasks, and the counters are cleared only afterwards,
        // because releasing requests still steps them.
        while (FileCliRequest* request = s_sent.Head())
            SentUnlink(request);
        while (FileCliTask* task = s_tasks.Head())
            TaskDestroy(task);
        context = s_context.exchange(nullptr);
        s_archive = nullptr;
        s_programFileId = s_dependencyFileId = s_infoValue = s_dependencyMissing = 0;
        s_indexTotal = s_downloadIndex = s_skippedIndex = s_bloatIndex = 0;
        s_flags = 0;
        s_inFlight = 0;
        s_missing.Destroy();
        FcDepFreeSort(s_workspace);
        s_workspace = nullptr;
    }
    // Done outside the lock, since FileCliContextDestroy, the procedure registered for the slot,
    // takes s_lock itself.
    PropContextDestroy(context);
    FcDepFree();
}

uint32_t FileCliRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t flags) {
    ASSERTMSG(baseIds, "baseIds");
    CritSectScope scope(&s_lock);
    s_flags |= FILECLI_FLAG_REQUESTED;
    if ((s_flags & FILECLI_FLAG_HAD_SERVER) && !(s_flags & FILECLI_FLAG_DEP_LOADING))
        StartDepLoad();
    uint32_t priority = flags & FILECLI_REQ_PRIORITY_MASK;
    ASSERT(priority < FILECLI_NUM_PRIORITY);
    FileCliTask* task = TaskCreate(priority);
    FileCliTask* before = s_tasks.Head();
    // Goes behind tasks of equal priority: with 2, 1, 1, 0 in the list, a new 1 lands just before
    // the 0.
    while (before && before->priority >= priority)
        before = s_tasks.Next(before);
    s_tasks.Link(task, LIST_LINK_BEFORE, before);
    task->baseIds.Append(baseIds, count);
    if (flags & FILECLI_REQ_NO_DEPENDENCIES)
        task->flags |= TASK_NO_DEPENDENCIES;
    if (flags & FILECLI_REQ_NOTIFY)
        task->flags |= TASK_NOTIFY;
    if (flags & FILECLI_REQ_ALL_FILES)
        task->flags |= TASK_ALL_FILES;
    // Read before Pump, which can finish and free the task at once. The completion may therefore
    // be posted before the caller has the number.
    uint32_t sequence = task->sequence;
    Pump(0);
    return sequence;
}

uint32_t FileCliRequestProgram() {
    CritSectScope scope(&s_lock);
    ASSERT(s_programFileId);
    uint32_t sequence = RequestFileId(s_programFileId, FILECLI_BASE_PROGRAM)->sequence;
    Pump(0);
    return sequence;
}

// Finds only tasks of the calling context; any other number is ignored. No completion is posted
// for the cancelled task.
void FileCliCancelTask(uint32_t sequence) {
    CritSectScope scope(&s_lock);
    FileCliTask* task = TaskFind(GetContextSafe(), sequence);
    if (!task)
        return;
    TaskDestroy(task);
    // With no task left, the server is told to flush. The marker on the sent list divides what was
    // asked before the flush from what is asked later; after the release here the list holds its
    // only reference.
    if (s_tasks.IsEmpty()) {
        FileCliRequest* marker = RequestCreate(0, 0);
        SentLink(marker);
        RequestRelease(marker);
        FcSrvSendFlush();
    }
    FcArchiveLowerAll();
    CompleteTasks(0xFFFFFFFF);
}

// Sequence 0 asks about all tasks together. A number that matches neither a task nor a missing
// record reads as complete, which includes cancelled tasks and records pushed out of the full
// list.
uint32_t FileCliGetTaskState(uint32_t sequence) {
    CritSectScope scope(&s_lock);
    if (!sequence)
        return s_tasks.IsEmpty() ? FILECLI_STATE_COMPLETE : FcSrvGetState();
    PropContext* context = GetContextSafe();
    if (TaskFind(context, sequence))
        return FcSrvGetState();
    return MissingFind(context, sequence) ? FILECLI_STATE_MISSING : FILECLI_STATE_COMPLETE;
}

uint32_t FileCliGetTaskMissing(uint32_t sequence) {
    CritSectScope scope(&s_lock);
    const FileCliMissing* missing = MissingFind(GetContextSafe(), sequence);
    return missing ? missing->fileId : 0;
}

uint32_t FileCliGetProgress(FileCliProgress* progress) {
    ASSERT(progress);
    CritSectScope scope(&s_lock);
    FcSrvGetProgress(progress);
    progress->downloadIndex = s_downloadIndex;
    progress->skippedIndex = s_skippedIndex;
    progress->bloatIndex = s_bloatIndex;
    progress->totalFileCount = s_indexTotal;
    bool expanding = false;
    for (FileCliTask* task = s_tasks.Head(); task; task = s_tasks.Next(task))
        expanding |= task->baseIds.Count() != 0;
    // True while the total may still grow: some task is not expanded, or no server has named the
    // program file yet.
    progress->pending = expanding || !s_programFileId;
    if (s_programFileId && s_tasks.IsEmpty() && s_requests.IsEmpty()) {
        // Every request is gone, so the counts must meet: two files downloaded and one skipped
        // give a total of 3, downloadIndex 3, skippedIndex 1 and bloatIndex 3.
        ASSERTMSG(progress->downloadIndex == s_indexTotal, "progress->downloadIndex == s_indexTotal");
        ASSERTMSG(progress->bloatIndex == s_indexTotal, "progress->bloatIndex == s_indexTotal");
        return FILECLI_STATE_COMPLETE;
    }
    return FcSrvGetState();
}

uint32_t FileCliGetProgramFileId(uint32_t* fileId) {
    ASSERT(fileId);
    CritSectScope scope(&s_lock);
    *fileId = s_programFileId;
    return s_programFileId ? FILECLI_STATE_COMPLETE : FcSrvGetState();
}

uint32_t FileCliGetPort() {
    return FcSrvGetPort();
}

void FileCliSetPort(uint32_t port) {
    ASSERT(port <= 0xFFFF);
    FcSrvSetPort((uint16_t)port);
}

void FileCliSetMode(uint32_t mode) {
    FcArchiveSetThreshold(mode & FILECLI_MODE_THRESHOLD_MASK, (mode & FILECLI_MODE_INCREMENTAL) != 0);
    FcSrvSetSpeed((mode & FILECLI_MODE_SPEED) ? 1 : 0);
}

PropContext* FileCliGetContext() {
    return s_context.load();
}

// A program file id of 0 means the server is lost. Requests a task still wants survive through the
// task's reference and go out to the next server; the rest are freed here.
void FileCliOnServer(uint32_t programFileId, uint32_t dependencyFileId, uint32_t infoValue) {
    CritSectScope scope(&s_lock);
    if (!programFileId) {
        // Everything goes again to the next server.
        s_flags &= ~FILECLI_FLAG_SERVER;
        ResetScans();
        while (FileCliRequest* request = s_sent.Head())
            SentUnlink(request);
        return;
    }
    // The ids of the first server hold for the whole run; those of later servers are ignored.
    if (!(s_flags & FILECLI_FLAG_HAD_SERVER)) {
        s_programFileId = programFileId;
        s_dependencyFileId = dependencyFileId;
        s_infoValue = infoValue;
    }
    s_flags |= FILECLI_FLAG_SERVER | FILECLI_FLAG_HAD_SERVER;
    if ((s_flags & FILECLI_FLAG_REQUESTED) && !(s_flags & FILECLI_FLAG_DEP_LOADING))
        StartDepLoad();
    Pump(0);
}

// The buffer is this function's to deal with in both cases: refused data is freed, accepted data
// is passed to the archive. The result is 0 for refused and 1 for accepted.
uint32_t FileCliOnFileData(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                           uint8_t* data) {
    CritSectScope scope(&s_lock);
    FileCliRequest* request = FindRequest(fileId);
    if (!request || !request->reqLink.IsLinked()) {
        // Only a file that was asked of this server is taken.
        FcDataFree(data);
        return 0;
    }
    FcArchiveOnFileData(fileId, request->deltaBase, crc, outputBytes, compressedBytes, data);
    // Must come before SentUnlink, whose release may be the last and would count an uncounted
    // request as skipped.
    if (!(request->flags & REQ_COUNTED)) {
        request->flags |= REQ_COUNTED;
        ++s_downloadIndex;
    }
    SentUnlink(request);
    Pump(0);
    return 1;
}

// Takes off the requests the server dropped: those after fileId up to and including the first
// marker, or everything up to the marker if fileId is not found before it. With 5, 7, 9, marker,
// 12 on the list, a reply of 7 removes 9 and the marker; 5 and 7 are still to come, and 12 was
// asked after the flush.
void FileCliOnFlushReply(uint32_t fileId) {
    CritSectScope scope(&s_lock);
    FileCliRequest* found = nullptr;
    for (FileCliRequest* request = s_sent.Head(); request && request->fileId; request = s_sent.Next(request)) {
        if (request->fileId == fileId) {
            found = request;
            break;
        }
    }
    FileCliRequest* request = found ? s_sent.Next(found) : s_sent.Head();
    while (request) {
        FileCliRequest* next = s_sent.Next(request);
        bool marker = !request->fileId;
        SentUnlink(request);
        if (marker)
            break;
        request = next;
    }
    ResetScans();
    // What the server dropped and a task still needs goes out again now.
    Pump(0);
}

// Asks again for a file that arrived unusable and answers 1 only when it is given up. Reports one
// to three fetch it again, the first as a whole file and the later ones after a disconnect; the
// fourth gives up.
uint32_t FileCliReportCorrupt(uint32_t fileId, uint32_t baseId) {
    if (!PropContextGet())
        return 0;
    CritSectScope scope(&s_lock);
    if (!s_archive)
        return 0;
    FileCliRequest* request = FindRequest(fileId);
    uint32_t reports = (request ? request->corruptReports : 0) + 1;
    if (reports >= MAX_CORRUPT_REPORTS) {
        // Asking again would only fetch the same bytes from server after
        // server for ever: the tasks go on without the file.
        LogMsg(LOG_ERROR, "FileCli %#x:%#x: unusable %u times, given up", fileId, baseId, reports);
        if (request) {
            // This reference keeps the request alive while DropFromTasks releases those of the
            // tasks.
            RequestAddRef(request);
            DropFromTasks(request);
            RequestRelease(request);
        }
        if (baseId == FILECLI_BASE_DEPENDENCIES && fileId == s_dependencyFileId)
            s_dependencyMissing = fileId;
        Pump(0);
        return 1;
    }
    if (request && (request->flags & REQ_CORRUPT))
        FcSrvDisconnect();
    RequestFileId(fileId, baseId);
    // Null if the archive check already answers for the file. The flag must be set before Pump,
    // which reads it to choose the delta base.
    if ((request = FindRequest(fileId))) {
        request->flags |= REQ_CORRUPT;
        request->corruptReports = reports;
    }
    Pump(0);
    return 0;
}

void FileCliWake(bool completed) {
    CritSectScope scope(&s_lock);
    SendRequests();
    if (completed)
        CompleteTasks(0);
}

// Does not pump: waiting tasks are expanded at the next send, such as the one in FileCliWake. The
// load error goes back to the caller.
uint32_t FileCliOnDepFile(uint32_t baseId, uint32_t bytes, const void* data) {
    if (baseId != FILECLI_BASE_DEPENDENCIES)
        ASSERT_SWITCH(baseId);
    CritSectScope scope(&s_lock);
    // A table that arrives again replaces the one held.
    FcDepFree();
    uint32_t error = FcDepLoad(bytes, data);
    if (!error) {
        FcArchiveMarkStale();
        s_flags |= FILECLI_FLAG_DEP_READY;
    }
    return error;
}

// Takes no lock, because DepLoadProc calls it with s_lock held. On an error it removes the table
// under both ids, waits up to SAVE_WAIT_MS for the archive to be saved and then ends in FATAL.
void FileCliCheckDepFile(uint32_t fileId, uint32_t baseId, uint32_t error) {
    if (!error)
        return;
    CIoObject* archive = s_archive;
    if (archive) {
        ArchiveFileDelete(archive, fileId);
        ArchiveFileDelete(archive, baseId);
        ArchiveAutoFlush(archive, true);
        // The next start must find the table gone and fetch it again.
        if (!ArchiveWaitSaved(archive, SAVE_WAIT_MS))
            LogMsg(LOG_ERROR, "FileCli: archive not saved");
    }
    char text[64];
    StrPrintfA(text, sizeof(text), "File %#x:%#x corrupt (%u)", fileId, baseId, error);
    FATAL(text);
}

// The argument is unused; the context being destroyed must be the current one. Its tasks go
// without a completion, and files already asked for stay on the sent list.
void FileCliContextDestroy(void*) {
    PropContext* context = GetContextSafe();
    CritSectScope scope(&s_lock);
    FileCliTask* next;
    for (FileCliTask* task = s_tasks.Head(); task; task = next) {
        next = s_tasks.Next(task);
        if (task->propContext == context)
            TaskDestroy(task);
    }
    MissingForget(context);
}

uint32_t FileCliGetFlags() {
    CritSectScope scope(&s_lock);
    return s_flags;
}

uint32_t FileCliGetInFlight() {
    CritSectScope scope(&s_lock);
    return s_inFlight;
}

// Appends in sending order, without clearing the array; a flush marker shows up as 0.
void FileCliGetSent(TArray<uint32_t>* fileIds) {
    CritSectScope scope(&s_lock);
    for (FileCliRequest* request = s_sent.Head(); request; request = s_sent.Next(request))
        fileIds->Add(request->fileId);
}

uint32_t FileCliGetTaskCount() {
    CritSectScope scope(&s_lock);
    uint32_t n = 0;
    for (FileCliTask* task = s_tasks.Head(); task; task = s_tasks.Next(task))
        ++n;
    return n;
}
