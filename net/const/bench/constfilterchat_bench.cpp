// The chat filter on 10,000 chat lines beside a plain copy of the same lines,
// the least that any pass over received text costs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "net/const/constfilterchat.h"

namespace {

// The fixed seed gives both benchmarks the same 10,000 lines on every run, so their times can be
// compared. Each line has 3 to 14 pieces, since random() % 12 yields 0 to 11, and a blank follows
// each piece.
std::vector<std::u16string> ChatLines() {
    std::mt19937 random(5141);
    const std::u16string pieces[] = {u"hello",  u"there", u"Axwii", u"BBDUB", u"\u3042\u3044", u"\u30a2\u30a4",
                                     u"ready?", u"go go", u"lol",   u"!!",    u"\uac00\ub098", u"meet at the gate"};
    std::vector<std::u16string> lines(10000);
    for (auto& line : lines) {
        const int words = 3 + (int)(random() % 12);
        for (int i = 0; i < words; ++i)
            line += pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))] + u" ";
    }
    return lines;
}

void BM_ConstFilterChatText(benchmark::State& state) {
    const auto lines = ChatLines();
    std::vector<std::u16string> work = lines;
    for (auto _ : state) {
        for (size_t i = 0; i < lines.size(); ++i) {
            // The filter overwrites its text in place, so the line is restored before each call.
            // Without this, later iterations would measure text that already holds dashes.
            work[i] = lines[i];
            ConstFilterChatText(work[i].data(), 3);
        }
        benchmark::DoNotOptimize(work.data());
    }
    // An item is one chat line, so the reported rate is lines per second here and in the plain
    // copy.
    state.SetItemsProcessed(state.iterations() * (int64_t)lines.size());
}
BENCHMARK(BM_ConstFilterChatText);

void BM_PlainCopy(benchmark::State& state) {
    const auto lines = ChatLines();
    std::vector<std::u16string> work = lines;
    for (auto _ : state) {
        for (size_t i = 0; i < lines.size(); ++i)
            work[i] = lines[i];
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)lines.size());
}
BENCHMARK(BM_PlainCopy);

}  // namespace
