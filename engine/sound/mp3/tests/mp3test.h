// What the decoder's tests share: the fixtures made at test time, reading
// files, decoding a whole stream with our decoder and with libmpg123.
#pragma once

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/mp3/mp3api.h"
#include "tests/support/testcommand.h"

namespace mp3test {

using Bytes = std::vector<uint8_t>;

struct Fixture {
    std::string m_group;
    std::string m_name;
    Bytes m_data;
};

// A file that cannot be opened and an empty file both give an empty vector, so a caller cannot
// tell the two apart.
inline Bytes ReadFile(const std::string& path) {
    Bytes data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

// Every fixture, made once per process (and kept between processes while the
// fixture makers stay the same); empty when they could not be made.
inline const std::vector<Fixture>& Fixtures() {
    // The lambda fills the static list on the first call only, so a failed run is remembered too
    // and later calls get the same empty list.
    static const std::vector<Fixture> s_fixtures = [] {
        std::vector<Fixture> list;
        std::string folder;
        if (!TestCommandOutput(std::string(TQ_MP3_PYTHON) + " " + TQ_MP3_FIXTURES + " " + TQ_MP3_FIXTURE_DIR, &folder))
            return list;
        // The command's output ends in a line break, which would otherwise become part of every
        // path built from the folder.
        while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
            folder.pop_back();
        FILE* manifest = std::fopen((folder + "/manifest.txt").c_str(), "r");
        if (!manifest)
            return list;
        char group[256], name[256];
        // Each manifest line holds a group and a name without blanks, since %s stops at white
        // space. The width 255 leaves room for the terminator in the 256-byte arrays.
        while (std::fscanf(manifest, "%255s %255s", group, name) == 2)
            list.push_back({group, name, ReadFile(folder + "/" + name + ".mp3")});
        std::fclose(manifest);
        return list;
    }();
    return s_fixtures;
}

// Matches on the name alone and returns the first hit. The pointer stays valid because the static
// list does not change after it is built.
inline const Fixture* FindFixture(const std::string& name) {
    for (const Fixture& f : Fixtures())
        if (f.m_name == name)
            return &f;
    return nullptr;
}

struct Pcm {
    std::vector<int16_t> m_samples;
    uint32_t m_channels = 0;
    uint32_t m_rate = 0;
    bool m_ok = false;
};

// Decodes a whole stream with our decoder, one frame's room at a time.
inline Pcm DecodeOurs(const Bytes& data) {
    Pcm pcm;
    Mp3Decoder* mp = new Mp3Decoder;
    WAVEFORMATEX format{};
    if (Mp3Open(mp, data.data(), (uint32_t)data.size(), &format)) {
        pcm.m_ok = true;
        pcm.m_channels = format.nChannels;
        pcm.m_rate = format.nSamplesPerSec;
        // Buffer size and room for each call, taken from the format that Mp3Open filled in.
        const uint32_t frame = Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2);
        std::vector<uint8_t> buffer(frame);
        for (;;) {
            // Both are passed by address and may come back changed, so they are set again for each
            // frame.
            uint8_t* dst = buffer.data();
            uint32_t room = frame;
            const int32_t result = Mp3Decode(mp, &dst, &room);
            // The end of the stream and a decoding error both stop the loop here; m_ok stays true
            // and the samples so far are kept.
            if (result != 1)
                break;
            // The room left is taken from the room given: 4608 bytes offered with 0 left means
            // 4608 bytes written, or 2304 samples.
            const size_t bytes = frame - room;
            const size_t at = pcm.m_samples.size();
            pcm.m_samples.resize(at + bytes / 2);
            std::memcpy(pcm.m_samples.data() + at, buffer.data(), bytes);
        }
    }
    delete mp;
    return pcm;
}

// The same stream through libmpg123, 16-bit at the stream's own rate and
// channels, without gapless trimming.
inline Pcm DecodeMpg123(const Bytes& data) {
    Pcm pcm;
    static const bool s_init = mpg123_init() == MPG123_OK;
    if (!s_init)
        return pcm;
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (!mh)
        return pcm;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Clears every accepted output format, then allows only signed 16-bit at each rate, so that
    // the library has no other encoding to choose.
    mpg123_format_none(mh);
    const long* rates;
    size_t count;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The whole stream is fed at once, so a later request for more input means the end and leaves
    // the loop below.
    if (mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, data.data(), data.size()) == MPG123_OK) {
        std::vector<unsigned char> out(65536);
        for (;;) {
            size_t done = 0;
            const int err = mpg123_read(mh, out.data(), out.size(), &done);
            // Data is stored before the result is looked at, since a call can deliver samples
            // together with a code that ends the loop.
            if (done) {
                const size_t at = pcm.m_samples.size();
                pcm.m_samples.resize(at + done / 2);
                std::memcpy(pcm.m_samples.data() + at, out.data(), done);
            }
            // Rate and channels become known only here, so m_ok means that a format was seen, not
            // that samples followed.
            if (err == MPG123_NEW_FORMAT) {
                long rate;
                int channels, encoding;
                mpg123_getformat(mh, &rate, &channels, &encoding);
                pcm.m_rate = (uint32_t)rate;
                pcm.m_channels = (uint32_t)channels;
                pcm.m_ok = true;
                continue;
            }
            if (err != MPG123_OK)
                break;
        }
    }
    mpg123_delete(mh);
    return pcm;
}

struct Comparison {
    double m_psnr = 0;
    int m_worst = 0;
};

// PSNR against 16-bit full scale and the largest sample difference.
inline Comparison Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    Comparison c;
    double sum = 0;
    // Only the common length is compared; a difference in length does not show in the result, so
    // callers check the sizes themselves.
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Widened to int because the difference of two 16-bit samples can reach 65535.
        const int d = (int)a[i] - (int)b[i];
        sum += (double)d * d;
        if (std::abs(d) > c.m_worst)
            c.m_worst = std::abs(d);
    }
    const double mse = n ? sum / (double)n : 0;
    // Identical input has no error to divide by and gets 999, as does empty input. If every sample
    // differs by 1, the mse is 1 and the result about 90.3 dB.
    c.m_psnr = mse > 0 ? 10 * std::log10(32767.0 * 32767.0 / mse) : 999;
    return c;
}

}  // namespace mp3test
