/*
 * Runs a chain of conversion steps, swapping two arrays so that a step reads the previous result
 * while writing the other array. A missing or failing step ends the chain, and the last good data
 * still reaches the output.
 */
#include "base/services/dataupgrade.h"

#include "base/rtl/rtlassert.h"

uint32_t DataUpgradeRun(uint32_t size, const void* data, uint32_t fromVersion, uint32_t toVersion,
                        const DataUpgradeStep* steps, void* context, TArray<uint8_t>* output) {
    ASSERT(data || !size);
    ASSERT(steps || fromVersion >= toVersion);
    ASSERT(output);

    // The two arrays take turns: a step reads the other one's contents.
    TArray<uint8_t> local;
    TArray<uint8_t>* target = output;
    TArray<uint8_t>* spare = &local;
    const void* currData = data;
    uint32_t currSize = size;

    uint32_t version = fromVersion;
    for (; version < toVersion; ++version) {
        DataUpgradeStep step = steps[version];
        if (!step)
            break;
        // The input must not lie in output, which is cleared before the first step reads it.
        target->Clear();
        if (!step(currSize, currData, context, target))
            break;
        currData = target->Ptr();
        currSize = target->Count();
        TArray<uint8_t>* next = spare;
        spare = target;
        target = next;
    }

    // After an odd number of finished steps the data is already in output; after an even number,
    // or none, it is copied there.
    if (currData != output->Ptr() || currSize != output->Count())
        output->Assign(static_cast<const uint8_t*>(currData), currSize);
    return version;
}
