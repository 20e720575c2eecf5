// A stand-in of the composite subsystem's manifests, until it lands: the
// archive files of the base composites and of each composite id, as the
// test sets them (none by default). Callers use the real module's names.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/rtl/array.h"

// Appends the base composites' files.
void CompositeAddBaseFiles(TArray<uint32_t>* files);
// Appends the files that the composite ids need.
void CompositeGetManifest(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files);

// Every composite player showing the item re-reads its data; the stand-in
// keeps the ids in order (fatal for id 0).
void CompositeItemChanged(uint32_t itemId);

struct CompositeManFake {
    std::vector<uint32_t> baseFiles;
    std::map<uint32_t, std::vector<uint32_t>> files;
    uint32_t manifestCalls = 0;
    std::vector<uint32_t> itemsChanged;
};
CompositeManFake& CompositeManFakeGet();
void CompositeManFakeReset();
