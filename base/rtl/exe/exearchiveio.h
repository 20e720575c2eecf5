// Data archives under the file layer: one I/O object per archive file with
// its ArchiveMgr, open records of its streams, reads checked against their
// CRC and unpacked on first lock, writes packed on their way in, and the copy
// of missing streams between two archives.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/exearchivecopy.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"

CIoObject* ArchiveIoOpen(const char16_t* fullPath, uint32_t flags, int* error, FArchiveProgress progress);
void ArchiveIoRelease(CIoObject* archive);

// `*opened` is non-zero while the caller holds an open record of the stream,
// and names that record: close, lock, ready and write take it back, so each
// handle keeps its own record where one name has several (a handle opened
// before a delete or a relink of the name, and one opened after).
bool ArchiveFileOpen(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened);
void ArchiveFileClose(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t* opened);
bool ArchiveFileExists(CIoObject* archive, uint32_t fileId, uint8_t stream);
bool ArchiveFileIsReady(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t opened);
// The whole content, pinned until FileBufferUnlock; size 0 when it proved
// corrupt (logged, and repaired at the next open of a writable archive).
void* ArchiveFileLock(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t opened, uint32_t* bytes);
void ArchiveFileWrite(CIoObject* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                      bool storeRaw, uint32_t* opened);
// The same for content whose compressed stream (the plain method, no old
// data) is in hand, as a download brings it: stored as that stream where
// packing pays, else as `data`, without compressing again.
void ArchiveFileWritePacked(CIoObject* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                            const void* packed, uint32_t packedBytes, uint32_t* opened);
// The same as ArchiveFileWrite for content that fills a buffer of
// FileBufferCreateFilled (`data` is its start) that no one else holds: where
// packing does not pay, the archive stores that buffer itself (it takes a
// reference; the content must not change after) instead of a copy.
void ArchiveFileWriteBuffer(CIoObject* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                            uint32_t* opened);
// Writes a stored form made already (ArchiveContentPackOnly's packed form,
// or the content itself with `extraBytes` 0) that fills the start of a buffer
// of FileBufferCreateFilled; the archive takes a reference on that buffer
// when the caller's is the only other one, else it stores a copy.
void ArchiveFileWriteStored(CIoObject* archive, uint32_t fileId, uint8_t stream, const void* stored,
                            uint32_t storedBytes, uint32_t extraBytes, uint32_t* opened);
bool ArchiveFileDelete(CIoObject* archive, uint32_t fileId);
bool ArchiveFileLink(CIoObject* archive, uint32_t linkFileId, uint32_t existingFileId);
bool ArchiveFileIdRange(CIoObject* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void ArchiveAutoFlush(CIoObject* archive, bool autoFlush);
void ArchiveListFiles(CIoObject* archive, TArray<ArchiveListEntry>* list);
// Waits until the archive's changes are saved (tables and header on the disk)
// or the time is up; false then.
bool ArchiveWaitSaved(CIoObject* archive, uint32_t timeoutMs);
// The archive's manager, for looking at its state (tests, tools); under the
// file-layer lock while the archive is in use.
const ArchiveMgr* ArchiveIoManager(CIoObject* archive);

// Copies every stream of `source` that `dest` lacks, in the order of the
// source's extents, and names each copied file by its ids once complete.
// `list` is the source's list from ArchiveListFiles; it is marked and sorted.
void ArchiveCopyFiles(CIoObject* source, CIoObject* dest, TArray<ArchiveListEntry>* list,
                      FArchiveCopyProgress progress, void* context, uint32_t* canceled);

// Bytes the transfer throttle allows while a copy runs.
constexpr uint64_t ARCHIVE_COPY_THROTTLE = 0x4000000;
