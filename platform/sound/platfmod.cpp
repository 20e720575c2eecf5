/*
 * Plays sounds on a fixed set of 128 channel slots, each driving one voice of the software mixer.
 * createSound fills a sound's samples, playSound binds them to a free slot and returns a handle,
 * and the channel calls find the slot again through that handle. Each successful change ends in
 * Apply, which turns volume, pan and 3D placement into the voice's left and right gain. Changes to
 * the listener or the rolloff recompute all slots that hold a voice. init opens the output device
 * on the mixer, and release closes it and deletes the system.
 */
#include "platform/sound/platfmod.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sound/platmixer.h"

// A sound's samples with the mode and rate that playSound copies to a new voice. bytes counts
// whole frames only, and staging is the copy soundLock hands out, empty until the first lock.
struct PlatFmodSound {
    std::shared_ptr<PlatSndSamples> samples;
    uint32_t mode = 0;
    uint32_t rate = 0;
    uint32_t bytes = 0;
    std::vector<uint8_t> staging;
};

namespace {

// A handle keeps index + 1 in its low byte, so this must not exceed 255.
constexpr int32_t CHANNELS = 128;

// State of one channel. The voice stays after the sound has ended, so its handle keeps working
// until the slot is reused or stopped.
struct Slot {
    std::shared_ptr<PlatSndVoice> voice;
    // Raised by each play and each stop, so handles given out earlier no longer match.
    uint32_t generation = 0;
    uint16_t channels = 1;
    float volume = 1.0f;
    float pan = 0.0f;
    bool is3d = false;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float position[3] = {};
};

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

class PlatFmodSystemImp final : public PlatFmodSystem {
public:
    int32_t getNumDrivers(int32_t* count) override {
        *count = 1;
        return PLATFMOD_OK;
    }
    int32_t getDriverInfo(int32_t id, char* name, int32_t nameBytes) override {
        if (id != 0 || nameBytes <= 0)
            return PLATFMOD_ERR_INVALID_PARAM;
        // strncpy adds no terminator when it cuts the text, so the last byte is set by hand: a
        // buffer of 8 receives "Primary" and the zero.
        std::strncpy(name, "Primary Sound Driver", (size_t)nameBytes - 1);
        name[nameBytes - 1] = 0;
        return PLATFMOD_OK;
    }
    int32_t getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                          int32_t* speakerMode) override {
        if (id != 0)
            return PLATFMOD_ERR_INVALID_PARAM;
        // Each output pointer is optional here; a null one is skipped.
        if (caps)
            *caps = 0;
        if (minFrequency)
            *minFrequency = 8000;
        if (maxFrequency)
            *maxFrequency = 192000;
        if (speakerMode)
            *speakerMode = PLATFMOD_SPEAKERMODE_STEREO;
        return PLATFMOD_OK;
    }
    // These four settings are accepted so that callers can go on, but have no effect on the mixer.
    int32_t setSoftwareChannels(int32_t) override { return PLATFMOD_OK; }
    int32_t setSpeakerMode(int32_t) override { return PLATFMOD_OK; }
    int32_t setDSPBufferSize(uint32_t, int32_t) override { return PLATFMOD_OK; }
    int32_t setOutput(int32_t) override { return PLATFMOD_OK; }

    int32_t init(int32_t, uint32_t, void*) override {
        if (!PlatSndOutputOpen(&m_mixer))
            return PLATFMOD_ERR_OUTPUT_INIT;
        // Remembered so that release closes the device only if it was opened.
        m_open = true;
        return PLATFMOD_OK;
    }

    // Everything is mixed in software, so no hardware channels are reported. Only total may be
    // null.
    int32_t getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total) override {
        *num2d = 0;
        *num3d = 0;
        if (total)
            *total = 0;
        return PLATFMOD_OK;
    }

    int32_t createSound(const void* data, uint32_t mode, const PlatFmodExInfo* info, PlatFmodSound** sound) override {
        if (!data || !info || info->format != PLATFMOD_FORMAT_PCM16 || info->numchannels < 1 ||
            info->numchannels > 2 || info->defaultfrequency <= 0)
            return PLATFMOD_ERR_INVALID_PARAM;
        auto* s = new PlatFmodSound;
        auto channels = (uint16_t)info->numchannels;
        // Partial frames are dropped: 10 bytes of stereo data make 2 frames of 4 bytes.
        s->samples = m_mixer.CreateSamples(channels, info->length / (2u * channels));
        s->mode = mode;
        s->rate = (uint32_t)info->defaultfrequency;
        // Taken from the samples and not from info->length, so the write below covers whole frames
        // only.
        s->bytes = (uint32_t)s->samples->data.size() * 2;
        m_mixer.Write(s->samples.get(), 0, data, s->bytes);
        *sound = s;
        return PLATFMOD_OK;
    }

    int32_t playSound(int32_t channelId, PlatFmodSound* sound, bool paused, PlatFmodChannel** channel) override {
        if (channelId != PLATFMOD_CHANNEL_FREE || !sound)
            return PLATFMOD_ERR_INVALID_PARAM;
        int32_t index = -1;
        for (int32_t i = 0; i < CHANNELS; ++i) {
            // A slot is free if it has no voice or its voice has finished. A paused voice still
            // counts as playing, so its slot is not taken.
            if (!m_slots[i].voice || !m_slots[i].voice->playing.load()) {
                index = i;
                break;
            }
        }
        if (index < 0)
            return PLATFMOD_ERR_CHANNEL_ALLOC;
        Slot& slot = m_slots[index];
        // A finished voice is still registered with the mixer and has to be removed before its
        // slot is overwritten.
        if (slot.voice)
            m_mixer.RemoveVoice(slot.voice);
        // The generation is carried across the reset below; volume, pan and 3D settings from the
        // previous play go back to their defaults.
        uint32_t generation = slot.generation + 1;
        slot = Slot{};
        slot.generation = generation;
        slot.channels = sound->samples->channels;
        slot.is3d = (sound->mode & PLATFMOD_3D) != 0;
        slot.voice = m_mixer.CreateVoice(sound->samples);
        slot.voice->rate = sound->rate;
        slot.voice->looping = (sound->mode & PLATFMOD_LOOP_NORMAL) != 0;
        slot.voice->paused = paused;
        slot.voice->playing = true;
        Apply(slot);
        *channel = reinterpret_cast<PlatFmodChannel*>((uintptr_t)(index + 1) | ((uintptr_t)generation << 8));
        return PLATFMOD_OK;
    }

    int32_t set3DSettings(float, float, float rolloffScale) override {
        // Only the rolloff is used; it enters the distance fade in Apply.
        m_rolloff = rolloffScale;
        ApplyAll();
        return PLATFMOD_OK;
    }

    int32_t set3DListenerAttributes(int32_t listener, const float* pos, const float*, const float* forward,
                                    const float* up) override {
        if (listener != 0)
            return PLATFMOD_ERR_INVALID_PARAM;
        for (int i = 0; i < 3; ++i) {
            // A missing position puts the listener at the origin, while a missing forward or up
            // vector keeps the previous one.
            m_listener[i] = pos ? pos[i] : 0.0f;
            if (forward)
                m_forward[i] = forward[i];
            if (up)
                m_up[i] = up[i];
        }
        ApplyAll();
        return PLATFMOD_OK;
    }

    int32_t update() override { return PLATFMOD_OK; }

    int32_t release() override {
        // Voices leave the mixer first, then the device is closed, and only then does the delete
        // destroy the mixer itself. The system must not be used after this call.
        for (Slot& slot : m_slots) {
            if (slot.voice)
                m_mixer.RemoveVoice(slot.voice);
        }
        if (m_open)
            PlatSndOutputClose();
        delete this;
        return PLATFMOD_OK;
    }

    int32_t soundLock(PlatFmodSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                      uint32_t* len1, uint32_t* len2) override {
        if (!sound || offset >= sound->bytes || length > sound->bytes)
            return PLATFMOD_ERR_INVALID_PARAM;
        sound->staging.resize(sound->bytes);
        // A range that passes the end continues at the start. With 400 bytes, locking 200 at
        // offset 300 gives 100 bytes there and 100 at the beginning.
        uint32_t first = length < sound->bytes - offset ? length : sound->bytes - offset;
        *ptr1 = sound->staging.data() + offset;
        *len1 = first;
        *ptr2 = first < length ? sound->staging.data() : nullptr;
        *len2 = length - first;
        return PLATFMOD_OK;
    }

    int32_t soundUnlock(PlatFmodSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override {
        if (!sound)
            return PLATFMOD_ERR_INVALID_PARAM;
        const uint8_t* base = sound->staging.data();
        // The pointer's distance from the staging copy is the byte offset, so the pointers must be
        // those soundLock returned.
        if (ptr1)
            m_mixer.Write(sound->samples.get(), (uint32_t)(static_cast<uint8_t*>(ptr1) - base), ptr1, len1);
        if (ptr2)
            m_mixer.Write(sound->samples.get(), (uint32_t)(static_cast<uint8_t*>(ptr2) - base), ptr2, len2);
        return PLATFMOD_OK;
    }

    int32_t soundRelease(PlatFmodSound* sound) override {
        delete sound;
        return PLATFMOD_OK;
    }

    int32_t channelSetVolume(PlatFmodChannel* channel, float volume) override {
        return With(channel, [&](Slot& s) { s.volume = Clamp(volume, 0.0f, 1.0f); });
    }
    int32_t channelSetPan(PlatFmodChannel* channel, float pan) override {
        return With(channel, [&](Slot& s) { s.pan = Clamp(pan, -1.0f, 1.0f); });
    }
    int32_t channelSetFrequency(PlatFmodChannel* channel, float frequency) override {
        // Converting a negative float to an unsigned integer is undefined, so anything below 1 Hz
        // becomes 1.
        return With(channel, [&](Slot& s) { s.voice->rate = frequency < 1.0f ? 1u : (uint32_t)frequency; });
    }
    int32_t channelSetLoopCount(PlatFmodChannel* channel, int32_t count) override {
        return With(channel, [&](Slot& s) { s.voice->looping = count != 0; });
    }
    int32_t channelSet3DMinMaxDistance(PlatFmodChannel* channel, float minDistance, float maxDistance) override {
        return With(channel, [&](Slot& s) {
            s.minDistance = minDistance;
            s.maxDistance = maxDistance;
        });
    }
    int32_t channelSet3DAttributes(PlatFmodChannel* channel, const float* pos, const float*) override {
        return With(channel, [&](Slot& s) {
            for (int i = 0; i < 3; ++i)
                s.position[i] = pos ? pos[i] : 0.0f;
        });
    }
    int32_t channelSetPaused(PlatFmodChannel* channel, bool paused) override {
        return With(channel, [&](Slot& s) { s.voice->paused = paused; });
    }
    int32_t channelIsPlaying(PlatFmodChannel* channel, bool* playing) override {
        return With(channel, [&](Slot& s) { *playing = s.voice->playing.load(); });
    }
    int32_t channelGetPosition(PlatFmodChannel* channel, uint32_t* position, uint32_t unit) override {
        if (unit != PLATFMOD_TIMEUNIT_PCMBYTES)
            return PLATFMOD_ERR_INVALID_PARAM;
        return With(channel, [&](Slot& s) {
            // The upper 32 bits of the position are the whole frame; frame 100 of a stereo sound
            // is 100 * 2 * 2 = 400 bytes.
            auto frames = (uint32_t)(s.voice->position.load() >> 32);
            *position = frames * s.channels * 2u;
        });
    }
    int32_t channelStop(PlatFmodChannel* channel) override {
        // Not done through With, because that would call Apply afterwards and the voice is gone by
        // then.
        Slot* s = Find(channel);
        if (!s)
            return PLATFMOD_ERR_INVALID_HANDLE;
        s->voice->playing = false;
        m_mixer.RemoveVoice(s->voice);
        s->voice.reset();
        // Makes the stopped handle, and any copy of it, invalid at once instead of at the next
        // play.
        ++s->generation;
        return PLATFMOD_OK;
    }

    PlatSndMixer m_mixer;

private:
    Slot m_slots[CHANNELS];
    bool m_open = false;
    float m_rolloff = 1.0f;
    float m_listener[3] = {};
    float m_forward[3] = {0.0f, 0.0f, 1.0f};
    float m_up[3] = {0.0f, 1.0f, 0.0f};

    // A handle names a slot and the play it was given for; a later play on
    // the slot makes the old handle invalid.
    Slot* Find(PlatFmodChannel* channel) {
        auto value = reinterpret_cast<uintptr_t>(channel);
        // Reverses the packing in playSound; a low byte of 0 becomes -1 and is refused.
        auto index = (int32_t)(value & 0xFF) - 1;
        auto generation = (uint32_t)(value >> 8);
        if (index < 0 || index >= CHANNELS || !m_slots[index].voice || m_slots[index].generation != generation)
            return nullptr;
        return &m_slots[index];
    }

    template <typename F>
    int32_t With(PlatFmodChannel* channel, F f) {
        // Runs f on the handle's slot and then updates the gains, so a setter only has to store
        // its value. f may rely on s.voice, since Find rejects a slot without one. Calls that only
        // read pass through Apply too and arrive at the same gains.
        Slot* s = Find(channel);
        if (!s)
            return PLATFMOD_ERR_INVALID_HANDLE;
        f(*s);
        Apply(*s);
        return PLATFMOD_OK;
    }

    void ApplyAll() {
        for (Slot& s : m_slots) {
            if (s.voice)
                Apply(s);
        }
    }

    // The slot must have a voice. Computes the gains from scratch out of the stored settings, so
    // repeated calls do not add up.
    void Apply(Slot& s) {
        float gain = s.volume;
        float pan = s.pan;
        if (s.is3d) {
            float d[3], distance = 0.0f;
            for (int i = 0; i < 3; ++i) {
                d[i] = s.position[i] - m_listener[i];
                distance += d[i] * d[i];
            }
            distance = std::sqrt(distance);
            // The fade is held at its value for the maximum distance. With minimum 2, rolloff 1
            // and distance 6 the gain is multiplied by 2 / (2 + 4) = 1/3; within the minimum it
            // stays as set.
            float held = distance > s.maxDistance ? s.maxDistance : distance;
            if (held > s.minDistance && s.minDistance > 0.0f)
                gain *= s.minDistance / (s.minDistance + m_rolloff * (held - s.minDistance));
            // Away from the listener the direction replaces the pan set by the caller; at distance
            // 0 there is no direction to divide by, and the set pan remains.
            if (distance > 0.0f) {
                // Left-handed, as the engine's default: up x forward points right.
                float right[3] = {m_up[1] * m_forward[2] - m_up[2] * m_forward[1],
                                  m_up[2] * m_forward[0] - m_up[0] * m_forward[2],
                                  m_up[0] * m_forward[1] - m_up[1] * m_forward[0]};
                float length = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
                // Parallel up and forward vectors give no right side, and the pan is then left as
                // set.
                if (length > 0.0f)
                    pan = Clamp((d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / (distance * length), -1.0f,
                                1.0f);
            }
        }
        // Only the far side is lowered: a pan of 0.25 gives left 0.75 and right 1, and a pan of 1
        // silences left.
        s.voice->gainLeft = gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
        s.voice->gainRight = gain * (pan < 0.0f ? 1.0f + pan : 1.0f);
    }
};

// What PlatFmodGetCreate returns; it can be replaced through PlatFmodSetCreate.
PlatFmodCreateProc s_create = PlatFmodSystemCreate;

}  // namespace

// The caller owns the system and ends it with release, which deletes it.
int32_t PlatFmodSystemCreate(PlatFmodSystem** system) {
    *system = new PlatFmodSystemImp;
    return PLATFMOD_OK;
}

void PlatFmodSetCreate(PlatFmodCreateProc create) {
    // Null restores the built-in system.
    s_create = create ? create : PlatFmodSystemCreate;
}

PlatFmodCreateProc PlatFmodGetCreate() {
    return s_create;
}
