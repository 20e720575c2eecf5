/*
 * Turns the state of the controls into pixels of an AlertCanvas. Constructors store text, colours
 * or a number as bytes through SetText and SetData, and the Draw methods read them back, while
 * flags that the dialog changes choose the look. DnShade and DnBusyBar read pixels before writing
 * them, so they depend on what earlier controls have drawn beneath. Pictures are decoded once, on
 * first use, and the result is kept for later draws.
 */
#include "alert/alertctl.h"

#include <algorithm>

#include "alert/alertdrawint.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr int EDGE_SHIFT = 64;
constexpr uint32_t BAR_FULL = 4096;
constexpr uint32_t PERCENT_FULL = 100;
constexpr uint32_t PERCENT_FORMAT = ALERT_FMT_CENTER | ALERT_FMT_VCENTER | ALERT_FMT_BOLD;
constexpr uint32_t BUTTON_TEXT_FORMAT = ALERT_FMT_CENTER | ALERT_FMT_VCENTER;
constexpr int FOCUS_INSET = 4;
constexpr int FOCUS_MIN_SIDE = 8;

// Half of each channel: the outermost line of a raised edge.
uint32_t HalfColour(uint32_t argb) {
    // The shift moves the lowest bit of each channel into the top of the one below, and the mask
    // drops it: 0xFF817F01 becomes 0xFF403F00. Alpha is kept.
    return (argb & 0xFF000000u) | ((argb >> 1) & 0x7F7F7F);
}

OsRect Inset(const OsRect& r, int by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

OsRect Offset(const OsRect& r, int by) {
    return {r.left + by, r.top + by, r.right + by, r.bottom + by};
}

}  // namespace

// ---------------------------------------------------------------------------

AlertButton::AlertButton(const char* text, uint32_t code, uint32_t flags, const OsRect& rect, uint32_t face,
                         uint32_t textColour, uint32_t addedFlags)
    : AlertControl(flags | addedFlags, code, rect, face, textColour, 0) {
    SetText(text);
}

void AlertButton::Draw(AlertCanvas* canvas) const {
    // Too small for a bevel; the text is left out as well.
    if (m_width < 2 || m_height < 2)
        return;
    OsRect face = m_rect;
    const bool pressed = (m_flags & ALERT_CTL_PRESSED) != 0;
    const bool defaultLook = (m_flags & ALERT_CTL_DEFAULT_LOOK) != 0;
    if (defaultLook) {
        AlertOutline(canvas, face, BLACK, 1);
        // The border takes one pixel on each side, so the bevel is drawn inside it.
        face = Inset(face, 1);
    }
    const uint32_t light = AlertShiftColour(m_color1, EDGE_SHIFT);
    const uint32_t dark = AlertShiftColour(m_color1, -EDGE_SHIFT);
    const uint32_t darkest = HalfColour(dark);
    // Each pixel once: the bottom-right edge over the top-left one at the
    // two corners where they meet.
    const int width = pressed && defaultLook ? 1 : 2;
    // The colour is settled before the single blend, because a translucent face blended twice
    // would come out denser where edge and face overlap.
    for (int y = face.top; y < face.bottom; ++y) {
        for (int x = face.left; x < face.right; ++x) {
            uint32_t colour = m_color1;
            // All four sides get the same shade here, which removes the raised look.
            if (pressed) {
                if (x >= face.right - width || y >= face.bottom - width || x < face.left + width ||
                    y < face.top + width)
                    colour = dark;
            } else if (x == face.right - 1 || y == face.bottom - 1) {
                colour = darkest;
            } else if (x == face.right - 2 || y == face.bottom - 2) {
                colour = dark;
            } else if (x == face.left || y == face.top) {
                colour = light;
            }
            AlertBlendPixel(canvas, x, y, colour);
        }
    }
    // Centred in the whole rectangle, not in the shrunken face, so the text does not move when the
    // default look comes or goes.
    AlertDrawText(canvas, pressed ? Offset(m_rect, 1) : m_rect, Text(), m_color2, m_format | BUTTON_TEXT_FORMAT);
    // The inset takes 4 pixels from each side, so a side of 8 would leave nothing and a side of 9
    // leaves 1.
    if ((m_flags & ALERT_CTL_FOCUSED) && m_width > FOCUS_MIN_SIDE && m_height > FOCUS_MIN_SIDE)
        AlertDottedRect(canvas, Inset(m_rect, FOCUS_INSET), BLACK);
}

// ---------------------------------------------------------------------------

AlertPanel::AlertPanel(const OsRect& rect, uint32_t colour) : AlertControl(0, 0, rect, colour, 0, 0) {}

void AlertPanel::Draw(AlertCanvas* canvas) const {
    AlertFill(canvas, m_rect, m_color1);
}

AlertLabel::AlertLabel(const char* text, uint32_t code, const OsRect& rect, uint32_t colour, uint32_t format)
    : AlertControl(0, code, rect, colour, 0, format) {
    SetText(text);
}

void AlertLabel::Draw(AlertCanvas* canvas) const {
    AlertDrawText(canvas, m_rect, Text(), m_color1, m_format);
}

AlertLink::AlertLink(const char* text, uint32_t code, const OsRect& rect, uint32_t colour, uint32_t hoverColour,
                     uint32_t format)
    : AlertControl(0x19, code, rect, colour, hoverColour, format) {
    SetText(text);
}

void AlertLink::Draw(AlertCanvas* canvas) const {
    const uint32_t format = m_format | ALERT_FMT_UNDERLINE;
    AlertDrawText(canvas, m_rect, Text(), (m_flags & ALERT_CTL_HOVER) ? m_color2 : m_color1, format);
    if (!(m_flags & ALERT_CTL_FOCUSED) || !canvas->window)
        return;
    // Measured with the format used for drawing, underline included, so that the rectangle fits
    // the text and not the control's full width.
    int w = (int)AlertTextWidth(canvas, Text(), format);
    int h = (int)AlertFontHeight(canvas, format);
    AlertDottedRect(canvas, {m_rect.left - 1, m_rect.top - 1, m_rect.left + w + 1, m_rect.top + h + 1}, BLACK);
}

DnFrame::DnFrame(const OsRect& rect, uint32_t colour) : AlertControl(0, 0, rect, colour, 0, 0) {}

void DnFrame::Draw(AlertCanvas* canvas) const {
    AlertOutline(canvas, m_rect, m_color1, 2);
}

DnPattern::DnPattern(const OsRect& rect, const uint32_t* colours, uint32_t count)
    : AlertControl(0, 0, rect, 0, 0, 0) {
    ASSERTMSG(count, "patternCount");
    // Stored as raw bytes, four per colour; Draw divides by 4 to get the count back.
    SetData(colours, count * 4);
}

void DnPattern::Draw(AlertCanvas* canvas) const {
    const uint32_t count = m_data.Count() / 4;
    // An empty list would make the modulo below divide by zero.
    if (!count)
        return;
    const uint32_t* colours = reinterpret_cast<const uint32_t*>(m_data.Ptr());
    // The index restarts at the left edge in every row: with 3 colours, the column 4 pixels from
    // the left takes entry 1.
    for (int y = m_rect.top; y < m_rect.bottom; ++y) {
        for (int x = m_rect.left; x < m_rect.right; ++x)
            AlertCopyPixel(canvas, x, y, colours[(uint32_t)(x - m_rect.left) % count]);
    }
}

DnBar::DnBar(uint32_t code, const OsRect& rect, uint32_t colour) : AlertControl(0, code, rect, colour, 0, 0) {
    uint32_t zero = 0;
    // Gives Value four bytes to read before the first real value is set.
    SetData(&zero, 4);
}

void DnBar::Draw(AlertCanvas* canvas) const {
    // A larger value would fill beyond the right edge.
    const uint32_t value = std::min(Value(), BAR_FULL);
    // The product is taken in 64 bits so that a wide bar cannot overflow it. The result is cut
    // off, not rounded: 200 pixels at 1024 give 50, and the bar is full only at 4096.
    const int filled = (int)((uint64_t)std::max(m_width, 0) * value / BAR_FULL);
    AlertFill(canvas, {m_rect.left, m_rect.top, m_rect.left + filled, m_rect.bottom}, m_color1);
}

DnPercentBar::DnPercentBar(uint32_t code, const OsRect& rect, uint32_t colour, uint32_t textColour)
    : AlertControl(0, code, rect, colour, textColour, 0) {
    uint32_t zero = 0;
    SetData(&zero, 4);
}

void DnPercentBar::Draw(AlertCanvas* canvas) const {
    // The limit applies to the fill and to the printed number alike, so the text is at most
    // "100%".
    const uint32_t value = std::min(Value(), PERCENT_FULL);
    AlertOutline(canvas, m_rect, m_color1, 2);
    const int inner = std::max(m_width - 4, 0);
    // Adding 50 before the division rounds to the nearest pixel: 33 percent of 96 is 31.68 and
    // gives 32. At 100 the fill is exactly the inner width, so it stays inside the outline.
    const int filled = (int)(((uint64_t)value * (uint32_t)inner + 50) / PERCENT_FULL);
    AlertFill(canvas, {m_rect.left + 2, m_rect.top + 2, m_rect.left + 2 + filled, m_rect.bottom - 2}, m_color1);
    char text[16];
    StrPrintfA(text, sizeof(text), "%u%%", value);
    AlertDrawText(canvas, m_rect, text, m_color2, PERCENT_FORMAT);
}

DnCommand::DnCommand(const char* text, uint32_t code, uint32_t flags, const OsRect& rect, uint32_t colour,
                     uint32_t focusColour, uint32_t format)
    : AlertControl(flags | 0x19, code, rect, colour, focusColour, format) {
    SetText(text);
}

void DnCommand::Draw(AlertCanvas* canvas) const {
    uint32_t format = m_format | ((m_flags & ALERT_CTL_HOVER) ? ALERT_FMT_UNDERLINE : 0);
    AlertDrawText(canvas, m_rect, Text(), (m_flags & ALERT_CTL_FOCUSED) ? m_color2 : m_color1, format);
}

// ---------------------------------------------------------------------------

DnPicture::DnPicture(const AlertPicture* picture, const OsRect& rect)
    : AlertControl(0, 0, rect, 0, 0, 0),
      m_picture(picture),
      m_pictureWidth(picture->width),
      m_pictureHeight(picture->height) {}

// m_decoded is set before the attempt, so a picture that fails is not tried again at each draw.
// Failure is remembered as a size of 0, which later calls report as false. The members are mutable
// because Draw is const.
bool DnPicture::Decode() const {
    if (!m_decoded) {
        m_decoded = true;
        if (!AlertPictureDecode(m_picture, &m_texels))
            m_pictureWidth = m_pictureHeight = 0;
    }
    return m_pictureWidth != 0;
}

// Call only after Decode returned true, since a failed picture has size 0 and the modulo would
// divide by it. Coordinates are canvas pixels inside m_rect: 20 pixels from the left in a 16 wide
// picture is column 4.
uint32_t DnPicture::Texel(int x, int y) const {
    uint32_t u = (uint32_t)(x - m_rect.left) % m_pictureWidth;
    uint32_t v = (uint32_t)(y - m_rect.top) % m_pictureHeight;
    return m_texels[v * m_pictureWidth + u];
}

void DnPicture::Draw(AlertCanvas* canvas) const {
    if (!Decode())
        return;
    for (int y = m_rect.top; y < m_rect.bottom; ++y) {
        for (int x = m_rect.left; x < m_rect.right; ++x) {
            uint32_t texel = Texel(x, y);
            // Alpha only decides whether to copy: a texel with alpha 1 replaces the pixel just as
            // one with 255 does.
            if (texel >> 24)
                AlertCopyPixel(canvas, x, y, texel);
        }
    }
}

void DnShade::Draw(AlertCanvas* canvas) const {
    if (!Decode())
        return;
    for (int y = m_rect.top; y < m_rect.bottom; ++y) {
        for (int x = m_rect.left; x < m_rect.right; ++x) {
            uint32_t texel = Texel(x, y);
            uint32_t pixel = AlertGetPixel(canvas, x, y);
            // A pixel of 0 can be skipped, as each of its products would be 0 anyway.
            if (!(texel >> 24) || !pixel)
                continue;
            uint32_t out = 0;
            // Adding 127 rounds the division: 200 x 200 / 255 is 156.86 and gives 157, where plain
            // integer division would give 156.
            for (unsigned shift = 0; shift < 24; shift += 8)
                out |= ((((pixel >> shift) & 0xFF) * ((texel >> shift) & 0xFF) + 127) / 255) << shift;
            AlertCopyPixel(canvas, x, y, out);
        }
    }
}

DnBusyBar::DnBusyBar(uint32_t code, const OsRect& rect, uint32_t colour1, uint32_t colour2, uint32_t colour3)
    : AlertControl(0, code, rect, colour1, colour2, 0), m_color3(colour3) {
    uint32_t zero = 0;
    SetData(&zero, 4);
}

void DnBusyBar::Draw(AlertCanvas* canvas) const {
    // Also keeps the divisor of the modulo below above zero.
    if (m_width <= 0)
        return;
    // The band starts fully outside on the left and leaves fully on the right before it repeats. A
    // 200 wide bar has 264 positions: value 0 starts at -64, value 263 at 199, and value 264 is
    // back at -64.
    const int start = m_rect.left + (int)(Value() % (uint32_t)(m_width + BAND)) - BAND;
    for (int x = std::max(start, m_rect.left); x < std::min(start + BAND, m_rect.right); ++x) {
        // Counted from the band's own start, even where the left edge cuts it off, so the ramp
        // slides in without changing shape.
        const int k = x - start;
        for (int y = m_rect.top; y < m_rect.bottom; ++y) {
            uint32_t pixel = AlertGetPixel(canvas, x, y);
            if (!pixel)
                continue;
            // One channel out of range is enough to leave the whole pixel alone; out is written
            // only after all three have passed.
            bool inside = true;
            uint32_t out = 0;
            for (unsigned shift = 0; shift < 24 && inside; shift += 8) {
                int p = (int)((pixel >> shift) & 0xFF);
                int low = (int)((m_color3 >> shift) & 0xFF), high = (int)((m_color2 >> shift) & 0xFF);
                inside = p >= low && p <= high;
                // Negative when the first colour is darker than the second, hence the clamp at
                // both ends. With 163 against 100 the difference is 63, so at k = 10 a channel of
                // 80 becomes 90.
                int diff = (int)((m_color1 >> shift) & 0xFF) - high;
                out |= (uint32_t)std::clamp(p + diff * k / 63, 0, 255) << shift;
            }
            if (inside)
                AlertCopyPixel(canvas, x, y, out);
        }
    }
}
