/*
 * Shows one agent in an inner doll control and answers drags over it. The frame procedure keeps an
 * AgentDoll in the frame's own slot from create to destroy. Setting an agent clears the inner
 * doll's equipment, then sends it a model, an emblem, visibility flags and items, and later
 * broadcasts refresh just the part they concern. Facts about agents and items come through tables
 * of function pointers, whose entries are tested for null before use. A separate highlight frame,
 * made on first demand, keeps its hover and selected bits. Until create has run, other messages go
 * to the default procedure.
 */
#include <optional>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

// Held by value and zeroed, so until GmAgentDollSetServices runs every entry is null and the
// callers take their fallbacks.
GmAgentDollServices s_agentDollServices = {};

const GmAgentDollServices& AgentSvc() {
    return s_agentDollServices;
}
const GmItemServices& AgentItems() {
    return GmItemGetServices();
}

constexpr uint32_t AGENT_DOLL_INNER_STYLES = 0x4080;
constexpr uint32_t AGENT_DOLL_HIGHLIGHT_HOVER = 1, AGENT_DOLL_HIGHLIGHT_SELECTED = 2;
constexpr uint32_t AGENT_DOLL_APPEARANCE_ITEMS = 5;
constexpr uint32_t MAP_KIND_OUTPOST = 0, MAP_KIND_GAME = 1;
constexpr uint32_t MAP_FLAG_COSTUMES_HIDDEN = 0x40000, MAP_FLAG_COSTUMES_SHOWN = 0x40000000;
constexpr uint32_t GUILD_UI_CHANGED[3] = {0x100000c9, 0x100000ca, 0x100000de};
constexpr uint32_t CHAR_UI_AGENT_CHANGED = 0x10000007, CHAR_UI_AGENT_REBUILT = 0x1000003e;
constexpr uint32_t CHAR_UI_VISIBILITY = 0x1000006b;

// 0 means no controlled agent. An empty doll also has agent 0, so a comparison with this value
// needs a test for a non-zero agent beside it, or an empty doll would pass for the player's.
uint32_t Controlled() {
    return AgentItems().controlledAgent ? AgentItems().controlledAgent() : 0;
}

// State of one doll frame, allocated on create and deleted on destroy. Agent 0 stands for an empty
// doll.
struct AgentDoll {
    FrameId frame = 0;
    uint32_t styles = 0;
    uint32_t agent = 0;
    // When set, it takes the place of the guild cape. SetAgent leaves it alone, so it outlasts a
    // change of agent until a null emblem is sent.
    std::optional<GmDollEmblem> emblem;

    FrameId Inner() const { return FrameGetChild(frame, AGENT_DOLL_CHILD_DOLL); }
    // The receiver gets a pointer to the words, which live until the send returns.
    void SendInner(uint32_t msg, std::initializer_list<uint32_t> words) const {
        const std::vector<uint32_t> w(words);
        FrameSendMsg(Inner(), msg, (uintptr_t)w.data(), 0);
    }
    uint32_t Inventory() const { return agent ? GmItemGetAgentInventory(agent) : 0; }

    // Sends the address of the local handle, not the handle itself, so it is valid during the send
    // alone. A null handle goes out as 0 rather than as a pointer to null.
    void SendComposite(GmDollHandle composite, bool alt) const {
        FrameSendMsg(Inner(), alt ? DOLL_MSG_SET_COMPOSITE_ALT_BOUNDS : DOLL_MSG_SET_COMPOSITE,
                     composite ? (uintptr_t)&composite : 0, 0);
    }
    // Takes the first source that answers: the controlled player's appearance, an appearance row,
    // a hero's or pet's composite, then the agent view's. If none answers, nothing is sent.
    // Callers make sure the agent is not 0, which would match a controlled agent of 0.
    void BuildModel() const {
        const GmAgentDollServices& s = AgentSvc();
        if (agent == Controlled()) {
            SendComposite(nullptr, false);
            FrameSendMsg(Inner(), DOLL_MSG_SET_APPEARANCE, s.controlledAppearance ? s.controlledAppearance() : 0, 0);
            return;
        }
        if (const uint32_t word = s.agentAppearance ? s.agentAppearance(agent) : 0) {
            SendComposite(nullptr, false);
            FrameSendMsg(Inner(), DOLL_MSG_SET_APPEARANCE, word, 0);
            // One buffer serves all the entries: it is sent straight after being filled, and an
            // entry that reports false is passed over.
            uint32_t item[3];
            for (uint32_t e = 0; e < AGENT_DOLL_APPEARANCE_ITEMS && s.agentCompositeItem; ++e)
                if (s.agentCompositeItem(agent, e, item))
                    SendInner(DOLL_MSG_SET_COMPOSITE_ITEM, {item[0], item[1], item[2]});
            return;
        }
        bool alt = false;
        if (GmDollHandle hero = s.heroComposite ? s.heroComposite(agent, &alt) : nullptr) {
            // The message carries the handle's address and the handle is ours to close, so closing
            // has to wait until the send is done.
            SendComposite(hero, alt);
            if (s.closeComposite)
                s.closeComposite(hero);
            return;
        }
        if (GmDollHandle view = s.viewComposite ? s.viewComposite(agent) : nullptr) {
            SendComposite(view, false);
            if (s.closeComposite)
                s.closeComposite(view);
        }
    }
    // A given emblem wins, then the guild cape if the agent is the controlled one. Otherwise the
    // message still goes out, with null.
    void RefreshEmblem() const {
        GmDollEmblem cape;
        const GmDollEmblem* shown = nullptr;
        if (emblem)
            shown = &*emblem;
        else if (agent && agent == Controlled() && AgentSvc().guildCape && AgentSvc().guildCape(&cape))
            shown = &cape;
        FrameSendMsg(Inner(), DOLL_MSG_SET_EMBLEM, (uintptr_t)shown, 0);
    }
    // Builds the flags from scratch. Without a given emblem they stay 0 for agents other than the
    // controlled one and for map kinds other than the two tested.
    void RefreshVisibility() const {
        const GmAgentDollServices& s = AgentSvc();
        uint32_t f = 0;
        if (agent && agent == Controlled()) {
            const uint32_t v = s.visibilityFlags ? s.visibilityFlags() : 0;
            // With no mapKind service the kind is 2, which matches neither branch below.
            const uint32_t kind = s.mapKind ? s.mapKind() : 2;
            if (kind == MAP_KIND_OUTPOST) {
                // Each setting has a pair of bits, the upper for outposts and the lower for game
                // maps, and a clear bit sets the flag. With v = 0x0A an outpost gives 0|0|4|8 =
                // 12, while a game map finds none of its bits set and gives 1|2|4|8 = 15.
                f = (v & 2 ? 0 : 1) | (v & 8 ? 0 : 2) | (v & 0x20 ? 0 : 4) | (v & 0x80 ? 0 : 8);
            } else if (kind == MAP_KIND_GAME) {
                f = (v & 1 ? 0 : 1) | (v & 4 ? 0 : 2) | (v & 0x10 ? 0 : 4) | (v & 0x40 ? 0 : 8);
                const uint32_t mapFlags = s.mapFlags ? s.mapFlags() : 0;
                // The shown flag overrides the hidden flag when a map carries both.
                if ((mapFlags & MAP_FLAG_COSTUMES_HIDDEN) && !(mapFlags & MAP_FLAG_COSTUMES_SHOWN))
                    f |= DOLL_FLAG_HIDE_SLOT7 | DOLL_FLAG_HIDE_SLOT8;
            }
        }
        // A given emblem shows, over the costume slots.
        if (emblem)
            f = (f & ~DOLL_FLAG_NO_EMBLEM) | DOLL_FLAG_HIDE_SLOT7 | DOLL_FLAG_HIDE_SLOT8;
        SendInner(DOLL_MSG_SET_FLAGS, {0xFFFFFFFF, f});
    }
    // The agent is stored before anything is sent, because BuildModel, RefreshEmblem and
    // RefreshVisibility read it. Setting the same agent again does nothing, so it cannot be used
    // to force a rebuild. Agent 0 hides the inner doll and kills its tip, while its equipment
    // slots are cleared when the next agent comes.
    void SetAgent(uint32_t a) {
        if (a == agent)
            return;
        agent = a;
        const FrameId inner = Inner();
        if (!a) {
            FrameShow(inner, 0);
            FrameKillTip(inner);
            return;
        }
        FrameShow(inner, 1);
        // Empties every slot first, since the loop further down sends just the usable items and
        // would leave the last agent's items in the other slots.
        for (uint32_t slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot)
            SendInner(DOLL_MSG_SET_EQUIP_SLOT, {0, slot, 0});
        BuildModel();
        RefreshEmblem();
        RefreshVisibility();
        const uint32_t inventory = Inventory();
        const bool row = AgentSvc().agentAppearance && AgentSvc().agentAppearance(a) != 0;
        for (uint32_t slot = 0; inventory && AgentItems().equipSlotItem && slot < DOLL_EQUIP_SLOTS; ++slot) {
            // An agent with an appearance row takes slots 0 and 1 from its inventory and no more.
            if (row && slot >= 2)
                break;
            uint32_t usable = 0;
            const uint32_t item = AgentItems().equipSlotItem(inventory, slot, &usable);
            if (usable)
                SendInner(DOLL_MSG_SET_EQUIP_SLOT, {item, slot, 0});
        }
        if (styles & AGENT_DOLL_STYLE_NAME_TIP) {
            const char16_t* name = AgentSvc().agentNameText ? AgentSvc().agentNameText(a) : nullptr;
            if (name && AgentItems().tipTextProc) {
                // The size passed on is in bytes and counts the terminator: a name of 3 characters
                // gives (3 + 1) * 2 = 8.
                std::u16string copy(name);
                FrameSetTip(inner, 0, AgentItems().tipTextProc, copy.c_str(),
                            (uint32_t)((copy.size() + 1) * sizeof(char16_t)));
                const Coord2f none = {0, 0};
                FrameSetTipPos(inner, 4, 2, &none);
            }
        }
    }
    // Finds the highlight by its child code and creates it when the first hover or selection
    // message arrives, so a doll that gets neither has no such frame.
    FrameId Highlight() {
        if (const FrameId h = FrameGetChild(frame, AGENT_DOLL_CHILD_HIGHLIGHT))
            return h;
        return FrameCreate(frame, 0x80, AGENT_DOLL_CHILD_HIGHLIGHT, GmAgentDollHighlightProc, nullptr, nullptr);
    }
    // What a drag of kind and value is answered here. The dragged item may
    // have gone since it was picked up.
    int32_t Accept(uint32_t kind, uint32_t value) const {
        if (!agent)
            return INV_ACCEPT_NONE;
        // Stored gold is taken by the controlled agent alone, and not while the withdraw limit is
        // 0.
        if (kind == INV_DRAG_STORED_GOLD)
            return agent == Controlled() && GmGoldGetWithdrawLimit() > 0 ? INV_ACCEPT_TAKE : INV_ACCEPT_NONE;
        if (kind != INV_DRAG_ITEM)
            return INV_ACCEPT_NONE;
        const GmItemServices& items = AgentItems();
        // The validity test comes before the other item queries, so they run just on items that
        // still exist. An unset itemValid or isEquippable refuses the drag.
        if (!value || !items.itemValid || !items.itemValid(value) || !Inventory())
            return INV_ACCEPT_NONE;
        if (!items.isEquippable || !items.isEquippable(value))
            return INV_ACCEPT_NONE;
        const uint32_t mask = items.equipMask ? items.equipMask(value) & EQUIP_MASK_ALL : 0;
        const bool hero = items.heroInventory && items.heroInventory(agent) != 0;
        // High mask bits bar an item from heroes. Other agents accept it whatever the mask.
        return !GmItemEquipMaskHasHighBits(mask) || !hero ? INV_ACCEPT_EQUIP : INV_ACCEPT_NONE;
    }
};

}  // namespace

// Copies the table, so the caller's struct may go afterwards. Null puts back an empty table. Dolls
// already built are not refreshed.
void GmAgentDollSetServices(const GmAgentDollServices* services) {
    s_agentDollServices = services ? *services : GmAgentDollServices{};
}

const GmAgentDollServices& GmAgentDollGetServices() {
    return s_agentDollServices;
}

int32_t GmAgentDollHighlightProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // The flags live in the frame's own slot: bit 0 hover, bit 1 selected.
    auto& flags = *reinterpret_cast<uintptr_t*>(hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            flags = 0;
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case AGENT_DOLL_HIGHLIGHT_MSG_HOVER:
        case AGENT_DOLL_HIGHLIGHT_MSG_SELECTED: {
            const uintptr_t bit =
                hdr->msgId == AGENT_DOLL_HIGHLIGHT_MSG_HOVER ? AGENT_DOLL_HIGHLIGHT_HOVER : AGENT_DOLL_HIGHLIGHT_SELECTED;
            // Any non-zero value sets the bit, and the other bit is left as it was.
            flags = first ? (flags | bit) : (flags & ~bit);
            FrameInvalidateContent(hdr->frameId);
            return 0;
        }
        case AGENT_DOLL_HIGHLIGHT_MSG_GET_FLAGS:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = (uint32_t)flags;
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Routes a message to the AgentDoll behind the frame. Cases that return 0 have dealt with it,
// while those that break, such as layout, still go on to the default procedure.
int32_t GmAgentDollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the slot itself, so that assigning doll on create and destroy writes the
    // frame's stored pointer.
    auto*& doll = *reinterpret_cast<AgentDoll**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!doll, "!m_doll");
        doll = new AgentDoll;
        doll->frame = id;
        doll->styles = hdr->styles;
        FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0xFFFFFFFF);
        if (hdr->styles & AGENT_DOLL_STYLE_PANEL) {
            // The panel's look waits for the shared background control.
            const FrameId panel = FrameCreate(id, 0x80, AGENT_DOLL_CHILD_PANEL, FrameDefProc, nullptr, nullptr);
            FrameSetMouseFlags(panel, 0, 0xFFFFFFFF);
        }
        const uint32_t innerStyles = AGENT_DOLL_INNER_STYLES |
                                     (hdr->styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND ? DOLL_STYLE_BACKGROUND : 0);
        // Starts hidden because a new doll has agent 0. SetAgent shows it, and so does a
        // background colour.
        FrameShow(FrameCreate(id, innerStyles, AGENT_DOLL_CHILD_DOLL, GmDollProc, nullptr, nullptr), 0);
        for (uint32_t msg : {CHAR_UI_AGENT_CHANGED, CHAR_UI_AGENT_REBUILT, CHAR_UI_VISIBILITY, GUILD_UI_CHANGED[0],
                             GUILD_UI_CHANGED[1], GUILD_UI_CHANGED[2], (uint32_t)ITEM_UI_ITEM_EQUIPPED,
                             (uint32_t)ITEM_UI_ITEM_UNEQUIPPED})
            FrameRegisterMsg(id, msg);
        return FrameDefProc(hdr, first, second);
    }
    if (!doll)
        return FrameDefProc(hdr, first, second);
    AgentDoll& d = *doll;
    // Usable just for messages whose first parameter is a pointer. For others, such as
    // AGENT_DOLL_MSG_SET_AGENT, first is a plain number and words must not be read.
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default procedure runs while the doll still exists. The slot is then cleared, so
            // a late message is caught by the null test above.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete doll;
            doll = nullptr;
            return result;
        }
        case AGENT_DOLL_MSG_SET_AGENT: d.SetAgent((uint32_t)first); return 0;
        case AGENT_DOLL_MSG_GET_AGENT:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = d.agent;
            return 0;
        case AGENT_DOLL_MSG_SET_BACKGROUND_COLOR:
            if (!(d.styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND) || !words)
                return 0;
            FrameSendMsg(d.Inner(), DOLL_MSG_SET_BACKGROUND_COLOR, first, 0);
            if (!d.agent) {
                // An empty doll shows only the colour.
                FrameShow(d.Inner(), 1);
                FrameSendMsg(d.Inner(), DOLL_MSG_SET_APPEARANCE,
                             GmDollGetServices().defaultAppearance ? GmDollGetServices().defaultAppearance() : 0, 0);
                FrameSendMsg(d.Inner(), DOLL_MSG_SET_HIDDEN_PARTS, 0xFFFFFFFF, 0);
            }
            return 0;
        case AGENT_DOLL_MSG_SET_HOVER:
            FrameSendMsg(d.Highlight(), AGENT_DOLL_HIGHLIGHT_MSG_HOVER, first, 0);
            return 0;
        case AGENT_DOLL_MSG_SET_SELECTED:
            FrameSendMsg(d.Highlight(), AGENT_DOLL_HIGHLIGHT_MSG_SELECTED, first, 0);
            return 0;
        case AGENT_DOLL_MSG_SET_INTERACTION: FrameSendMsg(d.Inner(), DOLL_MSG_SET_INTERACTION, first, 0); return 0;
        case AGENT_DOLL_MSG_SET_EMBLEM:
            if (first)
                d.emblem = *reinterpret_cast<const GmDollEmblem*>(first);
            else
                d.emblem.reset();
            d.RefreshEmblem();
            d.RefreshVisibility();
            return 0;
        // A follow framing with a non-zero second word hides all but the portrait parts. Any other
        // framing sends 0, which replaces an earlier mask.
        case AGENT_DOLL_MSG_SET_FRAMING:
            if (!words)
                return 0;
            FrameSendMsg(d.Inner(), DOLL_MSG_SET_FRAMING, first, 0);
            FrameSendMsg(d.Inner(), DOLL_MSG_SET_HIDDEN_PARTS,
                         words[0] == DOLL_FRAMING_FOLLOW && words[1] ? AGENT_DOLL_PORTRAIT_HIDDEN : 0, 0);
            return 0;
        case CHAR_UI_AGENT_CHANGED:
            // The agent is first itself here, but the second word of an array in the rebuilt
            // message below.
            if (d.agent && first == d.agent)
                d.BuildModel();
            return 0;
        case CHAR_UI_AGENT_REBUILT:
            if (d.agent && words && words[1] == d.agent)
                d.BuildModel();
            return 0;
        case CHAR_UI_VISIBILITY:
            if (d.agent && d.agent == Controlled())
                d.RefreshVisibility();
            return 0;
        case ITEM_UI_ITEM_EQUIPPED:
        case ITEM_UI_ITEM_UNEQUIPPED: {
            // The words are inventory, item, slot and a flag. Inventory 0 is refused, or a doll
            // without one would match a message that carries 0.
            const uint32_t inventory = d.agent ? d.Inventory() : 0;
            if (!words || !inventory || words[0] != inventory)
                return 0;
            // The slot comes from the server.
            const uint32_t slot = words[2];
            if (slot >= DOLL_EQUIP_SLOTS) {
                LogMsg(LOG_WARNING, "Agent doll: equipment slot %u out of range, dropped", slot);
                return 0;
            }
            // Item 0 empties the slot. Words {inventory, 512, 1, 1} on equip send {512, 1, 0}; on
            // unequip, or with a last word of 0, they send {0, 1, 0}.
            const uint32_t item = hdr->msgId == ITEM_UI_ITEM_EQUIPPED && words[3] ? words[1] : 0;
            d.SendInner(DOLL_MSG_SET_EQUIP_SLOT, {item, slot, 0});
            return 0;
        }
        case FRAME_MSG_DRAG_OVER:
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (!m || !m->dropResult)
                return 0;
            // The drag's data pointer carries a number, the item in an item drag, so it is cast
            // and not followed.
            const uint32_t value = (uint32_t)(uintptr_t)m->data;
            const int32_t code = d.Accept(m->type, value);
            *m->dropResult = code;
            // Drag-over and drop both report the code, but just a dropped item asks for equipping.
            // Stored gold gets its code and no broadcast from here.
            if (hdr->msgId == FRAME_MSG_DROP && m->type == INV_DRAG_ITEM && code == INV_ACCEPT_EQUIP) {
                const uint32_t request[2] = {value, d.agent};
                FrameBroadcastMsg(INV_MSG_EQUIP, (uintptr_t)request, 0);
            }
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec || rec->controlId != AGENT_DOLL_CHILD_DOLL)
                break;
            // Passes the inner doll's button and hover notices up under this frame's own ids. Its
            // other notices end here.
            if (rec->notifyId == DOLL_NOTIFY_BUTTON_DOWN)
                FrameNotify(id, AGENT_DOLL_NOTIFY_BUTTON, rec->notifyData, rec->notifyParam);
            else if (rec->notifyId == DOLL_NOTIFY_HOVER)
                FrameNotify(id, AGENT_DOLL_NOTIFY_HOVER, rec->notifyData, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            // Every child fills the doll.
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (!m)
                break;
            const Coord2f at = {0, 0}, size = {m->width, m->height};
            for (int32_t code : {AGENT_DOLL_CHILD_PANEL, AGENT_DOLL_CHILD_DOLL, AGENT_DOLL_CHILD_HIGHLIGHT})
                if (const FrameId child = FrameGetChild(id, code))
                    FrameSetPosition(child, &at, &size);
            break;
        }
        default:
            // The doll control's own messages are not taken here.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < DOLL_MSG_EX)
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
