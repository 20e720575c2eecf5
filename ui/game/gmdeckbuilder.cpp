/*
 * Runs the root frame of the deck dialog: it creates the child panels, stacks them from the top
 * down and holds the one agent they show. GmDeckBuilderProc receives the frame's messages and
 * hands them to the helpers. While the dialog lives, a change of agent goes through SetAgent,
 * which informs the panels, refills the profession list, renews the title and broadcasts the agent
 * to the bars. The DeckBuilder record hangs in the frame's param slot from FRAME_MSG_CREATE to
 * FRAME_MSG_DESTROY. A profession pick leaves through the services, and the list is refilled when
 * a profession message names the shown agent.
 */
#include "ui/game/gmdeckbuilder.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmdeckbuilderint.h"
#include "ui/game/gmskbar.h"

using namespace deckbuilder;

namespace {

constexpr uint32_t CHILD_STYLES = 0x100;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr float ROW_HEIGHT = 22;
constexpr float HERO_ROW_HEIGHT = 50;
constexpr float ATTRIB_HEIGHT = 24;

struct DeckBuilder {
    FrameId frame;
    uint32_t agent;
};

// Rebuilds the list from nothing. Each item carries its profession number as data, which Notify
// reads back when the player picks one.
void FillProfessions(const DeckBuilder& deck) {
    const FrameId list = Child(deck.frame, GM_DECK_CHILD_PROFESSION);
    if (!list)
        return;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, 0, 0);
    GmDeckProfessionList entries;
    GmDeckBuilderProfessionEntries(deck.agent, &entries);
    for (uint32_t i = 0; i < entries.count; ++i)
        CtlDropListAddItem(list, entries.entries[i].text, entries.entries[i].profession);
    // A selected index equal to count means that no entry matches. An empty list, as for agent 0
    // or for professions not yet described, is no error and logs nothing.
    if (entries.selected < entries.count)
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, entries.selected, 0);
    else if (entries.count)
        LogMsg(LOG_ERROR, "Deck builder: agent %u's secondary profession is not among its entries", deck.agent);
    // A single entry leaves nothing to choose, so the list opens up from two entries on.
    FrameEnable(list, InOutpost() && entries.count > 1);
}

// The agent's name joins the title only while the hero row is shown; the plain title then becomes
// the extra parameter of the agent title. Create hides that row in category 5.
void SetTitle(const DeckBuilder& deck) {
    const char16_t* title = TextMakeCoded(Category5() ? GM_DECK_TEXT_TITLE_CATEGORY5 : GM_DECK_TEXT_TITLE);
    const FrameId heroes = Child(deck.frame, GM_DECK_CHILD_HERO_SELECT);
    if (deck.agent && heroes && FrameIsShown(heroes))
        title = AgentNameText(deck.agent, GM_DECK_TEXT_TITLE_AGENT, title);
    FrameSetTitle(deck.frame, title);
}

void SetAgent(DeckBuilder* deck, uint32_t agent) {
    if (agent == deck->agent)
        return;
    // Stored before anything is sent, because FillProfessions and SetTitle read it from the record
    // and a bar that answers the broadcast with a query must get the new agent.
    deck->agent = agent;
    LogMsg(LOG_NOTE, "Deck builder: shows agent %u", agent);
    for (int32_t code : {GM_DECK_CHILD_ATTRIB, GM_DECK_CHILD_SKILLS})
        if (const FrameId child = Child(deck->frame, code))
            FrameSendMsg(child, GM_DECK_MSG_SET_AGENT, agent, 0);
    FillProfessions(*deck);
    SetTitle(*deck);
    FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT, agent, 0);
}

// Builds the children before an agent is chosen, so that SetAgent finds the panels it has to
// inform. A null param means that no particular agent was asked for.
void Create(DeckBuilder* deck, const uint32_t* param) {
    const FrameId id = deck->frame;
    FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
    const bool category5 = Category5();
    FrameCreate(id, CHILD_STYLES, GM_DECK_CHILD_ATTRIB, GmDeckBuilderAttribProc, nullptr, u"Attributes");
    FrameCreate(id, CHILD_STYLES, GM_DECK_CHILD_PROFESSION, UiCtlDropListProc, nullptr, u"Profession");
    CtlTextCreateParam label = {TextMakeCoded(GM_DECK_TEXT_LABEL)};
    if (const FrameId text = FrameCreate(id, CHILD_STYLES, GM_DECK_CHILD_LABEL, CtlTextProc, &label, u"Label"))
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&LABEL_COLOR, 0);
    const FrameId heroes = FrameCreate(id, CHILD_STYLES, GM_DECK_CHILD_HERO_SELECT, GmPosseRosterProc, nullptr,
                                       u"Heroes");
    FrameCreate(id, CHILD_STYLES, GM_DECK_CHILD_SKILLS, GmDeckBuilderSkillsProc, nullptr, u"Skills");
    // In category 5 only the skills panel stays visible, and Layout then gives it the whole
    // dialog.
    for (int32_t code : {GM_DECK_CHILD_ATTRIB, GM_DECK_CHILD_PROFESSION, GM_DECK_CHILD_LABEL, GM_DECK_CHILD_HERO_SELECT})
        if (const FrameId child = Child(id, code))
            FrameShow(child, !category5);
    uint32_t agent = param ? *param : 0;
    // The roster has the last word: it is asked to select the wanted agent, and then the agent it
    // reports is the one shown. This keeps dialog and roster in step. Without a roster the param's
    // agent is taken directly.
    if (heroes) {
        if (agent)
            FrameSendMsg(heroes, POSSE_ROSTER_MSG_SELECT, agent, 0);
        FrameSendMsg(heroes, POSSE_ROSTER_MSG_GET_SELECTED, 0, (uintptr_t)&agent);
    }
    SetAgent(deck, agent);
    const FrameId attrib = Child(id, GM_DECK_CHILD_ATTRIB);
    if (attrib && FrameIsShown(attrib) && S().setPrefFlag)
        S().setPrefFlag(GM_DECK_PREF_ATTRIB_HINT, false);
    for (uint32_t msg : {GM_DECK_UI_PROFESSION_BITS, GM_DECK_UI_PROFESSION, GM_SKBAR_UI_DECK_AGENT_QUERY})
        FrameRegisterMsg(id, msg);
}

// Stacks the visible rows from the top; a hidden row takes no space. With all of them shown the
// roster covers 0 to 50, the profession row starts at 54, the attributes cover 77 to 101 and the
// skills panel gets everything from 107 down.
void Layout(const DeckBuilder& deck, float width, float height) {
    float y = 0;
    const FrameId heroes = Child(deck.frame, GM_DECK_CHILD_HERO_SELECT);
    if (heroes && FrameIsShown(heroes)) {
        Place(heroes, height, 0, y, width, HERO_ROW_HEIGHT);
        y += HERO_ROW_HEIGHT + 3;
    }
    const FrameId label = Child(deck.frame, GM_DECK_CHILD_LABEL);
    const FrameId list = Child(deck.frame, GM_DECK_CHILD_PROFESSION);
    if (label && list && FrameIsShown(list)) {
        // At width 300 the label is 100 wide, the list starts at 106 and is 193 wide, so it ends
        // at 299 and leaves one unit free on either side.
        const float labelWidth = std::min(width / 3, 120.0f);
        Place(label, height, 1, y + 1, labelWidth, ROW_HEIGHT);
        Place(list, height, 1 + labelWidth + 5, y + 1, width - labelWidth - 7, ROW_HEIGHT);
        y += ROW_HEIGHT + 2;
    }
    const FrameId attrib = Child(deck.frame, GM_DECK_CHILD_ATTRIB);
    if (attrib && FrameIsShown(attrib)) {
        Place(attrib, height, 0, y, width, ATTRIB_HEIGHT);
        y += ATTRIB_HEIGHT + 6;
    }
    if (const FrameId skills = Child(deck.frame, GM_DECK_CHILD_SKILLS))
        Place(skills, height, 0, y, width, height - y);
}

// A skill dragged from a bar's slot onto the dialog leaves the bar, where
// bars may be edited.
void DragOver(const FrameDragTargetMsg* m) {
    if (!m || m->type != GM_SKILL_DRAG_TYPE || !m->data || !m->dropResult)
        return;
    const auto* drag = static_cast<const GmSkillDrag*>(m->data);
    // In any other case dropResult keeps the value it came with.
    if (drag->hotkey < GM_SKBAR_SLOTS && InOutpost())
        *m->dropResult = GM_SKBAR_DROP_TAKEN;
}

void Notify(DeckBuilder* deck, const FrameNotifyRec* n) {
    if (!n || n->notifyId != 6)
        return;
    if (n->controlId == GM_DECK_CHILD_PROFESSION) {
        const FrameId list = Child(deck->frame, GM_DECK_CHILD_PROFESSION);
        const uint32_t index = list ? CtlDropListGetSelection(list) : CTL_DROPLIST_INDEX_NULL;
        // The count is asked for last: a missing list has already given CTL_DROPLIST_INDEX_NULL
        // and returned.
        if (!deck->agent || index == CTL_DROPLIST_INDEX_NULL || index >= CtlDropListGetCount(list))
            return;
        // The list is only enabled in an outpost; a change elsewhere is refused.
        if (!InOutpost()) {
            LogMsg(LOG_WARNING, "Deck builder: the secondary profession changes only in an outpost");
            // Refilling selects the agent's current secondary again, which takes the refused pick
            // off the screen.
            FillProfessions(*deck);
            return;
        }
        // The index is no profession number, since entries are left out. With professions 0, 3 and
        // 7 listed, index 2 stands for 7.
        if (S().setSecondaryProfession)
            S().setSecondaryProfession(deck->agent, CtlDropListGetItemData(list, index));
    } else if (n->controlId == GM_DECK_CHILD_HERO_SELECT) {
        SetAgent(deck, n->notifyData);
    }
}

}  // namespace

// A child being destroyed counts as missing, so callers need a single test before they send to it.
FrameId deckbuilder::Child(FrameId frame, int32_t code) {
    const FrameId child = frame ? FrameGetChild(frame, code) : 0;
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Turns a distance from the top into a bottom-up position: in a parent 200 high, top 53 and height
// 24 give y 123. A frame of 0 is ignored, so layouts can pass the result of Child directly.
void deckbuilder::Place(FrameId frame, float parentHeight, float x, float top, float width, float height) {
    if (!frame)
        return;
    height = std::max(height, 0.0f);
    const Coord2f point = {x, parentHeight - top - height}, size = {std::max(width, 0.000001f), height};
    FrameSetPosition(frame, &point, &size);
}

const char16_t* deckbuilder::AgentNameText(uint32_t agent, uint32_t id, const char16_t* extra) {
    // The character client's names are coded as the server sent them.
    const char16_t* name = agent ? Ask(S().agentName, (const char16_t*)nullptr, agent) : nullptr;
    // A missing, empty or malformed name is replaced here, so the composed string always has a
    // valid coded parameter.
    const char16_t* nameText = name && *name && TextValidateCoded(name) ? name : TextMakeCoded(GM_DECK_TEXT_EMPTY);
    if (extra)
        return TextMakeCodedV(id, TEXT_PARAM_CODED1, extra, TEXT_PARAM_CODED1 + 1, nameText, TEXT_PARAM_END);
    return TextMakeCodedV(id, TEXT_PARAM_CODED1, nameText, TEXT_PARAM_END);
}

int32_t GmDeckBuilderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // Taken by reference, so that create and destroy write to the frame's own slot.
    auto*& deck = *reinterpret_cast<DeckBuilder**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!deck, "!obj");
        // Stored before the default handling and Create, so a message that reaches this frame
        // meanwhile finds a record instead of the assertion below.
        deck = new DeckBuilder{id, 0};
        const int32_t result = FrameDefProc(hdr, first, second);
        Create(deck, first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        return result;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        if (deck) {
            // Cleared before the broadcast, so that a bar asking back cannot learn the departing
            // agent. The record itself is freed only after the default handling.
            deck->agent = 0;
            FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT, 0, 0);
        }
        const int32_t result = FrameDefProc(hdr, first, second);
        delete deck;
        deck = nullptr;
        return result;
    }
    ASSERTMSG(deck, "ptr");
    switch (hdr->msgId) {
        case FRAME_MSG_DRAG_OVER: DragOver(reinterpret_cast<const FrameDragTargetMsg*>(first)); return 0;
        case FRAME_MSG_NOTIFY_PARENT: Notify(deck, reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        // Leaves the switch instead of returning, so the default handler sees the layout message
        // too.
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                Layout(*deck, m->width, m->height);
            break;
        }
        case GM_DECK_UI_PROFESSION_BITS:
        case GM_DECK_UI_PROFESSION: {
            const auto* agent = reinterpret_cast<const uint32_t*>(first);
            if (agent && *agent && *agent == deck->agent)
                FillProfessions(*deck);
            return 0;
        }
        case GM_SKBAR_UI_DECK_AGENT_QUERY: {
            auto* out = reinterpret_cast<uint32_t*>(first);
            ASSERTMSG(out, "agentId");
            // A bar asking while the dialog goes hears no agent from it.
            if (!FrameIsDestroying(id))
                *out = deck->agent;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
