// Damaged and hostile streams: truncated, spliced, bit-flipped and
// zero-filled fixtures, and frames whose side information points outside
// what a frame holds. They decode without touching memory they should not
// (the sanitizers watch), end after a number of calls bounded by their size,
// and what cannot be decoded gives silence.
#include <gtest/gtest.h>

#include <random>

#include "engine/sound/mp3/tests/mp3test.h"

namespace {

using namespace mp3test;

// Each call that gives PCM consumes a header and side information at least.
constexpr size_t MIN_FRAME_BYTES = 4 + 9;

class Mp3Damage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Mp3Startup(); }

    // Decodes to the end; false when it took more calls than the size allows.
    static bool DecodeBounded(const Bytes& data, std::vector<int16_t>* pcm = nullptr) {
        Mp3Decoder* mp = new Mp3Decoder;
        bool bounded = true;
        if (Mp3Open(mp, data.data(), (uint32_t)data.size(), nullptr)) {
            std::vector<uint8_t> out(4608);
            size_t calls = 0;
            for (;;) {
                uint8_t* dst = out.data();
                uint32_t room = (uint32_t)out.size();
                const int32_t result = Mp3Decode(mp, &dst, &room);
                if (result == 0)
                    break;
                EXPECT_EQ(result, 1);
                if (pcm)
                    pcm->insert(pcm->end(), (int16_t*)out.data(), (int16_t*)dst);
                if (++calls > data.size() / MIN_FRAME_BYTES + 2) {
                    bounded = false;
                    break;
                }
            }
        }
        delete mp;
        return bounded;
    }

    static std::vector<const Fixture*> Sample() {
        std::vector<const Fixture*> list;
        for (const char* prefix : {"mpeg1-joint-44100", "mpeg1-short-32000", "mpeg2-vbr-22050", "mpeg25-stereo-8000",
                 "mpeg2-crc-16000", "writer-is-ms-mpeg1-short", "writer-blocks-mpeg2-ms", "writer-tables-mpeg1"}) {
            for (const Fixture& f : Fixtures()) {
                if (f.m_name.rfind(prefix, 0) == 0) {
                    list.push_back(&f);
                    break;
                }
            }
        }
        EXPECT_EQ(list.size(), 8u);
        return list;
    }
};

TEST_F(Mp3Damage, TruncatedStreams) {
    for (const Fixture* f : Sample()) {
        const size_t size = f->m_data.size();
        for (size_t i = 1; i <= 24; ++i) {
            // Exact-size copies, so that a read past the end is seen.
            const Bytes cut(f->m_data.begin(), f->m_data.begin() + (ptrdiff_t)(size * i / 25 + i));
            EXPECT_TRUE(DecodeBounded(cut)) << f->m_name << " cut at " << cut.size();
        }
    }
}

TEST_F(Mp3Damage, SplicedStreams) {
    const std::vector<const Fixture*> list = Sample();
    std::mt19937 rng(7);
    for (size_t a = 0; a < list.size(); ++a) {
        for (size_t b = 0; b < list.size(); ++b) {
            if (a == b)
                continue;
            const Bytes& x = list[a]->m_data;
            const Bytes& y = list[b]->m_data;
            Bytes spliced(x.begin(), x.begin() + (ptrdiff_t)(rng() % x.size()));
            spliced.insert(spliced.end(), y.begin() + (ptrdiff_t)(rng() % y.size()), y.end());
            EXPECT_TRUE(DecodeBounded(spliced)) << list[a]->m_name << " + " << list[b]->m_name;
        }
    }
}

TEST_F(Mp3Damage, BitFlippedStreams) {
    std::mt19937 rng(11);
    for (const Fixture* f : Sample()) {
        for (int round = 0; round < 6; ++round) {
            Bytes flipped = f->m_data;
            const size_t flips = flipped.size() / (round < 3 ? 200 : 20) + 1;
            for (size_t i = 0; i < flips; ++i)
                flipped[rng() % flipped.size()] ^= (uint8_t)(1u << (rng() % 8));
            EXPECT_TRUE(DecodeBounded(flipped)) << f->m_name << " round " << round;
        }
    }
}

TEST_F(Mp3Damage, ZeroFilledStreams) {
    std::mt19937 rng(13);
    for (const Fixture* f : Sample()) {
        for (int round = 0; round < 4; ++round) {
            Bytes zeroed = f->m_data;
            for (int hole = 0; hole < 6; ++hole) {
                const size_t at = rng() % zeroed.size();
                const size_t n = std::min<size_t>(zeroed.size() - at, 1 + rng() % 400);
                std::fill(zeroed.begin() + (ptrdiff_t)at, zeroed.begin() + (ptrdiff_t)(at + n), 0);
            }
            EXPECT_TRUE(DecodeBounded(zeroed)) << f->m_name << " round " << round;
        }
        Bytes all(f->m_data.size(), 0);
        EXPECT_TRUE(DecodeBounded(all));
    }
}

// MPEG-1 mono frames at 32 kbps and 48000 samples per second written field
// by field, with one granule's side information chosen by the test.
struct RawGranule {
    uint32_t part23 = 0, bigValues = 0, globalGain = 150, compress = 0;
    uint32_t windowSwitching = 0, blockType = 0, mixed = 0;
    uint32_t tables[3] = {0, 0, 0}, subblockGain[3] = {0, 0, 0};
    uint32_t region0 = 0, region1 = 0;
};

class BitWriter {
public:
    void Put(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) {
            if (m_bit % 8 == 0)
                m_bytes.push_back(0);
            m_bytes.back() |= (uint8_t)(((value >> i) & 1) << (7 - m_bit % 8));
            ++m_bit;
        }
    }
    Bytes m_bytes;
    size_t m_bit = 0;
};

// 32 kbps at 48000: 96-byte frames, 75 bytes of main data.
Bytes RawFrame(const RawGranule& g0, const RawGranule& g1, const Bytes& main) {
    BitWriter w;
    w.Put(0xFFFB, 16);  // MPEG-1 layer III, no CRC
    w.Put(1, 4);        // 32 kbps
    w.Put(1, 2);        // 48000
    w.Put(0, 2);
    w.Put(3, 2);  // mono
    w.Put(0, 6);
    w.Put(0, 9);  // main_data_begin
    w.Put(0, 5);
    w.Put(0, 4);  // scfsi
    for (const RawGranule* g : {&g0, &g1}) {
        w.Put(g->part23, 12);
        w.Put(g->bigValues, 9);
        w.Put(g->globalGain, 8);
        w.Put(g->compress, 4);
        w.Put(g->windowSwitching, 1);
        if (g->windowSwitching) {
            w.Put(g->blockType, 2);
            w.Put(g->mixed, 1);
            w.Put(g->tables[0], 5);
            w.Put(g->tables[1], 5);
            for (uint32_t s : g->subblockGain)
                w.Put(s, 3);
        } else {
            for (uint32_t t : g->tables)
                w.Put(t, 5);
            w.Put(g->region0, 4);
            w.Put(g->region1, 3);
        }
        w.Put(0, 3);
    }
    Bytes frame = w.m_bytes;
    EXPECT_EQ(frame.size(), 4u + 17u);
    Bytes body = main;
    body.resize(75, 0);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b)
        x = (uint8_t)rng();
    return b;
}

TEST_F(Mp3Damage, SideInformationBeyondTheFrameIsHeldIn) {
    const Bytes main = RandomBytes(75, 5);
    RawGranule g;
    g.part23 = 300;
    g.tables[0] = g.tables[1] = g.tables[2] = 1;
    g.globalGain = 120;
    auto decode = [&](const RawGranule& a, const Bytes& tail) {
        Bytes stream = RawFrame(a, a, main);
        stream.insert(stream.end(), tail.begin(), tail.end());
        std::vector<int16_t> pcm;
        EXPECT_TRUE(DecodeBounded(stream, &pcm));
        return pcm;
    };
    // More than 288 pairs read as 288.
    RawGranule capped = g, over = g;
    capped.bigValues = 288;
    over.bigValues = 511;
    const std::vector<int16_t> reference = decode(capped, {});
    EXPECT_EQ(reference.size(), 1152u);
    EXPECT_EQ(decode(over, {}), reference);
    // Region boundaries beyond the band table end at its end.
    RawGranule regions = g, lastRegion = g;
    regions.bigValues = lastRegion.bigValues = 200;
    regions.region0 = lastRegion.region0 = 15;
    regions.region1 = 7;
    lastRegion.region1 = 5;
    EXPECT_EQ(decode(regions, {}), decode(lastRegion, {}));
    // Tables without codes read no bits and give zeros, as table 0 does.
    for (uint32_t empty : {4u, 14u}) {
        RawGranule none = g, zero = g;
        none.bigValues = zero.bigValues = 100;
        none.tables[0] = empty;
        zero.tables[0] = 0;
        EXPECT_EQ(decode(none, {}), decode(zero, {})) << empty;
    }
    // A granule that runs past the main data held reads zeros there, not
    // the bytes that follow in the file.
    RawGranule longer = g;
    longer.bigValues = 288;
    longer.part23 = 4095;
    EXPECT_EQ(decode(longer, RandomBytes(600, 9)), decode(longer, Bytes(600, 0)));
}

TEST_F(Mp3Damage, UndecodableSideInformationGivesSilence) {
    // Window switching with the normal block type names no window.
    RawGranule bad;
    bad.windowSwitching = 1;
    bad.blockType = 0;
    bad.part23 = 400;
    bad.bigValues = 100;
    bad.tables[0] = bad.tables[1] = 15;
    bad.globalGain = 200;
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        const Bytes frame = RawFrame(bad, bad, RandomBytes(75, 20 + i));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    std::vector<int16_t> pcm;
    EXPECT_TRUE(DecodeBounded(stream, &pcm));
    ASSERT_EQ(pcm.size(), 3u * 1152);
    for (int16_t s : pcm)
        ASSERT_EQ(s, 0);
}

TEST_F(Mp3Damage, FreeFormatFramesCarryNoMainData) {
    // Bit-rate index 0: each frame is a header and side information only.
    Bytes stream;
    for (int i = 0; i < 40; ++i) {
        const uint8_t frame[21] = {0xFF, 0xFB, 0x04, 0xC0};
        stream.insert(stream.end(), frame, frame + sizeof(frame));
    }
    std::vector<int16_t> pcm;
    EXPECT_TRUE(DecodeBounded(stream, &pcm));
    EXPECT_EQ(pcm.size(), 40u * 1152);
}

}  // namespace
