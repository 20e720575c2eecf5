// 2D textures: an image with its mip levels behind an HGrTexture. The back
// end knows a texture only by its DDI id and reads size, format and pixels
// through up-calls; while a texture has no pixels it sees a 4 x 4 fully
// transparent DXT1 placeholder, so drawing never waits.
#pragma once

#include <cstdint>

#include "engine/gr/ddi.h"
#include "engine/gr/grtypes.h"
#include "engine/gr/img/imgfmt.h"

// Texture flags. The texture normalises them: 0x4 and DDI_TEXTURE_RENDER_TARGET
// imply GR_TEXTURE_NO_MIPS, which implies GR_TEXTURE_FULL_DETAIL;
// GR_TEXTURE_ENABLE_MODIFICATION implies GR_TEXTURE_BLIT_SOURCE.
constexpr uint32_t GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1;  // creation only: the bits block becomes the texture's
constexpr uint32_t GR_TEXTURE_BLIT_SOURCE = 0x2;
constexpr uint32_t GR_TEXTURE_CURSOR = 0x4;  // exactly 32 x 32, one level
constexpr uint32_t GR_TEXTURE_DETAIL_BIAS = 0x8;
constexpr uint32_t GR_TEXTURE_FULL_DETAIL = 0x10;
constexpr uint32_t GR_TEXTURE_NO_MIPS = 0x20;
constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION = 0x40;  // may change, may have several owners
constexpr uint32_t GR_TEXTURE_DXT1_FALLBACK = 0x80;
constexpr uint32_t GR_TEXTURE_FORCE_MIP_LEVELS = 0x100;
constexpr uint32_t GR_TEXTURE_PRELOAD = 0x200;

// Level arrays hold level 0 first, each level tightly packed. With
// GR_TEXTURE_TRANSFER_OWNERSHIP, bits is a block of the image library
// (ImgMemAlloc): adopted when it has the block's own layout for the full
// chain, else copied and freed. levels is the number of levels given; the
// rest of the chain is generated.
HGrTexture GrTextureCreate(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                           uint32_t flags);
// A texture of an image file (a disk path or an archive file id's path),
// shared with earlier requests for the same name and mip choice. It shows the
// placeholder until the file is read and decoded in the background.
HGrTexture GrTextureCreateFromFile(const char16_t* fileName, uint32_t flags);
// Modifiable and without pixels until its first blit.
HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t flags);
HGrTexture GrTextureCreateRenderTarget(const Coord2u* dims, uint32_t withAlpha);
HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u* dims, uint32_t format, uint32_t preload);
// Every device creates the target anew at its next use.
void GrTextureResizeRenderTarget(HGrTexture texture, const Coord2u* dims, uint32_t format);
// A second handle. A modifiable texture gets a second owner, so that a later
// change through either handle gives that handle its own copy.
HGrTexture GrTextureDuplicate(HGrTexture texture);

// Modifications of textures created with GR_TEXTURE_ENABLE_MODIFICATION,
// applied at once when nothing waits and the frame's work budget allows,
// else queued and applied in order later. Neutral adjustment: 0, 1, 0, 1, 1
// (hue in radians).
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value);
// Copies sourceRect of the source's level to destPos of level 0 (and the
// smaller levels).
void GrTextureBlt(HGrTexture dest, const Coord2u* destPos, HGrTexture source, const GrRect* sourceRect,
                  uint32_t level, uint32_t bltFlags);
void GrTextureCopy(HGrTexture dest, const Coord2u* destPos, HGrTexture source, uint32_t bltFlags);
// Drops the largest level; mark sends the whole texture again.
void GrTextureRemoveLevel(HGrTexture texture, uint32_t mark);
void GrTextureUnpack(HGrTexture texture, uint32_t half);
// Mirrors every level: bit 0 left to right, bit 1 top to bottom.
void GrTextureFlip(HGrTexture texture, uint32_t directions);
// The alpha (0 to 255) of a DXT5 texture at uv; a level past the last reads
// the last.
uint32_t GrTextureSampleAlpha(HGrTexture texture, const float uv[2], uint32_t level);
// 1 once the texture holds its pixels (a file's may still be on the way).
uint32_t GrTextureIsReady(HGrTexture texture);
// 60 units of modification work a frame, or none with enable 0.
void GrTextureSetModifyBudget(uint32_t enable);
void GrTextureResetModifyBudget();
