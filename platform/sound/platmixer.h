// One mixer: voices play counted blocks of 16-bit samples (mono or stereo)
// at their own rate, with a gain per output side, into 16-bit stereo.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

constexpr uint32_t PLAT_MIX_RATE = 44100;

// A block of samples: shared by every voice that plays it.
struct PlatSndSamples {
    uint16_t channels = 1;
    uint32_t frames = 0;
    std::vector<int16_t> data;  // frames * channels, written under the mixer lock
};

struct PlatSndVoice {
    std::shared_ptr<PlatSndSamples> samples;
    std::atomic<uint32_t> rate{PLAT_MIX_RATE};  // source frames per second
    std::atomic<float> gainLeft{1.0f};
    std::atomic<float> gainRight{1.0f};
    std::atomic<bool> looping{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> position{0};  // source frames, 32.32 fixed point
};

class PlatSndMixer {
public:
    explicit PlatSndMixer(uint32_t outRate = PLAT_MIX_RATE) : m_outRate(outRate) {}

    std::shared_ptr<PlatSndSamples> CreateSamples(uint16_t channels, uint32_t frames);
    std::shared_ptr<PlatSndVoice> CreateVoice(std::shared_ptr<PlatSndSamples> samples);
    void RemoveVoice(const std::shared_ptr<PlatSndVoice>& voice);
    // Starts a voice from where it stands, or from its start once it has
    // ended; against Render, so that a start is never taken back by the end
    // of the play before it.
    void Start(PlatSndVoice* voice, bool looping);
    void Stop(PlatSndVoice* voice);
    // Copies bytes of 16-bit data into a block at a byte offset, clipped to it.
    void Write(PlatSndSamples* samples, uint32_t byteOffset, const void* data, uint32_t bytes);
    // Adds every playing voice into `frames` stereo frames (zeroed first). A
    // voice that plays to its end stops there and goes back to its start.
    void Render(int16_t* out, uint32_t frames);
    uint32_t OutRate() const { return m_outRate; }
    size_t VoiceCount();

private:
    uint32_t m_outRate;
    std::mutex m_lock;
    std::vector<std::shared_ptr<PlatSndVoice>> m_voices;
    std::vector<float> m_accum;
};

// The SDL audio device that pulls one mixer; false when no device opens.
bool PlatSndOutputOpen(PlatSndMixer* mixer);
void PlatSndOutputClose();
// True once the device went away (unplugged, or the driver failed).
bool PlatSndOutputLost();
// The name of the SDL audio driver in use, or "" when closed.
const char* PlatSndOutputDriver();
