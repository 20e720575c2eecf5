/*
 * Queues each requested file for download once, remembering its id in the context's sorted list so
 * that repeats return early.
 */
#include "char/charprefetch.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "download/download.h"

namespace {

CharPrefetchQueue s_queue = nullptr;

}  // namespace

void CharPrefetchSetQueue(CharPrefetchQueue queue) {
    s_queue = queue;
}

void CharCliFilePrefetch(uint32_t fileId) {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    TArray<uint32_t>& ids = context->requestedFileIds;
    uint32_t index = 0;
    if (ids.FindSorted(fileId, &index))
        return;
    if (ids.Count() >= CHAR_PREFETCH_MAX) {
        LogMsg(LOG_ERROR, "Char: more than %u files prefetched on this map, %u dropped", CHAR_PREFETCH_MAX, fileId);
        return;
    }
    // FindSorted left the insertion place in index: for 5 among 3 and 9 it is 1, so 9 moves up.
    ids.Add(0);
    ids.Move(index + 1, index, ids.Count() - index - 1);
    ids[index] = fileId;
    (s_queue ? s_queue : DownloadQueueFiles)(1, &fileId, DOWNLOAD_FLAG_NO_DEPENDENCIES | DOWNLOAD_FLAG_HIGH_PRIORITY);
}
