// Written by tools/mkenvbuiltins.py; run it again rather than editing.
// The sky's and the water's shader programs and embedded material files;
// what they compute is told in the script.
#pragma once

#include <cstdint>

// Vs_1_1, layer dome of one layer.
extern const uint8_t ENV_SKY_DOME_VS1[172];
// Vs_1_1, layer dome of two layers.
extern const uint8_t ENV_SKY_DOME_VS2[200];
// Vs_1_1, cloud dome of one layer.
extern const uint8_t ENV_SKY_CLOUD_VS1[112];
// Vs_1_1, cloud dome of two layers.
extern const uint8_t ENV_SKY_CLOUD_VS2[128];
// Ps_1_1, layer dome of one layer.
extern const uint8_t ENV_SKY_DOME_PS1[64];
// Ps_1_1, layer dome of two layers.
extern const uint8_t ENV_SKY_DOME_PS2[136];
// Ps_1_1, cloud dome of one layer.
extern const uint8_t ENV_SKY_CLOUD_PS1[44];
// Ps_1_1, cloud dome of two layers.
extern const uint8_t ENV_SKY_CLOUD_PS2[76];
// Material file, layer dome of one layer.
extern const uint8_t ENV_SKY_FILE_DOME1[947];
// Material file, layer dome of two layers.
extern const uint8_t ENV_SKY_FILE_DOME2[1199];
// Material file, cloud dome of one layer.
extern const uint8_t ENV_SKY_FILE_CLOUD1[787];
// Material file, cloud dome of two layers.
extern const uint8_t ENV_SKY_FILE_CLOUD2[911];
// Vs_1_1, shaded water's first pass.
extern const uint8_t ENV_WATER_VS_A[480];
// Vs_1_1, the highlight pass.
extern const uint8_t ENV_WATER_VS_B[448];
// Ps_2_0, shaded water's first pass.
extern const uint8_t ENV_WATER_PS_A[320];
// Ps_2_0, the highlight pass.
extern const uint8_t ENV_WATER_PS_B[260];
// Material file, shaded water without pixel programs.
extern const uint8_t ENV_WATER_FILE[2497];
constexpr uint32_t ENV_SKY_VS_CONSTANTS_COUNT = 7;
extern const char* const ENV_SKY_VS_CONSTANTS[ENV_SKY_VS_CONSTANTS_COUNT];
constexpr uint32_t ENV_SKY_PS_CONSTANTS_COUNT = 3;
extern const char* const ENV_SKY_PS_CONSTANTS[ENV_SKY_PS_CONSTANTS_COUNT];
constexpr uint32_t ENV_WATER_CONSTANTS_COUNT = 28;
extern const char* const ENV_WATER_CONSTANTS[ENV_WATER_CONSTANTS_COUNT];
