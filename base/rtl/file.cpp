/*
 * Puts handles over two kinds of storage: files kept inside an archive and plain files on disk. A
 * path to open or delete is first tried as a packed file id; if it is one, the call goes to the
 * default archive through a table of archive functions, otherwise to the disk file layer. Content
 * calls look up the object behind the handle and branch on the storage it holds. The default
 * archive must be set before an id path or a null archive handle is used.
 */
#include "base/rtl/file.h"

#include <atomic>
#include <new>

#include "base/os/exe/exeheap.h"
#include "base/os/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/strconv.h"

namespace {

// Exactly one of m_archive and m_standalone is set. With m_archive, a nonzero m_fileId marks a
// file inside the archive, and zero marks the archive itself.
class CFileObject : public HandleObject {
public:
    CIoObject* m_archive = nullptr;
    CIoObject* m_standalone = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    uint32_t m_flags = 0;
    // Filled by the archive layer's fileOpen and handed back on ready, lock, write and close
    // calls; write and close get its address and may change it.
    uint32_t m_opened = 0;
    uint32_t m_lockCount = 0;

    ~CFileObject() override;
};

// A bare pointer that keeps nothing alive: the destructor clears it when the default archive's
// object goes.
std::atomic<CFileObject*> s_default{nullptr};
std::atomic<const FileArchiveApi*> s_archiveApi{nullptr};

void SetError(int* error, int code) {
    if (error)
        *error = code;
}

const FileArchiveApi* Api() {
    const FileArchiveApi* api = FileGetArchiveApi();
    ASSERTMSG(api, "archive I/O");
    return api;
}

CFileObject* Lookup(const void* handle) {
    auto* object = static_cast<CFileObject*>(HandleLookup(handle, FILE_HANDLE_KEY));
    ASSERT(object);
    if (object)
        ASSERT((object->m_archive != nullptr) != (object->m_standalone != nullptr));
    return object;
}

// A null archive handle is the default archive.
CFileObject* LookupArchive(const void* archive) {
    CFileObject* object = archive ? Lookup(archive) : s_default.load();
    ASSERTMSG(object, "default archive");
    if (object)
        ASSERT(object->m_archive);
    // A handle to a file inside an archive passes too and stands for its archive; a plain disk
    // file gives null.
    return object && object->m_archive ? object : nullptr;
}

CFileObject::~CFileObject() {
    ASSERTMSG(!m_lockCount, "!m_lockCount");
    CFileObject* self = this;
    if (s_default.load() == this) {
        ASSERT(PropIsDefault());
        // Clears the default only if it is still this object, so a default set in between stays.
        s_default.compare_exchange_strong(self, nullptr);
    }
    // A file inside an archive shares the archive's I/O object, so it closes just its own entry;
    // the release is left to the object with no file id.
    if (m_archive && m_fileId) {
        if (m_opened)
            Api()->fileClose(m_archive, m_fileId, m_stream, &m_opened);
    } else if (m_archive) {
        Api()->ioRelease(m_archive);
    } else if (m_standalone) {
        DiskFileRelease(m_standalone);
    }
}

HFile OpenStream(CFileObject* source, uint32_t fileId, uint8_t stream, uint32_t flags, int* error) {
    ASSERT(fileId);
    if (!source || !fileId) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    // A file may not ask for access its archive handle lacks: a write request on a read-only
    // archive leaves FILE_OPEN_WRITE in the masked value.
    ASSERTMSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
              "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    uint32_t opened = 0;
    if (!Api()->fileOpen(source->m_archive, fileId, stream, flags, &opened)) {
        SetError(error, FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    auto* object = new CFileObject;
    object->m_archive = source->m_archive;
    object->m_fileId = fileId;
    object->m_stream = stream;
    object->m_flags = flags;
    object->m_opened = opened;
    SetError(error, FILE_SUCCESS);
    return static_cast<HFile>(HandleCreate(object, "HFile", FILE_HANDLE_KEY, nullptr, nullptr));
}

const void* LockContent(CFileObject* object, uint32_t* bytes) {
    ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    // The count goes up whatever the storage layer returns; FileUnlock lowers it, and the
    // destructor asserts that it is back at zero.
    ++object->m_lockCount;
    uint32_t size = 0;
    const void* data = object->m_archive
                           ? Api()->fileLock(object->m_archive, object->m_fileId, object->m_stream, object->m_opened, &size)
                           : DiskFileLock(object->m_standalone, &size);
    if (bytes)
        *bytes = size;
    return data;
}

}  // namespace

// ---------------------------------------------------------------------------
// File-id paths.

uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream) {
    if (stream)
        *stream = 0;
    // The tests run left to right so that no unit past the terminator is read: an empty or
    // one-unit path stops here, and path[3] is read only after a nonzero path[2].
    if (!path || path[0] < 0x100 || path[1] < 0x100)
        return 0;
    if (path[2] && (path[2] < 0x100 || path[3]))
        return 0;
    if (stream && path[2])
        *stream = (uint8_t)(path[2] & 0xFF);
    // The units are digits in base 0xFF00, each offset by 0x100, and ids start at 1. Units 0x100,
    // 0x100 give 0x100 + 0xFF0000 - 0xFF00FF = 1; units 0x100, 0x101 give 0xFF01.
    return (uint32_t)path[0] + (uint32_t)path[1] * 0xFF00u - 0xFF00FFu;
}

void FileIdToName(uint32_t fileId, char16_t name[3]) {
    // Three units are enough here, since stream 0 ends the name at name[2].
    FileIdToNameStream(fileId, 0, name);
}

void FileIdToNameStream(uint32_t fileId, uint8_t stream, char16_t name[4]) {
    ASSERT(name);
    ASSERT(fileId && fileId <= FILE_ID_MAX_NAMED);
    if (!name)
        return;
    if (!fileId || fileId > FILE_ID_MAX_NAMED) {
        name[0] = 0;
        return;
    }
    // Undoes the sum in ExtractArchiveFileId: id 0xFF01 less 1 leaves remainder 0 and quotient 1,
    // so the units are 0x100 and 0x101.
    name[0] = (char16_t)((fileId - 1) % 0xFF00 + 0x100);
    name[1] = (char16_t)((fileId - 1) / 0xFF00 + 0x100);
    if (stream) {
        name[2] = (char16_t)(0x100 | stream);
        name[3] = 0;
    } else {
        name[2] = 0;
    }
}

uint32_t FileIdFromName(const char16_t* path) {
    return ExtractArchiveFileId(path, nullptr);
}

// ---------------------------------------------------------------------------
// Opening.

HFile FileOpen(const char16_t* path, uint32_t flags, int* error) {
    ASSERT(path);
    if (!path) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    uint8_t stream = 0;
    // A path of two or three units, all 0x100 or above, never reaches the disk, even when no
    // default archive is set.
    if (uint32_t fileId = ExtractArchiveFileId(path, &stream)) {
        CFileObject* archive = s_default.load();
        ASSERTMSG(archive, "default archive");
        if (!archive) {
            SetError(error, FILE_ERROR_NO_ARCHIVE);
            return nullptr;
        }
        HFile file = OpenStream(archive, fileId, stream, flags, error);
        if (!file)
            SetError(error, FILE_ERROR_NOT_FOUND);
        return file;
    }
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, MAX_PATH)) {
        SetError(error, FILE_ERROR_FAILED);
        return nullptr;
    }
    int code = 0;
    CIoObject* disk = DiskFileOpen(fullPath, flags, &code);
    if (!disk) {
        SetError(error, code ? code : FILE_ERROR_FAILED);
        return nullptr;
    }
    auto* object = new CFileObject;
    object->m_standalone = disk;
    object->m_flags = flags;
    SetError(error, FILE_SUCCESS);
    return static_cast<HFile>(HandleCreate(object, "HFile", FILE_HANDLE_KEY, nullptr, nullptr));
}

HFile FileOpenId(uint32_t fileId, uint32_t flags, int* error) {
    return FileOpenArchive(nullptr, fileId, 0, flags, error);
}

HFile FileOpenArchive(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags, int* error) {
    CFileObject* source = LookupArchive(archive);
    if (!source) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    return OpenStream(source, fileId, stream, flags, error);
}

HArchive ArchiveOpen(const char16_t* path, uint32_t flags, int* error, FArchiveProgress progress) {
    ASSERT(path);
    if (!path) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    ASSERTMSG(!ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, 0)");
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, MAX_PATH)) {
        SetError(error, FILE_ERROR_FAILED);
        return nullptr;
    }
    int code = 0;
    CIoObject* io = Api()->ioOpen(fullPath, flags | FILE_OPEN_READ, &code, progress);
    if (!io) {
        SetError(error, code ? code : FILE_ERROR_NOT_ARCHIVE);
        return nullptr;
    }
    auto* object = new CFileObject;
    object->m_archive = io;
    object->m_flags = flags;
    SetError(error, FILE_SUCCESS);
    return static_cast<HArchive>(HandleCreate(object, "HArchive", FILE_HANDLE_KEY, nullptr, nullptr));
}

void ArchiveSetDefault(HArchive archive) {
    ASSERT(PropIsDefault());
    CFileObject* object = Lookup(archive);
    // Only a handle to an archive itself belongs here, not one to a file in it. A failed lookup
    // stores null and so leaves no default.
    if (object)
        ASSERT(object->m_archive && !object->m_fileId);
    s_default = object;
}

// ---------------------------------------------------------------------------
// Content.

bool FileIsReady(HFile file) {
    CFileObject* object = Lookup(file);
    if (!object)
        return false;
    ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (object->m_standalone)
        return DiskFileIsReady(object->m_standalone);
    const FileArchiveApi* api = Api();
    // A file in an archive can be deleted while its handle is open, so existence is checked before
    // readiness.
    if (!api->fileExists(object->m_archive, object->m_fileId, object->m_stream)) {
        LogMsg(LOG_ERROR, "File 0x%x stream 0x%x deleted while open for reading", object->m_fileId,
               (unsigned)object->m_stream);
        ASSERTMSG(false, "file");
        return false;
    }
    return api->fileIsReady(object->m_archive, object->m_fileId, object->m_stream, object->m_opened);
}

const void* FileLock(HFile file, uint32_t* bytes) {
    CFileObject* object = Lookup(file);
    if (!object)
        return nullptr;
    return LockContent(object, bytes);
}

// Whatever the encoding, the text returned starts with the mark 0xFEFF. Content that is already
// little-endian UTF-16 of even length is returned in place; the rest is converted into a new
// buffer. Either way the caller hands the returned pointer to FileUnlock.
const char16_t* FileLockText(HFile file, uint32_t* bytes) {
    CFileObject* object = Lookup(file);
    if (!object)
        return nullptr;
    uint32_t n = 0;
    const uint8_t* data = (const uint8_t*)LockContent(object, &n);
    // Whole units only: an odd last byte of UTF-16 is dropped, so that the
    // text keeps its terminator.
    if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE && !(n & 1)) {
        if (bytes)
            *bytes = n;
        return (const char16_t*)data;
    }
    FileBuffer* text;
    uint32_t size;
    if (n >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        bool swap = data[0] == 0xFE;
        // Clearing the low bit drops an odd last byte: 7 bytes become 6.
        size = n & ~1u;
        text = FileBufferCreate(size);
        uint8_t* out = FileBufferData(text);
        for (uint32_t i = 0; i < size; i += 2) {
            out[i] = data[swap ? i + 1 : i];
            out[i + 1] = data[swap ? i : i + 1];
        }
    } else if (n > (DISK_FILE_MAX_BYTES - 2) / 2) {
        // The converted size is twice the bytes plus 2, so this limit keeps it within
        // DISK_FILE_MAX_BYTES. The caller gets a text of the mark alone, not null.
        LogMsg(LOG_ERROR, "Text of %u bytes is too large to convert", n);
        size = 2;
        text = FileBufferCreate(size);
        *(char16_t*)FileBufferData(text) = 0xFEFF;
    } else {
        // A UTF-8 byte-order mark is no text: the result has its own mark.
        const uint8_t* source = data;
        uint32_t sourceBytes = n;
        if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            source += 3;
            sourceBytes -= 3;
        }
        // The buffer is zeroed, so units the conversion does not reach (UTF-8
        // needs fewer units than bytes) are zero as well.
        size = 2 * sourceBytes + 2;
        // The size is an upper bound, reported to the caller as it is: 5 ASCII bytes give 12,
        // while one two-byte character gives 6, of which the last 2 are zero.
        text = FileBufferCreate(size);
        auto* out = (char16_t*)FileBufferData(text);
        out[0] = 0xFEFF;
        // The content is followed by two zero bytes, so it is terminated; the
        // buffer's own two trailing bytes hold the conversion's terminator
        // when the text fills it.
        Utf8Decode(out + 1, (const char*)source, sourceBytes + 1);
    }
    {
        // The pin takes over from the creation reference, so it comes first; releasing first could
        // free the text.
        FileLayerScope lock;
        FileBufferPin(text);
        FileBufferRelease(text);
    }
    // Only the raw content is let go here. m_lockCount stays raised, because the text now stands
    // for the lock until FileUnlock gets its pointer.
    FileBufferUnlock(data);
    if (bytes)
        *bytes = size;
    return (const char16_t*)FileBufferData(text);
}

void FileUnlock(HFile file, const void* data) {
    CFileObject* object = Lookup(file);
    if (!object)
        return;
    ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERT(object->m_lockCount);
    if (object->m_lockCount)
        --object->m_lockCount;
    // The pointer alone selects the buffer, so it must be the one a lock call returned: for
    // converted text, that of the conversion.
    FileBufferUnlock(data);
}

void FileWrite(HFile file, const void* data, uint32_t bytes) {
    CFileObject* object = Lookup(file);
    if (!object)
        return;
    ASSERTMSG(object->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    ASSERT(data || !bytes);
    if (object->m_archive)
        Api()->fileWrite(object->m_archive, object->m_fileId, object->m_stream, data, bytes, false,
                         &object->m_opened);
    else
        DiskFileWrite(object->m_standalone, data, bytes, (object->m_flags & FILE_OPEN_TRUNCATE) != 0);
}

bool FileDelete(const char16_t* path, int* error) {
    ASSERT(path);
    if (!path) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return false;
    }
    // The stream unit is ignored: the deletion goes by file id alone.
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        CFileObject* archive = s_default.load();
        ASSERTMSG(archive, "default archive");
        if (!archive) {
            SetError(error, FILE_ERROR_NO_ARCHIVE);
            return false;
        }
        bool deleted = Api()->fileDelete(archive->m_archive, fileId);
        SetError(error, deleted ? FILE_SUCCESS : FILE_ERROR_NOT_FOUND);
        return deleted;
    }
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, MAX_PATH)) {
        SetError(error, FILE_ERROR_FAILED);
        return false;
    }
    int code = 0;
    bool deleted = DiskFileDelete(fullPath, &code);
    SetError(error, code);
    return deleted;
}

uint64_t FileGetTime(HFile file) {
    CFileObject* object = Lookup(file);
    if (!object)
        return 0;
    // For a file inside an archive the question goes to the archive's own I/O object, so the
    // entry's id plays no part.
    return DiskFileGetTime(object->m_archive ? object->m_archive : object->m_standalone);
}

CIoObject* FileGetIoObject(const void* fileOrArchive) {
    CFileObject* object = Lookup(fileOrArchive);
    if (!object)
        return nullptr;
    return object->m_archive ? object->m_archive : object->m_standalone;
}

// ---------------------------------------------------------------------------
// Archive calls.

bool ArchiveHasFile(HArchive archive, uint32_t fileId, uint8_t stream) {
    CFileObject* object = LookupArchive(archive);
    ASSERT(fileId);
    if (!object || !fileId)
        return false;
    return Api()->fileExists(object->m_archive, fileId, stream);
}

bool ArchiveHasFileName(HArchive archive, const char16_t* path) {
    ASSERT(path);
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    if (!fileId)
        return false;
    return ArchiveHasFile(archive, fileId, stream);
}

bool ArchiveDeleteFile(HArchive archive, uint32_t fileId) {
    CFileObject* object = LookupArchive(archive);
    ASSERT(fileId);
    if (!object || !fileId)
        return false;
    return Api()->fileDelete(object->m_archive, fileId);
}

bool ArchiveGetFileIdRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    uint32_t lo = 0;
    uint32_t hi = 0;
    CFileObject* object = LookupArchive(archive);
    ASSERT(fileId);
    // The chain skips the call for a bad archive or id 0; on any failure both results are set to
    // zero, so the caller never reads leftovers.
    bool found = object && fileId && Api()->fileIdRange(object->m_archive, fileId, &lo, &hi);
    if (!found)
        lo = hi = 0;
    if (lowest)
        *lowest = lo;
    if (highest)
        *highest = hi;
    return found;
}

void ArchiveSetAutoFlush(HArchive archive, bool autoFlush) {
    CFileObject* object = LookupArchive(archive);
    if (object)
        Api()->autoFlush(object->m_archive, autoFlush);
}

void FileNoteAbnormalExit() {
    MemDisableLeakReport();
}

const FileArchiveApi* FileGetArchiveApi() {
    const FileArchiveApi* api = s_archiveApi.load();
    return api ? api : ArchiveIoGetApi();
}

void FileSetArchiveApi(const FileArchiveApi* api) {
    // Null brings back the table from ArchiveIoGetApi. Api() reads the pointer on every call, so
    // an object opened through one table would be closed through the next; switch while no archive
    // object is open.
    s_archiveApi = api;
}
