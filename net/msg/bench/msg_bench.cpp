// The message layer's speed beside the libraries a user would compare it
// with: receiving beside memcpy, the cipher beside OpenSSL's RC4, the key
// exchange beside GMP's mpz_powm.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/rc4.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/services/bignum.h"
#include "net/msg/msgint.h"
#include "net/msg/tests/msgtestchannel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A type byte, the length of the whole record with these two bytes included, then the key
// material. KEY_RECORD + 2 is therefore the key that the cipher benchmarks use.
const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

// Messages handled so far; BM_Receive resets it and reports it as its item count.
uint64_t s_dispatched;

int Count(const void*, void*) {
    ++s_dispatched;
    return 1;
}

// The static makes the registration happen once per process. A second one would stop at the
// channel's assertion that a message id is still undefined.
void SetUp() {
    static const bool s_done = (RegisterTestChannelsWith(Count), true);
    (void)s_done;
}

// Creates a connection without a socket and hands it the key record at once, since it starts in
// the handshake and can take enciphered messages only after that. The caller destroys it.
MsgConn* Keyed() {
    SetUp();
    MsgConn* conn = MsgConnCreate(nullptr, TEST_CHANNEL_KEY, nullptr, 0, nullptr, 4, "seed");
    MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr);
    return conn;
}

// On the wire a text is a 16-bit length and its units. In a record it has no length and fills its
// slot with zeros: "item" in a slot of 8 takes 16 bytes there and 10 on the wire.
void Text(ByteWriter* w, const char16_t* text, uint32_t slotUnits, bool record) {
    const uint32_t units = (uint32_t)std::char_traits<char16_t>::length(text);
    if (!record)
        w->U16((uint16_t)units);
    for (uint32_t i = 0; i < (record ? slotUnits : units); ++i)
        w->U16(i < units ? text[i] : 0);
}

// A message of every field type with four items, as a record or as the
// wire bytes a server sends.
Bytes AllMessage(bool record) {
    // Scratch space larger than either form; the resize at the end trims it to what was written.
    Bytes out(2048);
    ByteWriter w(out.data(), out.size());
    record ? w.U32(TEST_ALL) : w.U16(TEST_ALL);
    for (uint32_t i = 0; i < 10; ++i)
        w.U32(0x3F800000 + i);
    record ? w.U32(0x7F) : w.U8(0x7F);
    record ? w.U32(0x1234) : w.U16(0x1234);
    // A three-byte field: the wire has the low 16 bits 0x3456 and then the high byte 0x12, where
    // the record has a full 32-bit slot.
    if (record) {
        w.U32(0x123456);
    } else {
        w.U16(0x3456);
        w.U8(0x12);
    }
    w.U32(0x89ABCDEF);
    record ? w.U32(0x4321) : w.U16(0x4321);
    w.Bytes("abcde", 5);
    w.Bytes("fgh", 3);
    // The prefix counts elements, not bytes: 8 stands before 32 bytes here, and 4 before 8 bytes
    // in each item.
    record ? w.U32(8) : w.U16(8);
    w.Zeros(32);
    record ? w.U32(6) : w.U16(6);
    w.Zeros(6);
    Text(&w, u"A message of a usual length", 32, record);
    record ? w.U32(4) : w.U8(4);
    for (uint32_t i = 0; i < 4; ++i) {
        record ? w.U32(i) : w.U16((uint16_t)i);
        Text(&w, u"item", 8, record);
        record ? w.U32(4) : w.U16(4);
        w.Zeros(8);
    }
    out.resize(w.Offset());
    return out;
}

void BM_PackMessages(benchmark::State& state) {
    MsgConn* conn = Keyed();
    const Bytes record = AllMessage(true);
    for (auto _ : state)
        MsgConnSendStruct(conn, (uint32_t)record.size(), record.data());
    state.SetItemsProcessed(state.iterations());
    // Throughput is given in wire bytes, not in the larger record's, so that it compares with the
    // receiving side.
    state.SetBytesProcessed(state.iterations() * (int64_t)AllMessage(false).size());
    MsgConnDestroy(conn, false, 0);
}

// Receives a long enciphered stream of messages in blocks of the given size.
void BM_Receive(benchmark::State& state) {
    const size_t block = (size_t)state.range(0);
    const Bytes one = AllMessage(false);
    Bytes stream;
    // Only whole messages are appended, so the stream ends on a message boundary at or just past 1
    // MiB.
    while (stream.size() < (1 << 20))
        stream.insert(stream.end(), one.begin(), one.end());
    Rc4State server;
    MsgCipherInit(&server, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    // The stream is enciphered once, in place, with one running cipher state. It can therefore
    // only be received in order and from its first byte.
    MsgCipherProcess(&server, stream.data(), stream.data(), (uint32_t)stream.size());
    MsgConn* conn = Keyed();
    size_t pos = 0;
    s_dispatched = 0;
    for (auto _ : state) {
        // The connection's cipher can't be wound back, so starting over takes a freshly keyed
        // connection. That work is kept out of the measured time.
        if (pos + block > stream.size()) {
            state.PauseTiming();
            MsgConnDestroy(conn, false, 0);
            conn = Keyed();
            pos = 0;
            state.ResumeTiming();
        }
        if (!MsgConnReceive(conn, stream.data() + pos, (uint32_t)block, nullptr))
            state.SkipWithError("refused");
        pos += block;
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)block);
    // Items are messages dispatched, not blocks: a block may hold part of a message or several of
    // them.
    state.SetItemsProcessed((int64_t)s_dispatched);
    MsgConnDestroy(conn, false, 0);
}

void BM_Receive_Memcpy(benchmark::State& state) {
    const size_t block = (size_t)state.range(0);
    Bytes stream(1 << 20, 0x5A);
    // The copy isn't checked against this size, so a block size given at registration must not
    // exceed it.
    uint8_t dest[MSGCONN_SEND_BUFFER_BYTES];
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + block > stream.size())
            pos = 0;
        memcpy(dest, stream.data() + pos, block);
        // Keeps the compiler from dropping a copy whose result nobody reads.
        benchmark::DoNotOptimize(dest);
        pos += block;
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)block);
}

void BM_Cipher(benchmark::State& state) {
    Bytes data((size_t)state.range(0), 0x21);
    Rc4State cipher;
    MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    for (auto _ : state) {
        // Works in place on one buffer, and the cipher state runs on between iterations; the key
        // set-up stays outside the loop. The OpenSSL variant does the same with the same key
        // bytes.
        MsgCipherProcess(&cipher, data.data(), data.data(), (uint32_t)data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Cipher_OpenSslRc4(benchmark::State& state) {
    Bytes data((size_t)state.range(0), 0x21);
    RC4_KEY key;
    RC4_set_key(&key, MSG_HANDSHAKE_KEY_BYTES, KEY_RECORD + 2);
    for (auto _ : state) {
        RC4(&key, data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The client's side of a key exchange: both exponentiations of a new
// connection.
void BM_KeyExchange(benchmark::State& state) {
    SetUp();
    uint32_t paramBytes;
    const void* params = MsgDhServerParams(&paramBytes);
    uint32_t seed = 1;
    for (auto _ : state) {
        // A new seed for each connection gives each a new exponent, so the time isn't that of one
        // lucky value.
        ++seed;
        MsgConn* conn = MsgConnCreate(nullptr, TEST_CHANNEL_KEY, nullptr, paramBytes, params, 4, &seed);
        MsgConnDestroy(conn, false, 0);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KeyExchange_GmpPowm(benchmark::State& state) {
    uint32_t paramBytes;
    const uint8_t* params = (const uint8_t*)MsgDhServerParams(&paramBytes);
    mpz_t p, s, g, x, secret, pub;
    mpz_inits(p, s, g, x, secret, pub, nullptr);
    // Both numbers are 64 bytes with the least significant first: the modulus at offset 8 and the
    // server's public value right after it at 72.
    mpz_import(p, 64, -1, 1, 0, 0, params + 8);
    mpz_import(s, 64, -1, 1, 0, 0, params + 72);
    mpz_set_ui(g, 4);
    uint32_t seed = 1;
    for (auto _ : state) {
        ++seed;
        // A 512-bit exponent from the seed, as the client draws one.
        TBigNumStack<17> seedNumber, exponent;
        BigNumInit(&seedNumber, seed);
        // Drawing the exponent is timed as well, because creating a connection includes it.
        BigNumRandomFromSeed(&exponent, 512, &seedNumber);
        mpz_import(x, exponent.Count(), -1, 4, 0, 0, exponent.Ptr());
        // The two powers of the client: the shared secret s^x mod p and its public value g^x mod
        // p.
        mpz_powm(secret, s, x, p);
        mpz_powm(pub, g, x, p);
        benchmark::DoNotOptimize(secret);
        benchmark::DoNotOptimize(pub);
    }
    state.SetItemsProcessed(state.iterations());
    mpz_clears(p, s, g, x, secret, pub, nullptr);
}

}  // namespace

BENCHMARK(BM_PackMessages);
// One-byte blocks show the cost of a call, larger ones the cost per byte. Each comparison
// benchmark has the same sizes as its counterpart.
BENCHMARK(BM_Receive)->Arg(1)->Arg(1460);
BENCHMARK(BM_Receive_Memcpy)->Arg(1)->Arg(1460);
BENCHMARK(BM_Cipher)->Arg(1460)->Arg(16384);
BENCHMARK(BM_Cipher_OpenSslRc4)->Arg(1460)->Arg(16384);
BENCHMARK(BM_KeyExchange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyExchange_GmpPowm)->Unit(benchmark::kMicrosecond);
