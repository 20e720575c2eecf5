// The item requests on the wire, decoded by the test peers' own codec
// (tests/peers/tqpeer/itemcodec.py), which holds the send rows apart from
// the client: each request's fields arrive as the peer reads them, cut to
// their widths.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "base/os/exe/exeio.h"
#include "item/tests/itemtest.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Used at both ends: the handshake record hands it to the client, and the test's own cipher state
// starts from the same bytes.
const uint8_t KEY[MSG_HANDSHAKE_KEY_BYTES] = {0x3A, 0x91, 0x5C, 0x07, 0xE2, 0x48, 0xB6, 0x1D, 0x70, 0xC9,
                                              0x24, 0x8F, 0x53, 0xAE, 0x0B, 0x66, 0xD1, 0x39, 0x85, 0xFC};

char s_fakeSocket;
// Only the address matters. RecordingSend compares it to tell the test's connection from others
// and never reads through it.
IoSocket* const FAKE = reinterpret_cast<IoSocket*>(&s_fakeSocket);
int (*s_realSend)(IoSocket*, const void*, unsigned);
// Guards s_writes; the fixture takes it for each access, as does RecordingSend.
std::mutex s_lock;
std::vector<Bytes> s_writes;

int RecordingSend(IoSocket* socket, const void* data, unsigned bytes) {
    // The replaced send function is shared by the whole process, so traffic on other sockets must
    // still reach the real one.
    if (socket != FAKE)
        return s_realSend(socket, data, bytes);
    std::lock_guard<std::mutex> guard(s_lock);
    s_writes.emplace_back((const uint8_t*)data, (const uint8_t*)data + bytes);
    return 1;
}

int Accept(void*, uint32_t) {
    return 1;
}

// Two lower-case digits per byte, high half first: 0x0B gives "0b", so the peer can read the text
// in fixed pairs.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The peer's "decode" answers for the lines of wire bytes given.
std::vector<std::string> PeerDecode(const std::vector<std::string>& lines) {
    // Must be a writable array, because mkstemp puts the unique name into it in place.
    char path[] = "/tmp/itempeer-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    // Only the reserved name is needed; the stream below opens the file again by its path.
    close(fd);
    {
        // The inner scope closes the stream, which flushes the file before the peer starts to read
        // it.
        std::ofstream in(path);
        for (const std::string& line : lines)
            in << line << "\n";
    }
    // The working directory is what lets Python find the tqpeer package. The temporary path is
    // absolute, so it still holds after the cd.
    const std::string command = std::string("cd ") + TQ_SOURCE_DIR + "/tests/peers && " + TQ_PYTHON +
                                " -m tqpeer.itemcodec decode < " + path;
    std::vector<std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        std::string text;
        char buffer[4096];
        size_t n;
        // Reads to the end before pclose, so the peer is never cut off in the middle of its
        // output.
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            text.append(buffer, n);
        // A peer that cannot start or that fails shows up here. Refused lines are answered within
        // the output, so they too must leave an exit status of 0.
        EXPECT_EQ(pclose(pipe), 0) << command;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            out.push_back(line);
    }
    unlink(path);
    return out;
}

// Writes the values as the peer prints them, decimal with single spaces: {101, 11, 17} gives "101
// 11 17".
std::string Line(const Words& values) {
    std::string out;
    for (uint32_t v : values)
        out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

// Adds a real game connection to the item fixture, with its socket replaced by a recorder. A
// request goes from the item code into s_sent, through the connection's packing and cipher into
// s_writes, and Wire turns it back into plain bytes for the peer.
class ItemPeer : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        PlayerScript();
        Create({.id = 14, .type = 9, .quantity = 5});
        CreateLow(15, ITEM_TYPE_BAG);
        Bag(1, ITEM_BAG_TYPE_SLOT6, 0, 600, 3);
        // The whole table is saved so TearDown can restore it; the copy differs only in its send
        // function.
        m_api = *IoApiGet();
        IoApi api = m_api;
        // Set before the new table goes in, since RecordingSend calls it for foreign sockets.
        s_realSend = api.send;
        api.send = RecordingSend;
        IoApiSet(api);
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_writes.clear();
        }
        m_conn = MsgConnCreate(FAKE, MSG_CHANNEL_GAME, Accept, 0, nullptr, 0, nullptr);
        ASSERT_NE(m_conn, nullptr);
        // The second byte is the length of the whole record, its two leading bytes included; the
        // key follows.
        Bytes record = {MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES};
        record.insert(record.end(), KEY, KEY + sizeof(KEY));
        ASSERT_EQ(MsgConnReceive(m_conn, record.data(), (uint32_t)record.size(), nullptr), 1);
        // Plays the server's receiving side. It must start from the same key as the client's
        // sending side and then advance in step with it.
        MsgCipherInit(&m_serverRecv, KEY, sizeof(KEY));
        std::lock_guard<std::mutex> guard(s_lock);
        // Whatever was written while connecting is skipped: it is not part of a request, and
        // running it through the cipher would shift the key stream.
        m_seen = s_writes.size();
    }
    void TearDown() override {
        // The connection can be null when SetUp stopped early. It is destroyed while the recorder
        // is still in place, so nothing written to the fake socket reaches the real send function.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        IoApiSet(m_api);
        ItemTest::TearDown();
    }
    // The records the requests handed the net layer, sent on the game
    // connection: the wire bytes the server reads, deciphered.
    Bytes Wire() {
        for (const Sent& sent : s_sent)
            MsgConnSendStruct(m_conn, (uint32_t)sent.bytes.size(), sent.bytes.data());
        // Emptied so that the next call sends only what was requested after this one.
        s_sent.clear();
        MsgConnFlush(m_conn);
        // Taken only after the flush: RecordingSend locks the same mutex, which is not recursive,
        // so holding it during the flush would deadlock.
        std::lock_guard<std::mutex> guard(s_lock);
        Bytes out;
        for (size_t i = m_seen; i < s_writes.size(); ++i) {
            Bytes plain(s_writes[i].size());
            // RC4 keeps its position between calls, so each write must be deciphered exactly once
            // and in order. Skipping or repeating one would garble everything after it.
            MsgCipherProcess(&m_serverRecv, plain.data(), s_writes[i].data(), (uint32_t)plain.size());
            out.insert(out.end(), plain.begin(), plain.end());
        }
        m_seen = s_writes.size();
        return out;
    }

    IoApi m_api = {};
    MsgConn* m_conn = nullptr;
    Rc4State m_serverRecv = {};
    // Index of the first write Wire has not yet returned.
    size_t m_seen = 0;
};

TEST_F(ItemPeer, EachRequestSendsTheFieldsThePeerDecodes) {
    struct Case {
        const char* what;
        std::function<void()> call;
        Words fields;  // as the peer decodes them; empty: nothing is sent
    };
    const uint32_t dyes[] = {11, 13, 12, 14};
    const uint32_t unlocks[] = {0x101, 389, 7};
    // Fields are what arrives, not what was passed. A byte field cuts 0x1FF to 0xFF, while 0x10000
    // in 122 passes whole. Bag slot 0 becomes bag id 100, and slot -1 becomes 0. Requests 105 and
    // 123 send their last argument plus one, so 2 arrives as 3. Dyes and unlocks travel as a count
    // and just that many values: two dyes give 12, 2, 11, 13 with no filler.
    const std::vector<Case> cases = {
        {"99", [] { ItemCliRequest99(11); }, {99, 11}},
        {"100 with a byte", [] { ItemCliRequest100(11, 12, 0x1FF); }, {100, 11, 12, 0xFF}},
        {"101 to a bag", [] { ItemCliMoveToPage(11, 17, 0, 4); }, {101, 11, 17, 100, 4}},
        {"101 with no bag", [] { ItemCliMoveToPage(11, 2, -1, 4); }, {101, 11, 2, 0, 4}},
        {"101 to an empty bag slot", [] { ItemCliMoveToPage(11, 2, 3, 4); }, {}},
        {"103", [] { ItemCliDestroy(12); }, {103, 12}},
        {"104 two dyes", [&] { ItemCliDye(12, 2, dyes); }, {104, 12, 2, 11, 13}},
        {"104 four dyes", [&] { ItemCliDye(12, 4, dyes); }, {104, 12, 4, 11, 13, 12, 14}},
        {"105", [] { ItemCliOpenBag(15, 2); }, {105, 15, 3}},
        {"106", [] { ItemCliApply(11, 12); }, {106, 11, 12}},
        {"107", [] { ItemCliUseWithValue(11, 0xDEADBEEF); }, {107, 11, 0xDEADBEEF}},
        {"110", [] { ItemCliRequest110(11); }, {110, 11}},
        {"112", [] { ItemCliMoveToBag(14, 0, 2); }, {112, 14, 100, 2}},
        {"112 to its own place", [] { ItemCliMoveToBag(11, 0, 0); }, {}},
        {"113", [] { ItemCliRequestSlot6Bag(6); }, {113, 600}},
        {"113 of another kind", [] { ItemCliRequestSlot6Bag(5); }, {}},
        {"114", [] { ItemCliRequest114(0, 3); }, {114, 0, 3}},
        {"114 negative", [] { ItemCliRequest114(-1, 3); }, {}},
        {"115", [] { ItemCliSplitToBag(14, 5, 0, 1); }, {115, 14, 5, 100, 1}},
        {"115 beyond the stack", [] { ItemCliSplitToBag(14, 6, 0, 1); }, {}},
        {"117", [] { ItemCliApplyToInventory(11, 1, 12); }, {117, 1, 11, 12}},
        {"118", [] { ItemCliSalvageRequest(); }, {118}},
        {"119", [] { ItemCliRequest119(); }, {119}},
        {"120", [] { ItemCliSalvageRequest2(); }, {120}},
        {"121", [] { ItemCliRequest121(4); }, {121, 4}},
        {"122", [] { ItemCliRequest122(0x10000, 5); }, {122, 0x10000, 5}},
        {"123", [] { ItemCliCloseBag(10, 0, 2); }, {123, 10, 100, 3}},
        {"124", [] { ItemCliRequest124(11); }, {124, 11}},
        {"125", [] { ItemCliApplyUpgrade(1, 11); }, {125, 1, 11}},
        {"126", [] { ItemCliRequest126(1, 11); }, {126, 1, 11}},
        {"127", [] { ItemCliRequest127(); }, {127}},
        {"128", [] { ItemCliRequest128(); }, {128}},
        {"130", [] { ItemCliSetEquipColor(8, 13); }, {130, 8, 13}},
        {"131", [] { ItemCliClearPvpEquipment(1); }, {131, 1}},
        {"132 two unlocks", [&] { ItemCliSetPvpItem(1, 339, 2, unlocks, 7, 9, 8); },
         {132, 1, 339, 2, 0x101, 389, 7, 9, 8}},
        {"132 three unlocks", [&] { ItemCliSetPvpItem(1, 2, 3, unlocks, 0xFF, 0, 0); },
         {132, 1, 2, 3, 0x101, 389, 7, 0xFF, 0, 0}},
        {"132 none", [&] { ItemCliSetPvpItem(1, 0, 0, unlocks, 1, 2, 3); }, {132, 1, 0, 0, 1, 2, 3}},
    };
    std::vector<std::string> wires;
    // Runs parallel to wires. Cases that send nothing are left out of both, so an index into cases
    // would not match the peer's answers.
    std::vector<const Case*> sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // Called even where nothing is expected, to prove that the wire stays empty and to keep a
        // stray request out of the next case.
        const Bytes wire = Wire();
        if (c.fields.empty()) {
            EXPECT_TRUE(wire.empty());
            continue;
        }
        ASSERT_FALSE(wire.empty());
        wires.push_back(Hex(wire));
        sent.push_back(&c);
    }
    // All messages go to the peer in one run, one per line, instead of starting Python for each
    // case.
    const std::vector<std::string> decoded = PeerDecode(wires);
    ASSERT_EQ(decoded.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(decoded[i], Line(sent[i]->fields)) << sent[i]->what << ": " << wires[i];
}

// The peer refuses what is not one whole request: the oracle fails on a
// cut message, a count past its field and bytes left over.
TEST_F(ItemPeer, ThePeerRefusesBrokenRequests) {
    ItemCliRequest99(11);
    std::string whole = Hex(Wire());
    // The first line lacks its last byte, which is two hex digits, and the second has one byte too
    // many. The third carries item 12, a count of 5 and twenty zero bytes, enough for five
    // four-byte ids, so it is refused for its count and not for being short.
    const std::vector<std::string> decoded = PeerDecode({whole.substr(0, whole.size() - 2), whole + "00",
                                                         // 104 with a count of five dyes.
                                                         "6880" "0c000000" "0500" + std::string(40, '0')});
    ASSERT_EQ(decoded.size(), 3u);
    // A search pinned to position 0 is a "starts with" test; the rest of the message is left open.
    for (const std::string& line : decoded)
        EXPECT_EQ(line.rfind("error", 0), 0u) << line;
}

}  // namespace
