/*
 * Runs no test: calls are noted in one static record, and DiagFakeGet returns a reference to it
 * that shows later runs too.
 */
#include "net/diaglib/fake/diagfake.h"

#include "base/rtl/log.h"

namespace {

DiagFakeRecord s_record;

}  // namespace

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}

void DiagLibRun(const char16_t* logPath) {
    ++s_record.runCalls;
    s_record.logPath = logPath ? logPath : u"";
    LogMsgW(LOG_NOTE, u"Diagnostics stand-in: run, log %s", logPath ? logPath : u"");
}

const DiagFakeRecord& DiagFakeGet() {
    return s_record;
}
