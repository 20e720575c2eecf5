/*
 * Runs whole-file MP3 decodes, streams and volume fades as tasks on a background thread. A
 * creating call queues its task in s_active and wakes the thread, which gives each active task a
 * turn in SndDecodeRunActive and moves those that end to s_finished. The owner learns the result
 * through SndDecodePoll, and SndDecodeSweep later destroys finished tasks that no one awaits.
 * s_lock guards both lists, the link between handle and task, and the published results; it is not
 * held while a task runs.
 */
#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "base/os/exe/exeevent.h"
#include "base/os/exe/exethread.h"
#include "base/os/oslock.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/sndint.h"

namespace {

constexpr uint32_t HDECODE_KEY = HandleKey("sdec");
// Bytes a refill leaves untouched between its end and the play position.
constexpr uint32_t STREAM_SLACK = 32;

struct Task;

class CDecodeHandle : public HandleObject {
public:
    // Points back at Task::handle. Both ends are cut together under s_lock, so null means the task
    // is gone or the handle is being closed.
    Task* m_task = nullptr;
};

// Fields the game thread reads are written under s_lock (or before the task
// is queued); `done` and the results are set by the running task before it
// returns, and published to the game thread under the lock by the runner.
struct Task {
    // Null for a fade, and once the owner has closed its handle; the sweep may then collect the
    // task.
    CDecodeHandle* handle = nullptr;
    uint32_t flags = 0;
    // The task owns one reference, dropped in its destructor; SndDecodePoll adds another for the
    // caller.
    DeviceBuffer buffer = nullptr;
    uint32_t bufferSize = 0;
    WAVEFORMATEX wfx{};
    CSndFilter* filter = nullptr;
    // Besides being called at the end, a callback marks the task as no longer awaited: a stream is
    // stopped and a finished task may be swept although its handle is open.
    SndDecodeCallback callback = nullptr;
    uintptr_t user = 0;
    SndDecodeCallback release = nullptr;
    uintptr_t releaseUser = 0;
    bool decodeKind = false;
    bool streamKind = false;
    // Results of the last run, made visible by the runner under the lock.
    bool runDone = false;
    // For a stream this turns true after the first fill, while the task goes on running.
    bool done = false;
    // The data itself cannot be played (as against a device or memory
    // failure, which may pass).
    bool damaged = false;

    virtual ~Task() {
        if (filter)
            SndFilterChainRelease(filter);
        if (buffer)
            SndGetDevice()->Release(buffer);
    }
    // True asks for another turn, false ends the task. Called without s_lock, so a slow decode
    // does not hold up a poll.
    virtual bool Run() = 0;
    // Milliseconds until the next turn is wanted; the shortest wait among the kept tasks sets the
    // thread's timeout.
    virtual uint32_t Wait() = 0;
};

CritSect s_lock;
// A task having its turn, or kept for the next pass, is in neither list but held locally by
// SndDecodeRunActive.
std::list<Task*> s_active;
std::list<Task*> s_finished;
ExeEvent* s_wake;
ExeThreadHandle* s_decodeThread;
std::atomic<bool> s_running;
std::atomic<uint32_t> s_decodeTasks;
std::atomic<uint32_t> s_allTasks;
uint32_t s_lastSweep;
// False until the first sweep, when s_lastSweep holds no usable time yet.
bool s_swept;

bool ReadAmp(const uint8_t* data, uint32_t bytes, uint32_t* lead, uint32_t* tail) {
    *lead = *tail = 0;
    // The tag and two 32-bit values take 3 + 4 + 4 = 11 bytes, which is SND_AMP_HEADER_BYTES, so
    // Content can step over a header accepted here.
    if (bytes <= 10 || !data || memcmp(data, "AMP", 3) != 0)
        return false;
    ByteReader reader(data + 3, bytes - 3);
    *lead = reader.U32();
    *tail = reader.U32();
    return reader.Ok();
}

// The MP3 content less its "AMP" header, if any.
void Content(const uint8_t* data, uint32_t bytes, const uint8_t** body, uint32_t* bodyBytes, uint32_t* lead,
             uint32_t* tail) {
    if (ReadAmp(data, bytes, lead, tail)) {
        *body = data + SND_AMP_HEADER_BYTES;
        *bodyBytes = bytes - SND_AMP_HEADER_BYTES;
    } else {
        *body = data;
        *bodyBytes = bytes;
    }
}

// Caps instead of wrapping: 0x40000000 frames of 4 bytes would wrap to 0 and trim nothing. The
// callers then limit the result to what they hold.
uint32_t TrimBytes(uint32_t frames, const WAVEFORMATEX& wfx) {
    uint64_t bytes = (uint64_t)frames * wfx.nBlockAlign;
    return bytes > 0xffffffffu ? 0xffffffffu : (uint32_t)bytes;
}

class DecodeTask final : public Task {
public:
    // Only the header is looked at here; opening the decoder is left to the first Run, on the
    // decode thread. At least one step per turn is needed for the decode to get anywhere.
    DecodeTask(const uint8_t* data, uint32_t bytes, uint32_t steps) : m_steps(steps ? steps : 1) {
        Content(data, bytes, &m_data, &m_bytes, &m_lead, &m_tail);
        decodeKind = true;
    }

    bool Run() override {
        if (!m_opened) {
            m_opened = true;
            m_ok = Mp3Open(m_mp.get(), m_data, m_bytes, &wfx);
        }
        // A turn decodes at most m_steps blocks and then gives way, so a long file does not starve
        // the streams that share the thread.
        for (uint32_t step = 0; m_ok && step < m_steps; ++step) {
            if (!Step())
                return Finish();
        }
        return m_ok ? true : Finish();
    }
    uint32_t Wait() override { return SND_DECODE_WAIT_MS; }

private:
    // Grows the PCM by a full block, then cuts off what the decoder left unused. Bytes written by
    // the last call are kept, and a result other than 1 ends the decode.
    bool Step() {
        const size_t old = m_pcm.size();
        m_pcm.resize(old + SND_DECODE_STEP_BYTES);
        uint8_t* out = m_pcm.data() + old;
        uint32_t room = SND_DECODE_STEP_BYTES;
        const int32_t result = Mp3Decode(m_mp.get(), &out, &room);
        m_pcm.resize(old + SND_DECODE_STEP_BYTES - room);
        return result == 1;
    }

    bool Finish() {
        if (m_ok) {
            // Whole sample frames, never more than the PCM holds.
            uint32_t size = (uint32_t)m_pcm.size();
            // Lead is cut first and the tail only from what is left, so the subtraction cannot go
            // below zero. With 10000 bytes, a lead of 2304 and a tail of 9216, the tail is held to
            // 7696 and nothing remains, which counts as damaged.
            uint32_t lead = TrimBytes(m_lead, wfx);
            lead = lead < size ? lead : size;
            uint32_t tail = TrimBytes(m_tail, wfx);
            tail = tail < size - lead ? tail : size - lead;
            size -= lead + tail;
            if (size) {
                const uint8_t* pcm = m_pcm.data() + lead;
                if (filter) {
                    filter->Init(&wfx, size);
                    SndFilterChainProcess(filter, reinterpret_cast<const int16_t*>(pcm), size);
                }
                // If the device refuses, the buffer stays null while damaged stays false, which
                // tells the owner that the failure may pass.
                buffer = SndGetDevice()->CreateSound(flags, &wfx, size, pcm);
                if (buffer)
                    bufferSize = size;
            }
            damaged = !size;
        } else {
            damaged = true;
        }
        // The finished task can wait long for its sweep, so the PCM and the decoder are freed now.
        m_pcm.clear();
        m_pcm.shrink_to_fit();
        m_mp.reset();
        runDone = true;
        return false;
    }

    std::unique_ptr<Mp3Decoder> m_mp = std::make_unique<Mp3Decoder>();
    const uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    uint32_t m_lead = 0;
    uint32_t m_tail = 0;
    uint32_t m_steps;
    bool m_opened = false;
    bool m_ok = false;
    std::vector<uint8_t> m_pcm;
};

// A stream's ring buffer, refilled behind the play position.
class StreamTask : public Task {
public:
    StreamTask() { streamKind = true; }

    // The first turn opens the source, creates the ring and fills it whole; later turns only
    // refill what has been played. Starting playback is not done here, so the ring may sit full
    // for many turns.
    bool Run() override {
        ISndDevice* device = SndGetDevice();
        if (!m_opened) {
            m_opened = true;
            if (!Open()) {
                damaged = true;
                runDone = true;
                return false;
            }
            if (!(buffer = device->CreateSound(flags, &wfx, bufferSize, nullptr))) {
                buffer = nullptr;
                runDone = true;
                return false;
            }
            if (filter)
                filter->Init(&wfx, bufferSize);
            Fill(0, bufferSize);
            runDone = true;
            // A source that ended within the first fill stops at the buffer's
            // end once it plays.
            m_stopWhenPlaying = m_ended;
            return true;
        }
        // StopLooping waits until the buffer plays; until then the task merely asks for another
        // turn.
        if (m_stopWhenPlaying) {
            if (!device->IsPlaying(buffer))
                return true;
            device->StopLooping(buffer);
            return false;
        }
        uint32_t play = 0;
        if (!device->GetPlayPosition(buffer, &play) || play >= bufferSize)
            return true;
        // Bytes played since the last refill, across the wrap: with a ring of 1000, write at 900
        // and play at 100 it is 200. Equal positions give 0 and mean a full ring, as after the
        // first fill.
        const uint32_t free = (play + bufferSize - m_write) % bufferSize;
        if (free <= m_chunk + STREAM_SLACK)
            return true;
        // Whole chunks only: 30000 free bytes with a chunk of 4608 give 29968 / 4608 = 6 chunks,
        // or 27648 bytes.
        const uint32_t span = (free - STREAM_SLACK) / m_chunk * m_chunk;
        // Data that went on past the wrap must still play: the buffer stops
        // at its end only when the source ended before it.
        const bool endedBeforeWrap = Fill(m_write, span);
        // Reaching the ring's end matters too: silence then covers the rest, and the last lap can
        // run out. If the source ended earlier in the ring, later turns go on writing silence
        // until they get there.
        if (endedBeforeWrap && m_write + span >= bufferSize) {
            device->StopLooping(buffer);
            return false;
        }
        m_write = (m_write + span) % bufferSize;
        return true;
    }
    uint32_t Wait() override { return SND_STREAM_WAIT_MS; }

protected:
    // Sets the format, the buffer size and the chunk; false when the source
    // cannot start.
    virtual bool Open() = 0;
    // Fills the span whole (silence after the end); sets m_ended at the end.
    virtual void Read(uint8_t* out, uint32_t bytes) = 0;

    // Refill unit in bytes. It is a divisor and a loop step, so an Open that succeeds must leave
    // it above zero.
    uint32_t m_chunk = 1;
    bool m_ended = false;

private:
    // True when the source had ended by the end of the first part (the one
    // before the ring's end).
    bool Fill(uint32_t offset, uint32_t bytes) {
        ISndDevice* device = SndGetDevice();
        void* part[2] = {};
        uint32_t size[2] = {};
        // A span that crosses the ring's end comes back as two parts, otherwise the second is
        // null.
        if (!device->Lock(buffer, offset, bytes, &part[0], &size[0], &part[1], &size[1]))
            return m_ended;
        bool endedInFirst = m_ended;
        for (int i = 0; i < 2; ++i) {
            // Taken before the null test, so an end within the first part is noticed even when
            // there is no second one.
            if (i == 1)
                endedInFirst = m_ended;
            if (!part[i])
                continue;
            uint8_t* out = static_cast<uint8_t*>(part[i]);
            // The sample filter sees the data a chunk at a time.
            for (uint32_t at = 0; at < size[i]; at += m_chunk) {
                const uint32_t n = size[i] - at < m_chunk ? size[i] - at : m_chunk;
                if (m_ended)
                    memset(out + at, 0, n);
                else
                    Read(out + at, n);
                if (filter)
                    SndFilterChainProcess(filter, reinterpret_cast<const int16_t*>(out + at), n);
            }
        }
        device->Unlock(buffer, part[0], size[0], part[1], size[1]);
        return endedInFirst;
    }

    // Stays 0 after the first fill, since filling the whole ring brings the write position back to
    // its start.
    uint32_t m_write = 0;
    bool m_opened = false;
    bool m_stopWhenPlaying = false;
};

class Mp3StreamTask final : public StreamTask {
public:
    Mp3StreamTask(const uint8_t* data, uint32_t bytes) { Content(data, bytes, &m_data, &m_bytes, &m_lead, &m_tail); }

protected:
    bool Open() override {
        if (!Mp3Open(m_mp.get(), m_data, m_bytes, &wfx))
            return false;
        // m_leadBytes keeps the full amount so that each restart of a loop can trim it again;
        // m_leadLeft counts down.
        m_leadBytes = m_leadLeft = TrimBytes(m_lead, wfx);
        m_chunk = Mp3GetFrameBytes(wfx.nSamplesPerSec, wfx.nChannels, 2);
        if (!m_chunk)
            return false;
        m_tailBytes = TrimBytes(m_tail, wfx);
        // Bounds what must be decoded ahead: with a chunk of 4608 at most 36864 bytes are held
        // back.
        if (m_tailBytes > SND_STREAM_TAIL_CHUNKS * m_chunk)
            m_tailBytes = SND_STREAM_TAIL_CHUNKS * m_chunk;
        bufferSize = SND_STREAM_CHUNKS * m_chunk;
        return true;
    }

    // Hands out decoded PCM from m_pending while keeping the last m_tailBytes back, because only
    // the decoder's end shows which bytes are the tail. With 9216 bytes waiting and a tail of
    // 2304, 6912 go out and the rest waits for another frame. At the end of the data it loops,
    // switches to replay, or pads with silence.
    void Read(uint8_t* out, uint32_t bytes) override {
        uint32_t written = 0;
        if (m_replay) {
            while (written < bytes) {
                const size_t left = m_cycle.size() - m_replayPos;
                const uint32_t n = left < bytes - written ? (uint32_t)left : bytes - written;
                memcpy(out + written, m_cycle.data() + m_replayPos, n);
                written += n;
                // The modulo cannot divide by zero, as replay starts only when the cycle gave at
                // least one byte.
                m_replayPos = (m_replayPos + n) % m_cycle.size();
            }
            return;
        }
        while (written < bytes && !m_ended) {
            const size_t avail = m_pending.size() - m_pos;
            const size_t give = m_decoderEnded ? avail : (avail > m_tailBytes ? avail - m_tailBytes : 0);
            if (give) {
                const uint32_t n = give < bytes - written ? (uint32_t)give : bytes - written;
                memcpy(out + written, m_pending.data() + m_pos, n);
                if (m_capturing) {
                    m_cycle.insert(m_cycle.end(), out + written, out + written + n);
                    // Too long to replay: the copy is dropped, and later cycles are decoded again.
                    if (m_cycle.size() > SND_STREAM_REPLAY_BYTES) {
                        m_capturing = false;
                        std::vector<uint8_t>().swap(m_cycle);
                    }
                }
                m_pos += n;
                written += n;
                m_cycleBytes += n;
                continue;
            }
            if (!m_decoderEnded) {
                // DecodeFrame may shift m_pending, but a failed call leaves the number of unread
                // bytes as it was, so avail still holds below.
                if (!DecodeFrame()) {
                    m_decoderEnded = true;
                    // The tail is never handed out.
                    const size_t drop = avail < m_tailBytes ? avail : m_tailBytes;
                    m_pending.resize(m_pending.size() - drop);
                }
                continue;
            }
            // A loop restarts at the first kept sample; a restart that gives
            // nothing would spin for ever, and ends the stream instead.
            if ((flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED)) && m_cycleBytes) {
                // A short loop is played from what its first cycle gave: a
                // file of a few bytes would otherwise be decoded afresh many
                // times in every refill.
                if (m_capturing && m_cycle.size() == m_cycleBytes) {
                    m_replay = true;
                    m_replayPos = 0;
                    std::vector<uint8_t>().swap(m_pending);
                    m_pos = 0;
                    // Goes one level deep only, as m_replay is now set and the call takes the
                    // branch at the top.
                    if (written < bytes)
                        Read(out + written, bytes - written);
                    return;
                }
                m_capturing = false;
                std::vector<uint8_t>().swap(m_cycle);
                m_cycleBytes = 0;
                m_leadLeft = m_leadBytes;
                // If reopening fails, the next round finds no bytes and a cycle count of 0, and so
                // ends the stream.
                m_decoderEnded = !Mp3Open(m_mp.get(), m_data, m_bytes, nullptr);
                continue;
            }
            m_ended = true;
        }
        if (written < bytes)
            memset(out + written, 0, bytes - written);
    }

private:
    bool DecodeFrame() {
        // What was handed out goes once it is half the held PCM: the
        // stream holds at most twice its tail and a frame.
        if (m_pos && m_pos * 2 >= m_pending.size()) {
            // Example: with 4608 of 6912 bytes handed out, those 4608 are erased and m_pos returns
            // to 0. Waiting for half keeps the moves few.
            m_pending.erase(m_pending.begin(), m_pending.begin() + (ptrdiff_t)m_pos);
            m_pos = 0;
        }
        uint8_t frame[SND_DECODE_STEP_BYTES];
        uint8_t* at = frame;
        uint32_t room = sizeof(frame);
        if (Mp3Decode(m_mp.get(), &at, &room) != 1)
            return false;
        uint32_t got = (uint32_t)sizeof(frame) - room;
        // The lead may span several frames: 6000 bytes take all of a 4608-byte frame and 1392 of
        // the next. A frame skipped whole still returns true, and Read asks again.
        uint32_t skip = m_leadLeft < got ? m_leadLeft : got;
        m_leadLeft -= skip;
        m_pending.insert(m_pending.end(), frame + skip, frame + got);
        return true;
    }

    std::unique_ptr<Mp3Decoder> m_mp = std::make_unique<Mp3Decoder>();
    const uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    uint32_t m_lead = 0;
    uint32_t m_tail = 0;
    uint32_t m_leadBytes = 0;
    uint32_t m_leadLeft = 0;
    uint32_t m_tailBytes = 0;
    std::vector<uint8_t> m_pending;
    size_t m_pos = 0;
    bool m_decoderEnded = false;
    uint64_t m_cycleBytes = 0;
    // The first cycle's PCM while it is short enough to replay.
    std::vector<uint8_t> m_cycle;
    bool m_capturing = true;
    bool m_replay = false;
    size_t m_replayPos = 0;
};

class PluginStreamTask final : public StreamTask {
public:
    explicit PluginStreamTask(uint32_t instance) : m_instance(instance) {}
    // The task owns the plug-in instance from its creation and stops it here, however the task
    // comes to be destroyed.
    ~PluginStreamTask() override { ArtistryStopInstance(m_instance); }

protected:
    bool Open() override {
        if (!ArtistryGetFormatOf(m_instance, &wfx))
            return false;
        // Four seconds of sound in whole sample frames, with a chunk of a hundredth, about 40 ms.
        // At 176400 bytes a second and 4 bytes a frame that is 705600 and 7056. A ring too small
        // for a chunk of one frame is refused.
        bufferSize = wfx.nAvgBytesPerSec * 4 / wfx.nBlockAlign * wfx.nBlockAlign;
        m_chunk = bufferSize / 100 / wfx.nBlockAlign * wfx.nBlockAlign;
        return m_chunk != 0;
    }

    void Read(uint8_t* out, uint32_t bytes) override {
        if (!ArtistryRead(m_instance, out, bytes))
            m_ended = true;
    }

private:
    uint32_t m_instance;
};

class FadeTask final : public Task {
public:
    FadeTask(uint32_t ms, int32_t startVolume, uint32_t start) : m_ms(ms), m_volume(startVolume), m_start(start) {}

    bool Run() override {
        // Unsigned subtraction gives the right span even when the clock wraps.
        const uint32_t elapsed = SndClockNow() - m_start;
        // Falls evenly with time: 50 ms into a 200 ms fade the level is 0.75. A length of 0 goes
        // silent on the first turn.
        float level = m_ms ? 1.0f - (float)elapsed / (float)m_ms : 0.0f;
        level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        int32_t volume = SndVolumeToMb(level) + m_volume;
        volume = volume < SND_VOLUME_SILENT ? SND_VOLUME_SILENT : (volume > 0 ? 0 : volume);
        SndGetDevice()->SetVolume(buffer, volume);
        // The turn that reaches 0 still sets the silent volume before the task ends.
        return level > 0.0f;
    }
    uint32_t Wait() override { return SND_FADE_WAIT_MS; }

private:
    uint32_t m_ms;
    int32_t m_volume;
    uint32_t m_start;
};

// Handle and counts are set before the task enters s_active. From then on the thread may run it at
// once, and would end a stream that has no handle yet.
HDecodeTask Queue(Task* task, bool withHandle) {
    HDecodeTask handle = nullptr;
    s_allTasks.fetch_add(1);
    if (task->decodeKind)
        s_decodeTasks.fetch_add(1);
    if (withHandle) {
        auto* object = new CDecodeHandle;
        object->m_task = task;
        task->handle = object;
        handle = (HDecodeTask)HandleCreate(object, "HDecodeTask", HDECODE_KEY, nullptr, nullptr);
    }
    {
        CritSectScope scope(&s_lock);
        s_active.push_back(task);
    }
    if (s_wake)
        ExeEventSet(s_wake);
    return handle;
}

// Game thread, outside the lock. Tasks destroyed as the thread stops call
// no one back.
void Destroy(Task* task, bool callBack) {
    SndDecodeCallback callback;
    uintptr_t user;
    {
        CritSectScope scope(&s_lock);
        // Once the link is cut no call can reach the task through its handle, so the remaining
        // fields are read without the lock.
        if (task->handle)
            task->handle->m_task = nullptr;
        task->handle = nullptr;
        callback = task->callback;
        user = task->user;
    }
    const SndDecodeCallback release = task->release;
    const uintptr_t releaseUser = task->releaseUser;
    if (task->decodeKind)
        s_decodeTasks.fetch_sub(1);
    s_allTasks.fetch_sub(1);
    // Deleted before release runs, as release may free the content that the task was reading. The
    // callback comes last, when the counts have already dropped.
    delete task;
    if (release)
        release(releaseUser);
    if (callback && callBack)
        callback(user);
}

uint32_t ThreadProc(ExeThreadRecord*) {
    uint32_t timeout = EXE_INFINITE;
    for (;;) {
        ExeEventWait(s_wake, timeout);
        // Tested after each wait, so the wake-up sent by SndDecodeStopThread ends the loop without
        // another pass. A device error ends it as well.
        if (!s_running.load() || SndGetDevice()->GetError())
            break;
        timeout = SndDecodeRunActive();
    }
    return 0;
}

}  // namespace

bool SndAmpTrims(const uint8_t* data, uint32_t bytes, uint32_t* lead, uint32_t* tail) {
    return ReadAmp(data, bytes, lead, tail);
}

uint32_t SndDecodeRunActive() {
    uint32_t timeout = EXE_INFINITE;
    std::list<Task*> kept;
    CritSectEnter(&s_lock);
    // Kept tasks are gathered aside, so each gets one turn per pass and the loop ends. A task
    // queued during the pass is still picked up by it.
    while (!s_active.empty()) {
        Task* task = s_active.front();
        s_active.pop_front();
        CritSectLeave(&s_lock);
        // The lock is released around the turn, so the game thread can queue, poll and close
        // meanwhile.
        bool keep = task->Run();
        CritSectEnter(&s_lock);
        if (task->runDone)
            task->done = true;
        // A stream runs on only for an owner that still awaits it.
        if (keep && task->streamKind && (!task->handle || task->callback))
            keep = false;
        if (keep) {
            const uint32_t wait = task->Wait();
            timeout = wait < timeout ? wait : timeout;
            kept.push_back(task);
        } else {
            task->done = true;
            s_finished.push_back(task);
        }
    }
    // The list is empty here and the lock is held, so the kept tasks go back in the order they
    // ran.
    s_active.splice(s_active.begin(), kept);
    CritSectLeave(&s_lock);
    return timeout;
}

bool SndDecodeStartThread() {
    Mp3Startup();
    ArtistryLoad();
    ASSERTMSG(!s_decodeThread, "!s_decodeThread");
    if (!s_wake)
        s_wake = ExeEventCreate(false, false);
    // Set before the thread exists, because the thread quits when it wakes and finds this false.
    s_running = true;
    s_decodeThread = ThreadCreate(ThreadProc, nullptr, u"DsDecodeThread");
    if (!s_decodeThread) {
        s_running = false;
        ArtistryUnload();
        return false;
    }
    return true;
}

void SndDecodeStopThread() {
    if (s_decodeThread) {
        s_running = false;
        ExeEventSet(s_wake);
        // The lists are complete only after the thread has ended, as a pass in progress holds
        // tasks outside both.
        ThreadWaitAndClose(s_decodeThread);
        s_decodeThread = nullptr;
    }
    std::list<Task*> all;
    {
        CritSectScope scope(&s_lock);
        all.splice(all.end(), s_active);
        all.splice(all.end(), s_finished);
    }
    for (Task* task : all)
        Destroy(task, false);
    s_swept = false;
    // Must follow the loop above: destroying a plug-in stream still calls ArtistryStopInstance.
    ArtistryUnload();
}

// Tells that the thread was started and not yet stopped; it stays true when the thread has quit by
// itself on a device error.
bool SndDecodeThreadRunning() {
    return s_decodeThread != nullptr;
}

HDecodeTask SndDecodeCreateTask(const uint8_t* data, uint32_t bytes, uint32_t flags, CSndFilter* filter) {
    ASSERTMSG(data, "fileDataPtr");
    Task* task;
    if (flags & SND_FLAG_STREAMING)
        task = new Mp3StreamTask(data, bytes);
    else
        task = new DecodeTask(data, bytes, SndGetQualityRow()->decodeSteps);
    task->flags = flags;
    if (filter) {
        // The task's own reference, given back in ~Task, so the caller may drop its filter at any
        // time.
        SndFilterChainAddRef(filter);
        task->filter = filter;
    }
    return Queue(task, true);
}

HDecodeTask SndDecodeCreatePluginTask(uint32_t instance) {
    ASSERTMSG(instance, "m_context");
    Task* task = new PluginStreamTask(instance);
    task->flags = SND_FLAG_STREAMING;
    return Queue(task, true);
}

void SndDecodeFadeOut(DeviceBuffer buffer, uint32_t fadeMs, int32_t startVolume) {
    ASSERTMSG(buffer, "buffer");
    // Taken before queuing, so the caller can let go of the voice at once while the fade goes on.
    SndGetDevice()->AddRef(buffer);
    Task* task = new FadeTask(fadeMs, startVolume, SndClockNow());
    task->buffer = buffer;
    Queue(task, false);
}

// Returns false only while the task is unfinished. A task already destroyed gives true with no
// buffer, and wfx is written only together with a buffer.
bool SndDecodePoll(HDecodeTask* handle, DeviceBuffer* buffer, uint32_t* bytes, WAVEFORMATEX* wfx, bool* damaged) {
    ASSERTMSG(handle && *handle, "handle");
    ASSERTMSG(wfx, "wfx");
    *buffer = nullptr;
    *bytes = 0;
    if (damaged)
        *damaged = false;
    auto* object = static_cast<CDecodeHandle*>(HandleLookup(*handle, HDECODE_KEY));
    bool keepHandle = false;
    {
        CritSectScope scope(&s_lock);
        Task* task = object->m_task;
        if (task) {
            if (!task->done)
                return false;
            if (damaged)
                *damaged = task->damaged;
            if (task->buffer) {
                // Added under the lock, while the task and its own reference surely still exist.
                SndGetDevice()->AddRef(task->buffer);
                *buffer = task->buffer;
                *bytes = task->bufferSize;
                *wfx = task->wfx;
                // Closing the handle of a playing stream would end it, so the owner keeps that
                // one.
                keepHandle = task->streamKind;
            }
        }
    }
    if (!keepHandle)
        SndDecodeClose(handle);
    return true;
}

// Setting a callback gives the task up: a stream ends at its next turn, while a whole decode runs
// to its end first.
void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback fn, uintptr_t user) {
    auto* object = static_cast<CDecodeHandle*>(HandleLookup(handle, HDECODE_KEY));
    {
        CritSectScope scope(&s_lock);
        if (Task* task = object->m_task) {
            task->callback = fn;
            task->user = user;
            return;
        }
    }
    // Called outside the lock, so the function may itself use the calls here.
    if (fn)
        fn(user);
}

void SndDecodeSetRelease(HDecodeTask handle, SndDecodeCallback fn, uintptr_t user) {
    auto* object = static_cast<CDecodeHandle*>(HandleLookup(handle, HDECODE_KEY));
    {
        CritSectScope scope(&s_lock);
        if (Task* task = object->m_task) {
            task->release = fn;
            task->releaseUser = user;
            return;
        }
    }
    if (fn)
        fn(user);
}

// Only cuts the link; the task lives on without an owner until it ends and a sweep destroys it.
void SndDecodeClose(HDecodeTask* handle) {
    if (!*handle)
        return;
    auto* object = static_cast<CDecodeHandle*>(HandleLookup(*handle, HDECODE_KEY));
    {
        CritSectScope scope(&s_lock);
        if (object->m_task)
            object->m_task->handle = nullptr;
        object->m_task = nullptr;
    }
    HandleClose(*handle);
    *handle = nullptr;
    // A stream whose owner left may be waiting out an infinite timeout.
    if (s_wake)
        ExeEventSet(s_wake);
}

// Removes unowned tasks from the front and stops at the first that is still awaited, which goes to
// the back so that it cannot block those behind it. From A (unowned), B (awaited), C (unowned),
// one sweep takes A and leaves C, B; the next takes C.
void SndDecodeSweep(uint32_t now) {
    if (s_swept && now - s_lastSweep < SND_SWEEP_MS)
        return;
    s_swept = true;
    s_lastSweep = now;
    std::vector<Task*> dead;
    {
        CritSectScope scope(&s_lock);
        for (auto it = s_finished.begin(); it != s_finished.end();) {
            Task* task = *it;
            if (!task->handle || task->callback) {
                dead.push_back(task);
                it = s_finished.erase(it);
                continue;
            }
            s_finished.splice(s_finished.end(), s_finished, it);
            break;
        }
    }
    // Destroy takes s_lock itself and calls back to owners, so it runs after the scope has ended.
    for (Task* task : dead)
        Destroy(task, true);
}

// A decode counts until it is destroyed, so one that has finished but was not yet swept is
// included.
uint32_t SndDecodeTaskCount() {
    return s_decodeTasks.load();
}

uint32_t SndDecodeAllTaskCount() {
    return s_allTasks.load();
}
