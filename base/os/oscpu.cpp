#include "base/os/oscpu.h"

#include <cpuid.h>

#include "base/rtl/cpu.h"

uint32_t OsCpuFeatures() {
    uint32_t features = 0;
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
    const bool osxsave = c & bit_OSXSAVE;
    const bool pclmul = c & bit_PCLMUL;
    if (pclmul && sse41)
        features |= CPU_FEATURE_CLMUL;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return features;
    if ((b & bit_SHA) && ssse3 && sse41)
        features |= CPU_FEATURE_SHA;
    // The system must save the vector state up to the 512-bit registers and
    // their masks (XCR0 bits 1, 2, 5, 6 and 7).
    if (osxsave && pclmul && sse41 && (b & bit_AVX512F) && (c & bit_VPCLMULQDQ)) {
        uint32_t lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 0xE6) == 0xE6)
            features |= CPU_FEATURE_CLMUL_512;
    }
#endif
    return features;
}
