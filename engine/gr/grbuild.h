// Shapes built without a model file; here the single-colour textures, cube
// textures and materials, each on one 4 x 4 block.
#pragma once

#include <cstdint>

#include "engine/gr/grmat.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtypes.h"

// Colours are 0xAARRGGBB: alpha 0 gives a clear "DXT1" block, alpha 255 an
// opaque "DXT1" block, others a "DXT5" block.
HGrTexture GrTextureCreateSolid(const uint32_t& color);
HGrTexture GrTextureCreateSolidEx(const uint32_t& color, uint32_t textureFlags);
// Every face of the cube shows the colour.
HGrTextureCube GrTextureCubeCreateSolid(const uint32_t& color, uint32_t textureFlags);
HGrMaterial GrMaterialCreateSolidBasic(const uint32_t& color);
HGrMaterial GrMaterialCreateSolid(const uint32_t& color, uint32_t materialFlags, uint32_t textureFlags);

// The block and its pixel format: 8 bytes of "DXT1" or 16 of "DXT5".
void GrSolidColorBlock(const uint32_t& color, uint32_t* format, uint8_t block[16]);
