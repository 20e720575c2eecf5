/*
 * Sums the playing voices into one block of interleaved 16-bit stereo, reading each voice's shared
 * samples at its own rate by linear interpolation. CreateVoice puts a voice in m_voices, where
 * Render finds it until RemoveVoice takes it out. One lock covers that list, sample writes,
 * starts, stops and the whole of Render, so these calls wait while a block is mixed. Gains, rate
 * and pause are atomics that can be set without it.
 */
#include "platform/sound/platmixer.h"

#include <algorithm>
#include <cstring>

std::shared_ptr<PlatSndSamples> PlatSndMixer::CreateSamples(uint16_t channels, uint32_t frames) {
    auto samples = std::make_shared<PlatSndSamples>();
    // Anything but 2 becomes mono, so the size below and the stride in Render agree.
    samples->channels = channels == 2 ? 2 : 1;
    samples->frames = frames;
    samples->data.assign((size_t)frames * samples->channels, 0);
    return samples;
}

std::shared_ptr<PlatSndVoice> PlatSndMixer::CreateVoice(std::shared_ptr<PlatSndSamples> samples) {
    auto voice = std::make_shared<PlatSndVoice>();
    voice->samples = std::move(samples);
    std::lock_guard<std::mutex> hold(m_lock);
    m_voices.push_back(voice);
    return voice;
}

void PlatSndMixer::RemoveVoice(const std::shared_ptr<PlatSndVoice>& voice) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), voice), m_voices.end());
}

void PlatSndMixer::Start(PlatSndVoice* voice, bool looping) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A looping voice can be left at or past its end when a block finishes, since the wrap waits
    // for the next frame. Stopped there and started again without looping, it would end at once
    // but for this rewind.
    if (voice->position.load() >= (uint64_t)voice->samples->frames << 32)
        voice->position = 0;
    voice->looping = looping;
    voice->playing = true;
}

void PlatSndMixer::Stop(PlatSndVoice* voice) {
    std::lock_guard<std::mutex> hold(m_lock);
    voice->playing = false;
}

size_t PlatSndMixer::VoiceCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_voices.size();
}

void PlatSndMixer::Write(PlatSndSamples* samples, uint32_t byteOffset, const void* data, uint32_t bytes) {
    size_t total = samples->data.size() * 2;
    if (byteOffset >= total)
        return;
    size_t n = std::min<size_t>(bytes, total - byteOffset);
    std::lock_guard<std::mutex> hold(m_lock);
    std::memcpy(reinterpret_cast<uint8_t*>(samples->data.data()) + byteOffset, data, n);
}

void PlatSndMixer::Render(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_accum.assign((size_t)frames * 2, 0.0f);
    for (const auto& voice : m_voices) {
        if (!voice->playing.load() || voice->paused.load())
            continue;
        const PlatSndSamples& s = *voice->samples;
        if (!s.frames) {
            voice->playing = false;
            continue;
        }
        uint64_t end = (uint64_t)s.frames << 32;
        // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 gives
        // 0x80000000, half a frame.
        uint64_t step = ((uint64_t)voice->rate.load() << 32) / m_outRate;
        uint64_t pos = voice->position.load();
        float gl = voice->gainLeft.load(), gr = voice->gainRight.load();
        bool looping = voice->looping.load();
        uint32_t ch = s.channels;
        for (uint32_t f = 0; f < frames; ++f) {
            if (pos >= end) {
                if (!looping) {
                    voice->playing = false;
                    pos = 0;
                    break;
                }
                // The remainder keeps the fraction, so a loop does not drift, and it copes with a
                // step longer than the whole block of samples.
                pos %= end;
            }
            auto index = (uint32_t)(pos >> 32);
            float frac = (float)(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            uint32_t next = index + 1;
            // After the last frame a loop blends into frame 0 and a single play into silence: a
            // last sample of 1000 at fraction 0.5 gives 500.
            bool hasNext = next < s.frames || looping;
            if (next >= s.frames)
                next = 0;
            for (uint32_t c = 0; c < 2; ++c) {
                uint32_t sc = ch == 2 ? c : 0;
                float a = s.data[(size_t)index * ch + sc];
                float b = hasNext ? (float)s.data[(size_t)next * ch + sc] : 0.0f;
                float v = frac == 0.0f ? a : a + (b - a) * frac;
                m_accum[(size_t)f * 2 + c] += v * (c ? gr : gl);
            }
            pos += step;
        }
        // Ended on the block's last frame: stopped now, not a block later.
        if (!looping && pos >= end && voice->playing.load()) {
            voice->playing = false;
            pos = 0;
        }
        voice->position = pos;
    }
    for (size_t i = 0; i < (size_t)frames * 2; ++i) {
        float v = m_accum[i];
        // Clipped after the sum, so two voices at 20000 give 32767 instead of a wrapped value. The
        // cast then drops the fraction towards zero.
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        out[i] = (int16_t)v;
    }
}
