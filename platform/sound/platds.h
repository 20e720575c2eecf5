// A DirectSound-shaped output facade: an output object that makes sound
// buffers (one primary, any number of secondary ones) with a 3D listener and
// property sets. Its laws: a buffer's volume v (mB) is the gain 10^(v/2000);
// a pan p (mB) attenuates the far side by |p| mB; a 3D buffer fades by
// min / (min + rolloff * (d - min)), held beyond its maximum distance or
// silent there with PLATDSBCAPS_MUTE3DATMAXDISTANCE, and turns half of its
// side's share into pan. Results are 0 or negative error codes.
#pragma once

#include <cstdint>

constexpr int32_t PLATDS_OK = 0;
constexpr int32_t PLATDSERR_BUFFERLOST = (int32_t)0x88780096;
constexpr int32_t PLATDSERR_NODRIVER = (int32_t)0x88780078;
constexpr int32_t PLATDSERR_INVALIDPARAM = (int32_t)0x80070057;
constexpr int32_t PLATDSERR_UNSUPPORTED = (int32_t)0x80004001;
constexpr int32_t PLATDSERR_NOINTERFACE = (int32_t)0x80004002;

constexpr uint32_t PLATDSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t PLATDSBCAPS_LOCHARDWARE = 0x4;
constexpr uint32_t PLATDSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t PLATDSBCAPS_CTRL3D = 0x10;
constexpr uint32_t PLATDSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t PLATDSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t PLATDSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t PLATDSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t PLATDSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t PLATDSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

constexpr uint32_t PLATDSBPLAY_LOOPING = 0x1;
constexpr uint32_t PLATDSBSTATUS_PLAYING = 0x1;
constexpr uint32_t PLATDSBSTATUS_LOOPING = 0x4;
constexpr uint32_t PLATDSSCL_NORMAL = 1;
constexpr uint32_t PLATDSSCL_PRIORITY = 2;
constexpr uint32_t PLATDSSPEAKER_STEREO = 4;
constexpr uint32_t PLATDS3D_IMMEDIATE = 0;
constexpr uint32_t PLATDS3D_DEFERRED = 1;
constexpr uint32_t PLATDS_DESC_FULL = 36;
constexpr uint32_t PLATDS_DESC_SHORT = 20;

struct PlatDsGuid {
    uint8_t bytes[16];
};

struct PlatDsFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// The buffer description: `size` 36 with the algorithm, 20 without.
struct PlatDsBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
    uint32_t reserved;
    const PlatDsFormat* format;
    PlatDsGuid algorithm;
};

class PlatDsUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~PlatDsUnknown() = default;
};

class PlatDsPropertySet : public PlatDsUnknown {
public:
    virtual int32_t QuerySupport(const PlatDsGuid& set, uint32_t id, uint32_t* support) = 0;
    virtual int32_t Set(const PlatDsGuid& set, uint32_t id, const void* instance, uint32_t instanceBytes,
                        const void* data, uint32_t bytes) = 0;
};

class PlatDs3dBuffer : public PlatDsUnknown {
public:
    virtual int32_t SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual int32_t SetMinDistance(float distance, uint32_t apply) = 0;
    virtual int32_t SetMaxDistance(float distance, uint32_t apply) = 0;
};

class PlatDsListener : public PlatDsUnknown {
public:
    virtual int32_t SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) = 0;
    virtual int32_t SetDistanceFactor(float factor, uint32_t apply) = 0;
    virtual int32_t SetRolloffFactor(float factor, uint32_t apply) = 0;
    // May throw where the driver faults; callers catch.
    virtual int32_t CommitDeferredSettings() = 0;
};

class PlatDsBuffer : public PlatDsUnknown {
public:
    virtual int32_t QueryBuffer8(PlatDsBuffer** out) = 0;
    virtual int32_t Query3d(PlatDs3dBuffer** out) = 0;
    virtual int32_t QueryListener(PlatDsListener** out) = 0;
    virtual int32_t QueryPropertySet(PlatDsPropertySet** out) = 0;
    virtual int32_t GetCaps(uint32_t* flags, uint32_t* bytes) = 0;
    virtual int32_t GetFormat(PlatDsFormat* format) = 0;
    virtual int32_t SetFormat(const PlatDsFormat* format) = 0;
    virtual int32_t GetStatus(uint32_t* status) = 0;
    virtual int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                         uint32_t* bytes2, uint32_t flags) = 0;
    virtual int32_t Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
    virtual int32_t Restore() = 0;
    virtual int32_t Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t SetVolume(int32_t volume) = 0;
    virtual int32_t SetPan(int32_t pan) = 0;
    virtual int32_t SetFrequency(uint32_t hz) = 0;
};

class PlatDs : public PlatDsUnknown {
public:
    virtual int32_t GetCaps() = 0;
    virtual int32_t GetSpeakerConfig(uint32_t* config) = 0;
    virtual int32_t SetSpeakerConfig(uint32_t config) = 0;
    virtual int32_t SetCooperativeLevel(uintptr_t window, uint32_t level) = 0;
    virtual int32_t CreateSoundBuffer(const PlatDsBufferDesc* desc, PlatDsBuffer** out) = 0;
    virtual int32_t DuplicateSoundBuffer(PlatDsBuffer* source, PlatDsBuffer** out) = 0;
};

// One enumerated output device; false stops the enumeration.
using PlatDsEnumProc = bool (*)(const PlatDsGuid* id, const char* description, const char* module, void* context);

// The loaded library's entry points; a missing one is null.
struct PlatDsLibrary {
    int32_t (*create)(PlatDs** out);
    int32_t (*enumerate)(PlatDsEnumProc proc, void* context);
    // Translates the default playback id into the device's own.
    int32_t (*getDeviceId)(const PlatDsGuid* in, PlatDsGuid* out);
    // The driver file's version words and maker; false without them.
    bool (*getFileVersion)(const char* module, uint32_t* ms, uint32_t* ls, char* company, uint32_t companyBytes);
};

// Loads the library (the production one over the mixer and SDL audio);
// null when it cannot be loaded.
const PlatDsLibrary* PlatDsLoad();
void PlatDsFree(const PlatDsLibrary* library);
// The library PlatDsLoad gives; tests put a scripted one here.
void PlatDsSetLibrary(const PlatDsLibrary* library);

extern const PlatDsGuid PLATDS_DEVID_DEFAULT_PLAYBACK;
