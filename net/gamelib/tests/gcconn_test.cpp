// Connection records and server addresses: lookups per generation, the
// explicit server, the choice of address, record ids and the remembered
// address on the test clock.
#include "net/gamelib/tests/gctest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/os/exe/exeperf.h"
#include "base/os/exe/exeaddr.h"
#include "base/rtl/time.h"

namespace {

// Widens one byte to one unit, so it holds for ASCII text only; a UTF-8 character of two bytes
// would come out as two units.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

NetAddress Address(const std::string& text) {
    NetAddress address;
    EXPECT_TRUE(ExeAddrParse(&address, Wide(text).c_str(), 1)) << text;
    return address;
}

// Read as a running count: tests take a value first and check against it, which keeps earlier
// lookups out of the result.
uint32_t LookupsStarted() {
    return ExeLookupPerfCounter(IOPERF_LOOKUPS_STARTED);
}

bool Same(const NetAddress& a, const NetAddress& b) {
    return !memcmp(&a, &b, sizeof(a));
}

using GcConnTest = GcTest;

TEST(GcConnAddress, ExplicitServerTakesDottedAddressesOnly) {
    struct Case {
        const char16_t* text;
        bool valid;
    };
    // Ports 0 and 65536 sit just outside the 1 to 65535 a server can use; leading blanks are
    // accepted, and so is an address of three parts.
    const Case cases[] = {
        {u"127.0.0.1", true},       {u"  10.0.0.7:7000", true}, {u"auth.example.com", false},
        {u"0.0.0.0", false},        {u"1.2.3.4:0", false},      {u"1.2.3.4:65536", false},
        {u"1.2.3", true},           {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GcSetAuthServer(c.text), c.valid) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    GcSetAuthServer(u"");
}

TEST_F(GcConnTest, OneLookupRunsAtATimeAndAnEmptyAnswerAllowsTheNext) {
    StartPeer("gc-silent");
    // The auth name first resolves to nothing.
    ExeLookupOverride(AuthHostName().c_str(), 0);
    const uint32_t before = LookupsStarted();
    // Held, the connection lock keeps the lookup's answer back.
    CritSectEnter(GcConnGetLock());
    Startup(m_peer.Port(), false);
    const NetAddress none{};
    InContext([&] {
        // Neither start has an address yet, so both return false; the second has to wait on the
        // lookup already under way rather than start its own, and -1 stands for a result still
        // open.
        EXPECT_FALSE(GcConnAuthStart(0, &none));
        EXPECT_FALSE(GcConnAuthStart(1, &none));
        EXPECT_EQ(GcConnGetAuthError(), -1);
        EXPECT_EQ(GcAuthGetStatus(nullptr), -1);
    });
    EXPECT_EQ(LookupsStarted() - before, 1u);
    // Has to be released before the pump, or the answer it holds back would never be posted and
    // the wait would fail.
    CritSectLeave(GcConnGetLock());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_LOOKUP_DONE) == 1; }));
    EXPECT_EQ(AuthStatus(), GC_ERROR_NO_AUTH_ADDRESS);
    // Now the name resolves; the next start looks it up again.
    ExeLookupClearOverrides();
    NetAddress loopback;
    ASSERT_TRUE(ExeAddrParse(&loopback, u"127.0.0.1", 1));
    ExeLookupOverride(AuthHostName().c_str(), loopback.ip);
    InContext([&] {
        EXPECT_FALSE(GcConnAuthStart(0, &none));
        EXPECT_EQ(GcConnGetAuthError(), -1);
    });
    EXPECT_EQ(LookupsStarted() - before, 2u);
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECTED) == 1; }));
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_LOOKUP_DONE), 2u);
    EXPECT_EQ(AuthStatus(), -1);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcConnTest, ExplicitServerSurvivesAGenerationChange) {
    StartPeer("gc", {"--parallel", "--connections=2"});
    const uint32_t before = LookupsStarted();
    InContext([&] { EXPECT_TRUE(GcSetAuthServer(Wide("127.0.0.1:" + std::to_string(m_peer.Port())).c_str())); });
    // Port 1 is not the peer's, so the awaited UI message can come only through the explicit
    // address set before.
    Startup(1, false);
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) == 1; }));
    // A new generation closes the session; with no lookup due, the explicit
    // address is connected again.
    InContext([] {
        GcAuthRestart(4);
        EXPECT_NE(GcAuthGetStatus(nullptr), 0);
    });
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) == 2; }));
    // A dotted address needs no lookup, so the count stays where it was even across the restart.
    EXPECT_EQ(LookupsStarted(), before);
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_CONNECTED), 2u);
    InContext([] { EXPECT_EQ(GcAuthGetStatus(nullptr), 0); });
    EXPECT_EQ(Finish(), 0);
}

TEST(GcConnChoice, RequestedAddressWhenListedElseARandomOne) {
    std::vector<NetAddress> list;
    for (int i = 1; i <= 9; ++i)
        list.push_back(Address("10.0.0." + std::to_string(i) + ":6112"));
    struct Case {
        const char* what;
        std::string requested;
        int expected;  // -1: the generator's pick
    };
    const Case cases[] = {
        {"listed", "10.0.0.6:6112", 5},
        {"first", "10.0.0.1:6112", 0},
        {"same host, other port", "10.0.0.6:6113", -1},
        {"not listed", "10.0.0.10:6112", -1},
    };
    for (const Case& c : cases) {
        RandGen rand, oracle;
        RandInit(&rand, 77);
        RandInit(&oracle, 77);
        const NetAddress requested = Address(c.requested);
        const uint32_t expected = c.expected >= 0 ? (uint32_t)c.expected : RandNext(&oracle) % 9;
        EXPECT_EQ(GcConnChooseAddress(list.data(), 9, &requested, &rand), expected) << c.what;
    }
    // None requested: the picks spread over the list.
    RandGen rand;
    RandInit(&rand, 5);
    const NetAddress none{};
    // 900 picks over 9 entries average 100 each, so a floor of 50 leaves wide room; the fixed seed
    // makes the counts the same on each run.
    std::vector<int> picked(9);
    for (int i = 0; i < 900; ++i)
        ++picked[GcConnChooseAddress(list.data(), 9, &none, &rand)];
    for (int n : picked)
        EXPECT_GT(n, 50);
}

TEST_F(GcConnTest, RememberedAddressNotListedIsIgnored) {
    StartPeer("gc");
    InContext([&] {
        // Same port as the peer and a fresh time, so the host alone keeps the record from being
        // used.
        const NetAddress elsewhere = Address("127.0.0.9:" + std::to_string(m_peer.Port()));
        Bytes record(GC_AUTH_ADDRESS_RECORD_BYTES);
        GcAuthAddressFormat(&elsewhere, TimeGetUnix(), record.data());
        TestArchivePut(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, record);
    });
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) == 1; }));
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_CONNECT_FAILED), 0u);
    // The address connected to replaced the remembered one.
    Bytes record;
    ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, &record));
    EXPECT_EQ(record[4], 127);
    EXPECT_EQ(record[7], 1);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcConnTest, RecordIdsSkipLiveOnesAcrossTheWrap) {
    StartPeer("gc-silent", {"--parallel", "--connections=3"});
    GcConnSetNextId(0);
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECTED) == 1; }));
    // The id is stepped before it is used: the first game connection gets 0xFFFFFFFF, the next
    // step wraps to 0, which is passed over, then 1 is passed over as live, and the second gets 2.
    GcConnSetNextId(0xFFFFFFFE);
    const NetAddress address = Address("127.0.0.1:9");
    // Read as a little-endian word this is 0x000C0500, the first value of the game connect header.
    const uint8_t header[4] = {0, 5, 0x0C, 0};
    InContext([&] {
        GcConnGameStart(GC_PROTOCOL_GAME, &address, header, sizeof(header));
        GcConnGameStart(GC_PROTOCOL_GAME, &address, header, sizeof(header));
    });
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECTED) == 3; }));
    std::vector<uint32_t> ids;
    for (const SpiedPost& post : Spied()) {
        if (post.code == GC_CONN_MSG_CONNECTED) {
            GcConnectRecord record;
            ASSERT_EQ(post.data.size(), sizeof(record));
            memcpy(&record, post.data.data(), sizeof(record));
            ids.push_back(record.connId);
        }
    }
    // The two game connects may finish in either order, so the ids are sorted before the
    // comparison.
    std::sort(ids.begin(), ids.end());
    // 0 is never an id and 1 is the auth connection's.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 0xFFFFFFFF}));
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcConnTest, RememberedAddressExpiresAfterTwelveHoursOnTheTestClock) {
    const NetAddress stored = Address("127.0.0.5:6000");
    InContext([&] {
        Bytes record(GC_AUTH_ADDRESS_RECORD_BYTES);
        GcAuthAddressFormat(&stored, TimeGetUnix(), record.data());
        TestArchivePut(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, record);
        // Without the reset the kept copy would answer the load and the stored record would go
        // unread.
        GcAuthAddressReset();
        EXPECT_TRUE(Same(*GcAuthAddressLoad(), stored));
    });
    // 43199 s is one second short of twelve hours (43200 s), so the record still counts; the
    // further 1000 ms below bring its age to exactly 43200 s, where it has already expired.
    Advance(43199 * 1000);
    InContext([&] {
        GcAuthAddressReset();
        EXPECT_TRUE(Same(*GcAuthAddressLoad(), stored));
    });
    Advance(1000);
    InContext([&] {
        GcAuthAddressReset();
        EXPECT_TRUE(Same(*GcAuthAddressLoad(), NetAddress{}));
        // A record of another size leaves the kept copy as it is.
        TestArchivePut(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, Bytes(27, 1));
        GcAuthAddressReset();
        EXPECT_TRUE(Same(*GcAuthAddressLoad(), NetAddress{}));
    });
}

TEST_F(GcConnTest, SavedAddressIsKeptAndWrittenOnlyWhenItChanges) {
    const NetAddress first = Address("127.0.0.6:6000");
    const NetAddress other = Address("127.0.0.7:6000");
    InContext([&] {
        GcAuthAddressReset();
        GcAuthAddressSave(&first);
        // Once saved, the kept copy answers without reading the record.
        TestArchivePut(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, Bytes(28, 0));
        EXPECT_TRUE(Same(*GcAuthAddressLoad(), first));
        EXPECT_TRUE(Same(*GcGetLastAuthAddress(), first));
        GcAuthAddressSave(&first);  // unchanged: not written
    });
    Bytes record;
    ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, &record));
    // The zeros put there by hand are still in place; a second write of the same address would
    // have replaced them.
    EXPECT_EQ(record, Bytes(28, 0));
    InContext([&] { GcAuthAddressSave(&other); });
    ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, &record));
    EXPECT_EQ(record[7], 7);
}

}  // namespace
