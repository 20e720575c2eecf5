// Filling an archive from a file server, beside a minimal client of the same
// protocol that stores the bytes in a plain file, both against one file
// server that runs in this program (so it is never the limit: its raw send
// rate is printed beside them as BM_FillServerRaw).
//
// The minimal client does what the protocol asks and nothing more: the
// connect block, requests of up to 16 files with at most 32 in flight, an
// acknowledgement once per half chunk of received payload with the
// round-trip sequence (the real client's window), the chunk doubled to
// 32,768 after four fast round trips, the CRC-32 of each file (zlib)
// checked, each file written with one write(), and the file synced once at
// the end of the fill: a store that means to keep what it received syncs at
// least that often, so the archive's flushes are set beside one sync, not
// beside none.
// The real client runs whole: host lookups, server selection, the
// dependency table, the archive filler and the archive (which packs what the
// server sent stored; the random bytes here do not pack and go raw).
// The table at the end sets each real fill beside the minimal client's.
// Each fill also reports where the server waited (wait_*_ms, slow_acks).
//
// Sizes: 2,000 files of 100 KB and 20 files of 10 MB, random bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/filecli/fcint.h"
#include "net/filecli/fcsrvint.h"
#include "net/filecli/tests/fcharness.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"

namespace {

// File number i has id FIRST_FILE + i and base id FIRST_BASE + i, so i = 5 is file 20006 and base
// 10006. The minimal client asks by file id, the real one by base id. PIECE caps the payload of
// one data packet; with its 4 header bytes it must fit the 16-bit length field.
constexpr uint32_t TABLE_FILE = 0x9001;
constexpr uint32_t PROGRAM_FILE = 0x3001;
constexpr uint32_t PROGRAM_BASE = 4102;
constexpr uint32_t FIRST_FILE = 20001;
constexpr uint32_t FIRST_BASE = 10001;
constexpr uint32_t PIECE = 16000;

// Numbers go out low byte first whatever the host's byte order; Get32 reads them back the same
// way.
void Put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The CRC runs over the content and then the four id bytes, low byte first, so the same content
// under another id has another CRC. The second crc32 call continues from the first one's result,
// as if both had been one buffer.
uint32_t FileCrc(const std::vector<uint8_t>& content, uint32_t fileId) {
    uint8_t id[4] = {(uint8_t)fileId, (uint8_t)(fileId >> 8), (uint8_t)(fileId >> 16), (uint8_t)(fileId >> 24)};
    uLong crc = crc32(0, content.data(), (uInt)content.size());
    return (uint32_t)crc32(crc, id, 4);
}

// What the server holds: file id -> content and CRC.
struct Fixtures {
    struct File {
        std::vector<uint8_t> bytes;
        uint32_t crc;
    };
    std::map<uint32_t, File> files;
    uint32_t count = 0;
    uint32_t size = 0;

    // The seed comes from count and size, so a given pair yields the same bytes in every run. The
    // table is one zero word and then a triple of file id, base id and 0 per file, the program
    // file last: 2,000 files give 1 + 3 * 2,001 = 6,004 words, or 24,016 bytes. It is added last
    // because it must list everything else.
    Fixtures(uint32_t count_, uint32_t size_) : count(count_), size(size_) {
        std::mt19937 rng(count * 31 + size);
        std::vector<uint32_t> words = {0};
        for (uint32_t i = 0; i < count; ++i) {
            File& f = files[FIRST_FILE + i];
            f.bytes.resize(size);
            // Fills whole words only; with a size that is not a multiple of 4 the last one to
            // three bytes stay zero from the resize.
            for (uint32_t j = 0; j + 4 <= size; j += 4) {
                uint32_t r = rng();
                std::memcpy(f.bytes.data() + j, &r, 4);
            }
            f.crc = FileCrc(f.bytes, FIRST_FILE + i);
            words.insert(words.end(), {FIRST_FILE + i, FIRST_BASE + i, 0});
        }
        words.insert(words.end(), {PROGRAM_FILE, PROGRAM_BASE, 0});
        Add(PROGRAM_FILE, std::vector<uint8_t>(1000, 0x5A));
        std::vector<uint8_t> table;
        for (uint32_t w : words)
            Put32(&table, w);
        Add(TABLE_FILE, table);
    }
    // Stores the bytes with their CRC, replacing what the id held before.
    void Add(uint32_t id, std::vector<uint8_t> bytes) {
        File& f = files[id];
        f.bytes = std::move(bytes);
        f.crc = FileCrc(f.bytes, id);
    }
};

// Where the server's connections waited, in microseconds: for the client's
// requests, for its acknowledgements (and how many of those waits took
// 200 us or more), or for room in the socket. A client that is slower than
// its peer shows here which of its paths holds the server up.
struct ServerWaits {
    // Atomic because each connection runs on its own thread and all of them add to the server's
    // one instance.
    std::atomic<int64_t> requests{0};
    std::atomic<int64_t> acks{0};
    std::atomic<int64_t> socket{0};
    std::atomic<int64_t> slowAcks{0};
    std::atomic<int64_t> slowAckTime{0};
};

// One connection of the server: a poll loop that keeps at most the chunk of
// file payload unacknowledged, as the protocol lets a server do.
class ServerConnection {
public:
    // Takes over the socket, which the destructor closes. The fixtures, the stop flag and the
    // waits are only referenced and must outlive the connection.
    ServerConnection(const Fixtures& fixtures, int fd, const std::atomic<bool>& stop, bool raw, ServerWaits& waits)
        : m_fixtures(fixtures), m_fd(fd), m_stop(stop), m_raw(raw), m_waits(waits) {}
    ~ServerConnection() { close(m_fd); }

    // Each pass queues what the window allows, waits in poll, reads and parses what came, then
    // sends. It ends on the stop flag, a socket error or the client's close, and in raw mode once
    // everything is sent.
    void Run() {
        int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        // Raw mode queues every content file at once. Its window never closes, because m_unacked
        // is not counted there and the chunk is the largest value.
        if (m_raw) {
            for (uint32_t i = 0; i < m_fixtures.count; ++i)
                m_queue.push_back(FIRST_FILE + i);
            m_chunk = UINT32_MAX;
        } else {
            // The server speaks first: this packet is queued before the connect block has been
            // read, and the minimal client requests nothing until it has seen it. The payload is
            // 28 bytes: three words, 12 zero bytes and a last word.
            std::vector<uint8_t> info;
            Put32(&info, 7);
            Put32(&info, TABLE_FILE);
            Put32(&info, PROGRAM_FILE);
            info.resize(info.size() + 12);
            Put32(&info, 0);
            Packet(FCSRV_MSG_SERVER_INFO, info.data(), (uint32_t)info.size());
        }
        // Holds an unfinished packet from one read to the next. A 16-bit length ends at 65,535, so
        // one partly received packet still leaves room in these 65,536 bytes.
        std::vector<uint8_t> in(1 << 16);
        size_t inBytes = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            Fill();
            // Leaving here closes the socket, and that end of stream is what finishes the raw
            // benchmark's read loop.
            if (m_raw && m_out.size() == m_sent && !m_current && m_queue.empty())
                return;
            // POLLOUT is asked for only while output is pending; otherwise an idle, writable
            // socket would wake poll at once and the loop would spin.
            pollfd p{m_fd, (short)(POLLIN | (m_out.size() > m_sent ? POLLOUT : 0)), 0};
            // The reason for the wait is fixed before poll, while the state still shows it. After
            // Fill, with nothing unsent, either there is no file left to send (a wait for
            // requests) or the window is full (a wait for an acknowledgement).
            const bool forSocket = m_out.size() > m_sent;
            const bool forRequests = !forSocket && !m_current && m_queue.empty();
            const auto start = std::chrono::steady_clock::now();
            // The 100 ms limit lets an idle connection notice the stop flag.
            if (poll(&p, 1, 100) < 0)
                return;
            // Waits before the connect block has been parsed are left out, so they hold no time
            // spent on setting up the connection.
            if (!m_raw && m_helloSeen) {
                const int64_t us =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                if (forSocket) {
                    m_waits.socket += us;
                } else if (forRequests) {
                    m_waits.requests += us;
                } else {
                    m_waits.acks += us;
                    if (us >= 200) {
                        m_waits.slowAcks++;
                        m_waits.slowAckTime += us;
                    }
                }
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            if (p.revents & POLLIN) {
                ssize_t n = recv(m_fd, in.data() + inBytes, in.size() - inBytes, 0);
                if (n <= 0)
                    return;
                inBytes += (size_t)n;
                // Parse tells how many bytes it used up; the rest, an unfinished packet, moves to
                // the front so that the next read continues it.
                size_t used = Parse(in.data(), inBytes);
                std::memmove(in.data(), in.data() + used, inBytes - used);
                inBytes -= used;
            }
            // Replies queued by Parse go out in the same pass, even if poll did not report room.
            // The socket does not block, so a full one gives EAGAIN and the bytes wait for the
            // next pass.
            if (m_out.size() > m_sent) {
                ssize_t n = send(m_fd, m_out.data() + m_sent, m_out.size() - m_sent, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN)
                    return;
                if (n > 0)
                    m_sent += (size_t)n;
                // Sent bytes stay at the front of m_out until all are out, so m_sent is an offset
                // into it and both must be reset together.
                if (m_sent == m_out.size())
                    m_out.clear(), m_sent = 0;
            }
        }
    }

private:
    // The header is the latest sequence received from the client, the type, and a length that
    // includes the 4 header bytes: a 16,000-byte piece has length 16,004. Sending the sequence
    // back is how the client learns that a round trip is over. Raw mode sends the bare payload.
    void Packet(uint8_t type, const uint8_t* payload, uint32_t bytes) {
        if (m_raw) {
            m_out.insert(m_out.end(), payload, payload + bytes);
            return;
        }
        m_out.push_back(m_latest);
        m_out.push_back(type);
        Put16(&m_out, (uint16_t)(4 + bytes));
        m_out.insert(m_out.end(), payload, payload + bytes);
    }

    // Queues what the window allows, up to 256 KB ahead of the socket.
    void Fill() {
        // The limit is tested before a packet is added, so the unsent part can pass it by up to
        // one packet.
        while (m_out.size() - m_sent < (256u << 10)) {
            if (!m_current) {
                if (m_queue.empty())
                    return;
                // Requested ids must be ones the fixtures hold; at() throws for others.
                m_current = &m_fixtures.files.at(m_queue.front());
                m_currentId = m_queue.front();
                m_queue.pop_front();
                m_offset = 0;
                // The header carries the id, the size twice and the CRC. The minimal client takes
                // the second size, at offset 12 of the packet. Headers do not count against the
                // window.
                if (!m_raw) {
                    std::vector<uint8_t> header;
                    Put32(&header, m_currentId);
                    Put32(&header, (uint32_t)m_current->bytes.size());
                    Put32(&header, (uint32_t)m_current->bytes.size());
                    Put32(&header, m_current->crc);
                    Packet(FCSRV_MSG_FILE_HEADER, header.data(), (uint32_t)header.size());
                }
            }
            // Besides stopping at a full window, this keeps the subtraction below from wrapping
            // when a new chunk is smaller than what is already unacknowledged.
            if (m_unacked >= m_chunk)
                return;
            uint32_t left = (uint32_t)m_current->bytes.size() - m_offset;
            // With a chunk of 32,768, nothing unacknowledged and a 100,000-byte file, the pieces
            // are 16,000, 16,000 and 768; then the window is full. An empty file still gets one
            // data packet, with no payload, which completes it.
            uint32_t n = std::min({PIECE, left, m_chunk - m_unacked});
            Packet(FCSRV_MSG_FILE_DATA, m_current->bytes.data() + m_offset, n);
            m_offset += n;
            if (!m_raw)
                m_unacked += n;
            if (m_offset == m_current->bytes.size())
                m_current = nullptr;
        }
    }

    // Returns the number of bytes used up. The connect block comes first and is skipped without
    // being looked at; after it only complete packets are consumed, and the caller keeps the
    // remainder.
    size_t Parse(const uint8_t* data, size_t bytes) {
        size_t pos = 0;
        if (!m_helloSeen) {
            if (bytes < FCSRV_CONNECT_BLOCK_BYTES)
                return 0;
            m_helloSeen = true;
            pos = FCSRV_CONNECT_BLOCK_BYTES;
        }
        while (bytes - pos >= 4) {
            const uint8_t* p = data + pos;
            uint32_t length = p[2] | (p[3] << 8);
            if (length < 4 || bytes - pos < length)
                break;
            // Recorded before the packet is handled, so a reply queued below already carries this
            // packet's sequence.
            m_latest = p[0];
            switch (p[1]) {
                case FCSRV_MSG_REQUEST:
                    // Each request is a pair of words, of which only the first, the file id, is
                    // used. A length of 132 is 4 + 16 * 8, a full 16 files.
                    for (uint32_t i = 4; i + 8 <= length; i += 8)
                        m_queue.push_back(Get32(p + i));
                    break;
                case FCSRV_MSG_ACK: {
                    uint32_t value = Get32(p + 4);
                    // An acknowledgement for more than is outstanding ends at zero, as the
                    // unsigned difference would wrap and close the window.
                    m_unacked = value > m_unacked ? 0 : m_unacked - value;
                    break;
                }
                // Answered with a bare 4-byte header, which still returns the latest sequence.
                case FCSRV_MSG_KEEPALIVE:
                    Packet(9, nullptr, 0);
                    break;
                // Drops the files not yet begun. One already begun is still sent to its end, and
                // the reply names it, or 0 when there is none.
                case FCSRV_MSG_FLUSH: {
                    uint8_t id[4] = {};
                    uint32_t partly = m_current ? m_currentId : 0;
                    for (int i = 0; i < 4; ++i)
                        id[i] = (uint8_t)(partly >> (8 * i));
                    m_queue.clear();
                    Packet(FCSRV_MSG_FLUSH, id, 4);
                    break;
                }
                // The new chunk is the packet's second word; the first is not used. It applies
                // from the next Fill.
                case FCSRV_MSG_SET_CHUNK:
                    m_chunk = Get32(p + 8);
                    break;
                default:
                    break;
            }
            pos += length;
        }
        return pos;
    }

    const Fixtures& m_fixtures;
    int m_fd;
    const std::atomic<bool>& m_stop;
    bool m_raw;
    ServerWaits& m_waits;
    bool m_helloSeen = false;
    // Starts at the same value as the client's two counters, so packets sent before the client's
    // first one carry a sequence it accepts.
    uint8_t m_latest = FCSRV_FIRST_SEQUENCE;
    std::deque<uint32_t> m_queue;
    const Fixtures::File* m_current = nullptr;
    uint32_t m_currentId = 0;
    uint32_t m_offset = 0;
    // File payload queued for sending and not yet acknowledged, counted from the moment it enters
    // m_out.
    uint32_t m_unacked = 0;
    uint32_t m_chunk = FCSRV_CHUNK_DEFAULT;
    std::vector<uint8_t> m_out;
    size_t m_sent = 0;
};

// Listens on 127.0.0.2 to 127.0.0.13 at one port, a thread per connection.
class BenchServer {
public:
    // The first bind uses port 0, so the system picks a free port; the remaining addresses must
    // then get that same number. An address that cannot be bound is skipped and shows in Ok(). The
    // accepting thread starts last because it copies the list of listeners.
    BenchServer(const Fixtures& fixtures, bool raw) : m_fixtures(fixtures), m_raw(raw) {
        for (uint32_t i = 0; i < FCSRV_HOSTS; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_port);
            inet_pton(AF_INET, ("127.0.0." + std::to_string(2 + i)).c_str(), &address.sin_addr);
            if (bind(fd, (sockaddr*)&address, sizeof(address)) || listen(fd, 16)) {
                close(fd);
                continue;
            }
            if (!m_port) {
                socklen_t len = sizeof(address);
                getsockname(fd, (sockaddr*)&address, &len);
                m_port = ntohs(address.sin_port);
            }
            m_listeners.push_back(fd);
        }
        m_acceptor = std::thread([this] { Accept(); });
    }
    // The accepting thread is joined first, as it alone adds to m_threads; after that the list can
    // be walked. Connections leave within their poll limit of 100 ms, and all threads are gone
    // before the members they refer to.
    ~BenchServer() {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_threads)
            t.join();
        for (int fd : m_listeners)
            close(fd);
    }
    uint16_t Port() const { return m_port; }
    bool Ok() const { return m_listeners.size() == FCSRV_HOSTS; }
    // The server's waits over all iterations, in milliseconds.
    void Report(benchmark::State& state) const {
        // Microseconds to milliseconds. The sums run over all connections, so several waiting at
        // the same time can add up to more than the elapsed time.
        state.counters["wait_req_ms"] = (double)m_waits.requests / 1000;
        state.counters["wait_ack_ms"] = (double)m_waits.acks / 1000;
        state.counters["wait_sock_ms"] = (double)m_waits.socket / 1000;
        state.counters["slow_acks"] = (double)m_waits.slowAcks;
        state.counters["slow_ack_ms"] = (double)m_waits.slowAckTime / 1000;
    }

private:
    void Accept() {
        std::vector<pollfd> polls;
        for (int fd : m_listeners)
            polls.push_back({fd, POLLIN, 0});
        while (!m_stop) {
            // The 50 ms limit lets the loop see m_stop; a timeout and a failed poll are both just
            // tried again.
            if (poll(polls.data(), polls.size(), 50) <= 0)
                continue;
            for (pollfd& p : polls) {
                if (!(p.revents & POLLIN))
                    continue;
                int fd = accept(p.fd, nullptr, nullptr);
                if (fd < 0)
                    continue;
                // The connection lives inside its thread and closes its socket when Run returns.
                // Finished threads stay in the list until the destructor joins them.
                m_threads.emplace_back([this, fd] { ServerConnection(m_fixtures, fd, m_stop, m_raw, m_waits).Run(); });
            }
        }
    }

    const Fixtures& m_fixtures;
    bool m_raw;
    ServerWaits m_waits;
    std::atomic<bool> m_stop{false};
    uint16_t m_port = 0;
    std::vector<int> m_listeners;
    std::thread m_acceptor;
    std::vector<std::thread> m_threads;
};

const Fixtures& GetFixtures(uint32_t count, uint32_t size) {
    // A short run moves a twentieth: fewer of the many small files, smaller
    // large ones (the run keeps its name).
    if (benchshort::Short()) {
        // 2,000 files become 100 while 20 stay 20; 10,000,000 bytes become 500,000 while 100,000
        // stay. Callers must therefore take count and size from the fixtures and not from the
        // benchmark's arguments.
        count = count > 100 ? count / 20 : count;
        size = size > 1000000 ? size / 20 : size;
    }
    // Kept until the program ends under the reduced sizes, so the benchmarks of one size share the
    // same bytes and generate them once, and the returned reference stays valid.
    static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Fixtures>> s_fixtures;
    auto& slot = s_fixtures[{count, size}];
    if (!slot)
        slot = std::make_unique<Fixtures>(count, size);
    return *slot;
}

// Uses the first of the server's addresses. The caller closes the socket; -1 means that the
// connect failed.
int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    if (connect(fd, (sockaddr*)&address, sizeof(address))) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Acknowledgements are tiny packets; without this the system could hold one back to merge it
    // with later data while the server sits at a full window.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// The minimal client: false when the server broke the protocol or a CRC
// did not match.
class MinimalClient {
public:
    // Both descriptors stay the caller's to close.
    MinimalClient(int fd, int out) : m_fd(fd), m_out(out) {}

    // Runs one whole fill on a blocking socket and returns once every file has been checked and
    // written. The counters are not reset, so an object serves for one call.
    bool Fetch(const std::vector<uint32_t>& fileIds) {
        // Five leading bytes, then an ordinary packet: sequence, type, length 16 with the low byte
        // first, and three words of payload, 21 bytes in all.
        std::vector<uint8_t> block = {1, 0, 0, 0, 0, FCSRV_FIRST_SEQUENCE, FCSRV_MSG_HELLO, 16, 0};
        Put32(&block, 1);
        Put32(&block, 0);
        Put32(&block, 0);
        if (!SendAll(block))
            return false;
        // The table counts as a wanted file like the others, so it is checked and written to the
        // output too.
        m_wanted.push_back(TABLE_FILE);
        m_wanted.insert(m_wanted.end(), fileIds.begin(), fileIds.end());
        std::vector<uint8_t> in(1 << 17);
        size_t inBytes = 0;
        while (m_done < m_wanted.size()) {
            if (!Request())
                return false;
            ssize_t n = recv(m_fd, in.data() + inBytes, in.size() - inBytes, 0);
            if (n <= 0)
                return false;
            inBytes += (size_t)n;
            size_t pos = 0;
            while (inBytes - pos >= 4) {
                const uint8_t* p = in.data() + pos;
                uint32_t length = p[2] | (p[3] << 8);
                if (length < 4 || length > FCSRV_MAX_PACKET)
                    return false;
                if (inBytes - pos < length)
                    break;
                if (!Handle(p, length))
                    return false;
                pos += length;
            }
            std::memmove(in.data(), in.data() + pos, inBytes - pos);
            inBytes -= pos;
        }
        return true;
    }

private:
    bool SendAll(const std::vector<uint8_t>& bytes) {
        // A partial send counts as failure; the packets are small and the socket blocks.
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
    }

    void Header(std::vector<uint8_t>* out, uint8_t type, uint16_t length) {
        out->push_back(m_sendSeq);
        out->push_back(type);
        Put16(out, length);
    }

    // Starts a new round trip only if the server has returned the last sequence, so at most one is
    // under way. The byte wraps from 255 to 0.
    void Advance() {
        if (m_sendSeq != m_recvSeq)
            return;
        ++m_sendSeq;
    }

    // Acknowledges all payload received since the last acknowledgement, however much that is.
    bool Ack() {
        std::vector<uint8_t> packet;
        Header(&packet, FCSRV_MSG_ACK, 8);
        Put32(&packet, m_sinceAck);
        m_sinceAck = 0;
        return SendAll(packet);
    }

    // Up to 32 files in flight, 16 a request.
    bool Request() {
        // Nothing to do is success: no server info yet, everything requested, or the limit in
        // flight reached.
        if (!m_infoSeen || m_next == m_wanted.size() || m_next - m_done >= FILECLI_MAX_IN_FLIGHT)
            return true;
        // The table comes first, alone, as the real client needs it first.
        if (m_next && m_done == 0)
            return true;
        // After the table, two requests of 16 fill the 32 places; from then on a request carries
        // only as many files as have finished since the last one.
        uint32_t n = std::min<size_t>({FCSRV_MAX_REQUEST_PAIRS, m_wanted.size() - m_next,
                                       FILECLI_MAX_IN_FLIGHT - (m_next - m_done)});
        if (m_next == 0)
            n = 1;
        Advance();
        std::vector<uint8_t> packet;
        // Received payload is acknowledged in the same send and under the same sequence as the
        // request, so it needs no packet of its own later.
        if (m_sinceAck) {
            Header(&packet, FCSRV_MSG_ACK, 8);
            Put32(&packet, m_sinceAck);
            m_sinceAck = 0;
        }
        Header(&packet, FCSRV_MSG_REQUEST, (uint16_t)(4 + 8 * n));
        for (uint32_t i = 0; i < n; ++i) {
            Put32(&packet, m_wanted[m_next++]);
            Put32(&packet, 0);
        }
        return SendAll(packet);
    }

    bool Handle(const uint8_t* p, uint32_t length) {
        // A changed sequence is the server returning the one Advance started, so it can only be
        // the next. The cast makes 0 the successor of 255.
        if (p[0] != m_recvSeq) {
            if (p[0] != (uint8_t)(m_recvSeq + 1))
                return false;
            m_recvSeq = p[0];
            // Every round trip on loopback is fast: the fourth doubles the
            // chunk once, as the real client does.
            if (++m_fast == 4 && m_chunk < FCSRV_CHUNK_MAX) {
                // Ack sizes follow at once: half of 32,768 means that 16,384 bytes must have come
                // in, where before it was 8,192.
                m_chunk = FCSRV_CHUNK_MAX;
                std::vector<uint8_t> packet;
                Header(&packet, FCSRV_MSG_SET_CHUNK, 12);
                Put32(&packet, 4);
                Put32(&packet, m_chunk);
                if (!SendAll(packet))
                    return false;
            }
        }
        switch (p[1]) {
            case FCSRV_MSG_SERVER_INFO:
                m_infoSeen = true;
                return Request();
            case FCSRV_MSG_FILE_HEADER:
                m_fileId = Get32(p + 4);
                // Clearing keeps the buffer's capacity, so files of equal size reuse one
                // allocation.
                m_file.clear();
                m_fileBytes = Get32(p + 12);
                m_file.reserve(m_fileBytes);
                m_fileCrc = Get32(p + 16);
                return true;
            case FCSRV_MSG_FILE_DATA: {
                m_file.insert(m_file.end(), p + 4, p + length);
                m_sinceAck += length - 4;
                bool complete = m_file.size() >= m_fileBytes;
                if (complete) {
                    if (FileCrc(m_file, m_fileId) != m_fileCrc)
                        return false;
                    // One write per file, in order of arrival, and only after its CRC matched.
                    if (write(m_out, m_file.data(), m_file.size()) != (ssize_t)m_file.size())
                        return false;
                    ++m_done;
                }
                // The real client's window: half the chunk acknowledged with
                // a round trip started, the rest at once after the last file.
                bool busy = m_done < m_next;
                // With a chunk of 32,768, a first piece of 16,000 is below half and waits; the
                // second makes 32,000 and is acknowledged. When everything requested has arrived,
                // which is also the case after the table alone, the rest goes out at any size and
                // without a new round trip.
                if (busy || !complete) {
                    if (m_sinceAck < m_chunk / 2)
                        return true;
                    Advance();
                }
                return Ack();
            }
            default:
                return true;
        }
    }

    int m_fd;
    int m_out;
    std::vector<uint32_t> m_wanted;
    // m_next counts files requested and m_done files written, so the difference is what is in
    // flight, and m_done never passes m_next.
    size_t m_next = 0;
    size_t m_done = 0;
    bool m_infoSeen = false;
    uint8_t m_sendSeq = FCSRV_FIRST_SEQUENCE;
    uint8_t m_recvSeq = FCSRV_FIRST_SEQUENCE;
    uint32_t m_fast = 0;
    uint32_t m_chunk = FCSRV_CHUNK_DEFAULT;
    uint32_t m_sinceAck = 0;
    uint32_t m_fileId = 0;
    uint32_t m_fileCrc = 0;
    uint32_t m_fileBytes = 0;
    std::vector<uint8_t> m_file;
};

// The process id keeps two runs at the same time from writing to the same file.
std::string TempPath(const char* what) {
    return "/tmp/fc_fill_" + std::string(what) + "_" + std::to_string(getpid());
}

void BM_FillMinimalClient(benchmark::State& state) {
    const Fixtures& fixtures = GetFixtures((uint32_t)state.range(0), (uint32_t)state.range(1));
    BenchServer server(fixtures, false);
    if (!server.Ok()) {
        state.SkipWithError("no server addresses");
        return;
    }
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < fixtures.count; ++i)
        ids.push_back(FIRST_FILE + i);
    const std::string path = TempPath("plain");
    for (auto _ : state) {
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fd = Connect(server.Port());
        // Evaluated left to right, so nothing is fetched without both descriptors, and the sync
        // runs only after a complete fetch. Connecting and syncing are both inside the measured
        // time.
        bool ok = fd >= 0 && out >= 0 && MinimalClient(fd, out).Fetch(ids) && fsync(out) == 0;
        if (fd >= 0)
            close(fd);
        if (out >= 0)
            close(out);
        if (!ok) {
            state.SkipWithError("minimal client failed");
            break;
        }
    }
    std::remove(path.c_str());
    server.Report(state);
    // Counts file content only, without the table and the packet headers: 2,000 files of 100,000
    // bytes are 200,000,000 per iteration.
    state.SetBytesProcessed((int64_t)state.iterations() * fixtures.count * fixtures.size);
}

void BM_FillFileClient(benchmark::State& state) {
    // A static initializer, so the setup runs once however many sizes the benchmark is called
    // with.
    static bool s_harness = (FcHarnessSetUp(nullptr), MapServerNames(), true);
    (void)s_harness;
    const Fixtures& fixtures = GetFixtures((uint32_t)state.range(0), (uint32_t)state.range(1));
    BenchServer server(fixtures, false);
    if (!server.Ok()) {
        state.SkipWithError("no server addresses");
        return;
    }
    std::vector<uint32_t> bases;
    for (uint32_t i = 0; i < fixtures.count; ++i)
        bases.push_back(FIRST_BASE + i);
    const std::string path = TempPath("archive") + ".dat";
    double stopMs = 0;
    for (auto _ : state) {
        // Each iteration starts with no file at this path, so none finds the content of the one
        // before.
        std::remove(path.c_str());
        HArchive archive = OpenArchiveFile(path);
        CIoObject* io = FileGetIoObject(archive);
        // The system chose the port when the server started, so it has to be passed on before
        // FileCliStart.
        WritePortProfile(io, server.Port());
        FcSrvSetPortPair(server.Port(), server.Port());
        uint32_t sequence = 0;
        InContext([&] {
            FileCliStart(io, 0);
            FileCliSetMode(0);
            sequence = FileCliRequestFiles(bases.data(), (uint32_t)bases.size(), 1);
        });
        // Looks once a millisecond and moves the clock on by as much, so the end is seen about a
        // millisecond late at most in the ordinary case. There is no time limit.
        while (!Completed(sequence)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AdvanceClock(1);
        }
        auto stop = std::chrono::steady_clock::now();
        // The client is stopped before the archive it writes to is closed. All of this is part of
        // the measured time and is also summed separately.
        QuitClientContext();
        FileCliStop();
        CloseArchiveFile(archive, path);
        stopMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop).count();
    }
    // Of the time above: the stop, which waits for the archive's writes.
    state.counters["stop_ms"] = stopMs;
    std::remove(path.c_str());
    server.Report(state);
    state.SetBytesProcessed((int64_t)state.iterations() * fixtures.count * fixtures.size);
}

// The server's own rate: the same bytes, no protocol, read and dropped.
void BM_FillServerRaw(benchmark::State& state) {
    const Fixtures& fixtures = GetFixtures((uint32_t)state.range(0), (uint32_t)state.range(1));
    BenchServer server(fixtures, true);
    std::vector<uint8_t> buffer(1 << 17);
    uint64_t total = 0;
    for (auto _ : state) {
        int fd = Connect(server.Port());
        if (fd < 0) {
            state.SkipWithError("connect");
            return;
        }
        // Reads until the server closes the connection. An error ends the loop as well, and the
        // total checked at the end then falls short.
        for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            total += (uint64_t)n;
        close(fd);
    }
    if (total != (uint64_t)state.iterations() * fixtures.count * fixtures.size)
        state.SkipWithError("short read");
    state.SetBytesProcessed((int64_t)total);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({2000, 100000})->Args({20, 10000000})->ArgNames({"files", "bytes"});
    // Real time, because much of the work is done on other threads, which the calling thread's CPU
    // time would not show. The fixed iteration count and this setting also become part of the
    // benchmark names.
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_FillServerRaw)->Apply(Sizes);
BENCHMARK(BM_FillMinimalClient)->Apply(Sizes);
BENCHMARK(BM_FillFileClient)->Apply(Sizes);

// The names must match what Sizes produces to the letter: argument names, values, iteration count
// and the real_time ending. A change there has to be made here too.
BENCH_PAIR("archive fill, 2,000 x 100 KB", "BM_FillFileClient/files:2000/bytes:100000/iterations:1/real_time",
           "BM_FillMinimalClient/files:2000/bytes:100000/iterations:1/real_time", 0.8);
BENCH_PAIR("archive fill, 20 x 10 MB", "BM_FillFileClient/files:20/bytes:10000000/iterations:1/real_time",
           "BM_FillMinimalClient/files:20/bytes:10000000/iterations:1/real_time", 0.8);

}  // namespace
