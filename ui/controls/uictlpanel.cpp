/*
 * Window procedures that give engine controls and plain panels their look. The slider, text panel
 * and text line each answer the class query by naming an engine procedure as their base, then step
 * in for a few messages and let FrameDefProc handle the others; the panel names no base. They keep
 * no state of their own: what they draw follows from the message, the frame's enabled state or
 * styles, and the class flags. A case that returns 0 ends the message there, while one that breaks
 * still reaches FrameDefProc.
 */
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "base/rtl/handle.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

// The class query comes before the frameId test, since it must be answered even when the header
// carries no frame.
int32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlSliderProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    // Read afresh for every message, so the art ids below always match the present state and
    // nothing has to be cached.
    bool enabled = FrameIsEffectivelyEnabled(id);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (m->kind == 1) {
                // Layer and model come from the message and are passed straight on, so whoever
                // sent it decides where the piece is drawn.
                UiArtThirds(id, &m->rect, enabled ? 134729 : 205451, 32, 16, m->layer, 0, m->model);
                return 0;
            }
            if (m->kind == 2) {
                UiArtQuad(id, &m->rect, enabled ? 134730 : 205452, 32, 32, m->layer);
                return 0;
            }
            break;
        }
        // The art id depends on the enabled state, so content already built shows the wrong art
        // until it is rebuilt.
        case FRAME_MSG_ENABLE: FrameInvalidateContent(id); break;
        case CTLSLIDER_MSG_METRICS: {
            // The reply is an array of three floats written through second; the sender must
            // provide room for all three.
            auto* out = reinterpret_cast<float*>(second);
            out[0] = 16;
            out[1] = 32;
            out[2] = 32;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlTextPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            uint32_t white = 0xFFFFFFFF;
            // The colour travels by address, so the variable must live until the send returns; the
            // flags on the next line travel by value.
            FrameSendMsg(id, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&white, 0);
            FrameSendMsg(id, CTLTEXT_MSG_SET_FLAGS, 16, 0);
            FrameSetTextStyle(id, 8);
            break;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // Bit 4 is 1 << 2, the same layer 2 that the art is added to; the two must change
            // together.
            if (paint->layers & 4)
                UiArtThirds(id, &paint->window, 164469, 512, 32, 2);
            break;
        }
        // Unlike the text line and the panel, this breaks after writing, so FrameDefProc also sees
        // the message with the insets filled in.
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = {12, 8, 12, 8};
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlTextLineProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameSetTextStyle(id, 8); break;
        case FRAME_MSG_CLIENT_INSETS: {
            // With style 0x20000 the line gets half a text height of room on two opposite sides: a
            // text height of 18 gives 9 and 9. Without it all four insets are 0.
            float half = FrameTestStyles(id, 0x20000) ? FrameGetTextHeight(id) / 2 : 0;
            *reinterpret_cast<FrameInsets*>(second) = {0, half, 0, half};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The class query gets a bare 0 and no base procedure. The class flags choose the art, the layer
// and the insets, and they are read from the header on each message, so no copy can go stale.
int32_t UiCtlPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return hdr->msgId == FRAME_MSG_CLASS_QUERY ? 0 : FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    uint32_t f = hdr->classFlags;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            HGrModel model = nullptr;
            // Only a faded panel asks for the model handle. Otherwise model stays null and the
            // tinting below is skipped, as it is when the requested layers include none of the
            // panel's own.
            HGrModel* out = (f & UI_PANEL_FLAG_FADED) ? &model : nullptr;
            if (f & UI_PANEL_FLAG_OVERLAY) {
                if (paint->layers & (1u << 9))
                    UiArtThirds(id, &paint->window, 144524, 32, 32, 9, 7, out);
            } else if (paint->layers & 1) {
                // The first matching flag wins, so a panel with both INSET and DARK gets 156340.
                // With none of the four it falls to 134698.
                uint32_t art = (f & UI_PANEL_FLAG_INSET)    ? 156340
                               : (f & UI_PANEL_FLAG_DARK)   ? 134696
                               : (f & UI_PANEL_FLAG_LIGHT)  ? 134697
                               : (f & UI_PANEL_FLAG_FRAMED) ? 191395
                                                            : 134698;
                UiArtThirds(id, &paint->window, art, 32, 32, 0, (f & UI_PANEL_FLAG_INSET) ? 4 : 0, out);
            }
            if (model) {
                // The top byte is alpha: 0x80 is 128 of 255, about half, with the colour channels
                // left at full.
                uint32_t color = 0x80FFFFFF;
                GrModelSetColor(model, &color);
                // The handle received through out is closed here once the colour is set; leaving
                // this out would leak one handle per paint.
                HandleClose(model);
            }
            break;
        }
        case FRAME_MSG_CLIENT_INSETS:
            // An overlay writes no insets here and leaves the answer to FrameDefProc.
            if (f & UI_PANEL_FLAG_OVERLAY)
                break;
            *reinterpret_cast<FrameInsets*>(second) =
                (f & UI_PANEL_FLAG_INSET) ? FrameInsets{4, 9, 4, 10} : FrameInsets{6, 4, 6, 4};
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
