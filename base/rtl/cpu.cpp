/*
 * Answers whether the processor has a set of features, asking the system once and letting a shared
 * switch override it.
 */
#include "base/rtl/cpu.h"

#include <atomic>

#include "base/os/oscpu.h"

namespace {

std::atomic<bool> s_portableOnly{false};

}  // namespace

bool CpuHasFeatures(uint32_t features) {
    static const uint32_t s_features = OsCpuFeatures();
    return !s_portableOnly.load(std::memory_order_relaxed) && (s_features & features) == features;
}

void CpuSetPortableOnly(bool portableOnly) {
    s_portableOnly.store(portableOnly, std::memory_order_relaxed);
}
