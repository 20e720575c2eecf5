/*
 * Turns a failed assertion, an unhandled exception or a suspected deadlock into one text report,
 * built in a fixed buffer. ErrDumpCreate lends the buffer, the writers append to it in sequence,
 * and ErrDumpRelease gives it back. Assertions and exceptions first claim s_reportingThread, then
 * pass through CrashDumpWrite, which appends the log, writes the minidump and runs the dialog. The
 * deadlock path takes no claim, stops the listed threads while it describes them, and ends with
 * the log. Other modules add sections and dialog texts beforehand, kept in statics that the report
 * reads.
 */
#include "base/os/exe/errdump/ederror.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/os/exe/errdump/edcrashdlg.h"
#include "base/os/exe/exeheap.h"
#include "base/os/oslock.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/ossysteminfo.h"
#include "base/os/oswindow.h"
#include "base/rtl/array.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "platform/crash/crash.h"

namespace {

constexpr unsigned LOG_RING = 4;
constexpr unsigned DIALOG_TEXT_BYTES = 512;
// 64 rows of 16 bytes show the first 1024 bytes of a thread's stack.
constexpr unsigned STACK_ROWS = 64;
constexpr unsigned TRACE_FRAMES = 100;

// The position of a text is the index that ErrDumpSetText and ErrDumpGetText take, so reordering
// the list changes what callers get.
const char* const s_defaultTexts[ERRDUMP_DIALOG_TEXTS] = {
    "&Send report to Kelvasti",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your help can help "
     "prevent this error from occurring in the future by reporting the error to Kelvasti. Please press the send "
     "button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be used for any "
     "purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Kelvasti. Your help is appreciated!",
    "An error prevented your email from being sent to Kelvasti!",
    "Cancel send:%u",
    "Sho&w details >>",
};

// A slot counts only when its s_textSet flag is true, which lets a caller replace a default with
// an empty text.
char s_texts[ERRDUMP_DIALOG_TEXTS][DIALOG_TEXT_BYTES];
bool s_textSet[ERRDUMP_DIALOG_TEXTS];

// Section text is formatted when it is added, so that a report only has to copy bytes and does not
// grow this array.
TArray<char> s_sections;

char16_t s_folder[MAX_PATH];
std::atomic<bool> s_folderResolved{false};

// The buffer set aside at startup. s_reservedBusy tells whether a report has it; a second report
// at the same time gets a reservation of its own.
ErrDump* s_reserved;
std::atomic<bool> s_reservedBusy{false};

// The thread writing a report; a second failure on it ends the process at
// once, a failure on another thread waits for the first report to end it.
std::atomic<uint32_t> s_reportingThread{0};

// Uses write directly, without stdio's buffers. A write may take only part of the text, hence the
// loop; an error or a zero result ends it and the rest is dropped.
void WriteStderr(const char* text) {
    size_t n = strlen(text);
    while (n) {
        ssize_t w = write(STDERR_FILENO, text, n);
        if (w <= 0)
            break;
        text += w;
        n -= (size_t)w;
    }
}

// Claims the report for this thread; false when this thread is already
// reporting (a failure inside the report).
bool EnterReport() {
    uint32_t self = CrashThreadId();
    uint32_t expected = 0;
    // A failed exchange stores the current owner in expected. If that is this thread, the failure
    // happened inside its own report; otherwise another thread is reporting, and this one sleeps
    // 10 ms and tries again.
    while (!s_reportingThread.compare_exchange_weak(expected, self)) {
        if (expected == self)
            return false;
        // Without this reset the next exchange would compare against the other thread's id,
        // succeed, and take the claim away from a report in progress.
        expected = 0;
        usleep(10000);
    }
    return true;
}

// Called only when no report buffer could be had, so that a waiting thread may try. After a
// finished report the claim stays held, which keeps waiting threads from starting a second one.
void LeaveReport() {
    s_reportingThread = 0;
}

void Heading(ErrDump* report, const char* name) {
    ErrDumpPrintf(report, "*--> %s <--*\r\n", name);
}

// Returns a pointer into path, not a copy. Both separators count: "/usr/bin/tool" gives "tool",
// and a path that ends in a separator gives an empty string.
const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

// Fills dest with the IPv4 addresses of the interfaces, separated by spaces, and leaves it empty
// when the socket or the query fails. At most 32 interface entries are read.
void HostAddresses(char* dest, unsigned bytes) {
    dest[0] = 0;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    ifreq reqs[32];
    ifconf ifc;
    memset(&ifc, 0, sizeof(ifc));
    ifc.ifc_len = sizeof(reqs);
    ifc.ifc_req = reqs;
    if (ioctl(s, SIOCGIFCONF, &ifc) == 0) {
        // The call replaces ifc_len with the number of bytes it filled in, so the division gives
        // the entries returned, not the capacity.
        unsigned count = (unsigned)ifc.ifc_len / sizeof(ifreq);
        unsigned used = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (reqs[i].ifr_addr.sa_family != AF_INET)
                continue;
            sockaddr_in addr;
            memcpy(&addr, &reqs[i].ifr_addr, sizeof(addr));
            // Leaves out loopback: the top byte of the address in host order is 127 for the whole
            // 127.x.x.x range.
            if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN];
            if (!inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)))
                continue;
            // An address that does not fit whole is cut off again at the old end, so the list
            // never stops inside an address. With 256 bytes, sixteen addresses of 15 characters
            // fit: 15 + 15 * 16 = 255, plus the terminator.
            int n = snprintf(dest + used, bytes - used, used ? " %s" : "%s", text);
            if (n < 0 || (unsigned)n >= bytes - used) {
                dest[used] = 0;
                break;
            }
            used += (unsigned)n;
        }
    }
    close(s);
}

void ResolveFolder() {
    if (s_folderResolved)
        return;
    char16_t path[MAX_PATH];
    OsGetUserDataPath(path, MAX_PATH);
    StrCopy(s_folder, path, MAX_PATH);
    // Set after the copy, so that a thread that sees the flag finds the path in place.
    s_folderResolved = true;
}

// False when the joined path may have been cut off. A path that fills dest exactly counts as cut:
// with 260 chars, a length of 258 is accepted and 259 is refused.
bool FolderFile(const char16_t* name, char16_t* dest, unsigned chars) {
    ResolveFolder();
    OsPathJoin(dest, chars, s_folder, name);
    return StrLen(dest) + 1 < chars;
}

// Prints the bytes in memory order, as suits code; the stack rows print 32-bit words instead. b
// must hold 16 bytes.
void WriteRow16(ErrDump* report, uint64_t addr, const uint8_t* b) {
    ErrDumpPrintf(report, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                  (void*)(uintptr_t)addr, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                  b[12], b[13], b[14], b[15]);
}

// The heading is kept as a pointer, so the string must stay valid until the process ends.
struct SectionProc {
    const char* heading;
    ErrDumpSectionProc proc;
};
constexpr unsigned MAX_SECTION_PROCS = 8;
SectionProc s_sectionProcs[MAX_SECTION_PROCS];
std::atomic<unsigned> s_sectionProcCount;

// The sections that only the crashing thread can describe.
void WriteThreadSections(ErrDump* report) {
    // An entry is stored before the count is raised, so each slot below the loaded count is
    // complete. No lock is taken here, since the crashing thread might already hold it.
    unsigned count = s_sectionProcCount.load();
    for (unsigned i = 0; i < count && i < MAX_SECTION_PROCS; ++i) {
        char text[1024];
        // A procedure that answers true without writing then gives an empty section, not stale
        // stack bytes.
        text[0] = 0;
        if (s_sectionProcs[i].proc && s_sectionProcs[i].proc(text, sizeof(text)))
            ErrDumpPrintf(report, "*--> %s <--*\r\n%s\r\n", s_sectionProcs[i].heading, text);
    }
}

void CopyAddedSections(ErrDump* report) {
    if (!s_sections.Count())
        return;
    uint32_t n = (uint32_t)strlen(s_sections.Ptr());
    // The whole of text may be filled here, because the terminator field follows it. With length
    // 0x7FF00 and 0x200 bytes of sections, room is 0x100 and the second half is dropped;
    // ErrDumpPrintf then adds nothing more.
    uint32_t room = ERRDUMP_TEXT_BYTES - report->length;
    if (n > room)
        n = room;
    memcpy(report->text + report->length, s_sections.Ptr(), n);
    report->length += n;
    report->text[report->length] = 0;  // the terminator byte follows the text
}

void CopySections(ErrDump* report) {
    CopyAddedSections(report);
    WriteThreadSections(report);
}

// The caller must hold the claim from EnterReport. It is not given back, as the process ends here
// on both paths.
[[noreturn]] void CrashReportWrite(const char* expression, const char* file, int line) {
    CrashContext context;
    // Taken before the other calls, so that the registers and the trace start close to the failed
    // assertion.
    CrashCaptureContext(&context);
    ErrDump* report = ErrDumpCreate();
    if (!report) {
        MemDisableLeakReport();
        _exit(1);
    }
    Heading(report, "Crash");
    ErrDumpPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, line);
    StackWalker walker;
    StackWalkerCreate(&walker);
    ErrDumpWriteSystem(report);
    ErrDumpWriteThread(report, &walker, CrashThreadId(), u"", &context, true);
    ErrDumpWriteLogs(report);
    CopySections(report);
    // There is no exception record for an assertion; with null pointers CrashDumpWrite captures a
    // context of its own for the minidump.
    CrashDumpWrite(report, &walker, nullptr, "Assertion", file, line);
    ErrDumpRelease(report);
    MemDisableLeakReport();
    // _exit runs no exit handlers and flushes no stdio buffers, so pending output has to be
    // flushed by hand.
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

[[maybe_unused]] bool Install() {
    // Reserved now, so that a report needs no memory when the heap is gone.
    s_reserved = static_cast<ErrDump*>(CrashReserve(sizeof(ErrDump)));
    // Time zone rules are read once, outside any report.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Installed last, so that a fault reaching the filter finds s_reserved already set.
    return CrashInstallFilter(ErrDumpUnhandledFilter);
}

}  // namespace

// Defined only by a libFuzzer target; the sanitizer build links the same
// library into tests and fuzz targets.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
    __attribute__((weak));

namespace {

bool UnderFuzzer() {
    // A weak symbol that nothing defines has a null address, so the address alone tells whether a
    // fuzz target is linked in.
    return &LLVMFuzzerTestOneInput != nullptr;
}

// Under the fuzzer the sanitizer's own handlers report faults and keep the
// input that caused them.
[[maybe_unused]] const bool s_installed = UnderFuzzer() ? false : Install();

}  // namespace

// Prints the message before it asks for the claim, so it appears even when the report cannot be
// written. On a second failure of the reporting thread the process exits at once; a failure on
// another thread waits in EnterReport.
void AssertFail(const char* expression, const char* file, int line) {
    if (!expression)
        expression = "";
    if (!file)
        file = __FILE__;
    char text[1024];
    snprintf(text, sizeof(text), "Assertion: %s\n%s(%d)\n", expression, file, line);
    // Buffered output goes out first, so that the message, which bypasses stdio, comes after what
    // the program printed earlier.
    fflush(stdout);
    fflush(stderr);
    WriteStderr(text);
    // An abort is what the fuzzer recognises as a finding.
    if (UnderFuzzer())
        abort();
    if (!EnterReport()) {
        MemDisableLeakReport();
        _exit(1);
    }
    CrashReportWrite(expression, file, line);
}

// Returns null when no memory can be had, which callers must check. Each report obtained here
// needs one ErrDumpRelease.
ErrDump* ErrDumpCreate() {
    ErrDump* report = nullptr;
    bool expected = false;
    if (s_reserved && s_reservedBusy.compare_exchange_strong(expected, true))
        report = s_reserved;
    else
        report = static_cast<ErrDump*>(CrashReserve(sizeof(ErrDump)));
    if (!report)
        return nullptr;
    // Only the first byte and the terminator are cleared; the rest of the 512 KB buffer keeps its
    // old contents, so length must be respected.
    report->length = 0;
    report->text[0] = 0;
    report->terminator = 0;
    char16_t path[MAX_PATH];
    FolderFile(u"Kelvasti.log", path, MAX_PATH);
    StrCopy(report->logPath, path, ERRDUMP_PATH_CHARS);
    return report;
}

void ErrDumpRelease(ErrDump* report) {
    if (!report)
        return;
    // The startup buffer is only marked free, not released, so that the next report can use it.
    if (report == s_reserved)
        s_reservedBusy = false;
    else
        CrashRelease(report, sizeof(ErrDump));
}

// Appends formatted text and cuts it at the end of the buffer. One byte of room goes to the
// terminator, so these calls fill at most ERRDUMP_TEXT_BYTES - 1 characters.
void ErrDumpPrintf(ErrDump* report, const char* format, ...) {
    uint32_t start = report->length;
    if (start >= ERRDUMP_TEXT_BYTES)
        return;
    uint32_t room = ERRDUMP_TEXT_BYTES - start;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(report->text + start, room, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length it wanted, not what it stored. With 8 bytes of room and a text
    // of 20 characters, 7 are stored and length grows by 7.
    uint32_t written = (uint32_t)n < room ? (uint32_t)n : room - 1;
    report->length = start + written;
    // Texts from elsewhere must not break the report's CR LF lines.
    for (uint32_t i = start; i < report->length; ++i) {
        // A line feed without a carriage return before it becomes a space: "a\nb" is stored as "a
        // b". The check looks back past start, so a CR LF split over two calls survives.
        if (report->text[i] == '\n' && (i == 0 || report->text[i - 1] != '\r'))
            report->text[i] = ' ';
    }
}

// Appends all the bytes or none, keeping one byte for the terminator. Bytes outside printable
// ASCII become dots: 41 00 7F is written as "A..".
void ErrDumpAppendChars(ErrDump* report, const void* bytes, uint32_t count) {
    if (!count || report->length + count >= ERRDUMP_TEXT_BYTES)
        return;
    auto* b = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i)
        report->text[report->length++] = (b[i] >= 32 && b[i] <= 126) ? (char)b[i] : '.';
    report->text[report->length] = 0;
}

// moduleName points into modulePath of the same object, so a copied StackWalker would still refer
// to the original.
void StackWalkerCreate(StackWalker* walker) {
    walker->modulePath[0] = 0;
    // readlink adds no terminator, hence the byte held back and the zero written by hand. On
    // failure n is -1 and the path becomes empty.
    ssize_t n = readlink("/proc/self/exe", walker->modulePath, sizeof(walker->modulePath) - 1);
    walker->modulePath[n > 0 ? n : 0] = 0;
    walker->moduleName = FileNamePart(walker->modulePath);
    walker->frames = nullptr;
    walker->frameCount = 0;
    walker->withoutLoaderLock = false;
}

void ErrDumpWriteSystem(ErrDump* report) {
    // The program's file name on this system.
    char program[64];
    OsStrToNarrow(program, ProductGetShortName(), sizeof(program));
    time_t now = time(nullptr);
    struct tm t;
    // If the conversion fails, the zeroed fields print as 1/0/1900 instead of stack garbage.
    memset(&t, 0, sizeof(t));
    localtime_r(&now, &t);
    ErrDumpPrintf(report,
                  "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\n"
                  "Flags: %#x\r\n\r\n",
                  program, (void*)(uintptr_t)CrashModuleBase(), ProductGetId(), ProductGetBuild(), t.tm_mon + 1,
                  t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, OsGetAppFlags());

    char name[129];
    if (gethostname(name, sizeof(name) - 1) != 0 || !name[0])
        strcpy(name, "*unknown*");
    // A host name that was cut to fit may come back without a terminator.
    name[sizeof(name) - 1] = 0;
    char addresses[256];
    HostAddresses(addresses, sizeof(addresses));
    OsSystemInfo info;
    OsGetSystemInfoUntimed(&info);
    Heading(report, "System");
    // The precision of 12 bounds the vendor text, which therefore needs no terminator. The
    // signature prints as its three lowest hex digits, high to low: 0x6A5 gives 6:10:5.
    ErrDumpPrintf(report, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
                  name, addresses, (unsigned)info.processors, 12, info.cpuVendor, (info.cpuSignature >> 8) & 0xF,
                  (info.cpuSignature >> 4) & 0xF, info.cpuSignature & 0xF, info.osMajor, info.osMinor,
                  sizeof(void*) == 8 ? "64" : "32");
}

// Shows 96 bytes around a register value, from 32 below to 63 above, after rounding it down to a
// multiple of 4. For 0x1007 the base is 0x1004 and the six rows start at 0xFE4 and end with the
// one at 0x1034.
void ErrDumpWriteMemory(ErrDump* report, const char* label, uint64_t value) {
    uint64_t a = value & ~(uint64_t)3;
    for (int offset = -32; offset < 64; offset += 16) {
        uint64_t row = a + (uint64_t)(int64_t)offset;
        uint8_t b[16];
        // A register can hold a number that is no address, so an unreadable row is skipped and its
        // neighbours are still tried.
        if (!CrashReadMemory(b, (const void*)(uintptr_t)row, sizeof(b)))
            continue;
        ErrDumpPrintf(report, "%s%+3d %p  %08x %08x %08x %08x ", label, offset, (void*)(uintptr_t)row,
                      ByteLoadU32(b), ByteLoadU32(b + 4), ByteLoadU32(b + 8), ByteLoadU32(b + 12));
        ErrDumpPrintf(report, "\r\n");
    }
}

// Writes registers, memory near six of them, code, trace and stack of one thread. The context must
// belong to that thread, and so must walker->frames if set. The name is printed directly before
// "Thread", so a separator has to be part of it.
void ErrDumpWriteThread(ErrDump* report, StackWalker* walker, uint32_t thread, const char16_t* name,
                        const CrashContext* c, bool neighbourhoods) {
    char narrow[256];
    OsStrToNarrow(narrow, name ? name : u"", sizeof(narrow));
    ErrDumpPrintf(report,
                  "*--> %sThread %#x <--*\r\n"
                  "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
                  "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n"
                  "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n"
                  "r14=%016llx r15=%016llx\r\n"
                  "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
                  "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08llx\r\n\r\n",
                  narrow, thread, (unsigned long long)c->rax, (unsigned long long)c->rbx, (unsigned long long)c->rcx,
                  (unsigned long long)c->rdx, (unsigned long long)c->rsi, (unsigned long long)c->rdi,
                  (unsigned long long)c->r8, (unsigned long long)c->r9, (unsigned long long)c->r10,
                  (unsigned long long)c->r11, (unsigned long long)c->r12, (unsigned long long)c->r13,
                  (unsigned long long)c->r14, (unsigned long long)c->r15, (unsigned long long)c->rip,
                  (unsigned long long)c->rsp, (unsigned long long)c->rbp, c->cs, c->ss, c->ds, c->es, c->fs, c->gs,
                  (unsigned long long)c->eflags);
    if (neighbourhoods) {
        const struct {
            const char* label;
            uint64_t value;
        } regs[] = {{"rax", c->rax}, {"rbx", c->rbx}, {"rcx", c->rcx},
                    {"rdx", c->rdx}, {"rsi", c->rsi}, {"rdi", c->rdi}};
        for (const auto& r : regs)
            ErrDumpWriteMemory(report, r.label, r.value);
    }
    ErrDumpPrintf(report, "\r\n");
    Heading(report, "Code");
    for (unsigned row = 0; row < 6; ++row) {
        // Six rows from rip - 32 to rip + 63; the third row starts at the current instruction.
        uint64_t addr = c->rip - 32 + row * 16;
        uint8_t b[16];
        if (!CrashReadMemory(b, (const void*)(uintptr_t)addr, sizeof(b)))
            continue;
        WriteRow16(report, addr, b);
        ErrDumpAppendChars(report, b, sizeof(b));
        ErrDumpPrintf(report, "\r\n");
    }
    ErrDumpPrintf(report, "\r\n");
    ErrDumpWriteTrace(report, walker, c);
    Heading(report, "Stack");
    for (unsigned row = 0; row < STACK_ROWS; ++row) {
        uint64_t addr = c->rsp + row * 16;
        uint8_t b[16];
        // The rows climb from rsp towards older frames, so the first unreadable one is taken as
        // the end of the stack, while the code rows above skip a gap and go on.
        if (!CrashReadMemory(b, (const void*)(uintptr_t)addr, sizeof(b)))
            break;
        ErrDumpPrintf(report, "%p  %08x %08x %08x %08x ", (void*)(uintptr_t)addr, ByteLoadU32(b),
                      ByteLoadU32(b + 4), ByteLoadU32(b + 8), ByteLoadU32(b + 12));
        ErrDumpAppendChars(report, b, sizeof(b));
        ErrDumpPrintf(report, "\r\n");
    }
    ErrDumpPrintf(report, "\r\n");
}

// Uses the frames stored in the walker if there are some. Otherwise it walks the calling thread,
// so the context must then be this thread's own.
void ErrDumpWriteTrace(ErrDump* report, StackWalker* walker, const CrashContext* context) {
    Heading(report, "Trace");
    CrashFrame own[TRACE_FRAMES];
    const CrashFrame* frames = own;
    unsigned count;
    if (walker && walker->frames) {
        frames = walker->frames;
        count = walker->frameCount;
    } else {
        count = CrashStackWalk(own, TRACE_FRAMES, context->rip);
    }
    for (unsigned i = 0; i < count; ++i) {
        // The return address of a frame is the pc of the next one; the last frame shows 0.
        uint64_t ret = i + 1 < count ? frames[i + 1].pc : 0;
        char symbol[256];
        // A return address may already belong to the next line; look the
        // call itself up.
        uint64_t lookup = (i == 0 && frames[i].pc == context->rip) ? frames[i].pc : frames[i].pc - 1;
        bool named = walker && walker->withoutLoaderLock ? CrashSymbolNameUnlocked(lookup, symbol, sizeof(symbol))
                                                           : CrashSymbolName(lookup, symbol, sizeof(symbol));
        if (!named)
            strcpy(symbol, "?");
        ErrDumpPrintf(report, "Pc:%016llx Fr:%016llx Rt:%016llx %s\r\n", (unsigned long long)frames[i].pc,
                      (unsigned long long)frames[i].frame, (unsigned long long)ret, symbol);
    }
    ErrDumpPrintf(report, "\r\n");
}

namespace {

// Writes the messages of "Error Logs", leaving out a repeat of one of the
// last four texts written.
struct LogsWriter {
    ErrDump* report;
    char16_t ring[LOG_RING][LOG_MAX_CHARS];
    // The slot to overwrite next, which holds the oldest text once the ring is full.
    unsigned ringNext;

    explicit LogsWriter(ErrDump* r) : report(r), ringNext(0) {
        // Empty slots take part in the comparison, so an empty message is left out while an unused
        // slot remains.
        for (auto& t : ring)
            t[0] = 0;
    }
    void Add(int severity, const char16_t* text) {
        // Only the text is compared, not the severity, and a repeat does not renew its slot. For A
        // B C D E A, E overwrites A, so the second A is written again.
        for (const auto& t : ring) {
            if (!StrCmp(t, text, LOG_MAX_CHARS))
                return;
        }
        // UTF-8 needs at most three bytes for one UTF-16 unit; a surrogate pair takes four for
        // two.
        char narrow[LOG_MAX_CHARS * 3];
        OsStrToNarrow(narrow, text, sizeof(narrow));
        ErrDumpPrintf(report, "(%u) %s\r\n", (unsigned)severity, narrow);
        StrCopy(ring[ringNext], text, LOG_MAX_CHARS);
        ringNext = (ringNext + 1) % LOG_RING;
    }
};

void AddHeld(int severity, const char16_t* text, void* param) {
    static_cast<LogsWriter*>(param)->Add(severity, text);
}

}  // namespace

// Pulls messages from the caller until next returns null. A null next still gives the heading, so
// the section is present but empty.
void ErrDumpWriteLogsFrom(ErrDump* report, ErrDumpLogNext next, void* cookie) {
    Heading(report, "Error Logs");
    LogsWriter writer(report);
    if (next) {
        int severity = 0;
        while (const char16_t* text = next(cookie, &severity))
            writer.Add(severity, text);
    }
    ErrDumpPrintf(report, "\r\n");
}

void ErrDumpWriteLogs(ErrDump* report) {
    // Every message the log still holds, oldest first, read in place: a
    // queue would take heap memory, which may be what failed.
    Heading(report, "Error Logs");
    LogsWriter writer(report);
    LogVisitHeld(AddHeld, &writer);
    ErrDumpPrintf(report, "\r\n");
}

// Appends, so earlier reports in the file remain. False means the path could not be converted, or
// the file not opened or not fully written; part of the text may then be in it.
bool ErrDumpAppendToLog(ErrDump* report) {
    char native[MAX_PATH * 4];
    if (!OsPathToNative(report->logPath, native, sizeof(native)))
        return false;
    int fd = open(native, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    const char* p = report->text;
    size_t left = report->length;
    bool ok = true;
    while (left) {
        ssize_t n = write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    close(fd);
    return ok;
}

// The result of the log and of the minidump is not checked, so that a failure of one does not keep
// the next step from running. The dialog gets the report's own buffer, but the log is written by
// then and does not change with it.
int CrashDumpWrite(ErrDump* report, StackWalker* walker, CrashPointers* pointers, const char* kind,
                   const char* file, int line) {
    ErrDumpAppendToLog(report);
    // The dump is written before the dialog runs, so that a failure inside
    // the dialog cannot lose it.
    char16_t path[MAX_PATH];
    char native[MAX_PATH * 4];
    if (FolderFile(u"Crash.dmp", path, MAX_PATH) && OsPathToNative(path, native, sizeof(native))) {
        CrashContext own;
        const CrashContext* context = pointers ? pointers->context : nullptr;
        // Without a context from the handler, the minidump describes the thread at this point.
        if (!context) {
            CrashCaptureContext(&own);
            context = &own;
        }
        CrashMinidumpWrite(native, CrashThreadId(), context, pointers ? pointers->record : nullptr);
    }
    OsHideTopmostWindow();
    StackWalker own;
    if (!walker) {
        StackWalkerCreate(&own);
        walker = &own;
    }
    CrashDialogShow(walker->moduleName, kind, file, line, ERRDUMP_TEXT_BYTES, report->text);
    return CRASH_EXECUTE_HANDLER;
}

int ExceptionReportWrite(CrashPointers* pointers) {
    CrashException* rec = pointers->record;
    CrashContext* ctx = pointers->context;
    if (rec->code == EXCEPTION_BREAKPOINT) {
        // Steps over one byte, the length of an int3 instruction, and resumes; a breakpoint makes
        // no report and takes no claim.
        ctx->rip += 1;
        return CRASH_CONTINUE_EXECUTION;
    }
    char line[128];
    snprintf(line, sizeof(line), "Exception: %08x\n", rec->code);
    WriteStderr(line);
    if (!EnterReport())
        return CRASH_EXECUTE_HANDLER;
    // The handler already runs on its own stack, so an overflowed thread
    // stack needs nothing more here.
    bool overflow = rec->code == EXCEPTION_STACK_OVERFLOW;
    ErrDump* report = ErrDumpCreate();
    if (!report) {
        // Nothing was written, so another failing thread may take the claim and try.
        LeaveReport();
        return CRASH_EXECUTE_HANDLER;
    }
    Heading(report, "Crash");
    ErrDumpPrintf(report, "%s: %08x %s\r\n", "Exception", rec->code, "");
    // params[0] selects the verb and params[1] is the address: 0 and 0x10 print "Memory at address
    // 00000010 could not be read".
    if (rec->code == EXCEPTION_ACCESS_VIOLATION)
        ErrDumpPrintf(report, "Memory at address %08llx could not be %s\r\n", (unsigned long long)rec->params[1],
                      rec->params[0] ? "written" : "read");
    StackWalker walker;
    StackWalkerCreate(&walker);
    ErrDumpWriteSystem(report);
    // After a stack overflow the memory around the registers is left out; code, trace and stack
    // are still written.
    ErrDumpWriteThread(report, &walker, CrashThreadId(), u"", ctx, !overflow);
    ErrDumpWriteLogs(report);
    CopySections(report);
    CrashDumpWrite(report, &walker, pointers, "Exception", __FILE__, __LINE__);
    ErrDumpRelease(report);
    MemDisableLeakReport();
    return CRASH_EXECUTE_HANDLER;
}

int ErrDumpUnhandledFilter(CrashPointers* pointers) {
    return ExceptionReportWrite(pointers);
}

int ErrDumpBreakpointFilter(CrashPointers* pointers) {
    CrashException* rec = pointers->record;
    if (rec->code != EXCEPTION_BREAKPOINT)
        return CRASH_EXECUTE_HANDLER;
    uint8_t bytes[2];
    const void* ip = (const void*)(uintptr_t)pointers->context->rip;
    // An int3 (CC) followed by a ret (C3) or by another int3 goes to the handler. Others, such as
    // CC 90, are stepped over by one byte and the program goes on.
    if (CrashReadMemory(bytes, ip, 2) && bytes[0] == 0xCC && (bytes[1] == 0xC3 || bytes[1] == 0xCC))
        return CRASH_EXECUTE_HANDLER;
    pointers->context->rip += 1;
    return CRASH_CONTINUE_EXECUTION;
}

// The program continues afterwards: there is no dialog, no minidump and no exit. Calls must not
// overlap, because the thread states are static and shared.
void DeadlockReportWrite(const ErrDumpThreadInfo* threads, unsigned count) {
    // Kept out of the stack: a thread that answers late still finds it.
    static CrashThreadState s_states[64];
    constexpr unsigned MAX_THREADS = std::size(s_states);
    // Threads past the first 64 are left out of the report.
    if (count > MAX_THREADS)
        count = MAX_THREADS;
    ErrDump* report = ErrDumpCreate();
    if (!report)
        return;
    Heading(report, "Crash");
    ErrDumpPrintf(report, "%s\r\n", "Check Deadlock");
    StackWalker walker;
    StackWalkerCreate(&walker);
    // A stopped thread may hold the loader's lock (inside a library load, say):
    // nothing from here on may wait for it, or the threads are never resumed.
    walker.withoutLoaderLock = true;
    ErrDumpWriteSystem(report);
    uint32_t self = CrashThreadId();
    for (unsigned i = 0; i < count; ++i) {
        CrashThreadState& t = s_states[i];
        t.threadId = threads[i].threadId;
        if (t.threadId == self) {
            // The reporting thread itself: its own state, walked before the
            // others stop.
            CrashCaptureContext(&t.context);
            t.frameCount = CrashStackWalk(t.frames, CRASH_THREAD_FRAMES, 0);
        }
    }
    // From here to CrashResumeThreads no path may return early, or the stopped threads would stay
    // stopped.
    CrashSuspendThreads(s_states, count, 1000);
    for (unsigned i = 0; i < count; ++i) {
        CrashThreadState& t = s_states[i];
        if (t.threadId == self || t.captured) {
            // Points the walker at this thread's stored frames; otherwise ErrDumpWriteTrace would
            // walk the reporting thread for each entry.
            walker.frames = t.frames;
            walker.frameCount = t.frameCount;
        } else {
            char name[256];
            OsStrToNarrow(name, threads[i].name ? threads[i].name : u"", sizeof(name));
            ErrDumpPrintf(report, "*--> %sThread %#x <--*\r\n(no answer)\r\n\r\n", name, t.threadId);
            continue;
        }
        char16_t none = 0;
        ErrDumpWriteThread(report, &walker, t.threadId, threads[i].name ? threads[i].name : &none, &t.context,
                           true);
    }
    // Resumed before the log is written, so that the threads do not stay stopped during file
    // access.
    CrashResumeThreads();
    ErrDumpAppendToLog(report);
    ErrDumpRelease(report);
}

// Both strings are formatted into s_sections at once and need not outlive the call. Null counts as
// empty.
void ErrDumpAddSection(const char* heading, const char* text) {
    StrArrayPrintfA(&s_sections, "*--> %s <--*\r\n", heading ? heading : "");
    StrArrayPrintfA(&s_sections, "%s\r\n", text ? text : "");
}

void ErrDumpAddSectionProc(const char* heading, ErrDumpSectionProc proc) {
    static CritSect s_procLock;
    // Serialises registrations only; the report reads the table without this lock.
    CritSectScope scope(&s_procLock);
    unsigned n = s_sectionProcCount.load();
    ASSERTMSG(n < MAX_SECTION_PROCS, "n < MAX_SECTION_PROCS");
    if (n >= MAX_SECTION_PROCS || !proc)
        return;
    s_sectionProcs[n] = {heading ? heading : "", proc};
    // Raised after the slot is filled, since a crash may read the table at this moment and trusts
    // the slots below the count.
    s_sectionProcCount = n + 1;
}

// Null or an index out of range leaves the current text alone. The flag is set after the copy, so
// that the default shows until then.
void ErrDumpSetText(unsigned index, const char* text) {
    if (index >= ERRDUMP_DIALOG_TEXTS || !text)
        return;
    StrCopyA(s_texts[index], text, DIALOG_TEXT_BYTES);
    s_textSet[index] = true;
}

// Returns a pointer to static storage, which the caller must not free; a later ErrDumpSetText for
// the same index overwrites a replaced text in place.
const char* ErrDumpGetText(unsigned index) {
    if (index >= ERRDUMP_DIALOG_TEXTS)
        return "";
    return s_textSet[index] ? s_texts[index] : s_defaultTexts[index];
}

void ErrDumpGetFolder(char16_t* dest, unsigned chars) {
    ResolveFolder();
    StrCopy(dest, s_folder, chars);
}
