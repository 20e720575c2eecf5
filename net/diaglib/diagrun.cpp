// The "Diag" thread's run: the header, the six tests in order while not
// canceled, the result and the log file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/osprocess.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/ossysteminfo.h"
#include "base/rtl/log.h"
#include "base/rtl/product.h"
#include "net/diaglib/diagint.h"

namespace {

constexpr unsigned MAX_ADDRESSES = 16;
constexpr unsigned PATH_CHARS = 260;
// The system report is a page; a larger file is not the report.
constexpr uint64_t MAX_REPORT_BYTES = 1 << 20;

// 78 signs and a line end; Section puts it above and below the title.
const std::string SEPARATOR = std::string(78, '=') + "\n";

void Section(DiagText* log, const char* title) {
    log->Append("\n");
    log->Append(SEPARATOR.c_str());
    log->Printf("= %s\n", title);
    log->Append(SEPARATOR.c_str());
}

// ExeFileOpen takes a notice handler, but the transfers below pass IO_FLAG_SYNC and use the
// returned result, so nothing is left to do here.
void IgnoreNotice(IoFile*, uint32_t, IoFileTransfer*, uintptr_t*) {}

// Trace of one address on its own thread, into its own text.
struct Trace {
    // Held by value: the thread reads it after the loop that built it has moved on.
    std::string commandLine;
    // The run's event, shared by all traces and not owned by them.
    ExeEvent* cancel;
    DiagText out;
};

// The record's data is the Trace given to ThreadCreate. It stays owned by DiagTestTrace, which
// deletes it after the thread has ended.
uint32_t TraceProc(ExeThreadRecord* record) {
    Trace* trace = static_cast<Trace*>(record->data);
    DiagRunCommand(trace->commandLine.c_str(), &trace->out, trace->cancel);
    return 0;
}

// The precisions %.12s, %.24s and %.16s bound how far the name fields are read, and the whole text
// is cut at 1023 characters.
std::string SystemReport() {
    OsSystemInfo info{};
    OsGetSystemInfo(&info);
    OsMemoryStatus memory{};
    OsGetMemoryStatus(&memory);
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "System information\n"
                  "Processors: %u\n"
                  "Processor vendor: %.12s\n"
                  "Processor signature: 0x%04x\n"
                  "Processor features: 0x%04x\n"
                  "Processor speed: %u MHz\n"
                  "System version: %u.%u\n"
                  "Memory: %u MB\n"
                  "Available memory: %u MB\n"
                  "Memory load: %u%%\n"
                  "Flags: 0x%08x\n"
                  "Video vendor: 0x%04x, device 0x%04x, driver build %u, memory %u MB\n"
                  "Sound: %.24s (%.16s)\n",
                  info.processors, info.cpuVendor, info.cpuSignature, info.cpuFeatures, info.cpuMhz, info.osMajor,
                  info.osMinor, info.memoryMb, memory.availPhysMb, memory.memoryLoad, info.flags, info.videoVendorId,
                  info.videoDeviceId, info.videoDriverBuild, info.videoMemoryMb, info.soundName, info.soundDesc);
    return text;
}

// True when the file opened and its write returned 0. Empty bytes skip the write and count as
// success. The file is closed after a failed write too. The length goes through 32 bits, so the
// bytes must stay below 4 GB.
bool WriteWhole(const char16_t* path, const std::string& bytes) {
    int error = 0;
    uint64_t size = 0, time = 0;
    IoFile* file = ExeFileOpen(path, IgnoreNotice, &error, IO_OPEN_WRITE, 0, 0, &size, &time);
    if (!file)
        return false;
    bool written =
        bytes.empty() || ExeFileWrite(file, 0, bytes.data(), (uint32_t)bytes.size(), IO_FLAG_SYNC, nullptr) == 0;
    ExeFileClose(file, bytes.size());
    return written;
}

}  // namespace

void DiagTestCommand(DiagRun* run, const char* command) {
    char line[256];
    std::snprintf(line, sizeof(line), "%s %s", command, "");
    DiagRunCommand(line, &run->log, run->cancelEvent);
}

// Starts one thread for each pair of command and address, so slow traces overlap instead of adding
// up: one command and three addresses give three threads. A failed look-up gives no addresses, so
// no thread starts, and DiagLookup has already logged the failure.
void DiagTestTrace(DiagRun* run) {
    NetAddress addresses[MAX_ADDRESSES];
    unsigned count = DiagLookup(run, DiagTargetHost(DIAG_TARGET_DIAG), run->ports[1], addresses, MAX_ADDRESSES);
    const char* commands[4];
    DiagTraceCommands(DIAG_OS_CLASS, commands, 4);
    std::vector<Trace*> traces;
    std::vector<ExeThreadHandle*> threads;
    // The list ends at its null entry, which DiagTraceCommands always writes; the four slots
    // therefore hold at most three commands.
    for (unsigned c = 0; commands[c]; ++c) {
        for (unsigned i = 0; i < count; ++i) {
            char16_t address[32];
            ExeAddrToString(&addresses[i], address, 32, 0);
            char narrow[64];
            OsStrToNarrow(narrow, address, sizeof(narrow));
            Trace* trace = new Trace;
            trace->commandLine = std::string(commands[c]) + " " + narrow;
            trace->cancel = run->cancelEvent;
            traces.push_back(trace);
            threads.push_back(ThreadCreate(TraceProc, trace, u"Exec"));
        }
    }
    // Waits in the order of starting, so the log lists traces by command and then by address,
    // whichever ends first. A trace is deleted only after its thread has ended, as the thread
    // writes into its text until then.
    for (size_t i = 0; i < traces.size(); ++i) {
        ThreadWaitAndClose(threads[i]);
        run->log.Append(traces[i]->out.Take().c_str());
        delete traces[i];
    }
}

// The report goes through a temporary file and is read back from it into the log. Failures become
// log lines and do not stop the run.
void DiagTestSystemReport(DiagRun* run) {
    char16_t folder[PATH_CHARS];
    PathGetTempDir(folder, PATH_CHARS);
    char16_t path[PATH_CHARS];
    // Three bytes for each UTF-16 unit, the most that UTF-8 needs: 260 units give 780 bytes.
    char narrowPath[PATH_CHARS * 3];
    if (!OsTempFileCreate(folder, u"TQT", path, PATH_CHARS)) {
        OsPathToNative(folder, narrowPath, sizeof(narrowPath));
        run->log.Printf("Error %u: unable to read file %s\n", 2u, narrowPath);
        return;
    }
    OsPathToNative(path, narrowPath, sizeof(narrowPath));
    run->log.Printf("*--> system report %s <--*\n", narrowPath);
    WriteWhole(path, SystemReport());
    int error = 0;
    uint64_t size = 0, time = 0;
    IoFile* file = ExeFileOpen(path, IgnoreNotice, &error, 0, 0, 0, &size, &time);
    if (!file) {
        run->log.Printf("Error %u: unable to read file %s\n", (unsigned)error, narrowPath);
    } else {
        // The size comes from the open and is capped at 1048576 bytes, so a larger file gives only
        // its first part. An empty file skips the read and adds nothing.
        std::string bytes(size < MAX_REPORT_BYTES ? size : MAX_REPORT_BYTES, '\0');
        uint32_t result = bytes.empty() ? 0 : ExeFileRead(file, 0, bytes.data(), (uint32_t)bytes.size(), IO_FLAG_SYNC, nullptr);
        ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
        if (result)
            run->log.Printf("Error %u: unable to read file %s\n", result, narrowPath);
        else
            run->log.Append(bytes.data(), bytes.size());
    }
    // Reached after a failed open or read as well; the early return above comes before there is a
    // file to delete.
    ExeFileDelete(path);
}

// Reports progress through post: a row message with 0 before a test and with 1 after it, then one
// closing message. The log text builds up in run->log and reaches the disk once, at the end, also
// for a canceled run.
void DiagRunAll(DiagRun* run, const char16_t* logPath, void (*post)(uint32_t message, uint32_t wparam, uint32_t lparam)) {
    DiagText* log = &run->log;
    log->Printf("Kelvasti diagnostic utility [%u]\n\n", ProductGetBuild());
    OsSystemInfo info{};
    OsGetSystemInfo(&info);
    char version[256];
    unsigned build = 0;
    OsGetVersionDetails(&build, version, sizeof(version));
    log->Printf("System version: %u.%u\nBuild %u\n%s\n\n", info.osMajor, info.osMinor, build, version);
    // The flag is looked at between tests. A test under way when the cancel comes still gets its
    // time line and its second row message.
    for (unsigned test = 0; test < DIAG_TESTS && !run->canceled; ++test) {
        post(DIAG_MSG_ROW, test, 0);
        Section(log, DiagTestLabel(test));
        uint32_t start = ExeTimeGetMs();
        // These numbers also index DiagTestLabel, so moving a case means moving its label.
        switch (test) {
            case 0:
                DiagTestCommand(run, "ip address show");
                break;
            case 1:
                DiagTestCommand(run, "ss -tan");
                break;
            case 2:
                DiagTestExternalAddress(run);
                break;
            case 3:
                DiagTestConnectivity(run);
                break;
            case 4:
                DiagTestTrace(run);
                break;
            case 5:
                DiagTestSystemReport(run);
                break;
        }
        // The unsigned difference survives a wrap of the millisecond clock: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms, printed as 0.51.
        log->Printf("Completed in %3.2f seconds\n\n", (double)(int32_t)(ExeTimeGetMs() - start) / 1000.0);
        post(DIAG_MSG_ROW, test, 1);
    }
    Section(log, "Result");
    // Read once, so that the log's result, the message and the final post agree even if a cancel
    // arrives in between.
    const bool canceled = run->canceled;
    log->Printf("Test %s\n<EOF>\n", canceled ? "canceled" : "complete");
    // The write comes before the closing post, so whoever receives that finds the attempt
    // finished. A failed write is only logged; the closing message is the same.
    if (WriteWhole(logPath, DiagLogFileBytes(log->Copy())))
        LogMsg(LOG_NOTE, "Diagnostics: test %s, log written", canceled ? "canceled" : "complete");
    else
        LogMsgW(LOG_ERROR, u"Diagnostics: unable to write %s", logPath);
    if (canceled)
        post(DIAG_MSG_END, 0, 0);
    else
        post(DIAG_MSG_STATE, DIAG_STATE_DONE, 0);
}
