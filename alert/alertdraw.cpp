/*
 * Draws shapes into a canvas's pixel buffer and texts through its window. Fills, outlines and
 * dotted edges are worked out pixel by pixel and end in AlertBlendPixel, which mixes by alpha and
 * drops whatever lies outside the canvas. Texts are converted to UTF-16 and handed to the window
 * layer with one of the canvas's fonts, so without a window they draw nothing and measure 0. No
 * state is kept between calls.
 */
#include <algorithm>
#include <cstring>

#include "alert/alertdrawint.h"
#include "base/rtl/array.h"
#include "base/rtl/strconv.h"

namespace {

constexpr unsigned FONT_STYLES = 3;
constexpr unsigned STYLE_BOLD = 1;
constexpr unsigned STYLE_UNDERLINE = 2;
constexpr uint32_t WINDOW_FLAGS = ALERT_FMT_CENTER | ALERT_FMT_RIGHT | ALERT_FMT_VCENTER | ALERT_FMT_BOTTOM |
                                  ALERT_FMT_WRAP;

// The sign tests come first: a negative coordinate cast to unsigned would be a huge number.
bool Inside(const AlertCanvas* canvas, int x, int y) {
    return x >= 0 && y >= 0 && (unsigned)x < canvas->width && (unsigned)y < canvas->height;
}

// Rows follow each other without padding. There is no bounds check, so callers test Inside first.
uint8_t* At(AlertCanvas* canvas, int x, int y) {
    return canvas->pixels + ((size_t)y * canvas->width + (size_t)x) * 3;
}

// The rectangle cut to the canvas.
OsRect Clip(const AlertCanvas* canvas, const OsRect& rect) {
    // A rectangle wholly outside comes back with its sides crossed, and the callers' loops then
    // run zero times.
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, (int)canvas->width),
            std::min(rect.bottom, (int)canvas->height)};
}

// The text as UTF-16, terminated.
void Wide(const char* utf8, TArray<char16_t>* wide) {
    // No more units than bytes.
    uint32_t units = (uint32_t)strlen(utf8) + 1;
    wide->SetCount(units);
    // The decoded count leaves out the terminator, hence the + 1.
    wide->SetCount(Utf8Decode(wide->Ptr(), utf8, units) + 1);
}

}  // namespace

uint8_t AlertBlendChannel(uint32_t colour, unsigned shift, uint8_t old) {
    uint32_t a = colour >> 24;
    uint32_t c = (colour >> shift) & 0xFF;
    // Alpha 255 gives exactly the colour and alpha 0 exactly the old value, as the added 128 is
    // less than one step of 255. Colour 255 at alpha 128 over 0 gives 32768 / 255 = 128.
    return (uint8_t)((c * a + old * (255 - a) + 128) / 255);
}

void AlertBlendPixel(AlertCanvas* canvas, int x, int y, uint32_t argb) {
    if (!Inside(canvas, x, y))
        return;
    uint8_t* p = At(canvas, x, y);
    p[0] = AlertBlendChannel(argb, 0, p[0]);
    p[1] = AlertBlendChannel(argb, 8, p[1]);
    p[2] = AlertBlendChannel(argb, 16, p[2]);
}

void AlertCopyPixel(AlertCanvas* canvas, int x, int y, uint32_t argb) {
    if (!Inside(canvas, x, y))
        return;
    uint8_t* p = At(canvas, x, y);
    p[0] = (uint8_t)argb;
    p[1] = (uint8_t)(argb >> 8);
    p[2] = (uint8_t)(argb >> 16);
}

// Black inside the canvas reads 0xFF000000, so 0 can only mean outside.
uint32_t AlertGetPixel(const AlertCanvas* canvas, int x, int y) {
    if (!Inside(canvas, x, y))
        return 0;
    const uint8_t* p = canvas->pixels + ((size_t)y * canvas->width + (size_t)x) * 3;
    return 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

void AlertFill(AlertCanvas* canvas, const OsRect& rect, uint32_t argb) {
    OsRect r = Clip(canvas, rect);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x)
            AlertBlendPixel(canvas, x, y, argb);
    }
}

void AlertOutline(AlertCanvas* canvas, const OsRect& rect, uint32_t argb, int thickness) {
    OsRect r = Clip(canvas, rect);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            // Measured from the uncut rectangle: a side beyond the canvas stays unseen instead of
            // being drawn along the canvas's edge.
            if (x < rect.left + thickness || x >= rect.right - thickness || y < rect.top + thickness ||
                y >= rect.bottom - thickness)
                AlertBlendPixel(canvas, x, y, argb);
        }
    }
}

void AlertDottedRect(AlertCanvas* canvas, const OsRect& rect, uint32_t argb) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // Around the edge from the top-left corner, every second pixel.
    int step = 0;
    // One counter runs through all four sides, so the pattern continues round the corners; pixels
    // off the canvas count too. A 4 x 3 rectangle has 10 edge pixels and gets 5 dots.
    auto dot = [&](int x, int y) {
        if (!(step++ & 1))
            AlertBlendPixel(canvas, x, y, argb);
    };
    for (int x = rect.left; x < rect.right; ++x)
        dot(x, rect.top);
    for (int y = rect.top + 1; y < rect.bottom; ++y)
        dot(rect.right - 1, y);
    // Starts past the corner already counted. The second condition keeps a rectangle one row high
    // from going over that row twice; the left side does the same for a single column.
    for (int x = rect.right - 2; x >= rect.left && rect.bottom - 1 > rect.top; --x)
        dot(x, rect.bottom - 1);
    for (int y = rect.bottom - 2; y > rect.top && rect.right - 1 > rect.left; --y)
        dot(rect.left, y);
}

uint32_t AlertShiftColour(uint32_t argb, int delta) {
    uint32_t out = argb & 0xFF000000u;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        // Signed, so that 0x10 with a delta of -32 becomes -16 and clamps to 0 instead of
        // wrapping.
        int c = (int)((argb >> shift) & 0xFF) + delta;
        out |= (uint32_t)std::clamp(c, 0, 255) << shift;
    }
    return out;
}

unsigned AlertFontIndex(uint32_t format) {
    unsigned size = (format & ALERT_FMT_LARGE) ? 2 : (format & ALERT_FMT_MEDIUM) ? 1 : 0;
    unsigned style = (format & ALERT_FMT_UNDERLINE) ? STYLE_UNDERLINE : (format & ALERT_FMT_BOLD) ? STYLE_BOLD : 0;
    // Large and bold gives 2 * 3 + 1 = 7; the highest index is 8, the last of ALERT_FONTS.
    return size * FONT_STYLES + style;
}

void AlertDrawText(AlertCanvas* canvas, const OsRect& rect, const char* utf8, uint32_t argb, uint32_t format) {
    if (!canvas->window || !utf8 || !*utf8)
        return;
    TArray<char16_t> wide;
    Wide(utf8, &wide);
    unsigned font = canvas->fonts[AlertFontIndex(format)];
    int step = (int)(OsWindowFontHeight(canvas->window, font) + OsWindowFontClass(canvas->window, font));
    OsRect line = rect;
    const char16_t* text = wide.Ptr();
    for (;;) {
        const char16_t* rest = text;
        OsWindowDrawText(canvas->window, font, argb & 0xFFFFFF, &line, format & WINDOW_FLAGS, text, &rest);
        // If the call took no characters, another round would start at the same place and might
        // never end.
        if (!(format & ALERT_FMT_WRAP) || !*rest || rest == text)
            return;
        line.top += step;
        if (line.top >= line.bottom)
            return;
        text = rest;
    }
}

unsigned AlertTextWidth(AlertCanvas* canvas, const char* utf8, uint32_t format) {
    if (!canvas->window || !utf8)
        return 0;
    TArray<char16_t> wide;
    Wide(utf8, &wide);
    // Ends the text at its first line break, so only the first line is measured.
    for (char16_t& c : wide) {
        if (c == '\n')
            c = 0;
    }
    return OsWindowTextWidth(canvas->window, canvas->fonts[AlertFontIndex(format)], wide.Ptr());
}

unsigned AlertFontHeight(AlertCanvas* canvas, uint32_t format) {
    if (!canvas->window)
        return 0;
    return OsWindowFontHeight(canvas->window, canvas->fonts[AlertFontIndex(format)]);
}
