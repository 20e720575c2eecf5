// What the material builds share inside the module.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"
#include "engine/model/mdlfile.h"

struct ModelGeomData;

// The texture a layer or binary texture record shows: the missing texture
// beyond the path list, the instance's blit texture of its slot, else the
// geometry's base texture.
HGrTexture ModelTexChoose(const ModelGeomData* geom, const HGrTexture* blitTexs, const ModelStage& stage);
// Display mode 1's texture of a path: each mip level tinted by its depth.
HGrTexture ModelTexMipTinted(ModelGeomData* geom, uint32_t path);
// Tints the colour end points of levels 1 and below of a DXT1, DXT3 or DXT5
// level chain; levels of fewer than 16 pixels stay.
void ModelTexTintLevels(uint8_t* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount);
