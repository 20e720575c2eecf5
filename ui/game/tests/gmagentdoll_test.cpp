/*
 * Drives the agent doll and the posse roster through real frame messages, while the item, agent
 * and doll services behind them are lambdas over one table, s_w. A test fills s_w, creates its
 * frames under a parent that records what it hears, sends messages or broadcasts, and compares the
 * recorded strings, slot arrays, notices and equip requests. The lambdas capture nothing, so this
 * state sits at namespace scope and SetUp clears it for each test. The fixture installs the fakes
 * before it creates the parent and destroys the parent before it takes them away.
 */
#include "ui/game/gmagentdoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/tests/frscript.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace gmagentdoll_test {
namespace {

// The agent, inventory and player ids differ from one another, so passing one kind where another
// belongs makes a lookup fail instead of passing by luck.
constexpr uint32_t ME = 10, LOCAL = 11, HERO = 20, HERO_INVENTORY = 21, PLAYER = 3;
// Item ids start at 1 because 0 means an empty slot in the nine-slot arrays.
constexpr uint32_t SWORD = 1, ARMOUR = 2, RING = 3;

struct World {
    std::vector<std::string> doll;  // what the inner dolls were sent
    // One array of nine items per equipSlot call: back() is what was sent last, and a growing size
    // shows that a message led to a call.
    std::vector<std::vector<uint32_t>> equips;
    std::vector<std::pair<uint32_t, uint32_t>> heroes;  // {agent, owner}
    // A mask of 0 is an item that exists but cannot be worn; a missing key is an item that is
    // gone.
    std::map<uint32_t, uint32_t> held;                 // item -> equip mask
    std::map<uint32_t, uint32_t> worn;                 // slot -> item, of LOCAL
};
World s_w;

GmItemServices MakeItems() {
    GmItemServices s = {};
    s.controlledAgent = [] { return ME; };
    s.localInventory = [] { return LOCAL; };
    s.heroInventory = [](uint32_t agent) { return agent == HERO ? HERO_INVENTORY : 0u; };
    s.hero = [](uint32_t index, uint32_t* agent, uint32_t* inventory) {
        if (index)
            return false;
        *agent = HERO;
        *inventory = HERO_INVENTORY;
        return true;
    };
    s.itemValid = [](uint32_t item) { return s_w.held.count(item) != 0; };
    // at throws for an item not in held, so itemValid has to be asked before this and equipMask.
    // The case with item 77 depends on that order.
    s.isEquippable = [](uint32_t item) { return s_w.held.at(item) != 0; };
    s.equipMask = [](uint32_t item) { return s_w.held.at(item); };
    s.equipSlotItem = [](uint32_t inventory, uint32_t slot, uint32_t* usable) {
        *usable = inventory == LOCAL && s_w.worn.count(slot);
        // Reads the slot only after count has found it, since operator[] would insert a zero item
        // for an empty slot.
        return *usable ? s_w.worn[slot] : 0u;
    };
    return s;
}
const GmItemServices s_items = MakeItems();

GmAgentDollServices MakeAgents() {
    GmAgentDollServices s = {};
    // Differs from defaultAppearance's 0x1000, so the record tells the player's own look (4660)
    // from the default one (4096).
    s.controlledAppearance = [] { return 0x1234u; };
    s.playerAgent = [] { return ME; };
    s.localPlayer = [] { return PLAYER; };
    // Hands out heroes of every owner and returns false past the end, so leaving out other
    // players' heroes is up to the roster.
    s.partyHero = [](uint32_t index, uint32_t* agent, uint32_t* owner) {
        if (index >= s_w.heroes.size())
            return false;
        *agent = s_w.heroes[index].first;
        *owner = s_w.heroes[index].second;
        return true;
    };
    return s;
}
const GmAgentDollServices s_agents = MakeAgents();

GmDollServices MakeDolls() {
    GmDollServices s = {};
    // Static, because the lambda below captures nothing, and not reset between tests, so handles
    // keep rising. The first call gives model 1001 and doll 1; neither is zero, so neither looks
    // like a null handle.
    static int next = 1;
    s.playerCreate = [](uint32_t, bool, uint32_t appearance, GmDollHandle* model) {
        s_w.doll.push_back("appearance " + std::to_string(appearance));
        *model = reinterpret_cast<GmDollHandle>((uintptr_t)1000 + next);
        return reinterpret_cast<GmDollHandle>((uintptr_t)next++);
    };
    s.duplicate = [](GmDollHandle h) { return h; };
    s.equipSlot = [](GmDollHandle, GmDollHandle, const uint32_t items[9], const uint32_t*, uint32_t, uint32_t) {
        // Copies the nine words at once, as the array belongs to the caller.
        s_w.equips.emplace_back(items, items + 9);
    };
    s.setPartMasks = [](GmDollHandle, uint32_t mask) { s_w.doll.push_back("parts " + std::to_string(mask)); };
    s.defaultAppearance = [] { return 0x1000u; };
    return s;
}
const GmDollServices s_dolls = MakeDolls();

// The parent: what it hears.
std::vector<std::pair<uint32_t, uint32_t>> s_notices;
std::vector<std::vector<uint32_t>> s_equipRequests;
// Records the two kinds of message the tests ask about, then passes every message on to
// FrameDefProc, recorded or not.
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back({rec->notifyId, rec->notifyData});
    }
    // first points at two words, the item and then the agent that is to wear it.
    if (hdr->frameId && hdr->msgId == INV_MSG_EQUIP && first) {
        const auto* w = reinterpret_cast<const uint32_t*>(first);
        s_equipRequests.push_back({w[0], w[1]});
    }
    return FrameDefProc(hdr, first, second);
}

class GmAgentDollTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World();
        s_notices.clear();
        s_equipRequests.clear();
        GmItemSetServices(&s_items);
        GmAgentDollSetServices(&s_agents);
        GmDollSetServices(&s_dolls);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameRegisterMsg(m_parent, INV_MSG_EQUIP);
    }
    // The base class is torn down while the property context is still current; the context is
    // unset and destroyed last.
    void TearDown() override {
        FrameDestroy(m_parent);
        GmDollSetServices(nullptr);
        GmAgentDollSetServices(nullptr);
        GmItemSetServices(nullptr);
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId AgentDoll(uint32_t agent, uint32_t styles = 0) const {
        const FrameId doll = FrameCreate(m_parent, styles, 4, GmAgentDollProc, nullptr, nullptr);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agent, 0);
        return doll;
    }
    // Sends one drag message straight to the doll and returns what the handler wrote through the
    // code pointer; -1 comes back if nothing was written. The item id travels as the pointer value
    // itself, not as something pointed at.
    static int32_t Drag(FrameId doll, uint32_t msg, uint32_t kind, uint32_t value) {
        int32_t code = -1;
        FrameDragTargetMsg m = {5, 5, kind, (const void*)(uintptr_t)value, &code, 0, 0};
        FrameMsgDispatch(FrameFromId(doll), msg, (uintptr_t)&m, 0);
        return code;
    }
    // Lists the roster's children in sibling order. A doll's code is CHILD_DOLL_AGENT_FIRST plus
    // its agent, so taking that off gives the agent; a lower code is a padding doll and reads as
    // 0.
    static std::vector<uint32_t> Agents(FrameId roster) {
        std::vector<uint32_t> out;
        for (FrameId c = FrameGetRelative(roster, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(roster, FRAME_RELATION_CHILD_NEXT, c)) {
            const int32_t code = FrameGetCode(c);
            out.push_back(code >= CHILD_DOLL_AGENT_FIRST ? (uint32_t)(code - CHILD_DOLL_AGENT_FIRST) : 0);
        }
        return out;
    }
    static uint32_t Selected(FrameId roster) {
        // No agent in these tests has this id, so a roster that leaves the message unanswered
        // fails the comparison.
        uint32_t out = 0xDEAD;
        FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_SELECTED, 0, (uintptr_t)&out);
        return out;
    }
    // Gives 1 for a hovered doll and 2 for a selected one. A doll without a highlight child gives
    // 0, the same as one whose flags are clear.
    static uint32_t HighlightOf(FrameId roster, uint32_t agent) {
        const FrameId doll = FrameGetChild(roster, CHILD_DOLL_AGENT_FIRST + (int32_t)agent);
        const FrameId highlight = FrameGetChild(doll, AGENT_DOLL_CHILD_HIGHLIGHT);
        uint32_t flags = 0;
        if (highlight)
            FrameSendMsg(highlight, AGENT_DOLL_HIGHLIGHT_MSG_GET_FLAGS, 0, (uintptr_t)&flags);
        return flags;
    }
};

TEST_F(GmAgentDollTest, DropsEquipWhatTheAgentMayWear) {
    s_w.held = {{SWORD, 0x1}, {ARMOUR, 0x4}, {RING, 0}};
    // Agent 99 is neither ME nor HERO, so the fakes give it no inventory; agent 0 leaves the doll
    // empty.
    const FrameId mine = AgentDoll(ME), hero = AgentDoll(HERO), stranger = AgentDoll(99), empty = AgentDoll(0);
    struct Case {
        const char* what;
        FrameId doll;
        uint32_t kind, item;
        int32_t code;
    };
    const Case cases[] = {
        {"a weapon on a hero", hero, INV_DRAG_ITEM, SWORD, INV_ACCEPT_EQUIP},
        {"armour on a hero", hero, INV_DRAG_ITEM, ARMOUR, INV_ACCEPT_NONE},
        {"armour on the player", mine, INV_DRAG_ITEM, ARMOUR, INV_ACCEPT_EQUIP},
        {"what cannot be worn", mine, INV_DRAG_ITEM, RING, INV_ACCEPT_NONE},
        {"an agent without an inventory", stranger, INV_DRAG_ITEM, SWORD, INV_ACCEPT_NONE},
        {"a doll without an agent", empty, INV_DRAG_ITEM, SWORD, INV_ACCEPT_NONE},
        {"an item gone since the pick-up", mine, INV_DRAG_ITEM, 77, INV_ACCEPT_NONE},
        {"a bag", mine, INV_DRAG_BAG, SWORD, INV_ACCEPT_NONE},
    };
    for (const Case& c : cases) {
        s_equipRequests.clear();
        EXPECT_EQ(Drag(c.doll, FRAME_MSG_DRAG_OVER, c.kind, c.item), c.code) << c.what;
        EXPECT_EQ(Drag(c.doll, FRAME_MSG_DROP, c.kind, c.item), c.code) << c.what;
        // Counted after both the hover and the drop: a single request means that they did not both
        // send one.
        EXPECT_EQ(s_equipRequests.size(), c.code == INV_ACCEPT_EQUIP ? 1u : 0u) << c.what;
        // EXPECT_EQ does not stop the test, so the element is read only if there is one.
        if (!s_equipRequests.empty()) {
            EXPECT_EQ(s_equipRequests[0][0], c.item) << c.what;
        }
    }
    // The request names the doll's agent.
    s_equipRequests.clear();
    Drag(hero, FRAME_MSG_DROP, INV_DRAG_ITEM, SWORD);
    EXPECT_EQ(s_equipRequests, (std::vector<std::vector<uint32_t>>{{SWORD, HERO}}));
    // The item leaves between the hover and the drop: refused.
    EXPECT_EQ(Drag(mine, FRAME_MSG_DRAG_OVER, INV_DRAG_ITEM, SWORD), INV_ACCEPT_EQUIP);
    // The hover just before was accepted, so a drop that relied on that answer would send a
    // request for an item no longer held.
    s_w.held.erase(SWORD);
    s_equipRequests.clear();
    EXPECT_EQ(Drag(mine, FRAME_MSG_DROP, INV_DRAG_ITEM, SWORD), INV_ACCEPT_NONE);
    EXPECT_TRUE(s_equipRequests.empty());
    for (FrameId d : {mine, hero, stranger, empty})
        FrameDestroy(d);
}

// The player's doll wears what the player wears; equip broadcasts change
// one slot, and only for its own inventory and the nine slots.
TEST_F(GmAgentDollTest, TheDollMirrorsTheAgentsEquipment) {
    // Filled before the doll is made, because setting the agent is what reads the worn slots.
    s_w.worn = {{0, SWORD}, {2, ARMOUR}};
    const FrameId doll = AgentDoll(ME);
    EXPECT_NE(std::find(s_w.doll.begin(), s_w.doll.end(), "appearance " + std::to_string(0x1234)), s_w.doll.end());
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(s_w.equips.empty());
    EXPECT_EQ(s_w.equips.back(), (std::vector<uint32_t>{SWORD, 0, ARMOUR, 0, 0, 0, 0, 0, 0}));
    struct Case {
        const char* what;
        uint32_t message;
        // Equipping carries {inventory, item, slot, usable}; taking off carries the first three.
        std::vector<uint32_t> words;
        std::vector<uint32_t> shown;  // empty: no change
    };
    // The rows build on each other: item 9 put into slot 4 by the first is still there after the
    // third clears slot 2. The last slot, 0xFFFFFFFF, would pass an upper bound check made on
    // signed numbers, where it is -1.
    const Case cases[] = {
        {"a helm put on", ITEM_UI_ITEM_EQUIPPED, {LOCAL, 9, 4, 1}, {SWORD, 0, ARMOUR, 0, 9, 0, 0, 0, 0}},
        {"an unusable item shows nothing", ITEM_UI_ITEM_EQUIPPED, {LOCAL, 8, 5, 0}, {SWORD, 0, ARMOUR, 0, 9, 0, 0, 0, 0}},
        {"taken off", ITEM_UI_ITEM_UNEQUIPPED, {LOCAL, ARMOUR, 2}, {SWORD, 0, 0, 0, 9, 0, 0, 0, 0}},
        {"another inventory", ITEM_UI_ITEM_EQUIPPED, {HERO_INVENTORY, 7, 3, 1}, {}},
        {"slot 9", ITEM_UI_ITEM_EQUIPPED, {LOCAL, 7, 9, 1}, {}},
        {"a slot far out", ITEM_UI_ITEM_UNEQUIPPED, {LOCAL, 7, 0xFFFFFFFF}, {}},
    };
    for (const Case& c : cases) {
        const size_t before = s_w.equips.size();
        FrameBroadcastMsg(c.message, (uintptr_t)c.words.data(), 0);
        if (c.shown.empty()) {
            EXPECT_EQ(s_w.equips.size(), before) << c.what;
        } else {
            // Asks for a new call even where the array stays equal, as with the unusable item,
            // which leaves slot 5 at 0.
            ASSERT_GT(s_w.equips.size(), before) << c.what;
            EXPECT_EQ(s_w.equips.back(), c.shown) << c.what;
        }
    }
    // An agent without an inventory takes no broadcast, even one naming no
    // inventory.
    const FrameId stranger = AgentDoll(99);
    FrameSendMsg(FrameGetChild(stranger, AGENT_DOLL_CHILD_DOLL), DOLL_MSG_SET_APPEARANCE, 0x1000, 0);
    const size_t before = s_w.equips.size();
    // Inventory 0 equals what heroInventory answers for agent 99, so comparing the two ids alone
    // would count as a match.
    const uint32_t none[4] = {0, 7, 3, 1};
    FrameBroadcastMsg(ITEM_UI_ITEM_EQUIPPED, (uintptr_t)none, 0);
    EXPECT_EQ(s_w.equips.size(), before);
    FrameDestroy(stranger);
    FrameDestroy(doll);
}

TEST_F(GmAgentDollTest, AnEmptyDollWithTheBackgroundShowsOnlyItsColour) {
    const FrameId doll = AgentDoll(0, AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL)));
    const uint32_t colour[2] = {POSSE_ROSTER_BACKGROUND_EMPTY, 1};
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, (uintptr_t)colour, 0);
    // Compares the whole record: one model with the default appearance, 0x1000 or 4096, then a
    // part mask of 0. Any further call would fail it.
    EXPECT_EQ(s_w.doll, (std::vector<std::string>{"appearance 4096", "parts 0"}));
    FrameDestroy(doll);
}

TEST_F(GmAgentDollTest, TheRosterPadsToEightAndSelectsAcrossRosters) {
    // Agent 22 belongs to player 9, which leaves the player and three heroes: four dolls and four
    // paddings.
    s_w.heroes = {{HERO, PLAYER}, {21, PLAYER}, {22, 9}, {23, PLAYER}};
    const FrameId a = FrameCreate(m_parent, 0, 7, GmPosseRosterProc, nullptr, nullptr);
    EXPECT_EQ(Agents(a), (std::vector<uint32_t>{ME, HERO, 21, 23, 0, 0, 0, 0})) << "another player's hero left out";
    EXPECT_EQ(Selected(a), ME);
    EXPECT_EQ(HighlightOf(a, ME), 2u);
    const FrameId b = FrameCreate(m_parent, 0, 8, GmPosseRosterProc, nullptr, nullptr);
    // A click on a hero in one roster selects it in both.
    s_notices.clear();
    // Sent from the doll's own frame, as if its button had been clicked.
    FrameNotify(FrameGetChild(a, CHILD_DOLL_AGENT_FIRST + HERO), AGENT_DOLL_NOTIFY_BUTTON, 0, 0);
    EXPECT_EQ(Selected(a), HERO);
    EXPECT_EQ(Selected(b), HERO);
    EXPECT_EQ(HighlightOf(a, ME), 0u);
    EXPECT_EQ(HighlightOf(b, HERO), 2u);
    // One notice from each roster, both naming the new selection.
    EXPECT_EQ(s_notices, (std::vector<std::pair<uint32_t, uint32_t>>{{6, HERO}, {6, HERO}}));
    // A hover is shown on the doll hovered.
    FrameNotify(FrameGetChild(a, CHILD_DOLL_AGENT_FIRST + 21), AGENT_DOLL_NOTIFY_HOVER, 1, 0);
    EXPECT_EQ(HighlightOf(a, 21), 1u);
    // Removing the selected hero selects the player first.
    const uint32_t removed[3] = {0, HERO, PLAYER};
    FrameBroadcastMsg(POSSE_ROSTER_UI_HERO_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(Agents(a), (std::vector<uint32_t>{ME, 21, 23, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Selected(a), ME);
    EXPECT_EQ(Selected(b), ME);
    // Heroes added up to eight and more: no place left.
    for (uint32_t agent = 30; agent < 36; ++agent) {
        const GmPosseHeroEntry entry = {agent, PLAYER, 1};
        // The second word is the address of the entry, which has to live until the broadcast
        // returns.
        const uintptr_t words[2] = {0, (uintptr_t)&entry};
        FrameBroadcastMsg(POSSE_ROSTER_UI_HERO_ADDED, (uintptr_t)words, 0);
    }
    EXPECT_EQ(Agents(a), (std::vector<uint32_t>{ME, 21, 23, 30, 31, 32, 33, 34, 35}));
    // Agents from the network past the codes: not shown.
    const GmPosseHeroEntry far = {0x1000000, PLAYER, 1};
    const uintptr_t words[2] = {0, (uintptr_t)&far};
    FrameBroadcastMsg(POSSE_ROSTER_UI_HERO_ADDED, (uintptr_t)words, 0);
    EXPECT_EQ(Agents(a).size(), 9u);
    // Laid out: at most 45 wide, one and a half times as high.
    const Coord2f at = {0, 0}, size = {300, 100};
    FrameSetPosition(a, &at, &size);
    FrameLayoutRun();
    const FrameRect first = Window(FrameGetChild(a, CHILD_DOLL_AGENT_FIRST + ME));
    // Nine dolls share 300, about 33.3 each, so the limit of 45 does not apply here; the height
    // follows as 50.
    EXPECT_FLOAT_EQ(first.x1 - first.x0, 300.0f / 9);
    EXPECT_FLOAT_EQ(first.y1 - first.y0, 1.5f * 300.0f / 9);
    FrameDestroy(b);
    FrameDestroy(a);
}

}  // namespace
}  // namespace gmagentdoll_test
