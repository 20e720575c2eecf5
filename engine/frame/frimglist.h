// Image lists: many images of one size packed in rows into texture pages,
// drawn through one material per page. A list is made from an art file that
// already holds the images in a grid, or empty, its pages made as images are
// written into it. A second layer may add parallel pages (a mask).
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

DECLARE_HANDLE(HFrameImageList);

constexpr uint32_t FRAME_IMAGE_LIST_LAYERS = 2;

HFrameImageList FrameImageListCreate(uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags,
                                     const Coord2u* imgDims, const Coord2u* artDims, const char16_t* artFilename,
                                     uint32_t imageCount);
// Null, with a log line, when the image is larger than the device's largest
// texture.
HFrameImageList FrameImageListCreateEmpty(uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags,
                                          const Coord2u* imgDims);
void FrameImageListAdd(HFrameImageList list, uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags);
uint32_t FrameImageListAllocIndex(HFrameImageList list);
void FrameImageListFreeIndex(HFrameImageList list, uint32_t index);
Coord2f FrameImageListGetDims(HFrameImageList list);
void FrameImageListSetParams(HFrameImageList list, uint32_t extraMaterialFlags, uint32_t sortOrder);
// A new handle to the page's material, and the image's texture coordinates
// inset by half a texel on every side.
HGrMaterial FrameImageListGetImage(HFrameImageList list, uint32_t index, Coord2f* texDims, Coord2f* texPos);
// A new ARGB texture holding the image (both layers); the caller owns it.
HGrTexture FrameImageListGetImageBits(HFrameImageList list, uint32_t index, Coord2f* texDims, Coord2f* texPos);
void FrameImageListBlt(HFrameImageList list, uint32_t index, const Coord2u* offset, HGrTexture source,
                       const GrRect* sourceRect, uint32_t mode, uint32_t flags);
void FrameImageListSetImage(HFrameImageList list, uint32_t index, HGrTexture source, const Coord2u* sourcePos,
                            uint32_t mode, uint32_t flags);
void FrameImageListCopy(HFrameImageList dest, uint32_t index, HFrameImageList source, uint32_t sourceIndex,
                        uint32_t flags);
// The image's page and pixel position (for tests and the writers).
uint32_t FrameImageListGetPlacement(HFrameImageList list, uint32_t index, Coord2u* pos);
Coord2u FrameImageListGetPageDims(HFrameImageList list);
