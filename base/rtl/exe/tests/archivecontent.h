// Test content that names itself, for the crash tests.
#pragma once

#include <cstdint>
#include <vector>

// Content that names itself: file id, stream and generation, then bytes that
// follow from those, so a reader can tell a whole version from a torn one.
inline std::vector<uint8_t> Content(uint32_t fileId, uint32_t stream, uint32_t generation, uint32_t bytes) {
    std::vector<uint8_t> data(12 + bytes);
    uint32_t words[3] = {fileId, stream, generation};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            data[w * 4 + b] = (uint8_t)(words[w] >> (8 * b));
    uint32_t x = fileId * 2654435761u ^ stream * 40503u ^ generation;
    for (uint32_t i = 12; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = (uint8_t)(x >> 24);
    }
    return data;
}

// The generation of a whole version of (fileId, stream); -1 for anything else.
inline int64_t GenerationOf(const std::vector<uint8_t>& data, uint32_t fileId, uint32_t stream) {
    if (data.size() < 12)
        return -1;
    uint32_t words[3] = {};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            words[w] |= (uint32_t)data[w * 4 + b] << (8 * b);
    if (words[0] != fileId || words[1] != stream)
        return -1;
    return Content(fileId, stream, words[2], (uint32_t)data.size() - 12) == data ? words[2] : -1;
}

