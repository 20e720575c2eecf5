// Pairs of benchmarks measured in one run: ours beside the library a user
// would compare it with. A program that names pairs runs each benchmark five
// times unless told otherwise, and ends with a table of the medians and the
// ratio peer time / our time (above 1: ours is faster).
#pragma once

namespace benchpair {

// `ours` and `peer` are run names as the console prints them, without the
// aggregate suffix and the warm-up setting ("BM_Crc32",
// "ArchiveRead/raw/real_time"). `target` is
// the ratio that counts as met; 0 prints no verdict.
bool Add(const char* title, const char* ours, const char* peer, double target = 0);

}  // namespace benchpair

#define BENCH_PAIR_CONCAT2(a, b) a##b
#define BENCH_PAIR_CONCAT(a, b) BENCH_PAIR_CONCAT2(a, b)
// At namespace scope: BENCH_PAIR("CRC-32, 1 MiB", "BM_Crc32", "BM_ZlibCrc32", 1.0);
#define BENCH_PAIR(...) \
    static const bool BENCH_PAIR_CONCAT(s_benchPair, __LINE__) [[maybe_unused]] = benchpair::Add(__VA_ARGS__)
