// Shapes built without a model file; here the single-colour textures, cube
// textures and materials, each on one 4 x 4 block.
#pragma once

#include <cstdint>

#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtypes.h"

// Simple shapes in vertex format 0x0105 (position, normal, one texture
// coordinate set). Null for a box whose corners are out of order or a round
// shape of fewer than 3 rings.
HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint);
// centre gives x and y; zRange is {z0, z1}. Capped at both ends.
HGrGeoset GrBuildCylinder(const Coord3f& center, float radius, const float zRange[2], uint32_t rings);
HGrModel GrBuildCylinderModel(const Coord3f& center, float radius, const float zRange[2], uint32_t rings,
                              HGrMaterial material);
// Faces down (normal -z). Mapping 1 fits the texture into the disc; any other
// value gives the unit circle's coordinates. Null for an invalid material.
HGrModel GrBuildDisc(const Coord3f& center, float radius, uint32_t rings, uint32_t mapping, HGrMaterial material);
// rect is {x0, y0, x1, y1} at depth z. Mapping 1 gives 0..1, any other -1..1.
HGrGeoset GrBuildRectGeoset(const float rect[4], float depth, uint32_t mapping);
HGrModel GrBuildRect(const float rect[4], float depth, uint32_t mapping, HGrMaterial material);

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
