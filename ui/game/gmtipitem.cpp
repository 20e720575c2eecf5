/*
 * Implements the item tooltips as frame procedures that differ only in the kind and variant they
 * hand to TipProc. On creation TipProc allocates a TipItem in the frame's parameter slot, and
 * Create copies the caller's parameter into it, makes the text children and has Fetch fill them.
 * Measure and Layout then work on those children by their codes, walking them in the same order.
 * Tips on client items also listen for item changes, fetch their texts again and have the shown
 * tip placed anew.
 */
#include "ui/game/gmtipitem.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t TIP_CHILD_STYLES = 0x300;
constexpr int32_t TIP_NAME_STYLE = 7;
constexpr float TIP_GAP = 5;
// Consuming Y takes each placed child's height off the margins, so the next child lands beyond it.
constexpr uint32_t TIP_PLACEMENT = FRAME_MARGINS_Y1 | FRAME_MARGINS_X0 | FRAME_MARGINS_CONSUME_Y;
constexpr uint32_t TIP_VARIANT_ITEM = 0, TIP_VARIANT_PVP = 1, TIP_VARIANT_UNLOCK = 2;

enum class TipKind { Basic, Count, Stack, Pair, Element };

const GmItemServices& TipItems() {
    return GmItemGetServices();
}

// The state of one tooltip, owned by its frame from FRAME_MSG_CREATE to FRAME_MSG_DESTROY.
struct TipItem {
    FrameId frame = 0;
    TipKind kind = TipKind::Basic;
    uint32_t variant = TIP_VARIANT_ITEM;
    // An item id for the item variant, otherwise an index: of a PvP item, an unlock or an element,
    // as variant and kind tell.
    uint32_t id = 0;
    // Its meaning depends on the kind: the quantity for Count, the stack size for Stack, the
    // second item's id for Pair. Basic and Element leave it 0.
    uint32_t value = 0;
    uint32_t flags = 0;
    bool ownerLevel = false;
    bool nothing = false;  // nothing to describe: the tip closes once made
};

FrameId MakeText(FrameId tip, int32_t code, bool name) {
    const FrameId text = FrameCreate(tip, TIP_CHILD_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    if (name)
        FrameSetTextStyle(text, TIP_NAME_STYLE);
    return text;
}

// A null or empty string is replaced by the coded empty text, so a child never keeps an earlier
// line. A tip without that child is left as it is.
void SetText(FrameId tip, int32_t code, const char16_t* coded) {
    if (const FrameId text = FrameGetChild(tip, code))
        CtlTextMlSetCodedText(text, coded && *coded ? coded : TextMakeCoded(GM_TIP_ITEM_TEXT_EMPTY));
}

// Follows the item to its inventory, the inventory to its agent and the agent to its level; a
// missing link or service gives 0, the same value Describe passes when no owner level is wanted.
uint32_t OwnerLevel(uint32_t item) {
    const GmItemServices& s = TipItems();
    const uint32_t inventory = s.owner ? s.owner(item) : 0;
    if (!inventory)
        return 0;
    const uint32_t agent = GmItemGetInventoryAgent(inventory);
    return agent && s.agentLevel ? s.agentLevel(agent) : 0;
}

// Item ids can outlive their items, so an id counts only while the item service confirms it.
// Without that service no item is held.
bool HeldItem(uint32_t item) {
    return item && TipItems().itemValid && TipItems().itemValid(item);
}

// Both outputs are cleared first, so they are null, not undefined, when a check fails before the
// service is called. Quantity and owner level reach the service only for the item variant.
bool Describe(uint32_t id, uint32_t variant, uint32_t quantity, uint32_t flags, bool ownerLevel,
              const char16_t** name, const char16_t** description) {
    const GmItemServices& s = TipItems();
    *name = *description = nullptr;
    switch (variant) {
        case TIP_VARIANT_ITEM:
            return HeldItem(id) && s.describeItem &&
                   s.describeItem(id, flags, quantity, ownerLevel ? OwnerLevel(id) : 0, name, description);
        // Indices may come from the network: the tables bound them.
        case TIP_VARIANT_PVP:
            return id < ITEM_PVP_ITEM_COUNT && s.describePvpItem && s.describePvpItem(id, flags, name, description);
        case TIP_VARIANT_UNLOCK: return s.describeUnlock && s.describeUnlock(id, flags, name, description);
        default: return false;
    }
}

// The element's row word 1, bit 0, chooses the description.
bool DescribeElement(uint32_t element, const char16_t** name, const char16_t** description) {
    *name = *description = nullptr;
    // The bound is checked before the table is asked; an element out of range leaves both texts
    // null.
    if (element >= ITEM_ELEMENTS)
        return false;
    const uint32_t* row = ConstItemGetElement(element);
    if (!row)
        return false;
    *name = TextMakeCoded(row[0]);
    *description = TextMakeCoded((row[1] & 1) ? GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED : GM_TIP_ITEM_TEXT_ELEMENT);
    return true;
}

// Whole stacks come from integer division: 500 items at a stack size of 250 give the stacks text
// with 2 and 250, while 100 items give 0 and so the text with the stack size alone. The divisor
// must not be 0, which Create asserts. If the item is gone, the line stays null and SetText blanks
// it.
void SetStackLine(const TipItem& t) {
    const GmItemServices& s = TipItems();
    const char16_t* line = nullptr;
    if (HeldItem(t.id) && s.quantity) {
        const uint32_t quantity = s.quantity(t.id);
        const char16_t* name = s.displayName ? s.displayName(t.id, t.flags) : nullptr;
        if (!name)
            name = u"";
        line = quantity / t.value >= 1
                   ? TextMakeCodedV(GM_TIP_ITEM_TEXT_STACKS, TEXT_PARAM_CODED1, name, TEXT_PARAM_NUM1,
                                    quantity / t.value, TEXT_PARAM_NUM1 + 1, t.value, TEXT_PARAM_END)
                   : TextMakeCodedV(GM_TIP_ITEM_TEXT_STACK_SIZE, TEXT_PARAM_CODED1, name, TEXT_PARAM_NUM1, t.value,
                                    TEXT_PARAM_END);
    }
    SetText(t.frame, GM_TIP_ITEM_CHILD_STACK, line);
}

// Fetches what the tooltip shows; `only` limits a pair to the side of that
// item. False when nothing at all could be described.
bool Fetch(TipItem& t, uint32_t only = 0) {
    switch (t.kind) {
        case TipKind::Basic:
            return GmTipItemSetTexts(t.frame, t.id, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, 0, t.flags,
                                     t.ownerLevel, t.variant);
        case TipKind::Count:
            return GmTipItemSetTexts(t.frame, t.id, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, t.value,
                                     t.flags, false, TIP_VARIANT_ITEM);
        case TipKind::Stack: {
            const bool any = GmTipItemSetTexts(t.frame, t.id, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, 0,
                                               t.flags, false, TIP_VARIANT_ITEM);
            // The stack line has no say in the result: only the name and description decide
            // whether the tip had anything to show.
            SetStackLine(t);
            return any;
        }
        case TipKind::Pair: {
            // The results are joined with |= so that the second side is fetched even when the
            // first succeeded; one describable item is enough to keep the tip.
            bool any = false;
            if (!only || only == t.id)
                any |= GmTipItemSetTexts(t.frame, t.id, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, 0,
                                         t.flags, false, TIP_VARIANT_ITEM);
            if (!only || only == t.value)
                any |= GmTipItemSetTexts(t.frame, t.value, GM_TIP_ITEM_CHILD_SECOND_NAME,
                                         GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION, 0, t.flags, false, TIP_VARIANT_ITEM);
            return any;
        }
        case TipKind::Element: {
            const char16_t *name, *description;
            // On failure both pointers are null, which SetText turns into empty lines.
            const bool any = DescribeElement(t.id, &name, &description);
            SetText(t.frame, GM_TIP_ITEM_CHILD_NAME, name);
            SetText(t.frame, GM_TIP_ITEM_CHILD_DESCRIPTION, description);
            return any;
        }
    }
    return false;
}

// Only tips on client items can go stale; PvP, unlock and element tips do not follow item changes.
bool Refreshes(const TipItem& t) {
    return t.kind == TipKind::Count || t.kind == TipKind::Stack || t.kind == TipKind::Pair ||
           (t.kind == TipKind::Basic && t.variant == TIP_VARIANT_ITEM);
}

// Client items that are gone or known only in outline give no tooltip; the
// tables' indices that are out of range give empty lines.
bool ClosesWhenEmpty(const TipItem& t) {
    return t.kind != TipKind::Element && !(t.kind == TipKind::Basic && t.variant != TIP_VARIANT_ITEM);
}

// The parameter's form depends on the kind: Element gets the number itself, Basic a
// GmTipItemParam, the others a GmTipItemTripleParam. The values are copied out, so the structure
// is not needed after creation.
void Create(const FrameMsgHdr* hdr, TipItem& t, const void* param) {
    const FrameId id = hdr->frameId;
    t.frame = id;
    if (t.kind == TipKind::Element) {
        // The pointer is the element number, so null means element 0 and must not be asserted
        // against.
        t.id = (uint32_t)(uintptr_t)param;
    } else {
        ASSERTMSG(param, "msg.createParam");
        if (t.kind == TipKind::Basic) {
            const auto* p = static_cast<const GmTipItemParam*>(param);
            t.id = p->id;
            t.flags = p->flags;
            // The style asks for the owner's level, but only a client item has an owner to look
            // up.
            t.ownerLevel = t.variant == TIP_VARIANT_ITEM && (hdr->styles & GM_TIP_ITEM_STYLE_OWNER_LEVEL);
        } else {
            const auto* p = static_cast<const GmTipItemTripleParam*>(param);
            t.id = p->item;
            t.value = p->value;
            t.flags = p->flags;
        }
        if (t.variant == TIP_VARIANT_ITEM)
            ASSERTMSG(t.id, "itemId");
        // SetStackLine divides by this value.
        if (t.kind == TipKind::Stack)
            ASSERTMSG(t.value, "m_stackSize");
    }
    MakeText(id, GM_TIP_ITEM_CHILD_NAME, true);
    MakeText(id, GM_TIP_ITEM_CHILD_DESCRIPTION, false);
    if (t.kind == TipKind::Stack) {
        // The stack line keeps the mouse flags of its kind.
        FrameCreate(id, 0, GM_TIP_ITEM_CHILD_STACK, CtlTextMlProc, nullptr, nullptr);
    } else if (t.kind == TipKind::Pair) {
        MakeText(id, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION, false);
        MakeText(id, GM_TIP_ITEM_CHILD_SECOND_NAME, true);
    }
    // Fetch finds the children by code, so they have to exist by now. A tip with nothing to say is
    // only marked here; TipProc destroys it when FRAME_MSG_CREATED arrives.
    t.nothing = !Fetch(t) && ClosesWhenEmpty(t);
    if (Refreshes(t))
        FrameRegisterMsg(id, ITEM_UI_ITEM_CHANGED);
}

// A missing child measures 0 by 0. The height is kept from going negative, since callers pass what
// is left after earlier lines.
Coord2f MeasureChild(FrameId tip, int32_t code, float width, float height) {
    Coord2f size = {0, 0};
    const Coord2f within = {width, std::max(height, 0.0f)};
    if (const FrameId child = FrameGetChild(tip, code))
        FrameMeasure(&size, child, &within);
    return size;
}

// Stacks a name over its description, with the gap counted only when the description has height.
// With ample room, a name of 120 by 16 and a description of 200 by 40 give 200 by 61, that is 16 +
// 5 + 40; without a description the height stays 16.
Coord2f MeasurePair(FrameId tip, int32_t nameChild, int32_t descriptionChild, float usable, float height) {
    const Coord2f name = MeasureChild(tip, nameChild, usable, height);
    Coord2f size = {std::min(name.x, usable), std::min(name.y, height)};
    const Coord2f description = MeasureChild(tip, descriptionChild, usable, height - size.y);
    if (description.y != 0)
        size.y = std::min(size.y + TIP_GAP, height);
    size.x = std::min(std::max(size.x, description.x), usable);
    size.y = std::min(size.y + description.y, height);
    return size;
}

Coord2f Measure(const TipItem& t, float width, float height) {
    const float usable = std::min(width, GM_TIP_ITEM_MAX_WIDTH);
    const FrameId tip = t.frame;
    if (t.kind == TipKind::Pair) {
        const Coord2f a =
            MeasurePair(tip, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, usable, height);
        // The second item gets only the height the first one left, never less than 0.
        const Coord2f b = MeasurePair(tip, GM_TIP_ITEM_CHILD_SECOND_NAME, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION, usable,
                                      std::max(height - a.y, 0.0f));
        // Half a text line parts the two items: 200 by 61 and 150 by 40 with a text height of 16
        // give 200 by 109.
        return {std::max(a.x, b.x), a.y + FrameGetTextHeight(tip) / 2 + b.y};
    }
    Coord2f size = MeasurePair(tip, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, usable, height);
    if (t.kind == TipKind::Stack) {
        // A full text line parts the description from the stack line, as in Layout.
        size.y = std::min(size.y + FrameGetTextHeight(tip), height);
        const Coord2f line = MeasureChild(tip, GM_TIP_ITEM_CHILD_STACK, usable, height - size.y);
        size.x = std::min(std::max(size.x, line.x), usable);
        size.y = std::min(size.y + line.y, height);
    }
    return size;
}

// The two lambdas share one set of margins that shrinks with every call, so the order of the calls
// is the order of the lines. Moving a call moves its line.
void Layout(const TipItem& t, float width, float height) {
    const FrameId tip = t.frame;
    FrameRect margins = {0, 0, width, height};
    auto place = [&](int32_t code) {
        if (const FrameId child = FrameGetChild(tip, code))
            FramePlaceInMargins(child, TIP_PLACEMENT, &margins, nullptr);
    };
    auto gap = [&](float distance) { FrameMarginsShrink(distance, FRAME_MARGINS_Y1, &margins); };
    place(GM_TIP_ITEM_CHILD_NAME);
    gap(TIP_GAP);
    place(GM_TIP_ITEM_CHILD_DESCRIPTION);
    if (t.kind == TipKind::Stack) {
        gap(FrameGetTextHeight(tip));
        place(GM_TIP_ITEM_CHILD_STACK);
    } else if (t.kind == TipKind::Pair) {
        gap(FrameGetTextHeight(tip) / 2);
        place(GM_TIP_ITEM_CHILD_SECOND_NAME);
        gap(TIP_GAP);
        place(GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION);
    }
}

int32_t TipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, TipKind kind, uint32_t variant) {
    // Answered before the frame and its slot are looked at, because the question concerns the
    // class and needs no TipItem.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = UiCtlTipProc;
        // The tip control reads its own parameter as a tint: none.
        *query->baseCreateParam = nullptr;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own slot, so assigning to tip stores the object in the frame and
    // later messages find it there.
    auto*& tip = *reinterpret_cast<TipItem**>(hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!tip, "!obj");
            ASSERTMSG(first, "msg.createParam");
            tip = new TipItem;
            tip->kind = kind;
            tip->variant = variant;
            // The message carries the address of the create parameter, hence the one dereference
            // before Create sees it.
            Create(hdr, *tip, *reinterpret_cast<const void* const*>(first));
            break;
        }
        case FRAME_MSG_CREATED:
            if (tip && tip->nothing) {
                // Destroying the frame leads to the deletion of tip, so the case returns at once
                // and touches neither again.
                FrameDestroy(hdr->frameId);
                return 0;
            }
            break;
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the TipItem still exists. Clearing the slot after
            // the delete keeps a later message from using a dead object.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete tip;
            tip = nullptr;
            return result;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // An answered measure stops here, so the base class does not replace the size; the
            // layout case below goes on to the default handling instead.
            if (tip && m && m->size) {
                *m->size = Measure(*tip, m->width, m->height);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (tip && m)
                Layout(*tip, m->width, m->height);
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            // A text decoded after the tip showed: the tip grows to it.
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (rec && rec->notifyId == CTLTEXTML_NOTIFY_DECODED && FrameGetTipFrame() == hdr->frameId)
                FrameTipPlaceAgain();
            break;
        }
        case ITEM_UI_ITEM_CHANGED: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            // The first word is the changed item's id; 0 names no item and would otherwise be
            // compared with the ids.
            if (!tip || !words || !words[0] || !Refreshes(*tip))
                return 0;
            const uint32_t item = words[0];
            if (item == tip->id || (tip->kind == TipKind::Pair && item == tip->value)) {
                // A pair fetches only the side that changed: with items 7 and 9, a change of 9
                // leaves the texts of 7 alone. The result is ignored, so an item that vanishes now
                // leaves empty lines and does not close the tip.
                Fetch(*tip, tip->kind == TipKind::Pair ? item : 0);
                // New texts may need another size, so the children are laid out again, and the tip
                // is placed again if it is the one on screen.
                FrameInvalidateLayout(hdr->frameId);
                if (FrameGetTipFrame() == hdr->frameId)
                    FrameTipPlaceAgain();
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace

// Works on any frame whose children carry the given codes. When the description fails both
// children are blanked, so texts of an earlier item do not remain.
bool GmTipItemSetTexts(FrameId frame, uint32_t id, int32_t nameChild, int32_t descriptionChild, uint32_t quantity,
                       uint32_t flags, bool ownerLevel, uint32_t variant) {
    const char16_t *name, *description;
    const bool any = Describe(id, variant, quantity, flags, ownerLevel, &name, &description);
    SetText(frame, nameChild, any ? name : nullptr);
    SetText(frame, descriptionChild, any ? description : nullptr);
    return any;
}

int32_t GmTipItemBasicProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Basic, TIP_VARIANT_ITEM);
}
// The id in the parameter is an index below ITEM_PVP_ITEM_COUNT, not an item id; one out of range
// shows empty lines.
int32_t GmTipItemPvpProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Basic, TIP_VARIANT_PVP);
}
int32_t GmTipItemUnlockProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Basic, TIP_VARIANT_UNLOCK);
}
int32_t GmTipItemCountProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Count, TIP_VARIANT_ITEM);
}
// Needs a nonzero stack size as the parameter's value.
int32_t GmTipItemStackProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Stack, TIP_VARIANT_ITEM);
}
// The parameter's value is the second item's id; it may be 0 or gone, and its lines are then
// empty.
int32_t GmTipItemPairProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Pair, TIP_VARIANT_ITEM);
}
// The variant only fills the argument here: an element tip is told by its kind, and its variant is
// not read.
int32_t GmTipItemElementProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return TipProc(hdr, first, second, TipKind::Element, TIP_VARIANT_ITEM);
}
