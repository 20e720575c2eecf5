// The image control: part of a texture material shown in the frame,
// stretched, cropped to fill or fitted with bars; converts between frame
// points and positions in the image and reports presses, hover and drag
// ends. A bottom class: it passes no message on.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grmat.h"

constexpr uint32_t CTLIMG_STYLE_FILL = 0x2000;       // covers the frame, cut equally on both sides
constexpr uint32_t CTLIMG_STYLE_FILL_ORIGIN = 0x4000;  // covers the frame, cut on the far sides
constexpr uint32_t CTLIMG_STYLE_FIT = 0x8000;        // inside the frame with bars

constexpr uint32_t CTLIMG_MSG_IMAGE_TO_FRAME = 70;  // first: const Coord2f* (u, v); second: Coord2f*
constexpr uint32_t CTLIMG_MSG_FRAME_TO_IMAGE = 71;  // first: const Coord2f*; second: Coord2f* (u, v)
constexpr uint32_t CTLIMG_MSG_SET_IMAGE = 72;       // first: const CtlImgImage*
constexpr uint32_t CTLIMG_MSG_SET_TEX_TRANSFORMS = 73;  // first: const CtlImgTexTransforms*

constexpr uint32_t CTLIMG_NOTIFY_PRESSED = 7;  // param: the mouse record
constexpr uint32_t CTLIMG_NOTIFY_HOVER = 6;    // value: 1 entered, 0 left
constexpr uint32_t CTLIMG_NOTIFY_DRAG_END = 8;  // param: the drag record

struct CtlImgImage {
    HGrMaterial material;
    Coord2f texSize;
    Coord2f texOrigin;
    Coord2f naturalSize;
};

// The texture transform of one texture stage: the rows of a 3 x 4 affine
// basis, applied to the texture coordinates.
constexpr uint32_t CTLIMG_TEXTURE_STAGES = 8;
struct CtlImgTexTransform {
    uint32_t stage;  // below CTLIMG_TEXTURE_STAGES
    float row0[4];
    float row1[4];
    float row2[4];
};
struct CtlImgTexTransforms {
    uint32_t count;
    const CtlImgTexTransform* transforms;  // count records, copied
};

// Create parameter: a CtlImgImage* or null.
int32_t CtlImgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

void CtlImgSetImage(FrameId frameId, HGrMaterial material, const Coord2f* naturalSize, const Coord2f* texSize,
                    const Coord2f* texOrigin);
