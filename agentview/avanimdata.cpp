/*
 * Turns a model's ordered sequence keys into a table that can be searched by key, and shares it
 * between users of the same file name. A get looks the name up by hash and builds the data only
 * when it finds none; a release that leaves only the cache's own reference makes the data idle.
 * There is no timer: old idle data is freed by the purge that starts a get or release.
 */
#include "agentview/avanimdata.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <unordered_map>

#include "agentview/avseq.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/model/mdlhandle.h"

using IAgentView::CCharAnimData;
using IAgentView::CCharAnimEntry;

namespace {

constexpr uint32_t kFidgetKeys[] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// The map holds data in use and idle data alike, and owns one reference to each. Data is in the
// idle list exactly while its m_idle is set.
struct AnimDataCache {
    uint32_t lastPurge = TimeGet();
    std::list<CCharAnimData*> idle;
    std::unordered_multimap<uint32_t, CCharAnimData*> byHash;
};

AnimDataCache& Cache() {
    static AnimDataCache cache;
    return cache;
}

// The hash only narrows the search, since different names may share it, so the pointer picks the
// map entry. The data must leave both containers before the delete, or they would keep a dangling
// pointer.
void Destroy(CCharAnimData* data) {
    AnimDataCache& c = Cache();
    auto range = c.byHash.equal_range(data->m_hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == data) {
            c.byHash.erase(it);
            break;
        }
    }
    if (data->m_idle)
        c.idle.remove(data);
    ASSERTMSG(!data->m_refCount, "!m_refCount");
    delete data;
}

void Unref(CCharAnimData* data) {
    if (data->m_refCount.fetch_sub(1) == 1)
        Destroy(data);
}

void Purge() {
    AnimDataCache& c = Cache();
    uint32_t now = TimeGet();
    // The unsigned difference stays right when the millisecond counter wraps.
    if (c.idle.empty() || now - c.lastPurge < AV_ANIM_PURGE_MS)
        return;
    c.lastPurge = now;
    for (auto it = c.idle.begin(); it != c.idle.end();) {
        // The iterator moves on first, because Unref drops the last reference here and Destroy
        // takes the node out of this list.
        CCharAnimData* data = *it++;
        if (now - data->m_releaseTime > AV_ANIM_IDLE_MS)
            Unref(data);
    }
}

CCharAnimData* Build(std::u16string name, const uint32_t* keys, uint32_t keyCount, const int32_t* attachIds,
                     uint32_t attachCount, bool fidgets) {
    auto* data = new CCharAnimData;
    data->m_name = std::move(name);
    data->m_attachIds.assign(attachIds, attachIds + attachCount);
    std::sort(data->m_attachIds.begin(), data->m_attachIds.end());
    // Entry 0 is a placeholder, so index 0 can mean not found. Its key of 0 also starts the
    // ascending check, which drops a sequence key of 0.
    data->m_dataArray.push_back({0, 0, 0});
    bool logged = false;
    // Equal neighbouring keys become one entry that keeps the first position and the run length:
    // keys 5, 5, 9 give {5, 0, 2} and {9, 2, 1} at indices 1 and 2.
    for (uint32_t i = 0; i < keyCount;) {
        uint32_t key = keys[i], run = 1;
        while (i + run < keyCount && keys[i + run] == key)
            ++run;
        // Model files are not trusted: the search below relies on ascending
        // keys, and the cells hold entry indices in 16 bits.
        bool ascending = key > data->m_dataArray.back().key;
        if (!ascending || data->m_dataArray.size() >= AV_ANIM_MAX_ENTRIES) {
            if (!logged) {
                char16_t* shown = FileGetDisplayName(data->m_name.c_str());
                LogMsgW(LOG_ERROR, u"Animation data: %s: sequence key 0x%08X at %u out of order or over the limit.",
                        shown, key, i);
                MemFree(shown);
            }
            logged = true;
        } else {
            data->m_dataArray.push_back({key, i, run});
            if (fidgets && (key - 0x30000000u) % 23 == 4 &&
                std::binary_search(std::begin(kFidgetKeys), std::end(kFidgetKeys), key))
                data->m_fidgetKeys.push_back(key);
        }
        i += run;
    }
    data->m_dataArray.shrink_to_fit();
    data->m_fidgetKeys.shrink_to_fit();
    data->m_seqCache.assign(AV_ANIM_CELLS, 0);
    return data;
}

}  // namespace

AvCharAnimData* AvCharAnimGetFrom(const char16_t* name, const uint32_t* keys, uint32_t keyCount,
                                  const int32_t* attachIds, uint32_t attachCount, bool fidgets) {
    Purge();
    AnimDataCache& c = Cache();
    std::u16string stored(name, std::min<size_t>(StrLen(name), AV_ANIM_NAME_CHARS));
    uint32_t hash = StrHashI(stored.c_str());
    CCharAnimData* found = nullptr;
    auto range = c.byHash.equal_range(hash);
    for (auto it = range.first; it != range.second && !found; ++it)
        if (!StrCmpI(it->second->m_name.c_str(), stored.c_str()))
            found = it->second;
    if (found) {
        if (found->m_idle) {
            c.idle.remove(found);
            found->m_idle = false;
        }
    } else {
        // Keys, attach points and the fidgets flag count only here; when the name is already
        // known, the table of the first build is returned as it is.
        found = Build(std::move(stored), keys, keyCount, attachIds, attachCount, fidgets);
        found->m_hash = hash;
        c.byHash.emplace(hash, found);
        // This reference belongs to the cache and the next one to the caller, so new data starts
        // at 2 and falls to 1 when released.
        found->m_refCount.fetch_add(1);
    }
    found->m_refCount.fetch_add(1);
    return found;
}

AvCharAnimData* AvCharAnimGet(HModel model, bool fidgets) {
    char16_t name[AV_ANIM_NAME_CHARS + 1] = {};
    ModelGetFileName(model, AV_ANIM_NAME_CHARS + 1, name);
    std::vector<uint32_t> keys;
    ModelGetSequenceIds(model, &keys);
    TArray<uint32_t> attach;
    ModelGetAttachKeys(model, &attach);
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < attach.Count(); ++i)
        ids.push_back((int32_t)attach[i]);
    return AvCharAnimGetFrom(name, keys.data(), (uint32_t)keys.size(), ids.data(), (uint32_t)ids.size(), fidgets);
}

void AvCharAnimRelease(AvCharAnimData* data) {
    Purge();
    uint32_t left = data->m_refCount.fetch_sub(1) - 1;
    if (!left) {
        Destroy(data);
        return;
    }
    if (left == 1) {
        Cache().idle.push_back(data);
        data->m_idle = true;
        data->m_releaseTime = TimeGet();
    }
}

void AvCharAnimStartup() {
    Cache().lastPurge = TimeGet();
}

void AvCharAnimShutdown() {
    AnimDataCache& c = Cache();
    while (!c.idle.empty()) {
        CCharAnimData* data = c.idle.front();
        ASSERTMSG(data->m_refCount == 1, "ptr->GetRefCount() == 1");
        Unref(data);
    }
}

uint32_t AvCharAnimCount() {
    return (uint32_t)Cache().byHash.size();
}

uint32_t AnimFindEntry(const AvCharAnimData* data, uint32_t key) {
    const auto& a = data->m_dataArray;
    // The search skips the placeholder. With keys 5 and 9, looking for 7 stops at 9, and the
    // equality test turns that into 0.
    auto it = std::lower_bound(a.begin() + 1, a.end(), key,
                               [](const CCharAnimEntry& e, uint32_t k) { return e.key < k; });
    return it != a.end() && it->key == key ? (uint32_t)(it - a.begin()) : 0;
}

// Tries the stance's own letter, then the second and third in its order, then 'u'; the first key
// present wins. Position 0 is also a valid sequence, so only the return value tells a miss.
bool AnimFindSequence(const AvCharAnimData* data, uint32_t stance, uint32_t hash, uint32_t* index) {
    const uint8_t* order = AvSeqStanceOrder(stance);
    const char letters[] = {AvSeqStanceLetter(stance), AvSeqStanceLetter(order[1]), AvSeqStanceLetter(order[2]),
                            'u'};
    for (char letter : letters) {
        if (uint32_t entry = AnimFindEntry(data, AvSeqKey(hash, letter))) {
            *index = data->m_dataArray[entry].first;
            return true;
        }
    }
    *index = 0;
    return false;
}

bool AnimHasAttachPoint(const AvCharAnimData* data, int32_t id) {
    return std::binary_search(data->m_attachIds.begin(), data->m_attachIds.end(), id);
}

uint32_t AnimRandomFidget(const AvCharAnimData* data) {
    if (data->m_fidgetKeys.empty())
        return 0xFFFFFFFFu;
    return data->m_fidgetKeys[RandomGet() % data->m_fidgetKeys.size()];
}
