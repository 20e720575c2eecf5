// Sample filters: the level meter turns decoded 16-bit PCM into a smoothed
// loudness level (0..0.4) that the game thread reads while the sound plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/sound/snddevice.h"

class CSndFilter {
public:
    std::atomic<int32_t> m_refCount{1};
    CSndFilter* m_next = nullptr;
    std::atomic<uint32_t> m_readStep{0};

    virtual ~CSndFilter() = default;
    virtual void Init(const WAVEFORMATEX* format, uint32_t ringSize) = 0;
    virtual void GetLevel(float* out) = 0;
    virtual void Process(const int16_t* data, uint32_t bytes) = 0;
    virtual void Reset() = 0;
};

constexpr int32_t SND_FILTER_LEVEL = 0;

CSndFilter* SndFilterCreate(int32_t kind);
void SndFilterChainAddRef(CSndFilter* filter);
void SndFilterChainRelease(CSndFilter* filter);
void SndFilterChainProcess(CSndFilter* filter, const int16_t* data, uint32_t bytes);
void SndFilterChainReset(CSndFilter* filter);
void SndFilterChainSetStep(CSndFilter* filter, uint32_t step);
