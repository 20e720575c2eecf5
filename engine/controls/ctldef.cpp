/*
 * Gives controls and dialogs their common focus behaviour: moving by Tab, taking focus on a press
 * and handing a dialog's enabled state down to its children. The search walks the frame tree in
 * either direction and offers each suitable frame to a visit function, whose nonzero answer ends
 * it. No state is kept here; focus and enabling belong to the frame system. Apart from the class
 * query and content of kind 0, messages go on to FrameDefProc after being handled.
 */
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"

namespace {

FrameId First(FrameId frameId, bool forward) {
    return FrameGetRelative(frameId, forward ? FRAME_RELATION_CHILD_FIRST : FRAME_RELATION_CHILD_LAST, 0);
}

FrameId Next(FrameId frameId, bool forward) {
    FrameId parent = FrameGetParent(frameId);
    if (!parent)
        return 0;
    return FrameGetRelative(parent, forward ? FRAME_RELATION_CHILD_NEXT : FRAME_RELATION_CHILD_PREV, frameId);
}

// A frame that fails this test is not offered to the visitor, but its children are still searched.
bool IsCandidate(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEffectivelyEnabled(frameId) && FrameIsVisible(frameId);
}

// Children before their parent; reaching the stop frame ends the search.
bool SubtreeSearch(FrameId frameId, FrameId stop, bool forward, CtlTabVisit visit) {
    // True means either that a visitor accepted a frame or that the stop frame was reached;
    // callers treat both as the end. A stop of 0 matches no frame in the walk.
    if (frameId == stop)
        return true;
    for (FrameId child = First(frameId, forward); child; child = Next(child, forward))
        if (SubtreeSearch(child, stop, forward, visit))
            return true;
    return IsCandidate(frameId) && visit(frameId);
}

void FocusFirstTabStop(FrameId dialog) {
    FrameId first = First(dialog, true);
    // The first child is searched along with its own subtree, so it can take the focus itself.
    if (first)
        CtlTabNavigate(first, true, true, CtlTabFocusVisit);
}

void PropagateEnable(FrameId frameId, int enable) {
    for (FrameId child = First(frameId, true); child; child = Next(child, true)) {
        // A child that keeps its state is skipped with everything below it.
        if (FrameTestStyles(child, CTL_STYLE_KEEP_ENABLED))
            continue;
        FrameEnable(child, enable);
        PropagateEnable(child, enable);
    }
}

bool HasDialogAncestor(FrameId frameId) {
    for (FrameId p = FrameGetParent(frameId); p; p = FrameGetParent(p))
        if (FrameHasClass(p, CtlDefDlgProc))
            return true;
    return false;
}

}  // namespace

// Returning 0 lets the search go on to the next frame; 1 ends it with the focus set.
int CtlTabFocusVisit(FrameId frameId) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TAB_STOP))
        return 0;
    FrameSetFocus(frameId);
    return 1;
}

// Looks through the following siblings, climbs when they run out, and wraps round inside the
// nearest dialog. With children A, B, C in a dialog and a start at C, going forward tries A, then
// B, and returns 0 on meeting C again. Outside a dialog it gives up at the top frame.
int CtlTabNavigate(FrameId start, bool forward, bool searchSelf, CtlTabVisit visit) {
    if (searchSelf && SubtreeSearch(start, 0, forward, visit))
        return 1;
    FrameId p = start;
    for (;;) {
        FrameId parent = FrameGetParent(p);
        if (!parent)
            return 0;
        FrameId sibling = Next(p, forward);
        if (!sibling) {
            // Only a dialog wraps. In any other container the search continues with the
            // container's own siblings, so Tab can leave it.
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                p = parent;
                continue;
            }
            sibling = First(parent, forward);
        }
        // Ends the round trip; without it a dialog with no tab stop would loop for ever.
        if (sibling == start)
            return 0;
        // The start may lie inside this sibling when the search climbed out of it earlier.
        // Reaching it there ends the search, and the result is 1 although nothing new was visited.
        for (FrameId child = First(sibling, forward); child; child = Next(child, forward))
            if (SubtreeSearch(child, start, forward, visit))
                return 1;
        if (IsCandidate(sibling) && visit(sibling))
            return 1;
        p = sibling;
    }
}

int32_t CtlDefProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* msg = reinterpret_cast<const FrameContentMsg*>(first);
            if (msg && msg->kind == 0)
                return 0;
            break;
        }
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = FrameLayerColorProc;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameKeyMsg*>(first);
            // Tab moves the focus only inside a dialog, and only plain or with Shift; other
            // modifiers do nothing here.
            if (key->key == CTL_KEY_TAB && HasDialogAncestor(hdr->frameId)) {
                if (key->modifiers == 0)
                    CtlTabNavigate(hdr->frameId, true, false, CtlTabFocusVisit);
                else if (key->modifiers == CTL_MODIFIER_SHIFT)
                    CtlTabNavigate(hdr->frameId, false, false, CtlTabFocusVisit);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button == 0 && FrameTestStyles(hdr->frameId, CTL_STYLE_TAB_STOP))
                FrameSetFocus(hdr->frameId);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t CtlDefDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_POPUP_ACTIVATE:
        case FRAME_MSG_MOUSE_DOWN:
            // A popup notice counts only with the value 1, while a mouse press always goes on to
            // the focus test.
            if (hdr->msgId == FRAME_MSG_POPUP_ACTIVATE && first != 1)
                break;
            // A focus already inside the dialog is left where it is.
            if (!FrameIsDescendant(hdr->frameId, FrameGetFocus()))
                FocusFirstTabStop(hdr->frameId);
            break;
        case FRAME_MSG_CREATE:
            ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefDlgProc), "FrameHasClass(frameId, CtlDefDlgProc)");
            break;
        case FRAME_MSG_ENABLE:
            PropagateEnable(hdr->frameId, (int)first);
            break;
        case FRAME_MSG_FOCUS:
            if (first) {
                FocusFirstTabStop(hdr->frameId);
                // If no child took the focus, it is cleared rather than left on the dialog frame.
                if (FrameGetFocus() == hdr->frameId)
                    FrameSetFocus(0);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}
