// Requests, connections, the results posted as events, the cleanup at the
// end of a connection and the reconnect record.
#include <zlib.h>

#include <cstring>

#include "account/cli/acctcli.h"
#include "base/rtl/product.h"
#include "base/rtl/time.h"
#include "cinematic/cinecli.h"
#include "const/constgame.h"
#include "engine/map/map.h"
#include "guild/guildint.h"
#include "mission/tests/mstest.h"

namespace {

using MissionGameTest = MissionTest;

// Its 24 bytes are the length that the tests copy and compare. The last byte is not zero, so a
// copy that stops short shows up.
const Bytes SERVER = {2, 0, 0x1f, 0x90, 127, 0, 0, 1, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0x55};

// Low byte first whatever the machine's own order: 44 becomes 2C 00 00 00.
Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    return out;
}

// The record as the reconnect file holds it, built here from its table.
Bytes ReconnectRecord(uint32_t build, uint32_t map, uint32_t kindFlag, uint32_t minutes, const Bytes& charId) {
    // The parts follow without padding: the leading byte at 0, four values from 1, the server from
    // 17, two values from 41, the character id from 49, the minutes from 65 and the check from 69,
    // 73 bytes in all. charId must hold exactly 16 bytes, or everything after it shifts.
    Bytes r = {1};
    for (uint32_t v : {build, 77u, map, kindFlag})
        for (int i = 0; i < 4; ++i)
            r.push_back((uint8_t)(v >> (8 * i)));
    r.insert(r.end(), SERVER.begin(), SERVER.end());
    for (uint32_t v : {5u, 6u})
        for (int i = 0; i < 4; ++i)
            r.push_back((uint8_t)(v >> (8 * i)));
    r.insert(r.end(), charId.begin(), charId.end());
    for (int i = 0; i < 4; ++i)
        r.push_back((uint8_t)(minutes >> (8 * i)));
    // Computed before its own bytes are appended, so it covers the 69 bytes in front of it.
    const uint32_t crc = (uint32_t)crc32(0, r.data(), (uInt)r.size());
    for (int i = 0; i < 4; ++i)
        r.push_back((uint8_t)(crc >> (8 * i)));
    return r;
}

uint32_t NowMinutes() {
    uint32_t now = 0;
    MissionTest::In([&] { now = TimeGetMinutes(); });
    return now;
}

TEST_F(MissionGameTest, RequestConnectMapReady) {
    const uint32_t map = MapOfRegion(2);  // a party's own game: kind flag 1
    In([] {
        MissionCliSetCharName(u"Wren");
        MissionCliRequestMap(1, 5, -3, 9, 10);
        EXPECT_EQ(MissionCliIsGameRequestPending(), 1u);
    });
    // The request is checked as it was handed on: game type 1, map 5, and the values 9 and 10.
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_EQ(s_requests[0].gameType, 1u);
    EXPECT_EQ(s_requests[0].map, 5u);
    EXPECT_EQ(s_requests[0].value, 9u);
    EXPECT_EQ(s_requests[0].secondValue, 10u);
    // Set after the request and before its result, so the 33 found in the connection shows that
    // the value is read when the connection starts.
    In([] { GuildCliGetContext()->transferValue = 33; });
    // A result of 0 leads straight to a connection, without another call from the user interface.
    PostEvent(29, TravelResult(0, 1, map, 4, SERVER));
    ASSERT_EQ(s_connects.size(), 1u);
    EXPECT_EQ(s_connects[0].map, map);
    EXPECT_EQ(s_connects[0].server, SERVER);
    EXPECT_EQ(s_connects[0].guildValue, 33u);
    EXPECT_EQ(s_connects[0].value, 4u);
    In([&] {
        EXPECT_EQ(Ctx()->connect.kindFlag, 1u);
        EXPECT_EQ(MissionCliIsGameRequestPending(), 1u);  // the connection is pending
        uint8_t server[24];
        MissionCliGetGameServer(server);
        EXPECT_EQ(Bytes(server, server + 24), SERVER);
    });
    m_ui->Copy(MISSION_UI_CONNECT, 12);
    ASSERT_EQ(m_ui->Count(MISSION_UI_CONNECT), 1u);
    // A value other than 0, so that the 0 checked after the connect result must come from that
    // event.
    In([] { GuildCliGetContext()->ownGuild = 6; });
    PostEvent(30, ConnectResult(0));
    // The guild client starts the connection without an own guild.
    In([] { EXPECT_EQ(GuildCliGetOwnGuild(), 0u); });
    In([] { EXPECT_EQ(MissionCliIsGameRequestPending(), 0u); });
    // The connect result alone sends nothing; message 143 goes out when the map's message 408 has
    // arrived.
    EXPECT_TRUE(s_sent.empty());
    Deliver(Rec(408).U32(5).U32(map).U32(1).U32(1).U32(0).U32(0));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{143});
    // A second success without a close is logged, not fatal, and leaves
    // the guild client alone.
    In([] { GuildCliGetContext()->ownGuild = 7; });
    PostEvent(30, ConnectResult(0));
    EXPECT_EQ(LoggedContaining("Game connected a second time"), 1);
    // Had the second success started the guild client again, the 7 would have become 0, as the 6
    // did above.
    In([] { EXPECT_EQ(GuildCliGetOwnGuild(), 7u); });
}

TEST_F(MissionGameTest, ResultTwentyAndOtherResults) {
    const uint32_t values[4] = {1, 2, 3, 4};
    In([&] { MissionCliRequestGameType(6, values); });
    ASSERT_EQ(s_requests.size(), 1u);
    // The four values travel as 16 bytes in the order of the array.
    EXPECT_EQ(s_requests[0].extra, U32s({1, 2, 3, 4}));
    // Result 20 to a request by game type is not shown but answered with a new request.
    PostEvent(29, TravelResult(20, 0, 0, 0, SERVER));
    ASSERT_EQ(s_requests.size(), 2u);  // again, as kind 3 with game type 1
    EXPECT_EQ(s_requests[1].gameType, 1u);
    EXPECT_EQ(s_requests[1].map, 0u);
    In([] { EXPECT_EQ(Ctx()->request.kind, 3u); });
    // Kind 3 with map 0: the result reaches the user interface.
    PostEvent(29, TravelResult(20, 0, 0, 8, SERVER));
    // The repeated request is not repeated again, so a server that keeps answering 20 cannot cause
    // an endless loop.
    EXPECT_EQ(s_requests.size(), 2u);
    m_ui->Copy(MISSION_UI_GAME_RESULT, 32);
    ASSERT_EQ(m_ui->Count(MISSION_UI_GAME_RESULT), 1u);
    PostEvent(29, TravelResult(1, 0, 0, 0, SERVER));  // cancelled: nothing
    PostEvent(29, TravelResult(44, 0, 0, 8, SERVER));
    // Two messages are the second result 20 and this 44; the result 1 between them would have made
    // three.
    ASSERT_EQ(m_ui->Count(MISSION_UI_GAME_RESULT), 2u);
    const Bytes out = m_ui->Of(MISSION_UI_GAME_RESULT)[1].data;
    // The message holds the result, the 24 server bytes and the value, 4 + 24 + 4 = 32 bytes.
    Bytes expected = U32s({44});
    expected.insert(expected.end(), SERVER.begin(), SERVER.end());
    const Bytes tail = U32s({8});
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, expected);
    // A map the client cannot hold is dropped.
    PostEvent(29, TravelResult(0, 1, MISSIONS, 0, SERVER));
    // Although the result was 0, no connection was started, and the request still ends, so the
    // client is free for the next one.
    EXPECT_TRUE(s_connects.empty());
    In([] { EXPECT_EQ(MissionCliIsGameRequestPending(), 0u); });
    // Retry repeats the stored request.
    In([] { MissionCliRetryRequest(); });
    // Two requests were made above, so the third is the retry.
    EXPECT_EQ(s_requests.size(), 3u);
}

TEST_F(MissionGameTest, DeferredConnectionStartsAfterTheFirstResult) {
    const uint32_t first = MapOfRegion(5);
    const uint32_t second = MapOfRegion(7);
    // The same bytes reversed, so that the two servers can be told apart in the recorded
    // connections.
    const Bytes server420(SERVER.rbegin(), SERVER.rend());
    In([&] { MissionCliConnect(1, first, 0, SERVER.data(), 2, 3, 1); });
    // Arrives while the first connection has no result yet, so it is kept: still one connection,
    // with the deferred flag set.
    Deliver(Rec(420).Raw(server420).U32(9).U32(0xFD).U32(second).U32(1).U32(4));
    ASSERT_EQ(s_connects.size(), 1u);
    In([] { EXPECT_TRUE(Ctx()->flags & MISSION_FLAG_DEFERRED); });
    PostEvent(30, ConnectResult(5));  // failed, and still the deferred one starts
    ASSERT_EQ(s_connects.size(), 2u);
    EXPECT_EQ(s_connects[1].map, second);
    EXPECT_EQ(s_connects[1].server, server420);
    EXPECT_EQ(s_connects[1].gameValue, 9u);
    In([] {
        // The deferred flag is cleared when its connection starts, or the next result would start
        // it again. The done flag is clear too, because the second connection is still waiting for
        // its result.
        EXPECT_FALSE(Ctx()->flags & MISSION_FLAG_DEFERRED);
        EXPECT_FALSE(Ctx()->flags & MISSION_FLAG_CONNECT_DONE);
        EXPECT_EQ(Ctx()->connect.kindFlag, 1u);
    });
    Deliver(Rec(420).Raw(server420).U32(9).U32(0xFD).U32(MISSIONS).U32(1).U32(4));  // dropped
    EXPECT_EQ(s_connects.size(), 2u);
    // A dropped map must not leave the flag behind, since a later result would then act on it.
    In([] { EXPECT_FALSE(Ctx()->flags & MISSION_FLAG_DEFERRED); });
}

TEST_F(MissionGameTest, SameOutpostIsAnnounced) {
    const uint32_t map = MapOfRegion(5);
    // Puts the client in an outpost on the map that both connections below will name.
    Deliver(Rec(408).U32(5).U32(map).U32(MISSION_MAP_OUTPOST).U32(1).U32(0).U32(0));
    m_ui->Copy(MISSION_UI_CONNECT, 12);
    In([] { ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr)); });
    In([&] { MissionCliConnect(1, map, 1, SERVER.data(), 0, 0, 1); });
    In([&] { MissionCliConnect(1, map, 0, SERVER.data(), 0, 0, 0); });
    ASSERT_EQ(m_ui->Count(MISSION_UI_CONNECT), 2u);
    // The words are the map and two flags. Both connections name the same map and differ in the
    // third and the last argument, which gives 1, 1 and 0, 0.
    EXPECT_EQ(m_ui->Of(MISSION_UI_CONNECT)[0].data, U32s({map, 1, 1}));
    EXPECT_EQ(m_ui->Of(MISSION_UI_CONNECT)[1].data, U32s({map, 0, 0}));
    // Matches the MapLoad above, so the loaded map does not stay for the next test.
    In([] { MapUnload(); });
}

TEST_F(MissionGameTest, CancelsOncePerKind) {
    In([] {
        // A request and a connection are open together here, which gives the cancel two kinds to
        // end.
        MissionCliRequestLeave(nullptr);
        MissionCliConnect(1, 2, 0, SERVER.data(), 0, 0, 1);
        MissionCliCancelRequests();
        MissionCliCancelRequests();
        MissionCliLeaveGameServer();
    });
    EXPECT_EQ(s_homeRequests, 1u);
    // Two cancel calls leave one 15 and one 16: after the first call nothing is open any more.
    EXPECT_EQ(s_cancels, (std::vector<uint32_t>{15, 16}));
    EXPECT_EQ(s_disconnects, 1u);
}

TEST_F(MissionGameTest, CleanupResetsTheModulesInOrder) {
    const uint32_t map = MapOfRegion(5);
    In([] {
        const uint8_t id[16] = {9};
        MissionCliSetCharId(id);
    });
    EnterMap(map, MISSION_MAP_GAME, 12);
    Deliver(Rec(379).U32(1).U32(1).U32(1).U32(1));
    // A feature of 5 with 1 used leaves 4 free. The count of 0 after the close then shows that the
    // account client was really reset.
    In([] { AccountCliSetFeature(3, 5, 1); });
    In([] { EXPECT_EQ(AcctCliGetFreeCount(3), 4u); });
    // A cut-scene playing when the connection ends is handed back at once.
    In([] {
        CineCliOnBeginEmpty(0);
        EXPECT_EQ(CineCliIsRunning(), 1u);
    });
    PostEvent(31, U32s({1}));
    In([] {
        EXPECT_EQ(AcctCliGetFreeCount(3), 0u);
        EXPECT_EQ(CineCliIsRunning(), 0u);
    });
    // The order is part of the check: a module moved in the cleanup makes this list differ from
    // the log.
    const std::vector<std::string> order = {
        "Account client: game closed", "Cinematic client: reset",
        "Comm client: reset",                  "Party client: reset",
        "Character client: reset",             "Item client: reset",
        "Guild client: game closed",   "Trade client: reset",
    };
    std::vector<std::string> seen;
    // Goes through the log line by line, so `seen` takes the order of the log. A missing module, a
    // swapped pair or a second reset makes the lists unequal.
    for (const std::string& line : Logged()) {
        for (const std::string& want : order) {
            if (line.find(want) != std::string::npos)
                seen.push_back(want);
        }
    }
    EXPECT_EQ(seen, order);
    In([&] {
        // The map values return to their counts, which stand for no map, while the player id, the
        // character id and the access masks outlive the game.
        EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
        EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
        EXPECT_EQ(MissionCliIsConnected(), 0u);
        EXPECT_EQ(MissionCliGetPlayerId(), 12u);
        EXPECT_EQ(MissionCliGetCharId()[0], 9);
        EXPECT_EQ(MissionCliGetAccessMaskA(), 1u);
    });
    ASSERT_EQ(m_ui->Count(MISSION_UI_GAME_CLOSED), 1u);
    // The user interface hears the reason itself, as the request's result.
    EXPECT_EQ(m_ui->Of(MISSION_UI_GAME_CLOSED)[0].first, 1u);
    // Closed without a connection: no cleanup.
    PostEvent(31, U32s({1}));
    // Still the one line from the first close; a second cleanup would have logged another.
    EXPECT_EQ(LoggedContaining("Trade client: reset"), 1);
}

TEST_F(MissionGameTest, ReconnectRecordKeptAfterAReasonSevenClose) {
    const uint32_t map = MapOfRegion(2);
    In([] {
        const uint8_t id[16] = {4, 5, 6};
        MissionCliSetCharId(id);
    });
    // The result starts the connection whose server is looked for in the record below.
    PostEvent(29, TravelResult(0, 1, map, 4, SERVER));
    EnterMap(map, MISSION_MAP_OUTPOST);
    Deliver(Rec(397));
    Bytes record;
    ASSERT_TRUE(GetFile(MISSION_RECONNECT_FILE, &record));
    // 73 bytes is the length that ReconnectRecord builds from its own table.
    ASSERT_EQ(record.size(), 73u);
    EXPECT_EQ(record[0], 1);
    uint32_t crc;
    // Copied because offset 69 is not aligned for a 32-bit read.
    memcpy(&crc, record.data() + 69, 4);
    EXPECT_EQ(crc, (uint32_t)crc32(0, record.data(), 69));
    uint32_t build;
    memcpy(&build, record.data() + 1, 4);
    EXPECT_EQ(build, ProductGetBuild());
    // Bytes 17 to 40 hold the server, and byte 49 is the first of the character id.
    EXPECT_EQ(Bytes(record.begin() + 17, record.begin() + 41), SERVER);
    EXPECT_EQ(record[49], 4);

    // Refreshed every minute while the game goes on.
    PutFile(MISSION_RECONNECT_FILE, {0});
    // The file was overwritten with a single byte, so finding 73 bytes after a minute proves that
    // it was written again.
    Step(60000);
    ASSERT_TRUE(GetFile(MISSION_RECONNECT_FILE, &record));
    EXPECT_EQ(record.size(), 73u);

    // Reason 7 keeps the file; the next test closes with reason 3 and expects it gone.
    PostEvent(31, U32s({7}));
    EXPECT_TRUE(HasFile(MISSION_RECONNECT_FILE));
    In([] {
        const uint8_t id[16] = {4, 5, 6};
        // Differs from the stored id in the third byte alone, so a comparison that stopped early
        // would accept it.
        const uint8_t other[16] = {4, 5};
        EXPECT_EQ(MissionCliReconnectRecordMatches(id), 1u);
        EXPECT_EQ(MissionCliReconnectRecordMatches(other), 0u);
        EXPECT_EQ(MissionCliReconnect(), 1u);
    });
    // The first connection came from the travel result, the second from the record.
    ASSERT_EQ(s_connects.size(), 2u);
    EXPECT_EQ(s_connects[1].map, map);
    EXPECT_EQ(LoggedContaining("Guild client: reset"), 1);
}

TEST_F(MissionGameTest, ReconnectRecordDeletedOnOtherCloses) {
    const uint32_t map = MapOfRegion(2);
    PostEvent(29, TravelResult(0, 1, map, 4, SERVER));
    EnterMap(map, MISSION_MAP_OUTPOST);
    Deliver(Rec(397));
    ASSERT_TRUE(HasFile(MISSION_RECONNECT_FILE));
    PostEvent(31, U32s({3}));
    EXPECT_FALSE(HasFile(MISSION_RECONNECT_FILE));
    // With the file gone there is nothing to reconnect to, and 0 reports that no connection was
    // started.
    In([] { EXPECT_EQ(MissionCliReconnect(), 0u); });

    // A map whose kind flag is 0 leaves no record.
    SetUpContextAgain();
    PostEvent(29, TravelResult(0, 1, MapOfRegion(5), 4, SERVER));
    EnterMap(MapOfRegion(5), MISSION_MAP_OUTPOST);
    // A file left from before: the client must delete it, not merely write none of its own, or the
    // record of another game would stay.
    PutFile(MISSION_RECONNECT_FILE, {1, 2});
    Deliver(Rec(397));
    EXPECT_FALSE(HasFile(MISSION_RECONNECT_FILE));
}

// Records the client must not use: the window, the build, the check, the
// size.
TEST_F(MissionGameTest, ReconnectRecordUsedOnlyWithinItsWindow) {
    const Bytes id = {8, 8, 8};
    Bytes charId = id;
    // Filled with zeros to the 16 bytes that the record's layout needs.
    charId.resize(16);
    const uint32_t now = NowMinutes();
    const uint32_t map = MapOfRegion(2);
    struct Case {
        Bytes record;
        uint32_t used;
    };
    Bytes damaged = ReconnectRecord(ProductGetBuild(), map, 1, now, charId);
    // Byte 30 lies within the server, and the check is not computed anew, so the check alone can
    // reveal the change.
    damaged[30] ^= 1;
    Bytes longer = ReconnectRecord(ProductGetBuild(), map, 1, now, charId);
    // The first 73 bytes are still a good record, so it must be the size that rules this one out.
    longer.push_back(0);
    // Ten minutes is the last age accepted and eleven is too old. A record from one minute ahead
    // is refused as well, which an unsigned age would do by itself: it wraps to a huge number.
    const Case cases[] = {
        {ReconnectRecord(ProductGetBuild(), map, 1, now, charId), 1},
        {ReconnectRecord(ProductGetBuild(), map, 1, now - 10, charId), 1},
        {ReconnectRecord(ProductGetBuild(), map, 1, now - 11, charId), 0},
        {ReconnectRecord(ProductGetBuild(), map, 1, now + 1, charId), 0},
        {ReconnectRecord(ProductGetBuild() + 1, map, 1, now, charId), 0},
        {ReconnectRecord(ProductGetBuild(), MISSIONS, 1, now, charId), 0},
        {damaged, 0},
        {longer, 0},
        {Bytes(), 0},
    };
    for (const Case& c : cases) {
        PutFile(MISSION_RECONNECT_FILE, c.record);
        // Emptied so that the number of connections can be compared directly with `used`, 0 or 1.
        s_connects.clear();
        // Neither 0 nor 1, so the result must come from the call.
        uint32_t used = 9;
        uint8_t server[24];
        In([&] {
            used = MissionCliReconnect();
            MissionCliGetReconnectServer(server);
        });
        EXPECT_EQ(used, c.used) << c.record.size();
        EXPECT_EQ(s_connects.size(), c.used);
        // A record that is not used must not give away its server either: the caller gets 24 zero
        // bytes.
        EXPECT_EQ(Bytes(server, server + 24), c.used ? SERVER : Bytes(24, 0));
    }
}

TEST_F(MissionGameTest, ReconnectParserMatchesTheWriter) {
    MissionConnect connect;
    connect.gameValue = 1;
    connect.map = 2;
    connect.kindFlag = 1;
    memcpy(connect.server, SERVER.data(), 24);
    connect.value = 5;
    connect.secondValue = 6;
    uint8_t id[16] = {1};
    uint8_t record[RECONNECT_RECORD_BYTES];
    // Written at minute 1000 and parsed at 1005, which is inside the ten minutes that the test
    // above allows.
    MissionCliFormatReconnect(connect, id, 1000, record);
    // Checks the writer against zlib directly, so that writer and parser cannot agree on a wrong
    // check between themselves.
    uint32_t crc;
    memcpy(&crc, record + 69, 4);
    EXPECT_EQ(crc, (uint32_t)crc32(0, record, 69));
    MissionConnect back;
    uint8_t backId[16];
    ASSERT_TRUE(MissionCliParseReconnect(record, sizeof(record), 1005, &back, backId));
    EXPECT_EQ(back.map, 2u);
    EXPECT_EQ(back.secondValue, 6u);
    EXPECT_EQ(backId[0], 1);
}

TEST_F(MissionGameTest, RequestWithAGameTypeBeyondTheTableIsFatal) {
    // 17 equals GAME_TYPES, the first value past the valid 0 to 16. The death test runs the call
    // in a child process and looks for the condition's text in its error output.
    EXPECT_DEATH(In([] { MissionCliRequestMap(17, 3, -3, 0, 0); }), "gameType < GAME_TYPES");
}

}  // namespace
