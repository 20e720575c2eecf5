// Rendering 2,000 painted frames through the render cache: the drawing order
// and the command list built again after an invalidation, and the steady
// replay of a kept command list, beside a plain loop that hands the graphics
// stand-in the same viewports and models the replay hands it.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "tests/bench/benchpair.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// 40 windows of 49 controls each: 2,000 frames under the root. The windows
// clip their controls, so each window's controls are drawn in a viewport of
// their own and receive the custom-render message.
constexpr int WINDOWS = 40;
constexpr int CONTROLS = 49;

// The user value is the mask of the layers a frame paints, one quad each.
int32_t PaintProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (hdr->msgId != FRAME_MSG_PAINT || !hdr->frameId)
        return 0;
    auto* m = reinterpret_cast<const FramePaintMsg*>(first);
    uint32_t layers = FrameGetUserData(hdr->frameId) & m->layers;
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        if (layers & (1u << layer))
            FrameAddContentSolid(hdr->frameId, &m->client, 0xFF000000u | layer, 0, layer, nullptr);
    }
    return 0;
}

FrameId Make(FrameId parent, uint32_t styles, uint32_t layers, float x, float y, float w, float h) {
    FrameId id = FrameCreate(parent, styles, 0, PaintProc, nullptr, nullptr);
    FrameSetUserData(id, layers);
    Coord2f at = {x, y}, size = {w, h};
    FrameSetPosition(id, &at, &size);
    return id;
}

// The tree, laid out and painted once; the stand-in's logs kept empty.
class Screen {
public:
    Screen() {
        FrameIdsReset();
        FrameApplyScreenSize(1024, 768);
        m_root = FrameCreateRoot();
        for (int w = 0; w < WINDOWS; ++w) {
            FrameId window = Make(0, FRAME_STYLE_CLIP_SELF, 0x3, 8 + 125.0f * (w % 8), 8 + 150.0f * (w / 8), 120, 145);
            for (int c = 0; c < CONTROLS; ++c)
                Make(window, 0, 0x50, 2 + 16.0f * (c % 7), 2 + 20.0f * (c / 7), 15, 18);
        }
        FrameLayoutRun();
        FrameContentUpdate(0);
        Clear();
    }
    ~Screen() {
        FrameObjectDestroy(m_root);
        FrameFreeReleasedIds();
        FrameContentReset();
        Clear();
    }
    static void Clear() {
        GrFakeDeviceLog().clear();
        GrFakeRenderLog().clear();
        GrFakeTransformLog().clear();
    }

private:
    Frame* m_root;
};

void BM_RenderAfterInvalidation(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        FrameRenderListInvalidate();
        FrameRender(0.016f);
        Screen::Clear();
    }
    state.counters["commands"] = FrameRenderCommandCount();
}
BENCHMARK(BM_RenderAfterInvalidation)->Unit(benchmark::kMicrosecond);

void BM_RenderReplay(benchmark::State& state) {
    Screen screen;
    FrameRender(0.016f);
    Screen::Clear();
    for (auto _ : state) {
        FrameRender(0.016f);
        Screen::Clear();
    }
}
BENCHMARK(BM_RenderReplay)->Unit(benchmark::kMicrosecond);

// The viewports and model batches of one rendered frame, handed to the
// stand-in from a plain vector: the floor of any replay.
void BM_PlainModels(benchmark::State& state) {
    Screen screen;
    FrameRender(0.016f);
    std::vector<GrFakeDeviceCall> calls = GrFakeDeviceLog();
    Screen::Clear();
    size_t models = 0;
    for (const GrFakeDeviceCall& call : calls)
        models += call.models.size();
    if (models != (size_t)WINDOWS * (2 + 2 * CONTROLS))
        state.SkipWithError("the rendered frame did not draw every model");
    for (auto _ : state) {
        for (const GrFakeDeviceCall& call : calls) {
            if (call.op == "render")
                GrDeviceRenderModels(nullptr, (uint32_t)call.models.size(), call.models.data(), call.values[0]);
            else if (call.op == "viewport")
                GrDeviceSetViewport(nullptr, call.rect);
        }
        Screen::Clear();
    }
}
BENCHMARK(BM_PlainModels)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("render of 2,000 frames after an invalidation", "BM_RenderAfterInvalidation", "BM_PlainModels");
BENCH_PAIR("render of 2,000 frames, steady replay", "BM_RenderReplay", "BM_PlainModels");

}  // namespace
