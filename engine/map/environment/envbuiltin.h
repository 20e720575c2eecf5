// Written by tools/mkenvbuiltins.py; run it again rather than editing.
// The sky's and the water's shader programs and embedded material files;
// what they compute is told in the script.
#pragma once

#include <cstdint>

// Layer dome of one layer, vs_1_1.
extern const uint8_t ENV_SKY_DOME_VS1[212];
// Layer dome of two layers, vs_1_1.
extern const uint8_t ENV_SKY_DOME_VS2[240];
// Cloud dome of one layer, vs_1_1.
extern const uint8_t ENV_SKY_CLOUD_VS1[112];
// Cloud dome of two layers, vs_1_1.
extern const uint8_t ENV_SKY_CLOUD_VS2[128];
// Layer dome of one layer, ps_1_1.
extern const uint8_t ENV_SKY_DOME_PS1[64];
// Layer dome of two layers, ps_1_1.
extern const uint8_t ENV_SKY_DOME_PS2[136];
// Cloud dome of one layer, ps_1_1.
extern const uint8_t ENV_SKY_CLOUD_PS1[44];
// Cloud dome of two layers, ps_1_1.
extern const uint8_t ENV_SKY_CLOUD_PS2[76];
// Material file, layer dome of one layer.
extern const uint8_t ENV_SKY_FILE_DOME1[987];
// Material file, layer dome of two layers.
extern const uint8_t ENV_SKY_FILE_DOME2[1239];
// Material file, cloud dome of one layer.
extern const uint8_t ENV_SKY_FILE_CLOUD1[787];
// Material file, cloud dome of two layers.
extern const uint8_t ENV_SKY_FILE_CLOUD2[911];
// Shaded water's first pass, vs_1_1.
extern const uint8_t ENV_WATER_VS_A[480];
// The highlight pass, vs_1_1.
extern const uint8_t ENV_WATER_VS_B[448];
// Shaded water's first pass, ps_2_0.
extern const uint8_t ENV_WATER_PS_A[336];
// The highlight pass, ps_2_0.
extern const uint8_t ENV_WATER_PS_B[260];
// Material file, shaded water without pixel programs.
extern const uint8_t ENV_WATER_FILE[2381];
constexpr uint32_t ENV_SKY_VS_CONSTANTS_COUNT = 7;
extern const char* const ENV_SKY_VS_CONSTANTS[ENV_SKY_VS_CONSTANTS_COUNT];
constexpr uint32_t ENV_SKY_PS_CONSTANTS_COUNT = 3;
extern const char* const ENV_SKY_PS_CONSTANTS[ENV_SKY_PS_CONSTANTS_COUNT];
constexpr uint32_t ENV_WATER_CONSTANTS_COUNT = 25;
extern const char* const ENV_WATER_CONSTANTS[ENV_WATER_CONSTANTS_COUNT];
