// Upgrade chains: a versioned binary record is brought to the current
// version by one conversion step per version.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Turns data of version v into data of version v + 1 in `target` (given
// empty); false when the data cannot be converted.
using DataUpgradeStep = bool (*)(uint32_t size, const void* data, void* context, TArray<uint8_t>* target);

// Runs steps[fromVersion] up to steps[toVersion - 1] and leaves the last data
// reached in `output`. Returns the version reached: toVersion, or the version
// whose step is missing or failed.
uint32_t DataUpgradeRun(uint32_t size, const void* data, uint32_t fromVersion, uint32_t toVersion,
                        const DataUpgradeStep* steps, void* context, TArray<uint8_t>* output);
