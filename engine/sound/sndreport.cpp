/*
 * Turns an EAX level into its display name and files the sound device's text with the crash
 * report.
 */
#include "engine/sound/sndreport.h"

#include "base/os/exe/errdump/ederror.h"

const char* SndEaxName(int32_t level) {
    static const char* const NAMES[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    return level >= 0 && level <= 5 ? NAMES[level] : "None";
}

void SndReportDevice(const char* text) {
    ErrDumpAddSection("DirectSound Device Info", text);
}
