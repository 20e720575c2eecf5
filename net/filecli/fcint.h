// What the parts of the file client call of each other: the file client's
// entries for the server protocol and the archive filler, and what tests and
// fuzzers look at.
#pragma once

#include <cstdint>

#include "net/filecli/fcdep.h"
#include "net/filecli/filecli.h"

constexpr uint32_t FILECLI_MAX_IN_FLIGHT = 32;

// Module flags.
constexpr uint32_t FILECLI_FLAG_SERVER = 1;       // a server is current
constexpr uint32_t FILECLI_FLAG_HAD_SERVER = 2;   // the server ids are known
constexpr uint32_t FILECLI_FLAG_REQUESTED = 4;    // files have been requested
constexpr uint32_t FILECLI_FLAG_DEP_LOADING = 8;  // the dependency load has started
constexpr uint32_t FILECLI_FLAG_DEP_READY = 16;   // the dependency table is ready

// Called by the server protocol, without its lock.
void FileCliOnServer(uint32_t programFileId, uint32_t dependencyFileId, uint32_t infoValue);
// Takes ownership of `data`; 0 when no request for the file is in flight.
uint32_t FileCliOnFileData(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                           uint8_t* data);
void FileCliOnFlushReply(uint32_t fileId);

// Called by the archive filler, without its lock. 1 when the file has come
// unusable too often and is not asked for again: its work goes.
uint32_t FileCliReportCorrupt(uint32_t fileId, uint32_t baseId);
void FileCliWake(bool completed);
uint32_t FileCliOnDepFile(uint32_t baseId, uint32_t bytes, const void* data);
void FileCliCheckDepFile(uint32_t fileId, uint32_t baseId, uint32_t error);

// The destroyer of property slot 8.
void FileCliContextDestroy(void* value);

// For tests: the module flags, the requests in flight and the sent list's
// file ids (markers as 0), in order.
uint32_t FileCliGetFlags();
uint32_t FileCliGetInFlight();
void FileCliGetSent(TArray<uint32_t>* fileIds);
uint32_t FileCliGetTaskCount();
