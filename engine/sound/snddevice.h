// The sound device table: 33 operations in a fixed slot order behind which
// the DirectSound-shaped, FMOD-shaped, silent and null devices stand.
#pragma once

#include <cstdint>

#include "engine/sound/mp3/mp3api.h"

// Declares the table of virtual operations through which the sound code reaches an output device,
// and a null implementation that answers each of them with nothing, zero or false. Buffers are
// opaque pointers: CreateSound or DuplicateSound gives one out, the other operations take it back
// as an argument, and AddRef and Release count its holders. Data goes in as a block at creation or
// through Lock and Unlock, and sound records go in through Play. Callers hold an ISndDevice
// pointer and need not know which device stands behind it.
struct SndInfo;
struct SndReverb;
struct SndEaxSource;

// The wave format record is the decoder's: every block handed to a device is
// 16-bit PCM.

// An opaque, reference-counted buffer; only the device that made it reads it.
using DeviceBuffer = void*;

// A buffer loops when its flags carry any of these bits (looping, timed,
// streaming).
constexpr uint32_t SND_DEVICE_LOOP_FLAGS = 0x40004010;

// The order of declaration is the slot order, and the trailing numbers count it. A function
// inserted in the middle would shift every slot after it, so both the order and the signatures
// have to stay as they are.
class ISndDevice {
public:
    virtual void AddRef(DeviceBuffer buffer) = 0;                                                       // 0
    virtual DeviceBuffer CreateSound(uint32_t flags, const WAVEFORMATEX* format, uint32_t bytes,
                                     const void* data) = 0;                                              // 1
    virtual void Shutdown() = 0;                                                                         // 2
    virtual DeviceBuffer DuplicateSound(DeviceBuffer source) = 0;                                        // 3
    virtual int32_t GetError() = 0;                                                                      // 4
    virtual int32_t GetHardwareBufferCount() = 0;                                                        // 5
    virtual const char* GetName() = 0;                                                                   // 6
    virtual int32_t GetEaxLevel() = 0;                                                                   // 7
    virtual int32_t Get2dChannels() = 0;                                                                 // 8
    virtual int32_t Get3dChannels() = 0;                                                                 // 9
    // The result tells whether position was written. The null device returns false and leaves it
    // untouched, so a caller must test the result before it reads the value.
    virtual bool GetPlayPosition(DeviceBuffer buffer, uint32_t* position) = 0;                          // 10
    virtual int32_t GetSpeakerSetup() = 0;                                                               // 11
    virtual const char* GetVendor() = 0;                                                                 // 12
    virtual bool Initialize() = 0;                                                                       // 13
    // Two pointer and length pairs let a range that runs past the end of the buffer come back as a
    // tail and a head, as in DirectSound. Unlock takes the same four values back.
    virtual bool Lock(DeviceBuffer buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                      void** part2, uint32_t* bytes2) = 0;                                               // 14
    // The record carries the starting volume, so a caller works out finalVolume before this call.
    // Later changes go through SetVolume.
    virtual void Play(const SndInfo* params, const WAVEFORMATEX* format, DeviceBuffer buffer) = 0;       // 15
    // Music polls this at each update while a stream plays, and a false answer is how it learns
    // that the sound has run out.
    virtual bool IsPlaying(DeviceBuffer buffer) = 0;                                                     // 16
    // Gives up one reference. Music calls this straight after asking for a fade on the same buffer
    // and then forgets the pointer; a caller must not use a buffer after its own release.
    virtual void Release(DeviceBuffer buffer) = 0;                                                       // 17
    virtual void SetMaxEaxLevel(int32_t level) = 0;                                                      // 18
    virtual void SetMaxHardwareBuffers(int32_t count) = 0;                                               // 19
    virtual void SetOptimizeStereo(bool optimize) = 0;                                                   // 20
    virtual void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) = 0; // 21
    virtual void ClearError() = 0;                                                                       // 22
    virtual void StopLooping(DeviceBuffer buffer) = 0;                                                   // 23
    virtual void Update() = 0;                                                                           // 24
    virtual void SetFrequency(DeviceBuffer buffer, uint32_t hz) = 0;                                     // 25
    virtual void UpdateListener(const float position[3], const float front[3]) = 0;                      // 26
    virtual void SetReverb(const SndReverb* reverb) = 0;                                                 // 27
    virtual void SetPan(DeviceBuffer buffer, float pan) = 0;                                             // 28
    virtual void SetPosition(DeviceBuffer buffer, const float position[3]) = 0;                          // 29
    virtual void SetEaxSourceProperties(DeviceBuffer buffer, const SndEaxSource* source) = 0;           // 30
    // Music passes the finalVolume that SndFinalVolume works out, in mB, and calls this only when
    // that value has changed.
    virtual void SetVolume(DeviceBuffer buffer, int32_t volume) = 0;                                     // 31
    virtual void Unlock(DeviceBuffer buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0; // 32

protected:
    // Protected and not virtual: deleting a device through an ISndDevice pointer does not compile,
    // and the destructor takes no slot, which keeps the table at 0 to 32.
    ~ISndDevice() = default;
};

// These hand out plain interface pointers that the caller cannot delete, because of the protected
// destructor.
ISndDevice* NullDevice();
ISndDevice* MuteDevice();
ISndDevice* FmodDevice();
ISndDevice* DsDevice();

// The null device's answers, shared by the devices that do nothing in a slot.
class CSndNullDevice : public ISndDevice {
public:
    // There is no count to keep, because CreateSound and DuplicateSound below give out no buffer.
    // A derived device that makes buffers of its own has to override AddRef and Release along with
    // them.
    void AddRef(DeviceBuffer) override {}
    DeviceBuffer CreateSound(uint32_t, const WAVEFORMATEX*, uint32_t, const void*) override { return nullptr; }
    void Shutdown() override {}
    DeviceBuffer DuplicateSound(DeviceBuffer) override { return nullptr; }
    int32_t GetError() override { return 0; }
    int32_t GetHardwareBufferCount() override { return 0; }
    const char* GetName() override { return "Unknown Device"; }
    int32_t GetEaxLevel() override { return 0; }
    int32_t Get2dChannels() override { return 0; }
    int32_t Get3dChannels() override { return 0; }
    bool GetPlayPosition(DeviceBuffer, uint32_t*) override { return false; }
    int32_t GetSpeakerSetup() override { return 0; }
    const char* GetVendor() override { return "Unknown Vendor"; }
    bool Initialize() override { return false; }
    // Returns false with the four outputs unwritten, so a caller that skips the test would read
    // uninitialised pointers.
    bool Lock(DeviceBuffer, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override { return false; }
    void Play(const SndInfo*, const WAVEFORMATEX*, DeviceBuffer) override {}
    bool IsPlaying(DeviceBuffer) override { return false; }
    void Release(DeviceBuffer) override {}
    void SetMaxEaxLevel(int32_t) override {}
    void SetMaxHardwareBuffers(int32_t) override {}
    void SetOptimizeStereo(bool) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearError() override {}
    void StopLooping(DeviceBuffer) override {}
    void Update() override {}
    void SetFrequency(DeviceBuffer, uint32_t) override {}
    void UpdateListener(const float*, const float*) override {}
    void SetReverb(const SndReverb*) override {}
    void SetPan(DeviceBuffer, float) override {}
    void SetPosition(DeviceBuffer, const float*) override {}
    void SetEaxSourceProperties(DeviceBuffer, const SndEaxSource*) override {}
    void SetVolume(DeviceBuffer, int32_t) override {}
    void Unlock(DeviceBuffer, void*, uint32_t, void*, uint32_t) override {}

protected:
    ~CSndNullDevice() = default;
};
