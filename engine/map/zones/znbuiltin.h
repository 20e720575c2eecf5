// Written by tools/mkzonebuiltins.py; run it again rather than editing.
// The ground cover's shader programs and embedded material files; what
// they compute is told in the script.
#pragma once

#include <cstdint>

// The sway, vs_1_1.
extern const uint8_t ZN_SWAY_VS[412];
// The atlas lit by the ground's lit colour, ps_1_1.
extern const uint8_t ZN_PLAIN_PS[60];
// The atlas lit as the tile lights the ground, ps_1_1.
extern const uint8_t ZN_TILE_PS[76];
// Material file, plain.
extern const uint8_t ZN_FILE_PLAIN[1224];
// Material file, plain, doubled.
extern const uint8_t ZN_FILE_PLAIN_DOUBLED[1240];
// Material file, tile-blended.
extern const uint8_t ZN_FILE_TILE[1272];
// Material file, tile-blended, doubled.
extern const uint8_t ZN_FILE_TILE_DOUBLED[1288];
constexpr uint32_t ZN_VS_CONSTANTS_COUNT = 11;
extern const char* const ZN_VS_CONSTANTS[ZN_VS_CONSTANTS_COUNT];
constexpr uint32_t ZN_PS_CONSTANTS_COUNT = 2;
extern const char* const ZN_PS_CONSTANTS[ZN_PS_CONSTANTS_COUNT];
