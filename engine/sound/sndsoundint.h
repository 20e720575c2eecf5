// Sound objects and the decoded-sound cache: every requested sound is a
// CSoundImp bound to a cache entry (one per file and flag group) and to a
// category; it holds at most one device voice or one running script.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndenvelope.h"
#include "engine/sound/sndscriptint.h"
#include "engine/sound/sndtypes.h"

class CSndCategory;
class CSndFilter;
class CSoundImp;

constexpr uint32_t SND_MAX_QUEUED_SOUNDS = 256;
constexpr uint32_t SND_STREAM_BYTES = 262144;
constexpr uint32_t SND_FLAG_GROUP = 0x00000700;

// The object behind HSound: only a pointer to the sound, cleared when the
// sound ends. The last handle of a looping or script sound ends it.
class CSoundHandle : public HandleObject {
public:
    CSoundImp* m_sound = nullptr;
    ~CSoundHandle() override;
};

// A place in one of the module's lists.
template <typename T>
struct TListSlot {
    typename std::list<T*>::iterator it;
    bool in = false;
};

// Puts an item at the end of a list once; takes it out if it is in.
template <typename T>
void SndListLink(std::list<T*>& list, TListSlot<T>& slot, T* item) {
    if (slot.in)
        return;
    slot.it = list.insert(list.end(), item);
    slot.in = true;
}

template <typename T>
void SndListUnlink(std::list<T*>& list, TListSlot<T>& slot) {
    if (!slot.in)
        return;
    list.erase(slot.it);
    slot.in = false;
}

class CSndCache {
public:
    virtual ~CSndCache() = default;
    virtual void Destroy() = 0;
    virtual void AddSound(CSoundImp* sound) = 0;
    virtual void RemoveSound(CSoundImp* sound) = 0;
    virtual void GiveBackStreamBuffer() = 0;
    virtual const WAVEFORMATEX* Format() const = 0;
    virtual const char16_t* Path() const = 0;
    virtual uint32_t Flags() const = 0;
    virtual DeviceBuffer MakeVoice() = 0;
    virtual HDecodeTask CreateStreamTask() = 0;
    virtual bool PollTask(HDecodeTask* task, DeviceBuffer* buffer, uint32_t* bytes, WAVEFORMATEX* wfx) = 0;
    virtual void MarkInvalid() = 0;
    virtual void TakeStreamBuffer() = 0;
    virtual void FilterStep(uint32_t ms) = 0;
    virtual float FilterLevel() const = 0;
    virtual bool HasScript() const = 0;
};

class CSound {
public:
    virtual ~CSound() = default;
    virtual void DetachHandle() = 0;
    virtual void UpdatePosition(const float position[3]) = 0;
    virtual void SetLevel(float level) = 0;
    virtual HSndScriptContext GetScript() const = 0;
    virtual DeviceBuffer GetBuffer() const = 0;
    virtual int32_t GetFinalVolume() const = 0;
    virtual bool IsVirtual() const = 0;
    virtual bool PollStream() = 0;
    virtual bool Start() = 0;
    virtual bool IsAlive() = 0;
    // False (logged) when the script may not start: too deep under other
    // scripts or too many alive; the caller then destroys the sound.
    virtual bool StartScript(HSndScriptCode code) = 0;
    virtual uint32_t RefreshVolume(uint32_t type) = 0;
    virtual int32_t GetSoundVolume() const = 0;
    virtual float GetLevel() = 0;
    virtual void ResetScript() = 0;

    TListSlot<CSoundImp> m_entryLink;
    TListSlot<CSoundImp> m_envLink;
};

// Sounds: created by the cache; the rest of the module reaches them here.
CSoundImp* SndSoundCreate(CSndCache* entry, CSoundHandle* handle, const SndInfo* info, uint32_t flags);
void SndSoundDestroy(CSoundImp* sound);
void SndSoundStop(CSoundImp* sound, uint32_t fadeMs);
CSound* SndSoundFace(CSoundImp* sound);
void SndSoundSetScriptVar(CSoundImp* sound, uint32_t key, int32_t value);
// Per update: the check list, re-prioritisation, envelopes and occlusion,
// due scripts.
void SndSoundsCheck();
void SndSoundsPrioritize(const float listener[3]);
void SndSoundsStep(const float listener[3]);
void SndSoundsRunScripts();
void SndSoundsBlendEnvironments();
void SndSoundsFadeAll(uint32_t fadeMs);
void SndSoundsDestroyAll();
void SndSoundsReset();
void SndSoundsRefreshAll();
uint32_t SndSoundsStreams();
uint32_t SndSoundsScripts();
uint32_t SndSoundsQueued();
bool SndSoundsCheckListEmpty();
// Grows by one with every sound destroyed.
uint32_t SndSoundsDestroyedCount();

// The cache.
void SndCacheRequest(const char16_t* path, CSoundHandle* handle, uint32_t flags, const SndInfo* info);
void SndCacheProcessPending();
void SndCacheTrim();
void SndCacheRefreshType(uint32_t type);
void SndCacheFlush();
void SndCacheDestroyAll();
void SndCacheSetBudget();
uint32_t SndCacheBytes();
uint32_t SndCacheBudget();
uint32_t SndCacheEntryCount();
