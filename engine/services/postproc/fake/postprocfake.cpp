/*
 * Stands in for the post-processing calls by keeping the latest settings and call counts in one
 * shared record.
 */
#include "engine/services/postproc/fake/postprocfake.h"

#include "engine/services/postproc/postproc.h"

PostProcFakeRecord& PostProcFakeGet() {
    static PostProcFakeRecord record;
    return record;
}

void PostProcReset() {
    // The old count is read before the record is replaced, so 2 becomes 3 while everything else
    // returns to zero.
    PostProcFakeGet() = PostProcFakeRecord{PostProcFakeGet().resets + 1};
}

void PostProcSetBase(float intensity, bool softBloom) {
    PostProcFakeGet().baseIntensity = intensity;
    PostProcFakeGet().softBloom = softBloom;
}

void PostProcSetBaseTint(float strength, uint32_t color, float saturation) {
    PostProcFakeGet().tintStrength = strength;
    PostProcFakeGet().tintColor = color;
    PostProcFakeGet().saturation = saturation;
}

void PostProcUpdate(float) {
    ++PostProcFakeGet().updates;
}
