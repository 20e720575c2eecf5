/*
 * Plans and carries out the copying of streams that one archive has and another lacks.
 * ArchiveCopyMark compares the two stream lists, marks the source entries and leaves them sorted
 * by offset; ArchiveCopyRun then walks that list and depends on both the marks and the order.
 * Streams are copied under a temporary file id first, and the entry marked for relinking then
 * moves the real ids over to that temporary file. Archives are reached only through the callbacks
 * in ops.
 */
#include "base/rtl/exe/exearchivecopy.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

bool ByIdThenStream(const ArchiveListEntry& a, const ArchiveListEntry& b) {
    if (a.lowFileId != b.lowFileId)
        return a.lowFileId < b.lowFileId;
    return a.stream < b.stream;
}

// Ties fall back to id and stream, the order in which ArchiveCopyMark visits entries, so both
// agree on which of two equal offsets comes last.
bool ByOffset(const ArchiveListEntry& a, const ArchiveListEntry& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return ByIdThenStream(a, b);
}

void Sort(TArray<ArchiveListEntry>* list, bool (*less)(const ArchiveListEntry&, const ArchiveListEntry&)) {
    std::sort(list->Ptr(), list->Ptr() + list->Count(), less);
}

}  // namespace

uint64_t ArchiveCopyMark(TArray<ArchiveListEntry>* source, TArray<ArchiveListEntry>* dest) {
    // Ids with bit 31 set are the copy's own temporary names: a source file
    // named there would be deleted as its own leftover.
    uint32_t kept = 0;
    // Compacts in place: kept never exceeds i, so no unread entry is overwritten.
    for (uint32_t i = 0; i < source->Count(); ++i) {
        const ArchiveListEntry& entry = (*source)[i];
        if (entry.highFileId & ARCHIVE_COPY_TEMP_BIT) {
            LogMsg(LOG_WARNING, "Archive copy: skipping file 0x%x stream 0x%x", entry.highFileId, entry.stream);
            continue;
        }
        (*source)[kept++] = entry;
    }
    source->SetCount(kept);

    Sort(source, ByIdThenStream);
    Sort(dest, ByIdThenStream);
    uint64_t total = 0;
    uint32_t d = 0;
    bool inRun = false;
    uint32_t runHigh = 0;
    uint32_t runLast = 0;  // the run's entry with the highest offset
    for (uint32_t i = 0; i < source->Count(); ++i) {
        ArchiveListEntry& entry = (*source)[i];
        if (inRun && entry.highFileId != runHigh) {
            (*source)[runLast].mark |= ARCHIVE_COPY_MARK_RELINK;
            inRun = false;
        }
        entry.mark = ARCHIVE_COPY_MARK_COPY;
        // Both lists share one sort order, so d only moves forward and a single pass finds the
        // matches.
        while (d < dest->Count() && ByIdThenStream((*dest)[d], entry))
            ++d;
        bool present = d < dest->Count() && (*dest)[d].lowFileId == entry.lowFileId &&
                       (*dest)[d].stream == entry.stream;
        if (present)
            entry.mark = 0;
        else
            total += entry.bytes;
        if (present && (*dest)[d].highFileId > entry.highFileId) {
            // The destination names this content by more ids: leave them be.
            inRun = false;
            continue;
        }
        if (!inRun) {
            inRun = true;
            runHigh = entry.highFileId;
            runLast = i;
        } else if (entry.offset >= (*source)[runLast].offset) {
            // With stream 0 at 0x4000 and stream 1 at 0x1000, runLast stays on stream 0, which the
            // final sort by offset puts after stream 1.
            runLast = i;
        }
    }
    if (inRun)
        (*source)[runLast].mark |= ARCHIVE_COPY_MARK_RELINK;
    Sort(source, ByOffset);
    return total;
}

void ArchiveCopyRun(const TArray<ArchiveListEntry>& source, uint64_t total, const ArchiveCopyOps& ops,
                    FArchiveCopyProgress progress, void* progressContext, uint32_t* canceled) {
    *canceled = 0;
    uint64_t done = 0;
    uint64_t lastOffset = 0;
    for (const ArchiveListEntry& entry : source) {
        ASSERT(entry.offset >= lastOffset);
        lastOffset = entry.offset;
        uint32_t temp = entry.highFileId | ARCHIVE_COPY_TEMP_BIT;
        if (entry.mark & ARCHIVE_COPY_MARK_COPY) {
            ops.copyStream(ops.context, entry.highFileId, temp, entry.stream);
            done += entry.bytes;
            // Canceling leaves before the relink below, so the stream just copied stays under its
            // temporary id.
            if (progress && !progress(progressContext, done, total)) {
                *canceled = 1;
                break;
            }
        }
        if ((entry.mark & (ARCHIVE_COPY_MARK_COPY | ARCHIVE_COPY_MARK_RELINK)) !=
            (ARCHIVE_COPY_MARK_COPY | ARCHIVE_COPY_MARK_RELINK))
            continue;
        // Drop the destination's ids of this file and leftovers of earlier
        // copies, but never the content just copied.
        uint32_t lowest, highest;
        // Deletes from the highest id down, asking for the range anew each time; a failed delete
        // ends the loop, which might otherwise never finish.
        while (ops.getFileIdRange(ops.context, entry.lowFileId, &lowest, &highest)) {
            if (!ops.deleteFile(ops.context, highest))
                break;
            // For highest 0x20 the twin is 0x80000020; an id that already has the bit is its own
            // twin.
            uint32_t twin = highest | ARCHIVE_COPY_TEMP_BIT;
            if (twin != temp && twin != highest)
                ops.deleteFile(ops.context, twin);
            if (lowest == highest)
                break;
        }
        // Both links name temp as their source, so it is deleted last.
        ops.linkFile(ops.context, entry.highFileId, temp);
        ops.linkFile(ops.context, entry.lowFileId, temp);
        ops.deleteFile(ops.context, temp);
    }
}
