// The intrusive hash table against std::unordered_map for 32-bit keys:
// building a table (each key's node allocated and freed on both sides, as
// the map does for its own nodes), finding present keys and missing keys.
// The table runs with the program's own slot maximum (1024) and with one
// that lets it grow with the keys.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "base/rtl/hash.h"
#include "tests/bench/benchpair.h"

namespace {

// The benchmarks allocate and free the nodes themselves; the table reaches each one through its
// embedded link, the member named in the Table type below.
struct Node {
    uint32_t key;
    uint32_t value;
    THashLink link;
};

using Table = THashTableDeclare<Node, &Node::link>;

// The fixed seed makes the sequence repeat on every call, so the table and the map get the same
// keys in the same order. Duplicates are not removed: among 65,536 draws from 2^32 values about
// half a repeated pair is expected.
std::vector<uint32_t> Keys(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> keys(n);
    for (uint32_t& k : keys)
        k = rng();
    return keys;
}

// range(0): key count; range(1): the table's slot maximum.
void BM_HashTableInsert(benchmark::State& state) {
    std::vector<uint32_t> keys = Keys(state.range(0), 1);
    for (auto _ : state) {
        // Built afresh in each iteration, so construction and any growth are timed, as they are
        // for the map.
        Table table(8, (uint32_t)state.range(1));
        for (uint32_t k : keys) {
            Node* n = new Node;
            n->key = k;
            n->value = k;
            table.Add(n, HashKey32(k));
        }
        benchmark::DoNotOptimize(table.Head());
        // The link lives inside the node, so a node must leave the table before it is deleted.
        // Reading the head again each time avoids following a link in freed memory.
        while (Node* n = table.Head()) {
            table.Remove(n);
            delete n;
        }
        table.Destroy();
    }
    // One item is a key added and later removed, so rates compare across sizes: 10 iterations over
    // 1,000 keys count as 10,000 items.
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    std::vector<uint32_t> keys = Keys(state.range(0), 1);
    for (auto _ : state) {
        // Destroyed at the end of each iteration, inside the timed loop, which matches the
        // explicit deletes on the table side.
        std::unordered_map<uint32_t, uint32_t> map;
        for (uint32_t k : keys)
            map.emplace(k, k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_HashTableFind(benchmark::State& state, bool present) {
    std::vector<uint32_t> keys = Keys(state.range(0), 1);
    // Missing keys come from another seed and are not checked for absence. At 65,536 keys about
    // one probe is expected to be present by chance (65,536 * 65,536 / 2^32).
    std::vector<uint32_t> probes = present ? keys : Keys(state.range(0), 2);
    // Sized once and never resized, because the table keeps pointers to the elements. Declared
    // before the table, so it also outlives it.
    std::vector<Node> nodes(keys.size());
    Table table(8, (uint32_t)state.range(1));
    for (size_t i = 0; i < keys.size(); ++i) {
        nodes[i].key = keys[i];
        table.Add(&nodes[i], HashKey32(keys[i]));
    }
    for (auto _ : state) {
        for (uint32_t k : probes)
            benchmark::DoNotOptimize(HashTableFindUint32(&table, k));
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
    // Read after the fill, to show how far the table grew under its maximum.
    state.counters["slots"] = table.SlotCount();
}

void BM_UnorderedMapFind(benchmark::State& state, bool present) {
    std::vector<uint32_t> keys = Keys(state.range(0), 1);
    std::vector<uint32_t> probes = present ? keys : Keys(state.range(0), 2);
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t k : keys)
        map.emplace(k, k);
    for (auto _ : state) {
        for (uint32_t k : probes)
            benchmark::DoNotOptimize(map.find(k));
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}

void BM_HashTableFindHit(benchmark::State& state) {
    BM_HashTableFind(state, true);
}
void BM_HashTableFindMiss(benchmark::State& state) {
    BM_HashTableFind(state, false);
}
void BM_UnorderedMapFindHit(benchmark::State& state) {
    BM_UnorderedMapFind(state, true);
}
void BM_UnorderedMapFindMiss(benchmark::State& state) {
    BM_UnorderedMapFind(state, false);
}

// Tables of the program's own size (at most 1024 slots) and one allowed to
// grow with the keys.
void TableArgs(benchmark::internal::Benchmark* b) {
    // With 65,536 keys and at most 1,024 slots, a slot averages at least 64 keys.
    for (int64_t n : {1000, 65536}) {
        b->Args({n, 1024});
        b->Args({n, 1 << 20});
    }
}

}  // namespace

BENCHMARK(BM_HashTableInsert)->Apply(TableArgs);
BENCHMARK(BM_UnorderedMapInsert)->Arg(1000)->Arg(65536);
BENCHMARK(BM_HashTableFindHit)->Apply(TableArgs);
BENCHMARK(BM_UnorderedMapFindHit)->Arg(1000)->Arg(65536);
BENCHMARK(BM_HashTableFindMiss)->Apply(TableArgs);
BENCHMARK(BM_UnorderedMapFindMiss)->Arg(1000)->Arg(65536);

// The strings must equal the registered names, function then arguments: 1 << 20 appears as
// 1048576. Changing an argument above means changing it here.
BENCH_PAIR("hash insert, 1,000 keys, 1,024 slots", "BM_HashTableInsert/1000/1024", "BM_UnorderedMapInsert/1000");
BENCH_PAIR("hash insert, 1,000 keys, growing", "BM_HashTableInsert/1000/1048576", "BM_UnorderedMapInsert/1000");
BENCH_PAIR("hash insert, 65,536 keys, 1,024 slots", "BM_HashTableInsert/65536/1024", "BM_UnorderedMapInsert/65536");
BENCH_PAIR("hash insert, 65,536 keys, growing", "BM_HashTableInsert/65536/1048576", "BM_UnorderedMapInsert/65536");
// The find pairs cover two of the four argument sets; the other two still run, unpaired.
BENCH_PAIR("hash find, 1,000 present keys", "BM_HashTableFindHit/1000/1024", "BM_UnorderedMapFindHit/1000");
BENCH_PAIR("hash find, 65,536 present keys, growing", "BM_HashTableFindHit/65536/1048576",
           "BM_UnorderedMapFindHit/65536");
BENCH_PAIR("hash find, 1,000 missing keys", "BM_HashTableFindMiss/1000/1024", "BM_UnorderedMapFindMiss/1000");
BENCH_PAIR("hash find, 65,536 missing keys, growing", "BM_HashTableFindMiss/65536/1048576",
           "BM_UnorderedMapFindMiss/65536");
