/*
 * Gives tests a client connection with a simulated server at its far end, and codecs driven by the
 * expected definitions. A global test environment replaces the network send function once, before
 * the first test; writes to the fake socket then collect in s_writes, which all loopbacks share
 * under s_lock. GameLoopback plays the server's part of the key handshake, ciphers what it feeds
 * in and deciphers what it collects. MakeFields, ValuesFields and DecodeFields walk the same field
 * codes and must agree on their meaning. RunPeerCodec passes lines through a separate Python
 * codec.
 */
#include "char/tests/charmsgtest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/os/exe/exeio.h"
#include "char/charmsg.h"
#include "net/msg/msgchannel.h"

namespace {

// Used at both ends: the constructor sends it to the connection in the server key record and
// starts its own ciphers with it.
const uint8_t KEY[MSG_HANDSHAKE_KEY_BYTES] = {0x51, 0x07, 0xA2, 0x3E, 0x90, 0x1B, 0xC4, 0x66, 0x0D, 0xF1,
                                              0x28, 0x7C, 0xB5, 0x43, 0x9A, 0x12, 0xE8, 0x35, 0x6F, 0x04};

// Only the address matters: it serves as a socket handle that RecordingSend recognises by
// comparison.
char s_fakeSocket;
IoSocket* const FAKE = reinterpret_cast<IoSocket*>(&s_fakeSocket);
// The send function that was installed before the recorder; writes to other sockets still go to
// it.
int (*s_realSend)(IoSocket*, const void*, unsigned);
std::mutex s_lock;
// One entry for each send call, oldest first. The order matters because Sent deciphers the entries
// as one continuous stream.
std::vector<Bytes> s_writes;

// Copies the bytes, because the caller's buffer need not outlive the call, and returns 1 as the
// result of the send. Sockets other than the fake one pass straight through.
int RecordingSend(IoSocket* socket, const void* data, unsigned bytes) {
    if (socket != FAKE)
        return s_realSend(socket, data, bytes);
    std::lock_guard<std::mutex> guard(s_lock);
    s_writes.emplace_back((const uint8_t*)data, (const uint8_t*)data + bytes);
    return 1;
}

class Recorder : public testing::Environment {
public:
    void SetUp() override {
        IoApi api = *IoApiGet();
        // Must be saved before the entry is replaced. Taken afterwards, it would point to
        // RecordingSend, which would then call itself for each real socket.
        s_realSend = api.send;
        api.send = RecordingSend;
        IoApiSet(api);
        CharMsgRegisterAll();
    }
};
// Registered during static initialisation, so SetUp runs before the first test. Googletest takes
// ownership of the object and deletes it.
testing::Environment* const s_recorder = testing::AddGlobalTestEnvironment(new Recorder);

int Accept(void*, uint32_t) {
    return 1;
}

// Low byte first; anything above the given width is dropped. The value 60000 in two bytes becomes
// 0x60, 0xEA.
void PutLe(Bytes* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

// The reverse of PutLe, for at most four bytes. It does no range check of its own, so callers test
// the remaining length first.
uint32_t GetLe(const Bytes& in, size_t at, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        value |= (uint32_t)in[at + i] << (8 * i);
    return value;
}

// A field code packs three parts: the type in the low four bits, a shift in the next four and a
// count above them. For example, 0x302B is type 11 with shift 2 and count 48: an array count of up
// to 48 for elements of 1 << 2 = 4 bytes.
uint32_t Type(uint32_t code) {
    return code & 0xF;
}
uint32_t Shift(uint32_t code) {
    return (code >> 4) & 0xF;
}
uint32_t Count(uint32_t code) {
    return code >> 8;
}

// Record and mask bytes of one slot.
void Slot(WireMessage* m, uint32_t value, bool decided = true) {
    // A scalar takes four bytes in the record whatever its width on the wire, so a two-byte id
    // still fills a whole slot.
    PutLe(&m->record, value, 4);
    m->mask.insert(m->mask.end(), 4, decided);
}

// Writes the random message and its expected record side by side, starting at code index first.
// The pending variables carry the count, limit and element size from a type 11 code to the type 6
// code that holds the elements, so the count has to come first.
void MakeFields(const std::vector<uint32_t>& codes, size_t first, WireMessage* m, std::mt19937* random) {
    uint32_t pending = 0, pendingMax = 0, pendingShift = 0;
    for (size_t i = first; i < codes.size(); ++i) {
        const uint32_t code = codes[i];
        switch (Type(code)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Types 0 and 1 are one word; types 2 and 3 are as many words as their number.
                const uint32_t words = Type(code) <= 1 ? 1 : Type(code);
                for (uint32_t w = 0; w < words; ++w) {
                    const uint32_t v = (*random)();
                    PutLe(&m->wire, v, 4);
                    Slot(m, v);
                }
                break;
            }
            case 4: {
                const uint32_t bytes = Count(code);
                // Four bytes is a separate case because shifting a 32-bit value by 32 is
                // undefined. Two bytes give the mask 0xFFFF.
                const uint32_t v = (*random)() & (bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1);
                PutLe(&m->wire, v, bytes);
                Slot(m, v);
                break;
            }
            case 11: {
                pendingMax = Count(code);
                pendingShift = Shift(code);
                // The limit itself is included, so both empty and full arrays can occur.
                pending = (*random)() % (pendingMax + 1);
                PutLe(&m->wire, pending, 2);
                Slot(m, pending);
                break;
            }
            case 6: {
                const uint32_t size = 1u << pendingShift;
                // The wire holds just the elements in use, while the record has room for the
                // maximum. With 3 of 48 in use, the other 45 are written as zeros and masked out.
                for (uint32_t e = 0; e < pendingMax; ++e) {
                    const uint32_t v = (*random)() & (size == 4 ? 0xFFFFFFFFu : 0xFFu);
                    if (e < pending)
                        PutLe(&m->wire, v, size);
                    PutLe(&m->record, e < pending ? v : 0, size);
                    m->mask.insert(m->mask.end(), size, e < pending);
                }
                break;
            }
            case 7: {
                const uint32_t units = Count(code);
                // At most units - 1, which leaves room for the terminator in the record.
                const uint32_t length = (*random)() % units;
                PutLe(&m->wire, length, 2);
                for (uint32_t u = 0; u < units; ++u) {
                    // Units run from 1 to 0xFFFF and are never zero, as a zero inside the text
                    // would look like its end.
                    const uint32_t unit = u < length ? 1 + (*random)() % 0xFFFF : 0;
                    if (u < length)
                        PutLe(&m->wire, unit, 2);
                    PutLe(&m->record, unit, 2);
                    // The comparison includes u == length, so the terminating zero must be right,
                    // while the units after it may hold anything.
                    m->mask.insert(m->mask.end(), 2, u <= length);
                }
                break;
            }
            case 12: {
                // A struct array has a one-byte count, and the codes after it describe one item.
                // They are walked again for each item, here with i + 1 as the start.
                const uint32_t items = (*random)() % (Count(code) + 1);
                PutLe(&m->wire, items, 1);
                Slot(m, items);
                for (uint32_t item = 0; item < items; ++item)
                    MakeFields(codes, i + 1, m, random);
                // The recursive calls have already used the remaining codes, so a struct array is
                // the last field of its message. Going on with the loop would write one more item.
                return;
            }
            default:
                ADD_FAILURE() << "code " << code;
        }
    }
}

// Builds the same record and mask as MakeFields, but from given values and without wire bytes. It
// returns false when the values run out or break a limit, leaving the record partly built. The
// cursor at is shared with the recursive calls, so struct items take their values one after
// another.
bool ValuesFields(const std::vector<uint32_t>& codes, size_t first, const std::vector<uint32_t>& values,
                  size_t* at, WireMessage* m) {
    uint32_t pending = 0, pendingMax = 0, pendingShift = 0;
    auto next = [&](uint32_t* v) {
        if (*at >= values.size())
            return false;
        *v = values[(*at)++];
        return true;
    };
    for (size_t i = first; i < codes.size(); ++i) {
        const uint32_t code = codes[i];
        uint32_t v = 0;
        switch (Type(code)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const uint32_t words = Type(code) <= 1 ? 1 : Type(code);
                for (uint32_t w = 0; w < words; ++w) {
                    if (!next(&v))
                        return false;
                    Slot(m, v);
                }
                break;
            }
            case 4:
                if (!next(&v))
                    return false;
                Slot(m, v);
                break;
            case 11:
                if (!next(&pending) || pending > Count(code))
                    return false;
                pendingMax = Count(code);
                pendingShift = Shift(code);
                Slot(m, pending);
                break;
            case 6: {
                const uint32_t size = 1u << pendingShift;
                for (uint32_t e = 0; e < pendingMax; ++e) {
                    // A value is taken just for elements in use; the padding up to the limit
                    // consumes none.
                    if (e < pending && !next(&v))
                        return false;
                    PutLe(&m->record, e < pending ? v : 0, size);
                    m->mask.insert(m->mask.end(), size, e < pending);
                }
                break;
            }
            case 7: {
                uint32_t length = 0;
                // A length equal to the field size is refused because the terminator would not
                // fit: with 32 units, 31 passes and 32 fails.
                if (!next(&length) || length >= Count(code))
                    return false;
                for (uint32_t u = 0; u < Count(code); ++u) {
                    uint32_t unit = 0;
                    if (u < length && !next(&unit))
                        return false;
                    PutLe(&m->record, unit, 2);
                    m->mask.insert(m->mask.end(), 2, u <= length);
                }
                break;
            }
            case 12: {
                uint32_t items = 0;
                if (!next(&items) || items > Count(code))
                    return false;
                Slot(m, items);
                for (uint32_t item = 0; item < items; ++item) {
                    if (!ValuesFields(codes, i + 1, values, at, m))
                        return false;
                }
                return true;
            }
            default:
                return false;
        }
    }
    return true;
}

// Flattens wire fields into 32-bit values, with each array, text and struct count placed before
// its contents. Every read is preceded by a length check, so a short message gives false, though
// values read up to then stay in the list.
bool DecodeFields(const Bytes& wire, size_t* at, const std::vector<uint32_t>& codes, size_t first,
                  std::vector<uint32_t>* values) {
    // No array limit is carried here, unlike in the record builders: the wire has no padding to
    // skip.
    uint32_t pending = 0, pendingShift = 0;
    auto need = [&](size_t bytes) { return *at + bytes <= wire.size(); };
    for (size_t i = first; i < codes.size(); ++i) {
        const uint32_t code = codes[i];
        switch (Type(code)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const uint32_t words = Type(code) <= 1 ? 1 : Type(code);
                if (!need(4 * words))
                    return false;
                for (uint32_t w = 0; w < words; ++w, *at += 4)
                    values->push_back(GetLe(wire, *at, 4));
                break;
            }
            case 4:
                if (!need(Count(code)))
                    return false;
                values->push_back(GetLe(wire, *at, Count(code)));
                *at += Count(code);
                break;
            case 11:
                if (!need(2))
                    return false;
                pending = GetLe(wire, *at, 2);
                pendingShift = Shift(code);
                *at += 2;
                if (pending > Count(code))
                    return false;
                values->push_back(pending);
                break;
            case 6: {
                const uint32_t size = 1u << pendingShift;
                if (!need(pending * size))
                    return false;
                for (uint32_t e = 0; e < pending; ++e, *at += size)
                    values->push_back(GetLe(wire, *at, size));
                break;
            }
            case 7: {
                if (!need(2))
                    return false;
                const uint32_t length = GetLe(wire, *at, 2);
                *at += 2;
                if (length >= Count(code) || !need(2 * length))
                    return false;
                values->push_back(length);
                for (uint32_t u = 0; u < length; ++u, *at += 2)
                    values->push_back(GetLe(wire, *at, 2));
                break;
            }
            case 12: {
                if (!need(1))
                    return false;
                const uint32_t items = wire[(*at)++];
                if (items > Count(code))
                    return false;
                values->push_back(items);
                for (uint32_t item = 0; item < items; ++item) {
                    if (!DecodeFields(wire, at, codes, i + 1, values))
                        return false;
                }
                return true;
            }
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

// Brings the connection to the point where game messages can flow. It empties the shared write
// list, so an older loopback still alive would lose the writes it had not yet read.
GameLoopback::GameLoopback() {
    (void)s_recorder;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_writes.clear();
    }
    m_conn = MsgConnCreate(FAKE, MSG_CHANNEL_GAME, Accept, 0, nullptr, 0, nullptr);
    EXPECT_NE(m_conn, nullptr);
    // The lead byte, the length of the whole record including these two bytes, then the key.
    Bytes record = {MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES};
    record.insert(record.end(), KEY, KEY + sizeof(KEY));
    EXPECT_EQ(MsgConnReceive(m_conn, record.data(), (uint32_t)record.size(), nullptr), 1);
    MsgCipherInit(&m_serverSend, KEY, sizeof(KEY));
    // Both directions start from the same key state, then advance separately as bytes are fed or
    // collected.
    m_serverRecv = m_serverSend;
    std::lock_guard<std::mutex> guard(s_lock);
    // Whatever was written during the handshake is skipped, so Sent starts with the first write
    // after it.
    m_seen = s_writes.size();
}

GameLoopback::~GameLoopback() {
    MsgConnDestroy(m_conn, false, 0);
}

int GameLoopback::Feed(const Bytes& plain, size_t piece) {
    Bytes wire(plain.size());
    // The whole message is ciphered once and cut up afterwards, so the pieces form one continuous
    // cipher stream. Ten bytes in pieces of 7 are delivered as 7 and 3, and delivery stops at the
    // first refusal.
    MsgCipherProcess(&m_serverSend, wire.data(), plain.data(), (uint32_t)plain.size());
    if (!piece)
        piece = wire.size();
    int result = 1;
    for (size_t pos = 0; pos < wire.size() && result; pos += piece)
        result = MsgConnReceive(m_conn, wire.data() + pos, (uint32_t)std::min(piece, wire.size() - pos), nullptr);
    return result;
}

Bytes GameLoopback::Sent() {
    // Pushes out queued messages. It has to run before the lock is taken, because a send made by
    // the flush enters RecordingSend, which locks the same non-recursive mutex.
    MsgConnFlush(m_conn);
    std::lock_guard<std::mutex> guard(s_lock);
    Bytes out;
    for (size_t i = m_seen; i < s_writes.size(); ++i) {
        Bytes plain(s_writes[i].size());
        MsgCipherProcess(&m_serverRecv, plain.data(), s_writes[i].data(), (uint32_t)plain.size());
        out.insert(out.end(), plain.begin(), plain.end());
    }
    // Each write may be deciphered just once, since the cipher state has moved past it.
    m_seen = s_writes.size();
    return out;
}

WireMessage MakeWireMessage(const ExpectedDef& def, std::mt19937* random) {
    WireMessage m;
    PutLe(&m.wire, def.id, 2);
    Slot(&m, def.id);
    MakeFields(def.codes, 0, &m, random);
    return m;
}

// Decodes one message at the offset. On success out->bytes is its full length with the id, so
// offset + bytes is where a following message starts. Id 12 is expected as 0x800C.
bool DecodeMessage(const Bytes& wire, size_t offset, const ExpectedDef& def, Decoded* out) {
    if (offset + 2 > wire.size())
        return false;
    const uint32_t id = GetLe(wire, offset, 2);
    // Sent ids carry bit 15.
    if (id != (def.id | 0x8000))
        return false;
    out->id = def.id;
    out->values.clear();
    size_t at = offset + 2;
    if (!DecodeFields(wire, &at, def.codes, 0, &out->values))
        return false;
    out->bytes = at - offset;
    return true;
}

const ExpectedDef* FindSendDef(uint32_t id) {
    for (const ExpectedDef& def : kSendDefs) {
        if (def.id == id)
            return &def;
    }
    return nullptr;
}

const ExpectedDef* FindRecvDef(uint32_t id) {
    for (const ExpectedDef& def : kRecvDefs) {
        if (def.id == id)
            return &def;
    }
    return nullptr;
}

// Values left over count as a failure too, so the list must fit the definition exactly.
bool RecordFromValues(const ExpectedDef& def, const std::vector<uint32_t>& values, WireMessage* out) {
    *out = WireMessage{};
    Slot(out, def.id);
    size_t at = 0;
    return ValuesFields(def.codes, 0, values, &at, out) && at == values.size();
}

std::vector<std::string> RunPeerCodec(const std::string& args, const std::vector<std::string>& input) {
    // An array and not a literal, because mkstemp writes the generated name over the X characters.
    char path[] = "/tmp/charpeer-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    // Only the name is needed from here on. The input goes through a file because popen gives a
    // pipe in one direction, which is used for the output.
    close(fd);
    {
        // The enclosing block closes the stream, which flushes the lines to disk before the
        // command reads them.
        std::ofstream in(path);
        for (const std::string& line : input)
            in << line << "\n";
    }
    // Python finds the module relative to the working directory, hence the cd; with && nothing
    // runs if that fails.
    const std::string command = std::string("cd ") + TQ_SOURCE_DIR + "/tests/peers && " + TQ_PYTHON +
                                " -m tqpeer.charcodec " + args + " < " + path;
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    if (out) {
        std::string text;
        char buffer[4096];
        size_t n;
        // Reads to the end before pclose, as the child could otherwise block on a full pipe while
        // this side waits for it to exit.
        while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0)
            text.append(buffer, n);
        EXPECT_EQ(pclose(out), 0) << command;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
    }
    unlink(path);
    return lines;
}

std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Takes digits in pairs, so an odd last digit is ignored: "abc" gives the single byte 0xAB.
// Writing the bound as i + 1 keeps an empty string from wrapping below zero.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}
