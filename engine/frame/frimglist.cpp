/*
 * Keeps equally sized images in a grid on texture pages, addressed by an index from which the page
 * and pixel position are computed, never stored. Writers all end in FrameImageListBlt, which makes
 * the page texture on first use; FrameImageListGetImage builds the page's material on first use
 * and hands out duplicates of it. Pages and materials share the page number, and making a new page
 * texture discards that page's material so the next draw includes it. An index must come from the
 * art file's images or from FrameImageListAllocIndex, and must not be used after it is freed.
 */
#include "engine/frame/frimglist.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"

namespace {

// Passed for every texture made here, pages and extracted images alike.
constexpr uint32_t PAGE_FLAGS = 0x70;
// ORed into the material flags of each layer, whatever the caller gives.
constexpr uint32_t MATERIAL_FLAGS_ADDED = 0x180;
// ORed into the extra flags whenever a page's material is built.
constexpr uint32_t SORT_FLAGS = 0x3E0;
// The side the pages of an empty list kept to when the device says nothing.
constexpr uint32_t DEFAULT_MAX_SIDE = 512;

struct ImageList : HandleObject {
    // Layer 0 always exists; FrameImageListAdd can raise this to FRAME_IMAGE_LIST_LAYERS.
    uint32_t layerCount = 1;
    uint32_t pageFormat[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t texOp[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t materialFlags[FRAME_IMAGE_LIST_LAYERS] = {};
    // Indexed by layer, then page. An entry is null, or lies beyond the array's end, while nothing
    // has needed that page in that layer.
    TArray<HGrTexture> pages[FRAME_IMAGE_LIST_LAYERS];
    // One per page, covering all its layers; null until an image of the page is first asked for,
    // and again after a page texture is added.
    TArray<HGrMaterial> materials;
    Coord2u m_imgDims{};
    // Shared by all pages of both layers, so one position is valid in either layer.
    Coord2u m_pageDims{};
    // Indices from here upwards have never been handed out; those below are in use or listed in
    // freeIndices.
    uint32_t m_nextIndex = 0;
    TArray<uint32_t> freeIndices;
    uint32_t extraFlags = 0;
    uint32_t sortOrder = 0;

    // The list owns one handle to each page and material. Materials given to callers are
    // duplicates with handles of their own.
    ~ImageList() override {
        for (auto& layer : pages) {
            for (HGrTexture t : layer)
                HandleCloseSafe(t);
        }
        for (HGrMaterial m : materials)
            HandleCloseSafe(m);
    }
};

ImageList* ListOf(HFrameImageList list) {
    auto* p = static_cast<ImageList*>(HandleLookup(list, 0));
    ASSERTMSG(p, "list");
    return p;
}

// An index is valid when it was handed out and is not waiting for reuse. The whole free list is
// searched, so the cost grows with the number of freed indices.
void CheckIndex(const ImageList* list, uint32_t index) {
    ASSERTMSG(index < list->m_nextIndex, "index < m_nextIndex");
    for (uint32_t freed : list->freeIndices)
        ASSERTMSG(index != freed, "index != *ptr");
}

// 100 gives 128, 64 stays 64 and 0 gives 1. The loop stops at 0x80000000 because one more shift
// would make p 0, and it would never end.
uint32_t PowerOfTwoAtLeast(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Page and pixel position of an image.
uint32_t Place(const ImageList* list, uint32_t index, Coord2u* pos) {
    // Images fill a page row by row, and a strip too narrow for a whole image stays unused. With
    // 32 x 32 images on a 128 x 64 page, perRow is 4 and perPage 8; index 13 is then slot 5 of
    // page 1, at x 32, y 32.
    uint32_t perRow = list->m_pageDims.x / list->m_imgDims.x;
    uint32_t perPage = perRow * (list->m_pageDims.y / list->m_imgDims.y);
    // Holds because both ways of creating a list refuse a page smaller than one image or an image
    // with a zero side.
    ASSERT(perPage);
    uint32_t onPage = index % perPage;
    pos->x = list->m_imgDims.x * (onPage % perRow);
    pos->y = list->m_imgDims.y * (onPage / perRow);
    ASSERTMSG(pos->x < list->m_pageDims.x, "pos->x < m_pageDims.x");
    ASSERTMSG(pos->y < list->m_pageDims.y, "pos->y < m_pageDims.y");
    return index / perPage;
}

// The page texture of a layer, made when missing; a page made anew drops the
// page's material so that the next use builds it with the new texture.
HGrTexture EnsurePage(ImageList* list, uint32_t layer, uint32_t page) {
    TArray<HGrTexture>& pages = list->pages[layer];
    // Pages may be first needed in any order; the ones skipped are entered as null and made when
    // their turn comes.
    while (pages.Count() <= page)
        pages.Add(nullptr);
    if (!pages[page]) {
        pages[page] = GrTextureCreateEmpty(list->pageFormat[layer], &list->m_pageDims, 1, PAGE_FLAGS);
        // The material may have been built from the other layer alone; kept, it would go on
        // drawing without the new texture.
        if (page < list->materials.Count() && list->materials[page]) {
            HandleClose(list->materials[page]);
            list->materials[page] = nullptr;
        }
    }
    return pages[page];
}

// Both creators end here. It fills layer 0 only; the new handle takes over the list object, and
// the list takes over firstPage.
HFrameImageList NewList(uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags, const Coord2u* imgDims,
                        Coord2u pageDims, uint32_t nextIndex, HGrTexture firstPage) {
    auto* list = new ImageList;
    list->pageFormat[0] = pageFormat;
    list->texOp[0] = texOp;
    list->materialFlags[0] = materialFlags | MATERIAL_FLAGS_ADDED;
    list->m_imgDims = *imgDims;
    list->m_pageDims = pageDims;
    list->m_nextIndex = nextIndex;
    // Without a first page layer 0 starts empty, and EnsurePage makes page 0 when it is needed.
    if (firstPage)
        list->pages[0].Add(firstPage);
    return static_cast<HFrameImageList>(HandleCreate(list, "HFrameImageList", 0, nullptr, nullptr));
}

}  // namespace

HFrameImageList FrameImageListCreate(uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags,
                                     const Coord2u* imgDims, const Coord2u* artDims, const char16_t* artFilename,
                                     uint32_t imageCount) {
    ASSERTMSG(artFilename, "artFilename");
    ASSERTMSG(imgDims->x, "imgDims.x");
    ASSERTMSG(imgDims->y, "imgDims.y");
    ASSERTMSG(artDims->x >= imgDims->x, "artDims.x >= imgDims.x");
    ASSERTMSG(artDims->y >= imgDims->y, "artDims.y >= imgDims.y");
    // The page must hold at least one whole image, or Place would divide by zero.
    if (!artFilename || !imgDims->x || !imgDims->y || artDims->x < imgDims->x || artDims->y < imgDims->y)
        return nullptr;
    // The art file becomes page 0. imageCount becomes the next index, so its images are valid as 0
    // to imageCount - 1 and newly allocated ones follow them, on further pages if the art page is
    // full.
    return NewList(pageFormat, texOp, materialFlags, imgDims, *artDims, imageCount,
                   GrTextureCreateFromFile(artFilename, PAGE_FLAGS));
}

HFrameImageList FrameImageListCreateEmpty(uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags,
                                          const Coord2u* imgDims) {
    ASSERTMSG(imgDims->x && imgDims->y, "imgDims");
    if (!imgDims->x || !imgDims->y)
        return nullptr;
    // A page holds at least one image: as large as the image needs, up to the
    // device's largest texture.
    uint32_t maxX = GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_MAX_CX);
    uint32_t maxY = GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_MAX_CY);
    // The power of two is always less than twice the image's side, so a page of such a list holds
    // exactly one image: 100 x 40 gets a page of 128 x 64.
    Coord2u page = {PowerOfTwoAtLeast(imgDims->x), PowerOfTwoAtLeast(imgDims->y)};
    // Each side is checked by itself, and a metric of 0 counts as 512.
    if (page.x > (maxX ? maxX : DEFAULT_MAX_SIDE) || page.y > (maxY ? maxY : DEFAULT_MAX_SIDE)) {
        LogMsg(2, "FrameImageListCreateEmpty(): image of %u x %u is larger than a texture page can be",
               imgDims->x, imgDims->y);
        return nullptr;
    }
    return NewList(pageFormat, texOp, materialFlags, imgDims, page, 0, nullptr);
}

// Adding a layer creates no textures. Materials already built stay as they are until the first
// write to the new layer makes a page, which drops that page's material.
void FrameImageListAdd(HFrameImageList handle, uint32_t pageFormat, uint32_t texOp, uint32_t materialFlags) {
    ImageList* list = ListOf(handle);
    uint32_t layer = list->layerCount;
    ASSERTMSG(layer < FRAME_IMAGE_LIST_LAYERS, "layer < LAYERS");
    if (layer >= FRAME_IMAGE_LIST_LAYERS)
        return;
    list->pageFormat[layer] = pageFormat;
    list->texOp[layer] = texOp;
    list->materialFlags[layer] = materialFlags | MATERIAL_FLAGS_ADDED;
    list->layerCount = layer + 1;
}

uint32_t FrameImageListAllocIndex(HFrameImageList handle) {
    ImageList* list = ListOf(handle);
    // Freed indices are used up before the range grows, which keeps the number of pages down. The
    // slot still holds the former image's pixels until it is written.
    if (list->freeIndices.Count())
        return list->freeIndices.Pop();
    return list->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList handle, uint32_t index) {
    ImageList* list = ListOf(handle);
    // Also catches an index that is freed twice, as it would already be in freeIndices.
    CheckIndex(list, index);
    list->freeIndices.Add(index);
}

Coord2f FrameImageListGetDims(HFrameImageList handle) {
    ImageList* list = ListOf(handle);
    return {(float)list->m_imgDims.x, (float)list->m_imgDims.y};
}

void FrameImageListSetParams(HFrameImageList handle, uint32_t extraMaterialFlags, uint32_t sortOrder) {
    ImageList* list = ListOf(handle);
    // Read only when a material is built, so pages whose material already exists keep the earlier
    // values.
    list->extraFlags = extraMaterialFlags;
    list->sortOrder = sortOrder;
}

HGrMaterial FrameImageListGetImage(HFrameImageList handle, uint32_t index, Coord2f* texDims, Coord2f* texPos) {
    ASSERTMSG(texDims, "texDims");
    ASSERTMSG(texPos, "texPos");
    ImageList* list = ListOf(handle);
    CheckIndex(list, index);
    Coord2u pos;
    uint32_t page = Place(list, index, &pos);
    float pw = (float)list->m_pageDims.x, ph = (float)list->m_pageDims.y;
    // Half a texel on each side keeps filtering from picking up neighbouring images. For a 32 wide
    // image at x 32 on a 128 wide page, the start is 32/128 + 1/256 and the width 32/128 - 2/256 =
    // 31/128.
    float hu = 0.5f / pw, hv = 0.5f / ph;
    texDims->x = (float)list->m_imgDims.x / pw - 2 * hu;
    texDims->y = (float)list->m_imgDims.y / ph - 2 * hv;
    texPos->x = (float)pos.x / pw + hu;
    texPos->y = (float)pos.y / ph + hv;
    while (list->materials.Count() <= page)
        list->materials.Add(nullptr);
    if (!list->materials[page]) {
        HGrTexture textures[FRAME_IMAGE_LIST_LAYERS];
        uint32_t ops[FRAME_IMAGE_LIST_LAYERS], flags[FRAME_IMAGE_LIST_LAYERS];
        uint32_t n = 0;
        // Layers without a texture for this page are left out and the arrays stay packed, so an
        // image whose second layer was never written is drawn with the first alone.
        for (uint32_t layer = 0; layer < list->layerCount; ++layer) {
            if (page < list->pages[layer].Count() && list->pages[layer][page]) {
                textures[n] = list->pages[layer][page];
                ops[n] = list->texOp[layer];
                flags[n] = list->materialFlags[layer];
                ++n;
            }
        }
        // An image never written has no page yet: make the first layer's.
        if (!n) {
            textures[0] = EnsurePage(list, 0, page);
            ops[0] = list->texOp[0];
            flags[0] = list->materialFlags[0];
            n = 1;
        }
        list->materials[page] =
            GrMaterialCreate(n, textures, ops, flags, nullptr, nullptr, list->extraFlags | SORT_FLAGS, list->sortOrder);
    }
    // The caller gets a handle of its own to close; the cached material stays with the list.
    return static_cast<HGrMaterial>(HandleDuplicate(list->materials[page]));
}

HGrTexture FrameImageListGetImageBits(HFrameImageList handle, uint32_t index, Coord2f* texDims, Coord2f* texPos) {
    ImageList* list = ListOf(handle);
    CheckIndex(list, index);
    Coord2u pos;
    uint32_t page = Place(list, index, &pos);
    // The image goes to the top-left corner of a texture rounded up to powers of two, so the
    // coordinates cover only part of it. For a width of 100 in 128 they start at 0.5/128 and span
    // 99/128, the same half-texel inset as in FrameImageListGetImage.
    Coord2u dims = {PowerOfTwoAtLeast(list->m_imgDims.x), PowerOfTwoAtLeast(list->m_imgDims.y)};
    HGrTexture result = GrTextureCreateEmpty(GR_FMT_ARGB_8888, &dims, 1, PAGE_FLAGS);
    texPos->x = 0.5f / (float)dims.x;
    texPos->y = 0.5f / (float)dims.y;
    texDims->x = (float)(list->m_imgDims.x - 1) / (float)dims.x;
    texDims->y = (float)(list->m_imgDims.y - 1) / (float)dims.y;
    GrRect rect = {pos.x, pos.y, (pos.x + list->m_imgDims.x),
                    (pos.y + list->m_imgDims.y)};
    Coord2u origin = {0, 0};
    for (uint32_t layer = 0; layer < list->layerCount; ++layer) {
        if (page >= list->pages[layer].Count() || !list->pages[layer][page])
            continue;
        // Each layer is first brought into a texture of the result's format and size, and then
        // combined with the result. Layer 0 goes first, and the last argument of the copy tells
        // the two layers apart.
        HGrTexture temp = GrTextureCreateEmpty(GR_FMT_ARGB_8888, &dims, 1, PAGE_FLAGS);
        GrTextureBlt(temp, &origin, list->pages[layer][page], &rect, 0, 0);
        GrTextureCopy(result, &origin, temp, layer ? 1 : 0);
        HandleClose(temp);
    }
    return result;
}

void FrameImageListBlt(HFrameImageList handle, uint32_t index, const Coord2u* offset, HGrTexture source,
                       const GrRect* sourceRect, uint32_t mode, uint32_t flags) {
    ImageList* list = ListOf(handle);
    CheckIndex(list, index);
    // Bit 1 of flags picks the layer and bit 0 is passed on to the blit: 3 writes to layer 1 with
    // a blit argument of 1.
    uint32_t layer = (flags >> 1) & 1;
    ASSERTMSG(layer < list->layerCount, "layer < m_layerCount");
    if (layer >= list->layerCount)
        return;
    Coord2u pos;
    uint32_t page = Place(list, index, &pos);
    // Comes after the layer check, as it makes the page texture if there is none yet.
    HGrTexture target = EnsurePage(list, layer, page);
    // offset counts from the image's own corner. The offset plus the size of sourceRect must stay
    // within the image's dimensions, or the blit reaches into neighbouring slots.
    Coord2u at = {pos.x + offset->x, pos.y + offset->y};
    GrTextureBlt(target, &at, source, sourceRect, mode, flags & 1);
}

void FrameImageListSetImage(HFrameImageList handle, uint32_t index, HGrTexture source, const Coord2u* sourcePos,
                            uint32_t mode, uint32_t flags) {
    ImageList* list = ListOf(handle);
    // Always one whole image, taken from the source at sourcePos; right and bottom are the
    // position plus the image size.
    GrRect rect = {sourcePos->x, sourcePos->y, (sourcePos->x + list->m_imgDims.x),
                    (sourcePos->y + list->m_imgDims.y)};
    Coord2u none = {0, 0};
    FrameImageListBlt(handle, index, &none, source, &rect, mode, flags);
}

// Reads the source's layer 0 only; bit 1 of flags chooses the layer written in the destination.
// The image sizes must agree because the rectangle is measured with the source's.
void FrameImageListCopy(HFrameImageList destHandle, uint32_t index, HFrameImageList sourceHandle,
                        uint32_t sourceIndex, uint32_t flags) {
    ImageList* dest = ListOf(destHandle);
    ImageList* source = ListOf(sourceHandle);
    ASSERTMSG(dest->m_imgDims.x == source->m_imgDims.x && dest->m_imgDims.y == source->m_imgDims.y,
              "m_imgDims == srcList.m_imgDims");
    CheckIndex(source, sourceIndex);
    Coord2u pos;
    uint32_t page = Place(source, sourceIndex, &pos);
    // The destination slot then keeps whatever it held before.
    if (page >= source->pages[0].Count() || !source->pages[0][page])
        return;  // never written: nothing to copy
    GrRect rect = {pos.x, pos.y, (pos.x + source->m_imgDims.x),
                    (pos.y + source->m_imgDims.y)};
    Coord2u none = {0, 0};
    FrameImageListBlt(destHandle, index, &none, source->pages[0][page], &rect, 0, flags);
}

// Pure arithmetic on the index, so it also works for an image whose page has not been made yet.
uint32_t FrameImageListGetPlacement(HFrameImageList handle, uint32_t index, Coord2u* pos) {
    ImageList* list = ListOf(handle);
    CheckIndex(list, index);
    return Place(list, index, pos);
}

Coord2u FrameImageListGetPageDims(HFrameImageList handle) {
    return ListOf(handle)->m_pageDims;
}
