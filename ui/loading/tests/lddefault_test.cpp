// The program's loading-screen services over the real mission client.
#include <gtest/gtest.h>

#include <string>

#include "base/os/exe/exeaddr.h"
#include "base/rtl/prop.h"
#include "mission/cli/mscliint.h"
#include "ui/loading/default/ldframedefault.h"

namespace {

class LdDefaultTest : public ::testing::Test {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        MissionContextRegister();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The mission client's game server as the socket layout stores it.
    static void SetServer(const char16_t* text) {
        NetAddress address = {};
        ASSERT_TRUE(ExeAddrParse(&address, text, 6112));
        uint8_t* server = MissionCliGetContext()->connect.server;
        server[0] = (uint8_t)address.family;
        server[1] = (uint8_t)(address.family >> 8);
        server[2] = (uint8_t)address.port;
        server[3] = (uint8_t)(address.port >> 8);
        for (uint32_t i = 0; i < 4; ++i)
            server[4 + i] = (uint8_t)(address.ip >> (8 * i));
    }
};

// "ServerIp" shows the game server the mission client connects to: its
// dotted address without the port, nothing before a server is named, and a
// short buffer gets a terminated prefix.
TEST_F(LdDefaultTest, ServerAddressIsTheMissionClientsGameServer) {
    const LdServices& s = LdServicesDefault();
    ASSERT_TRUE(s.serverAddress);
    char16_t text[32] = u"unchanged";
    EXPECT_FALSE(s.serverAddress(text, 32));
    SetServer(u"127.0.0.3:6112");
    ASSERT_TRUE(s.serverAddress(text, 32));
    EXPECT_EQ(std::u16string(text), u"127.0.0.3");
    SetServer(u"192.168.10.200:9000");
    ASSERT_TRUE(s.serverAddress(text, 32));
    EXPECT_EQ(std::u16string(text), u"192.168.10.200");
    char16_t shorter[6];
    for (char16_t& c : shorter)
        c = u'x';
    s.serverAddress(shorter, 6);
    EXPECT_LT(std::char_traits<char16_t>::length(shorter), 6u);
    EXPECT_FALSE(s.serverAddress(nullptr, 32));
    EXPECT_FALSE(s.serverAddress(text, 0));
}

}  // namespace
