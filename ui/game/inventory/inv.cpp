/*
 * Runs the inventory window: a frame procedure that stacks a roster, an equipment panel, a bag bar
 * and the open bag, and decides which bag that is. The choice is kept in InventoryWindow::openBag,
 * and a bag's slot number doubles as its child id. Keys, bar clicks, drags and broadcasts lead to
 * ShowBag, which swaps the child frames, marks the bar and saves the preference. An aggregate view
 * outside the window competes with single bags; its state is asked for and changed by
 * notifications, after which several branches check that the window still exists.
 */
#include "ui/game/inventory/inv.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t INV_OPEN_KEYS = 4;
constexpr uint32_t INV_KEY_FLAGS = 4;
// A stored preference of this value is treated like 0: no bag is remembered.
constexpr uint32_t INV_PREF_NONE_HIGH = 22;
constexpr uint32_t INV_AUXILIARY_BAG = 4;
constexpr float INV_BAG_GAP = 8;
constexpr float INV_PANEL_GAP = 5;
constexpr uint32_t INV_TEXT_TITLE = 849;

const GmItemServices& WindowItems() {
    return GmItemGetServices();
}

// Heroes' bag broadcasts name bag slots of the same numbers.
bool LocalInventory(const uint32_t* words) {
    // An id of 0 stands for no local inventory, so no broadcast matches then.
    const uint32_t local = WindowItems().localInventory ? WindowItems().localInventory() : 0;
    return words && local && words[0] == local;
}

bool HoldsBag(uint32_t bagSlot) {
    // The range test comes first, so bagId is asked only about carried slots.
    return bagSlot < INV_CARRIED_BAGS && WindowItems().bagId && WindowItems().bagId(bagSlot) != 0;
}

struct InventoryWindow {
    uint32_t openBag = INV_NO_BAG;
    FrameId frame = 0;

    bool AggregateOpen() const {
        // The receiver answers through this pointer; without an answer the view counts as closed.
        uint32_t open = 0;
        FrameNotify(frame, INV_NOTIFY_ASK_AGGREGATE, 0, (uintptr_t)&open);
        return open != 0;
    }
    void Relayout() const {
        FrameInvalidateLayout(frame);
        FrameUpdateLayout(frame);
    }
    void ShowBag(uint32_t bagSlot);
    void ShowRemembered();
};

// Works as a toggle: the open bag's child is destroyed first, and asking for that same slot, or
// for one without a bag, leaves none open. Callers that only want a bag open must compare with
// openBag beforehand. Closing does not touch the preference, so ShowRemembered can bring the bag
// back later.
void InventoryWindow::ShowBag(uint32_t bagSlot) {
    const FrameId self = frame;
    if (openBag != INV_NO_BAG)
        FrameDestroy(FrameGetChild(self, (int32_t)openBag));
    const FrameId bar = FrameGetChild(self, INV_CODE_BAG_BAR);
    if (bagSlot == openBag || !HoldsBag(bagSlot)) {
        openBag = INV_NO_BAG;
        if (bar)
            FrameSendMsg(bar, INV_BAGS_MSG_MARK_OPEN, INV_NO_BAG, 0);
        Relayout();
        return;
    }
    openBag = bagSlot;
    if (bar)
        FrameSendMsg(bar, INV_BAGS_MSG_MARK_OPEN, bagSlot, 0);
    // A bag hidden while dragging is still a child and is shown again; otherwise a new one is
    // created with its slot as the parameter.
    if (const FrameId hidden = FrameGetChild(self, (int32_t)bagSlot))
        FrameShow(hidden, 1);
    else
        FrameCreate(self, 0x300, (int32_t)bagSlot, InvBagProc, (void*)(uintptr_t)bagSlot, nullptr);
    Relayout();
    // Sent once the bag is in place. Nothing after it reads the window's members, so this function
    // does not depend on the window outliving the notification.
    FrameNotify(self, INV_NOTIFY_BAG_OPENED, bagSlot, 0);
    // Stored as slot plus one, which leaves 0 for none: slot 2 is saved as 3.
    if (WindowItems().setPrefValue)
        WindowItems().setPrefValue(INV_PREF_BAG, bagSlot + 1);
}

void InventoryWindow::ShowRemembered() {
    const uint32_t p = WindowItems().prefValue ? WindowItems().prefValue(INV_PREF_BAG) : 0;
    if (p == 0 || p == INV_PREF_NONE_HIGH)
        return;
    // The preference comes back from the server: only the carried bags open
    // here.
    if (p - 1 >= INV_CARRIED_BAGS) {
        LogMsg(LOG_WARNING, "Inventory: remembered bag %u is no carried bag, not opened", p - 1);
        return;
    }
    // ShowBag would close the bag if it were already open.
    if (p - 1 != openBag)
        ShowBag(p - 1);
}

// Places the children downward from the top edge; a position is the child's lower left corner.
// With height 288, a roster 50 high sits at 238, equipment 100 high at 133 and a bar 40 high at
// 88. A bag 80 high then lands at 128 - 40 - 8 - 80 = 0, which is the height Measure adds up for
// the same sizes.
void Arrange(FrameId self, const InventoryWindow& w, float width, float height) {
    const Coord2f unbounded = {1e6f, 1e6f};
    float top = height;
    if (const FrameId roster = FrameGetChild(self, INV_CODE_ROSTER)) {
        Coord2f rosterSize = {0, 0};
        const Coord2f offered = {width, 1e6f};
        FrameMeasure(&rosterSize, roster, &offered);
        top -= rosterSize.y;
        // A child wider than the window starts at the left edge instead of at a negative x.
        const Coord2f at = {std::max(0.0f, (width - rosterSize.x) / 2), top};
        FrameSetPosition(roster, &at, &rosterSize);
        top -= INV_PANEL_GAP;
    }
    if (const FrameId equipment = FrameGetChild(self, INV_CODE_EQUIPMENT)) {
        Coord2f equipmentSize = {0, 0};
        FrameMeasure(&equipmentSize, equipment, &unbounded);
        top -= equipmentSize.y;
        const Coord2f at = {std::max(0.0f, (width - equipmentSize.x) / 2), top};
        FrameSetPosition(equipment, &at, &equipmentSize);
        top -= INV_PANEL_GAP;
    }
    const FrameId bar = FrameGetChild(self, INV_CODE_BAG_BAR);
    Coord2f barSize = {0, 0};
    if (bar) {
        FrameMeasure(&barSize, bar, &unbounded);
        const Coord2f at = {0, top - barSize.y}, size = {width, barSize.y};
        FrameSetPosition(bar, &at, &size);
    }
    height = top;
    const FrameId bag = w.openBag != INV_NO_BAG ? FrameGetChild(self, (int32_t)w.openBag) : 0;
    if (bag) {
        const Coord2f offered = {width, 1e6f};
        Coord2f bagSize = {0, 0};
        FrameMeasure(&bagSize, bag, &offered);
        const Coord2f at = {std::max(0.0f, (width - bagSize.x) / 2), height - barSize.y - INV_BAG_GAP - bagSize.y};
        FrameSetPosition(bag, &at, &bagSize);
    }
}

// Heights and gaps add up while the widest of bar, equipment and bag sets the width: 40 + (5 +
// 100) + (5 + 50) + (8 + 80) = 288. The gaps have to match those in Arrange, or the bag misses the
// lower edge.
Coord2f Measure(FrameId self, const InventoryWindow& w) {
    const Coord2f unbounded = {1e6f, 1e6f};
    Coord2f total = {0, 0};
    if (const FrameId bar = FrameGetChild(self, INV_CODE_BAG_BAR)) {
        FrameMeasure(&total, bar, &unbounded);
    }
    if (const FrameId equipment = FrameGetChild(self, INV_CODE_EQUIPMENT)) {
        Coord2f equipmentSize = {0, 0};
        FrameMeasure(&equipmentSize, equipment, &unbounded);
        total.x = std::max(total.x, equipmentSize.x);
        total.y += INV_PANEL_GAP + equipmentSize.y;
    }
    // The roster as wide as the rest allows.
    if (const FrameId roster = FrameGetChild(self, INV_CODE_ROSTER)) {
        Coord2f rosterSize = {0, 0};
        // The roster is offered the width known before the open bag is counted, at least 1, and
        // its own width does not widen the window.
        const Coord2f offered = {std::max(total.x, 1.0f), 1e6f};
        FrameMeasure(&rosterSize, roster, &offered);
        total.y += INV_PANEL_GAP + rosterSize.y;
    }
    if (const FrameId bag = w.openBag != INV_NO_BAG ? FrameGetChild(self, (int32_t)w.openBag) : 0) {
        Coord2f bagSize = {0, 0};
        FrameMeasure(&bagSize, bag, &unbounded);
        total.x = std::max(total.x, bagSize.x);
        total.y += INV_BAG_GAP + bagSize.y;
    }
    return total;
}

}  // namespace

int32_t InventoryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& window = *reinterpret_cast<InventoryWindow**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!window, "!m_window");
        window = new InventoryWindow;
        window->frame = id;
        FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
        FrameSetTitle(id, TextMakeCoded(INV_TEXT_TITLE));
        // The panel shows whom the roster has selected.
        const FrameId equipment = FrameCreate(id, 0x300, INV_CODE_EQUIPMENT, InvEquipmentProc, nullptr, nullptr);
        const FrameId roster = FrameCreate(id, 0x300, INV_CODE_ROSTER, GmPosseRosterProc, nullptr, nullptr);
        // The controlled agent is the fallback for a roster that is missing or leaves the value as
        // it is. The equipment panel is told only after both frames have been created.
        uint32_t selected = WindowItems().controlledAgent ? WindowItems().controlledAgent() : 0;
        if (roster)
            FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_SELECTED, 0, (uintptr_t)&selected);
        if (equipment)
            FrameSendMsg(equipment, INV_EQUIPMENT_MSG_SELECT, selected, 0);
        FrameCreate(id, 0x300, INV_CODE_BAG_BAR, InvBagsProc, nullptr, nullptr);
        const bool aggregate = window->AggregateOpen();
        const uint32_t p = WindowItems().prefValue ? WindowItems().prefValue(INV_PREF_BAG) : 0;
        // An open aggregate view takes precedence over the remembered bag and brings up the
        // auxiliary one. With neither, the window starts without an open bag.
        if (p == 0 || p == INV_PREF_NONE_HIGH || aggregate) {
            if (aggregate && window->openBag != INV_AUXILIARY_BAG)
                window->ShowBag(INV_AUXILIARY_BAG);
        } else {
            window->ShowRemembered();
        }
        for (uint32_t k = 0; k < INV_OPEN_KEYS; ++k)
            FrameRegisterKey(id, INV_KEY_FIRST_BAG + k, INV_KEY_FLAGS);
        FrameRegisterMsg(id, ITEM_UI_BAG_SWAPPED);
        FrameRegisterMsg(id, ITEM_UI_BAG_REMOVED);
        return FrameDefProc(hdr, first, second);
    }
    if (!window)
        return FrameDefProc(hdr, first, second);
    InventoryWindow& w = *window;
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the window still exists. Clearing the pointer
            // afterwards sends any later message down the path without a window.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete window;
            window = nullptr;
            return result;
        }
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameKeyMsg*>(first);
            if (!key || key->key < INV_KEY_FIRST_BAG || key->key >= INV_KEY_FIRST_BAG + INV_OPEN_KEYS)
                break;
            const uint32_t bagSlot = key->key - INV_KEY_FIRST_BAG;
            if (HoldsBag(bagSlot)) {
                FrameNotify(id, INV_NOTIFY_CLOSE_AGGREGATE, 0, 0);
                // The notification may have destroyed the frame, so its validity is tested before
                // the window is read. It may also have led to INV_MSG_AGGREGATE_CLOSED and so
                // reopened this very bag, which a second ShowBag would close.
                if (FrameIsValid(id) && window && bagSlot != w.openBag)
                    w.ShowBag(bagSlot);
            }
            return 1;
        }
        case INV_MSG_AGGREGATE_OPENED:
            // The first call closes the open bag by toggling it, the second opens the auxiliary
            // one. With no bag open, nothing changes.
            if (w.openBag != INV_NO_BAG && w.openBag != INV_AUXILIARY_BAG) {
                w.ShowBag(w.openBag);
                w.ShowBag(INV_AUXILIARY_BAG);
            }
            return 0;
        case INV_MSG_AGGREGATE_CLOSED: w.ShowRemembered(); return 0;
        case INV_MSG_OPEN_BAG:
        case INV_MSG_TOGGLE_BAG: {
            const uint32_t bagSlot = (uint32_t)first;
            if (w.AggregateOpen() || !FrameIsValid(id) || !window)
                return 0;
            // Toggling may close the open bag; a plain open request for it is ignored.
            if (hdr->msgId == INV_MSG_TOGGLE_BAG || bagSlot != w.openBag)
                w.ShowBag(bagSlot);
            return 0;
        }
        case INV_MSG_GET_OPEN_BAG:
            ASSERTMSG(second, "out");
            *reinterpret_cast<uint32_t*>(second) = w.openBag;
            return 0;
        case ITEM_UI_BAG_SWAPPED:
            // Either of the two swapped slots may be the open one; calling ShowBag with the open
            // slot closes it.
            if (LocalInventory(words) && w.openBag != INV_NO_BAG && (words[1] == w.openBag || words[2] == w.openBag))
                w.ShowBag(w.openBag);
            return 0;
        case ITEM_UI_BAG_REMOVED:
            if (LocalInventory(words) && w.openBag != INV_NO_BAG && words[1] == w.openBag)
                w.ShowBag(w.openBag);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec)
                break;
            if (rec->controlId >= 0 && rec->controlId < (int32_t)INV_CARRIED_BAGS) {
                if (rec->notifyId == INV_BAG_NOTIFY_DRAG_ENDED) {
                    // Frees the bags that hovering left hidden and keeps the one now open.
                    for (uint32_t i = 0; i < INV_CARRIED_BAGS; ++i)
                        if (i != w.openBag)
                            FrameDestroy(FrameGetChild(id, (int32_t)i));
                } else if (rec->notifyId == INV_BAG_NOTIFY_REBUILT) {
                    FrameUpdateLayout(id);
                }
            } else if (rec->controlId == INV_CODE_ROSTER && rec->notifyId == POSSE_ROSTER_NOTIFY_SELECTED) {
                if (const FrameId equipment = FrameGetChild(id, INV_CODE_EQUIPMENT))
                    FrameSendMsg(equipment, INV_EQUIPMENT_MSG_SELECT, rec->notifyData, 0);
            } else if (rec->controlId == INV_CODE_BAG_BAR) {
                const uint32_t bagSlot = rec->notifyData;
                if (rec->notifyId == INV_BAGS_NOTIFY_CLICKED) {
                    if (bagSlot != INV_AUXILIARY_BAG)
                        FrameNotify(id, INV_NOTIFY_CLOSE_AGGREGATE, 0, 0);
                    // Clicking the bag that is already open leaves it open.
                    if (FrameIsValid(id) && window && bagSlot != w.openBag)
                        w.ShowBag(bagSlot);
                } else if (rec->notifyId == INV_BAGS_NOTIFY_HOVERED && bagSlot != w.openBag && HoldsBag(bagSlot) &&
                           !w.AggregateOpen() && FrameIsValid(id) && window) {
                    // The bag left behind stays, hidden, until the drag ends.
                    if (w.openBag != INV_NO_BAG)
                        FrameShow(FrameGetChild(id, (int32_t)w.openBag), 0);
                    // ShowBag destroys the child of openBag, so clearing it first saves the hidden
                    // bag. Dragging from slot 0 over slot 1 hides 0 and creates 1; back over 0,
                    // that one is shown again and 1 is hidden.
                    w.openBag = INV_NO_BAG;
                    w.ShowBag(bagSlot);
                }
            }
            break;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // Only stored gold gets an answer here; for other types dropResult is left as it was.
            if (m && m->dropResult && m->type == INV_DRAG_STORED_GOLD)
                *m->dropResult = INV_ACCEPT_TAKE;
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                Arrange(id, w, m->width, m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                *m->size = Measure(id, w);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}
