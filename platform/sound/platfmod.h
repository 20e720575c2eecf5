// An FMOD-shaped sound engine facade: a system that makes sounds from raw
// PCM in memory and plays them on channels. Its laws: a channel's volume is
// a linear gain; pan p (-1 left .. 1 right) keeps the near side whole and
// scales the far side by 1 - |p|; 3D channels fade by inverse distance,
// min / (min + rolloff * (d - min)), held at the maximum distance, and pan
// by the direction of the sound on the listener's right-hand axis.
#pragma once

#include <cstdint>

constexpr int32_t PLATFMOD_OK = 0;
constexpr int32_t PLATFMOD_ERR_INVALID_HANDLE = 36;
constexpr int32_t PLATFMOD_ERR_CHANNEL_ALLOC = 5;
constexpr int32_t PLATFMOD_ERR_OUTPUT_INIT = 59;
constexpr int32_t PLATFMOD_ERR_INVALID_PARAM = 37;

// Mode bits of createSound.
constexpr uint32_t PLATFMOD_LOOP_OFF = 0x1;
constexpr uint32_t PLATFMOD_LOOP_NORMAL = 0x2;
constexpr uint32_t PLATFMOD_2D = 0x8;
constexpr uint32_t PLATFMOD_3D = 0x10;
constexpr uint32_t PLATFMOD_SOFTWARE = 0x40;
constexpr uint32_t PLATFMOD_OPENMEMORY = 0x800;
constexpr uint32_t PLATFMOD_OPENRAW = 0x1000;
constexpr uint32_t PLATFMOD_3D_WORLDRELATIVE = 0x80000;

constexpr uint32_t PLATFMOD_FORMAT_PCM16 = 2;
constexpr uint32_t PLATFMOD_TIMEUNIT_PCMBYTES = 4;
constexpr int32_t PLATFMOD_CHANNEL_FREE = -1;

// Speaker modes.
constexpr int32_t PLATFMOD_SPEAKERMODE_STEREO = 2;
constexpr int32_t PLATFMOD_SPEAKERMODE_QUAD = 3;
constexpr int32_t PLATFMOD_SPEAKERMODE_SURROUND = 4;
constexpr int32_t PLATFMOD_SPEAKERMODE_5POINT1 = 5;
constexpr int32_t PLATFMOD_SPEAKERMODE_7POINT1 = 6;

// Driver capability bits.
constexpr uint32_t PLATFMOD_CAPS_HARDWARE_EMULATED = 0x2;
constexpr uint32_t PLATFMOD_CAPS_REVERB_EAX2 = 0x100;
constexpr uint32_t PLATFMOD_CAPS_REVERB_EAX3 = 0x200;
constexpr uint32_t PLATFMOD_CAPS_REVERB_EAX4 = 0x400;

constexpr int32_t PLATFMOD_OUTPUT_WINMM = 7;
constexpr int32_t PLATFMOD_OUTPUT_ASIO = 10;

// The extended creation record's fields that raw PCM needs.
struct PlatFmodExInfo {
    uint32_t cbsize;
    uint32_t length;
    int32_t numchannels;
    int32_t defaultfrequency;
    uint32_t format;
};

struct PlatFmodSound;
struct PlatFmodChannel;

class PlatFmodSystem {
public:
    virtual ~PlatFmodSystem() = default;
    virtual int32_t getNumDrivers(int32_t* count) = 0;
    virtual int32_t getDriverInfo(int32_t id, char* name, int32_t nameBytes) = 0;
    virtual int32_t getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                                  int32_t* speakerMode) = 0;
    virtual int32_t setSoftwareChannels(int32_t count) = 0;
    virtual int32_t setSpeakerMode(int32_t mode) = 0;
    virtual int32_t setDSPBufferSize(uint32_t length, int32_t count) = 0;
    virtual int32_t setOutput(int32_t output) = 0;
    virtual int32_t init(int32_t channels, uint32_t flags, void* extra) = 0;
    virtual int32_t getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total) = 0;
    virtual int32_t createSound(const void* data, uint32_t mode, const PlatFmodExInfo* info,
                                PlatFmodSound** sound) = 0;
    virtual int32_t playSound(int32_t channelId, PlatFmodSound* sound, bool paused, PlatFmodChannel** channel) = 0;
    virtual int32_t set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) = 0;
    virtual int32_t set3DListenerAttributes(int32_t listener, const float* pos, const float* vel,
                                            const float* forward, const float* up) = 0;
    virtual int32_t update() = 0;
    virtual int32_t release() = 0;

    virtual int32_t soundLock(PlatFmodSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                              uint32_t* len1, uint32_t* len2) = 0;
    virtual int32_t soundUnlock(PlatFmodSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) = 0;
    virtual int32_t soundRelease(PlatFmodSound* sound) = 0;

    virtual int32_t channelSetVolume(PlatFmodChannel* channel, float volume) = 0;
    virtual int32_t channelSetPan(PlatFmodChannel* channel, float pan) = 0;
    virtual int32_t channelSetFrequency(PlatFmodChannel* channel, float frequency) = 0;
    virtual int32_t channelSetLoopCount(PlatFmodChannel* channel, int32_t count) = 0;
    virtual int32_t channelSet3DMinMaxDistance(PlatFmodChannel* channel, float minDistance, float maxDistance) = 0;
    virtual int32_t channelSet3DAttributes(PlatFmodChannel* channel, const float* pos, const float* vel) = 0;
    virtual int32_t channelSetPaused(PlatFmodChannel* channel, bool paused) = 0;
    virtual int32_t channelIsPlaying(PlatFmodChannel* channel, bool* playing) = 0;
    virtual int32_t channelGetPosition(PlatFmodChannel* channel, uint32_t* position, uint32_t unit) = 0;
    virtual int32_t channelStop(PlatFmodChannel* channel) = 0;
};

// Makes a system over the mixer and the SDL audio device (opened by init).
using PlatFmodCreateProc = int32_t (*)(PlatFmodSystem** system);
int32_t PlatFmodSystemCreate(PlatFmodSystem** system);
// The creator the device uses; tests put a scripted system's here.
void PlatFmodSetCreate(PlatFmodCreateProc create);
PlatFmodCreateProc PlatFmodGetCreate();
