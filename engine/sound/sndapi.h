// The sound system: the one public face of sound. Every call runs on the
// thread of the game's event context.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "engine/sound/sndtypes.h"

DECLARE_HANDLE(HSound);

class ISndDevice;

// Device preferences.
constexpr int32_t SND_DEVICE_AUTO = 0;
constexpr int32_t SND_DEVICE_FMOD = 1;
constexpr int32_t SND_DEVICE_DSOUND = 2;
constexpr int32_t SND_DEVICE_MUTE = 3;
constexpr int32_t SND_DEVICE_NONE = 4;

// Fixed variable keys.
constexpr uint32_t SND_VAR_MUSIC_STATE = 0x4dd95b92;
constexpr uint32_t SND_VAR_MUSIC_ARG = 0x9735747c;
constexpr uint32_t SND_VAR_MAP = 0x9f0460ba;
constexpr uint32_t SND_VAR_CLEARED = 0x30001f5e;
constexpr uint32_t SND_VAR_ASIO = 0x30027bea;
constexpr uint32_t SND_VAR_WINMM = 0x30311cd0;
constexpr uint32_t SND_VAR_FASTBUF = 0x636fff0f;

// Statistic kinds of SndGetStat.
constexpr uint32_t SND_STAT_SOUNDS = 0;
constexpr uint32_t SND_STAT_STREAMS = 1;
constexpr uint32_t SND_STAT_SCRIPTS = 2;
constexpr uint32_t SND_STAT_CACHE_BYTES = 3;
constexpr uint32_t SND_STAT_DECODE_TASKS = 4;

// Life cycle and devices.
void SndSetDevicePreference(int32_t preference);
void SndSetWindow(uintptr_t window);
void SndLoadCategories(const char16_t* path);
bool SndLoadEax(const char16_t* path);
void SndInitialize(uint32_t seed);
void SndShutdown();
void SndReinitialize();
bool SndIsOff();

// Playing.
HSound SndPlay(const char16_t* path, uint32_t flags);
HSound SndPlay3d(const char16_t* path, uint32_t flags, const float position[3], float rangeFactor);
HSound SndPlayInfo(const char16_t* path, SndInfo* info);
void SndStop(HSound sound, uint32_t fadeMs);
void SndStopAll(uint32_t fadeMs);
void SndDetach(HSound sound);
bool SndIsActive(HSound sound);
bool SndSetPosition(HSound sound, const float position[3]);
void SndSetSoundVolume(HSound sound, float volume);
float SndGetLevel(HSound sound);
void SndScriptSetVar(HSound sound, uint32_t key, int32_t value);

// Volumes and options.
void SndSetVolume(uint32_t type, float level);
float SndGetVolume(uint32_t type);
int32_t SndGetTypeVolume(uint32_t type);
void SndSetMasterVolume(float volume);
void SndFadeTypeVolume(uint32_t type, float scale, uint32_t ms);
void SndSetQuality(int32_t quality);
int32_t SndGetQuality();
void SndSetHardware3d(bool on);
bool SndGetHardware3d();
void SndSetOptimizeStereo(bool on);
bool SndGetOptimizeStereo();
void SndSetEax(bool on);
bool SndGetEax();
void SndSetGlobalFocus(bool on);
bool SndGetGlobalFocus();
void SndSetAppActive(bool active);
void SndResetOptions();
bool SndSupportsEax();
bool SndSupportsHardware3d();
int32_t SndGetSpeakerConfig();
void SndSet3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance);
void SndSetListener(const float position[3], const float direction[3]);
// The world that occludes 3D sounds, as the map installs it: whether a world
// is loaded, and whether the line from -> to is blocked (the fraction of the
// nearest hit in *fraction). Null: no world, nothing occluded.
struct SndOcclusionWorld {
    bool (*present)();
    bool (*lineBlocked)(const float from[3], const float to[3], uint32_t flags, float* fraction);
};
void SndSetOcclusionWorld(const SndOcclusionWorld* world);
const SndOcclusionWorld* SndGetOcclusionWorld();

// Variables, music and callbacks.
int32_t SndSetVar(uint32_t key, int32_t value);
int32_t SndGetVar(uint32_t key);
int32_t SndGetMusicState();
void SndMusicSetState(int32_t state, int32_t argument);
void SndSetMapVar(int32_t value);
using SndCallback = void (*)(uintptr_t user);
void SndRegisterCallback(SndCallback fn, uint32_t key, uintptr_t user);
void SndUnregisterCallback(uint32_t key);
void SndRunCallback(uint32_t key);
int32_t SndGetMusicPluginState();

int32_t SndGetStat(uint32_t kind);
uint32_t SndUpdate();

// What the devices and the meter read of the system.
ISndDevice* SndGetDevice();
uint32_t SndGetStartTime();
uint32_t SndGetNow();
uint32_t SndGetElapsedMs();
float SndGetElapsedSeconds();
int32_t SndGet3dMode();
uintptr_t SndGetWindow();
float SndGetAudibleRangeSq();
float SndGetHeadroom();
bool SndGetAppActive();
uint32_t SndGetVoiceLimit();

// The current quality row.
struct SndQualityRow {
    uint32_t maxDecodeTasks;
    uint32_t stepMs;
    uint32_t prioritizeMs;
    uint32_t prioritizeHw3dMs;
    uint32_t decodeSteps;
    float moveThresholdSq;
    float turnThreshold;
};
const SndQualityRow* SndGetQualityRow();

// Level conversions: 0..1 to mB and back.
int32_t SndVolumeToMb(float volume);
float SndMbToVolume(int32_t mb);
