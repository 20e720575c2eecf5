/*
 * Runs the crafter's page, where an item is made from gold, skill points and pieces of elements.
 * The page keeps a list and a detail window, both built from the same item control, which looks up
 * the item's formula, works out how many units can be paid for and passes the costs to its gold,
 * skill point and formula children. Bag broadcasts go first into the shared element cache, then to
 * the items whose formula uses a changed element; gold and stat changes reach the items directly.
 * The detail window tells the page whether crafting is possible, and Craft checks that again
 * before it picks stacks and sends the transaction.
 */
#include "ui/game/vendor/vncraft.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/vnelement.h"
#include "ui/game/vendor/vnguildfaction.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnprice.h"
#include "ui/game/vendor/vnquantity.h"

namespace {

constexpr uint32_t CRAFT_TEXT_HELP = 975;
constexpr uint32_t CRAFT_TEXT_GOLD = 1043;
constexpr uint32_t CRAFT_TEXT_CRAFT = 972;
constexpr uint32_t CRAFT_TEXT_NUMBER = 4;
// Takes a number and a coded name, and forms the cost line that CostTip wraps.
constexpr uint32_t CRAFT_TEXT_LINE = 2506;
constexpr uint32_t CRAFT_TEXT_HAVE = 973;
constexpr uint32_t CRAFT_TEXT_SHORT = 974;
constexpr uint32_t CRAFT_TEXT_NO_NAME = 3;
constexpr uint32_t CRAFT_TEXT_SKILL_POINTS = 69952;
// Upper limits for one craft, by whether the item stacks; VnCraftMaxQuantity applies them after
// the costs.
constexpr uint32_t CRAFT_MAX_STACKABLE = 250;
constexpr uint32_t CRAFT_MAX_SINGLE = 10;
constexpr uint32_t CRAFT_COLOR_LABEL = 0xFFFFEAB8;

// Without the service the player counts as having no gold, so a formula that costs gold cannot be
// paid.
uint32_t CraftGold() {
    const VnServices& s = VnGetServices();
    return s.gold ? s.gold() : 0;
}

uint32_t CraftFreeSkillPoints() {
    const VnServices& s = VnGetServices();
    return s.stat ? s.stat(VN_STAT_FREE_SKILL_POINTS) : 0;
}

// Unreadable data gives no flags, and the item then falls under the lower limit for items that do
// not stack.
uint32_t CraftItemFlags(uint32_t item) {
    uint32_t value = 0, flags = 0;
    const VnServices& s = VnGetServices();
    if (!s.itemData || !s.itemData(item, &value, &flags))
        return 0;
    return flags;
}

// An item's formula as the crafter uses it; false for an item the server
// offers without one (it cannot be crafted) or a formula of more costs
// than a row holds.
bool CraftFormulaOf(uint32_t item, VnFormula* formula, uint32_t* factor) {
    const VnServices& s = VnGetServices();
    *factor = 0;
    *formula = {};
    // Both outputs have been cleared above, so after this early return a caller still holds an
    // empty formula and not leftovers.
    if (!item || !s.itemFormula || !s.formula)
        return false;
    const uint32_t index = s.itemFormula(item, factor);
    if (index >= VN_FORMULA_NONE || !s.formula(index, formula) || formula->costCount > VN_FORMULA_COSTS)
        return false;
    return true;
}

// Clamps instead of wrapping: 3,000,000,000 for two units is 6,000,000,000, which becomes
// 4,294,967,295 and not a small, affordable looking number.
uint32_t Saturate(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

void SetColor(FrameId text, uint32_t color) {
    if (text)
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
}

// A tooltip of one coded text that its owner keeps.
int32_t VnCraftTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // On create the text child is added first; then this message too, like all others, goes on to
    // UiCtlTipProc.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE && first) {
        const auto* coded = *reinterpret_cast<const char16_t* const*>(first);
        FrameId text = FrameCreate(hdr->frameId, 0, 0, CtlTextProc, nullptr, nullptr);
        if (coded)
            CtlTextSetCodedText(text, coded);
    }
    return UiCtlTipProc(hdr, first, second);
}

// What the cost controls share: a coded tip they keep and attach (the tip
// record holds its own copy of the text).
struct VnCraftTipOwner {
    // Kept as a member because Get hands out a pointer into it.
    std::u16string tip;
    void Set(FrameId frame, const char16_t* coded) {
        tip = coded ? coded : u"";
        // The size is in bytes and includes the terminator: 10 characters make 22 bytes.
        FrameSetTip(frame, 0, VnCraftTipProc, tip.c_str(), (uint32_t)((tip.size() + 1) * sizeof(char16_t)));
        const Coord2f offset = {0, 0};
        // Above the cost, so the row below stays in sight.
        FrameSetTipPos(frame, FRAME_TIP_X0 | FRAME_TIP_Y1, FRAME_TIP_X0 | FRAME_TIP_Y0, &offset);
    }
    // The pointer holds until the next Set or until the control is destroyed; with no tip set the
    // result is null.
    bool Get(uintptr_t out) const {
        ASSERTMSG(out, "tip");
        *reinterpret_cast<const char16_t**>(out) = tip.empty() ? nullptr : tip.c_str();
        return true;
    }
};

// The line of a cost and the tip around it: "have" when carried reaches
// needed, else the shortfall.
std::u16string CostTip(const char16_t* line, uint32_t needed, uint32_t carried) {
    std::u16string copy = line;
    // With 50 needed, 50 carried is enough, while 30 carried reports a shortfall of 20. The
    // subtraction happens only when carried is below needed, so it cannot wrap.
    const char16_t* tip = carried >= needed
                              ? TextMakeCodedV(CRAFT_TEXT_HAVE, TEXT_PARAM_CODED1, copy.c_str(), TEXT_PARAM_END)
                              : TextMakeCodedV(CRAFT_TEXT_SHORT, TEXT_PARAM_CODED1, copy.c_str(), TEXT_PARAM_NUM1,
                                               needed - carried, TEXT_PARAM_END);
    return tip ? tip : u"";
}

// ---- one element cost ---------------------------------------------------

struct VnCraftCostCtl {
    FrameId frame;
    // -1 until a cost is set, and again for an element outside the known range.
    int32_t image = -1;
    VnCraftTipOwner tip;
};

// Takes over the image, then updates the number and the tip as far as this form of the control has
// them.
void SetElementCost(VnCraftCostCtl* self, const VnCraftElementCost* cost) {
    self->image = VnCraftElementImage(cost->element);
    // Only the detail form creates this text; a list row's cost does without the number.
    if (FrameId text = FrameGetChild(self->frame, VN_CRAFT_COST_TEXT)) {
        CtlTextSetCodedText(text, TextMakeCodedV(CRAFT_TEXT_NUMBER, TEXT_PARAM_NUM1, cost->needed, TEXT_PARAM_END));
        SetColor(text, cost->carried >= cost->needed ? VN_CRAFT_COLOR_ENOUGH : VN_CRAFT_COLOR_MISSING);
    }
    if (!FrameTestStyles(self->frame, VN_CRAFT_COST_STYLE_TIP))
        return;
    const VnServices& s = VnGetServices();
    // The element is checked against the range before the name is asked for. A name that is absent
    // or fails validation is replaced by the standard text for no name.
    const char16_t* name = s.elementName && cost->element < VN_ELEMENTS ? s.elementName(cost->element) : nullptr;
    std::u16string nameCopy = name && TextValidateCoded(name) ? name : TextMakeCoded(CRAFT_TEXT_NO_NAME);
    std::u16string line =
        TextMakeCodedV(CRAFT_TEXT_LINE, TEXT_PARAM_NUM1, cost->needed, TEXT_PARAM_CODED1, nameCopy.c_str(),
                       TEXT_PARAM_END);
    self->tip.Set(self->frame, CostTip(line.c_str(), cost->needed, cost->carried).c_str());
}

// ---- the skill point cost -----------------------------------------------

void SetSkillPoints(VnCraftCostCtl* self, uint32_t points) {
    // The free points are read once, so the colour and the tip agree with each other.
    const uint32_t free = CraftFreeSkillPoints();
    if (FrameId text = FrameGetChild(self->frame, VN_CRAFT_POINTS_TEXT)) {
        CtlTextSetCodedText(text, TextMakeCodedV(CRAFT_TEXT_NUMBER, TEXT_PARAM_NUM1, points, TEXT_PARAM_END));
        SetColor(text, points > free ? VN_CRAFT_POINTS_COLOR_MISSING : VN_CRAFT_POINTS_COLOR);
    }
    std::u16string label = TextMakeCoded(CRAFT_TEXT_SKILL_POINTS);
    std::u16string line =
        TextMakeCodedV(CRAFT_TEXT_LINE, TEXT_PARAM_NUM1, points, TEXT_PARAM_CODED1, label.c_str(), TEXT_PARAM_END);
    self->tip.Set(self->frame, CostTip(line.c_str(), points, free).c_str());
}

// Serves both cost controls. With points set, the set message carries the number itself in first;
// without it, first is a pointer to a VnCraftElementCost and null is ignored.
int32_t CostDispatch(bool points, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnCraftCostCtl*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // Stored before the default handling, so that messages arriving during creation find
            // the state.
            self = new VnCraftCostCtl{hdr->frameId, -1, {}};
            *hdr->param = self;
            int32_t result = FrameDefProc(hdr, first, second);
            // The number shows in the detail form of an element cost, and
            // always for skill points.
            if (points || FrameTestStyles(hdr->frameId, VN_ITEM_STYLE_DETAIL)) {
                FrameId text = FrameCreate(hdr->frameId, 0, VN_CRAFT_COST_TEXT, CtlTextProc, nullptr, nullptr);
                if (points)
                    SetColor(text, VN_CRAFT_POINTS_COLOR);
            }
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_CRAFT_COST_MSG_SET:
            if (!self)
                return 0;
            if (points)
                SetSkillPoints(self, (uint32_t)first);
            else if (first)
                SetElementCost(self, reinterpret_cast<const VnCraftElementCost*>(first));
            return 0;
        case VN_CRAFT_COST_MSG_GET_TIP:
            if (self)
                self->tip.Get(second);
            return 0;
        // Answers -1 when there is no state, the same value as for a cost that has not been set.
        case VN_CRAFT_COST_MSG_GET_IMAGE:
            ASSERTMSG(second, "image");
            *reinterpret_cast<int32_t*>(second) = self ? self->image : -1;
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// ---- the craft item control ---------------------------------------------

class VnCraftItem : public VnItem {
public:
    using VnItem::VnItem;
    // What the last Refresh found. A differing result makes the detail form notify the page.
    bool m_craftable = false;

    FrameId Quantity() const { return FrameGetChild(m_frame, VN_CRAFT_ITEM_QUANTITY); }

    // Gives at least 1. List rows have no quantity control and so show the costs of one unit.
    uint32_t ReadQuantity() const {
        uint32_t n = 1;
        if (FrameId quantity = Quantity())
            FrameSendMsg(quantity, VN_QUANTITY_MSG_GET, 0, (uintptr_t)&n);
        return n ? n : 1;
    }

    // What the formula asks for n units, shown.
    void ShowCosts(const VnFormula& formula, uint32_t factor, uint32_t n) {
        if (FrameId gold = FrameGetChild(m_frame, VN_CRAFT_ITEM_GOLD))
            FrameSendMsg(gold, GM_GOLD_MSG_SET, (uintptr_t)VnPriceTotal(formula.gold, n), 0);
        if (FrameId points = FrameGetChild(m_frame, VN_CRAFT_ITEM_SKILL_POINTS)) {
            // A formula without skill points hides the control, which then keeps its old value
            // unseen.
            FrameShow(points, formula.skillPoints != 0);
            if (formula.skillPoints)
                FrameSendMsg(points, VN_CRAFT_POINTS_MSG_SET, Saturate((uint64_t)formula.skillPoints * n), 0);
        }
        if (FrameId row = FrameGetChild(m_frame, VN_CRAFT_ITEM_FORMULA)) {
            // The record lives only for the duration of the send; VnCraftFormulaProc reads it
            // there and keeps no pointer to it.
            VnCraftFormulaRow record = {&formula, factor, n};
            FrameSendMsg(row, VN_CRAFT_FORMULA_MSG_SET, (uintptr_t)&record, 0);
        }
    }

    // The cost refresh; element: the one whose pieces changed (VN_ELEMENTS:
    // any).
    void Refresh(bool reset, uint32_t element = VN_ELEMENTS) {
        // Looks up the formula, works out the largest payable quantity, updates the quantity
        // control and the costs, and reports a change of craftability. With reset the quantity
        // goes back to 1; otherwise the player's choice is kept. Without an item nothing happens
        // at all, not even a notification.
        if (!m_itemId)
            return;
        VnFormula formula;
        uint32_t factor = 0;
        const bool known = CraftFormulaOf(m_itemId, &formula, &factor);
        // A change of pieces can be ignored when the formula does not list that element. An
        // unknown formula has no list to judge by and is refreshed anyway.
        if (known && element < VN_ELEMENTS) {
            bool listed = false;
            for (uint32_t i = 0; i < formula.costCount; ++i)
                listed = listed || formula.costs[i].element == element;
            if (!listed)
                return;
        }
        // Stays 0 for an item without a formula, which makes it not craftable below.
        uint32_t most = 0;
        if (known) {
            uint32_t totals[VN_ELEMENTS];
            for (uint32_t e = 0; e < VN_ELEMENTS; ++e)
                totals[e] = VnElementCacheGetTotal(e);
            most = VnCraftMaxQuantity(formula, factor, CraftGold(), CraftFreeSkillPoints(), totals,
                                      CraftItemFlags(m_itemId));
        } else {
            // Asked again on every gold or stack change: once per 10 s.
            LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Vendor: craft item %u has no formula", m_itemId);
        }
        uint32_t n = 1;
        if (FrameId quantity = Quantity()) {
            // The new maximum goes in before the quantity is set or read, so both happen under the
            // current limit.
            FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, most, 0);
            // With at most one unit possible there is nothing to choose.
            FrameShow(quantity, most > 1);
            if (reset)
                FrameSendMsg(quantity, VN_QUANTITY_MSG_SET, 1, 0);
            else
                n = ReadQuantity();
        }
        ShowCosts(formula, factor, n);
        const bool craftable = most != 0;
        // A reset always reports, since a newly set item can have the same result as the one
        // before and the page's button must still be told. List rows only remember the value.
        if (reset || craftable != m_craftable) {
            m_craftable = craftable;
            if (IsDetail())
                FrameNotify(m_frame, VN_CRAFT_NOTIFY_CRAFTABLE, craftable ? 1 : 0, 0);
        }
    }

    // The base class goes first so that the costs follow the item it has settled on; a full update
    // also resets the quantity.
    void Update(bool full) override {
        VnItem::Update(full);
        Refresh(full);
    }
};

// Handed to VnItemDispatch, which thereby makes its controls of this class.
VnItem* MakeCraftItem(FrameId frame) {
    return new VnCraftItem(frame);
}

// ---- the page -----------------------------------------------------------

struct VnCraft {
    FrameId frame;
    VnTransaction transaction;
    // The cache's revisions this page's costs show.
    uint32_t seen[VN_ELEMENTS];
};

FrameId Child(const VnCraft* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

FrameId CraftText(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    FrameId child = FrameCreate(parent, styles, code, CtlTextProc, nullptr, name);
    CtlTextSetCodedText(child, TextMakeCoded(text));
    return child;
}

FrameId CraftButton(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    CtlBtnCreateParam param = {TextMakeCoded(text)};
    return FrameCreate(parent, styles, code, UiCtlBtnProc, &param, name);
}

// Builds the controls and fills the list. The craft button is made before the detail window gets
// its item, so that a craftable notice raised while the item is set finds the button. The form
// comes last, when all the named children exist.
void Create(VnCraft* self, const VnServiceDesc* desc) {
    const FrameId id = self->frame;
    CraftText(id, 0x40000, VN_CRAFT_HELP, CRAFT_TEXT_HELP, u"TxtHelp");
    FrameCreate(id, 0xc000, VN_CRAFT_GOLD_INV, VnGoldProc, nullptr, u"GoldInv");
    SetColor(CraftText(id, 0x10000, VN_CRAFT_TXT_GOLD, CRAFT_TEXT_GOLD, u"TxtGold"), CRAFT_COLOR_LABEL);
    FrameId list = FrameCreate(id, 0x20000 | 0x18000, VN_CRAFT_LIST, CtlFrameListSelProc, nullptr, u"ListItems");
    FramePushClass(list, UiCtlPanelProc, 0);
    uint32_t count = (uint32_t)desc[VN_DESC_DATA + 1];
    // A null item pointer makes the list empty, whatever the count says.
    const auto* items = reinterpret_cast<const uint32_t*>(desc[VN_DESC_DATA + 2]);
    if (!items)
        count = 0;
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = items[i];
        // The id is also the entry's list code, a signed number that must be unique, hence the
        // bounds and the check for repeats.
        if (!item || item > (uint32_t)INT32_MAX || !seen.insert(item).second) {
            LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Vendor: craft item %u dropped", item);
            continue;
        }
        uint32_t param[1] = {item};
        CtlFrameListAddItem(list, 0, (int32_t)item, VnCraftItemProc, param);
    }
    FrameId detail =
        FrameCreate(id, 0x1001 | VN_ITEM_STYLE_DETAIL, VN_CRAFT_DETAIL, VnCraftItemProc, nullptr, u"Detail");
    // Starts disabled; OnChild enables it when the detail window reports a craftable item.
    FrameEnable(CraftButton(id, 0x20002, VN_CRAFT_BTN_CRAFT, CRAFT_TEXT_CRAFT, u"BtnCraft"), 0);
    CraftButton(id, 0x20000, VN_CRAFT_BTN_EXIT, VN_TEXT_CLOSE, u"BtnExit");
    // The list chose its first entry before the detail existed.
    CtlFrameListSelection sel = CtlFrameListTryGetSelection(list);
    if (sel.hasSelection) {
        const uint32_t item = (uint32_t)sel.selectedCode;
        FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&item, 0);
    } else {
        // Without a selection there is no item to show. OnListNotify brings the window back when
        // one is selected.
        FrameShow(detail, 0);
    }
    FrameApplyForm(id, u"VnCraft");
}

void ShowError(VnCraft* self, uint32_t text) {
    if (FrameId old = Child(self, VN_CRAFT_ERROR))
        FrameDestroy(old);
    UiErrorCreateDialogText(self->frame, VN_CRAFT_ERROR, TextMakeCoded(text), false, false);
}

// Takes item and quantity from the detail window, repeats the affordability check, picks stacks
// that cover each cost and sends them with the gold. A refusal on the way leaves the page as it
// is.
void Craft(VnCraft* self) {
    FrameId detail = Child(self, VN_CRAFT_DETAIL);
    uint32_t item = 0, n = 0;
    FrameSendMsg(detail, VN_ITEM_MSG_GET_ID, 0, (uintptr_t)&item);
    ASSERTMSG(item, "itemId");
    FrameSendMsg(detail, VN_ITEM_MSG_QUANTITY, 0, (uintptr_t)&n);
    VnFormula formula;
    uint32_t factor = 0;
    if (!CraftFormulaOf(item, &formula, &factor)) {
        LogMsg(LOG_WARNING, "Vendor: craft of item %u without a formula refused", item);
        return;
    }
    // What the button showed may be stale: the count is checked against
    // what can be paid now.
    uint32_t totals[VN_ELEMENTS];
    for (uint32_t e = 0; e < VN_ELEMENTS; ++e)
        totals[e] = VnElementCacheGetTotal(e);
    const uint32_t most =
        VnCraftMaxQuantity(formula, factor, CraftGold(), CraftFreeSkillPoints(), totals, CraftItemFlags(item));
    // Also refuses a quantity of 0.
    if (!n || n > most) {
        LogMsg(LOG_WARNING, "Vendor: craft of %u of item %u (at most %u) refused", n, item, most);
        return;
    }
    // Ids of the stacks offered as payment. Unlike the collector's deal, no amounts per stack go
    // with them.
    std::vector<uint32_t> given;
    for (uint32_t i = 0; i < formula.costCount; ++i) {
        // Widened before multiplying, so the product is not cut to 32 bits. With 10 pieces, factor
        // 5 and 3 units, 150 are needed; stacks of 100 and 80 bring the sum to 180 and both are
        // given.
        const uint64_t needed = (uint64_t)formula.costs[i].pieces * factor * n;
        if (!needed)
            continue;
        uint64_t sum = 0;
        int32_t iterator = 0;
        while (sum < needed) {
            const uint32_t stack = VnElementCacheEnum(formula.costs[i].element, &iterator);
            // The cache has no more stacks of this element, so the search ends with what was
            // found.
            if (!stack)
                break;
            // A stack picked for an earlier cost is passed over, so its id is not sent twice. The
            // iterator has already moved on, so the loop still advances.
            if (std::find(given.begin(), given.end(), stack) != given.end())
                continue;
            given.push_back(stack);
            const VnServices& s = VnGetServices();
            sum += s.stackCount ? s.stackCount(stack) : 0;
        }
    }
    // More stacks than one transaction can carry are refused with an error instead of being cut
    // off.
    if (given.size() > VN_TRANSACT_ITEMS) {
        ShowError(self, VN_CRAFT_TEXT_TOO_MANY_STACKS);
        return;
    }
    const VnServices& s = VnGetServices();
    // The check above holds n to gold / formula.gold, so the price of n units is no more than the
    // player's gold and the narrowing loses nothing.
    const uint32_t gold = (uint32_t)VnPriceTotal(formula.gold, n);
    if (s.transact)
        s.transact(CHAR_TRANSACTION_CRAFT, gold, (uint32_t)given.size(), given.data(), nullptr, 0, 1, &item, &n);
    VnTransactionIssued(&self->transaction);
}

// Which element an item's change concerns: the one it was filed under, or
// (for one that just joined) its own.
void TellElement(VnCraft* self, uint32_t element) {
    // The items answer with Refresh for that element alone and keep the chosen quantity. The
    // detail window is told apart from the rows because it is not a child of the list.
    if (FrameId detail = Child(self, VN_CRAFT_DETAIL))
        FrameSendMsg(detail, VN_CRAFT_MSG_ELEMENT, element, 0);
    FrameId list = Child(self, VN_CRAFT_LIST);
    for (FrameId entry = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); entry;
         entry = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, entry))
        FrameSendMsg(entry, VN_CRAFT_MSG_ELEMENT, element, 0);
}

// The elements whose stacks changed since this page last showed them: a
// second crafter page sharing the cache finds the broadcast already filed.
void TellChanged(VnCraft* self) {
    // Comparing revisions finds what changed without knowing which message caused it, and leaves
    // out elements that this page already shows.
    for (uint32_t e = 0; e < VN_ELEMENTS; ++e) {
        const uint32_t revision = VnElementCacheGetRevision(e);
        if (revision == self->seen[e])
            continue;
        // Recorded before the items are told, so a nested pass would not report the same change
        // again.
        self->seen[e] = revision;
        TellElement(self, e);
        if (!FrameIsValid(self->frame))
            return;
    }
}

// Files the broadcast in the element cache, then passes on the differences. A changed item comes
// as one word; added and removed ones bring inventory, item and bag.
void OnInventory(VnCraft* self, uint32_t msgId, uintptr_t payload) {
    const VnServices& s = VnGetServices();
    uint32_t w[3] = {};
    if (msgId == VN_MSG_ITEM_CHANGED) {
        if (VnReadWords(payload, 1, w))
            VnElementCacheUpdateItem(w[0]);
    } else if (VnReadWords(payload, 3, w) && s.inventory && w[0] == s.inventory() && w[2] < VN_INV_BAGS) {
        if (msgId == VN_MSG_ITEM_ADDED)
            VnElementCacheAddItem(w[1]);
        else
            VnElementCacheRemoveItem(w[1]);
    }
    // Runs even when nothing was filed here, because the cache may have been changed through
    // another page.
    TellChanged(self);
}

void OnListNotify(VnCraft* self, const FrameNotifyRec* rec) {
    FrameId detail = Child(self, VN_CRAFT_DETAIL);
    switch (rec->notifyId) {
        case CTLFRAMELIST_NOTIFY_ITEM: {
            const auto* entry = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
            // Sent as a click of the craft button, and only if that is enabled, so both ways of
            // crafting pass through Craft under the same condition.
            if (entry && entry->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK) {
                FrameId craft = Child(self, VN_CRAFT_BTN_CRAFT);
                if (FrameIsEnabled(craft))
                    FrameNotify(craft, CTL_BTN_NOTIFY_CLICKED, 0, 0);
            }
            return;
        }
        case CTLFRAMELIST_NOTIFY_DESELECTED:
            if (!detail)
                return;
            FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
            FrameShow(detail, 0);
            // Switched off here directly: an item control without an item skips its refresh and so
            // would send no notice that crafting has become impossible.
            FrameEnable(Child(self, VN_CRAFT_BTN_CRAFT), 0);
            return;
        case CTLFRAMELIST_NOTIFY_SELECTED: {
            FrameId entry = CtlFrameListGetItemFrameId(rec->frameId, (int32_t)rec->notifyData);
            if (!entry || !detail)
                return;
            uint32_t item = 0;
            // The id is read from the selected entry and handed to the detail window, which is
            // shown only after it has its new item.
            FrameSendMsg(entry, VN_ITEM_MSG_GET_INFO, 0, (uintptr_t)&item);
            FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&item, 0);
            FrameShow(detail, 1);
            return;
        }
        default: return;
    }
}

void OnChild(VnCraft* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_CRAFT_BTN_CRAFT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Craft(self);
            return;
        case VN_CRAFT_BTN_EXIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_CRAFT_LIST: OnListNotify(self, rec); return;
        case VN_CRAFT_DETAIL:
            // The detail window decides about the button; the page just carries its result over.
            if (rec->notifyId == VN_CRAFT_NOTIFY_CRAFTABLE)
                if (FrameId craft = Child(self, VN_CRAFT_BTN_CRAFT))
                    FrameEnable(craft, rec->notifyData != 0);
            return;
        default: return;
    }
}

}  // namespace

// The smallest quantity that each cost allows, then the limits of the item. With 1000 gold at 100
// per unit, 10 are possible; 10 pieces at factor 5 make 50 per unit, and 220 carried pieces allow
// 4, so the result is 4 for either kind of item, or 1 if it is made one per craft.
uint32_t VnCraftMaxQuantity(const VnFormula& formula, uint32_t factor, uint32_t gold, uint32_t freeSkillPoints,
                            const uint32_t* elementTotals, uint32_t itemFlags) {
    // Starts without a limit, so a cost of 0 does not restrict anything. A formula without costs
    // ends at 250 or 10.
    uint32_t most = UINT32_MAX;
    if (formula.gold)
        most = gold / formula.gold;
    if (formula.skillPoints)
        most = std::min(most, freeSkillPoints / formula.skillPoints);
    for (uint32_t i = 0; i < formula.costCount && i < VN_FORMULA_COSTS; ++i) {
        // A cost of 0 pieces is skipped, which also keeps the division below from dividing by 0.
        const uint64_t unit = (uint64_t)factor * formula.costs[i].pieces;
        if (!unit)
            continue;
        // An element outside the table has no total to pay from, so the item cannot be made at
        // all.
        if (formula.costs[i].element >= VN_ELEMENTS)
            return 0;
        most = (uint32_t)std::min<uint64_t>(most, elementTotals[formula.costs[i].element] / unit);
    }
    if (itemFlags & VN_ITEM_FLAG_ONE_PER_CRAFT)
        most = std::min(most, 1u);
    return std::min(most, (itemFlags & VN_ITEM_FLAG_STACKABLE) ? CRAFT_MAX_STACKABLE : CRAFT_MAX_SINGLE);
}

// The pieces of one cost for the whole quantity: 10 pieces at factor 5 for 3 units show as 150. An
// index past the formula's costs gives 0, and a large product is clamped for display.
uint32_t VnCraftPieces(const VnFormula& formula, uint32_t cost, uint32_t factor, uint32_t quantity) {
    if (cost >= formula.costCount || cost >= VN_FORMULA_COSTS)
        return 0;
    return Saturate((uint64_t)formula.costs[cost].pieces * factor * quantity);
}

int32_t VnCraftElementImage(uint32_t element) {
    if (element >= VN_ELEMENTS)
        return -1;
    // Images 38 and 40 are exchanged relative to the element numbers; the other elements use their
    // own number as the image.
    if (element == 38)
        return 40;
    if (element == 40)
        return 38;
    return (int32_t)element;
}

int32_t VnCraftElementCostProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return CostDispatch(false, hdr, first, second);
}

int32_t VnCraftSkillPointProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return CostDispatch(true, hdr, first, second);
}

// A row with a fixed set of cost controls, created hidden. A new formula only shows, hides and
// refills them, so no controls are made or destroyed when the item changes.
int32_t VnCraftFormulaProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            int32_t result = FrameDefProc(hdr, first, second);
            // The row's own styles decide the form of its costs: detail picks the other base
            // style, and form adds the tooltip.
            const bool detail = FrameTestStyles(hdr->frameId, VN_ITEM_STYLE_DETAIL) != 0;
            const uint32_t styles = (detail ? 0x1301u : 0x301u) |
                                    (FrameTestStyles(hdr->frameId, VN_ITEM_STYLE_FORM) ? VN_CRAFT_COST_STYLE_TIP : 0);
            for (int32_t i = 0; i < (int32_t)VN_FORMULA_COSTS; ++i)
                FrameShow(FrameCreate(hdr->frameId, styles, i, VnCraftElementCostProc, nullptr, nullptr), 0);
            return result;
        }
        case VN_CRAFT_FORMULA_MSG_SET: {
            const auto* row = reinterpret_cast<const VnCraftFormulaRow*>(first);
            if (!row || !row->formula)
                return 0;
            for (uint32_t i = 0; i < VN_FORMULA_COSTS; ++i) {
                FrameId cost = FrameGetChild(hdr->frameId, (int32_t)i);
                if (!cost)
                    continue;
                // Controls beyond the formula's costs are hidden and keep their old content
                // unseen.
                const bool shown = i < row->formula->costCount;
                FrameShow(cost, shown);
                if (!shown)
                    continue;
                const uint32_t element = row->formula->costs[i].element;
                // The carried amount comes from the element cache at this moment, so the row must
                // be sent again when the cache changes; an unknown element counts as 0 carried.
                VnCraftElementCost record = {element, VnCraftPieces(*row->formula, i, row->factor, row->quantity),
                                             element < VN_ELEMENTS ? VnElementCacheGetTotal(element) : 0};
                FrameSendMsg(cost, VN_CRAFT_COST_MSG_SET, (uintptr_t)&record, 0);
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The item control of both the list rows and the detail window. Creation is split up here because
// the children have to be added after VnItemDispatch has made the object and before Init gives it
// an item.
int32_t VnCraftItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        int32_t result = VnItemDispatch(MakeCraftItem, hdr, first, second);
        auto* self = static_cast<VnCraftItem*>(*hdr->param);
        FrameRegisterMsg(hdr->frameId, GM_MSG_GOLD_CHANGED);
        FrameRegisterMsg(hdr->frameId, VN_MSG_STAT_CHANGED);
        const bool detail = self->IsDetail();
        FrameCreate(hdr->frameId, 0x20300, VN_CRAFT_ITEM_GOLD, VnGoldProc, nullptr, u"Gold");
        FrameCreate(hdr->frameId, 0x3300 | (detail ? VN_ITEM_STYLE_DETAIL : 0), VN_CRAFT_ITEM_FORMULA,
                    VnCraftFormulaProc, nullptr, u"Formula");
        FrameCreate(hdr->frameId, 0x301, VN_CRAFT_ITEM_SKILL_POINTS, VnCraftSkillPointProc, nullptr, u"SkillPoint");
        // Only the detail window lets the player choose a quantity.
        if (detail)
            FrameCreate(hdr->frameId, 0x301, VN_CRAFT_ITEM_QUANTITY, VnQuantityProc, nullptr, u"QuantityEdit");
        // Comes after the children so that the first update finds them. The detail window is
        // created without a parameter and starts with no item.
        self->Init(first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        return result;
    }
    auto* self = hdr->frameId ? static_cast<VnCraftItem*>(*hdr->param) : nullptr;
    if (self) {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY_PARENT: {
                const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
                if (rec->controlId == VN_CRAFT_ITEM_QUANTITY && rec->notifyId == VN_QUANTITY_NOTIFY_CHANGED) {
                    VnFormula formula;
                    uint32_t factor = 0;
                    // Only the displayed costs depend on the chosen quantity; the maximum and the
                    // craftable state do not, so no full refresh is needed. A quantity of 0 is
                    // shown as 1.
                    if (CraftFormulaOf(self->m_itemId, &formula, &factor))
                        self->ShowCosts(formula, factor, rec->notifyData ? rec->notifyData : 1);
                    return 0;
                }
                break;
            }
            case VN_ITEM_MSG_QUANTITY: {
                // Valid only for a detail window that holds an item, which is how Craft uses it.
                ASSERTMSG(self->m_itemId, "m_itemId");
                ASSERTMSG(second, "quantity");
                ASSERTMSG(self->Quantity(), "quantityFrame");
                *reinterpret_cast<uint32_t*>(second) = self->ReadQuantity();
                return 0;
            }
            case VN_CRAFT_MSG_ELEMENT: self->Refresh(false, (uint32_t)first); return 0;
            case VN_MSG_STAT_CHANGED:
                // The character module sends the stat's number itself.
                if (self->m_itemId && first == VN_STAT_FREE_SKILL_POINTS)
                    self->Refresh(false);
                return 0;
            case GM_MSG_GOLD_CHANGED:
                // List rows are left out, because the gold price they show does not depend on what
                // the player carries.
                if (self->m_itemId && self->IsDetail())
                    self->Refresh(false);
                return 0;
            default: break;
        }
    }
    // Also takes the notifications not handled above, so the base item still sees them.
    return VnItemDispatch(MakeCraftItem, hdr, first, second);
}

int32_t VnCraftProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnCraft*>(*hdr->param);
    // Messages that belong to the running transaction are consumed here and do not reach the
    // page's own cases.
    if (self && VnTransactionOnMsg(hdr->frameId, &self->transaction, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_CRAFT, "service.service == CHAR_TRANSACTION_CRAFT");
            self = new VnCraft{hdr->frameId, {CHAR_TRANSACTION_CRAFT, VN_CRAFT_ERROR, false}, {}};
            *hdr->param = self;
            VnTransactionRegister(hdr->frameId);
            for (uint32_t msg : {VN_MSG_ITEM_ADDED, VN_MSG_ITEM_REMOVED, VN_MSG_ITEM_CHANGED})
                FrameRegisterMsg(hdr->frameId, msg);
            // The cache has to exist before its revisions are read, and both steps come before
            // Create, whose items take their totals from it. Starting from the current revisions
            // keeps the first broadcast from refreshing every element.
            VnElementCacheCreate();
            for (uint32_t e = 0; e < VN_ELEMENTS; ++e)
                self->seen[e] = VnElementCacheGetRevision(e);
            int32_t result = FrameDefProc(hdr, first, second);
            Create(self, desc);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // Balances the create call of this page, so it is made only if the page was really set
            // up.
            if (self)
                VnElementCacheDestroy();
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_MSG_ITEM_ADDED:
        case VN_MSG_ITEM_REMOVED:
        case VN_MSG_ITEM_CHANGED:
            if (self)
                OnInventory(self, hdr->msgId, first);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // The child's notification may have led to the page being closed; nothing more is done
            // with the frame then.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
