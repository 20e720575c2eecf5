/*
 * Runs a header line made of two child controls and a small record kept in the frame's param slot.
 * A click on the name or on the bare line is passed to the mark as a click, so requests reach the
 * owner by one path, the mark's checked and unchecked notifications in OnChild. After creation the
 * recorded state changes only through the set-state message, which also sets the mark. A click
 * turns the mark but not the record, so the owner's answer is what brings the two together again.
 */
#include "ui/controls/uictlgroupheader.h"

#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictlsmall.h"

namespace {

constexpr uint32_t HEADER_TEXT_STYLES = 0xA0000;
constexpr uint32_t HEADER_TEXT_FONT = 16;
constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr float HEADER_TEXT_INDENT = 20;
constexpr float HEADER_MARK_SIDE = 16;

struct GroupHeader {
    FrameId frame;
    // Always 0 or 1: what the owner last set, which can differ from the mark between a click and
    // the owner's answer.
    uint32_t state;
    // The header's own copy of the coded name with its terminating zero. It has no elements at all
    // until a name is first set.
    TArray<char16_t> codedName;
};

// Makes the mark and the name under fixed child ids. No handles are kept, so the other code looks
// the children up by id and tests for a missing one.
void MakeChildren(FrameId id) {
    const FrameId mark =
        FrameCreate(id, 0, UI_GROUP_HEADER_CHILD_MARK, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
    const FrameId text = FrameCreate(id, HEADER_TEXT_STYLES, UI_GROUP_HEADER_CHILD_TEXT, CtlTextBtnProc, nullptr,
                                     u"TxtName");
    if (text) {
        const uint32_t colour = UI_GROUP_HEADER_NAME_COLOR, hover = UI_GROUP_HEADER_NAME_HOVER_COLOR;
        FrameSendMsg(text, 75, (uintptr_t)&colour, 0);
        FrameSendMsg(text, 77, (uintptr_t)&hover, 0);
        CtlTextBtnSetFont(text, HEADER_TEXT_FONT);
        FrameSetTextStyle(text, HEADER_TEXT_STYLE);
        if (FrameTestStyles(id, UI_GROUP_HEADER_STYLE_NAME_NO_MOUSE))
            FrameSetMouseFlags(text, 0, ~0u);
    }
    // A plain header still has its mark, only hidden. Set-state goes on reaching it, and finding
    // the mark does not prove that the header can be clicked, which is why the mouse handler tests
    // the style as well.
    if (FrameTestStyles(id, UI_GROUP_HEADER_STYLE_PLAIN)) {
        if (mark)
            FrameShow(mark, 0);
        if (text)
            FrameEnable(text, 0);
    }
}

// Sorts the children's notifications by sender. Those not matched here go no further, because the
// caller returns 0 in either case.
void OnChild(GroupHeader* h, const FrameNotifyRec* n) {
    const FrameId id = h->frame;
    if (n->controlId == UI_GROUP_HEADER_CHILD_MARK) {
        // The mark turned itself; the owner answers with message 72.
        if (n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            FrameNotify(id, UI_GROUP_HEADER_NOTIFY_CLICKED, n->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
    } else if (n->controlId == UI_GROUP_HEADER_CHILD_TEXT) {
        // Activating the name tells the owner nothing directly. It clicks the mark, whose change
        // of state then comes back here as a notification and is passed on with 1 or 0.
        if (n->notifyId == CTLTEXTBTN_NOTIFY_ACTIVATED && n->notifyData == 0) {
            if (const FrameId mark = FrameGetChild(id, UI_GROUP_HEADER_CHILD_MARK))
                FrameSendMsg(mark, CTL_BTN_MSG_CLICK, 0, 0);
        } else if (n->notifyId == CTLTEXTBTN_NOTIFY_DECODED) {
            // The decoded name goes along for an owner that orders by it.
            FrameNotify(id, UI_GROUP_HEADER_NOTIFY_DECODED, n->notifyData, n->notifyParam);
        }
    }
}

}  // namespace

int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Without a frame or a param slot there is nowhere to find the record, so the message gets
    // default handling only.
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the slot itself: assigning h below stores or clears the pointer for later
    // messages too.
    auto*& h = *reinterpret_cast<GroupHeader**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!h, "!obj");
        // The record is in its slot before the children are made, so a notification sent while
        // they are being created already finds it.
        h = new GroupHeader();
        h->frame = hdr->frameId;
        h->state = 0;
        MakeChildren(hdr->frameId);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The default handler runs while the record still exists, so messages that arrive during
        // it can use h. Afterwards the slot is cleared, and anything later gets default handling.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete h;
        h = nullptr;
        return result;
    }
    if (!h)
        return FrameDefProc(hdr, first, second);
    const FrameId text = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_TEXT);
    switch (hdr->msgId) {
        case UI_GROUP_HEADER_MSG_GET_STATE:
            ASSERTMSG(second, "isOpen");
            if (second)
                *reinterpret_cast<uintptr_t*>(second) = h->state;
            return 0;
        case UI_GROUP_HEADER_MSG_GET_TEXT:
            if (second) {
                auto* out = reinterpret_cast<TArray<char16_t>*>(second);
                // Whatever the caller's array held is replaced. The terminating zero is copied
                // too, so a two-character name arrives as three elements; a name never set gives
                // an empty array.
                out->Clear();
                for (uint32_t i = 0; i < h->codedName.Count(); ++i)
                    out->Add(h->codedName[i]);
            }
            return 0;
        case UI_GROUP_HEADER_MSG_SET_STATE:
            // Any nonzero value becomes 1. The state is recorded even if there is no mark to show
            // it.
            h->state = first ? 1 : 0;
            if (const FrameId mark = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_MARK))
                FrameSendMsg(mark, CTL_BTN_MSG_SET_CHECKED, h->state, 0);
            return 0;
        case UI_GROUP_HEADER_MSG_SET_TEXT: {
            ASSERTMSG(first, "codedName");
            const auto* coded = reinterpret_cast<const char16_t*>(first);
            // The old name is cleared before the new one is read, so the text passed in must not
            // be the record's own buffer. A null pointer stores the terminator alone.
            h->codedName.Clear();
            for (const char16_t* c = coded; c && *c; ++c)
                h->codedName.Add(*c);
            h->codedName.Add(0);
            if (text && coded)
                CtlTextBtnSetCodedText(text, coded);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: OnChild(h, reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        // A press on the line beside the mark and the name asks too.
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            const FrameId mark = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_MARK);
            // Only button 0 on a header that is not plain becomes a click on the mark. Other
            // presses go on to the default handler.
            if (m && m->button == 0 && mark && !FrameTestStyles(hdr->frameId, UI_GROUP_HEADER_STYLE_PLAIN)) {
                FrameSendMsg(mark, CTL_BTN_MSG_CLICK, 0, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            FrameRect margins = {0, 0, m->width, m->height};
            if (const FrameId mark = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_MARK)) {
                FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                                        HEADER_MARK_SIDE, HEADER_MARK_SIDE, 0, 0, 0, 0};
                FrameRect markRoom = margins;
                FramePlaceInMargins(mark, FRAME_MARGINS_X0 | FRAME_MARGINS_CENTER, &markRoom, &p);
            }
            FrameMarginsShrink(HEADER_TEXT_INDENT, FRAME_MARGINS_X0, &margins);
            if (text)
                FramePlaceInMargins(text, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The header takes all the width it is offered and a fixed height, so the length of
            // the name does not affect its size.
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = {m->width, UI_GROUP_HEADER_HEIGHT};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
