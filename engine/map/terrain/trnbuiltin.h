// Written by tools/mktrnbuiltins.py; run it again rather than editing.
// The terrain's pixel programs and embedded material files. Each program
// reads the lit colour from c0 and the shadowed colour from c1.
#pragma once

#include <cstdint>

// ps_1_1: three atlas layers blended by their alphas, lit by the light map
// on the fourth.
extern const uint8_t TRN_PROGRAM_NEAR[132];
// ps_1_1: the colour texture lit by the light map.
extern const uint8_t TRN_PROGRAM_NORMAL[76];
// Material files over atlas x 3 and the light map, or the colour texture
// and the light map; the overbright ones double the lit colour.
extern const uint8_t TRN_FILE_NEAR[806];
extern const uint8_t TRN_FILE_NEAR_OVERBRIGHT[822];
extern const uint8_t TRN_FILE_NORMAL[530];
extern const uint8_t TRN_FILE_NORMAL_OVERBRIGHT[546];
// Shiny surfaces' second pass. vs_1_1 over the position and normal, reading
// the constants of TRN_SHINY_CONSTANTS from c0: V1 hands a bump map's
// reflection frame on, V2 the reflected eye vector. ps_1_1: P3 reflects
// through the bump map on stage 0 into the cube on stage 3, P4 reads the
// cube on stage 0; both times the shine.
extern const uint8_t TRN_PROGRAM_SHINY_BUMP_VS[744];
extern const uint8_t TRN_PROGRAM_SHINY_SIMPLE_VS[560];
extern const uint8_t TRN_PROGRAM_SHINY_BUMP[68];
extern const uint8_t TRN_PROGRAM_SHINY_SIMPLE[32];
// The shiny material files: the lit blend, then the reflection added over
// it; textures the base ones, the bump map (bump files), the cube.
extern const uint8_t TRN_FILE_SHINY_BUMP_NEAR[2195];
extern const uint8_t TRN_FILE_SHINY_BUMP_NORMAL[1919];
extern const uint8_t TRN_FILE_SHINY_SIMPLE_NEAR[1907];
extern const uint8_t TRN_FILE_SHINY_SIMPLE_NORMAL[1631];
constexpr uint32_t TRN_SHINY_CONSTANT_COUNT = 15;
extern const char* const TRN_SHINY_CONSTANTS[TRN_SHINY_CONSTANT_COUNT];
