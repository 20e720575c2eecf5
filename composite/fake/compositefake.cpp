/*
 * Counts start and stop calls in one static record; a reset zeroes it in place, so references from
 * CompositeFakeGet stay valid.
 */
#include "composite/fake/compositefake.h"

#include "base/rtl/log.h"

namespace {

CompositeFakeRecord s_record;

}  // namespace

void CompositeStartup() {
    ++s_record.startupCalls;
    LogMsg(LOG_NOTE, "Composite stand-in: start");
}

void CompositeShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "Composite stand-in: shut down");
}

const CompositeFakeRecord& CompositeFakeGet() {
    return s_record;
}

void CompositeFakeReset() {
    s_record = CompositeFakeRecord{};
}
