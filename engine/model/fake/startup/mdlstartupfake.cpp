/*
 * Replaces the model subsystem's start-up entry points with calls that update one static record
 * and, except for the clock, log a line. Tests read a copy of that record, so a snapshot does not
 * change with later calls. ModelFakeReset zeroes it between cases.
 */
#include "engine/model/fake/startup/mdlstartupfake.h"

#include "base/rtl/log.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlanim.h"
#include "engine/model/model.h"

namespace {

ModelFakeRecord s_record;

}  // namespace

void ModelSetKeepUnused(uint32_t flag) {
    s_record.keepUnused = flag;
    ++s_record.keepUnusedCalls;
    LogMsg(LOG_NOTE, "Model stand-in: keep unused %u", flag);
}

void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    s_record.effectsFileId = fileId;
    ++s_record.effectsCalls;
    // The path's text is not recorded; the log tells only whether one was given.
    LogMsg(LOG_NOTE, "Model stand-in: effects %#x%s", fileId, path ? " and a disk file" : "");
}

void ModelShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "Model stand-in: shut down");
}

void ModelForceDetail(bool push) {
    s_record.forceDetail += push ? 1 : -1;
    LogMsg(LOG_NOTE, "Model stand-in: force detail %u", push ? 1u : 0u);
}

void ModelForceFullDetail(bool push) {
    s_record.forceFullDetail += push ? 1 : -1;
    LogMsg(LOG_NOTE, "Model stand-in: force full detail %u", push ? 1u : 0u);
}

// The game view's frame: only counted.
void ModelAdvanceTime(float) {
    ++s_record.clockAdvances;
}

uint32_t ModelClockAdvances() {
    return s_record.clockAdvances;
}

ModelFakeRecord ModelFakeGet() {
    return s_record;
}

void ModelFakeReset() {
    s_record = ModelFakeRecord{};
}
