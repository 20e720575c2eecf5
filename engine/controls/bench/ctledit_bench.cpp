// Typing 1,000 characters into the middle of a 200-character field that
// carries character marks, one character message at a time, beside
// inserting them one at a time into a std::u16string.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/bench/ctlbench.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frtext.h"
#include "tests/bench/benchpair.h"

namespace {

// Both benchmarks start each pass from the same 200 characters and insert the same 1,000 letters
// from the middle on. The control receives them as messages dispatched straight to its frame, and
// the string through insert. Restoring the start state is inside the timed loop on both sides.
constexpr uint32_t FIELD = 200, TYPED = 1000;

void EditBenchSetup() { ControlsBenchSetup(); }

std::u16string Field() {
    std::u16string text;
    for (uint32_t i = 0; i < FIELD; ++i)
        text.push_back((char16_t)(u'a' + i % 26));
    return text;
}

void BM_EditType1000Into200(benchmark::State& state) {
    EditBenchSetup();
    FrameId edit = FrameCreate(0, 0, 900, CtlEditProc, nullptr, nullptr);
    Coord2f at = {0, 0}, size = {300, 20};
    FrameSetPosition(edit, &at, &size);
    std::u16string field = Field();
    // One mark for each character of the field, cycling through the values 0 to 11.
    std::vector<uint32_t> marks(FIELD);
    for (uint32_t i = 0; i < FIELD; ++i)
        marks[i] = i % 12;
    Frame* frame = FrameFromId(edit);
    for (auto _ : state) {
        // Every pass has to restore the field, or it would start with what the pass before typed.
        // The text goes first, because the marks and the selection refer to its characters.
        CtlEditSetText(edit, field.c_str());
        CtlEditSetMarks(edit, FIELD, marks.data());
        // Equal ends select nothing, so typing begins at position 100 and replaces no text.
        CtlEditSetSelection(edit, FIELD / 2, FIELD / 2);
        for (uint32_t i = 0; i < TYPED; ++i) {
            FrameCharMsg m = {(uint16_t)(u'a' + i % 26), 0, 0};
            FrameMsgDispatch(frame, FRAME_MSG_CHAR, (uintptr_t)&m, 0);
        }
        benchmark::DoNotOptimize(CtlEditGetTextLength(edit));
    }
    FrameDestroy(edit);
    FrameFreeReleasedIds();
}
BENCHMARK(BM_EditType1000Into200)->Unit(benchmark::kMicrosecond);

void BM_U16StringInsert1000Into200(benchmark::State& state) {
    std::u16string field = Field();
    for (auto _ : state) {
        std::u16string text = field;
        size_t at = FIELD / 2;
        // The insertion point moves along with the text, so each insert shifts the same 100
        // characters behind it, however long the string has grown.
        for (uint32_t i = 0; i < TYPED; ++i)
            text.insert(at++, 1, (char16_t)(u'a' + i % 26));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_U16StringInsert1000Into200)->Unit(benchmark::kMicrosecond);

// The pair refers to its benchmarks by name in strings, so renaming a function means changing its
// string here as well.
BENCH_PAIR("Typing 1,000 characters into a 200-character field with marks", "BM_EditType1000Into200",
           "BM_U16StringInsert1000Into200");

}  // namespace
