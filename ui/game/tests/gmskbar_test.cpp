/*
 * Drives the skill bar's frame code against a pretend character client and checks what it shows,
 * asks and refuses. The service tables read one global world, which a test fills before it makes a
 * bar or broadcasts a notice. The bar's requests come back as strings in call order, and a
 * recorder laid over each slot's image keeps what the image is told. Since the world and the
 * records are globals that outlive a test, the fixture resets them before each one. Changing the
 * world tells the bar nothing: a notice or a new agent must follow before a slot reads it again.
 */
#include "ui/game/gmskbar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmtipskill.h"

namespace gmskbar_test {
namespace {

// These numbers appear as they are in the expected request strings: "target 41 2 77" is the hero's
// slot 2 used on the foe. The stranger is neither the controlled agent nor in the hero set, and
// has no bar until a test gives it one.
constexpr uint32_t PLAYER = 40, HERO = 41, STRANGER = 42, FOE = 77;
// The ids count up from 10, so THREE_A is 13, THREE_B 14, LINKING 15 and LINKED 16. Expected
// strings such as "chat 10 13" and "set 40 5 16 0" spell them out, so a new id in the middle would
// break those strings. UNKNOWN is given no row.
enum : uint32_t {
    PLAIN = 10,
    OTHER,
    ELITE,
    THREE_A,
    THREE_B,
    LINKING,  // shown as LINKED
    LINKED,
    RECHARGE_NEVER,
    CAMPAIGN_2,
    UNKNOWN = 999,
};

// One slot of an agent's bar as the pretend character client knows it. Skill 0 means an empty
// slot, so a default Slot is empty, idle and fully recharged.
struct Slot {
    uint32_t skill = 0, copy = 0, adrenaline = 0, rechargeMs = 0;
    bool disabled = false, pending = false, toggled = false;
};

// Everything the service tables answer from. They read it at the moment of the call, so a test can
// change a value while a bar exists and the next question gets the new answer.
struct World {
    uint32_t mapKind = 0;
    uint32_t controlled = PLAYER;
    std::set<uint32_t> heroes = {HERO};
    std::map<uint32_t, GmSkBarRow> rows;
    std::map<uint32_t, std::array<Slot, 8>> bars;
    // Read with operator[], so a flag no test has set is off. The copies below work the same way:
    // a skill without an entry has zero copies.
    std::map<uint32_t, bool> prefFlags;
    bool chatLink = false;
    uint32_t selected = FOE;
    std::map<uint32_t, uint32_t> copies;
    std::set<uint32_t> heroUnlocked;
    uint32_t conflictMask = 0;
    uint32_t unlockedChapters = 0;
    // Tests compare the whole list, so a request too many, one too few or a changed order fails as
    // surely as a wrong number.
    std::vector<std::string> requests;
    // Holds the tips in force at this moment: setting one stores a copy under the slot's frame,
    // and a null create erases it. Presence in the map therefore means that the slot has a
    // tooltip.
    std::map<FrameId, TipSkillMsgCreate> tips;
};
World s_w;

// Joins a word and its numbers with spaces: "move" with {40, 1, 6} gives "move 40 1 6".
std::string Str(const char* what, std::initializer_list<uint32_t> values) {
    std::string out = what;
    for (uint32_t v : values)
        out += " " + std::to_string(v);
    return out;
}

// Looks for the text anywhere within a captured line, so a test need not know the rest of the
// wording.
bool Logged(const std::string& part) {
    for (const std::string& line : s_logged)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Uses find and not operator[], so asking about an agent without a bar gives null instead of
// quietly making an empty bar. A slot of 8 or more also gives null.
Slot* SlotOf(uint32_t agent, uint32_t slot) {
    auto it = s_w.bars.find(agent);
    return it != s_w.bars.end() && slot < 8 ? &it->second[slot] : nullptr;
}

// The lambdas capture nothing and look at s_w when called, so one table built at start-up serves
// the whole run while each test changes only the world.
GmSkBarServices MakeServices() {
    GmSkBarServices s = {};
    s.mapKind = [] { return s_w.mapKind; };
    s.mapId = [] { return 5u; };
    s.controlledAgent = [] { return s_w.controlled; };
    s.isHero = [](uint32_t agent) { return s_w.heroes.count(agent) != 0; };
    // An id without a row gives false and leaves the output untouched; this is how UNKNOWN comes
    // to lie past the skill table.
    s.row = [](uint32_t skill, GmSkBarRow* out) {
        auto it = s_w.rows.find(skill);
        if (it == s_w.rows.end())
            return false;
        *out = it->second;
        return true;
    };
    s.prefFlag = [](uint32_t flag) { return s_w.prefFlags[flag]; };
    s.chatLinkKeyDown = [] { return s_w.chatLink; };
    s.selectedAgent = [] { return s_w.selected; };
    // The character client stops the program on a slot past the bar.
    s.barSkill = [](uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
        // Marks the test as failed but lets it run on: the lookup below then finds no slot and
        // answers false.
        if (slot >= 8)
            ADD_FAILURE() << "slot " << slot << " asked of the character client";
        const Slot* s = SlotOf(agent, slot);
        if (!s)
            return false;
        *skill = s->skill;
        *copy = s->copy;
        return true;
    };
    // This and the next four lambdas use the slot without a null check, so they need an agent that
    // has an entry in bars and a slot below 8. barSkill is the one that answers false for the
    // rest.
    s.adrenaline = [](uint32_t agent, uint32_t slot) { return SlotOf(agent, slot)->adrenaline; };
    s.isDisabled = [](uint32_t agent, uint32_t slot) { return SlotOf(agent, slot)->disabled; };
    s.isPending = [](uint32_t agent, uint32_t slot) { return SlotOf(agent, slot)->pending; };
    s.isToggled = [](uint32_t agent, uint32_t slot) { return SlotOf(agent, slot)->toggled; };
    s.rechargeMs = [](uint32_t agent, uint32_t slot) { return SlotOf(agent, slot)->rechargeMs; };
    s.useSkill = [](uint32_t agent, uint32_t slot) { s_w.requests.push_back(Str("use", {agent, slot})); };
    s.toggleSkill = [](uint32_t agent, uint32_t slot) { s_w.requests.push_back(Str("toggle", {agent, slot})); };
    s.useOnTarget = [](uint32_t agent, uint32_t slot, uint32_t target) {
        s_w.requests.push_back(Str("target", {agent, slot, target}));
    };
    s.ping = [](uint32_t kind, uint32_t agent) { s_w.requests.push_back(Str("ping", {kind, agent})); };
    s.setSkill = [](uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
        s_w.requests.push_back(Str("set", {agent, slot, skill, copy}));
    };
    s.moveSkill = [](uint32_t agent, uint32_t from, uint32_t to) {
        s_w.requests.push_back(Str("move", {agent, from, to}));
    };
    s.skillCopies = [](uint32_t skill) { return s_w.copies[skill]; };
    s.heroUnlocked = [](uint32_t skill) { return s_w.heroUnlocked.count(skill) != 0; };
    s.conflicts = [](uint32_t, uint32_t, const uint32_t*) { return s_w.conflictMask; };
    // Builds the line that names THREE_A as removed and the number 3, then compares the whole
    // coded text. A match is recorded as 13 and anything else as 0, so "chat 10 13" proves both
    // the channel and the wording. The 2000 is the base of the name texts that the fixture gives
    // its rows.
    s.chatText = [](uint32_t channel, const char16_t* text) {
        const uint32_t removed = std::u16string(text) == TextMakeCodedV(GM_SKBAR_TEXT_REMOVED, TEXT_PARAM_NUM1, 3, TEXT_PARAM_CODED1,
                                                        TextMakeCoded(2000 + THREE_A), TEXT_PARAM_END)
                                     ? (uint32_t)THREE_A
                                     : 0u;
        s_w.requests.push_back(Str("chat", {channel, removed}));
    };
    s.setTip = [](FrameId slot, const TipSkillMsgCreate* create) {
        if (create)
            s_w.tips[slot] = *create;
        else
            s_w.tips.erase(slot);
    };
    return s;
}
// Must stay above s_skillServices, whose maker copies barSkill from this table. Objects in one
// source file are initialised in the order they stand, so the other way round it would copy an
// empty entry.
const GmSkBarServices s_services = MakeServices();

// The skill helpers the slots use: availability by campaign, the use of
// the player's own slot.
GmSkillServices MakeSkillServices() {
    GmSkillServices s = {};
    // Ids below 999 have a row here, even those the bar's own table lacks. Only CAMPAIGN_2 belongs
    // to campaign 2; the other skills get campaign 0.
    s.row = [](uint32_t skill, GmSkillRow* out) {
        *out = {};
        out->attribute = GM_SKILL_NO_ATTRIBUTE;
        out->title = GM_SKILL_NO_TITLE;
        out->campaign = skill == CAMPAIGN_2 ? 2 : 0;
        return skill < UNKNOWN;
    };
    s.controlledAgent = [] { return s_w.controlled; };
    s.chatLinkKeyDown = [] { return s_w.chatLink; };
    s.unlockedChapters = [] { return s_w.unlockedChapters; };
    // Shares the bar's lookup, so both sets of helpers see the same slots and the same failure on
    // a slot past the bar.
    s.barSkill = s_services.barSkill;
    // Records all four arguments, so "useChecked 40 2 0 1" shows the chat link key as the last
    // number, and then returns 0.
    s.useChecked = [](uint32_t agent, uint32_t slot, uint32_t target, uint32_t chatLink) {
        s_w.requests.push_back(Str("useChecked", {agent, slot, target, chatLink}));
        return 0u;
    };
    return s;
}
const GmSkillServices s_skillServices = MakeSkillServices();

// What the slots' images are told: {message, values}.
struct ImageMsg {
    uint32_t msg;
    std::vector<float> values;
};
std::map<FrameId, std::vector<ImageMsg>> s_image;

// Sits on top of the image's own class and hands each message on after noting it, so the real
// image still acts. The test of the recharge clock depends on that, as it looks for the clock
// child the image makes.
int32_t ImageRecorder(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Other frame traffic is passed on unrecorded, which lets a test take an empty list as proof
    // that the slot told its image nothing.
    if (hdr->frameId && hdr->msgId >= 70 && hdr->msgId <= 87) {
        ImageMsg m = {hdr->msgId, {}};
        if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE) {
            // The argument is a pointer to two whole numbers, the adrenaline held and its cost. A
            // null pointer is stored as a single -1, to tell "shows no adrenaline" apart from a
            // pair of zeros.
            const auto* pair = reinterpret_cast<const uint32_t*>(first);
            m.values = pair ? std::vector<float>{(float)pair[0], (float)pair[1]} : std::vector<float>{-1};
        } else if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK) {
            // Two floats behind a pointer, the time remaining first and the total second. They are
            // copied here because the sender's memory need not outlive the call.
            const auto* pair = reinterpret_cast<const float*>(first);
            m.values = {pair[0], pair[1]};
        } else if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER) {
            m.values = {*reinterpret_cast<const float*>(first)};
        } else {
            // The remaining messages carry their value in the argument itself. A float holds whole
            // numbers exactly up to 2^24, well above the ids and flags compared here.
            m.values = {(float)first};
        }
        s_image[hdr->frameId].push_back(m);
    }
    return FrameDefProc(hdr, first, second);
}

// Answers the slots' questions as the game view and the deck builder do,
// and hears what they ask for.
uint32_t s_suppressed = 0, s_deckAgent = 0;
std::vector<uint32_t> s_deckOpened;
// Class of the fixture's parent frame. The two queries pass the address of a number, which is
// filled from the test's globals; the third message carries an agent, which is added to the list
// of decks asked for.
int32_t NeighbourProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId) {
        if (hdr->msgId == GM_SKBAR_UI_ACTIONS_SUPPRESSED)
            *reinterpret_cast<uint32_t*>(first) = s_suppressed;
        if (hdr->msgId == GM_SKBAR_UI_DECK_AGENT_QUERY)
            *reinterpret_cast<uint32_t*>(first) = s_deckAgent;
        if (hdr->msgId == GM_SKBAR_UI_OPEN_DECK_BUILDER)
            s_deckOpened.push_back((uint32_t)first);
    }
    return FrameDefProc(hdr, first, second);
}

// The frame system's own messages, as it sends them.
int32_t Send(FrameId id, uint32_t msg, uintptr_t first, uintptr_t second) {
    // Hands a message straight to one frame, so a test can press, hover or drop on a slot without
    // laying out the window or moving a pointer there.
    return FrameMsgDispatch(FrameFromId(id), msg, first, second);
}

// Sets up the world, both service tables and a parent that answers the slots. The order in a test
// is: fill the world, make a bar with Bar, act on it, then read the requests or the image records.
class SkBarTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // Tests share one process, so the world, records and answers of the test before would
        // still be here without these resets.
        s_w = World{};
        s_image.clear();
        s_suppressed = s_deckAgent = 0;
        s_deckOpened.clear();
        // The defaults give a skill no link, no adrenaline cost, a recharge of 10 seconds and the
        // name text 2000 plus its id, so THREE_A is named by text 2013.
        auto row = [](uint32_t skill, uint32_t flags, uint32_t adrenaline = 0, uint32_t recharge = 10) {
            s_w.rows[skill] = {flags, GM_SKBAR_NO_SKILL, 1, adrenaline, recharge, 2000 + skill};
        };
        // The cost of 75 is the second number the adrenaline test expects.
        row(PLAIN, 0, 75);
        row(OTHER, 0);
        row(ELITE, GM_SKBAR_FLAG_ELITE);
        row(THREE_A, GM_SKBAR_FLAG_THREE_PER_BAR);
        row(THREE_B, GM_SKBAR_FLAG_THREE_PER_BAR);
        row(LINKING, GM_SKBAR_FLAG_LINKED);
        // Set afterwards because the helper writes "no link" into every row it makes.
        s_w.rows[LINKING].linked = LINKED;
        row(LINKED, 0);
        row(RECHARGE_NEVER, 0, 0, GM_SKBAR_RECHARGE_NEVER);
        row(CAMPAIGN_2, 0);
        // Both ends of the "shown as" pair need rows, since the placing test drops the first and
        // expects the second to be set.
        row(GM_SKBAR_SKILL_SHOWN_AS_FROM, 0);
        row(GM_SKBAR_SKILL_SHOWN_AS_TO, 0);
        // The player and the hero start with eight empty slots. The stranger gets no entry, so a
        // test that shows its bar has to create one.
        s_w.bars[PLAYER] = {};
        s_w.bars[HERO] = {};
        // Both tables are in place before the first bar, because the slots already ask questions
        // while they are being made.
        GmSkBarSetServices(&s_services);
        GmSkillSetServices(&s_skillServices);
        m_parent = FrameCreate(0, 0, 2, NeighbourProc, nullptr, nullptr);
        const Coord2f origin = {0, 0}, screen = {1024, 768};
        FrameSetPosition(m_parent, &origin, &screen);
        // Signs the parent up for the three messages that NeighbourProc handles.
        for (uint32_t msg : {GM_SKBAR_UI_ACTIONS_SUPPRESSED, GM_SKBAR_UI_DECK_AGENT_QUERY, GM_SKBAR_UI_OPEN_DECK_BUILDER})
            FrameRegisterMsg(m_parent, msg);
    }
    // The base tear-down runs while the services are still set, so a frame that asks something as
    // it goes still gets an answer. The property context is unset before it is destroyed, so that
    // the current context is never a dead one.
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmSkBarSetServices(nullptr);
        GmSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // A bar of that style; its slots' images record from here on.
    FrameId Bar(uint32_t styles = 0xc000, uint32_t agent = 0) {
        // Style bit 0x4000 makes the slots usable, 0x2000 makes them deck builder buttons and
        // 0x8000 gives the bar its background, as the cases below show. Agent 0 leaves the bar
        // without an agent.
        const FrameId bar = FrameCreate(m_parent, styles, 101, GmSkBarProc, nullptr, nullptr);
        // The recorders go on before the agent is set, so the refresh that follows is recorded.
        // What the images were told while the bar was being made is not.
        for (int32_t i = 0; i < 8; ++i)
            FramePushClass(Image(bar, i), ImageRecorder, 0);
        if (agent)
            FrameSendMsg(bar, GM_SKBAR_MSG_SET_AGENT, agent, 0);
        return bar;
    }
    static FrameId SlotFrame(FrameId bar, int32_t slot) { return FrameGetChild(bar, slot); }
    static FrameId Image(FrameId bar, int32_t slot) {
        return FrameGetChild(SlotFrame(bar, slot), GM_SKBAR_SLOT_CHILD_IMAGE);
    }
    // Finds the list through the live image frame, so it must be called while the bar exists. An
    // image that was told nothing gets an empty list.
    static std::vector<ImageMsg>& Msgs(FrameId bar, int32_t slot) { return s_image[Image(bar, slot)]; }
    // The values of the last such message to the slot's image; empty when
    // none came.
    static std::vector<float> LastOf(FrameId bar, int32_t slot, uint32_t msg) {
        const auto& all = Msgs(bar, slot);
        // Walks from the newest message to the oldest. The test comes before the decrement, so the
        // unsigned index ends correctly after 0 and an empty list is never entered.
        for (size_t i = all.size(); i-- > 0;)
            if (all[i].msg == msg)
                return all[i].values;
        return {};
    }
    static uint32_t Count(FrameId bar, int32_t slot, uint32_t msg) {
        uint32_t n = 0;
        for (const ImageMsg& m : Msgs(bar, slot))
            n += m.msg == msg;
        return n;
    }
    // Sends the press alone, with no release, so the tests pin down that a slot acts on the press.
    // The mask has the button's own bit: button 1 gives 2.
    static void Click(FrameId bar, int32_t slot, uint32_t button = 0) {
        FrameMouseMsg press = {button, 0, 5, 5, 1, 1u << button, 0};
        Send(SlotFrame(bar, slot), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    }
    // Drag-over then, when asked, the drop; the drag-over's answer.
    static int32_t Over(FrameId bar, int32_t slot, GmSkillDrag drag, uint32_t type = GM_SKILL_DRAG_TYPE) {
        // Starts at -1, so three outcomes can be told apart: -1 when the slot did not answer, 0
        // when it refused, and the accept value.
        int32_t result = -1;
        FrameDragTargetMsg m = {0, 0, type, &drag, &result, 0, 0};
        Send(SlotFrame(bar, slot), FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
        return result;
    }
    // Gives nothing back; what a drop did is read from the recorded requests and the image.
    static void Drop(FrameId bar, int32_t slot, GmSkillDrag drag) {
        int32_t result = 0;
        FrameDragTargetMsg m = {0, 0, GM_SKILL_DRAG_TYPE, &drag, &result, 0, 0};
        Send(SlotFrame(bar, slot), FRAME_MSG_DROP, (uintptr_t)&m, 0);
    }
    // Changes the world only. A bar that already exists keeps showing the old skill until Changed
    // or a new agent makes it look again. An agent without a bar gets one here.
    static void Put(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy = 0) {
        s_w.bars[agent][slot].skill = skill;
        s_w.bars[agent][slot].copy = copy;
    }
    // Broadcasts the notice that an agent's slots changed; the payload names the agent alone, and
    // the slots fetch their new skills through barSkill.
    static void Changed(uint32_t agent) {
        const uint32_t payload[] = {agent};
        FrameBroadcastMsg(GM_SKBAR_UI_SLOTS, (uintptr_t)payload, 0);
    }
};

// Width over height is compared with columns over rows: 8 for 8 by 1, 2 for 4 by 2, 0.5 for 2 by 4
// and 0.125 for 1 by 8. The cell is the largest square that fits both ways: 100 by 100 with 2
// columns and 4 rows gives the smaller of 50 and 25. With the single row style it is the smaller
// of 100 / 8 and 100, so 12.5.
TEST(SkBarGrid, SlotsFormTheRowsClosestToTheBarsShape) {
    struct Case {
        float w, h;
        uint32_t styles;
        uint32_t columns, rows;
        float cell;
    };
    const Case cases[] = {
        {400, 50, 0, 8, 1, 50},                          // eight times as wide as tall
        {200, 100, 0, 4, 2, 50},                         // twice as wide
        {100, 100, 0, 2, 4, 25},                         // square: 0.5 lies closer to 1 than 2 does
        {125, 100, 0, 2, 4, 25},                         // 1.25 lies 0.75 from 0.5 and 2: the smaller count
        {10, 80, 0, 1, 8, 10},                           // a column
        {300, 0, 0, 8, 1, 0},                            // no height
        {100, 100, SKILL_BAR_STYLE_SINGLE_ROW, 8, 1, 12.5f},  // one row whatever the shape
        {800, 40, SKILL_BAR_STYLE_SINGLE_ROW, 8, 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " styles " << c.styles);
        const GmSkBarGrid g = GmSkBarComputeGrid(c.w, c.h, c.styles);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_FLOAT_EQ(g.cell, c.cell);
    }
}

// Whether the bar is taller than wide decides which screen axis counts. On the vertical axis y
// grows upwards and half the screen is 384: a bar 50 high at 359 has its centre at 384 and gets
// edge 0, while at 360 the centre is 385 and the edge is 3.
TEST(SkBarGrid, TheEdgeFollowsTheBarsCentre) {
    struct Case {
        float x, y, w, h;
        uint32_t edge;
    };
    const Case cases[] = {
        {0, 100, 50, 400, 1},     // tall, left half
        {462, 100, 50, 400, 1},   // centre exactly at half the width
        {900, 100, 50, 400, 2},   // tall, right half
        {100, 359, 400, 50, 0},   // wide, centre exactly at half the height
        {100, 360, 400, 50, 3},   // just above
        {100, 600, 100, 100, 3},  // as wide as tall counts as horizontal
        {100, 0, 100, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmSkBarChooseEdge(c.x, c.y, c.w, c.h, 1024, 768), c.edge) << c.x << ", " << c.y;
}

TEST_F(SkBarTest, TheBarMakesEightSlotsWithItsSlotStylesAndArrangesThem) {
    const FrameId bar = Bar(0xe000 | SKILL_BAR_STYLE_SINGLE_ROW);
    for (int32_t i = 0; i < 8; ++i) {
        const FrameId slot = SlotFrame(bar, i);
        ASSERT_TRUE(slot) << i;
        // The mask covers bits 0x1000 to 0x10000. Of the bar's 0xe000 a slot gets 0x6000: bit
        // 0x8000 lies within the mask but stays with the bar.
        EXPECT_EQ(FrameTestStyles(slot, 0x1F000), 0x6000u) << i;
        EXPECT_TRUE(Image(bar, i)) << i;
        // Without the drop flag on the slot and with any mouse flag on its image, drags and
        // presses could end at the image, which knows nothing of the bar's rules.
        EXPECT_TRUE(FrameGetMouseFlags(slot) & FRAME_MOUSE_DROP);
        EXPECT_FALSE(FrameGetMouseFlags(Image(bar, i))) << "the slot takes the mouse";
    }
    EXPECT_FALSE(SlotFrame(bar, 8));
    // Two rows of four in a bar twice as wide as tall: the first row on top.
    const FrameId square = Bar(0);
    // A ratio of 2 gives four columns, two rows and cells of 50. Slot 5 is then column 1 of the
    // second row, at x 50 and y 0; the first row lies at y 50 because y grows upwards.
    const Coord2f at = {100, 100}, size = {200, 100};
    FrameSetPosition(square, &at, &size);
    // Positions are worked out by the layout run, so the windows must not be read before it.
    FrameLayoutRun();
    for (int32_t i = 0; i < 8; ++i) {
        // Measured from the bar's own window, so the numbers hold wherever the bar is placed.
        const FrameRect r = Window(SlotFrame(square, i)), b = Window(square);
        EXPECT_FLOAT_EQ(r.x0 - b.x0, (i % 4) * 50.0f) << i;
        EXPECT_FLOAT_EQ(r.y0 - b.y0, i < 4 ? 50.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(r.x1 - r.x0, 50) << i;
    }
    // The icon size is the edge of one grid cell, written through the caller's pointer.
    Coord2f icon = {0, 0};
    FrameSendMsg(square, GM_SKBAR_MSG_GET_ICON_SIZE, (uintptr_t)&icon, 0);
    EXPECT_FLOAT_EQ(icon.x, 50);
    EXPECT_FLOAT_EQ(icon.y, 50);
    Coord2f measured = {0, 0};
    // The 400 by 50 on offer is taken whole, since eight cells of 50 fill it exactly.
    FrameMeasureMsg m = {400, 50, &measured};
    Send(square, FRAME_MSG_MEASURE, (uintptr_t)&m, 0);
    EXPECT_FLOAT_EQ(measured.x, 400);
    EXPECT_FLOAT_EQ(measured.y, 50);
}

// The slots refresh from the character client when the agent is set: the
// skill, its adrenaline against its cost, its states, and the recharge
// clock in seconds, never shorter than the time left.
TEST_F(SkBarTest, ASlotShowsItsSkillsStatesAndRecharge) {
    // Kind 1 is a game map. In an outpost, kind 0, the idle and adrenaline values checked below
    // would be 0 and none.
    s_w.mapKind = 1;
    struct Case {
        uint32_t skill;
        uint32_t rechargeMs;
        float remaining, total;
    };
    // Milliseconds become seconds. With 2500 left of a 10 second recharge the clock gets 2.5 of
    // 10; with 12000 left the total is raised to 12, so the clock never has more left than its
    // total. A skill whose row says it never recharges takes the time left as its total, and a
    // slot that reports "never" gives infinity for both.
    const Case cases[] = {
        {PLAIN, 0, 0, 0},
        {PLAIN, 2500, 2.5f, 10},
        {PLAIN, 12000, 12, 12},
        {PLAIN, GM_SKBAR_RECHARGE_NEVER, INFINITY, INFINITY},
        {RECHARGE_NEVER, 2500, 2.5f, 2.5f},
    };
    // Each case gets its own slot, from 0 to 4. Slots 5 to 7 stay empty, and slot 7 is checked as
    // the empty one.
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        Put(PLAYER, i, cases[i].skill);
        s_w.bars[PLAYER][i].rechargeMs = cases[i].rechargeMs;
    }
    s_w.bars[PLAYER][0].adrenaline = 50;
    s_w.bars[PLAYER][0].disabled = true;
    s_w.bars[PLAYER][0].pending = true;
    s_w.bars[PLAYER][0].toggled = true;
    // Made after the world is filled, because setting the agent is what makes the slots read it.
    const FrameId bar = Bar(0xc000, PLAYER);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LastOf(bar, i, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL), std::vector<float>{(float)cases[i].skill});
        EXPECT_EQ(LastOf(bar, i, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK),
                  (std::vector<float>{cases[i].remaining, cases[i].total}));
        EXPECT_EQ(LastOf(bar, i, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE), std::vector<float>{1});
    }
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE), (std::vector<float>{50, 75}));
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0), std::vector<float>{1});
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9), std::vector<float>{1});
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10), std::vector<float>{1});
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT), std::vector<float>{(float)PLAYER});
    EXPECT_EQ(LastOf(bar, 1, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0), std::vector<float>{0});
    // An empty slot: no adrenaline, nothing usable.
    EXPECT_EQ(LastOf(bar, 7, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL), std::vector<float>{0});
    // The -1 is the recorder's mark for a null pointer: an empty slot has no pair of numbers to
    // show.
    EXPECT_EQ(LastOf(bar, 7, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE), std::vector<float>{-1});
    EXPECT_EQ(LastOf(bar, 7, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE), std::vector<float>{0});
    EXPECT_EQ(LastOf(bar, 7, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK), (std::vector<float>{0, 0}));
}

// The map kind keeps its default of 0. Slot 0 holds 50 adrenaline on purpose, to show that the map
// and not an empty charge hides it.
TEST_F(SkBarTest, OutsideAGameMapNoSkillIsUsableNorCharged) {
    Put(PLAYER, 0, PLAIN);
    Put(PLAYER, 1, CAMPAIGN_2);
    s_w.bars[PLAYER][0].adrenaline = 50;
    const FrameId bar = Bar(0xe000, PLAYER);
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE), std::vector<float>{0});
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE), std::vector<float>{-1});
    // A skill of a campaign the account lacks shows as unavailable.
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4), std::vector<float>{0});
    // CAMPAIGN_2 belongs to campaign 2 while the unlocked chapters are 0, so the overlay is on;
    // PLAIN, of campaign 0, does not get it.
    EXPECT_EQ(LastOf(bar, 1, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4), std::vector<float>{1});
}

// The character client's notices reach the slot they name and no other;
// records that name another agent, slot, skill or copy change nothing.
TEST_F(SkBarTest, NoticesReachOnlyTheirOwnSlot) {
    s_w.mapKind = 1;
    // The same skill and copy stand in slot 2 of both bars, so only the agent in a notice can tell
    // the two apart.
    Put(PLAYER, 2, PLAIN, 1);
    Put(HERO, 2, PLAIN, 1);
    const FrameId bar = Bar(0xc000, PLAYER);
    // Drops the refresh that came with the agent. From here an empty list proves that a notice was
    // ignored.
    s_image.clear();
    const uint32_t otherAgent[] = {HERO, 2, 1};
    FrameBroadcastMsg(GM_SKBAR_UI_DISABLED, (uintptr_t)otherAgent, 0);
    // Read as a signed number this slot would be -16, which a check of the upper end alone would
    // let through. The notice must match no slot.
    const uint32_t farSlot[] = {PLAYER, 0xFFFFFFF0, 1};
    FrameBroadcastMsg(GM_SKBAR_UI_DISABLED, (uintptr_t)farSlot, 0);
    // This payload names the skill and its copy where the one before names a slot. Slot 2 holds
    // copy 1, so a notice for copy 0 of the same skill must pass it by.
    const uint32_t otherCopy[] = {PLAYER, PLAIN, 0, 1};
    FrameBroadcastMsg(GM_SKBAR_UI_PENDING, (uintptr_t)otherCopy, 0);
    const GmSkBarRechargeNotice otherSkill = {PLAYER, OTHER, 1, 8, 4};
    FrameBroadcastMsg(GM_SKBAR_UI_RECHARGE, (uintptr_t)&otherSkill, 0);
    // A notice without a payload must be ignored and not read through.
    FrameBroadcastMsg(GM_SKBAR_UI_DISABLED, 0, 0);
    FrameBroadcastMsg(GM_SKBAR_UI_ADRENALINE, 0, 0);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(Msgs(bar, i).empty()) << i;

    const uint32_t disabled[] = {PLAYER, 2, 1};
    FrameBroadcastMsg(GM_SKBAR_UI_DISABLED, (uintptr_t)disabled, 0);
    const uint32_t pending[] = {PLAYER, PLAIN, 1, 1};
    FrameBroadcastMsg(GM_SKBAR_UI_PENDING, (uintptr_t)pending, 0);
    // The active notice has the same layout as the pending one, {agent, skill, copy, value}, so
    // one array serves both.
    FrameBroadcastMsg(GM_SKBAR_UI_ACTIVE, (uintptr_t)pending, 0);
    // The notice carries the total of 8 before the remaining 4, but the image takes the remaining
    // time first. The slot has to swap them, which the {4, 8} below checks.
    const GmSkBarRechargeNotice recharge = {PLAYER, PLAIN, 1, 8, 4};
    FrameBroadcastMsg(GM_SKBAR_UI_RECHARGE, (uintptr_t)&recharge, 0);
    // Mirrors the payload of the gain notice: an agent, then a float. It names no slot, which is
    // why every slot of that agent passes it on.
    struct {
        uint32_t agent;
        float seconds;
    } gain = {PLAYER, 25.0f};
    FrameBroadcastMsg(GM_SKBAR_UI_ADRENALINE_GAIN, (uintptr_t)&gain, 0);
    EXPECT_EQ(LastOf(bar, 2, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0), std::vector<float>{1});
    EXPECT_EQ(LastOf(bar, 2, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9), std::vector<float>{1});
    EXPECT_EQ(LastOf(bar, 2, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10), std::vector<float>{1});
    EXPECT_EQ(LastOf(bar, 2, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK), (std::vector<float>{4, 8}))
        << "remaining first, then the total";
    // The adrenaline's timer runs in every slot of the agent.
    for (int32_t i : {0, 1, 2, 3, 7}) {
        EXPECT_EQ(LastOf(bar, i, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER), std::vector<float>{25}) << i;
        // Exactly one message in the other slots shows that the notices for slot 2 did not leak
        // into them. Slot 2 is left out because it received those as well.
        if (i != 2) {
            EXPECT_EQ(Msgs(bar, i).size(), 1u) << i;
        }
    }
}

// A new skill in a slot flashes in a game map; the same skill again, or an
// outpost, does not.
TEST_F(SkBarTest, ANewSkillFlashesInAGameMap) {
    s_w.mapKind = 1;
    const FrameId bar = Bar(0xc000, PLAYER);
    // The slot was empty, so this counts as a new skill. Sending the same notice again finds the
    // same skill and must leave the count at 1.
    Put(PLAYER, 4, PLAIN);
    Changed(PLAYER);
    EXPECT_EQ(Count(bar, 4, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 1u);
    EXPECT_EQ(LastOf(bar, 4, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL), std::vector<float>{PLAIN});
    Changed(PLAYER);
    EXPECT_EQ(Count(bar, 4, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 1u);
    EXPECT_EQ(Count(bar, 3, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 0u);
    // The new skill still has to reach the image in an outpost; only the flash is held back, so
    // the count stays at 1.
    s_w.mapKind = 0;
    Put(PLAYER, 4, OTHER);
    Changed(PLAYER);
    EXPECT_EQ(Count(bar, 4, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 1u);
    EXPECT_EQ(LastOf(bar, 4, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL), std::vector<float>{OTHER});
    // A hint at 6 + n flashes slot n of the controlled agent's bar only.
    const FrameId heroBar = Bar(0xc000, HERO);
    // The map kind is still 0 here, so a hint flashes its slot even in an outpost, unlike a new
    // skill. The count goes from 1 to 2.
    FrameBroadcastMsg(GM_SKBAR_UI_HINT_TARGET, GM_SKBAR_HINT_FIRST + 4, 0);
    EXPECT_EQ(Count(bar, 4, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 2u);
    EXPECT_EQ(Count(bar, 3, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 0u);
    EXPECT_EQ(Count(heroBar, 4, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE), 0u);
}

// With preference flag 52 the main bar has no tooltips while a bar with
// the always-tip style keeps them; a change of the flag shows at once. A
// hero's slot hints at the use, or at enabling a disabled slot.
TEST_F(SkBarTest, TooltipsFollowTheirPreferenceAndTheHeroesSlots) {
    Put(PLAYER, 0, PLAIN);
    Put(HERO, 0, PLAIN);
    Put(HERO, 1, OTHER);
    s_w.bars[HERO][1].disabled = true;
    const FrameId main = Bar(0xc000, PLAYER);
    const FrameId deck = Bar(0x11100, HERO);
    ASSERT_TRUE(s_w.tips.count(SlotFrame(main, 0)));
    // Refers to the entry in the map and not to a copy, so it must not be read after the notice
    // below, which erases that entry.
    const TipSkillMsgCreate& own = s_w.tips[SlotFrame(main, 0)];
    EXPECT_EQ(own.m_skillId, PLAIN);
    EXPECT_EQ(own.m_tipSkillFlags, 0u);
    // The tip is told whose power to use and which agent that is, as well as the skill.
    EXPECT_EQ(own.m_powerType, (uint32_t)GM_TIP_SKILL_POWER_AGENT);
    EXPECT_EQ(own.agent, PLAYER);
    EXPECT_FALSE(s_w.tips.count(SlotFrame(main, 1))) << "an empty slot";
    EXPECT_EQ(s_w.tips[SlotFrame(deck, 0)].m_tipSkillFlags, TipSkillMsgCreate::FLAG_SHOW_HERO_HINT);
    EXPECT_EQ(s_w.tips[SlotFrame(deck, 1)].m_tipSkillFlags, TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT);

    // The world and the notice are both needed: the notice makes the slots look, and the value
    // comes from prefFlag. Near the end the same payload, which still says 1, brings the tips back
    // because the flag itself is off by then.
    s_w.prefFlags[GM_SKBAR_PREF_NO_TIPS] = true;
    const uint32_t notice[] = {GM_SKBAR_PREF_NO_TIPS, 1};
    FrameBroadcastMsg(GM_SKBAR_UI_PREF_FLAG, (uintptr_t)notice, 0);
    EXPECT_FALSE(s_w.tips.count(SlotFrame(main, 0)));
    EXPECT_TRUE(s_w.tips.count(SlotFrame(deck, 0)));
    s_w.prefFlags[GM_SKBAR_PREF_NO_TIPS] = false;
    // The preference is already off at this point, so a slot that looked again on any notice would
    // bring its tip back here. It must compare the flag's number first.
    const uint32_t other[] = {GM_SKBAR_PREF_NO_TIPS + 1, 0};
    FrameBroadcastMsg(GM_SKBAR_UI_PREF_FLAG, (uintptr_t)other, 0);
    EXPECT_FALSE(s_w.tips.count(SlotFrame(main, 0))) << "another flag changes nothing";
    FrameBroadcastMsg(GM_SKBAR_UI_PREF_FLAG, (uintptr_t)notice, 0);
    EXPECT_TRUE(s_w.tips.count(SlotFrame(main, 0)));
}

// Usable slots of the controlled agent show the first key bound to their
// key action; the others, and slots without a binding, show none.
TEST_F(SkBarTest, UsableSlotsShowTheirKey) {
    // The index is the key and the value the action bound to it. Keys 40 and 50 are both bound to
    // slot 3, and the lower one is shown.
    uint32_t table[FRAME_KEYS] = {};
    table[40] = GM_SKBAR_KEY_ACTION_FIRST + 3;
    table[50] = GM_SKBAR_KEY_ACTION_FIRST + 3;
    table[60] = GM_SKBAR_KEY_ACTION_FIRST;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    const FrameId own = Bar(0xc000, PLAYER);
    const FrameId hero = Bar(0xc000, HERO);
    // Style 0x8000 lacks the usable bit 0x4000, so no key appears although the player's slot 3 has
    // one.
    const FrameId plain = Bar(0x8000, PLAYER);
    EXPECT_EQ(LastOf(own, 3, GM_CTL_SKILL_IMAGE_MSG_SET_KEY), std::vector<float>{40});
    EXPECT_EQ(LastOf(own, 0, GM_CTL_SKILL_IMAGE_MSG_SET_KEY), std::vector<float>{60});
    // 117 is what the image gets when there is no key to show.
    EXPECT_EQ(LastOf(own, 1, GM_CTL_SKILL_IMAGE_MSG_SET_KEY), std::vector<float>{117});
    EXPECT_EQ(LastOf(hero, 3, GM_CTL_SKILL_IMAGE_MSG_SET_KEY), std::vector<float>{117});
    EXPECT_EQ(LastOf(plain, 3, GM_CTL_SKILL_IMAGE_MSG_SET_KEY), std::vector<float>{117});
    table[40] = 0;
    table[50] = 0;
    table[70] = GM_SKBAR_KEY_ACTION_FIRST + 3;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    // Replacing the table is not enough for a slot that already shows a key; this message makes it
    // search again and find 70.
    Send(SlotFrame(own, 3), FRAME_MSG_KEY_REMAP_CHANGED, 0, 0);
    EXPECT_EQ(LastOf(own, 3, GM_CTL_SKILL_IMAGE_MSG_SET_KEY), std::vector<float>{70});
}

// A click: the first rule that applies acts.
TEST_F(SkBarTest, AClickUsesPingsOpensOrDrags) {
    struct Case {
        const char* what;
        uint32_t styles, agent, mapKind;
        bool chatLink, suppressed, toggled, empty;
        uint32_t button;
        std::vector<std::string> requests;
        std::vector<uint32_t> deckOpened;
        bool drag;
    };
    // Bit 0x4000 makes a slot usable and 0x2000 adds the deck builder button. A hero's plain click
    // carries the selected agent, 77, while a suppressed one becomes "use 41 2" with no target.
    // Several rules can fit one click: with the chat link key down in an outpost, a deck builder
    // button pings and does not open the deck.
    const Case cases[] = {
        {"own skill in a game map", 0xc000, PLAYER, 1, false, false, false, false, 0,
         {"useChecked 40 2 0 0"}, {}, false},
        {"a hero's skill on the selected agent", 0xc000, HERO, 1, false, false, false, false, 0,
         {"target 41 2 77"}, {}, false},
        {"a hero's skill in use is switched", 0xc000, HERO, 1, false, false, true, false, 0, {"toggle 41 2"}, {}, false},
        {"actions suppressed: a hero's skill is used", 0xc000, HERO, 1, false, true, false, false, 0,
         {"use 41 2"}, {}, false},
        {"the suppression is for heroes only", 0xc000, PLAYER, 1, false, true, false, false, 0,
         {"useChecked 40 2 0 0"}, {}, false},
        {"chat link in an outpost pings", 0xe000, PLAYER, 0, true, false, false, false, 0, {"ping 9 40"}, {}, false},
        {"chat link in a game map still uses", 0xc000, PLAYER, 1, true, false, false, false, 0,
         {"useChecked 40 2 0 1"}, {}, false},
        {"deck builder button", 0xe000, PLAYER, 0, false, false, false, false, 0, {}, {PLAYER}, false},
        {"deck builder button, empty", 0xe000, PLAYER, 0, false, false, false, true, 0, {}, {PLAYER}, false},
        {"empty usable slot", 0xc000, PLAYER, 1, false, false, false, true, 0, {}, {}, false},
        {"outpost drags", 0xc000, PLAYER, 0, false, false, false, false, 0, {}, {}, true},
        {"not usable drags", 0x8000, PLAYER, 1, false, false, false, false, 0, {}, {}, true},
        {"empty slot does not drag", 0x8000, PLAYER, 0, false, false, false, true, 0, {}, {}, false},
        {"other buttons", 0xc000, PLAYER, 1, false, false, false, false, 1, {}, {}, false},
        {"neither the player's nor a hero's", 0xc000, STRANGER, 1, false, false, false, false, 0, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_w.mapKind = c.mapKind;
        s_w.chatLink = c.chatLink;
        s_suppressed = c.suppressed;
        s_w.requests.clear();
        s_deckOpened.clear();
        // The world lasts through the loop, so the skill and the toggle are written for each case
        // before the bar that reads them is made.
        Put(c.agent, 2, c.empty ? 0u : (uint32_t)PLAIN);
        s_w.bars[c.agent][2].toggled = c.toggled;
        const FrameId bar = Bar(c.styles, c.agent);
        Click(bar, 2, c.button);
        EXPECT_EQ(s_w.requests, c.requests);
        EXPECT_EQ(s_deckOpened, c.deckOpened);
        // Compares the frame that drags with this very slot, so a drag started by another frame
        // would not count.
        EXPECT_EQ(FrameGetDragSource() == SlotFrame(bar, 2), c.drag);
        // Ends the drag while its slot still exists. Left running, it would show up as the drag
        // source in the next case.
        if (FrameGetDragSource())
            FrameDragCancel();
        FrameCloseDragFrame();
        FrameDestroy(bar);
    }
}

// Drop acceptance: the slot's own agent, another skill, and from a skill
// list only in an outpost.
TEST_F(SkBarTest, ASlotAcceptsItsAgentsOtherSkills) {
    Put(PLAYER, 1, PLAIN);
    struct Case {
        const char* what;
        uint32_t mapKind;
        GmSkillDrag drag;
        int32_t result;
    };
    // A drag is {skill, agent, source slot}. Sources below 8 are slots of the bar, so 5 counts as
    // a move within the bar and is allowed in a game map, while 8 stands for a list.
    const Case cases[] = {
        {"from a list in an outpost", 0, {OTHER, PLAYER, 8}, GM_SKBAR_DROP_ACCEPT},
        {"from a list in a game map", 1, {OTHER, PLAYER, 8}, 0},
        {"from the bar in a game map", 1, {OTHER, PLAYER, 5}, GM_SKBAR_DROP_ACCEPT},
        {"another agent's", 0, {OTHER, HERO, 8}, 0},
        {"the slot's own skill", 0, {PLAIN, PLAYER, 8}, 0},
    };
    const FrameId bar = Bar(0xe000, PLAYER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One bar serves all cases, so the slot has to ask for the map kind at each drag-over and
        // not remember it from when it was made.
        s_w.mapKind = c.mapKind;
        EXPECT_EQ(Over(bar, 1, c.drag), c.result);
        // The drop highlight must agree with the answer, also when a refusal follows an accepted
        // drag.
        EXPECT_EQ(LastOf(bar, 1, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14),
                  std::vector<float>{c.result ? 1.0f : 0.0f});
    }
    EXPECT_EQ(Over(bar, 1, {OTHER, PLAYER, 8}, GM_SKILL_DRAG_TYPE + 1), -1) << "other drags are not answered";
    // With a first argument of 0 this message takes the highlight away, so it does not stay on
    // after a drag has left.
    Send(SlotFrame(bar, 1), FRAME_MSG_DRAG_TARGET, 0, 0);
    EXPECT_EQ(LastOf(bar, 1, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14), std::vector<float>{0});
    const FrameId none = Bar(0xe000);
    // Both the bar and the drag have agent 0 here, so comparing the agents would find them equal;
    // the slot must refuse agent 0 as such.
    EXPECT_EQ(Over(none, 1, {OTHER, 0, 8}), 0) << "a bar without an agent";
}

// Moving within the bar swaps the two slots, but only while the source
// slot still holds the dragged skill.
TEST_F(SkBarTest, DroppingABarSkillMovesIt) {
    Put(PLAYER, 1, PLAIN);
    Put(PLAYER, 6, OTHER);
    const FrameId bar = Bar(0xe000, PLAYER);
    Drop(bar, 6, {PLAIN, PLAYER, 1});
    // The pretend client records the move but does not carry it out, so slot 1 still holds PLAIN
    // until this line. With ELITE there the second drop names a skill that has gone, and no second
    // request may appear.
    Put(PLAYER, 1, ELITE);
    Drop(bar, 6, {PLAIN, PLAYER, 1});
    EXPECT_EQ(s_w.requests, std::vector<std::string>{"move 40 1 6"});
    EXPECT_EQ(LastOf(bar, 6, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14), std::vector<float>{0});
}

// Dragging a bar skill onto a list (drop result 5) empties its slot;
// dropping it anywhere else leaves it.
TEST_F(SkBarTest, ASkillTakenAwayEmptiesItsSlot) {
    Put(PLAYER, 3, PLAIN);
    const FrameId bar = Bar(0xe000, PLAYER);
    GmSkillDrag drag = {PLAIN, PLAYER, 3};
    for (int32_t result : {0, GM_SKBAR_DROP_ACCEPT, GM_SKBAR_DROP_TAKEN}) {
        // The drop's result travels in the message; only the "taken" result may lead to a request.
        // "set 40 3 0 0" puts skill 0 into slot 3, which empties it.
        FrameDragSourceMsg m = {0, 0, GM_SKILL_DRAG_TYPE, &drag, result, 0, 0};
        Send(SlotFrame(bar, 3), FRAME_MSG_DRAG_END, (uintptr_t)&m, 0);
    }
    EXPECT_EQ(s_w.requests, std::vector<std::string>{"set 40 3 0 0"});
}

// What the slot holds may change while its skill is dragged: the server
// sets the bar, or the bar shows another agent. A list taking the dragged
// skill then leaves the slot's new skill alone.
TEST_F(SkBarTest, ASkillTakenAwayLeavesWhatTookItsPlace) {
    // The drag always starts as PLAIN from the player's slot 3; the case gives what the bar holds
    // by the time the drag ends.
    struct Case {
        const char* what;
        uint32_t nowSkill;  // the slot's skill when the drag ends
        uint32_t nowAgent;  // the bar's agent when the drag ends
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"unchanged", PLAIN, PLAYER, {"set 40 3 0 0"}},
        {"the server put another skill there", OTHER, PLAYER, {}},
        {"the slot was emptied", 0, PLAYER, {}},
        {"the bar shows a hero now", PLAIN, HERO, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_w.requests.clear();
        Put(PLAYER, 3, PLAIN);
        // In the hero case the same skill stands in the hero's slot 3, so comparing skills alone
        // would empty the wrong agent's slot.
        Put(HERO, 3, c.nowAgent == HERO ? c.nowSkill : 0u);
        const FrameId bar = Bar(0xe000, PLAYER);
        GmSkillDrag drag = {PLAIN, PLAYER, 3};
        // The bar was made with PLAIN in the slot and the drag keeps that, so this and the next
        // two steps play out the change in the middle of the drag.
        Put(PLAYER, 3, c.nowSkill);
        Changed(PLAYER);
        FrameSendMsg(bar, GM_SKBAR_MSG_SET_AGENT, c.nowAgent, 0);
        FrameDragSourceMsg m = {0, 0, GM_SKILL_DRAG_TYPE, &drag, GM_SKBAR_DROP_TAKEN, 0, 0};
        Send(SlotFrame(bar, 3), FRAME_MSG_DRAG_END, (uintptr_t)&m, 0);
        EXPECT_EQ(s_w.requests, c.requests);
        FrameDestroy(bar);
    }
}

// Placing from a list: the copies the bar may hold, the slots that must
// give way, and the skills that stand on the bar as another.
TEST_F(SkBarTest, PlacingASkillFromAListCountsCopiesAndConflicts) {
    struct Case {
        const char* what;
        uint32_t agent;
        std::vector<std::array<uint32_t, 3>> bar;  // {slot, skill, copy}
        uint32_t copies;
        uint32_t conflictMask;
        uint32_t dropped;
        std::vector<std::string> requests;
    };
    // The drops go to slot 5. With copy 1 placed and three owned, the new one gets copy 0, the
    // lowest free. In the conflict mask bit n means slot n: 0x82 clears slots 1 and 7 in that
    // order, though the case lists 7 first. A hero needs the skill unlocked and not copies: OTHER
    // goes in with none, and PLAIN is refused with five.
    const Case cases[] = {
        {"a first copy", PLAYER, {}, 1, 0, PLAIN, {"set 40 5 10 0"}},
        {"no copy owned", PLAYER, {}, 0, 0, PLAIN, {}},
        {"the only copy moves", PLAYER, {{2, PLAIN, 0}}, 1, 0, PLAIN, {"set 40 2 0 0", "set 40 5 10 0"}},
        {"a second copy", PLAYER, {{2, PLAIN, 0}}, 2, 0, PLAIN, {"set 40 5 10 1"}},
        {"the lowest free copy", PLAYER, {{2, PLAIN, 1}}, 3, 0, PLAIN, {"set 40 5 10 0"}},
        {"all copies placed: copy 0 moves", PLAYER, {{2, PLAIN, 1}, {4, PLAIN, 0}}, 2, 0, PLAIN,
         {"set 40 4 0 0", "set 40 5 10 0"}},
        {"conflicts give way, lowest first", PLAYER, {{7, ELITE, 0}, {1, OTHER, 0}}, 1, 0x82, PLAIN,
         {"set 40 1 0 0", "set 40 7 0 0", "set 40 5 10 0"}},
        {"a fourth of three per bar posts a line", PLAYER, {{0, THREE_A, 0}}, 1, 0x1, THREE_B,
         {"set 40 0 0 0", "chat 10 13", "set 40 5 14 0"}},
        {"a linked skill stands as its link", PLAYER, {}, 1, 0, LINKING, {"set 40 5 16 0"}},
        {"the skill that stands as another", PLAYER, {}, 1, 0, GM_SKBAR_SKILL_SHOWN_AS_FROM, {"set 40 5 411 0"}},
        {"a hero's unlocked skill", HERO, {}, 0, 0, OTHER, {"set 41 5 11 0"}},
        {"a hero's locked skill", HERO, {}, 5, 0, PLAIN, {}},
        {"a skill past the table", PLAYER, {}, 1, 0, UNKNOWN, {}},
    };
    s_w.heroUnlocked = {OTHER};
    s_w.heroes.insert(STRANGER + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the agent's bar, as skills from the case before would count as placed copies.
        s_w.bars[c.agent] = {};
        for (const auto& [slot, skill, copy] : c.bar)
            Put(c.agent, slot, skill, copy);
        // The same count goes to the dropped skill and to the two skills that may stand in for
        // one, so a case does not depend on which id the copies are asked for.
        s_w.copies = {{c.dropped, c.copies}, {LINKED, c.copies}, {GM_SKBAR_SKILL_SHOWN_AS_TO, c.copies}};
        s_w.conflictMask = c.conflictMask;
        s_w.requests.clear();
        const FrameId bar = Bar(0xe000, c.agent);
        // Carries the "no hotkey" source, which marks a drag that did not come from a slot.
        Drop(bar, 5, {c.dropped, c.agent, GM_SKILL_DRAG_NO_HOTKEY});
        EXPECT_EQ(s_w.requests, c.requests);
        FrameDestroy(bar);
    }
}

// Drops name ids that may have come from a server through a list: any the
// bar does not hold are refused and logged, never fatal.
TEST_F(SkBarTest, UntrustedDropsAreRefused) {
    // Has to exist before the drops, since the checks at the end read the lines it caught.
    LogCapture log;
    Put(PLAYER, 1, PLAIN);
    // With one copy owned and none placed, OTHER could be added. The refusals below therefore come
    // from the odd source slot or the wrong agent and not from the number of copies.
    s_w.copies[OTHER] = 1;
    // Gives the stranger an empty bar, so that its drop is refused for who the agent is and not
    // for want of a bar.
    s_w.bars[STRANGER] = {};
    const FrameId bar = Bar(0xe000, PLAYER);
    Drop(bar, 5, {OTHER, PLAYER, 200});
    Drop(bar, 5, {0, PLAYER, 8});
    Drop(bar, 5, {OTHER, HERO, 8});
    Drop(bar, 5, {UNKNOWN, PLAYER, 1});
    const FrameId stranger = Bar(0xe000, STRANGER);
    Drop(stranger, 5, {OTHER, STRANGER, 8});
    EXPECT_TRUE(s_w.requests.empty());
    EXPECT_TRUE(Logged("refused"));
    EXPECT_TRUE(Logged("neither the player nor a hero"));
}

// While the deck builder has an agent, the deck-builder buttons darken and
// light up with the mouse anywhere over their bar; the darkener goes when
// it closes.
TEST_F(SkBarTest, DeckBuilderButtonsDarkenWhileItIsOpen) {
    // Set before the bars are made, because the slots ask for the deck's agent at that time and
    // have no notice to go by yet.
    s_deckAgent = HERO;
    const FrameId buttons = Bar(0xe000, PLAYER);
    const FrameId plain = Bar(0xc000, PLAYER);
    EXPECT_TRUE(FrameGetChild(SlotFrame(buttons, 0), GM_SKBAR_SLOT_CHILD_DARKENER)) << "asked when made";
    EXPECT_FALSE(FrameGetChild(SlotFrame(plain, 0), GM_SKBAR_SLOT_CHILD_DARKENER));
    // Agent 0 says that the deck builder has closed; the darkener and the grey look must both go.
    FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT, 0, 0);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_FALSE(FrameGetChild(SlotFrame(buttons, i), GM_SKBAR_SLOT_CHILD_DARKENER)) << i;
        EXPECT_EQ(LastOf(buttons, i, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED), std::vector<float>{0});
    }
    FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT, HERO, 0);
    // A second agent arrives while the deck is open. The slots must stay darkened through the
    // change.
    FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT, PLAYER, 0);
    const FrameId darkener = FrameGetChild(SlotFrame(buttons, 6), GM_SKBAR_SLOT_CHILD_DARKENER);
    ASSERT_TRUE(darkener);
    // The darkener covers the slot, so it must let the mouse through or the buttons would stop
    // taking clicks.
    EXPECT_FALSE(FrameGetMouseFlags(darkener));
    EXPECT_EQ(LastOf(buttons, 6, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED), std::vector<float>{1});
    EXPECT_EQ(Count(plain, 6, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED), 0u);

    // The mouse is over slot 2 and the check looks at slot 6: the light belongs to the whole bar.
    // Moving on to the parent frame puts it out.
    FrameHoverChangedMsg over = {SlotFrame(buttons, 2), 0};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, (uintptr_t)&over, 0);
    EXPECT_EQ(LastOf(buttons, 6, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8), std::vector<float>{1});
    over = {m_parent, 0};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, (uintptr_t)&over, 0);
    EXPECT_EQ(LastOf(buttons, 6, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8), std::vector<float>{0});
}

// The mouse over a slot lights its skill; an empty slot and the
// deck-builder buttons (lit over their whole bar instead) stay as they are.
TEST_F(SkBarTest, TheMouseLightsASkill) {
    Put(PLAYER, 0, PLAIN);
    const FrameId bar = Bar(0xc000, PLAYER);
    const FrameId buttons = Bar(0xe000, PLAYER);
    for (FrameId b : {bar, buttons}) {
        for (int32_t slot : {0, 1}) {
            // Each slot gets the mouse and loses it again. A filled slot so reports two messages,
            // an empty one just the switching off, and a deck builder button none.
            Send(SlotFrame(b, slot), FRAME_MSG_HOVER, 1, 0);
            Send(SlotFrame(b, slot), FRAME_MSG_HOVER, 0, 0);
        }
    }
    EXPECT_EQ(Count(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8), 2u);
    EXPECT_EQ(LastOf(bar, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8), std::vector<float>{0});
    EXPECT_EQ(Count(bar, 1, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8), 1u) << "only the light's end";
    EXPECT_EQ(Count(buttons, 0, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8), 0u);
}

// The bar's mode: unlocked in an outpost, locked in a game map; the edge
// follows the placement and reaches the slots.
std::map<FrameId, std::vector<GmSkBarMode>> s_modes;
// Copies the mode out of the message, as the pointer is only good during the call, and then passes
// it on so the slot still applies it.
int32_t SlotRecorder(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == GM_SKBAR_SLOT_MSG_SET_MODE)
        s_modes[hdr->frameId].push_back(*reinterpret_cast<const GmSkBarMode*>(first));
    return FrameDefProc(hdr, first, second);
}

TEST_F(SkBarTest, TheModeFollowsTheMapAndThePlacement) {
    for (uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        s_w.mapKind = kind;
        s_modes.clear();
        const FrameId bar = Bar(0xc000, PLAYER);
        const FrameId slot = SlotFrame(bar, 5);
        // Pushed after the bar is made, so the modes sent during creation are not in the list and
        // the counts begin at zero.
        FramePushClass(slot, SlotRecorder, 0);
        // Centre at 600 + 25 = 625, above half of 768, so edge 3. The later placing is taller than
        // wide with its centre at x 25, in the left half, so edge 1.
        FramePlacedMsg top = {100, 600, 400, 50, 1024, 768};
        Send(bar, FRAME_MSG_PLACED, (uintptr_t)&top, 0);
        Send(bar, FRAME_MSG_PLACED, (uintptr_t)&top, 0);
        FramePlacedMsg left = {0, 100, 50, 400, 1024, 768};
        Send(bar, FRAME_MSG_PLACED, (uintptr_t)&left, 0);
        const uint32_t type = kind ? MODE_TYPE_LOCKED : MODE_TYPE_UNLOCKED;
        // Three placings but two messages: the repeated one leaves the edge as it was. An ASSERT
        // is used because the lines below index the list.
        ASSERT_EQ(s_modes[slot].size(), 2u) << "an unchanged edge is not sent again";
        EXPECT_EQ(s_modes[slot][0].modeEdge, 3u);
        EXPECT_EQ(s_modes[slot][1].modeEdge, 1u);
        EXPECT_EQ(s_modes[slot][0].modeType, type);
        EXPECT_EQ(s_modes[slot][1].modeType, type);
        FrameDestroy(bar);
    }
}

// The background: the locked art in a game map, the other in an outpost,
// over the bar grown by the mode's margins; none without its style.
TEST_F(SkBarTest, TheBackgroundShowsTheMode) {
    // Turns an art id into the name under which the graphics fake knows the file, so it can be
    // compared with what the material holds.
    auto art = [](uint32_t file) {
        char16_t name[3];
        FileIdToName(file, name);
        return std::u16string(name);
    };
    GrFakeSetFileDims(art(GM_SKBAR_ART_LOCKED).c_str(), {128, 128});
    GrFakeSetFileDims(art(GM_SKBAR_ART_UNLOCKED).c_str(), {128, 128});
    struct Case {
        uint32_t mapKind, styles;
        std::u16string file;  // empty: nothing drawn
    };
    // The last case is in a game map, where there is art to show, but its style lacks 0x8000, so
    // nothing may be drawn.
    const Case cases[] = {
        {1, 0xc000, art(GM_SKBAR_ART_LOCKED)},
        {0, 0xe000, art(GM_SKBAR_ART_UNLOCKED)},
        {1, 0x4000, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        s_w.mapKind = c.mapKind;
        const FrameId bar = Bar(c.styles, PLAYER);
        // The centre lies at y 125, in the lower half of the screen, which picks the margins of
        // edge 0 that are used below.
        const Coord2f at = {100, 100}, size = {400, 50};
        FrameSetPosition(bar, &at, &size);
        FrameLayoutRun();
        // Marks the content as out of date so that the update draws it anew; layer 0 is read only
        // after that.
        FrameInvalidateContent(bar);
        FrameContentUpdate(0);
        const TArray<HGrModel>* models = FrameContentLayer(bar, 0);
        std::u16string drawn;
        // The limits start inside out, so the first vertex replaces all four of them.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (uint32_t i = 0; models && i < models->Count(); ++i) {
            const GrFakeModel* m = GrFakeModelOf((*models)[i]);
            // Models without geometry or without a texture have no file to compare and would only
            // disturb the measured box.
            if (!m->geoset || !m->material || m->material->layers.empty() || !m->material->layers[0])
                continue;
            drawn = m->material->layers[0]->file;
            // A vertex is five floats with x and y in front. The bound of v + 4 stops before an
            // incomplete one.
            for (size_t v = 0; v + 4 < m->geoset->vertices.size(); v += 5) {
                x0 = std::min(x0, m->geoset->vertices[v]);
                x1 = std::max(x1, m->geoset->vertices[v]);
                y0 = std::min(y0, m->geoset->vertices[v + 1]);
                y1 = std::max(y1, m->geoset->vertices[v + 1]);
            }
        }
        EXPECT_EQ(drawn, c.file);
        if (!c.file.empty()) {
            // Edge 0 (the lower half): 16 beside, 11 below and 7 above.
            EXPECT_FLOAT_EQ(x1 - x0, 400 + 32);
            EXPECT_FLOAT_EQ(y1 - y0, 50 + 18);
        }
        FrameDestroy(bar);
    }
}

// A recharge clock running in a slot goes with the bar.
TEST_F(SkBarTest, TheClockGoesWithTheBar) {
    s_w.mapKind = 1;
    Put(PLAYER, 0, PLAIN);
    // Five seconds are left and the loop below runs for three, so the clock would still be ticking
    // if it had outlived its bar.
    s_w.bars[PLAYER][0].rechargeMs = 5000;
    const FrameId bar = Bar(0xc000, PLAYER);
    const FrameId image = Image(bar, 0);
    // Without this check the test would pass just as well if no clock had ever been started.
    ASSERT_TRUE(FrameGetChild(image, SKILL_IMAGE_CHILD_CLOCK));
    FrameDestroy(bar);
    FrameFreeReleasedIds();
    for (int i = 0; i < 3; ++i) {
        // Each turn runs the frame update, the timers and the content, the ways time reaches a
        // frame. Anything the clock left registered would then run for a frame that is gone.
        FrameUpdateMsg msg = {1.0f, 1.0f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
        FrameTimerAdvance(1.0f);
        FrameContentUpdate(1.0f);
    }
    EXPECT_FALSE(FrameIsValid(image));
}

}  // namespace
}  // namespace gmskbar_test

namespace gmskbar_test {
namespace {

// The program's own calls that break the bar's rules stop it.
TEST_F(SkBarTest, MisuseIsFatal) {
    // Lambdas that capture nothing turn into plain function pointers, so each case gets its bar as
    // an argument. The message is a pattern searched for in the output of the dying process.
    struct Case {
        const char* name;
        void (*run)(FrameId bar);
        const char* message;
    };
    const Case cases[] = {
        {"no place for the icon size", [](FrameId bar) { FrameSendMsg(bar, GM_SKBAR_MSG_GET_ICON_SIZE, 0, 0); },
         "iconDims"},
        {"an edge past the last",
         [](FrameId bar) {
             // MODE_EDGES is the count of edges and so the first value out of range, while the
             // type is valid; the edge alone stops the program.
             const GmSkBarMode mode = {MODE_EDGES, MODE_TYPE_LOCKED};
             FrameSendMsg(SlotFrame(bar, 0), GM_SKBAR_SLOT_MSG_SET_MODE, (uintptr_t)&mode, 0);
         },
         "msg.modeEdge < MODE_EDGES"},
        {"a type past the last", [](FrameId bar) { GmSkBarSetMode(bar, 0, MODE_TYPES); }, "msg.modeType < MODE_TYPES"},
        {"another drag ends at a slot",
         [](FrameId bar) {
             // Has no drag data, so the check of the drag type must come before the data is read.
             FrameDragSourceMsg m = {0, 0, GM_SKILL_DRAG_TYPE + 1, nullptr, 0, 0, 0};
             Send(SlotFrame(bar, 0), FRAME_MSG_DRAG_END, (uintptr_t)&m, 0);
         },
         "MOUSE_OP_DRAG_SKILL == msg.code"},
        {"a slot past the bar",
         [](FrameId bar) { FrameCreate(bar, 0, 9, GmSkBarSlotProc, (void*)(uintptr_t)9, nullptr); },
         "hotKeyIndex < CHAR_SKILL_HOTKEYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, bar and all. The test's own process makes no bar
        // and goes on to the next case.
        EXPECT_DEATH(c.run(Bar(0xc000, PLAYER)), c.message);
    }
}

}  // namespace
}  // namespace gmskbar_test
