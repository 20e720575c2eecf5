// The archive filler: decides whether a wanted file is present, keeps older
// versions as saved copies for delta downloads, and stores downloaded files
// (parked on disk, decompressed, checked, converted, written and linked) in
// priority order, on the timer thread and, for conversions that need it, in
// the client context.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/event/evtapi.h"
#include "net/filecli/fcdep.h"

class CIoObject;

constexpr uint32_t FC_SAVED_COPY = 0x80000000;
constexpr uint8_t FC_STREAM_PARKED = 255;
constexpr uint32_t FC_PARKED_TRAILER_BYTES = 12;
constexpr uint32_t FC_BASE_OLD_DEPENDENCIES = 4096;

// Conversion flags of a record.
constexpr uint32_t FC_CONV_UNKNOWN = 0x80000000;

// Step results.
constexpr uint32_t FC_STEP_WAIT = 0;      // nothing can be done now
constexpr uint32_t FC_STEP_DONE = 1;      // finished
constexpr uint32_t FC_STEP_BUSY = 2;      // waiting for a read, or a conversion step done
constexpr uint32_t FC_STEP_CLIENT = 3;    // needs the client context

// A download handed over while the record was in a step.
struct FcArchiveIncoming {
    bool present;
    uint32_t deltaBase;
    uint32_t crc;
    uint32_t outputBytes;
    uint32_t compressedBytes;
    uint8_t* data;
};

struct FcArchiveRec {
    uint32_t fileId;  // the key: first word; 0 for the queue markers
    TLink workLink;
    uint32_t priority;
    THashLink hashLink;
    uint32_t baseId;
    // Read by the presence check while a step may change them.
    std::atomic<uint32_t> deltaBase;
    uint32_t deltaFileOpened;
    uint32_t savedFileOpened;
    std::atomic<bool> savedDataOnDisk;
    uint32_t crc;
    uint32_t outputBytes;
    uint32_t compressedBytes;  // 0 once the data is decompressed
    uint32_t incrementalBloat;  // a stepwise conversion's state; 0: none in progress
    std::atomic<uint8_t*> data;
    // A download's compressed stream of the content alone (FcDataAlloc),
    // kept for storing the file in that packed form without compressing it
    // again.
    uint8_t* packed;
    uint32_t packedBytes;
    uint32_t convFlags;
    TArray<uint8_t> converted{256};
    // The file client gave the file up: the record goes.
    bool abandoned;
    // In a step with the lock let go; downloads wait in `incoming` meanwhile.
    bool stepping;
    FcArchiveIncoming incoming;
    // Packing ahead, under the packing lock while queued or running: a
    // download sent stored is checked and packed on a packing thread as it
    // arrives. Once done: the content's check, and its packed stored form
    // (FcDataAlloc; null when the content is stored as it is).
    TLink packLink;
    uint32_t packState;
    uint32_t packCrc;
    uint8_t* packForm;
    uint32_t packStored;
    uint32_t packExtra;
};

void FcArchiveSetClientContext();
void FcArchiveStart(CIoObject* archive);
void FcArchiveStop();
// 1 when the file is present. `*deltaBase` is the older copy the server may
// send a delta against; `*pending` is 1 when the download is held already.
uint32_t FcArchiveCheck(FcDepSort** workspace, uint32_t priority, uint32_t fileId, uint32_t baseId,
                        uint32_t* deltaBase, uint32_t* pending);
// Downloads and their decompressed content live in content buffers the
// archive can keep as the stored form without a copy; the blocks come from
// the file layer's pool, so a fill does not fault in fresh pages per file.
uint8_t* FcDataAlloc(uint32_t bytes);
uint8_t* FcDataCopy(const void* bytes, uint32_t count);
void FcDataFree(const void* data);  // null: nothing

// Takes ownership of `data` (FcDataAlloc).
void FcArchiveOnFileData(uint32_t fileId, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes,
                         uint32_t compressedBytes, uint8_t* data);
void FcArchiveSetThreshold(uint32_t threshold, bool incremental);
void FcArchiveLowerAll();
void FcArchiveMarkStale();

// The pieces tests and fuzzers drive directly. A record whose file was
// given up answers FC_STEP_DONE.
uint32_t FcArchiveStep(FcArchiveRec* rec, bool incremental, bool final);
void FcArchiveQuitProc(const EventInfo* info, const void* payload);
int32_t FcArchiveTimerProc(void* param);
// Records in the work hash, and one by file id (under no lock: tests only).
uint32_t FcArchiveRecordCount();
FcArchiveRec* FcArchiveFind(uint32_t fileId);
// The queue a file's record waits in: 0 the client context's, 1 the
// background's, -1 none.
int FcArchiveQueueOf(uint32_t fileId);
// A record as the presence check would make it, without the check (fuzzers).
FcArchiveRec* FcArchiveAddRecord(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t deltaBase);
void FcArchiveDestroyRecord(FcArchiveRec* rec);
// Downloads the packing threads have checked and packed so far (tests).
uint32_t FcArchivePackedAhead();
CIoObject* FcArchiveGetArchive();
