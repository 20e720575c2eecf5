// The passes' own material files, held in memory.
#pragma once

#include <cstdint>

struct PostProcBuiltinFile {
    const uint8_t* data;
    uint32_t size;
    uint32_t textures;
};

// By PostProcPass; the two blur passes share one file.
constexpr uint32_t POSTPROC_BUILTIN_COUNT = 10;
extern const PostProcBuiltinFile POSTPROC_BUILTIN_FILES[POSTPROC_BUILTIN_COUNT];
