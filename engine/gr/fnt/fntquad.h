// The textured quads that show a text's bands, one per band, grouped by page.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/fnt/fntband.h"

struct FontQuadVertex {
    float x, y, z, u, v;
};

void FontBuildQuads(float textHeight, const float pos[3], const float clip[4], Coord2u raster, const FontBand* band,
                    uint32_t bandCount, std::vector<FontQuadVertex>* vertices, std::vector<uint16_t>* indices,
                    std::vector<uint32_t>* pageStarts);
