/*
 * Drives item views through the calls that create, hold, reserve, pick up, refresh and remove
 * them, then reads back flags, models, draw counts, sounds and broadcasts. A case first writes a
 * record into s_itemRecords, then makes the agent and its view, because the view takes its model,
 * type and flags from that record. Time passes by calling Frame(), which also returns how many
 * models were drawn. Holds and pick-ups tie an item to a character view, so those cases create the
 * character first. The fixture installs Listen as the broadcast receiver, and s_told carries what
 * it heard to the assertions.
 */
#include "agentview/avitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agentview/avcharview.h"
#include "agentview/tests/avtestobjects.h"
#include "base/rtl/file.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"

namespace av_item_test {

struct Broadcast {
    uint32_t id;
    uint32_t item;
};
// Shared by Listen and the tests. The fixture clears it before a test, and cases that loop clear
// it again so that its size speaks for one pass.
std::vector<Broadcast> s_told;

// `first` is read as a pointer to words for the pick-up message alone, so what other messages pass
// there is not dereferenced. The first word is the item id (100 in these tests), not the agent id.
void Listen(uint32_t id, uintptr_t first, uintptr_t) {
    if (id == AV_MSG_ITEM_PICKED_UP)
        s_told.push_back({id, ((const uint32_t*)first)[0]});
}

class AvItemTest : public AvObjectsTest {
protected:
    // A fatal assertion inside the base SetUp returns from that function without stopping this
    // one, so the failure has to be checked before going on.
    void SetUp() override {
        AvObjectsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Type 7 gives item 100 the drop sound 91604 and the pick-up sound 91605, the two numbers
        // most cases here count.
        s_itemRecords[100] = {7, kItemModel, 0, 0, 0};
        s_told.clear();
        AvSetBroadcast(Listen);
    }
    void TearDown() override {
        // The listener goes before the base teardown, so a broadcast sent during it would not
        // reach s_told.
        AvSetBroadcast(nullptr);
        AvObjectsTest::TearDown();
    }
    // Character `agent` with its view.
    static AvCharView* Char(AgentId agent, float x = 1000, float y = 1000) {
        Agent(agent, kDefChar, x, y);
        // Null when the creation is refused, so callers assert on the result before they use it.
        return AvCharCreate(agent, 5) ? static_cast<AvCharView*>(ManagerFindCharView(agent)) : nullptr;
    }
    // Item `agent` of item 100 (or another) and its view.
    static AvItemView* MakeItem(AgentId agent, uint32_t item = 100) {
        // The spot is 20 units from the default character, and the test rays, which start at
        // (1020, 900) and run along +y, pass through it.
        Agent(agent, kDefItem, 1020, 1000);
        AvItemCreate(agent, item);
        // The view is looked up rather than returned by the creation call. A refused item
        // therefore comes back as null, which the unknown-item case relies on.
        return Item(agent);
    }
    static bool Matches(AvItemView* v, uint32_t mask) {
        // Starting from 1 makes the check for 0 prove that the filter wrote the value, on a
        // refusal as well as on a match.
        float preference = 1;
        const bool matches = v->MatchesFilter(mask, &preference) != 0;
        EXPECT_EQ(preference, 0.0f);
        return matches;
    }
    // The character's pick-up (action 13): its trigger comes at the pick-up
    // sequence's moment, at once with the test model.
    void PickUpMoment(AvCharView* picker) {
        picker->Actions().Queue(13);
        for (int i = 0; i < 3; ++i)
            Frame();
    }
};

// Needs no fixture, since the sounds follow from the type number alone. Types 7, 10 and 20 have
// pairs of their own, while 1, 3, 46, 255 and 0xFFFFFFFF share 91607 and 91614, so a type of any
// size still gets a usable pair.
TEST(AvItemSounds, TheTableByItemType) {
    const struct {
        uint32_t type, drop, pickUp;
    } cases[] = {
        {0, 91602, 91603},  {19, 91602, 91603}, {2, 91612, 91613},  {15, 91612, 91613}, {16, 91612, 91613},
        {24, 91612, 91613}, {4, 91617, 91618},  {13, 91617, 91618}, {27, 91617, 91618}, {32, 91617, 91618},
        {5, 91626, 91627},  {26, 91626, 91627}, {7, 91604, 91605},  {10, 91619, 91620}, {20, 91606, 91611},
        {1, 91607, 91614},  {3, 91607, 91614},  {46, 91607, 91614}, {255, 91607, 91614}, {0xFFFFFFFF, 91607, 91614},
    };
    for (const auto& c : cases) {
        const ItemSounds s = ItemViewSounds(c.type);
        EXPECT_EQ(s.drop, c.drop) << c.type;
        EXPECT_EQ(s.pickUp, c.pickUp) << c.type;
    }
}

TEST_F(AvItemTest, ADroppedItemShowsGlowsAndSoundsItsType) {
    const struct {
        uint32_t type, flags;
        bool glow;
        uint32_t sound;
    } cases[] = {
        {7, 0, true, 91604},
        {20, ITEM_RECORD_NO_GLOW, false, 91606},
        {46, 0, true, 91607},
    };
    AgentId agent = 40;
    for (const auto& c : cases) {
        // Cleared before the view is made, because the drop sound starts during creation and must
        // be counted for this pass alone.
        SndFakePlaysReset();
        // Record 200 is rewritten in each pass. That works because the new view is created after
        // the write.
        s_itemRecords[200] = {c.type, kItemModel, c.flags, 0, 0};
        AvItemView* v = MakeItem(agent, 200);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->m_type, AV_TYPE_ITEM);
        EXPECT_TRUE(v->m_flags & ITEM_VIEW_SHOWN);
        EXPECT_FALSE(v->m_flags & ITEM_VIEW_HIDDEN);
        EXPECT_EQ(v->m_glowModel != nullptr, c.glow);
        EXPECT_EQ(Heard(c.sound), 1u) << c.type;
        // Counts 3D plays of whatever sound. Together with the check above, a total of 1 shows
        // that nothing else was started beside the type's own sound.
        uint32_t started = 0;
        for (const SndFakePlay& p : SndFakePlays())
            started += p.kind == SndFakePlay::PLAY_3D;
        EXPECT_EQ(started, 1u);
        EXPECT_EQ(AvItemGetItemId(agent), 200u);
        // Drawn: the item and its glow.
        EXPECT_EQ(Frame(), c.glow ? 2u : 1u) << c.type;
        // Nobody is picking the item up, so it goes at once and the next pass's draw count does
        // not include it. The old id is passed before the increment.
        AvItemRelease(agent++);
    }
    // Hidden by its record.
    s_itemRecords[201] = {7, kItemModel, ITEM_RECORD_HIDDEN, 0, 0};
    AvItemView* hidden = MakeItem(agent, 201);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->m_flags & ITEM_VIEW_HIDDEN);
    EXPECT_EQ(Frame(), 0u);
    // The ray would cross an item standing at (1020, 1000). It misses because the view is hidden,
    // not because of its aim.
    const float origin[3] = {1020, 900, -10}, direction[3] = {0, 1, 0};
    float distance = 1e9f;
    EXPECT_EQ(hidden->Intersect(origin, direction, &distance), 0u);
    EXPECT_FALSE(Matches(hidden, AV_TYPE_ITEM));
}

TEST_F(AvItemTest, AnItemHeldByAMonsterShowsWhenItDies) {
    ASSERT_NE(Char(30), nullptr);
    AvAgentItemEvent(40, 30);
    AvItemView* v = MakeItem(40);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->m_flags & ITEM_VIEW_SHOWN);
    EXPECT_EQ(Heard(91604), 0u);
    EXPECT_EQ(ItemViewHiddenCount(), 0u) << "its view took the announcement";
    // The number of models drawn while the item is unseen. The later counts are compared with it,
    // so they do not depend on how many models the character draws.
    const uint32_t before = Frame();
    float distance = 1e9f;
    const float origin[3] = {1020, 900, -10}, direction[3] = {0, 1, 0};
    EXPECT_EQ(v->Intersect(origin, direction, &distance), 0u);
    // Unseen in its holder: no selection, nor the nearest one, finds it.
    std::vector<AgentId> found;
    ManagerEnumAgents(0x301FE80, &found);
    EXPECT_EQ(std::count(found.begin(), found.end(), 40u), 0);
    EXPECT_FALSE(Matches(v, AV_TYPE_ITEM));

    // The death reveals it: it falls from the drop model, then glows.
    ItemRevealHeldBy(30);
    EXPECT_TRUE(Matches(v, 0x301FE80));
    EXPECT_TRUE(v->m_flags & ITEM_VIEW_SHOWN);
    EXPECT_TRUE(v->m_dropModel);
    EXPECT_FALSE(v->m_glowModel);
    EXPECT_EQ(Frame(), before + 2) << "the drop model, the item linked to it";
    // Five frames are enough for the fall to end. The draw count stays at before + 2 but the pair
    // changes: first the drop model and the item, then the item and its glow.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(v->m_dropModel);
    EXPECT_TRUE(v->m_glowModel);
    EXPECT_EQ(Heard(91604), 1u);
    EXPECT_EQ(Frame(), before + 2) << "the item and its glow";
    // The same ray that missed while the item was held now hits it.
    EXPECT_NE(v->Intersect(origin, direction, &distance), 0u);
    EXPECT_EQ(ItemViewHeldCount(), 0u);

    // Revealed before its view came: it shows when it comes.
    AvAgentItemEvent(41, 30);
    // This uses up the hold although item 41 has no view yet, so the view made next finds no
    // holder to hide it.
    ItemRevealHeldBy(30);
    AvItemView* later = MakeItem(41);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->m_flags & ITEM_VIEW_SHOWN);
}

TEST_F(AvItemTest, AReservedItemIsHiddenAndUnselectableForOthers) {
    ASSERT_NE(Char(30), nullptr);
    ASSERT_NE(Char(31, 1200), nullptr);
    // Whether a reservation hides an item is judged against the focus agent, so it must be set
    // before the owners are tried.
    AvSetFocusAgent(30);
    ASSERT_EQ(ManagerGetFocusAgent(), 30u);
    AvItemView* v = MakeItem(40);
    ASSERT_NE(v, nullptr);
    const struct {
        AgentId owner;
        bool hidden;
        bool ownOnly;  // matches with 0x1000000
    } cases[] = {
        {0, false, true},
        {30, false, true},   // the focus agent's
        {31, true, false},   // another's
        {99, true, true},    // an owner that is no agent is no valid owner
        {0, false, true},
    };
    // The rows run on one view in this order. The closing 0 shows that the hiding left by 31 and
    // 99 is undone, and 99 shows that being hidden and being refused by the own-items filter are
    // separate results.
    for (const auto& c : cases) {
        AvItemSetValue(40, c.owner);
        EXPECT_EQ(v->m_owner, c.owner);
        EXPECT_EQ((v->m_flags & ITEM_VIEW_HIDDEN) != 0, c.hidden) << c.owner;
        Frame();
        // The count has to be 0 in a hidden row even though earlier rows drew the item, so it
        // stands for the latest frame and is not a running total.
        EXPECT_EQ(v->m_drawCount > 0, !c.hidden) << c.owner;
        EXPECT_TRUE(Matches(v, AV_TYPE_ITEM)) << c.owner;
        EXPECT_EQ(Matches(v, AV_TYPE_ITEM | AV_FILTER_OWN_ITEMS), c.ownOnly) << c.owner;
        // 0x200 is a bit that gadget views answer to. The own-items bit narrows a match on items
        // but does not select an item by itself.
        EXPECT_FALSE(Matches(v, 0x200 | AV_FILTER_OWN_ITEMS));
    }
    // The automatic nearest selection's mask.
    AvItemSetValue(40, 31);
    EXPECT_FALSE(Matches(v, 0x301FE80));
    AvItemSetValue(40, 30);
    EXPECT_TRUE(Matches(v, 0x301FE80));
}

TEST_F(AvItemTest, RemovingAnItemBeingPickedUpWaitsForThePickUp) {
    AvCharView* focus = Char(30);
    AvCharView* other = Char(31, 1100);
    ASSERT_TRUE(focus && other);
    AvSetFocusAgent(30);
    const struct {
        AvCharView* picker;
        bool heard;
    } cases[] = {{focus, true}, {other, false}};
    AgentId agent = 40;
    for (const auto& c : cases) {
        s_told.clear();
        AvItemView* v = MakeItem(agent);
        ASSERT_NE(v, nullptr);
        SndFakePlaysReset();
        // From here the view is marked as being picked up, which takes it out of selection and
        // makes the removals below wait.
        AvItemSetTarget(agent, c.picker->m_agent);
        EXPECT_TRUE(v->m_flags & ITEM_VIEW_PICKING_UP);
        EXPECT_FALSE(Matches(v, AV_TYPE_ITEM));
        // Both removal calls are made while the pick-up is pending, to show that neither of them,
        // nor the second on top of the first, takes the view away early.
        AvItemRelease(agent);
        AvItemDestroy(agent);
        EXPECT_EQ(Item(agent), v) << "waits for the pick-up";
        Frame();
        EXPECT_EQ(Item(agent), v);
        PickUpMoment(c.picker);
        EXPECT_EQ(Item(agent), nullptr);
        EXPECT_EQ(ItemViewPickUpCount(), 0u);
        // The pick-up sound and the broadcast belong to the focus agent's own pick-ups. Another
        // character's pick-up ends the same way for the view but leaves no sound and no message.
        EXPECT_EQ(Heard(91605), c.heard ? 1u : 0u);
        ASSERT_EQ(s_told.size(), c.heard ? 1u : 0u);
        if (c.heard) {
            EXPECT_EQ(s_told[0].item, 100u);
        }
        ++agent;
    }
    // Picked up by an agent without a character view: gone at once, unheard.
    AvItemView* v = MakeItem(agent);
    ASSERT_NE(v, nullptr);
    SndFakePlaysReset();
    // Agent 99 has no view whose action could complete the pick-up, so waiting would keep the item
    // forever. It goes within this call.
    AvItemSetTarget(agent, 99);
    EXPECT_EQ(Item(agent), nullptr);
    EXPECT_EQ(Heard(91605), 0u);
    // The picker's view went before its moment: the removal does not wait.
    v = MakeItem(++agent);
    ASSERT_NE(v, nullptr);
    AvItemSetTarget(agent, 31);
    // The picker disappears between the start of the pick-up and its moment. The release that
    // follows must notice this, and must also leave no pick-up entry behind.
    AvCharDestroy(31);
    AvItemRelease(agent);
    EXPECT_EQ(Item(agent), nullptr);
    EXPECT_EQ(ItemViewPickUpCount(), 0u);
    // Removed while not being picked up: gone at once.
    v = MakeItem(++agent);
    ASSERT_NE(v, nullptr);
    AvItemRelease(agent);
    EXPECT_EQ(Item(agent), nullptr);
}

TEST_F(AvItemTest, ADeadPickerHandsItsItemsBackUnheard) {
    ASSERT_NE(Char(30), nullptr);
    AvSetFocusAgent(30);
    ASSERT_TRUE(MakeItem(40) && MakeItem(41));
    AvItemSetTarget(40, 30);
    AvItemSetTarget(41, 30);
    // One item has a removal waiting and the other does not. Handing back has to finish both.
    AvItemRelease(40);
    SndFakePlaysReset();
    ItemHandBackPickups(30);
    EXPECT_EQ(Item(40), nullptr);
    EXPECT_EQ(Item(41), nullptr);
    EXPECT_EQ(Heard(91605), 0u);
    EXPECT_EQ(s_told.size(), 2u) << "the items did reach the character";
    EXPECT_EQ(ItemViewPickUpCount(), 0u);
}

// The server names an item's holder as often as it likes; the item has one,
// the last named, and falls once, when that one dies.
TEST_F(AvItemTest, AnItemHasOneHolderHoweverOftenItIsNamed) {
    ASSERT_NE(Char(30), nullptr);
    ASSERT_NE(Char(31, 1100), nullptr);
    for (int i = 0; i < 3; ++i)
        AvAgentItemEvent(40, 30);
    // Naming holder 30 three times leaves one entry, so one death cannot drop the item more than
    // once.
    EXPECT_EQ(ItemViewHeldCount(), 1u) << "the same hold again adds nothing";
    AvAgentItemEvent(40, 31);
    EXPECT_EQ(ItemViewHeldCount(), 1u) << "passed on, not held twice";
    AvItemView* v = MakeItem(40);
    ASSERT_NE(v, nullptr);
    // The hold passed to 31, so the first holder's reveal must leave the item alone. Had the old
    // entry been kept, the item would fall here.
    ItemRevealHeldBy(30);
    EXPECT_FALSE(v->m_flags & ITEM_VIEW_SHOWN) << "its first holder no longer has it";
    ItemRevealHeldBy(31);
    EXPECT_TRUE(v->m_flags & ITEM_VIEW_SHOWN);
    for (int i = 0; i < 6; ++i)
        Frame();
    // Two reveals were called but one of them applied, so the drop sound is heard once.
    EXPECT_EQ(Heard(91604), 1u);
    EXPECT_EQ(ItemViewHeldCount(), 0u);
}

TEST_F(AvItemTest, ACharactersDeathDropsWhatItHeldAndHandsBackWhatItPicked) {
    AvCharView* c = Char(30);
    ASSERT_NE(c, nullptr);
    AvAgentItemEvent(40, 30);
    AvItemView* held = MakeItem(40);
    ASSERT_TRUE(held && MakeItem(41));
    AvItemSetTarget(41, 30);
    EXPECT_FALSE(held->m_flags & ITEM_VIEW_SHOWN);
    // One status change does both jobs: item 40, which was held, falls, and item 41, whose pick-up
    // was pending, is finished and removed.
    c->StatusChange(CHAR_STATUS_DEAD);
    EXPECT_TRUE(held->m_flags & ITEM_VIEW_SHOWN) << "the fallen's item falls";
    EXPECT_TRUE(held->m_dropModel);
    EXPECT_EQ(Item(41), nullptr) << "what it was picking up went back";
    EXPECT_EQ(ItemViewHeldCount(), 0u);
    EXPECT_EQ(ItemViewPickUpCount(), 0u);

    // Its view going while it lies dead: what it got since is handed over too.
    for (int i = 0; i < 10 && !(c->CharFlags() & CHAR_VIEW_DEAD); ++i)
        Frame();
    // The dead flag may come some frames after the status, hence the wait of up to ten frames.
    // Without this check the second half could run on a character that is not yet lying dead.
    ASSERT_TRUE(c->CharFlags() & CHAR_VIEW_DEAD);
    AvAgentItemEvent(42, 30);
    AvItemView* later = MakeItem(42);
    ASSERT_TRUE(later && MakeItem(43));
    AvItemSetTarget(43, 30);
    // Destroying the view must settle the hold on 42 and the pick-up of 43, both of which arrived
    // after the death had already been handled.
    AvCharDestroy(30);
    EXPECT_TRUE(later->m_flags & ITEM_VIEW_SHOWN);
    EXPECT_EQ(Item(43), nullptr);
    EXPECT_EQ(ItemViewHeldCount(), 0u);
}

TEST_F(AvItemTest, TheNameLinesFollowTheReservation) {
    // Static storage lets the lambdas below use these strings without capturing, which they need
    // in order to convert to plain function pointers. It also keeps the returned c_str() pointers
    // valid after the call.
    static const std::u16string kName = TextMakeCoded(1000), kDisplay = TextMakeCoded(1001),
                                kOther = TextMakeCoded(1002), kOwner = TextMakeCoded(1003);
    ItemViewSource items{};
    // An unknown id returns false and leaves *out unwritten. Erasing the record at the end of the
    // test uses this path.
    items.record = [](uint32_t id, ItemViewRecord* out) {
        auto it = s_itemRecords.find(id);
        if (it == s_itemRecords.end())
            return false;
        *out = it->second;
        return true;
    };
    items.name = [](uint32_t) { return kName.c_str(); };
    // Mode 255 selects the text expected when the item is reserved for another agent, and other
    // modes give the usual display name.
    items.displayName = [](uint32_t, uint32_t mode) { return mode == 255 ? kOther.c_str() : kDisplay.c_str(); };
    // Gives a name for whatever agent is asked about, so the missing owner line for gadget 50
    // cannot be explained by a missing name.
    items.characterName = [](AgentId) { return kOwner.c_str(); };
    ItemViewSetSource(items);
    ASSERT_NE(Char(30), nullptr);
    ASSERT_NE(Char(31, 1200), nullptr);
    AvSetFocusAgent(30);
    AvItemView* v = MakeItem(40);
    ASSERT_NE(v, nullptr);
    Agent(50, kDefGadget, 1500, 1500);
    const std::u16string withOwner = TextAppendCodedV(kName.c_str(), ITEM_TEXT_OWNER, TEXT_PARAM_CODED1,
                                                      kOwner.c_str(), TEXT_PARAM_END);
    const struct {
        AgentId owner;
        std::u16string name;
        uint32_t colour;
        std::u16string subtitle;
    } cases[] = {
        {0, kDisplay, 0, kName},
        {30, kDisplay, 0, withOwner},
        {31, kOther, 0xFF808080, withOwner},
        {50, kOther, 0xFF808080, kName},  // not a character: no owner line
        {77, kDisplay, 0, kName},        // no agent: the owner is cleared
    };
    // The owner is written straight into the view, so the lines come from GetNameText alone and
    // not from what AvItemSetValue does. Agent 77 comes last because the check after the loop
    // reads the owner that this row leaves behind.
    for (const auto& c : cases) {
        v->m_owner = c.owner;
        uintptr_t name[5], subtitle[5];
        v->GetNameText(name, subtitle);
        ASSERT_NE(name[0], 0u) << c.owner;
        EXPECT_EQ(std::u16string((const char16_t*)name[0]), c.name) << c.owner;
        EXPECT_EQ(name[2], c.colour);
        EXPECT_EQ(name[3], c.colour);
        ASSERT_NE(subtitle[0], 0u);
        EXPECT_EQ(std::u16string((const char16_t*)subtitle[0]), c.subtitle) << c.owner;
    }
    EXPECT_EQ(v->m_owner, 0u) << "an invalid owner is cleared";
    // An owner's name nested as deep as a text may go cannot become the
    // owner line's parameter: the item's own name shows alone.
    static std::u16string s_deep = [] {
        // Wraps the owner's name 63 times. The result is still a valid text, as the assertion
        // below confirms, but placing it inside the owner line adds one level too many.
        std::u16string t = kOwner;
        for (int i = 0; i < 63; ++i)
            t = TextMakeCodedV(1003, TEXT_PARAM_CODED1, t.c_str(), TEXT_PARAM_END);
        return t;
    }();
    ASSERT_TRUE(TextValidateCoded(s_deep.c_str()));
    items.characterName = [](AgentId) { return s_deep.c_str(); };
    ItemViewSetSource(items);
    v->m_owner = 30;
    {
        LogCapture log;
        uintptr_t name[5], subtitle[5];
        v->GetNameText(name, subtitle);
        ASSERT_NE(subtitle[0], 0u);
        EXPECT_EQ(std::u16string((const char16_t*)subtitle[0]), kName);
        // The refused owner line is reported once, while the subtitle falls back to the plain item
        // name.
        EXPECT_EQ(s_logged.size(), 1u);
    }
    // An item the item client no longer knows has no name.
    s_itemRecords.erase(100);
    uintptr_t name[5], subtitle[5];
    v->GetNameText(name, subtitle);
    EXPECT_EQ(name[0], 0u);
    EXPECT_EQ(subtitle[0], 0u);
}

TEST_F(AvItemTest, UntrustedIdsAreLoggedAndIgnored) {
    {
        LogCapture log;
        EXPECT_EQ(MakeItem(40, 555), nullptr);
        EXPECT_TRUE(log.Has("1:Agent view: item agent 40 shows item 555 that the item client does not know, no view"));
    }
    {
        LogCapture log;
        AvItemCreate(77, 100);  // no engine agent
        EXPECT_EQ(ManagerFindAgent(77), nullptr);
    }
    // A holder that is no character or gadget.
    for (AgentId holder : {40u, 88u}) {
        LogCapture log;
        AvAgentItemEvent(41, holder);
        EXPECT_EQ(ItemViewHeldCount(), 0u);
        EXPECT_TRUE(log.Has("1:Agent view: item 41 held by agent " + std::to_string(holder) +
                            " that is no character or gadget, dropped"));
    }
    // A record whose model file id names no file: the item lies there
    // without a model, glowing.
    AgentId bareAgent = 42;
    // 0 and FILE_ID_MAX_NAMED + 1 both lie outside the ids that name a file, the second by a
    // single step.
    for (uint32_t file : {0u, FILE_ID_MAX_NAMED + 1}) {
        LogCapture log;
        s_itemRecords[202] = {7, file, 0, 0, 0};
        AvItemView* bare = MakeItem(bareAgent, 202);
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(bare->m_model, nullptr);
        EXPECT_NE(bare->m_glowModel, nullptr);
        EXPECT_TRUE(log.Has("1:Agent view: item 202 names model file " + std::to_string(file) +
                            ", which is no file, no model"));
        // The one model drawn is the glow, since there is no item model.
        EXPECT_EQ(Frame(), 1u);
        AvItemRefresh(bareAgent);
        EXPECT_EQ(bare->m_model, nullptr);
        AvItemRelease(bareAgent++);
    }
    // Agent 41 was named in the two refused holds above. Its view showing at once proves that
    // neither hold was kept.
    AvItemView* v = MakeItem(41);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->m_flags & ITEM_VIEW_SHOWN);
    // Over a character view: the item replaces it.
    ASSERT_NE(Char(30), nullptr);
    LogCapture log;
    AvItemCreate(30, 100);
    EXPECT_NE(Item(30), nullptr);
    EXPECT_TRUE(log.Has("2:Agentview type 219 replaced by item"));
    // Calls on agents without an item view do nothing.
    for (AgentId agent : {0u, 99u, 41000u}) {
        AvItemSetValue(agent, 30);
        AvItemRefresh(agent);
        AvItemRelease(agent);
        AvItemSetTarget(agent, 30);
        EXPECT_EQ(AvItemGetItemId(agent), 0u);
    }
}

// A new handle that differs from the old one shows the model was really made again. The two draws
// are the item and its glow, so the old model is no longer drawn and the glow is not lost.
TEST_F(AvItemTest, ARefreshRebuildsTheModel) {
    AvItemView* v = MakeItem(40);
    ASSERT_NE(v, nullptr);
    const HModel before = v->m_model;
    AvItemRefresh(40);
    EXPECT_TRUE(v->m_model);
    EXPECT_NE(v->m_model, before);
    EXPECT_EQ(Frame(), 2u);
}

}  // namespace av_item_test
