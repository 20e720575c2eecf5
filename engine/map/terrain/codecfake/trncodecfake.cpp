// Stand-ins for the codecs while their own code is not in this tree: heights
// travel as raw little-endian f32 in chunk order, every shadow code is one
// byte that decodes to nothing, and every sample has full intensity. Each is
// built only while the real one is missing.
#include <cstring>

#include "engine/map/terrain/trn.h"

#ifdef TRN_FAKE_HEIGHT
uint32_t TrnHeightDecode(Coord2u dims, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output) {
    uint64_t bytes = 4ull * dims.x * dims.y;
    if ((uint64_t)(end - *cursor) < bytes)
        return 0;
    output->Append(*cursor, (uint32_t)bytes);
    *cursor += bytes;
    return 1;
}
#endif

#ifdef TRN_FAKE_SHADOW
uint32_t TrnShadowEncode(const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t* out, uint32_t outCapacity) {
    if (outCapacity)
        out[0] = 0;
    return 1;
}

uint32_t TrnShadowDecode(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t) {
    return 0;
}
#endif

#ifdef TRN_FAKE_INTENSITY
void TrnComputeIntensity(Coord2u dims, const Coord3f&, const uint8_t*, TArray<uint8_t>* output) {
    uint32_t start = output->Count();
    output->SetCount(start + dims.x * dims.y);
    std::memset(output->Ptr() + start, 255, (size_t)dims.x * dims.y);
}
#endif
