/*
 * Turns the looks' shares, fills, arrows and frames into coloured art models on a frame's content
 * layers. A look computes a share of its bar, cuts the bar down to the filled part and passes that
 * to the strip drawing, which splits it into ends and middle. Strips and arrows go through one
 * helper that skips empty rectangles, adds the art, colours the model and closes its handle; the
 * nine-part frame does the same with its own engine call. Nothing here keeps state between calls:
 * the caller passes the frame, the colour and the layer each time.
 */
#include <algorithm>
#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "const/constprog.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictlprogressint.h"

namespace uictlprogress {

namespace {

constexpr uint32_t RATE_ARROW_ART = 31522;
constexpr uint32_t TEAM_FILL_ART = 205435;
constexpr uint32_t FRAME_TEX_OP = 7;

// Indexed by fill source, so the order matters. The entries from
// FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST (10) on share one art and differ just in the tint
// StatFillTint gives them. All have ends of 5 and 4, which leaves a middle of 7 in the 16 wide
// art.
const FillSource STAT_FILLS[FILL_SOURCE_INDICES] = {
    {205426, 16, 16, 5, 4}, {205427, 16, 16, 5, 4}, {205428, 16, 16, 5, 4}, {205429, 16, 16, 5, 4},
    {205430, 16, 16, 5, 4}, {205431, 16, 16, 5, 4}, {205432, 16, 16, 5, 4}, {205433, 16, 16, 5, 4},
    {205434, 16, 16, 5, 4}, {205436, 16, 16, 5, 4},
    {TEAM_FILL_ART, 16, 16, 5, 4}, {TEAM_FILL_ART, 16, 16, 5, 4}, {TEAM_FILL_ART, 16, 16, 5, 4},
    {TEAM_FILL_ART, 16, 16, 5, 4}, {TEAM_FILL_ART, 16, 16, 5, 4}, {TEAM_FILL_ART, 16, 16, 5, 4},
    {TEAM_FILL_ART, 16, 16, 5, 4}, {TEAM_FILL_ART, 16, 16, 5, 4},
};
const FillSource BASE_FILL = {198581, 16, 16, 6, 5};
const FillSource MARKER_FILL = {198582, 16, 16, 6, 5};

void Cut(FrameId id, const FrameRect& rect, const char16_t* name, Coord2f dims, Coord2f pos, Coord2f size,
         uint32_t color, uint32_t layer) {
    // Callers rely on this check: FillStrip passes a middle without width when the ends use up the
    // whole strip.
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    HGrModel model = nullptr;
    FrameAddContentArt(id, &rect, name, &dims, &pos, &size, 0, 0, layer, &model);
    // The model stays null if the call hands none back, and then there is nothing to colour or
    // close.
    if (model) {
        GrModelSetColor(model, &color);
        HandleClose(model);
    }
}

}  // namespace

// Null for FILL_SOURCE_INDICES and above, so a caller must rule out "none" before it dereferences
// the result.
const FillSource* StatFill(uint32_t index) { return index < FILL_SOURCE_INDICES ? &STAT_FILLS[index] : nullptr; }

uint32_t StatFillTint(uint32_t index) {
    if (index < FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST || index >= FILL_SOURCE_INDEX_TEAM_HEALTH_TERM)
        return 0xFFFFFFFF;
    // The first team fill is team 7's, then teams 1 to 7.
    uint32_t team = index == FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST ? 7 : index - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST;
    // Alpha is forced to full, so the result is opaque like the untinted white; the stat look puts
    // its own alpha in afterwards.
    return ConstColorGetArgb(team) | 0xFF000000;
}

const FillSource& BaseFill() { return BASE_FILL; }
const FillSource& MarkerFill() { return MARKER_FILL; }

float Share(uint32_t current, uint32_t maximum) {
    // The division is done in double because a float cannot hold every 32-bit value exactly. A
    // maximum of 0 gives 0, and a value above the maximum stops at a full bar: 30 of 120 gives
    // 0.25, 150 of 120 gives 1.
    return maximum ? (float)std::min(1.0, (double)current / maximum) : 0.0f;
}

FrameRect FilledPart(const FrameRect& bar, float share) {
    FrameRect fill = bar;
    // y0 is the bottom edge, so moving y1 makes a vertical bar grow upwards.
    if (CtlProgressRectIsVertical(&bar))
        fill.y1 = bar.y0 + (bar.y1 - bar.y0) * share;
    else
        fill.x1 = bar.x0 + (bar.x1 - bar.x0) * share;
    return fill;
}

void FillStrip(FrameId id, const FrameRect& rect, const FillSource& source, uint32_t color, uint32_t layer) {
    char16_t name[3];
    FileIdToName(source.fileId, name);
    Coord2f dims = {source.artWidth, source.artHeight};
    if (CtlProgressRectIsVertical(&rect)) {
        Cut(id, rect, name, dims, {0, 0}, dims, color, layer);
        return;
    }
    float width = rect.x1 - rect.x0;
    float ends = source.leftEnd + source.rightEnd;
    // With ends of 5 and 4, a strip 100 wide gets 5, 91 and 4. A strip 6 wide is narrower than 9,
    // so the ends shrink by 6/9 to about 3.3 and 2.7 and no middle remains.
    float shrink = width < ends ? width / ends : 1.0f;
    float left = source.leftEnd * shrink, right = source.rightEnd * shrink;
    // Just the target rectangle shrinks; the source piece keeps its full width, so a narrow end is
    // squeezed, not cropped.
    Cut(id, {rect.x0, rect.y0, rect.x0 + left, rect.y1}, name, dims, {0, 0}, {source.leftEnd, source.artHeight},
        color, layer);
    Cut(id, {rect.x0 + left, rect.y0, rect.x1 - right, rect.y1}, name, dims, {source.leftEnd, 0},
        {source.artWidth - ends, source.artHeight}, color, layer);
    Cut(id, {rect.x1 - right, rect.y0, rect.x1, rect.y1}, name, dims, {source.artWidth - source.rightEnd, 0},
        {source.rightEnd, source.artHeight}, color, layer);
}

void DrawRateArrows(FrameId id, int32_t rate, const FrameRect& bar, float textWidth, float textHeight,
                    uint32_t color, uint32_t layer) {
    // The capacity passed below must match this array: it is what bounds the count for a large
    // rate.
    FrameRect arrows[32];
    uint32_t n = UiCtlProgressRateArrows(rate, bar, textWidth, textHeight, arrows, 32);
    char16_t name[3];
    FileIdToName(RATE_ARROW_ART, name);
    // Image 0 points left, image 1 right: 10 x 16 each in a 32 x 16 art.
    Coord2f pos = {rate > 0 ? 10.0f : 0.0f, 0};
    for (uint32_t i = 0; i < n; ++i)
        Cut(id, arrows[i], name, {32, 16}, pos, {10, 16}, color, layer);
}

void ArtFrame(FrameId id, const FrameRect& rect, const FrameInsets& grow, uint32_t fileId, float artWidth,
              float artHeight, uint32_t color, uint32_t layer) {
    // The frame lies outside the given rectangle: with 3 on each side, a bar from 0 to 100 gets a
    // frame from -3 to 103.
    FrameRect outer = {rect.x0 - grow.left, rect.y0 - grow.bottom, rect.x1 + grow.right, rect.y1 + grow.top};
    char16_t name[3];
    FileIdToName(fileId, name);
    Coord2f dims = {artWidth, artHeight};
    HGrModel model = nullptr;
    // Frames lie over the fill and the text: they blend by their art's alpha,
    // so only the art's ring covers what is under it.
    FrameAddContentArtFrameThirds(id, &outer, name, &dims, FRAME_TEX_OP, 0, layer, &model);
    if (model) {
        GrModelSetColor(model, &color);
        HandleClose(model);
    }
}

void InvalidateParts(FrameId id, uintptr_t parts) {
    uint32_t layers = 0;
    // Either bit repaints both strip layers, since the second one also holds strips cut to the
    // current value.
    if (parts & 3)
        layers |= (1u << LAYER_FILL) | (1u << LAYER_SECOND);
    // Both layers are needed for one bit because the looks differ: the bar look has its arrows in
    // LAYER_TEXT, the stat look has text and arrows in LAYER_BORDER. LAYER_FLASH is left out, as
    // the stat look's highlights there do not depend on value or text.
    if (parts & 4)
        layers |= (1u << LAYER_TEXT) | (1u << LAYER_BORDER);
    FrameInvalidateContentLayers(id, layers);
}

}  // namespace uictlprogress
