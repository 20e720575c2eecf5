// Routing 10,000 input events (mouse moves and key presses, half each) over
// 2,000 frames (40 panels of 49 buttons, some with hotkeys), beside a plain
// loop that finds the topmost of the same rectangles under the same points.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/event/evtos.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

constexpr int PANELS = 40;
constexpr int BUTTONS_PER_PANEL = 49;
constexpr int EVENTS = 10000;

int32_t Proc(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    return 0;
}

struct Scene {
    Frame* root;
    std::vector<FrameRect> rects;  // in drawing order
    std::vector<EvtMouseData> moves;
    std::vector<EvtKeyData> keys;
};

// Each benchmark builds the same tree and tears it down after: the frame
// system holds one tree at a time, and the program's other benchmarks build
// their own. The adapter reports a hardware cursor: the recording graphics
// stand-in would log every software cursor placement.
Scene Build() {
    GrFakeSetAdapterFlags(0x40);
    FrameIdsReset();
    FrameKeyReset();
    FrameMouseReset();
    FrameApplyScreenSize(1024, 768);
    Frame* root = FrameCreateRoot();
    FrameSetMouseFlags(FrameGetId(root), 0, ~0u);
    Scene scene;
    scene.root = root;
    for (int p = 0; p < PANELS; ++p) {
        Frame* panel = FrameObjectCreate(root, 0, p, Proc, nullptr, nullptr);
        FrameId pid = FrameGetId(panel);
        Coord2f at = {(float)(p % 8) * 128, (float)(p / 8) * 150}, size = {120, 140};
        FrameSetPosition(pid, &at, &size);
        for (int b = 0; b < BUTTONS_PER_PANEL; ++b) {
            Frame* button = FrameObjectCreate(panel, 0, b, Proc, nullptr, nullptr);
            FrameId bid = FrameGetId(button);
            Coord2f bat = {(float)(b % 7) * 17, (float)(b / 7) * 20}, bsize = {16, 19};
            FrameSetPosition(bid, &bat, &bsize);
            if (b == 0)
                FrameRegisterKey(bid, 32 + (uint32_t)(p % 12), 0);
        }
    }
    FrameSetFocus(FrameGetId(FrameFindChild(FrameFindChild(root, 3), 3)));
    FrameLayoutRun();
    uint32_t count;
    Frame* const* list = FrameGetRenderList(&count);
    for (uint32_t i = 0; i < count; ++i)
        scene.rects.push_back(list[i]->rect.m_window);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < EVENTS / 2; ++i)
        scene.moves.push_back({EVT_NO_BUTTON, 0, (float)next() / 65536.0f, (float)next() / 65536.0f, 0, 0});
    for (int i = 0; i < EVENTS / 4; ++i)
        scene.keys.push_back({(uint32_t)(i % 2 ? 32 + next() % 12 : 65 + next() % 26), 0, 0});
    return scene;
}

void TearDown(const Scene& scene) {
    FrameObjectDestroy(scene.root);
    FrameFreeReleasedIds();
    FrameKeyReset();
    FrameMouseReset();
}

void Dispatch(EvtHandler handler, uint32_t id, const void* payload, uint32_t bytes) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
    handler(&info, payload);
}

void BM_RouteInputOverFrames(benchmark::State& state) {
    const Scene scene = Build();
    for (auto _ : state) {
        for (size_t i = 0; i < scene.moves.size(); ++i) {
            Dispatch(FrameMouseOnMove, EVENT_MOUSE_MOVE, &scene.moves[i], sizeof(EvtMouseData));
            if (i % 2 == 0) {
                const EvtKeyData& k = scene.keys[i / 2];
                Dispatch(FrameKeyOnKeyDown, EVENT_KEY_DOWN, &k, sizeof(k));
                Dispatch(FrameKeyOnKeyUp, EVENT_KEY_UP, &k, sizeof(k));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
    TearDown(scene);
}
BENCHMARK(BM_RouteInputOverFrames)->Unit(benchmark::kMillisecond);

// The same points against the same rectangles, topmost first.
void BM_PlainRectangleTests(benchmark::State& state) {
    const Scene scene = Build();
    TearDown(scene);
    for (auto _ : state) {
        size_t hits = 0;
        for (size_t i = 0; i < scene.moves.size(); ++i) {
            float x = scene.moves[i].x * 1024, y = scene.moves[i].y * 768;
            for (size_t r = scene.rects.size(); r-- > 0;) {
                const FrameRect& rect = scene.rects[r];
                if (rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1) {
                    hits += r;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
}
BENCHMARK(BM_PlainRectangleTests)->Unit(benchmark::kMillisecond);

}  // namespace
