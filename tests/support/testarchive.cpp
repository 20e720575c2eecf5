/*
 * Implements the file layer's archive table over a map in memory, keyed by file id and stream
 * number. The open function makes the archive object, and the other callbacks that need the map
 * cast that object back to TestArchive. A successful read open or a first write takes a reference
 * on the archive and sets the opened word, and closing gives the reference back.
 */
#include "tests/support/testarchive.h"

#include <new>

#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

CIoObject* MemoryOpen(const char16_t*, uint32_t, int* error, FArchiveProgress) {
    *error = 0;
    return TestArchive::Create();
}

void Release(CIoObject* archive) {
    archive->Release();
}

// With neither read nor write asked for, this only tells whether the stream exists. Write alone,
// or read with write on a missing stream, succeeds with opened still 0; FileWrite takes the
// reference later.
bool FileOpen(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened) {
    ASSERTMSG(!*opened, "!*opened");
    const bool exists = TestArchive::Of(archive)->Find(fileId, stream) != nullptr;
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE)))
        return exists;
    if (!(flags & FILE_OPEN_READ))
        return true;
    if (!exists)
        return (flags & FILE_OPEN_WRITE) != 0;
    *opened = 1;
    archive->AddRef();
    return true;
}

void FileClose(CIoObject* archive, uint32_t, uint8_t, uint32_t* opened) {
    // Still 0 when the file was opened for writing but never written: no reference was taken, so
    // none may be released.
    if (*opened) {
        *opened = 0;
        archive->Release();
    }
}

bool FileExists(CIoObject* archive, uint32_t fileId, uint8_t stream) {
    return TestArchive::Of(archive)->Find(fileId, stream) != nullptr;
}

bool FileIsReady(CIoObject*, uint32_t, uint8_t, uint32_t) {
    return true;
}

void* FileLock(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t, uint32_t* bytes) {
    FileLayerScope lock;
    FileBuffer* buffer = TestArchive::Of(archive)->Find(fileId, stream);
    ASSERTMSG(buffer, "file");
    FileBufferPin(buffer);
    *bytes = buffer->m_totalBytes;
    return FileBufferData(buffer);
}

void FileWrite(CIoObject* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes, bool,
               uint32_t* opened) {
    FileLayerScope lock;
    FileBuffer* buffer = FileBufferCreate(bytes);
    if (bytes)
        MemCopy(FileBufferData(buffer), data, bytes);
    // A new key starts as a null slot, so only a replaced buffer is released. Each write replaces
    // the whole content rather than adding to it.
    FileBuffer*& slot = TestArchive::Of(archive)->m_streams[{fileId, stream}];
    if (slot)
        FileBufferRelease(slot);
    slot = buffer;
    if (!*opened) {
        *opened = 1;
        archive->AddRef();
    }
}

bool FileDelete(CIoObject* archive, uint32_t fileId) {
    FileLayerScope lock;
    bool found = false;
    auto& streams = TestArchive::Of(archive)->m_streams;
    for (auto it = streams.begin(); it != streams.end();) {
        if (it->first.first == fileId) {
            FileBufferRelease(it->second);
            it = streams.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

// The upper bound is one past the id: file 7 gives 7 and 8. Only stream 0 is looked up, so a file
// with just other streams reports false.
bool FileIdRange(CIoObject* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    if (!TestArchive::Of(archive)->Find(fileId, 0))
        return false;
    *lowest = fileId;
    *highest = fileId + 1;
    return true;
}

void AutoFlush(CIoObject* archive, bool autoFlush) {
    TestArchive::Of(archive)->m_autoFlush = autoFlush;
}

}  // namespace

TestArchive::~TestArchive() {
    for (auto& entry : m_streams)
        FileBufferRelease(entry.second);
}

FileBuffer* TestArchive::Find(uint32_t fileId, uint8_t stream) {
    auto it = m_streams.find({fileId, stream});
    return it == m_streams.end() ? nullptr : it->second;
}

CIoObject* TestArchive::Create() {
    return new (MEMALLOC(sizeof(TestArchive), 0)) TestArchive;
}

// A replacement open function must return a TestArchive, because the other entries cast to it
// unchecked.
FileArchiveApi TestArchiveApi(CIoObject* (*ioOpen)(const char16_t*, uint32_t, int*, FArchiveProgress)) {
    return {ioOpen ? ioOpen : MemoryOpen, Release,   FileOpen,   FileClose,   FileExists, FileIsReady,
            FileLock,                     FileWrite, FileDelete, FileIdRange, AutoFlush};
}

bool TestArchiveRead(HArchive archive, uint32_t fileId, uint8_t stream, std::vector<uint8_t>* bytes) {
    int error = 0;
    HFile file = FileOpenArchive(archive, fileId, stream, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t count = 0;
    const uint8_t* data = (const uint8_t*)FileLock(file, &count);
    // Copied out before the unlock, so the result does not depend on the locked buffer.
    bytes->assign(data, data + count);
    FileUnlock(file, data);
    HandleClose(file);
    return true;
}
