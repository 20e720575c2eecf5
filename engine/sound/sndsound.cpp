/*
 * Carries a sound from creation to destruction: SndSoundCreate fills and queues it, Start or
 * StartScript gives it a voice or a script, and the destructor takes it out of the lists again.
 * The lists at the top are the shared state; they pick out the sounds that need a check for their
 * end, an envelope step, a distance pass or a script run. The queue holds the sounds that compete
 * by class. Positional loops begin virtual, without a voice, and gain or lose one in
 * SndSoundsPrioritize by distance and category allowance. The time is read from SndGetNow, so it
 * must be set before the step functions run.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndcat.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndscriptint.h"
#include "engine/sound/sndsoundint.h"

namespace {

constexpr float OCCLUSION_NEAR_SQ = 57600.0f;  // 240²
// Equal to 6000² less 240². Beyond this squared distance the occluded target stops falling,
// because the ratio taken against it is clamped to 1.
constexpr float OCCLUSION_FAR_SQ = 35942400.0f;
constexpr float LISTENER_EAR_DROP = 120.0f;
constexpr uint32_t OCCLUSION_TESTS = 2;
constexpr uint32_t LOS_FLAGS = 0x1c;

const SndOcclusionWorld* s_world = nullptr;

const SndEaxSource DEFAULT_EAX = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 0.0f};

// The priority class of a flags word; 0 is the least important.
uint32_t ClassOf(uint32_t flags) {
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (flags & SND_FLAG_TYPE_MASK) {
    case 4:
        return 5;
    case 3:
        return 4;
    case 2:
        return 3;
    default:
        break;
    }
    // Reached only when the type is none of 2, 3 and 4, so the flag lifts a sound of type 0 or 1
    // to class 2 and changes nothing for those three.
    if (flags & SND_FLAG_HIGH_PRIORITY)
        return 2;
    return (flags & SND_FLAG_TYPE_MASK) == 1 ? 1 : 0;
}

uint32_t TypeOf(uint32_t flags) {
    const uint32_t type = flags & SND_FLAG_TYPE_MASK;
    return type < SND_NUM_TYPES ? type : 0;
}

std::list<CSoundImp*> s_check;
std::list<CSoundImp*> s_envelopes;
// Positional loops, voiced or virtual. They stay here while virtual, which is how
// SndSoundsPrioritize finds them again after they have left the queue.
std::list<CSoundImp*> s_loops;
std::list<CSoundImp*> s_scripts;
// The scripts of the run under way, in order; one whose sound is destroyed
// during the run leaves its place empty. Kept from run to run.
std::vector<CSoundImp*> s_dueScripts;
std::list<CSoundImp*> s_environment;
// The priority queue: its top is the sound of the lowest class.
std::vector<CSoundImp*> s_queue;
uint32_t s_streams;
uint32_t s_destroyed;
// Zeroed at the start of SndSoundsStep, so line tests made by Start or Revive beforehand do not
// count against that step.
uint32_t s_testsThisUpdate;
// Spreads the sounds' occlusion tests over time.
RandGen s_random = {1, 1};

ISndDevice* Device() {
    return SndGetDevice();
}

float DistanceSq(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Writes the squared distance for a positional sound and 0 for the rest, which pass at once. The
// range factor scales a distance, so it is squared to fit the squared limit: a range of 108000
// with factor 0.5 becomes 54000, and a sound exactly that far away is out of reach.
bool Audible(const SndInfo& info, const float* listener, float* d2) {
    *d2 = 0.0f;
    if (!(info.flags & SND_FLAG_3D))
        return true;
    *d2 = DistanceSq(listener, info.position);
    float limit = SndGetAudibleRangeSq();
    if ((info.flags & SND_FLAG_RANGE) && info.rangeFactor != 0.0f)
        limit *= info.rangeFactor * info.rangeFactor;
    return *d2 < limit;
}

template <typename T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void ClampEax(SndEaxSource* e) {
    e->direct = Clamp(e->direct, -10000, 1000);
    e->directHF = Clamp(e->directHF, -10000, 0);
    e->room = Clamp(e->room, -10000, 1000);
    e->roomHF = Clamp(e->roomHF, -10000, 0);
    e->roomRolloffFactor = Clamp(e->roomRolloffFactor, 0.0f, 10.0f);
    e->obstruction = Clamp(e->obstruction, -10000, 0);
    e->obstructionLFRatio = Clamp(e->obstructionLFRatio, 0.0f, 1.0f);
    e->occlusion = Clamp(e->occlusion, -10000, 0);
    e->occlusionLFRatio = Clamp(e->occlusionLFRatio, 0.0f, 1.0f);
    e->exclusion = Clamp(e->exclusion, -10000, 0);
    e->exclusionLFRatio = Clamp(e->exclusionLFRatio, 0.0f, 1.0f);
}

constexpr uint32_t ENVELOPE_FLAGS = SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV;

}  // namespace

void SndSetOcclusionWorld(const SndOcclusionWorld* world) {
    s_world = world;
}

const SndOcclusionWorld* SndGetOcclusionWorld() {
    return s_world;
}

// A sound has either a voice in m_buffer or a script in m_context. Membership is kept in the
// object, by m_queued and the link slots, so the destructor can unlink it from lists it never
// joined.
class CSoundImp final : public CSound {
public:
    TListSlot<CSoundImp> m_checkLink;
    TListSlot<CSoundImp> m_envelopeLink;
    TListSlot<CSoundImp> m_loopLink;
    TListSlot<CSoundImp> m_scriptLink;
    bool m_queued = false;
    // The class counted down from the largest uint32_t, so a bigger number means a less important
    // sound: class 0 gives 4294967295 and class 6 gives 4294967289. It is set at creation and does
    // not follow later flag changes.
    uint32_t m_priority = 0;
    uint32_t m_due = 0;
    // The sound's place in s_dueScripts while a run has it still to come.
    size_t m_dueIndex = SIZE_MAX;
    SndInfo m_info{};
    TSndEnvelope<int32_t> m_volumeEnv;
    TSndEnvelope<float> m_freqEnv;
    TSndEnvelope<float> m_panEnv;
    float m_distanceSq = 0.0f;
    CSoundHandle* m_handle = nullptr;
    DeviceBuffer m_buffer = nullptr;
    HSndScriptContext m_context = nullptr;
    uint32_t m_scriptDepth = 0;  // scripts above the one that made it
    CSndCache* m_entry = nullptr;
    uint32_t m_start = 0;
    uint32_t m_lastEnvelope = 0;
    uint32_t m_lastFilter = 0;
    HDecodeTask m_task = nullptr;
    int32_t m_virtual = 0;
    SndEaxSource m_eax = DEFAULT_EAX;
    CSndCategory* m_category = nullptr;
    // Seconds since sound start-up after which the line of sight is tested again. 0 means no test
    // yet, which makes StepEax jump to its target instead of gliding.
    float m_nextTest = 0.0f;
    float m_target = 1.0f;
    bool m_holdsStream = false;

    ~CSoundImp() override;

    void DetachHandle() override {
        if (m_handle)
            m_handle->m_sound = nullptr;
        m_handle = nullptr;
    }
    void UpdatePosition(const float position[3]) override;
    void SetLevel(float level) override;
    HSndScriptContext GetScript() const override { return m_context; }
    DeviceBuffer GetBuffer() const override { return m_buffer; }
    int32_t GetFinalVolume() const override { return m_info.finalVolume; }
    bool IsVirtual() const override { return m_virtual != 0; }
    bool PollStream() override;
    bool Start() override;
    bool IsAlive() override {
        return m_virtual || (m_context && !SndScriptHasEnded(m_context)) ||
               (m_buffer && Device()->IsPlaying(m_buffer));
    }
    bool StartScript(HSndScriptCode code) override;
    uint32_t RefreshVolume(uint32_t type) override {
        if (TypeOf(m_info.flags) == type && SetFinalVolume() && m_buffer)
            Device()->SetVolume(m_buffer, m_info.finalVolume);
        return type;
    }
    int32_t GetSoundVolume() const override { return m_info.volume; }
    float GetLevel() override {
        if (m_context)
            return SndScriptGetLevel(m_context);
        return m_entry->FilterLevel();
    }
    // It starts again now, not when the wait it was in would have ended: its
    // sounds are gone meanwhile.
    void ResetScript() override {
        if (!m_context)
            return;
        SndScriptReset(m_context);
        m_due = SndGetNow();
    }

    // One step of dt ms along each envelope; an envelope at its last key
    // is done and its flag goes.
    void StepEnvelopes(uint32_t dt) {
        if (m_info.flags & SND_FLAG_VOLUME_ENV) {
            m_info.volumeOffset = m_volumeEnv.Evaluate(dt);
            if (SetFinalVolume())
                Device()->SetVolume(m_buffer, m_info.finalVolume);
            if (m_volumeEnv.AtEnd())
                m_info.flags &= ~SND_FLAG_VOLUME_ENV;
        }
        if (m_info.flags & SND_FLAG_PITCH_ENV) {
            const float ratio = m_freqEnv.Evaluate(dt);
            if (ratio != m_info.frequency) {
                m_info.frequency = ratio;
                // The envelope yields a ratio, so it is scaled by the entry's sample rate: a ratio
                // of 1.5 on 22050 Hz data sets 33075 Hz.
                Device()->SetFrequency(m_buffer, (uint32_t)(ratio * (float)m_entry->Format()->nSamplesPerSec));
            }
            if (m_freqEnv.AtEnd())
                m_info.flags &= ~SND_FLAG_PITCH_ENV;
        }
        if (m_info.flags & SND_FLAG_PAN_ENV) {
            const float pan = m_panEnv.Evaluate(dt);
            if (pan != m_info.pan) {
                m_info.pan = pan;
                Device()->SetPan(m_buffer, pan);
            }
            if (m_panEnv.AtEnd())
                m_info.flags &= ~SND_FLAG_PAN_ENV;
        }
    }

    // True when the final volume changed.
    bool SetFinalVolume() {
        const int32_t before = m_info.finalVolume;
        m_info.finalVolume = SndFinalVolume(TypeOf(m_info.flags), &m_info, m_category);
        return before != m_info.finalVolume;
    }
    void EnterQueue() {
        if (m_queued)
            return;
        s_queue.push_back(this);
        m_queued = true;
        // Streams are left out of this count, which SndUpdate weighs against the voice limit.
        // LeaveQueue tests the same flag, so code that sets it on a queued sound must lower the
        // count itself, as PollStream does.
        if (!(m_info.flags & SND_FLAG_STREAMING))
            ++s_sndPrioritySounds;
    }
    void LeaveQueue() {
        if (!m_queued)
            return;
        s_queue.erase(std::find(s_queue.begin(), s_queue.end(), this));
        m_queued = false;
        if (!(m_info.flags & SND_FLAG_STREAMING))
            --s_sndPrioritySounds;
    }
    void MakeVirtual() {
        m_virtual = 1;
        LeaveQueue();
        // A stream's buffer comes from its decode task and not from MakeVoice, so it is kept for
        // Revive to find.
        if (m_buffer && !(m_info.flags & SND_FLAG_STREAMING)) {
            Device()->Release(m_buffer);
            m_buffer = nullptr;
        }
    }
    void StepEax(const float* listener);
    void Revive();
};

namespace {

CSoundImp* QueueTop() {
    CSoundImp* top = nullptr;
    // The strict comparison keeps the first of equals, so among sounds of the lowest class the one
    // queued earliest is the one given up.
    for (CSoundImp* sound : s_queue)
        if (!top || sound->m_priority > top->m_priority)
            top = sound;
    return top;
}

}  // namespace

CSoundHandle::~CSoundHandle() {
    CSoundImp* sound = m_sound;
    if (!sound)
        return;
    // Both links are cut before the sound is destroyed, since its destructor would otherwise write
    // into the handle that is going away. A one-shot without a script plays on with no handle.
    m_sound = nullptr;
    sound->m_handle = nullptr;
    if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context)
        SndSoundDestroy(sound);
}

CSoundImp::~CSoundImp() {
    DetachHandle();
    if (m_holdsStream) {
        m_entry->GiveBackStreamBuffer();
        --s_streams;
        m_holdsStream = false;
    }
    m_entry->RemoveSound(this);
    if (m_buffer)
        Device()->Release(m_buffer);
    m_buffer = nullptr;
    // Start sets this flag together with the category's count, so a sound refused before that
    // point does not lower a number it never raised.
    if (m_info.flags & SND_FLAG_COUNTED) {
        ASSERTMSG(m_category->GetNumPlaying(), "m_category->GetNumPlaying()");
        m_category->DecPlaying();
    }
    if (m_context)
        HandleClose(m_context);
    m_context = nullptr;
    if (m_task) {
        // The task may outlive the sound: it must not call back into it.
        SndDecodeSetCallback(m_task, nullptr, 0);
        SndDecodeClose(&m_task);
    }
    SndListUnlink(s_check, m_checkLink);
    SndListUnlink(s_envelopes, m_envelopeLink);
    SndListUnlink(s_loops, m_loopLink);
    SndListUnlink(s_scripts, m_scriptLink);
    // A script still waiting its turn in the current run has a valid index here. Emptying the
    // place instead of erasing it keeps the indexes of the later scripts right.
    if (m_dueIndex < s_dueScripts.size() && s_dueScripts[m_dueIndex] == this)
        s_dueScripts[m_dueIndex] = nullptr;
    SndListUnlink(s_environment, m_envLink);
    LeaveQueue();
}

void CSoundImp::UpdatePosition(const float position[3]) {
    if (!(m_info.flags & SND_FLAG_MOVABLE))
        return;
    // Compared with the last accepted position, so small steps add up until they pass the
    // threshold. Until then neither the device nor the script learns of the move.
    if (DistanceSq(position, m_info.position) < SndGetQualityRow()->moveThresholdSq)
        return;
    for (int i = 0; i < 3; ++i)
        m_info.position[i] = position[i];
    SndSetDirty();
    if (m_buffer)
        Device()->SetPosition(m_buffer, position);
    if (m_context)
        SndScriptSetPosition(m_context, position);
}

void CSoundImp::SetLevel(float level) {
    m_info.volume = SndVolumeToMb(level);
    if (SetFinalVolume() && m_buffer)
        Device()->SetVolume(m_buffer, m_info.finalVolume);
    if (m_context)
        SndScriptSetVolume(m_context, level);
}

bool CSoundImp::PollStream() {
    // Has to be called until it returns true: the first call creates the task and later calls poll
    // it. True means finished, with or without a voice; a failure marks the cache entry invalid
    // and leaves m_buffer null.
    if (!m_task) {
        ASSERTMSG(!(m_info.flags & SND_FLAG_STREAMING), "!(m_info.flags & SND_FLAG_STREAMING)");
        m_task = m_entry->CreateStreamTask();
        // The sound was counted when it entered the queue without the streaming flag. Once the
        // flag is set LeaveQueue no longer lowers the count, so it is done here.
        if (m_queued)
            --s_sndPrioritySounds;
        m_info.flags |= SND_FLAG_STREAMING;
        if (!m_task) {
            m_entry->MarkInvalid();
            return true;
        }
        return false;
    }
    DeviceBuffer buffer = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX wfx{};
    if (!m_entry->PollTask(&m_task, &buffer, &bytes, &wfx))
        return false;
    if (buffer) {
        m_buffer = buffer;
        m_entry->TakeStreamBuffer();
        m_holdsStream = true;
        ++s_streams;
    } else {
        m_entry->MarkInvalid();
    }
    return true;
}

bool CSoundImp::Start() {
    ASSERTMSG(m_category, "m_category");
    const uint32_t now = SndGetNow();
    // The three times begin here and not at creation, so waiting for a decode task does not use up
    // envelopes or a timed duration.
    m_start = m_lastEnvelope = m_lastFilter = now;
    // Positions apply to one-channel data. A sound with more channels loses both flags and is
    // treated as unpositioned from here on.
    if ((m_info.flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && m_entry->Format()->nChannels > 1)
        m_info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
    const bool streaming = (m_entry->Flags() & SND_FLAG_STREAMING) != 0;
    if (m_info.flags & SND_FLAG_3D) {
        if (m_info.flags & SND_FLAG_LOOPING) {
            // A positional loop gets no voice here, yet success is reported. Linked and virtual,
            // it waits for SndSoundsPrioritize to revive it once it is in range and its category
            // has room.
            SndListLink(s_loops, m_loopLink, this);
            MakeVirtual();
            SndSetDirty();
            return true;
        }
        if (!streaming && !Audible(m_info, SndGetListenerPosition(), &m_distanceSq))
            return false;
    }
    if (s_queue.size() >= SND_MAX_QUEUED_SOUNDS) {
        // The starting sound was queued at creation, so it counts towards the limit and may itself
        // be the top; the classes are then equal and it is refused. A class 3 sound meeting a top
        // of class 1 destroys that top and goes on.
        CSoundImp* top = QueueTop();
        if (ClassOf(top->m_info.flags) >= ClassOf(m_info.flags))
            return false;
        SndSoundDestroy(top);
    }
    if (m_category->GetNumPlaying() >= m_category->Allowance())
        return false;
    if (!streaming) {
        ASSERTMSG(!m_buffer, "!m_buffer");
        m_buffer = m_entry->MakeVoice();
    }
    // A stream whose task made nothing has no voice either.
    if (!m_buffer)
        return false;
    m_info.flags |= SND_FLAG_COUNTED;
    m_category->IncPlaying();
    if (!(m_info.flags & SND_FLAG_LOOPING))
        SndListLink(s_check, m_checkLink, this);
    SetFinalVolume();
    if (m_info.flags & SND_FLAG_3D) {
        StepEax(SndGetListenerPosition());
        SndSetDirty();
    }
    Device()->Play(&m_info, m_entry->Format(), m_buffer);
    return true;
}

bool CSoundImp::StartScript(HSndScriptCode code) {
    ASSERTMSG(!m_buffer, "!m_buffer");
    ASSERTMSG(!m_context, "!m_context");
    if (m_scriptDepth > SND_SCRIPT_MAX_DEPTH) {
        LogMsgOnceW(LOG_WARNING, __FILE__, __LINE__, u"Sound script '%s': nested deeper than %u, not started",
                   m_entry->Path(), SND_SCRIPT_MAX_DEPTH);
        return false;
    }
    if (s_scripts.size() >= SND_SCRIPT_MAX_LIVE) {
        LogMsgOnceW(LOG_WARNING, __FILE__, __LINE__, u"Sound script '%s': more than %u scripts, not started",
                   m_entry->Path(), SND_SCRIPT_MAX_LIVE);
        return false;
    }
    m_context = SndScriptCreateContext(code, m_info.position, m_info.rangeFactor, m_info.flags);
    SndScriptSetDepth(m_context, m_scriptDepth);
    // A script sound has no voice of its own, so it gives up the place taken at creation and no
    // longer counts towards the queue limit or the voice load.
    LeaveQueue();
    m_due = SndGetNow();
    SndListLink(s_scripts, m_scriptLink, this);
    return true;
}

// Reverb sends and occlusion of a voiced positional sound.
void CSoundImp::StepEax(const float* at) {
    const bool eax = SndGetEax();
    m_eax.room = m_eax.roomHF = eax ? m_category->Effects() : SND_VOLUME_SILENT;
    const uint32_t now = SndGetNow();
    const float seconds = (float)(now - SndGetStartTime()) / 1000.0f;
    // Stays true until a line test has really been made, because the other branch leaves
    // m_nextTest at 0. A sound that is too near, or has no world to test against, therefore asks
    // again on the next step.
    const bool neverTested = m_nextTest == 0.0f;
    if (seconds > m_nextTest || neverTested) {
        float listener[3];
        listener[0] = at[0];
        listener[1] = at[1];
        listener[2] = at[2] - LISTENER_EAR_DROP;
        const float d2 = DistanceSq(listener, m_info.position);
        if (s_world && s_world->present() && eax && d2 > OCCLUSION_NEAR_SQ && SndGetQuality() >= 3 &&
            (s_testsThisUpdate <= OCCLUSION_TESTS || neverTested)) {
            m_nextTest = seconds + (float)(1500 + RandRange(&s_random, 0, 499)) / 1000.0f;
            ++s_testsThisUpdate;
            float fraction = 1.0f;
            const bool hit = s_world->lineBlocked(listener, m_info.position, LOS_FLAGS, &fraction);
            const bool occluded = hit && fraction < 0.75f;
            // A hit counts when its fraction is below 0.75. The target then runs from 0.4 close by
            // down to 0.2 far off: at a squared distance of 17971200, half the far limit, it is
            // 0.4 - 0.2 * 0.5 = 0.3. An open line gives 1, no occlusion.
            m_target = occluded ? 0.4f - 0.2f * Clamp(d2 / OCCLUSION_FAR_SQ, 0.0f, 1.0f) : 1.0f;
        } else {
            m_target = 1.0f;
        }
    }
    float current = std::pow(10.0f, (float)m_eax.occlusion / 2000.0f);
    if (neverTested) {
        current = m_target;
    } else {
        // Half of full scale per second. SndUpdate caps the elapsed time at 0.2 s, so one step
        // moves at most 0.1, and going from 1 to 0.3 takes 1.4 s.
        const float step = 0.5f * SndGetElapsedSeconds();
        current = current < m_target ? std::min(m_target, current + step) : std::max(m_target, current - step);
    }
    const int32_t mb = SndVolumeToMb(Clamp(current, 0.0f, 1.0f));
    m_eax.occlusion = std::min(mb, SndReverbEaxLevel());
    ClampEax(&m_eax);
    if (m_buffer)
        Device()->SetEaxSourceProperties(m_buffer, &m_eax);
}

void CSoundImp::Revive() {
    m_virtual = 0;
    EnterQueue();
    if (m_buffer) {
        // A stream keeps its voice while virtual; a positional loop's
        // stream was made virtual at its start, before it ever played.
        if (Device()->IsPlaying(m_buffer))
            return;
    } else {
        m_buffer = m_entry->MakeVoice();
        if (!m_buffer) {
            // No voice now: it stays virtual, so it holds none of its kind's
            // places, and is tried again at a later pass.
            MakeVirtual();
            return;
        }
    }
    // Volumes may have changed while the sound was virtual, and SndSoundsRefreshAll reaches queued
    // sounds only, so the final volume is worked out anew.
    SetFinalVolume();
    StepEax(SndGetListenerPosition());
    SndSetDirty();
    Device()->Play(&m_info, m_entry->Format(), m_buffer);
}

CSoundImp* SndSoundCreate(CSndCache* entry, CSoundHandle* handle, const SndInfo* info, uint32_t flags) {
    auto* sound = new CSoundImp;
    sound->m_scriptDepth = SndScriptSpawnDepth();
    sound->m_entry = entry;
    sound->m_info = *info;
    sound->m_info.flags = flags;
    sound->m_handle = handle;
    if (handle)
        handle->m_sound = sound;
    entry->AddSound(sound);
    if (!(flags & SND_FLAG_CATEGORY)) {
        sound->m_info.category = SND_CATEGORY_DEFAULT;
        sound->m_info.flags |= SND_FLAG_CATEGORY;
    }
    if (!(flags & SND_FLAG_VOLUME))
        sound->m_info.volumeOffset = 0;
    // An envelope flag without keys has nothing to follow.
    sound->m_volumeEnv = std::move(sound->m_info.volumeEnv);
    sound->m_freqEnv = std::move(sound->m_info.freqEnv);
    sound->m_panEnv = std::move(sound->m_info.panEnv);
    sound->m_info.volumeEnv.Clear();
    sound->m_info.freqEnv.Clear();
    sound->m_info.panEnv.Clear();
    if (sound->m_volumeEnv.Empty())
        sound->m_info.flags &= ~SND_FLAG_VOLUME_ENV;
    if (sound->m_freqEnv.Empty())
        sound->m_info.flags &= ~SND_FLAG_PITCH_ENV;
    if (sound->m_panEnv.Empty())
        sound->m_info.flags &= ~SND_FLAG_PAN_ENV;
    if (sound->m_info.flags & (SND_FLAG_FILTER | ENVELOPE_FLAGS)) {
        SndListLink(s_envelopes, sound->m_envelopeLink, sound);
        // Evaluated with no time passed, so the voice begins at the first envelope value and not
        // one step later.
        if (sound->m_info.flags & SND_FLAG_PITCH_ENV)
            sound->m_info.frequency = sound->m_freqEnv.Evaluate(0);
        if (sound->m_info.flags & SND_FLAG_PAN_ENV)
            sound->m_info.pan = sound->m_panEnv.Evaluate(0);
        if (sound->m_info.flags & SND_FLAG_VOLUME_ENV)
            sound->m_info.volumeOffset = sound->m_volumeEnv.Evaluate(0);
    }
    sound->m_category = SndCategoryLookup(sound->m_info.category);
    // An unknown category falls back to the default one for volume and allowance, while
    // m_info.category keeps the number that was asked for.
    if (!sound->m_category)
        sound->m_category = SndCategoryFindOrCreate(SND_CATEGORY_DEFAULT);
    // A sound without type bits takes its category's type. This comes before the final volume and
    // the priority, since both are worked out from the type.
    if (!(sound->m_info.flags & SND_FLAG_TYPE_MASK))
        sound->m_info.flags |= (uint32_t)sound->m_category->SoundType() & SND_FLAG_TYPE_MASK;
    sound->SetFinalVolume();
    sound->m_priority = (uint32_t)-1 - ClassOf(sound->m_info.flags);
    sound->EnterQueue();
    return sound;
}

void SndSoundDestroy(CSoundImp* sound) {
    ++s_destroyed;
    delete sound;
}

// Other units see CSoundImp as a bare declaration, so the conversion to its base class has to be
// made where the class is defined.
CSound* SndSoundFace(CSoundImp* sound) {
    return sound;
}

void SndSoundStop(CSoundImp* sound, uint32_t fadeMs) {
    // The script and the voice get their fade while the sound still holds them. The sound object
    // goes at once, without waiting for the fade.
    if (sound->m_context)
        SndScriptStop(sound->m_context, fadeMs);
    if (fadeMs && sound->m_buffer)
        SndDecodeFadeOut(sound->m_buffer, fadeMs, sound->m_info.finalVolume);
    SndSoundDestroy(sound);
}

void SndSoundSetScriptVar(CSoundImp* sound, uint32_t key, int32_t value) {
    if (sound->m_context)
        SndScriptSetContextVar(sound->m_context, key, value);
}

void SndSoundsCheck() {
    // Destroys finished sounds from the front until it meets a live one, moves that one to the
    // back and stops. A call passes at most one live sound, so a finished one may wait several
    // updates for its turn.
    while (!s_check.empty()) {
        CSoundImp* sound = s_check.front();
        const bool alive = (sound->m_info.flags & SND_FLAG_TIMED)
                               ? (int32_t)(SndGetNow() - sound->m_start) < sound->m_info.duration
                               : sound->IsAlive();
        if (!alive) {
            SndSoundDestroy(sound);
            continue;
        }
        // Splicing moves the node and keeps the iterator in m_checkLink valid, which the
        // destructor needs for its erase.
        s_check.splice(s_check.end(), s_check, sound->m_checkLink.it);
        break;
    }
}

void SndSoundsPrioritize(const float* listener) {
    struct Near {
        CSoundImp* sound;
        uint32_t category;
        float d2;
    };
    std::vector<Near> audible;
    for (CSoundImp* sound : s_loops) {
        float d2 = 0.0f;
        if (Audible(sound->m_info, listener, &d2)) {
            sound->m_distanceSq = d2;
            audible.push_back(Near{sound, sound->m_info.category, d2});
        } else if (!sound->m_context && !sound->m_virtual) {
            sound->MakeVirtual();
        }
    }
    std::stable_sort(audible.begin(), audible.end(), [](const Near& a, const Near& b) {
        return a.category != b.category ? a.category < b.category : a.d2 < b.d2;
    });
    int32_t n = 0;
    uint32_t category = 0;
    for (size_t i = 0; i < audible.size(); ++i) {
        CSoundImp* sound = audible[i].sound;
        if (i == 0 || audible[i].category != category) {
            n = 0;
            category = audible[i].category;
        }
        // With an allowance of 2 and loops at squared distances 100, 400 and 900, the first two
        // keep or get their voice and the third turns virtual. A failed revive is not counted, so
        // the next loop out can have the place.
        if (n < sound->m_category->Allowance()) {
            if (sound->m_virtual && !sound->m_context) {
                sound->Revive();
                if (sound->m_virtual)
                    continue;
            }
            ++n;
        } else if (!sound->m_context && !sound->m_virtual) {
            sound->MakeVirtual();
        }
    }
}

void SndSoundsStep(const float* listener) {
    const uint32_t now = SndGetNow();
    s_testsThisUpdate = 0;
    for (auto it = s_envelopes.begin(); it != s_envelopes.end();) {
        // The iterator moves on first, because a finished envelope erases the sound's own node.
        CSoundImp* sound = *it++;
        if ((sound->m_info.flags & ENVELOPE_FLAGS) && sound->m_buffer &&
            now - sound->m_lastEnvelope >= SndGetQualityRow()->stepMs) {
            sound->StepEnvelopes(now - sound->m_lastEnvelope);
            sound->m_lastEnvelope = now;
            if (!(sound->m_info.flags & (SND_FLAG_FILTER | ENVELOPE_FLAGS))) {
                SndListUnlink(s_envelopes, sound->m_envelopeLink);
                continue;
            }
        }
        if ((sound->m_info.flags & SND_FLAG_FILTER) && sound->IsAlive()) {
            const uint32_t step = now - sound->m_lastFilter;
            sound->m_entry->FilterStep(step ? step : 1);
            sound->m_lastFilter = now;
        }
    }
    for (CSoundImp* sound : s_queue)
        if (sound->m_buffer && (sound->m_info.flags & SND_FLAG_3D) && !sound->m_virtual)
            sound->StepEax(listener);
}

void SndSoundsRunScripts() {
    const uint32_t now = SndGetNow();
    // Due scripts are gathered before the first one runs, so a script started during the run waits
    // for the next call.
    s_dueScripts.clear();
    for (CSoundImp* sound : s_scripts) {
        // The signed difference holds across a wrap of the 32-bit clock: due 0xfffffff0 and now
        // 0x10 give 32, which is due.
        if ((int32_t)(now - sound->m_due) >= 0) {
            sound->m_dueIndex = s_dueScripts.size();
            s_dueScripts.push_back(sound);
        }
    }
    for (size_t i = 0; i < s_dueScripts.size(); ++i) {
        // A script run may end other scripts' sounds: only those still
        // alive run (a destroyed sound empties its place).
        CSoundImp* sound = s_dueScripts[i];
        if (!sound)
            continue;
        sound->m_dueIndex = SIZE_MAX;
        const uint32_t delay = SndScriptRun(sound->m_context);
        if (!delay) {
            SndSoundDestroy(sound);
            continue;
        }
        sound->m_due = now + delay;
        if (SndScriptTakeJoinEnvironment(sound->m_context))
            SndListLink(s_environment, sound->m_envLink, sound);
    }
}

void SndSoundsBlendEnvironments() {
    std::vector<SndEnvSound> sounds;
    for (CSoundImp* sound : s_environment) {
        const int32_t preset = SndScriptGetEnvironment(sound->m_context);
        if (preset >= 0)
            sounds.push_back(SndEnvSound{(uint32_t)preset, sound->GetSoundVolume()});
    }
    if (!sounds.empty())
        SndReverbBlend(sounds.data(), (uint32_t)sounds.size());
}

void SndSoundsFadeAll(uint32_t fadeMs) {
    for (CSoundImp* sound : s_queue)
        if (!sound->m_virtual && sound->m_buffer && fadeMs)
            SndDecodeFadeOut(sound->m_buffer, fadeMs, sound->m_info.finalVolume);
}

void SndSoundsDestroyAll() {
    // The front is read anew each time, since destroying one sound can take others with it. The
    // queue does not contain scripts or virtual loops, so it takes the three lists to reach them.
    while (!s_scripts.empty())
        SndSoundDestroy(s_scripts.front());
    while (!s_queue.empty())
        SndSoundDestroy(s_queue.front());
    while (!s_loops.empty())
        SndSoundDestroy(s_loops.front());
}

void SndSoundsReset() {
    // Script sounds survive and begin again, unlike in SndSoundsDestroyAll. Queued sounds and
    // loops go, and with them their voices on the current device.
    for (CSoundImp* sound : s_scripts)
        sound->ResetScript();
    while (!s_queue.empty())
        SndSoundDestroy(s_queue.front());
    while (!s_loops.empty())
        SndSoundDestroy(s_loops.front());
}

void SndSoundsRefreshAll() {
    for (CSoundImp* sound : s_queue)
        if (sound->SetFinalVolume() && sound->m_buffer)
            Device()->SetVolume(sound->m_buffer, sound->m_info.finalVolume);
}

uint32_t SndSoundsStreams() {
    return s_streams;
}

uint32_t SndSoundsScripts() {
    return (uint32_t)s_scripts.size();
}

uint32_t SndSoundsQueued() {
    return (uint32_t)s_queue.size();
}

bool SndSoundsCheckListEmpty() {
    return s_check.empty();
}

uint32_t SndSoundsDestroyedCount() {
    return s_destroyed;
}
