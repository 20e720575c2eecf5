// The controls of the dialogs: buttons, panels, labels and links of the
// alerts, and the download windows' frames, stripes, bars, commands and
// pictures. Colours are ARGB; fills, outlines and edges blend with the
// colour's alpha, texts and stripes are opaque.
#pragma once

#include <cstdint>

#include "alert/alertdlg.h"
#include "alert/alertpicture.h"

// A button: a bevelled face with its text centred (one pixel lower-right
// while pressed), a black border with the default look, a dotted focus
// rectangle. The alert's adds 0x19 to the caller's flags, the download
// windows' 0x11.
class AlertButton : public AlertControl {
public:
    AlertButton(const char* text, uint32_t code, uint32_t flags, const OsRect& rect, uint32_t face, uint32_t text2,
                uint32_t addedFlags = 0x19);
    void Draw(AlertCanvas* canvas) const override;
};

class DnButton : public AlertButton {
public:
    DnButton(const char* text, uint32_t code, uint32_t flags, const OsRect& rect, uint32_t face, uint32_t textColour)
        : AlertButton(text, code, flags, rect, face, textColour, 0x11) {}
};

// Fills its rectangle with the first colour.
class AlertPanel : public AlertControl {
public:
    AlertPanel(const OsRect& rect, uint32_t colour);
    void Draw(AlertCanvas* canvas) const override;
};
using DnPanel = AlertPanel;

// Its text in the first colour with its format.
class AlertLabel : public AlertControl {
public:
    AlertLabel(const char* text, uint32_t code, const OsRect& rect, uint32_t colour, uint32_t format);
    void Draw(AlertCanvas* canvas) const override;
};
using DnLabel = AlertLabel;

// Underlined text in the first colour, the second while hovered; a dotted
// rectangle around the text while focused.
class AlertLink : public AlertControl {
public:
    AlertLink(const char* text, uint32_t code, const OsRect& rect, uint32_t colour, uint32_t hoverColour,
              uint32_t format);
    void Draw(AlertCanvas* canvas) const override;
};

// A 2-pixel outline in the first colour.
class DnFrame : public AlertControl {
public:
    DnFrame(const OsRect& rect, uint32_t colour);
    void Draw(AlertCanvas* canvas) const override;
};

// Each row repeats the colour list (RGB, opaque) from its first entry, one
// colour per pixel.
class DnPattern : public AlertControl {
public:
    DnPattern(const OsRect& rect, const uint32_t* colours, uint32_t count);
    void Draw(AlertCanvas* canvas) const override;
};

// Value 0..4096: the left value/4096 of the rectangle in the first colour.
class DnBar : public AlertControl {
public:
    DnBar(uint32_t code, const OsRect& rect, uint32_t colour);
    void Draw(AlertCanvas* canvas) const override;
};

// Value 0..100: a 2-pixel outline, the fill inside it and "n%" centred in
// bold in the second colour.
class DnPercentBar : public AlertControl {
public:
    DnPercentBar(uint32_t code, const OsRect& rect, uint32_t colour, uint32_t textColour);
    void Draw(AlertCanvas* canvas) const override;
};

// A text that is a command: the first colour, the second while focused,
// underlined while hovered.
class DnCommand : public AlertControl {
public:
    DnCommand(const char* text, uint32_t code, uint32_t flags, const OsRect& rect, uint32_t colour,
              uint32_t focusColour, uint32_t format);
    void Draw(AlertCanvas* canvas) const override;
};

// An embedded picture tiled over the rectangle; transparent texels leave the
// pixels as they are.
class DnPicture : public AlertControl {
public:
    // The picture is read when first drawn: it outlives the control (the
    // program's pictures are constant data).
    DnPicture(const AlertPicture* picture, const OsRect& rect);
    void Draw(AlertCanvas* canvas) const override;
    // Decoded when first drawn: a window that nobody sees never is.
    bool Decoded() const { return m_decoded; }

protected:
    // False when the picture cannot be decoded (nothing is drawn).
    bool Decode() const;
    uint32_t Texel(int x, int y) const;
    const AlertPicture* m_picture;
    mutable uint32_t m_pictureWidth;
    mutable uint32_t m_pictureHeight;
    mutable TArray<uint32_t> m_texels;
    mutable bool m_decoded = false;
};

// An embedded picture whose texels multiply the pixels: p x c / 255, rounded.
class DnShade : public DnPicture {
public:
    DnShade(const AlertPicture* picture, const OsRect& rect) : DnPicture(picture, rect) {}
    void Draw(AlertCanvas* canvas) const override;
};

// A shine over the pixels beneath whose channels all lie between the third
// and the second colour: a 64-pixel band adding (first - second) x k / 63
// at its k-th column, whose start moves one pixel per value unit.
class DnBusyBar : public AlertControl {
public:
    static constexpr int BAND = 64;
    DnBusyBar(uint32_t code, const OsRect& rect, uint32_t colour1, uint32_t colour2, uint32_t colour3);
    void Draw(AlertCanvas* canvas) const override;
    uint32_t m_color3;
};
