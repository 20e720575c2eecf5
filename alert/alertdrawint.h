// Pixel work of the controls: blended fills and lines, copies, dotted
// rectangles and texts, all clipped to the canvas.
#pragma once

#include <cstdint>

#include "alert/alertdlg.h"

// (colour x a + old x (255 - a) + 128) / 255 per channel, a the colour's alpha.
uint8_t AlertBlendChannel(uint32_t colour, unsigned shift, uint8_t old);
void AlertBlendPixel(AlertCanvas* canvas, int x, int y, uint32_t argb);
// The colour's RGB, opaque.
void AlertCopyPixel(AlertCanvas* canvas, int x, int y, uint32_t argb);
// The pixel as 0xFFRRGGBB; 0 outside the canvas.
uint32_t AlertGetPixel(const AlertCanvas* canvas, int x, int y);
void AlertFill(AlertCanvas* canvas, const OsRect& rect, uint32_t argb);
// An outline `thickness` pixels wide inside the rectangle.
void AlertOutline(AlertCanvas* canvas, const OsRect& rect, uint32_t argb, int thickness);
// Every other pixel of the rectangle's edge, from its top-left corner.
void AlertDottedRect(AlertCanvas* canvas, const OsRect& rect, uint32_t argb);
// Each channel plus `delta`, clamped to 0..255; the alpha stays.
uint32_t AlertShiftColour(uint32_t argb, int delta);

// The window's font for a format: size from 0x80 and 0x100, then underlined
// (0x40), else bold (0x20), else normal.
unsigned AlertFontIndex(uint32_t format);
// Draws a text with the format in the colour's RGB. Without 0x10 only its
// first line; with it line after line, each the font's height plus the line
// gap lower, until the text ends or a line would start at the bottom.
void AlertDrawText(AlertCanvas* canvas, const OsRect& rect, const char* utf8, uint32_t argb, uint32_t format);
// The first line's width in pixels (0 without a window).
unsigned AlertTextWidth(AlertCanvas* canvas, const char* utf8, uint32_t format);
unsigned AlertFontHeight(AlertCanvas* canvas, uint32_t format);
