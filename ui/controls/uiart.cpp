/*
 * Turns archive file ids into names and adds the art to a frame's content layer, as a nine-part
 * border or as a single quad. The helpers that add content build the name and art dimensions on
 * the stack for each call. The highlight goes through the border helper, and the background strip
 * through the title band.
 */
#include "ui/controls/uiart.h"

#include "base/rtl/file.h"
#include "engine/frame/frcontent.h"

void UiArtThirds(FrameId frameId, const FrameRect* rect, uint32_t fileId, float artWidth, float artHeight,
                 uint32_t layer, uint32_t texOp, HGrModel* model) {
    char16_t name[3];
    FileIdToName(fileId, name);
    Coord2f dims = {artWidth, artHeight};
    FrameAddContentArtFrameThirds(frameId, rect, name, &dims, texOp, 0, layer, model);
}

void UiArtQuad(FrameId frameId, const FrameRect* rect, uint32_t fileId, float artWidth, float artHeight,
               uint32_t layer) {
    char16_t name[3];
    FileIdToName(fileId, name);
    // The cut starts at 0,0 and is as large as the art, so the whole image fills the rectangle.
    Coord2f dims = {artWidth, artHeight}, pos = {0, 0};
    FrameAddContentArt(frameId, rect, name, &dims, &pos, &dims, 0, 0, layer, nullptr);
}

void UiArtCut(FrameId frameId, const FrameRect* rect, uint32_t fileId, float artWidth, float artHeight, Coord2f pos,
              Coord2f size, uint32_t layer) {
    char16_t name[3];
    FileIdToName(fileId, name);
    Coord2f dims = {artWidth, artHeight};
    FrameAddContentArt(frameId, rect, name, &dims, &pos, &size, 0, 0, layer, nullptr);
}

void UiArtGlow(FrameId frameId, const FrameRect* rect, uint32_t layer) {
    char16_t name[3];
    FileIdToName(UI_ART_GLOW, name);
    Coord2f dims = {32, 32}, pos = {0, 0};
    FrameAddContentArt(frameId, rect, name, &dims, &pos, &dims, 14, 0x100000, layer, nullptr);
}

uint32_t UiArtDrawHighlight(FrameId frameId, const FrameRect* rect, uint32_t layer, bool selected, bool highlighted,
                            HGrModel* model) {
    if (!selected && !highlighted)
        return 0;
    // Both flags are tested together first, since a selected and hovered row would otherwise get
    // the plain selected art.
    const uint32_t art = selected && highlighted ? UI_ART_HIGHLIGHT_BOTH
                         : selected             ? UI_ART_HIGHLIGHT_SELECTED
                                                : UI_ART_HIGHLIGHT_HOVER;
    // Growing a copy leaves the caller's rectangle alone; x from 10 to 50 becomes 8 to 52.
    FrameRect grown = *rect;
    grown.x0 -= 2;
    grown.y0 -= 2;
    grown.x1 += 2;
    grown.y1 += 2;
    UiArtThirds(frameId, &grown, art, 16, 16, layer, 7, model);
    return 1;
}

void UiArtDrawTitleBand(FrameId frameId, float width, uint32_t layer) {
    char16_t name[3];
    FileIdToName(UI_ART_TITLE_BAND, name);
    // Frames grow upwards: the band hangs from the top of the client area.
    Coord2f size = {0, 0};
    FrameGetLayout(frameId, nullptr, &size, nullptr, nullptr);
    FrameInsets insets;
    FrameGetClientRect(&insets, frameId);
    // Taking both insets off the height leaves the client area's own height: 600 with insets of 10
    // and 14 gives 576, so the band covers y 512 to 576.
    const float top = size.y - insets.bottom - insets.top;
    const FrameRect rect = {0, top - 64, width, top};
    const Coord2f dims = {256, 64}, pos = {0, 0};
    FrameAddContentArt(frameId, &rect, name, &dims, &pos, &dims, 7, 18, layer, nullptr);
}

void UiDrawBackgroundStrip(FrameId frameId, const FramePaintMsg* paint, uint32_t layer) {
    // A null message or a width of zero or less draws nothing.
    if (paint && paint->width > 0)
        UiArtDrawTitleBand(frameId, paint->width, layer);
}
