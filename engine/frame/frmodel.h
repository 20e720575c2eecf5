// The model shapes of frame content: a textured quad, a quad cut from an art
// file, a nine-part border stretched over a rectangle and a stippled outline;
// and the cache of art files that gives them their textures.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frrect.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

constexpr uint32_t FRAME_MODEL_TAG = 0x66726D65;  // "frme"
constexpr uint32_t FRAME_MODEL_LAYER = 6;

// The art builders give null (logged) when the art file cannot be loaded.
HGrMaterial FrameArtMaterial(const char16_t* artFile, uint32_t texOp, uint32_t flags);
HGrModel FrameModelQuad(const FrameRect* rect, Coord2f uv0, Coord2f uv1, HGrMaterial material);
HGrModel FrameModelArtImage(const FrameRect* rect, const char16_t* artFile, Coord2f artDims, Coord2f imagePos,
                            Coord2f imageDims, uint32_t texOp, uint32_t flags);
HGrModel FrameModelNinePart(const FrameRect* rect, const FrameInsets* insets, const char16_t* artFile,
                            Coord2f artDims, uint32_t texOp, uint32_t flags);
HGrModel FrameModelOutline(const FrameRect* rect, uint32_t color, uint32_t pattern);
void FrameReleaseModels();
