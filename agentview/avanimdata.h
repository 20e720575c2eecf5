// The sequence tables of a character model file, built once per file name
// and shared by every view of that model. Released data waits idle for a
// minute so that a model that comes back soon finds its resolved cells.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/mdlinst.h"

constexpr uint32_t AV_CHAR_ANIMATIONS = 63;
constexpr uint32_t AV_ANIM_CELLS = AV_CHAR_ANIMATIONS * 12;
constexpr uint32_t AV_ANIM_NAME_CHARS = 259;
// Entries, entry 0 included, a model may give; keys beyond are dropped.
constexpr uint32_t AV_ANIM_MAX_ENTRIES = 0xFFFF;
// Cell value of an animation the model lacks: above every entry index, so
// that no entry (up to 65,534) is mistaken for it.
constexpr uint16_t AV_ANIM_CELL_NOT_AVAILABLE = 0xFFFF;
constexpr uint32_t AV_ANIM_IDLE_MS = 60000;
constexpr uint32_t AV_ANIM_PURGE_MS = 15000;

namespace IAgentView {

struct CCharAnimEntry {
    uint32_t key;
    uint32_t first;
    uint32_t count;
};

struct CCharAnimData {
    std::atomic<uint32_t> m_refCount{0};
    std::u16string m_name;
    std::vector<uint16_t> m_seqCache;
    std::vector<CCharAnimEntry> m_dataArray;
    std::vector<uint32_t> m_fidgetKeys;
    std::vector<int32_t> m_attachIds;
    uint32_t m_releaseTime = 0;
    uint32_t m_hash = 0;
    bool m_idle = false;
};

}  // namespace IAgentView

using AvCharAnimData = IAgentView::CCharAnimData;

// The shared data of a model's file name, with one more reference.
AvCharAnimData* AvCharAnimGet(HModel model, bool fidgets);
// The same from the model's file name, sequence keys (the model's order)
// and attach point ids.
AvCharAnimData* AvCharAnimGetFrom(const char16_t* name, const uint32_t* keys, uint32_t keyCount,
                                  const int32_t* attachIds, uint32_t attachCount, bool fidgets);
void AvCharAnimRelease(AvCharAnimData* data);
// The cache's start: the purge clock begins now.
void AvCharAnimStartup();
void AvCharAnimShutdown();
// Data that exists now, idle or in use (tests, diagnostics).
uint32_t AvCharAnimCount();

// Index of the entry with the key, 0 when there is none.
uint32_t AnimFindEntry(const AvCharAnimData* data, uint32_t key);
bool AnimFindSequence(const AvCharAnimData* data, uint32_t stance, uint32_t hash, uint32_t* index);
bool AnimHasAttachPoint(const AvCharAnimData* data, int32_t id);
uint32_t AnimRandomFidget(const AvCharAnimData* data);
