/*
 * Runs the DirectSound device against a fake output that answers from a script. Each test sets the
 * script's answers and then opens the device, whose driver calls go through the installed library
 * to one static output, which makes the fake buffers. Output and buffers both read their answers
 * from the shared script and write what they were asked back into it as descriptors, property
 * payloads and call texts, which the tests compare. The script must be in place before the device
 * opens and must outlive its shutdown, because buffers update it even while they are destroyed.
 */
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

#include "engine/sound/ds/dsdev.h"
#include "engine/sound/ds/dsguid.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace {

struct Script;
// SetUp points this at the running fixture's own member. The buffer constructor and destructor
// both go through it, so no buffer may be made or freed outside a test.
Script* s_script;

// Names a property by the first four bytes of its GUID in storage order, then the id in decimal.
// Bytes 82 68 fa a8 with id 1 give "8268faa8:1", and id 0x10001 is written as 65537. Two sets that
// agree in those four bytes would share one key.
std::string Key(const PlatDsGuid& g, uint32_t id) {
    char text[64];
    snprintf(text, sizeof(text), "%02x%02x%02x%02x:%u", g.bytes[0], g.bytes[1], g.bytes[2], g.bytes[3], id);
    return text;
}

// What the scripted output does and what it saw.
struct Script {
    bool refuseFullDesc = false;
    bool primary3d = true;
    int hw3d = 0, hw2d = 0;  // probe buffers it can place in hardware
    int hwSlots = 0;         // other hardware buffers
    // Maps a Key() text to the support mask reported for that property. Whether the map is empty
    // matters too: an empty map makes the output refuse the 0x14 probe buffer.
    std::map<std::string, uint32_t> support;
    bool setFails = false;
    // Counts down: this many Lock calls in a row report a lost buffer, then locking works again.
    int lostLocks = 0;
    // Reaches software secondary buffers and duplicates only. The primary and the hardware buffers
    // are decided earlier in CreateSoundBuffer and never see it.
    int32_t createError = 0;
    int32_t statusError = 0;
    int32_t playError = 0;
    int commitThrows = 0;
    bool createThrows = false;
    uint32_t speakers = 4;
    // Holds every descriptor that was tried, refused ones included, so an index counts attempts
    // and back() is the latest attempt.
    std::vector<PlatDsBufferDesc> descs;
    std::vector<std::vector<uint8_t>> sets;
    std::vector<std::string> calls;
    // Fake buffers constructed minus those destroyed; a value above what the device still holds
    // means a leaked reference.
    int live = 0;
    int restores = 0;
};

// One object plays the buffer, its 3D interface, the listener and the property set, with a single
// reference count for all of them. Every successful query adds a reference that the caller has to
// release, and the object deletes itself when the last one goes.
class SBuffer final : public PlatDsBuffer, public PlatDs3dBuffer, public PlatDsListener, public PlatDsPropertySet {
public:
    uint32_t refs = 1, flags, bytes;
    std::vector<uint8_t> data;
    SBuffer(uint32_t f, uint32_t b) : flags(f), bytes(b), data(b) { ++s_script->live; }
    ~SBuffer() override { --s_script->live; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        // The count is copied to a local because the member no longer exists once the object has
        // deleted itself.
        uint32_t left = --refs;
        if (!left)
            delete this;
        return left;
    }
    int32_t QueryBuffer8(PlatDsBuffer** out) override {
        AddRef();
        *out = this;
        return PLATDS_OK;
    }
    int32_t Query3d(PlatDs3dBuffer** out) override {
        // Like the real driver, a buffer made without 3D control has no 3D interface, so the
        // device has to cope with the refusal.
        if (!(flags & PLATDSBCAPS_CTRL3D))
            return PLATDSERR_NOINTERFACE;
        AddRef();
        *out = this;
        return PLATDS_OK;
    }
    int32_t QueryListener(PlatDsListener** out) override {
        AddRef();
        *out = this;
        return PLATDS_OK;
    }
    int32_t QueryPropertySet(PlatDsPropertySet** out) override {
        // Property sets are reachable through hardware buffers only, which is why EAX support has
        // to be looked for on a hardware probe buffer.
        if (!(flags & PLATDSBCAPS_LOCHARDWARE))
            return PLATDSERR_NOINTERFACE;
        AddRef();
        *out = this;
        return PLATDS_OK;
    }
    int32_t GetCaps(uint32_t* f, uint32_t* b) override {
        *f = flags;
        if (b)
            *b = bytes;
        return PLATDS_OK;
    }
    int32_t GetFormat(PlatDsFormat* f) override {
        *f = {1, 1, 22050, 44100, 2, 16, 0};
        return PLATDS_OK;
    }
    int32_t SetFormat(const PlatDsFormat*) override {
        s_script->calls.push_back("SetFormat");
        return PLATDS_OK;
    }
    int32_t GetStatus(uint32_t* status) override {
        *status = PLATDSBSTATUS_PLAYING;
        // The playing bit is written even when an error is returned, so a caller that looked at
        // the status before the result would wrongly see a playing buffer.
        return s_script->statusError;
    }
    int32_t GetCurrentPosition(uint32_t* play, uint32_t*) override {
        *play = 42;
        return PLATDS_OK;
    }
    // Treats the memory as a ring. With 64 bytes, a lock of 8 at offset 60 gives 4 bytes at the
    // end and 4 at the start. Without a wrap the second pointer is null and its length 0. An
    // offset at or past the end is refused.
    int32_t Lock(uint32_t offset, uint32_t n, void** p1, uint32_t* n1, void** p2, uint32_t* n2, uint32_t) override {
        if (s_script->lostLocks > 0) {
            --s_script->lostLocks;
            return PLATDSERR_BUFFERLOST;
        }
        if (offset >= bytes)
            return PLATDSERR_INVALIDPARAM;
        uint32_t first = std::min(n, bytes - offset);
        *p1 = data.data() + offset;
        *n1 = first;
        if (p2)
            *p2 = first < n ? data.data() : nullptr;
        if (n2)
            *n2 = n - first;
        return PLATDS_OK;
    }
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return PLATDS_OK; }
    int32_t Restore() override {
        ++s_script->restores;
        return PLATDS_OK;
    }
    int32_t Play(uint32_t, uint32_t, uint32_t f) override {
        s_script->calls.push_back("Play " + std::to_string(f));
        return s_script->playError;
    }
    int32_t Stop() override { return PLATDS_OK; }
    int32_t SetVolume(int32_t v) override {
        s_script->calls.push_back("SetVolume " + std::to_string(v));
        return PLATDS_OK;
    }
    int32_t SetPan(int32_t v) override {
        s_script->calls.push_back("SetPan " + std::to_string(v));
        return PLATDS_OK;
    }
    int32_t SetFrequency(uint32_t hz) override {
        s_script->calls.push_back("SetFrequency " + std::to_string(hz));
        return PLATDS_OK;
    }
    // 3D buffer and listener.
    int32_t SetPosition(float x, float y, float z, uint32_t apply) override {
        char text[96];
        // The buffer's own flags decide the label: the primary writes "ListenerAt", any other
        // buffer "At". The last number is the apply argument.
        snprintf(text, sizeof(text), "%s %g,%g,%g %u", flags & PLATDSBCAPS_PRIMARYBUFFER ? "ListenerAt" : "At", x,
                 y, z, apply);
        s_script->calls.push_back(text);
        return PLATDS_OK;
    }
    int32_t SetMinDistance(float d, uint32_t apply) override {
        // The cast drops the fraction, so 30 and 30.9 both read "Min 30".
        s_script->calls.push_back("Min " + std::to_string((int)d) + " " + std::to_string(apply));
        return PLATDS_OK;
    }
    int32_t SetMaxDistance(float d, uint32_t apply) override {
        s_script->calls.push_back("Max " + std::to_string((int)d) + " " + std::to_string(apply));
        return PLATDS_OK;
    }
    int32_t SetOrientation(float, float, float, float, float, float, uint32_t) override { return PLATDS_OK; }
    int32_t SetDistanceFactor(float f, uint32_t) override {
        uint32_t bits;
        // Recording the bit pattern makes the comparison exact, where decimal text would round
        // away small differences in the factor.
        std::memcpy(&bits, &f, 4);
        char text[32];
        snprintf(text, sizeof(text), "DistanceFactor %08x", bits);
        s_script->calls.push_back(text);
        return PLATDS_OK;
    }
    int32_t SetRolloffFactor(float f, uint32_t apply) override {
        s_script->calls.push_back("Rolloff " + std::to_string(f) + " " + std::to_string(apply));
        return PLATDS_OK;
    }
    int32_t CommitDeferredSettings() override {
        if (s_script->commitThrows > 0) {
            // The fault is thrown before anything is written down, so a commit that failed leaves
            // no "Commit" among the calls.
            --s_script->commitThrows;
            throw std::runtime_error("driver fault");
        }
        s_script->calls.push_back("Commit");
        return PLATDS_OK;
    }
    // Property set.
    int32_t QuerySupport(const PlatDsGuid& set, uint32_t id, uint32_t* support) override {
        auto it = s_script->support.find(Key(set, id));
        *support = it == s_script->support.end() ? 0 : it->second;
        return PLATDS_OK;
    }
    int32_t Set(const PlatDsGuid& set, uint32_t id, const void*, uint32_t, const void* rec, uint32_t n) override {
        // The write is recorded before the result is chosen, so a refused write still counts in
        // sets. AFailedEaxWriteTurnsReverbOff relies on that.
        s_script->calls.push_back("Set " + Key(set, id) + " " + std::to_string(n));
        s_script->sets.emplace_back(static_cast<const uint8_t*>(rec), static_cast<const uint8_t*>(rec) + n);
        return s_script->setFails ? PLATDSERR_UNSUPPORTED : PLATDS_OK;
    }
};

// The device gets a pointer to one static object, so Release only counts and never deletes.
class SOutput final : public PlatDs {
public:
    uint32_t refs = 1;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t GetCaps() override { return PLATDS_OK; }
    int32_t GetSpeakerConfig(uint32_t* c) override {
        *c = s_script->speakers;
        return PLATDS_OK;
    }
    int32_t SetSpeakerConfig(uint32_t c) override {
        s_script->calls.push_back("SetSpeakerConfig " + std::to_string(c));
        return PLATDS_OK;
    }
    int32_t SetCooperativeLevel(uintptr_t, uint32_t) override { return PLATDS_OK; }
    int32_t CreateSoundBuffer(const PlatDsBufferDesc* desc, PlatDsBuffer** out) override {
        // Recorded ahead of all refusals, so that the fallback tests can see each attempt in
        // order.
        s_script->descs.push_back(*desc);
        if (desc->size == PLATDS_DESC_FULL && s_script->refuseFullDesc)
            return PLATDSERR_INVALIDPARAM;
        if (desc->flags & PLATDSBCAPS_PRIMARYBUFFER) {
            if (s_script->createThrows)
                throw std::runtime_error("fault");
            if ((desc->flags & PLATDSBCAPS_CTRL3D) && !s_script->primary3d)
                return PLATDSERR_UNSUPPORTED;
        } else if (desc->flags & PLATDSBCAPS_LOCHARDWARE) {
            // Picks the counter that a hardware request draws on. Only 16-byte buffers with
            // exactly these flags count as 3D or 2D probes; other hardware requests use hwSlots.
            // Nothing is put back when a buffer is released, so a counter shows how many were ever
            // granted.
            int* pool = desc->bytes == 16 ? (desc->flags == 0x100b4 ? &s_script->hw3d
                                                                    : desc->flags == 0x100e4 ? &s_script->hw2d
                                                                                             : &s_script->hwSlots)
                                          : &s_script->hwSlots;
            // This flag combination takes no slot at all; it is granted as soon as the support map
            // has an entry.
            if (desc->flags == 0x14)  // the EAX probe: present when any set is
                pool = nullptr;
            if (pool && *pool <= 0)
                return PLATDSERR_UNSUPPORTED;
            if (pool)
                --*pool;
            if (!pool && s_script->support.empty())
                return PLATDSERR_UNSUPPORTED;
        } else if (s_script->createError) {
            return s_script->createError;
        }
        *out = new SBuffer(desc->flags, desc->bytes);
        return PLATDS_OK;
    }
    int32_t DuplicateSoundBuffer(PlatDsBuffer* src, PlatDsBuffer** out) override {
        if (s_script->createError)
            return s_script->createError;
        // The copy gets the source's flags and size but its own zeroed memory, so written samples
        // are not shared between the two.
        auto* s = static_cast<SBuffer*>(src);
        *out = new SBuffer(s->flags, s->bytes);
        return PLATDS_OK;
    }
};

SOutput s_output;

int32_t Create(PlatDs** out) {
    // Each open starts from one reference, whatever an earlier open left behind.
    s_output.refs = 1;
    *out = &s_output;
    return PLATDS_OK;
}

const PlatDsLibrary SCRIPTED = {Create, nullptr, nullptr, nullptr};

// One 16-bit channel: 2 bytes a sample at 22050 Hz make 44100 bytes a second, and the 64-byte
// buffers used below hold 32 samples.
const WAVEFORMATEX MONO = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};

// The script is a member and so starts fresh in every test, while settings made on the device are
// put back by hand in TearDown.
struct DsFixture : SoundFixture {
    Script script;
    ISndDevice* dev = DsDevice();
    void SetUp() override {
        SoundFixture::SetUp();
        s_script = &script;
        PlatDsSetLibrary(&SCRIPTED);
        // Any nonzero window will do; with 0 Initialize() fails, as InitializeFailures shows.
        SndSetWindow(1);
    }
    void TearDown() override {
        // Must come first: shutting down frees fake buffers, whose destructors still write to the
        // script.
        dev->Shutdown();
        dev->ClearError();
        dev->SetMaxEaxLevel(5);
        dev->SetMaxHardwareBuffers(256);
        dev->SetOptimizeStereo(false);
        PlatDsSetLibrary(nullptr);
        SoundFixture::TearDown();
    }
    // Levels add up: 5 also marks the sets of 4, 3 and 2, as a card with a newer EAX also offers
    // the older ones. Level 0 marks nothing and leaves the map empty.
    void SupportEax(int level) {
        auto all = [&](const PlatDsGuid& g, uint32_t id) { script.support[Key(g, id)] = 3; };
        if (level >= 5) {
            all(EAX50_CONTEXT, 1);
            for (const auto& g : EAX50_SLOTS)
                all(g, 0x10001);
            all(EAX50_SOURCE, 1);
        }
        if (level >= 4) {
            all(EAX40_CONTEXT, 1);
            for (const auto& g : EAX40_SLOTS)
                all(g, 0x10001);
            all(EAX40_SOURCE, 1);
        }
        if (level >= 3) {
            all(EAX30_LISTENER, 1);
            all(EAX30_BUFFER, 1);
        }
        if (level >= 2) {
            all(EAX20_LISTENER, 1);
            all(EAX20_BUFFER, 1);
        }
    }
};

using DsDeviceTest = DsFixture;
using DsDeviceDeath = DsFixture;

TEST_F(DsDeviceTest, OpensWithAListenerAndProbesTheHardware) {
    script.hw3d = 20;
    script.hw2d = 300;
    script.speakers = 5;
    ASSERT_TRUE(dev->Initialize());
    EXPECT_EQ(dev->Get3dChannels(), 20);
    // The output would grant 300 buffers, but the reported count is held to 256.
    EXPECT_EQ(dev->Get2dChannels(), 256);
    EXPECT_EQ(dev->GetSpeakerSetup(), 2);
    // Released probes are not returned to the counter, so 0 means that all twenty were really
    // taken.
    EXPECT_EQ(script.hw3d, 0);
    EXPECT_EQ(script.descs[0].size, 36u);
    EXPECT_EQ(script.descs[0].flags, 0x11u);
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "DistanceFactor 3cd013c5"), script.calls.end());
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "SetFormat"), script.calls.end());
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "Play 1"), script.calls.end());
    // Every probe buffer was given back.
    EXPECT_EQ(script.live, 1);  // the primary
}

TEST_F(DsDeviceTest, SpeakerConfigurations) {
    // 0x103 must give the same setup as 3, so the bits above the low byte may not take part in the
    // choice.
    const uint32_t configs[] = {3, 5, 6, 7, 4, 0x103};
    const int32_t setups[] = {1, 2, 3, 4, 0, 1};
    for (size_t i = 0; i < std::size(configs); ++i) {
        script.speakers = configs[i];
        ASSERT_TRUE(dev->Initialize());
        EXPECT_EQ(dev->GetSpeakerSetup(), setups[i]) << configs[i];
        dev->Shutdown();
    }
    // The script still reports 0x103 here, so the 4 written below comes from the stereo option and
    // not from the current configuration.
    dev->SetOptimizeStereo(true);
    ASSERT_TRUE(dev->Initialize());
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "SetSpeakerConfig 4"), script.calls.end());
}

TEST_F(DsDeviceTest, ShortDescriptorFallback) {
    script.refuseFullDesc = true;
    ASSERT_TRUE(dev->Initialize());
    DeviceBuffer b = dev->CreateSound(0, &MONO, 64, nullptr);
    ASSERT_NE(b, nullptr);
    // The last attempt is the one that succeeded: a full descriptor was refused or skipped, and
    // the 20-byte one was accepted.
    EXPECT_EQ(script.descs.back().size, 20u);
    dev->Release(b);
}

TEST_F(DsDeviceTest, WithoutA3dPrimaryThereIsNoListener) {
    script.primary3d = false;
    ASSERT_TRUE(dev->Initialize());
    // 36 and 20 bytes with 3D control, then 36 bytes without.
    ASSERT_GE(script.descs.size(), 3u);
    EXPECT_EQ(script.descs[1].flags, 0x11u);
    EXPECT_EQ(script.descs[2].flags, 0x1u);
    EXPECT_EQ(script.descs[2].size, 36u);
    DeviceBuffer b = dev->CreateSound(SND_FLAG_3D, &MONO, 64, nullptr);
    EXPECT_EQ(script.descs.back().flags & PLATDSBCAPS_CTRL3D, 0u);
    // From here on any position, commit or property write would be recorded. The list has to stay
    // empty, since there is neither a listener, nor a 3D buffer, nor EAX to send them to.
    script.calls.clear();
    const float p[3] = {1, 2, 3}, f[3] = {0, 1, 0};
    dev->UpdateListener(p, f);
    dev->SetPosition(b, p);
    SndReverb r{};
    dev->SetReverb(&r);
    EXPECT_TRUE(script.calls.empty());
    dev->Release(b);
}

TEST_F(DsDeviceTest, BufferFlags) {
    ASSERT_TRUE(dev->Initialize());
    SndSetQuality(4);
    // Starting from 0x8088, pitch adds 0x20, pan 0x40, 3D 0x20010 and streaming 0x10000. Pan adds
    // nothing to a 3D buffer, so both 3D rows expect 0x28098.
    const struct {
        uint32_t flags;
        uint32_t ds;
        bool virtualized;
    } cases[] = {
        {0, 0x8088, false},
        {SND_FLAG_PITCH, 0x80a8, false},
        {SND_FLAG_PAN, 0x80c8, false},
        {SND_FLAG_3D, 0x28098, true},
        {SND_FLAG_3D | SND_FLAG_PAN, 0x28098, true},
        {SND_FLAG_STREAMING, 0x18088, false},  // 3D mode 2: software
    };
    for (const auto& c : cases) {
        DeviceBuffer b = dev->CreateSound(c.flags, &MONO, 64, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(script.descs.back().flags, c.ds) << std::hex << c.flags;
        EXPECT_EQ(DsGuidEqual(script.descs.back().algorithm, DS3DALG_HARDWARE), c.virtualized) << c.flags;
        dev->Release(b);
    }
    // The same 3D flags take another algorithm at quality 2: virtualization is off there, while
    // quality 4 asks for the hardware one.
    SndSetQuality(2);
    DeviceBuffer b = dev->CreateSound(SND_FLAG_3D, &MONO, 64, nullptr);
    EXPECT_TRUE(DsGuidEqual(script.descs.back().algorithm, DS3DALG_NO_VIRTUALIZATION));
    dev->Release(b);
}

TEST_F(DsDeviceTest, EaxLevels) {
    // The detected level is the supported one, cut to the maximum. Levels 3 to 5 all write a
    // 112-byte record to one listener set, level 2 writes 56 bytes to the older set, and level 0
    // writes nothing.
    const struct {
        int supported;
        int32_t maxEax;
        int32_t detected;
        const char* writtenTo;  // the listener set reverb goes to
        uint32_t bytes;
    } cases[] = {
        {5, 5, 5, "8268faa8:1", 112}, {4, 5, 4, "8268faa8:1", 112}, {5, 4, 4, "8268faa8:1", 112},
        {3, 5, 3, "8268faa8:1", 112}, {2, 5, 2, "a8a60603:1", 56},  {3, 2, 2, "a8a60603:1", 56},
        {0, 5, 0, "", 0},
    };
    for (const auto& c : cases) {
        // Assigning keeps s_script valid, since it points at this very member. It has to happen
        // while the device is closed, or buffers freed later would take live below zero.
        script = Script{};
        SupportEax(c.supported);
        dev->SetMaxEaxLevel(c.maxEax);
        ASSERT_TRUE(dev->Initialize());
        EXPECT_EQ(dev->GetEaxLevel(), c.detected) << c.supported << " " << c.maxEax;
        SndReverb r{};
        r.room = -123;
        dev->SetReverb(&r);
        if (c.bytes) {
            ASSERT_EQ(script.sets.size(), 1u);
            EXPECT_EQ(script.calls.back(), std::string("Set ") + c.writtenTo + " " + std::to_string(c.bytes));
            int32_t room;
            // The room value sits at the start of the 56-byte record but 12 bytes into the
            // 112-byte one.
            std::memcpy(&room, script.sets[0].data() + (c.bytes == 56 ? 0 : 12), 4);
            EXPECT_EQ(room, -123);
        } else {
            EXPECT_TRUE(script.sets.empty());
        }
        dev->Shutdown();
    }
}

TEST_F(DsDeviceTest, AFailedEaxWriteTurnsReverbOff) {
    SupportEax(3);
    ASSERT_TRUE(dev->Initialize());
    script.setFails = true;
    SndReverb r{};
    dev->SetReverb(&r);
    // The first write was refused, so this second call must not reach the driver: sets stays at
    // one entry.
    dev->SetReverb(&r);
    EXPECT_EQ(script.sets.size(), 1u);
}

TEST_F(DsDeviceTest, LostBuffersAreRestoredOnce) {
    ASSERT_TRUE(dev->Initialize());
    std::vector<int16_t> pcm(32, 5);
    DeviceBuffer b = dev->CreateSound(0, &MONO, 64, pcm.data());
    ASSERT_NE(b, nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    // Set only after the buffer is filled, so that the loss hits the Lock under test. That Lock
    // fails once, restores the buffer and succeeds on its second try.
    script.lostLocks = 1;
    EXPECT_TRUE(dev->Lock(b, 60, 8, &p1, &n1, &p2, &n2));
    EXPECT_EQ(script.restores, 1);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    dev->Unlock(b, p1, n1, p2, n2);
    // Two losses use up the single retry, so Lock gives up and returns false.
    script.lostLocks = 2;
    EXPECT_FALSE(dev->Lock(b, 0, 8, &p1, &n1, nullptr, nullptr));
    dev->Release(b);
}

TEST_F(DsDeviceTest, NoDriverStopsSound) {
    LogCapture log;
    ASSERT_TRUE(dev->Initialize());
    script.createError = PLATDSERR_NODRIVER;
    EXPECT_EQ(dev->CreateSound(0, &MONO, 64, nullptr), nullptr);
    EXPECT_TRUE(LogCapture::Has("2:DsDevice::CreateSound() failed 0x88780078"));
    EXPECT_EQ(dev->GetError(), 1);
    dev->ClearError();
    script.createError = 0;
    DeviceBuffer b = dev->CreateSound(0, &MONO, 64, nullptr);
    // The fake reports the playing bit along with this error, so IsPlaying() must trust the result
    // code over the status.
    script.statusError = PLATDSERR_NODRIVER;
    EXPECT_FALSE(dev->IsPlaying(b));
    EXPECT_EQ(dev->GetError(), 1);
    dev->ClearError();
    script.statusError = 0;
    script.playError = PLATDSERR_NODRIVER;
    SndInfo info{};
    dev->Play(&info, &MONO, b);
    EXPECT_EQ(dev->GetError(), 1);
    dev->Release(b);
}

TEST_F(DsDeviceTest, ListenerCommitFaults) {
    LogCapture log;
    ASSERT_TRUE(dev->Initialize());
    const float p[3] = {1, 2, 3}, f[3] = {0, 1, 0};
    // One fault is forgiven and leaves the error at 0; the second one in a row is logged and sets
    // it.
    script.commitThrows = 2;
    dev->UpdateListener(p, f);
    EXPECT_EQ(dev->GetError(), 0);
    dev->UpdateListener(p, f);
    EXPECT_EQ(dev->GetError(), 1);
    EXPECT_TRUE(LogCapture::Has("2:DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
}

TEST_F(DsDeviceTest, InitializeFailures) {
    LogCapture log;
    SndSetWindow(0);
    EXPECT_FALSE(dev->Initialize());
    SndSetWindow(1);
    // The exception leaves the creation of the primary buffer and must end as a logged false, not
    // escape from Initialize().
    script.createThrows = true;
    EXPECT_FALSE(dev->Initialize());
    EXPECT_TRUE(LogCapture::Has("2:DirectSound initialization exception caught"));
}

TEST_F(DsDeviceTest, PlayPansAndPlacesInMillibels) {
    ASSERT_TRUE(dev->Initialize());
    DeviceBuffer b = dev->CreateSound(SND_FLAG_3D | SND_FLAG_PITCH, &MONO, 64, nullptr);
    SndInfo info{};
    // No looping flag is set, yet "Play 1" is expected below: a timed sound loops as well.
    info.flags = SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_3D | SND_FLAG_RANGE | SND_FLAG_TIMED;
    info.finalVolume = -20000;
    info.pan = 1.0f;
    info.frequency = 0.5f;
    info.rangeFactor = 100.0f;
    info.position[0] = 4;
    dev->Set3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    script.calls.clear();
    dev->Play(&info, &MONO, b);
    // Volume -20000 is held to -10000, pan 1.0 becomes 10000, and 0.5 times 22050 Hz is 11025. The
    // range factor 100 gives a minimum of 100 * 0.3 = 30 and a maximum of 100 * 100 = 10000. Play
    // comes last, so the sound starts with everything set.
    const std::vector<std::string> want = {"SetVolume -10000", "SetPan 10000", "SetFrequency 11025", "Min 30 1",
                                           "Max 10000 1",      "At 4,0,0 1",   "Play 1"};
    EXPECT_EQ(script.calls, want);
    script.calls.clear();
    dev->SetPan(b, -1.0f);
    // Looping ends by playing the buffer again with flag 0, without a stop in between.
    dev->StopLooping(b);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"SetPan -10000", "Play 0"}));
    uint32_t position = 0;
    EXPECT_TRUE(dev->GetPlayPosition(b, &position));
    EXPECT_EQ(position, 42u);
    dev->Release(b);
}

// Below silence is silence, at Play as at SetVolume; above full is a fault
// of the caller (see MisuseIsFatal).
TEST_F(DsDeviceTest, VolumesBelowSilenceAreHeldToIt) {
    ASSERT_TRUE(dev->Initialize());
    DeviceBuffer b = dev->CreateSound(0, &MONO, 64, nullptr);
    const struct {
        int32_t volume;
        int32_t buffer;
    } cases[] = {{INT32_MIN, -10000}, {-20000, -10000}, {-10000, -10000}, {-1, -1}, {0, 0}};
    for (const auto& c : cases) {
        script.calls.clear();
        dev->SetVolume(b, c.volume);
        EXPECT_EQ(script.calls, std::vector<std::string>{"SetVolume " + std::to_string(c.buffer)}) << c.volume;
        SndInfo info{};
        info.finalVolume = c.volume;
        script.calls.clear();
        dev->Play(&info, &MONO, b);
        ASSERT_FALSE(script.calls.empty());
        // Only the first entry is compared, because Play goes on to make other calls after setting
        // the volume.
        EXPECT_EQ(script.calls[0], "SetVolume " + std::to_string(c.buffer)) << c.volume;
    }
    dev->Release(b);
}

TEST_F(DsDeviceTest, HardwareCopiesStopAtTheLimit) {
    script.hwSlots = 100;
    ASSERT_TRUE(dev->Initialize());
    SndSetHardware3d(true);  // 3D mode 1: 3D buffers may be copied to hardware
    ASSERT_EQ(SndGet3dMode(), 1);
    // The output has 100 free slots, so it is this limit and not the hardware that sends the third
    // copy to software.
    dev->SetMaxHardwareBuffers(2);
    DeviceBuffer src = dev->CreateSound(SND_FLAG_3D, &MONO, 64, nullptr);
    std::vector<DeviceBuffer> copies;
    for (int i = 0; i < 3; ++i)
        copies.push_back(dev->DuplicateSound(src));
    EXPECT_EQ(dev->GetHardwareBufferCount(), 2);
    uint32_t caps = 0;
    static_cast<PlatDsBuffer*>(copies[2])->GetCaps(&caps, nullptr);
    EXPECT_EQ(caps & PLATDSBCAPS_LOCHARDWARE, 0u);
    for (DeviceBuffer c : copies)
        dev->Release(c);
    EXPECT_EQ(dev->GetHardwareBufferCount(), 0);
    dev->Release(src);
    // DsFixture::TearDown does not name this setting, so the test puts it back itself.
    SndSetHardware3d(false);
}

TEST_F(DsDeviceDeath, MisuseIsFatal) {
    ASSERT_TRUE(dev->Initialize());
    DeviceBuffer b = dev->CreateSound(0, &MONO, 64, nullptr);
    // Each death statement runs in a child process, so the parent's buffer and device are
    // untouched and b can still be released at the end. Full volume is 0, which makes 1 the
    // smallest fault.
    EXPECT_DEATH(dev->SetVolume(b, 1), "volume <= DSBVOLUME_MAX");
    SndInfo loud{};
    loud.finalVolume = 1;
    EXPECT_DEATH(dev->Play(&loud, &MONO, b), "volume <= DSBVOLUME_MAX");
    EXPECT_DEATH(dev->AddRef(nullptr), "dsb");
    EXPECT_DEATH(dev->DuplicateSound(nullptr), "old_dsb");
    dev->Release(b);
}

}  // namespace
