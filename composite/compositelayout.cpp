/*
 * Turns the constant layout tables into the pixel geometry that painting needs. Rectangles come in
 * at full resolution, are merged into one bounding box and are divided by the resolution's scale,
 * so that a blit step pairs a point in the blit texture with a source rectangle measured from that
 * box. No state is kept between calls. The remaining helpers size textures and translate table
 * formats and colour records for the graphics layer.
 */
#include "composite/compositelayout.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t s_scaleR[2] = {1, 2};

// Doubles p until it reaches v: 5 gives 8, 8 stays 8 and 0 stays 0. v must not exceed 0x80000000,
// the largest power of two p can hold.
uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return v ? p : 0;
}

}  // namespace

uint32_t CompositeScale(uint32_t resolution) {
    ASSERT(resolution < 2);
    return s_scaleR[resolution];
}

void CompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                       std::vector<CompositeBox>* rects) {
    rects->clear();
    if (profession >= CHAR_PROFESSIONS || sex >= CHAR_APPEARANCE_SEXES || blitId >= MODEL_NUM_TEX_BLITIDS ||
        component >= COMPOSITE_COMPONENTS)
        return;
    uint32_t count = 0;
    const ConstCompositeRect* r = ConstCompositeGetComponents(profession, sex, blitId, component, &count);
    for (uint32_t i = 0; r && i < count; ++i)
        rects->push_back({r[i].left, r[i].top, r[i].right, r[i].bottom});
}

bool CompositeGetComponentBox(const std::vector<CompositeBox>& rects, uint32_t blitId, uint32_t resolution,
                              CompositeBox* box) {
    *box = {};
    const uint32_t s = CompositeScale(resolution);
    if (rects.empty())
        return false;
    uint32_t width = 0, height = 0;
    ConstCompositeGetDims(blitId, &width, &height);
    // Starts inside out, with left and top at the far edges and right and bottom at zero, so the
    // rectangles pull the sides into place.
    CompositeBox b = {width, height, 0, 0};
    for (const CompositeBox& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    *box = {b.left / s, b.top / s, b.right / s, b.bottom / s};
    return true;
}

bool CompositeGetBlitSteps(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                           uint32_t resolution, std::vector<CompositeBlitStep>* steps, CompositeBox* box) {
    steps->clear();
    std::vector<CompositeBox> rects;
    CompositeGetRects(profession, sex, blitId, component, &rects);
    if (!CompositeGetComponentBox(rects, blitId, resolution, box))
        return false;
    const uint32_t s = CompositeScale(resolution);
    for (const CompositeBox& r : rects) {
        // Both edges are divided before subtracting, just as the box was. At scale 2, a left of 12
        // and a box that began at 5 give 6 - 2 = 4; dividing the difference 7 instead would give 3
        // and miss the box's grid.
        steps->push_back({{r.left / s, r.top / s},
                          {r.left / s - box->left, r.top / s - box->top, r.right / s - box->left,
                           r.bottom / s - box->top}});
    }
    return true;
}

Coord2u CompositeMaskTextureDims(uint32_t width, uint32_t height) {
    const uint32_t w = RoundUpPow2(width), h = RoundUpPow2(height);
    // A 20 by 100 request rounds to 32 and 128 and becomes 128 by 128, while 100 by 20 becomes 128
    // by 32.
    return {std::max(w, h), h};
}

Coord2u CompositeBlitDims(uint32_t blitId, uint32_t resolution) {
    uint32_t width = 0, height = 0;
    ConstCompositeGetDims(blitId, &width, &height);
    const uint32_t s = CompositeScale(resolution);
    return {width / s, height / s};
}

uint32_t CompositeBlitFormat(uint32_t blitId) {
    // The tables give the device's format codes: 21 and 22 for the 32-bit
    // colour formats, four-character codes for the block formats.
    const uint32_t format = ConstCompositeGetFormat(blitId);
    switch (format) {
    case 21:  // A8R8G8B8
        return GR_FMT_ARGB_8888;
    case 22:  // X8R8G8B8
        return GR_FMT_XRGB_8888;
    case 0x31545844:  // "DXT1"
        return GR_FMT_DXT1;
    case 0x33545844:  // "DXT3"
        return GR_FMT_DXT3;
    case 0x35545844:  // "DXT5"
        return GR_FMT_DXT5;
    default:
        // Other values below GR_FORMATS pass through unchanged; the rest become GR_FORMATS.
        return format < GR_FORMATS ? format : GR_FORMATS;
    }
}

void CompositeUnpackColorRecord(const uint8_t record[5], float values[5]) {
    ConstColorFloats f = ConstColorByteUnpack(record);
    for (int i = 0; i < 5; ++i)
        values[i] = f.value[i];
}
