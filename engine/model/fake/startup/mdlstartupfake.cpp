#include "engine/model/fake/startup/mdlstartupfake.h"

#include "base/rtl/log.h"

namespace {

ModelFakeRecord s_record;

}  // namespace

void ModelSetStartupOption(uint32_t value) {
    s_record.startupOption = value;
    ++s_record.startupOptionCalls;
    LogMsg(LOG_NOTE, "Model stand-in: startup option %u", value);
}

void ModelForceDetail(uint32_t on) {
    s_record.forceDetail += on ? 1 : -1;
    LogMsg(LOG_NOTE, "Model stand-in: force detail %u", on);
}

void ModelForceFullRateAnimation(uint32_t on) {
    s_record.forceFullRate += on ? 1 : -1;
    LogMsg(LOG_NOTE, "Model stand-in: force full rate %u", on);
}

void ModelShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "Model stand-in: shut down");
}

const ModelFakeRecord& ModelFakeGet() {
    return s_record;
}

void ModelFakeReset() {
    s_record = ModelFakeRecord{};
}
