// The game's art by archive file id, drawn the way every look draws it: a
// nine-part border whose corners are a third of the art, a plain art quad,
// and the glow over a hovered control.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grgeo.h"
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
// Draws the band over the top 64 units of the client area, `width` wide
// from its left edge: mode 7, flags 18.
void UiArtDrawTitleBand(FrameId frameId, float width, uint32_t layer);

// A panel's outline band as one geoset at depth 0, which the start menu's
// icons draw, the panel's art spread over the panel as on the frame
// system's quads (u 0..1 left to right, v 0..1 top to bottom). `count`
// pairs of points (outer[i], inner[i]) shape the lower-left corner,
// measured from it into the panel and ordered from the left edge round to
// the bottom edge; every corner of a panel of
// `size` takes them mirrored into its own place. The band runs round the
// four corners counter-clockwise and closes on itself, its triangles wound
// as the frame system winds its quads. Null (logged) for no points or more
// than a 16-bit index table reaches; null arrays are fatal.
constexpr uint32_t UI_ART_OUTLINE_MAX_POINTS = 8191;
HGrGeoset UiArtBuildOutline(Coord2f size, uint32_t count, const Coord2f* outer, const Coord2f* inner);

// The standard background strip of the game's frames: the 256 x 64 band art
// stretched over the frame's width, 64 high along the top of its client
// area. A content handler: call it while painting content layer `layer`.
struct FramePaintMsg;
void UiDrawBackgroundStrip(FrameId frameId, const FramePaintMsg* paint, uint32_t layer);
