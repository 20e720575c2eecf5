#include "base/rtl/exe/exearchiveio.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/compress/cmpapi.h"
#include "base/os/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

class CArchiveIo;

struct OpenRecord {
    uint32_t uniqueStreamId;
    std::atomic<uint32_t> m_refCount{0};
    uint32_t m_set = 0;
    CArchiveIo* archive = nullptr;
    uint32_t fileId = 0;
    uint8_t stream = 0;
    FileBuffer* buffer = nullptr;
    THashLink link;
    // What a handle's "opened" holds while the handle holds this record: after
    // a delete or a relink one name can have several records.
    uint32_t m_handleId = 0;
    THashLink handleLink;
};

// A write since the last good flush, kept to be written again should a flush
// fail: after a write-back error the system forgets what it did not write.
struct HeldWrite {
    FileBuffer* buffer;
    uint64_t offset;
    uint32_t bytes;
    uint32_t ioId;
    uint64_t order;  // issue order among writes and flushes
    uint32_t done;
    uint32_t failed;
};

// A flush or barrier in flight. The workers may complete them in another
// order; the manager hears of them in the order they were issued, each flush
// once every write before it completed.
struct PendingSync {
    uint32_t ioId;
    uint32_t code;
    uint64_t order;
    uint32_t arrived;
    uint32_t failed;
    uint32_t forManager;
};

// Held writes past this many bytes get a flush of their own.
constexpr uint64_t HELD_FLUSH_BYTES = 0x1000000;

class CArchiveIo : public CIoObject {
public:
    OpenRecord* m_activeFile = nullptr;
    ArchiveMgr* m_archiveMgr = nullptr;
    uint32_t m_writable = 0;
    uint32_t m_modified = 0;
    THashTableDeclare<OpenRecord, &OpenRecord::link> m_hashTable{8, 1024};
    THashTableDeclare<OpenRecord, &OpenRecord::handleLink> m_handles{8, 1024};
    uint32_t m_lastHandleId = 0;
    TArray<HeldWrite> m_held;
    TArray<PendingSync> m_syncs;
    uint64_t m_order = 0;
    uint64_t m_lossOrder = 0;  // the last write issued again after a loss
    uint64_t m_heldBytes = 0;

    ~CArchiveIo() override;
    void OnIoComplete(uint32_t code, const IoFileTransfer* transfer) override;
    // Takes over a reference on `buffer`.
    void IssueWrite(FileBuffer* buffer, uint64_t offset, uint32_t bytes);
    void IssueSync(uint32_t code, bool forManager);
    void Deliver();
    void WriteAgain(uint64_t before);
    void ReleaseHeld(uint64_t before);
};

CArchiveIo* AsArchive(CIoObject* object) {
    ASSERT(object && object->m_kind == IO_KIND_ARCHIVE);
    return static_cast<CArchiveIo*>(object);
}

CIoObject* CreateArchive() {
    return new (MEMALLOC(sizeof(CArchiveIo), 0)) CArchiveIo;
}

CArchiveIo::~CArchiveIo() {
    if (m_hashTable.Head()) {
        char text[4096];
        size_t used = 0;
        text[0] = 0;
        for (OpenRecord* record = m_hashTable.Head(); record && used + 32 < sizeof(text);
             record = m_hashTable.Next(record))
            used += (size_t)snprintf(text + used, sizeof(text) - used, "File 0x%x:0x%x\n", record->fileId,
                                     record->stream);
        ErrDumpAddSection("Open files", text);
        ASSERTMSG(!m_hashTable.Head(), "!m_hashTable.Head()");
    }
    ReleaseHeld(UINT64_MAX);
    uint64_t end = 0;
    ArchiveMgrDestroy(m_archiveMgr, &end);
    m_archiveMgr = nullptr;
    if (m_modified && m_conn) {
        ExeFileClose(m_conn, end);
        m_conn = nullptr;
    }
}

void CArchiveIo::OnIoComplete(uint32_t code, const IoFileTransfer* transfer) {
    if (code == NOTIFY_FILE_WRITE) {
        for (HeldWrite& held : m_held) {
            if (held.ioId == transfer->itemId && !held.done) {
                held.done = 1;
                held.failed = transfer->result != 0;
                break;
            }
        }
        Deliver();
        return;
    }
    if (code != NOTIFY_FILE_FLUSH && code != NOTIFY_FILE_BARRIER)
        return;
    for (PendingSync& sync : m_syncs) {
        if (sync.ioId == transfer->itemId && !sync.arrived) {
            sync.arrived = 1;
            sync.failed = code == NOTIFY_FILE_FLUSH && transfer->result != 0;
            break;
        }
    }
    Deliver();
    // Last: it may free the object.
    IoCountRelease();
}

void CArchiveIo::IssueWrite(FileBuffer* buffer, uint64_t offset, uint32_t bytes) {
    FileBufferWrite(buffer, this, m_conn, offset, bytes, this);
    m_held.Add({buffer, offset, bytes, buffer->m_ioId, ++m_order, 0, 0});
    m_heldBytes += bytes;
    if (m_heldBytes >= HELD_FLUSH_BYTES) {
        bool flushQueued = false;
        for (const PendingSync& sync : m_syncs)
            flushQueued |= sync.code == NOTIFY_FILE_FLUSH && !sync.forManager;
        if (!flushQueued)
            IssueSync(NOTIFY_FILE_FLUSH, false);
    }
}

void CArchiveIo::IssueSync(uint32_t code, bool forManager) {
    IoCountAdd();
    PendingSync sync = {};
    sync.code = code;
    sync.order = ++m_order;
    sync.forManager = forManager ? 1 : 0;
    sync.ioId = code == NOTIFY_FILE_FLUSH ? ExeFileFlush(m_conn, IO_FILE_DONT_TRUNCATE, 1, this)
                                          : ExeFileBarrier(m_conn, 1, this);
    m_syncs.Add(sync);
}

void CArchiveIo::Deliver() {
    while (m_syncs.Count() && m_syncs[0].arrived) {
        PendingSync sync = m_syncs[0];
        bool writeFailed = false;
        for (const HeldWrite& held : m_held) {
            if (held.order > sync.order)
                continue;
            if (!held.done)
                return;
            writeFailed |= held.failed != 0;
        }
        m_syncs.DeleteOrdered(0);
        bool failed = false;
        if (sync.code == NOTIFY_FILE_FLUSH) {
            if (sync.failed || writeFailed) {
                LogMsg(LOG_ERROR, "Archive: writes lost before a flush; writing them again");
                WriteAgain(sync.order);
                failed = true;
            } else {
                ReleaseHeld(sync.order);
                // It cannot vouch for what was written again after it.
                failed = sync.order < m_lossOrder;
            }
            if (!sync.forManager)
                continue;
        }
        if (m_archiveMgr)
            ArchiveMgrOnIoComplete(m_archiveMgr, sync.code, failed);
    }
}

// Everything held from before `before` goes out again from memory, so that
// the next flush covers it before any header names it.
void CArchiveIo::WriteAgain(uint64_t before) {
    for (HeldWrite& held : m_held) {
        if (held.order > before)
            continue;
        // A copy: the old buffer may still be finishing its transfer.
        FileBuffer* copy = FileBufferCreate(held.bytes);
        memcpy(FileBufferData(copy), FileBufferData(held.buffer), held.bytes);
        FileBufferRelease(held.buffer);
        held.buffer = copy;
        FileBufferWrite(copy, this, m_conn, held.offset, held.bytes, this);
        held.ioId = copy->m_ioId;
        held.order = ++m_order;
        held.done = 0;
        held.failed = 0;
        m_lossOrder = held.order;
    }
}

void CArchiveIo::ReleaseHeld(uint64_t before) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_held.Count(); ++i) {
        HeldWrite held = m_held[i];
        if (held.order < before) {
            m_heldBytes -= held.bytes;
            FileBufferRelease(held.buffer);
        } else {
            m_held[kept++] = held;
        }
    }
    m_held.SetCount(kept);
}

// The manager's callbacks, all under the file-layer lock.
void IoFlush(void* context) {
    static_cast<CArchiveIo*>(context)->IssueSync(NOTIFY_FILE_FLUSH, true);
}

void IoBarrier(void* context) {
    static_cast<CArchiveIo*>(context)->IssueSync(NOTIFY_FILE_BARRIER, true);
}

void IoReadActive(void* context, uint64_t offset, void* data, uint32_t bytes) {
    CArchiveIo* archive = static_cast<CArchiveIo*>(context);
    ASSERT(archive->m_activeFile);
    FileBuffer* buffer = archive->m_activeFile->buffer;
    ASSERT(data == FileBufferData(buffer));
    const ArchiveMgr* mgr = archive->m_archiveMgr;
    const uint32_t id = archive->m_activeFile->uniqueStreamId;
    ASSERT(id < mgr->m_entryArray.Count());
    FileBufferRead(buffer, archive, archive->m_conn, offset, bytes, mgr->m_entryArray[id].crc);
}

bool IoReadRaw(void* context, uint64_t offset, void* data, uint32_t bytes) {
    CArchiveIo* archive = static_cast<CArchiveIo*>(context);
    return ExeFileRead(archive->m_conn, offset, data, bytes, IO_FLAG_SYNC, nullptr) == 0;
}

void IoWrite(void* context, uint64_t offset, const void* data, uint32_t bytes) {
    CArchiveIo* archive = static_cast<CArchiveIo*>(context);
    if (!bytes)
        return;
    FileBuffer* buffer;
    if (archive->m_activeFile && data == FileBufferData(archive->m_activeFile->buffer)) {
        buffer = archive->m_activeFile->buffer;
        FileBufferAddRef(buffer);
    } else {
        buffer = FileBufferCreate(bytes);
        memcpy(FileBufferData(buffer), data, bytes);
    }
    archive->IssueWrite(buffer, offset, bytes);
}

bool IoWriteRaw(void* context, uint64_t offset, const void* data, uint32_t bytes) {
    CArchiveIo* archive = static_cast<CArchiveIo*>(context);
    if (ExeFileWrite(archive->m_conn, offset, data, bytes, IO_FLAG_SYNC, nullptr) != 0)
        return false;
    // Held like the queued writes until a flush covers it.
    FileBuffer* copy = FileBufferCreate(bytes);
    memcpy(FileBufferData(copy), data, bytes);
    archive->m_held.Add({copy, offset, bytes, 0, ++archive->m_order, 1, 0});
    archive->m_heldBytes += bytes;
    return true;
}

// Any record on the entry.
OpenRecord* FindRecordOnEntry(CArchiveIo* archive, uint32_t uniqueStreamId) {
    if (!uniqueStreamId)
        return nullptr;
    return archive->m_hashTable.Find(HashKey32(uniqueStreamId), [uniqueStreamId](const OpenRecord* record) {
        return record->uniqueStreamId == uniqueStreamId;
    });
}

// The record of this file's stream on the entry: linked files share an entry,
// but each handle works on the record that it took.
OpenRecord* FindRecord(CArchiveIo* archive, uint32_t uniqueStreamId, uint32_t fileId, uint8_t stream) {
    if (!uniqueStreamId)
        return nullptr;
    return archive->m_hashTable.Find(HashKey32(uniqueStreamId), [=](const OpenRecord* record) {
        return record->uniqueStreamId == uniqueStreamId && record->fileId == fileId && record->stream == stream;
    });
}

OpenRecord* RecordOfHandleId(CArchiveIo* archive, uint32_t handleId) {
    return archive->m_handles.Find(HashKey32(handleId),
                                   [handleId](const OpenRecord* record) { return record->m_handleId == handleId; });
}

// The record that a handle holds: `opened` as the open or the write left it.
OpenRecord* HeldRecord(CArchiveIo* archive, uint32_t opened, uint32_t fileId, uint8_t stream) {
    OpenRecord* record = opened ? RecordOfHandleId(archive, opened) : nullptr;
    // A handle names the file of the record it holds.
    ASSERTMSG(!record || (record->fileId == fileId && record->stream == stream), "file");
    return record && record->fileId == fileId && record->stream == stream ? record : nullptr;
}

// The record that a new handle on the stream shares: the one on the stream's
// current entry.
OpenRecord* CurrentRecord(CArchiveIo* archive, uint32_t fileId, uint8_t stream) {
    uint32_t id;
    if (!ArchiveMgrFindStream(archive->m_archiveMgr, fileId, stream, &id))
        return nullptr;
    return FindRecord(archive, id, fileId, stream);
}

OpenRecord* CreateRecord(CArchiveIo* archive, uint32_t fileId, uint8_t stream) {
    OpenRecord* record = new (MEMALLOC(sizeof(OpenRecord), 0)) OpenRecord;
    record->archive = archive;
    record->fileId = fileId;
    record->stream = stream;
    // Never 0, and none that a live record holds.
    do
        record->m_handleId = ++archive->m_lastHandleId;
    while (!record->m_handleId || RecordOfHandleId(archive, record->m_handleId));
    archive->m_handles.Add(record, HashKey32(record->m_handleId));
    archive->AddRef();
    return record;
}

void RecordAddRef(OpenRecord* record) {
    record->m_refCount.fetch_add(1);
}

// Under the file-layer lock.
void RecordRelease(OpenRecord* record) {
    uint32_t prev = record->m_refCount.fetch_sub(1);
    ASSERT(prev);
    if (prev != 1)
        return;
    CArchiveIo* archive = record->archive;
    if (record->link.IsLinked())
        archive->m_hashTable.Remove(record);
    archive->m_handles.Remove(record);
    FileBufferRelease(record->buffer);
    record->~OpenRecord();
    MemFree(record);
    archive->Release();
}

// Pins the record's buffer once its read is done; null when another thread
// replaced the buffer meanwhile (the caller starts again).
FileBuffer* PinLoaded(OpenRecord* record) {
    FileBuffer* buffer = record->buffer;
    FileBufferPin(buffer);
    FileBufferWaitRead(buffer);
    if (record->buffer == buffer)
        return buffer;
    FileBufferUnlock(FileBufferData(buffer));
    return nullptr;
}

// Records whose table entry went with a delete or a relink stay with their
// openers but are found by no unique id any more: the entry may be given to
// another file next.
void DetachFreedRecords(CArchiveIo* archive) {
    const ArchiveMgr* mgr = archive->m_archiveMgr;
    for (OpenRecord* record = archive->m_hashTable.Head(); record;) {
        OpenRecord* next = archive->m_hashTable.Next(record);
        uint32_t id = record->uniqueStreamId;
        if (id && (id >= mgr->m_entryArray.Count() || !mgr->m_entryArray[id].IsUsed())) {
            archive->m_hashTable.Remove(record);
            record->uniqueStreamId = 0;
            archive->m_hashTable.Add(record, HashKey32(0));
        }
        record = next;
    }
}

void* LockCorrupt(CArchiveIo* archive, OpenRecord* record, FileBuffer* buffer, uint32_t* bytes) {
    LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", record->fileId, record->stream);
    FileBufferSetCorrupt(buffer);
    if (archive->m_writable)
        ArchiveMgrMarkCorrupt(archive->m_archiveMgr);
    *bytes = 0;
    return FileBufferData(buffer);
}

}  // namespace

CIoObject* ArchiveIoOpen(const char16_t* fullPath, uint32_t flags, int* error, FArchiveProgress progress) {
    FileLayerScope lock;
    bool created = false;
    uint64_t size = 0;
    CIoObject* object =
        IoObjectOpen(fullPath, flags | FILE_OPEN_READ, IO_KIND_ARCHIVE, error, CreateArchive, &created, &size);
    if (!object || !created)
        return object;
    CArchiveIo* archive = static_cast<CArchiveIo*>(object);
    // A file the host would open only for reading cannot take the saves.
    archive->m_writable = (flags & FILE_OPEN_WRITE) && !archive->m_openError ? 1 : 0;
    ArchiveMgrCallbacks io = {};
    io.context = archive;
    io.readActive = IoReadActive;
    io.readRaw = IoReadRaw;
    if (archive->m_writable) {
        io.flush = IoFlush;
        io.barrier = IoBarrier;
        io.write = IoWrite;
        io.writeRaw = IoWriteRaw;
    }
    archive->m_archiveMgr = ArchiveMgrCreate(size, archive->m_writable != 0, progress, io);
    if (!archive->m_archiveMgr) {
        archive->Release();
        *error = ArchiveMgrRepairStopped() ? FILE_ERROR_STOPPED : FILE_ERROR_NOT_ARCHIVE;
        return nullptr;
    }
    return archive;
}

void ArchiveIoRelease(CIoObject* archive) {
    if (archive)
        archive->Release();
}

bool ArchiveFileOpen(CIoObject* object, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened) {
    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    ASSERT(fileId);
    ASSERT(!*opened);
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE)))
        return ArchiveFileExists(archive, fileId, stream);
    if (!(flags & FILE_OPEN_READ))
        return true;
    FileThrottleWait();
    uint32_t id, size, extraBytes;
    if (!ArchiveMgrGetStream(archive->m_archiveMgr, fileId, stream, &id, &size, &extraBytes))
        return (flags & FILE_OPEN_WRITE) != 0;
    if (OpenRecord* record = FindRecord(archive, id, fileId, stream)) {
        RecordAddRef(record);
        archive->AddRef();
        *opened = record->m_handleId;
        return true;
    }
    OpenRecord* record = CreateRecord(archive, fileId, stream);
    record->uniqueStreamId = id;
    record->m_set = 1;
    archive->m_hashTable.Add(record, HashKey32(id));
    RecordAddRef(record);
    archive->AddRef();
    *opened = record->m_handleId;
    // The read fills every byte.
    record->buffer = FileBufferCreateFilled(size);
    record->buffer->m_extraBytes = extraBytes;
    if (size) {
        archive->m_activeFile = record;
        uint32_t crc = 0;
        // The read takes the entry's CRC with it as it starts.
        ArchiveMgrReadStream(archive->m_archiveMgr, id, FileBufferData(record->buffer), &crc);
        ASSERT(record->buffer->m_crc == crc);
        archive->m_activeFile = nullptr;
    }
    return true;
}

void ArchiveFileClose(CIoObject* object, uint32_t fileId, uint8_t stream, uint32_t* opened) {
    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    if (!*opened)
        return;
    OpenRecord* record = HeldRecord(archive, *opened, fileId, stream);
    *opened = 0;
    ASSERTMSG(record, "file");
    if (record)
        RecordRelease(record);
    archive->Release();
}

bool ArchiveFileExists(CIoObject* object, uint32_t fileId, uint8_t stream) {
    FileLayerScope lock;
    uint32_t id;
    return ArchiveMgrFindStream(AsArchive(object)->m_archiveMgr, fileId, stream, &id);
}

bool ArchiveFileIsReady(CIoObject* object, uint32_t fileId, uint8_t stream, uint32_t opened) {
    FileLayerScope lock;
    OpenRecord* record = HeldRecord(AsArchive(object), opened, fileId, stream);
    return !record || !record->buffer || record->buffer->m_op != OP_READING;
}

void* ArchiveFileLock(CIoObject* object, uint32_t fileId, uint8_t stream, uint32_t opened, uint32_t* bytes) {
    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    *bytes = 0;
    for (;;) {
        OpenRecord* record = HeldRecord(archive, opened, fileId, stream);
        ASSERTMSG(record && record->buffer, "file");
        if (!record || !record->buffer)
            return nullptr;
        FileBuffer* buffer = PinLoaded(record);
        if (!buffer)
            continue;
        if (buffer->m_corrupt)
            return LockCorrupt(archive, record, buffer, bytes);
        uint8_t* data = FileBufferData(buffer);
        if (!buffer->m_extraBytes) {
            *bytes = buffer->m_totalBytes;
            return data;
        }
        uint32_t unpacked;
        if (!ArchiveTrailerParse(data, buffer->m_totalBytes, buffer->m_extraBytes, &unpacked))
            return LockCorrupt(archive, record, buffer, bytes);
        uint32_t packed = buffer->m_totalBytes - buffer->m_extraBytes;
        if (!unpacked) {
            // Plain content from now on, ended by its two zero bytes.
            buffer->m_totalBytes = packed;
            buffer->m_extraBytes = 0;
            data[packed] = data[packed + 1] = 0;
            *bytes = packed;
            return data;
        }
        FileBuffer* content = FileBufferCreateFilled(unpacked);
        if (!CmpDecompress(FileBufferData(content), unpacked, data, packed, nullptr, 0)) {
            FileBufferRelease(content);
            return LockCorrupt(archive, record, buffer, bytes);
        }
        // The record keeps the content from now on; the stored form goes.
        FileBufferUnlock(data);
        FileBufferRelease(record->buffer);
        record->buffer = content;
        FileBufferPin(content);
        *bytes = unpacked;
        return FileBufferData(content);
    }
}

namespace {

// Writes a stored form made by the caller (`stored` bytes in `buffer`, which
// the record takes over).
void WriteStored(CIoObject* object, uint32_t fileId, uint8_t stream, FileBuffer* buffer, uint32_t stored,
                 uint32_t extraBytes, uint32_t* opened) {
    buffer->m_totalBytes = stored;
    buffer->m_extraBytes = extraBytes;
    FileBufferData(buffer)[stored] = 0;
    FileBufferData(buffer)[stored + 1] = 0;

    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    FileThrottleWait();
    archive->m_modified = 1;
    // A handle writes through the record it holds, also one whose file was
    // deleted or relinked since; a handle that holds none takes the one new
    // handles share.
    OpenRecord* record = HeldRecord(archive, *opened, fileId, stream);
    ASSERTMSG(record || !*opened, "file");
    if (!record)
        record = CurrentRecord(archive, fileId, stream);
    if (!record)
        record = CreateRecord(archive, fileId, stream);
    if (!*opened) {
        *opened = record->m_handleId;
        RecordAddRef(record);
        archive->AddRef();
    }
    FileBufferRelease(record->buffer);
    record->buffer = buffer;

    uint32_t id = 0;
    archive->m_activeFile = record;
    ArchiveMgrWriteStream(archive->m_archiveMgr, fileId, stream, &id, FileBufferData(buffer), stored, extraBytes);
    archive->m_activeFile = nullptr;
    if (!record->m_set) {
        record->uniqueStreamId = id;
        record->m_set = 1;
        archive->m_hashTable.Add(record, HashKey32(id));
    } else if (record->uniqueStreamId != id) {
        // The stream moved to another entry: the record follows it.
        archive->m_hashTable.Remove(record);
        record->uniqueStreamId = id;
        archive->m_hashTable.Add(record, HashKey32(id));
    }
    // Other handles on the stream's content (one opened after a relink, when
    // this handle's record came from before it) see the write as handles that
    // share a record do, and a new handle finds the same content on either.
    archive->m_hashTable.Find(HashKey32(id), [&](const OpenRecord* other) {
        if (other != record && other->uniqueStreamId == id && other->fileId == fileId && other->stream == stream) {
            OpenRecord* sharing = const_cast<OpenRecord*>(other);
            FileBufferAddRef(buffer);
            FileBufferRelease(sharing->buffer);
            sharing->buffer = buffer;
        }
        return false;
    });
}

bool Writable(CIoObject* object, uint32_t fileId) {
    ASSERT(fileId);
    // Set when the archive opens, never changed after.
    const bool writable = AsArchive(object)->m_writable;
    ASSERTMSG(writable, "writable");
    return writable;
}

}  // namespace

void ArchiveFileWrite(CIoObject* object, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                      bool storeRaw, uint32_t* opened) {
    if (!Writable(object, fileId))
        return;
    // Packed before the file layer is locked: its workers and readers go on
    // meanwhile.
    FileBuffer* buffer = FileBufferCreateFilled(bytes);
    uint32_t extraBytes = 0;
    uint32_t stored = ArchiveContentPack(data, bytes, storeRaw, FileBufferData(buffer), &extraBytes);
    WriteStored(object, fileId, stream, buffer, stored, extraBytes, opened);
}

void ArchiveFileWritePacked(CIoObject* object, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                            const void* packed, uint32_t packedBytes, uint32_t* opened) {
    if (!Writable(object, fileId))
        return;
    FileBuffer* buffer = FileBufferCreateFilled(bytes);
    uint32_t extraBytes = 0;
    uint32_t stored = ArchiveContentPackStream(data, bytes, packed, packedBytes, FileBufferData(buffer), &extraBytes);
    WriteStored(object, fileId, stream, buffer, stored, extraBytes, opened);
}

void ArchiveFileWriteStored(CIoObject* object, uint32_t fileId, uint8_t stream, const void* stored,
                            uint32_t storedBytes, uint32_t extraBytes, uint32_t* opened) {
    if (!Writable(object, fileId))
        return;
    FileBuffer* source = FileBufferFromData(stored);
    FileBuffer* buffer = source;
    // Shared or busy, it could change under the record: a copy is stored.
    if (source->m_refCount.load() != 1 || source->m_op != OP_READY || source->m_lockCount ||
        source->m_allocBytes < storedBytes || source->m_extraBytes) {
        buffer = FileBufferCreateFilled(storedBytes);
        memcpy(FileBufferData(buffer), stored, storedBytes);
    } else {
        FileBufferAddRef(source);
    }
    WriteStored(object, fileId, stream, buffer, storedBytes, extraBytes, opened);
}

void ArchiveFileWriteBuffer(CIoObject* object, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                            uint32_t* opened) {
    if (!Writable(object, fileId))
        return;
    FileBuffer* buffer = FileBufferCreateFilled(bytes);
    uint32_t extraBytes = 0;
    if (uint32_t stored = ArchiveContentPackOnly(data, bytes, FileBufferData(buffer), &extraBytes)) {
        WriteStored(object, fileId, stream, buffer, stored, extraBytes, opened);
        return;
    }
    FileBufferRelease(buffer);
    ArchiveFileWriteStored(object, fileId, stream, data, bytes, 0, opened);
}

bool ArchiveFileDelete(CIoObject* object, uint32_t fileId) {
    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    if (!archive->m_writable)
        return false;
    archive->m_modified = 1;
    bool deleted = ArchiveMgrDeleteFile(archive->m_archiveMgr, fileId);
    DetachFreedRecords(archive);
    return deleted;
}

bool ArchiveFileLink(CIoObject* object, uint32_t linkFileId, uint32_t existingFileId) {
    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    if (!archive->m_writable)
        return false;
    archive->m_modified = 1;
    bool linked = ArchiveMgrLinkFile(archive->m_archiveMgr, linkFileId, existingFileId);
    DetachFreedRecords(archive);
    return linked;
}

bool ArchiveFileIdRange(CIoObject* object, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    FileLayerScope lock;
    return ArchiveMgrGetFileIdRange(AsArchive(object)->m_archiveMgr, fileId, lowest, highest);
}

void ArchiveAutoFlush(CIoObject* object, bool autoFlush) {
    FileLayerScope lock;
    CArchiveIo* archive = AsArchive(object);
    if (archive->m_writable)
        ArchiveMgrSetAutoFlush(archive->m_archiveMgr, autoFlush);
}

void ArchiveListFiles(CIoObject* object, TArray<ArchiveListEntry>* list) {
    FileLayerScope lock;
    ArchiveMgrListFiles(AsArchive(object)->m_archiveMgr, list);
}

bool ArchiveWaitSaved(CIoObject* object, uint32_t timeoutMs) {
    for (uint32_t waited = 0;; ++waited) {
        {
            FileLayerScope lock;
            const ArchiveMgr* mgr = AsArchive(object)->m_archiveMgr;
            if (!mgr->m_dirty && mgr->m_writeState == ArchiveMgr::STATE_READY)
                return true;
        }
        if (waited >= timeoutMs)
            return false;
        ExeSleep(1);
    }
}

const ArchiveMgr* ArchiveIoManager(CIoObject* object) {
    return AsArchive(object)->m_archiveMgr;
}

// ---------------------------------------------------------------------------
// Copy.

namespace {

struct CopyPair {
    CArchiveIo* source;
    CArchiveIo* dest;
};

void CopyStream(void* context, uint32_t sourceId, uint32_t destId, uint32_t stream) {
    CopyPair* pair = static_cast<CopyPair*>(context);
    FileLayerScope lock;
    FileThrottleWait();
    uint32_t opened = 0;
    if (!ArchiveFileOpen(pair->source, sourceId, (uint8_t)stream, FILE_OPEN_READ, &opened) || !opened)
        return;
    OpenRecord* record = HeldRecord(pair->source, opened, sourceId, (uint8_t)stream);
    // Pinned once its read is done (a write on another thread may replace the
    // buffer meanwhile).
    FileBuffer* buffer = nullptr;
    while (record && !buffer)
        buffer = PinLoaded(record);
    if (buffer && !buffer->m_corrupt && buffer->m_totalBytes) {
        CArchiveIo* dest = pair->dest;
        uint32_t existing;
        ASSERTMSG(!ArchiveMgrFindStream(dest->m_archiveMgr, destId, stream, &existing) ||
                      !FindRecordOnEntry(dest, existing),
                  "!file");
        dest->m_modified = 1;
        uint32_t id;
        // Not the active file's buffer: the manager's write copies the bytes.
        ArchiveMgrWriteStream(dest->m_archiveMgr, destId, stream, &id, FileBufferData(buffer),
                              buffer->m_totalBytes, buffer->m_extraBytes);
    }
    if (buffer)
        FileBufferUnlock(FileBufferData(buffer));
    ArchiveFileClose(pair->source, sourceId, (uint8_t)stream, &opened);
}

}  // namespace

void ArchiveCopyFiles(CIoObject* source, CIoObject* dest, TArray<ArchiveListEntry>* list,
                      FArchiveCopyProgress progress, void* context, uint32_t* canceled) {
    CopyPair pair = {AsArchive(source), AsArchive(dest)};
    ASSERTMSG(pair.dest->m_writable, "writable");
    *canceled = 0;
    if (!pair.dest->m_writable)
        return;
    uint64_t total;
    {
        FileLayerScope lock;
        TArray<ArchiveListEntry> destList;
        ArchiveMgrListFiles(pair.dest->m_archiveMgr, &destList);
        total = ArchiveCopyMark(list, &destList);
    }
    ArchiveAutoFlush(dest, false);
    FileSetThrottle(ARCHIVE_COPY_THROTTLE);
    ArchiveCopyOps ops = {};
    ops.copyStream = CopyStream;
    ops.getFileIdRange = [](void* c, uint32_t id, uint32_t* low, uint32_t* high) {
        return ArchiveFileIdRange(static_cast<CopyPair*>(c)->dest, id, low, high);
    };
    ops.deleteFile = [](void* c, uint32_t id) { return ArchiveFileDelete(static_cast<CopyPair*>(c)->dest, id); };
    ops.linkFile = [](void* c, uint32_t link, uint32_t existing) {
        return ArchiveFileLink(static_cast<CopyPair*>(c)->dest, link, existing);
    };
    ops.context = &pair;
    ArchiveCopyRun(*list, total, ops, progress, context, canceled);
    FileSetThrottle(0);
    ArchiveAutoFlush(dest, true);
}

// ---------------------------------------------------------------------------
// The file layer's table.

namespace {

const FileArchiveApi s_api = {
    ArchiveIoOpen,    ArchiveIoRelease,  ArchiveFileOpen,   ArchiveFileClose,
    ArchiveFileExists, ArchiveFileIsReady, ArchiveFileLock, ArchiveFileWrite,
    ArchiveFileDelete, ArchiveFileIdRange, ArchiveAutoFlush,
};

}  // namespace

const FileArchiveApi* ArchiveIoGetApi() {
    return &s_api;
}
