/*
 * Runs the collector's page, where one chosen reward is paid for with trophy pieces from the bags,
 * or taken for nothing when the descriptor names no sample. Creation reads from the sample how
 * many pieces are wanted and which key a stack must have, fills the reward list and gathers the
 * matching stacks. Inventory broadcasts then keep that list of stacks current, and Count turns it
 * into the missing line and the state of the deal button. The chosen reward itself is held by the
 * detail window, which Deal and UpdateDeal ask for its id. Deal checks the stacks once more before
 * it sends the transaction.
 */
#include "ui/game/vendor/vncollect.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/vncraft.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t COLLECT_TEXT_NUMBER = 4;
// Set by Count when no piece is missing, which includes a page without a sample; UpdateDeal reads
// it.
constexpr uint32_t COLLECT_FLAG_ENOUGH = 0x1;
// Set when the sample is a loot trophy. It is passed to every trophyKey call, so that the sample
// and the bag items are compared by the same kind of key.
constexpr uint32_t COLLECT_FLAG_LOOT = 0x4;
// The item windows' picture control: create parameter {size, 0, item, kind},
// message 73 its display word.
constexpr uint32_t PICTURE_SIZE = 2;
constexpr uint32_t PICTURE_MSG_DISPLAY = 73;
constexpr uint32_t PICTURE_DISPLAY = 2;

// The page's state, allocated on create, kept in the frame's parameter and deleted on destroy.
struct VnCollect {
    FrameId frame;
    uint32_t flags;
    // The stack count of the sample item itself: a sample stack of 5 asks for 5 pieces. Stays 0
    // without a sample.
    uint32_t needed;
    // Has a meaning only while sampleValid is true.
    uint32_t key;
    // 0 means the rewards cost no trophies: nothing is counted and the button offers to take
    // instead of trade.
    uint32_t sample;
    // A sample whose pieces or key the client cannot read matches nothing.
    bool sampleValid;
    // Must stay ascending and free of repeats, since AddStack and OnBroadcast find entries by
    // binary search. Stack sizes are not kept here but asked for again at each count.
    std::vector<uint32_t> stacks;  // matching items, by id
    VnTransaction transaction;
};

// Without the service a stack counts as 0 pieces, so it can never help to complete a deal.
uint32_t CollectStack(uint32_t item) {
    const VnServices& s = VnGetServices();
    return s.stackCount ? s.stackCount(item) : 0;
}

// False for item 0, for an unreadable sample and for an item that yields no key, so none of these
// gets into the stacks.
bool Matches(const VnCollect* self, uint32_t item) {
    const VnServices& s = VnGetServices();
    uint32_t key = 0;
    return self->sampleValid && item && s.trophyKey && s.trophyKey(item, (self->flags & COLLECT_FLAG_LOOT) != 0, &key) &&
           key == self->key;
}

// The button needs both a reward in the detail window and enough trophies. The id starts at 0, so
// a detail window that does not exist yet leaves the button disabled.
void UpdateDeal(VnCollect* self) {
    uint32_t item = 0;
    if (FrameId detail = FrameGetChild(self->frame, VN_COLLECT_DETAIL))
        FrameSendMsg(detail, VN_ITEM_MSG_GET_ID, 0, (uintptr_t)&item);
    if (FrameId deal = FrameGetChild(self->frame, VN_COLLECT_BTN_DEAL))
        FrameEnable(deal, item && (self->flags & COLLECT_FLAG_ENOUGH));
}

// Recomputes what is missing from the current stack sizes and brings the flag, the missing line
// and the button into step. Call it after any change to the stacks or their sizes.
void Count(VnCollect* self) {
    uint32_t remaining = 0;
    if (self->sample) {
        std::vector<uint32_t> counts;
        for (uint32_t item : self->stacks)
            counts.push_back(CollectStack(item));
        // An unreadable sample reports at least 1 missing piece, even when its needed count is 0;
        // otherwise the deal would open without any trophy being matched.
        remaining = self->sampleValid ? VnCollectRemaining(self->needed, counts) : std::max(self->needed, 1u);
    }
    self->flags = remaining ? self->flags & ~COLLECT_FLAG_ENOUGH : self->flags | COLLECT_FLAG_ENOUGH;
    if (FrameId line = FrameGetChild(self->frame, VN_COLLECT_TXT_MISSING)) {
        const bool shown = remaining > 0;
        if (shown) {
            const VnServices& s = VnGetServices();
            const char16_t* name = s.displayName ? s.displayName(self->sample, 0) : nullptr;
            std::u16string copy = name && TextValidateCoded(name) ? name : u"";
            CtlTextSetCodedText(line, TextMakeCodedV(VN_COLLECT_TEXT_MISSING, TEXT_PARAM_NUM1, remaining,
                                                     TEXT_PARAM_CODED1, copy.c_str(), TEXT_PARAM_END));
        }
        // The layout is redone only when the line appears or disappears; a change of its number
        // alone does not need it.
        if ((FrameIsShown(line) != 0) != shown) {
            FrameShow(line, shown);
            FrameInvalidateLayout(self->frame);
        }
    }
    // Comes last because it reads the flag set above.
    UpdateDeal(self);
}

void AddStack(VnCollect* self, uint32_t item) {
    auto at = std::lower_bound(self->stacks.begin(), self->stacks.end(), item);
    // The same item announced twice counts once.
    if (at != self->stacks.end() && *at == item)
        return;
    self->stacks.insert(at, item);
}

// Builds the page in dependent steps: the sample is read first because it decides which controls
// exist and which bag items match, and Count runs at the end because it needs the stacks, the
// missing line and the button.
void CollectCreate(VnCollect* self, const VnServiceDesc* desc) {
    const FrameId id = self->frame;
    const VnServices& s = VnGetServices();
    if (self->sample) {
        uint32_t value = 0, itemFlags = 0;
        const bool held = s.itemData && s.itemData(self->sample, &value, &itemFlags);
        self->needed = CollectStack(self->sample);
        // Has to precede the trophyKey call below, which takes this flag.
        if (itemFlags & VN_ITEM_FLAG_LOOT_TROPHY)
            self->flags |= COLLECT_FLAG_LOOT;
        self->sampleValid = held && self->needed &&
                            s.trophyKey && s.trophyKey(self->sample, (self->flags & COLLECT_FLAG_LOOT) != 0, &self->key);
        if (!self->sampleValid)
            LogMsg(LOG_WARNING, "Vendor: trophy %u of the collector unreadable", self->sample);
        if (s.itemImage) {
            uint32_t param[4] = {PICTURE_SIZE, 0, self->sample, 0};
            FrameId picture = FrameCreate(id, 0x100, VN_COLLECT_IMG_TROPHY, s.itemImage, param, nullptr);
            FrameSendMsg(picture, PICTURE_MSG_DISPLAY, PICTURE_DISPLAY, 0);
        }
        FrameId needed = FrameCreate(id, 0x28100, VN_COLLECT_TXT_NEEDED, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(needed,
                            TextMakeCodedV(COLLECT_TEXT_NUMBER, TEXT_PARAM_NUM1, self->needed, TEXT_PARAM_END));
        // Starts hidden; Count shows it once it knows that pieces are missing.
        FrameShow(FrameCreate(id, 0x18100, VN_COLLECT_TXT_MISSING, CtlTextProc, nullptr, nullptr), 0);
    }
    FrameId text = FrameCreate(id, 0x100, VN_COLLECT_TXT_DESC, CtlTextMlProc, nullptr, nullptr);
    const auto* coded = reinterpret_cast<const char16_t*>(desc[VN_COLLECT_DESC_TEXT]);
    if (coded && TextValidateCoded(coded))
        CtlTextMlSetCodedText(text, coded);
    CtlBtnCreateParam deal = {TextMakeCoded(self->sample ? VN_COLLECT_TEXT_TRADE : VN_COLLECT_TEXT_TAKE)};
    FrameEnable(FrameCreate(id, 0x20100, VN_COLLECT_BTN_DEAL, UiCtlBtnProc, &deal, nullptr), 0);
    CtlBtnCreateParam exit = {TextMakeCoded(VN_TEXT_CLOSE)};
    FrameCreate(id, 0x20100, VN_COLLECT_BTN_EXIT, UiCtlBtnProc, &exit, nullptr);
    FrameId detail = FrameCreate(id, 0x3100 | VN_ITEM_STYLE_DETAIL, VN_COLLECT_DETAIL, VnItemProc, nullptr, nullptr);
    FrameId list = FrameCreate(id, 0x20100 | 0x18100, VN_COLLECT_LIST, CtlFrameListSelProc, nullptr, nullptr);
    FramePushClass(list, UiCtlPanelProc, 0);
    uint32_t count = (uint32_t)desc[VN_COLLECT_DESC_COUNT];
    const auto* items = reinterpret_cast<const uint32_t*>(desc[VN_COLLECT_DESC_ITEMS]);
    if (!items)
        count = 0;
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = items[i];
        // The item id doubles as the entry's signed list code, so it must be nonzero, fit an
        // int32_t and occur once. Other ids are skipped and the rest of the list still works.
        if (!item || item > (uint32_t)INT32_MAX || !seen.insert(item).second) {
            LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Vendor: reward %u dropped", item);
            continue;
        }
        uint32_t param[1] = {item};
        CtlFrameListAddItem(list, VN_ITEM_STYLE_FORM, (int32_t)item, VnItemProc, param);
    }
    CtlFrameListSelection sel = CtlFrameListTryGetSelection(list);
    // Puts the list's present selection into the detail window directly, so that a reward is known
    // before the player clicks on anything.
    if (sel.hasSelection) {
        const uint32_t item = (uint32_t)sel.selectedCode;
        FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&item, 0);
    }
    if (self->sample && self->sampleValid) {
        uint32_t ids[VN_BAG_LIST_MAX] = {};
        // The result is capped at the size of ids, so the loop stays inside the array whatever
        // number the service returns.
        const uint32_t listed = s.listBagItems ? std::min(s.listBagItems(VN_BAG_LIST_MAX, ids), VN_BAG_LIST_MAX) : 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (Matches(self, ids[i]))
                AddStack(self, ids[i]);
    }
    Count(self);
}

// The dialog has a fixed child code, so an earlier one is removed before the new one takes its
// place.
void ShowError(VnCollect* self, uint32_t text) {
    if (FrameId old = FrameGetChild(self->frame, VN_COLLECT_ERROR))
        FrameDestroy(old);
    UiErrorCreateDialogText(self->frame, VN_COLLECT_ERROR, TextMakeCoded(text), false, false);
}

// Sends the chosen reward and the stacks to give for it. Without a sample the item and count lists
// stay empty and go out as null pointers with a size of 0.
void Deal(VnCollect* self) {
    uint32_t reward = 0;
    FrameSendMsg(FrameGetChild(self->frame, VN_COLLECT_DETAIL), VN_ITEM_MSG_GET_ID, 0, (uintptr_t)&reward);
    ASSERTMSG(reward, "recvItem");
    std::vector<uint32_t> items, counts;
    if (self->sample) {
        std::vector<uint32_t> stackCounts;
        for (uint32_t item : self->stacks)
            stackCounts.push_back(CollectStack(item));
        // The bags may have changed unheard: what is given is checked again.
        if (!self->sampleValid || !VnCollectGive(self->needed, self->stacks, stackCounts, &items, &counts)) {
            LogMsg(LOG_WARNING, "Vendor: collector deal for %u short of trophies", reward);
            // The deal is dropped, and the recount puts the missing line and the button right for
            // what the bags hold now.
            Count(self);
            return;
        }
        // Smallest stacks first can need many of them: for 20 pieces, twenty stacks of 1 are used
        // up before a stack of 20 is touched. A deal over the limit is refused whole, not cut
        // short.
        if (items.size() > VN_TRANSACT_ITEMS) {
            ShowError(self, VN_CRAFT_TEXT_TOO_MANY_STACKS);
            return;
        }
    }
    const VnServices& s = VnGetServices();
    if (s.transact)
        s.transact(CHAR_TRANSACTION_COLLECT, 0, (uint32_t)items.size(), items.empty() ? nullptr : items.data(),
                   counts.empty() ? nullptr : counts.data(), 0, 1, &reward, nullptr);
    VnTransactionIssued(&self->transaction);
}

// Changed and picture messages carry one word, the item. Added and removed carry three: the
// inventory, the item and the bag.
void OnBroadcast(VnCollect* self, uint32_t msgId, uintptr_t payload) {
    const VnServices& s = VnGetServices();
    uint32_t w[3] = {};
    if (msgId == VN_MSG_ITEM_CHANGED) {
        // A size change matters only for a stack already listed; other items leave the count as it
        // is.
        if (VnReadWords(payload, 1, w) && std::binary_search(self->stacks.begin(), self->stacks.end(), w[0]))
            Count(self);
        return;
    }
    if (msgId == VN_MSG_ITEM_PICTURE) {
        // The sample's picture arrived: drawn again.
        FrameId picture = FrameGetChild(self->frame, VN_COLLECT_IMG_TROPHY);
        if (picture && VnReadWords(payload, 1, w) && w[0] == self->sample) {
            FrameSendMsg(picture, PICTURE_MSG_DISPLAY, PICTURE_DISPLAY, 0);
            FrameInvalidateContent(picture);
        }
        return;
    }
    // Drops messages about another inventory and about bag numbers from VN_INV_BAGS up, whose
    // items are not counted here.
    if (!VnReadWords(payload, 3, w) || !s.inventory || w[0] != s.inventory() || w[2] >= VN_INV_BAGS)
        return;
    if (msgId == VN_MSG_ITEM_ADDED) {
        if (!Matches(self, w[1]))
            return;
        AddStack(self, w[1]);
    } else {
        // Removal goes by the listed ids and does not ask Matches, so it does not depend on the
        // item's data still being readable.
        auto at = std::lower_bound(self->stacks.begin(), self->stacks.end(), w[1]);
        if (at == self->stacks.end() || *at != w[1])
            return;
        self->stacks.erase(at);
    }
    Count(self);
}

void OnListNotify(VnCollect* self, const FrameNotifyRec* rec) {
    FrameId detail = FrameGetChild(self->frame, VN_COLLECT_DETAIL);
    switch (rec->notifyId) {
        case CTLFRAMELIST_NOTIFY_ITEM: {
            // The list wraps an entry's own notification in its record, so the double click has to
            // be read from the inner one.
            const auto* entry = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
            if (entry && entry->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK) {
                FrameId deal = FrameGetChild(self->frame, VN_COLLECT_BTN_DEAL);
                // A double click is passed on as a click of the button, and only while that is
                // enabled, so it reaches Deal under the same conditions as a real click.
                if (deal && FrameIsEnabled(deal))
                    FrameNotify(deal, CTL_BTN_NOTIFY_CLICKED, 0, 0);
                return;
            }
            break;
        }
        case CTLFRAMELIST_NOTIFY_DESELECTED:
            // With the item forgotten, the UpdateDeal below gets no id and disables the button.
            if (detail)
                FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
            break;
        case CTLFRAMELIST_NOTIFY_SELECTED: {
            FrameId entry = CtlFrameListGetItemFrameId(rec->frameId, (int32_t)rec->notifyData);
            if (!entry || !detail)
                return;
            uint32_t item = 0;
            FrameSendMsg(entry, VN_ITEM_MSG_GET_INFO, 0, (uintptr_t)&item);
            FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&item, 0);
            break;
        }
        default: return;
    }
    if (FrameIsValid(self->frame))
        UpdateDeal(self);
}

void OnChild(VnCollect* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_COLLECT_LIST: OnListNotify(self, rec); return;
        case VN_COLLECT_BTN_DEAL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Deal(self);
            return;
        case VN_COLLECT_BTN_EXIT:
            // The page does not destroy itself; it asks its parent to close it.
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        default: return;
    }
}

}  // namespace

// For 10 needed and stacks of 4, 3 and 8 the rest goes 6, 3, 0. Each step takes no more than what
// is left, so the unsigned value cannot wrap below 0.
uint32_t VnCollectRemaining(uint32_t needed, const std::vector<uint32_t>& stackCounts) {
    uint32_t remaining = needed;
    for (uint32_t count : stackCounts) {
        if (!remaining)
            break;
        remaining -= std::min(count, remaining);
    }
    return remaining;
}

// For 10 needed and stacks of 8, 3 and 5 the order is 3, 5, 8 and the amounts given are 3, 5 and
// 2. When it returns false the outputs may still hold a partial list, so use them only on true.
bool VnCollectGive(uint32_t needed, const std::vector<uint32_t>& items, const std::vector<uint32_t>& stackCounts,
                   std::vector<uint32_t>* givenItems, std::vector<uint32_t>* givenCounts) {
    givenItems->clear();
    givenCounts->clear();
    // Indices are sorted instead of the stacks, which keeps each item paired with its count; the
    // shorter of the two inputs sets the length.
    std::vector<size_t> order(std::min(items.size(), stackCounts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stackCounts[a] < stackCounts[b]; });
    uint32_t remaining = needed;
    for (size_t i : order) {
        if (!remaining)
            break;
        const uint32_t take = std::min(stackCounts[i], remaining);
        // An empty stack is left out, so it takes up none of the transaction's item places.
        if (!take)
            continue;
        givenItems->push_back(items[i]);
        givenCounts->push_back(take);
        remaining -= take;
    }
    // A need of 0 is no deal either, even though nothing remains.
    return needed && !remaining;
}

int32_t VnCollectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnCollect*>(*hdr->param);
    // The transaction helper sees the message first; what it handles goes no further. Before
    // creation there is no state to pass to it.
    if (self && VnTransactionOnMsg(hdr->frameId, &self->transaction, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_COLLECT, "collect.service == CHAR_TRANSACTION_COLLECT");
            // Stored in the frame before the default handling and the children, because
            // notifications from the children look the state up there.
            self = new VnCollect{hdr->frameId, 0, 0, 0, (uint32_t)desc[VN_COLLECT_DESC_SAMPLE], false, {},
                                 {CHAR_TRANSACTION_COLLECT, VN_COLLECT_ERROR, false}};
            *hdr->param = self;
            int32_t result = FrameDefProc(hdr, first, second);
            CollectCreate(self, desc);
            // Without a sample no bag change can affect the page, so it does not listen for any.
            if (self->sample)
                for (uint32_t msg : {VN_MSG_ITEM_ADDED, VN_MSG_ITEM_REMOVED, VN_MSG_ITEM_CHANGED, VN_MSG_ITEM_PICTURE})
                    FrameRegisterMsg(hdr->frameId, msg);
            VnTransactionRegister(hdr->frameId);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_MSG_ITEM_ADDED:
        case VN_MSG_ITEM_REMOVED:
        case VN_MSG_ITEM_CHANGED:
        case VN_MSG_ITEM_PICTURE:
            if (self)
                OnBroadcast(self, hdr->msgId, first);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // Handling the child may have closed the page, in which case the message must not go
            // on to the default handling.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
