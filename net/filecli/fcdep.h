// The file dependency table: which file id holds each base id now, and which
// other base ids its content needs. Loaded once per run from the table file
// ("FcDep" format: a 0 word, then records {file id, base id, dependencies...,
// 0}, u32 little-endian), and expanded into the files a request needs.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t FCDEP_OK = 0;
constexpr uint32_t FCDEP_ERROR_SHORT = 1;         // under 4 bytes, or under 8 where a record starts
constexpr uint32_t FCDEP_ERROR_HEADER = 2;        // the first word is not 0
constexpr uint32_t FCDEP_ERROR_FILE_ID = 3;       // a record's file id is 0 or names a saved copy
constexpr uint32_t FCDEP_ERROR_BASE_ID = 4;       // a record's base id is 0 or names a saved copy
constexpr uint32_t FCDEP_ERROR_UNTERMINATED = 5;  // a dependency list runs past the end
constexpr uint32_t FCDEP_ERROR_DUPLICATE = 6;     // a base id has a second record

// {file id, base id}, the order every list of this module keeps.
struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};

// An expansion's workspace, kept by its caller between calls.
struct FcDepSort;

// Adds the records of a table file; FCDEP_OK or the error of the first bad
// record (the records before it stay).
uint32_t FcDepLoad(uint32_t bytes, const void* data);
// Adds one record; its base id must not be in the table yet.
void FcDepAdd(uint32_t baseId, uint32_t fileId, uint32_t count, const uint32_t* dependencies);
// Appends {file id, base id} of every record, in the order they were added.
void FcDepListAll(TArray<FcDepPair>* pairs);
// Replaces the pairs by the expansion of their base ids: every base id once,
// after the ones it depends on, with the file id the table holds. Base ids the
// table lacks are dropped; dependencies it lacks and dependencies that lead
// back to a base id being expanded are skipped and logged.
void FcDepExpand(TArray<FcDepPair>* pairs, FcDepSort** workspace, bool noDependencies);
void FcDepFreeSort(FcDepSort* workspace);
// Appends {file id, base id} of every record of a table file without keeping
// anything; false (logged, nothing appended) when the file is malformed.
bool FcDepParsePairs(uint32_t bytes, const void* data, TArray<FcDepPair>* pairs);
// The same sorted by base id and ended by {0xFFFFFFFF, 0xFFFFFFFF}; a base id
// listed twice is malformed too.
bool FcDepSortPairs(uint32_t bytes, const void* data, TArray<FcDepPair>* pairs);
// Frees every record.
void FcDepFree();
uint32_t FcDepCount();
