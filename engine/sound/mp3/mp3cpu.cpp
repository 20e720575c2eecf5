// The processor probe behind the choice of kernels.
#include "engine/sound/mp3/mp3int.h"

uint32_t Mp3CpuFeatures() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("mmx"))
        return 0;
    uint32_t flags = MP3_CPU_MMX;
    if (__builtin_cpu_supports("sse"))
        flags |= MP3_CPU_SSE;
    // No processor of this build's kind has 3DNow!.
    return flags;
#else
    return 0;
#endif
}
