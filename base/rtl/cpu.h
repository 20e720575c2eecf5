// Instruction-set extensions that a few hot functions use where the
// processor has them. The program is built for baseline x86-64; such a
// function is compiled for its extension alone and chosen at run time, and
// its portable form stays for processors without it.
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
    CPU_FEATURE_CLMUL = 1,  // carry-less multiply (with SSE4.1)
    CPU_FEATURE_SHA = 2,    // the SHA-1 and SHA-256 instructions (with SSSE3 and SSE4.1)
    // carry-less multiply on 512-bit registers (with AVX-512F, and the system
    // saving those registers)
    CPU_FEATURE_CLMUL_512 = 4,
};

// True when the processor has every feature of the mask.
bool CpuHasFeatures(uint32_t features);

// For tests: while set, CpuHasFeatures answers false, so the portable forms
// run on any machine.
void CpuSetPortableOnly(bool portableOnly);
