// Where each component paints in the blit textures: the layout's
// rectangles scaled to a resolution, their bounding box, and the colour
// records of the colour tables.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grtypes.h"

constexpr uint32_t COMPOSITE_PART_COMPONENTS = 8;

struct CompositeBox {
    uint32_t left, top, right, bottom;
};

// Divisor of layout pixels at a resolution (0 full, 1 half).
uint32_t CompositeScale(uint32_t resolution);
// The component's rectangles in full-resolution pixels (none for a
// profession, sex or component out of range).
void CompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                       std::vector<CompositeBox>* rects);
// The bounding box of the rectangles in scaled pixels, from an initial box
// of the blit texture's size down to (0, 0); false (zeroed) without any.
bool CompositeGetComponentBox(const std::vector<CompositeBox>& rects, uint32_t blitId, uint32_t resolution,
                              CompositeBox* box);
// One copy of a part texture into a blit texture: the destination point
// and the source rectangle inside the part texture, in scaled pixels.
struct CompositeBlitStep {
    Coord2u dest;
    GrRect source;
};
// The copies that paint a component into a blit texture at a resolution,
// one per rectangle, and the part texture's box; false without any.
bool CompositeGetBlitSteps(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                           uint32_t resolution, std::vector<CompositeBlitStep>* steps, CompositeBox* box);
// The size of the texture a masked blit colours: each side rounded up to a
// power of two, the width at least the height.
Coord2u CompositeMaskTextureDims(uint32_t width, uint32_t height);
// A blit texture's size at a resolution, and its pixel format (GR_FORMATS
// for none).
Coord2u CompositeBlitDims(uint32_t blitId, uint32_t resolution);
uint32_t CompositeBlitFormat(uint32_t blitId);
// The five adjustment values of a colour record.
void CompositeUnpackColorRecord(const uint8_t record[5], float values[5]);
