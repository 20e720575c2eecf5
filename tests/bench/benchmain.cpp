#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"

namespace {

struct Pair {
    std::string title, ours, peer;
    double target;
};

std::vector<Pair>& Pairs() {
    static std::vector<Pair> pairs;
    return pairs;
}

std::string PairKey(std::string name);

// Real time, since some pairs run on several threads; the median when the
// run was repeated.
class PairReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> m_seconds;
    // Runs that reported an error (SkipWithError): the program then fails,
    // so that a benchmark which no longer measures what it names is seen.
    std::vector<std::string> m_failed;

    PairReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_failed.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                m_seconds[PairKey(run.run_name.str())] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
};

// The run name without the warm-up setting, which says nothing of what runs.
std::string PairKey(std::string name) {
    const std::string warmUp = "/min_warmup_time:";
    const size_t at = name.find(warmUp);
    if (at != std::string::npos) {
        const size_t end = name.find('/', at + 1);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return name;
}

std::string Time(double seconds) {
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof(text), "%.3f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof(text), "%.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof(text), "%.3f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof(text), "%.1f ns", seconds * 1e9);
    return text;
}

// A pair with a side not measured (failed, or renamed away from what the
// pair names: both sides at once, too, as when a benchmark's options change
// its run name) counts as failed.
bool PairsWhole(PairReporter& reporter) {
    bool whole = true;
    for (const Pair& pair : Pairs()) {
        for (const std::string* side : {&pair.ours, &pair.peer}) {
            if (!reporter.m_seconds.count(*side)) {
                std::fprintf(stderr, "benchmark pair \"%s\": %s has no result\n", pair.title.c_str(),
                             side->c_str());
                whole = false;
            }
        }
    }
    return whole;
}

void PrintTable(PairReporter& reporter, bool repeated) {
    std::ostream& out = reporter.GetOutputStream();
    char line[256];
    out << "\nOurs beside the peer (" << (repeated ? "median" : "one run's")
        << " real time; ratio = peer time / our time)\n";
    std::snprintf(line, sizeof(line), "%-44s %12s %12s %7s  %s\n", "pair", "ours", "peer", "ratio", "target");
    out << line;
    for (const Pair& pair : Pairs()) {
        auto ours = reporter.m_seconds.find(pair.ours);
        auto peer = reporter.m_seconds.find(pair.peer);
        if (ours == reporter.m_seconds.end() || peer == reporter.m_seconds.end())
            continue;
        const double ratio = peer->second / ours->second;
        char target[32] = "";
        if (pair.target > 0)
            std::snprintf(target, sizeof(target), "%.2f %s", pair.target, ratio >= pair.target ? "met" : "MISSED");
        std::snprintf(line, sizeof(line), "%-44s %12s %12s %7.2f  %s\n", pair.title.c_str(),
                      Time(ours->second).c_str(), Time(peer->second).c_str(), ratio, target);
        out << line;
    }
    out.flush();
}

}  // namespace

bool benchpair::Add(const char* title, const char* ours, const char* peer, double target) {
    Pairs().push_back({title, ours, peer, target});
    return true;
}

bool benchshort::Short() {
    const char* value = std::getenv("TQ_BENCH_SHORT");
    return value && *value && std::strcmp(value, "0") != 0;
}

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool repeated = false;
    bool given = false;
    // Google Benchmark also takes its filter from the environment.
    const char* filterEnv = std::getenv("BENCHMARK_FILTER");
    bool filtered = filterEnv && *filterEnv;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            filtered = true;
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) {
            given = true;
            repeated = std::atoi(argv[i] + 24) > 1;
        }
    }
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    // Repetitions of both sides of a pair interleaved in random order, so
    // that a change in the machine's load falls on both alike.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!Pairs().empty() && !given) {
        args.insert(args.begin() + 1, {repetitions, aggregatesOnly, interleave});
        repeated = true;
    }
    int count = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    PairReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!Pairs().empty())
        PrintTable(reporter, repeated);
    benchmark::Shutdown();
    for (const std::string& failed : reporter.m_failed)
        std::fprintf(stderr, "benchmark failed: %s\n", failed.c_str());
    // A filter may leave out one side of a pair on purpose.
    const bool whole = filtered || PairsWhole(reporter);
    if (ran == 0)
        std::fprintf(stderr, "no benchmark ran\n");
    return ran && reporter.m_failed.empty() && whole ? 0 : 1;
}
