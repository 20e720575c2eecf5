// Sound categories: per kind of sound, its extra volume, reverb send, how
// many may play at once, default type and 3D mode, mute and solo.
#pragma once

#include <cstdint>

constexpr uint32_t SND_CATEGORY_DEFAULT = 0xd2fa8d3f;
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300a2b5b;

class CSndCategory {
public:
    virtual ~CSndCategory() = default;
    virtual int32_t Volume() const = 0;
    virtual int32_t Effects() const = 0;
    virtual int32_t Allowance() const = 0;
    virtual int32_t GetNumPlaying() const = 0;
    virtual void IncPlaying() = 0;
    virtual void DecPlaying() = 0;
    virtual int32_t SoundType() const = 0;
    virtual int32_t ThreeDMode() const = 0;
    virtual int32_t Solo() const = 0;
    virtual int32_t Mute() const = 0;
    virtual const char* Name() const = 0;
};
