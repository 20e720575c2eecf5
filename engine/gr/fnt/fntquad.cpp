#include "engine/gr/fnt/fntquad.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"

void FontBuildQuads(float textHeight, const float pos[3], const float clip[4], Coord2u raster, const FontBand* band,
                    uint32_t bandCount, std::vector<FontQuadVertex>* vertices, std::vector<uint16_t>* indices,
                    std::vector<uint32_t>* pageStarts) {
    uint32_t pages;
    Coord2u fullDims, lastDims;
    FontBandGetPages(band, &pages, &fullDims, &lastDims, nullptr, nullptr);
    vertices->resize(4 * (size_t)bandCount);
    indices->resize(6 * (size_t)bandCount);
    pageStarts->assign((size_t)pages + 1, 0);

    const float s = textHeight / (float)raster.y;
    const float bottom = std::max(pos[1], clip[1]), z = pos[2];
    // A band's first column is the one before what it shows (an empty one
    // for filtering), and each vertex samples a texel's centre; the device
    // samples pixels at their corners. One pixel to the left puts raster
    // column k at pixel pos + k, so the ink stays inside the clip rather
    // than one column past its right edge.
    float left = std::max(pos[0], clip[0]) - s;
    const uint32_t perPage = FONT_MAX_CY / band->m_bandDims.y;
    uint32_t lastPage = 0;
    for (uint32_t i = 0; i < bandCount; ++i) {
        FontBandClip bc;
        if (!FontBandGetBand(band, i, nullptr, &bc, nullptr))
            bc = {0, 0, 0, 0};
        uint32_t page;
        Coord2u slot;
        FontBandGetPageSlot(band, i, &page, &slot);
        ASSERTMSG(page >= lastPage, "page >= lastPage");
        ASSERT(page < pages);
        lastPage = page;
        const Coord2u pd = page + 1 == pages ? lastDims : fullDims;
        const float wd = (float)(bc.x1 - bc.x0), ht = (float)(bc.y1 - bc.y0);
        const float right = left + s * (wd - 1);
        const float u0 = (float)slot.x / (float)pd.x, u1 = ((float)slot.x + wd) / (float)pd.x;
        const float v0 = (float)slot.y / (float)pd.y, v1 = ((float)slot.y + ht) / (float)pd.y;
        FontQuadVertex* v = &(*vertices)[4 * (size_t)i];
        v[0] = {left, bottom + s * ht, z, u0, v0};
        v[1] = {right, bottom + s * ht, z, u1, v0};
        v[2] = {left, bottom, z, u0, v1};
        v[3] = {right, bottom, z, u1, v1};
        const uint16_t l = (uint16_t)(4 * (i % perPage));
        uint16_t* ix = &(*indices)[6 * (size_t)i];
        ix[0] = l;
        ix[1] = (uint16_t)(l + 1);
        ix[2] = (uint16_t)(l + 2);
        ix[3] = (uint16_t)(l + 2);
        ix[4] = (uint16_t)(l + 1);
        ix[5] = (uint16_t)(l + 3);
        (*pageStarts)[page + 1] = 4 * (i + 1);
        left = right;
    }
}
