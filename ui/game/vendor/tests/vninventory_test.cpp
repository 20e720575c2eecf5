/*
 * These tests drive the vendor's inventory control through a small page that logs what it is told.
 * The control stands in for nothing: it is created as a real child frame, fed by the fake's items,
 * bags and preferences, and then stirred by broadcasts, button clicks and entry notices. Each test
 * compares the logged notices, in order, with the frames' visible state. The log is a file-level
 * vector that outlives a test, so set-up empties it and each check drains it. The fake has to be
 * filled before the control is opened, because the expected creation notices already depend on it.
 */
#include "ui/game/vendor/vninventory.h"

#include <gtest/gtest.h>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vnitem.h"

namespace {

// Set-up gives the fake this number as the player's own inventory, so INV_INVENTORY + 1 in a
// broadcast stands for somebody else's.
constexpr uint32_t INV_INVENTORY = 3;

// What the inventory tells its page: "sel <item>" / "sel none", "added
// <item>", "double <item>".
std::vector<std::string> s_told;
// Parent of the inventory under test. It turns the three notices into text while the message is
// being handled, and passes everything on to the default procedure, so logging does not replace
// normal frame handling.
int32_t InvPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId == VN_INV_NOTIFY_SELECTION) {
            // For a selection the parameter points to the item number, and null means that nothing
            // is selected. The other two notices carry the item in notifyData instead.
            const auto* item = reinterpret_cast<const uint32_t*>(rec->notifyParam);
            s_told.push_back(item ? "sel " + std::to_string(*item) : "sel none");
        } else if (rec->notifyId == VN_INV_NOTIFY_ADDED) {
            s_told.push_back("added " + std::to_string(rec->notifyData));
        } else if (rec->notifyId == VN_INV_NOTIFY_DOUBLE_CLICK) {
            s_told.push_back("double " + std::to_string(rec->notifyData));
        }
    }
    return FrameDefProc(hdr, first, second);
}

// Hides even items.
uint32_t HideEven(uint32_t item, uintptr_t param) {
    // 31 is the parameter that Open puts into the create record; seeing it here shows that the
    // filter gets its caller's value back. A nonzero result hides the item.
    EXPECT_EQ(param, 31u);
    return item % 2 == 0;
}

class VnInventoryTest : public VnTest {
protected:
    FrameId m_page = 0;
    FrameId m_inv = 0;
    void SetUp() override {
        VnTest::SetUp();
        s_told.clear();
        m_fake.inventory = INV_INVENTORY;
    }
    // The page comes first because the inventory already reports its entries and first selection
    // while it is being created. Those notices stay in the log until Told is called.
    void Open(uint32_t rowStyles = 0, VnInventoryFilter filter = nullptr) {
        m_page = FrameCreate(m_parent, 0, 5, InvPageProc, nullptr, nullptr);
        VnInventoryCreate create = {rowStyles, filter, 31, VnItemProc};
        m_inv = FrameCreate(m_page, 0, 3, VnPlayerInventoryProc, &create, nullptr);
    }
    FrameId Row() const { return FrameGetChild(m_inv, VN_INV_BAG_SELECT); }
    FrameId Button(int32_t section) const { return FrameGetChild(Row(), section); }
    bool Checked(int32_t section) const {
        // The button answers through the pointer in the second parameter; starting from 0 makes a
        // missing answer read as unchecked.
        uintptr_t checked = 0;
        FrameSendMsg(Button(section), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
        return checked != 0;
    }
    FrameId List() const { return FrameGetChild(m_inv, VN_INV_LIST); }
    // The outer list holds headers and section lists under separate codes: the equipped section
    // has header 0 and list 7, bag n has header n + 1 and list n + 8. Bag 3 is therefore header 4
    // and list 11.
    FrameId SectionList(int32_t section) const {
        return FrameGetChild(List(), section == VN_SECTION_EQUIPPED ? 7 : section + 8);
    }
    FrameId Header(int32_t section) const {
        return FrameGetChild(List(), section == VN_SECTION_EQUIPPED ? 0 : section + 1);
    }
    bool SectionShown(int32_t section) const {
        return CtlFrameListIsItemShown(List(), section == VN_SECTION_EQUIPPED ? 7 : section + 8);
    }
    // Within a section list the item number itself is the child code, so a removed or never listed
    // item gives frame 0.
    FrameId Entry(int32_t section, uint32_t item) const {
        return FrameGetChild(SectionList(section), (int32_t)item);
    }
    // Asks for the entry first, so that an item without a frame counts as not shown. This looks
    // only at the entry's own state in its section list; whether the section is shown is a
    // separate question.
    bool EntryShown(int32_t section, uint32_t item) const {
        return Entry(section, item) && CtlFrameListIsItemShown(SectionList(section), (int32_t)item);
    }
    std::u16string HeaderText(int32_t section) const {
        TArray<char16_t> coded;
        CtlTextGetCodedText(Header(section), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
    void Broadcast(uint32_t msg, std::vector<uint32_t> words) {
        FrameBroadcastMsg(msg, (uintptr_t)words.data(), 0);
    }
    void Click(int32_t section, uint32_t item) { FrameNotify(Entry(section, item), VN_ITEM_NOTIFY_CLICK, item, 0); }
    // Takes the log and leaves it empty, so each expectation covers just the notices since the
    // previous call.
    std::vector<std::string> Told() {
        std::vector<std::string> told;
        told.swap(s_told);
        return told;
    }
};

}  // namespace

// Sections follow their bag buttons and remembered flags; type 6 items
// never show; the selection starts on the first shown entry and moves on
// when its item goes, forward first, then back, then to none.
TEST_F(VnInventoryTest, SectionsAndTheSelectionMoves) {
    m_fake.equipped = {{0, 100}, {4, 101}};
    m_fake.bags = {{0, {500, {10, 11, 13}}}, {1, {501, {12}}}, {3, {503, {14}}}};
    m_fake.types = {{13, VN_ITEM_TYPE_HIDDEN}};
    // Flags 61, 62 and 64 belong to bags 0, 1 and 3, as VnBagGetPrefFlag maps them: bags 0 and 1
    // start open and bag 3 starts closed.
    m_fake.prefs = {{61, 1}, {62, 1}, {64, 0}};
    Open();
    EXPECT_FALSE(Checked(VN_SECTION_EQUIPPED)) << "the row's style checks the equipped section";
    EXPECT_TRUE(Checked(0));
    EXPECT_TRUE(Checked(1));
    EXPECT_FALSE(FrameIsEnabled(Button(2))) << "no bag in slot 2";
    EXPECT_TRUE(FrameIsEnabled(Button(3)));
    EXPECT_FALSE(Checked(3));
    EXPECT_FALSE(SectionShown(VN_SECTION_EQUIPPED));
    EXPECT_TRUE(SectionShown(0));
    EXPECT_FALSE(SectionShown(3));
    EXPECT_TRUE(Entry(VN_SECTION_EQUIPPED, 101));
    EXPECT_FALSE(Entry(0, 13)) << "type 6 is never listed";
    // Entries of closed sections are announced too (100, 101 and 14), but only a shown one can be
    // selected. The selection notice for 10 comes before its own "added" notice, so a page must
    // not expect the reverse order.
    EXPECT_EQ(Told(), (std::vector<std::string>{"added 100", "added 101", "sel 10", "added 10", "added 11",
                                                "added 12", "added 14"}));
    // Removing the selection moves it forward, across sections.
    Broadcast(VN_MSG_ITEM_REMOVED, {INV_INVENTORY, 10, 0, 0});
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 11"}));
    EXPECT_FALSE(Entry(0, 10));
    Click(1, 12);
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 12"}));
    // The last shown entry of the last shown section goes: back to 11;
    // bag 3 is hidden and its 14 is never chosen.
    Broadcast(VN_MSG_ITEM_REMOVED, {INV_INVENTORY, 12, 1, 0});
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 11"}));
    Broadcast(VN_MSG_ITEM_REMOVED, {INV_INVENTORY, 11, 0, 1});
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel none"}));
    // Checking bag 3 with nothing selected selects its first item and
    // remembers the choice; unchecking it clears the selection again.
    FrameSendMsg(Button(3), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(SectionShown(3));
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 14"}));
    EXPECT_EQ(m_fake.prefs[64], 1u);
    FrameSendMsg(Button(3), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(SectionShown(3));
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel none"}));
    EXPECT_EQ(m_fake.prefs[64], 0u);
    // The equipped section has no preference.
    FrameSendMsg(Button(VN_SECTION_EQUIPPED), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 100"}));
    // Two calls only: the click on the equipped section changed the selection but stored nothing.
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"pref 64 1", "pref 64 0"}));
    // A double click is the page's.
    FrameNotify(Entry(VN_SECTION_EQUIPPED, 101), VN_ITEM_NOTIFY_DOUBLE_CLICK, 101, 0);
    EXPECT_EQ(Told(), (std::vector<std::string>{"double 101"}));
}

// Broadcasts of other inventories, of slots past bag 4 and of the
// equipped section's number are not the row's or the lists'.
TEST_F(VnInventoryTest, BroadcastsOnlyForTheOwnBags) {
    m_fake.bags = {{0, {500, {10}}}};
    m_fake.prefs = {{61, 1}};
    Open(VN_BAG_ROW_STYLE_EQUIPPED);
    // Drops the notices of creation, so that the loop below can demand an empty log after every
    // broadcast.
    Told();
    struct Case {
        uint32_t msg;
        std::vector<uint32_t> words;
    } ignored[] = {
        {VN_MSG_ITEM_ADDED, {INV_INVENTORY + 1, 20, 0, 1}},
        {VN_MSG_ITEM_ADDED, {INV_INVENTORY, 21, 5, 0}},
        {VN_MSG_ITEM_ADDED, {INV_INVENTORY, 22, 21, 0}},
        {VN_MSG_ITEM_ADDED, {INV_INVENTORY, 0, 0, 0}},
        {VN_MSG_ITEM_ADDED, {INV_INVENTORY, 0x80000000u, 0, 0}},
        {VN_MSG_ITEM_EQUIPPED, {INV_INVENTORY + 1, 23, 0}},
        {VN_MSG_ITEM_REMOVED, {INV_INVENTORY, 10, 7, 0}},
        {VN_MSG_ITEM_UNEQUIPPED, {INV_INVENTORY + 1, 10, 0}},
        {VN_MSG_BAG_REMOVED, {INV_INVENTORY + 1, 0}},
        {VN_MSG_BAG_REMOVED, {INV_INVENTORY, 21}},
        {VN_MSG_BAG_ADDED, {INV_INVENTORY, 21, 600}},
        {VN_MSG_BAG_ADDED, {INV_INVENTORY, 9, 600}},
    };
    // Each case must leave the log, the checked equipped section, item 10 and bag 0's button as
    // they were. The item cases cover a foreign inventory, bag numbers 5, 7 and 21, item 0 and an
    // item with the top bit set.
    for (const Case& c : ignored) {
        Broadcast(c.msg, c.words);
        EXPECT_EQ(Told(), std::vector<std::string>{}) << std::hex << c.msg << " " << c.words[1];
        EXPECT_TRUE(Checked(VN_SECTION_EQUIPPED));
        EXPECT_TRUE(EntryShown(0, 10));
        EXPECT_TRUE(FrameIsEnabled(Button(0)));
    }
    // A broadcast without a payload has to be ignored as well, not read.
    FrameBroadcastMsg(VN_MSG_ITEM_ADDED, 0, 0);
    EXPECT_EQ(Told(), std::vector<std::string>{});
    // The own inventory's: equipping, a new bag shown at once, its item
    // listed; the bag going away hides the section and moves the selection.
    Broadcast(VN_MSG_ITEM_EQUIPPED, {INV_INVENTORY, 30, 2, 1});
    EXPECT_EQ(Told(), (std::vector<std::string>{"added 30"}));
    m_fake.bags[2] = {502, {}};
    // Bag 2 has no preference set in this test, yet its section is checked and shown as soon as
    // the bag arrives.
    Broadcast(VN_MSG_BAG_ADDED, {INV_INVENTORY, 2, 502});
    EXPECT_TRUE(FrameIsEnabled(Button(2)));
    EXPECT_TRUE(Checked(2));
    EXPECT_TRUE(SectionShown(2));
    Broadcast(VN_MSG_ITEM_ADDED, {INV_INVENTORY, 31, 2, 0});
    Click(2, 31);
    EXPECT_EQ(Told(), (std::vector<std::string>{"added 31", "sel 31"}));
    Broadcast(VN_MSG_BAG_REMOVED, {INV_INVENTORY, 2});
    EXPECT_FALSE(FrameIsEnabled(Button(2)));
    EXPECT_FALSE(SectionShown(2));
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 10"})) << "back to the last shown entry before it";
}

// A filtered inventory hides what the filter names, again when an item
// changes, and never selects a hidden entry.
TEST_F(VnInventoryTest, FilteredEntriesAreNeverSelected) {
    m_fake.bags = {{0, {500, {20, 21, 22}}}};
    m_fake.prefs = {{61, 1}};
    Open(0, HideEven);
    EXPECT_FALSE(EntryShown(0, 20));
    EXPECT_TRUE(EntryShown(0, 21));
    // A filtered item is still listed and announced; it is merely hidden. So 20 is "added" but the
    // first selection is 21.
    EXPECT_EQ(Told(), (std::vector<std::string>{"added 20", "sel 21", "added 21", "added 22"}));
    // Starts at a value that is neither answer, so the 0 expected for item 20 must have been
    // written by the control.
    uint32_t shown = 9;
    FrameSendMsg(m_inv, VN_INV_MSG_ITEM_SHOWN, 20, (uintptr_t)&shown);
    EXPECT_EQ(shown, 0u);
    FrameSendMsg(m_inv, VN_INV_MSG_ITEM_SHOWN, 21, (uintptr_t)&shown);
    EXPECT_EQ(shown, 1u);
    FrameId frame = 0;
    FrameSendMsg(m_inv, VN_INV_MSG_ITEM_FRAME, 22, (uintptr_t)&frame);
    EXPECT_EQ(frame, Entry(0, 22));
    // The variable still holds the frame of 22, so this also checks that an unknown item
    // overwrites it with 0.
    FrameSendMsg(m_inv, VN_INV_MSG_ITEM_FRAME, 99, (uintptr_t)&frame);
    EXPECT_EQ(frame, 0u);
    // Removing the selection skips the hidden neighbours: none is left.
    Broadcast(VN_MSG_ITEM_REMOVED, {INV_INVENTORY, 21, 0, 1});
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel none"}));
    // A changed item meets the filter again; the header says when a bag
    // shows nothing, and stops once an entry shows.
    const std::u16string bag = TextMakeCoded(2001);
    m_fake.names[500] = bag;
    Broadcast(VN_MSG_ITEM_CHANGED, {22});
    EXPECT_FALSE(EntryShown(0, 22));
    EXPECT_EQ(HeaderText(0),
              std::u16string(TextMakeCodedV(VN_TEXT_SECTION_EMPTY, TEXT_PARAM_CODED1, bag.c_str(), TEXT_PARAM_END)));
    // Brings the fake's bag in line with the removal of 21 above and the arrival of 23 at index 2.
    // As 23 is odd it passes the filter, and with nothing selected it becomes the selection at
    // once.
    m_fake.bags[0].second = {20, 22, 23};
    Broadcast(VN_MSG_ITEM_ADDED, {INV_INVENTORY, 23, 0, 2});
    EXPECT_EQ(HeaderText(0), bag);
    EXPECT_EQ(Told(), (std::vector<std::string>{"sel 23", "added 23"}));
}

// The expected pictures fit four per section: bag 1 pushed is 4 + 1, bag 2 checked is 8 + 2, bag 3
// with both is 12 + 3. Bag 4 shares the first four with bag 0, and disabled gives 1 even when
// pushed and checked are set. Sections without a button give -1, and those without a preference
// give VN_PREF_FLAGS.
TEST(VnBagButton, PicturesAndPreferences) {
    struct Row {
        int32_t section;
        bool disabled, pushed, checked;
        int32_t image;
    } rows[] = {
        {0, false, false, false, 0},  {4, false, false, false, 0}, {4, true, true, true, 1},
        {1, false, true, false, 5},   {2, false, false, true, 10}, {3, false, true, true, 15},
        {21, false, false, false, 16}, {5, false, false, false, -1}, {-1, false, false, true, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VnBagButtonImage(r.section, r.disabled, r.pushed, r.checked), r.image) << r.section;
    const uint32_t flags[][2] = {{0, 61}, {1, 62}, {2, 63}, {3, 64}, {4, 79}, {5, VN_PREF_FLAGS}, {21, VN_PREF_FLAGS}};
    for (const auto& f : flags)
        EXPECT_EQ(VnBagGetPrefFlag(f[0]), f[1]) << f[0];
}

using VnInventoryDeathTest = VnInventoryTest;

// A query must bring a place for its answer; a null one stops the program with an assertion naming
// the missing pointer. The last query belongs to the bag row, so it goes to Row() and not to the
// inventory.
TEST_F(VnInventoryDeathTest, QueriesWithoutAnAnswerPlace) {
    Open();
    EXPECT_DEATH(FrameSendMsg(m_inv, VN_INV_MSG_ITEM_FRAME, 10, 0), "itemFrame");
    EXPECT_DEATH(FrameSendMsg(m_inv, VN_INV_MSG_ITEM_SHOWN, 10, 0), "itemIsShown");
    EXPECT_DEATH(FrameSendMsg(Row(), VN_BAG_MSG_IS_SELECTED, 0, 0), "isSelected");
}
