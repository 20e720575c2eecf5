// The separator: a thin line between groups of a window's controls, one
// screen pixel thick (the strip style is twelve) wherever the interface
// scale puts the pixels.
#include "base/rtl/file.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictlsmall.h"

namespace {

constexpr float STRIP_END = 5, STRIP_LEFT = 7, STRIP_RIGHT = 8, STRIP_UNITS = 12;

void Draw(FrameId id, const FrameRect& client) {
    char16_t name[3];
    if (FrameTestStyles(id, UI_SEPARATOR_STYLE_STRIP)) {
        FileIdToName(UI_ART_SEPARATOR_STRIP, name);
        // The strip reaches past its client at both ends: a client from 0 to 100 is drawn from -7
        // to 108.
        const FrameRect r = {client.x0 - STRIP_LEFT, client.y0, client.x1 + STRIP_RIGHT, client.y1};
        const FrameInsets ends = {STRIP_END, 0, STRIP_END, 0};
        const Coord2f dims = {32, 16};
        FrameAddContentArtFrame(id, &r, &ends, name, &dims, 0, 0, 0, nullptr);
        return;
    }
    // The art's first texel row, stretched along the line.
    const uint32_t art = FrameTestStyles(id, UI_SEPARATOR_STYLE_ALT) ? UI_ART_SEPARATOR_ALT : UI_ART_SEPARATOR;
    UiArtCut(id, &client, art, 32, 4, {0, 0}, {32, 1}, 0);
}

}  // namespace

int32_t UiCtlSeparatorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    const bool strip = FrameTestStyles(id, UI_SEPARATOR_STYLE_STRIP) != 0;
    const bool vertical = FrameTestStyles(id, UI_SEPARATOR_STYLE_VERTICAL) != 0;
    // Thicknesses and insets are multiples of this unit, so they follow the interface scale: at
    // 0.5 the line is 0.5 thick and the strip 12 * 0.5 = 6.
    const float u = FrameGetPixelUnit();
    switch (hdr->msgId) {
        // The break passes the create message on to the base as well.
        case FRAME_MSG_CREATE: FrameSetMouseFlags(id, 0, ~0u); break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint->layers & 0x1)
                Draw(id, paint->client);
            break;
        }
        // The strip test comes first, so a strip has no insets even when it is vertical. The other
        // lines get insets only across their thickness, never at their ends.
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = strip      ? FrameInsets{0, 0, 0, 0}
                                                      : vertical ? FrameInsets{3 * u, 0, 3 * u, 0}
                                                                 : FrameInsets{0, 3 * u, 0, 4 * u};
            return 0;
        // Only the thickness is the separator's own; the length is whatever the message offers. A
        // horizontal line offered a width of 200 measures 200 x 1 when the pixel unit is 1.
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const float thickness = strip ? STRIP_UNITS * u : u;
            *m->size = vertical ? Coord2f{thickness, m->height} : Coord2f{m->width, thickness};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
