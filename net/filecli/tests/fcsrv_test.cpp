// The file-server protocol against scripted servers on fake sockets, where
// the test clock sets every latency and round trip exactly.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/filecli/fcsrvint.h"
#include "net/filecli/tests/fctest.h"

namespace {

const uint8_t s_dataCentreOf[FCSRV_HOSTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

uint32_t Ip(const std::string& text) {
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    return address.s_addr;
}

uint32_t DataCentreOf(const FakeSocket* socket) {
    return s_dataCentreOf[(ntohl(socket->address.ip) & 0xFF) - 2];
}

class ServerTest : public FakeServerTest {
protected:
    // Starts the client and waits for the first connect of each data centre.
    void StartConnecting(uint32_t mode = 0) {
        Start(mode);
        // Attempt blocks until that connect has been made, so the loop below finds three sockets.
        // Which data centre connects first is not assumed; the address of each socket decides its
        // key.
        for (size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(FakeNet::Attempt(i));
        for (size_t i = 0; i < 3; ++i) {
            FakeSocket* socket = FakeNet::Attempt(i);
            m_byDc[DataCentreOf(socket)] = socket;
        }
        ASSERT_EQ(m_byDc.size(), 3u);
    }
    // The server of a connection answers with this latency.
    void Answer(FakeSocket* socket, uint32_t latency) {
        if (!socket->connected)
            FakeNet::Accept(socket);
        FcSrvServer* server = FcSrvFindServer(socket->address.ip);
        ASSERT_TRUE(server);
        // The latency is made by moving the attempt's time back, not the clock forward, so each
        // server gets its own figure whatever the others were given. It has to be set before the
        // delivery, because the server info is handled by the time Deliver returns.
        FcSrvSetLastAttempt(server, TestNow() - latency);
        FakeNet::Deliver(socket, ServerInfoPacket(FCSRV_FIRST_SEQUENCE, 0x9001, 0x3001));
    }
    // Gives -1 while no server is current, which is what the case tables write for that.
    int CurrentDc() {
        FcSrvServer* current = FcSrvGetCurrent();
        return current ? (int)current->dataCentre : -1;
    }
    // Takes the socket's unread packets of every type, not just the chunk changes, so a call also
    // throws away whatever else was sent up to then. The size is the second 32-bit word of the
    // payload.
    std::vector<uint32_t> ChunkChanges(FakeSocket* socket) {
        std::vector<uint32_t> chunks;
        for (const ClientPacket& packet : FakeNet::NewPackets(socket)) {
            if (packet.type == FCSRV_MSG_SET_CHUNK)
                chunks.push_back(LoadU32(packet.payload, 4));
        }
        return chunks;
    }
    // The sockets belong to FakeNet and are destroyed by its Reset. After Restart these pointers
    // are stale until StartConnecting has filled them in again.
    std::map<uint32_t, FakeSocket*> m_byDc;
};

// Plays answers one at a time and checks who is current after each. In the table, 150 and 190 ms
// are taken at once while 250 and 400 ms wait. Once a server of 120 ms is current, one of 80 ms is
// 40 better and changes nothing, but one of 70 ms is exactly 50 better and takes over.
TEST_F(ServerTest, TheLowestLatencyWinsWaitingForTheOthersOnlyWhenItIsSlow) {
    struct Answered {
        uint32_t dataCentre;
        uint32_t latency;
        int current;  // the data centre current afterwards, -1 none
    };
    struct Case {
        const char* name;
        std::vector<Answered> answers;
    };
    const Case cases[] = {
        {"fast at once", {{0, 150, 0}}},
        {"slow waits for every data centre", {{1, 250, -1}, {0, 260, -1}, {2, 270, 1}}},
        {"a better one must be better by 50", {{0, 120, 0}, {1, 80, 0}, {2, 70, 2}}},
        {"the earlier data centre wins a tie", {{1, 100, 1}, {0, 100, 1}}},
        {"a later fast one joins the slow ones", {{2, 400, -1}, {0, 190, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        StartConnecting();
        int before = -1;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            // Read before each answer, so after the loop it holds who was current just before the
            // last one. The check of the closed sockets below then runs only for cases whose last
            // answer made the change.
            before = CurrentDc();
            Answer(m_byDc[c.answers[i].dataCentre], c.answers[i].latency);
            EXPECT_EQ(CurrentDc(), c.answers[i].current) << c.answers[i].dataCentre;
        }
        // The others are closed when one becomes current.
        if (c.answers.back().current >= 0 && c.answers.back().current != before) {
            for (auto& [dc, socket] : m_byDc) {
                // A socket still connecting has not been accepted by the script and is left out of
                // the check. In the second case data centre 1 wins, so the sockets of 0 and 2 must
                // both be shut.
                if ((int)dc != c.answers.back().current && socket->connected) {
                    EXPECT_TRUE(socket->shut) << dc;
                }
            }
        }
    }
}

TEST_F(ServerTest, ASlowCurrentServerGivesWayAtOnceToOneBetterByFifty) {
    StartConnecting();
    // The records of all twelve hosts must exist first, since the loop below looks four of them up
    // and changes them.
    ASSERT_TRUE(PumpUntil([] { return FcSrvServerCount() == FCSRV_HOSTS; }));
    // Data centres 1 and 2 are decided without an answer: two servers of
    // each were tried between 3 and 10 seconds ago.
    for (const char* ip : {"127.0.0.3", "127.0.0.11", "127.0.0.4", "127.0.0.8"})
        FcSrvSetLastAttempt(FcSrvFindServer(Ip(ip)), TestNow() - 4000);
    // 300 ms is slow, yet it is taken without waiting because no data centre is undecided any
    // more. The next answer, at 240 ms, is 60 better and so passes the margin of 50.
    Answer(m_byDc[0], 300);
    ASSERT_EQ(CurrentDc(), 0);
    // The one still connecting answers 60 ms faster: every data centre is
    // decided, so it takes over there and then.
    Answer(m_byDc[1], 240);
    EXPECT_EQ(CurrentDc(), 1);
    EXPECT_TRUE(m_byDc[0]->shut);
}

// Set by the test's thread before the stop and read in the callback, which can run on the fake
// network's thread.
std::atomic<uint32_t> s_closingIp;

// Hears of a lost server only once the stop has freed its record.
void OnServerAfterTheRecordIsFreed(uint32_t programFileId, uint32_t dependencyFileId, uint32_t infoValue) {
    // A program file id of 0 is taken as the report of a lost server and is held back here; any
    // other report goes on to the client's own handler.
    if (programFileId) {
        FileCliOnServer(programFileId, dependencyFileId, infoValue);
        return;
    }
    // Holds the callback until the stop has removed the record, so the code that called it goes on
    // with the record already gone. The wait is bounded at 5,000 rounds of a millisecond, so a
    // record that stays makes the test go on instead of hanging.
    for (int i = 0; i < 5000 && FcSrvFindServer(s_closingIp); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(ServerTest, TheCurrentServerClosingAsTheClientStopsIsLetGoSafely) {
    FakeSocket* socket = StartWithServer();
    ASSERT_TRUE(socket);
    s_closingIp = socket->address.ip;
    static const FcSrvCallbacks callbacks = {OnServerAfterTheRecordIsFreed, FileCliOnFileData, FileCliOnFlushReply};
    // Put in place after the server has become current, so the normal handlers have dealt with the
    // connect, and kept until Stop has returned, so the loss during the stop reaches the waiting
    // callback.
    FcSrvSetCallbacks(&callbacks);
    Stop();
    FcSrvSetCallbacks(nullptr);
    EXPECT_TRUE(socket->closed);
    EXPECT_EQ(FcSrvServerCount(), 0u);
}

TEST_F(ServerTest, ANameResolvingToAKnownAddressAddsNoServer) {
    // File1 and File4 both resolve to 127.0.0.2.
    MapServerNames();
    char16_t name[128];
    FcSrvHostName(3, 0, name, 128);
    // Drops the addresses MapServerNames gave, so that each name has just the one set in the loop
    // below.
    ExeLookupClearOverrides();
    for (uint32_t i = 0; i < FCSRV_HOSTS; ++i) {
        FcSrvHostName(i, 0, name, 128);
        std::string narrow(name, name + std::char_traits<char16_t>::length(name));
        ExeLookupOverride(narrow.c_str(), Ip(i == 3 ? "127.0.0.2" : "127.0.0." + std::to_string(2 + i)));
    }
    // Start is not used here because it calls MapServerNames, which would map the names afresh.
    // m_started is then set by hand so that TearDown stops the client.
    InContext([this] { FileCliStart(Archive(), 0); });
    m_started = true;
    ASSERT_TRUE(PumpUntil([] { return FcSrvServerCount() == 11; }));
    ASSERT_TRUE(PumpUntil([] { return FcSrvGetState() == FILECLI_STATE_CONNECTING; }));
    EXPECT_EQ(FcSrvServerCount(), 11u);
    FcSrvServer* first = FcSrvFindServer(Ip("127.0.0.2"));
    NetAddress again = first->address;
    // Adding a known address returns the record already there, and the data centre passed with it
    // is ignored: 2 is given, but the record keeps 0.
    EXPECT_EQ(FcSrvAddServer(&again, 2), first);
    EXPECT_EQ(first->dataCentre, 0u);
}

TEST_F(ServerTest, ARefusedServerIsTriedAgainOnTheOtherPortNoSoonerThanTenSeconds) {
    // Nothing ever connects: every attempt is refused.
    Start();
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint16_t>>> byIp;  // ip -> {time, port}
    std::map<uint32_t, std::vector<uint32_t>> byDc;
    const uint32_t start = TestNow();
    size_t seen = 0;
    for (uint32_t step = 0; step <= 26; ++step) {
        // The first round waits for the three opening connects. In later rounds the condition
        // already holds, so this is a single pass of the pump. The pump also moves the test clock
        // by a millisecond per waiting pass, hence the checks on minimum gaps and not on exact
        // times.
        PumpUntil([&] { return FakeNet::AttemptCount() >= (step ? seen : 3); }, 2000);
        while (seen < FakeNet::AttemptCount()) {
            FakeSocket* socket = FakeNet::Attempt(seen++);
            byIp[socket->address.ip].push_back({TestNow() - start, socket->Port()});
            byDc[DataCentreOf(socket)].push_back(TestNow() - start);
            FakeNet::Refuse(socket);
        }
        // Refuse only queues the failure, so the client must have heard of it before the clock
        // moves on to the next tick.
        FakeNet::Settle();
        AdvanceClock(1000);
        FcSrvTimerProc(nullptr);
        FakeNet::Settle();
    }
    bool retried = false;
    for (auto& [ip, attempts] : byIp) {
        for (size_t i = 1; i < attempts.size(); ++i) {
            retried = true;
            EXPECT_GE(attempts[i].first - attempts[i - 1].first, 10000u);
            EXPECT_NE(attempts[i].second, attempts[i - 1].second);
            EXPECT_TRUE(attempts[i].second == FCSRV_PORT_DEFAULT || attempts[i].second == FCSRV_PORT_ALTERNATE);
        }
    }
    // Without a second attempt on some address the loop above would check nothing and still pass.
    EXPECT_TRUE(retried);
    for (auto& [dc, times] : byDc) {
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 5000u) << dc;
    }
}

TEST_F(ServerTest, RoundTripsChangeTheChunkWithinItsBounds) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<uint32_t> roundTrips;
        std::vector<uint32_t> announced;
    };
    // The results show the chunk starting at 16384, or at 512 in speed mode. Four fast round trips
    // in a row double it and four slow ones halve it, within 512 and 32768. In the fifth case the
    // 25,000 ms trip breaks a run of three, and only the four fast ones after it bring the change.
    const Case cases[] = {
        {"four fast double", 0, {10000, 10000, 10000, 10000}, {32768}},
        {"no further than 32768", 0, {10, 10, 10, 10, 10, 10, 10, 10}, {32768}},
        {"four slow halve", 0, {20000, 20000, 20000, 20000}, {8192}},
        {"between changes nothing", 0, {15000, 15000, 15000, 15000, 15000}, {}},
        {"a slow one starts the count again", 0, {10, 10, 10, 25000, 10, 10, 10, 10}, {32768}},
        {"slow at speed 1 stays at 512", FILECLI_MODE_SPEED, {1000, 1000, 1000, 1000}, {}},
        {"fast at speed 1 doubles", FILECLI_MODE_SPEED, {500, 500, 500, 500}, {1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        FakeSocket* socket = StartWithServer(0x9001, 0x3001, c.mode);
        ASSERT_TRUE(socket);
        ChunkChanges(socket);  // what the choice of the server announced
        for (uint32_t rtt : c.roundTrips) {
            FcSrvRequestPair pair{20001, 0};
            FcSrvSendRequest(1, &pair);
            // The clock moves between the request and the packet that answers it, so the client
            // measures exactly this round trip.
            AdvanceClock(rtt);
            // Any packet that carries the new sequence ends the round trip.
            FakeNet::Deliver(socket, ServerPacket(FakeNet::LatestSeq(socket), 9, {}));
        }
        EXPECT_EQ(ChunkChanges(socket), c.announced);
        EXPECT_EQ(FcSrvGetCurrent()->sock != nullptr, true);
    }
}

TEST_F(ServerTest, TheServersPortIsSavedSeventeenTicksAfterItChanged) {
    struct Case {
        const char* name;
        uint16_t serverPort;
        int saveTick;  // 0: never
    };
    const Case cases[] = {
        {"the stored port", 6112, 0},
        {"the other port", 80, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        PutPortProfile(6112);
        // File1's server is known on the case's port before the lookups.
        NetAddress address{};
        address.family = NET_ADDRESS_FAMILY;
        address.ip = Ip("127.0.0.2");
        ExeAddrSetPort(&address, c.serverPort);
        // Added before the client starts, with the case's port. The later lookup of the same
        // address adds no second record, so the first connect of data centre 0 goes to this port.
        FcSrvAddServer(&address, 0);
        StartConnecting();
        ASSERT_EQ(m_byDc[0]->Ip(), "127.0.0.2");
        Answer(m_byDc[0], 10);
        ASSERT_EQ(CurrentDc(), 0);
        int savedAt = 0;
        for (int tick = 1; tick <= 20 && !savedAt; ++tick) {
            FcSrvTimerProc(nullptr);
            // The profile holds ClientPort=6112 from the start, so finding that text says nothing
            // about a save and is not counted as one.
            if (Profile().find("ClientPort=" + std::to_string(c.serverPort)) != std::string::npos &&
                c.serverPort != 6112)
                savedAt = tick;
        }
        EXPECT_EQ(savedAt, c.saveTick);
        EXPECT_EQ(FileCliGetPort(), c.serverPort);
        // Saving the port must change that one setting and leave the others in the profile as they
        // were.
        EXPECT_NE(Profile().find("Keep=yes"), std::string::npos);
    }
}

TEST_F(ServerTest, SilenceDropsTheServerAfterThirtySecondsBusyAndSixMinutesIdle) {
    struct Case {
        bool busy;
        uint32_t silentMs;
        bool keepalive;
        bool dropped;
    };
    // Each limit is tried one millisecond below and exactly at it. Idle, the keepalive goes out
    // from 300,000 ms and the drop comes at 360,000; with files outstanding the drop comes at
    // 30,000 ms without a keepalive before it.
    const Case cases[] = {
        {false, 299999, false, false}, {false, 300000, true, false}, {false, 359999, true, false},
        {false, 360000, true, true},   {true, 29999, false, false},   {true, 30000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.busy) + " " + std::to_string(c.silentMs));
        Restart();
        ClearLog();
        FakeSocket* socket = StartWithServer();
        ASSERT_TRUE(socket);
        // Discards what was sent while the server was being chosen, so a keepalive found later
        // comes from the tick below.
        FakeNet::NewPackets(socket);
        FcSrvSetBusy(c.busy);
        AdvanceClock(c.silentMs);
        FcSrvTimerProc(nullptr);
        FakeNet::Settle();
        bool keepalive = false;
        for (const ClientPacket& packet : FakeNet::NewPackets(socket))
            keepalive |= packet.type == FCSRV_MSG_KEEPALIVE;
        EXPECT_EQ(keepalive, c.keepalive);
        EXPECT_EQ(socket->shut, c.dropped);
        EXPECT_EQ(LoggedContaining("silent"), c.dropped ? 1 : 0);
        EXPECT_EQ(FcSrvGetCurrent() == nullptr, c.dropped);
    }
}

TEST_F(ServerTest, WhatAServerMaySendDependsOnWhetherItIsCurrent) {
    struct Case {
        const char* name;
        Bytes packet;
        bool current;  // sent by the current server (else by another one)
        bool closed;
    };
    const Bytes flushReply = {1, 0, 0, 0};
    Bytes info = ServerInfoPacket(FCSRV_FIRST_SEQUENCE, 0x9001, 0x3001);
    Bytes shortInfo(info.begin(), info.end() - 1);
    // The length field is lowered from 32 to 31 along with the bytes. Were it left alone, the
    // packet would look unfinished and the client would wait for one more byte instead of judging
    // its size.
    shortInfo[2] = (uint8_t)(shortInfo.size());
    const Case cases[] = {
        {"type 1 from any", ServerPacket(FCSRV_FIRST_SEQUENCE, 1, Bytes(4)), false, false},
        {"type 1 too short", ServerPacket(FCSRV_FIRST_SEQUENCE, 1, Bytes(3)), false, true},
        {"type 9 from the current", ServerPacket(FCSRV_FIRST_SEQUENCE, 9, {}), true, false},
        {"type 9 from another", ServerPacket(FCSRV_FIRST_SEQUENCE, 9, {}), false, true},
        {"flush reply from another", ServerPacket(FCSRV_FIRST_SEQUENCE, FCSRV_MSG_FLUSH, flushReply), false, true},
        {"server info too short", shortInfo, false, true},
        {"server info without a program file", ServerInfoPacket(FCSRV_FIRST_SEQUENCE, 0x9001, 0), false, true},
        {"server info naming a saved copy", ServerInfoPacket(FCSRV_FIRST_SEQUENCE, 0x80009001, 0x3001), false, true},
        {"a client's type", ServerPacket(FCSRV_FIRST_SEQUENCE, FCSRV_MSG_REQUEST, Bytes(8)), true, true},
        {"file data without a header", ServerPacket(FCSRV_FIRST_SEQUENCE, FCSRV_MSG_FILE_DATA, Bytes(5)), true, true},
        {"a header of 0 bytes", FileHeaderPacket(FCSRV_FIRST_SEQUENCE, 20001, 0, 0, 0), true, true},
        {"a header over the limit", FileHeaderPacket(FCSRV_FIRST_SEQUENCE, 20001, 0x3F00001, 5, 0), true, true},
        {"a header of file id 0", FileHeaderPacket(FCSRV_FIRST_SEQUENCE, 0, 5, 5, 0), true, true},
        {"a header from another", FileHeaderPacket(FCSRV_FIRST_SEQUENCE, 20001, 5, 5, 0), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        StartConnecting();
        // At 10 ms data centre 0 becomes current at once. The other socket is accepted only
        // afterwards, so it is connected but not current when the packet arrives.
        Answer(m_byDc[0], 10);
        FakeSocket* other = m_byDc[1];
        FakeNet::Accept(other);
        FakeSocket* target = c.current ? m_byDc[0] : other;
        FakeNet::Deliver(target, c.packet);
        EXPECT_EQ(target->shut, c.closed);
    }
}

TEST_F(ServerTest, APacketSplitAtEveryByteReadsAsTheWholeOne) {
    FakeSocket* socket = nullptr;
    // The table the server info names is already stored and linked, so the request for 10001 can
    // be expanded to file 20001 without fetching a table first.
    Put(0x9001, Table({{20001, 10001}, {0x3001, FILECLI_BASE_PROGRAM}}));
    Link(FILECLI_BASE_DEPENDENCIES, 0x9001);
    Start();
    socket = FakeNet::Attempt(0);
    ASSERT_TRUE(socket);
    FakeNet::Accept(socket);
    FakeNet::DeliverBytewise(socket, ServerInfoPacket(FCSRV_FIRST_SEQUENCE, 0x9001, 0x3001));
    ASSERT_TRUE(PumpUntil([] { return FcSrvGetCurrent() != nullptr; }));
    uint32_t sequence = Request({10001});
    ASSERT_TRUE(PumpUntil([&] { return !FakeNet::NewPackets(socket).empty(); }));
    // Packets over 1,460 bytes are assembled; smaller ones read in place.
    Bytes content = Pattern(5, 9000);
    // 9,000 bytes in pieces of 3,000 make three data packets of 3,004 bytes, which take the
    // assembling path, after a header packet of 20 bytes, which takes the other one.
    FakeNet::DeliverBytewise(socket, FilePackets(FakeNet::LatestSeq(socket), 20001, content, 3000));
    ASSERT_TRUE(PumpUntil([&] { return Completed(sequence); }));
    Bytes stored;
    ASSERT_TRUE(Get(10001, &stored));
    EXPECT_TRUE(stored == content);
    EXPECT_FALSE(socket->shut);
}

}  // namespace
