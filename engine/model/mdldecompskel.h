// The packed skeleton chunk (3001) expanded into the full chunk 4001.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/services/riff.h"

struct MdlSkelResult {
    uint32_t classFlags = 0;
    uint32_t cylinderCount = 0;
    std::vector<uint8_t> cylinders;  // 16 bytes each
    uint32_t combinedCount = 0;
    std::vector<uint8_t> combinedNames;  // zero-terminated 16-bit names
};

// Appends the full chunk to full (nothing for a chunk of fewer than 5
// bytes). modelName is the model's path (an archive path or a disk path),
// packed its container for the animation files it names (may be null).
// False when the chunk is malformed; full may then hold a partial chunk.
bool MdlDecompSkeleton(const void* data, size_t size, const char16_t* modelName, HRiff packed,
                       std::vector<uint8_t>* full, MdlSkelResult* result);
