// One material's line in the material storage: how many are stored and the
// element's icon; the stack can be dragged out like any item.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "item/itemtype.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmitemimage.h"
#include "ui/game/gmtipitem.h"
#include "ui/game/inventory/invelementbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t ELEM_SLOT_ART_ICONS = 143027;
// Elements from 38 up have no picture in the list, and Paint leaves their icon out.
constexpr uint32_t ELEM_SLOT_ICONS = 38;
constexpr uint32_t ELEM_SLOT_ART_CURSOR = 134684;
constexpr uint32_t ELEM_SLOT_MSG_PICTURE_READY = 0x10000172;
constexpr uint32_t ELEM_SLOT_ICON_LAYER = 8;
// Three units of travel, squared to save a root: a move of (2, 2) gives 8 and is still a click,
// (3, 0) gives 9 and starts a drag.
constexpr float ELEM_SLOT_DRAG_DISTANCE_SQUARED = 9.0f;
constexpr float ELEM_SLOT_TEXT_RIGHT_GAP = 23, ELEM_SLOT_TEXT_DROP = 3;
constexpr uint32_t ELEM_SLOT_PRESSED = 0x1, ELEM_SLOT_DRAGGING = 0x4;

// One list for all slots, made when the class is registered and closed when it is unregistered; it
// is null outside that time.
HFrameImageList s_elemSlotIcons;

const GmItemServices& ElemSlotItems() {
    return GmItemGetServices();
}

bool ElemSlotHeld(uint32_t item) {
    return item && ElemSlotItems().itemValid && ElemSlotItems().itemValid(item);
}

// State of one slot frame. The element is fixed at creation and chooses the icon and the empty
// tooltip; the item comes and goes by message from the bag.
struct ElementSlot {
    FrameId frame = 0;
    uint32_t element = INV_ELEMENT_NONE;
    uint32_t item = 0;
    // Meaningful only while ELEM_SLOT_PRESSED is set.
    float pressX = 0, pressY = 0;
    uint32_t mouseState = 0;
    bool highlighted = false;

    // Asked anew each time instead of being stored, so a changed stack needs no more than another
    // ShowText. A missing or invalid item counts as 0.
    uint32_t Quantity() const {
        return ElemSlotHeld(item) && ElemSlotItems().quantity ? ElemSlotItems().quantity(item) : 0;
    }
    // Does not return early on an unchanged id: the bag sends the same id again when a quantity
    // changes, and creation sets 0 over 0 to bring up the first text and tooltip.
    void SetItem(uint32_t id) {
        item = id;
        ShowText();
        FrameInvalidateContent(frame);
        if (item) {
            const GmTipItemParam tip = {item, GM_TIP_ITEM_FLAGS_ALL};
            FrameSetTip(frame, 0, GmTipItemBasicProc, &tip, sizeof tip);
            char16_t name[3];
            FileIdToName(ELEM_SLOT_ART_CURSOR, name);
            const int32_t hotSpot[2] = {7, 14};
            FrameSetCursorArt(frame, name, hotSpot);
        } else {
            // An empty slot still has a tooltip, about its element. Here the element travels as
            // the pointer's value with size 0, while the item tip above passes a struct by
            // address.
            FrameSetTip(frame, 0, GmTipItemElementProc, (const void*)(uintptr_t)element, 0);
            FrameResetCursor(frame);
        }
    }
    // The text follows the item's quantity and the highlight.
    void ShowText() const {
        const FrameId text = FrameGetChild(frame, INV_ELEMENT_SLOT_CODE_TEXT);
        if (!text)
            return;
        const uint32_t quantity = Quantity();
        CtlTextSetCodedText(text, TextMakeCodedV(INV_ELEMENT_SLOT_TEXT, TEXT_PARAM_NUM1, quantity, TEXT_PARAM_END));
        // The highlight outranks the stored and empty colours, so an empty slot also lights up as
        // a drop target.
        const uint32_t color = highlighted  ? INV_ELEMENT_COLOR_HIGHLIGHT
                               : quantity ? INV_ELEMENT_COLOR_STORED
                                          : INV_ELEMENT_COLOR_NONE;
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
    }
    void Paint(const FramePaintMsg& paint) const {
        if (s_elemSlotIcons && element < ELEM_SLOT_ICONS) {
            // A square as wide as the slot is high, at the right edge: in a 60 by 16 slot it
            // covers x 44 to 60.
            const FrameRect rect = {paint.width - paint.height, 0, paint.width, paint.height};
            FrameAddContentImage(frame, &rect, s_elemSlotIcons, element, ELEM_SLOT_ICON_LAYER, nullptr);
        }
    }
    // The item may have gone since the press, so it is checked again before a picture is made. The
    // drag carries the id as the pointer's value, and the hot spot (19.5, 24) is the centre of the
    // 39 by 48 picture.
    void StartDrag() {
        if (!ElemSlotHeld(item))
            return;
        const bool bag = ElemSlotItems().itemType && ElemSlotItems().itemType(item) == ITEM_TYPE_BAG;
        GmItemImageCreate create = {42, 0, item, 0};
        const Coord2f size = {39, 48}, hotSpot = {19.5f, 24};
        FrameCreateDragFrame(0, GmCtlItemImageProc, &create, &size, &hotSpot);
        FrameDragStart(frame, 0, 0, bag ? INV_DRAG_BAG : INV_DRAG_ITEM, (const void*)(uintptr_t)item, 0);
        mouseState |= ELEM_SLOT_DRAGGING;
    }
};

}  // namespace

int32_t InvElementSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        // Handled ahead of the instance checks below, because the icon list belongs to the class
        // and not to a single frame.
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(ELEM_SLOT_ART_ICONS, name);
            // An art sheet 128 square holds 8 by 8 = 64 cells of this size, enough for the 38
            // icons.
            const Coord2u image = {16, 16}, art = {128, 128};
            s_elemSlotIcons = FrameImageListCreate(0, 0, 0, &image, &art, name, ELEM_SLOT_ICONS);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_elemSlotIcons);
            s_elemSlotIcons = nullptr;
            return 0;
        default: break;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& slot = *reinterpret_cast<ElementSlot**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!slot) {
            slot = new ElementSlot;
            slot->frame = id;
            // Without a parameter the element is 41, which is past the icons, so no picture is
            // drawn.
            slot->element = first ? (uint32_t)(uintptr_t)*reinterpret_cast<void* const*>(first) : INV_ELEMENT_NONE;
            FrameSetMouseFlags(id, FRAME_MOUSE_HOVER, 0);
            FrameRegisterMsg(id, ELEM_SLOT_MSG_PICTURE_READY);
            FrameRegisterMsg(id, ITEM_UI_ITEM_CHANGED);
            // The text child has to exist before SetItem below, or ShowText finds nothing to write
            // the first quantity to.
            FrameCreate(id, 0x28000, INV_ELEMENT_SLOT_CODE_TEXT, CtlTextProc, nullptr, nullptr);
            slot->SetItem(0);
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!slot)
        return FrameDefProc(hdr, first, second);
    ElementSlot& s = *slot;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // A slot destroyed in the middle of its drag takes the drag picture down with it.
            if (s.mouseState & ELEM_SLOT_DRAGGING)
                FrameCloseDragFrame();
            const int32_t result = FrameDefProc(hdr, first, second);
            delete slot;
            slot = nullptr;
            return result;
        }
        case INV_ELEMENT_SLOT_MSG_ITEM: s.SetItem((uint32_t)first); return 0;
        case INV_ELEMENT_SLOT_MSG_HIGHLIGHT:
            s.highlighted = first != 0;
            s.ShowText();
            FrameInvalidateContent(id);
            return 0;
        case ELEM_SLOT_MSG_PICTURE_READY:
        case ITEM_UI_ITEM_CHANGED: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            // The test for a nonzero item keeps an empty slot from matching a message about item
            // 0.
            if (words && s.item && words[0] == s.item) {
                s.ShowText();
                FrameInvalidateContent(id);
            }
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint)
                s.Paint(*paint);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (const FrameId text = FrameGetChild(id, INV_ELEMENT_SLOT_CODE_TEXT); m && text) {
                // The text starts 3 below the slot and is 3 taller, so its far edge stays level
                // with the slot's. In a 60 by 16 slot it is 37 wide, which leaves 7 before the
                // icon.
                const Coord2f at = {0, -ELEM_SLOT_TEXT_DROP};
                const Coord2f size = {m->width - ELEM_SLOT_TEXT_RIGHT_GAP, m->height + ELEM_SLOT_TEXT_DROP};
                FrameSetPosition(text, &at, &size);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // The second press of a double click does not arm the slot, so its release is no
            // further click and it cannot begin a drag.
            if (m && m->button == 0 && !m->doubleClick) {
                s.pressX = m->x;
                s.pressY = m->y;
                s.mouseState |= ELEM_SLOT_PRESSED;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || m->button != 0)
                break;
            // Must be worked out before the pressed bit is cleared. A release outside the slot or
            // after a drag is no click.
            const bool click = m->over && (s.mouseState & ELEM_SLOT_PRESSED) && !(s.mouseState & ELEM_SLOT_DRAGGING);
            s.mouseState &= ~ELEM_SLOT_PRESSED;
            if (click) {
                const Coord2f point = {m->x, m->y};
                Coord2f inParent = {};
                // The parent gets the point in its own coordinates, as the slot's would mean
                // nothing to it.
                FrameMapPoint(&inParent, id, &point, FrameGetParent(id));
                FrameNotify(id, INV_ELEMENT_SLOT_NOTIFY_CLICK, 0, (uintptr_t)&inParent);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || !(s.mouseState & ELEM_SLOT_PRESSED) || (s.mouseState & ELEM_SLOT_DRAGGING))
                break;
            const float dx = m->x - s.pressX, dy = m->y - s.pressY;
            // An empty slot stays pressed but never starts a drag.
            if (dx * dx + dy * dy >= ELEM_SLOT_DRAG_DISTANCE_SQUARED && s.item)
                s.StartDrag();
            break;
        }
        case FRAME_MSG_DRAG_END:
            // Both bits go, so further mouse movement starts nothing until the next press.
            s.mouseState &= ~(ELEM_SLOT_DRAGGING | ELEM_SLOT_PRESSED);
            FrameCloseDragFrame();
            // The bag passes this on to its own parent under another code.
            FrameNotify(id, INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED, 0, 0);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
