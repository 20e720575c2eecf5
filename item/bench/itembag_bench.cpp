// A server's flood of bag creations: every new bag is looked up by its id
// and, when no inventory holds it, counted against the bound of loose bags.
// Ten times the messages should take no more than ten times as long (the
// fitted complexity printed at the end is the check).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "item/cli/itemcliint.h"
#include "net/msg/msgchannel.h"

namespace {

const ItemNetOps s_quiet = {
    [](uint32_t, const void*) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
};

void Quiet(int, const char16_t*) {}

struct Client {
    MsgChannel* channel = nullptr;
    uint32_t largest = 0;
    PropContext* property = nullptr;
    std::vector<uint8_t> record;

    Client() {
        static const bool s_once = [] {
            FrameCreateRoot();
            ItemCliRegisterMessages();
            ItemCliSetNet(&s_quiet);
            LogSinkInstall(Quiet);
            return true;
        }();
        (void)s_once;
        channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
        record.assign(largest, 0);
    }
    ~Client() {
        PropContextSet(nullptr);
        PropContextDestroy(property);
        MsgChannelRelease(channel);
    }
    void Deliver(std::initializer_list<uint32_t> slots) {
        uint32_t at = 0;
        for (uint32_t slot : slots) {
            ByteStoreU32(record.data() + at, slot);
            at += 4;
        }
        const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, *slots.begin());
        row->dispatch(record.data(), nullptr);
    }
};

// An inventory, then bags for no bag slot under new ids, each followed by
// an item placed in the inventory's one held bag (a lookup by id).
void BM_BagCreationFlood(benchmark::State& state) {
    const uint32_t n = (uint32_t)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Client client;
            client.Deliver({323, 1, 0});
            client.Deliver({318, 1, ITEM_BAG_TYPE_BASIC, 0, 7, 4, 0});
            client.Deliver({352, 1, 0x1000, 9, 0, 0, 0, 0, 0, 0, 0, 1});
            state.ResumeTiming();
            for (uint32_t i = 0; i < n; ++i) {
                client.Deliver({318, 1, ITEM_BAG_TYPE_NEW, 0, 100 + i, 2, 0});
                client.Deliver({317, 1, 1, 7, i & 3});
                client.Deliver({332, 1, 1});
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_BagCreationFlood)->Arg(6554)->Arg(65536)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
