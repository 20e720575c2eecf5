// What the store's fuzz targets share: a store initialised as start-up does
// (without the local file), with mapping tables like the user interface's.
#pragma once

#include <cstdint>

#include "param/param.h"
#include "pref/prapiint.h"

inline void PrefFuzzMapping(uint32_t pref, const PrefValueMapping** table, uint32_t* length) {
    static const PrefValueMapping s_pairs[] = {{0, 3}, {1, 1}, {2, 7}, {3, 300}};
    *table = s_pairs;
    *length = pref == 16 ? 2 : 4;
}

inline void PrefFuzzFreshStore() {
    PrefSetMappingProc(PrefFuzzMapping);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefTestReset();
    PrefInitialize();
}
