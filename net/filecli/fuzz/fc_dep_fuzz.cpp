// FcDepLoad on the input as a table file, FcDepExpand of every base id it
// holds (with and without dependencies) and FcDepSortPairs of the same bytes:
// whatever the table, the expansion ends, lists each base id once with the
// file id the table holds, and the sorted pairs are sorted and ended by the
// mark.
#include <cstdint>
#include <set>

#include "net/filecli/fcdep.h"

namespace {

FcDepSort* s_sort;

void Check(const TArray<FcDepPair>& expanded, const TArray<FcDepPair>& table) {
    std::set<uint32_t> seen;
    for (const FcDepPair& pair : expanded) {
        if (!seen.insert(pair.baseId).second)
            __builtin_trap();
        bool found = false;
        for (const FcDepPair& record : table)
            found |= record.baseId == pair.baseId && record.fileId == pair.fileId;
        if (!found)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FcDepFree();
    FcDepLoad((uint32_t)size, data);
    TArray<FcDepPair> table;
    FcDepListAll(&table);
    for (bool noDependencies : {false, true}) {
        TArray<FcDepPair> pairs;
        for (const FcDepPair& record : table)
            pairs.Add({0, record.baseId});
        pairs.Add({0, 0x12345});  // one the table lacks
        FcDepExpand(&pairs, &s_sort, noDependencies);
        Check(pairs, table);
        if (noDependencies && pairs.Count() != table.Count())
            __builtin_trap();
    }
    TArray<FcDepPair> sorted;
    if (FcDepSortPairs((uint32_t)size, data, &sorted)) {
        if (!sorted.Count() || sorted[sorted.Count() - 1].baseId != 0xFFFFFFFF)
            __builtin_trap();
        for (uint32_t i = 1; i + 1 < sorted.Count(); ++i) {
            if (sorted[i - 1].baseId >= sorted[i].baseId)
                __builtin_trap();
        }
    }
    FcDepFree();
    return 0;
}
