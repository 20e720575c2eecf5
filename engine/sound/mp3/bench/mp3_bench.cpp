// Decoding speed beside libmpg123, each pair in the same run: a 60-second
// 128 kbps joint-stereo file at 44100 samples per second and a 60-second
// 64 kbps mono one, made by lame when the program starts from a signal of
// chords, a melody and noise bursts. Both decoders give 16-bit PCM of the
// whole file per iteration; libmpg123 reads from memory (feed mode).
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/sound/mp3/mp3api.h"
#include "tests/bench/benchpair.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the bytes low first by hand, as WAV needs, so the result does not depend on the machine's
// byte order.
void Put16(FILE* f, uint16_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(FILE* f, uint32_t v) {
    Put16(f, (uint16_t)v);
    Put16(f, (uint16_t)(v >> 16));
}

// 60 seconds of music-like sound as a WAV file.
bool WriteWav(const std::string& path, uint32_t channels) {
    const uint32_t rate = 44100, frames = rate * 60;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Two bytes per sample: the stereo file has 2646000 * 2 * 2 = 10584000 bytes of sound.
    const uint32_t data = frames * channels * 2;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte chunk header: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    Put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, (uint16_t)channels);
    Put32(f, rate);
    Put32(f, rate * channels * 2);
    Put16(f, (uint16_t)(channels * 2));
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, data);
    // A fixed seed gives the same noise on each run, so timings from separate runs decode the same
    // sound.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double chords[4][3] = {{220, 277.2, 329.6}, {196, 246.9, 293.7}, {174.6, 220, 261.6}, {196, 246.9, 329.6}};
    const double melody[8] = {659.3, 587.3, 523.3, 587.3, 659.3, 784, 659.3, 523.3};
    double burst = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = (double)i / rate;
        // The chord changes every 2 seconds and the melody below every quarter second; at t = 5.3
        // that is chord 2 and note 21 % 8 = 5.
        const int bar = (int)(t / 2) % 4;
        double v = 0;
        for (double hz : chords[bar])
            v += 0.12 * std::sin(2 * M_PI * hz * t);
        v += 0.15 * std::sin(2 * M_PI * melody[(int)(t * 4) % 8] * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t));
        // A burst starts every half second and halves about every 1386 samples (31 ms), so it has
        // died away before the next.
        if (i % (rate / 2) == 0)
            burst = 0.5;
        burst *= 0.9995;
        v += burst * noise(rng) * 0.3;
        for (uint32_t c = 0; c < channels; ++c) {
            // The second channel is quieter and has a tone of its own, so the channels differ and
            // joint stereo has a side signal to code.
            const double s = c ? v * 0.8 + 0.1 * std::sin(2 * M_PI * 440 * t) : v;
            // Clamping comes before scaling, which keeps the result within +-30000 and so inside
            // 16 bits.
            Put16(f, (uint16_t)(int16_t)std::lrint(std::fmax(-1.0, std::fmin(1.0, s)) * 30000));
        }
    }
    std::fclose(f);
    return true;
}

Bytes ReadAll(const std::string& path) {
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

// Gives an empty vector when the folder, the WAV file or the lame run fails; Ours and Peer take
// that as the sign to skip.
Bytes Encode(uint32_t channels, const char* options) {
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array.
    char folder[] = "/tmp/sndmp3benchXXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string wav = std::string(folder) + "/in.wav", mp3 = std::string(folder) + "/out.mp3";
    Bytes data;
    if (WriteWav(wav, channels)) {
        const std::string command = "lame --quiet -t " + std::string(options) + " " + wav + " " + mp3;
        if (std::system(command.c_str()) == 0)
            data = ReadAll(mp3);
    }
    // Both files go first, since rmdir removes only an empty folder; removing an mp3 that was not
    // made does nothing.
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    rmdir(folder);
    return data;
}

// Encoded on the first call and then kept, so both decoders of a pair get the same bytes. A failed
// encoding is kept too.
const Bytes& Stereo128() {
    static const Bytes s_data = Encode(2, "-m j -b 128");
    return s_data;
}
const Bytes& Mono64() {
    static const Bytes s_data = Encode(1, "-m m -b 64");
    return s_data;
}

// Mp3Open zeroes the decoder, so one static object serves every iteration. The answer is the count
// of PCM bytes written.
size_t DecodeOurs(const Bytes& data, std::vector<uint8_t>* out) {
    static Mp3Decoder s_decoder;
    WAVEFORMATEX format;
    if (!Mp3Open(&s_decoder, data.data(), (uint32_t)data.size(), &format))
        return 0;
    const uint32_t frame = Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2);
    uint8_t* dst = out->data();
    uint32_t room = (uint32_t)out->size();
    // Stopping while less than a frame of room is left (4608 bytes for stereo here) keeps
    // Mp3Decode from dropping a frame with -2.
    while (room >= frame && Mp3Decode(&s_decoder, &dst, &room) == 1) {
    }
    return out->size() - room;
}

size_t DecodeMpg123(mpg123_handle* mh, const Bytes& data, std::vector<uint8_t>* out) {
    if (mpg123_open_feed(mh) != MPG123_OK || mpg123_feed(mh, data.data(), data.size()) != MPG123_OK)
        return 0;
    size_t total = 0;
    for (;;) {
        size_t done = 0;
        const int err = mpg123_read(mh, out->data() + total, out->size() - total, &done);
        total += done;
        // The format is announced before the first PCM; that is no end, so reading goes on. When
        // the fed bytes are used up, MPG123_NEED_MORE ends the loop.
        if (err == MPG123_NEW_FORMAT)
            continue;
        if (err != MPG123_OK || total == out->size())
            break;
    }
    mpg123_close(mh);
    return total;
}

void Ours(benchmark::State& state, const Bytes& (*file)()) {
    // Mp3Open asserts that the tables are built; calls after the first return at once.
    Mp3Startup();
    const Bytes& data = file();
    if (data.empty()) {
        state.SkipWithError("lame could not make the file");
        return;
    }
    // 64 MB holds the largest output here, about 10.6 MB, with room to spare, and is allocated
    // outside the timed loop.
    std::vector<uint8_t> out(64u << 20);
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = DecodeOurs(data, &out));
    state.counters["pcm_bytes"] = (double)bytes;
    // The rate counts compressed bytes read, not PCM, and Peer does the same; pcm_bytes shows
    // whether the two gave similar amounts.
    state.SetBytesProcessed((int64_t)(state.iterations() * data.size()));
}

void Peer(benchmark::State& state, const Bytes& (*file)()) {
    const Bytes& data = file();
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (data.empty() || !mh) {
        state.SkipWithError("no file or no libmpg123");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Without gapless trimming libmpg123 keeps the encoder's delay and padding, as the other
    // decoder does.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Clearing all formats and then allowing only 44100 Hz with 16-bit samples makes both decoders
    // produce the same kind of PCM.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<uint8_t> out(64u << 20);
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = DecodeMpg123(mh, data, &out));
    state.counters["pcm_bytes"] = (double)bytes;
    state.SetBytesProcessed((int64_t)(state.iterations() * data.size()));
    mpg123_delete(mh);
}

void BM_Mp3Stereo128(benchmark::State& state) { Ours(state, Stereo128); }
void BM_Mpg123Stereo128(benchmark::State& state) { Peer(state, Stereo128); }
void BM_Mp3Mono64(benchmark::State& state) { Ours(state, Mono64); }
void BM_Mpg123Mono64(benchmark::State& state) { Peer(state, Mono64); }

BENCHMARK(BM_Mp3Stereo128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Stereo128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Mono64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Mono64)->Unit(benchmark::kMillisecond);

}  // namespace

// The quoted names must match the benchmark functions registered above.
BENCH_PAIR("60 s, 128 kbps joint stereo, 44100", "BM_Mp3Stereo128", "BM_Mpg123Stereo128");
BENCH_PAIR("60 s, 64 kbps mono, 44100", "BM_Mp3Mono64", "BM_Mpg123Mono64");
