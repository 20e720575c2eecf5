/*
 * Collects a description of the machine from cpuid, system calls and the kernel's text files, and
 * derives language and country numbers from the locale. FillSystemInfo zeroes the record and lets
 * one reader after another fill its part; a reader that fails mostly just leaves its zeros.
 * OsSystemInfoEncode then writes the record as a fixed sequence of bytes. The sound fields come
 * from static variables, so OsSetSoundInfo has to run before the record is filled. The locale
 * functions share SplitLocale and take their locale from OsUserLocale when asked about the user.
 */
#include "base/os/ossysteminfo.h"

#include <cpuid.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"

namespace {

// Kept between OsSetSoundInfo, which writes them, and FillSystemInfo, which copies them into each
// record.
char s_soundName[24];
char s_soundDesc[16];
uint32_t s_soundNumbers;

// Reads a small text file without the heap (the crash report calls this).
bool ReadSmallFile(const char* path, char* dest, size_t bytes) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    size_t used = 0;
    // Kernel files may arrive in pieces, so it reads until the end, an error or a full buffer. A
    // longer file is cut at bytes - 1, and an empty one counts as a failure.
    while (used + 1 < bytes) {
        ssize_t n = read(fd, dest + used, bytes - 1 - used);
        if (n <= 0)
            break;
        used += (size_t)n;
    }
    close(fd);
    dest[used] = 0;
    return used > 0;
}

// Base 16 also accepts a leading "0x", as sysfs writes it: "0x1234" gives 0x1234. An unreadable
// file gives 0, which ReadGraphics takes as no card.
uint64_t ReadHexFile(const char* path) {
    char text[64];
    if (!ReadSmallFile(path, text, sizeof(text)))
        return 0;
    return strtoull(text, nullptr, 16);
}

// The monotonic clock does not jump when the time of day is set, so differences of two readings
// hold.
uint64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

void ReadProcessor(OsSystemInfo* info) {
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return;
    // Leaf 0 returns the vendor text in the order EBX, EDX, ECX. It fills all 12 bytes with no
    // terminator, hence the comparison by length below.
    memcpy(info->cpuVendor + 0, &b, 4);
    memcpy(info->cpuVendor + 4, &d, 4);
    memcpy(info->cpuVendor + 8, &c, 4);
    unsigned maxLeaf = a;
    unsigned ecx1 = 0, edx1 = 0;
    if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        // The low 12 bits hold stepping, model and family, four bits each; 0x906EA is kept as
        // 0x6EA.
        info->cpuSignature = (uint16_t)(a & 0xFFF);
        ecx1 = c;
        edx1 = d;
    }
    unsigned extEdx = 0;
    // Leaf 0x80000000 tells the highest extended leaf, so 0x80000001 is read just where it exists.
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000001 && __get_cpuid(0x80000001, &a, &b, &c, &d))
        extEdx = d;
    uint16_t f = 0;
    // This bit has the meaning tested for on AMD processors, so the vendor is checked too.
    if ((extEdx & (1u << 30)) && !memcmp(info->cpuVendor, "AuthenticAMD", 12))
        f |= OS_CPU_3DNOW_EXT;
    if (edx1 & (1u << 15))
        f |= OS_CPU_CMOV;
    if (ecx1 & (1u << 7))
        f |= OS_CPU_SPEED_STEP;
    // The bit tells that the package may hold several logical processors, not that more than one
    // is in use.
    if (edx1 & (1u << 28))
        f |= OS_CPU_HYPER_THREADING;
    if (edx1 & (1u << 23))
        f |= OS_CPU_MMX;
    if (edx1 & (1u << 18))
        f |= OS_CPU_SERIAL;
    if (edx1 & (1u << 25))
        f |= OS_CPU_SSE;
    if (edx1 & (1u << 26))
        f |= OS_CPU_SSE2;
    if (ecx1 & 1u)
        f |= OS_CPU_SSE3;
    if (edx1 & (1u << 4))
        f |= OS_CPU_TSC;
    info->cpuFeatures = f;
}

// Depends on cpuFeatures, so ReadProcessor has to run first. It spins for about 100 ms without
// sleeping.
void MeasureClock(OsSystemInfo* info) {
    if (!(info->cpuFeatures & OS_CPU_TSC))
        return;
    uint64_t start = MonotonicMs();
    uint64_t t0;
    // Starts on a fresh millisecond; starting inside one would make the measured span up to 1 ms
    // too short.
    while ((t0 = MonotonicMs()) == start) {
    }
    uint64_t c0 = __builtin_ia32_rdtsc();
    uint64_t t1;
    while ((t1 = MonotonicMs()) - t0 < 100) {
    }
    uint64_t c1 = __builtin_ia32_rdtsc();
    uint64_t ms = t1 - t0;
    // Cycles per millisecond divided by 1000 are MHz. The added 100 * ms is a tenth of a MHz:
    // 299995000 cycles in 100 ms are 2999.95 and give 3000, where plain division would give 2999.
    uint64_t mhz = (c1 - c0 + 100 * ms) / (1000 * ms);
    info->cpuMhz = (uint16_t)(mhz > 0xFFFF ? 0xFFFF : mhz);
}

void ReadOsVersion(OsSystemInfo* info) {
    utsname u;
    if (uname(&u) != 0)
        return;
    char* end;
    unsigned long major = strtoul(u.release, &end, 10);
    // "6.1.0-13-amd64" gives 6 and 1; without a dot after the first number the minor one is 0.
    unsigned long minor = *end == '.' ? strtoul(end + 1, nullptr, 10) : 0;
    info->osMajor = (uint8_t)major;
    info->osMinor = (uint8_t)minor;
}

// Optical drives: the kernel's CD-ROM table names every drive and what it
// can read. No table, or no drive in it, means nothing could be examined.
void ReadOpticalDrives(OsSystemInfo* info) {
    char text[4096];
    if (!ReadSmallFile("/proc/sys/dev/cdrom/info", text, sizeof(text))) {
        info->flags |= OS_INFO_FLAG_NO_OPTICAL_DRIVE;
        return;
    }
    const char* names = strstr(text, "drive name:");
    bool any = false;
    if (names) {
        // Skips the 11 characters of the label. The names follow on the same line, so a line break
        // straight after the blanks means an empty table.
        const char* p = names + 11;
        while (*p == ' ' || *p == '\t')
            ++p;
        any = *p && *p != '\n';
    }
    if (!any) {
        info->flags |= OS_INFO_FLAG_NO_OPTICAL_DRIVE;
        return;
    }
    const char* dvd = strstr(text, "Can read DVD:");
    if (dvd) {
        // The row has one column per drive, and a single 1 in it is enough for the flag.
        for (const char* p = dvd + 13; *p && *p != '\n'; ++p) {
            if (*p == '1') {
                info->flags |= OS_INFO_FLAG_DVD;
                break;
            }
        }
    }
}

void ReadGraphics(OsSystemInfo* info) {
    // The first card with a readable vendor number is the one reported. Numbers can have gaps, so
    // a missing card does not end the search.
    for (int card = 0; card < 8; ++card) {
        char path[96];
        snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/vendor", card);
        uint64_t vendor = ReadHexFile(path);
        if (!vendor)
            continue;
        info->videoVendorId = (uint32_t)vendor;
        snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/device", card);
        info->videoDeviceId = (uint32_t)ReadHexFile(path);
        snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/mem_info_vram_total", card);
        char text[64];
        // Not every driver offers this file; without it the video memory stays 0.
        if (ReadSmallFile(path, text, sizeof(text))) {
            uint64_t bytes = strtoull(text, nullptr, 10);
            // Adding half a MiB before the shift rounds to the nearest one.
            info->videoMemoryMb = (uint16_t)((bytes + (1u << 19)) >> 20);
        }
        return;
    }
}

// Language part ("zh") and territory ("TW") of a locale name.
void SplitLocale(const char* locale, char* language, char* country) {
    // Both results are set first, so a null locale or a name without a territory leaves them
    // empty. Each buffer needs 8 bytes: up to 7 characters and the terminator.
    language[0] = country[0] = 0;
    if (!locale)
        return;
    unsigned i = 0;
    while (locale[i] && locale[i] != '_' && locale[i] != '.' && locale[i] != '@' && i < 7) {
        // Setting bit 0x20 makes an ASCII letter small and clearing it below makes one large, so
        // "ZH_tw.UTF-8" gives "zh" and "TW". "C" and "POSIX" come out as "c" and "posix", the
        // forms compared with later.
        language[i] = (char)(locale[i] | 0x20);
        ++i;
    }
    language[i] = 0;
    if (locale[i] != '_')
        return;
    const char* t = locale + i + 1;
    unsigned j = 0;
    while (t[j] && t[j] != '.' && t[j] != '@' && j < 7) {
        country[j] = (char)(t[j] & ~0x20);
        ++j;
    }
    country[j] = 0;
}

}  // namespace

const char* OsUserLocale(const char* category) {
    // The order in which the C library looks: LC_ALL overrides the category, and LANG is the
    // fallback. A variable set to an empty text counts as unset.
    const char* names[] = {"LC_ALL", category, "LANG"};
    for (const char* n : names) {
        const char* v = getenv(n);
        if (v && *v)
            return v;
    }
    return "C";
}

namespace {

void FillSystemInfo(OsSystemInfo* info, bool timeClock) {
    // The readers set just what they find out and add flags with |=, so the record must start from
    // zero.
    memset(info, 0, sizeof(*info));
    info->version = OS_SYSTEM_INFO_VERSION;
    info->size = OS_SYSTEM_INFO_BYTES;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->processors = (uint8_t)(cpus > 0 ? cpus : 1);
    ReadProcessor(info);
    if (timeClock)
        MeasureClock(info);
    ReadOsVersion(info);
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        // totalram counts units of mem_unit bytes, so the product is formed in 64 bits. It is
        // rounded to the nearest MiB and held at 65535, the most the field can take.
        uint64_t bytes = (uint64_t)si.totalram * si.mem_unit;
        info->memoryMb = (uint16_t)(((bytes + (1u << 19)) >> 20) > 0xFFFF ? 0xFFFF : (bytes + (1u << 19)) >> 20);
    }
    // The connection state is not probed here.
    info->flags |= OS_INFO_FLAG_NO_INTERNET_STATE;
    ReadOpticalDrives(info);
    ReadGraphics(info);
    memcpy(info->soundName, s_soundName, sizeof(info->soundName));
    memcpy(info->soundDesc, s_soundDesc, sizeof(info->soundDesc));
    info->soundNumbers = s_soundNumbers;
}

}  // namespace

void OsGetSystemInfo(OsSystemInfo* info) {
    ASSERT(info);
    if (!info)
        return;
    FillSystemInfo(info, true);
}

// Leaves out the 100 ms measurement; cpuMhz then stays 0.
void OsGetSystemInfoUntimed(OsSystemInfo* info) {
    ASSERT(info);
    if (!info)
        return;
    FillSystemInfo(info, false);
}

// The order and widths here are the format, whatever the layout of the structure. The zero bytes
// after version and processors bring the 16-bit fields that follow to even offsets.
void OsSystemInfoEncode(const OsSystemInfo* info, uint8_t* dest) {
    ByteWriter out(dest, OS_SYSTEM_INFO_BYTES);
    out.U8(info->version);
    out.U8(0);
    out.U16(info->size);
    out.U8(info->processors);
    out.U8(0);
    out.U16(info->cpuFeatures);
    out.U16(info->cpuMhz);
    out.U16(info->cpuSignature);
    out.Bytes(info->cpuVendor, 12);
    out.U8(info->osMajor);
    out.U8(info->osMinor);
    out.U16(info->memoryMb);
    out.U32(info->flags);
    out.U32(info->videoDeviceId);
    out.U32(info->videoDriverBuild);
    out.U32(info->videoVendorId);
    out.U16(info->videoMemoryMb);
    out.U16(info->directXLevel);
    out.Bytes(info->soundName, 24);
    out.Bytes(info->soundDesc, 16);
    out.U32(info->soundNumbers);
    // The fields add up to 92 bytes; a field added or widened has to change OS_SYSTEM_INFO_BYTES
    // with it.
    ASSERT(out.Ok() && out.Offset() == OS_SYSTEM_INFO_BYTES);
}

void OsSetSoundInfo(const char* name, const char* description, unsigned a, unsigned b, unsigned c) {
    // Cleared in full, so a shorter name leaves nothing of an earlier one. The copies stop one
    // byte short, which keeps the last byte zero.
    memset(s_soundName, 0, sizeof(s_soundName));
    memset(s_soundDesc, 0, sizeof(s_soundDesc));
    if (name)
        strncpy(s_soundName, name, sizeof(s_soundName) - 1);
    if (description)
        strncpy(s_soundDesc, description, sizeof(s_soundDesc) - 1);
    // c lies in bits 0 to 3, a from bit 4 and b from bit 16: a = 5, b = 2, c = 3 give 0x20053.
    // Nothing is masked, so c must stay below 16 and a below 4096 to keep them apart.
    s_soundNumbers = c | ((a | (b << 12)) << 4);
}

unsigned OsLocaleLanguage(const char* locale) {
    char lang[8], country[8];
    SplitLocale(locale, lang, country);
    if (!strcmp(lang, "ca") || !strcmp(lang, "es") || !strcmp(lang, "eu") || !strcmp(lang, "gl"))
        return 5;
    // Chinese is told apart by territory, so "zh" alone or with another territory gives 0, like a
    // language that is not listed.
    if (!strcmp(lang, "zh")) {
        if (!strcmp(country, "CN") || !strcmp(country, "SG"))
            return 7;
        if (!strcmp(country, "TW") || !strcmp(country, "HK") || !strcmp(country, "MO"))
            return 6;
        return 0;
    }
    static const struct {
        const char* lang;
        unsigned id;
    } s_langs[] = {{"de", 3}, {"fr", 2}, {"it", 4}, {"ja", 8}, {"ko", 1}, {"pl", 9}, {"ru", 10}};
    for (const auto& l : s_langs) {
        if (!strcmp(lang, l.lang))
            return l.id;
    }
    return 0;
}

// The code page a locale of that language would have as its narrow code page.
unsigned OsLocaleCodePageLanguage(const char* locale) {
    char lang[8], country[8];
    SplitLocale(locale, lang, country);
    if (!lang[0] || !strcmp(lang, "c") || !strcmp(lang, "posix"))
        return 0;
    // These numbers are a different set from those of OsLocaleLanguage: Korean is 2 here and 1
    // there.
    if (!strcmp(lang, "ko"))
        return 2;
    // 4 for the territories CN and SG; everything else, a missing territory included, gives 3.
    if (!strcmp(lang, "zh"))
        return OsLocaleLanguage(locale) == 7 ? 4 : 3;
    if (!strcmp(lang, "ja"))
        return 5;
    static const char* const s_central[] = {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "bs"};
    for (const char* l : s_central) {
        if (!strcmp(lang, l))
            return 6;
    }
    static const char* const s_cyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "mn", "tt"};
    for (const char* l : s_cyrillic) {
        if (!strcmp(lang, l))
            return 7;
    }
    static const char* const s_western[] = {"en", "fr", "de", "it", "es", "pt", "nl", "da", "sv", "no", "nb",
                                           "nn", "fi", "is", "ca", "eu", "gl", "af", "ga", "id", "ms", "sw"};
    for (const char* l : s_western) {
        if (!strcmp(lang, l))
            return 1;
    }
    return 0;
}

int OsLocaleCountryGroup(const char* locale) {
    char lang[8], country[8];
    SplitLocale(locale, lang, country);
    // 0 is a real group here, so "none" has to be -1; callers cannot test the result for zero.
    if (!strcmp(country, "US") || !strcmp(country, "CA"))
        return 0;
    if (!strcmp(country, "KR"))
        return 1;
    return -1;
}

int OsLocaleUserCountry(const char* locale) {
    char lang[8], country[8];
    SplitLocale(locale, lang, country);
    if (!strcmp(country, "US"))
        return 1;
    if (!strcmp(country, "CA"))
        return 2;
    if (!strcmp(country, "KR"))
        return 82;
    return -1;
}

int OsGetUserCountry() {
    // LC_MESSAGES is the category asked for here and in the three functions below, so they agree
    // on one locale.
    return OsLocaleUserCountry(OsUserLocale("LC_MESSAGES"));
}

unsigned OsGetUserLanguage() {
    return OsLocaleLanguage(OsUserLocale("LC_MESSAGES"));
}

unsigned OsGetCodePageLanguage() {
    return OsLocaleCodePageLanguage(OsUserLocale("LC_MESSAGES"));
}

int OsGetCountryGroup() {
    return OsLocaleCountryGroup(OsUserLocale("LC_MESSAGES"));
}

void OsGetMemoryStatus(OsMemoryStatus* status) {
    ASSERT(status);
    if (!status)
        return;
    memset(status, 0, sizeof(*status));
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        uint64_t unit = si.mem_unit;
        status->totalPhysMb = (uint32_t)(((uint64_t)si.totalram * unit) >> 20);
        // A first estimate, replaced below by the kernel's MemAvailable, which also counts cache
        // that can be given up.
        status->availPhysMb = (uint32_t)(((uint64_t)(si.freeram + si.bufferram) * unit) >> 20);
        status->totalPageFileMb = (uint32_t)(((uint64_t)si.totalswap * unit) >> 20);
        status->availPageFileMb = (uint32_t)(((uint64_t)si.freeswap * unit) >> 20);
    }
    char text[4096];
    if (ReadSmallFile("/proc/meminfo", text, sizeof(text))) {
        // The file counts in kB, so a shift by 10 gives MiB; strtoull skips the blanks after the
        // label.
        if (const char* avail = strstr(text, "MemAvailable:"))
            status->availPhysMb = (uint32_t)(strtoull(avail + 13, nullptr, 10) >> 10);
    }
    // The address space a process may use, and what it does not use yet.
    uint64_t total = 1ull << 47;
    rlimit rl;
    // A limit set on the process lowers the total; an unlimited or larger one leaves the 2^47
    // bytes.
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < total)
        total = rl.rlim_cur;
    uint64_t used = 0;
    if (ReadSmallFile("/proc/self/status", text, sizeof(text))) {
        if (const char* vm = strstr(text, "VmSize:"))
            used = strtoull(vm + 7, nullptr, 10) << 10;
    }
    status->totalVirtualMb = (uint32_t)(total >> 20);
    // Use above the total gives 0 instead of wrapping around.
    status->availVirtualMb = (uint32_t)((used < total ? total - used : 0) >> 20);
    // The share in use in percent: 16000 MiB with 4000 available give 75. A total of 0, when
    // sysinfo failed, must not be divided by.
    if (status->totalPhysMb)
        status->memoryLoad = (uint32_t)(100ull * (status->totalPhysMb - status->availPhysMb) / status->totalPhysMb);
}

void OsGetVersionDetails(unsigned* build, char* text, unsigned bytes) {
    ASSERT(build && text && bytes);
    *build = 0;
    text[0] = 0;
    utsname u;
    if (uname(&u) != 0)
        return;
    // "6.1.0-13-amd64": the third number.
    const char* p = u.release;
    // Stops just behind the second dot: "5.15.167-x" gives 167. With fewer dots it ends at the
    // terminator and the build stays 0.
    for (unsigned dots = 0; *p && dots < 2; ++p)
        dots += *p == '.';
    *build = (unsigned)strtoul(p, nullptr, 10);
    snprintf(text, bytes, "%s %s %s", u.sysname, u.release, u.version);
}
