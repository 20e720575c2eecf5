// A recording stand-in of the model subsystem's two overrides (counters: 1
// raises, 0 lowers) until model animation is built. Each call writes one
// log line, "Model stand-in: ...".
#pragma once

#include <cstdint>

void ModelForceDetail(uint32_t on);
void ModelForceFullRateAnimation(uint32_t on);

struct ModelOverrideFakeRecord {
    int32_t forceDetail;
    int32_t forceFullRate;
};
const ModelOverrideFakeRecord& ModelOverrideFakeGet();
void ModelOverrideFakeReset();
