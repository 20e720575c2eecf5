// Commands with their output: the child's standard output and error each
// drained by a "Reader" thread into the caller's text, line by line.
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exeevent.h"
#include "base/os/exe/exethread.h"
#include "base/os/osprocess.h"
#include "base/os/osstr.h"
#include "net/diaglib/diagint.h"

namespace {

constexpr unsigned READ_BYTES = 8192;
constexpr uint32_t WAIT_STEP_MS = 10;

// One reader's arguments. They live on the stack of DiagRunCommand, which therefore has to wait
// for both threads before it returns.
struct Reader {
    OsProcess* process;
    unsigned stream;
    DiagText* out;
};

// Collects output in a buffer, appends everything up to the last line end and moves the rest to
// the front. From "ab\ncd" it appends three bytes and holds "cd" for the next read.
uint32_t ReaderProc(ExeThreadRecord* record) {
    Reader* reader = static_cast<Reader*>(record->data);
    char buffer[READ_BYTES];
    unsigned held = 0;
    int got = OsProcessRead(reader->process, reader->stream, buffer, READ_BYTES);
    if (got < 0)
        return 0;
    while (got > 0) {
        held += (unsigned)got;
        // Whole lines only, so that the two streams interleave by lines.
        const char* last = nullptr;
        for (unsigned i = held; i-- > 0;) {
            if (buffer[i] == '\n') {
                last = buffer + i;
                break;
            }
        }
        if (last) {
            unsigned lineBytes = (unsigned)(last - buffer) + 1;
            reader->out->Append(buffer, lineBytes);
            std::memmove(buffer, buffer + lineBytes, held - lineBytes);
            held -= lineBytes;
        }
        // A full buffer without a line end is passed on as it is, because the next read would
        // otherwise have no room.
        if (held == READ_BYTES) {
            reader->out->Append(buffer, held);
            held = 0;
        }
        got = OsProcessRead(reader->process, reader->stream, buffer + held, READ_BYTES - held);
    }
    // Output that ends without a line end is still held here.
    if (held)
        reader->out->Append(buffer, held);
    return 0;
}

void AppendFailure(DiagText* out, const char* what, uint32_t error) {
    char16_t message[256];
    OsFormatError(error, 256, message);
    char narrow[768];
    OsStrToNarrow(narrow, message, sizeof(narrow));
    out->Printf("%s() failed %u\n%s\n", what, error, narrow);
}

}  // namespace

// Starts the process, gives each stream a reader thread, waits for the exit or a cancel, then
// joins the readers before closing the process they read from. The heading is written first, so
// even an empty command leaves one.
void DiagRunCommand(const char* commandLine, DiagText* out, ExeEvent* cancel) {
    out->Printf("*--> %s <--*\n", commandLine);
    std::vector<std::string> words;
    for (const char* p = commandLine; *p;) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    if (words.empty())
        return;
    // The pointers refer into words, which must stay unchanged while they are used. The list ends
    // with a null.
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    uint32_t error = 0;
    OsProcess* process = OsProcessStart(argv.data(), &error);
    if (!process) {
        AppendFailure(out, "Exec", error);
        return;
    }
    Reader readers[2] = {{process, OS_PROCESS_STDOUT, out}, {process, OS_PROCESS_STDERR, out}};
    ExeThreadHandle* threads[2];
    // Both streams are drained at once: a child blocked on one full pipe could otherwise never
    // finish the other.
    for (unsigned i = 0; i < 2; ++i)
        threads[i] = ThreadCreate(ReaderProc, &readers[i], u"Reader");

    int exitCode = 0;
    bool ended = false;
    for (;;) {
        // With a cancel event this check does not wait; the pause is spent on the event, so a
        // cancel is noticed at once.
        if (OsProcessWait(process, cancel ? 0 : WAIT_STEP_MS, &exitCode)) {
            ended = true;
            break;
        }
        if (cancel && ExeEventWait(cancel, WAIT_STEP_MS))
            break;
    }
    if (!ended)
        OsProcessKill(process);
    // What the command started outside its group may hold the pipes after
    // it has gone: a cancel ends the readers too.
    bool stopped = false;
    for (ExeThreadHandle* thread : threads) {
        // The cancel event has to stay set after the loop above saw it (manual reset), or this
        // wait would miss it. Without an event, or once the reads are stopped, the wait for the
        // thread has no limit.
        while (!ThreadWait(thread, cancel && !stopped ? 0 : EXE_INFINITE)) {
            if (ExeEventWait(cancel, WAIT_STEP_MS)) {
                OsProcessStopReads(process);
                stopped = true;
            }
        }
        ThreadClose(thread);
    }
    OsProcessClose(process);
    // With its own line end: the next section would otherwise start on it.
    if (ended && exitCode != 0)
        out->Printf("'%s' exit code %d\n", commandLine, exitCode);
}
