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
