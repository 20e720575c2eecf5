// The FMOD-shaped device: software-mixed sounds made from raw 16-bit PCM in
// memory; each play takes a new channel.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndreport.h"
#include "platform/sound/platfmod.h"

namespace {

constexpr uint32_t SILENCE_BYTES = 1411200;
constexpr float DISTANCE_FACTOR = 1.0f / 39.37f;

// One FMOD sound with the count of the buffers that use it. DuplicateSound adds a reference, and
// the last buffer to go releases the sound.
struct SharedSound {
    std::atomic<int32_t> refCount{1};
    PlatFmodSound* sound = nullptr;
};

// What a DeviceBuffer points to. Its own count covers the holders of this buffer, while the count
// in shared covers the duplicates playing the same data. Each buffer has its own channel, so
// duplicates can play with different volumes and positions.
struct FmodBuffer {
    std::atomic<int32_t> refCount{1};
    SharedSound* shared = nullptr;
    // Set by Play on the game thread, read by the decode thread's calls.
    std::atomic<PlatFmodChannel*> channel{nullptr};

    PlatFmodSound* GetSound() const { return shared ? shared->sound : nullptr; }
    PlatFmodChannel* GetChannel() const { return channel.load(); }
};

PlatFmodSystem* s_system;
// Serialises the device's calls into FMOD between the game and decode threads; Open and Shutdown
// run without it. It is not recursive, so a method holding it must not call another that takes it.
std::mutex s_fmodLock;
int32_t s_detectedEax;
int32_t s_eaxLevel;
int32_t s_driverCount;
int32_t s_2dChannels;
int32_t s_3dChannels;
int32_t s_speakerSetup;
bool s_optimizeStereo;
// Applied when Open works out s_eaxLevel, so a change made later has no effect until the device is
// opened again.
int32_t s_maxEax = 3;
float s_minScale = 0.15f;
float s_maxScale = 15.0f;
float s_defaultDistance = 600.0f;
float s_rolloff = 1.0f;
bool s_described;
uint8_t s_silence[SILENCE_BYTES];

FmodBuffer* Cast(DeviceBuffer buffer) {
    return static_cast<FmodBuffer*>(buffer);
}

int32_t EaxFromCaps(uint32_t caps) {
    // Tested from the highest level down, since a driver may report several of these bits and the
    // best one should win.
    if (caps & PLATFMOD_CAPS_REVERB_EAX4)
        return 4;
    if (caps & PLATFMOD_CAPS_REVERB_EAX3)
        return 3;
    if (caps & PLATFMOD_CAPS_REVERB_EAX2)
        return 2;
    return 0;
}

bool Open() {
    if (!SndGetWindow())
        return false;
    PlatFmodSystem* system = nullptr;
    if (PlatFmodGetCreate()(&system) != PLATFMOD_OK || !system)
        return false;
    s_system = system;

    int32_t drivers = 0;
    if (s_system->getNumDrivers(&drivers) != PLATFMOD_OK)
        drivers = 0;
    s_driverCount = drivers;
    uint32_t refCaps = 0;
    int32_t refMin = 0, refMax = 0, refMode = PLATFMOD_SPEAKERMODE_STEREO;
    s_detectedEax = 0;
    // Looks for the real driver behind the "Primary Sound Driver" entry. That entry's
    // capabilities, frequency range and speaker mode are remembered, and the first other driver
    // with the same four values supplies the EAX level. With no match the level stays 0. Drivers
    // that fail a query are skipped.
    for (int32_t i = 0; i < drivers; ++i) {
        char name[128] = {};
        if (s_system->getDriverInfo(i, name, sizeof(name)) != PLATFMOD_OK)
            continue;
        name[sizeof(name) - 1] = 0;
        uint32_t caps = 0;
        int32_t minF = 0, maxF = 0, mode = 0;
        if (s_system->getDriverCaps(i, &caps, &minF, &maxF, &mode) != PLATFMOD_OK)
            continue;
        if (!std::strcmp(name, "Primary Sound Driver")) {
            refCaps = caps;
            refMin = minF;
            refMax = maxF;
            refMode = mode;
        } else if (caps == refCaps && minF == refMin && maxF == refMax && mode == refMode) {
            s_detectedEax = EaxFromCaps(caps);
            break;
        }
    }
    // A detected level of 4 with the default limit of 3 gives 3. The device report further down
    // still names the detected level.
    s_eaxLevel = s_detectedEax < s_maxEax ? s_detectedEax : s_maxEax;

    uint32_t caps = 0;
    int32_t speakerMode = 0;
    if (s_system->setSoftwareChannels(128) != PLATFMOD_OK ||
        s_system->getDriverCaps(0, &caps, nullptr, nullptr, &speakerMode) != PLATFMOD_OK)
        return false;
    switch (speakerMode) {
    case PLATFMOD_SPEAKERMODE_SURROUND:
        s_speakerSetup = 2;
        break;
    case PLATFMOD_SPEAKERMODE_5POINT1:
        s_speakerSetup = 3;
        break;
    case PLATFMOD_SPEAKERMODE_7POINT1:
        s_speakerSetup = 4;
        break;
    default:
        s_speakerSetup = 0;
        break;
    }
    // FMOD takes the speaker mode, buffer size and output before init, so these steps must stay
    // above it. Optimizing for stereo changes only what FMOD mixes to; s_speakerSetup keeps
    // describing the driver's own mode.
    s_system->setSpeakerMode(s_optimizeStereo ? PLATFMOD_SPEAKERMODE_STEREO : speakerMode);

    int32_t buffers;
    // More buffers add delay but tolerate a slower mixer. Emulated hardware gets the most, the
    // fast-buffer option gets 4, and otherwise quality decides: 1 or lower gives 8, 2 gives 6, and
    // higher gives 4.
    if (caps & PLATFMOD_CAPS_HARDWARE_EMULATED) {
        buffers = 10;
    } else if (SndGetVar(SND_VAR_FASTBUF)) {
        buffers = 4;
    } else {
        int32_t q = SndGetQuality();
        buffers = q <= 1 ? 8 : (q == 2 ? 6 : 4);
    }
    s_system->setDSPBufferSize(1024, buffers);
    if (SndGetVar(SND_VAR_WINMM)) {
        s_system->setOutput(PLATFMOD_OUTPUT_WINMM);
        // Replaces the count chosen above, even with the fast-buffer option on. WinMM is also
        // preferred when both output options are set.
        s_system->setDSPBufferSize(1024, 10);
    } else if (SndGetVar(SND_VAR_ASIO)) {
        s_system->setOutput(PLATFMOD_OUTPUT_ASIO);
    }

    int32_t total = 0;
    if (s_system->init(128, 0, nullptr) != PLATFMOD_OK ||
        s_system->getHardwareChannels(&s_2dChannels, &s_3dChannels, &total) != PLATFMOD_OK)
        return false;

    // Reported once per run, however often the device is opened.
    if (!s_described) {
        s_described = true;
        std::string text;
        text.reserve(65536);
        char line[256];
        snprintf(line, sizeof(line), "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                 s_3dChannels, s_2dChannels, SndEaxName(s_detectedEax), s_driverCount);
        text += line;
        SndReportDevice(text.c_str());
    }
    return true;
}

class CFmodDevice final : public CSndNullDevice {
public:
    void AddRef(DeviceBuffer buffer) override {
        ASSERTMSG(buffer, "fmodsound");
        Cast(buffer)->refCount.fetch_add(1);
    }

    DeviceBuffer CreateSound(uint32_t flags, const WAVEFORMATEX* format, uint32_t bytes, const void* data) override {
        uint32_t mode = (flags & SND_DEVICE_LOOP_FLAGS) ? 0x184A : 0x1849;
        // This has to be an addition. Both base modes already have bit 0x8 set, so adding another
        // 0x8 carries into 0x10: 0x184A becomes 0x81852. An OR would leave 0x8 in place.
        if (flags & SND_FLAG_3D)
            mode += 0x80008;
        PlatFmodExInfo info{};
        info.cbsize = 108;
        info.length = bytes;
        info.numchannels = format->nChannels;
        info.defaultfrequency = (int32_t)format->nSamplesPerSec;
        info.format = PLATFMOD_FORMAT_PCM16;
        // Without data the sound is made from zeroes, and the shared silence buffer limits how
        // long such a sound can be. FMOD must not be given a length beyond the end of that buffer.
        if (!data) {
            ASSERTMSG(bytes <= SILENCE_BYTES, "arrsize(buffer) >= bytes");
            std::memset(s_silence, 0, SILENCE_BYTES);
            data = s_silence;
        }
        PlatFmodSound* sound = nullptr;
        {
            std::lock_guard<std::mutex> hold(s_fmodLock);
            // After Shutdown there is no system, and the caller gets null just as when FMOD
            // refuses the sound.
            if (!s_system || s_system->createSound(data, mode, &info, &sound) != PLATFMOD_OK)
                return nullptr;
        }
        // Both counts start at 1, so the caller owns the buffer and gives it back through Release.
        auto* buffer = new FmodBuffer;
        buffer->shared = new SharedSound;
        buffer->shared->sound = sound;
        return buffer;
    }

    void Shutdown() override {
        if (s_system) {
            s_system->release();
            // Cleared so that a Release arriving after shutdown frees its own memory without
            // calling into FMOD.
            s_system = nullptr;
        }
    }

    DeviceBuffer DuplicateSound(DeviceBuffer source) override {
        ASSERTMSG(source, "fmodsound");
        // The copy starts without a channel: it shares the sound data but must be played before it
        // can be steered.
        auto* copy = new FmodBuffer;
        copy->shared = Cast(source)->shared;
        if (copy->shared)
            copy->shared->refCount.fetch_add(1);
        return copy;
    }

    int32_t GetEaxLevel() override { return s_eaxLevel; }
    int32_t Get2dChannels() override { return s_2dChannels; }
    int32_t Get3dChannels() override { return s_3dChannels; }
    int32_t GetSpeakerSetup() override { return s_speakerSetup; }

    bool GetPlayPosition(DeviceBuffer buffer, uint32_t* position) override {
        ASSERTMSG(buffer, "fmodsound");
        PlatFmodChannel* channel = Cast(buffer)->GetChannel();
        // A buffer that has not been played has no position. Otherwise the position is in bytes of
        // PCM data, not in samples.
        if (!channel)
            return false;
        std::lock_guard<std::mutex> hold(s_fmodLock);
        return s_system->channelGetPosition(channel, position, PLATFMOD_TIMEUNIT_PCMBYTES) == PLATFMOD_OK;
    }

    bool Initialize() override {
        if (Open())
            return true;
        LogMsg(LOG_ERROR, "Unable to initialize FMod.");
        return false;
    }

    bool Lock(DeviceBuffer buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2) override {
        FmodBuffer* b = Cast(buffer);
        ASSERTMSG(b && b->GetSound(), "fmodsound && fmodsound->GetSound()");
        // A range running past the end of the sound comes back in two pieces. The second is
        // received in locals because callers may pass null for part2 and bytes2. The mutex covers
        // only this call and is not held until Unlock.
        void* p2 = nullptr;
        uint32_t n2 = 0;
        std::lock_guard<std::mutex> hold(s_fmodLock);
        if (s_system->soundLock(b->GetSound(), offset, bytes, part1, &p2, bytes1, &n2) != PLATFMOD_OK)
            return false;
        if (part2)
            *part2 = p2;
        if (bytes2)
            *bytes2 = n2;
        return true;
    }

    void Play(const SndInfo* params, const WAVEFORMATEX* format, DeviceBuffer buffer) override {
        FmodBuffer* b = Cast(buffer);
        ASSERTMSG(b && b->GetSound(), "fmodsound && fmodsound->GetSound()");
        {
            std::lock_guard<std::mutex> hold(s_fmodLock);
            PlatFmodChannel* channel = nullptr;
            // Started paused, so that volume, pan, pitch and position are in place before anything
            // is heard. On failure the buffer keeps the channel it had.
            if (s_system->playSound(PLATFMOD_CHANNEL_FREE, b->GetSound(), true, &channel) != PLATFMOD_OK)
                return;
            b->channel = channel;
        }
        // SetVolume takes the mutex itself, which is why the block above ends first and the lock
        // is taken again afterwards. Holding it across this call would deadlock.
        SetVolume(buffer, params->finalVolume);
        std::lock_guard<std::mutex> hold(s_fmodLock);
        // A loop count of -1 repeats until StopLooping or Release.
        if (params->flags & 0x40000010)
            s_system->channelSetLoopCount(b->channel, -1);
        if (params->flags & SND_FLAG_PAN)
            s_system->channelSetPan(b->channel, params->pan);
        // The frequency here is a ratio to the format's rate: 22050 Hz with 0.5 plays at 11025 Hz.
        if (params->flags & SND_FLAG_PITCH)
            s_system->channelSetFrequency(b->channel, (float)format->nSamplesPerSec * params->frequency);
        if (params->flags & SND_FLAG_3D) {
            // With the default settings and no range flag the distance is 600, giving a minimum of
            // 90 and a maximum of 9000.
            float d = (params->flags & SND_FLAG_RANGE) ? params->rangeFactor : s_defaultDistance;
            const float still[3] = {0.0f, 0.0f, 0.0f};
            s_system->channelSet3DMinMaxDistance(b->channel, d * s_minScale, d * s_maxScale);
            s_system->channelSet3DAttributes(b->channel, params->position, still);
        }
        s_system->channelSetPaused(b->channel, false);
    }

    bool IsPlaying(DeviceBuffer buffer) override {
        FmodBuffer* b = Cast(buffer);
        // Null and unplayed buffers are allowed here and simply count as not playing.
        if (!b || !b->channel)
            return false;
        bool playing = false;
        std::lock_guard<std::mutex> hold(s_fmodLock);
        if (s_system->channelIsPlaying(b->channel, &playing) != PLATFMOD_OK)
            return false;
        return playing;
    }

    // The counts go down with one atomic step each, so that two threads
    // releasing the last two references cannot both see themselves last.
    void Release(DeviceBuffer buffer) override {
        ASSERTMSG(buffer, "fmodsound");
        FmodBuffer* b = Cast(buffer);
        int32_t prevCount = b->refCount.fetch_sub(1);
        ASSERTMSG(prevCount > 0, "prevCount");
        // Other holders remain, so the sound plays on. Only the caller that takes the count from 1
        // to 0 goes further.
        if (prevCount != 1)
            return;
        if (SharedSound* shared = b->shared) {
            int32_t prevShared = shared->refCount.fetch_sub(1);
            ASSERTMSG(prevShared > 0, "prevCount");
            if (prevShared == 1) {
                if (shared->sound) {
                    std::lock_guard<std::mutex> hold(s_fmodLock);
                    if (s_system)
                        s_system->soundRelease(shared->sound);
                }
                delete shared;
            }
        }
        if (b->channel) {
            std::lock_guard<std::mutex> hold(s_fmodLock);
            if (s_system)
                s_system->channelStop(b->channel);
        }
        ASSERTMSG(!b->refCount.load(), "!m_refCount");
        delete b;
    }

    void SetMaxEaxLevel(int32_t level) override { s_maxEax = level; }
    void SetOptimizeStereo(bool optimize) override { s_optimizeStereo = optimize; }

    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) override {
        ASSERTMSG(s_system, "s_system");
        // The scales and the default distance are only stored, and Play reads them, so sounds
        // already playing keep their distances. The rolloff goes to FMOD at once.
        s_rolloff = rolloff;
        s_minScale = minScale;
        s_maxScale = maxScale;
        s_defaultDistance = defaultDistance;
        std::lock_guard<std::mutex> hold(s_fmodLock);
        s_system->set3DSettings(1.0f, DISTANCE_FACTOR, rolloff);
    }

    void StopLooping(DeviceBuffer buffer) override {
        FmodBuffer* b = Played(buffer);
        std::lock_guard<std::mutex> hold(s_fmodLock);
        // With no repeats left the current pass plays to its end, so the sound is not cut off.
        s_system->channelSetLoopCount(b->channel, 0);
    }

    void Update() override {
        ASSERTMSG(s_system, "s_system");
        std::lock_guard<std::mutex> hold(s_fmodLock);
        s_system->update();
    }

    void SetFrequency(DeviceBuffer buffer, uint32_t hz) override {
        FmodBuffer* b = Played(buffer);
        std::lock_guard<std::mutex> hold(s_fmodLock);
        // An absolute rate in hertz, unlike the ratio Play takes from its parameters.
        s_system->channelSetFrequency(b->channel, (float)hz);
    }

    void UpdateListener(const float position[3], const float front[3]) override {
        ASSERTMSG(s_system, "s_system");
        const float still[3] = {0.0f, 0.0f, 0.0f};
        // Negative Z is up for the listener. The velocity is given as zero here and for the
        // sounds, so movement causes no Doppler shift.
        const float up[3] = {0.0f, 0.0f, -1.0f};
        std::lock_guard<std::mutex> hold(s_fmodLock);
        s_system->set3DListenerAttributes(0, position, still, front, up);
    }

    void SetPan(DeviceBuffer buffer, float pan) override {
        FmodBuffer* b = Played(buffer);
        std::lock_guard<std::mutex> hold(s_fmodLock);
        s_system->channelSetPan(b->channel, pan);
    }

    void SetPosition(DeviceBuffer buffer, const float position[3]) override {
        ASSERTMSG(s_system, "s_system");
        FmodBuffer* b = Played(buffer);
        const float still[3] = {0.0f, 0.0f, 0.0f};
        std::lock_guard<std::mutex> hold(s_fmodLock);
        s_system->channelSet3DAttributes(b->channel, position, still);
    }

    void SetVolume(DeviceBuffer buffer, int32_t volume) override {
        FmodBuffer* b = Played(buffer);
        // Volume is in hundredths of a decibel, from -10000 to 0, and FMOD wants a linear factor:
        // 0 gives 1.0, -2000 gives 0.1 and -10000 gives 0.00001. Values above 0 are clamped, so a
        // sound is not amplified.
        volume = volume < -10000 ? -10000 : (volume > 0 ? 0 : volume);
        std::lock_guard<std::mutex> hold(s_fmodLock);
        s_system->channelSetVolume(b->channel, std::pow(10.0f, (float)volume / 2000.0f));
    }

    void Unlock(DeviceBuffer buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) override {
        FmodBuffer* b = Cast(buffer);
        ASSERTMSG(b && b->GetSound(), "fmodsound && fmodsound->GetSound()");
        std::lock_guard<std::mutex> hold(s_fmodLock);
        // FMOD takes both pointers first and then both sizes, unlike this method's own order. Pass
        // back the pieces Lock returned.
        s_system->soundUnlock(b->GetSound(), part1, part2, bytes1, bytes2);
    }

private:
    // The calls that steer a channel go through here, since they need a buffer that Play has given
    // a channel.
    static FmodBuffer* Played(DeviceBuffer buffer) {
        FmodBuffer* b = Cast(buffer);
        ASSERTMSG(b && b->GetChannel(), "fmodsound && fmodsound->GetChannel()");
        return b;
    }
};

// The one instance. The device's state lives in the variables above, not in the object, so a
// second instance would share it.
CFmodDevice s_device;

}  // namespace

ISndDevice* FmodDevice() {
    return &s_device;
}
