// Every fixture decodes to what libmpg123 makes of the same bytes: the same
// count of samples, the same format, a PSNR of at least 90 dB against 16-bit
// full scale. The worst sample difference of each group is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

}  // namespace
