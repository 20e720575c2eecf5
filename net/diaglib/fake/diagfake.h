// A recording stand-in of the network diagnostics: the log file's name and
// a run that only notes its log path ("Diagnostics stand-in: ...").
#pragma once

#include <cstdint>
#include <string>

const char16_t* DiagGetLogFileName();
void DiagLibRun(const char16_t* logPath);

struct DiagFakeRecord {
    uint32_t runCalls;
    std::u16string logPath;
};
const DiagFakeRecord& DiagFakeGet();
