#include "base/rtl/exe/exefile.h"

#include <chrono>
#include <new>
#include <thread>

#include "base/rtl/array.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

#if defined(__SANITIZE_ADDRESS__)
#define TQ_BLOCK_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_BLOCK_POISON 1
#endif
#endif

#ifdef TQ_BLOCK_POISON
#include <sanitizer/asan_interface.h>
// Kept blocks are poisoned, so that a content used after its last release is
// reported where it happens, as a freed one is.
#define BLOCK_POISON(block, bytes) ASAN_POISON_MEMORY_REGION((block), (bytes))
#define BLOCK_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION((block), (bytes))
#else
#define BLOCK_POISON(block, bytes) ((void)(block), (void)(bytes))
#define BLOCK_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace {

CritSect s_fileLock;

// Never destroyed: a worker may still close a file while the process exits.
THashTableDeclare<CIoObject, &CIoObject::m_hashLink>& OpenFiles() {
    static auto& s_openFiles = *new THashTableDeclare<CIoObject, &CIoObject::m_hashLink>(HASH_DEFAULT_SLOTS, 1024);
    return s_openFiles;
}

uint64_t s_transferBytes;
uint64_t s_throttle;

// The header keeps the data 16-byte aligned.
constexpr size_t BUFFER_HEADER = (sizeof(FileBuffer) + 15) & ~(size_t)15;

// Blocks of content buffers of 16 KiB to 16 MiB are kept when freed, up to
// 128 MiB in all (never more than the contents held at once before), and
// handed out again: a map load reads hundreds of files of
// like sizes, and a block the heap has just given back to the host costs
// page faults again when it is taken anew.
constexpr size_t POOL_MIN_BLOCK = 16 * 1024;
constexpr size_t POOL_MAX_BYTES = 128u << 20;
// Larger blocks are rare and taken at their exact size: rounded up to a
// class, one near the largest disk file read whole would pass the heap's
// limit.
constexpr size_t POOL_MAX_BLOCK = 16u << 20;
// Size classes in eighth steps between powers of two: 2^k, 1.125 * 2^k, ...
constexpr unsigned POOL_STEPS = 8;
constexpr unsigned POOL_CLASSES = POOL_STEPS * 64;

CritSect s_poolLock;
size_t s_pooledBytes;

// The kept blocks of each class, listed outside them, so that a kept block is
// poisoned whole. Never destroyed: kept blocks stay reachable to the end.
TArray<void*>* Kept() {
    static TArray<void*>* s_kept = new TArray<void*>[POOL_CLASSES];
    return s_kept;
}

// The class of a block of at least `bytes`, and the class's block size.
unsigned PoolClass(size_t bytes, size_t* blockBytes) {
    const unsigned k = 63 - (unsigned)__builtin_clzll(bytes);
    const size_t unit = ((size_t)1 << k) / POOL_STEPS;
    const size_t step = (bytes - ((size_t)1 << k) + unit - 1) / unit;  // 0 to POOL_STEPS
    *blockBytes = ((size_t)1 << k) + step * unit;
    return POOL_STEPS * k + (unsigned)step;
}

bool Pooled(size_t bytes) {
    return bytes >= POOL_MIN_BLOCK && bytes <= POOL_MAX_BLOCK;
}

void* BlockAlloc(size_t bytes, size_t* blockBytes) {
    if (!Pooled(bytes)) {
        *blockBytes = bytes;
        return MEMALLOC(bytes, 0);
    }
    const unsigned index = PoolClass(bytes, blockBytes);
    {
        CritSectScope lock(&s_poolLock);
        if (Kept()[index].Count()) {
            void* block = Kept()[index].Pop();
            s_pooledBytes -= *blockBytes;
            BLOCK_UNPOISON(block, *blockBytes);
            return block;
        }
    }
    return MEMALLOC(*blockBytes, 0);
}

void BlockFree(void* block, size_t blockBytes) {
    if (Pooled(blockBytes)) {
        size_t classBytes;
        const unsigned index = PoolClass(blockBytes, &classBytes);
        CritSectScope lock(&s_poolLock);
        if (classBytes == blockBytes && s_pooledBytes + blockBytes <= POOL_MAX_BYTES) {
            BLOCK_POISON(block, blockBytes);
            Kept()[index].Add(block);
            s_pooledBytes += blockBytes;
            return;
        }
    }
    MemFree(block);
}

// How long a lock watches for a read about to end before it sleeps.
constexpr std::chrono::microseconds READ_SPIN_TIME{100};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

CritSect* FileLayerLock() {
    return &s_fileLock;
}

// ---------------------------------------------------------------------------
// I/O objects.

CIoObject::~CIoObject() {
    if (m_conn)
        ExeFileClose(m_conn, IO_FILE_DONT_TRUNCATE);
    m_conn = nullptr;
    if (m_hashLink.IsLinked())
        OpenFiles().Remove(this);
    MemFree(m_name);
}

void CIoObject::OnIoComplete(uint32_t, const IoFileTransfer*) {}

void CIoObject::Release() {
    FileLayerScope lock;
    uint32_t prev = m_refCount.fetch_sub(1);
    ASSERT(prev);
    if (prev == 1) {
        this->~CIoObject();
        MemFree(this);
    }
}

void CIoObject::IoCountAdd() {
    if (!m_ioCount++)
        AddRef();
}

void CIoObject::IoCountRelease() {
    ASSERT(m_ioCount);
    if (!m_ioCount)
        return;
    if (!--m_ioCount)
        Release();
}

CIoObject* IoObjectFind(const char16_t* fullPath) {
    return HashFindStrI(&OpenFiles(), fullPath);
}

CIoObject* IoObjectOpen(const char16_t* fullPath, uint32_t flags, uint32_t kind, int* error,
                        IoObjectCreateProc create, bool* created, uint64_t* size) {
    FileLayerScope lock;
    *created = false;
    if (CIoObject* found = IoObjectFind(fullPath)) {
        if (found->m_kind != kind) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && found->m_openError) {
            *error = found->m_openError;
            return nullptr;
        }
        found->AddRef();
        *error = 0;
        return found;
    }
    uint32_t backEndFlags = 0;
    if (flags & FILE_OPEN_WRITE)
        backEndFlags |= IO_OPEN_WRITE;
    if (flags & FILE_OPEN_SHARED)
        backEndFlags |= IO_OPEN_SHARED;
    int openError = 0;
    uint64_t fileSize = 0;
    uint64_t fileTime = 0;
    IoFile* conn = ExeFileOpen(fullPath, FileIoComplete, &openError, backEndFlags, 0, 0, &fileSize, &fileTime);
    if (!conn) {
        ASSERT(openError);
        *error = openError ? openError : FILE_ERROR_FAILED;
        return nullptr;
    }
    CIoObject* object = create();
    object->m_conn = conn;
    object->m_openError = openError;
    object->m_kind = kind;
    object->m_lastWriteTime = fileTime;
    unsigned chars = StrLen(fullPath) + 1;
    object->m_name = (char16_t*)MEMALLOC(chars * sizeof(char16_t), 0);
    StrCopy(object->m_name, fullPath, chars);
    OpenFiles().Add(object, StrHashI(fullPath));
    *created = true;
    *error = 0;
    if (size)
        *size = fileSize;
    return object;
}

// ---------------------------------------------------------------------------
// Content buffers.

FileBuffer* FileBufferCreateFilled(uint32_t bytes) {
    size_t blockBytes;
    auto* buffer = (FileBuffer*)BlockAlloc(BUFFER_HEADER + (size_t)bytes + 2, &blockBytes);
    new (buffer) FileBuffer{};
    buffer->m_refCount = 1;
    buffer->m_totalBytes = bytes;
    buffer->m_allocBytes = (uint32_t)(blockBytes - BUFFER_HEADER - 2);
    buffer->m_op = OP_READY;
    uint8_t* data = FileBufferData(buffer);
    data[bytes] = data[bytes + 1] = 0;
    return buffer;
}

FileBuffer* FileBufferCreate(uint32_t bytes) {
    FileBuffer* buffer = FileBufferCreateFilled(bytes);
    MemZero(FileBufferData(buffer), bytes);
    return buffer;
}

uint8_t* FileBufferData(FileBuffer* buffer) {
    return (uint8_t*)buffer + BUFFER_HEADER;
}

FileBuffer* FileBufferFromData(const void* data) {
    return (FileBuffer*)((uint8_t*)data - BUFFER_HEADER);
}

void FileBufferAddRef(FileBuffer* buffer) {
    buffer->m_refCount.fetch_add(1);
}

void FileBufferRelease(FileBuffer* buffer) {
    if (!buffer)
        return;
    uint32_t prev = buffer->m_refCount.fetch_sub(1);
    ASSERT(prev);
    if (prev == 1) {
        ASSERT(buffer->m_op == OP_READY && !buffer->m_lockCount);
        const size_t blockBytes = BUFFER_HEADER + (size_t)buffer->m_allocBytes + 2;
        buffer->~FileBuffer();
        BlockFree(buffer, blockBytes);
    }
}

void FileBufferPin(FileBuffer* buffer) {
    if (!buffer->m_lockCount++)
        FileBufferAddRef(buffer);
}

void FileBufferUnlock(const void* data) {
    ASSERT(data);
    if (!data)
        return;
    FileLayerScope lock;
    FileBuffer* buffer = FileBufferFromData(data);
    ASSERT(buffer->m_lockCount);
    if (!buffer->m_lockCount)
        return;
    if (!--buffer->m_lockCount)
        FileBufferRelease(buffer);
}

void FileBufferSetCorrupt(FileBuffer* buffer) {
    buffer->m_corrupt = 1;
    buffer->m_totalBytes = 0;
    buffer->m_extraBytes = 0;
    uint8_t* data = FileBufferData(buffer);
    data[0] = data[1] = 0;
}

void FileBufferWaitRead(FileBuffer* buffer) {
    while (buffer->m_op == OP_READING) {
        uint32_t id = buffer->m_ioId;
        CritSectLeave(FileLayerLock());
        // A read from the host's cache ends within microseconds: watching
        // for that a while spares both threads the sleep and the wake-up.
        // The watch yields, so that a worker waiting for a processor gets it.
        const auto until = std::chrono::steady_clock::now() + READ_SPIN_TIME;
        while (buffer->m_op.load(std::memory_order_acquire) == OP_READING) {
            for (unsigned spin = 0; spin < 16; ++spin)
                CpuRelax();
            if (std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::yield();
        }
        if (buffer->m_op.load(std::memory_order_acquire) == OP_READING)
            ExeWaitForItem(id, EXE_INFINITE);
        CritSectEnter(FileLayerLock());
    }
}

void FileBufferRead(FileBuffer* buffer, CIoObject* owner, IoFile* conn, uint64_t offset, uint32_t bytes,
                    uint32_t expectedCrc) {
    ASSERT(buffer->m_op == OP_READY);
    ASSERT(buffer->m_totalBytes == bytes);
    ASSERT(bytes);
    FileBufferAddRef(buffer);
    owner->AddRef();
    buffer->m_owner = owner;
    s_transferBytes += bytes;
    buffer->m_corrupt = 0;
    // In place before the transfer starts: the completion checks the bytes
    // before it takes the lock.
    buffer->m_crc = expectedCrc;
    buffer->m_conn = conn;
    buffer->m_op = OP_READING;
    // The completion waits for the file-layer lock, which is held here, so
    // the id is in place before anyone can look for it.
    buffer->m_ioId = ExeFileRead(conn, offset, FileBufferData(buffer), bytes, IO_FLAG_NOTIFY, nullptr);
    ASSERT(buffer->m_ioId);
}

void FileBufferWrite(FileBuffer* buffer, CIoObject* owner, IoFile* conn, uint64_t offset, uint32_t bytes,
                     CIoObject* userObject) {
    ASSERT(buffer->m_op == OP_READY);
    ASSERT(buffer->m_totalBytes >= bytes);
    ASSERT(!buffer->m_crc);
    ASSERT(bytes);
    FileBufferAddRef(buffer);
    owner->AddRef();
    buffer->m_owner = owner;
    s_transferBytes += bytes;
    buffer->m_conn = conn;
    buffer->m_op = OP_WRITING;
    buffer->m_ioId = ExeFileWrite(conn, offset, FileBufferData(buffer), bytes, IO_FLAG_NOTIFY, userObject);
    ASSERT(buffer->m_ioId);
}

void FileIoComplete(IoFile*, uint32_t code, IoFileTransfer* transfer, uintptr_t*) {
    // Until this completion ends, a read's buffer and its expected CRC belong
    // to the transfer alone, so the check runs outside the lock and the
    // workers check side by side.
    bool crcFailed = false;
    if (code == NOTIFY_FILE_READ && !transfer->result) {
        FileBuffer* buffer = FileBufferFromData(transfer->data);
        crcFailed = buffer->m_crc && Crc32(0, FileBufferData(buffer), buffer->m_totalBytes) != buffer->m_crc;
    }
    FileLayerScope lock;
    // Logged first: the completion may free the object.
    if (code == NOTIFY_FILE_FLUSH && transfer->result) {
        auto* object = static_cast<CIoObject*>(transfer->userObject);
        LogMsg(LOG_ERROR, "Flush of %S failed [%d]", object && object->m_name ? object->m_name : u"?",
               transfer->result);
    }
    if (transfer->userObject)
        static_cast<CIoObject*>(transfer->userObject)->OnIoComplete(code, transfer);
    if (code != NOTIFY_FILE_READ && code != NOTIFY_FILE_WRITE)
        return;
    FileBuffer* buffer = FileBufferFromData(transfer->data);
    ASSERTMSG((code != NOTIFY_FILE_READ) || (buffer->m_op == OP_READING), "(code != NOTIFY_FILE_READ) || (m_op == OP_READING)");
    ASSERTMSG((code != NOTIFY_FILE_WRITE) || (buffer->m_op == OP_WRITING),
              "(code != NOTIFY_FILE_WRITE) || (m_op == OP_WRITING)");
    buffer->m_op = OP_READY;
    buffer->m_conn = nullptr;
    buffer->m_ioId = 0;
    s_transferBytes -= transfer->bytes;
    CIoObject* owner = buffer->m_owner;
    buffer->m_owner = nullptr;
    if (code == NOTIFY_FILE_READ) {
        if (transfer->result) {
            // A read that failed has no content: the file reads as empty.
            LogMsg(LOG_ERROR, "Read of %S failed [%d]", owner && owner->m_name ? owner->m_name : u"?",
                   transfer->result);
            FileBufferSetCorrupt(buffer);
        } else if (crcFailed) {
            FileBufferSetCorrupt(buffer);
        }
        buffer->m_crc = 0;
    } else if (transfer->result) {
        LogMsg(LOG_ERROR, "Write of %S failed [%d]", owner && owner->m_name ? owner->m_name : u"?",
               transfer->result);
    }
    if (owner)
        owner->Release();
    FileBufferRelease(buffer);
}

// ---------------------------------------------------------------------------
// Transfer accounting.

uint64_t FileGetTransferBytes() {
    FileLayerScope lock;
    return s_transferBytes;
}

void FileSetThrottle(uint64_t bytes) {
    FileLayerScope lock;
    s_throttle = bytes;
}

uint64_t FileGetThrottle() {
    FileLayerScope lock;
    return s_throttle;
}

void FileThrottleWait() {
    uint32_t sleepMs = 0;
    while (s_throttle && s_transferBytes >= s_throttle) {
        CritSectLeave(FileLayerLock());
        ExeSleep(sleepMs);
        sleepMs = 1;
        CritSectEnter(FileLayerLock());
    }
}

// ---------------------------------------------------------------------------
// Disk files.

namespace {

struct WriteRequest {
    uint64_t offset;
    uint32_t bytes;
    bool flushBeforeIssue;
    FileBuffer* buffer;  // null: a truncating flush
    TLink link;
};

class CDiskFile : public CIoObject {
public:
    FileBuffer* m_buffer = nullptr;
    uint32_t m_flushCount = 0;
    TListDeclare<WriteRequest, &WriteRequest::link> m_queue;
    uint64_t m_fileSize = 0;
    uint64_t m_writtenLength = 0;
    uint32_t m_writeCount = 0;

    ~CDiskFile() override;
    void OnIoComplete(uint32_t code, const IoFileTransfer* transfer) override;
    void Request(uint64_t offset, uint32_t bytes, bool flushBeforeIssue, FileBuffer* buffer);
    void Issue(uint64_t offset, uint32_t bytes, FileBuffer* buffer);
    void PlainFlush();
};

CIoObject* CreateDiskFile() {
    return new (MEMALLOC(sizeof(CDiskFile), 0)) CDiskFile;
}

CDiskFile::~CDiskFile() {
    ASSERT(m_queue.IsEmpty());
    FileBufferRelease(m_buffer);
    m_buffer = nullptr;
    if (m_conn && m_writtenLength < m_fileSize) {
        ExeFileClose(m_conn, m_writtenLength);
        m_conn = nullptr;
    }
}

void CDiskFile::PlainFlush() {
    ++m_flushCount;
    IoCountAdd();
    ExeFileFlush(m_conn, IO_FILE_DONT_TRUNCATE, 1, this);
}

// A write request (buffer) or a truncating flush (no buffer) goes out now.
// The buffer's reference passes to the transfer.
void CDiskFile::Issue(uint64_t offset, uint32_t bytes, FileBuffer* buffer) {
    IoCountAdd();
    if (buffer) {
        m_writeCount = 1;
        if (offset + bytes > m_fileSize)
            m_fileSize = offset + bytes;
        FileBufferWrite(buffer, this, m_conn, offset, bytes, this);
        FileBufferRelease(buffer);
    } else {
        ++m_flushCount;
        m_fileSize = offset;
        ExeFileFlush(m_conn, offset, 1, this);
    }
}

// Takes over a reference on `buffer`. For a truncating flush `offset` is the
// size to truncate to.
void CDiskFile::Request(uint64_t offset, uint32_t bytes, bool flushBeforeIssue, FileBuffer* buffer) {
    ASSERTMSG(buffer || (!bytes && !flushBeforeIssue), "!truncate || (!bytes && !flushBeforeIssue)");
    if (!m_flushCount && !m_writeCount && m_queue.IsEmpty() && !flushBeforeIssue) {
        Issue(offset, bytes, buffer);
        return;
    }
    auto* request = new (MEMALLOC(sizeof(WriteRequest), MEM_FLAG_ZERO)) WriteRequest;
    request->offset = offset;
    request->bytes = bytes;
    request->flushBeforeIssue = flushBeforeIssue;
    request->buffer = buffer;
    if (m_queue.IsEmpty())
        AddRef();
    m_queue.LinkTail(request);
    if (flushBeforeIssue && !m_flushCount && !m_writeCount)
        PlainFlush();
}

void CDiskFile::OnIoComplete(uint32_t code, const IoFileTransfer*) {
    if (code == NOTIFY_FILE_FLUSH) {
        ASSERT(m_flushCount);
        --m_flushCount;
    } else if (code == NOTIFY_FILE_WRITE) {
        ASSERT(m_writeCount);
        --m_writeCount;
    }
    WriteRequest* head = m_queue.Head();
    bool issue = false;
    if (head) {
        if (code == NOTIFY_FILE_WRITE) {
            if (head->flushBeforeIssue) {
                head->flushBeforeIssue = false;
                PlainFlush();
            } else {
                issue = true;
            }
        } else if (code == NOTIFY_FILE_FLUSH) {
            issue = !m_flushCount;
        }
    }
    if (issue) {
        m_queue.Unlink(head);
        Issue(head->offset, head->bytes, head->buffer);
        head->~WriteRequest();
        MemFree(head);
        if (m_queue.IsEmpty())
            Release();
    }
    IoCountRelease();
}

}  // namespace

CIoObject* DiskFileOpen(const char16_t* fullPath, uint32_t flags, int* error) {
    FileLayerScope lock;
    FileThrottleWait();
    bool created = false;
    uint64_t size = 0;
    CIoObject* object = IoObjectOpen(fullPath, flags, IO_KIND_DISK, error, CreateDiskFile, &created, &size);
    if (!object)
        return nullptr;
    auto* file = static_cast<CDiskFile*>(object);
    if (created)
        file->m_fileSize = file->m_writtenLength = size;
    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        // A file's size is not the program's to choose: one that cannot be
        // held in memory is refused, not fatal.
        if (file->m_fileSize > DISK_FILE_MAX_BYTES) {
            LogMsg(LOG_ERROR, "File %S is too large to read (%llu bytes)", fullPath,
                   (unsigned long long)file->m_fileSize);
            file->Release();
            *error = FILE_ERROR_FAILED;
            return nullptr;
        }
        file->m_buffer = FileBufferCreateFilled((uint32_t)file->m_fileSize);
        if (file->m_fileSize)
            FileBufferRead(file->m_buffer, file, file->m_conn, 0, (uint32_t)file->m_fileSize, 0);
    }
    return file;
}

void DiskFileRelease(CIoObject* file) {
    if (file)
        file->Release();
}

bool DiskFileDelete(const char16_t* fullPath, int* error) {
    FileLayerScope lock;
    if (IoObjectFind(fullPath)) {
        *error = FILE_ERROR_SHARING;
        return false;
    }
    if (!ExeFileDelete(fullPath)) {
        *error = FILE_ERROR_ACCESS_DENIED;
        return false;
    }
    *error = 0;
    return true;
}

uint64_t DiskFileGetTime(CIoObject* object) {
    ASSERT(object);
    return object ? object->m_lastWriteTime : 0;
}

bool DiskFileIsReady(CIoObject* object) {
    FileLayerScope lock;
    auto* file = static_cast<CDiskFile*>(object);
    return !file->m_buffer || file->m_buffer->m_op != OP_READING;
}

void* DiskFileLock(CIoObject* object, uint32_t* bytes) {
    FileLayerScope lock;
    auto* file = static_cast<CDiskFile*>(object);
    for (;;) {
        FileBuffer* buffer = file->m_buffer;
        ASSERT(buffer);
        FileBufferPin(buffer);
        FileBufferWaitRead(buffer);
        if (buffer != file->m_buffer) {
            // Replaced by a write while the lock was released.
            --buffer->m_lockCount;
            if (!buffer->m_lockCount)
                FileBufferRelease(buffer);
            continue;
        }
        if (bytes)
            *bytes = buffer->m_totalBytes;
        return FileBufferData(buffer);
    }
}

void DiskFileWrite(CIoObject* object, const void* data, uint32_t bytes, bool truncate) {
    ASSERT(data || !bytes);
    FileLayerScope lock;
    FileThrottleWait();
    auto* file = static_cast<CDiskFile*>(object);
    FileBuffer* buffer = FileBufferCreateFilled(bytes);
    if (bytes)
        MemCopy(FileBufferData(buffer), data, bytes);
    FileBufferRelease(file->m_buffer);
    file->m_buffer = buffer;
    uint64_t written = file->m_writtenLength;
    if (!truncate || bytes == written) {
        if (bytes) {
            FileBufferAddRef(buffer);
            file->Request(0, bytes, false, buffer);
        }
    } else if (bytes < written) {
        if (bytes) {
            FileBufferAddRef(buffer);
            file->Request(0, bytes, false, buffer);
        }
        file->Request(bytes, 0, false, nullptr);
    } else {
        uint32_t head = (uint32_t)written;
        FileBuffer* tail = FileBufferCreateFilled(bytes - head);
        MemCopy(FileBufferData(tail), (const uint8_t*)data + head, bytes - head);
        file->Request(head, bytes - head, false, tail);
        if (head) {
            FileBufferAddRef(buffer);
            file->Request(0, head, true, buffer);
        }
    }
    file->m_writtenLength = bytes;
}
