// The one file interface: a file is named by a disk path or by a file id of
// the data archive (written as a short path of 16-bit characters), and is
// read whole and written whole. Reads run on the worker threads from the
// open on; FileIsReady polls and FileLock waits.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"

DECLARE_HANDLE(HFile);
DECLARE_HANDLE(HArchive);

constexpr uint32_t FILE_ID_UNUSED = 0;
constexpr uint32_t FILE_ID_MAX_NAMED = 0xFE010000;

constexpr uint32_t FILE_OPEN_READ = 1;
constexpr uint32_t FILE_OPEN_WRITE = 2;
constexpr uint32_t FILE_OPEN_TRUNCATE = 4;
constexpr uint32_t FILE_OPEN_SHARED = 8;

constexpr int FILE_SUCCESS = 0;
constexpr int FILE_ERROR_NO_ARCHIVE = 1;
constexpr int FILE_ERROR_NOT_FOUND = 2;
constexpr int FILE_ERROR_FAILED = 3;
constexpr int FILE_ERROR_ACCESS_DENIED = 4;
constexpr int FILE_ERROR_SHARING = 5;
constexpr int FILE_ERROR_NOT_ARCHIVE = 6;
constexpr int FILE_ERROR_STOPPED = 7;  // the open's repair was asked to stop

constexpr uint32_t FILE_HANDLE_KEY = HandleKey("file");

using FArchiveProgress = void (*)(uint32_t done, uint32_t total);

// The id of a file-id path and its stream, or 0 for a disk path.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream);
void FileIdToName(uint32_t fileId, char16_t name[3]);
void FileIdToNameStream(uint32_t fileId, uint8_t stream, char16_t name[4]);
uint32_t FileIdFromName(const char16_t* path);

HFile FileOpen(const char16_t* path, uint32_t flags, int* error);
HFile FileOpenId(uint32_t fileId, uint32_t flags, int* error);
HFile FileOpenArchive(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags, int* error);
HArchive ArchiveOpen(const char16_t* path, uint32_t flags, int* error, FArchiveProgress progress);
// Quitting: a repair under way, or a later one, stops between pieces and its
// open fails with FILE_ERROR_STOPPED, the file left as it was. Any thread.
void ArchiveSetRepairStop(bool stop);
void ArchiveSetDefault(HArchive archive);

bool FileIsReady(HFile file);
// The whole content, valid until FileUnlock; followed by two zero bytes. An
// archive file whose content proves corrupt, and a file whose read failed,
// lock as a valid pointer with size 0.
const void* FileLock(HFile file, uint32_t* bytes);
// The content as UTF-16 text starting with 0xFEFF; narrow text is converted
// from the code page (UTF-8).
const char16_t* FileLockText(HFile file, uint32_t* bytes);
void FileUnlock(HFile file, const void* data);
// Replaces the whole content; returns before the data reaches the disk.
void FileWrite(HFile file, const void* data, uint32_t bytes);
bool FileDelete(const char16_t* path, int* error);
uint64_t FileGetTime(HFile file);
class CIoObject;
CIoObject* FileGetIoObject(const void* fileOrArchive);

bool ArchiveHasFile(HArchive archive, uint32_t fileId, uint8_t stream);
bool ArchiveHasFileName(HArchive archive, const char16_t* path);
bool ArchiveDeleteFile(HArchive archive, uint32_t fileId);
bool ArchiveGetFileIdRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void ArchiveSetAutoFlush(HArchive archive, bool autoFlush);

// Called on the fatal exit paths: no memory-leak report at exit.
void FileNoteAbnormalExit();

// The archive I/O behind file-id paths and archive handles; the archive side
// installs it (tests install their own).
struct FileArchiveApi {
    CIoObject* (*ioOpen)(const char16_t* fullPath, uint32_t flags, int* error, FArchiveProgress progress);
    void (*ioRelease)(CIoObject* archive);
    bool (*fileOpen)(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened);
    void (*fileClose)(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t* opened);
    bool (*fileExists)(CIoObject* archive, uint32_t fileId, uint8_t stream);
    // `opened` as the open or the write left it: the handle's own record.
    bool (*fileIsReady)(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t opened);
    void* (*fileLock)(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t opened, uint32_t* bytes);
    void (*fileWrite)(CIoObject* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                      bool storeRaw, uint32_t* opened);
    bool (*fileDelete)(CIoObject* archive, uint32_t fileId);
    bool (*fileIdRange)(CIoObject* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
    void (*autoFlush)(CIoObject* archive, bool autoFlush);
};
// The installed table, or the archive side's own when none is installed.
const FileArchiveApi* FileGetArchiveApi();
// Null puts the archive side's own back.
void FileSetArchiveApi(const FileArchiveApi* api);
// The archive side's own table (null until it exists).
const FileArchiveApi* ArchiveIoGetApi();
