// One entry of the cloud or sky layer list: a local environment's index
// (-1 for the global one) and its share.
#pragma once

#include <cstdint>

struct EnvWeight {
    int32_t index;
    float weight;
};
