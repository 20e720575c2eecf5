// The crash report's device section, written once per process by whichever
// device opens first.
#pragma once

#include <cstdint>

// "None", "EAX 1" .. "EAX 5".
const char* SndEaxName(int32_t level);
// Appends the device lines to `text` and adds the section.
void SndReportDevice(const char* text);
