#include "base/rtl/cpu.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

uint32_t Detect() {
    uint32_t features = 0;
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
    if ((c & bit_PCLMUL) && sse41)
        features |= CPU_FEATURE_CLMUL;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) && ssse3 && sse41)
        features |= CPU_FEATURE_SHA;
#endif
    return features;
}

std::atomic<bool> s_portableOnly{false};

}  // namespace

bool CpuHasFeatures(uint32_t features) {
    static const uint32_t s_features = Detect();
    return !s_portableOnly.load(std::memory_order_relaxed) && (s_features & features) == features;
}

void CpuSetPortableOnly(bool portableOnly) {
    s_portableOnly.store(portableOnly, std::memory_order_relaxed);
}
