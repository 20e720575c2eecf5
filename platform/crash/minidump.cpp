// "Crash.dmp": the minidump layout that crash tools read. Every record is
// written field by field, little-endian, through a fixed buffer, so the
// writer needs no heap.
#include <fcntl.h>
#include <link.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/crash/crash.h"

namespace {

constexpr uint32_t MD_SIGNATURE = 0x504D444D;  // "MDMP"
constexpr uint32_t MD_VERSION = 0xA793;
constexpr uint32_t MD_THREAD_LIST_STREAM = 3;
constexpr uint32_t MD_MODULE_LIST_STREAM = 4;
constexpr uint32_t MD_EXCEPTION_STREAM = 6;

// The sizes below must equal what CrashMinidumpWrite emits field by field, because every offset is
// computed from them before a byte is written. The header is six 32-bit fields and a 64-bit one,
// 24 + 8 = 32. A module is 24 bytes up to its name offset, 52 of version data, two 8-byte
// locations and 16 zero bytes, 108 in sum.
constexpr uint32_t MD_HEADER_BYTES = 32;
constexpr uint32_t MD_DIRECTORY_BYTES = 12;
constexpr uint32_t MD_THREAD_BYTES = 48;
constexpr uint32_t MD_MODULE_BYTES = 108;
// Thread id and padding take 8 bytes, the record up to its parameters 32, fifteen parameters 120
// and the context location 8. The sum holds only while CRASH_EXCEPTION_PARAMS is 15.
constexpr uint32_t MD_EXCEPTION_STREAM_BYTES = 168;
constexpr uint32_t MD_CONTEXT_BYTES = 1232;  // x86-64 thread context
constexpr uint32_t MD_CONTEXT_FLAGS = 0x00100007;  // x86-64: control, integer, segments

constexpr uint32_t MAX_STACK_BYTES = 64 * 1024;
constexpr uint32_t PAGE_BYTES = 4096;
constexpr unsigned MAX_MODULES = 256;
constexpr unsigned MODULE_NAME_CHARS = 256;

// One loaded image, filled by AddModule. The name is kept as UTF-16 without a terminator, so
// nameChars alone gives its length.
struct Module {
    uint64_t base;
    uint32_t size;
    uint16_t name[MODULE_NAME_CHARS];
    uint32_t nameChars;
};

// Static storage keeps the table, 256 entries of 528 bytes, off the stack. It is shared by the
// whole process, so one dump must finish before another starts.
Module s_modules[MAX_MODULES];
unsigned s_moduleCount;
char s_exePath[1024];
// Scratch page for StackBytes and for the stack copy; its contents are good only until the next
// read.
uint8_t s_page[PAGE_BYTES];

// Buffers output for one descriptor it does not own. A failure is remembered, not returned by each
// call, so callers emit everything and ask once at the end.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}
    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v) {
        uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
        Put(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        Put(b, 4);
    }
    void U64(uint64_t v) {
        U32((uint32_t)v);
        U32((uint32_t)(v >> 32));
    }
    void Zero(uint32_t n) {
        while (n--)
            U8(0);
    }
    void Location(uint32_t size, uint32_t rva) {
        U32(size);
        U32(rva);
    }
    // Splits data at the buffer's end: with 8190 bytes used, a 4-byte value goes in as 2 bytes, a
    // flush, then 2 more.
    void Put(const void* data, size_t n) {
        auto* p = static_cast<const uint8_t*>(data);
        while (n) {
            size_t room = sizeof(m_buffer) - m_used;
            size_t take = n < room ? n : room;
            memcpy(m_buffer + m_used, p, take);
            m_used += take;
            m_written += take;
            p += take;
            n -= take;
            if (m_used == sizeof(m_buffer))
                Flush();
        }
    }
    bool Flush() {
        size_t off = 0;
        while (off < m_used) {
            // A short write is carried on from where it stopped; zero or an error marks the dump
            // as failed.
            ssize_t n = write(m_fd, m_buffer + off, m_used - off);
            if (n <= 0) {
                m_failed = true;
                break;
            }
            off += (size_t)n;
        }
        // Emptied after a failure too; a buffer left full would give Put no room and its loop
        // would never end.
        m_used = 0;
        return !m_failed;
    }
    uint64_t Written() const { return m_written; }
    bool Failed() const { return m_failed; }

private:
    int m_fd;
    uint8_t m_buffer[8192];
    size_t m_used = 0;
    uint64_t m_written = 0;
    bool m_failed = false;
};

}  // namespace

// Overlong forms, surrogates, values past U+10FFFF and cut sequences are
// each one U+FFFD (covering the longest start of a valid sequence), so no
// two spellings give one name.
uint32_t CrashUtf8ToUtf16(const char* s, uint16_t* out, uint32_t max) {
    uint32_t n = 0;
    auto* p = reinterpret_cast<const unsigned char*>(s);
    // Room is kept for a surrogate pair plus one unit, so at most max - 1 units come out and a
    // long name is cut between characters. No terminator is written, and a max below 3 yields
    // nothing.
    while (*p && n + 2 < max) {
        const uint32_t lead = *p++;
        uint32_t cp = 0xFFFD;
        int extra = 0;
        uint32_t lo = 0x80, hi = 0xBF;  // the range of the first continuation
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            // After E0, 80 to 9F would be an overlong form; after ED, A0 to BF would be a
            // surrogate.
            lo = lead == 0xE0 ? 0xA0 : 0x80;
            hi = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            // After F0, 80 to 8F would be overlong; after F4, 90 and up would pass U+10FFFF.
            lo = lead == 0xF0 ? 0x90 : 0x80;
            hi = lead == 0xF4 ? 0x8F : 0xBF;
        }
        if (extra) {
            // Keeps the payload bits of the lead: mask 0x1F, 0x0F or 0x07 for one, two or three
            // continuations.
            uint32_t value = lead & (0x7F >> (extra + 1));
            int got = 0;
            for (; got < extra; ++got) {
                const uint32_t c = p[got];
                // The terminating zero fails this range as well, so a cut sequence never reads
                // past the end of the string.
                if (c < (got ? 0x80u : lo) || c > (got ? 0xBFu : hi))
                    break;
                value = (value << 6) | (c & 0x3F);
            }
            // Only the accepted bytes are skipped. In E2 82 61 the 61 is left to be the next lead,
            // giving U+FFFD and then "a".
            p += got;
            if (got == extra)
                cp = value;
        }
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600, whose top bits 0x3D give D83D and low ten bits 0x200 give
            // DE00.
            cp -= 0x10000;
            out[n++] = (uint16_t)(0xD800 | (cp >> 10));
            out[n++] = (uint16_t)(0xDC00 | (cp & 0x3FF));
        } else {
            out[n++] = (uint16_t)cp;
        }
    }
    return n;
}

namespace {

// Callback of dl_iterate_phdr: records the span of an image's loadable segments. A nonzero return
// ends the walk, which happens once the table is full.
int AddModule(struct dl_phdr_info* info, size_t, void*) {
    if (s_moduleCount >= MAX_MODULES)
        return 1;
    uint64_t lo = ~0ull, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uint64_t start = info->dlpi_addr + ph.p_vaddr;
        uint64_t end = start + ph.p_memsz;
        if (start < lo)
            lo = start;
        if (end > hi)
            hi = end;
    }
    // True when no loadable segment was seen, as lo and hi still have their starting values.
    if (hi <= lo)
        return 0;
    const char* name = info->dlpi_name;
    if (!name || !*name) {
        if (s_moduleCount)
            return 0;  // the vdso and other nameless images
        name = s_exePath;
    }
    Module& m = s_modules[s_moduleCount++];
    // The base is rounded down to a page first, and the size is then counted from that rounded
    // base.
    m.base = lo & ~(uint64_t)(PAGE_BYTES - 1);
    m.size = (uint32_t)(hi - m.base);
    m.nameChars = CrashUtf8ToUtf16(name, m.name, MODULE_NAME_CHARS);
    return 0;
}

// Emits exactly MD_CONTEXT_BYTES in the fixed order of the x86-64 context. The part up to rip is
// 48 + 8 + 12 + 4 + 48 + 17 * 8 = 256 bytes, the 0x100 taken off the final run of zeros.
void WriteContext(Writer& w, const CrashContext& c) {
    w.Zero(6 * 8);  // parameter home slots
    w.U32(MD_CONTEXT_FLAGS);
    w.U32(0);  // MXCSR
    w.U16(c.cs);
    w.U16(c.ds);
    w.U16(c.es);
    w.U16(c.fs);
    w.U16(c.gs);
    w.U16(c.ss);
    w.U32((uint32_t)c.eflags);
    w.Zero(6 * 8);  // debug registers
    const uint64_t regs[] = {c.rax, c.rcx, c.rdx, c.rbx, c.rsp, c.rbp, c.rsi, c.rdi, c.r8,
                             c.r9,  c.r10, c.r11, c.r12, c.r13, c.r14, c.r15, c.rip};
    for (uint64_t r : regs)
        w.U64(r);
    // Floating-point save area, vector registers and branch records: not captured.
    w.Zero(MD_CONTEXT_BYTES - 0x100);
}

// Readable bytes from the stack pointer upwards, whole pages at a time.
uint32_t StackBytes(uint64_t sp) {
    uint64_t addr = sp;
    uint32_t total = 0;
    while (total < MAX_STACK_BYTES) {
        // The first piece runs from sp to its page's end: an sp ending in 0x230 gives 0xDD0 bytes.
        // Later pieces are full pages, so no read crosses a page boundary or outgrows s_page.
        uint64_t pageEnd = (addr | (PAGE_BYTES - 1)) + 1;
        uint32_t n = (uint32_t)(pageEnd - addr);
        if (n > MAX_STACK_BYTES - total)
            n = MAX_STACK_BYTES - total;
        if (!CrashReadMemory(s_page, (const void*)(uintptr_t)addr, n))
            break;
        total += n;
        addr += n;
    }
    return total;
}

}  // namespace

bool CrashMinidumpWrite(const char* nativePath, uint32_t threadId, const CrashContext* context,
                        const CrashException* exception) {
    if (!s_exePath[0]) {
        ssize_t n = readlink("/proc/self/exe", s_exePath, sizeof(s_exePath) - 1);
        // readlink adds no terminator and answers -1 on failure, which leaves the path empty and
        // lets the next dump try again.
        s_exePath[n > 0 ? n : 0] = 0;
    }
    s_moduleCount = 0;
    dl_iterate_phdr(AddModule, nullptr);

    int fd = open(nativePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;

    // Layout: header, directory, thread list, context, stack, module list,
    // module names, exception stream.
    uint32_t streams = exception ? 3 : 2;
    // Measured before layout, since the offsets after the stack depend on its length.
    uint32_t stackBytes = context ? StackBytes(context->rsp) : 0;
    uint32_t rvaDirectory = MD_HEADER_BYTES;
    // With three streams the threads start at 32 + 36 = 68, the context at 120 and the stack at
    // 1352.
    uint32_t rvaThreads = rvaDirectory + streams * MD_DIRECTORY_BYTES;
    uint32_t threadListBytes = 4 + MD_THREAD_BYTES;
    uint32_t rvaContext = rvaThreads + threadListBytes;
    uint32_t rvaStack = rvaContext + MD_CONTEXT_BYTES;
    uint32_t rvaModules = rvaStack + stackBytes;
    uint32_t moduleListBytes = 4 + s_moduleCount * MD_MODULE_BYTES;
    uint32_t rvaNames = rvaModules + moduleListBytes;
    uint32_t namesBytes = 0;
    for (unsigned i = 0; i < s_moduleCount; ++i)
        namesBytes += 4 + s_modules[i].nameChars * 2 + 2;
    uint32_t rvaException = rvaNames + namesBytes;

    Writer w(fd);
    w.U32(MD_SIGNATURE);
    w.U32(MD_VERSION);
    w.U32(streams);
    w.U32(rvaDirectory);
    w.U32(0);  // checksum
    w.U32((uint32_t)time(nullptr));
    w.U64(0);  // flags

    w.U32(MD_THREAD_LIST_STREAM);
    w.Location(threadListBytes, rvaThreads);
    w.U32(MD_MODULE_LIST_STREAM);
    w.Location(moduleListBytes, rvaModules);
    if (exception) {
        w.U32(MD_EXCEPTION_STREAM);
        w.Location(MD_EXCEPTION_STREAM_BYTES, rvaException);
    }

    w.U32(1);
    w.U32(threadId);
    w.U32(0);  // suspend count
    w.U32(0);  // priority class
    w.U32(0);  // priority
    w.U64(0);  // thread environment block
    w.U64(context ? context->rsp : 0);
    w.Location(stackBytes, rvaStack);
    w.Location(MD_CONTEXT_BYTES, rvaContext);

    // Without a context a zeroed one is still written, so the offsets do not change.
    CrashContext empty{};
    WriteContext(w, context ? *context : empty);

    uint64_t addr = context ? context->rsp : 0;
    uint32_t left = stackBytes;
    while (left) {
        uint64_t pageEnd = (addr | (PAGE_BYTES - 1)) + 1;
        uint32_t n = (uint32_t)(pageEnd - addr);
        if (n > left)
            n = left;
        // The length is already promised in the directory, so a page that has become unreadable
        // since StackBytes is filled with zeros, not dropped.
        if (!CrashReadMemory(s_page, (const void*)(uintptr_t)addr, n))
            memset(s_page, 0, n);
        w.Put(s_page, n);
        addr += n;
        left -= n;
    }

    w.U32(s_moduleCount);
    // Advances by the same sum as namesBytes: a length, the units and a terminator, so "plain.so"
    // takes 4 + 16 + 2 = 22 bytes.
    uint32_t nameRva = rvaNames;
    for (unsigned i = 0; i < s_moduleCount; ++i) {
        const Module& m = s_modules[i];
        w.U64(m.base);
        w.U32(m.size);
        w.U32(0);  // checksum
        w.U32(0);  // time stamp
        w.U32(nameRva);
        w.Zero(13 * 4);  // version information
        w.Location(0, 0);  // debug record
        w.Location(0, 0);  // misc record
        w.U64(0);
        w.U64(0);
        nameRva += 4 + m.nameChars * 2 + 2;
    }
    for (unsigned i = 0; i < s_moduleCount; ++i) {
        const Module& m = s_modules[i];
        // The length is in bytes and leaves out the terminator that follows the name.
        w.U32(m.nameChars * 2);
        for (uint32_t c = 0; c < m.nameChars; ++c)
            w.U16(m.name[c]);
        w.U16(0);
    }

    if (exception) {
        w.U32(threadId);
        w.U32(0);
        w.U32(exception->code);
        w.U32(exception->flags);
        w.U64(0);  // chained record
        w.U64(exception->address);
        // The count is clamped, and unused slots are written as zeros because the array has a
        // fixed length in the file.
        uint32_t params = exception->numParams > CRASH_EXCEPTION_PARAMS ? CRASH_EXCEPTION_PARAMS : exception->numParams;
        w.U32(params);
        w.U32(0);
        for (uint32_t i = 0; i < CRASH_EXCEPTION_PARAMS; ++i)
            w.U64(i < params ? exception->params[i] : 0);
        w.Location(MD_CONTEXT_BYTES, rvaContext);
    }

    // Flush runs first and also reports earlier failures. The byte count then checks that the
    // fields written add up to the layout computed above.
    bool ok = w.Flush() && w.Written() == (uint64_t)rvaException + (exception ? MD_EXCEPTION_STREAM_BYTES : 0);
    close(fd);
    return ok;
}
