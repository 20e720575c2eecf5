// A 2,000-row list of three columns: filling it and laying out and drawing
// its first page; then scrolling one page per frame (layout and draw of the
// new page). Beside each, a plain loop measuring the same texts with
// FrameMeasureText in the same column widths.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/bench/ctlbench.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "tests/bench/benchpair.h"

namespace {

// The list benchmarks fill a real list control whose cells all hold one coded string, and
// TextFeedProc swaps in the real text when the answer arrives. The measuring benchmarks walk the
// same table of texts directly. The table is built once by ListBenchSetup, which each benchmark
// calls first, and s_nextText ties the order of the answers to the order of the cells.
constexpr uint32_t ROWS = 2000, COLUMNS = 3;
constexpr float LIST_WIDTH = 480, LIST_HEIGHT = 360;
// Fractions of the list width for all columns but the last, which gets what remains: 240, 120 and
// 120 of 480. The measuring benchmarks spell out the same three widths and must change along with
// these.
const float s_widths[COLUMNS - 1] = {0.5f, 0.25f};

std::vector<std::u16string> s_texts;  // row-major, the decoded cell texts
size_t s_nextText = 0;

void ListBenchSetup() {
    static bool s_done = [] {
        ControlsBenchSetup();
        const char16_t* guilds[] = {u"Wardens of the Ford", u"Lamplighters", u"The Reed Circle"};
        for (uint32_t r = 0; r < ROWS; ++r) {
            // Scatters the numbers so that the names do not come in sorted order: rows 0, 1 and 2
            // give 0, 7919 and 5831. As 10007 is prime and larger than ROWS, no two rows share a
            // number.
            std::string name = "Player " + std::to_string(r * 7919 % 10007);
            std::string level = "Level " + std::to_string(1 + r % 20);
            // Copying char by char into char16_t is enough here because the names and levels are
            // plain ASCII.
            s_texts.push_back(std::u16string(name.begin(), name.end()));
            s_texts.push_back(std::u16string(level.begin(), level.end()));
            s_texts.push_back(guilds[r % 3]);
        }
        return true;
    }();
    (void)s_done;
}

// Without string files every text answers at once, in the order asked: this
// class above the list hands each answer the next text of the table.
int32_t TextFeedProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_TEXT_TAG) {
        // The incoming message is const, so a copy gets the new text while its other fields stay
        // as they came. The copy lives on the stack and is valid only during the FrameDefProc call
        // below.
        FrameTextTagMsg msg = *reinterpret_cast<const FrameTextTagMsg*>(first);
        // Each answer takes one text, so the cell in row r and column c gets entry 3 * r + c as
        // long as the answers come in insertion order. The modulo keeps further answers inside the
        // table by starting again at row 0.
        msg.text = s_texts[s_nextText++ % s_texts.size()].c_str();
        return FrameDefProc(hdr, (uintptr_t)&msg, second);
    }
    return FrameDefProc(hdr, first, second);
}

FrameId FilledList() {
    CtlListCreate create = {COLUMNS, s_widths, nullptr};
    FrameId list = FrameCreate(0, 0, 1, CtlListProc, &create, nullptr);
    // The feed has to be in place before the first row is inserted, since answers arrive at once
    // and would otherwise pass it by.
    FramePushClass(list, TextFeedProc, 0);
    Coord2f at = {0, 0}, size = {LIST_WIDTH, LIST_HEIGHT};
    FrameSetPosition(list, &at, &size);
    // Restarting the count gives every new list the same texts in the same cells; without it a
    // fill would go on from wherever the last one stopped.
    s_nextText = 0;
    const char16_t* coded = TextMakeCoded(1);
    CtlListItem items[COLUMNS] = {};
    for (CtlListItem& item : items) {
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STYLE;
        item.style = CTL_LIST_CELL_SINGLE_LINE;
        item.text = const_cast<char16_t*>(coded);
    }
    for (uint32_t r = 0; r < ROWS; ++r)
        CtlListInsertRow(list, items);
    // Layout comes before the content update, so the first page is drawn from finished positions.
    // Both belong to the measured fill.
    FrameLayoutRun();
    FrameContentUpdate(0);
    return list;
}

void BM_ListFill2000FirstPage(benchmark::State& state) {
    ListBenchSetup();
    for (auto _ : state) {
        FrameId list = FilledList();
        benchmark::DoNotOptimize(list);
        // Tearing down the list is kept out of the timing, yet has to happen in each pass so that
        // lists do not pile up.
        state.PauseTiming();
        FrameDestroy(list);
        FrameFreeReleasedIds();
        TextBuffersRelease();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListFill2000FirstPage)->Unit(benchmark::kMillisecond);

void BM_MeasureText2000Rows(benchmark::State& state) {
    ListBenchSetup();
    FrameId frame = FrameCreate(0, 0, 2, FrameDefProc, nullptr, nullptr);
    float widths[COLUMNS] = {LIST_WIDTH * 0.5f, LIST_WIDTH * 0.25f, LIST_WIDTH * 0.25f};
    for (auto _ : state) {
        float height = 0;
        for (size_t i = 0; i < s_texts.size(); ++i) {
            // The table is row-major, so the index modulo COLUMNS is the column and picks its
            // width.
            FrameRect rect = {0, 0, widths[i % COLUMNS], LIST_HEIGHT};
            Coord2f size;
            FrameMeasureText(&size, frame, s_texts[i].c_str(), 0xFFFFFFFF, &rect, FRAME_TEXT_SINGLE_LINE, -1, 0,
                             nullptr);
            height += size.y;
        }
        benchmark::DoNotOptimize(height);
    }
    FrameDestroy(frame);
}
BENCHMARK(BM_MeasureText2000Rows)->Unit(benchmark::kMillisecond);

void BM_ListScrollOnePagePerFrame(benchmark::State& state) {
    ListBenchSetup();
    FrameId list = FilledList();
    // 360 units of height at 12 per row, the height of the small font, make 30 rows.
    int32_t page = (int32_t)LIST_HEIGHT / 12;
    int32_t first = 0;
    for (auto _ : state) {
        // Goes back to the top once the next page would start past the last row: 1950 leads to
        // 1980, and 1980 to 0. The first pass already moves to row 30, so each pass asks for a
        // different row than the one before.
        first = first + page >= (int32_t)ROWS ? 0 : first + page;
        CtlListScrollTo(list, first);
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    benchmark::DoNotOptimize(CtlListGetFirstRow(list));
    FrameDestroy(list);
    FrameFreeReleasedIds();
}
BENCHMARK(BM_ListScrollOnePagePerFrame)->Unit(benchmark::kMicrosecond);

// The peer of a scroll: one page of the same texts measured.
void BM_MeasureTextOnePage(benchmark::State& state) {
    ListBenchSetup();
    FrameId frame = FrameCreate(0, 0, 2, FrameDefProc, nullptr, nullptr);
    float widths[COLUMNS] = {LIST_WIDTH * 0.5f, LIST_WIDTH * 0.25f, LIST_WIDTH * 0.25f};
    size_t pageCells = (size_t)(LIST_HEIGHT / 12) * COLUMNS, start = 0;
    for (auto _ : state) {
        // A page is 90 cells. The step is taken only if the page after it fits whole: from 5760 it
        // goes to 5850, and from there back to 0, because 5850 + 180 exceeds 6000. The inner loop
        // therefore stays inside the table, and as start is a multiple of 3, the columns stay
        // aligned.
        start = start + 2 * pageCells > s_texts.size() ? 0 : start + pageCells;
        for (size_t i = start; i < start + pageCells; ++i) {
            FrameRect rect = {0, 0, widths[i % COLUMNS], LIST_HEIGHT};
            Coord2f size;
            FrameMeasureText(&size, frame, s_texts[i].c_str(), 0xFFFFFFFF, &rect, FRAME_TEXT_SINGLE_LINE, -1, 0,
                             nullptr);
            benchmark::DoNotOptimize(size);
        }
    }
    FrameDestroy(frame);
}
BENCHMARK(BM_MeasureTextOnePage)->Unit(benchmark::kMicrosecond);

}  // namespace

// Filling is set against measuring all 6,000 cells, though the list draws only its first page.
BENCH_PAIR("fill a 2,000-row list and draw its first page", "BM_ListFill2000FirstPage", "BM_MeasureText2000Rows");
BENCH_PAIR("scroll a 2,000-row list one page per frame", "BM_ListScrollOnePagePerFrame", "BM_MeasureTextOnePage");
