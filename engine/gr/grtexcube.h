// Cube textures: six square faces with their levels, read-only once made.
// Handles are "HGrTextureCube" under the texture key, so that a cube texture
// stands wherever a texture reference does.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HGrTextureCube);

// faces: six level pointer arrays. With GR_TEXTURE_TRANSFER_OWNERSHIP a cube
// block of the image library (ImgMemAllocCube), adopted when it holds the
// full chain, else copied and freed. The levels not given are generated.
HGrTextureCube GrTextureCubeCreate(const void* const* const* faces, uint32_t format, const Coord2u* dims,
                                   uint32_t levels, uint32_t flags);
// A DDS cube map file, read in the background; the transparent placeholder
// stands until it is loaded, and for good when the file is missing, not a
// cube map or of bad dimensions (logged).
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* fileName, uint32_t flags);
