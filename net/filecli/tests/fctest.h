// The file client's tests: one event context per test process, driven by hand
// (the test thread acts in it; nothing schedules it), the worker threads for
// the archive's I/O, a test clock that moves only when a test moves it, an
// archive file per test, and two kinds of servers: scripted ones on fake
// sockets in this process, and the Python file server of tests/peers on the
// twelve loopback addresses.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeio.h"
#include "base/rtl/file.h"
#include "net/filecli/fcint.h"
#include "net/filecli/tests/fcharness.h"
#include "tests/support/testpeer.h"

using Bytes = std::vector<uint8_t>;


// ------------------------------------------------------------ log

std::vector<std::string> LoggedLines();
int LoggedContaining(const std::string& text);
void ClearLog();

// ------------------------------------------------------------ bytes

uint32_t LoadU32(const Bytes& bytes, size_t offset);
void PutU32(Bytes* bytes, uint32_t value);
Bytes Pattern(uint32_t seed, uint32_t bytes);
// CRC-32 of the content followed by the file id, as a file header carries it
// (zlib's crc32).
uint32_t FileCrc(const Bytes& content, uint32_t fileId);
// A dependency table file from records {file id, base id, dependencies...}.
Bytes Table(const std::vector<std::vector<uint32_t>>& records);
Bytes ReadFile(const std::string& path);

// ------------------------------------------------------------ fake sockets

struct FakeSocket {
    uint32_t id = 0;
    NetAddress address{};
    uint32_t param = 0;
    SocketNotifyProc proc = nullptr;
    uint32_t userValue = 0;
    // Read by the test while the fake's thread and the client change them.
    std::atomic<bool> connected{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> closed{false};  // the close report was given
    std::atomic<bool> shut{false};
    std::atomic<bool> released{false};
    std::atomic<bool> nagle{true};  // Nagle's delay, as the client last set it
    Bytes initial;
    Bytes sent;
    Bytes held;  // received bytes the client has not taken yet
    uint32_t parsed = 0;  // client bytes the scripted server has read

    std::string Ip() const;
    uint16_t Port() const;
};

struct ClientPacket {
    uint8_t seq;
    uint8_t type;
    Bytes payload;
};

// A server packet {sequence, type, length, payload}; length -1 is the real one.
Bytes ServerPacket(uint8_t seq, uint8_t type, const Bytes& payload, int length = -1);
Bytes ServerInfoPacket(uint8_t seq, uint32_t dependencyFileId, uint32_t programFileId, uint32_t info = 7);
Bytes FileHeaderPacket(uint8_t seq, uint32_t fileId, uint32_t outputBytes, uint32_t compressedBytes, uint32_t crc);
// A whole file in stored form: its header and data packets of `piece` bytes.
Bytes FilePackets(uint8_t seq, uint32_t fileId, const Bytes& content, uint32_t piece = 1000);

// The fake socket layer: connects are recorded and answered by the test;
// every report reaches the client on a thread of the fake, like the
// platform's socket thread.
class FakeNet {
public:
    static void Enable(bool on);
    static void Reset();
    // Waits until `count` connect attempts were made; the n-th attempt.
    static FakeSocket* Attempt(size_t n, unsigned timeoutMs = 5000);
    static size_t AttemptCount();
    static void Accept(FakeSocket* socket);
    static void Refuse(FakeSocket* socket);
    static void Deliver(FakeSocket* socket, const Bytes& bytes);
    static void DeliverBytewise(FakeSocket* socket, const Bytes& bytes);
    static void PeerClose(FakeSocket* socket);
    // Waits until every report has been given.
    static void Settle();
    // The client's packets after the last call (the connect block skipped).
    static std::vector<ClientPacket> NewPackets(FakeSocket* socket);
    static std::vector<ClientPacket> AllPackets(FakeSocket* socket);
    // The sequence of the client's latest packet.
    static uint8_t LatestSeq(FakeSocket* socket);
};

// ------------------------------------------------------------ fixture

class FileCliTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new archive file for the test (or the test's own again after a
    // restart); it becomes the default archive.
    void OpenArchive(bool fresh = true);
    void CloseArchive();
    CIoObject* Archive() const;
    HArchive ArchiveHandle() const { return m_archive; }
    std::string ArchivePath() const { return m_path; }
    // Stream `stream` of a file id; false when it is not there.
    bool Get(uint32_t fileId, Bytes* bytes, uint8_t stream = 0);
    void Put(uint32_t fileId, const Bytes& bytes, uint8_t stream = 0, bool raw = false);
    bool Exists(uint32_t fileId, uint8_t stream = 0);
    // {lowest, highest} linked to the id's content, {0, 0} when absent.
    std::pair<uint32_t, uint32_t> Links(uint32_t fileId);
    void Link(uint32_t linkId, uint32_t existingId);
    // Archive file 1 as the settings profile with "File"/"ClientPort" (and a
    // second setting that must survive a port save).
    void PutPortProfile(uint32_t port);
    std::string Profile();

    void Start(uint32_t mode = 0);
    void Stop();
    // Steps until `done` holds, letting the socket, lookup and timer threads
    // work in between; false when the time ran out first.
    static bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs = 60000);
    // Lets the archive filler work in the client context.
    static void Update();
    // Whether pumping lets the archive filler work in the client context.
    static void SetClientRunning(bool running);
    uint32_t Request(const std::vector<uint32_t>& baseIds, uint32_t flags = 1);

    std::string m_path;
    HArchive m_archive = nullptr;
    bool m_started = false;
};

// With scripted servers on fake sockets.
class FakeServerTest : public FileCliTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stops the client, if started, and forgets the fake connections: the
    // next case of a table starts afresh.
    void Restart();
    // Starts the client and makes the first connect attempt's server current
    // with the given ids; the table (when given) is in the archive already.
    FakeSocket* StartWithServer(uint32_t dependencyFileId = 0x9001, uint32_t programFileId = 0x3001,
                                uint32_t mode = 0);
    // The files the scripted server holds.
    std::map<uint32_t, Bytes> m_files;
    // Answers every request the client sent since the last call with the
    // files asked for; answers the requested file ids.
    std::vector<uint32_t> Serve(FakeSocket* socket, uint32_t piece = 1000);
    // The file ids of the request packets since the last call, a vector per
    // packet.
    std::vector<std::vector<uint32_t>> Requests(FakeSocket* socket);
};

// With the Python file server.
class PeerTest : public FileCliTest {
protected:
    void TearDown() override;
    // Starts the peer ("files" and its options), puts its port in file 1 and
    // replaces the fallback pair by its port and one that refuses.
    void StartPeer(const std::vector<std::string>& options = {});
    std::string FixtureDir();
    // The fixtures the peer wrote: file id -> bytes, and {file id, base id}.
    std::map<uint32_t, Bytes> PeerFiles();
    std::vector<std::pair<uint32_t, uint32_t>> PeerTable();
    std::vector<std::string> PeerLog();
    // Pumps until the task completed, moving the clock ahead while no server
    // is current, so that reconnects come at once.
    bool WaitTask(uint32_t sequence, unsigned timeoutMs = 30000);

    TestPeer m_peer;
    uint16_t m_refusedPort = 0;
    int m_refusedFd = -1;
    std::string m_logPath;
};
