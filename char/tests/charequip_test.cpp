// Equipment of character agents after the server's equipment messages.
#include "agentview/fake/avcharfake.h"
#include "char/charequip.h"
#include "char/tests/charclitest.h"
#include "const/constgame.h"
#include "item/cli/itemcliint.h"
#include "tests/support/testlogsink.h"

namespace {

constexpr uint32_t AGENT = 20;

// Gives each test one spawned player character, an item client and a recorder for the two bundle
// messages. Tests deliver equipment messages and then compare the character's slots, the calls
// that reached the fake view and the messages announced.
class Equipment : public CharCliTest {
public:
    void SetUp() override {
        CharCliTest::SetUp();
        // The recorder from the base SetUp is destroyed first; assignment alone would construct
        // the new one while the old one was still alive.
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(
            std::initializer_list<uint32_t>{CHAR_UI_BUNDLE_TAKEN, CHAR_UI_BUNDLE_DROPPED});
        // The sizes are in bytes: a taken message carries two words, agent and item, a dropped one
        // only the agent.
        m_ui->Copy(CHAR_UI_BUNDLE_TAKEN, 8);
        m_ui->Copy(CHAR_UI_BUNDLE_DROPPED, 4);
        // A context is created only if none is registered. A non-null m_items therefore means this
        // fixture owns it, and TearDown destroys it only in that case.
        if (!PropGet(PROP_SLOT_ITEM)) {
            m_items = ItemCliContextCreate();
            PropSet(PROP_SLOT_ITEM, m_items);
        }
        // A player of profession 2 (the costume tables' 1).
        Player(4, AGENT, u"Ayla", CharCliSummaryMakeSlot(3, 2));
        // The class id ends in the same 4 the player was registered under, which ties the agent to
        // that player. The reset afterwards keeps calls made while spawning out of the tests'
        // expectations.
        Spawn(AGENT, CHAR_CLASS_PLAYER_BASE + 4);
        AvCharFakeReset();
    }
    void TearDown() override {
        if (m_items) {
            // The property is cleared before the context is destroyed, so that it never points at
            // freed memory.
            PropSet(PROP_SLOT_ITEM, nullptr);
            ItemCliContextDestroy(m_items);
        }
        CharCliTest::TearDown();
    }
    static void Item(uint32_t id, uint32_t type, uint32_t file = 0x1000) {
        bool was = false;
        ItemCreate(ItemCliGetContext(), id, file, type, 0, 0, 0, 0, 0, 0, &was);
    }
    // Message 110 sets one slot, numbered as in m_equip; item 0 empties it.
    static void Slot(uint32_t slot, uint32_t item) { Deliver(CRec(110).U(AGENT).U(slot).U(item)); }

    ItemCliContext* m_items = nullptr;
};

TEST_F(Equipment, SlotsReachTheViewInItsOrder) {
    for (uint32_t i = 0; i < 9; ++i)
        Item(100 + i, 2);
    // Message 109 carries all nine slots at once. The last two are 0 and are expected to reach the
    // view as unequips, even though nothing was worn there.
    Deliver(CRec(109).U(AGENT).U(100).U(101).U(102).U(103).U(104).U(105).U(106).U(0).U(0));
    const CharBase* character = Object(AGENT);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(character->m_equip[i], 100 + i);
    // Indexed by the character's slot, giving the view's: slot 3 shows as 5, 4 as 3, 5 as 6 and 6
    // as 4. Slots 7 and 8 keep their numbers. CharCliGetEquipBySlot takes the view's number,
    // m_equip the character's.
    const Words view = {0, 1, 2, 5, 3, 6, 4};
    std::vector<AvCall> want;
    for (uint32_t i = 0; i < 7; ++i)
        want.push_back({"AvCharEquip", AGENT, {view[i], 100 + i}});
    want.push_back({"AvCharUnequip", AGENT, {7}});
    want.push_back({"AvCharUnequip", AGENT, {8}});
    EXPECT_EQ(AvCalls(), want);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(CharCliGetEquipBySlot(AGENT, view[i]), 100 + i) << i;

    AvCharFakeReset();
    Slot(3, 108);
    EXPECT_EQ(character->m_equip[3], 108u);
    EXPECT_EQ(CharCliGetEquipBySlot(AGENT, 5), 108u);
    // Message 108 sets slots 0 and 1 together: here the weapon hand is emptied and item 107 goes
    // into the other.
    Deliver(CRec(108).U(AGENT).U(0).U(107));
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharEquip", AGENT, {5, 108}},
                                               {"AvCharUnequip", AGENT, {0}},
                                               {"AvCharEquip", AGENT, {1, 107}}}));
    EXPECT_EQ(character->m_weaponKind, 46u) << "an empty weapon hand";
}

TEST_F(Equipment, BundlesInTheWeaponHandAreAnnounced) {
    Item(1, ITEM_TYPE_HAND_CARRIED);
    Item(2, ITEM_TYPE_HAND_CARRIED);
    Item(3, 2);
    Slot(0, 1);
    EXPECT_EQ(CharCliGetBundleItem(AGENT), 1u);
    Slot(0, 1);  // no change, no message
    // Swapping one bundle for another announces only the new one as taken, with no drop in
    // between; replacing it with the ordinary item 3 does announce a drop.
    Slot(0, 2);
    Slot(0, 3);
    EXPECT_EQ(CharCliGetBundleItem(AGENT), 0u);
    Slot(0, 0);  // a weapon leaving is no bundle dropped
    Slot(0, 2);
    Slot(0, 0);
    const auto& seen = m_ui->All();
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<std::pair<uint32_t, Words>> want = {
        {CHAR_UI_BUNDLE_TAKEN, {AGENT, 1}}, {CHAR_UI_BUNDLE_TAKEN, {AGENT, 2}}, {CHAR_UI_BUNDLE_DROPPED, {AGENT}},
        {CHAR_UI_BUNDLE_TAKEN, {AGENT, 2}}, {CHAR_UI_BUNDLE_DROPPED, {AGENT}}};
    for (size_t i = 0; i < seen.size(); ++i) {
        Words words(seen[i].data.size() / 4);
        for (size_t w = 0; w < words.size(); ++w)
            words[w] = ByteLoadU32(seen[i].data.data() + 4 * w);
        EXPECT_EQ(std::make_pair(seen[i].msg, words), want[i]) << i;
    }
    EXPECT_EQ(CharCliGetBundleItem(999), 0u) << "no character";
}

TEST_F(Equipment, CostumesShowTheirAuras) {
    // A body set and a hat set whose auras are in the aura table.
    uint32_t body = 0, hat = 0;
    // Sets count from 1, so 0 can stand for none found; the loop ends at the first set whose aura
    // is below 44.
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT && !body; ++set)
        body = ConstCostumeGetBody(set)[1] < 44 ? set : 0;
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT && !hat; ++set)
        hat = ConstCostumeGetHat(set)[1] < 44 ? set : 0;
    ASSERT_TRUE(body && hat);
    const uint32_t bodyAura = ConstCostumeGetBody(body)[1], hatAura = ConstCostumeGetHat(hat)[1];
    // The last argument is the profession as the costume tables count it, 1 for this player's 2.
    Item(7, 30, ConstCostumeGetBodyFile(body, 0, 1));
    Item(8, 30, ConstCostumeGetHatFile(hat, 1));
    Item(9, 30, 0x1234);  // no costume
    Slot(7, 7);
    Slot(8, 8);
    // Item 9 has no aura of its own, so the hat's is switched off and none follows. In each change
    // the aura call comes before the equip or unequip.
    Slot(8, 9);
    Slot(7, 0);
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharSetEffect", AGENT, {bodyAura, 1}},
                                               {"AvCharEquip", AGENT, {7, 7}},
                                               {"AvCharSetEffect", AGENT, {hatAura, 1}},
                                               {"AvCharEquip", AGENT, {8, 8}},
                                               {"AvCharSetEffect", AGENT, {hatAura, 0}},
                                               {"AvCharEquip", AGENT, {8, 9}},
                                               {"AvCharSetEffect", AGENT, {bodyAura, 0}},
                                               {"AvCharUnequip", AGENT, {7}}}));
}

// The aura shown goes with the item even when the item's record left the
// item client or the character changed profession in between.
TEST_F(Equipment, CostumeAurasGoWhenTheirRecordOrProfessionHasChanged) {
    uint32_t hat = 0;
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT && !hat; ++set)
        hat = ConstCostumeGetHat(set)[1] < 44 ? set : 0;
    ASSERT_TRUE(hat);
    const uint32_t aura = ConstCostumeGetHat(hat)[1];
    const char* cases[] = {"record gone", "profession changed"};
    for (int c = 0; c < 2; ++c) {
        Item(8, 30, ConstCostumeGetHatFile(hat, 1));
        // Both rounds must put the hat on under the profession its file was chosen for.
        Ctx()->playerArray[4].charData.primaryProfession = 2;
        Slot(8, 8);
        if (c == 0)
            ItemDelete(ItemCliGetContext(), ItemFind(ItemCliGetContext(), 8));
        else
            Ctx()->playerArray[4].charData.primaryProfession = 5;
        AvCharFakeReset();
        // By now the aura can no longer be worked out from the item record (round 0) or from the
        // current profession (round 1), yet the same aura has to be switched off.
        Slot(8, 0);
        EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharSetEffect", AGENT, {aura, 0}},
                                                   {"AvCharUnequip", AGENT, {8}}}))
            << cases[c];
        // Round 0 has already deleted the item, so only round 1 still has it to remove.
        if (c == 1)
            ItemDelete(ItemCliGetContext(), ItemFind(ItemCliGetContext(), 8));
    }
}

// Item ids, slots and agents come from the server.
TEST_F(Equipment, UnknownItemsSlotsAndAgentsOnlyLog) {
    Item(5, 2);
    // Slot 2 starts out filled with a valid item, so a refused message that cleared or replaced it
    // would show up in the checks below.
    Slot(2, 5);
    AvCharFakeReset();
    const std::string before = Snapshot();
    struct Case {
        const char* what;
        CRec rec;
        const char* log;
    };
    const Case cases[] = {
        {"unknown item", CRec(110).U(AGENT).U(2).U(77), "unknown item 77 for slot 2"},
        {"unknown weapon", CRec(108).U(AGENT).U(78).U(0), "unknown item 78 for slot 0"},
        {"slot 9", CRec(110).U(AGENT).U(9).U(5), "slot 9 out of range"},
        {"no character", CRec(110).U(21).U(2).U(5), "which is no character"},
        {"agent beyond the ids", CRec(109).U(0x10000).U(5).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0),
         "which is no character"},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case makes the count of 1 mean exactly one matching line for
        // this message.
        LogCaptureAllClear();
        Deliver(c.rec);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(LoggedContaining(c.log), 1) << c.what;
        EXPECT_EQ(Object(AGENT)->m_equip[2], 5u) << c.what;
    }
    // Without an item client no item is known.
    void* items = PropGet(PROP_SLOT_ITEM);
    PropSet(PROP_SLOT_ITEM, nullptr);
    LogCaptureAllClear();
    Slot(3, 5);
    // The item client is put back before the checks, so a failing one cannot leave the property
    // empty for the teardown.
    PropSet(PROP_SLOT_ITEM, items);
    EXPECT_EQ(LoggedContaining("unknown item 5 for slot 3"), 1);
    EXPECT_EQ(Object(AGENT)->m_equip[3], 0u);
    // The weapon hand of message 108 was refused; its second slot went on.
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharUnequip", AGENT, {1}}}));
}

using EquipmentDeathTest = Equipment;

TEST_F(EquipmentDeathTest, ViewSlotsBeyondEightAreFatal) {
    // In this style the child process runs the test again from its start, so it goes through SetUp
    // and has its own spawned agent.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(CharCliGetEquipBySlot(AGENT, 9), "No valid case for switch variable 'prop'");
    // An unknown agent is fatal here, whereas CharCliGetBundleItem answers 0 for it.
    EXPECT_DEATH(CharCliGetEquipBySlot(999, 0), "result");
}

}  // namespace
