// A device that keeps what is written into its buffers, so that tests read
// back the PCM the decode tasks made; play positions are the test's to set.
// Every call may come from the decode thread.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "engine/sound/snddevice.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndtypes.h"

// A handle is the address of a heap Buffer that the device owns through m_buffers and frees when
// its count reaches zero. Calls that aren't overridden fall through to CSndNullDevice. Playback is
// only recorded: no call here moves a position or ends a sound by itself.
class PcmDevice final : public CSndNullDevice {
public:
    struct Buffer {
        // The creator's own reference; AddRef adds to it and Release takes from it.
        int refs = 1;
        uint32_t flags = 0;
        WAVEFORMATEX format{};
        std::vector<uint8_t> data;
        // Byte offset that only SetPlay changes; Play does not rewind it.
        uint32_t play = 0;
        bool playing = false;
        // Set once by StopLooping and never cleared, so a test can see that a stream was told to
        // end.
        bool stopLooping = false;
        // Holds the final volume of each Play and the value of each SetVolume in call order, so a
        // fade can be compared step by step.
        std::vector<int32_t> volumes;
        uint32_t playFlags = 0;
        // Stays null for buffers from CreateSound. It takes no reference on the master.
        const Buffer* source = nullptr;  // the master of a duplicate
        std::vector<int32_t> occlusions;
        std::vector<uint32_t> frequencies;
        std::vector<float> pans;
        int moves = 0;
    };

    // Frees what was never released; tests that care about leaks must check Live before this runs.
    ~PcmDevice() {
        for (auto& [key, buffer] : m_buffers)
            delete buffer;
    }

    bool Initialize() override { return true; }
    int32_t Get2dChannels() override { return 32; }
    const char* GetName() override { return "Pcm"; }

    void AddRef(DeviceBuffer b) override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++Get(b).refs;
    }
    DeviceBuffer CreateSound(uint32_t flags, const WAVEFORMATEX* format, uint32_t bytes, const void* data) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (refuseCreate)
            return nullptr;
        auto* b = new Buffer;
        b->flags = flags;
        b->format = *format;
        // The non-zero fill keeps bytes that nobody wrote distinct from silence written as zeros.
        b->data.assign(bytes, 0xcd);
        if (data)
            memcpy(b->data.data(), data, bytes);
        m_buffers[b] = b;
        ++created;
        lastCreated = b;
        return b;
    }
    DeviceBuffer DuplicateSound(DeviceBuffer source) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (refuseDuplicate)
            return nullptr;
        // The duplicate gets its own copy of the PCM, so later writes to one don't show in the
        // other. Position, playing state and the recorded calls start afresh, and the count starts
        // at one.
        Buffer& master = Get(source);
        auto* b = new Buffer;
        b->flags = master.flags;
        b->format = master.format;
        b->data = master.data;
        b->source = &master;
        m_buffers[b] = b;
        ++duplicates;
        lastDuplicate = b;
        return b;
    }
    void SetEaxSourceProperties(DeviceBuffer b, const SndEaxSource* source) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).occlusions.push_back(source->occlusion);
    }
    void Release(DeviceBuffer b) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Buffer& buffer = Get(b);
        // The last reference takes the entry out of the map before the memory goes, so Exists and
        // Live stop counting it at once.
        if (--buffer.refs == 0) {
            m_buffers.erase(&buffer);
            delete &buffer;
        }
    }
    bool GetPlayPosition(DeviceBuffer b, uint32_t* position) override {
        std::lock_guard<std::mutex> hold(m_lock);
        *position = Get(b).play;
        return true;
    }
    bool IsPlaying(DeviceBuffer b) override {
        std::lock_guard<std::mutex> hold(m_lock);
        return Get(b).playing;
    }
    void Play(const SndInfo* info, const WAVEFORMATEX*, DeviceBuffer b) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).playing = true;
        Get(b).volumes.push_back(info->finalVolume);
        Get(b).playFlags = info->flags;
        ++plays;
    }
    void StopLooping(DeviceBuffer b) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).stopLooping = true;
    }
    void SetVolume(DeviceBuffer b, int32_t volume) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).volumes.push_back(volume);
    }
    void SetFrequency(DeviceBuffer b, uint32_t hz) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).frequencies.push_back(hz);
    }
    void SetPosition(DeviceBuffer b, const float*) override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++Get(b).moves;
    }
    void SetPan(DeviceBuffer b, float pan) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).pans.push_back(pan);
    }
    bool Lock(DeviceBuffer b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
              uint32_t* n2) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Buffer& buffer = Get(b);
        const uint32_t size = (uint32_t)buffer.data.size();
        // These record a test failure but carry on, so the check below must still return before
        // size - offset can wrap. An empty buffer fails for every offset.
        EXPECT_LT(offset, size);
        EXPECT_LE(bytes, size);
        if (offset >= size || bytes > size)
            return false;
        // A range past the end is split in two, the second part starting at the buffer's
        // beginning. With size 100, offset 80 and 50 bytes, the parts are 20 bytes at 80 and 30
        // bytes at 0. A range that fits gives a null second part of length 0.
        const uint32_t first = bytes < size - offset ? bytes : size - offset;
        *p1 = buffer.data.data() + offset;
        *n1 = first;
        *p2 = first < bytes ? buffer.data.data() : nullptr;
        *n2 = bytes - first;
        ++locks;
        return true;
    }
    // Nothing to copy back, since Lock hands out pointers straight into data.
    void Unlock(DeviceBuffer, void*, uint32_t, void*, uint32_t) override {}

    // Test side.
    Buffer Snapshot(DeviceBuffer b) {
        // The copy is made under the lock, so its fields belong to one moment and later calls
        // don't alter it.
        std::lock_guard<std::mutex> hold(m_lock);
        return Get(b);
    }
    // Stands in for playback: sets both values under one lock, so a reader never gets the new
    // position without the new playing state in between.
    void SetPlay(DeviceBuffer b, uint32_t position, bool playing) {
        std::lock_guard<std::mutex> hold(m_lock);
        Get(b).play = position;
        Get(b).playing = playing;
    }
    bool Exists(DeviceBuffer b) {
        std::lock_guard<std::mutex> hold(m_lock);
        // The handle is only compared as a key and not followed, so asking about a released buffer
        // is allowed.
        return m_buffers.count(static_cast<Buffer*>(b)) != 0;
    }
    size_t Live() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_buffers.size();
    }

    bool refuseCreate = false;
    bool refuseDuplicate = false;
    int duplicates = 0;
    DeviceBuffer lastDuplicate = nullptr;
    // Counts successful CreateSound calls only; duplicates have their own counter, and refused
    // calls add to neither.
    int created = 0;
    int locks = 0;
    int plays = 0;
    DeviceBuffer lastCreated = nullptr;

private:
    // Callers must already hold m_lock, which isn't recursive, so taking it here would deadlock.
    Buffer& Get(DeviceBuffer b) {
        auto it = m_buffers.find(static_cast<Buffer*>(b));
        if (it == m_buffers.end()) {
            ADD_FAILURE() << "unknown buffer";
            static Buffer none;
            return none;
        }
        return *it->second;
    }

    std::mutex m_lock;
    // Key and value are the same pointer; the map serves to tell live handles from unknown ones.
    std::map<Buffer*, Buffer*> m_buffers;
};
