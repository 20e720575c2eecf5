// The engine under the file layer: one I/O object per open host file (a data
// archive or a disk file), whole contents in reference-counted buffers, and
// their transfers through the operation table's file slots, completed on the
// worker threads.
//
// One lock (FileLayerLock) guards every object here, the archive managers and
// the open-files hash. It is released only around a wait for a read and
// around a throttle sleep; the completion procedure takes it on the workers.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/os/exe/exeio.h"
#include "base/os/oslock.h"
#include "base/rtl/hash.h"

// ---------------------------------------------------------------------------
// The file-layer lock.

CritSect* FileLayerLock();

class FileLayerScope {
public:
    FileLayerScope() { CritSectEnter(FileLayerLock()); }
    ~FileLayerScope() { CritSectLeave(FileLayerLock()); }
    FileLayerScope(const FileLayerScope&) = delete;
    FileLayerScope& operator=(const FileLayerScope&) = delete;
};

// ---------------------------------------------------------------------------
// I/O objects.

constexpr uint32_t IO_KIND_DISK = 0;
constexpr uint32_t IO_KIND_ARCHIVE = 1;

class CIoObject {
public:
    THashLink m_hashLink;
    char16_t* m_name = nullptr;  // the full path
    std::atomic<uint32_t> m_refCount{1};
    IoFile* m_conn = nullptr;
    // Why read-write access was refused when the file was opened for reading
    // only; 0 otherwise.
    int m_openError = 0;
    // Flushes, barriers and queued writes outstanding; the first holds a
    // reference on the object, the last gives it back.
    uint32_t m_ioCount = 0;
    uint32_t m_kind = IO_KIND_DISK;
    uint64_t m_lastWriteTime = 0;

    CIoObject() = default;
    CIoObject(const CIoObject&) = delete;
    CIoObject& operator=(const CIoObject&) = delete;

    // Closes the connection (if still open) without truncation, leaves the
    // open-files hash and frees the name. Runs under the file-layer lock.
    virtual ~CIoObject();
    // A queued transfer that named this object as its user object completed
    // with `code` (NOTIFY_FILE_*). Under the file-layer lock.
    virtual void OnIoComplete(uint32_t code, const IoFileTransfer* transfer);

    void AddRef() { m_refCount.fetch_add(1); }
    // The release that brings the count to 0 destroys the object; it takes
    // the file-layer lock so that no open can find the object meanwhile.
    void Release();
    // Under the file-layer lock.
    void IoCountAdd();
    void IoCountRelease();

    const char16_t* HashKeyName() const { return m_name; }
};

using IoObjectCreateProc = CIoObject* (*)();

// Under the file-layer lock. Finds the object of `fullPath` (letter case
// ignored) or opens the host file and makes one with `create`; the caller
// gets one reference. A path open as the other kind fails with 5; a write
// open of an object that was opened read-only fails with its open error.
// `*created` tells whether the object is new; `*size` is the size the back
// end reported for a new object.
CIoObject* IoObjectOpen(const char16_t* fullPath, uint32_t flags, uint32_t kind, int* error,
                        IoObjectCreateProc create, bool* created, uint64_t* size);
// Under the file-layer lock: the object open under that path, or null.
CIoObject* IoObjectFind(const char16_t* fullPath);

// ---------------------------------------------------------------------------
// Content buffers: one heap block of the fields, the data and two zero bytes.

constexpr uint32_t OP_READY = 0;
constexpr uint32_t OP_READING = 1;
constexpr uint32_t OP_WRITING = 2;

struct FileBuffer {
    std::atomic<uint32_t> m_refCount;  // the record or disk file, a pending transfer, a lock
    uint32_t m_corrupt;                // the content failed a check or its read; size 0 then
    uint32_t m_crc;                    // CRC expected when the pending read completes; 0: none
    uint32_t m_extraBytes;             // trailer bytes at the end of the data
    IoFile* m_conn;                    // the file of the pending transfer
    uint32_t m_ioId;                   // the pending transfer's item id
    uint32_t m_lockCount;              // the first lock takes a reference, the last unlock gives it back
    CIoObject* m_owner;                // held until the pending transfer completes
    uint32_t m_totalBytes;
    std::atomic<uint32_t> m_op;        // changed under the lock; a waiter may watch it without
    uint32_t m_allocBytes;             // bytes the block has room for
};

// A buffer of `bytes` zero bytes (plus the two that follow), one reference.
FileBuffer* FileBufferCreate(uint32_t bytes);
// The same for a caller that fills every byte itself (a read, a copy, an
// unpacking): the bytes start undefined; the two that follow are zero.
FileBuffer* FileBufferCreateFilled(uint32_t bytes);
uint8_t* FileBufferData(FileBuffer* buffer);
FileBuffer* FileBufferFromData(const void* data);
void FileBufferAddRef(FileBuffer* buffer);
void FileBufferRelease(FileBuffer* buffer);
// Under the file-layer lock: one more lock (the first takes a reference).
void FileBufferPin(FileBuffer* buffer);
// Gives back a lock of the buffer that holds `data`.
void FileBufferUnlock(const void* data);
// Marks the content failed: size 0, no trailer, still zero-terminated.
void FileBufferSetCorrupt(FileBuffer* buffer);
// Under the file-layer lock: waits with the lock released while the buffer
// has a read pending.
void FileBufferWaitRead(FileBuffer* buffer);

// Under the file-layer lock. Starts reading `bytes` (exactly the buffer's
// size) at `offset` into an OP_READY buffer; `owner` is held until the read
// completes, and the bytes must then have the CRC `expectedCrc` (0: no check).
void FileBufferRead(FileBuffer* buffer, CIoObject* owner, IoFile* conn, uint64_t offset, uint32_t bytes,
                    uint32_t expectedCrc);
// Under the file-layer lock. Starts writing the first `bytes` of an OP_READY
// buffer without an expected CRC; `userObject` (may be null) receives
// OnIoComplete.
void FileBufferWrite(FileBuffer* buffer, CIoObject* owner, IoFile* conn, uint64_t offset, uint32_t bytes,
                     CIoObject* userObject);

// The completion procedure every connection of this layer is opened with.
void FileIoComplete(IoFile* file, uint32_t code, IoFileTransfer* transfer, uintptr_t* param);

// ---------------------------------------------------------------------------
// Transfer accounting.

// Bytes in pending reads and writes.
uint64_t FileGetTransferBytes();
// 0 turns the throttle off.
void FileSetThrottle(uint64_t bytes);
uint64_t FileGetThrottle();
// Under the file-layer lock: while the throttle is on and the pending bytes
// reach it, sleeps with the lock released (0 ms once, then 1 ms at a time).
void FileThrottleWait();

// ---------------------------------------------------------------------------
// Disk files.

// The largest disk file that is read whole; a larger one fails to open for
// reading with 3.
constexpr uint64_t DISK_FILE_MAX_BYTES = 0x7FFF0000;

// Takes the file-layer lock. Opens or shares the disk file of a full path;
// with FILE_OPEN_READ its whole content is read at once.
CIoObject* DiskFileOpen(const char16_t* fullPath, uint32_t flags, int* error);
void DiskFileRelease(CIoObject* file);
// 5 when the path is open in this process, 4 when the host refuses.
bool DiskFileDelete(const char16_t* fullPath, int* error);
// The last-write time at open (archives too).
uint64_t DiskFileGetTime(CIoObject* object);
bool DiskFileIsReady(CIoObject* file);
// Pins the content and waits for its read; unlock with FileBufferUnlock.
void* DiskFileLock(CIoObject* file, uint32_t* bytes);
// Replaces the whole content; the transfers are queued.
void DiskFileWrite(CIoObject* file, const void* data, uint32_t bytes, bool truncate);
