// The game's art by archive file id, drawn the way every look draws it: a
// nine-part border whose corners are a third of the art, a plain art quad,
// and the glow over a hovered control.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"

constexpr uint32_t UI_ART_GLOW = 134700;

// With `model` the caller gets a reference of its own to the model added.
void UiArtThirds(FrameId frameId, const FrameRect* rect, uint32_t fileId, float artWidth, float artHeight,
                 uint32_t layer, uint32_t texOp = 0, HGrModel* model = nullptr);
void UiArtQuad(FrameId frameId, const FrameRect* rect, uint32_t fileId, float artWidth, float artHeight,
               uint32_t layer);
// The cut at `pos` of `size` pixels of an art.
void UiArtCut(FrameId frameId, const FrameRect* rect, uint32_t fileId, float artWidth, float artHeight, Coord2f pos,
              Coord2f size, uint32_t layer);
// The hover glow: 32 x 32 art, mode 14, flags 0x100000.
void UiArtGlow(FrameId frameId, const FrameRect* rect, uint32_t layer);

// The shared row highlight: hovered, selected, both.
constexpr uint32_t UI_ART_HIGHLIGHT_HOVER = 134741;
constexpr uint32_t UI_ART_HIGHLIGHT_SELECTED = 134742;
constexpr uint32_t UI_ART_HIGHLIGHT_BOTH = 134743;
// Draws the highlight 2 units around `rect`; nothing (and 0) when neither
// flag is set, else 1. With `model` the caller gets a reference of its own.
uint32_t UiArtDrawHighlight(FrameId frameId, const FrameRect* rect, uint32_t layer, bool selected, bool highlighted,
                            HGrModel* model = nullptr);

// The wide title band across the top of a screen, 256 x 64 art.
constexpr uint32_t UI_ART_TITLE_BAND = 402110;
// Draws the band over (0, 0, width, 64): mode 7, flags 18.
void UiArtDrawTitleBand(FrameId frameId, float width, uint32_t layer);
