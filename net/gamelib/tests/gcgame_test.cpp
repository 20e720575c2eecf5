// The game connection against the scripted server: the 64-byte header and
// handshake completing the connect request, the game messages 10 to 14,
// leaving, and connects that fail.
#include "net/gamelib/tests/gcgameview.h"
#include "net/gamelib/tests/gctest.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/rtl/byteio.h"
#include "engine/agent/agentint.h"
#include "engine/gr/fake/grperffake.h"
#include "net/gamelib/gctransint.h"
#include "ui/fake/uirootfake.h"

namespace {

// The game connect header: version, build, product, then the request's own
// values (zero here but for a marker).
Bytes GameHeader() {
    Bytes header(GC_GAME_HEADER_BYTES);
    ByteStoreU32(header.data(), 0x000C0500);
    ByteStoreU32(header.data() + 4, 37125);
    ByteStoreU32(header.data() + 8, 1);
    ByteStoreU32(header.data() + 12, 0xA1);
    return header;
}

NetAddress GameAddress() {
    // The port is replaced by the default port.
    NetAddress address;
    EXPECT_TRUE(ExeAddrParse(&address, u"127.0.0.1:9", 1));
    return address;
}

std::u16string Text(const Bytes& data, size_t offset, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = (char16_t)(data[offset + 2 * i] | data[offset + 2 * i + 1] << 8);
        if (!c)
            break;
        text.push_back(c);
    }
    return text;
}

using GcGame = GcTest;

TEST_F(GcGame, ConnectCompletesItsHandshakeAndFollowsTheGameMessages) {
    GrPerfFakeSet(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND, 40);
    StartPeer("gc", {"--parallel", "--connections=2", "fps=25", "rtt=100,200,6000,50", "notice=1",
                     "result=78,5", "error=33", "leave=1"});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) > 0; }));
    // The game view's frames flush the queue from here on.
    InContext([] {
        UiRootFakeSetFlushMs(0xFFFFFF);
        GcTestViewInstall();
    });
    InContext([&] {
        GcTransSetNextSerial(77);
        const NetAddress address = GameAddress();
        GcGameConnectRequest(1, 2, &address, 3, 4, 5);
        EXPECT_TRUE(GcGameIsConnecting());
    });
    // The server's error (message 11) comes last and may arrive in a later
    // read than the rest.
    ASSERT_TRUE(PumpUntil([] {
        return UiCount(GC_UI_MSG_PING) == 4 && UiCount(GC_UI_MSG_NOTICE) == 1 &&
               UiCount(GC_UI_MSG_GAME_CONNECT) == 1 && GcGameGetError() != 0;
    })) << UiCount(GC_UI_MSG_PING) << " samples, " << UiCount(GC_UI_MSG_NOTICE) << " notices, "
        << UiCount(GC_UI_MSG_GAME_CONNECT) << " results, error " << GcGameGetError();
    EXPECT_GT(GcTestViewFrames(), 0u);
    // The handshake completed the request with its record; message 10
    // named another serial and changed nothing.
    const Bytes result = UiData(GC_UI_MSG_GAME_CONNECT);
    ASSERT_EQ(result.size(), 48u);
    EXPECT_EQ(LoadU32(result, 0), 0u);
    EXPECT_EQ(LoadU32(result, 4), 1u);
    EXPECT_EQ(LoadU32(result, 8), 2u);
    EXPECT_EQ(LoadU32(result, 36), 3u);
    EXPECT_EQ(LoadU32(result, 44), 5u);
    InContext([] { EXPECT_EQ(GcTransCount(), 0u); });
    InContext([] {
        ASSERT_NE(GcGetGameConnection(), nullptr);
        EXPECT_EQ(AgentContextGet()->track.conn, GcGetGameConnection());
        // 6000 ms is no sample; the average runs over the samples held.
        uint32_t latest = 0, average = 0;
        GcGetPing(&latest, &average);
        EXPECT_EQ(latest, 50u);
        EXPECT_EQ(average, (50u + 200u + 100u) / 3);
        EXPECT_EQ(GcGameGetError(), 33u);
    });
    // The peer checked message 9 (1000 / 40 frames); the counter was read.
    EXPECT_GE(GrPerfFakeReads(), 1u);
    const Bytes notice = UiData(GC_UI_MSG_NOTICE);
    ASSERT_EQ(notice.size(), GC_NOTICE_BYTES);
    EXPECT_EQ(LoadU32(notice, 0), 3u);
    EXPECT_EQ(LoadU32(notice, 4), 4u);
    EXPECT_EQ(Text(notice, 8, GC_NOTICE_TEXT_UNITS), u"first");
    EXPECT_EQ(Text(notice, 8 + 2 * GC_NOTICE_TEXT_UNITS, GC_NOTICE_TEXT_UNITS), u"second");

    // Leaving twice: one leave message, one close timer beside the
    // keep-alive's.
    InContext([] {
        EXPECT_EQ(ContextTimerCount(), 1u);
        GcGameDisconnect();
        GcGameDisconnect();
        EXPECT_EQ(ContextTimerCount(), 2u);
    });
    Step(4000);
    ASSERT_TRUE(PumpUntil([] { return !GcGetGameConnection() && !GcGameIsConnecting(); }));
    InContext([] { EXPECT_EQ(AgentContextGet()->track.conn, nullptr); });
    // The connection went after its handshake: the user interface hears of
    // it with the first error, the server's.
    EXPECT_EQ(UiCount(GC_UI_MSG_GAME_LOST), 1u);
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_GAME_LOST)), 33u);
    InContext([] { GcTestViewRemove(); });
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcGame, RefusedConnectsPostOneFailureAfterTheirAttempts) {
    StartPeer("gc", {"--no-listen"});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(LoadU32(Spied().back().data), (uint32_t)GC_PROTOCOL_AUTH);
    EXPECT_EQ(LoggedCount("2:Retrying auth server connection"), 1);
    EXPECT_EQ(AuthStatus(), GC_ERROR_AUTH_UNREACHABLE);
    // The failure forgets the remembered address.
    Bytes record;
    ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, &record));
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 24), Bytes(24, 0));

    const Bytes header = GameHeader();
    InContext([&] {
        const NetAddress address = GameAddress();
        GcGameConnect(5, &address, (uint32_t)header.size(), header.data());
    });
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECT_FAILED) == 2; }));
    EXPECT_EQ(LoadU32(Spied().back().data), (uint32_t)GC_PROTOCOL_GAME);
    EXPECT_EQ(LoggedCount("2:Retrying game server connection"), 2);
    InContext([] {
        EXPECT_EQ(GcGameGetError(), GC_ERROR_GAME_CONNECT);
        EXPECT_FALSE(GcGameIsConnecting());
    });
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_CONNECT_FAILED), 2u);
    EXPECT_EQ(LoggedCount("2:Retrying auth server connection"), 1);
    Shutdown();
}

// A back end whose connects fail at once, as on a machine with no route:
// the error comes back with no socket, and the one code-0 notice follows on
// another thread. That notice alone drives the retry and the one failure.
std::atomic<int> g_noRouteConnects;
std::atomic<bool> g_holdNotices{false};
std::vector<std::thread> g_noticeThreads;
uint32_t NoRouteConnect(uint32_t* socketId, const NetAddress*, SocketNotifyProc proc, uint32_t param,
                        const void* data, unsigned bytes, uint32_t, uint32_t, uint32_t, unsigned, unsigned) {
    *socketId = 0;
    ++g_noRouteConnects;
    const uint32_t first = data && bytes ? *(const uint8_t*)data : 0;
    g_noticeThreads.emplace_back([proc, param, first] {
        SocketConnectInfo info{};
        info.param = param;
        info.firstByte = first;
        uint32_t user = 0;
        while (g_holdNotices.load())
            std::this_thread::yield();
        proc(nullptr, SOCKET_NOTIFY_CONNECT_FAILED, &info, &user);
    });
    return 10051;
}

TEST_F(GcGame, ConnectsFailingAtOnceRetryOnceAndFailOnce) {
    IoApi api = *IoApiGet();
    const auto realConnect = api.connect;
    api.connect = NoRouteConnect;
    IoApiSet(api);
    StartPeer("gc", {"--no-listen"});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(LoadU32(Spied().back().data), (uint32_t)GC_PROTOCOL_AUTH);
    EXPECT_EQ(AuthStatus(), GC_ERROR_AUTH_UNREACHABLE);
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_CONNECT_FAILED), 1u);
    EXPECT_EQ(LoggedCount("2:Retrying auth server connection"), 1);
    EXPECT_EQ(g_noRouteConnects.load(), 2);  // the first attempt and its one retry
    // Left before the notice of a game connect that failed at once: it
    // fails without a retry.
    g_holdNotices = true;
    const Bytes header = GameHeader();
    InContext([&] {
        const NetAddress address = GameAddress();
        GcGameConnect(6, &address, (uint32_t)header.size(), header.data());
        GcGameDisconnect();
    });
    g_holdNotices = false;
    ASSERT_TRUE(PumpUntil([] { return !GcGameIsConnecting(); }));
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(g_noRouteConnects.load(), 3);
    EXPECT_EQ(LoggedCount("2:Retrying game server connection"), 0);
    for (std::thread& t : g_noticeThreads)
        t.join();
    api = *IoApiGet();
    api.connect = realConnect;
    IoApiSet(api);
    Shutdown();
}

// A back end that cannot report at all (its thread could not start, or it
// was shut down) answers so and sends no notice: the connect fails there
// and then, retried as any, and a game connect left after it ends.
std::atomic<int> g_silentConnects;
uint32_t SilentConnect(uint32_t* socketId, const NetAddress*, SocketNotifyProc, uint32_t, const void*, unsigned,
                       uint32_t, uint32_t, uint32_t, unsigned, unsigned) {
    *socketId = 0;
    ++g_silentConnects;
    return WSANOTINITIALISED;
}

TEST_F(GcGame, ConnectsNothingWillReportFailAtOnce) {
    IoApi api = *IoApiGet();
    const auto realConnect = api.connect;
    api.connect = SilentConnect;
    IoApiSet(api);
    StartPeer("gc", {"--no-listen"});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(AuthStatus(), GC_ERROR_AUTH_UNREACHABLE);
    EXPECT_EQ(LoggedCount("2:Retrying auth server connection"), 1);
    EXPECT_EQ(g_silentConnects.load(), 2);
    const Bytes header = GameHeader();
    InContext([&] {
        const NetAddress address = GameAddress();
        GcGameConnect(6, &address, (uint32_t)header.size(), header.data());
        GcGameDisconnect();
    });
    EXPECT_TRUE(PumpUntil([] { return !GcGameIsConnecting(); }));
    api = *IoApiGet();
    api.connect = realConnect;
    IoApiSet(api);
    Shutdown();
}

TEST_F(GcGame, LeavingWithoutAConnectionClosesAtOnce) {
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECTED) == 1; }));
    const Bytes header = GameHeader();
    // A connect in flight is cancelled: it fails without a retry.
    InContext([&] {
        const NetAddress address = GameAddress();
        GcGameConnect(6, &address, (uint32_t)header.size(), header.data());
        GcGameDisconnect();
        EXPECT_EQ(GcGameGetError(), GC_ERROR_LEFT);
    });
    ASSERT_TRUE(PumpUntil([] { return !GcGameIsConnecting(); }));
    EXPECT_EQ(LoggedCount("2:Retrying game server connection"), 0);
    InContext([] { EXPECT_EQ(GcGameGetError(), GC_ERROR_LEFT); });
    Shutdown();
}

TEST_F(GcGame, ServerPerfValuesAreKeptAndNoQueueIsFlushedBeforeStartUp) {
    InContext([] {
        GcSetSendDelay(16);
        GcSetServerPerf(2.5f, 7);
        float value = 0;
        uint32_t count = 0;
        GcGetServerPerf(&value, &count);
        EXPECT_EQ(value, 2.5f);
        EXPECT_EQ(count, 7u);
    });
}

}  // namespace
