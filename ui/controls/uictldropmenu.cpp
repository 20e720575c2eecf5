// The drop menu: a button that opens a pop-up list of entries below itself
// and reports the entry chosen. The list closes itself on a click elsewhere;
// the click that closed it, when it lands on the button, must not open it
// again: the button remembers it until the next frame begins.
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

namespace {

constexpr uint32_t BUTTON_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t LIST_STYLES = CTLFRAMELIST_STYLE_MEASURE_WIDEST | FRAME_STYLE_POPUP | FRAME_STYLE_EPHEMERAL;
// The menu's own user value while it destroys its list itself.
constexpr uint32_t CLOSING = 1;

// The children are looked up each time instead of being remembered, because notices to the owner
// can destroy them. Callers must expect zero.
FrameId Button(FrameId menu) {
    return FrameGetChild(menu, UI_DROP_MENU_CHILD_BUTTON);
}
FrameId List(FrameId menu) {
    return FrameGetChild(menu, UI_DROP_MENU_CHILD_LIST);
}

// The mark tells OnList that the destroy notice comes from the menu itself. Without it the button
// would be treated as if a click elsewhere had closed the list, and its next press could be
// swallowed.
void CloseList(FrameId menu) {
    if (FrameId list = List(menu)) {
        FrameSetUserData(menu, CLOSING);
        FrameDestroy(list);
        FrameSetUserData(menu, 0);
    }
}

// Below the button, as wide as its widest entry, at least the button's width.
void Place(FrameId menu, FrameId list) {
    // The list is measured with almost no limit, then widened to the menu if needed: a menu 100
    // wide gives an entry width of 80 a list of 100, and one of 140 a list of 140.
    Coord2f size = {0, 0};
    FrameGetLayout(menu, nullptr, &size, nullptr, nullptr);
    Coord2f measured = {0, 0};
    const Coord2f most = {1e6f, 1e6f};
    FrameMeasure(&measured, list, &most);
    if (measured.x < size.x)
        measured.x = size.x;
    // With y upwards a list 90 high goes to y = -90, so its top meets the menu's lower edge.
    const Coord2f at = {0, -measured.y};
    FrameSetPosition(list, &at, &measured);
}

void Open(FrameId menu) {
    ASSERTMSG(!FrameGetChild(menu, UI_DROP_MENU_CHILD_LIST), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    if (List(menu))
        return;
    FrameId list = FrameCreate(menu, LIST_STYLES, UI_DROP_MENU_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FramePushClass(list, UiCtlTipProc, 0);
    Place(menu, list);
    // The owner can add its entries while it handles this notice. It may also close the list,
    // which is why the list is looked up again below and the older id is not used.
    FrameNotify(menu, UI_DROP_MENU_NOTIFY_OPENED, 0, 0);
    // The owner's entries change the list's size.
    if (FrameId open = List(menu))
        Place(menu, open);
}

// Needs an open list; with none, nothing is added.
void Add(FrameId menu, FrameProc proc, void* param, uint32_t id, bool enabled) {
    FrameId list = List(menu);
    ASSERTMSG(list, "listFrame");
    if (!list)
        return;
    // Takes the first free child code: with 0, 1 and 2 in use it is 3. This code only tells the
    // children apart, so the ids given by the owner may repeat.
    int32_t code = 0;
    while (FrameGetChild(list, code))
        ++code;
    FrameId item = CtlFrameListAddItem(list, 0, code, proc, param);
    if (!item)
        return;
    // OnList reads this id back when the entry is clicked.
    FrameSetUserData(item, id);
    if (!enabled)
        FrameEnable(item, 0);
    Place(menu, list);
}

void OnButton(FrameId menu, FrameId button, uint32_t notifyId) {
    if (notifyId == UI_TOGGLE_NOTIFY_ON) {
        // The mark means that the list was closed just before, perhaps by this very click, so the
        // button is switched off again and nothing opens.
        if (FrameGetUserData(button))
            FrameSendMsg(button, UI_TOGGLE_MSG_SET_ON, 0, 0);
        else
            Open(menu);
    } else if (notifyId == UI_TOGGLE_NOTIFY_OFF) {
        CloseList(menu);
    }
}

// Handles two notices: the end of the list, and a click on an entry that the list passes on
// wrapped in its own notice.
void OnList(FrameId menu, const FrameNotifyRec* n) {
    if (n->notifyId == FRAME_NOTIFY_DESTROYED) {
        if (FrameGetUserData(menu) == CLOSING)
            return;
        // It closed itself (a click elsewhere, the button perhaps).
        if (FrameId button = Button(menu)) {
            FrameSetUserData(button, 1);
            // The next frame's start clears the mark, so a later click opens the list as usual.
            FrameRegisterMsg(menu, FRAME_MSG_RENDER_BEGIN);
            FrameSendMsg(button, UI_TOGGLE_MSG_SET_ON, 0, 0);
        }
    } else if (n->notifyId == CTLFRAMELIST_NOTIFY_ITEM) {
        // The inner record comes from the entry, so its frameId names the entry and not the list.
        const auto* item = reinterpret_cast<const FrameNotifyRec*>(n->notifyParam);
        if (!item || item->notifyId != UI_DROP_ENTRY_NOTIFY_CLICKED)
            return;
        // Must be read before CloseList, which destroys the entry along with the list.
        const uint32_t id = FrameGetUserData(item->frameId);
        CloseList(menu);
        if (FrameId button = Button(menu))
            FrameSendMsg(button, UI_TOGGLE_MSG_SET_ON, 0, 0);
        // Comes last, when the list is gone and the button is off, so the owner may open the menu
        // again or destroy it; nothing here touches the menu afterwards.
        FrameNotify(menu, UI_DROP_MENU_NOTIFY_CHOSEN, id, 0);
    }
}

}  // namespace

int32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // first points to a slot that holds the pointer, hence the double step. Without a
            // button class the menu has no button, and the code below checks for that.
            const auto* create = first ? *reinterpret_cast<const UiDropMenuCreate* const*>(first) : nullptr;
            ASSERTMSG(create, "msg.createParam");
            if (create && create->buttonProc)
                FrameCreate(id, BUTTON_STYLES, UI_DROP_MENU_CHILD_BUTTON, create->buttonProc, create->buttonParam,
                            nullptr);
            break;
        }
        case FRAME_MSG_ENABLE:
            // A disabled menu must not keep an open list, so the list goes before the button is
            // disabled.
            if (!first)
                CloseList(id);
            if (FrameId button = Button(id))
                FrameEnable(button, first ? 1 : 0);
            break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f most = {m->width, m->height};
            // The menu is as large as its button; the list does not count, as it is placed
            // outside.
            if (FrameId button = Button(id))
                FrameMeasure(m->size, button, &most);
            return 0;
        }
        case FRAME_MSG_RENDER_BEGIN:
            if (FrameId button = Button(id))
                FrameSetUserData(button, 0);
            // Registered anew by OnList each time the list closes itself, so this runs once per
            // closing.
            FrameUnregisterMsg(id, FRAME_MSG_RENDER_BEGIN);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->controlId == UI_DROP_MENU_CHILD_BUTTON)
                OnButton(id, n->frameId, n->notifyId);
            else if (n->controlId == UI_DROP_MENU_CHILD_LIST)
                OnList(id, n);
            return 0;
        }
        case UI_DROP_MENU_MSG_ADD:
        case UI_DROP_MENU_MSG_ADD_DISABLED: {
            const auto* add = reinterpret_cast<const UiDropMenuEntryAdd*>(first);
            ASSERTMSG(add, "entry");
            if (add)
                Add(id, add->proc ? add->proc : UiCtlDropMenuEntryProc, add->param, add->id,
                    hdr->msgId == UI_DROP_MENU_MSG_ADD);
            return 0;
        }
        case UI_DROP_MENU_MSG_ADD_SEPARATOR:
            // The caller may pass a class of its own for the separator. It gets id 0.
            Add(id, second ? reinterpret_cast<FrameProc>(second) : UiCtlSeparatorProc, nullptr, 0, true);
            return 0;
        case UI_DROP_MENU_MSG_GET_BUTTON: {
            const FrameId button = Button(id);
            ASSERTMSG(button, "buttonFrameId");
            if (second)
                *reinterpret_cast<FrameId*>(second) = button;
            return 0;
        }
        case UI_DROP_MENU_MSG_CLEAR:
            if (FrameId list = List(id)) {
                // The list itself stays open. The same notice as on opening then lets the owner
                // fill it again, and the list is looked up once more in case the owner closed it.
                FrameDestroyChildren(list);
                FrameNotify(id, UI_DROP_MENU_NOTIFY_OPENED, 0, 0);
                if (FrameId open = List(id))
                    Place(id, open);
            }
            return 0;
        case UI_DROP_MENU_MSG_SET_VALUE:
            if (FrameId button = Button(id))
                FrameSendMsg(button, UI_TOGGLE_MSG_SET_VALUE, first, 0);
            return 0;
        default:
            // Other control messages are not the menu's.
            if (hdr->msgId >= FRAME_MSG_EX)
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
