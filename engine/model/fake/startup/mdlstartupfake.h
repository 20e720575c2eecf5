// A recording stand-in of the model subsystem's start-up setting, its two
// overrides (counters: 1 raises, 0 lowers) and its shut-down. Each call
// writes one log line, "Model stand-in: ...".
#pragma once

#include <cstdint>

void ModelSetStartupOption(uint32_t value);
void ModelForceDetail(uint32_t on);
void ModelForceFullRateAnimation(uint32_t on);
void ModelShutdown();

struct ModelFakeRecord {
    uint32_t startupOption;
    uint32_t startupOptionCalls;
    int32_t forceDetail;
    int32_t forceFullRate;
    uint32_t shutdownCalls;
};
const ModelFakeRecord& ModelFakeGet();
void ModelFakeReset();
