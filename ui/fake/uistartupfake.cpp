#include "ui/fake/uistartupfake.h"

#include "base/rtl/log.h"
#include "pref/prconst.h"

namespace {

UiFakeRecord s_record;
uint32_t s_startResult = 1;
void (*s_rootHook)();

}  // namespace

uint32_t UiInitialize(LogQueue* startupLog, const LoginRecord* record) {
    ++s_record.initializeCalls;
    s_record.startupLog = startupLog;
    if (record)
        s_record.record = *record;
    LogMsg(LOG_NOTE, "User interface stand-in: start %u", s_startResult);
    return s_startResult;
}

void UiShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "User interface stand-in: shut down");
}

void UiSetFrameRateLimit(uint32_t fps) {
    // Every frame asks; only the changes are worth a line.
    if (s_record.frameRateLimits.empty() || s_record.frameRateLimits.back() != fps)
        LogMsg(LOG_NOTE, "User interface stand-in: frame-rate limit %u", fps);
    s_record.frameRateLimits.push_back(fps);
}

void UiCreateRootFrame() {
    ++s_record.rootFrameCalls;
    LogMsg(LOG_NOTE, "User interface stand-in: root frame");
    if (s_rootHook)
        s_rootHook();
}

const UiFakeRecord& UiFakeGet() {
    return s_record;
}

void UiFakeSetStartResult(uint32_t result) {
    s_startResult = result;
}

void UiFakeSetRootFrameHook(void (*hook)()) {
    s_rootHook = hook;
}

void UiFakeReset() {
    s_record = UiFakeRecord{};
}

void UiPrefMapping(uint32_t, const PrefValueMapping** table, uint32_t* length) {
    static const PrefValueMapping s_only[] = {{0, 0}};
    *table = s_only;
    *length = 1;
}
