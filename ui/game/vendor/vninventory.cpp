/*
 * Builds and maintains a two-level list of items: an outer list holds a header and a section list
 * for each section, and each section list holds one entry per item, with the item id as its child
 * code. Create fills the sections from the services; after that, item broadcasts add, remove or
 * re-filter entries, and notifications from the bag row and the entries drive ShowSection and
 * Select. All of this shares one selection, the pair selSection and selItem, which Select changes
 * and MoveSelection re-homes when its entry goes or is hidden. The state hangs on the frame's
 * param from create to destroy.
 */
#include "ui/game/vendor/vninventory.h"

#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"

namespace {

// Create lays the sections out in this order and MoveSelection searches them in it, so "next" and
// "before" follow the list as built.
constexpr int32_t INV_SECTION_ORDER[] = {VN_SECTION_EQUIPPED, 0, 1, 2, 3, 4};
constexpr uint32_t INV_EQUIP_SLOTS = 9;
constexpr uint32_t INV_TEXT_GOLD = 1043;
constexpr uint32_t INV_COLOR_GOLD = 0xFFFFEAB8;
constexpr uint32_t INV_NAME_FLAGS = 2;

// Headers take codes 0 to 5 and section lists 7 to 12, so the two never collide in the outer list.
// Bag 2, for example, has header 3 and list 10; the equipped section has 0 and 7.
int32_t HeaderCode(int32_t section) {
    return section == VN_SECTION_EQUIPPED ? 0 : section + 1;
}
int32_t ListCode(int32_t section) {
    return section == VN_SECTION_EQUIPPED ? 7 : section + 8;
}
// The section of a section list's code; -1 for any other child.
int32_t SectionOfList(int32_t code) {
    if (code == 7)
        return VN_SECTION_EQUIPPED;
    // The inverse of ListCode: code 10 gives bag 2. Header codes 0 to 5 fall through to -1, which
    // OnChild uses to ignore them.
    return code >= 8 && code < 8 + (int32_t)VN_INV_BAGS ? code - 8 : -1;
}

// Item broadcasts are records of 32-bit words; the ones read here are
// read field by field.
bool ReadWords(uintptr_t payload, uint32_t count, uint32_t* out) {
    if (!payload)
        return false;
    // The reader is bounded to count words. The values in out count only when the result is true.
    ByteReader reader(reinterpret_cast<const void*>(payload), (size_t)count * 4);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = reader.U32();
    return reader.Ok();
}

bool LocalInventory(uint32_t inventory) {
    const VnServices& s = VnGetServices();
    const uint32_t local = s.inventory ? s.inventory() : 0;
    // A local id of 0 means there is no inventory yet and matches nothing, not even a record that
    // carries 0.
    return local && inventory == local;
}

// An item id the lists can hold as a child code.
bool ValidItem(uint32_t item) {
    // Child codes are signed, so an id above INT32_MAX would turn negative in the cast. Id 0 is
    // kept out because selItem uses it for "nothing selected".
    return item && item <= (uint32_t)INT32_MAX;
}

// The state of one inventory frame. Child frames are looked up by code on every use instead of
// being stored, so an entry that was destroyed in between simply comes back as 0.
struct VnInventory {
    FrameId frame;
    VnInventoryFilter filter;
    uintptr_t filterParam;
    FrameProc itemProc;
    // No selection is -1 with item 0; section 0 could not serve as the mark because it is the
    // first bag.
    int32_t selSection = -1;
    uint32_t selItem = 0;

    FrameId List() const { return FrameGetChild(frame, VN_INV_LIST); }
    FrameId SectionList(int32_t section) const { return FrameGetChild(List(), ListCode(section)); }
    FrameId Header(int32_t section) const { return FrameGetChild(List(), HeaderCode(section)); }
    FrameId Entry(int32_t section, uint32_t item) const {
        FrameId list = SectionList(section);
        // ListCode(-1) is 7, the equipped list's code, so for the empty selection (-1, 0) it is
        // the item check that makes this return 0.
        return list && ValidItem(item) ? FrameGetChild(list, (int32_t)item) : 0;
    }
    bool SectionShown(int32_t section) const {
        // Stays 0 when there is no bag row to ask, so the section then counts as hidden.
        uint32_t shown = 0;
        if (FrameId row = FrameGetChild(frame, VN_INV_BAG_SELECT))
            FrameSendMsg(row, VN_BAG_MSG_IS_SELECTED, (uintptr_t)section, (uintptr_t)&shown);
        return shown != 0;
    }
    bool EntryShown(int32_t section, uint32_t item) const {
        // Tells whether the entry is shown within its own section list. It says nothing of the
        // section itself, so callers that care ask SectionShown as well.
        return Entry(section, item) && CtlFrameListIsItemShown(SectionList(section), (int32_t)item);
    }
    bool Filtered(uint32_t item) const { return filter && filter(item, filterParam) != 0; }
};

// Takes a snapshot of the item ids in list order, hidden entries included. Each step asks for the
// entry after the last code, and the walk ends when no frame comes back.
std::vector<uint32_t> EntriesOf(FrameId list) {
    std::vector<uint32_t> items;
    FrameId frame = 0;
    int32_t code = 0;
    CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &frame, &code);
    while (frame) {
        items.push_back((uint32_t)code);
        FrameId next = 0;
        int32_t nextCode = 0;
        CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &next, &nextCode);
        frame = next;
        code = nextCode;
    }
    return items;
}

// Gives the header the section's name, or the "empty" text around that name when no entry is
// shown. A bag with three items that are all filtered out therefore reads as empty too.
void RefreshHeader(VnInventory* self, int32_t section) {
    FrameId header = self->Header(section);
    if (!header)
        return;
    std::u16string name;
    if (section == VN_SECTION_EQUIPPED) {
        name = TextMakeCoded(VN_TEXT_EQUIPPED);
    } else {
        const VnServices& s = VnGetServices();
        // With no bag in the slot, no name service or a name that fails validation, the name stays
        // empty and the header is blanked below.
        const uint32_t bag = s.bagItem ? s.bagItem((uint32_t)section) : 0;
        const char16_t* coded = bag && s.displayName ? s.displayName(bag, INV_NAME_FLAGS) : nullptr;
        if (coded && TextValidateCoded(coded))
            name = coded;
    }
    bool anyShown = false;
    FrameId list = self->SectionList(section);
    for (uint32_t item : EntriesOf(list))
        anyShown = anyShown || CtlFrameListIsItemShown(list, (int32_t)item);
    if (!anyShown && !name.empty())
        CtlTextSetCodedText(header,
                            TextMakeCodedV(VN_TEXT_SECTION_EMPTY, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END));
    else if (!name.empty())
        CtlTextSetCodedText(header, name.c_str());
    else
        CtlTextSetText(header, u"");
}

// Moves the selection and tells the parent. Selecting the current pair again does nothing, so the
// parent gets no repeated notification.
void Select(VnInventory* self, int32_t section, uint32_t item) {
    if (section == self->selSection && item == self->selItem)
        return;
    // Yields 0 when nothing was selected or the old entry is already gone; there is then no
    // highlight to take off.
    if (FrameId old = self->Entry(self->selSection, self->selItem))
        FrameSendMsg(old, VN_ITEM_MSG_DESELECT, 0, 0);
    FrameId entry = self->Entry(section, item);
    // A missing entry clears the selection. MoveSelection relies on this when it passes (-1, 0),
    // and the parent sees a null param.
    if (!entry) {
        self->selSection = -1;
        self->selItem = 0;
        FrameNotify(self->frame, VN_INV_NOTIFY_SELECTION, 0, 0);
        return;
    }
    FrameSendMsg(entry, VN_ITEM_MSG_SELECT, 0, 0);
    self->selSection = section;
    self->selItem = item;
    // The parent receives the address of this local, so the id must be read during the
    // notification and the pointer not kept.
    uint32_t id = 0;
    FrameSendMsg(entry, VN_ITEM_MSG_GET_INFO, 0, (uintptr_t)&id);
    FrameNotify(self->frame, VN_INV_NOTIFY_SELECTION, 0, (uintptr_t)&id);
}

// The next shown entry of a shown section after the selection, else the
// last one before it; none when no other is left.
void MoveSelection(VnInventory* self) {
    struct Place {
        int32_t section;
        uint32_t item;
        bool eligible;
    };
    // Flattens every entry of every section into one row, so the search can cross section borders.
    // Hidden entries stay in as ineligible places. With A shown, B selected, C hidden and D shown,
    // the search starts at C, skips it and takes D; without D it goes back to A.
    std::vector<Place> places;
    size_t selected = SIZE_MAX;
    for (int32_t section : INV_SECTION_ORDER) {
        const bool shown = self->SectionShown(section);
        FrameId list = self->SectionList(section);
        for (uint32_t item : EntriesOf(list)) {
            const bool isSelected = section == self->selSection && item == self->selItem;
            if (isSelected)
                selected = places.size();
            places.push_back({section, item, shown && !isSelected && CtlFrameListIsItemShown(list, (int32_t)item)});
        }
    }
    const Place* found = nullptr;
    // If the selected entry is not in the lists, the search covers all places from the first, and
    // the backward loop has nothing to do.
    const size_t start = selected == SIZE_MAX ? 0 : selected + 1;
    for (size_t i = start; i < places.size() && !found; ++i)
        if (places[i].eligible)
            found = &places[i];
    // The test comes before the decrement, so the body sees selected - 1 down to 0 and the
    // unsigned index is never used after it wraps.
    for (size_t i = selected == SIZE_MAX ? 0 : selected; i-- > 0 && !found;)
        if (places[i].eligible)
            found = &places[i];
    if (found)
        Select(self, found->section, found->item);
    else
        Select(self, -1, 0);
}

// Adds an entry, or makes it anew if the item already has one in this section, then settles the
// header, the selection and the parent in that order.
void AddItem(VnInventory* self, int32_t section, uint32_t item) {
    const VnServices& s = VnGetServices();
    if (!ValidItem(item)) {
        LogMsg(LOG_WARNING, "Vendor: inventory item %u dropped", item);
        return;
    }
    if (s.itemType && s.itemType(item) == VN_ITEM_TYPE_HIDDEN)
        return;
    FrameId list = self->SectionList(section);
    if (!list)
        return;
    // Remembered so that a replaced entry can get its highlight back; the selection pair itself is
    // not touched by the replacement.
    const bool wasSelected = section == self->selSection && item == self->selItem;
    // The old entry goes first, so that one item id names one child of the list.
    if (FrameId old = self->Entry(section, item))
        FrameDestroy(old);
    // Word 0 is where VnItem::Init looks for the item id.
    uint32_t param[1] = {item};
    FrameId entry = CtlFrameListAddItem(list, 0, (int32_t)item, self->itemProc, param);
    if (!entry)
        return;
    // A filtered item still gets an entry, just a hidden one, so that a later change broadcast can
    // show it without making it again.
    if (self->Filtered(item))
        CtlFrameListShowItem(list, (int32_t)item, false);
    // Comes after the filter, because the header text depends on which entries are shown.
    RefreshHeader(self, section);
    // The message goes straight to the new entry: Select would return early, as the selection pair
    // has not changed.
    if (wasSelected) {
        // The entry was made again: it keeps the selection if it may.
        if (self->EntryShown(section, item))
            FrameSendMsg(entry, VN_ITEM_MSG_SELECT, 0, 0);
        else
            MoveSelection(self);
    } else if (!self->selItem && self->SectionShown(section) && self->EntryShown(section, item)) {
        // With nothing selected, the first visible entry takes the selection.
        Select(self, section, item);
    }
    if (FrameIsValid(self->frame))
        FrameNotify(self->frame, VN_INV_NOTIFY_ADDED, item, 0);
}

void RemoveItem(VnInventory* self, int32_t section, uint32_t item) {
    FrameId entry = self->Entry(section, item);
    if (!entry)
        return;
    // The selection moves while the entry is still listed, since MoveSelection needs its place to
    // find the nearest neighbour. If it were destroyed first, the search would restart from the
    // top.
    if (section == self->selSection && item == self->selItem)
        MoveSelection(self);
    // Looked up again because moving the selection notifies the parent, whose handler runs before
    // this point.
    if (FrameId still = self->Entry(section, item))
        FrameDestroy(still);
    RefreshHeader(self, section);
}

// Shows or hides a header together with its list. MoveSelection asks the bag row which sections
// are shown, so the row must already report the new state when it notifies; otherwise the
// selection could land in the section being hidden.
void ShowSection(VnInventory* self, int32_t section, bool shown) {
    FrameId list = self->List();
    CtlFrameListShowItem(list, HeaderCode(section), shown);
    CtlFrameListShowItem(list, ListCode(section), shown);
    if (shown) {
        RefreshHeader(self, section);
        if (!self->selItem)
            MoveSelection(self);
    } else if (self->selSection == section) {
        MoveSelection(self);
    }
}

// The bag an item lies in, when it is one of bags 0-4.
bool BagOf(uint32_t item, int32_t* section) {
    // Writes the section only on success. Slots from 5 up, such as storage, give false.
    const VnServices& s = VnGetServices();
    uint32_t slot = 0;
    if (!s.bagSlotOf || !s.bagSlotOf(item, &slot) || slot >= VN_INV_BAGS)
        return false;
    *section = (int32_t)slot;
    return true;
}

void Create(VnInventory* self, const VnInventoryCreate* param) {
    // Kept in a local so that the checks between items need not read self, which is deleted when
    // the frame is destroyed. Adding an item can select it and so run the parent's handler.
    const FrameId id = self->frame;
    const VnServices& s = VnGetServices();
    FrameId gold = FrameCreate(id, 0x10000, VN_INV_TXT_GOLD, CtlTextProc, nullptr, u"TxtGold");
    CtlTextSetCodedText(gold, TextMakeCoded(INV_TEXT_GOLD));
    FrameSendMsg(gold, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&INV_COLOR_GOLD, 0);
    FrameCreate(id, 0xc000, VN_INV_GOLD, VnGoldProc, nullptr, u"GoldInv");
    // Must exist before the sections are set up below, because SectionShown asks this row.
    FrameCreate(id, param->bagRowStyles, VN_INV_BAG_SELECT, VnBagSelectProc, nullptr, u"BagSelect");
    FrameId list = FrameCreate(id, 0x20000, VN_INV_LIST, CtlFrameListProc, nullptr, u"ListItems");
    FramePushClass(list, UiCtlPanelProc, 0);
    // Hidden sections get their frames as well, so AddItem always has a list to fill and showing a
    // section later only flips visibility.
    for (int32_t section : INV_SECTION_ORDER) {
        CtlFrameListAddItem(list, 0, HeaderCode(section), CtlTextProc, nullptr);
        CtlFrameListAddItem(list, 0, ListCode(section), CtlFrameListProc, nullptr);
    }
    for (int32_t section : INV_SECTION_ORDER) {
        const bool shown = self->SectionShown(section);
        CtlFrameListShowItem(list, HeaderCode(section), shown);
        CtlFrameListShowItem(list, ListCode(section), shown);
        if (shown)
            RefreshHeader(self, section);
    }
    // Equipment slots 0 to 8; an empty slot gives 0 and is skipped.
    for (uint32_t slot = 0; slot < INV_EQUIP_SLOTS && FrameIsValid(id); ++slot)
        if (uint32_t item = s.equipItem ? s.equipItem(slot) : 0)
            AddItem(self, VN_SECTION_EQUIPPED, item);
    for (uint32_t bag = 0; bag < VN_INV_BAGS && FrameIsValid(id); ++bag) {
        std::vector<uint32_t> items;
        if (s.bagItems)
            s.bagItems(bag, &items);
        // Empty slots enumerate as 0.
        for (uint32_t item : items)
            if (item && FrameIsValid(id))
                AddItem(self, (int32_t)bag, item);
    }
    // The form is applied last, once the children and the first entries are in place.
    if (FrameIsValid(id))
        FrameApplyForm(id, u"VnPlayerInventory");
}

void OnEntryNotify(VnInventory* self, int32_t section, const FrameNotifyRec* entry) {
    // The control id is the entry's child code, which AddItem set to the item id.
    const uint32_t item = (uint32_t)entry->controlId;
    if (entry->notifyId == VN_ITEM_NOTIFY_CLICK)
        Select(self, section, item);
    else if (entry->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
        FrameNotify(self->frame, VN_INV_NOTIFY_DOUBLE_CLICK, item, 0);
}

// Sorts child notifications: the bag row switches sections, and the list delivers clicks wrapped
// in two layers. A click on item 500 in bag 2 arrives from the outer list, whose param is a record
// from code 10, whose param in turn is the entry's record with control id 500.
void OnChild(VnInventory* self, const FrameNotifyRec* rec) {
    if (rec->controlId == VN_INV_BAG_SELECT) {
        const int32_t section = (int32_t)rec->notifyData;
        // The value becomes a child code further on, so anything but 21 or 0 to 4 is dropped here.
        if (section != VN_SECTION_EQUIPPED && (section < 0 || section >= (int32_t)VN_INV_BAGS))
            return;
        if (rec->notifyId == VN_BAG_NOTIFY_SHOWN)
            ShowSection(self, section, true);
        else if (rec->notifyId == VN_BAG_NOTIFY_HIDDEN)
            ShowSection(self, section, false);
        return;
    }
    if (rec->controlId != VN_INV_LIST || rec->notifyId != CTLFRAMELIST_NOTIFY_ITEM || !rec->notifyParam)
        return;
    // The outer list passes on its section list's pass of the entry's.
    const auto* fromList = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
    const int32_t section = SectionOfList(fromList->controlId);
    if (section < 0 || fromList->notifyId != CTLFRAMELIST_NOTIFY_ITEM || !fromList->notifyParam)
        return;
    OnEntryNotify(self, section, reinterpret_cast<const FrameNotifyRec*>(fromList->notifyParam));
}

void OnBroadcast(VnInventory* self, uint32_t msgId, uintptr_t first) {
    uint32_t w[3] = {};
    switch (msgId) {
        case VN_MSG_ITEM_ADDED:
        case VN_MSG_ITEM_REMOVED:
            // Added and removed records have three words, inventory, item and bag slot; the equip
            // records below have two, as their section is implied.
            if (!ReadWords(first, 3, w) || !LocalInventory(w[0]))
                return;
            // Only bags 0-4 have sections; storage and the rest do not.
            if (w[2] >= VN_INV_BAGS)
                return;
            if (msgId == VN_MSG_ITEM_ADDED)
                AddItem(self, (int32_t)w[2], w[1]);
            else
                RemoveItem(self, (int32_t)w[2], w[1]);
            return;
        case VN_MSG_ITEM_EQUIPPED:
        case VN_MSG_ITEM_UNEQUIPPED:
            if (!ReadWords(first, 2, w) || !LocalInventory(w[0]))
                return;
            if (msgId == VN_MSG_ITEM_EQUIPPED)
                AddItem(self, VN_SECTION_EQUIPPED, w[1]);
            else
                RemoveItem(self, VN_SECTION_EQUIPPED, w[1]);
            return;
        case VN_MSG_ITEM_CHANGED: {
            int32_t section = 0;
            // This record carries just the item id, so the section comes from BagOf, and an item
            // without an entry there is ignored. As BagOf yields bags 0 to 4, the equipped section
            // is not filtered again here.
            if (!ReadWords(first, 1, w) || !BagOf(w[0], &section) || !self->Entry(section, w[0]))
                return;
            const bool hidden = self->Filtered(w[0]);
            // Works both ways: an entry the filter now lets through appears again.
            CtlFrameListShowItem(self->SectionList(section), (int32_t)w[0], !hidden);
            RefreshHeader(self, section);
            // A selection the filter now hides is not kept.
            if (hidden && section == self->selSection && w[0] == self->selItem)
                MoveSelection(self);
            return;
        }
        default: return;
    }
}

}  // namespace

uint32_t VnBagGetPrefFlag(uint32_t bagSlot) {
    // The flags do not run on: slot 3 maps to 64 but slot 4 to 79, so they cannot be computed from
    // the slot.
    constexpr uint32_t FLAGS[VN_INV_BAGS] = {61, 62, 63, 64, 79};
    return bagSlot < VN_INV_BAGS ? FLAGS[bagSlot] : VN_PREF_FLAGS;
}

int32_t VnPlayerInventoryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnInventory*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // The create message passes the address of a pointer to the parameter, hence the
            // double indirection.
            const auto* param = first ? *reinterpret_cast<const VnInventoryCreate* const*>(first) : nullptr;
            ASSERTMSG(param && param->itemProc, "createParam");
            // The filter may be null, but itemProc may not, since every entry is created with it.
            // The selection starts at its defaults, none.
            self = new VnInventory{hdr->frameId, param->filter, param->filterParam, param->itemProc};
            *hdr->param = self;
            // The same five messages have cases below and in OnBroadcast; a new one needs all
            // three places.
            for (uint32_t msg : {VN_MSG_ITEM_ADDED, VN_MSG_ITEM_EQUIPPED, VN_MSG_ITEM_REMOVED, VN_MSG_ITEM_UNEQUIPPED,
                                 VN_MSG_ITEM_CHANGED})
                FrameRegisterMsg(hdr->frameId, msg);
            int32_t result = FrameDefProc(hdr, first, second);
            Create(self, param);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The param is cleared after the delete, so a message that still arrives finds null
            // and the cases below pass over it.
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            return 0;
        case VN_INV_MSG_ITEM_FRAME: {
            auto* out = reinterpret_cast<FrameId*>(second);
            ASSERTMSG(out, "itemFrame");
            int32_t section = 0;
            const uint32_t item = (uint32_t)first;
            ASSERTMSG(item, "itemId");
            *out = self && BagOf(item, &section) ? self->Entry(section, item) : 0;
            return 0;
        }
        // Reports the entry's own visibility after the filter; an item in a section switched off
        // in the bag row can still count as shown.
        case VN_INV_MSG_ITEM_SHOWN: {
            auto* out = reinterpret_cast<uint32_t*>(second);
            ASSERTMSG(out, "itemIsShown");
            int32_t section = 0;
            const uint32_t item = (uint32_t)first;
            *out = self && BagOf(item, &section) && self->EntryShown(section, item) ? 1 : 0;
            return 0;
        }
        case VN_MSG_ITEM_ADDED:
        case VN_MSG_ITEM_EQUIPPED:
        case VN_MSG_ITEM_REMOVED:
        case VN_MSG_ITEM_UNEQUIPPED:
        case VN_MSG_ITEM_CHANGED:
            if (self)
                OnBroadcast(self, hdr->msgId, first);
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
