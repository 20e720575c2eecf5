// A map load's 10,000 item messages (352: an item of high detail with its
// name and two modifier words) through the message layer into the item
// client, beside a plain loop that reads the same bytes into records, in
// the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcliint.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t MESSAGES = 10000;
// Ids run from 1000 to 10999, and the benchmark checks the last one to see that the stream was
// read to its end.
constexpr uint32_t FIRST_ITEM = 1000;

// The second byte is the length of the whole record, its two leading bytes included. The key
// itself starts at offset 2, where Encrypted picks it up.
const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

// Every entry can be called and does nothing, so no real network work enters the timings.
const ItemNetOps s_quiet = {
    [](uint32_t, const void*) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
};

// Appends integers low byte first whatever the host's byte order, the order in which the plain
// loop reads them: U32(0x1000) gives 00 10 00 00.
struct Wire {
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back((uint8_t)v); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
};

// Three units and a terminator; the message carries the count 3 and leaves the terminator out.
const char16_t NAME[] = u"\x0100\x8101\x0100";
// Each word has one number from bit 20 up and another from bit 8 up, with the low byte zero: 587
// and 5 give 0x24B00500.
const uint32_t CODES[2] = {(587u << 20) | (5u << 8), (592u << 20) | (7u << 8)};

// Each record takes 50 bytes with its three name units and two codes, so the stream is 500,000
// bytes. It is built on the first call and shared by both benchmarks.
const std::vector<uint8_t>& Plain() {
    static const std::vector<uint8_t> s_plain = [] {
        Wire w;
        for (uint32_t i = 0; i < MESSAGES; ++i) {
            w.U16(352);
            w.U32(FIRST_ITEM + i);
            w.U32(0x1000 + i);
            w.U8(i % 46);
            w.U8(0);
            w.U16(0);
            w.U16(0);
            w.U8(0);
            w.U32(0);
            w.U32(0);
            w.U32(i);
            w.U32(1);
            w.U16(3);
            for (uint32_t u = 0; u < 3; ++u)
                w.U16(NAME[u]);
            w.U8(2);
            w.U32(CODES[0]);
            w.U32(CODES[1]);
        }
        return w.bytes;
    }();
    return s_plain;
}

// The wire bytes as a connection keyed with KEY_RECORD receives them.
const std::vector<uint8_t>& Encrypted() {
    static const std::vector<uint8_t> s_wire = [] {
        std::vector<uint8_t> wire = Plain();
        Rc4State cipher;
        MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
        // The stream is enciphered in one pass, in place. RC4 output depends on the position in
        // the stream, so a receiver has to start at the first byte and take the pieces in order.
        MsgCipherProcess(&cipher, wire.data(), wire.data(), (uint32_t)wire.size());
        return wire;
    }();
    return s_wire;
}

// Setup happens on the first call only, with the new context made current before the map and the
// item slot are filled. Later calls just make that context current again.
PropContext* Property() {
    static PropContext* s_property = [] {
        FrameCreateRoot();
        ItemCliRegisterMessages();
        ItemCliSetNet(&s_quiet);
        PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        const float mapDims[2] = {12 * 3072, 12 * 3072};
        MapLoadDefaultSized(mapDims);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
        PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
        return property;
    }();
    PropContextSet(s_property);
    return s_property;
}

void BM_ItemMessagesThroughTheMessageLayer(benchmark::State& state) {
    Property();
    const std::vector<uint8_t>& wire = Encrypted();
    for (auto _ : state) {
        // A new connection per iteration starts the cipher from the key again, so the same
        // enciphered bytes can be replayed.
        MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
        MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr);
        // 1024 is no multiple of 50, so records straddle the pieces: the one starting at byte 1000
        // has 24 bytes in the first piece and 26 in the second.
        for (size_t pos = 0; pos < wire.size(); pos += 1024) {
            const size_t n = wire.size() - pos < 1024 ? wire.size() - pos : 1024;
            MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, nullptr);
        }
        MsgConnDestroy(conn, false, 0);
        if (!ItemCliValidate(FIRST_ITEM + MESSAGES - 1)) {
            state.SkipWithError("the last item did not arrive");
            break;
        }
        state.PauseTiming();
        // The items are cleared with the clock stopped, so the next iteration can create the same
        // ids from an empty state.
        ItemCliReset();
        TextBuffersRelease();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_ItemMessagesThroughTheMessageLayer);

struct PlainItem {
    uint32_t id, fileId, type, byte2, u16, formula, formulaByte, flags, u32, value, quantity;
    std::u16string name;
    std::vector<uint32_t> codes;
};

void BM_PlainLoopStoringTheRecords(benchmark::State& state) {
    const std::vector<uint8_t>& plain = Plain();
    for (auto _ : state) {
        std::vector<PlainItem> items;
        const uint8_t* p = plain.data();
        const uint8_t* end = p + plain.size();
        // The readers share and advance p, so the order of the calls below is the record layout
        // and must match Plain.
        auto u8 = [&] { return (uint32_t)*p++; };
        auto u16 = [&] {
            const uint32_t v = p[0] | (p[1] << 8);
            p += 2;
            return v;
        };
        auto u32 = [&] {
            // The top byte is cast before the shift because it would otherwise be a signed int,
            // which 128 or more shifted by 24 overflows.
            const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
            p += 4;
            return v;
        };
        // The end is tested only between records, which relies on Plain having written whole ones.
        while (p < end) {
            u16();
            PlainItem item;
            item.id = u32();
            item.fileId = u32();
            item.type = u8();
            item.byte2 = u8();
            item.u16 = u16();
            item.formula = u16();
            item.formulaByte = u8();
            item.flags = u32();
            item.u32 = u32();
            item.value = u32();
            item.quantity = u32();
            const uint32_t units = u16();
            for (uint32_t u = 0; u < units; ++u)
                item.name.push_back((char16_t)u16());
            const uint32_t count = u8();
            for (uint32_t c = 0; c < count; ++c)
                item.codes.push_back(u32());
            items.push_back(std::move(item));
        }
        // Keeps the compiler from dropping the stored records as unused.
        benchmark::DoNotOptimize(items.data());
        if (items.size() != MESSAGES)
            state.SkipWithError("not every record was stored");
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_PlainLoopStoringTheRecords);

// The strings must equal the function names given to BENCHMARK, so a rename has to change both.
BENCH_PAIR("10,000 map-load item messages", "BM_ItemMessagesThroughTheMessageLayer", "BM_PlainLoopStoringTheRecords");

}  // namespace
