// A recording stand-in of the download layer's start-up and shut-down calls
// (those of download/download.h), with the frame's update and the files
// queued. Each call but the update writes one log line,
// "Download stand-in: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/download.h"

struct DownloadFakeStart {
    uint32_t installMode;
    uint32_t imageRun;
    uint32_t updateOrRepair;
    uint32_t patchOption;
    uint32_t hostNameFlags;
};

struct DownloadFakeRecord {
    uint32_t initializeCalls;
    uint32_t enabled;
    uint32_t openCalls;
    uint32_t startCalls;
    DownloadFakeStart start;
    uint32_t completeCalls;
    uint32_t shutdownCalls;
    uint32_t dialogCalls;
    std::u16string dialogPath;
    uint32_t dialogUninstall;
    uint32_t updateCalls;
    std::vector<uint32_t> queued;       // base ids, in the order asked for
    std::vector<uint32_t> queuedFlags;  // the flags of each id's request
    uint32_t paused;                    // the last pause asked for
};

// The fake's own controls: the folder of "Tq.dat" (none: the program's),
// the answers of the opening and the start (each with the failure it
// reports when it answers 0) and the install dialog.
void DownloadFakeSetFolder(const char16_t* folder);
void DownloadFakeSetOpenResult(uint32_t result, uint32_t failure = DOWNLOAD_FAILURE_ARCHIVE);
void DownloadFakeSetStartResult(uint32_t result, uint32_t failure = DOWNLOAD_FAILURE_SERVERS);
void DownloadFakeSetDialogAnswer(uint32_t answer);
const DownloadFakeRecord& DownloadFakeGet();
void DownloadFakeReset();
