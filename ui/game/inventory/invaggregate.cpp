/*
 * Runs a window that shows the carried bags as InvBagProc children of a frame list inside a
 * scrolling view. InvAggregateProc creates the view and registers for the bag and preference
 * broadcasts, and Fill turns the bag ids the item services report into list entries. No bag state
 * is kept here: an event that concerns the bags leads back to Fill, which discards the bag windows
 * and builds new ones. Messages not finished here go on to FrameDefProc.
 */
#include "ui/game/inventory/invaggregate.h"

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"

namespace {

constexpr uint32_t AGG_TEXT_TITLE = 843;
constexpr int32_t AGG_SCROLL_STEP = 2;
constexpr int32_t AGG_MIN_W = 240, AGG_MIN_H = 200, AGG_MAX_W = 665, AGG_MAX_H = 765;

const GmItemServices& AggItems() {
    return GmItemGetServices();
}

void Fill(FrameId window) {
    const FrameId list = InvAggregateGetList(window);
    if (!list)
        return;
    // The list's child ids are the bag slot numbers, so the old entries must go before new ones
    // take the same ids.
    for (uint32_t bagSlot = 0; bagSlot < INV_AGGREGATE_BAGS; ++bagSlot)
        FrameDestroy(FrameGetChild(list, (int32_t)bagSlot));
    // The style is chosen as an entry is added, which is why a preference change has to come back
    // through here. Without the service the bags are shown separately.
    const bool continuous = AggItems().prefFlag && AggItems().prefFlag(INV_AGGREGATE_PREF_CONTINUOUS);
    // Slots without a bag get no entry. The slot number travels as the pointer's value, which
    // InvBagProc reads back at creation; it points to nothing.
    for (uint32_t bagSlot = 0; bagSlot < INV_AGGREGATE_BAGS; ++bagSlot)
        if (AggItems().bagId && AggItems().bagId(bagSlot))
            CtlFrameListAddItem(list, continuous ? INV_AGGREGATE_STYLES_CONTINUOUS : INV_AGGREGATE_STYLES_SEPARATE,
                                (int32_t)bagSlot, InvBagProc, (void*)(uintptr_t)bagSlot);
    FrameInvalidateLayout(window);
}

}  // namespace

FrameId InvAggregateGetList(FrameId window) {
    const FrameId view = FrameGetChild(window, 0);
    return view ? CtlViewGetPage(view) : 0;
}

int32_t InvAggregateProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameSetTitle(id, TextMakeCoded(AGG_TEXT_TITLE));
            FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
            CtlViewPage page = {0, CtlFrameListProc, nullptr};
            const FrameId view = FrameCreate(id, 0x20000, 0, UiCtlViewProc, &page, nullptr);
            if (view)
                CtlViewSetScrollStep(view, AGG_SCROLL_STEP);
            FrameSetMinSize(id, AGG_MIN_W, AGG_MIN_H);
            FrameSetMaxSize(id, AGG_MAX_W, AGG_MAX_H);
            for (uint32_t msg : {(uint32_t)ITEM_UI_BAG_ADDED, (uint32_t)ITEM_UI_BAG_SWAPPED,
                                 (uint32_t)ITEM_UI_BAG_REMOVED, INV_AGGREGATE_MSG_BAG_ITEM_GONE,
                                 INV_AGGREGATE_MSG_PREF_FLAG})
                FrameRegisterMsg(id, msg);
            const int32_t result = FrameDefProc(hdr, first, second);
            Fill(id);
            return result;
        }
        case ITEM_UI_BAG_ADDED:
        case ITEM_UI_BAG_SWAPPED:
        case ITEM_UI_BAG_REMOVED:
        case INV_AGGREGATE_MSG_BAG_ITEM_GONE: Fill(id); return 0;
        case INV_AGGREGATE_MSG_PREF_FLAG: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            if (words && words[0] == INV_AGGREGATE_PREF_CONTINUOUS)
                Fill(id);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (rec && rec->notifyId == CTLFRAMELIST_NOTIFY_ITEM && rec->notifyParam) {
                // The list wraps its entry's notification in its own, so the inner record holds
                // the bag's code. A resized bag changes where later bags start in the continuous
                // grid, so all of them are rebuilt.
                const auto* item = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
                if (item->notifyId == INV_BAG_NOTIFY_REBUILT)
                    Fill(id);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m) {
                const Coord2f at = {0, 0}, size = {m->width, m->height};
                FrameSetPosition(FrameGetChild(id, 0), &at, &size);
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const FrameId view = FrameGetChild(id, 0);
            if (m && m->size && view) {
                const Coord2f offered = {m->width, m->height};
                // The view's own measurement is the answer; the default handler runs only when
                // there is no view or no place for the result.
                FrameMeasure(m->size, view, &offered);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
