// A fight's 10,000 agent events (integer and float events raising, filling,
// spending and regenerating the pools of 100 agents) through the message
// layer into the character client, beside a plain loop doing the same pool
// arithmetic on an array, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "char/charevent.h"
#include "char/charmsg.h"
#include "char/charpool.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "tests/bench/benchpair.h"


namespace {

// 10,000 events over 100 agents make 100 rounds. In each round every agent gets one event of the
// same kind, and the five kinds take turns, 20 rounds each.
constexpr uint32_t MESSAGES = 10000;
constexpr uint32_t AGENTS = 100;

// A record type, the length of the whole record, then the key bytes. Encrypted skips the first two
// and keys its cipher with the rest, so both ends share one key.
const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

// One event of the fight: an integer (158) or float (161) event.
struct Event {
    bool isFloat;
    uint32_t kind;
    uint32_t agent;
    uint32_t value;  // a float's bits for float events
};

// memcpy copies the bit pattern without breaking the aliasing rules, as a pointer cast would.
uint32_t Bits(float x) {
    uint32_t bits;
    memcpy(&bits, &x, 4);
    return bits;
}

float Float(uint32_t bits) {
    float x;
    memcpy(&x, &bits, 4);
    return x;
}

const std::vector<Event>& Events() {
    // Built on the first call and kept. Both benchmarks get their input ahead of their timed loop,
    // so making it is not measured.
    static const std::vector<Event> s_events = [] {
        std::vector<Event> events;
        for (uint32_t i = 0; i < MESSAGES; ++i) {
            const uint32_t agent = 1 + i % AGENTS;
            // The round number picks the kind: i 0 to 99 raise the maximum, 100 to 199 set the
            // fraction, and i 500 begins the cycle again.
            switch ((i / AGENTS) % 5) {
                case 0: events.push_back({false, 41, agent, 400 + i % 7}); break;
                case 1: events.push_back({true, 33, agent, Bits(0.75f)}); break;
                case 2: events.push_back({true, 43, agent, Bits(0.02f)}); break;
                case 3: events.push_back({true, 52, agent, Bits(-0.1f)}); break;
                default: events.push_back({true, 16, agent, Bits(-0.05f)}); break;
            }
        }
        return events;
    }();
    return s_events;
}

struct Wire {
    std::vector<uint8_t> bytes;
    void U16(uint32_t v) {
        // Low byte first: 161 goes out as A1 00. U32 sends its low half first in the same way.
        bytes.push_back((uint8_t)v);
        bytes.push_back((uint8_t)(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
};

// The events as a connection keyed with KEY_RECORD receives them.
const std::vector<uint8_t>& Encrypted() {
    static const std::vector<uint8_t> s_wire = [] {
        Wire w;
        for (const Event& e : Events()) {
            // 2 bytes of message number and three 4-byte fields, 14 bytes an event and 140,000 in
            // all.
            w.U16(e.isFloat ? 161 : 158);
            w.U32(e.kind);
            w.U32(e.agent);
            w.U32(e.value);
        }
        Rc4State cipher;
        MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
        // Encrypted in place as one continuous RC4 stream, so the bytes decrypt only in this order
        // and from a newly keyed state.
        MsgCipherProcess(&cipher, w.bytes.data(), w.bytes.data(), (uint32_t)w.bytes.size());
        return w.bytes;
    }();
    return s_wire;
}

void Property() {
    // Frames and message handlers are registered once for the process; later calls just select the
    // same context again.
    static PropContext* s_property = [] {
        FrameCreateRoot();
        CharContextRegister();
        CharMsgRegisterAll();
        PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        return property;
    }();
    PropContextSet(s_property);
}

void BM_AgentEventsThroughTheMessageLayer(benchmark::State& state) {
    Property();
    const std::vector<uint8_t>& wire = Encrypted();
    for (auto _ : state) {
        // A new connection for every iteration: the cipher state advances with the bytes received,
        // and the same wire bytes would not decrypt a second time on the old one.
        MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
        MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr);
        // Pieces of 1,024 bytes do not end on message borders. The first holds 73 whole messages,
        // 1,022 bytes, and 2 bytes of the next, so the receiver has to join split messages.
        for (size_t pos = 0; pos < wire.size(); pos += 1024) {
            const size_t n = wire.size() - pos < 1024 ? wire.size() - pos : 1024;
            MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, nullptr);
        }
        MsgConnDestroy(conn, false, 0);
        const CharCliAgentPools* last = CharCliAgentPoolsGet(AGENTS);
        // Agent 100 gets its last maximum in round 95, at i = 9599. 9599 % 7 is 2, so 402 is
        // expected. This is read before the reset below clears the pools.
        if (!last || last->pool[0].max != 400.0f + (MESSAGES - 500 + AGENTS - 1) % 7) {
            state.SkipWithError("the events did not arrive");
            break;
        }
        // Clearing is kept out of the measured time, and the next iteration starts without the
        // pools of this one.
        state.PauseTiming();
        CharCliContextReset();
        AvCharFakeReset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_AgentEventsThroughTheMessageLayer);

void BM_PlainLoopDoingThePoolArithmetic(benchmark::State& state) {
    const std::vector<Event>& events = Events();
    for (auto _ : state) {
        std::vector<CharCliAgentPools> rows;
        for (const Event& e : events) {
            // Rows are indexed by agent id. Ids start at 1, so row 0 is created but takes no
            // events, and the check at the end expects 101 rows.
            if (e.agent >= rows.size()) {
                const size_t old = rows.size();
                rows.resize(e.agent + 1);
                for (size_t i = old; i < rows.size(); ++i) {
                    for (CharPool& pool : rows[i].pool)
                        CharPoolInit(&pool);
                    rows[i].status = 0;
                }
            }
            CharPool* pools = rows[e.agent].pool;
            // Every event happens at time 0, so no time passes between them.
            const uint32_t t = 0;
            const float x = Float(e.value);
            switch (e.kind) {
                case 41:
                    // Kind 41 carries an integer, so e.value is used as it is and not x. It sets
                    // the maximum of two pools.
                    CharPoolSetMax(&pools[0], t, e.value, true);
                    CharPoolSetMax(&pools[1], t, e.value, true);
                    break;
                case 33: CharPoolSetFraction(&pools[0], t, x); break;
                case 43: CharPoolSetRate(&pools[0], t, x * pools[0].max); break;
                case 52: {
                    // The change starts from the lower of the two pools' values. With a maximum of
                    // 400 and x = -0.1 it is -40.
                    const float base = std::min(CharPoolGetValue(&pools[1], t), CharPoolGetValue(&pools[0], t));
                    CharPoolAddValue(&pools[0], t, base, x * pools[0].max, true);
                    break;
                }
                default:
                    CharPoolAddValue(&pools[2], t, CharPoolGetValue(&pools[2], t), x * pools[2].max, true);
                    break;
            }
        }
        // Keeps the compiler from dropping the loop, whose results are otherwise hardly read.
        benchmark::DoNotOptimize(rows.data());
        if (rows.size() != AGENTS + 1)
            state.SkipWithError("not every agent was kept");
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_PlainLoopDoingThePoolArithmetic);

BENCH_PAIR("10,000 agent events", "BM_AgentEventsThroughTheMessageLayer", "BM_PlainLoopDoingThePoolArithmetic");

}  // namespace
