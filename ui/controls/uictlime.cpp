/*
 * Puts the input method's candidate and reading windows into the game's panel and supplies the
 * looks of their parts. A procedure here names its base class when asked, answers the few messages
 * it changes and leaves the rest to FrameDefProc, which takes them down to that base. The
 * candidate window hands out its part procedures in one look record. Its page buttons build on
 * UiCtlImeButtonProc and its entries on UiCtlMenuEntryProc, so a change to either of those shows
 * in the candidate window too. Nothing is stored here: pressed and selected states are asked from
 * the controls when needed.
 */
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlime.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextsel.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

bool Pressed(FrameId id) {
    return CtlMsgGet73(id) != 0;
}

// Both page buttons share this body and differ only in their caption. The base-class query is
// answered ahead of the frame check, since it concerns the class and needs no frame.
int32_t PageButton(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, const char16_t* caption) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlImeButtonProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // The caption is set once the frame is created, and the message still goes on to the lower
        // classes.
        case FRAME_MSG_CREATED: CtlBtnSetText(id, caption); break;
        case FRAME_MSG_CLIENT_INSETS: {
            // The order is left, bottom, right, top. Pressing turns 4, 4, 4, 4 into 6, 2, 2, 6:
            // the caption moves 2 right and 2 down while the room for it stays the same. Returning
            // here replaces the wider insets of UiCtlImeButtonProc.
            FrameInsets b = {4, 4, 4, 4};
            if (Pressed(id))
                b = {b.left + 2, b.bottom - 2, b.right - 2, b.top + 2};
            *reinterpret_cast<FrameInsets*>(second) = b;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t NextPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return PageButton(hdr, first, second, u">");
}

int32_t PrevPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return PageButton(hdr, first, second, u"<");
}

// A candidate's number is centred in its label box.
int32_t CandidateEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlMenuEntryProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == CTL_TEXTSEL_MSG_DRAW_LABEL && first) {
        // The flag is added to a copy, so the sender's record stays unchanged. The copy lives only
        // until FrameDefProc returns; UiCtlMenuEntryProc draws from it within that call. A null
        // record skips this step and draws nothing there.
        FrameDrawTextRecord draw = *reinterpret_cast<const FrameDrawTextRecord*>(first);
        draw.layoutFlags |= FRAME_TEXT_CENTER;
        return FrameDefProc(hdr, (uintptr_t)&draw, second);
    }
    return FrameDefProc(hdr, first, second);
}

int32_t PageNumberProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    // The flags are sent to the frame itself, whose base class CtlTextProc handles them, so this
    // waits until the frame is created.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATED)
        FrameSendMsg(hdr->frameId, CTLTEXT_MSG_SET_FLAGS, 17, 0);
    return FrameDefProc(hdr, first, second);
}

}  // namespace

int32_t UiCtlImeButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlBtnProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            // Pressed wins over hover, and an idle button gets no background. The 0 is returned in
            // that case too, so that the base button does not draw its own.
            if (m->kind == 0) {
                if (Pressed(id))
                    UiArtThirds(id, &m->rect, 134698, 32, 32, m->layer, 0, m->model);
                else if (FrameIsMouseOver(id))
                    UiArtThirds(id, &m->rect, 134696, 32, 32, m->layer, 0, m->model);
                return 0;
            }
            // The mark is a 32 by 32 piece taken at offset 32, 0 of the 64 by 64 art, drawn only
            // while CtlMsgGet72 answers nonzero. Without it the base is still kept from drawing
            // this kind; kinds other than 0 and 1 go on to it.
            if (m->kind == 1) {
                if (CtlMsgGet72(id))
                    UiArtCut(id, &m->rect, 157942, 64, 64, {32, 0}, {32, 32}, 4);
                return 0;
            }
            break;
        }
        case CTL_BTN_MSG_BOX_METRICS: {
            // The answer is three floats in a row, so second must point to room for all three.
            auto* out = reinterpret_cast<float*>(second);
            out[0] = 32;
            out[1] = 32;
            out[2] = 8;
            return 0;
        }
        case FRAME_MSG_CLIENT_INSETS: {
            // The same shift as in PageButton, from wider insets: pressed gives 12, 8, 8, 12.
            FrameInsets b = {10, 10, 10, 10};
            if (Pressed(id))
                b = {b.left + 2, b.bottom - 2, b.right - 2, b.top + 2};
            *reinterpret_cast<FrameInsets*>(second) = b;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextSelectableProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {1, 0, 1, 2}; return 0;
        case CTL_TEXTSEL_MSG_DRAW_TEXT:
        case CTL_TEXTSEL_MSG_DRAW_LABEL: {
            if (!first)
                return 0;
            const auto* r = reinterpret_cast<const FrameDrawTextRecord*>(first);
            // The control writes its state through this address. Starting from 0 makes an
            // unanswered request count as not selected.
            uintptr_t selected = 0;
            FrameSendMsg(id, CTL_TEXTSEL_MSG_GET_SELECTED, 0, (uintptr_t)&selected);
            // Disabled is tested first, so a disabled entry is grey even while it is selected.
            uint32_t colour = !FrameIsEffectivelyEnabled(id) ? 0xFFA0A0A0 : selected ? 0xFFFFEAB8 : 0xFFF0F0F0;
            FrameRect rect = r->rect;
            // The sender's layout flags are kept and single line is added to them; this is how the
            // centring set by CandidateEntryProc reaches the drawn number.
            FrameDrawText(id, r->text, r->length, &rect, r->layoutFlags | FRAME_TEXT_SINGLE_LINE,
                          FRAME_TEXT_STYLE_DEFAULT, r->effectFlags, colour, r->params, r->models,
                          FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        // The shared highlight art has no file of its own yet: the entry's
        // colour alone shows the selection, and the engine's grey band is
        // never drawn under the game's look.
        case CTL_TEXTSEL_MSG_BACKGROUND: return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlImeCandProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        // The panel class is pushed onto the frame itself, not made as a child, so the window and
        // its panel share one frame id.
        case FRAME_MSG_CREATE: FramePushClass(hdr->frameId, UiCtlPanelProc, UI_PANEL_FLAG_LIGHT); return 0;
        case CTL_IME_MSG_LOOK: {
            // Where the assertion does not stop the program, a null record is answered with 0 and
            // nothing is written.
            ASSERTMSG(second, "param");
            if (!second)
                return 0;
            auto* look = reinterpret_cast<CtlImeCandLook*>(second);
            // These are the procedures for the parts of the candidate window. The two page
            // buttons, the entries and the page number use the local ones above; the scroll bar
            // uses the game's shared look.
            look->nextProc = NextPageProc;
            look->prevProc = PrevPageProc;
            look->itemProc = CandidateEntryProc;
            look->scrollProc = UiCtlScrollProc;
            look->pageProc = PageNumberProc;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlImeReadingProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FramePushClass(hdr->frameId, UiCtlPanelProc, UI_PANEL_FLAG_LIGHT); return 0;
        // The panel draws the background.
        case FRAME_MSG_CONTENT:
            // Only the background kind is swallowed; other content, such as the reading itself, is
            // left to the base class.
            if (reinterpret_cast<const FrameContentMsg*>(first)->kind == 0)
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
