// Copying the streams one data archive lacks from another, in the source's
// disk order, keeping their stored form. Each copied file is written under a
// temporary id (its highest id with bit 31 set) and renamed once its last
// stream is in, so a copy cut short never leaves a file half new.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/exe/exearchive.h"

constexpr uint32_t ARCHIVE_COPY_TEMP_BIT = 0x80000000;
constexpr uint8_t ARCHIVE_COPY_MARK_COPY = 1;
constexpr uint8_t ARCHIVE_COPY_MARK_RELINK = 2;

// False cancels the copy.
using FArchiveCopyProgress = bool (*)(void* context, uint64_t done, uint64_t total);

// What the copy needs of the two archives.
struct ArchiveCopyOps {
    // Copies the stored bytes of (sourceId, stream) to (destId, stream) of the
    // destination; a missing or corrupt source stream copies nothing.
    void (*copyStream)(void* context, uint32_t sourceId, uint32_t destId, uint32_t stream);
    bool (*getFileIdRange)(void* context, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
    bool (*deleteFile)(void* context, uint32_t fileId);
    bool (*linkFile)(void* context, uint32_t linkFileId, uint32_t existingFileId);
    void* context;
};

// Marks the source entries to copy and to relink against the destination's
// list, then sorts the source by offset. Returns the bytes to copy. Source
// files whose ids fall in the temporary range are left out.
uint64_t ArchiveCopyMark(TArray<ArchiveListEntry>* source, TArray<ArchiveListEntry>* dest);

// Copies and relinks the marked entries in order. `*canceled` is 1 when the
// progress callback stopped the copy.
void ArchiveCopyRun(const TArray<ArchiveListEntry>& source, uint64_t total, const ArchiveCopyOps& ops,
                    FArchiveCopyProgress progress, void* progressContext, uint32_t* canceled);
