// A server's flood of guild records over a full alliance: each record is
// filed under its key and linked to the alliance entry of that key; and a
// flood of alliance updates for the allies it holds. Ten
// times the messages should take no more than ten times as long (the fitted
// complexity printed at the end is the check).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "engine/frame/frapi.h"
#include "guild/guildint.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "party/cli/partycli.h"

namespace {

void Quiet(int, const char16_t*) {}

// A record as the channel unpacks it: 32-bit slots, texts inline.
class Record {
public:
    explicit Record(uint32_t id) { U(id); }
    Record& U(uint32_t v) {
        uint8_t b[4];
        ByteStoreU32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
        return *this;
    }
    Record& Str(const std::u16string& text, uint32_t units) {
        for (uint32_t i = 0; i < units; ++i) {
            const char16_t unit = i < text.size() ? text[i] : 0;
            m_bytes.push_back((uint8_t)unit);
            m_bytes.push_back((uint8_t)(unit >> 8));
        }
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A key of four words: the index spread over its bytes.
Record& Key(Record& record, uint32_t n) {
    return record.U(n).U(n * 2654435761u).U(0).U(~n);
}

struct Client {
    MsgChannel* channel = nullptr;
    uint32_t largest = 0;
    PropContext* property = nullptr;
    std::vector<uint8_t> bytes;

    Client() {
        static const bool s_once = [] {
            FrameCreateRoot();
            MissionContextRegister();
            PartyContextRegister();
            CharContextRegister();
            GuildContextRegister();
            GuildCliRegisterMessages();
            LogSinkInstall(Quiet);
            return true;
        }();
        (void)s_once;
        channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        bytes.resize(MSG_MAX_BUFFER_SIZE);
    }
    ~Client() {
        PropContextSet(nullptr);
        PropContextDestroy(property);
        MsgChannelRelease(channel);
    }
    void Deliver(const Record& record) {
        std::fill(bytes.begin(), bytes.end(), 0);
        std::copy(record.bytes().begin(), record.bytes().end(), bytes.begin());
        MsgChannelGetRecvMsg(channel, ByteLoadU32(bytes.data()))->dispatch(bytes.data(), nullptr);
    }
    void Guild(uint32_t index, uint32_t key) {
        Record record(287);
        record.U(index);
        Key(record, key).Str(u"Flood", 32).Str(u"FLD", 6);
        for (uint32_t i = 0; i < 10; ++i)
            record.U(i);
        record.U(2).U(5).U(0);
        Deliver(record);
    }
};

// The own guild and a full alliance, then records of guilds under new keys
// (the first quarter of them the allies' keys).
void BM_GuildRecordFlood(benchmark::State& state) {
    const uint32_t n = (uint32_t)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Client client;
            client.Guild(1, 1);
            Record join(279);
            join.U(1);
            Key(join, 1).U(5);
            client.Deliver(join);
            for (uint32_t i = 0; i < GUILD_LIST_MAX; ++i) {
                client.Guild(2 + i, 10 + i);
                Record ally(277);
                ally.U(2 + i);
                Key(ally, 10 + i).U(2).U(1);
                client.Deliver(ally);
            }
            state.ResumeTiming();
            for (uint32_t i = 0; i < n; ++i)
                client.Guild(2 + (i & 0x3fff), 10 + i % (4 * GUILD_LIST_MAX));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_GuildRecordFlood)->Arg(6554)->Arg(65536)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A full alliance whose allies the server sends again and again: each update
// finds its entry by key and moves it to the list's end.
void BM_GuildAllianceFlood(benchmark::State& state) {
    const uint32_t n = (uint32_t)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Client client;
            client.Guild(1, 1);
            Record join(279);
            join.U(1);
            Key(join, 1).U(5);
            client.Deliver(join);
            std::vector<Record> allies;
            for (uint32_t i = 0; i < GUILD_LIST_MAX; ++i) {
                Record ally(277);
                ally.U(2 + i);
                Key(ally, 10 + i).U(2).U(1);
                client.Deliver(ally);
                allies.push_back(ally);
            }
            state.ResumeTiming();
            for (uint32_t i = 0; i < n; ++i)
                client.Deliver(allies[(i * 7919u) % GUILD_LIST_MAX]);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_GuildAllianceFlood)->Arg(6554)->Arg(65536)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
