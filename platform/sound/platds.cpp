/*
 * Plays DirectSound-style buffers through the software mixer. An Output owns the mixer, the
 * listener and the set of buffers that have a voice, while each Buffer holds a reference on its
 * Output, so the Output outlives them all. Sample data goes from Lock through a staging copy to
 * the mixer on Unlock. Volume, pan and 3D settings meet in Buffer::Apply, which reduces them to
 * the voice's left and right gain. 3D values wait in pending fields until a commit copies them
 * over, and the Output's lock guards that step. Callers reach all this through the function table
 * that PlatDsLoad returns.
 */
#include "platform/sound/platds.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sound/platmixer.h"

// Enumerate reports its single device under this id.
const PlatDsGuid PLATDS_DEVID_DEFAULT_PLAYBACK = {
    {0x03, 0xd2, 0xf0, 0xde, 0xbf, 0x95, 0x42, 0x4d, 0x93, 0x3d, 0x7d, 0x59, 0x6a, 0x4d, 0x0a, 0x6c}};

namespace {

// Buffer only needs the name here; its methods that reach into Output are defined after that class
// is complete.
class Output;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// One secondary or primary buffer; also its own 3D interface.
class Buffer final : public PlatDsBuffer, public PlatDs3dBuffer {
public:
    // Null samples make a primary buffer: it gets no voice, has a size of 0 and is not entered in
    // the output's set.
    Buffer(Output* output, uint32_t flags, const PlatDsFormat& format, std::shared_ptr<PlatSndSamples> samples);
    ~Buffer() override;

    uint32_t AddRef() override { return ++m_refs; }
    // The count starts at 1 for the creator, and the release that brings it to 0 deletes the
    // object. The result is read from a local because the members are gone by then.
    uint32_t Release() override {
        uint32_t left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    int32_t QueryBuffer8(PlatDsBuffer** out) override {
        // The caller gets a reference of its own and has to release it, although it points to this
        // same object.
        AddRef();
        *out = this;
        return PLATDS_OK;
    }
    int32_t Query3d(PlatDs3dBuffer** out) override {
        // Only a secondary buffer made with 3D control has this interface; on the primary buffer,
        // 3D control gives access to the listener instead.
        if (!(m_flags & PLATDSBCAPS_CTRL3D) || (m_flags & PLATDSBCAPS_PRIMARYBUFFER))
            return PLATDSERR_NOINTERFACE;
        AddRef();
        *out = this;
        return PLATDS_OK;
    }
    int32_t QueryListener(PlatDsListener** out) override;
    int32_t QueryPropertySet(PlatDsPropertySet**) override { return PLATDSERR_NOINTERFACE; }
    int32_t GetCaps(uint32_t* flags, uint32_t* bytes) override {
        *flags = m_flags;
        if (bytes)
            *bytes = m_bytes;
        return PLATDS_OK;
    }
    int32_t GetFormat(PlatDsFormat* format) override {
        *format = m_format;
        return PLATDS_OK;
    }
    int32_t SetFormat(const PlatDsFormat* format) override {
        // Only the primary buffer's format can be changed, and it is merely stored for GetFormat:
        // nothing here passes it on to the mixer.
        if (!(m_flags & PLATDSBCAPS_PRIMARYBUFFER))
            return PLATDSERR_INVALIDPARAM;
        m_format = *format;
        return PLATDS_OK;
    }
    int32_t GetStatus(uint32_t* status) override;
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        uint32_t align = m_format.blockAlign ? m_format.blockAlign : 2;
        // The upper 32 bits of the voice's position are the whole frame and the lower ones the
        // fraction. Frame 100 of a 16-bit stereo buffer, with a blockAlign of 4, is reported as
        // byte 400. Play and write cursor get the same value, and a buffer without a voice reports
        // 0.
        uint32_t at = m_voice ? (uint32_t)(m_voice->position.load() >> 32) * align : 0;
        if (play)
            *play = at;
        if (write)
            *write = at;
        return PLATDS_OK;
    }
    int32_t Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2,
                 uint32_t) override {
        // A range may wrap past the end but not exceed the whole buffer. The primary buffer has no
        // samples and cannot be locked.
        if (!m_samples || offset >= m_bytes || bytes > m_bytes || !bytes)
            return PLATDSERR_INVALIDPARAM;
        // m_bytes is fixed at construction, so only the first Lock allocates; later calls leave
        // the storage, and pointers already handed out, where they are.
        m_staging.resize(m_bytes);
        // The range is split where it meets the end of the buffer. With 1000 bytes, locking 300 at
        // offset 900 gives a first part of 100 bytes there and a second part of 200 bytes at the
        // start.
        uint32_t first = bytes < m_bytes - offset ? bytes : m_bytes - offset;
        *part1 = m_staging.data() + offset;
        *bytes1 = first;
        if (part2)
            *part2 = first < bytes ? m_staging.data() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        return PLATDS_OK;
    }
    int32_t Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) override;
    int32_t Restore() override { return PLATDS_OK; }
    int32_t Play(uint32_t, uint32_t, uint32_t flags) override;
    int32_t Stop() override;
    // A fade sets the volume on the decode thread while the game thread
    // commits the listener: what Apply reads and writes is kept under the
    // output's lock.
    int32_t SetVolume(int32_t volume) override;
    int32_t SetPan(int32_t pan) override;
    int32_t SetFrequency(uint32_t hz) override {
        if (!(m_flags & PLATDSBCAPS_CTRLFREQUENCY) || !m_voice)
            return PLATDSERR_INVALIDPARAM;
        // A rate of 0 brings back the rate the buffer was created with.
        m_voice->rate = hz ? hz : m_format.samplesPerSec;
        return PLATDS_OK;
    }
    int32_t SetPosition(float x, float y, float z, uint32_t apply) override;
    int32_t SetMinDistance(float distance, uint32_t apply) override;
    int32_t SetMaxDistance(float distance, uint32_t apply) override;

    // With the output's lock held.
    void Commit() {
        // The caller already holds the output's lock, and std::mutex is not recursive, so neither
        // this nor Apply may take it again.
        std::memcpy(m_position, m_pending, sizeof(m_position));
        m_min = m_pendingMin;
        m_max = m_pendingMax;
        Apply();
    }
    // With the output's lock held.
    void Apply();
    std::shared_ptr<PlatSndSamples> Samples() const { return m_samples; }
    uint32_t Flags() const { return m_flags; }
    const PlatDsFormat& Format() const { return m_format; }

private:
    std::atomic<uint32_t> m_refs{1};
    // A raw pointer kept valid by the reference the constructor takes and the destructor gives
    // back.
    Output* m_output;
    uint32_t m_flags;
    PlatDsFormat m_format;
    uint32_t m_bytes;
    // Shared with duplicates of this buffer, while the voice, and with it the play position,
    // belongs to one buffer alone.
    std::shared_ptr<PlatSndSamples> m_samples;
    std::shared_ptr<PlatSndVoice> m_voice;
    // What Lock hands out for writing; the mixer's samples change only when Unlock passes the
    // written parts on. Empty until the first Lock.
    std::vector<uint8_t> m_staging;
    // Volume and pan are in hundredths of a decibel, and 0 leaves the sound unchanged.
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    // The setters write the pending values; Apply reads only the committed ones, so a deferred
    // change is not heard before its commit.
    float m_position[3] = {}, m_pending[3] = {};
    float m_min = 1.0f, m_max = 1e9f, m_pendingMin = 1.0f, m_pendingMax = 1e9f;
};

// Device object and 3D listener in one, sharing a single reference count. It is deleted only after
// the last Buffer has released it, so m_buffers is empty by then.
class Output final : public PlatDs, public PlatDsListener {
public:
    PlatSndMixer m_mixer;
    // Guards m_buffers and the committed listener and buffer settings that Apply combines.
    std::mutex m_lock;
    // Holds plain pointers without references; a Buffer enters itself in its constructor and
    // leaves in its destructor.
    std::set<Buffer*> m_buffers;
    float m_listener[3] = {}, m_front[3] = {0, 0, 1}, m_top[3] = {0, 1, 0};
    float m_pendingListener[3] = {}, m_pendingFront[3] = {0, 0, 1}, m_pendingTop[3] = {0, 1, 0};
    float m_rolloff = 1.0f, m_pendingRolloff = 1.0f;
    bool m_open = false;

    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        uint32_t left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    ~Output() override {
        // Members are destroyed after this body, so the device is closed while the mixer it was
        // opened with still exists.
        if (m_open)
            PlatSndOutputClose();
    }
    int32_t GetCaps() override { return PLATDS_OK; }
    int32_t GetSpeakerConfig(uint32_t* config) override {
        *config = m_speakers;
        return PLATDS_OK;
    }
    int32_t SetSpeakerConfig(uint32_t config) override {
        m_speakers = config;
        return PLATDS_OK;
    }
    int32_t SetCooperativeLevel(uintptr_t window, uint32_t) override {
        return window ? PLATDS_OK : PLATDSERR_INVALIDPARAM;
    }
    int32_t CreateSoundBuffer(const PlatDsBufferDesc* desc, PlatDsBuffer** out) override {
        if (!desc || (desc->size != PLATDS_DESC_FULL && desc->size != PLATDS_DESC_SHORT))
            return PLATDSERR_INVALIDPARAM;
        // Everything is mixed in software here: no voice is placed in hardware.
        if (desc->flags & PLATDSBCAPS_LOCHARDWARE)
            return PLATDSERR_UNSUPPORTED;
        if (desc->flags & PLATDSBCAPS_PRIMARYBUFFER) {
            // Fixed to 16-bit stereo PCM at the mix rate: 2 channels of 2 bytes make 4 bytes per
            // frame.
            PlatDsFormat format = {1, 2, PLAT_MIX_RATE, PLAT_MIX_RATE * 4, 4, 16, 0};
            *out = new Buffer(this, desc->flags, format, nullptr);
            return PLATDS_OK;
        }
        const PlatDsFormat* f = desc->format;
        // Accepts only 16-bit PCM in mono or stereo, and only mono with 3D control, since such a
        // sound is placed as a single point.
        if (!f || f->formatTag != 1 || f->bitsPerSample != 16 || (f->channels != 1 && f->channels != 2) ||
            !f->samplesPerSec || !desc->bytes || ((desc->flags & PLATDSBCAPS_CTRL3D) && f->channels != 1))
            return PLATDSERR_INVALIDPARAM;
        if (PlatSndOutputLost())
            return PLATDSERR_NODRIVER;
        // The size is cut to whole frames: 1001 bytes of mono become 500 frames. The Buffer then
        // takes its own size from the samples, not from the description.
        auto samples = m_mixer.CreateSamples(f->channels, desc->bytes / (2u * f->channels));
        *out = new Buffer(this, (desc->flags | PLATDSBCAPS_LOCSOFTWARE), *f, samples);
        return PLATDS_OK;
    }
    int32_t DuplicateSoundBuffer(PlatDsBuffer* source, PlatDsBuffer** out) override {
        // Every non-null source must be a Buffer made by this library, as the cast is unchecked.
        auto* s = static_cast<Buffer*>(source);
        if (!s || (s->Flags() & PLATDSBCAPS_PRIMARYBUFFER))
            return PLATDSERR_INVALIDPARAM;
        if (PlatSndOutputLost())
            return PLATDSERR_NODRIVER;
        *out = new Buffer(this, s->Flags(), s->Format(), s->Samples());
        return PLATDS_OK;
    }

    int32_t SetPosition(float x, float y, float z, uint32_t apply) override {
        m_pendingListener[0] = x;
        m_pendingListener[1] = y;
        m_pendingListener[2] = z;
        return apply == PLATDS3D_IMMEDIATE ? CommitDeferredSettings() : PLATDS_OK;
    }
    int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override {
        const float f[3] = {fx, fy, fz}, t[3] = {tx, ty, tz};
        std::memcpy(m_pendingFront, f, sizeof(f));
        std::memcpy(m_pendingTop, t, sizeof(t));
        return apply == PLATDS3D_IMMEDIATE ? CommitDeferredSettings() : PLATDS_OK;
    }
    int32_t SetDistanceFactor(float, uint32_t) override { return PLATDS_OK; }
    int32_t SetRolloffFactor(float factor, uint32_t apply) override {
        m_pendingRolloff = factor;
        return apply == PLATDS3D_IMMEDIATE ? CommitDeferredSettings() : PLATDS_OK;
    }
    int32_t CommitDeferredSettings() override {
        // Held across the whole loop, so every buffer computes its gains from the same listener
        // state and none can leave the set meanwhile.
        std::lock_guard<std::mutex> hold(m_lock);
        std::memcpy(m_listener, m_pendingListener, sizeof(m_listener));
        std::memcpy(m_front, m_pendingFront, sizeof(m_front));
        std::memcpy(m_top, m_pendingTop, sizeof(m_top));
        m_rolloff = m_pendingRolloff;
        for (Buffer* b : m_buffers)
            b->Commit();
        return PLATDS_OK;
    }

private:
    std::atomic<uint32_t> m_refs{1};
    uint32_t m_speakers = PLATDSSPEAKER_STEREO;
};

Buffer::Buffer(Output* output, uint32_t flags, const PlatDsFormat& format, std::shared_ptr<PlatSndSamples> samples)
    : m_output(output), m_flags(flags), m_format(format), m_samples(std::move(samples)) {
    // The samples are 16-bit values, hence two bytes each.
    m_bytes = m_samples ? (uint32_t)m_samples->data.size() * 2 : 0;
    output->AddRef();
    if (m_samples) {
        // The voice is made before the buffer joins the set, so a commit on another thread finds
        // it complete.
        m_voice = output->m_mixer.CreateVoice(m_samples);
        m_voice->rate = format.samplesPerSec;
        std::lock_guard<std::mutex> hold(output->m_lock);
        output->m_buffers.insert(this);
    }
}

Buffer::~Buffer() {
    // Undoes the constructor in an order that matters: the voice leaves the mixer, the buffer
    // leaves the set, and the lock's scope ends before the Release below, which may delete the
    // output together with that mutex.
    if (m_voice) {
        m_output->m_mixer.RemoveVoice(m_voice);
        std::lock_guard<std::mutex> hold(m_output->m_lock);
        m_output->m_buffers.erase(this);
    }
    m_output->Release();
}

int32_t Buffer::QueryListener(PlatDsListener** out) {
    if (!(m_flags & PLATDSBCAPS_PRIMARYBUFFER) || !(m_flags & PLATDSBCAPS_CTRL3D))
        return PLATDSERR_NOINTERFACE;
    m_output->AddRef();
    *out = m_output;
    return PLATDS_OK;
}

int32_t Buffer::SetVolume(int32_t volume) {
    // Volume only attenuates: 0 is full level and -10000, or -100 dB, the lowest value taken.
    if (volume > 0 || volume < -10000)
        return PLATDSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(m_output->m_lock);
    m_volume = volume;
    Apply();
    return PLATDS_OK;
}

int32_t Buffer::SetPan(int32_t pan) {
    if (!(m_flags & PLATDSBCAPS_CTRLPAN) || pan < -10000 || pan > 10000)
        return PLATDSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(m_output->m_lock);
    m_pan = pan;
    Apply();
    return PLATDS_OK;
}

int32_t Buffer::SetPosition(float x, float y, float z, uint32_t apply) {
    // The pending fields are written under the lock too, because a commit on another thread may be
    // copying them. A deferred value waits for the output's CommitDeferredSettings or for an
    // immediate change on this buffer.
    std::lock_guard<std::mutex> hold(m_output->m_lock);
    m_pending[0] = x;
    m_pending[1] = y;
    m_pending[2] = z;
    if (apply == PLATDS3D_IMMEDIATE)
        Commit();
    return PLATDS_OK;
}

int32_t Buffer::SetMinDistance(float distance, uint32_t apply) {
    std::lock_guard<std::mutex> hold(m_output->m_lock);
    m_pendingMin = distance;
    if (apply == PLATDS3D_IMMEDIATE)
        Commit();
    return PLATDS_OK;
}

int32_t Buffer::SetMaxDistance(float distance, uint32_t apply) {
    std::lock_guard<std::mutex> hold(m_output->m_lock);
    m_pendingMax = distance;
    if (apply == PLATDS3D_IMMEDIATE)
        Commit();
    return PLATDS_OK;
}

int32_t Buffer::GetStatus(uint32_t* status) {
    // A lost output is reported before anything is written, so the caller's status stays untouched
    // on that error.
    if (PlatSndOutputLost())
        return PLATDSERR_NODRIVER;
    *status = 0;
    if (m_voice && m_voice->playing.load())
        *status = PLATDSBSTATUS_PLAYING | (m_voice->looping.load() ? PLATDSBSTATUS_LOOPING : 0);
    return PLATDS_OK;
}

int32_t Buffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    // An empty staging copy means that Lock has never succeeded on this buffer.
    if (!m_samples || m_staging.empty())
        return PLATDSERR_INVALIDPARAM;
    const uint8_t* base = m_staging.data();
    // The byte offset is recovered from the pointer, so the parts must be the very pointers Lock
    // returned. Either may be null, as the second is when the range did not wrap.
    if (part1)
        m_output->m_mixer.Write(m_samples.get(), (uint32_t)(static_cast<uint8_t*>(part1) - base), part1, bytes1);
    if (part2)
        m_output->m_mixer.Write(m_samples.get(), (uint32_t)(static_cast<uint8_t*>(part2) - base), part2, bytes2);
    return PLATDS_OK;
}

int32_t Buffer::Play(uint32_t, uint32_t, uint32_t flags) {
    if (PlatSndOutputLost())
        return PLATDSERR_NODRIVER;
    // The primary buffer has no voice to start; playing it only makes sure the output device is
    // open.
    if (m_flags & PLATDSBCAPS_PRIMARYBUFFER) {
        if (!m_output->m_open)
            m_output->m_open = PlatSndOutputOpen(&m_output->m_mixer);
        return m_output->m_open ? PLATDS_OK : PLATDSERR_NODRIVER;
    }
    // Play continues from where the buffer stands; one that played to its
    // end stands at its start again.
    m_output->m_mixer.Start(m_voice.get(), (flags & PLATDSBPLAY_LOOPING) != 0);
    return PLATDS_OK;
}

int32_t Buffer::Stop() {
    if (m_voice)
        m_output->m_mixer.Stop(m_voice.get());
    return PLATDS_OK;
}

void Buffer::Apply() {
    if (!m_voice)
        return;
    // A volume of -2000 is -20 dB and gives 10^-1 = 0.1. Pan uses the same law on the far side
    // alone: a pan of 2000 leaves right at 1 and takes left to 0.1.
    float gain = std::pow(10.0f, (float)m_volume / 2000.0f);
    float left = 1.0f, right = 1.0f;
    if (m_pan > 0)
        left = std::pow(10.0f, (float)-m_pan / 2000.0f);
    else if (m_pan < 0)
        right = std::pow(10.0f, (float)m_pan / 2000.0f);
    if (m_flags & PLATDSBCAPS_CTRL3D) {
        float d[3], distance = 0.0f;
        for (int i = 0; i < 3; ++i) {
            d[i] = m_position[i] - m_output->m_listener[i];
            distance += d[i] * d[i];
        }
        distance = std::sqrt(distance);
        if (distance > m_max && (m_flags & PLATDSBCAPS_MUTE3DATMAXDISTANCE)) {
            gain = 0.0f;
        } else {
            // Beyond the maximum distance the fade stops where it stood there. With minimum 1,
            // rolloff 1 and distance 4 the gain is 1 / (1 + 3) = 0.25; inside the minimum, or with
            // a minimum of 0, it is left alone.
            float held = distance > m_max ? m_max : distance;
            if (held > m_min && m_min > 0.0f)
                gain *= m_min / (m_min + m_output->m_rolloff * (held - m_min));
        }
        const float* f = m_output->m_front;
        const float* t = m_output->m_top;
        // Top cross front points to the listener's right: with the default top (0, 1, 0) and front
        // (0, 0, 1) it is (1, 0, 0).
        float side[3] = {t[1] * f[2] - t[2] * f[1], t[2] * f[0] - t[0] * f[2], t[0] * f[1] - t[1] * f[0]};
        float length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
        // A source right at the listener, or parallel top and front, has no side; skipping it
        // avoids a division by zero and leaves the balance as it was.
        if (distance > 0.0f && length > 0.0f) {
            // The cosine between the source's direction and the right side, clamped against
            // rounding. Fully right gives 1, which halves left and keeps right; this multiplies
            // with the pan above.
            float p = Clamp((d[0] * side[0] + d[1] * side[1] + d[2] * side[2]) / (distance * length), -1.0f, 1.0f);
            left *= p > 0.0f ? 1.0f - 0.5f * p : 1.0f;
            right *= p < 0.0f ? 1.0f + 0.5f * p : 1.0f;
        }
    }
    m_voice->gainLeft = gain * left;
    m_voice->gainRight = gain * right;
}

// The object stands for the default device: no output, no object.
int32_t Create(PlatDs** out) {
    auto* output = new Output;
    output->m_open = PlatSndOutputOpen(&output->m_mixer);
    if (!output->m_open) {
        // Drops the only reference, which deletes the object; m_open is still false, so its
        // destructor does not close a device that never opened.
        output->Release();
        *out = nullptr;
        return PLATDSERR_NODRIVER;
    }
    *out = output;
    return PLATDS_OK;
}

int32_t Enumerate(PlatDsEnumProc proc, void* context) {
    static const PlatDsGuid device = PLATDS_DEVID_DEFAULT_PLAYBACK;
    // The callback's wish to continue or stop does not matter with one device, so its result is
    // ignored.
    proc(&device, "SDL audio output", "libSDL2", context);
    return PLATDS_OK;
}

int32_t GetDeviceId(const PlatDsGuid* in, PlatDsGuid* out) {
    *out = *in;
    return PLATDS_OK;
}

// There is no driver file to ask, and false tells the caller so.
bool GetFileVersion(const char*, uint32_t*, uint32_t*, char*, uint32_t) {
    return false;
}

const PlatDsLibrary PRODUCTION = {Create, Enumerate, GetDeviceId, GetFileVersion};
const PlatDsLibrary* s_library = &PRODUCTION;

}  // namespace

const PlatDsLibrary* PlatDsLoad() {
    return s_library;
}

// Nothing to unload: PlatDsLoad hands out a pointer to a table it did not allocate.
void PlatDsFree(const PlatDsLibrary*) {}

void PlatDsSetLibrary(const PlatDsLibrary* library) {
    // Null puts the production table back.
    s_library = library ? library : &PRODUCTION;
}
