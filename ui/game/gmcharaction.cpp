/*
 * A CharActionButton sits in each button frame's slot from create to destroy, and GmCharActionProc
 * turns frame messages into calls on it. A press opens a child list whose entries use the action
 * number as child code, so hit tests, highlights and notifications share one numbering. A drag is
 * followed by the button itself through HitTest and Highlight, while a click is caught by
 * GmCharActionItemProc and returns through the list as a nested notification. Both paths end in
 * Choose, after which the button object may be gone.
 */
#include "ui/game/gmcharaction.h"

#include <algorithm>
#include <string>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"

namespace {

// Indexed by action, in the same order as the bits of the action mask: bit 2 offers the entry with
// text 440.
constexpr uint32_t CHAR_ACTION_TEXT[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
constexpr uint32_t CHAR_ACTION_LIST_STYLES = 0x4028;
constexpr uint32_t CHAR_ACTION_CLASS_FLAGS = 0x38000, CHAR_ACTION_CLASS_FLAG_NO_PARAM = 2;
constexpr uint32_t CHAR_ACTION_TEXT_STYLES = 0x20280;
// Six actions give 63, so bits 6 and up of a caller's mask are dropped.
constexpr uint32_t CHAR_ACTION_MASK = (1u << CHAR_ACTIONS) - 1;
// Four units of travel, squared to spare a root: a move of (3, 2) gives 13 and is still a click,
// (4, 0) gives 16 and starts a drag.
constexpr float CHAR_ACTION_MOVE_SQUARED = 16;
constexpr int32_t CHAR_ACTION_ITEM_TEXT = 0;
// Floor for an entry's height: an empty text in a 12-unit font still gets 16, so HitTest has a
// band to hit.
constexpr float CHAR_ACTION_LINE_MIN = 16;

struct CharActionButton {
    FrameId frame = 0;
    // CHAR_ACTIONS stands for no entry.
    uint32_t highlighted = CHAR_ACTIONS;
    uint32_t mask = 0;
    float pressX = 0, pressY = 0;
    // Set once the pointer has left the press point and kept until the next press, so returning to
    // the start does not turn a drag back into a click.
    bool moved = false;
    std::u16string name;

    FrameId List() const { return FrameGetChild(frame, GM_CHAR_ACTION_CHILD_LIST); }
    // Adds an entry for each mask bit and keeps the action as its code: mask 0b100101 gives
    // children 0, 2 and 5, with gaps that HitTest skips. The list has no place until the layout
    // message asked for at the end measures it.
    void Open() {
        const FrameId list = FrameCreate(frame, CHAR_ACTION_LIST_STYLES, GM_CHAR_ACTION_CHILD_LIST, CtlFrameListProc,
                                         nullptr, nullptr);
        if (!list)
            return;
        FramePushClass(list, UiCtlTipProc, 0);
        for (uint32_t n = 0; n < CHAR_ACTIONS; ++n)
            if (mask & (1u << n))
                CtlFrameListAddItem(list, 0, (int32_t)n, GmCharActionItemProc, (void*)name.c_str());
        highlighted = CHAR_ACTIONS;
        FrameInvalidateLayout(frame);
    }
    // The action under a point of the button's, CHAR_ACTIONS for none: the
    // entries stack across the list's width.
    uint32_t HitTest(float x, float y) const {
        const FrameId list = List();
        if (!list)
            return CHAR_ACTIONS;
        const Coord2f point = {x, y};
        Coord2f inList = {}, listSize = {};
        // The width is tested once against the list, the height against each entry in that entry's
        // own space.
        FrameMapPoint(&inList, frame, &point, list);
        FrameGetLayout(list, nullptr, &listSize, nullptr, nullptr);
        if (inList.x < 0 || inList.x >= listSize.x)
            return CHAR_ACTIONS;
        for (uint32_t n = 0; n < CHAR_ACTIONS; ++n) {
            const FrameId entry = FrameGetChild(list, (int32_t)n);
            if (!entry)
                continue;
            Coord2f at = {}, size = {};
            FrameMapPoint(&at, frame, &point, entry);
            FrameGetLayout(entry, nullptr, &size, nullptr, nullptr);
            // The upper bound is left out so that a point on the border of two stacked entries
            // belongs to one of them.
            if (at.y >= 0 && at.y < size.y)
                return n;
        }
        return CHAR_ACTIONS;
    }
    // Sends messages only when the action changes, so it can be called on every mouse move.
    // CHAR_ACTIONS turns the old entry off and lights none.
    void Highlight(uint32_t action) {
        if (action == highlighted)
            return;
        const FrameId list = List();
        if (const FrameId old = list && highlighted < CHAR_ACTIONS ? FrameGetChild(list, (int32_t)highlighted) : 0)
            FrameSendMsg(old, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, 0, 0);
        highlighted = action;
        if (const FrameId now = list && action < CHAR_ACTIONS ? FrameGetChild(list, (int32_t)action) : 0)
            FrameSendMsg(now, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, 1, 0);
    }
    // Tells the parent after the list is gone: the parent may destroy the
    // button in turn.
    void Choose(uint32_t action) {
        // Copied to a local because this object is deleted with its frame, and the members cannot
        // be read after that.
        const FrameId self = frame;
        FrameDestroy(List());
        if (FrameIsValid(self))
            FrameNotify(self, GM_CHAR_ACTION_NOTIFY_CHOSEN, action, 0);
    }
};

}  // namespace

// Gives 0 for a number outside the table, CHAR_ACTIONS included.
uint32_t GmCharActionText(uint32_t action) {
    return action < CHAR_ACTIONS ? CHAR_ACTION_TEXT[action] : 0;
}

int32_t GmCharActionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        const auto* q = reinterpret_cast<const FrameClassQuery*>(first);
        *q->baseProc = UiCtlBtnProc;
        *q->baseFlags = CHAR_ACTION_CLASS_FLAGS | (q->createParam ? 0 : CHAR_ACTION_CLASS_FLAG_NO_PARAM);
        *q->baseCreateParam = nullptr;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& button = *reinterpret_cast<CharActionButton**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The create message passes a pointer to the parameter pointer. Without a parameter the
        // mask stays 0 and a press opens nothing.
        if (!button) {
            button = new CharActionButton;
            button->frame = id;
            const auto* create = first ? *reinterpret_cast<const GmCharActionCreate* const*>(first) : nullptr;
            if (create) {
                button->mask = create->actionMask & CHAR_ACTION_MASK;
                button->name = create->name ? create->name : u"";
                if (button->name.size() > CHAR_ACTION_NAME_MAX)
                    button->name.resize(CHAR_ACTION_NAME_MAX);
            }
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!button)
        return FrameDefProc(hdr, first, second);
    CharActionButton& b = *button;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs first, while the object still exists for messages that
            // arrive during it.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete button;
            button = nullptr;
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || m->button != 0)
                break;
            // A press with the list open only closes it. Returning here keeps the press from the
            // base button and leaves the drag start alone.
            if (b.List()) {
                FrameDestroy(b.List());
                return 0;
            }
            if (b.mask)
                b.Open();
            b.pressX = m->x;
            b.pressY = m->y;
            b.moved = false;
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || !b.List())
                break;
            const float dx = m->x - b.pressX, dy = m->y - b.pressY;
            if (!b.moved && dx * dx + dy * dy < CHAR_ACTION_MOVE_SQUARED)
                break;
            b.moved = true;
            // Off the entries HitTest gives CHAR_ACTIONS, which clears the highlight.
            b.Highlight(b.HitTest(m->x, m->y));
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // A release without a drag leaves the list open, waiting for a click on an entry.
            if (!m || m->button != 0 || !b.moved || !b.List())
                break;
            const uint32_t action = b.HitTest(m->x, m->y);
            if (action < CHAR_ACTIONS) {
                // b may be deleted by this call, so the case returns at once without touching it.
                b.Choose(action);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            if (const FrameId list = b.List()) {
                // The bound is large enough to let the list take its natural size. With y growing
                // upwards, -size.y puts its top edge on the button's bottom edge.
                Coord2f size = {}, most = {1e6f, 1e6f};
                FrameMeasure(&size, list, &most);
                const Coord2f at = {0, -size.y};
                FrameSetPosition(list, &at, &size);
            }
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec || rec->controlId != GM_CHAR_ACTION_CHILD_LIST)
                break;
            // Reached however the list was closed, so the highlight and the checked look are reset
            // in this one place.
            if (rec->notifyId == FRAME_NOTIFY_DESTROYED) {
                b.highlighted = CHAR_ACTIONS;
                FrameSendMsg(id, CTL_BTN_MSG_SET_CHECKED, 0, 0);
                return 0;
            }
            if (rec->notifyId == CTLFRAMELIST_NOTIFY_ITEM) {
                // The list wraps the entry's own record in its notification. The unsigned cast
                // also turns a negative code into a large number, which the range test refuses.
                const auto* item = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
                if (item && item->notifyId == GM_CHAR_ACTION_ITEM_NOTIFY_CLICKED &&
                    (uint32_t)item->controlId < CHAR_ACTIONS)
                    b.Choose((uint32_t)item->controlId);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// An entry is a frame around one text child. Its frame code selects the text and later tells the
// button which action was clicked.
int32_t GmCharActionItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    auto color = [id](bool highlighted) {
        const uint32_t c = highlighted ? GM_CHAR_ACTION_COLOR_HIGHLIGHT : GM_CHAR_ACTION_COLOR;
        FrameSendMsg(FrameGetChild(id, CHAR_ACTION_ITEM_TEXT), CTLTEXT_MSG_SET_COLOR, (uintptr_t)&c, 0);
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* name = first ? *reinterpret_cast<const char16_t* const*>(first) : nullptr;
            const uint32_t text = GmCharActionText((uint32_t)FrameGetCode(id));
            const CtlTextCreateParam param = {
                TextMakeCodedV(text, TEXT_PARAM_STR1, name ? name : u"", TEXT_PARAM_END)};
            FrameCreate(id, CHAR_ACTION_TEXT_STYLES, CHAR_ACTION_ITEM_TEXT, CtlTextProc, (void*)&param, nullptr);
            FrameSetMouseFlags(id, FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER, 0);
            color(false);
            break;
        }
        // The button sends this during a drag, while hover messages serve the plain pointer; both
        // end in the same colour change.
        case GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT: color(first != 0); return 0;
        case FRAME_MSG_HOVER: color(first != 0); break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                const Coord2f most = {m->width, m->height};
                FrameMeasure(m->size, FrameGetChild(id, CHAR_ACTION_ITEM_TEXT), &most);
                // A line even before its text is decoded: the pointer finds
                // the entries by where they stack.
                m->size->y = std::max({m->size->y, FrameGetTextHeight(id), CHAR_ACTION_LINE_MIN});
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m) {
                const Coord2f at = {0, 0}, size = {m->width, m->height};
                FrameSetPosition(FrameGetChild(id, CHAR_ACTION_ITEM_TEXT), &at, &size);
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // Only a left release over the entry counts. The notification can lead to the list
            // being destroyed, so nothing of the frame is used after it.
            if (m && m->button == 0 && m->over) {
                FrameNotify(id, GM_CHAR_ACTION_ITEM_NOTIFY_CLICKED, 0, 0);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
