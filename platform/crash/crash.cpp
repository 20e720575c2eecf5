/*
 * Turns fatal signals into a register set and an exception record, passes them to one filter and
 * lets its verdict decide whether the thread goes on or the process ends. CrashInstallFilter comes
 * first: it maps the symbol table, runs the lookups once and then hooks the signals, so that the
 * handler finds this work done. The same register copy and stack walk serve CrashSuspendThreads,
 * which parks other threads in a second handler until CrashResumeThreads frees them. The two
 * handlers share state with normal code only through file-level variables, and each thread needs
 * its own alternate stack.
 */
#include "platform/crash/crash.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>

namespace {

// Large enough for the report writers, which format on the stack and walk
// the unwinder's tables; an overflowed thread stack leaves nothing usable.
constexpr size_t ALT_STACK_BYTES = 256 * 1024;

constexpr int s_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Stored before the signals are hooked, so the first signal already finds it; with a null filter
// the handler goes straight to ending the process.
CrashFilter s_filter;
std::atomic<bool> s_filterInstalled{false};
thread_local void* t_altStack;  // the stack CrashAttachThread made for this thread

// The program's own symbol table, mapped at start-up: the dynamic table
// names only exported functions, and the trace should name them all.
struct SymbolTable {
    // Set last, once the table is complete, and then kept mapped, because symbols and names point
    // into it.
    const uint8_t* image = nullptr;
    size_t bytes = 0;
    const ElfW(Sym)* symbols = nullptr;
    size_t count = 0;
    const char* names = nullptr;
    size_t namesBytes = 0;
    bool relative = false;  // position-independent: values are offsets from the load base
};
SymbolTable s_symtab;
char s_programPath[256] = "Tq";  // the loader names the program itself ""

// Reads the file on disk because the loader does not map the full symbol table into memory. A
// stripped program leaves s_symtab empty, and the name lookups then fall back to other sources.
void MapSymbolTable() {
    if (s_symtab.image)
        return;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    void* image = MAP_FAILED;
    if (fstat(fd, &st) == 0 && (size_t)st.st_size > sizeof(ElfW(Ehdr)))
        image = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (image == MAP_FAILED)
        return;
    size_t bytes = (size_t)st.st_size;
    auto* base = static_cast<const uint8_t*>(image);
    auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
    // The tests run in this order for a reason: e_shoff is known to be below bytes before it is
    // subtracted, and dividing the rest avoids a product that could overflow.
    bool ok = !memcmp(eh->e_ident, ELFMAG, SELFMAG) && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
              eh->e_shentsize == sizeof(ElfW(Shdr)) && eh->e_shoff < bytes &&
              eh->e_shnum <= (bytes - eh->e_shoff) / sizeof(ElfW(Shdr));
    if (ok) {
        auto* sh = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
        for (unsigned i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum)
                continue;
            const ElfW(Shdr)& strs = sh[sh[i].sh_link];
            // Offsets are compared before they are subtracted, so the difference cannot wrap. In a
            // file of 1000 bytes, a section at 900 with size 200 fails because 200 is more than
            // the 100 left.
            if (sh[i].sh_offset > bytes || sh[i].sh_size > bytes - sh[i].sh_offset || strs.sh_offset > bytes ||
                strs.sh_size > bytes - strs.sh_offset)
                break;
            s_symtab.symbols = reinterpret_cast<const ElfW(Sym)*>(base + sh[i].sh_offset);
            s_symtab.count = sh[i].sh_size / sizeof(ElfW(Sym));
            s_symtab.names = reinterpret_cast<const char*>(base + strs.sh_offset);
            s_symtab.namesBytes = strs.sh_size;
            s_symtab.relative = eh->e_type == ET_DYN;
            break;
        }
    }
    if (!s_symtab.symbols) {
        munmap(image, bytes);
        return;
    }
    s_symtab.image = base;
    s_symtab.bytes = bytes;
}

// Scans the table in order and takes the first function that covers the offset; start is written
// only on a match. A function at 0x1000 of size 0x20 covers 0x1000 to 0x101f, while one of size 0
// covers just its own address. Names come out as stored, without demangling.
const char* LookupSymtab(uint64_t offset, uint64_t* start) {
    const char* best = nullptr;
    for (size_t i = 0; i < s_symtab.count; ++i) {
        const ElfW(Sym)& sym = s_symtab.symbols[i];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || !sym.st_value || sym.st_name >= s_symtab.namesBytes)
            continue;
        if (offset >= sym.st_value && offset < sym.st_value + (sym.st_size ? sym.st_size : 1)) {
            best = s_symtab.names + sym.st_name;
            *start = sym.st_value;
            break;
        }
    }
    return best;
}
// Zero means not asked yet; CrashThreadId fills it on first use.
thread_local uint32_t s_threadId;

void FromUcontext(const ucontext_t* uc, CrashContext* c) {
    const greg_t* g = uc->uc_mcontext.gregs;
    c->rax = (uint64_t)g[REG_RAX];
    c->rbx = (uint64_t)g[REG_RBX];
    c->rcx = (uint64_t)g[REG_RCX];
    c->rdx = (uint64_t)g[REG_RDX];
    c->rsi = (uint64_t)g[REG_RSI];
    c->rdi = (uint64_t)g[REG_RDI];
    c->rbp = (uint64_t)g[REG_RBP];
    c->rsp = (uint64_t)g[REG_RSP];
    c->r8 = (uint64_t)g[REG_R8];
    c->r9 = (uint64_t)g[REG_R9];
    c->r10 = (uint64_t)g[REG_R10];
    c->r11 = (uint64_t)g[REG_R11];
    c->r12 = (uint64_t)g[REG_R12];
    c->r13 = (uint64_t)g[REG_R13];
    c->r14 = (uint64_t)g[REG_R14];
    c->r15 = (uint64_t)g[REG_R15];
    c->rip = (uint64_t)g[REG_RIP];
    c->eflags = (uint64_t)g[REG_EFL];
    // REG_CSGSFS packs cs, gs, fs and ss in 16-bit lanes.
    uint64_t seg = (uint64_t)g[REG_CSGSFS];
    c->cs = (uint16_t)seg;
    c->gs = (uint16_t)(seg >> 16);
    c->fs = (uint16_t)(seg >> 32);
    c->ss = (uint16_t)(seg >> 48);
    // The saved context has no ds or es, so both are read from the running processor.
    uint16_t ds, es;
    __asm__ volatile("mov %%ds, %0" : "=r"(ds));
    __asm__ volatile("mov %%es, %0" : "=r"(es));
    c->ds = ds;
    c->es = es;
    // The packed word may carry no ss, as in a context that was zeroed and then filled by
    // getcontext; the live value stands in.
    if (!c->ss) {
        uint16_t ss;
        __asm__ volatile("mov %%ss, %0" : "=r"(ss));
        c->ss = ss;
    }
}

// Needs ctx filled beforehand, and may change it: for a breakpoint it moves rip back, which the
// filter and a resumed thread both see.
void Describe(int sig, const siginfo_t* info, const ucontext_t* uc, CrashException* rec, CrashContext* ctx) {
    memset(rec, 0, sizeof(*rec));
    rec->signal = sig;
    rec->address = ctx->rip;
    switch (sig) {
        case SIGSEGV:
        case SIGBUS: {
            uint64_t addr = (uint64_t)(uintptr_t)info->si_addr;
            uint64_t sp = ctx->rsp;
            // A fault just below the stack pointer is the guard page of an
            // exhausted stack.
            bool overflow = sig == SIGSEGV && (addr < sp ? sp - addr <= 65536 : addr - sp < 4096);
            if (overflow) {
                rec->code = EXCEPTION_STACK_OVERFLOW;
                rec->numParams = 2;
                // An overflow is recorded as a write, whatever the page-fault error code says.
                rec->params[0] = 1;
                rec->params[1] = addr;
            } else {
                rec->code = sig == SIGBUS ? EXCEPTION_IN_PAGE_ERROR : EXCEPTION_ACCESS_VIOLATION;
                rec->numParams = 2;
                // Page-fault error code bit 1: the access was a write.
                rec->params[0] = ((uint64_t)uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
                rec->params[1] = addr;
            }
            break;
        }
        case SIGILL:
            rec->code = EXCEPTION_ILLEGAL_INSTRUCTION;
            break;
        case SIGFPE:
            // SIGFPE covers integer and floating-point faults alike. The two integer causes share
            // the division code, and every other si_code becomes the floating-point one.
            rec->code = (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) ? EXCEPTION_INT_DIVIDE_BY_ZERO
                                                                                     : EXCEPTION_FLT_INVALID_OPERATION;
            break;
        case SIGTRAP: {
            // Only a breakpoint instruction is a breakpoint: the instruction
            // pointer then stands just past its byte 0xCC; point it at the
            // breakpoint as the filters expect. A trap raised by the program
            // itself (or single-stepping) is a fatal stop like an abort.
            uint8_t byte = 0;
            // The byte is fetched with CrashReadMemory because the address before rip may not be
            // readable, and a plain load could fault inside the handler. A breakpoint at 0x401000
            // arrives with rip 0x401001, and both rip and the record's address end as 0x401000.
            if (info->si_code == SI_KERNEL && CrashReadMemory(&byte, (const void*)(uintptr_t)(ctx->rip - 1), 1) &&
                byte == 0xCC) {
                rec->code = EXCEPTION_BREAKPOINT;
                ctx->rip -= 1;
                rec->address = ctx->rip;
            } else {
                rec->code = EXCEPTION_FATAL_APP_EXIT;
            }
            break;
        }
        default:
            rec->code = EXCEPTION_FATAL_APP_EXIT;
            break;
    }
}

void Handler(int sig, siginfo_t* info, void* raw) {
    int savedErrno = errno;
    // A trap sent by another process is no fault of this one.
    if (sig == SIGTRAP && info->si_code <= 0 && info->si_pid != getpid())
        return;
    auto* uc = static_cast<ucontext_t*>(raw);
    CrashContext ctx;
    FromUcontext(uc, &ctx);
    CrashException rec;
    Describe(sig, info, uc, &rec, &ctx);
    CrashPointers pointers{&rec, &ctx};
    CrashFilter filter = s_filter;
    int verdict = filter ? filter(&pointers) : CRASH_EXECUTE_HANDLER;
    if (verdict == CRASH_CONTINUE_EXECUTION) {
        // Only rip is written back, so a filter's changes to other registers are lost. After a
        // breakpoint rip stands on the 0xCC byte, so a filter that continues must move rip on or
        // restore the byte, or the thread traps again.
        uc->uc_mcontext.gregs[REG_RIP] = (greg_t)ctx.rip;
        errno = savedErrno;
        return;
    }
    // The report is written; let the system end the process for the signal.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A signal that was sent, an abort or a trap would not recur by returning, so it is raised
    // again. It is blocked while its own handler runs, so it stays pending and takes the default
    // action on return.
    if (info->si_code <= 0 || sig == SIGABRT || sig == SIGTRAP)
        raise(sig);
    // A fault re-executes the instruction and now ends the process.
}

struct WalkState {
    CrashFrame* frames;
    unsigned max;
    unsigned count;
};

// Called by the unwinder for one frame at a time, innermost first; any answer but _URC_NO_REASON
// ends the walk. The room check comes before the store, so a maximum of zero writes nothing.
_Unwind_Reason_Code WalkOne(struct _Unwind_Context* context, void* arg) {
    auto* state = static_cast<WalkState*>(arg);
    if (state->count >= state->max)
        return _URC_END_OF_STACK;
    // The flag is required by the call but not kept: for a calling frame, pc is the return
    // address, which lies just after the call.
    int beforeInsn = 0;
    uint64_t pc = (uint64_t)_Unwind_GetIPInfo(context, &beforeInsn);
    if (!pc)
        return _URC_END_OF_STACK;
    state->frames[state->count].pc = pc;
    state->frames[state->count].frame = (uint64_t)_Unwind_GetCFA(context);
    ++state->count;
    return _URC_NO_REASON;
}

// The unwinder reads its tables lazily; walking once at start-up keeps that
// work (and any allocation in it) out of the signal handler.
void WarmUp() {
    // Comes before the name lookups so that they run through the mapped table as well.
    MapSymbolTable();
    // readlink adds no terminator, so one byte is held back for it; on failure the preset name
    // stays.
    ssize_t n = readlink("/proc/self/exe", s_programPath, sizeof(s_programPath) - 1);
    if (n > 0)
        s_programPath[n] = 0;
    CrashFrame frames[4];
    CrashStackWalk(frames, 4, 0);
    char name[64];
    CrashSymbolName((uint64_t)(uintptr_t)&WarmUp, name, sizeof(name));
    CrashSymbolNameUnlocked((uint64_t)(uintptr_t)&WarmUp, name, sizeof(name));
    CrashModuleBase();
}

// Threads stopped for a deadlock report wait in this handler until resumed.
// The handler reads these, so they are lock-free atomics.
std::atomic<CrashThreadState*> s_suspendTable{nullptr};
std::atomic<unsigned> s_suspendCount{0};
std::atomic<unsigned> s_suspendBusy{0};  // handlers that may still touch the table
// Parked threads poll this flag; it must be false before the first suspend signal goes out.
std::atomic<bool> s_resume{false};
static_assert(std::atomic<CrashThreadState*>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// SIGRTMIN is a run-time value in the C library, so the number cannot be a constant.
int SuspendSignal() {
    return SIGRTMIN + 4;
}

void SuspendHandler(int, siginfo_t*, void* raw) {
    int savedErrno = errno;
    uint32_t self = (uint32_t)syscall(SYS_gettid);
    // Counted before the table is read, because CrashResumeThreads first withdraws the table and
    // then waits for this count to reach zero.
    s_suspendBusy.fetch_add(1);
    CrashThreadState* table = s_suspendTable.load(std::memory_order_acquire);
    unsigned count = table ? s_suspendCount.load(std::memory_order_acquire) : 0;
    for (unsigned i = 0; i < count; ++i) {
        CrashThreadState& t = table[i];
        // An entry already captured is passed over, so a repeated signal cannot overwrite its
        // state.
        if (t.threadId != self || __atomic_load_n(&t.captured, __ATOMIC_ACQUIRE))
            continue;
        FromUcontext(static_cast<ucontext_t*>(raw), &t.context);
        // Starting at the interrupted rip drops the handler's own frames from the walk.
        t.frameCount = CrashStackWalk(t.frames, CRASH_THREAD_FRAMES, t.context.rip);
        // The release store comes after the context and frames are written, so whoever sees
        // captured as true with an acquire load also sees them complete.
        __atomic_store_n(&t.captured, true, __ATOMIC_RELEASE);
        // The thread stays here, asleep for a millisecond at a time, until it is told to go on.
        while (!s_resume.load()) {
            timespec ts{0, 1000000};
            nanosleep(&ts, nullptr);
        }
        break;
    }
    s_suspendBusy.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

// The table must stay valid until CrashResumeThreads returns, since parked handlers still use it.
// The caller's own entry is skipped and stays uncaptured. Each thread should be listed once: the
// signal is blocked while its handler waits, so a second entry would go unanswered and use up the
// whole wait.
void CrashSuspendThreads(CrashThreadState* threads, unsigned count, unsigned waitMs) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = SuspendHandler;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SuspendSignal(), &sa, nullptr);
    // A true left by the previous resume would let threads run on right after their capture.
    s_resume = false;
    for (unsigned i = 0; i < count; ++i)
        threads[i].captured = false;
    // The count is stored before the table, because the handler reads the table first and trusts
    // the count once the table is not null.
    s_suspendCount.store(count, std::memory_order_release);
    s_suspendTable.store(threads, std::memory_order_release);
    uint32_t self = CrashThreadId();
    pid_t pid = getpid();
    for (unsigned i = 0; i < count; ++i) {
        // tgkill reaches exactly one thread. Its result is not looked at: a thread that has ended
        // simply never reports, and the wait below runs out.
        if (threads[i].threadId != self)
            syscall(SYS_tgkill, pid, (pid_t)threads[i].threadId, SuspendSignal());
    }
    // Polls about once a millisecond, so waitMs 500 gives up after roughly half a second; with 0
    // it returns right after sending.
    for (unsigned waited = 0; waited < waitMs; ++waited) {
        bool all = true;
        for (unsigned i = 0; i < count; ++i) {
            if (threads[i].threadId != self && !__atomic_load_n(&threads[i].captured, __ATOMIC_ACQUIRE))
                all = false;
        }
        if (all)
            break;
        usleep(1000);
    }
}

void CrashResumeThreads() {
    // Set first so that parked threads start to leave, which lets the busy count below fall.
    s_resume = true;
    // A late answer must not find the table after the caller released it:
    // once it is withdrawn, wait (briefly) for handlers that may hold it.
    s_suspendTable.store(nullptr, std::memory_order_release);
    s_suspendCount.store(0, std::memory_order_release);
    // Gives up after 1000 sleeps of a millisecond, about one second, even if a handler is still
    // counted.
    for (unsigned waited = 0; s_suspendBusy.load() && waited < 1000; ++waited)
        usleep(1000);
}

// A thread that already has a large enough alternate stack keeps it, and t_altStack stays as it
// was, so CrashDetachThread releases only a stack made here. A smaller one is replaced.
bool CrashAttachThread() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= ALT_STACK_BYTES)
        return true;
    void* block = CrashReserve(ALT_STACK_BYTES);
    if (!block)
        return false;
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = block;
    ss.ss_size = ALT_STACK_BYTES;
    if (sigaltstack(&ss, nullptr) != 0) {
        CrashRelease(block, ALT_STACK_BYTES);
        return false;
    }
    t_altStack = block;
    return true;
}

// The stack is disabled before its pages are unmapped, so that no signal can be delivered onto
// released memory.
void CrashDetachThread() {
    void* block = t_altStack;
    if (!block)
        return;
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_flags = SS_DISABLE;
    // Refused while a handler runs on it; then the pages stay with the thread.
    if (sigaltstack(&ss, nullptr) != 0)
        return;
    t_altStack = nullptr;
    CrashRelease(block, ALT_STACK_BYTES);
}

bool CrashFilterInstalled() {
    return s_filterInstalled.load();
}

// Signal handlers hold for the whole process, but the alternate stack made here serves only the
// calling thread. A false result means some step failed; the signals that could be hooked stay
// hooked.
bool CrashInstallFilter(CrashFilter filter) {
    s_filter = filter;
    s_filterInstalled = true;
    WarmUp();
    bool ok = CrashAttachThread();
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask only the signal being handled is blocked, so a different fault inside the
    // filter enters the handler again.
    sigemptyset(&sa.sa_mask);
    for (int sig : s_signals) {
        if (sigaction(sig, &sa, nullptr) != 0)
            ok = false;
    }
    return ok;
}

void* CrashReserve(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test the pointer.
    return block == MAP_FAILED ? nullptr : block;
}

// bytes must be the size given to CrashReserve, since the size is not stored with the block.
void CrashRelease(void* block, size_t bytes) {
    if (block)
        munmap(block, bytes);
}

// getcontext records the point where it returns, so rip lies inside this function, which is kept
// out of line.
__attribute__((noinline)) void CrashCaptureContext(CrashContext* context) {
    ucontext_t uc;
    memset(&uc, 0, sizeof(uc));
    getcontext(&uc);
    FromUcontext(&uc, context);
}

uint32_t CrashThreadId() {
    if (!s_threadId)
        s_threadId = (uint32_t)syscall(SYS_gettid);
    return s_threadId;
}

// Overrides the cached id for the calling thread alone; setting 0 makes the next CrashThreadId ask
// the kernel again.
void CrashSetThreadId(uint32_t id) {
    s_threadId = id;
}

bool CrashReadMemory(void* dest, const void* source, size_t bytes) {
    if (!bytes)
        return true;
    struct iovec local{dest, bytes};
    struct iovec remote{const_cast<void*>(source), bytes};
    // The kernel does the copying, so a bad address comes back as an error or a short count
    // instead of raising a signal.
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n == (ssize_t)bytes;
}

// Frames are collected first and cut afterwards, so maxFrames also counts the ones dropped. With
// pcs A, B, C, D and startPc C, the answer is 2 and the array starts with C, D. If no pc matches
// exactly, the whole walk is kept.
unsigned CrashStackWalk(CrashFrame* frames, unsigned maxFrames, uint64_t startPc) {
    WalkState state{frames, maxFrames, 0};
    _Unwind_Backtrace(WalkOne, &state);
    if (!startPc)
        return state.count;
    for (unsigned i = 0; i < state.count; ++i) {
        if (frames[i].pc == startPc) {
            // The two ranges may overlap, which memmove allows and memcpy does not.
            memmove(frames, frames + i, (state.count - i) * sizeof(CrashFrame));
            return state.count - i;
        }
    }
    return state.count;
}

bool CrashSymbolNameUnlocked(uint64_t pc, char* dest, unsigned bytes) {
    if (!bytes)
        return false;
    *dest = 0;
    // The loader's lock-free lookup, the one the unwinder uses.
    dl_find_object found;
    dl_find_object self;
    if (!pc || _dl_find_object((void*)(uintptr_t)pc, &found) != 0 || !found.dlfo_link_map)
        return false;
    const link_map* map = found.dlfo_link_map;
    uint64_t base = (uint64_t)map->l_addr;
    // The mapped table describes the program's own file, so it is used only when pc lies in the
    // same module as this function.
    if (s_symtab.symbols && _dl_find_object((void*)&CrashSymbolNameUnlocked, &self) == 0 &&
        self.dlfo_link_map == map) {
        uint64_t start = 0;
        // In a position-independent program loaded at 0x555500000000, pc 0x555500001010 gives
        // offset 0x1010; a function at 0x1000 then prints as its name and "+0x10".
        uint64_t offset = pc - (s_symtab.relative ? base : 0);
        if (const char* name = LookupSymtab(offset, &start)) {
            snprintf(dest, bytes, "%s+%#lx", name, (unsigned long)(offset - start));
            return true;
        }
    }
    // The loader leaves the main program's name empty, so the path saved by WarmUp takes its
    // place.
    const char* path = map->l_name && map->l_name[0] ? map->l_name : s_programPath;
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    snprintf(dest, bytes, "%s+%#lx", name, (unsigned long)(pc - base));
    return true;
}

// Tries three sources from best to poorest: the program's own table, the exported symbol found by
// dladdr, then the module's file name with an offset from its base.
bool CrashSymbolName(uint64_t pc, char* dest, unsigned bytes) {
    if (!bytes)
        return false;
    *dest = 0;
    Dl_info info;
    if (!pc || !dladdr((void*)(uintptr_t)pc, &info))
        return false;
    Dl_info self;
    // Equal load bases mean that pc is in the program's own module, the only one the mapped table
    // covers.
    if (s_symtab.symbols && dladdr((void*)&CrashSymbolName, &self) && self.dli_fbase == info.dli_fbase) {
        uint64_t base = s_symtab.relative ? (uint64_t)(uintptr_t)info.dli_fbase : 0;
        uint64_t start = 0;
        if (const char* name = LookupSymtab(pc - base, &start)) {
            snprintf(dest, bytes, "%s+%#lx", name, (unsigned long)(pc - base - start));
            return true;
        }
    }
    // dladdr can succeed with no symbol name, when it knows the module but no exported symbol fits
    // the address.
    if (info.dli_sname && info.dli_saddr) {
        snprintf(dest, bytes, "%s+%#lx", info.dli_sname, (unsigned long)(pc - (uint64_t)(uintptr_t)info.dli_saddr));
        return true;
    }
    if (info.dli_fname) {
        const char* name = strrchr(info.dli_fname, '/');
        name = name ? name + 1 : info.dli_fname;
        snprintf(dest, bytes, "%s+%#lx", name, (unsigned long)(pc - (uint64_t)(uintptr_t)info.dli_fbase));
        return true;
    }
    return false;
}

uint64_t CrashModuleBase() {
    // Looked up once, at start-up: the lookup takes the loader's lock, which
    // a stopped or deadlocked thread may hold when a report asks.
    static std::atomic<uint64_t> s_base{0};
    uint64_t base = s_base.load();
    if (base)
        return base;
    Dl_info info;
    // A failure is not cached, so the next call looks again.
    if (!dladdr((void*)&CrashModuleBase, &info))
        return 0;
    s_base = (uint64_t)(uintptr_t)info.dli_fbase;
    return s_base.load();
}
