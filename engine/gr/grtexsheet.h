// Texture sheets: many small rectangles packed into one texture. Each
// allocated rectangle is a texture reference of its own on the sheet's
// texture; when its last handle goes, the rectangle returns to the sheet.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HGrTextureSheet);
constexpr uint32_t GR_KEY_TEXTURE_SHEET = HandleKey("grts");

// An "ARGB 8888" render-target sheet, for rendering into its rectangles.
HGrTextureSheet GrTextureSheetCreate(const Coord2u* dims);
// A new handle on the sheet's whole texture.
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
// A rectangle of the given size, or null when none fits.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u* dims, GrRect* rect);
uint32_t GrTextureSheetCanFit(HGrTextureSheet sheet, const Coord2u* dims);
uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet);
