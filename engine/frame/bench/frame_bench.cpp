// Creating and destroying 2,000 frames built from three-class chains and
// broadcasting one message to all of them, beside a plain loop that calls
// the same procedures over a vector.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"

namespace {

constexpr int FRAMES = 2000;
constexpr uint32_t MSG = 100;
uint32_t s_sum;

int32_t Base(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (hdr->msgId == MSG)
        s_sum += (uint32_t)first;
    return 0;
}

int32_t Middle(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = Base;
        return 0;
    }
    return hdr->msgId >= FRAME_MSG_EX ? FrameDefProc(hdr, first, second) : 0;
}

int32_t Top(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = Middle;
        return 0;
    }
    return hdr->msgId >= FRAME_MSG_EX ? FrameDefProc(hdr, first, second) : 0;
}

void BM_FrameTree(benchmark::State& state) {
    FrameIdsReset();
    Frame* root = FrameCreateRoot();
    std::vector<Frame*> frames(FRAMES);
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; ++i) {
            frames[i] = FrameObjectCreate(root, 0, i, Top, nullptr, nullptr);
            FrameRegisterMsg(FrameGetId(frames[i]), MSG);
        }
        FrameBroadcastMsg(MSG, 1, 0);
        for (int i = FRAMES; i-- > 0;)
            FrameObjectDestroy(frames[i]);
        FrameFreeReleasedIds();
    }
    FrameObjectDestroy(root);
    FrameFreeReleasedIds();
    benchmark::DoNotOptimize(s_sum);
}
BENCHMARK(BM_FrameTree)->Unit(benchmark::kMicrosecond);

// The same procedure chain called for each element of a vector: the floor
// that the frame system's bookkeeping is measured against.
struct PlainFrame {
    FrameProc procs[3];
    void* params[3];
};

int32_t PlainCall(PlainFrame* f, uint32_t msg, uintptr_t first) {
    FrameMsgHdr hdr = {1, msg, &f->params[2], 0, CLASS_FLAG_DISPATCHABLE, 2};
    // Without a frame the procedures' FrameDefProc would stop at once, so
    // walk the chain here as it would.
    int32_t r = 0;
    for (int i = 2; i >= 0; --i) {
        hdr.param = &f->params[i];
        hdr.reserved = (uint32_t)i;
        r = f->procs[i] == Base ? Base(&hdr, first, 0) : 0;
    }
    return r;
}

void BM_PlainVector(benchmark::State& state) {
    std::vector<PlainFrame*> frames(FRAMES);
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; ++i) {
            frames[i] = new PlainFrame{{Base, Middle, Top}, {}};
            FrameMsgHdr hdr = {0, FRAME_MSG_CREATE, nullptr, 0, 0, 0};
            for (int c = 0; c < 3; ++c) {
                hdr.param = &frames[i]->params[c];
                void* param = nullptr;
                if (c == 0)
                    Base(&hdr, (uintptr_t)&param, 0);
            }
        }
        for (PlainFrame* f : frames)
            PlainCall(f, MSG, 1);
        for (int i = FRAMES; i-- > 0;)
            delete frames[i];
    }
    benchmark::DoNotOptimize(s_sum);
}
BENCHMARK(BM_PlainVector)->Unit(benchmark::kMicrosecond);

}  // namespace
