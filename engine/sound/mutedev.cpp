// The silent device: accepts every buffer and simulates play positions and
// the end of playback, so that the rest of sound runs as with real output.
#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndapi.h"

namespace {

// One simulated buffer: it stores no audio, only the format, length and play state from which
// Update derives a position. The link is its own place in s_buffers, so that it can be erased
// without a search.
struct MuteBuffer {
    std::atomic<int32_t> refCount{1};
    WAVEFORMATEX format{};
    uint32_t flags = 0;
    int32_t playing = 0;
    int32_t looping = 0;
    uint32_t length = 0;
    uint32_t position = 0;
    std::list<MuteBuffer*>::iterator link;
};

// Creation runs on the decode thread and the simulation on the game thread.
std::mutex s_listLock;
std::list<MuteBuffer*> s_buffers;
// The one block of memory that every Lock hands out; what is written there is never played.
std::vector<uint8_t> s_scratch;
std::atomic<int32_t> s_bufferLocked{0};
uint32_t s_lastStep;
bool s_stepped;

MuteBuffer* Cast(DeviceBuffer buffer) {
    return static_cast<MuteBuffer*>(buffer);
}

// Only ever grows. Growing may move the block, so pointers from an earlier Lock must no longer be
// in use.
void Reserve(size_t bytes) {
    if (s_scratch.size() < bytes)
        s_scratch.resize(bytes);
}

class CMuteDevice final : public CSndNullDevice {
public:
    void AddRef(DeviceBuffer buffer) override { Cast(buffer)->refCount.fetch_add(1); }

    // The new buffer starts with one reference, owned by the caller, and stands still until Play.
    // The initial data is ignored.
    DeviceBuffer CreateSound(uint32_t flags, const WAVEFORMATEX* format, uint32_t bytes, const void*) override {
        auto* b = new MuteBuffer;
        b->format = *format;
        b->flags = flags;
        b->looping = (flags & SND_DEVICE_LOOP_FLAGS) != 0;
        b->length = bytes;
        std::lock_guard<std::mutex> hold(s_listLock);
        b->link = s_buffers.insert(s_buffers.end(), b);
        return b;
    }

    void Shutdown() override {
        s_scratch.clear();
        s_scratch.shrink_to_fit();
        // Makes the first Update after a restart count zero elapsed time instead of the whole
        // pause.
        s_stepped = false;
    }

    // The duplicate is the same object with one more reference, so all voices of a master share
    // position, playing and looping state, and each needs its own Release.
    DeviceBuffer DuplicateSound(DeviceBuffer source) override {
        AddRef(source);
        return source;
    }

    bool GetPlayPosition(DeviceBuffer buffer, uint32_t* position) override {
        std::lock_guard<std::mutex> hold(s_listLock);
        *position = Cast(buffer)->position;
        return true;
    }

    bool Initialize() override {
        Reserve(4410000);
        return true;
    }

    // Buffers share the scratch block, so one lock must be closed before the next is opened. The
    // block is never wrapped, hence the empty second part.
    bool Lock(DeviceBuffer, uint32_t, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2) override {
        ASSERTMSG(!s_bufferLocked.exchange(1), "!s_bufferLocked");
        Reserve((size_t)bytes + 4096);
        *part1 = s_scratch.data();
        *bytes1 = bytes;
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return true;
    }

    void Play(const SndInfo*, const WAVEFORMATEX*, DeviceBuffer buffer) override {
        std::lock_guard<std::mutex> hold(s_listLock);
        Cast(buffer)->position = 0;
        Cast(buffer)->playing = 1;
    }

    bool IsPlaying(DeviceBuffer buffer) override {
        std::lock_guard<std::mutex> hold(s_listLock);
        return Cast(buffer)->playing != 0;
    }

    void Release(DeviceBuffer buffer) override {
        MuteBuffer* b = Cast(buffer);
        // fetch_sub returns the count before the call, so exactly one caller sees 1 and goes on to
        // destroy the buffer.
        int32_t prevCount = b->refCount.fetch_sub(1);
        ASSERTMSG(prevCount > 0, "prevCount");
        if (prevCount != 1)
            return;
        {
            // The buffer leaves the list under the lock before it is deleted, so Update cannot
            // reach freed memory.
            std::lock_guard<std::mutex> hold(s_listLock);
            s_buffers.erase(b->link);
        }
        ASSERTMSG(!b->refCount.load(), "!m_refCount");
        delete b;
    }

    void StopLooping(DeviceBuffer buffer) override {
        std::lock_guard<std::mutex> hold(s_listLock);
        Cast(buffer)->looping = 0;
    }

    // The step runs every update: the listener is handed over only when
    // something moved, and positions would freeze in between.
    void Update() override {
        uint32_t now = SndGetNow();
        // Unsigned subtraction gives the right step even when the clock wraps past zero.
        uint32_t e = s_stepped ? now - s_lastStep : 0;
        s_stepped = true;
        s_lastStep = now;
        std::lock_guard<std::mutex> hold(s_listLock);
        for (MuteBuffer* b : s_buffers) {
            if (!b->playing)
                continue;
            // The product is formed in 64 bits: 30000 ms at 176400 bytes per second is already
            // beyond 32 bits. A step of 20 ms at that rate adds 3528 bytes.
            b->position += (uint32_t)((uint64_t)e * b->format.nAvgBytesPerSec / 1000);
            if (b->position < b->length)
                continue;
            if (b->looping && b->length) {
                // With length 10000, a position of 12528 wraps to 2528; without looping the buffer
                // stops at 9999, its last byte.
                b->position %= b->length;
            } else {
                // An empty buffer has nothing to loop over: it has ended.
                b->playing = 0;
                b->position = b->length ? b->length - 1 : 0;
            }
        }
    }

    void Unlock(DeviceBuffer, void*, uint32_t, void*, uint32_t) override {
        ASSERTMSG(s_bufferLocked.exchange(0), "s_bufferLocked");
    }
};

CMuteDevice s_device;

}  // namespace

ISndDevice* MuteDevice() {
    return &s_device;
}
