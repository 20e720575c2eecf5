/*
 * Gives the list, the drop list and its pop-up their art, text colours and spacing over the
 * engine's controls. The class queries build the stacks: the pop-up rests on UiCtlListProc and
 * that on CtlListProc, while the drop list rests on CtlDropListProc and names the pop-up class
 * when asked for it. Messages that a class does not answer go on to FrameDefProc. The shared
 * s_painting links two messages of the drop list: its paint sets it, and its content handler reads
 * it to avoid drawing the face twice.
 */
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

// The drop list painting now (its paint runs on the interface's thread).
FrameId s_painting = 0;

// The normal, disabled and selected texts differ only in the colour passed in. The record's own
// flags are kept and the effect bit 0x10 is added.
void DrawCell(FrameId id, const FrameDrawTextRecord* r, uint32_t color) {
    FrameRect rect = r->rect;
    FrameDrawText(id, r->text, r->length, &rect, r->layoutFlags, FRAME_TEXT_STYLE_DEFAULT, r->effectFlags | 0x10,
                  color, r->params, r->models, FRAME_CONTENT_TEXT_LAYER);
}

}  // namespace

int32_t UiCtlListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlListProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case CTL_LIST_MSG_DRAW_TEXT:
            DrawCell(id, reinterpret_cast<const FrameDrawTextRecord*>(first), 0xFFF0F0F0);
            return 0;
        case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
            DrawCell(id, reinterpret_cast<const FrameDrawTextRecord*>(first), 0xFFA0A0A0);
            return 0;
        case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
            DrawCell(id, reinterpret_cast<const FrameDrawTextRecord*>(first), 0xFFFFEAB8);
            return 0;
        // The reply also names UiCtlScrollProc, so the scroll control's class is chosen here along
        // with the numbers.
        case CTL_LIST_MSG_METRICS:
            *reinterpret_cast<CtlListMetrics*>(second) = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Adds only a background and insets; cell text and metrics come from UiCtlListProc below it.
int32_t UiCtlDropListPopupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlListProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            // Other kinds of content are left to the list classes.
            if (m->kind != 0)
                break;
            UiArtThirds(id, &m->rect, 134714, 32, 32, m->layer, 0, m->model);
            return 0;
        }
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {4, 4, 4, 2}; return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDropListProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            // The base control asks for its face over the client area while
            // it paints; the art already covers the whole window, and a
            // second copy would show its border inside the first.
            FrameId outer = s_painting;
            // Must be set before the default handling, which asks for the content while it runs.
            s_painting = id;
            int32_t result = FrameDefProc(hdr, first, second);
            // Puts back the former value, not zero, so that a paint running inside another drop
            // list's paint leaves the outer one marked.
            s_painting = outer;
            return result;
        }
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (m->kind != 0)
                break;
            // Returning 0 counts as an answer, so the base control does not draw a face of its own
            // instead. Requests that come outside the paint get the art below.
            if (s_painting == id)
                return 0;
            // Being open comes first, so the disabled art shows only on a closed list.
            uint32_t art = CtlDropListIsOpen(id) ? 134715 : FrameIsEffectivelyEnabled(id) ? 134713 : 300838;
            UiArtThirds(id, &m->rect, art, 128, 32, m->layer, 0, m->model);
            if (FrameIsMouseOver(id)) {
                // The glow stays 3 units inside the art: a face from 0 to 100 glows from 3 to 97.
                FrameRect glow = {m->rect.x0 + 3, m->rect.y0 + 3, m->rect.x1 - 3, m->rect.y1 - 3};
                UiArtGlow(id, &glow, m->layer);
            }
            return 0;
        }
        // The face depends on the enabled state and on the mouse, so content already built is out
        // of date after either changes. The base control still gets the message.
        case FRAME_MSG_ENABLE:
        case 35:  // the mouse came or went
            FrameInvalidateContent(id);
            break;
        // The sides are uneven: in a control 120 wide the client area runs from 14 to 84.
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {14, 9, 36, 11}; return 0;
        case CTL_DROPLIST_MSG_POPUP:
            *reinterpret_cast<CtlDropListPopup*>(second) = {UiCtlDropListPopupProc, 4, -4, 5, -5};
            return 0;
        case CTL_DROPLIST_MSG_DRAW_TEXT: {
            const auto* m = reinterpret_cast<const FrameTextMsg*>(first);
            FrameRect r = {m->rect[0], m->rect[1], m->rect[2], m->rect[3]};
            // Layout bit 4 and effect bit 0x10 are added to what the control asks for; the latter
            // matches the text in the list cells.
            FrameDrawText(id, m->text, m->length, &r, m->values[0] | 4, FRAME_TEXT_STYLE_DEFAULT, m->values[1] | 0x10,
                          FrameIsEffectivelyEnabled(id) ? 0xFFFFFFFF : 0xFFA0A0A0, nullptr, nullptr,
                          FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
