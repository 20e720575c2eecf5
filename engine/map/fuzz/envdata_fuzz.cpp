// The Environment chunk's import, then fades between random tags and the
// weights at points of the input's choosing (NaN included). The first byte
// splits the input: that many bytes of file-name text, the payload, then
// the fades and points.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/envapi.h"
#include "engine/map/envnames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const size_t nameBytes = data[0];
    const size_t payloadBytes = (size_t)data[1] | (size_t)data[2] << 8;
    size_t at = 3;
    // Names: 16-bit units, each list well terminated as the loader makes it.
    std::vector<char16_t> names;
    for (size_t i = 0; i + 1 < nameBytes && at + 1 < size; i += 2, at += 2)
        names.push_back((char16_t)(data[at] | data[at + 1] << 8));
    names.push_back(0);
    names.push_back(0);
    const size_t take = payloadBytes < size - at ? payloadBytes : size - at;
    std::vector<uint8_t> payload(data + at, data + at + take);
    at += take;
    Environment* env = EnvDataImport((uint32_t)payload.size(), payload.data(), names.data());
    if (!env)
        return 0;
    while (at + 8 <= size) {
        uint32_t a, b;
        memcpy(&a, data + at, 4);
        memcpy(&b, data + at + 4, 4);
        at += 8;
        EnvFade(env, a & 0x1FFFF, b & 0x1FFFF, 0.0f);
        Coord2f p{(float)(int32_t)a, (float)(int32_t)b};
        if ((a & 7) == 7)
            p.x = __builtin_nanf("");
        for (Env* local : env->envArray) {
            float w = 0;
            EnvWeightAt(local, p, &w);
        }
    }
    // No device here to hand the haze back to.
    delete env;
    return 0;
}
