#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/compress/cmpdict.h"
#include "base/compress/cmphuff.h"
#include "base/compress/cmpio.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t outBytes = 0xFFFFFFFF;
    CmpCompress(out.data(), &outBytes, src.data(), (uint32_t)src.size(), old ? old->data() : nullptr,
        old ? (uint32_t)old->size() : 0, 0);
    EXPECT_LE(outBytes, src.size());
    out.resize(outBytes);
    return out;
}

// The symbols of a stream, block by block, as a decoder meets them.
struct Symbol {
    char kind;  // 'L' literal, 'W' window copy, 'O' old copy
    unsigned value;  // byte or length
    int64_t where;  // distance value or old offset
};
struct Stream {
    unsigned method = 0;
    std::vector<std::vector<Symbol>> blocks;
    std::vector<unsigned> declared;
};

Stream Walk(const Bytes& stream, size_t outBytes) {
    Stream s;
    CmpReader r(stream.data(), stream.size());
    s.method = r.Read(4);
    unsigned m = r.Read(4), k = s.method ? r.Read(4) : 0;
    size_t out = 0;
    CmpDecodeTable lit, dist, old;
    while (out < outBytes) {
        EXPECT_TRUE(CmpReadCodeTable(&r, s.method ? 314 : 285, &lit));
        EXPECT_TRUE(CmpReadCodeTable(&r, 32, &dist));
        if (s.method) {
            EXPECT_TRUE(CmpReadCodeTable(&r, 124, &old));
        }
        unsigned n = (r.Read(4) + 1) * 4096;
        s.declared.push_back(n);
        s.blocks.emplace_back();
        for (; n && out < outBytes; --n) {
            int sym = CmpDecodeSymbol(&r, lit);
            if (sym < 256) {
                s.blocks.back().push_back({'L', (unsigned)sym, 0});
                ++out;
            } else if (sym < 285) {
                unsigned lc = sym - 256;
                unsigned length = (s_baseLength[lc] | r.Read(s_extraBitsLength[lc])) + m + 1;
                int d = CmpDecodeSymbol(&r, dist);
                int64_t v = s_baseDistance[d] | r.Read(s_extraBitsDistance[d]);
                s.blocks.back().push_back({'W', length, v});
                out += length;
            } else {
                unsigned lc = sym - 285;
                unsigned length = (s_baseLength[lc] | r.Read(s_extraBitsLength[lc])) + k + 1;
                int w = CmpDecodeSymbol(&r, old);
                int64_t mag = s_baseDistanceDelta[w / 2] | r.Read(s_extraBitsDistanceDelta[w]);
                s.blocks.back().push_back({'O', length, (w & 1) ? -mag : mag});
                out += length;
            }
        }
    }
    return s;
}

// Buffers of many shapes, from a seed.
Bytes MakeBuffer(std::mt19937& rng, size_t size) {
    Bytes b(size);
    switch (rng() % 7) {
    case 0:  // random
        for (auto& x : b)
            x = (uint8_t)rng();
        break;
    case 1: {  // few symbols
        unsigned alphabet = 1 + rng() % 6;
        for (auto& x : b)
            x = (uint8_t)('a' + rng() % alphabet);
        break;
    }
    case 2: {  // skewed: long codes
        std::geometric_distribution<int> g(0.3);
        for (auto& x : b)
            x = (uint8_t)std::min(g(rng), 255);
        break;
    }
    case 3: {  // words
        static const char* words[] = {"the ", "stone ", "gate ", "of ", "Tarnhollow ", "opens ", "\n", "at ", "dusk, "};
        std::string text;
        while (text.size() < size)
            text += words[rng() % 9];
        std::copy(text.begin(), text.begin() + size, b.begin());
        break;
    }
    case 4: {  // runs
        size_t i = 0;
        while (i < size) {
            size_t run = 1 + rng() % 400;
            uint8_t v = (uint8_t)rng();
            for (size_t j = 0; j < run && i < size; ++j)
                b[i++] = v;
        }
        break;
    }
    case 5: {  // records with small varying fields, as in game data
        for (size_t i = 0; i < size; ++i)
            b[i] = (i % 16 < 4) ? (uint8_t)(i / 16) : (i % 16 < 8 ? (uint8_t)rng() % 4 : (uint8_t)(i % 16));
        break;
    }
    default: {  // repeats of a random chunk at far distances
        Bytes chunk(1 + rng() % 2000);
        for (auto& x : chunk)
            x = (uint8_t)rng();
        for (size_t i = 0; i < size; ++i)
            b[i] = (rng() % 50 == 0) ? (uint8_t)rng() : chunk[i % chunk.size()];
        break;
    }
    }
    return b;
}

// A new version of old data: edits, moves, insertions and deletions.
Bytes Edit(std::mt19937& rng, const Bytes& old) {
    Bytes b = old;
    unsigned edits = rng() % 20;
    for (unsigned e = 0; e < edits && !b.empty(); ++e) {
        size_t at = rng() % b.size();
        switch (rng() % 4) {
        case 0:
            b[at] ^= (uint8_t)(1 + rng() % 255);
            break;
        case 1:
            b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + rng() % 100));
            break;
        case 2: {
            Bytes ins(rng() % 100);
            for (auto& x : ins)
                x = (uint8_t)rng();
            b.insert(b.begin() + at, ins.begin(), ins.end());
            break;
        }
        default: {
            size_t from = rng() % b.size(), n = std::min<size_t>(rng() % 300, b.size() - from);
            Bytes piece(b.begin() + from, b.begin() + from + n);
            b.insert(b.begin() + at, piece.begin(), piece.end());
            break;
        }
        }
    }
    return b;
}

// 4,000 buffers in eight shards, so that the sanitizer build runs them in
// parallel; the fuzz target's round trips (cmp_roundtrip_fuzz) are the long
// soak.
class CmpRoundTrip : public testing::TestWithParam<int> {};

TEST_P(CmpRoundTrip, PlainAndDeltaBuffersComeBackBitExact) {
    std::mt19937 rng(20261212 + GetParam());
    unsigned compressed = 0, deltas = 0, oldCopies = 0;
    for (int i = 0; i < 500; ++i) {
        size_t size = (i % 100 == 0) ? rng() % 300000 : (i % 10 == 0 ? rng() % 20000 : rng() % 1500);
        Bytes old, src;
        bool delta = i % 2 == 1;
        if (delta) {
            old = MakeBuffer(rng, size);
            src = Edit(rng, old);
        } else {
            src = MakeBuffer(rng, size);
        }
        Bytes packed = Compress(src, delta ? &old : nullptr);
        if (packed.size() < src.size()) {
            ++compressed;
            EXPECT_EQ(packed.size() % 4, 0u);
            bool deltaMethod = !old.empty() && 2 * old.size() >= src.size() && 2 * src.size() >= old.size();
            Stream walked = Walk(packed, src.size());
            EXPECT_EQ(walked.method, deltaMethod ? 1u : 0u);
            if (walked.method) {
                ++deltas;
                for (auto& block : walked.blocks)
                    oldCopies += std::count_if(block.begin(), block.end(), [](const Symbol& s) { return s.kind == 'O'; });
            }
        }
        Bytes out(src.size(), 0xEE);
        ASSERT_TRUE(CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), (uint32_t)packed.size(),
            old.empty() ? nullptr : old.data(), (uint32_t)old.size()))
            << i;
        ASSERT_EQ(out, src) << i;
    }
    // The corpus must exercise what it claims to.
    EXPECT_GT(compressed, 250u);
    EXPECT_GT(deltas, 100u);
    EXPECT_GT(oldCopies, 500u);
}

INSTANTIATE_TEST_SUITE_P(Shards, CmpRoundTrip, testing::Range(0, 8));

// Each thread keeps its encoder tables from one call to the next: what a
// call writes must not depend on what the thread compressed before (a block
// cut short by a full output, a delta stream, several blocks) nor on other
// threads compressing at the same time.
TEST(CmpCompress, OutputDoesNotDependOnEarlierCallsOrOtherThreads) {
    std::mt19937 rng(77);
    struct Input {
        Bytes src, old;
    };
    std::vector<Input> inputs;
    Bytes noise(100000);  // no stream fits: the encoder stops mid-block
    for (auto& x : noise)
        x = (uint8_t)rng();
    inputs.push_back({noise, {}});
    Bytes records(150000);  // several blocks
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = (uint8_t)(rng() & 0x7F);
    inputs.push_back({records, {}});
    Bytes edited = records;  // old copies every few bytes
    for (size_t i = 0; i < edited.size(); i += 9 + rng() % 8)
        edited[i] ^= 0x80;
    inputs.push_back({edited, records});
    for (int i = 0; i < 5; ++i) {
        Bytes b = MakeBuffer(rng, 100 + rng() % 40000);
        if (i % 2)
            inputs.push_back({Edit(rng, b), b});
        else
            inputs.push_back({b, {}});
    }
    auto compress = [](const Input& in) { return Compress(in.src, in.old.empty() ? nullptr : &in.old); };
    // Each alone, on a thread of its own.
    std::vector<Bytes> alone(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        std::thread([&, i] { alone[i] = compress(inputs[i]); }).join();
    ASSERT_EQ(alone[0], noise);
    for (size_t i = 1; i < inputs.size(); ++i)
        ASSERT_LT(alone[i].size(), inputs[i].src.size()) << i;
    // All in a row on four threads at once, each starting elsewhere and
    // going its own way round.
    std::vector<std::vector<Bytes>> got(4, std::vector<Bytes>(inputs.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < inputs.size(); ++k) {
                size_t i = (t % 2 ? inputs.size() - 1 - k + t : k + t) % inputs.size();
                got[t][i] = compress(inputs[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < got.size(); ++t) {
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(got[t][i], alone[i]) << "thread " << t << ", input " << i;
    }
}

// An object of a thread that compresses as the thread ends, after the
// thread's own encoder tables may be gone (it was made before them, so it
// goes after them).
struct CompressAtThreadEnd {
    CompressAtThreadEnd() : src(nullptr), out(nullptr) {}
    ~CompressAtThreadEnd() {
        if (src)
            *out = Compress(*src);
    }
    const Bytes* src;
    Bytes* out;
};
thread_local CompressAtThreadEnd t_compressAtEnd;

TEST(CmpCompress, ACallAsTheThreadEndsIsServed) {
    std::mt19937 rng(8);
    Bytes src;
    const char* words[] = {"ember ", "hollow ", "gate ", "north ", "keep\n"};
    while (src.size() < 20000) {
        const char* w = words[rng() % 5];
        src.insert(src.end(), w, w + strlen(w));
    }
    const Bytes expected = Compress(src);
    ASSERT_LT(expected.size(), src.size());
    Bytes got;
    std::thread([&] {
        t_compressAtEnd.src = &src;
        t_compressAtEnd.out = &got;
        EXPECT_EQ(Compress(src), expected);
    }).join();
    EXPECT_EQ(got, expected);
}

TEST(CmpCompress, StoresRawUnlessFourBytesAreSaved) {
    std::mt19937 rng(5);
    // Fewer than 12 bytes: always raw, however compressible.
    for (size_t size = 0; size < 12; ++size) {
        Bytes zeros(size, 0);
        EXPECT_EQ(Compress(zeros), zeros);
    }
    // From 12 bytes on, raw exactly when the stream is not 4 bytes shorter.
    unsigned raw = 0, packedCount = 0;
    for (int i = 0; i < 400; ++i) {
        size_t size = 12 + rng() % 200;
        Bytes src = MakeBuffer(rng, size);
        Bytes big(size * 2 + 64);
        size_t streamBytes = CmpEncode(big.data(), big.size() / 4, src.data(), (uint32_t)size, nullptr, 0);
        Bytes packed = Compress(src);
        if (streamBytes + 4 > size) {
            ++raw;
            EXPECT_EQ(packed, src);
        } else {
            ++packedCount;
            EXPECT_EQ(packed, Bytes(big.begin(), big.begin() + streamBytes));
        }
    }
    EXPECT_GT(raw, 20u);
    EXPECT_GT(packedCount, 20u);
    // A stream that cannot fit in the source's size ends in the stored form.
    Bytes noise(100000);
    for (auto& x : noise)
        x = (uint8_t)rng();
    EXPECT_EQ(Compress(noise), noise);
}

TEST(CmpCompress, RunOfEqualBytes) {
    // 300 equal bytes: one literal, then copies of 258 and 41 at distance value 0.
    Bytes src(300, 'q');
    Bytes packed = Compress(src);
    ASSERT_LT(packed.size(), src.size());
    Stream s = Walk(packed, src.size());
    ASSERT_EQ(s.blocks.size(), 1u);
    ASSERT_EQ(s.blocks[0].size(), 3u);
    EXPECT_EQ(s.blocks[0][0].kind, 'L');
    EXPECT_EQ(s.blocks[0][1].kind, 'W');
    EXPECT_EQ(s.blocks[0][1].value, 258u);
    EXPECT_EQ(s.blocks[0][1].where, 0);
    EXPECT_EQ(s.blocks[0][2].value, 41u);
    EXPECT_EQ(s.blocks[0][2].where, 0);
}

// A long stretch without copies is searched only here and there, yet every
// position of it stays in the window: a later repeat of a piece from deep
// inside it is found, and once found, searching is at every position again.
TEST(CmpCompress, NoiseIsPassedOverButStaysInTheWindow) {
    std::mt19937 rng(11);
    Bytes src(20000);
    for (auto& x : src)
        x = (uint8_t)rng();
    const size_t from = 12345, piece = 4000;
    src.insert(src.end(), src.begin() + from, src.begin() + from + piece);
    Bytes packed = Compress(src);
    ASSERT_LT(packed.size(), src.size());
    Bytes back(src.size());
    ASSERT_TRUE(CmpDecompress(back.data(), (uint32_t)back.size(), packed.data(), (uint32_t)packed.size(), nullptr, 0));
    EXPECT_EQ(back, src);
    size_t copied = 0, literalsInRepeat = 0, out = 0;
    for (const auto& block : Walk(packed, src.size()).blocks) {
        for (const Symbol& symbol : block) {
            if (symbol.kind == 'W') {
                // Noise may repeat three bytes by chance; the repeat's copies
                // reach back to the piece.
                if (out >= 20000) {
                    EXPECT_EQ(symbol.where, (int64_t)(20000 - from - 1));
                    copied += symbol.value;
                }
                out += symbol.value;
            } else {
                literalsInRepeat += out >= 20000;
                ++out;
            }
        }
    }
    // The repeat is copied from within the first stretch it is searched at.
    EXPECT_GE(copied, piece - 32);
    EXPECT_LE(literalsInRepeat, 32u);
}

// Stretches passed over without a search still make sound streams wherever
// they start and end: just past the first skip, across a block cut at the
// longest stride, at the end of the input, and at its start.
TEST(CmpCompress, StretchesPassedOverDecodeWhereverTheyLie) {
    std::mt19937 rng(7);
    auto noise = [&](Bytes* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            b->push_back((uint8_t)rng());
    };
    auto text = [&](Bytes* b, size_t n) {
        for (const size_t end = b->size() + n; b->size() < end;) {
            std::string line = "entry " + std::to_string(rng() % 300) + " of the list\n";
            b->insert(b->end(), line.begin(), line.end());
        }
    };
    struct Case {
        const char* name;
        std::vector<std::pair<char, size_t>> parts;  // bytes of 'N' noise, 'T' text, 'R' a repeat
    };
    const Case cases[] = {
        {"just past the first skip", {{'T', 20000}, {'N', 330}, {'T', 40000}}},
        {"across a block cut", {{'T', 1000}, {'N', 90000}, {'R', 3000}, {'T', 120000}}},
        {"at the end", {{'T', 30000}, {'N', 3001}}},
        {"at the start", {{'N', 5000}, {'R', 4000}, {'T', 40000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes src;
        for (const auto& [kind, n] : c.parts) {
            if (kind == 'N') {
                noise(&src, n);
            } else if (kind == 'T') {
                text(&src, n);
            } else {
                const size_t from = src.size() - n - 500;
                src.insert(src.end(), src.begin() + from, src.begin() + from + n);
            }
        }
        Bytes packed = Compress(src);
        ASSERT_LT(packed.size(), src.size());
        Bytes back(src.size());
        ASSERT_TRUE(CmpDecompress(back.data(), (uint32_t)back.size(), packed.data(), (uint32_t)packed.size(), nullptr, 0));
        EXPECT_TRUE(back == src);
        // A stream is the same whatever thread or call made it.
        EXPECT_TRUE(Compress(src) == packed);
    }
}

// One step of lazy matching, at copies shorter than the search's bounds: a
// copy in hand is written unless the next position has a strictly longer one,
// and among copies of one length the nearest is taken. Pieces are kept apart
// by bytes that occur once, and a long run at the end makes the whole worth
// packing.
TEST(CmpCompress, LazyMatchingAndNearestCopies) {
    struct Case {
        const char* what;
        std::vector<std::string> earlier;  // placed in this order before the probe
        std::string probe;
        // The symbols at the probe: kind, length (or byte), and for a copy
        // the index in `earlier` of the piece it comes from.
        std::vector<std::tuple<char, unsigned, int>> expect;
    } cases[] = {
        {"an equal copy one byte on: the one in hand is written", {"abcd", "bcde"}, "abcde",
         {{'W', 4, 0}, {'L', 'e', -1}}},
        {"a longer copy one byte on: a literal, then the longer copy", {"abcd", "bcdef"}, "abcdef",
         {{'L', 'a', -1}, {'W', 5, 1}}},
        {"two equal copies: the nearer", {"wxyz", "wxyz"}, "wxyz", {{'W', 4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes src;
        uint8_t unique = 0x80;
        std::vector<size_t> at;
        for (const std::string& piece : c.earlier) {
            at.push_back(src.size());
            src.insert(src.end(), piece.begin(), piece.end());
            src.push_back(unique++);
        }
        const size_t probe = src.size();
        src.insert(src.end(), c.probe.begin(), c.probe.end());
        src.push_back(unique++);
        src.insert(src.end(), 3000, 'z');
        Bytes packed = Compress(src);
        ASSERT_LT(packed.size(), src.size());
        Stream s = Walk(packed, src.size());
        ASSERT_EQ(s.blocks.size(), 1u);
        // The symbols from the probe on.
        size_t out = 0, i = 0;
        const std::vector<Symbol>& symbols = s.blocks[0];
        while (i < symbols.size() && out < probe) {
            out += symbols[i].kind == 'L' ? 1 : symbols[i].value;
            ++i;
        }
        ASSERT_EQ(out, probe);
        for (const auto& [kind, value, piece] : c.expect) {
            ASSERT_LT(i, symbols.size());
            const Symbol& symbol = symbols[i++];
            EXPECT_EQ(symbol.kind, kind) << out;
            EXPECT_EQ(symbol.value, value) << out;
            if (piece >= 0) {
                // The copy starts where the piece does.
                EXPECT_EQ(out - (size_t)symbol.where - 1, at[piece]) << out;
            }
            out += kind == 'L' ? 1 : value;
        }
        Bytes back(src.size());
        ASSERT_TRUE(CmpDecompress(back.data(), (uint32_t)back.size(), packed.data(), (uint32_t)packed.size(), nullptr, 0));
        EXPECT_EQ(back, src);
    }
}

TEST(CmpCompress, BlockIsCutAt65536Symbols) {
    // Bytes of 7 random bits: compressible but with few copies, so only the
    // symbol count ends a block.
    std::mt19937 rng(11);
    Bytes src(200000);
    for (auto& x : src)
        x = (uint8_t)(rng() & 0x7F);
    Bytes packed = Compress(src);
    ASSERT_LT(packed.size(), src.size());
    Stream s = Walk(packed, src.size());
    ASSERT_GE(s.blocks.size(), 3u);
    for (size_t b = 0; b + 1 < s.blocks.size(); ++b) {
        EXPECT_EQ(s.declared[b], 65536u);
        EXPECT_EQ(s.blocks[b].size(), 65536u);
    }
    Bytes out(src.size());
    ASSERT_TRUE(CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), (uint32_t)packed.size(), nullptr, 0));
    EXPECT_EQ(out, src);
}

TEST(CmpCompress, FrequentCopiesCutBlocksEarly) {
    // Text is mostly copies: blocks end at a multiple of 4096 below 65 536.
    std::mt19937 rng(3);
    Bytes src;
    const char* words[] = {"ember", "hollow", "gate", "north", "keep", "warden", "ash", "river"};
    while (src.size() < 400000) {
        const char* w = words[rng() % 8];
        src.insert(src.end(), w, w + strlen(w));
        src.push_back(rng() % 3 ? ' ' : '\n');
    }
    Bytes packed = Compress(src);
    Stream s = Walk(packed, src.size());
    ASSERT_GE(s.blocks.size(), 2u);
    EXPECT_LT(s.blocks[0].size(), 65536u);
    EXPECT_EQ(s.blocks[0].size() % 4096, 0u);
}

TEST(CmpCompress, MethodFollowsTheSizesOfOldData) {
    std::mt19937 rng(9);
    // Compressible alone and against the old data.
    Bytes base(5000);
    for (size_t i = 0; i < base.size(); ++i)
        base[i] = i < 2000 ? (uint8_t)rng() : base[i - 2000];
    struct Case {
        size_t oldSize;
        unsigned method;
    } cases[] = {{5000, 1}, {2500, 1}, {2499, 0}, {10000, 1}, {10001, 0}};
    for (const Case& c : cases) {
        Bytes old(c.oldSize);
        for (size_t i = 0; i < old.size(); ++i)
            old[i] = base[i % base.size()];
        Bytes packed = Compress(base, &old);
        ASSERT_LT(packed.size(), base.size()) << c.oldSize;
        EXPECT_EQ(Walk(packed, base.size()).method, c.method) << c.oldSize;
        Bytes out(base.size());
        ASSERT_TRUE(CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), (uint32_t)packed.size(),
            old.data(), (uint32_t)old.size()));
        EXPECT_EQ(out, base);
    }
}

TEST(CmpCompress, PrefersTheWindowAtEqualLengths) {
    // The same 40 bytes in the old data and earlier in the new data.
    std::mt19937 rng(4);
    Bytes piece(40);
    for (auto& x : piece)
        x = (uint8_t)rng();
    Bytes src, old = piece;
    for (int i = 0; i < 60; ++i)
        src.push_back((uint8_t)rng());
    src.insert(src.end(), piece.begin(), piece.end());
    src.insert(src.end(), piece.begin(), piece.end());
    old.resize(src.size(), 0x55);
    Bytes packed = Compress(src, &old);
    Stream s = Walk(packed, src.size());
    ASSERT_EQ(s.method, 1u);
    std::vector<Symbol> copies;
    for (auto& sym : s.blocks[0]) {
        if (sym.kind != 'L')
            copies.push_back(sym);
    }
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].kind, 'O');  // only the old data holds the first
    EXPECT_EQ(copies[0].value, 40u);
    EXPECT_EQ(copies[1].kind, 'W');  // both hold the second: the window wins
    EXPECT_EQ(copies[1].value, 40u);
}

TEST(CmpDeathTest, CallerErrorsAreFatal) {
    Bytes a(100, 1), b(100);
    uint32_t n = 0;
    EXPECT_DEATH(CmpCompress(b.data(), &n, a.data(), 100, nullptr, 0, 1), "flags");
    EXPECT_DEATH(CmpCompress(a.data() + 10, &n, a.data(), 50, nullptr, 0, 0), "Overlaps");
    EXPECT_DEATH(CmpDecompress(b.data(), 100, a.data(), 50, nullptr, 10), "oldSourceData");
    EXPECT_DEATH(CmpDecompress(a.data(), 100, a.data() + 50, 50, nullptr, 0), "Overlaps");
}

}  // namespace
