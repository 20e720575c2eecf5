/*
 * Keeps sound files loaded so that later plays of the same path can share them. SndCacheRequest
 * finds or makes an entry, creates a sound and calls Load, which turns the file into a script, a
 * decoded master buffer or a stream and then starts the waiting sounds. Loads that must wait stay
 * in s_pending until SndCacheProcessPending completes them. An entry whose last sound leaves goes
 * to s_lru, or to s_spent when it serves no more plays, and SndCacheTrim destroys from both. The
 * lists and byte counts have no lock, so one thread must make all calls.
 */
#include <unordered_map>

#include "base/os/ossysteminfo.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndsoundint.h"

namespace {

constexpr uint32_t PATH_CHARS = 260;

class CSndCacheImp;

// Keyed by the path's hash. Several entries may share a key: colliding paths, the same path with
// another group flag, or a spent entry beside its replacement.
std::unordered_multimap<uint32_t, CSndCacheImp*> s_entries;
std::list<CSndCacheImp*> s_pending;
// Entries without sounds that can still be used again; they are destroyed only when the budget is
// reached.
std::list<CSndCacheImp*> s_lru;
// Entries that lost their data for good; each goes with its last sound.
std::list<CSndCacheImp*> s_spent;
// The sum of m_cacheBytes over all entries; every change to one is made to the other as well.
uint32_t s_cacheBytes;
uint32_t s_budget = 16777216;

ISndDevice* Device() {
    return SndGetDevice();
}

// A file's locked content, shared by the entry and the decode tasks that
// read it; it goes with the last of them (all on the game thread).
struct Content {
    // Owned by the content from here on, and closed by the last ReleaseContent.
    HFile file;
    const void* data;
    uint32_t bytes;
    uint32_t refs;
};

// Takes a uintptr_t because it also serves as the release callback of decode tasks. The data is
// unlocked while the file is still open.
void ReleaseContent(uintptr_t user) {
    auto* content = reinterpret_cast<Content*>(user);
    if (--content->refs)
        return;
    if (content->data)
        FileUnlock(content->file, content->data);
    HandleClose(content->file);
    delete content;
}

HDecodeTask TaskOver(Content* content, uint32_t flags, CSndFilter* filter) {
    HDecodeTask task =
        SndDecodeCreateTask(static_cast<const uint8_t*>(content->data), content->bytes, flags, filter);
    if (task) {
        // The task gets its own reference, given back through the release callback; when no task
        // was made the count stays as it was.
        ++content->refs;
        SndDecodeSetRelease(task, ReleaseContent, reinterpret_cast<uintptr_t>(content));
    }
    return task;
}

// Trim values are present when both are not zero.
bool HasTrims(const void* data, uint32_t bytes) {
    uint32_t lead = 0;
    uint32_t tail = 0;
    return SndAmpTrims(static_cast<const uint8_t*>(data), bytes, &lead, &tail) && (lead || tail);
}

class CSndCacheImp final : public CSndCache {
public:
    std::list<CSoundImp*> m_sounds;
    // Holds the handle only until LoadContent passes it to m_content, so the two never own it
    // together.
    HFile m_file = nullptr;
    // Zero once the file could not be opened or gave no buffer; LoadContent then returns at once
    // and MakeVoice gives null.
    int32_t m_valid = 1;
    WAVEFORMATEX m_wfx{};
    uint32_t m_flags = 0;
    DeviceBuffer m_master = nullptr;
    // This entry's share of s_cacheBytes: the size of the decoded buffer, of the script's file, or
    // of the stream buffers taken.
    uint32_t m_cacheBytes = 0;
    HSndScriptCode m_script = nullptr;
    Content* m_content = nullptr;
    uint32_t m_bufferSize = 0;
    HDecodeTask m_task = nullptr;
    CSndFilter* m_filter = nullptr;
    float m_level = 0.0f;
    std::u16string m_path;
    uint32_t m_hash = 0;
    bool m_spent = false;
    // The data cannot be played: no play decodes it again.
    bool m_damaged = false;
    TListSlot<CSndCacheImp> m_pendingLink;
    TListSlot<CSndCacheImp> m_lruLink;
    TListSlot<CSndCacheImp> m_spentLink;

    void Destroy() override;
    // Leaving the LRU list keeps SndCacheTrim from destroying an entry that is in use.
    void AddSound(CSoundImp* sound) override {
        SndListLink(m_sounds, SndSoundFace(sound)->m_entryLink, sound);
        SndListUnlink(s_lru, m_lruLink);
    }
    void RemoveSound(CSoundImp* sound) override {
        SndListUnlink(m_sounds, SndSoundFace(sound)->m_entryLink);
        if (!m_sounds.empty())
            return;
        if (m_spent)
            SndListLink(s_spent, m_spentLink, this);
        else
            SndListLink(s_lru, m_lruLink, this);
    }
    // Undoes one TakeStreamBuffer; an extra call would drive the unsigned counts below zero, which
    // the assertions catch.
    void GiveBackStreamBuffer() override {
        ASSERTMSG(s_cacheBytes >= m_bufferSize, "s_cacheBytes >= m_bufferSize");
        ASSERTMSG(m_cacheBytes >= m_bufferSize, "m_cacheBytes >= m_bufferSize");
        s_cacheBytes -= m_bufferSize;
        m_cacheBytes -= m_bufferSize;
    }
    const WAVEFORMATEX* Format() const override { return &m_wfx; }
    const char16_t* Path() const override { return m_path.c_str(); }
    uint32_t Flags() const override { return m_flags; }
    DeviceBuffer MakeVoice() override {
        if (!m_valid || !m_master)
            return nullptr;
        ASSERTMSG(!(m_flags & SND_FLAG_STREAMING), "!(m_flags & SND_FLAG_STREAMING)");
        if (DeviceBuffer voice = Device()->DuplicateSound(m_master))
            return voice;
        // Memory returns; the entry makes no more voices and goes once idle.
        Device()->Release(m_master);
        m_master = nullptr;
        ASSERTMSG(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
        s_cacheBytes -= m_cacheBytes;
        m_cacheBytes = 0;
        MarkSpent();
        return nullptr;
    }
    // Each call makes a separate task over the shared content, so several sounds can stream from
    // one entry at different places.
    HDecodeTask CreateStreamTask() override {
        return m_content && !m_damaged ? TaskOver(m_content, m_flags | SND_FLAG_STREAMING, m_filter) : nullptr;
    }
    bool PollTask(HDecodeTask* task, DeviceBuffer* buffer, uint32_t* bytes, WAVEFORMATEX* wfx) override {
        bool damaged = false;
        if (!SndDecodePoll(task, buffer, bytes, wfx, &damaged))
            return false;
        // Once set, the flag stays, and CreateStreamTask makes no more tasks for this entry.
        m_damaged = m_damaged || damaged;
        if (*buffer) {
            m_bufferSize = *bytes;
            m_wfx = *wfx;
        }
        return true;
    }
    void MarkInvalid() override { m_valid = 0; }
    void TakeStreamBuffer() override {
        m_cacheBytes += m_bufferSize;
        s_cacheBytes += m_bufferSize;
    }
    void FilterStep(uint32_t ms) override {
        if (!m_filter)
            return;
        SndFilterChainSetStep(m_filter, ms);
        m_filter->GetLevel(&m_level);
    }
    float FilterLevel() const override { return m_level; }
    bool HasScript() const override { return m_script != nullptr; }

    // No sound will use the entry again; an idle one goes at the next trim
    // instead of waiting in the LRU list for the budget.
    void MarkSpent() {
        m_spent = true;
        // With sounds still attached only the flag is set; RemoveSound moves the entry to s_spent
        // when the last one leaves.
        if (!m_sounds.empty())
            return;
        SndListUnlink(s_lru, m_lruLink);
        SndListLink(s_spent, m_spentLink, this);
    }
    // Drops only the entry's own reference: a task still reading the content keeps the file open
    // and locked.
    void CloseFile() {
        if (m_content)
            ReleaseContent(reinterpret_cast<uintptr_t>(m_content));
        m_content = nullptr;
        if (m_file)
            HandleClose(m_file);
        m_file = nullptr;
    }
    void Load();
    bool LoadContent();
};

// The entry must have no sounds left. It gives back all it holds and deletes itself, so no caller
// may touch it afterwards.
void CSndCacheImp::Destroy() {
    ASSERTMSG(m_sounds.empty(), "!m_sounds.Head()");
    if (m_master)
        Device()->Release(m_master);
    m_master = nullptr;
    ASSERTMSG(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
    s_cacheBytes -= m_cacheBytes;
    if (m_script)
        HandleClose(m_script);
    if (m_task) {
        // The callback is removed first, so that closing the task cannot call it.
        SndDecodeSetCallback(m_task, nullptr, 0);
        SndDecodeClose(&m_task);
    }
    CloseFile();
    if (m_filter)
        SndFilterChainRelease(m_filter);
    // The entry leaves every list it may be in; SndCacheTrim's loops rely on this to move on to
    // the next one.
    SndListUnlink(s_pending, m_pendingLink);
    SndListUnlink(s_lru, m_lruLink);
    SndListUnlink(s_spent, m_spentLink);
    auto range = s_entries.equal_range(m_hash);
    for (auto it = range.first; it != range.second; ++it) {
        // Other entries may share the hash, so only the pair that points here is erased. The loop
        // must then stop, as its iterator is gone.
        if (it->second == this) {
            s_entries.erase(it);
            break;
        }
    }
    delete this;
}

// Step A of a load: false when the entry waits (for its file or its task).
bool CSndCacheImp::LoadContent() {
    // Nothing to do for an entry that is loaded, streams or is invalid.
    if (m_master || m_script || (m_flags & SND_FLAG_STREAMING) || !m_valid)
        return true;
    // A task left from an earlier call skips all of this and is only polled below.
    if (!m_task) {
        // Reached when an earlier load closed the file without a result, or after MakeVoice gave
        // up the master. The entry turns invalid instead of waiting.
        if (!m_file && !m_content) {
            m_valid = 0;
            return true;
        }
        if (!m_content) {
            if (!FileIsReady(m_file))
                return false;
            uint32_t bytes = 0;
            const void* data = FileLock(m_file, &bytes);
            // The count of 1 is the entry's own reference. The handle moves to the content, so
            // m_file is cleared to keep CloseFile from closing it twice.
            m_content = new Content{m_file, data, bytes, 1};
            m_file = nullptr;
        }
        const void* data = m_content->data;
        const uint32_t bytes = m_content->bytes;
        if (data && RiffGetType(bytes, data) == SND_SCRIPT_CONTAINER_TYPE) {
            HRiff riff = RiffOpenMemory(0, bytes, data);
            m_script = SndScriptLoadCode(m_path.c_str(), riff);
            if (riff)
                HandleClose(riff);
            // A script is charged with the size of its file, as it has no buffer.
            m_cacheBytes += bytes;
            s_cacheBytes += bytes;
            CloseFile();
            return true;
        }
        const uint32_t type = m_flags & SND_FLAG_TYPE_MASK;
        // Looping sounds and types 3 and 4 are decoded regardless of load. Others need an audible
        // type volume and a free task: with a limit of 8 and 8 tasks running, a one-shot of type 0
        // is dropped.
        bool decode = (m_flags & SND_FLAG_LOOPING) || type == 3 || type == 4;
        if (!decode)
            decode = type < SND_NUM_TYPES && SndGetVolume(type) >= 0.01f &&
                     SndDecodeTaskCount() < SndGetQualityRow()->maxDecodeTasks;
        if (!decode || !data || !bytes) {
            CloseFile();
            // Spent, not invalid: the next play makes a new entry and decides afresh, when the
            // volume or the number of tasks may have changed.
            MarkSpent();
            return true;
        }
        if ((m_flags & SND_FLAG_FILTER) && !m_filter)
            m_filter = SndFilterCreate(SND_FILTER_LEVEL);
        // Large files are streamed, except looping or timed ones with trim values, which are
        // decoded whole.
        if (bytes > SND_STREAM_BYTES && !(HasTrims(data, bytes) && (m_flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED)))) {
            // The content stays open for CreateStreamTask, and the flag makes later calls return
            // at the top.
            m_flags |= SND_FLAG_STREAMING;
            return true;
        }
        m_task = TaskOver(m_content, m_flags, m_filter);
        // The content is kept, so a later load can try to create the task again.
        if (!m_task)
            return true;
    }
    DeviceBuffer buffer = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX wfx{};
    bool damaged = false;
    if (!SndDecodePoll(&m_task, &buffer, &bytes, &wfx, &damaged))
        return false;
    m_valid = buffer != nullptr;
    m_damaged = damaged;
    m_master = buffer;
    if (buffer) {
        m_wfx = wfx;
        m_bufferSize = bytes;
        m_cacheBytes += bytes;
        s_cacheBytes += bytes;
    }
    CloseFile();
    // A failure that may pass (memory, the device) is tried afresh on the
    // next play; data that cannot be played keeps the entry, silent, so that
    // no play decodes it again.
    if (!buffer && !damaged)
        MarkSpent();
    return true;
}

// While LoadContent waits, the entry's place in s_pending is left alone. Afterwards each sound
// that has no buffer or script and is not virtual is started, and the entry stays pending only for
// streams that are not ready.
void CSndCacheImp::Load() {
    if (!LoadContent())
        return;
    bool pending = false;
    bool again = true;
    while (again) {
        again = false;
        pending = false;
        for (auto it = m_sounds.begin(); it != m_sounds.end();) {
            // The iterator moves on first, because the sound may be destroyed below.
            CSoundImp* sound = *it++;
            CSound* face = SndSoundFace(sound);
            if (face->GetBuffer() || face->GetScript() || face->IsVirtual())
                continue;
            if (m_flags & SND_FLAG_STREAMING) {
                if (!face->PollStream()) {
                    pending = true;
                    continue;
                }
            }
            // A start may evict another sound, this entry's next one too:
            // the walk then begins again (started sounds are skipped).
            const uint32_t destroyed = SndSoundsDestroyedCount();
            if (m_script ? !face->StartScript(m_script) : !face->Start()) {
                SndSoundDestroy(sound);
                // Exactly one more destroyed sound means that only this one went and the iterator
                // still holds. From 10, a count of 11 continues the walk, while 12 means that
                // another sound went too and the walk starts over.
                if (SndSoundsDestroyedCount() != destroyed + 1) {
                    again = true;
                    break;
                }
                continue;
            }
            if (SndSoundsDestroyedCount() != destroyed) {
                again = true;
                break;
            }
        }
    }
    if (pending)
        SndListLink(s_pending, m_pendingLink, this);
    else
        SndListUnlink(s_pending, m_pendingLink);
    if (m_filter)
        m_filter->GetLevel(&m_level);
}

// A path that stands for an archive file id is logged by that number, any other path as text.
void LogMissing(const char16_t* path) {
    uint8_t part = 0;
    if (const uint32_t id = ExtractArchiveFileId(path, &part))
        LogMsg(LOG_ERROR, "Sound '%#08x' not found", id);
    else
        LogMsgW(LOG_ERROR, u"Sound '%s' not found", path);
}

CSndCacheImp* Find(const char16_t* path, uint32_t hash, uint32_t flags) {
    auto range = s_entries.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        CSndCacheImp* entry = it->second;
        // Spent entries are passed over so that a new play loads afresh. The path is compared as
        // well, since different paths can have the same hash.
        if (!entry->m_spent && (entry->m_flags & SND_FLAG_GROUP) == (flags & SND_FLAG_GROUP) &&
            !StrCmpI(entry->m_path.c_str(), path))
            return entry;
    }
    return nullptr;
}

}  // namespace

void SndCacheRequest(const char16_t* path, CSoundHandle* handle, uint32_t flags, const SndInfo* info) {
    char16_t copy[PATH_CHARS];
    // The copy may be cut to PATH_CHARS; hash, lookup and opening all use it, so they agree on the
    // same path.
    StrCopy(copy, path, PATH_CHARS);
    const uint32_t hash = StrHashI(copy);
    CSndCacheImp* entry = Find(copy, hash, flags);
    if (entry) {
        // A unique sound that is already present is not started again, and no sound is created for
        // the handle.
        if ((flags & SND_FLAG_UNIQUE) && !entry->m_sounds.empty())
            return;
    } else {
        entry = new CSndCacheImp;
        // The first request's flags stay with the entry; a later play that differs in anything but
        // the group flag shares them.
        entry->m_flags = flags;
        entry->m_path = copy;
        entry->m_hash = hash;
        s_entries.emplace(hash, entry);
        int error = 0;
        entry->m_file = FileOpen(copy, FILE_OPEN_READ, &error);
        if (!entry->m_file) {
            LogMissing(copy);
            // The invalid entry is kept, so further plays of a missing file find it and neither
            // open nor log again until it is destroyed.
            entry->m_valid = 0;
        }
        // Linked before Load, which returns early without linking when the file is not ready.
        SndListLink(s_pending, entry->m_pendingLink, entry);
    }
    // The sound comes before Load, since Load starts the sounds it finds on the entry.
    SndSoundCreate(entry, handle, info, flags);
    entry->Load();
}

void SndCacheProcessPending() {
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        CSndCacheImp* entry = *it++;
        // A load may unlink this entry only; the next stays valid.
        entry->Load();
    }
}

void SndCacheTrim() {
    while (!s_spent.empty())
        s_spent.front()->Destroy();
    // Entries in use are not in this list, so the cache can stay above its budget while they play.
    while (s_cacheBytes >= s_budget && !s_lru.empty())
        s_lru.front()->Destroy();
}

// Passes the type to every sound of every entry without choosing among them here.
void SndCacheRefreshType(uint32_t type) {
    for (auto& [hash, entry] : s_entries)
        for (CSoundImp* sound : entry->m_sounds)
            SndSoundFace(sound)->RefreshVolume(type);
}

// Destroys idle entries whatever the budget, but keeps scripts. They are gathered first because
// Destroy erases from s_entries, which would break a walk over it.
void SndCacheFlush() {
    std::list<CSndCacheImp*> doomed;
    for (auto& [hash, entry] : s_entries)
        if (!entry->m_script && entry->m_sounds.empty())
            doomed.push_back(entry);
    for (CSndCacheImp* entry : doomed)
        entry->Destroy();
}

void SndCacheDestroyAll() {
    while (!s_entries.empty()) {
        // Taken from the start each time, because Destroy erases the entry from the map.
        CSndCacheImp* entry = s_entries.begin()->second;
        // Sounds are gone before the cache; any left are destroyed with it.
        while (!entry->m_sounds.empty())
            SndSoundDestroy(entry->m_sounds.front());
        entry->Destroy();
    }
    ASSERTMSG(s_pending.empty(), "!s_pending.Head()");
    ASSERTMSG(s_lru.empty(), "!s_lru.Head()");
}

void SndCacheSetBudget() {
    OsMemoryStatus status{};
    OsGetMemoryStatus(&status);
    // Below 272 MB of memory the budget is 16 MiB, below 400 MB it is 32 MiB, and from there on 64
    // MiB; exactly 272 already gives 32 MiB.
    s_budget = status.totalPhysMb < 272 ? 16777216u : (status.totalPhysMb < 400 ? 33554432u : 67108864u);
}

uint32_t SndCacheBytes() {
    return s_cacheBytes;
}

uint32_t SndCacheBudget() {
    return s_budget;
}

// Spent and invalid entries count too, until they are destroyed.
uint32_t SndCacheEntryCount() {
    return (uint32_t)s_entries.size();
}
