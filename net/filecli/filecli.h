// The file client: brings files into the data archive on demand. Callers name
// what they need by base id; the dependency table turns that into file ids,
// the file servers send what the archive lacks, and the archive filler stores
// it. A request's creator learns of its completion through its event context.
#pragma once

#include <cstdint>

class CIoObject;
struct PropContext;

enum EFileCliState : uint32_t {
    FILECLI_STATE_LOOKUP = 0,
    FILECLI_STATE_CONNECTING = 1,
    FILECLI_STATE_CONNECTED = 2,
    FILECLI_STATE_COMPLETE = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
    // The task ended without a file that no server could give.
    FILECLI_STATE_MISSING = 5,
};

constexpr uint32_t FILECLI_NUM_PRIORITY = 3;

// Request flags: bits 0-1 the priority (2 the most urgent).
constexpr uint32_t FILECLI_REQ_PRIORITY_MASK = 0x3;
constexpr uint32_t FILECLI_REQ_NOTIFY = 0x10;
constexpr uint32_t FILECLI_REQ_NO_DEPENDENCIES = 0x20;
constexpr uint32_t FILECLI_REQ_ALL_FILES = 0x40;

constexpr uint32_t FILECLI_BASE_DEPENDENCIES = 4097;
constexpr uint32_t FILECLI_BASE_PROGRAM = 4102;

// Mode bits (FileCliSetMode).
constexpr uint32_t FILECLI_MODE_THRESHOLD_MASK = 0x3;
constexpr uint32_t FILECLI_MODE_INCREMENTAL = 0x40000000;
constexpr uint32_t FILECLI_MODE_SPEED = 0x80000000;

struct FileCliProgress {
    uint32_t currentBytes;       // bytes of the arriving file received so far
    uint32_t currentCompressed;  // its compressed size; 0 when none is arriving
    uint32_t downloadIndex;
    uint32_t skippedIndex;
    uint32_t bloatIndex;
    uint32_t totalFileCount;
    uint32_t totalBytes;  // file bytes received since start
    uint32_t pending;     // base ids still to expand, or the program file not known yet
};

// In the event context that will be the archive filler's client context.
// `archive` is the archive interface (FileGetIoObject of the opened archive);
// bit 0 of the host-name flags ends the servers' names with a dot.
void FileCliStart(CIoObject* archive, uint32_t hostNameFlags);
// After the client context has quit.
void FileCliStop();
// Returns the new task's sequence within the calling property context.
uint32_t FileCliRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t flags);
// The program file the servers announced; it must be known.
uint32_t FileCliRequestProgram();
void FileCliCancelTask(uint32_t sequence);
uint32_t FileCliGetTaskState(uint32_t sequence);
// The first file id a task that ended in FILECLI_STATE_MISSING went
// without; 0 for any other task.
uint32_t FileCliGetTaskMissing(uint32_t sequence);
uint32_t FileCliGetProgress(FileCliProgress* progress);
uint32_t FileCliGetProgramFileId(uint32_t* fileId);
// The port the servers last connected on; the authentication layer's default.
uint32_t FileCliGetPort();
// Before the start: the servers are asked at this port alone (the command
// line's -port), whatever port the archive remembers; 0 undoes it.
void FileCliSetPort(uint32_t port);
void FileCliSetMode(uint32_t mode);
PropContext* FileCliGetContext();
// Lets the archive filler work in the client context; 1 when a file finished.
uint32_t FcArchiveUpdate();

// The name the start-up uses for the same port.
inline uint32_t FileClientGetPort() {
    return FileCliGetPort();
}
