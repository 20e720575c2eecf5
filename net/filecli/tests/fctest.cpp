/*
 * Gives the file client's tests their fixtures, byte builders and scripted network. A global
 * environment installs socket slots that send each call to the fake or to the platform, as one
 * flag says. The fake keeps a list of connects and one thread that runs queued work in order: the
 * client hears its socket events there, while the test's thread queues them and waits for the
 * queue to settle. Tests wait by pumping, which runs archive updates and moves the test clock. The
 * peer fixture leaves the flag off and talks to a real server process over loopback.
 */
#include "net/filecli/tests/fctest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/os/exe/exetime.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/evtint.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/fcsrvint.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlogsink.h"
#include "tests/support/testname.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tells PumpUntil whether to run archive updates. It is true from the end of Start until Stop has
// made the context quit.
std::atomic<bool> s_clientStarted;

// ------------------------------------------------------------ fake sockets

IoApi s_realApi;
// Read again at each socket call. A socket has to be used and destroyed under the setting it was
// made with, since the fake casts the handle it gets straight to its own type.
std::atomic<bool> s_fake;

struct FakeState {
    // Guards the queue, the flags, the list of sockets and the bytes they have sent. It is not
    // held while queued work runs, so that work may send, shut down or queue more.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    // True while an item runs outside the lock. An empty queue alone does not mean the work is
    // finished, so Settle looks at both.
    bool working = false;
    bool stop = false;
    // Held by pointer, so a FakeSocket handed to a test or to the client stays where it is when
    // the list grows.
    std::vector<std::unique_ptr<FakeSocket>> sockets;
    // Starts at 1 because FakeCancel takes id 0 to mean every pending connect.
    uint32_t nextId = 1;
    std::thread thread;
};
FakeState* s_net = new FakeState;  // lives to the end: its thread may run late

// The handle the client holds is the FakeSocket's own address under the platform's type. Nothing
// in the fake reads it as an IoSocket.
FakeSocket* AsFake(IoSocket* socket) {
    return reinterpret_cast<FakeSocket*>(socket);
}
IoSocket* AsIo(FakeSocket* socket) {
    return reinterpret_cast<IoSocket*>(socket);
}

void FakeThread() {
    std::unique_lock<std::mutex> lock(s_net->lock);
    for (;;) {
        s_net->changed.wait(lock, [] { return s_net->stop || !s_net->work.empty(); });
        // The stop comes before the queue, so work still waiting at that point is dropped.
        if (s_net->stop)
            return;
        std::function<void()> fn = std::move(s_net->work.front());
        s_net->work.pop_front();
        s_net->working = true;
        // Released for the call, because the client's handler may send or shut down from inside
        // it, and both take this lock.
        lock.unlock();
        fn();
        lock.lock();
        s_net->working = false;
        s_net->changed.notify_all();
    }
}

void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(s_net->lock);
    // The thread starts with the first item, so a run without scripted servers has none to join.
    if (!s_net->thread.joinable())
        s_net->thread = std::thread(FakeThread);
    s_net->work.push_back(std::move(fn));
    s_net->changed.notify_all();
}

// On the fake's thread.
void GiveClose(FakeSocket* s) {
    // A close is told once, and only for a connection that was made; a refused connect has its own
    // notification.
    if (s->closed || !s->connected)
        return;
    s->closed = true;
    s->proc(AsIo(s), SOCKET_NOTIFY_DISCONNECTED, nullptr, &s->userValue);
}

void GiveData(FakeSocket* s, const Bytes& bytes) {
    if (s->closed || s->shut)
        return;
    // Bytes the handler left earlier stay in front of the new ones, so it is offered the whole
    // unread run again with more at its end. That is how a packet delivered in pieces is
    // completed.
    s->held.insert(s->held.end(), bytes.begin(), bytes.end());
    while (!s->held.empty()) {
        uint32_t offer = (uint32_t)std::min<size_t>(s->held.size(), SOCKET_RECEIVE_BUFFER);
        SocketDataInfo info{0, 0, s->held.data(), offer, 0};
        int keep = s->proc(AsIo(s), SOCKET_NOTIFY_DATA, &info, &s->userValue);
        // Limited to what was offered, so the erase below cannot run past the held bytes.
        uint32_t consumed = std::min(info.consumed, offer);
        s->held.erase(s->held.begin(), s->held.begin() + consumed);
        // A handler that returns 0 wants the connection gone: the socket is marked shut and the
        // close follows at once on this same thread.
        if (!keep) {
            s->shut = true;
            GiveClose(s);
            return;
        }
        // Nothing taken means the handler needs more bytes. Offering the same ones again would
        // loop forever, so the rest waits for the next delivery.
        if (!consumed)
            return;
    }
}

// Records the attempt and reports nothing to the client. The connect stays pending until a test
// calls Accept or Refuse, or the client cancels it.
uint32_t FakeConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc proc, uint32_t param,
                     const void* data, unsigned bytes, uint32_t, uint32_t, uint32_t, unsigned, unsigned) {
    auto socket = std::make_unique<FakeSocket>();
    socket->address = *address;
    socket->param = param;
    socket->proc = proc;
    socket->initial.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    std::lock_guard<std::mutex> guard(s_net->lock);
    socket->id = s_net->nextId++;
    *socketId = socket->id;
    s_net->sockets.push_back(std::move(socket));
    s_net->changed.notify_all();
    return 0;
}

void FakeCancel(SocketNotifyProc, uint32_t id) {
    // The sockets are gathered first and refused after the lock is let go, because Refuse queues
    // work and so takes the same lock. A socket that connects in between is skipped by Refuse's
    // own check.
    std::vector<FakeSocket*> pending;
    {
        std::lock_guard<std::mutex> guard(s_net->lock);
        for (auto& s : s_net->sockets) {
            if (!s->connected && !s->failed && (!id || s->id == id))
                pending.push_back(s.get());
        }
    }
    for (FakeSocket* s : pending)
        FakeNet::Refuse(s);
}

int FakeSend(IoSocket* socket, const void* data, unsigned bytes) {
    std::lock_guard<std::mutex> guard(s_net->lock);
    FakeSocket* s = AsFake(socket);
    // Kept whole for the socket's life; NewPackets and AllPackets read packets out of it without
    // removing any bytes.
    s->sent.insert(s->sent.end(), (const uint8_t*)data, (const uint8_t*)data + bytes);
    return 1;
}

int FakeSendReport(IoSocket* socket, const void* data, unsigned bytes, uint32_t) {
    return FakeSend(socket, data, bytes);
}

void FakeShutdown(IoSocket* socket, bool postClose) {
    FakeSocket* s = AsFake(socket);
    {
        std::lock_guard<std::mutex> guard(s_net->lock);
        // From here on GiveData drops what the test delivers, as nothing more should reach a
        // handler that has shut its socket.
        s->shut = true;
    }
    // The close is queued, so the client hears of it on the fake's thread and not from inside its
    // own shutdown call.
    if (postClose)
        Post([s] { GiveClose(s); });
}

void FakeDestroy(IoSocket* socket) {
    std::lock_guard<std::mutex> guard(s_net->lock);
    // Only marked. The object stays in the list until Reset, so a test can still look at a socket
    // the client has let go.
    AsFake(socket)->released = true;
}

// The socket slots send each call to the fake or to the platform.
uint32_t DispatchConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc proc, uint32_t param,
                         const void* data, unsigned bytes, uint32_t a, uint32_t b, uint32_t c, unsigned send,
                         unsigned receive) {
    auto connect = s_fake ? FakeConnect : s_realApi.connect;
    return connect(socketId, address, proc, param, data, bytes, a, b, c, send, receive);
}
void DispatchCancel(SocketNotifyProc proc, uint32_t id) {
    (s_fake ? FakeCancel : s_realApi.cancelConnect)(proc, id);
}
int DispatchSend(IoSocket* socket, const void* data, unsigned bytes) {
    return (s_fake ? FakeSend : s_realApi.send)(socket, data, bytes);
}
int DispatchSendReport(IoSocket* socket, const void* data, unsigned bytes, uint32_t value) {
    return (s_fake ? FakeSendReport : s_realApi.sendReport)(socket, data, bytes, value);
}
void DispatchShutdown(IoSocket* socket, bool postClose) {
    (s_fake ? FakeShutdown : s_realApi.shutdownSocket)(socket, postClose);
}
void DispatchDestroy(IoSocket* socket) {
    (s_fake ? FakeDestroy : s_realApi.destroySocket)(socket);
}
void DispatchNagle(IoSocket* socket, bool enabled) {
    if (s_fake)
        AsFake(socket)->nagle = enabled;
    else
        s_realApi.setNagle(socket, enabled);
}

// A packet is a sequence byte, a type byte and a 16-bit length, low byte first, that counts these
// four bytes too. The position moves past complete packets only: with 8 bytes of one packet and 6
// of a second that needs 8, it ends at 8 and the second is read by a later call.
std::vector<ClientPacket> Parse(const Bytes& bytes, uint32_t* pos) {
    std::vector<ClientPacket> packets;
    while (*pos + 4 <= bytes.size()) {
        uint32_t length = bytes[*pos + 2] | (bytes[*pos + 3] << 8);
        // A length below 4 could not even cover the header, and a length of 0 would keep the
        // position where it is for ever.
        if (length < 4 || *pos + length > bytes.size())
            break;
        packets.push_back({bytes[*pos], bytes[*pos + 1], Bytes(bytes.begin() + *pos + 4, bytes.begin() + *pos + length)});
        *pos += length;
    }
    return packets;
}

// ------------------------------------------------------------ environment

class Environment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(LogCaptureAllInstall());
        // Copied before the replaced slots are handed over, so that the platform branch of each
        // dispatcher leads to the platform and not back to the dispatcher. Slots that are not
        // replaced below stay the platform's.
        s_realApi = *IoApiGet();
        IoApi api = s_realApi;
        api.connect = DispatchConnect;
        api.cancelConnect = DispatchCancel;
        api.send = DispatchSend;
        api.sendReport = DispatchSendReport;
        api.shutdownSocket = DispatchShutdown;
        api.destroySocket = DispatchDestroy;
        api.setNagle = DispatchNagle;
        FcHarnessSetUp(&api);
    }
    void TearDown() override {
        FcHarnessTearDown();
        {
            // The lock must be free again before the join, because the thread has to take it to
            // see the stop.
            std::lock_guard<std::mutex> guard(s_net->lock);
            s_net->stop = true;
            s_net->changed.notify_all();
        }
        if (s_net->thread.joinable())
            s_net->thread.join();
        LogCaptureAllRemove();
    }
};

// Registered while the program's statics are set up, so it is in place before any test runs. The
// test framework owns and deletes the object.
testing::Environment* const s_environment = testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

// ------------------------------------------------------------ log

std::vector<std::string> LoggedLines() {
    return LogCaptureAllLines();
}

void ClearLog() {
    LogCaptureAllClear();
}

int LoggedContaining(const std::string& text) {
    return LogCaptureAllContaining(text);
}

// ------------------------------------------------------------ bytes

uint32_t LoadU32(const Bytes& bytes, size_t offset) {
    // Low byte first. The top byte is widened to unsigned before its shift, since a value of 0x80
    // or more would otherwise reach the sign bit of an int. The caller makes sure four bytes
    // follow the offset.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | ((uint32_t)bytes[offset + 3] << 24);
}

void PutU32(Bytes* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes->push_back((uint8_t)(value >> (8 * i)));
}

// The same seed gives the same bytes each time, and a shorter pattern is the start of a longer
// one. The state must not be 0, from which the shifts would produce nothing but zeros; adding 1
// keeps seed 0 away from that.
Bytes Pattern(uint32_t seed, uint32_t bytes) {
    Bytes out(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    return out;
}

uint32_t FileCrc(const Bytes& content, uint32_t fileId) {
    Bytes id;
    PutU32(&id, fileId);
    // The checksum runs over the content and then over the four bytes of the file id, so the same
    // content under two ids has two different checksums.
    uLong crc = crc32(0, content.data(), (uInt)content.size());
    return (uint32_t)crc32(crc, id.data(), 4);
}

// Starts with a zero word and closes each record with another. The single record {20001, 10001}
// becomes the words 0, 20001, 10001, 0, which is 16 bytes.
Bytes Table(const std::vector<std::vector<uint32_t>>& records) {
    Bytes out;
    PutU32(&out, 0);
    for (const auto& record : records) {
        for (uint32_t word : record)
            PutU32(&out, word);
        PutU32(&out, 0);
    }
    return out;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------ fake sockets

std::string FakeSocket::Ip() const {
    char text[32];
    inet_ntop(AF_INET, &address.ip, text, sizeof(text));
    return text;
}

uint16_t FakeSocket::Port() const {
    return ntohs(address.port);
}

Bytes ServerPacket(uint8_t seq, uint8_t type, const Bytes& payload, int length) {
    // A negative length means the true one, payload plus the four header bytes: 5 bytes of payload
    // give 9. An explicit length is written as it stands, so a test can make a header that
    // disagrees with its payload.
    uint32_t n = length < 0 ? (uint32_t)payload.size() + 4 : (uint32_t)length;
    Bytes out = {seq, type, (uint8_t)n, (uint8_t)(n >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The info value is the last argument but the first word of the payload. The payload is 28 bytes,
// so the packet is 32 bytes long.
Bytes ServerInfoPacket(uint8_t seq, uint32_t dependencyFileId, uint32_t programFileId, uint32_t info) {
    Bytes payload;
    PutU32(&payload, info);
    PutU32(&payload, dependencyFileId);
    PutU32(&payload, programFileId);
    payload.resize(payload.size() + 12);
    PutU32(&payload, 0);
    return ServerPacket(seq, FCSRV_MSG_SERVER_INFO, payload);
}

Bytes FileHeaderPacket(uint8_t seq, uint32_t fileId, uint32_t outputBytes, uint32_t compressedBytes, uint32_t crc) {
    Bytes payload;
    PutU32(&payload, fileId);
    PutU32(&payload, outputBytes);
    PutU32(&payload, compressedBytes);
    PutU32(&payload, crc);
    return ServerPacket(seq, FCSRV_MSG_FILE_HEADER, payload);
}

// Sends the content as it is, so the header gives the same figure for the compressed and the full
// size. The piece must not be 0, or the loop would not advance, and with its four header bytes it
// has to fit the 16-bit length.
Bytes FilePackets(uint8_t seq, uint32_t fileId, const Bytes& content, uint32_t piece) {
    Bytes out = FileHeaderPacket(seq, fileId, (uint32_t)content.size(), (uint32_t)content.size(),
                                 FileCrc(content, fileId));
    for (size_t pos = 0; pos < content.size(); pos += piece) {
        size_t n = std::min<size_t>(piece, content.size() - pos);
        Bytes data = ServerPacket(seq, FCSRV_MSG_FILE_DATA, Bytes(content.begin() + pos, content.begin() + pos + n));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

void FakeNet::Enable(bool on) {
    s_fake = on;
}

void FakeNet::Reset() {
    // Queued work holds plain pointers to the sockets, so it has to finish before they are
    // destroyed. The client must have been stopped by then as well, since its handles are the same
    // addresses.
    Settle();
    std::lock_guard<std::mutex> guard(s_net->lock);
    s_net->sockets.clear();
}

// Counts connects from 0 in the order they were made since the last Reset. The wait is in real
// time, not the test clock's, and ends with a null pointer when it runs out.
FakeSocket* FakeNet::Attempt(size_t n, unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(s_net->lock);
    if (!s_net->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [n] { return s_net->sockets.size() > n; }))
        return nullptr;
    return s_net->sockets[n].get();
}

size_t FakeNet::AttemptCount() {
    std::lock_guard<std::mutex> guard(s_net->lock);
    return s_net->sockets.size();
}

void FakeNet::Accept(FakeSocket* socket) {
    Post([socket] {
        socket->connected = true;
        SocketConnectInfo info{};
        info.param = socket->param;
        // The handler can turn a new connection down by returning 0; it is then closed like one
        // refused during data. Since Accept waits for the queue, a test sees the outcome as soon
        // as it returns.
        if (!socket->proc(AsIo(socket), SOCKET_NOTIFY_CONNECTED, &info, &socket->userValue)) {
            socket->shut = true;
            GiveClose(socket);
        }
    });
    Settle();
}

void FakeNet::Refuse(FakeSocket* socket) {
    Post([socket] {
        // Checked when the item runs, not when it is queued, so a connect that is both cancelled
        // and refused fails once, and one accepted in the meantime does not fail.
        if (socket->failed || socket->connected)
            return;
        socket->failed = true;
        SocketConnectInfo info{};
        info.param = socket->param;
        uint32_t value = 0;
        // No connection was made, so there is no socket to pass, and the user value is a local
        // that is thrown away.
        socket->proc(nullptr, SOCKET_NOTIFY_CONNECT_FAILED, &info, &value);
    });
}

void FakeNet::Deliver(FakeSocket* socket, const Bytes& bytes) {
    Post([socket, bytes] { GiveData(socket, bytes); });
    Settle();
}

void FakeNet::DeliverBytewise(FakeSocket* socket, const Bytes& bytes) {
    // Each byte is its own item and so its own notification; the handler sees the packet grow by
    // one byte at a time.
    for (uint8_t b : bytes)
        Post([socket, b] { GiveData(socket, Bytes{b}); });
    Settle();
}

void FakeNet::PeerClose(FakeSocket* socket) {
    // The shut flag stays as it was, so a test can tell a close by the server from one the client
    // asked for.
    Post([socket] { GiveClose(socket); });
    Settle();
}

// Must not be called from the fake's own thread: the item making the call counts as working, so
// the wait would not end.
void FakeNet::Settle() {
    std::unique_lock<std::mutex> lock(s_net->lock);
    s_net->changed.wait(lock, [] { return s_net->work.empty() && !s_net->working; });
}

std::vector<ClientPacket> FakeNet::NewPackets(FakeSocket* socket) {
    std::lock_guard<std::mutex> guard(s_net->lock);
    // The socket remembers how far it was read, so a packet comes back once. Serve, Requests and a
    // test's own calls share that position, and what one of them reads the others do not see.
    return Parse(socket->sent, &socket->parsed);
}

std::vector<ClientPacket> FakeNet::AllPackets(FakeSocket* socket) {
    std::lock_guard<std::mutex> guard(s_net->lock);
    uint32_t pos = 0;
    return Parse(socket->sent, &pos);
}

uint8_t FakeNet::LatestSeq(FakeSocket* socket) {
    std::vector<ClientPacket> packets = AllPackets(socket);
    // Servers answer with the sequence of the client's last packet; before the client has sent
    // anything, that is the first sequence. Reading it does not use up packets for NewPackets.
    return packets.empty() ? FCSRV_FIRST_SEQUENCE : packets.back().seq;
}

// ------------------------------------------------------------ fixture

void FileCliTest::SetUp() {
    ClearLog();
    ClearCompletions();
    OpenArchive(true);
}

void FileCliTest::TearDown() {
    // The client works on the archive, so it stops before the archive closes.
    if (m_started)
        Stop();
    CloseArchive();
    std::remove(m_path.c_str());
    ExeLookupClearOverrides();
    // The port pair and the callbacks outlive the fixture, so they are put back for the next test.
    FcSrvSetPortPair(FCSRV_PORT_DEFAULT, FCSRV_PORT_ALTERNATE);
    FcSrvSetCallbacks(nullptr);
}

void FileCliTest::OpenArchive(bool fresh) {
    m_path = testing::TempDir() + "fc_" + TestFileName() + ".dat";
    // Without this the file keeps its contents, and opening it again stands for the program's next
    // run on the same archive.
    if (fresh)
        std::remove(m_path.c_str());
    m_archive = OpenArchiveFile(m_path);
    ASSERT_TRUE(m_archive);
}

void FileCliTest::CloseArchive() {
    if (!m_archive)
        return;
    EXPECT_TRUE(CloseArchiveFile(m_archive, m_path)) << "archive still open";
    m_archive = nullptr;
}

CIoObject* FileCliTest::Archive() const {
    return FileGetIoObject(m_archive);
}

bool FileCliTest::Get(uint32_t fileId, Bytes* bytes, uint8_t stream) {
    return TestArchiveRead(m_archive, fileId, stream, bytes);
}

void FileCliTest::Put(uint32_t fileId, const Bytes& bytes, uint8_t stream, bool raw) {
    uint32_t opened = 0;
    ArchiveFileWrite(Archive(), fileId, stream, bytes.data(), (uint32_t)bytes.size(), raw, &opened);
    ArchiveFileClose(Archive(), fileId, stream, &opened);
}

bool FileCliTest::Exists(uint32_t fileId, uint8_t stream) {
    return ArchiveFileExists(Archive(), fileId, stream);
}

// The lowest and highest id under which the same stored file is known, or two zeros when there is
// none. File 20001 linked as base id 10001 gives {10001, 20001}.
std::pair<uint32_t, uint32_t> FileCliTest::Links(uint32_t fileId) {
    uint32_t lowest = 0, highest = 0;
    if (!ArchiveFileIdRange(Archive(), fileId, &lowest, &highest))
        return {0, 0};
    return {lowest, highest};
}

void FileCliTest::Link(uint32_t linkId, uint32_t existingId) {
    ASSERT_TRUE(ArchiveFileLink(Archive(), linkId, existingId));
}

void FileCliTest::PutPortProfile(uint32_t port) {
    WritePortProfile(Archive(), port);
}

std::string FileCliTest::Profile() {
    Bytes bytes;
    if (!Get(1, &bytes))
        return "";
    std::string text;
    // Skips the first two bytes and reads 16-bit units, low byte first. A unit with a high byte
    // becomes a question mark, and an odd byte at the end is left out.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] ? '?' : (char)bytes[i]);
    return text;
}

void FileCliTest::Start(uint32_t mode) {
    MapServerNames();
    // The start and the mode are set in one call, so no other work of the context runs between
    // them with the mode not yet chosen.
    InContext([this, mode] {
        FileCliStart(Archive(), 0);
        FileCliSetMode(mode);
    });
    m_started = true;
    s_clientStarted = true;
}

void FileCliTest::Stop() {
    // The client context quits first, as at the program's end.
    QuitClientContext();
    s_clientStarted = false;
    FileCliStop();
    m_started = false;
}

bool FileCliTest::PumpUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (s_clientStarted)
            Update();
        Completions();
        // Tested at least once, and before the deadline is looked at, so a condition that comes
        // true during the last pass still counts.
        if (done())
            return true;
        if (Clock::now() > deadline)
            return false;
        // The clock moves with the pumping: a timer that waits a
        // millisecond (the archive filler's while a pass runs elsewhere)
        // comes round.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A long wait therefore shifts test time: 2,000 passes add two seconds. Tests that need
        // exact times set them after the pumping.
        AdvanceClock(1);
    }
}

void FileCliTest::SetClientRunning(bool running) {
    // Switches the archive updates of PumpUntil alone; whether TearDown stops the client depends
    // on m_started.
    s_clientStarted = running;
}

void FileCliTest::Update() {
    InContext([] { FcArchiveUpdate(); });
}

uint32_t FileCliTest::Request(const std::vector<uint32_t>& baseIds, uint32_t flags) {
    uint32_t sequence = 0;
    // The ids and the result are captured by reference, which relies on InContext having run the
    // function before it returns.
    InContext([&] { sequence = FileCliRequestFiles(baseIds.data(), (uint32_t)baseIds.size(), flags); });
    return sequence;
}

// ------------------------------------------------------------ scripted servers

void FakeServerTest::SetUp() {
    // Switched on and emptied before anything can connect, so that attempt 0 is this test's first
    // connect.
    FakeNet::Enable(true);
    FakeNet::Reset();
    FileCliTest::SetUp();
}

void FakeServerTest::TearDown() {
    // The client stops while the fake is still on, because its shutdown calls carry fake sockets.
    // The closes they queue are then run before the slots go back to the platform.
    FileCliTest::TearDown();
    FakeNet::Settle();
    FakeNet::Enable(false);
}

void FakeServerTest::Restart() {
    if (m_started)
        Stop();
    // Follows the stop, as it destroys sockets the client was using. The archive stays open, so
    // what an earlier case stored is still there for the next one.
    FakeNet::Reset();
}

FakeSocket* FakeServerTest::StartWithServer(uint32_t dependencyFileId, uint32_t programFileId, uint32_t mode) {
    Start(mode);
    // The first connect since the last Reset, so a test that starts the client a second time goes
    // through Restart. The answer follows without a step of the clock, which makes the latency
    // small and the server current at once.
    FakeSocket* socket = FakeNet::Attempt(0);
    EXPECT_TRUE(socket);
    if (!socket)
        return nullptr;
    FakeNet::Accept(socket);
    FakeNet::Deliver(socket, ServerInfoPacket(FCSRV_FIRST_SEQUENCE, dependencyFileId, programFileId));
    EXPECT_TRUE(PumpUntil([] { return (FileCliGetFlags() & FILECLI_FLAG_SERVER) != 0; }));
    return socket;
}

std::vector<uint32_t> FakeServerTest::Serve(FakeSocket* socket, uint32_t piece) {
    std::vector<uint32_t> served;
    Bytes out;
    for (const ClientPacket& packet : FakeNet::NewPackets(socket)) {
        if (packet.type != FCSRV_MSG_REQUEST)
            continue;
        // A request is a run of 8-byte pairs whose first word is the file id. The second word is
        // not looked at, so the whole file is sent even when a delta was asked for.
        for (size_t i = 0; i + 8 <= packet.payload.size(); i += 8) {
            uint32_t fileId = LoadU32(packet.payload, i);
            auto file = m_files.find(fileId);
            // An id without a file here goes unanswered, and since its request has been read, a
            // later call does not answer it either.
            if (file == m_files.end())
                continue;
            served.push_back(fileId);
            Bytes packets = FilePackets(FakeNet::LatestSeq(socket), fileId, file->second, piece);
            out.insert(out.end(), packets.begin(), packets.end());
        }
    }
    if (!out.empty())
        FakeNet::Deliver(socket, out);
    return served;
}

// One list of file ids per request packet, so a test can see how the client grouped them.
std::vector<std::vector<uint32_t>> FakeServerTest::Requests(FakeSocket* socket) {
    std::vector<std::vector<uint32_t>> requests;
    for (const ClientPacket& packet : FakeNet::NewPackets(socket)) {
        if (packet.type != FCSRV_MSG_REQUEST)
            continue;
        std::vector<uint32_t> ids;
        for (size_t i = 0; i + 8 <= packet.payload.size(); i += 8)
            ids.push_back(LoadU32(packet.payload, i));
        requests.push_back(ids);
    }
    return requests;
}

// ------------------------------------------------------------ the Python peer

void PeerTest::TearDown() {
    FileCliTest::TearDown();
    m_peer.Kill();
    if (m_refusedFd >= 0)
        close(m_refusedFd);
    m_refusedFd = -1;
}

std::string PeerTest::FixtureDir() {
    return testing::TempDir() + "fcfix_" + TestFileName();
}

void PeerTest::StartPeer(const std::vector<std::string>& options) {
    m_logPath = testing::TempDir() + "fclog_" + TestFileName() + ".txt";
    // The peer's log starts empty, so PeerLog holds the lines of the latest peer and not those of
    // one killed earlier in the test.
    std::remove(m_logPath.c_str());
    std::vector<std::string> all = {"files", "fixtures=" + FixtureDir(), "log=" + m_logPath};
    all.insert(all.end(), options.begin(), options.end());
    ASSERT_TRUE(m_peer.Start(all[0], std::vector<std::string>(all.begin() + 1, all.end()), 60000, 300));
    // A port that refuses connects: bound, never listening.
    if (m_refusedFd < 0) {
        // Port 0 lets the system pick a free one. The socket stays open until TearDown, so no
        // other program can take the port and begin to answer on it, and a second StartPeer uses
        // the same one.
        m_refusedFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ASSERT_EQ(bind(m_refusedFd, (sockaddr*)&address, sizeof(address)), 0);
        socklen_t length = sizeof(address);
        getsockname(m_refusedFd, (sockaddr*)&address, &length);
        m_refusedPort = ntohs(address.sin_port);
    }
    PutPortProfile(m_peer.Port());
    // The peer's port comes first and the refusing one second, so a client that turns to the other
    // port finds it closed. The profile above needs an open archive.
    FcSrvSetPortPair(m_peer.Port(), m_refusedPort);
}

std::map<uint32_t, Bytes> PeerTest::PeerFiles() {
    return FilePeerFiles(FixtureDir());
}

std::vector<std::pair<uint32_t, uint32_t>> PeerTest::PeerTable() {
    return FilePeerTable(FixtureDir());
}

std::vector<std::string> PeerTest::PeerLog() {
    return ReadLines(m_logPath);
}

bool PeerTest::WaitTask(uint32_t sequence, unsigned timeoutMs) {
    // When a server was last seen connected, in real time, since the test clock itself is moved
    // below.
    Clock::time_point away = Clock::now();
    bool done = PumpUntil(
        [&] {
            // While connected, this adds a millisecond to the one PumpUntil adds per pass.
            if (FcSrvGetState() == FILECLI_STATE_CONNECTED) {
                away = Clock::now();
                AdvanceClock(1);
            } else if (Clock::now() - away > std::chrono::milliseconds(50)) {
                // No server: the reconnect waits are skipped.
                AdvanceClock(1000);
                // After 50 ms of real time without a server each pass counts as a whole second and
                // runs the timer, so a wait of ten seconds takes about ten passes.
                FcSrvTimerProc(nullptr);
            }
            return Completed(sequence);
        },
        timeoutMs);
    if (!done) {
        // What both sides did, for the failure's report.
        for (const std::string& line : LoggedLines())
            printf("client: %s\n", line.c_str());
        for (const std::string& line : PeerLog())
            printf("peer: %s\n", line.c_str());
    }
    return done;
}
