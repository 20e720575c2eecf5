// Shared helpers of the sound tests: a test clock, a recording device and a
// fixture that leaves the sound system as it found it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/snddevice.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndtypes.h"

// Atomic: the decode thread reads the clock too.
inline std::atomic<uint32_t> s_testNow{1000};
inline uint32_t TestClock() {
    return s_testNow;
}

// Records the calls the system makes and answers from its fields.
class RecordingDevice final : public CSndNullDevice {
public:
    bool initResult = true;
    std::atomic<int32_t> error{0};  // the decode thread reads it too
    int32_t channels2d = 0;
    int32_t channels3d = 0;
    int32_t eax = 0;
    std::vector<std::string> calls;
    float listener[3] = {};
    float front[3] = {};
    SndReverb reverb{};

    bool Initialize() override {
        calls.push_back("Initialize");
        return initResult;
    }
    void Shutdown() override { calls.push_back("Shutdown"); }
    void ClearError() override {
        calls.push_back("ClearError");
        error = 0;
    }
    int32_t GetError() override { return error; }
    int32_t Get2dChannels() override { return channels2d; }
    int32_t Get3dChannels() override { return channels3d; }
    int32_t GetEaxLevel() override { return eax; }
    const char* GetName() override { return "Recording"; }
    void SetOptimizeStereo(bool on) override { calls.push_back(on ? "SetOptimizeStereo 1" : "SetOptimizeStereo 0"); }
    void Set3dSettings(float r, float a, float b, float d) override {
        calls.push_back("Set3dSettings " + std::to_string(r) + " " + std::to_string(a) + " " + std::to_string(b) +
                        " " + std::to_string(d));
    }
    void UpdateListener(const float* p, const float* f) override {
        calls.push_back("UpdateListener");
        for (int i = 0; i < 3; ++i) {
            listener[i] = p[i];
            front[i] = f[i];
        }
    }
    void SetReverb(const SndReverb* r) override {
        calls.push_back("SetReverb");
        reverb = *r;
    }
    void Update() override { calls.push_back("Update"); }
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
};

class SoundFixture : public ::testing::Test {
protected:
    RecordingDevice m_ds;
    RecordingDevice m_fmod;

    void SetUp() override {
        s_testNow = 1000;
        SndSetClock(TestClock);
        SndSetStandInDevice(SND_DEVICE_DSOUND, &m_ds);
        SndSetStandInDevice(SND_DEVICE_FMOD, &m_fmod);
    }
    void TearDown() override {
        SndShutdown();
        SndResetOptions();
        SndSetMasterVolume(1.0f);
        SndSetDevicePreference(SND_DEVICE_AUTO);
        SndSetWindow(0);
        SndSetStandInDevice(SND_DEVICE_DSOUND, nullptr);
        SndSetStandInDevice(SND_DEVICE_FMOD, nullptr);
        SndShutdown();
        s_sndPrioritySounds = 0;
        SndSetClock(nullptr);
    }
    void Advance(uint32_t ms) { s_testNow += ms; }
};

// Runs the Python model with arguments and returns its output lines.
std::vector<std::string> RunModel(const std::string& args, const std::string& input = "");
