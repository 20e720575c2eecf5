// What the progress looks share: the fill sources with their art, the fill
// strip, the rate arrows and the invalidation of a look's parts.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"

struct CtlProgressBuild;

namespace uictlprogress {

constexpr uint32_t LAYER_FILL = 4;
constexpr uint32_t LAYER_SECOND = 5;
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t LAYER_BORDER = 8;
constexpr uint32_t LAYER_FLASH = 9;
constexpr uint32_t TEXT_FORMAT = 21;  // centred both ways, one line

struct FillSource {
    uint32_t fileId;
    float artWidth, artHeight;
    float leftEnd, rightEnd;
};

// The stat fills 0 to 17 (FILL_SOURCE_INDICES: none), with the tint of the
// team fills (0xFFFFFFFF for the others).
const FillSource* StatFill(uint32_t index);
uint32_t StatFillTint(uint32_t index);
const FillSource& BaseFill();
const FillSource& MarkerFill();

// The part of `bar` that `share` (0 to 1) fills: from the left edge, or
// from the bottom up for a vertical bar.
FrameRect FilledPart(const FrameRect& bar, float share);
float Share(uint32_t current, uint32_t maximum);

// The fill from the left edge of `rect` to its right edge: both ends keep
// their width (shrunk together when the rect is narrower than both) and the
// middle stretches. A vertical rect takes the art stretched whole. Every
// model gets `color`.
void FillStrip(FrameId id, const FrameRect& rect, const FillSource& source, uint32_t color, uint32_t layer);

// The rate arrows after (rate > 0) or before (rate < 0) a text of
// `textWidth` centred in the bar; images of art 31522.
void DrawRateArrows(FrameId id, int32_t rate, const FrameRect& bar, float textWidth, float textHeight,
                    uint32_t color, uint32_t layer);

// A nine-part art frame over `rect` grown by the insets, in `color`.
void ArtFrame(FrameId id, const FrameRect& rect, const FrameInsets& grow, uint32_t fileId, float artWidth,
              float artHeight, uint32_t color, uint32_t layer);

// Message 79's parts (bits 0-1 the bar, bit 2 the text) as content layers.
void InvalidateParts(FrameId id, uintptr_t parts);

}  // namespace uictlprogress
