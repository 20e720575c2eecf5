/*
 * Runs the FMOD device against a scripted system that records calls as text, such as "setVolume
 * 0.1", and can be told to fail a named call. The fixture installs a create function that hands
 * the device its own system object, opens the device where a test needs it and compares the
 * recorded texts and counters. Sounds are real heap objects with real bytes, so locking and
 * releasing can be checked, while channels are just made-up handles. Two tests use the device from
 * several threads, so the counters touched there are atomic.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "engine/sound/tests/sndtest.h"
#include "platform/sound/platfmod.h"
#include "tests/support/testlog.h"

// Gives a body to the type that the system interface handles by pointer. It stands outside the
// unnamed namespace because it has to be the same global type those signatures name. createSound
// makes it and soundRelease deletes it.
struct PlatFmodSound {
    uint32_t mode;
    PlatFmodExInfo info;
    std::vector<uint8_t> data;
};

namespace {

// One entry of the driver list. The device's EAX search compares the caps and frequency range of
// entries with each other, so tests build a matching driver by repeating these numbers.
struct Driver {
    std::string name;
    uint32_t caps;
    int32_t minF, maxF, mode;
};

// An FMOD-shaped system that answers from a script and writes down calls.
class ScriptedFmod final : public PlatFmodSystem {
public:
    std::vector<Driver> drivers;
    // A plain vector without a lock: only one thread at a time may reach a method that records
    // here. The methods used from second threads below therefore count in atomics or record
    // nothing.
    std::vector<std::string> calls;
    // Holds the name that R() or a direct comparison looks for. A name that no method checks, like
    // "window" in the open test, simply has no effect.
    std::string failCall;  // the call that fails
    int32_t hw2d = 0, hw3d = 0;
    std::atomic<int> liveSounds{0};
    std::atomic<int> soundReleases{0};
    std::atomic<int> channelStops{0};
    // Every play hands out a new nonzero handle. It is never dereferenced, so the value only has
    // to differ from null and from the earlier ones.
    uintptr_t nextChannel = 0x100;
    bool playing = true;

    void Call(const std::string& text) { calls.push_back(text); }
    int32_t R(const std::string& name) { return failCall == name ? PLATFMOD_ERR_INVALID_PARAM : PLATFMOD_OK; }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Returns the first call that starts with the prefix; the 0 passed to rfind allows a match at
    // the very start only. No match gives an empty string, which lets a table expect that a call
    // was not made.
    std::string Find(const std::string& prefix) const {
        for (const std::string& c : calls) {
            if (c.rfind(prefix, 0) == 0)
                return c;
        }
        return "";
    }

    int32_t getNumDrivers(int32_t* count) override {
        *count = (int32_t)drivers.size();
        return R("getNumDrivers");
    }
    int32_t getDriverInfo(int32_t id, char* name, int32_t bytes) override {
        snprintf(name, (size_t)bytes, "%s", drivers[(size_t)id].name.c_str());
        return PLATFMOD_OK;
    }
    int32_t getDriverCaps(int32_t id, uint32_t* caps, int32_t* minF, int32_t* maxF, int32_t* mode) override {
        // Guards the index below: an empty list is an error. Any other id has to be inside the
        // list.
        if (drivers.empty())
            return PLATFMOD_ERR_INVALID_PARAM;
        const Driver& d = drivers[(size_t)id];
        if (caps)
            *caps = d.caps;
        if (minF)
            *minF = d.minF;
        if (maxF)
            *maxF = d.maxF;
        if (mode)
            *mode = d.mode;
        return R("getDriverCaps");
    }
    int32_t setSoftwareChannels(int32_t n) override {
        Call("setSoftwareChannels " + std::to_string(n));
        return R("setSoftwareChannels");
    }
    int32_t setSpeakerMode(int32_t mode) override {
        Call("setSpeakerMode " + std::to_string(mode));
        return PLATFMOD_OK;
    }
    int32_t setDSPBufferSize(uint32_t length, int32_t count) override {
        Call("setDSPBufferSize " + std::to_string(length) + " " + std::to_string(count));
        return PLATFMOD_OK;
    }
    int32_t setOutput(int32_t output) override {
        Call("setOutput " + std::to_string(output));
        return PLATFMOD_OK;
    }
    int32_t init(int32_t channels, uint32_t, void*) override {
        Call("init " + std::to_string(channels));
        return R("init");
    }
    int32_t getHardwareChannels(int32_t* a, int32_t* b, int32_t* total) override {
        *a = hw2d;
        *b = hw3d;
        *total = hw2d + hw3d;
        return R("getHardwareChannels");
    }
    int32_t createSound(const void* data, uint32_t mode, const PlatFmodExInfo* info, PlatFmodSound** out) override {
        std::ostringstream text;
        // The mode is written in hex and the rest in decimal; without the switch back, length 200
        // would read "c8". The order is mode, record size, length, channels, frequency, format.
        text << "createSound " << std::hex << mode << std::dec << " " << info->cbsize << " " << info->length << " "
             << info->numchannels << " " << info->defaultfrequency << " " << info->format;
        Call(text.str());
        if (failCall == "createSound")
            return PLATFMOD_ERR_INVALID_PARAM;
        auto* s = new PlatFmodSound{mode, *info, {}};
        // Copies length bytes at once, so the device must always pass readable memory, even for a
        // sound created without data.
        s->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + info->length);
        ++liveSounds;
        *out = s;
        return PLATFMOD_OK;
    }
    int32_t playSound(int32_t id, PlatFmodSound*, bool paused, PlatFmodChannel** channel) override {
        Call("playSound " + std::to_string(id) + (paused ? " paused" : ""));
        // On failure the channel pointer is left as it was, so the caller cannot take a handle
        // from it.
        if (failCall == "playSound")
            return PLATFMOD_ERR_CHANNEL_ALLOC;
        *channel = reinterpret_cast<PlatFmodChannel*>(nextChannel++);
        return PLATFMOD_OK;
    }
    int32_t set3DSettings(float doppler, float distance, float rolloff) override {
        std::ostringstream text;
        text << "set3DSettings " << doppler << " " << distance << " " << rolloff;
        Call(text.str());
        return PLATFMOD_OK;
    }
    int32_t set3DListenerAttributes(int32_t, const float* pos, const float*, const float* fwd,
                                    const float* up) override {
        std::ostringstream text;
        text << "listener " << pos[0] << "," << pos[1] << "," << pos[2] << " " << fwd[0] << "," << fwd[1] << ","
             << fwd[2] << " " << up[0] << "," << up[1] << "," << up[2];
        Call(text.str());
        return PLATFMOD_OK;
    }
    int32_t update() override {
        Call("update");
        return PLATFMOD_OK;
    }
    int32_t release() override {
        Call("release");
        return PLATFMOD_OK;
    }
    int32_t soundLock(PlatFmodSound* s, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* n1,
                      uint32_t* n2) override {
        if (failCall == "lock" || offset >= s->data.size())
            return PLATFMOD_ERR_INVALID_PARAM;
        // Splits at the end of the data. In a 64-byte sound, 8 bytes from offset 60 become 4 there
        // and 4 from the start. All four results are written every time, so none of the pointers
        // may be null.
        uint32_t first = std::min<uint32_t>(length, (uint32_t)s->data.size() - offset);
        *p1 = s->data.data() + offset;
        *n1 = first;
        *p2 = first < length ? s->data.data() : nullptr;
        *n2 = length - first;
        return PLATFMOD_OK;
    }
    int32_t soundUnlock(PlatFmodSound*, void*, void*, uint32_t n1, uint32_t n2) override {
        Call("unlock " + std::to_string(n1) + " " + std::to_string(n2));
        return PLATFMOD_OK;
    }
    int32_t soundRelease(PlatFmodSound* s) override {
        delete s;
        --liveSounds;
        // Counted apart from liveSounds, so a test can tell how many sounds were released as well
        // as how many are left.
        ++soundReleases;
        return PLATFMOD_OK;
    }
    int32_t channelSetVolume(PlatFmodChannel*, float v) override { return Fmt("setVolume", v); }
    int32_t channelSetPan(PlatFmodChannel*, float v) override { return Fmt("setPan", v); }
    int32_t channelSetFrequency(PlatFmodChannel*, float v) override { return Fmt("setFrequency", v); }
    int32_t channelSetLoopCount(PlatFmodChannel*, int32_t n) override { return Fmt("setLoopCount", (float)n); }
    int32_t channelSet3DMinMaxDistance(PlatFmodChannel*, float a, float b) override {
        std::ostringstream text;
        text << "set3DMinMaxDistance " << a << " " << b;
        Call(text.str());
        return PLATFMOD_OK;
    }
    int32_t channelSet3DAttributes(PlatFmodChannel*, const float* p, const float*) override {
        std::ostringstream text;
        text << "set3DAttributes " << p[0] << "," << p[1] << "," << p[2];
        Call(text.str());
        return PLATFMOD_OK;
    }
    int32_t channelSetPaused(PlatFmodChannel*, bool paused) override { return Fmt("setPaused", paused ? 1.0f : 0.0f); }
    int32_t channelIsPlaying(PlatFmodChannel*, bool* p) override {
        *p = playing;
        return PLATFMOD_OK;
    }
    int32_t channelGetPosition(PlatFmodChannel*, uint32_t* position, uint32_t unit) override {
        *position = 1234;
        // Fails for every unit except PCM bytes, so a true answer from the device also proves that
        // it asked in bytes.
        return unit == PLATFMOD_TIMEUNIT_PCMBYTES ? PLATFMOD_OK : PLATFMOD_ERR_INVALID_PARAM;
    }
    int32_t channelStop(PlatFmodChannel*) override {
        // Counted but not recorded as text, because the last release of a buffer may happen on any
        // thread.
        ++channelStops;
        return PLATFMOD_OK;
    }

private:
    // A stream prints six significant digits by default, so the float nearest 0.1 reads "0.1" and
    // a hundred-thousandth reads "1e-05".
    int32_t Fmt(const char* name, float v) {
        std::ostringstream text;
        text << name << " " << v;
        Call(text.str());
        return PLATFMOD_OK;
    }
};

ScriptedFmod* s_scripted;

// Hands out the fixture's object without giving it away: release() on it is only recorded, and the
// fixture destroys it.
int32_t CreateScripted(PlatFmodSystem** out) {
    *out = s_scripted;
    return PLATFMOD_OK;
}

const WAVEFORMATEX MONO = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
const Driver PRIMARY = {"Primary Sound Driver", 0x600, 100, 48000, PLATFMOD_SPEAKERMODE_STEREO};

// The system is a fresh member for each test, while the device's options are set back in TearDown
// so that they do not carry over.
struct FmodFixture : ::testing::Test {
    ScriptedFmod fmod;
    ISndDevice* dev = FmodDevice();

    void SetUp() override {
        s_scripted = &fmod;
        PlatFmodSetCreate(CreateScripted);
        SndSetWindow(1);
        fmod.drivers = {PRIMARY};
    }
    void TearDown() override {
        // Comes first, because the device still calls into the system while closing and that
        // system dies with the fixture.
        dev->Shutdown();
        dev->SetOptimizeStereo(false);
        dev->SetMaxEaxLevel(3);
        SndSetWindow(0);
        SndShutdown();
        SndSetQuality(2);
        PlatFmodSetCreate(nullptr);
    }
    // Opens the device and gives the range factors the later numbers rest on: minimum 0.3, maximum
    // 100, default distance 1080. The settings are sent after a successful open only, since they
    // assert that a system exists.
    bool Open() {
        bool ok = dev->Initialize();
        if (ok)
            dev->Set3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
        return ok;
    }
};

using FmodDeviceTest = FmodFixture;
using FmodDeviceDeath = FmodFixture;

TEST_F(FmodDeviceTest, DriverSearchFindsTheEaxLevel) {
    // The level comes from a driver whose caps and frequency range match the primary's. Of the
    // matching caps the highest bit wins: 0x100 gives 2, 0x200 gives 3 and 0x400 gives 4, so 0x600
    // means 4. The maximum then cuts it. Two cards that equal each other but not the primary give
    // 0, and so does a primary alone.
    const struct {
        std::vector<Driver> drivers;
        int32_t maxEax;
        int32_t level;
    } cases[] = {
        {{PRIMARY, {"Card", 0x600, 100, 48000, 2}}, 5, 4},  // 0x400: EAX 4
        {{PRIMARY, {"Card", 0x600, 100, 48000, 2}}, 3, 3},  // limited by the maximum
        {{PRIMARY, {"Card", 0x100, 100, 48000, 2}}, 5, 0},  // caps differ: no match
        {{PRIMARY, {"Card", 0x200, 100, 48000, 2}, {"Twin", 0x600, 100, 48000, 2}}, 5, 4},
        // A driver equal to the starting reference ends the search before the primary.
        {{{"Card", 0, 0, 0, 2}, PRIMARY, {"Twin", 0x600, 100, 48000, 2}}, 5, 0},
        {{PRIMARY, {"Card", 0x100, 8000, 96000, 2}, {"Two", 0x100, 8000, 96000, 2}}, 5, 0},
        {{{"Primary Sound Driver", 0x300, 1, 2, 2}, {"Card", 0x300, 1, 2, 2}}, 5, 3},
        {{{"Primary Sound Driver", 0x100, 1, 2, 2}, {"Card", 0x100, 1, 2, 2}}, 5, 2},
        {{PRIMARY}, 5, 0},
    };
    for (const auto& c : cases) {
        fmod.drivers = c.drivers;
        dev->SetMaxEaxLevel(c.maxEax);
        ASSERT_TRUE(Open());
        EXPECT_EQ(dev->GetEaxLevel(), c.level) << c.drivers.size() << " " << c.maxEax;
        dev->Shutdown();
    }
}

TEST_F(FmodDeviceTest, SpeakerModesAndStereo) {
    const struct {
        int32_t mode;
        int32_t setup;
    } cases[] = {{PLATFMOD_SPEAKERMODE_STEREO, 0}, {PLATFMOD_SPEAKERMODE_QUAD, 0}, {PLATFMOD_SPEAKERMODE_SURROUND, 2},
                 {PLATFMOD_SPEAKERMODE_5POINT1, 3}, {PLATFMOD_SPEAKERMODE_7POINT1, 4}};
    for (const auto& c : cases) {
        fmod.drivers[0].mode = c.mode;
        // Find() returns the first match, so calls of the previous round have to go before the
        // next open.
        fmod.calls.clear();
        ASSERT_TRUE(Open());
        EXPECT_EQ(dev->GetSpeakerSetup(), c.setup);
        EXPECT_EQ(fmod.Find("setSpeakerMode"), "setSpeakerMode " + std::to_string(c.mode));
        dev->Shutdown();
    }
    // The driver still reports 7.1 from the last row, so the 2 expected below can come from the
    // stereo option only.
    dev->SetOptimizeStereo(true);
    fmod.calls.clear();
    ASSERT_TRUE(Open());
    EXPECT_EQ(fmod.Find("setSpeakerMode"), "setSpeakerMode 2");
}

TEST_F(FmodDeviceTest, DspBuffersAndOutputs) {
    // Caps 0x2 asks for 10 buffers and beats the fast buffer variable, which asks for 4. With
    // neither, quality decides: 8 at 0 and 1, 6 at 2, and 4 from 3 up.
    const struct {
        uint32_t caps;
        uint32_t var;
        int32_t quality;
        const char* buffers;
        const char* output;
    } cases[] = {
        {0x2, SND_VAR_FASTBUF, 0, "setDSPBufferSize 1024 10", ""},
        {0, SND_VAR_FASTBUF, 0, "setDSPBufferSize 1024 4", ""},
        {0, 0, 0, "setDSPBufferSize 1024 8", ""},
        {0, 0, 1, "setDSPBufferSize 1024 8", ""},
        {0, 0, 2, "setDSPBufferSize 1024 6", ""},
        {0, 0, 3, "setDSPBufferSize 1024 4", ""},
        {0, 0, 4, "setDSPBufferSize 1024 4", ""},
        {0, SND_VAR_WINMM, 2, "setDSPBufferSize 1024 6", "setOutput 7"},
        {0, SND_VAR_ASIO, 2, "setDSPBufferSize 1024 6", "setOutput 10"},
    };
    for (const auto& c : cases) {
        fmod.drivers[0].caps = c.caps;
        fmod.calls.clear();
        // Variable and quality are read while the device opens, so both are set before Open(). A
        // row with 0 sets no variable.
        if (c.var)
            SndSetVar(c.var, 1);
        SndSetQuality(c.quality);
        ASSERT_TRUE(Open());
        EXPECT_EQ(fmod.Find("setDSPBufferSize"), c.buffers);
        EXPECT_EQ(fmod.Find("setOutput"), c.output);
        if (c.var == SND_VAR_WINMM) {
            auto at = std::find(fmod.calls.begin(), fmod.calls.end(), "setOutput 7");
            ASSERT_NE(at, fmod.calls.end());
            // Find() above saw the size chosen by quality, which is set first. Choosing this
            // output has to be followed at once by a second, larger size that replaces it.
            EXPECT_EQ(*(at + 1), "setDSPBufferSize 1024 10");
        }
        dev->Shutdown();
        SndShutdown();  // clears the variables
    }
}

TEST_F(FmodDeviceTest, OpenFailuresLogOneText) {
    // Each name breaks another step of the open. "window" is no call of the system; it takes the
    // window away instead.
    const char* fails[] = {"window", "setSoftwareChannels", "init", "getHardwareChannels"};
    for (const char* f : fails) {
        LogCapture log;
        fmod.failCall = f;
        SndSetWindow(std::string(f) == "window" ? 0 : 1);
        EXPECT_FALSE(dev->Initialize()) << f;
        // However far the open got, it must log exactly this one line. The capture lives for one
        // round, so the count covers a single failure.
        EXPECT_EQ(LogCapture::Count("2:Unable to initialize FMod."), 1) << f;
        dev->Shutdown();
    }
}

TEST_F(FmodDeviceTest, CreateSoundModes) {
    ASSERT_TRUE(Open());
    // Looping, timed and streaming sounds all turn the final 1 of the mode into 2. A 3D sound has
    // bit 0x10 in place of 0x8 and gains 0x80000, which turns 1849 into 81851.
    const struct {
        uint32_t flags;
        const char* mode;
    } cases[] = {{0, "1849"},
                 {SND_FLAG_LOOPING, "184a"},
                 {SND_FLAG_TIMED, "184a"},
                 {SND_FLAG_STREAMING, "184a"},
                 {SND_FLAG_3D, "81851"},
                 {SND_FLAG_3D | SND_FLAG_LOOPING, "81852"}};
    // 100 samples of 2 bytes fill the 200 bytes asked for.
    std::vector<int16_t> pcm(100, 7);
    for (const auto& c : cases) {
        DeviceBuffer b = dev->CreateSound(c.flags, &MONO, 200, pcm.data());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(fmod.calls.back(), std::string("createSound ") + c.mode + " 108 200 1 22050 2");
        dev->Release(b);
    }
    // Without data the buffer starts silent.
    DeviceBuffer b = dev->CreateSound(0, &MONO, 64, nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(dev->Lock(b, 60, 8, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    // The system copies whatever it is given, so a zero here shows that the device passed zeroed
    // memory in place of the null data.
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0);
    dev->Unlock(b, p1, n1, p2, n2);
    EXPECT_EQ(fmod.calls.back(), "unlock 4 4");
    dev->Release(b);
    fmod.failCall = "createSound";
    EXPECT_EQ(dev->CreateSound(0, &MONO, 64, nullptr), nullptr);
    // Covers the whole test: every sound made above was released, and the failed create left
    // nothing behind.
    EXPECT_EQ(fmod.liveSounds.load(), 0);
}

TEST_F(FmodDeviceTest, PlayAppliesTheRecord) {
    ASSERT_TRUE(Open());
    DeviceBuffer b = dev->CreateSound(SND_FLAG_3D, &MONO, 200, nullptr);
    // The system would answer that it is playing, so false can only mean that the buffer has no
    // channel yet.
    EXPECT_FALSE(dev->IsPlaying(b));
    uint32_t position = 0;
    EXPECT_FALSE(dev->GetPlayPosition(b, &position));
    SndInfo info{};
    info.flags = SND_FLAG_LOOPING | SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_3D | SND_FLAG_RANGE;
    info.finalVolume = -2000;
    info.pan = -0.5f;
    info.frequency = 1.5f;
    info.rangeFactor = 10.0f;
    info.position[0] = 1;
    info.position[1] = 2;
    info.position[2] = 3;
    fmod.calls.clear();
    dev->Play(&info, &MONO, b);
    // The channel starts paused and is released last, so nothing is heard before all settings are
    // in place. Volume -2000 is hundredths of a decibel: 10 to the power -2000/2000 is 0.1. Pitch
    // 1.5 times 22050 is 33075, and range 10 gives 10 * 0.3 = 3 and 10 * 100 = 1000.
    const std::vector<std::string> want = {"playSound -1 paused", "setVolume 0.1",      "setLoopCount -1",
                                           "setPan -0.5",         "setFrequency 33075", "set3DMinMaxDistance 3 1000",
                                           "set3DAttributes 1,2,3", "setPaused 0"};
    EXPECT_EQ(fmod.calls, want);
    EXPECT_TRUE(dev->IsPlaying(b));
    EXPECT_TRUE(dev->GetPlayPosition(b, &position));
    EXPECT_EQ(position, 1234u);

    // Without a range the default distance applies; volumes clamp.
    info.flags = SND_FLAG_3D;
    // Held to -10000, which as a factor is 10 to the power -5. The default distance 1080 then
    // gives 1080 * 0.3 = 324 and 1080 * 100 = 108000.
    info.finalVolume = -20000;
    fmod.calls.clear();
    dev->Play(&info, &MONO, b);
    EXPECT_EQ(fmod.calls[1], "setVolume 1e-05");
    EXPECT_EQ(fmod.Find("set3DMinMaxDistance"), "set3DMinMaxDistance 324 108000");
    // The running channel is told to stop repeating; it is not played again.
    dev->StopLooping(b);
    EXPECT_EQ(fmod.calls.back(), "setLoopCount 0");
    dev->Release(b);

    // A failed play leaves no channel: silent, and not playing.
    DeviceBuffer c = dev->CreateSound(0, &MONO, 200, nullptr);
    fmod.failCall = "playSound";
    dev->Play(&info, &MONO, c);
    EXPECT_FALSE(dev->IsPlaying(c));
    dev->Release(c);
}

TEST_F(FmodDeviceTest, ListenerAndUpdate) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(fmod.Find("set3DSettings"), "set3DSettings 1 0.0254001 1");
    const float p[3] = {1, 2, 3}, f[3] = {0, 1, 0};
    dev->UpdateListener(p, f);
    // The caller passes position and forward only; the up vector 0,0,-1 is filled in by the
    // device.
    EXPECT_EQ(fmod.calls.back(), "listener 1,2,3 0,1,0 0,0,-1");
    dev->Update();
    EXPECT_EQ(fmod.calls.back(), "update");
    EXPECT_STREQ(dev->GetName(), "Unknown Device");
    EXPECT_STREQ(dev->GetVendor(), "Unknown Vendor");
    EXPECT_EQ(dev->GetError(), 0);
}

TEST_F(FmodDeviceTest, SharedSoundGoesWithTheLastBuffer) {
    ASSERT_TRUE(Open());
    DeviceBuffer a = dev->CreateSound(0, &MONO, 200, nullptr);
    // The copy is a buffer of its own, with its own channel and reference count, but it uses the
    // sound of the first. Releasing a therefore leaves one live sound.
    DeviceBuffer b = dev->DuplicateSound(a);
    ASSERT_NE(b, a);
    SndInfo info{};
    dev->Play(&info, &MONO, b);
    dev->Release(a);
    EXPECT_EQ(fmod.liveSounds.load(), 1);
    // Makes two references on b, so the first release below must not stop the channel; the second
    // stops it and frees the sound.
    dev->AddRef(b);
    dev->Release(b);
    EXPECT_EQ(fmod.channelStops.load(), 0);
    dev->Release(b);
    EXPECT_EQ(fmod.liveSounds.load(), 0);
    EXPECT_EQ(fmod.channelStops.load(), 1);
}

TEST_F(FmodDeviceTest, ReleasesRacingOnTwoThreadsFreeTheSoundOnce) {
    ASSERT_TRUE(Open());
    for (int round = 0; round < 200; ++round) {
        DeviceBuffer a = dev->CreateSound(0, &MONO, 16, nullptr);
        DeviceBuffer b = dev->DuplicateSound(a);
        // There are now three references, two on a and one on b, and each is released once by the
        // threads. Whichever release comes last has to free the shared sound, so 200 rounds must
        // count exactly 200.
        dev->AddRef(a);
        std::thread one([&] { dev->Release(a); });
        std::thread two([&] {
            dev->Release(b);
            dev->Release(a);
        });
        // Both threads use this round's a and b by reference, so they must end before the
        // variables go out of scope.
        one.join();
        two.join();
    }
    EXPECT_EQ(fmod.soundReleases.load(), 200);
    EXPECT_EQ(fmod.liveSounds.load(), 0);
}

// The decode thread asks a stream's position while the game thread plays
// the buffer: the channel is handed over between the two (TSan run).
TEST_F(FmodDeviceTest, PositionAskedWhilePlayingOnTheOtherThread) {
    ASSERT_TRUE(Open());
    DeviceBuffer b = dev->CreateSound(SND_FLAG_STREAMING, &MONO, 200, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread decode([&] {
        while (!done.load()) {
            uint32_t position = 0;
            // False until the first play has given the buffer a channel, so early rounds of this
            // loop are expected to fail.
            if (dev->GetPlayPosition(b, &position))
                ++answered;
        }
    });
    SndInfo info{};
    info.flags = SND_FLAG_STREAMING;
    for (int i = 0; i < 50; ++i)
        dev->Play(&info, &MONO, b);
    // Waits for at least one answer; otherwise the plays could be over before the other thread had
    // run at all, and nothing would have been tested.
    while (!answered.load())
        std::this_thread::yield();
    done = true;
    // The thread still reads from b, so it has to end before the buffer is released.
    decode.join();
    dev->Release(b);
    EXPECT_EQ(fmod.liveSounds.load(), 0);
}

TEST_F(FmodDeviceDeath, MisuseIsFatal) {
    // Tried before Open(), when no system exists yet. The later cases need an open device, so the
    // order of this test matters.
    EXPECT_DEATH(dev->Set3dSettings(1, 1, 1, 1), "s_system");
    EXPECT_DEATH(dev->Update(), "s_system");
    ASSERT_TRUE(Open());
    DeviceBuffer b = dev->CreateSound(0, &MONO, 16, nullptr);
    // This buffer was never played and has no channel, and volume and pan are applied to a
    // channel. The parentheses are escaped because the text is a regular expression.
    EXPECT_DEATH(dev->SetVolume(b, 0), "fmodsound && fmodsound->GetChannel\\(\\)");
    EXPECT_DEATH(dev->SetPan(b, 0), "fmodsound && fmodsound->GetChannel\\(\\)");
    EXPECT_DEATH(dev->AddRef(nullptr), "fmodsound");
    // Without data the sound is filled from a fixed buffer, and this length is more than it holds.
    EXPECT_DEATH(dev->CreateSound(0, &MONO, 1411201, nullptr), "arrsize\\(buffer\\) >= bytes");
    dev->Release(b);
}

// The first open writes the device section of crash reports; a report
// written afterwards carries it (the child process opens, then fails).
TEST_F(FmodDeviceDeath, TheCrashReportCarriesTheDeviceSection) {
    char pattern[] = "/tmp/sndcrash_XXXXXX";
    // A death test may start the whole test again in the child process. The child then finds the
    // directory in its environment and uses the parent's, so that both mean the same file. mkdtemp
    // writes the name into pattern, which is why that is an array.
    const char* inherited = getenv("SND_CRASH_TEST_DIR");
    std::string dir = inherited ? inherited : (mkdtemp(pattern) ? pattern : "/nonexistent");
    setenv("SND_CRASH_TEST_DIR", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // The second driver matches the primary in caps and range, which gives the EAX 4 and the
    // device count of 2 expected in the report.
    fmod.drivers = {PRIMARY, {"Second", 0x600, 100, 48000, PLATFMOD_SPEAKERMODE_STEREO}};
    fmod.hw2d = 31;
    fmod.hw3d = 12;
    // The child opens the device and then fails an assertion on purpose, since "ab" has length 2.
    // The parent's device stays closed; it only checks the exit code and reads the file left
    // behind.
    EXPECT_EXIT(
        {
            Open();
            ASSERT(strlen("ab") == 3);
        },
        testing::ExitedWithCode(1), "");
    std::ifstream in(dir + "/Tarnhollow/Kelvasti.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string log = std::move(text).str();
    // The section is compared as one block, so the order of its lines and their \r\n endings count
    // too.
    EXPECT_NE(log.find("*--> DirectSound Device Info <--*\r\n3D channels  = 12\r\n2D channels  = 31\r\n"
                       "EAX support  = EAX 4\r\nDevice count = 2\r\n"),
              std::string::npos)
        << log;
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir);
}

}  // namespace
