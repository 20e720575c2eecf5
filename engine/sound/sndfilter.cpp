/*
 * Measures how loud decoded PCM is and keeps a history of that level for a reader that runs behind
 * the decoder. Process finds the peak of each short window, moves a smoothed level towards it and
 * writes the level into a ring; GetLevel reads one entry and then advances by the step that
 * SndFilterChainSetStep stored. Init has to come before Process, since it sets the window length
 * and the ring. The chain functions walk the m_next links and share one reference count.
 */
#include "engine/sound/sndfilter.h"

#include <cmath>
#include <mutex>

#include "base/rtl/rtlassert.h"
#include "engine/sound/sndapi.h"

namespace {

constexpr uint32_t READ_AHEAD = 200;

// The decode thread writes and the game thread reads single words; each is
// an atomic of its own, so neither sees a torn value. Init replaces the ring
// and its size, which a read in progress holds on to: the lock keeps the two
// apart (and every other call with them, since Init may come again while the
// sound plays).
class CLevelMeter final : public CSndFilter {
public:
    std::mutex m_lock;
    WAVEFORMATEX m_format{};
    uint32_t m_ringSize = 0;
    std::unique_ptr<std::atomic<float>[]> m_ring;
    std::atomic<uint32_t> m_readIndex{READ_AHEAD};
    std::atomic<uint32_t> m_writeIndex{0};
    uint32_t m_windowLength = 0;
    uint32_t m_windowCount = 0;
    // Peak of the open window in raw sample units, 0 to 32768; Process scales it when the window
    // closes.
    float m_windowPeak = 0.0f;
    std::atomic<float> m_level{0.0f};
    // Change of the level per window. It needs no atomic because Process alone uses it, under the
    // lock.
    float m_velocity = 0.0f;
    std::atomic<int32_t> m_hasData{0};

    // A new filter starts with a count of 1, so deleting it directly trips this assertion;
    // SndFilterChainRelease brings the count to 0 first.
    ~CLevelMeter() override { ASSERTMSG(!m_refCount.load(), "!m_refCount"); }

    void Init(const WAVEFORMATEX* format, uint32_t ringSize) override {
        ASSERTMSG(format, "wfx");
        std::lock_guard<std::mutex> hold(m_lock);
        m_format = *format;
        m_ringSize = ringSize;
        m_readStep = SndGetNow();
        // At least one slot, so that the ring pointer is valid even for a size of 0; the tests of
        // m_ringSize keep that slot out of use.
        m_ring.reset(new std::atomic<float>[ringSize ? ringSize : 1]);
        for (uint32_t i = 0; i < (ringSize ? ringSize : 1); ++i)
            m_ring[i] = 0.0f;
        m_writeIndex = 0;
        // Not Reset: that would take m_lock a second time, and std::mutex is not recursive.
        ResetLocked();
        // Integer division: 44100 Hz gives 44. Process counts single 16-bit values against this,
        // so in stereo both channels use it up.
        m_windowLength = format->nSamplesPerSec / 1000;
    }

    void Reset() override {
        std::lock_guard<std::mutex> hold(m_lock);
        ResetLocked();
    }

    void ResetLocked() {
        // Reading starts this many windows behind the writer, inside a ring
        // smaller than that as well.
        m_readIndex = m_ringSize ? READ_AHEAD % m_ringSize : 0;
    }

    void Process(const int16_t* data, uint32_t bytes) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // Whole 16-bit values only: an odd last byte belongs to no sample.
        uint32_t count = bytes / 2;
        // A block whose end wraps round the address space counts as empty.
        if ((uintptr_t)data + bytes < (uintptr_t)data)
            count = 0;
        float level = m_level.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i) {
            // A full window closes when the next value arrives, so the last one of a block may
            // stay open until the next call.
            if (m_windowCount == m_windowLength) {
                auto target = (float)((double)m_windowPeak * (1.0 / 32768.0) * 0.9);
                // Limits how fast the velocity may change, and rising is quicker than falling.
                // From rest with a peak of 8192 the target is 0.225; c is held to 0.00009, so the
                // level goes to 0.00009, then 0.00027 in the next window.
                float c = (target - level) - m_velocity;
                c = c < -0.00004f ? -0.00004f : (c > 0.00009f ? 0.00009f : c);
                m_velocity = m_velocity + c;
                level = level + m_velocity;
                if (level < 0.0f) {
                    level = 0.0f;
                    m_velocity = 0.0f;
                } else if (level > 0.4f) {
                    level = 0.4f;
                    m_velocity = 0.0f;
                }
                m_level.store(level, std::memory_order_relaxed);
                if (m_ringSize) {
                    uint32_t w = m_writeIndex.load(std::memory_order_relaxed);
                    m_ring[w].store(level, std::memory_order_relaxed);
                    // Released after the slot is written, and paired with the acquire in GetLevel:
                    // a reader that sees the new index also sees the level.
                    m_writeIndex.store((w + 1) % m_ringSize, std::memory_order_release);
                }
                m_windowCount = 0;
                m_windowPeak = 0.0f;
            }
            ++m_windowCount;
            float v = std::fabs((float)data[i]);
            if (v > m_windowPeak)
                m_windowPeak = v;
        }
        m_hasData = 1;
    }

    void GetLevel(float* out) override {
        std::lock_guard<std::mutex> hold(m_lock);
        uint32_t step = m_readStep.load(std::memory_order_relaxed);
        // With no step, no data processed yet or no ring, the answer is the newest smoothed level
        // instead of a delayed one.
        if (!step || !m_hasData.load() || !m_ringSize) {
            *out = m_level.load(std::memory_order_relaxed);
            return;
        }
        uint32_t r = m_readIndex.load(std::memory_order_relaxed);
        uint32_t w = m_writeIndex.load(std::memory_order_acquire);
        // The reader has caught up with the writer: it reports silence and stays where it is.
        if (r == w) {
            *out = 0.0f;
            return;
        }
        *out = m_ring[r].load(std::memory_order_relaxed);
        // Stopping at the writer also bounds the loop to less than one turn of the ring, however
        // large the step is.
        for (uint32_t n = 0; n < step && r != w; ++n)
            r = (r + 1) % m_ringSize;
        m_readIndex.store(r, std::memory_order_relaxed);
    }
};

// The count of a chain is kept in its last filter, so a call through any member finds the same
// one. The argument must not be null.
CSndFilter* Last(CSndFilter* filter) {
    while (filter->m_next)
        filter = filter->m_next;
    return filter;
}

}  // namespace

CSndFilter* SndFilterCreate(int32_t kind) {
    if (kind == SND_FILTER_LEVEL)
        return new CLevelMeter;
    FATAL("0");
}

void SndFilterChainAddRef(CSndFilter* filter) {
    Last(filter)->m_refCount.fetch_add(1);
}

void SndFilterChainRelease(CSndFilter* filter) {
    CSndFilter* last = Last(filter);
    // fetch_sub returns the count before the subtraction, so 1 means that this call gave up the
    // last reference, and just one thread can see it.
    int32_t prevCount = last->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount > 0, "prevCount");
    if (prevCount == 1)
        delete last;
}

void SndFilterChainProcess(CSndFilter* filter, const int16_t* data, uint32_t bytes) {
    for (; filter; filter = filter->m_next)
        filter->Process(data, bytes);
}

void SndFilterChainReset(CSndFilter* filter) {
    for (; filter; filter = filter->m_next)
        filter->Reset();
}

void SndFilterChainSetStep(CSndFilter* filter, uint32_t step) {
    for (; filter; filter = filter->m_next)
        filter->m_readStep = step;
}
