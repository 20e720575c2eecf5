/*
 * Gives the engine's page control, its body and its tabs the game's art. UiCtlPageProc names
 * CtlPageProc as its base and, when asked for metrics, hands it the procedures for the body and
 * the tabs. Those two draw their frames into layer 0 on paint and then let the message go on to
 * the lower classes. They keep no state: a tab asks its button class whether it is checked
 * whenever it needs to know.
 */
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

int32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlPageProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 0, 0, 0}; return 0;
        // Only a request with first at 0 gets the game's procedures and sizes; a nonzero first
        // gets a record of zeros and null procedures.
        case CTL_PAGE_MSG_METRICS:
            *reinterpret_cast<CtlPageMetrics*>(second) =
                first ? CtlPageMetrics{} : CtlPageMetrics{UiCtlPageBodyProc, UiCtlTabProc, 8, 0, -2, 26, 0};
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlPageBodyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The base-class query is answered with 0 and names no base, unlike in UiCtlPageProc.
    if (!hdr->frameId)
        return hdr->msgId == FRAME_MSG_CLASS_QUERY ? 0 : FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint->layers & 1)
                UiArtThirds(id, &paint->window, 134720, 32, 32, 0);
            break;
        }
        // The order is left, bottom, right, top, so the body leaves 12 at the top and 8 on the
        // other sides.
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {8, 8, 8, 12}; return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlTabProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return hdr->msgId == FRAME_MSG_CLASS_QUERY ? 0 : FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    // The class is checked first because the state request is meant for a button; a frame without
    // the button class counts as unchecked.
    auto checked = [id] { return FrameHasClass(id, CtlBtnProc) && CtlMsgGet72(id); };
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: return 0;  // the tab art is the whole look
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint->layers & 1)
                UiArtThirds(id, &paint->window, checked() ? 134721 : 134722, 32, 32, 0);
            break;
        }
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = checked() ? FrameInsets{16, 4, 16, 12} : FrameInsets{16, 2, 16, 14};
            return 0;
        case CTL_BTN_MSG_DRAW_LABEL: {
            const auto* m = reinterpret_cast<const FrameTextMsg*>(first);
            // The message carries the rectangle as four floats, and its two values serve as the
            // layout and effect flags. Only the enabled state picks the colour: white, or grey
            // when disabled.
            FrameRect r = {m->rect[0], m->rect[1], m->rect[2], m->rect[3]};
            FrameDrawText(id, m->text, m->length, &r, m->values[0], FRAME_TEXT_STYLE_DEFAULT, m->values[1],
                          FrameIsEffectivelyEnabled(id) ? 0xFFFFFFFF : 0xFFA0A0A0, nullptr, nullptr,
                          FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
