/*
 * Keeps a table from base id to file id and dependencies, and orders lists of base ids so that
 * dependencies come first. A hash table holds the records and one shared array holds their
 * dependency lists, each record naming its slice by index and count. FcDepLoad and FcDepAdd fill
 * both under s_depLock, and FcDepExpand walks them depth first in a workspace its caller keeps.
 * FcDepParsePairs and FcDepSortPairs run the same parser but leave the shared table alone, so they
 * take no lock.
 */
#include "net/filecli/fcdep.h"

#include <algorithm>
#include <new>

#include "base/os/oslock.h"
#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/pool.h"

namespace {

constexpr uint32_t SAVED_COPY_BIT = 0x80000000;

struct LookupFileDepend {
    uint32_t baseId;  // the key: first word
    THashLink link;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t depIndex;  // first dependency in s_depList
    // Expansion bookkeeping: the expansion that emitted the record, and the
    // one that has it on its path (expanding its dependencies).
    uint32_t emittedIn;
    // Stays set after the record is emitted, so it means "on the path" only while emittedIn
    // differs from the current expansion; FcDepExpand therefore tests emittedIn first.
    uint32_t onPathIn;
};

CritSect s_depLock;
THashTableDeclare<LookupFileDepend, &LookupFileDepend::link> s_fileDeps(1024, 65536);
CBlockPool s_recordPool;
TArray<uint32_t> s_depList;
uint32_t s_expansion;

struct StackEntry {
    LookupFileDepend* record;
    bool expanded;
};

LookupFileDepend* Find(uint32_t baseId) {
    return HashTableFindUint32(&s_fileDeps, baseId);
}

// Under the lock.
LookupFileDepend* AddRecord(uint32_t baseId, uint32_t fileId) {
    auto* record =
        new (PoolAlloc(&s_recordPool, sizeof(LookupFileDepend), "FcDep")) LookupFileDepend{};
    record->baseId = baseId;
    record->fileId = fileId;
    // The slice starts at the array's present end: the caller must append this record's
    // dependencies and set depCount before another record is added.
    record->depIndex = s_depList.Count();
    s_fileDeps.Add(record, HashKey32(baseId));
    return record;
}

// Walks the records of a table file: `visit` (file id, base id, the reader
// placed on the first dependency, dependency count) may refuse a record with
// an error of its own. Answers FCDEP_OK or the first error.
template <class Visit>
uint32_t ParseTable(uint32_t bytes, const void* data, Visit visit) {
    if (bytes < 4 || !data)
        return FCDEP_ERROR_SHORT;
    ByteReader reader(data, bytes);
    if (reader.U32() != 0)
        return FCDEP_ERROR_HEADER;
    while (reader.Remaining()) {
        if (reader.Remaining() < 8)
            return FCDEP_ERROR_SHORT;
        uint32_t fileId = reader.U32();
        uint32_t baseId = reader.U32();
        if (!fileId || (fileId & SAVED_COPY_BIT))
            return FCDEP_ERROR_FILE_ID;
        if (!baseId || (baseId & SAVED_COPY_BIT))
            return FCDEP_ERROR_BASE_ID;
        // A copy of the reader keeps the place of the first dependency while the original runs on
        // to the terminating 0. The words 0, 5, 9, 7, 8, 0 give visit(5, 9, deps at 7, 2).
        ByteReader deps = reader;
        uint32_t count = 0;
        for (;;) {
            if (!reader.Has(4))
                return FCDEP_ERROR_UNTERMINATED;
            if (!reader.U32())
                break;
            ++count;
        }
        if (uint32_t error = visit(fileId, baseId, deps, count))
            return error;
    }
    return FCDEP_OK;
}

}  // namespace

struct FcDepSort {
    TArray<StackEntry> stack{256};
    TArray<FcDepPair> emitted{256};
};

uint32_t FcDepLoad(uint32_t bytes, const void* data) {
    CritSectScope scope(&s_depLock);
    if (bytes >= 4)
        s_depList.SetCount(s_depList.Count() + (bytes - 4) / 4, s_depList.Count());
    uint32_t error = ParseTable(bytes, data, [](uint32_t fileId, uint32_t baseId, ByteReader deps, uint32_t count) {
        // Looks in the whole table, so a base id from FcDepAdd or an earlier load is a duplicate
        // too.
        if (Find(baseId))
            return FCDEP_ERROR_DUPLICATE;
        LookupFileDepend* record = AddRecord(baseId, fileId);
        for (uint32_t i = 0; i < count; ++i)
            s_depList.Add(deps.U32());
        record->depCount = count;
        return FCDEP_OK;
    });
    s_depList.SetCapacity(s_depList.Count(), s_depList.Count());
    return error;
}

void FcDepAdd(uint32_t baseId, uint32_t fileId, uint32_t count, const uint32_t* dependencies) {
    CritSectScope scope(&s_depLock);
    ASSERTMSG(!Find(baseId), "!s_fileDeps.Find(THashKeyVal<unsigned>(baseId))");
    ASSERT(dependencies || !count);
    LookupFileDepend* record = AddRecord(baseId, fileId);
    s_depList.Append(dependencies, count);
    record->depCount = count;
}

void FcDepListAll(TArray<FcDepPair>* pairs) {
    CritSectScope scope(&s_depLock);
    for (LookupFileDepend* record = s_fileDeps.Head(); record; record = s_fileDeps.Next(record))
        pairs->Add({record->fileId, record->baseId});
}

// Works in post-order over an explicit stack: a record is popped once to push its dependencies
// above itself and once more, marked expanded, to be emitted. If base id 1 needs 2 and 3, the pops
// run 1, 3, 2, 1 and the result is 3, 2, 1. The file ids in `pairs` are ignored on input.
// `*workspace` is created when null and stays the caller's, to be freed by FcDepFreeSort.
void FcDepExpand(TArray<FcDepPair>* pairs, FcDepSort** workspace, bool noDependencies) {
    ASSERT(pairs && workspace);
    if (!*workspace)
        *workspace = new (MEMALLOC(sizeof(FcDepSort), 0)) FcDepSort;
    FcDepSort* sort = *workspace;
    sort->stack.Clear();
    sort->emitted.Clear();
    {
        CritSectScope scope(&s_depLock);
        uint32_t expansion = ++s_expansion;
        // The counter has wrapped to 0, the stamp of fresh records. Old stamps could also match
        // numbers still to come, so all are cleared and counting restarts at 1.
        if (!expansion) {
            for (LookupFileDepend* record = s_fileDeps.Head(); record; record = s_fileDeps.Next(record))
                record->emittedIn = record->onPathIn = 0;
            expansion = s_expansion = 1;
        }
        // Pushed last to first, so that the first pair is popped first. With noDependencies the
        // entries count as expanded already and are emitted without a look at their dependencies.
        for (uint32_t i = pairs->Count(); i-- > 0;) {
            if (LookupFileDepend* record = Find((*pairs)[i].baseId))
                sort->stack.Add({record, noDependencies});
        }
        while (sort->stack.Count()) {
            StackEntry entry = sort->stack.Pop();
            LookupFileDepend* record = entry.record;
            // A record may lie on the stack several times, when several others need it or the
            // input repeats it; only the first pop that emits it counts.
            if (record->emittedIn == expansion)
                continue;
            if (!entry.expanded && record->depCount) {
                // Set before the dependencies are looked at, so a record that names itself is
                // caught as a cycle too.
                record->onPathIn = expansion;
                sort->stack.Add({record, true});
                for (uint32_t i = 0; i < record->depCount; ++i) {
                    uint32_t baseId = s_depList[record->depIndex + i];
                    LookupFileDepend* dep = Find(baseId);
                    if (!dep) {
                        LogMsg(LOG_WARNING, "FcDep (%#x, %#x:%#x)", baseId, record->fileId, record->baseId);
                        continue;
                    }
                    if (dep->emittedIn == expansion)
                        continue;
                    if (dep->onPathIn == expansion) {
                        // Following it would never end; the record goes out
                        // without that dependency before it.
                        LogMsg(LOG_WARNING, "FcDep cycle (%#x, %#x:%#x)", baseId, record->fileId,
                               record->baseId);
                        continue;
                    }
                    sort->stack.Add({dep, false});
                }
                continue;
            }
            record->emittedIn = expansion;
            sort->emitted.Add({record->fileId, record->baseId});
        }
    }
    pairs->Assign(sort->emitted.Ptr(), sort->emitted.Count());
    sort->emitted.Clear();
}

void FcDepFreeSort(FcDepSort* workspace) {
    if (!workspace)
        return;
    workspace->~FcDepSort();
    MemFree(workspace);
}

bool FcDepParsePairs(uint32_t bytes, const void* data, TArray<FcDepPair>* pairs) {
    uint32_t first = pairs->Count();
    uint32_t error = ParseTable(bytes, data, [pairs](uint32_t fileId, uint32_t baseId, ByteReader, uint32_t) {
        pairs->Add({fileId, baseId});
        return FCDEP_OK;
    });
    if (!error)
        return true;
    pairs->SetCount(first);
    LogMsg(LOG_ERROR, "FcDep2 (%u)", error);
    return false;
}

bool FcDepSortPairs(uint32_t bytes, const void* data, TArray<FcDepPair>* pairs) {
    uint32_t first = pairs->Count();
    if (!FcDepParsePairs(bytes, data, pairs))
        return false;
    if (pairs->Count() > first) {
        std::stable_sort(pairs->Ptr() + first, pairs->Term(),
                         [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; });
    }
    // Equal base ids are neighbours after the sort. Comparing i + 1 rather than subtracting from
    // the count keeps an empty list from wrapping around.
    for (uint32_t i = first; i + 1 < pairs->Count(); ++i) {
        if ((*pairs)[i].baseId == (*pairs)[i + 1].baseId) {
            pairs->SetCount(first);
            LogMsg(LOG_ERROR, "FcDep2 (%u)", FCDEP_ERROR_DUPLICATE);
            return false;
        }
    }
    // ParseTable refuses ids with the top bit set, so this end mark lies above every real base id,
    // the largest possible being 0x7FFFFFFF. A table without records still gets it.
    pairs->Add({0xFFFFFFFF, 0xFFFFFFFF});
    return true;
}

void FcDepFree() {
    CritSectScope scope(&s_depLock);
    while (LookupFileDepend* record = s_fileDeps.Head()) {
        s_fileDeps.Remove(record);
        record->~LookupFileDepend();
        PoolFree(&s_recordPool, record);
    }
    s_depList.Destroy();
}

uint32_t FcDepCount() {
    CritSectScope scope(&s_depLock);
    uint32_t n = 0;
    for (LookupFileDepend* record = s_fileDeps.Head(); record; record = s_fileDeps.Next(record))
        ++n;
    return n;
}
