// Every fixture decodes to what libmpg123 makes of the same bytes: the same
// count of samples, the same format, a PSNR of at least 90 dB against 16-bit
// full scale. The worst sample difference of each group is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#include "engine/sound/mp3/tests/mp3test.h"

namespace {

using namespace mp3test;

class Mp3Oracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Mp3Startup(); }

    // Checks every fixture whose group starts with the prefix.
    static void CheckGroups(const char* prefix) {
        ASSERT_FALSE(Fixtures().empty()) << "the fixtures could not be made (lame, python3-numpy)";
        std::map<std::string, int> worst;
        std::map<std::string, double> lowest;
        int checked = 0;
        for (const Fixture& f : Fixtures()) {
            if (f.m_group.rfind(prefix, 0) != 0)
                continue;
            ++checked;
            const Pcm ours = DecodeOurs(f.m_data);
            const Pcm peer = DecodeMpg123(f.m_data);
            ASSERT_TRUE(peer.m_ok) << f.m_name;
            ASSERT_TRUE(ours.m_ok) << f.m_name;
            EXPECT_EQ(ours.m_channels, peer.m_channels) << f.m_name;
            EXPECT_EQ(ours.m_rate, peer.m_rate) << f.m_name;
            EXPECT_EQ(ours.m_samples.size(), peer.m_samples.size()) << f.m_name;
            EXPECT_GT(ours.m_samples.size(), 0u) << f.m_name;
            const Comparison c = Compare(ours.m_samples, peer.m_samples);
            EXPECT_GE(c.m_psnr, 90.0) << f.m_name << " worst difference " << c.m_worst;
            worst[f.m_group] = std::max(worst[f.m_group], c.m_worst);
            if (!lowest.count(f.m_group) || c.m_psnr < lowest[f.m_group])
                lowest[f.m_group] = c.m_psnr;
        }
        EXPECT_GT(checked, 0);
        for (const auto& [group, w] : worst)
            std::printf("[ group    ] %-22s worst sample difference %d, lowest PSNR %.1f dB\n", group.c_str(), w,
                lowest[group]);
    }
};

TEST_F(Mp3Oracle, Mpeg1LameFixtures) { CheckGroups("mpeg1-"); }
TEST_F(Mp3Oracle, Mpeg2LameFixtures) { CheckGroups("mpeg2-"); }
TEST_F(Mp3Oracle, Mpeg25LameFixtures) { CheckGroups("mpeg25-"); }
TEST_F(Mp3Oracle, WriterFixtures) { CheckGroups("writer-"); }

// Where the tag frame sits: the 4 bytes after the side information counted
// from the header (as the encoder writes it, protected or not).
size_t TagAt(const Bytes& data) {
    for (size_t at = 0; at + 4 <= data.size() && at < 64; ++at)
        if (!std::memcmp(&data[at], "Xing", 4) || !std::memcmp(&data[at], "Info", 4))
            return at;
    return 0;
}

// The encoder's tag frame ("Xing" or "Info") first in the stream holds no
// sound: it gives no samples (a looping sound would start each turn with a
// frame of silence), with CBR, VBR, CRC, MPEG-2 and MPEG-2.5 files; the rest
// matches libmpg123 sample for sample.
TEST_F(Mp3Oracle, TheEncodersTagFrameGivesNoSamples) {
    ASSERT_FALSE(Fixtures().empty());
    int checked = 0;
    for (const Fixture& f : Fixtures()) {
        if (f.m_group.rfind("tagged-", 0) != 0)
            continue;
        ++checked;
        ASSERT_NE(TagAt(f.m_data), 0u) << f.m_name << ": the encoder wrote no tag frame";
        const Pcm ours = DecodeOurs(f.m_data);
        const Pcm peer = DecodeMpg123(f.m_data);
        ASSERT_TRUE(ours.m_ok && peer.m_ok) << f.m_name;
        EXPECT_EQ(ours.m_samples.size(), peer.m_samples.size()) << f.m_name;
        EXPECT_GE(Compare(ours.m_samples, peer.m_samples).m_psnr, 90.0) << f.m_name;

        // Played again from the start (a looping sound), it starts the same.
        Mp3Decoder* mp = new Mp3Decoder;
        WAVEFORMATEX format{};
        std::vector<uint8_t> first, again;
        for (std::vector<uint8_t>* pcm : {&first, &again}) {
            ASSERT_TRUE(Mp3Open(mp, f.m_data.data(), (uint32_t)f.m_data.size(), &format)) << f.m_name;
            pcm->resize(Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2));
            uint8_t* dst = pcm->data();
            uint32_t room = (uint32_t)pcm->size();
            EXPECT_EQ(Mp3Decode(mp, &dst, &room), 1) << f.m_name;
        }
        delete mp;
        EXPECT_EQ(first, again) << f.m_name;
        std::vector<int16_t> start(first.size() / 2);
        std::memcpy(start.data(), first.data(), first.size());
        ASSERT_GE(peer.m_samples.size(), start.size()) << f.m_name;
        const std::vector<int16_t> peerStart(peer.m_samples.begin(), peer.m_samples.begin() + start.size());
        EXPECT_LE(Compare(start, peerStart).m_worst, 1) << f.m_name;
    }
    EXPECT_EQ(checked, 5);
}

// Only a tag frame is passed over: with its tag spoiled it is an ordinary
// (silent) frame and plays, as libmpg123 plays it; a stream cut inside its
// tag frame opens and gives nothing.
TEST_F(Mp3Oracle, OnlyATagFrameIsPassedOver) {
    for (const Fixture& f : Fixtures()) {
        if (f.m_group.rfind("tagged-", 0) != 0)
            continue;
        const size_t at = TagAt(f.m_data);
        ASSERT_NE(at, 0u) << f.m_name;

        Bytes spoiled = f.m_data;
        spoiled[at + 3] ^= 0x20;
        const Pcm ours = DecodeOurs(spoiled);
        const Pcm peer = DecodeMpg123(spoiled);
        EXPECT_EQ(ours.m_samples.size(), peer.m_samples.size()) << f.m_name;
        EXPECT_GT(ours.m_samples.size(), DecodeOurs(f.m_data).m_samples.size()) << f.m_name;

        const Bytes cut(f.m_data.begin(), f.m_data.begin() + at + 8);
        Mp3Decoder* mp = new Mp3Decoder;
        EXPECT_TRUE(Mp3Open(mp, cut.data(), (uint32_t)cut.size(), nullptr)) << f.m_name;
        std::vector<uint8_t> pcm(4608);
        uint8_t* dst = pcm.data();
        uint32_t room = (uint32_t)pcm.size();
        EXPECT_EQ(Mp3Decode(mp, &dst, &room), 0) << f.m_name;
        delete mp;
    }
}

// A first frame with "Info" or "Xing" where a tag would stand but with coded
// bits in it is sound, not a tag: it plays, as libmpg123 plays it, and no
// frame goes missing. Made from files without a tag frame, the word written
// over the first bytes of the first frame's main data.
TEST_F(Mp3Oracle, ATagWordOverCodedBitsPlays) {
    const char* const groups[] = {"mpeg1-mono", "mpeg1-joint", "mpeg2-stereo", "mpeg25-mono"};
    for (const char* group : groups) {
        for (const char* word : {"Info", "Xing"}) {
            const Fixture* f = nullptr;
            for (const Fixture& each : Fixtures())
                if (each.m_group == group && !f)
                    f = &each;
            ASSERT_TRUE(f) << group;
            Mp3Decoder* mp = new Mp3Decoder;
            ASSERT_TRUE(Mp3Open(mp, f->m_data.data(), (uint32_t)f->m_data.size(), nullptr)) << f->m_name;
            const uint32_t at = mp->m_pos;
            const bool unprotected = mp->m_headerSize == 4 && at == 4 + mp->m_sideBytes;
            uint32_t coded = 0;
            for (uint32_t gr = 0; gr < mp->m_granules; ++gr)
                for (uint32_t ch = 0; ch < mp->m_channels; ++ch)
                    coded += mp->m_granule[gr][ch].m_part23Length;
            delete mp;
            ASSERT_TRUE(unprotected && coded) << f->m_name << ": not a first frame with sound in it at 0";

            Bytes marked = f->m_data;
            std::memcpy(&marked[at], word, 4);
            const Pcm ours = DecodeOurs(marked);
            const Pcm peer = DecodeMpg123(marked);
            ASSERT_TRUE(ours.m_ok && peer.m_ok) << f->m_name;
            EXPECT_EQ(ours.m_samples.size(), DecodeOurs(f->m_data).m_samples.size()) << f->m_name << " " << word;
            EXPECT_EQ(ours.m_samples.size(), peer.m_samples.size()) << f->m_name << " " << word;
        }
    }
}

// MPEG-2 intensity stereo marks a band as not intensity-coded with the
// largest position its scale-factor length holds, MPEG-1 with 7 and above
// (libmpg123 takes 7 at every length and reads MPEG-1 positions above 7 as
// ratios, so it cannot judge these). The right channel carries no values: it
// stays silent where the position is such a marker, else it sounds.
TEST_F(Mp3Oracle, Mpeg2IntensityPositionsThatMarkBandsWithoutIntensity) {
    ASSERT_FALSE(Fixtures().empty());
    const struct {
        const char* m_name;
        bool m_rightSilent;
    } cases[] = {
        {"positions-mpeg2-slen2-3", true},
        {"positions-mpeg2-slen4-15", true},
        {"positions-mpeg2-slen0-0", true},
        {"positions-mpeg2-slen3-7", true},
        {"positions-mpeg2-slen2-2", false},
        {"positions-mpeg2-slen4-7", false},
        {"positions-mpeg2-slen1-0", false},
        // MPEG-1 has positions 0 to 6 only; 7 and above mark no intensity.
        {"positions-mpeg1-9", true},
        {"positions-mpeg1-15", true},
        {"positions-mpeg1-3", false},
    };
    for (const auto& c : cases) {
        const Fixture* f = FindFixture(c.m_name);
        ASSERT_NE(f, nullptr) << c.m_name;
        const Pcm ours = DecodeOurs(f->m_data);
        ASSERT_TRUE(ours.m_ok) << c.m_name;
        ASSERT_EQ(ours.m_channels, 2u) << c.m_name;
        // Six MPEG-2 frames of 576 samples, or three MPEG-1 ones of 1152.
        ASSERT_EQ(ours.m_samples.size(), 6u * 576 * 2) << c.m_name;
        int left = 0, right = 0;
        for (size_t i = 0; i + 1 < ours.m_samples.size(); i += 2) {
            left = std::max(left, std::abs((int)ours.m_samples[i]));
            right = std::max(right, std::abs((int)ours.m_samples[i + 1]));
        }
        EXPECT_GT(left, 100) << c.m_name;
        if (c.m_rightSilent)
            EXPECT_EQ(right, 0) << c.m_name;
        else
            EXPECT_GT(right, left / 4) << c.m_name;
    }
}

}  // namespace
