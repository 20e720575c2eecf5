// Requests, tasks and their completion against a scripted server on fake
// sockets: what goes out when, what a task waits for, flushes and corrupt
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/fcsrvint.h"
#include "net/filecli/tests/fctest.h"

namespace {

constexpr uint32_t TABLE_FILE = 0x9001;
constexpr uint32_t PROGRAM_FILE = 0x3001;
constexpr uint32_t BASE = 10001;
constexpr uint32_t FILE = 20001;

class ClientTest : public FakeServerTest {
protected:
    // A table of `count` content records (base BASE + i in file FILE + i,
    // without dependencies) and the program file, stored and linked, and
    // the files on the scripted server.
    void PutContentTable(uint32_t count) {
        std::vector<std::vector<uint32_t>> records;
        for (uint32_t i = 0; i < count; ++i) {
            records.push_back({FILE + i, BASE + i});
            m_files[FILE + i] = Pattern(FILE + i, 100 + 37 * i);
        }
        records.push_back({PROGRAM_FILE, FILECLI_BASE_PROGRAM});
        m_files[PROGRAM_FILE] = Pattern(PROGRAM_FILE, 500);
        Put(TABLE_FILE, Table(records));
        Link(FILECLI_BASE_DEPENDENCIES, TABLE_FILE);
    }
    static std::vector<uint32_t> Bases(uint32_t first, uint32_t count) {
        std::vector<uint32_t> bases;
        for (uint32_t i = 0; i < count; ++i)
            bases.push_back(BASE + first + i);
        return bases;
    }
    // Waits until the tasks are expanded and what could go out went out.
    void WaitExpanded() {
        ASSERT_TRUE(PumpUntil([] {
            FileCliProgress progress{};
            FileCliGetProgress(&progress);
            return !progress.pending;
        }));
        FakeNet::Settle();
    }
    static std::vector<size_t> Sizes(const std::vector<std::vector<uint32_t>>& requests) {
        std::vector<size_t> sizes;
        for (const auto& r : requests)
            sizes.push_back(r.size());
        return sizes;
    }
    // Serves one file the client asked for.
    void ServeOne(FakeSocket* socket, uint32_t fileId, bool badCrc = false) {
        const Bytes& content = m_files[fileId];
        Bytes packets = FilePackets(FakeNet::LatestSeq(socket), fileId, content);
        if (badCrc)
            packets[16] ^= 1;  // the header's CRC
        FakeNet::Deliver(socket, packets);
    }
    static std::vector<uint32_t> Sent() {
        TArray<uint32_t> ids;
        FileCliGetSent(&ids);
        return std::vector<uint32_t>(ids.begin(), ids.end());
    }
};

TEST_F(ClientTest, RequestsGoOutInBatchesOfSixteenWithinThirtyTwoInFlight) {
    struct Case {
        uint32_t inFlight;                // files of an earlier task in flight
        std::vector<size_t> firstSizes;   // its request packets
        std::vector<size_t> secondSizes;  // a second task's of 40 files
    };
    const Case cases[] = {
        {20, {16, 4}, {}},
        {10, {10}, {16}},
        {0, {}, {16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inFlight);
        Restart();
        PutContentTable(60);
        FakeSocket* socket = StartWithServer();
        ASSERT_TRUE(socket);
        if (c.inFlight) {
            Request(Bases(0, c.inFlight));
            WaitExpanded();
            EXPECT_EQ(Sizes(Requests(socket)), c.firstSizes);
        }
        Request(Bases(20, 40));
        WaitExpanded();
        EXPECT_EQ(Sizes(Requests(socket)), c.secondSizes);
        EXPECT_EQ(FileCliGetInFlight(), c.inFlight + 16 * c.secondSizes.size());
    }
}

TEST_F(ClientTest, TasksNeedingTheSameFileShareOneRequestAndEachCompletesWithItsOwnLastFile) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> tasks;  // base offsets
        std::vector<uint32_t> served;              // file offsets, in order
        std::vector<std::vector<size_t>> done;     // tasks complete after each file
    };
    const Case cases[] = {
        {"one shared", {{0}, {0, 1}}, {0, 1}, {{0}, {0, 1}}},
        {"the same files", {{0, 1}, {1, 0}}, {1, 0}, {{}, {0, 1}}},
        {"apart", {{0}, {1}}, {0, 1}, {{0}, {0, 1}}},
        // Files are stored in the order asked for: one that arrives early
        // waits for those before it.
        {"apart, out of order", {{0}, {1}}, {1, 0}, {{}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        CloseArchive();
        OpenArchive(true);
        PutContentTable(4);
        ClearCompletions();
        FakeSocket* socket = StartWithServer();
        ASSERT_TRUE(socket);
        std::vector<uint32_t> sequences;
        for (const auto& task : c.tasks) {
            std::vector<uint32_t> bases;
            for (uint32_t i : task)
                bases.push_back(BASE + i);
            sequences.push_back(Request(bases));
        }
        WaitExpanded();
        std::vector<uint32_t> asked;
        for (const auto& request : Requests(socket))
            asked.insert(asked.end(), request.begin(), request.end());
        std::sort(asked.begin(), asked.end());
        EXPECT_TRUE(std::adjacent_find(asked.begin(), asked.end()) == asked.end()) << "a file asked twice";
        for (size_t step = 0; step < c.served.size(); ++step) {
            ServeOne(socket, FILE + c.served[step]);
            ASSERT_TRUE(PumpUntil([&] { return Completions().size() == c.done[step].size(); }));
            for (size_t t : c.done[step])
                EXPECT_TRUE(Completed(sequences[t])) << step << " " << t;
        }
        for (uint32_t sequence : sequences)
            InContext([&] { EXPECT_EQ(FileCliGetTaskState(sequence), (uint32_t)FILECLI_STATE_COMPLETE); });
    }
}

TEST_F(ClientTest, WhatIsPresentOrUnknownCompletesAtOnceButOnlyWithACurrentServer) {
    PutContentTable(3);
    Put(FILE, m_files[FILE]);
    Link(BASE, FILE);
    Start();
    // Without a server nothing is expanded, present or not.
    uint32_t present = Request({BASE});
    uint32_t unknown = Request({BASE + 999});
    FakeNet::Attempt(0);
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(Completions().empty());
    InContext([&] { EXPECT_EQ(FileCliGetTaskState(present), (uint32_t)FILECLI_STATE_CONNECTING); });
    FakeSocket* socket = FakeNet::Attempt(0);
    FakeNet::Accept(socket);
    FakeNet::Deliver(socket, ServerInfoPacket(FCSRV_FIRST_SEQUENCE, TABLE_FILE, PROGRAM_FILE));
    ASSERT_TRUE(PumpUntil([&] { return Completed(present) && Completed(unknown); }));
    // With the table ready a present file completes inside the request.
    ClearCompletions();
    uint32_t again = Request({BASE});
    EXPECT_TRUE(Completed(again));
    EXPECT_TRUE(Requests(socket).empty());
    // The task states.
    uint32_t waiting = Request({BASE + 1});
    InContext([&] {
        EXPECT_EQ(FileCliGetTaskState(waiting), (uint32_t)FILECLI_STATE_CONNECTED);
        EXPECT_EQ(FileCliGetTaskState(0), (uint32_t)FILECLI_STATE_CONNECTED);
        EXPECT_EQ(FileCliGetTaskState(again), (uint32_t)FILECLI_STATE_COMPLETE);
        FileCliCancelTask(waiting);
        EXPECT_EQ(FileCliGetTaskState(waiting), (uint32_t)FILECLI_STATE_COMPLETE);
        EXPECT_EQ(FileCliGetTaskState(0), (uint32_t)FILECLI_STATE_COMPLETE);
    });
    // Another context's sequence is not this context's task.
    uint32_t mine = Request({BASE + 2});
    PropContextSet(FileCliGetContext());
    EXPECT_EQ(FileCliGetTaskState(mine), (uint32_t)FILECLI_STATE_COMPLETE);
    PropContextSet(nullptr);
    uint32_t programFile = 0;
    EXPECT_EQ(FileCliGetProgramFileId(&programFile), (uint32_t)FILECLI_STATE_COMPLETE);
    EXPECT_EQ(programFile, PROGRAM_FILE);
}

TEST_F(ClientTest, AFlushReplyKeepsTheFilesUpToTheOneItNames) {
    struct Case {
        const char* name;
        int reply;  // offset of the named file among the five sent, -1 for 0, 9 unknown
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {"the middle file", 2, {FILE, FILE + 1, FILE + 2}},
        {"the first file", 0, {FILE}},
        {"no file partly sent", -1, {}},
        {"a file never asked for", 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        PutContentTable(6);
        FakeSocket* socket = StartWithServer();
        ASSERT_TRUE(socket);
        uint32_t sequence = Request(Bases(0, 5));
        WaitExpanded();
        EXPECT_EQ(Sent(), (std::vector<uint32_t>{FILE, FILE + 1, FILE + 2, FILE + 3, FILE + 4}));
        FakeNet::NewPackets(socket);
        InContext([&] { FileCliCancelTask(sequence); });
        std::vector<ClientPacket> packets = FakeNet::NewPackets(socket);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].type, FCSRV_MSG_FLUSH);
        EXPECT_EQ(Sent().back(), 0u);  // the marker
        uint32_t named = c.reply < 0 ? 0 : FILE + c.reply;
        Bytes payload;
        PutU32(&payload, named);
        FakeNet::Deliver(socket, ServerPacket(FakeNet::LatestSeq(socket), FCSRV_MSG_FLUSH, payload));
        FakeNet::Settle();
        EXPECT_EQ(Sent(), c.kept);
        EXPECT_EQ(FileCliGetInFlight(), c.kept.size());
    }
}

TEST_F(ClientTest, FilesAskedForAgainBeforeTheFlushReplyGoOutAgainAfterIt) {
    PutContentTable(4);
    FakeSocket* socket = StartWithServer();
    uint32_t sequence = Request(Bases(0, 3));
    WaitExpanded();
    Requests(socket);
    InContext([&] { FileCliCancelTask(sequence); });
    // Asked for again at once: still in flight, so nothing goes out yet.
    uint32_t again = Request(Bases(0, 3));
    WaitExpanded();
    EXPECT_TRUE(Requests(socket).empty());
    Bytes payload;
    PutU32(&payload, 0);
    FakeNet::Deliver(socket, ServerPacket(FakeNet::LatestSeq(socket), FCSRV_MSG_FLUSH, payload));
    FakeNet::Settle();
    std::vector<std::vector<uint32_t>> requests = Requests(socket);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<uint32_t>{FILE, FILE + 1, FILE + 2}));
    for (uint32_t i = 0; i < 3; ++i)
        ServeOne(socket, FILE + i);
    EXPECT_TRUE(PumpUntil([&] { return Completed(again); }));
}

TEST_F(ClientTest, ACorruptFileComesAgainWholeAndASecondCorruptionChangesServers) {
    PutContentTable(2);
    // An older version is held, so the first request names a delta base.
    Put(FILE - 5, Pattern(1, 50));
    Link(BASE, FILE - 5);
    FakeSocket* socket = StartWithServer();
    uint32_t sequence = Request({BASE});
    WaitExpanded();
    auto DeltaOf = [&](const std::vector<ClientPacket>& packets) {
        for (const ClientPacket& packet : packets) {
            if (packet.type == FCSRV_MSG_REQUEST)
                return (int64_t)LoadU32(packet.payload, 4);
        }
        return (int64_t)-1;
    };
    EXPECT_EQ(DeltaOf(FakeNet::NewPackets(socket)), FILE - 5);
    ServeOne(socket, FILE, true);
    ASSERT_TRUE(PumpUntil([&] { return LoggedContaining("CRC mismatch") == 1 && FileCliGetInFlight() == 1; }));
    EXPECT_EQ(DeltaOf(FakeNet::NewPackets(socket)), 0);
    EXPECT_FALSE(socket->shut);
    ServeOne(socket, FILE, true);
    ASSERT_TRUE(PumpUntil([&] { return socket->shut.load(); }));
    EXPECT_EQ(LoggedContaining("dropped"), 1);
    // Another server takes over and gets the request.
    ASSERT_TRUE(PumpUntil([] { return FakeNet::AttemptCount() >= 3; }));
    FakeSocket* other = FakeNet::Attempt(1);
    FakeNet::Accept(other);
    FakeNet::Deliver(other, ServerInfoPacket(FCSRV_FIRST_SEQUENCE, TABLE_FILE, PROGRAM_FILE));
    ASSERT_TRUE(PumpUntil([&] { return !FakeNet::AllPackets(other).empty(); }));
    EXPECT_EQ(DeltaOf(FakeNet::NewPackets(other)), 0);
    ServeOne(other, FILE);
    ASSERT_TRUE(PumpUntil([&] { return Completed(sequence); }));
    Bytes stored;
    ASSERT_TRUE(Get(BASE, &stored));
    EXPECT_TRUE(stored == m_files[FILE]);
}

TEST_F(ClientTest, AFileNoServerCanGiveIsGivenUpAndItsTaskGoesOnWithoutIt) {
    PutContentTable(2);
    // A server map: it arrives whole and checked, but is never a file the
    // client can store, whichever server sends it.
    Bytes serverMap = {'f', 'f', 'v', 'k', 1};
    Bytes rest = Pattern(3, 200);
    serverMap.insert(serverMap.end(), rest.begin(), rest.end());
    m_files[FILE] = serverMap;
    FakeSocket* socket = StartWithServer();
    uint32_t sequence = Request({BASE, BASE + 1});
    WaitExpanded();
    // The first failure asks again of the same server, the next two change
    // servers, the fourth gives the file up.
    struct Try {
        bool serverDropped;
        bool givenUp;
    };
    const Try tries[] = {{false, false}, {true, false}, {true, false}, {false, true}};
    size_t nextAttempt = 1;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_FALSE(Serve(socket).empty());
        ASSERT_TRUE(PumpUntil([&] {
            return LoggedContaining("conversion failed") == (int)i + 1 &&
                   (socket->shut || FileCliGetInFlight() == 1 || LoggedContaining("given up") == 1);
        }));
        FakeNet::Settle();
        EXPECT_EQ(socket->shut.load(), tries[i].serverDropped);
        EXPECT_EQ(LoggedContaining("given up"), tries[i].givenUp ? 1 : 0);
        if (!socket->shut)
            continue;
        // The next server is tried as the client runs: it is pumped until
        // it has, not waited for.
        ASSERT_TRUE(PumpUntil([&] { return FakeNet::AttemptCount() > nextAttempt; }));
        FakeSocket* next = FakeNet::Attempt(nextAttempt++);
        ASSERT_TRUE(next);
        FakeNet::Accept(next);
        FcSrvSetLastAttempt(FcSrvFindServer(next->address.ip), TestNow() - 10);
        FakeNet::Deliver(next, ServerInfoPacket(FCSRV_FIRST_SEQUENCE, TABLE_FILE, PROGRAM_FILE));
        ASSERT_TRUE(PumpUntil([] { return FileCliGetInFlight() == 1; }));
        FakeNet::Settle();
        socket = next;
    }
    // The other file, held up behind it, is stored and the task completes.
    ASSERT_TRUE(PumpUntil([&] { return Completed(sequence); }));
    EXPECT_FALSE(Exists(BASE));
    EXPECT_FALSE(FcArchiveFind(FILE));
    Bytes stored;
    ASSERT_TRUE(Get(BASE + 1, &stored));
    EXPECT_TRUE(stored == m_files[FILE + 1]);
    // Nothing is asked for again, and the progress adds up.
    PumpUntil([] { return false; }, 50);
    FakeNet::Settle();
    EXPECT_TRUE(Requests(socket).empty());
    EXPECT_EQ(FileCliGetInFlight(), 0u);
    FileCliProgress progress{};
    EXPECT_EQ(FileCliGetProgress(&progress), (uint32_t)FILECLI_STATE_COMPLETE);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
}

TEST_F(ClientTest, AFileNotInFlightClosesTheConnection) {
    PutContentTable(2);
    FakeSocket* socket = StartWithServer();
    uint32_t sequence = Request({BASE});
    WaitExpanded();
    ServeOne(socket, FILE);
    ASSERT_TRUE(PumpUntil([&] { return Completed(sequence); }));
    EXPECT_FALSE(socket->shut);
    // Sent again, though nothing asked for it now.
    ServeOne(socket, FILE);
    EXPECT_TRUE(socket->shut);
    EXPECT_EQ(LoggedContaining("that nobody asked for"), 1);
}

TEST_F(ClientTest, TheProgramFileIsFetchedOnRequest) {
    PutContentTable(1);
    FakeSocket* socket = StartWithServer();
    uint32_t sequence = 0;
    InContext([&] { sequence = FileCliRequestProgram(); });
    FakeNet::Settle();
    std::vector<std::vector<uint32_t>> requests = Requests(socket);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<uint32_t>{PROGRAM_FILE});
    ServeOne(socket, PROGRAM_FILE);
    ASSERT_TRUE(PumpUntil([&] { return Completed(sequence); }));
    Bytes stored;
    ASSERT_TRUE(Get(FILECLI_BASE_PROGRAM, &stored));
    EXPECT_TRUE(stored == m_files[PROGRAM_FILE]);
}

TEST_F(ClientTest, ASmallerChunkMidFileIsAcknowledgedAtOnce) {
    PutContentTable(1);
    m_files[FILE] = Pattern(7, 20000);
    FakeSocket* socket = StartWithServer();
    Request({BASE});
    WaitExpanded();
    FakeNet::NewPackets(socket);
    Bytes packets = FilePackets(FakeNet::LatestSeq(socket), FILE, m_files[FILE], 1000);
    // The header and eight pieces: 8,000 bytes, under half the chunk of 16,384.
    FakeNet::Deliver(socket, Bytes(packets.begin(), packets.begin() + 20 + 8 * 1004));
    EXPECT_TRUE(FakeNet::NewPackets(socket).empty());
    FcSrvSetSpeed(1);
    std::vector<ClientPacket> sent = FakeNet::NewPackets(socket);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, FCSRV_MSG_SET_CHUNK);
    EXPECT_EQ(LoadU32(sent[0].payload, 4), 512u);
    EXPECT_EQ(sent[1].type, FCSRV_MSG_ACK);
    EXPECT_EQ(LoadU32(sent[1].payload, 0), 8000u);
}

// Half the chunk is acknowledged as it arrives, starting a round trip, so
// that the server always has the other half to send meanwhile.
TEST_F(ClientTest, HalfTheChunkIsAcknowledgedSoTheServerNeverWaits) {
    PutContentTable(1);
    m_files[FILE] = Pattern(7, 20000);
    FakeSocket* socket = StartWithServer();
    Request({BASE});
    WaitExpanded();
    FakeNet::NewPackets(socket);
    const uint8_t sequence = FakeNet::LatestSeq(socket);
    Bytes packets = FilePackets(sequence, FILE, m_files[FILE], 1000);
    size_t at = 20 + 8 * 1004;
    FakeNet::Deliver(socket, Bytes(packets.begin(), packets.begin() + at));
    EXPECT_TRUE(FakeNet::NewPackets(socket).empty());
    // The ninth piece reaches 9,000 of 8,192.
    FakeNet::Deliver(socket, Bytes(packets.begin() + at, packets.begin() + at + 1004));
    std::vector<ClientPacket> sent = FakeNet::NewPackets(socket);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, FCSRV_MSG_ACK);
    EXPECT_EQ(LoadU32(sent[0].payload, 0), 9000u);
    EXPECT_EQ(sent[0].seq, (uint8_t)(sequence + 1));
    // Nor does Nagle's delay hold an acknowledgement back.
    EXPECT_FALSE(socket->nagle);
}

TEST_F(ClientTest, ProgressCountsEveryFileOnceWhetherDownloadedOrSkipped) {
    PutContentTable(4);
    // One file waits parked from an earlier run.
    Bytes parked = m_files[FILE + 1];
    Bytes trailer;
    PutU32(&trailer, FileCrc(parked, FILE + 1));
    PutU32(&trailer, (uint32_t)parked.size());
    PutU32(&trailer, 0);
    while (parked.size() % 4)
        parked.push_back(0);
    parked.insert(parked.end(), trailer.begin(), trailer.end());
    Put(FILE + 1, parked, FC_STREAM_PARKED, true);
    FakeSocket* socket = StartWithServer();
    uint32_t sequence = Request(Bases(0, 4));
    WaitExpanded();
    std::vector<std::vector<uint32_t>> requests = Requests(socket);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<uint32_t>{FILE, FILE + 2, FILE + 3}));
    for (uint32_t i : {0u, 2u, 3u})
        ServeOne(socket, FILE + i);
    ASSERT_TRUE(PumpUntil([&] { return Completed(sequence); }));
    FileCliProgress progress{};
    EXPECT_EQ(FileCliGetProgress(&progress), (uint32_t)FILECLI_STATE_COMPLETE);
    EXPECT_EQ(progress.totalFileCount, 4u);
    EXPECT_EQ(progress.downloadIndex, 4u);
    EXPECT_EQ(progress.skippedIndex, 1u);
    EXPECT_EQ(progress.bloatIndex, 4u);
    EXPECT_EQ(progress.pending, 0u);
    EXPECT_GT(progress.totalBytes, 0u);
}

TEST_F(ClientTest, AllFilesAsksForEveryFileOfTheTableAndAContextTakesItsTasksAlong) {
    PutContentTable(3);
    FakeSocket* socket = StartWithServer();
    uint32_t base = BASE;
    InContext([&] { FileCliRequestFiles(&base, 1, 1 | FILECLI_REQ_ALL_FILES); });
    WaitExpanded();
    std::vector<uint32_t> asked;
    for (const auto& request : Requests(socket))
        asked.insert(asked.end(), request.begin(), request.end());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<uint32_t>{PROGRAM_FILE, FILE, FILE + 1, FILE + 2}));
    // A property context that goes takes its tasks with it.
    uint32_t before = FileCliGetTaskCount();
    PropContext* other = PropContextCreate(PROP_CONTEXT_NO_CREATORS);
    PropContextSet(other);
    FileCliRequestFiles(&base, 1, 2);
    PropContextSet(nullptr);
    EXPECT_EQ(FileCliGetTaskCount(), before + 1);
    PropContextDestroy(other);
    EXPECT_EQ(FileCliGetTaskCount(), before);
}

TEST(FileCliDeathTest, TheProgramFileCannotBeAskedForBeforeAServerNamedIt) {
    EXPECT_DEATH(FileCliRequestProgram(), "s_programFileId");
}

}  // namespace
