// The post-processing fake's record of the timed effects (PostProcFadeIn,
// PostProcFadeOut, PostProcSetIntensity, PostProcSetEffectRange,
// PostProcSetEffectTint), in call order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PostProcTimedCall {
    std::string name;
    std::vector<double> args;  // floats exactly, colours as their value
    bool operator==(const PostProcTimedCall&) const = default;
};
std::vector<PostProcTimedCall>& PostProcTimedFakeCalls();
