// A recording stand-in of the model subsystem's keep switch (start-up's
// ModelSetStartupOption), the effects file's load, the two detail
// overrides (counters: a push raises, a pop lowers), the clock's advances
// and its shut-down, for
// start-up's tests. Each call writes one log line, "Model stand-in: ...".
#pragma once

#include <cstdint>

struct ModelFakeRecord {
    uint32_t keepUnused;
    uint32_t keepUnusedCalls;
    int32_t forceDetail;
    int32_t forceFullDetail;
    uint32_t shutdownCalls;
    uint32_t effectsFileId;
    uint32_t effectsCalls;
    uint32_t clockAdvances;  // the game view's frames (ModelAdvanceTime)
};
ModelFakeRecord ModelFakeGet();
void ModelFakeReset();
