/*
 * Holds the sound system's global state and drives one update at a time. The play functions pass a
 * path and an SndInfo to the cache, and the returned handle leads to the sound through a
 * CSoundHandle whose pointer is cleared when the sound ends. SndInitialize picks a device and
 * starts the decode thread; SndShutdown undoes both and puts back the null device, under which
 * playing still returns handles but requests nothing. SndUpdate sets the time first and then runs
 * its stages in a fixed order, since the sound objects read time, listener and quality row through
 * the getters.
 */
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "base/os/ossysteminfo.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndcat.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndmusicint.h"
#include "engine/sound/sndscriptint.h"
#include "engine/sound/sndsoundint.h"

uint32_t s_sndPrioritySounds;
int32_t s_sndMusicParams[6];

namespace {

// The level 0.8 in hundredths of a decibel: 2000 * log10(0.8) is -193.8, cut toward zero as
// SndVolumeToMb does.
constexpr int32_t START_VOLUME = -193;  // 0.8
constexpr uint32_t ELAPSED_CAP = 200;
constexpr float START_ROLLOFF = 1.0f;
constexpr float START_MIN_SCALE = 0.3f;
constexpr float START_MAX_SCALE = 100.0f;
constexpr float START_DISTANCE = 1080.0f;

const SndQualityRow QUALITY_ROWS[] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.970296f},  {8, 60, 150, 50, 6, 900.0f, 0.97437f},
    {10, 40, 100, 0, 8, 576.0f, 0.978148f},    {12, 30, 50, 0, 10, 324.0f, 0.981627f},
    {14, 20, 25, 0, 12, 144.0f, 0.984808f},
};
// Indexed by s_quality, which SndSetQuality keeps within 0 to 4; quality 2 gives 44 voices.
const uint32_t QUALITY_VOICES[] = {28, 36, 44, 60, 92};

constexpr uint32_t HSOUND_KEY = HandleKey("asnd");

struct Callback {
    SndCallback fn;
    uintptr_t user;
};

SndClock s_clock = TimeGet;

int32_t s_volume[SND_NUM_TYPES] = {START_VOLUME, START_VOLUME, START_VOLUME, START_VOLUME, START_VOLUME};
SndFader s_fader[SND_NUM_TYPES] = {
    {1.0f, 1.0f, 1.0f, 0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 0, 0, 0, 0},
    {1.0f, 1.0f, 1.0f, 0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 0, 0, 0, 0},
};
ISndDevice* s_device = NullDevice();
int32_t s_preference;
int32_t s_quality = 2;
SndQualityRow s_row = QUALITY_ROWS[2];
uint32_t s_voiceLimit = 32;
int32_t s_3dMode = 2;
bool s_eax;
bool s_hardware3d;
bool s_globalFocus;
bool s_optimizeStereo;
bool s_active = true;
uintptr_t s_window;
float s_listenerPos[3];
float s_listenerDir[3] = {0.0f, 1.0f, 0.0f};
bool s_listenerChanged;
bool s_dirty;
float s_audibleRangeSq;
// The decode thread reads it too (a level meter starts there).
std::atomic<uint32_t> s_now;
// Time since the previous update, capped at 200 ms so that a long pause does not make occlusion
// and headroom jump.
uint32_t s_elapsed;
uint32_t s_startTime;
uint32_t s_lastUpdate;
bool s_updated;
uint32_t s_lastPrioritize;
uint32_t s_lastFaderStep;
float s_headroom = 1.0f;
std::unordered_map<uint32_t, int32_t> s_vars;
std::unordered_map<uint32_t, Callback> s_callbacks;

bool IsNull() {
    return s_device == NullDevice();
}

void Recompute3dMode() {
    // Mode 2 goes with hardware 3D switched off and takes EAX down with it. With hardware on, at
    // least 28 2D channels give mode 0 and fewer give mode 1. The voice limit and the automatic
    // device choice depend on the result, so it must be current before either is worked out.
    if (!s_hardware3d) {
        s_3dMode = 2;
        s_eax = false;
        SndReverbOff();
    } else {
        s_3dMode = s_device->Get2dChannels() >= 28 ? 0 : 1;
    }
}

void RecomputeVoiceLimit() {
    switch (s_3dMode) {
    case 0: {
        // A negative channel count is taken as no voices. Otherwise the smaller count wins: 32
        // hardware channels at quality 2, whose own figure is 44, give 32.
        int32_t hw = s_device->Get3dChannels();
        uint32_t voices = QUALITY_VOICES[s_quality];
        s_voiceLimit = hw < 0 ? 0 : ((uint32_t)hw < voices ? (uint32_t)hw : voices);
        break;
    }
    case 1:
        s_voiceLimit = QUALITY_VOICES[0];
        break;
    default:
        s_voiceLimit = QUALITY_VOICES[s_quality];
        break;
    }
}

// The volume of every playing sound of a type (and of the music for type
// 3) follows its type; the sound objects and music hook in here.
void RecomputeTypeVolumes(uint32_t type) {
    SndCacheRefreshType(type);
    SndMusicRefreshType(type);
}

ISndDevice* s_standIn[5];

ISndDevice* PickDevice(ISndDevice* current) {
    switch (s_preference) {
    case SND_DEVICE_AUTO:
        return s_3dMode == 2 ? FmodDevice() : DsDevice();
    case SND_DEVICE_FMOD:
        return FmodDevice();
    case SND_DEVICE_DSOUND:
        return DsDevice();
    case SND_DEVICE_MUTE:
        return MuteDevice();
    case SND_DEVICE_NONE:
        return NullDevice();
    default:
        return current ? current : NullDevice();
    }
}

ISndDevice* ChooseDevice(ISndDevice* current) {
    ISndDevice* device = PickDevice(current);
    if (device == NullDevice())
        return device;
    if (device == FmodDevice() && s_standIn[SND_DEVICE_FMOD])
        return s_standIn[SND_DEVICE_FMOD];
    if (device == DsDevice() && s_standIn[SND_DEVICE_DSOUND])
        return s_standIn[SND_DEVICE_DSOUND];
    return device;
}

bool StartDecodeThread() {
    return SndDecodeStartThread();
}

void StopDecodeThread() {
    SndDecodeStopThread();
}

void AfterStart() {
    RecomputeVoiceLimit();
    SndSet3dSettings(START_ROLLOFF, START_MIN_SCALE, START_MAX_SCALE, START_DISTANCE);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float north[3] = {0.0f, 1.0f, 0.0f};
    // Also sets s_listenerChanged, which together with s_dirty makes the first update send the
    // listener and run a pass on devices that do not get one each time.
    SndSetListener(origin, north);
    s_dirty = true;
}

// What one running period leaves behind; the user's options stay.
void ResetRuntime() {
    for (SndFader& fader : s_fader)
        fader = SndFader{1.0f, 1.0f, 1.0f, 0, 0, 0, 0};
    s_3dMode = 2;
    s_voiceLimit = 32;
    // Replaces the mode 2 set above, now measured on the null device. With hardware 3D on the mode
    // is then 0 or 1, so the next automatic choice goes to DirectSound.
    Recompute3dMode();
    for (int i = 0; i < 3; ++i) {
        s_listenerPos[i] = 0.0f;
        s_listenerDir[i] = i == 1 ? 1.0f : 0.0f;
    }
    s_listenerChanged = false;
    s_dirty = false;
    s_audibleRangeSq = 0.0f;
    s_now = 0;
    s_elapsed = s_startTime = s_lastUpdate = s_lastPrioritize = s_lastFaderStep = 0;
    s_updated = false;
    s_headroom = 1.0f;
    for (int32_t& word : s_sndMusicParams)
        word = 0;
}

CSoundHandle* LookupHandle(HSound sound) {
    // Asserts when the lookup finds no object of this kind. A valid object may still have a null
    // m_sound, because the sound has ended or was not made, so callers test that pointer.
    auto* object = static_cast<CSoundHandle*>(HandleLookup(sound, HSOUND_KEY));
    ASSERTMSG(object, "handle");
    return object;
}

}  // namespace

void SndSetStandInDevice(int32_t preference, ISndDevice* device) {
    ASSERT(preference >= 0 && preference < 5);
    s_standIn[preference] = device;
}

void SndSetClock(SndClock clock) {
    s_clock = clock ? clock : TimeGet;
}

uint32_t SndClockNow() {
    return s_clock();
}

int32_t SndVolumeToMb(float volume) {
    ASSERTMSG(volume >= 0.0f, "volume >= 0.0f");
    ASSERTMSG(volume <= 1.0f, "volume <= 1.0f");
    // Below 0.01 the result jumps to silence, while 0.01 itself is about -4000. The conversion
    // cuts toward zero: 0.5 gives -602.06 and becomes -602. The input must already lie within 0 to
    // 1.
    if (volume < 0.01f)
        return SND_VOLUME_SILENT;
    int32_t result = (int32_t)(2000.0f * std::log10(volume));
    ASSERTMSG(result <= 0, "result <= 0");
    return result;
}

float SndMbToVolume(int32_t mb) {
    float v = std::pow(10.0f, (float)mb / 2000.0f);
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float SndFaderLevel(const SndFader* fader, uint32_t now) {
    if (!fader->active)
        return fader->to;
    int32_t span = (int32_t)(fader->end - fader->start);
    // Signed differences keep this right across a clock wrap. A fade from 1 to 0 between 1000 and
    // 3000 ms stands at 0.75 at 1500. A fade of length 0, or one past its end, gives the target.
    if ((int32_t)(fader->end - now) >= 0 && span > 0) {
        float fraction = (float)(int32_t)(now - fader->start) / (float)span;
        float level = fader->from + fraction * (fader->to - fader->from);
        return level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    }
    return fader->to;
}

void SndFaderStart(SndFader* fader, float target, uint32_t ms, uint32_t now) {
    // From where the fader stands, not from its scaled output: a master
    // volume below 1 would otherwise make every fade jump down first.
    fader->from = SndFaderLevel(fader, now);
    fader->to = target;
    fader->start = now;
    fader->end = now + ms;
    fader->active = 1;
}

void SndFaderStep(SndFader* fader, uint32_t now) {
    int32_t span = (int32_t)(fader->end - fader->start);
    if ((int32_t)(fader->end - now) >= 0 && span > 0) {
        float level = SndFaderLevel(fader, now);
        fader->current = SndVolumeToMb(fader->scale * level);
    } else {
        // Past the end the target is applied once more and the flag cleared, after which SndUpdate
        // skips this fader until a new fade or a master volume change.
        float v = fader->to * fader->scale;
        fader->current = SndVolumeToMb(v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
        fader->active = 0;
    }
}

void SndSetDevicePreference(int32_t preference) {
    s_preference = preference;
}

void SndSetWindow(uintptr_t window) {
    s_window = window;
}

void SndInitialize(uint32_t seed) {
    s_startTime = s_clock();
    s_vars[SND_VAR_CLEARED] = 0;
    if (!seed)
        seed = RandomGet();
    SndScriptSeed(seed);
    SndCacheSetBudget();
    for (SndFader& fader : s_fader)
        SndFaderStart(&fader, 1.0f, 0, s_startTime);

    // With sound switched off the start ends here: no decode thread runs, and the variables set
    // further down stay absent and read as 0.
    if (s_preference == SND_DEVICE_NONE) {
        s_device = NullDevice();
        return;
    }
    s_device = ChooseDevice(s_device);
    s_device->SetOptimizeStereo(s_optimizeStereo);
    if (!s_device->Initialize()) {
        LogMsg(LOG_ERROR, "Sound failed to init");
        // A failed start goes through the full shutdown, which leaves the null device in place, so
        // later play calls return handles without a sound.
        SndShutdown();
        return;
    }
    if (!StartDecodeThread()) {
        LogMsg(LOG_ERROR, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    Recompute3dMode();
    AfterStart();
    OsSetSoundInfo(s_device->GetName(), s_device->GetVendor(), (unsigned)s_device->Get2dChannels(),
                   (unsigned)s_device->Get3dChannels(), (unsigned)s_device->GetEaxLevel());
    s_vars[SND_VAR_MUSIC_STATE] = 0;
    s_vars[SND_VAR_MUSIC_ARG] = 0;
    s_vars[SND_VAR_MAP] = 0;
    s_sndMusicParams[0] = 1;
}

void SndReinitialize() {
    // Sounds go while s_device is still the old device, because their destructors release voices
    // through it. Script sounds stay and start over.
    SndSoundsReset();
    // Streams hold buffers of the device that goes.
    SndMusicDestroyAll();
    s_device->ClearError();
    StopDecodeThread();
    // Entries that hold scripts stay, with the bytes of their code.
    SndCacheFlush();
    s_device->Shutdown();
    // The same choice as at start: a silent device stays silent.
    s_device = ChooseDevice(s_device);
    s_device->SetOptimizeStereo(s_optimizeStereo);
    if (!s_device->Initialize()) {
        LogMsg(LOG_ERROR, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (!StartDecodeThread()) {
        LogMsg(LOG_ERROR, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    AfterStart();
}

void SndShutdown() {
    s_callbacks.clear();
    s_vars.clear();
    // A sound's destructor uses its cache entry, its category and the device, so sounds must go
    // before those three. Putting the null device in place afterwards is what makes SndIsOff
    // answer true.
    SndSoundsDestroyAll();
    SndMusicDestroyAll();
    s_device->ClearError();
    StopDecodeThread();
    SndCacheDestroyAll();
    ASSERTMSG(!SndCacheBytes(), "!s_cacheBytes");
    ASSERTMSG(SndSoundsCheckListEmpty(), "!s_checkSnd.Head()");
    s_device->Shutdown();
    SndReverbFreePresets();
    SndCategoryDestroyAll();
    s_device = NullDevice();
    ResetRuntime();
}

bool SndIsOff() {
    return IsNull();
}

HSound SndPlay(const char16_t* path, uint32_t flags) {
    ASSERTMSG(path, "filename");
    ASSERTMSG(!(flags & 0xf0001f80), "! (flags & NOT_ALLOWED)");
    SndInfo info{};
    info.flags = flags;
    return SndPlayInfo(path, &info);
}

HSound SndPlay3d(const char16_t* path, uint32_t flags, const float position[3], float rangeFactor) {
    ASSERTMSG(path, "filename");
    ASSERTMSG(!(flags & 0xf0000380), "! (flags & NOT_ALLOWED)");
    SndInfo info{};
    info.flags = flags | SND_FLAG_3D | SND_FLAG_RANGE;
    if (rangeFactor == 0.0f)
        info.flags &= ~SND_FLAG_RANGE;
    info.position[0] = position[0];
    info.position[1] = position[1];
    info.position[2] = position[2];
    info.rangeFactor = rangeFactor;
    return SndPlayInfo(path, &info);
}

HSound SndPlayInfo(const char16_t* path, SndInfo* info) {
    ASSERTMSG(path, "filename");
    HSound handle = nullptr;
    if (info->flags & SND_FLAG_NO_HANDLE) {
        ASSERTMSG((info->flags & SND_FLAG_LOOPING) == 0, "(info.flags & SND_FLAG_LOOPING) == 0");
        info->flags |= SND_FLAG_NO_HANDLE_MARK;
    } else {
        // Made even when the null device is in use, so the caller gets a handle either way. In
        // that case m_sound stays null and SndIsActive answers false.
        handle = (HSound)HandleCreate(new CSoundHandle, "HSound", HSOUND_KEY, nullptr, nullptr);
    }
    if (!IsNull()) {
        // A factor of 0 means the plain audible range applies. Pan and position exclude each
        // other, and pan wins. Both corrections are written into the caller's SndInfo.
        if (info->rangeFactor == 0.0f)
            info->flags &= ~SND_FLAG_RANGE;
        if (info->flags & SND_FLAG_PAN)
            info->flags &= ~SND_FLAG_3D;
        CSoundHandle* object = handle ? static_cast<CSoundHandle*>(HandleLookup(handle, HSOUND_KEY)) : nullptr;
        SndCacheRequest(path, object, info->flags, info);
    }
    return handle;
}

void SndStop(HSound sound, uint32_t fadeMs) {
    if (CSoundImp* imp = LookupHandle(sound)->m_sound)
        SndSoundStop(imp, fadeMs);
}

void SndStopAll(uint32_t fadeMs) {
    SndSoundsFadeAll(fadeMs);
    SndMusicEndAllFade(fadeMs);
    SndSoundsDestroyAll();
    SndMusicDestroyAll();
}

void SndDetach(HSound sound) {
    // Cuts the link both ways: the sound plays on, later calls through this handle find no sound,
    // and closing it no longer ends a loop or a script.
    if (CSoundImp* imp = LookupHandle(sound)->m_sound)
        SndSoundFace(imp)->DetachHandle();
}

bool SndIsActive(HSound sound) {
    return LookupHandle(sound)->m_sound != nullptr;
}

bool SndSetPosition(HSound sound, const float* position) {
    CSoundImp* imp = LookupHandle(sound)->m_sound;
    if (!imp)
        return false;
    SndSoundFace(imp)->UpdatePosition(position);
    return true;
}

void SndSetSoundVolume(HSound sound, float volume) {
    ASSERTMSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
    ASSERTMSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
    if (CSoundImp* imp = LookupHandle(sound)->m_sound)
        SndSoundFace(imp)->SetLevel(volume);
}

float SndGetLevel(HSound sound) {
    CSoundImp* imp = LookupHandle(sound)->m_sound;
    return imp ? SndSoundFace(imp)->GetLevel() : 0.0f;
}

void SndScriptSetVar(HSound sound, uint32_t key, int32_t value) {
    if (CSoundImp* imp = LookupHandle(sound)->m_sound)
        SndSoundSetScriptVar(imp, key, value);
}

void SndSetVolume(uint32_t type, float level) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    int32_t mb = SndVolumeToMb(level);
    // Compared in the stored integer units, so a change too small to move the level does not touch
    // the playing sounds.
    if (mb == s_volume[type])
        return;
    s_volume[type] = mb;
    RecomputeTypeVolumes(type);
}

float SndGetVolume(uint32_t type) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    return SndMbToVolume(s_volume[type]);
}

int32_t SndGetTypeVolume(uint32_t type) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    // Adding levels multiplies the linear factors: a fader at -602 and a volume at -602 give
    // -1204, about a quarter.
    return s_fader[type].current + s_volume[type];
}

void SndSetMasterVolume(float volume) {
    volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    for (SndFader& fader : s_fader) {
        fader.scale = volume;
        // Marks the fader for the next step even when no fade is running, so that the new scale
        // reaches the playing sounds.
        fader.active = 1;
    }
}

void SndFadeTypeVolume(uint32_t type, float scale, uint32_t ms) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    ASSERTMSG(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    SndFaderStart(&s_fader[type], scale, ms, s_clock());
}

void SndSetQuality(int32_t quality) {
    if (quality == s_quality)
        return;
    s_quality = quality < 0 ? 0 : (quality > 4 ? 4 : quality);
    s_row = QUALITY_ROWS[s_quality];
    RecomputeVoiceLimit();
}

int32_t SndGetQuality() {
    return s_quality;
}

void SndSetHardware3d(bool on) {
    bool changed = on != s_hardware3d;
    s_hardware3d = on;
    Recompute3dMode();
    // The automatic device choice depends on the mode just recomputed, so a running system is
    // started again when the option changes.
    if (!IsNull() && changed)
        SndReinitialize();
}

bool SndGetHardware3d() {
    return s_hardware3d;
}

void SndSetOptimizeStereo(bool on) {
    bool changed = on != s_optimizeStereo;
    s_optimizeStereo = on;
    Recompute3dMode();
    if (!IsNull() && changed)
        SndReinitialize();
}

bool SndGetOptimizeStereo() {
    return s_optimizeStereo;
}

void SndSetEax(bool on) {
    s_eax = on;
    if (!on)
        SndReverbOff();
}

bool SndGetEax() {
    return s_eax;
}

void SndSetGlobalFocus(bool on) {
    s_globalFocus = on;
}

bool SndGetGlobalFocus() {
    return s_globalFocus;
}

void SndSetAppActive(bool active) {
    s_active = active;
    SndSoundsRefreshAll();
    SndMusicRefreshType(3);
}

void SndResetOptions() {
    s_globalFocus = false;
    // On a running system this call and SndSetOptimizeStereo can each restart the device, which
    // ends the voiced sounds.
    SndSetHardware3d(false);
    SndSetEax(false);
    SndSetQuality(2);
    SndSetOptimizeStereo(false);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, 0.8f);
}

bool SndSupportsEax() {
    return s_device->GetEaxLevel() != 0;
}

bool SndSupportsHardware3d() {
    return s_device->Get3dChannels() > 15;
}

int32_t SndGetSpeakerConfig() {
    return s_device->GetSpeakerSetup();
}

void SndSet3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) {
    ASSERTMSG(rolloff >= 0, "rolloff >= 0");
    ASSERTMSG(rolloff <= 10, "rolloff <= 10");
    s_dirty = true;
    float range = maxScale * defaultDistance;
    s_audibleRangeSq = range * range;
    s_device->Set3dSettings(rolloff, minScale, maxScale, defaultDistance);
}

void SndSetListener(const float position[3], const float direction[3]) {
    s_listenerChanged = true;
    float dx = s_listenerPos[0] - position[0];
    float dy = s_listenerPos[1] - position[1];
    float dz = s_listenerPos[2] - position[2];
    float moveSq = dx * dx + dy * dy + dz * dz;
    // Signed: a listener that turns round faces the other way.
    float turn = direction[0] * s_listenerDir[0] + direction[1] * s_listenerDir[1] + direction[2] * s_listenerDir[2];
    // Measured against the last stored listener, so slow drift adds up until it counts. The stored
    // position, from which the sounds take their distance, can lag behind the real one until then.
    if (moveSq > s_row.moveThresholdSq || turn < s_row.turnThreshold) {
        for (int i = 0; i < 3; ++i) {
            s_listenerPos[i] = position[i];
            s_listenerDir[i] = direction[i];
        }
    }
}

int32_t SndSetVar(uint32_t key, int32_t value) {
    s_vars[key] = value;
    // These two variables are mirrored in s_sndMusicParams, as in SndMusicSetState and
    // SndSetMapVar. Writing to s_vars directly would let the two copies disagree.
    if (key == SND_VAR_MUSIC_STATE)
        s_sndMusicParams[1] = value;
    else if (key == SND_VAR_MAP)
        s_sndMusicParams[2] = value;
    return value;
}

void SndSetVarFromScript(uint32_t key, int32_t value) {
    // The limit is on new keys: once it is reached a script can still change a variable that
    // exists.
    if (s_vars.size() >= SND_SCRIPT_MAX_SOUND_VARS && !s_vars.count(key)) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Sound script: more than %u sound variables, %#x dropped",
                   SND_SCRIPT_MAX_SOUND_VARS, key);
        return;
    }
    SndSetVar(key, value);
}

int32_t SndGetVar(uint32_t key) {
    auto it = s_vars.find(key);
    return it == s_vars.end() ? 0 : it->second;
}

int32_t SndGetMusicState() {
    return SndGetVar(SND_VAR_MUSIC_STATE);
}

void SndMusicSetState(int32_t state, int32_t argument) {
    s_sndMusicParams[1] = state;
    s_vars[SND_VAR_MUSIC_STATE] = state;
    s_vars[SND_VAR_MUSIC_ARG] = argument;
}

void SndSetMapVar(int32_t value) {
    s_sndMusicParams[2] = value;
    s_vars[SND_VAR_MAP] = value;
}

void SndRegisterCallback(SndCallback fn, uint32_t key, uintptr_t user) {
    ASSERTMSG(fn, "fn");
    s_callbacks[key] = Callback{fn, user};
}

void SndUnregisterCallback(uint32_t key) {
    s_callbacks.erase(key);
}

void SndRunCallback(uint32_t key) {
    auto it = s_callbacks.find(key);
    if (it != s_callbacks.end())
        it->second.fn(it->second.user);
}

int32_t SndGetMusicPluginState() {
    return ArtistryGetStatus();
}

int32_t SndGetStat(uint32_t kind) {
    if (kind == SND_STAT_SOUNDS)
        return (int32_t)s_sndPrioritySounds;
    if (kind == SND_STAT_STREAMS)
        return (int32_t)SndSoundsStreams();
    if (kind == SND_STAT_SCRIPTS)
        return (int32_t)SndSoundsScripts();
    if (kind == SND_STAT_CACHE_BYTES)
        return (int32_t)SndCacheBytes();
    if (kind == SND_STAT_DECODE_TASKS)
        return (int32_t)SndDecodeTaskCount();
    return 0;
}

uint32_t SndUpdate() {
    s_now = s_clock();
    // The first update after a start counts 0 elapsed, since there is no earlier update to measure
    // from.
    uint32_t elapsed = s_updated ? s_now - s_lastUpdate : 0;
    s_elapsed = elapsed > ELAPSED_CAP ? ELAPSED_CAP : elapsed;
    s_updated = true;

    SndDecodeSweep(s_now);
    // Destroys finished sounds first, which frees their places in the queue and in their category
    // for sounds started further on in the same update.
    SndSoundsCheck();
    SndCacheProcessPending();
    SndSoundsRunScripts();

    uint32_t sincePrioritize = s_now - s_lastPrioritize;
    // In mode 2 a pass is requested when its period has run out. Before that, quality 0 and 1
    // discard requests made through SndSetDirty, while higher qualities let them stand. The other
    // modes use their own period and keep early requests.
    if (s_3dMode == 2) {
        if (sincePrioritize >= s_row.prioritizeMs)
            s_dirty = true;
        else if (s_quality <= 1)
            s_dirty = false;
    } else if (sincePrioritize >= s_row.prioritizeHw3dMs) {
        s_dirty = true;
    }

    if (s_device == FmodDevice() || s_device == s_standIn[SND_DEVICE_FMOD] || (s_dirty && s_listenerChanged)) {
        s_device->UpdateListener(s_listenerPos, s_listenerDir);
        SndSoundsBlendEnvironments();
        SndSoundsPrioritize(s_listenerPos);
        // Cleared after the pass, because reviving a loop sets the flag again and would otherwise
        // ask for another pass.
        s_dirty = false;
        s_listenerChanged = false;
        s_lastPrioritize = s_now;
    }

    SndReverbStepEax();
    SndSoundsStep(s_listenerPos);
    SndMusicUpdate();
    if (s_now - s_lastFaderStep >= s_row.stepMs) {
        s_lastFaderStep = s_now;
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
            if (!s_fader[type].active)
                continue;
            SndFaderStep(&s_fader[type], s_now);
            RecomputeTypeVolumes(type);
        }
    }
    SndCacheTrim();

    // A voice limit of 0 counts as fully used, which also avoids the division.
    float x = s_voiceLimit ? (float)s_sndPrioritySounds / (float)s_voiceLimit : 1.0f;
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    float target = 1.0f - x;
    float seconds = (float)s_elapsed / 1000.0f;
    // Headroom follows the free share of voices outside a dead band of 0.1, rising by at most 0.03
    // a second and falling by at most 0.5. With 33 sounds on 44 voices the target is 0.25; from
    // 1.0, a 20 ms update takes off 0.5 * 0.02 = 0.01.
    if (target > s_headroom + 0.1f) {
        float step = target - s_headroom;
        s_headroom += (step < 0.03f ? step : 0.03f) * seconds;
    } else if (target < s_headroom - 0.1f) {
        float step = s_headroom - target;
        s_headroom -= (step < 0.5f ? step : 0.5f) * seconds;
    }
    s_headroom = s_headroom < 0.0f ? 0.0f : (s_headroom > 1.0f ? 1.0f : s_headroom);
    SndCategoryUpdateAllowances(s_headroom);

    s_device->Update();
    // Shut-down resets the times; the update still answers when it ran.
    uint32_t now = s_now;
    if (s_device->GetError()) {
        LogMsg(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    s_lastUpdate = now;
    return now;
}

int32_t SndFinalVolume(uint32_t type, const SndInfo* info, const CSndCategory* category) {
    // In the background sound is silent unless global focus is on. SndSetAppActive refreshes the
    // volumes when the active state is set.
    if (!s_active && !s_globalFocus)
        return SND_VOLUME_SILENT;
    // Summed in 64 bits so that the parts cannot overflow, then held between silence and 0. A type
    // at -193, offset 0, volume -602 and category -100 give -895.
    int64_t volume = (int64_t)SndGetTypeVolume(type) + info->volumeOffset + info->volume;
    if ((info->flags & SND_FLAG_CATEGORY) && category)
        volume += category->Volume();
    return volume < SND_VOLUME_SILENT ? SND_VOLUME_SILENT : (volume > 0 ? 0 : (int32_t)volume);
}

const float* SndGetListenerPosition() {
    return s_listenerPos;
}
void SndSetDirty() {
    s_dirty = true;
}

ISndDevice* SndGetDevice() {
    return s_device;
}
uint32_t SndGetStartTime() {
    return s_startTime;
}
uint32_t SndGetNow() {
    return s_now.load(std::memory_order_relaxed);
}
uint32_t SndGetElapsedMs() {
    return s_elapsed;
}
float SndGetElapsedSeconds() {
    return (float)s_elapsed / 1000.0f;
}
int32_t SndGet3dMode() {
    return s_3dMode;
}
uintptr_t SndGetWindow() {
    return s_window;
}
float SndGetAudibleRangeSq() {
    return s_audibleRangeSq;
}
float SndGetHeadroom() {
    return s_headroom;
}
bool SndGetAppActive() {
    return s_active;
}
uint32_t SndGetVoiceLimit() {
    return s_voiceLimit;
}
const SndQualityRow* SndGetQualityRow() {
    // The address stays the same while SndSetQuality replaces the content, so a kept pointer shows
    // the new row at once.
    return &s_row;
}
