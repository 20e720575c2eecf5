// The key exchange and the session cipher, with OpenSSL as the oracle of
// the big-number work and of RC4.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rc4.h>

#include <cstring>

#include "base/os/exe/exeheap.h"
#include "net/msg/tests/msgtest.h"
#include "tests/support/testlog.h"

namespace {

// The servers' private exponent; the client never holds it.
const char SERVER_EXPONENT[] =
    "638D36EC1F845C51F47DADEE3E89BC02AB3741FB058A124492973F8E60691212"
    "F50ADDE556E524D3A17F9D7D3FF97D1594B524BD1E8E351F8AC65F154F0412C6";

// The tests below rely on this layout: the version in the first byte, and the prime as 64
// little-endian bytes from offset 8. The whole record is 136 bytes.
const char PARAM_RECORD[] =
    "0100000004000000170f63039438a61350022c18e922d045a79d3c37a7dfcb91ce3f141b3024fe5b4798241769bca09b"
    "16f48c767d0b9459d3e9536b0030d667bc33b742336a38f0066ac75839f2764a3583c0eba4b0f407a03f5bf1d64b7869"
    "ef22ae974d315cc2aa64021936600a668447d015893c88d8c13af1bbd3ccb5c6856edaf312e44e8b";

// Enciphering zeros gives the bare key stream, since the cipher XORs it with the input. The state
// moves on, so a second call would continue the stream.
Bytes Stream(Rc4State* state, size_t bytes) {
    Bytes zero(bytes), out(bytes);
    MsgCipherProcess(state, out.data(), zero.data(), (uint32_t)bytes);
    return out;
}

TEST(MsgCipher, SessionKeyVectors) {
    struct Case {
        const char* key;
        const char* stream;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f10111213", "505e56e6ead900295047f34e3f1be00e"},
        {"0000000000000000000000000000000000000000", "28e83cddc4a41f9128ed11fd81aa67d8"},
        {"ffffffffffffffffffffffffffffffffffffffff", "8310b83e01894f243587c05e1548aead"},
    };
    for (const Case& c : cases) {
        const Bytes key = HexBytes(c.key);
        Rc4State state;
        MsgCipherInit(&state, key.data(), (uint32_t)key.size());
        EXPECT_EQ(ToHex(Stream(&state, 16)), c.stream) << c.key;
    }
    // A shorter key is the same key padded with zeros.
    Rc4State a, b;
    // Rc4Init follows plain RC4, which repeats a short key (1, 2, 3, 1, 2, 3 and so on).
    // MsgCipherInit fills it up with zeros instead, so the two are not interchangeable for keys
    // under 20 bytes.
    const uint8_t shortKey[3] = {1, 2, 3};
    const uint8_t padded[20] = {1, 2, 3};
    MsgCipherInit(&a, shortKey, 3);
    MsgCipherInit(&b, padded, 20);
    EXPECT_EQ(Stream(&a, 64), Stream(&b, 64));
    // One byte above the longest key; a longer key is fatal, not cut short.
    uint8_t longKey[21] = {};
    EXPECT_DEATH(MsgCipherInit(&a, longKey, 21), "bytes <= MSG_HANDSHAKE_KEY_BYTES");
}

// RFC 6229, and OpenSSL's stream over pieces of every size.
TEST(MsgCipher, StreamIsStandardRc4) {
    struct Case {
        const char* key;
        uint32_t offset;
        const char* bytes;
    };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"833222772a", 4096, "bf42c3018c2f7c66bfde524975768115"},
    };
    for (const Case& c : cases) {
        const Bytes key = HexBytes(c.key);
        Rc4State state;
        Rc4Init(&state, key.data(), (uint32_t)key.size());
        // RC4 cannot seek, so the stream is made from its start and the last 16 bytes are
        // compared: for offset 240 that is bytes 240 to 255 of 256.
        const Bytes stream = Stream(&state, c.offset + 16);
        EXPECT_EQ(ToHex(Bytes(stream.begin() + c.offset, stream.end())), c.bytes);
    }
    const uint8_t key[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Rc4State ours;
    Rc4Init(&ours, key, sizeof(key));
    RC4_KEY theirs;
    RC4_set_key(&theirs, sizeof(key), key);
    Bytes input(5000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (uint8_t)(i * 7 + 3);
    Bytes expected(input.size());
    RC4(&theirs, input.size(), input.data(), expected.data());
    Bytes got(input.size());
    // Pieces grow from 1 to 97 bytes and start again at 1. A full round takes 4753 bytes; the next
    // one reaches 4984 after its piece of 21, and the piece of 22 is cut to the 16 bytes left. The
    // result must not depend on where the calls divide the stream.
    for (size_t pos = 0, piece = 1; pos < input.size(); pos += piece, piece = piece % 97 + 1) {
        const size_t n = std::min(piece, input.size() - pos);
        MsgCipherProcess(&ours, got.data() + pos, input.data() + pos, (uint32_t)n);
    }
    EXPECT_EQ(got, expected);
}

TEST(MsgKeyExchange, ParameterRecord) {
    uint32_t bytes = 0;
    const uint8_t* record = (const uint8_t*)MsgDhServerParams(&bytes);
    EXPECT_EQ(ToHex(Bytes(record, record + bytes)), PARAM_RECORD);
}

// The client's public value and key seed agree with what a server computes
// with its exponent: seed = first 20 bytes of C^y mod p.
TEST(MsgKeyExchange, ClientAndServerAgree) {
    RegisterTestChannels();
    uint32_t paramBytes;
    const void* params = MsgDhServerParams(&paramBytes);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* y = nullptr;
    BN_hex2bn(&y, SERVER_EXPONENT);
    const Bytes record = HexBytes(PARAM_RECORD);
    // The numbers in the record and on the wire are little-endian, so they are read with the lebin
    // calls.
    BIGNUM* p = BN_lebin2bn(record.data() + 8, 64, nullptr);
    BIGNUM* g = BN_new();
    BN_set_word(g, 4);
    Bytes previous;
    for (uint32_t seedValue = 1; seedValue <= 4; ++seedValue) {
        uint8_t seed[20] = {};
        // Only the first four bytes of the seed vary. The product wraps at 32 bits, but the
        // multiplier is odd, so different seed values still give different seeds.
        ByteStoreU32(seed, seedValue * 0x9E3779B9u);
        SocketWritesClear();
        MsgConn* conn = MsgConnCreate(FAKE_SOCKET, TEST_CHANNEL_KEY, nullptr, paramBytes, params, sizeof(seed), seed);
        ASSERT_NE(conn, nullptr);
        // Creating the connection already writes the public value, as one record. This vector is a
        // copy, so the reference taken from it below stays valid when the recorded writes are
        // cleared.
        const std::vector<SocketWrite> writes = SocketWrites(FAKE_SOCKET);
        ASSERT_EQ(writes.size(), 1u);
        const Bytes& out = writes[0].bytes;
        // Two header bytes and at least one word of the value; the check on the last four bytes
        // reads out of range without this.
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(out[0], MSG_HANDSHAKE_CLIENT_PUBLIC);
        // The length byte counts the two header bytes as well, so a full 64-byte value gives 66.
        EXPECT_EQ(out[1], out.size());
        const size_t publicBytes = out.size() - 2;
        EXPECT_EQ(publicBytes % 4, 0u);
        EXPECT_LE(publicBytes, 64u);
        // The value is little-endian, so its highest word comes last. High words of zero are left
        // off, which is why the length may be below 64 but stays a multiple of 4.
        EXPECT_NE(out[out.size() - 1] | out[out.size() - 2] | out[out.size() - 3] | out[out.size() - 4], 0)
            << "no leading zero word";
        BIGNUM* c = BN_lebin2bn(out.data() + 2, (int)publicBytes, nullptr);
        EXPECT_LT(BN_cmp(c, p), 0);
        EXPECT_FALSE(BN_is_one(c) || BN_is_zero(c));
        BIGNUM* secret = BN_new();
        // The server's half of the exchange: raising the client's value to the private exponent
        // gives the same secret that the client got from the server's public value.
        BN_mod_exp(secret, c, y, p, ctx);
        uint8_t expected[64] = {};
        // Padding to 64 bytes keeps the low bytes at the front even when the secret is short. The
        // connection keeps the first 20 of them in keySeed, in place of the seed the caller
        // passed.
        BN_bn2lebinpad(secret, expected, sizeof(expected));
        EXPECT_EQ(0, memcmp(conn->keySeed, expected, 20));
        // Another seed must give another public value. In the first round the previous value is
        // still empty, so the check holds by itself.
        EXPECT_NE(Bytes(out.begin() + 2, out.end()), previous);
        previous.assign(out.begin() + 2, out.end());

        // The same seed, the same public value.
        SocketWritesClear();
        // The first connection is still alive here, so the value must come from the seed alone and
        // not from state that the connections share.
        MsgConn* again = MsgConnCreate(FAKE_SOCKET, TEST_CHANNEL_KEY, nullptr, paramBytes, params, 20, seed);
        EXPECT_EQ(SocketWrites(FAKE_SOCKET)[0].bytes, out);
        MsgConnDestroy(again, false, 0);
        BN_free(secret);
        BN_free(c);
        MsgConnDestroy(conn, false, 0);
    }
    BN_free(g);
    BN_free(p);
    BN_free(y);
    BN_CTX_free(ctx);
}

TEST(MsgKeyExchange, WrongParametersLeaveZeroValues) {
    RegisterTestChannels();
    uint32_t paramBytes;
    const uint8_t* params = (const uint8_t*)MsgDhServerParams(&paramBytes);
    Bytes version2(params, params + paramBytes);
    // The first byte is the version; the rest of the record stays good, so the version alone makes
    // it refused.
    version2[0] = 2;
    Bytes zeroPrime(params, params + paramBytes);
    std::fill(zeroPrime.begin() + 8, zeroPrime.begin() + 72, 0);
    // In order: one byte short of the 136, no record, a wrong version, and a prime of zero.
    const std::pair<uint32_t, const uint8_t*> cases[] = {
        {135, params}, {0, nullptr}, {paramBytes, version2.data()}, {paramBytes, zeroPrime.data()}};
    for (const auto& [bytes, data] : cases) {
        SocketWritesClear();
        MsgConn* conn = MsgConnCreate(FAKE_SOCKET, TEST_CHANNEL_KEY, nullptr, bytes, data, 0, nullptr);
        // The connection is still made and still writes its record, but one with only the header:
        // type 0, length 2, no value. The key seed stays zero, so a secret is never half made.
        EXPECT_EQ(ToHex(SocketWrites(FAKE_SOCKET)[0].bytes), "0002");
        EXPECT_EQ(Bytes(conn->keySeed, conn->keySeed + 20), Bytes(20, 0));
        MsgConnDestroy(conn, false, 0);
    }
}

// A connection dropped before the server's key leaves no trace of the seed
// (by then the shared secret) in the memory it gives back.
const MsgConn* s_dropped;
// Tells a wiped block from one the hook never saw; without it a connection that was never freed
// could pass unnoticed.
bool s_droppedSeen;
bool s_seedLeft;

// Called with blocks being given back to the heap, while their bytes can still be read. Blocks
// other than the watched connection are passed over.
void LookAtFreed(const void* block, size_t bytes) {
    if (block != s_dropped)
        return;
    s_droppedSeen = true;
    const uint8_t* seed = static_cast<const MsgConn*>(block)->keySeed;
    // The whole seed must lie inside the freed block, or the comparison below would read past its
    // end.
    EXPECT_LE((size_t)(seed - (const uint8_t*)block) + MSG_HANDSHAKE_KEY_BYTES, bytes);
    s_seedLeft = Bytes(seed, seed + MSG_HANDSHAKE_KEY_BYTES) != Bytes(MSG_HANDSHAKE_KEY_BYTES, 0);
}

TEST(MsgKeyExchange, AConnectionDroppedBeforeItsKeyWipesItsSeed) {
    RegisterTestChannels();
    uint32_t paramBytes;
    const void* params = MsgDhServerParams(&paramBytes);
    const uint8_t seed[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    SocketWritesClear();
    MsgConn* conn = MsgConnCreate(FAKE_SOCKET, TEST_CHANNEL_KEY, nullptr, paramBytes, params, sizeof(seed), seed);
    ASSERT_NE(conn, nullptr);
    // The seed must hold something before the drop, or finding zeros afterwards would prove
    // nothing.
    ASSERT_NE(Bytes(conn->keySeed, conn->keySeed + MSG_HANDSHAKE_KEY_BYTES), Bytes(MSG_HANDSHAKE_KEY_BYTES, 0));
    s_dropped = conn;
    s_droppedSeen = false;
    // Starts as true, so only the hook, having looked at the block, can clear it.
    s_seedLeft = true;
    ExeHeapSetFreeHook(LookAtFreed);
    MsgConnDestroy(conn, false, 0);
    // Taken out right after the drop, because the address in s_dropped may be handed out again and
    // later frees would then match it.
    ExeHeapSetFreeHook(nullptr);
    EXPECT_TRUE(s_droppedSeen);
    EXPECT_FALSE(s_seedLeft);
}

TEST(MsgConnCreate, NeedsARegisteredChannel) {
    LogCapture log;
    // 0x7777 is 30583, the number in the log line. An unknown channel is answered with null and a
    // log line, not with a fatal fault.
    EXPECT_EQ(MsgConnCreate(nullptr, 0x7777, nullptr, 0, nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(LogCapture::Has("2:MsgConn: no channel 30583"));
}

// The server's record as it goes over the wire: a type byte, a length byte that counts the whole
// record (2 + 20 = 22), then the key material.
Bytes KeyRecord() {
    Bytes record(22);
    record[0] = MSG_HANDSHAKE_SERVER_KEY;
    record[1] = 22;
    memcpy(record.data() + 2, LOOPBACK_KEY, 20);
    return record;
}

// A connection without parameters: its session key is the key material.
struct Fresh {
    Fresh() {
        RegisterTestChannels();
        conn = MsgConnCreate(nullptr, UNIT_CHANNEL_KEY, ReceivedCallback, 0, nullptr, 0, nullptr);
        received.conn = conn;
    }
    ~Fresh() { MsgConnDestroy(conn, false, 0); }
    // Passes one block as if it had come from the socket. The answer is 1 while the connection
    // goes on, also when a partial record is held, and 0 once receiving has ended.
    int Feed(const Bytes& bytes) { return MsgConnReceive(conn, bytes.data(), (uint32_t)bytes.size(), &received); }
    MsgConn* conn;
    Received received;
};

// The key record arrives cut at every place; it is held until whole.
TEST(MsgHandshake, KeyRecordCutAnywhere) {
    const Bytes record = KeyRecord();
    // Cuts from 1 to 21 leave at least one byte on both sides, so the cut falls inside the header
    // as well as inside the key.
    for (size_t cut = 1; cut < record.size(); ++cut) {
        Fresh f;
        EXPECT_EQ(f.Feed(Bytes(record.begin(), record.begin() + cut)), 1) << cut;
        EXPECT_EQ(MsgConnGetMode(f.conn), MSGCONN_MODE_HANDSHAKE);
        EXPECT_TRUE(f.received.callbackCodes.empty());
        EXPECT_EQ(f.Feed(Bytes(record.begin() + cut, record.end())), 1) << cut;
        EXPECT_EQ(MsgConnGetMode(f.conn), MSGCONN_MODE_ENCRYPTED);
        // The callback hears of the finished exchange exactly once, with code 0, and not while the
        // record is incomplete.
        EXPECT_EQ(f.received.callbackCodes, std::vector<uint32_t>{0});
    }
    // One byte per block.
    Fresh f;
    for (uint8_t byte : record)
        EXPECT_EQ(f.Feed({byte}), 1);
    EXPECT_EQ(MsgConnGetMode(f.conn), MSGCONN_MODE_ENCRYPTED);
}

// The key record and enciphered messages in one block, cut where it may be.
TEST(MsgHandshake, MessagesAfterTheKeyInTheSameBlock) {
    const Bytes plain = HexBytes("0f00" "0a00" "34");  // id alone; a 1-byte integer
    Rc4State server;
    // The server's side of the cipher. Both messages are enciphered in one run, since the key
    // stream continues from one message to the next.
    MsgCipherInit(&server, LOOPBACK_KEY, 20);
    Bytes block = KeyRecord();
    Bytes wire(plain.size());
    MsgCipherProcess(&server, wire.data(), plain.data(), (uint32_t)plain.size());
    block.insert(block.end(), wire.begin(), wire.end());
    // The block is 22 + 5 = 27 bytes long. Cuts at 0 and 27 make one of the two blocks empty,
    // which must be accepted like any other.
    for (size_t cut = 0; cut <= block.size(); ++cut) {
        Fresh f;
        EXPECT_EQ(f.Feed(Bytes(block.begin(), block.begin() + cut)), 1);
        EXPECT_EQ(f.Feed(Bytes(block.begin() + cut, block.end())), 1);
        ASSERT_EQ(f.received.records.size(), 2u) << cut;
        // The 2-byte id and the 1-byte integer on the wire each become a dword in the record, so
        // 0a00 34 is unpacked to 8 bytes.
        EXPECT_EQ(ToHex(Bytes(f.received.records[1].begin(), f.received.records[1].begin() + 8)), "0a00000034000000");
    }
}

TEST(MsgHandshake, FaultyRecordsEndReceiving) {
    struct Case {
        const char* what;
        const char* block;
        std::vector<uint32_t> callbackCodes;
        // Null marks the one case that is no fault yet: its record is incomplete and must be held.
        const char* log;
    };
    // Each block starts with a type byte and a length byte that counts both of them. The length is
    // judged as soon as it is there, so 01c8 is refused for its 200 bytes although only two more
    // have come. A server error needs 4 bytes of code after the header: 39300000 is 0x3039, or
    // 12345, while a length of 5 leaves only 3.
    const Case cases[] = {
        {"client public record", "0002", {}, "2:MsgConn: handshake record of type 0 refused"},
        {"type 3", "0302", {}, "2:MsgConn: handshake record of type 3 refused"},
        {"type 255", "ff06000000000000", {}, "2:MsgConn: handshake record of type 255 refused"},
        {"length 0", "0100", {}, "2:MsgConn: handshake record of type 1 with length 0 refused"},
        {"length 1", "0201", {}, "2:MsgConn: handshake record of type 2 with length 1 refused"},
        {"short key", "0115" "000102030405060708090a0b0c0d0e0f10111213", {},
         "2:MsgConn: handshake record of type 1 with length 21 refused"},
        {"long key, refused before it ends", "01c8" "0001", {},
         "2:MsgConn: handshake record of type 1 with length 200 refused"},
        {"server error", "0206" "39300000", {12345}, "2:MsgConn: server refused the connection with code 12345"},
        {"longer server error", "020a" "0100000002000000", {1},
         "2:MsgConn: server refused the connection with code 1"},
        {"short server error", "0205" "010203", {}, "2:MsgConn: server error record of 5 bytes"},
        {"server error after a cut", "02", {}, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Fresh f;
        const int result = f.Feed(HexBytes(c.block));
        if (!c.log) {
            // Held: the rest follows in the next block.
            EXPECT_EQ(result, 1);
            // The type byte came in the first block. With the length 6 and the dword 7 the record
            // is whole, the callback gets code 7 and receiving ends.
            EXPECT_EQ(f.Feed(HexBytes("0607000000")), 0);
            EXPECT_EQ(f.received.callbackCodes, std::vector<uint32_t>{7});
            continue;
        }
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_FALSE(MsgConnIsReceiveEnabled(f.conn)) << c.what;
        EXPECT_EQ(f.received.callbackCodes, c.callbackCodes) << c.what;
        EXPECT_TRUE(LogCapture::Has(c.log)) << c.what;
        // Nothing more is taken, not even a good key record.
        EXPECT_EQ(f.Feed(KeyRecord()), 0) << c.what;
        EXPECT_EQ(MsgConnGetMode(f.conn), MSGCONN_MODE_HANDSHAKE);
    }
}

TEST(MsgHandshake, CallbackMayRefuseTheKey) {
    LogCapture log;
    Fresh f;
    // The callback's answer decides: with 0 for the finished exchange, receiving is turned off
    // even though the key record itself was good.
    f.received.callbackAnswer = 0;
    EXPECT_EQ(f.Feed(KeyRecord()), 0);
    EXPECT_FALSE(MsgConnIsReceiveEnabled(f.conn));
    EXPECT_TRUE(LogCapture::Has("2:MsgConn: key exchange refused"));
}

TEST(MsgHandshake, SendsBeforeTheKeyWriteNothing) {
    RegisterTestChannels();
    SocketWritesClear();
    MsgConn* conn = MsgConnCreate(FAKE_SOCKET, UNIT_CHANNEL_KEY, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(SocketWrites(FAKE_SOCKET).size(), 1u);  // the public value
    // The arguments are the message id followed by its field values.
    const MsgArg args[] = {UNIT_INT1, 5};
    MsgConnSendArgs(conn, args, 2);
    RecordBuilder record(UNIT_ID);
    MsgConnSendStruct(conn, (uint32_t)record.Data().size(), record.Data().data());
    MsgConnFlush(conn);
    EXPECT_EQ(SocketWrites(FAKE_SOCKET).size(), 1u);
    // Messages sent too early are dropped, not queued: nothing waits in the buffer that could go
    // out once the key has come.
    EXPECT_EQ(conn->sendWritePos, 0u);
    // The send calls above return quietly before the key, but writing the buffer directly requires
    // encrypted mode and is fatal without it.
    EXPECT_DEATH(MsgConnSendBuffer(conn), "mc->mode == MSGCONN_MODE_ENCRYPTED");
    MsgConnDestroy(conn, false, 0);
}

}  // namespace
