// The dye dialog's frames: four dye slots, the preview of the character
// wearing the item dyed with the mix, the warning line and Apply.
#include <string>

#include "base/rtl/log.h"
#include "base/services/color.h"
#include "const/constgame.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmdoll.h"
#include "ui/game/gmdye.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmitemimage.h"
#include "ui/game/gmtipitem.h"
#include "ui/game/inventory/invslot.h"

namespace {

// Kind given to a drag that starts on a dye slot. Slots accept it beside INV_DRAG_ITEM but the
// preview does not, so a dye pulled from one slot can land in another and never on the doll.
constexpr uint32_t DYE_DRAG_KIND = 2;
// Hover ORs the second bit onto the first: 0x400 at rest, 0xC00 while an acceptable dye is dragged
// over the slot.
constexpr uint32_t DYE_DISPLAY = 0x400, DYE_DISPLAY_HOVER = 0x800;
constexpr uint32_t DYE_SLOT_MOUSE = FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_DROP | FRAME_MOUSE_HOVER;
constexpr uint32_t DYE_PREVIEW_MOUSE = FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_DROP;
// Bits of the doll service's visibilityFlags, tested by ShowEquipment: without its bit, the item
// worn in slot 7 or 8 is left off the doll.
constexpr uint32_t DYE_SHOW_SLOT7 = 0x20, DYE_SHOW_SLOT8 = 0x80;
constexpr int32_t DYE_MAX_WIDTH = 400, DYE_MAX_HEIGHT = 600;
// The doll's framing row for the item's equip slot.
constexpr uint32_t DYE_VIEW_OF_SLOT[GM_ITEM_EQUIP_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};

const GmItemServices& DyeUi() {
    return GmItemGetServices();
}

// A service pointer may be null and is tested before the call. Without itemValid no item counts as
// held.
bool DyeUiHeld(uint32_t item) {
    return item && DyeUi().itemValid && DyeUi().itemValid(item);
}

// Answers 0 for a missing service, for id 0 and for an item no longer held, so a stale id reads as
// an item without flags, dye or quantity and callers need no check of their own.
uint32_t DyeUiAsk(uint32_t (*fn)(uint32_t), uint32_t item) {
    return fn && DyeUiHeld(item) ? fn(item) : 0;
}

// A dye: a held item of the dye type that carries colour codes.
bool IsDye(uint32_t item) {
    // The second test keeps out a dye without colour codes, whose value 0 would read as an empty
    // slot in the warning.
    return DyeUiAsk(DyeUi().itemType, item) == GM_DYE_ITEM_TYPE && DyeUiAsk(DyeUi().dyeComponents, item) != 0;
}

// ---- the slot ----

struct DyeSlot {
    FrameId frame = 0;
    // Item id, 0 when empty. The dialog holds its own copy in dyeId, and the notification in Set
    // keeps the two in step.
    uint32_t dye = 0;
    uint32_t display = DYE_DISPLAY;

    // Runs for an empty slot too: dye 0 then replaces the old image, and the tip is removed so
    // that it does not outlive the dye it described.
    void Show() const {
        const GmItemImageItem shown = {0, dye, 0};
        FrameSendMsg(frame, GM_ITEM_IMAGE_MSG_SET_ITEM, (uintptr_t)&shown, 0);
        FrameSendMsg(frame, GM_ITEM_IMAGE_MSG_SET_DISPLAY, display, 0);
        if (dye) {
            const GmTipItemParam tip = {dye, GM_TIP_ITEM_FLAGS_ALL};
            FrameSetTip(frame, 0, GmTipItemBasicProc, &tip, sizeof tip);
        } else {
            FrameKillTip(frame);
        }
    }
    // The id is stored first because Show reads it. `notify` is false when the dialog ordered the
    // change and already knows the value; true leads to its SlotChanged.
    void Set(uint32_t id, bool notify) {
        dye = id;
        Show();
        if (notify)
            FrameNotify(frame, GM_DYE_SLOT_NOTIFY_CHANGED, dye, 0);
    }
    // Drag-over messages can repeat while the cursor moves, so the display is sent again just when
    // the hover bit changes.
    void Hover(bool on) {
        const uint32_t next = on ? (display | DYE_DISPLAY_HOVER) : (display & ~DYE_DISPLAY_HOVER);
        if (next == display)
            return;
        display = next;
        FrameSendMsg(frame, GM_ITEM_IMAGE_MSG_SET_DISPLAY, display, 0);
    }
};

// ---- the preview ----

struct DyePreview {
    FrameId frame = 0;
    uint32_t mix = 0;
    uint32_t target = 0;

    // Without a target the answer is GM_ITEM_EQUIP_SLOTS, one past the last slot: ShowEquipment
    // then skips no slot and ShowTarget returns at once.
    uint32_t TargetSlot() const {
        const uint32_t slot = DyeUiAsk(DyeUi().typeEquipSlot, target);
        return target ? slot : GM_ITEM_EQUIP_SLOTS;
    }
    // Dresses the doll in what the character wears, except in the target's slot. Empty and hidden
    // slots are sent as item 0 rather than passed over, or a slot the previous target filled would
    // keep showing it.
    void ShowEquipment() const {
        const uint32_t inventory = DyeUi().localInventory ? DyeUi().localInventory() : 0;
        const uint32_t shown =
            GmAgentDollGetServices().visibilityFlags ? GmAgentDollGetServices().visibilityFlags() : 0;
        const uint32_t targetSlot = TargetSlot();
        for (uint32_t slot = 0; slot < GM_ITEM_EQUIP_SLOTS; ++slot) {
            if (slot == targetSlot)
                continue;
            uint32_t visible = 0, item = 0;
            if (inventory && DyeUi().equipSlotItem)
                item = DyeUi().equipSlotItem(inventory, slot, &visible);
            // With no visibilityFlags service `shown` is 0 and both slots stay blank. The target's
            // slot was skipped above, so a target of slot 7 or 8 appears whatever these bits say.
            if ((slot == 7 && !(shown & DYE_SHOW_SLOT7)) || (slot == 8 && !(shown & DYE_SHOW_SLOT8)))
                item = 0;
            // ShowTarget puts the mix in the third word; worn items get 0 there.
            const uint32_t words[3] = {item, slot, 0};
            FrameSendMsg(frame, DOLL_MSG_SET_EQUIP_SLOT, (uintptr_t)words, 0);
        }
    }
    // Puts the target on the doll with the mix, then gives interaction and framing the same view
    // row: an item of slot 7 uses row 9, as one of slot 2 does. Without a target the last framing
    // stays.
    void ShowTarget() const {
        const uint32_t slot = TargetSlot();
        if (slot >= GM_ITEM_EQUIP_SLOTS)
            return;
        const uint32_t equip[3] = {target, slot, mix};
        FrameSendMsg(frame, DOLL_MSG_SET_EQUIP_SLOT, (uintptr_t)equip, 0);
        const uint32_t view = DYE_VIEW_OF_SLOT[slot];
        const uint32_t interaction[3] = {1, 1, view};
        FrameSendMsg(frame, DOLL_MSG_SET_INTERACTION, (uintptr_t)interaction, 0);
        const uint32_t framing[2] = {view, 0};
        FrameSendMsg(frame, DOLL_MSG_SET_FRAMING, (uintptr_t)framing, 0);
    }
    // The target worn before takes its own place back when it changes.
    void SetTarget(uint32_t item, bool notify) {
        // Stored first, as both calls below find the slot through it. Going from an item of slot 2
        // to one of slot 4, ShowEquipment puts the worn item back in 2 and skips 4, then
        // ShowTarget fills 4.
        target = item;
        ShowEquipment();
        ShowTarget();
        if (notify)
            FrameNotify(frame, GM_DYE_PREVIEW_NOTIFY_TARGET, target, 0);
    }
    // The mix travels inside the equip message, so the target is sent again. The background
    // changes even when there is no target.
    void SetMix(uint32_t value) {
        mix = value;
        ShowTarget();
        const uint32_t color[2] = {GmDyePreviewColor(mix), 0};
        FrameSendMsg(frame, DOLL_MSG_SET_BACKGROUND_COLOR, (uintptr_t)color, 0);
    }
};

// ---- the dialog ----

struct DyeDialog {
    FrameId frame = 0;
    uint32_t mix = 0;
    // Item ids, 0 for an empty slot. An item can disappear while its id stays here, so Values asks
    // for the colours again on each use instead of caching them.
    uint32_t dyeId[GM_DYE_SLOTS] = {};
    uint32_t itemId = 0;

    void Values(uint32_t out[GM_DYE_SLOTS]) const {
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            out[i] = DyeUiAsk(DyeUi().dyeComponents, dyeId[i]);
    }
    // Addresses the preview child, so it cannot do its work before Create has made that frame. A
    // dye gone since has the value 0 and drops out of the mix.
    void Remix() {
        uint32_t values[GM_DYE_SLOTS];
        Values(values);
        mix = GmDyeMix(values, nullptr);
        FrameSendMsg(FrameGetChild(frame, GM_DYE_CODE_PREVIEW), GM_DYE_PREVIEW_MSG_MIX, mix, 0);
    }
    // Works from the items' present state and alone decides whether Apply is enabled. A target no
    // longer held is passed as 0, which GmDyeWarning takes as no item.
    void Warn() const {
        uint32_t values[GM_DYE_SLOTS];
        Values(values);
        const uint32_t target = DyeUiHeld(itemId) ? itemId : 0;
        const uint32_t text = GmDyeWarning(target, DyeUiAsk(DyeUi().itemFlags, target),
                                           DyeUiAsk(DyeUi().itemDye, target), values);
        if (const FrameId warning = FrameGetChild(frame, GM_DYE_CODE_WARNING))
            CtlTextSetCodedText(warning, TextMakeCoded(text));
        FrameEnable(FrameGetChild(frame, GM_DYE_CODE_APPLY), text == GM_DYE_TEXT_READY);
    }
    // GmDyeFillSlot updates dyeId itself and answers which slots lost the dye. With a stack of one
    // in slot 0, dropping the same stack from the inventory on slot 2 gives mask 1, so slot 0 is
    // told to empty. That message is silent because dyeId already holds the 0.
    void SlotChanged(uint32_t slot, uint32_t dye) {
        if (slot >= GM_DYE_SLOTS || dyeId[slot] == dye)
            return;
        const uint32_t quantity = DyeUiAsk(DyeUi().quantity, dye);
        const uint32_t emptied = GmDyeFillSlot(dyeId, slot, dye, quantity);
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            if (emptied & (1u << i))
                FrameSendMsg(FrameGetChild(frame, GM_DYE_CODE_SLOT_FIRST + (int32_t)i), GM_DYE_SLOT_MSG_EMPTY, 0, 0);
        Remix();
        Warn();
    }
    // The ids are settled first because the children receive them as create parameters. Remix and
    // Warn come last because they address the preview, the warning line and Apply; the children
    // send no notification while being created, so these calls set the first mix and button state.
    void Create(const GmDyeParam* param) {
        const uint32_t dye = param ? param->dye : 0, item = param ? param->item : 0;
        // What the opener names may have gone since, or be no dye at all.
        dyeId[0] = IsDye(dye) ? dye : 0;
        itemId = GmDyeCanPreviewItem(item) ? item : 0;
        // An id of 0 equals its stored value, so a dye or item the opener left out is not logged.
        if (dye != dyeId[0] || item != itemId)
            LogMsg(LOG_NOTE, "Dye: dye %u or item %u cannot go into the dialog, left out", dye, item);
        CtlBtnCreateParam apply = {TextMakeCoded(GM_DYE_TEXT_APPLY)};
        FrameCreate(frame, 0x20000, GM_DYE_CODE_APPLY, UiCtlBtnProc, &apply, u"Apply");
        CtlBtnCreateParam cancel = {TextMakeCoded(GM_DYE_TEXT_CANCEL)};
        FrameCreate(frame, 0x20000, GM_DYE_CODE_CANCEL, UiCtlBtnProc, &cancel, u"Cancel");
        static const char16_t* const s_slotNames[GM_DYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
        // GmDyeProc turns the child code back into the slot index. The parameter pointer's value
        // is the dye id itself, not an address; CreateWord unpacks it.
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            FrameCreate(frame, 0, GM_DYE_CODE_SLOT_FIRST + (int32_t)i, GmDyeSlotProc, (void*)(uintptr_t)dyeId[i],
                        s_slotNames[i]);
        FrameCreate(frame, 0x1040, GM_DYE_CODE_PREVIEW, GmDyePreviewProc, (void*)(uintptr_t)itemId, u"Preview");
        const FrameId warning = FrameCreate(frame, 0, GM_DYE_CODE_WARNING, CtlTextProc, nullptr, u"MixWarning");
        const uint32_t color = GM_DYE_WARNING_COLOR;
        FrameSendMsg(warning, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
        FrameApplyForm(frame, u"GmView-Dye");
        FrameSetMaxSize(frame, DYE_MAX_WIDTH, DYE_MAX_HEIGHT);
        Remix();
        Warn();
    }
};

// Copies the instance pointer out of the frame's word at hdr->param: null before CREATE stores one
// and after DESTROY clears it.
template <typename T>
T* Instance(const FrameMsgHdr* hdr) {
    return hdr->param ? *reinterpret_cast<T**>(hdr->param) : nullptr;
}

// On CREATE `first` points to the parameter pointer, whose value is the id, so one dereference
// yields it.
uint32_t CreateWord(uintptr_t first) {
    return first ? (uint32_t)(uintptr_t)*reinterpret_cast<void* const*>(first) : 0;
}

}  // namespace

// Reads up to four nibbles from the lowest up: 0x52 averages codes 2 and 5, while 0xE2 gives code
// 2 alone because 14 is skipped. The loop stops once the rest is 0, so code 0 counts below a
// non-zero nibble (0x502) but not above the last one.
uint32_t GmDyePreviewColor(uint32_t mix) {
    uint8_t rgb[GM_DYE_SLOTS * 3];
    uint32_t count = 0;
    for (uint32_t v = mix, n = 0; v && n < GM_DYE_SLOTS; v >>= 4, ++n) {
        const uint32_t code = v & 0xF;
        if (code >= ITEM_COLORS)
            continue;
        const uint32_t c = ConstItemGetColor(code);
        rgb[count * 3] = (uint8_t)(c >> 16);
        rgb[count * 3 + 1] = (uint8_t)(c >> 8);
        rgb[count * 3 + 2] = (uint8_t)c;
        ++count;
    }
    // Also keeps ColorAverageRgb from being asked for the mean of no colours.
    if (!count)
        return GM_DYE_PREVIEW_NONE;
    uint8_t mean[3];
    ColorAverageRgb(count, rgb, mean);
    return 0xFF000000u | (uint32_t)mean[0] << 16 | (uint32_t)mean[1] << 8 | mean[2];
}

// Adds dye handling on top of the item image class; what it does not answer goes to FrameDefProc.
// `slot` refers to the frame's own word, so storing, deleting and clearing the instance there is
// what later messages see.
int32_t GmDyeSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& slot = *reinterpret_cast<DyeSlot**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!slot) {
            slot = new DyeSlot;
            slot->frame = id;
            slot->dye = CreateWord(first);
            // Pushed before Show, which sends messages meant for this class.
            FramePushClass(id, GmCtlItemImageProc, 0);
            FrameSetMouseFlags(id, DYE_SLOT_MOUSE, 0);
            FrameRegisterMsg(id, ITEM_UI_ITEM_REMOVED);
            slot->Show();
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!slot)
        return FrameDefProc(hdr, first, second);
    DyeSlot& s = *slot;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs first, so messages it may send here still find the
            // DyeSlot. The word is then cleared so that later ones take the default path.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete slot;
            slot = nullptr;
            return result;
        }
        case GM_DYE_SLOT_MSG_EMPTY: s.Set(0, false); return 0;
        case GM_DYE_SLOT_MSG_GET:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = s.dye;
            return 0;
        // words[1] is the id of the removed item. The dialog is told, so the dye leaves the mix as
        // well.
        case ITEM_UI_ITEM_REMOVED: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            if (words && s.dye && words[1] == s.dye)
                s.Set(0, true);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (!m || !m->dropResult)
                return 0;
            const bool dye = (m->type == INV_DRAG_ITEM || m->type == DYE_DRAG_KIND) &&
                             IsDye((uint32_t)(uintptr_t)m->data);
            *m->dropResult = dye ? INV_ACCEPT_MOVE : INV_ACCEPT_NONE;
            s.Hover(dye);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (!first)
                s.Hover(false);
            return 0;
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            s.Hover(false);
            const uint32_t dye = m ? (uint32_t)(uintptr_t)m->data : 0;
            // Trusts the verdict in dropResult for the drag's kind, but asks IsDye again since the
            // item may have gone after the last drag-over.
            if (m && m->dropResult && *m->dropResult != INV_ACCEPT_NONE && IsDye(dye))
                s.Set(dye, true);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || m->button != 0 || !s.dye)
                break;
            // The image and the drag data take the dye before Set clears it. Emptying at the start
            // lets a stack of one move between slots, as the dialog has let go of the old slot by
            // the time of the drop. If no slot takes it, the slot stays empty.
            GmItemImageCreate create = {52, 0, s.dye, 0};
            const Coord2f size = {52, 64}, hotSpot = {26, 32};
            FrameCreateDragFrame(0, GmCtlItemImageProc, &create, &size, &hotSpot);
            FrameDragStart(id, 0, 0, DYE_DRAG_KIND, (const void*)(uintptr_t)s.dye, 0);
            s.Set(0, true);
            return 0;
        }
        case FRAME_MSG_DRAG_END: FrameCloseDragFrame(); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Lays the dye preview over the doll class. The target may change here, by drop or removal, and is
// reported to the dialog; the mix comes from the dialog alone.
int32_t GmDyePreviewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& preview = *reinterpret_cast<DyePreview**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!preview) {
            preview = new DyePreview;
            preview->frame = id;
            preview->target = CreateWord(first);
            FramePushClass(id, GmDollProc, 0);
            FrameSetMouseFlags(id, DYE_PREVIEW_MOUSE, 0);
            FrameRegisterMsg(id, ITEM_UI_ITEM_REMOVED);
            // No notification: the dialog supplied this target and already has it in itemId. Mix 0
            // gives the grey background until the dialog's first Remix.
            preview->SetTarget(preview->target, false);
            preview->SetMix(0);
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!preview)
        return FrameDefProc(hdr, first, second);
    DyePreview& p = *preview;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete preview;
            preview = nullptr;
            return result;
        }
        case GM_DYE_PREVIEW_MSG_MIX: p.SetMix((uint32_t)first); return 0;
        case GM_DYE_PREVIEW_MSG_GET_COLOR:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = GmDyePreviewColor(p.mix);
            return 0;
        case ITEM_UI_ITEM_REMOVED: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            if (words && p.target && words[1] == p.target)
                p.SetTarget(0, true);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (m && m->dropResult)
                *m->dropResult = m->type == INV_DRAG_ITEM && GmDyeCanPreviewItem((uint32_t)(uintptr_t)m->data)
                                     ? INV_ACCEPT_MOVE
                                     : INV_ACCEPT_NONE;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            const uint32_t item = m ? (uint32_t)(uintptr_t)m->data : 0;
            // Checks the kind and the item itself and does not read dropResult, unlike the dye
            // slot.
            if (m && m->type == INV_DRAG_ITEM && GmDyeCanPreviewItem(item))
                p.SetTarget(item, true);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Joins the children: their notifications change dyeId and itemId, and the mix, warning and Apply
// state are worked out again from those.
int32_t GmDyeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& dialog = *reinterpret_cast<DyeDialog**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!dialog) {
            dialog = new DyeDialog;
            dialog->frame = id;
            // `first` points to the pointer handed to FrameCreate, hence the extra dereference.
            // Create accepts null.
            dialog->Create(first ? *reinterpret_cast<const GmDyeParam* const*>(first) : nullptr);
        }
        return FrameDefProc(hdr, first, second);
    }
    DyeDialog* d = Instance<DyeDialog>(hdr);
    if (!d)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete dialog;
            dialog = nullptr;
            return result;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec)
                break;
            const int32_t code = rec->controlId;
            // Codes 2 to 5 become slots 0 to 3: code 4 is slot 2.
            if (code >= GM_DYE_CODE_SLOT_FIRST && code < GM_DYE_CODE_SLOT_FIRST + (int32_t)GM_DYE_SLOTS &&
                rec->notifyId == GM_DYE_SLOT_NOTIFY_CHANGED) {
                d->SlotChanged((uint32_t)(code - GM_DYE_CODE_SLOT_FIRST), rec->notifyData);
                return 0;
            }
            if (code == GM_DYE_CODE_PREVIEW && rec->notifyId == GM_DYE_PREVIEW_NOTIFY_TARGET) {
                // The mix depends on the dyes alone, so a new target needs no Remix.
                d->itemId = rec->notifyData;
                d->Warn();
                return 0;
            }
            if (code == GM_DYE_CODE_APPLY && rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // Sent only while the warning says nothing: a dye or the item
                // gone since is logged and the dialog stays.
                uint32_t values[GM_DYE_SLOTS];
                d->Values(values);
                const uint32_t target = DyeUiHeld(d->itemId) ? d->itemId : 0;
                // The || stops early: GmDyeApply is not called unless the text is
                // GM_DYE_TEXT_READY.
                if (GmDyeWarning(target, DyeUiAsk(DyeUi().itemFlags, target), DyeUiAsk(DyeUi().itemDye, target),
                                 values) != GM_DYE_TEXT_READY ||
                    !GmDyeApply(d->itemId, d->dyeId)) {
                    d->Warn();
                    return 0;
                }
                // DESTROY deletes the DyeDialog, so `d` must not be used after this call.
                FrameDestroy(id);
                return 0;
            }
            if (code == GM_DYE_CODE_CANCEL && rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameDestroy(id);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
