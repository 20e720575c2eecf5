// The file client fetching 2,000 files (200 MB) from the Python file server
// into an archive file, beside the same bytes read over a plain socket from
// the same server; and FcDepExpand over a table of 50,000 records beside a
// plain depth-first walk over the standard library's hash map.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/filecli/fcdep.h"
#include "net/filecli/fcint.h"
#include "net/filecli/fcsrvint.h"
#include "net/filecli/tests/fcharness.h"
#include "tests/support/testpeer.h"

namespace {

constexpr uint32_t FILES = 2000;
constexpr uint32_t FILE_BYTES = 100000;

// The first call sets the harness up and later calls find the static already initialised, so the
// setup runs once per process. The comma expression ends in true just to give the static a value.
void Harness() {
    static bool s_done = (FcHarnessSetUp(nullptr), MapServerNames(), true);
    (void)s_done;
}

void BM_FileClientFetch(benchmark::State& state) {
    Harness();
    TestPeer peer;
    if (!peer.Start("files", {"files=" + std::to_string(FILES), "size=" + std::to_string(FILE_BYTES), "piece=16000"},
                    60000, 900)) {
        state.SkipWithError("no file server");
        return;
    }
    std::vector<uint32_t> bases;
    for (uint32_t i = 0; i < FILES; ++i)
        bases.push_back(10001 + i);
    // The process id in the name keeps two runs at the same time from writing into one archive.
    const std::string path = "/tmp/fc_bench_" + std::to_string(getpid()) + ".dat";
    for (auto _ : state) {
        // An archive left by an earlier round could already hold the files, and they would then
        // not be fetched again.
        std::remove(path.c_str());
        HArchive archive = OpenArchiveFile(path);
        CIoObject* io = FileGetIoObject(archive);
        WritePortProfile(io, peer.Port());
        FcSrvSetPortPair(peer.Port(), peer.Port());
        uint32_t sequence = 0;
        InContext([&] {
            FileCliStart(io, 0);
            FileCliSetMode(0);
            sequence = FileCliRequestFiles(bases.data(), FILES, 1);
        });
        // Each turn sleeps at least a millisecond and moves the harness clock on by one, so the
        // measured time includes up to one sleep after the last file is in.
        while (!Completed(sequence)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AdvanceClock(1);
        }
        // The order matters: the archive filler asserts at its stop that the client context is
        // gone, and stopping can still write to the archive, so that is closed last. All three
        // steps are inside the measured time.
        QuitClientContext();
        FileCliStop();
        CloseArchiveFile(archive, path);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed((int64_t)state.iterations() * FILES * FILE_BYTES);
}
// Real time is used because the fetch waits on a socket and on other threads, which the CPU time
// of this thread would leave out.
BENCHMARK(BM_FileClientFetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSocket(benchmark::State& state) {
    TestPeer peer;
    if (!peer.Start("files", {"files=" + std::to_string(FILES), "size=" + std::to_string(FILE_BYTES), "raw=1"}, 60000,
                    900)) {
        state.SkipWithError("no file server");
        return;
    }
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    for (auto _ : state) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(peer.Port());
        inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        if (connect(fd, (sockaddr*)&address, sizeof(address))) {
            state.SkipWithError("connect");
            close(fd);
            return;
        }
        // The loop ends on end of stream (0) and on an error (-1) alike; the byte count below
        // tells a broken transfer from a whole one.
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
            total += (uint64_t)n;
        close(fd);
    }
    // One iteration must give 2,000 * 100,000 = 200,000,000 bytes. The cast comes first so that
    // the product is made in 64 bits; in 32 bits it would overflow from 22 iterations on.
    if (total != (uint64_t)state.iterations() * FILES * FILE_BYTES)
        state.SkipWithError("short read");
    state.SetBytesProcessed((int64_t)total);
}
BENCHMARK(BM_PlainSocket)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A table of 50,000 records, each needing up to three later ones.
struct Record {
    uint32_t fileId;
    uint32_t baseId;
    // Base ids of the records needed, not file ids. The same one may be drawn twice.
    std::vector<uint32_t> deps;
};

// Built on the first call and shared by both expansion benchmarks. The fixed seed gives them the
// same table in every run.
const std::vector<Record>& Records() {
    static const std::vector<Record> s_records = [] {
        std::vector<Record> records;
        std::mt19937 rng(7);
        const uint32_t count = 50000;
        for (uint32_t i = 0; i < count; ++i) {
            Record r{200000 + i, 100000 + i, {}};
            uint32_t deps = rng() % 4;
            // Dependencies point forward, at most 500 records ahead: record 0 draws from 100001 to
            // 100500, record 49998 can only get 149999. The last record has nothing after it, and
            // the bound keeps it from taking a remainder by zero.
            for (uint32_t d = 0; d < deps && i + 1 < count; ++d)
                r.deps.push_back(100000 + i + 1 + rng() % std::min<uint32_t>(count - i - 1, 500));
            records.push_back(r);
        }
        return records;
    }();
    return s_records;
}

void BM_FcDepExpand(benchmark::State& state) {
    // After one leading zero, each record is its file id, its base id, its dependencies and a
    // closing zero; a record without dependencies becomes 200000, 100000, 0. The zero can end the
    // list because no id is zero.
    std::vector<uint32_t> words = {0};
    for (const Record& r : Records()) {
        words.push_back(r.fileId);
        words.push_back(r.baseId);
        words.insert(words.end(), r.deps.begin(), r.deps.end());
        words.push_back(0);
    }
    // The words are laid out low byte first whatever the host does: 200000 is 0x30D40 and becomes
    // 40 0D 03 00.
    std::vector<uint8_t> file(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            file[i * 4 + b] = (uint8_t)(words[i] >> (8 * b));
    FcDepFree();
    if (FcDepLoad((uint32_t)file.size(), file.data())) {
        state.SkipWithError("table refused");
        return;
    }
    FcDepSort* sort = nullptr;
    TArray<FcDepPair> pairs;
    for (auto _ : state) {
        // The list is both input and output of the expansion, so it is filled again within the
        // timed loop, with base ids alone and file id 0.
        pairs.Clear();
        for (const Record& r : Records())
            pairs.Add({0, r.baseId});
        FcDepExpand(&pairs, &sort, false);
        benchmark::DoNotOptimize(pairs.Ptr());
    }
    // Every record is asked for and every dependency is itself a record, so the result must have
    // exactly 50,000 pairs.
    if (pairs.Count() != Records().size())
        state.SkipWithError("expansion lost records");
    FcDepFreeSort(sort);
    FcDepFree();
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)Records().size());
}
BENCHMARK(BM_FcDepExpand)->Unit(benchmark::kMillisecond);

// The same expansion with the standard library: a hash map of the records
// and a depth-first walk with a visited set.
void BM_StdExpand(benchmark::State& state) {
    std::unordered_map<uint32_t, const Record*> byBase;
    for (const Record& r : Records())
        byBase[r.baseId] = &r;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (auto _ : state) {
        out.clear();
        std::unordered_set<uint32_t> emitted;
        // The flag marks a record's second visit. If A needs B, A goes back with true and B on top
        // of it, so B is emitted first and A when it comes up again.
        std::vector<std::pair<const Record*, bool>> stack;
        // Pushed in reverse, so that the first record is the first one popped.
        for (auto it = Records().rbegin(); it != Records().rend(); ++it)
            stack.push_back({byBase[it->baseId], false});
        while (!stack.empty()) {
            auto [record, expanded] = stack.back();
            stack.pop_back();
            if (emitted.count(record->baseId))
                continue;
            // The walk ends because dependencies only point to later records; a cycle would push
            // its members again without end.
            if (!expanded && !record->deps.empty()) {
                stack.push_back({record, true});
                for (uint32_t dep : record->deps) {
                    auto found = byBase.find(dep);
                    if (found != byBase.end() && !emitted.count(dep))
                        stack.push_back({found->second, false});
                }
                continue;
            }
            emitted.insert(record->baseId);
            out.push_back({record->fileId, record->baseId});
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)Records().size());
}
BENCHMARK(BM_StdExpand)->Unit(benchmark::kMillisecond);

}  // namespace
