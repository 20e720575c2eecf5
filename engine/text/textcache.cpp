/*
 * Keeps string records in memory by language and index and loads them from the language's string
 * files when a request needs them. A request is attached to its string; if the record is there the
 * string waits in the ready list, otherwise its file waits in the pending list. Update advances
 * the clock, drops idle strings, polls pending files and tells the requests of ready strings.
 * Those callbacks may start new requests or run another update, so lists are changed before they
 * are called and strings count the notifications in progress. The strings per file must be set
 * before the language files.
 */
#include <utility>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// Idle strings are dropped after this long, at most this many an update.
constexpr int32_t STRING_IDLE_MS = 60000;
constexpr uint32_t STRINGS_DROPPED_MAX = 128;
// A file being loaded is polled on crossing 32-ms steps for its first
// 256 ms, then on crossing 128-ms steps.
constexpr uint32_t POLL_FAST_UNTIL_MS = 256;
constexpr uint32_t POLL_FAST_SHIFT = 5;
constexpr uint32_t POLL_SLOW_SHIFT = 7;

}  // namespace

// ---------------------------------------------------------------------------
// Strings

void TextCacheString::NotifyPending() {
    // A raised count keeps Sweep and FailPending from deleting this string while a callback runs;
    // it is a count because notifications can nest.
    ++m_notifying;
    // The count is read anew each round, so a request that a callback adds to this same string is
    // answered here too.
    while (m_pendingArray.Count()) {
        TextDecodeRequest* request = m_pendingArray.Pop();
        request->OnString(m_index, m_data);
    }
    --m_notifying;
    m_pendingArray.Destroy();
    // Comes last because such a request links the string as ready again, though it has already
    // been answered.
    ListUnlink(&m_readyLink);
}

TextCache::~TextCache() {
    // DestroyString asserts that no request is waiting, so requests must be finished or dropped
    // with DropPending before the cache goes.
    while (TextCacheString* string = m_table.Head())
        DestroyString(string);
    for (FileArray& files : m_fileArray) {
        for (uint32_t k = 0; k < files.m_count; ++k) {
            HandleCloseSafe(files.m_data[k].m_file);
            MemFree(files.m_data[k].m_name);
        }
        delete[] files.m_data;
    }
}

// The requests are forgotten without being told. A string left in the ready list does no harm:
// NotifyPending finds nothing to do and unlinks it.
void TextCache::DropPending() {
    for (TextCacheString* string = m_table.Head(); string; string = m_table.Next(string))
        string->m_pendingArray.Destroy();
}

TextCacheString* TextCache::Find(LanguageId language, uint32_t index) const {
    // The table is keyed by index alone, so the same index in two languages meets under one key
    // and the language must be compared as well.
    return m_table.Find(index, [&](const TextCacheString* string) {
        return string->m_index == index && string->m_language == language;
    });
}

// The caller must have found no such string and must call Touch next, which sets the time of last
// use.
TextCacheString* TextCache::CreateString(LanguageId language, uint32_t index) {
    auto* string = new TextCacheString;
    string->m_index = index;
    string->m_language = language;
    m_table.Add(string, index);
    return string;
}

// Used now: the most recent end of the list of all strings.
void TextCache::Touch(TextCacheString* string) {
    // Stamp and position change together, which keeps the list sorted by last use; Sweep relies on
    // that to stop early.
    string->m_lastUse = m_elapsed;
    m_table.Reorder(string, LIST_LINK_BEFORE, nullptr);
}

void TextCache::DestroyString(TextCacheString* string) {
    ASSERTMSG(!string->m_pendingArray.Count(), "!m_pendingArray.Count()");
    m_table.Remove(string);
    ListUnlink(&string->m_readyLink);
    MemFree(string->m_data);
    delete string;
}

// ---------------------------------------------------------------------------
// Files

void TextCache::SetLanguageFiles(LanguageId language, uint32_t count, const char16_t* const names[]) {
    ASSERTMSG(language < LANGUAGES, "language < LANGUAGES");
    // Tested again after the assertion, because going on would index past m_fileArray.
    if (language >= LANGUAGES)
        return;
    ASSERTMSG(!m_fileArray[language].Count(), "!m_fileArray[language].Count()");
    ASSERTMSG(m_stringsPerFile, "m_stringsPerFile");
    ASSERT(!count || names);
    FileArray& files = m_fileArray[language];
    files.m_data = count ? new TextCacheFile[count] : nullptr;
    files.m_count = count;
    for (uint32_t k = 0; k < count; ++k) {
        TextCacheFile& file = files.m_data[k];
        ASSERT(names[k]);
        file.m_name = StrDup(names[k]);
        file.m_language = language;
        // With 1000 strings per file, file 2 covers 2000 up to but not including 3000.
        file.m_first = k * m_stringsPerFile;
        file.m_end = (k + 1) * m_stringsPerFile;
    }
}

bool TextCache::HoldsIndex(LanguageId language, uint32_t index) const {
    // The order matters: the language is checked before it indexes the array, and a zero
    // m_stringsPerFile before it divides.
    return language < LANGUAGES && m_stringsPerFile && index / m_stringsPerFile < m_fileArray[language].Count();
}

// The index must be one that HoldsIndex accepts. The request is not answered inside this call,
// even when the record is already in memory.
void TextCache::RequestString(LanguageId language, uint32_t index, TextDecodeRequest* request) {
    ASSERTMSG(language < LANGUAGES, "language < arrsize(m_fileArray)");
    // Multiplied in 64 bits, so a large file count cannot wrap the limit.
    ASSERTMSG((uint64_t)index < (uint64_t)m_stringsPerFile * m_fileArray[language].Count(),
              "index < m_stringsPerFile * m_fileArray[language].Count()");
    TextCacheString* string = Find(language, index);
    if (!string)
        string = CreateString(language, index);
    Touch(string);
    string->m_pendingArray.Add(request);
    if (string->m_data) {
        m_readyList.LinkTail(string);
    } else {
        ASSERTMSG(m_stringsPerFile, "m_stringsPerFile");
        // A file that is already waiting moves to the tail and is still listed once.
        m_pendingList.LinkTail(&m_fileArray[language].m_data[index / m_stringsPerFile]);
    }
}

void TextCache::StoreString(LanguageId language, uint32_t index, const uint8_t* record) {
    // The record starts with its own size in bytes, header included, so a size equal to the header
    // means an empty text.
    uint32_t bytes = ByteLoadU16(record);
    TextCacheString* string = Find(language, index);
    if (!string) {
        // Nobody asked for an empty string: nothing to keep.
        if (bytes == STRING_HEADER_BYTES)
            return;
        string = CreateString(language, index);
    }
    Touch(string);
    // A record already held stays when its file is loaded again. A new one is copied, since the
    // file content is unlocked after the walk.
    if (!string->m_data) {
        ASSERTMSG(bytes, "data->bytes");
        string->m_data = static_cast<uint8_t*>(MEMDUP(record, bytes, 0));
    }
}

// The requests of a string its file did not deliver end with an empty text.
void TextCache::FailPending(TextCacheString* string) {
    // Moved out first, so a request that a callback makes for this string again waits for the next
    // poll instead of failing in this loop.
    TArray<TextDecodeRequest*> waiting(std::move(string->m_pendingArray));
    ++string->m_notifying;
    while (waiting.Count())
        waiting.Pop()->OnString(string->m_index, nullptr);
    --string->m_notifying;
    // A callback may have brought in the data or a new request, or an outer notification may still
    // be using the string; then it stays.
    if (!string->m_data && !string->m_pendingArray.Count() && !string->m_notifying)
        DestroyString(string);
}

void TextCache::PollFile(TextCacheFile* file, uint32_t ms) {
    uint32_t old = file->m_elapsed;
    file->m_elapsed = old + ms;
    uint32_t shift = old <= POLL_FAST_UNTIL_MS ? POLL_FAST_SHIFT : POLL_SLOW_SHIFT;
    // Polls at once when old is 0, then when a step boundary is crossed. From 40 to 56 no bit from
    // 32 up changes, so nothing happens; from 56 to 72 the boundary at 64 is crossed.
    if (old && !((old ^ file->m_elapsed) >> shift))
        return;

    uint32_t fileId = FileIdFromName(file->m_name);
    if (fileId && !file->m_downloadRequested) {
        // Set before the call and not cleared after loading, so the download is asked for once per
        // file.
        file->m_downloadRequested = true;
        ASSERTMSG(m_downloadFunc, "m_downloadFunc");
        if (m_downloadFunc)
            m_downloadFunc(fileId);
    }
    if (!file->m_file) {
        int error = 0;
        file->m_file = FileOpen(file->m_name, FILE_OPEN_READ, &error);
        // The file stays in the pending list and is tried again at a later step.
        if (!file->m_file)
            return;
    }
    if (!FileIsReady(file->m_file))
        return;

    uint32_t bytes = 0;
    const void* content = FileLock(file->m_file, &bytes);
    LanguageId language = file->m_language;
    uint32_t first = file->m_first;
    uint32_t end = file->m_end;
    // The walk returns how many records were good, counted from first. With first 2000 and 300
    // good ones, 2300 and up were not delivered.
    uint32_t valid = TextStringFileWalk(content, bytes, end - first, [&](uint32_t n, const uint8_t* record) {
        StoreString(language, first + n, record);
    });
    if (first + valid < end)
        LogMsg(LOG_ERROR, "Invalid text string file data at language %u string %u", language, first + valid);
    FileUnlock(file->m_file, content);
    HandleClose(file->m_file);
    file->m_file = nullptr;
    file->m_elapsed = 0;
    // Closed, reset and unlinked before any callback: one that requests a string of this file
    // links it again, and unlinking later would lose that request.
    m_pendingList.Unlink(file);

    // The strings the file held go to their requests; those it failed to
    // hold end theirs.
    for (uint32_t index = first; index < end; ++index) {
        // Looked up anew for each index, since a callback may have created or destroyed strings.
        TextCacheString* string = Find(language, index);
        if (!string)
            continue;
        if (index < first + valid)
            string->NotifyPending();
        else if (!string->m_data && !string->m_notifying)
            FailPending(string);
    }
}

// ---------------------------------------------------------------------------

void TextCache::Sweep() {
    for (uint32_t dropped = 0; dropped < STRINGS_DROPPED_MAX; ++dropped) {
        TextCacheString* string = m_table.Head();
        // The list is sorted by last use, so the first string that must stay ends the sweep. One
        // still waiting for its data at the head also holds back those behind it. At exactly 60000
        // ms a string stays.
        if (!string || !string->m_data || string->m_pendingArray.Count() || string->m_notifying ||
            (int32_t)(m_elapsed - string->m_lastUse) <= STRING_IDLE_MS)
            return;
        DestroyString(string);
    }
}

void TextCache::Update(uint32_t ms) {
    m_elapsed += ms;
    Sweep();
    // Requests told below may start others and poll files themselves: poll
    // the files that were pending when this update began, each once.
    if (!m_pendingList.IsEmpty()) {
        TArray<TextCacheFile*> files;
        for (TextCacheFile* file = m_pendingList.Head(); file; file = m_pendingList.Next(file))
            files.Add(file);
        for (TextCacheFile* file : files) {
            // A callback of an earlier file may have run an update that already loaded this one.
            if (file->m_pendingLink.IsLinked())
                PollFile(file, ms);
        }
    }
    // NotifyPending unlinks the string it handles, which moves the loop on; strings made ready by
    // callbacks are served in the same update.
    while (TextCacheString* string = m_readyList.Head())
        string->NotifyPending();
}

// ---------------------------------------------------------------------------

void TextSetDownloadFunc(FTextDownload func, uint32_t stringsPerFile) {
    TextCache& cache = TextContextGet()->cache;
    cache.m_downloadFunc = func;
    // File ranges are computed from this value in SetLanguageFiles, so changing it afterwards
    // would no longer match them.
    cache.m_stringsPerFile = stringsPerFile;
}

void TextSetLanguageFiles(LanguageId language, uint32_t count, const char16_t* const names[]) {
    TextContextGet()->cache.SetLanguageFiles(language, count, names);
}

void TextUpdate(uint32_t elapsedMs) {
    TextContextGet()->cache.Update(elapsedMs);
}
