/*
 * Keeps a running balance of each override in one static record, which tests read by reference and
 * reset between cases.
 */
#include "engine/model/fake/override/mdloverridefake.h"

#include "base/rtl/log.h"

namespace {

ModelOverrideFakeRecord s_record;

}  // namespace

void ModelForceDetail(uint32_t on) {
    // A non-zero value counts as one raise, and unmatched lowering goes negative.
    s_record.forceDetail += on ? 1 : -1;
    LogMsg(LOG_NOTE, "Model stand-in: force detail %u", on);
}

void ModelForceFullRateAnimation(uint32_t on) {
    s_record.forceFullRate += on ? 1 : -1;
    LogMsg(LOG_NOTE, "Model stand-in: force full rate %u", on);
}

const ModelOverrideFakeRecord& ModelOverrideFakeGet() {
    return s_record;
}

void ModelOverrideFakeReset() {
    s_record = ModelOverrideFakeRecord{};
}
