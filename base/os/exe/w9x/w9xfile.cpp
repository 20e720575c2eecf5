#include "base/os/exe/w9x/w9xfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "base/os/exe/exeerror.h"
#include "base/os/exe/w9x/w9xapi.h"
#include "base/os/exe/w9x/w9xthread.h"
#include "base/os/oslock.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "platform/window/api/platwindowapi.h"

// Windows share modes have no POSIX counterpart; an advisory whole-file lock
// taken at open stands in for them: exclusive for read-write access, shared
// for shared reading. Every open of the program goes through here, so the
// locks are honoured wherever it matters.
//
// The file's items start in queue order: the worker draws the file's next
// turn before it lets go of the work lock, and takes the file's lock in that
// turn. It waits for its turn with the work lock let go, so that a long item
// (a flush) holds up only the items of its own file, never the queueing of
// others. Reads share the lock, so reads queued one after another run side by
// side; anything else has the file to itself, after every item queued before
// it and before every item queued after it.
struct IoFile : WorkObject {
    std::shared_mutex lock;
    uint64_t nextTurn = 0;  // under the work lock
    std::mutex turnLock;
    std::condition_variable turnChanged;
    uint64_t turn = 0;  // under turnLock
    int fd = -1;
    IoFileNotifyProc proc = nullptr;
    uintptr_t param = 0;
};

namespace {

struct FileItem {
    uint32_t op;
    uint32_t notify;
    IoFileTransfer transfer;
    uint64_t offset;
};

constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

uint64_t FileTimeOf(const struct stat& st) {
    return FILETIME_UNIX_EPOCH + (uint64_t)st.st_mtim.tv_sec * 10000000ull + (uint64_t)st.st_mtim.tv_nsec / 100;
}

void FileDestroy(WorkObject* object, int freeObject) {
    IoFile* file = static_cast<IoFile*>(object);
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
    if (freeObject) {
        file->~IoFile();
        MemFree(file);
    }
}

void Release(IoFile* file) {
    uint32_t prev = file->refs.fetch_sub(1);
    ASSERT(prev);
    if (prev == 1)
        FileDestroy(file, 1);
}

// Whole transfers: the host may move fewer bytes per call than asked.
int ReadAt(int fd, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* done) {
    uint8_t* p = (uint8_t*)buffer;
    *done = 0;
    while (*done < bytes) {
        ssize_t got = pread(fd, p + *done, bytes - *done, (off_t)(offset + *done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (!got)
            break;
        *done += (uint32_t)got;
    }
    return 0;
}

int WriteAt(int fd, uint64_t offset, const void* buffer, uint32_t bytes) {
    const uint8_t* p = (const uint8_t*)buffer;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t put = pwrite(fd, p + done, bytes - done, (off_t)(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (!put)
            return ENOSPC;
        done += (uint32_t)put;
    }
    return 0;
}

// A read leaves no stale bytes: what the file does not hold is zero. A host
// error is reported with the item; its bytes are zero as well.
int DoRead(IoFile* file, uint64_t offset, void* buffer, uint32_t bytes) {
    uint32_t done = 0;
    int err = ReadAt(file->fd, offset, buffer, bytes, &done);
    if (err) {
        LogMsg(LOG_ERROR, "File read of %u bytes at %llu failed [%#x]", bytes, (unsigned long long)offset,
               (unsigned)err);
        MemZero(buffer, bytes);
        return (int)IoErrorFromErrno(err);
    }
    if (done < bytes)
        MemZero((uint8_t*)buffer + done, bytes - done);
    return 0;
}

int DoWrite(IoFile* file, uint64_t offset, const void* buffer, uint32_t bytes) {
    int err = WriteAt(file->fd, offset, buffer, bytes);
    if (err == ENOSPC || err == EDQUOT)
        W9xFileDiskFull();
    if (err) {
        LogMsg(LOG_ERROR, "File write of %u bytes at %llu failed [%#x]", bytes, (unsigned long long)offset,
               (unsigned)err);
        return (int)IoErrorFromErrno(err);
    }
    return 0;
}

int DoFlush(IoFile* file, uint64_t size) {
    if (size != IO_FILE_DONT_TRUNCATE) {
        while (ftruncate(file->fd, (off_t)size)) {
            if (errno == EINTR)
                continue;
            int err = errno;
            LogMsg(LOG_ERROR, "File truncation to %llu failed [%#x]", (unsigned long long)size, (unsigned)err);
            return (int)IoErrorFromErrno(err);
        }
    }
    if (fsync(file->fd)) {
        int err = errno;
        LogMsg(LOG_ERROR, "File flush failed [%#x]", (unsigned)err);
        return (int)IoErrorFromErrno(err);
    }
    return 0;
}

void FileRun(WorkObject* object, void* request, CritSect* workLock, uint32_t id) {
    IoFile* file = static_cast<IoFile*>(object);
    FileItem* item = (FileItem*)request;
    const bool shared = item->op == NOTIFY_FILE_READ;
    const uint64_t turn = file->nextTurn++;
    CritSectLeave(workLock);
    {
        std::unique_lock<std::mutex> wait(file->turnLock);
        file->turnChanged.wait(wait, [&] { return file->turn == turn; });
    }
    if (shared)
        file->lock.lock_shared();
    else
        file->lock.lock();
    {
        std::lock_guard<std::mutex> next(file->turnLock);
        ++file->turn;
    }
    file->turnChanged.notify_all();
    int result = 0;
    switch (item->op) {
        case NOTIFY_FILE_READ:
            result = DoRead(file, item->offset, item->transfer.data, item->transfer.bytes);
            break;
        case NOTIFY_FILE_WRITE:
            result = DoWrite(file, item->offset, item->transfer.data, item->transfer.bytes);
            break;
        case NOTIFY_FILE_FLUSH:
            result = DoFlush(file, item->offset);
            item->transfer.offsetLow = (uint32_t)result;
            item->transfer.offsetHigh = 0;
            break;
        case NOTIFY_FILE_BARRIER:
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'op'");
            break;
    }
    item->transfer.result = result;
    if (shared)
        file->lock.unlock_shared();
    else
        file->lock.unlock();
    if (item->notify) {
        item->transfer.itemId = id;
        file->proc(file, item->op, &item->transfer, &file->param);
    }
}

void FileFinish(WorkObject*, void* request) {
    MemFree(request);
}

// The item was given up at exit: its waiter hears of a failure, never of a
// success it did not have.
const char* FileAbandon(WorkObject* object, void* request, uint32_t id) {
    IoFile* file = static_cast<IoFile*>(object);
    FileItem* item = (FileItem*)request;
    constexpr int FAILED = 3;
    item->transfer.result = FAILED;
    if (item->op == NOTIFY_FILE_FLUSH) {
        item->transfer.offsetLow = FAILED;
        item->transfer.offsetHigh = 0;
    }
    if (item->notify) {
        item->transfer.itemId = id;
        file->proc(file, item->op, &item->transfer, &file->param);
    }
    switch (item->op) {
        case NOTIFY_FILE_READ: return "read";
        case NOTIFY_FILE_WRITE: return "write";
        case NOTIFY_FILE_FLUSH: return "flush";
        default: return "notification";
    }
}

const WorkObjectOps s_fileOps = {FileDestroy, FileRun, FileFinish, FileAbandon};

uint32_t Queue(IoFile* file, uint32_t op, uint32_t notify, uint64_t offset, void* data, uint32_t bytes,
               void* userObject) {
    auto* item = (FileItem*)MEMALLOC(sizeof(FileItem), MEM_FLAG_ZERO);
    item->op = op;
    item->notify = notify;
    item->offset = offset;
    item->transfer.userObject = userObject;
    item->transfer.offsetLow = (uint32_t)offset;
    item->transfer.offsetHigh = (uint32_t)(offset >> 32);
    item->transfer.data = data;
    item->transfer.bytes = bytes;
    return WorkQueueAdd(file, item);
}

// Not an errno: the name is something other than a disk file.
constexpr int NOT_A_FILE = -2;

int OpenErrorCode(int err) {
    // A directory refuses read-write access, a FIFO without a reader a
    // write-only open: both are "not a file".
    return err == NOT_A_FILE || err == EISDIR || err == ENXIO ? 2 : (int)IoErrorFromErrno(err);
}

// Opens without waiting for a FIFO's other end, refuses what is not a disk
// file, locks, and only then truncates, so that a refused open leaves the
// holder's bytes alone. -1 with *err set on failure.
int OpenLocked(const char* native, int oflags, int lockOp, int* err) {
    bool truncate = oflags & O_TRUNC;
    int fd = open(native, (oflags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) || !S_ISREG(st.st_mode)) {
        *err = fstat(fd, &st) ? errno : NOT_A_FILE;
        close(fd);
        return -1;
    }
    while (flock(fd, lockOp | LOCK_NB)) {
        if (errno == EINTR)
            continue;
        *err = errno;
        close(fd);
        return -1;
    }
    if ((truncate && ftruncate(fd, 0)) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK)) {
        *err = errno;
        close(fd);
        return -1;
    }
    *err = 0;
    return fd;
}

// Steps after the host open: only regular files, then size and time.
IoFile* Finish(int fd, IoFileNotifyProc proc, int* error, uintptr_t param, uint64_t* size, uint64_t* time) {
    struct stat st;
    if (fstat(fd, &st)) {
        *error = (int)IoErrorFromErrno(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        *error = 2;
        return nullptr;
    }
    if (size)
        *size = (uint64_t)st.st_size;
    if (time)
        *time = FileTimeOf(st);
    auto* file = new (MEMALLOC(sizeof(IoFile), 0)) IoFile;
    file->ops = &s_fileOps;
    file->refs = 1;
    file->fd = fd;
    file->proc = proc;
    file->param = param;
    return file;
}

IoFile* OpenFile(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t flags, uintptr_t param,
                 uint64_t* size, uint64_t* time) {
    ASSERTMSG((flags & (IO_OPEN_WRITE | IO_OPEN_SHARED)) != (IO_OPEN_WRITE | IO_OPEN_SHARED),
              "(flags & FLAGS) != FLAGS");
    char native[4 * MAX_PATH];
    if (!OsPathToNative(fullPath, native, sizeof(native))) {
        *error = 3;
        return nullptr;
    }
    int fd = -1;
    int err = 0;
    if (!(flags & IO_OPEN_SHARED)) {
        int oflags = O_RDWR;
        if ((flags & IO_OPEN_WRITE) && !(flags & IO_OPEN_NO_CREATE))
            oflags |= O_CREAT;
        fd = OpenLocked(native, oflags, LOCK_EX, &err);
        *error = OpenErrorCode(err);
        if (fd >= 0)
            return Finish(fd, proc, error, param, size, time);
    } else {
        *error = 5;
    }
    if (flags & IO_OPEN_WRITE)
        return nullptr;
    int keep = *error;
    fd = OpenLocked(native, O_RDONLY, LOCK_SH, &err);
    if (fd < 0) {
        *error = OpenErrorCode(err);
        return nullptr;
    }
    IoFile* file = Finish(fd, proc, error, param, size, time);
    if (file)
        *error = keep;
    return file;
}

IoFile* OpenFileEx(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t access, uint32_t creation,
                   uint32_t share, uint32_t attributes, uintptr_t param, uint64_t* size, uint64_t* time) {
    (void)attributes;
    char native[4 * MAX_PATH];
    if (!OsPathToNative(fullPath, native, sizeof(native))) {
        *error = 3;
        return nullptr;
    }
    bool write = access & IO_ACCESS_WRITE;
    int oflags = write ? ((access & IO_ACCESS_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (creation) {
        case IO_CREATE_NEW:
            oflags |= O_CREAT | O_EXCL;
            break;
        case IO_CREATE_ALWAYS:
            oflags |= O_CREAT | O_TRUNC;
            break;
        case IO_OPEN_ALWAYS:
            oflags |= O_CREAT;
            break;
        case IO_TRUNCATE_EXISTING:
            oflags |= O_TRUNC;
            break;
        default:
            break;
    }
    // Sharing nothing, or only with readers while writing, is exclusive.
    int lockOp = (!write && (share & IO_SHARE_READ)) ? LOCK_SH : LOCK_EX;
    int err = 0;
    int fd = OpenLocked(native, oflags, lockOp, &err);
    if (fd < 0) {
        *error = OpenErrorCode(err);
        return nullptr;
    }
    *error = 0;
    return Finish(fd, proc, error, param, size, time);
}

void CloseFile(IoFile* file, uint64_t size) {
    {
        std::lock_guard<std::shared_mutex> scope(file->lock);
        if (size != IO_FILE_DONT_TRUNCATE && ftruncate(file->fd, (off_t)size))
            LogMsg(LOG_ERROR, "File truncation to %llu failed [%#x]", (unsigned long long)size, (unsigned)errno);
        // The opener is done with the file: a new open must not meet its
        // share lock while a finished item still holds the object.
        flock(file->fd, LOCK_UN);
    }
    Release(file);
}

uint32_t ReadFile(IoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags, void* userObject) {
    if (flags & IO_FLAG_SYNC) {
        std::shared_lock<std::shared_mutex> scope(file->lock);
        return (uint32_t)DoRead(file, offset, buffer, bytes);
    }
    return Queue(file, NOTIFY_FILE_READ, flags & IO_FLAG_NOTIFY, offset, buffer, bytes, userObject);
}

uint32_t WriteFile(IoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                   void* userObject) {
    if (flags & IO_FLAG_SYNC) {
        std::lock_guard<std::shared_mutex> scope(file->lock);
        return (uint32_t)DoWrite(file, offset, buffer, bytes);
    }
    return Queue(file, NOTIFY_FILE_WRITE, flags & IO_FLAG_NOTIFY, offset, (void*)buffer, bytes, userObject);
}

uint32_t FlushFile(IoFile* file, uint64_t size, uint32_t notify, void* userObject) {
    return Queue(file, NOTIFY_FILE_FLUSH, notify, size, nullptr, 0, userObject);
}

uint32_t BarrierFile(IoFile* file, uint32_t notify, void* userObject) {
    return Queue(file, NOTIFY_FILE_BARRIER, notify, 0, nullptr, 0, userObject);
}

void SetFileTime(IoFile* file, uint64_t time) {
    if (time < FILETIME_UNIX_EPOCH)
        return;
    uint64_t since = time - FILETIME_UNIX_EPOCH;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)(since / 10000000ull);
    times[1].tv_nsec = (long)(since % 10000000ull) * 100;
    std::lock_guard<std::shared_mutex> scope(file->lock);
    if (futimens(file->fd, times))
        LogMsg(LOG_ERROR, "Setting a file time failed [%#x]", (unsigned)errno);
}

uint32_t One() {
    return 1;
}

}  // namespace

void W9xFileDiskFull() {
    // Said where a person sees it: the terminal always, a box where a display
    // exists.
    fputs("Error: Disk full!\n", stderr);
    fflush(stderr);
    if (const PlatWindowApi* api = OsWindowApiGet())
        api->messageBox("Error", "Disk full!");
    FileNoteAbnormalExit();
    _exit(1);
}

void W9xFileApiInit(IoApi* api) {
    api->openFile = OpenFile;
    api->openFileEx = OpenFileEx;
    api->closeFile = CloseFile;
    api->readFile = ReadFile;
    api->writeFile = WriteFile;
    api->flushFile = FlushFile;
    api->reserved14 = One;
    api->barrierFile = BarrierFile;
    api->setFileTime = SetFileTime;
}
