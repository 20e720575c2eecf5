// What the post-processing fake was asked.
#pragma once

#include <cstdint>

struct PostProcFakeRecord {
    uint32_t resets = 0;
    uint32_t updates = 0;
    float baseIntensity = 0;
    bool softBloom = false;
    float tintStrength = 0;
    uint32_t tintColor = 0;
    float saturation = 0;
};
PostProcFakeRecord& PostProcFakeGet();
