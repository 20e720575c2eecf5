// The layout pass over 2,000 queued frames (100 panels anchored in the root
// in four ways, each with 19 children stacked by layout items), beside a
// plain loop that computes the same rectangles; and the layout of a 4 KiB
// page of text, Latin then Japanese, beside a plain copy of the same text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frlayoutint.h"
#include "engine/frame/frtext.h"

namespace {

// Each panel is followed by its 19 rows, so a pass covers 100 * (1 + 19) = 2,000 frames. The rows
// need 19 * 12 = 228 of a panel's 300 units of height.
constexpr int PANELS = 100;
constexpr int ROWS = 19;
constexpr float PANEL_W = 100, PANEL_H = 300, ROW_W = 80, ROW_H = 12;
constexpr float SCREEN_W = 1024, SCREEN_H = 768;
// Indexed by panel number modulo 4, so each mode gets 25 panels. The entry 0 anchors to no edge,
// and such a panel is placed from the centre of the screen.
const uint32_t ANCHORS[4] = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0,
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM};

// Holds plain pointers and releases nothing when it goes out of scope: the root has to be
// destroyed explicitly and the released ids freed after it.
struct Tree {
    Frame* root;
    std::vector<Frame*> frames;  // panel, then its rows, for every panel
};

Tree Build() {
    FrameIdsReset();
    FrameApplyScreenSize((uint32_t)SCREEN_W, (uint32_t)SCREEN_H);
    Tree tree;
    tree.root = FrameCreateRoot();
    FrameLayoutRun();
    for (int p = 0; p < PANELS; ++p) {
        Frame* panel = FrameObjectCreate(tree.root, 0, p, nullptr, nullptr, nullptr);
        FrameId id = FrameGetId(panel);
        // Ten columns 100 apart and ten rows 40 apart, so panels overlap vertically. The last, p =
        // 99, spans x 900 to 1000 and y 360 to 660, still inside the 1024 by 768 screen.
        Coord2f at = {(float)(p % 10) * PANEL_W, (float)(p / 10) * 40}, size = {PANEL_W, PANEL_H};
        FrameSetPositionFlags(id, &at, &size, ANCHORS[p % 4]);
        tree.frames.push_back(panel);
        for (int r = 0; r < ROWS; ++r) {
            tree.frames.push_back(FrameObjectCreate(panel, 0, r, nullptr, nullptr, nullptr));
            FrameAddLayout(id, r, r ? FRAME_LAYOUT_BELOW | FRAME_LAYOUT_LEFT : 0xD00, FRAME_LAYOUT_PREVIOUS);
            // Each turn of the loop adds one item to this panel, so index r is the item just
            // added. The cast relies on that item being a FrameAnchorItem; its size is written
            // directly, before the layout run below.
            auto* item = static_cast<FrameAnchorItem*>(panel->layout[(uint32_t)r]);
            item->m_values[0] = ROW_W;
            item->m_values[1] = ROW_H;
        }
    }
    // Fills in the window rectangles that SameRectangles reads.
    FrameLayoutRun();
    return tree;
}

// A panel's placement as plain numbers: its anchors and margins, set the
// way the frame system sets them.
struct PlainPanel {
    // The anchors decide what the four numbers are measured from: the near edge, the far edge or
    // the centre line. A margin means nothing without them.
    uint32_t anchors;
    float left, bottom, right, top;
};

std::vector<PlainPanel> PlainPanels() {
    std::vector<PlainPanel> panels;
    for (int p = 0; p < PANELS; ++p) {
        float x = (float)(p % 10) * PANEL_W, y = (float)(p / 10) * 40;
        uint32_t a = ANCHORS[p % 4];
        PlainPanel panel = {a, 0, 0, 0, 0};
        bool l = a & FRAME_ANCHOR_LEFT, r = a & FRAME_ANCHOR_RIGHT, b = a & FRAME_ANCHOR_BOTTOM,
             t = a & FRAME_ANCHOR_TOP;
        // Panel 1 has x = 100 and anchors right and top: left = 1024 - 100 = 924 and right = 1024
        // - 200 = 824. Panel 2, with no anchors and x = 200, gets left = 512 - 200 = 312 and right
        // = 300 - 512 = -212.
        panel.left = l ? x : r ? SCREEN_W - x : SCREEN_W / 2 - x;
        panel.right = l && r ? SCREEN_W - x - PANEL_W : l ? x + PANEL_W : r ? SCREEN_W - x - PANEL_W
                                                                          : x + PANEL_W - SCREEN_W / 2;
        panel.bottom = b ? y : t ? SCREEN_H - y : SCREEN_H / 2 - y;
        panel.top = b && t ? SCREEN_H - y - PANEL_H : b ? y + PANEL_H : t ? SCREEN_H - y - PANEL_H
                                                                          : y + PANEL_H - SCREEN_H / 2;
        panels.push_back(panel);
    }
    return panels;
}

// Undoes the margin for the low side of either axis: panel 1 gives 1024 - 924 = 100, panel 2 gives
// 512 - 312 = 200.
float AxisStart(bool lo, bool hi, float mLo, float size) {
    return lo ? mLo : hi ? size - mLo : size / 2 - mLo;
}

float AxisEnd(bool lo, bool hi, float mLo, float mHi, float size) {
    // Anchored at both ends, the size follows the screen, and the end is kept from falling below
    // the start. Panel 3 has margins 300 and 624, so it ends at 1024 - 624 = 400.
    if (lo && hi)
        return mLo > size - mHi ? mLo : size - mHi;
    return lo ? mHi : hi ? size - mHi : size / 2 + mHi;
}

// The same rectangles by plain arithmetic: each panel from its margins
// within the screen, its rows stacked down from its top-left corner.
void PlainRectangles(const std::vector<PlainPanel>& panels, std::vector<FrameRect>* out) {
    out->clear();
    for (const PlainPanel& p : panels) {
        bool l = p.anchors & FRAME_ANCHOR_LEFT, r = p.anchors & FRAME_ANCHOR_RIGHT,
             b = p.anchors & FRAME_ANCHOR_BOTTOM, t = p.anchors & FRAME_ANCHOR_TOP;
        FrameRect panel = {AxisStart(l, r, p.left, SCREEN_W), AxisStart(b, t, p.bottom, SCREEN_H),
                           AxisEnd(l, r, p.left, p.right, SCREEN_W), AxisEnd(b, t, p.bottom, p.top, SCREEN_H)};
        out->push_back(panel);
        float h = panel.y1 - panel.y0;
        // Y grows upward and is relative to the panel's bottom here. With a height of 300 the
        // first row starts at 288 and the last at 288 - 18 * 12 = 72; a row that would start below
        // the bottom is held at 0.
        float y = h - ROW_H;
        for (int row = 0; row < ROWS; ++row, y -= ROW_H) {
            float clamped = y < 0 ? 0 : y;
            out->push_back({panel.x0, panel.y0 + clamped, panel.x0 + ROW_W, panel.y0 + clamped + ROW_H});
        }
    }
}

// Pairs rectangles by index, so Build and PlainRectangles must both emit a panel and then its rows
// from the top down. Exact float comparison works because every input is a whole number, and so is
// half of each screen side.
bool SameRectangles(const Tree& tree) {
    std::vector<FrameRect> plain;
    PlainRectangles(PlainPanels(), &plain);
    for (size_t i = 0; i < plain.size(); ++i) {
        const FrameRect& a = tree.frames[i]->rect.m_window;
        const FrameRect& b = plain[i];
        if (a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1)
            return false;
    }
    return true;
}

void BM_LayoutPass(benchmark::State& state) {
    Tree tree = Build();
    // Checked once, before timing, so that the two benchmarks are compared only when they produce
    // the same result.
    if (!SameRectangles(tree)) {
        state.SkipWithError("the pass and the plain loop disagree");
        return;
    }
    for (auto _ : state) {
        // Asked for in every iteration, so that each run has the whole tree to lay out again.
        FrameRelayoutAll();
        FrameLayoutRun();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)tree.frames.size());
    FrameObjectDestroy(tree.root);
    FrameFreeReleasedIds();
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond);

void BM_LayoutPlainLoop(benchmark::State& state) {
    // The margins are worked out before the timed loop, which leaves only the rectangle arithmetic
    // to measure.
    std::vector<PlainPanel> panels = PlainPanels();
    std::vector<FrameRect> rects;
    // Room for all 2,000 rectangles, so no push_back reallocates while the loop is timed.
    rects.reserve(PANELS * (ROWS + 1));
    for (auto _ : state) {
        PlainRectangles(panels, &rects);
        benchmark::DoNotOptimize(rects.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)rects.size());
}
BENCHMARK(BM_LayoutPlainLoop)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Text

std::u16string Page(const std::u16string& sentence) {
    std::u16string page;
    // Adds whole sentences while they fit, then pads with spaces to exactly 2048 UTF-16 units,
    // which is 4 KiB. The sentence must not be empty, or the loop would never end.
    while (page.size() + sentence.size() <= 2048)
        page += sentence;
    page.resize(2048, u' ');
    return page;
}

const std::u16string& Latin() {
    static const std::u16string page =
        Page(u"The gate of the old tower stood open, and the wind carried the smell of rain (and of smoke) "
             u"across the hills; nobody answered when she called. ");
    return page;
}

const std::u16string& Japanese() {
    static const std::u16string page = Page(
        u"今日は朝から雨が降っている。私は窓の外を見ながら、「明日は晴れるだろうか」と考えた。"
        u"町の人々は傘をさして、ゆっくりと歩いていく。ちょっと寒いけれど、空気はきれいだ。");
    return page;
}

void TextSetup() {
    // The initializer of a static local runs once per process, so the font and style are
    // registered a single time however often the text benchmarks are entered.
    static bool s_done = [] {
        FrameApplyScreenSize(1024, 768);
        const char16_t* files[1] = {u"page.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        const Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
        return true;
    }();
    (void)s_done;
}

void LayOutPage(benchmark::State& state, const std::u16string& page) {
    TextSetup();
    TArray<FrameTextLine> lines;
    uint32_t chars = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CHARS, nullptr, &chars, &lines, nullptr};
    FrameRect rect = {0, 0, 600, 4000};
    for (auto _ : state) {
        // Emptied before each layout, so the line counter reported at the end describes one page
        // and not the sum of all iterations.
        lines.Clear();
        FrameTextLayout(0, page.c_str(), (uint32_t)page.size(), &rect, 0, 0, 0, 0, &params, nullptr);
        benchmark::DoNotOptimize(lines.Ptr());
    }
    // The count comes from the last layout; anything but 2048 means the timing does not stand for
    // a full page.
    if (chars != page.size())
        state.SkipWithError("the page was not laid out whole");
    state.counters["lines"] = (double)lines.Count();
    state.SetBytesProcessed(state.iterations() * (int64_t)(page.size() * sizeof(char16_t)));
}

void CopyPage(benchmark::State& state, const std::u16string& page) {
    std::u16string copy;
    // Reserved up front so that the loop times the copying alone, without an allocation.
    copy.reserve(page.size());
    for (auto _ : state) {
        copy.assign(page);
        benchmark::DoNotOptimize(copy.data());
    }
    // Counts the same 4,096 bytes per iteration as LayOutPage, which makes the two throughput
    // figures directly comparable.
    state.SetBytesProcessed(state.iterations() * (int64_t)(page.size() * sizeof(char16_t)));
}

void BM_TextLayoutLatin(benchmark::State& state) {
    LayOutPage(state, Latin());
}
void BM_TextCopyLatin(benchmark::State& state) {
    CopyPage(state, Latin());
}
void BM_TextLayoutJapanese(benchmark::State& state) {
    LayOutPage(state, Japanese());
}
void BM_TextCopyJapanese(benchmark::State& state) {
    CopyPage(state, Japanese());
}
BENCHMARK(BM_TextLayoutLatin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextCopyLatin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLayoutJapanese)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextCopyJapanese)->Unit(benchmark::kMicrosecond);

}  // namespace
