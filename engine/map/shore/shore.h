// Shores: animated foam strips along the water's edge, built per 3072-unit
// cell in a window of cells around the eye.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"

struct Shore;

// Moves the window with the eye, then advances the waves; the strips stand
// at the water level when it lies above 0 (z grows downwards).
void ShoreUpdate(Shore* shore, float seconds, float waterLevel, const Coord3f& eye);
// Colours are blue, green, red bytes.
void ShoreSetLight(Shore* shore, const Coord3f& direction, const uint8_t diffuse[4], float diffuseIntensity,
                   const uint8_t ambient[4], float ambientIntensity);
// Appends the models of the cells in view.
void ShoreRender(Shore* shore, std::vector<HGrModel>* models);
