// The word stream beside zlib on three corpora, each pair measured in the
// same run:
// - compression: CmpCompress (the plain method, tables set up by every call)
//   against zlib's raw deflate at the lowest level whose output is no larger
//   than ours, that is the same or a better ratio (level 9 when none is),
//   with its stream set up once and reset for each call and no Adler-32;
// - decompression: CmpDecompress of our stream against zlib's raw inflate of
//   that level's stream, set up once and reset for each call, without the
//   Adler-32 check;
// - zstd at level 3 alongside, for comparison only;
// - CRC-32: Crc32 against zlib's crc32 over 1 MiB.
//
// Corpus: files that tools/install-deps puts on every machine, plus one
// generated file:
//   text   /usr/share/perl/5.36.0/Unicode/Collate/allkeys.txt (perl-modules-5.36,
//          pulled in by build-essential through dpkg-dev and perl), 1.9 MB
//   exe    /usr/bin/cmake (cmake), 9 MB
//   game   8 MB made here from a fixed seed: meshes, index lists, texture
//          blocks, string tables and records, as an archive holds them.
//   words  16 MB of English-like plain text made here from a fixed word list
//          and seed (tests/bench/benchtext.h).
//   noise  8 MB of random bytes from a fixed seed, as packed media are to a
//          compressor (compression only: both sides store it).
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/rtl/crc.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"
#include "tests/bench/benchtext.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const char* path) {
    Bytes data;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

template <class T>
void Put(Bytes* b, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    b->insert(b->end(), raw, raw + sizeof(T));
}

Bytes MakeGameData() {
    std::mt19937 rng(0x7A2B);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Bytes b;
    const char* names[] = {"Ashfall", "Varnholt", "Mirefen", "Korrowen", "Tarnhollow", "Stonewake", "Brindle",
        "Ostmark", "Hesper", "Quillane"};
    while (b.size() < 8u << 20) {
        // A mesh: grid vertices (position, normal, uv) on a smooth surface.
        unsigned w = 16 + rng() % 48, h = 16 + rng() % 48;
        float phase = unit(rng) * 6.28f;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                float fx = (float)x, fy = (float)y;
                float z = std::sin(fx * 0.2f + phase) * std::cos(fy * 0.15f) * 8.0f;
                Put(&b, fx * 2.0f);
                Put(&b, fy * 2.0f);
                Put(&b, z);
                Put(&b, (int16_t)(std::cos(fx * 0.2f + phase) * 32767));
                Put(&b, (int16_t)(std::sin(fy * 0.15f) * 32767));
                Put(&b, (int16_t)32000);
                Put(&b, (uint16_t)(x * 65535 / w));
                Put(&b, (uint16_t)(y * 65535 / h));
            }
        }
        // Its triangle list.
        for (unsigned y = 0; y + 1 < h; ++y) {
            for (unsigned x = 0; x + 1 < w; ++x) {
                uint16_t i = (uint16_t)(y * w + x);
                for (uint16_t v : {i, (uint16_t)(i + 1), (uint16_t)(i + w), (uint16_t)(i + 1), (uint16_t)(i + w + 1),
                         (uint16_t)(i + w)})
                    Put(&b, v);
            }
        }
        // Texture blocks: two 565 end colours near a base tone, 2-bit indices.
        unsigned blocks = 512 + rng() % 2048;
        uint16_t tone = (uint16_t)rng();
        for (unsigned i = 0; i < blocks; ++i) {
            Put(&b, (uint16_t)(tone + rng() % 64));
            Put(&b, (uint16_t)(tone - rng() % 64));
            Put(&b, (uint32_t)(rng() & rng()));
        }
        // A string table and fixed-size records.
        for (unsigned i = 0; i < 200; ++i) {
            std::string s = std::string(names[rng() % 10]) + " " + names[rng() % 10] + " #" + std::to_string(i);
            Put(&b, (uint16_t)s.size());
            for (char c : s)
                Put(&b, (char16_t)c);
        }
        for (unsigned i = 0; i < 300; ++i) {
            Put(&b, (uint32_t)(0x10000 + i));
            Put(&b, (uint32_t)(rng() % 100));
            Put(&b, (float)(rng() % 1000) * 0.25f);
            Put(&b, (uint32_t)0);
            Put(&b, (uint8_t)(rng() % 5));
            Put(&b, (uint8_t)0xFF);
            Put(&b, (uint16_t)(i * 3));
        }
    }
    return b;
}

Bytes MakeNoise(size_t bytes) {
    std::mt19937 rng(0x51CE);
    Bytes b(bytes);
    for (auto& x : b)
        x = (uint8_t)rng();
    return b;
}

struct Corpus {
    const char* name;
    Bytes data;
};

std::vector<Corpus>& GetCorpus() {
    static std::vector<Corpus> corpus = [] {
        std::vector<Corpus> c;
        c.push_back({"text", ReadFile("/usr/share/perl/5.36.0/Unicode/Collate/allkeys.txt")});
        c.push_back({"exe", ReadFile("/usr/bin/cmake")});
        c.push_back({"game", MakeGameData()});
        c.push_back({"words", benchtext::Make(16u << 20)});
        c.push_back({"noise", MakeNoise(8u << 20)});
        // A short run packs 1 MiB of each, the least a corpus may hold.
        if (benchshort::Short())
            for (Corpus& each : c)
                each.data.resize(std::min<size_t>(each.data.size(), 1u << 20));
        return c;
    }();
    return corpus;
}

bool Check(benchmark::State& state, const Corpus& c) {
    if (c.data.size() < (1u << 20)) {
        state.SkipWithError("corpus file missing or short");
        return false;
    }
    return true;
}

void Report(benchmark::State& state, size_t raw, size_t packed) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw);
    state.counters["ratio"] = (double)packed / (double)raw;
}

// ---- the word stream ----
Bytes CmpPack(const Bytes& src) {
    Bytes out(src.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, src.data(), (uint32_t)src.size(), nullptr, 0, 0);
    out.resize(n);
    return out;
}

void BM_CmpCompress(benchmark::State& state) {
    const Corpus& c = GetCorpus()[state.range(0)];
    if (!Check(state, c))
        return;
    Bytes out(c.data.size());
    uint32_t n = 0;
    for (auto _ : state) {
        CmpCompress(out.data(), &n, c.data.data(), (uint32_t)c.data.size(), nullptr, 0, 0);
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(c.name);
    Report(state, c.data.size(), n);
}

void BM_CmpDecompress(benchmark::State& state) {
    const Corpus& c = GetCorpus()[state.range(0)];
    if (!Check(state, c))
        return;
    Bytes packed = CmpPack(c.data), out(c.data.size());
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), (uint32_t)packed.size(), nullptr, 0);
        benchmark::DoNotOptimize(ok);
    }
    if (out != c.data)
        state.SkipWithError("round trip differs");
    state.SetLabel(c.name);
    Report(state, c.data.size(), packed.size());
}

// ---- zlib, raw deflate and inflate ----
class ZlibDeflater {
public:
    explicit ZlibDeflater(int level) {
        if (deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            abort();
    }
    ~ZlibDeflater() { deflateEnd(&m_stream); }
    size_t Pack(const Bytes& src, Bytes* out) {
        out->resize(deflateBound(&m_stream, src.size()));
        deflateReset(&m_stream);
        m_stream.next_in = const_cast<uint8_t*>(src.data());
        m_stream.avail_in = (uInt)src.size();
        m_stream.next_out = out->data();
        m_stream.avail_out = (uInt)out->size();
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            abort();
        return out->size() - m_stream.avail_out;
    }

private:
    z_stream m_stream = {};
};

class ZlibInflater {
public:
    ZlibInflater() {
        if (inflateInit2(&m_stream, -15) != Z_OK)
            abort();
    }
    ~ZlibInflater() { inflateEnd(&m_stream); }
    bool Unpack(const Bytes& packed, Bytes* out) {
        inflateReset(&m_stream);
        m_stream.next_in = const_cast<uint8_t*>(packed.data());
        m_stream.avail_in = (uInt)packed.size();
        m_stream.next_out = out->data();
        m_stream.avail_out = (uInt)out->size();
        return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && !m_stream.avail_out;
    }

private:
    z_stream m_stream = {};
};

// The lowest zlib level whose stream is no larger than ours, found once per
// corpus (level 9 when none is).
int MatchingLevel(const Corpus& c) {
    static std::map<const Corpus*, int> s_levels;
    auto found = s_levels.find(&c);
    if (found != s_levels.end())
        return found->second;
    const size_t ours = CmpPack(c.data).size();
    int level = 9;
    Bytes out;
    for (int l = 1; l <= 9; ++l) {
        if (ZlibDeflater(l).Pack(c.data, &out) <= ours) {
            level = l;
            break;
        }
    }
    s_levels[&c] = level;
    return level;
}

std::string Label(const Corpus& c, int level) {
    return std::string(c.name) + ", zlib level " + std::to_string(level);
}

void BM_ZlibCompress(benchmark::State& state) {
    const Corpus& c = GetCorpus()[state.range(0)];
    if (!Check(state, c))
        return;
    const int level = MatchingLevel(c);
    ZlibDeflater deflater(level);
    Bytes out;
    size_t packed = 0;
    for (auto _ : state) {
        packed = deflater.Pack(c.data, &out);
        benchmark::DoNotOptimize(packed);
    }
    state.SetLabel(Label(c, level));
    Report(state, c.data.size(), packed);
}

void BM_ZlibInflate(benchmark::State& state) {
    const Corpus& c = GetCorpus()[state.range(0)];
    if (!Check(state, c))
        return;
    const int level = MatchingLevel(c);
    Bytes packed;
    packed.resize(ZlibDeflater(level).Pack(c.data, &packed));
    Bytes out(c.data.size());
    ZlibInflater inflater;
    for (auto _ : state)
        benchmark::DoNotOptimize(inflater.Unpack(packed, &out));
    if (out != c.data)
        state.SkipWithError("round trip differs");
    state.SetLabel(Label(c, level));
    Report(state, c.data.size(), packed.size());
}

// ---- zstd, level 3 ----
Bytes ZstdPack(const Bytes& src) {
    Bytes out(ZSTD_compressBound(src.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), src.data(), src.size(), 3));
    return out;
}

void BM_ZstdCompress(benchmark::State& state) {
    const Corpus& c = GetCorpus()[state.range(0)];
    if (!Check(state, c))
        return;
    size_t packed = 0;
    for (auto _ : state)
        packed = ZstdPack(c.data).size();
    state.SetLabel(c.name);
    Report(state, c.data.size(), packed);
}

void BM_ZstdDecompress(benchmark::State& state) {
    const Corpus& c = GetCorpus()[state.range(0)];
    if (!Check(state, c))
        return;
    Bytes packed = ZstdPack(c.data), out(c.data.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size()));
    if (out != c.data)
        state.SkipWithError("round trip differs");
    state.SetLabel(c.name);
    Report(state, c.data.size(), packed.size());
}

// ---- CRC-32 ----
Bytes CrcData() {
    Bytes b(1u << 20);
    std::mt19937 rng(1);
    for (auto& x : b)
        x = (uint8_t)rng();
    return b;
}

void BM_Crc32(benchmark::State& state) {
    static const Bytes data = CrcData();
    uint32_t crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = Crc32(crc, data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

void BM_ZlibCrc32(benchmark::State& state) {
    static const Bytes data = CrcData();
    uLong crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32(crc, data.data(), (uInt)data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

}  // namespace

BENCHMARK(BM_CmpDecompress)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdDecompress)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpCompress)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdCompress)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32);
BENCHMARK(BM_ZlibCrc32);

BENCH_PAIR("compress, text", "BM_CmpCompress/0", "BM_ZlibCompress/0", 1.0);
BENCH_PAIR("compress, exe", "BM_CmpCompress/1", "BM_ZlibCompress/1", 1.0);
BENCH_PAIR("compress, game", "BM_CmpCompress/2", "BM_ZlibCompress/2", 1.0);
BENCH_PAIR("compress, words", "BM_CmpCompress/3", "BM_ZlibCompress/3", 1.0);
BENCH_PAIR("compress, noise", "BM_CmpCompress/4", "BM_ZlibCompress/4", 1.0);
BENCH_PAIR("decompress, text", "BM_CmpDecompress/0", "BM_ZlibInflate/0", 1.0);
BENCH_PAIR("decompress, exe", "BM_CmpDecompress/1", "BM_ZlibInflate/1", 1.0);
BENCH_PAIR("decompress, game", "BM_CmpDecompress/2", "BM_ZlibInflate/2", 1.0);
BENCH_PAIR("decompress, words", "BM_CmpDecompress/3", "BM_ZlibInflate/3", 1.0);
BENCH_PAIR("CRC-32, 1 MiB", "BM_Crc32", "BM_ZlibCrc32", 1.0);
