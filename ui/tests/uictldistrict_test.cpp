// The district selector: the items it offers for an account and the cache's
// counts, and on the real frame system its choice outside and inside the
// game, the travel it waits for, the counts it asks before opening and its
// selection dialog.
#include "ui/uictldistrict.h"

#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctldroplist.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frametest.h"
#include "ui/uidistrict.h"
#include "ui/tests/uitestdeath.h"

namespace uictldistrict_test {

constexpr uint32_t MAP = 12;

struct World {
    int32_t account = 0;
    uint32_t interfaceLanguage = 0;
    uint32_t regionType = 0;
    uint32_t lastTerritory = 7, lastLanguage = 18;
    UiDistrict current = {MAP, 0, 0, 3};
    std::vector<std::string> requests;
};
World s_world;

const UiDistrictHost s_host = {
    [] { return s_world.account; },
    [] { return s_world.interfaceLanguage; },
    [](uint32_t pref) { return pref == 6 ? s_world.lastTerritory : pref == 5 ? s_world.lastLanguage : 0u; },
    [](uint32_t) { return s_world.regionType; },
    [](UiDistrict* out) { *out = s_world.current; },
};

const DistrictCountsHost s_countsHost = {
    [] { return true; },
    [] {},
    [](uint32_t) { return 0u; },
    [](uint32_t, uint32_t map, uint32_t key) {
        s_world.requests.push_back(std::to_string(map) + "/" + std::to_string((int32_t)key));
    },
};

// The login layer's answer with the counts of each language.
void Answer(uint32_t map, int32_t territory, std::vector<uint32_t> counts) {
    std::vector<uint8_t> record(DISTRICT_ANSWER_BYTES);
    ByteStoreU32(&record[DISTRICT_ANSWER_MAP], map);
    ByteStoreU32(&record[DISTRICT_ANSWER_KEY], (uint32_t)territory);
    counts.resize(DISTRICT_COUNT_LANGUAGES);
    for (uint32_t i = 0; i < DISTRICT_COUNT_LANGUAGES; ++i)
        ByteStoreU32(&record[DISTRICT_ANSWER_COUNTS + 4 * i], counts[i]);
    DistrictCountsOnAnswer(record.data(), (uint32_t)record.size());
}

uint32_t P(int32_t t, uint32_t l) {
    return UiDistrictItem(t, l, UI_DISTRICT_KIND_PLAIN, 0);
}
uint32_t N(int32_t t, uint32_t l, uint32_t n) {
    return UiDistrictItem(t, l, UI_DISTRICT_KIND_NUMBER, n);
}

class DistrictTest : public FrameTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 1000);
        s_world = World{};
        UiDistrictSetHost(&s_host);
        DistrictCountsSetHost(&s_countsHost);
        DistrictCountsCreate();
    }
    void TearDown() override {
        DistrictCountsDestroy();
        DistrictCountsSetHost(nullptr);
        UiDistrictSetHost(nullptr);
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        FrameTest::TearDown();
    }
    static std::vector<uint32_t> Items(const UiDistrict& owner, const UiDistrict& shown) {
        std::vector<uint32_t> items;
        UiDistrictBuildItems(owner, shown, &items);
        return items;
    }
    // The counts of the map and territory known: asked, then answered.
    static void Known(int32_t territory, std::vector<uint32_t> counts) {
        DistrictCountsRequest(MAP, (uint32_t)territory);
        Answer(MAP, territory, std::move(counts));
    }
};

TEST_F(DistrictTest, TheItemsFollowTheAccountTheCountsAndTheDistrictShown) {
    const UiDistrict none = {UI_DISTRICT_NO_MISSION, 0, 0, 0};
    struct Case {
        const char* what;
        int32_t account;
        uint32_t interfaceLanguage, regionType;
        std::vector<uint32_t> counts;  // of the owner's territory; empty: none known
        UiDistrict owner, shown;
        std::vector<uint32_t> items;
    };
    const uint32_t D = UI_DISTRICT_ITEM_DIALOG;
    const Case cases[] = {
        {"no counts: number 1, and the owner's above it", 0, 0, 0, {}, {MAP, 0, 0, 3}, none,
         {P(0, 0), N(0, 0, 1), N(0, 0, 3), P(-2, 0), D}},
        {"counts known: each number", 0, 0, 0, {3}, {MAP, 0, 0, 2}, none,
         {P(0, 0), N(0, 0, 1), N(0, 0, 2), N(0, 0, 3), P(-2, 0), D}},
        {"a count of 0 offers number 1", 0, 0, 0, {0, 5}, {MAP, 0, 0, 1}, none, {P(0, 0), N(0, 0, 1), P(-2, 0), D}},
        {"another district shown comes after the numbers", 0, 0, 0, {2}, {MAP, 0, 0, 1}, {MAP, 2, 3, 4},
         {P(0, 0), N(0, 0, 1), N(0, 0, 2), N(2, 3, 4), P(-2, 0), D}},
        {"the owner's territory's languages: English and the interface's", 2, 3, 0, {}, {MAP, 2, 4, 1}, none,
         {P(2, 4), N(2, 4, 1), P(2, 0), P(2, 3), P(-2, 0), D}},
        {"territory 5 reaches neither the international districts nor others", 5, 0, 0, {}, {MAP, 5, 0, 1}, none,
         {P(5, 0), N(5, 0, 1)}},
        {"a map with its own districts stops before the other territories", 0, 0, UI_REGION_TYPE_OWN_DISTRICTS, {},
         {MAP, 0, 0, 1}, none, {P(0, 0), N(0, 0, 1)}},
        {"international, no visit kept: the account's territory", 1, 0, 0, {}, {MAP, -2, 0, 1}, none,
         {P(-2, 0), N(-2, 0, 1), P(1, 0), D}},
    };
    for (const Case& c : cases) {
        DistrictCountsClear();
        s_world.account = c.account;
        s_world.interfaceLanguage = c.interfaceLanguage;
        s_world.regionType = c.regionType;
        if (!c.counts.empty())
            Known(c.owner.territory, c.counts);
        EXPECT_EQ(Items(c.owner, c.shown), c.items) << c.what;
    }
    // From the international districts, the last visited one when the
    // account may go there in its own language, else the account's own.
    s_world.account = 0;
    s_world.lastTerritory = 2;
    s_world.lastLanguage = 3;
    EXPECT_EQ(Items({MAP, -2, 0, 1}, none), (std::vector<uint32_t>{P(-2, 0), N(-2, 0, 1), P(2, 3), D}));
    s_world.lastTerritory = 5;  // not reachable from territory 0
    s_world.interfaceLanguage = 4;
    EXPECT_EQ(Items({MAP, -2, 0, 1}, none), (std::vector<uint32_t>{P(-2, 0), N(-2, 0, 1), P(0, 0), D}));
}

// An item has 12 bits of number: a district above 4,095 from the server
// would wrap to another district's number, so it has no item, and the
// counts stop at 4,095.
TEST_F(DistrictTest, DistrictNumbersPastTwelveBitsHaveNoItem) {
    const UiDistrict none = {UI_DISTRICT_NO_MISSION, 0, 0, 0};
    std::vector<uint32_t> items = Items({MAP, 0, 0, 4096 + 2}, {MAP, 0, 0, 4096 + 5});
    EXPECT_EQ(items, (std::vector<uint32_t>{P(0, 0), N(0, 0, 1), P(0, 0), P(-2, 0), UI_DISTRICT_ITEM_DIALOG}));
    Known(0, {70000});
    items = Items({MAP, 0, 0, 1}, none);
    ASSERT_EQ(items.size(), 1u + UI_DISTRICT_NUMBER_MAX + 2);
    EXPECT_EQ(items[UI_DISTRICT_NUMBER_MAX], N(0, 0, UI_DISTRICT_NUMBER_MAX));
    EXPECT_EQ(UiDistrictCount(MAP, 0, 0), UI_DISTRICT_NUMBER_MAX);
    EXPECT_EQ(UiDistrictCount(MAP, 0, DISTRICT_COUNT_LANGUAGES), 1u) << "a language past the cache's";
}

TEST_F(DistrictTest, ItemDataKeepsTheInternationalTerritorySigned) {
    const uint32_t data = N(-2, 9, 4095);
    EXPECT_EQ(data, 0xFE093FFFu);
    EXPECT_EQ(UiDistrictItemTerritory(data), -2);
    EXPECT_EQ(UiDistrictItemLanguage(data), 9u);
    EXPECT_EQ(UiDistrictItemKind(data), UI_DISTRICT_KIND_NUMBER);
    EXPECT_EQ(UiDistrictItemNumber(data), 4095u);
}

// The selector under a parent that records what reaches it.
struct Heard {
    std::vector<UiDistrict> chosen, travel;
    std::vector<uint32_t> dialogNotes;
};
Heard s_heard;

int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId == UI_DISTRICT_NOTIFY_CHOSEN)
            s_heard.chosen.push_back(*reinterpret_cast<const UiDistrict*>(n->notifyParam));
        return 0;
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_TRAVEL_DISTRICT)
        s_heard.travel.push_back(*reinterpret_cast<const UiDistrict*>(first));
    return FrameDefProc(hdr, first, second);
}

bool operator==(const UiDistrict& a, const UiDistrict& b) {
    return a.mission == b.mission && a.territory == b.territory && a.language == b.language &&
           a.instance == b.instance;
}

class SelectorTest : public DistrictTest {
protected:
    FrameId m_parent = 0;
    void SetUp() override {
        DistrictTest::SetUp();
        s_heard = Heard{};
        m_parent = FrameCreate(0, 0, 5, ParentProc, nullptr, nullptr);
        FrameRegisterMsg(m_parent, UI_MSG_TRAVEL_DISTRICT);
    }
    FrameId Selector(uint32_t styles, const UiDistrict& owner) {
        FrameId id = FrameCreate(m_parent, styles, 1, UiCtlDistrictProc, nullptr, nullptr);
        FrameSendMsg(id, UI_DISTRICT_MSG_SET, (uintptr_t)&owner, 0);
        return id;
    }
    static FrameId List(FrameId selector) { return FrameGetChild(selector, UI_DISTRICT_CHILD_LIST); }
    static std::vector<uint32_t> Shown(FrameId selector) {
        std::vector<uint32_t> items;
        FrameId list = List(selector);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            items.push_back(CtlDropListGetItemData(list, i));
        return items;
    }
    static uint32_t SelectedData(FrameId selector) {
        FrameId list = List(selector);
        const uint32_t index = CtlDropListGetSelection(list);
        return index == CTL_DROPLIST_INDEX_NULL ? 0 : CtlDropListGetItemData(list, index);
    }
    // The player picks the item with this data.
    static void Pick(FrameId selector, uint32_t data) {
        FrameId list = List(selector);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == data) {
                FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, i, 0);
                FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECTION, i, 0);
                return;
            }
        ADD_FAILURE() << "no item " << std::hex << data;
    }
};

TEST_F(SelectorTest, OutsideTheGameAChoiceGoesToTheParentAsAnyWhenTheLanguageHasNone) {
    Known(0, {4, 0});
    FrameId selector = Selector(0, {MAP, 0, 0, 2});
    EXPECT_EQ(SelectedData(selector), N(0, 0, 2));
    Pick(selector, N(0, 0, 3));
    ASSERT_EQ(s_heard.chosen.size(), 1u);
    EXPECT_TRUE(s_heard.chosen[0] == (UiDistrict{MAP, 0, 0, 3}));
    // The player's language has no districts there: any district, not 3.
    const UiDistrict otherLanguage = {MAP, 0, 1, 3};
    FrameSendMsg(selector, UI_DISTRICT_MSG_SET, (uintptr_t)&otherLanguage, 0);
    Pick(selector, N(0, 1, 3));
    ASSERT_EQ(s_heard.chosen.size(), 2u);
    EXPECT_TRUE(s_heard.chosen[1] == (UiDistrict{MAP, 0, 1, 0}));
    EXPECT_TRUE(s_heard.travel.empty());
    // A territory or language from the server outside the tables is no
    // district: the one shown stays.
    for (const UiDistrict& bad : {UiDistrict{MAP, 7, 0, 1}, UiDistrict{MAP, -1, 0, 1}, UiDistrict{MAP, 0, 18, 1}}) {
        FrameSendMsg(selector, UI_DISTRICT_MSG_SET, (uintptr_t)&bad, 0);
        EXPECT_EQ(SelectedData(selector), N(0, 1, 3)) << bad.territory << " " << bad.language;
    }
}

// The end of a travel, and counts, can come before the selector's first
// district (found by the fuzzer): nothing to show yet, nothing stops.
TEST_F(SelectorTest, TravelEndsAndCountsBeforeTheFirstDistrictShowNothing) {
    FrameId selector = FrameCreate(m_parent, UI_DISTRICT_STYLE_IN_GAME, 1, UiCtlDistrictProc, nullptr, nullptr);
    const uint32_t notEntering = 0;
    FrameBroadcastMsg(UI_MSG_DISTRICT_PARTY_TRAVEL, (uintptr_t)&notEntering, 0);
    FrameBroadcastMsg(UI_MSG_DISTRICT_TRAVEL_CANCELLED, 0, 0);
    FrameNotify(List(selector), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    Answer(UI_DISTRICT_NO_MISSION, UI_DISTRICT_NO_TERRITORY, {1});
    EXPECT_EQ(CtlDropListGetCount(List(selector)), 0u);
    EXPECT_TRUE(s_heard.travel.empty());
}

TEST_F(SelectorTest, InTheGameATravelIsConfirmedAndWaitedFor) {
    Known(0, {4});
    FrameId selector = Selector(UI_DISTRICT_STYLE_IN_GAME, s_world.current);
    // The district the player is in: nothing asked, nothing sent.
    Pick(selector, N(0, 0, 3));
    EXPECT_FALSE(FrameGetChild(selector, UI_DISTRICT_CHILD_CONFIRM));
    Pick(selector, N(0, 0, 2));
    FrameId confirm = FrameGetChild(selector, UI_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(FrameIsEnabled(List(selector))) << "no second choice while asking";
    EXPECT_TRUE(s_heard.travel.empty());
    // Yes travels (the question's Enter); No keeps the district.
    FrameNotify(confirm, DLG_MSG_NOTIFY_YES, 0, 0);
    ASSERT_EQ(s_heard.travel.size(), 1u);
    EXPECT_TRUE(s_heard.travel[0] == (UiDistrict{MAP, 0, 0, 2}));
    EXPECT_FALSE(FrameIsEnabled(List(selector))) << "the travel is pending";
    // The party's answer that it enters with the player keeps it pending;
    // one that it does not ends it, and the owner's district shows again.
    const uint32_t entering = 1, notEntering = 0;
    FrameBroadcastMsg(UI_MSG_DISTRICT_PARTY_TRAVEL, (uintptr_t)&entering, 0);
    EXPECT_FALSE(FrameIsEnabled(List(selector)));
    FrameBroadcastMsg(UI_MSG_DISTRICT_PARTY_TRAVEL, (uintptr_t)&notEntering, 0);
    EXPECT_TRUE(FrameIsEnabled(List(selector)));
    EXPECT_EQ(SelectedData(selector), N(0, 0, 3));

    // Declined: the owner's district again, nothing sent.
    Pick(selector, N(0, 0, 4));
    confirm = FrameGetChild(selector, UI_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    FrameNotify(confirm, DLG_MSG_NOTIFY_NO, 0, 0);
    EXPECT_EQ(s_heard.travel.size(), 1u);
    EXPECT_TRUE(FrameIsEnabled(List(selector)));
    EXPECT_EQ(SelectedData(selector), N(0, 0, 3));
}

TEST_F(SelectorTest, OpeningAsksForUnknownCountsAndOpensWhenTheyCome) {
    FrameId selector = Selector(0, {MAP, 0, 0, 1});
    EXPECT_EQ(Shown(selector), (std::vector<uint32_t>{P(0, 0), N(0, 0, 1), P(-2, 0), UI_DISTRICT_ITEM_DIALOG}));
    FrameNotify(List(selector), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    EXPECT_EQ(s_world.requests, std::vector<std::string>{"12/0"});
    EXPECT_FALSE(CtlDropListIsOpen(List(selector)));
    EXPECT_FALSE(FrameIsEnabled(List(selector)));
    // Another map's or territory's counts are not the awaited ones.
    Answer(MAP, 2, {9});
    EXPECT_FALSE(FrameIsEnabled(List(selector)));
    Answer(MAP, 0, {3});
    EXPECT_TRUE(FrameIsEnabled(List(selector)));
    EXPECT_TRUE(CtlDropListIsOpen(List(selector)));
    EXPECT_EQ(Shown(selector), (std::vector<uint32_t>{P(0, 0), N(0, 0, 1), N(0, 0, 2), N(0, 0, 3), P(-2, 0),
                                                      UI_DISTRICT_ITEM_DIALOG}));
    EXPECT_EQ(SelectedData(selector), N(0, 0, 1));
}

// A server that answers the counts with a failure, or not at all: the list
// comes back after the cache's request interval instead of staying off for
// the rest of the map, and opens with what is known.
TEST_F(SelectorTest, CountsThatNeverComeGiveTheListBack) {
    FrameId selector = Selector(UI_DISTRICT_STYLE_IN_GAME, s_world.current);
    FrameNotify(List(selector), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    ASSERT_FALSE(FrameIsEnabled(List(selector)));
    std::vector<uint8_t> failed(DISTRICT_ANSWER_BYTES);
    ByteStoreU32(&failed[DISTRICT_ANSWER_STATUS], 7);
    ByteStoreU32(&failed[DISTRICT_ANSWER_MAP], MAP);
    DistrictCountsOnAnswer(failed.data(), (uint32_t)failed.size());
    FrameTimerAdvance(30.5f);
    EXPECT_FALSE(FrameIsEnabled(List(selector))) << "still within the request interval";
    FrameTimerAdvance(1.0f);
    EXPECT_TRUE(FrameIsEnabled(List(selector)));
    EXPECT_FALSE(CtlDropListIsOpen(List(selector)));
    EXPECT_EQ(SelectedData(selector), N(0, 0, 3));
    FrameNotify(List(selector), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    EXPECT_TRUE(CtlDropListIsOpen(List(selector)));
    EXPECT_EQ(s_world.requests.size(), 1u) << "the failed request is not repeated before its interval";
    // Counts in time leave no timer behind to close the list later.
    FrameId other = Selector(0, {MAP, 2, 0, 1});
    FrameNotify(List(other), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    Answer(MAP, 2, {2});
    EXPECT_TRUE(CtlDropListIsOpen(List(other)));
    EXPECT_EQ(FrameTimerCount(other), 0u);
}

TEST_F(SelectorTest, TheDialogOffersTheReachableRegionsAndAnswersTheChoice) {
    Known(2, {2, 0, 0, 5});
    FrameId selector = Selector(UI_DISTRICT_STYLE_IN_GAME, s_world.current);
    Pick(selector, UI_DISTRICT_ITEM_DIALOG);
    FrameId dialog = FrameGetChild(selector, UI_DISTRICT_CHILD_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(List(selector)));
    auto data = [&](int32_t code) {
        std::vector<uint32_t> out;
        FrameId list = FrameGetChild(dialog, code);
        for (uint32_t i = 0; list && i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemData(list, i));
        return out;
    };
    auto select = [&](int32_t code, uint32_t wanted) {
        FrameId list = FrameGetChild(dialog, code);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == wanted) {
                FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, i, 0);
                FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECTION, i, 0);
                return;
            }
        ADD_FAILURE() << code << " has no " << wanted;
    };
    // Territory 0 reaches territories 0 to 4 and the international ones.
    EXPECT_EQ(data(UI_DISTRICT_DLG_CHILD_REGION), (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(data(UI_DISTRICT_DLG_CHILD_LANGUAGE), (std::vector<uint32_t>{0}));
    // The dialog starts from the player's district with any number.
    EXPECT_EQ(data(UI_DISTRICT_DLG_CHILD_NUMBER), (std::vector<uint32_t>{0, 1}));
    select(UI_DISTRICT_DLG_CHILD_REGION, 3);
    EXPECT_EQ(data(UI_DISTRICT_DLG_CHILD_LANGUAGE), (std::vector<uint32_t>{1, 6, 8}));
    select(UI_DISTRICT_DLG_CHILD_REGION, 4);
    EXPECT_EQ(data(UI_DISTRICT_DLG_CHILD_LANGUAGE), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    select(UI_DISTRICT_DLG_CHILD_LANGUAGE, 3);
    EXPECT_EQ(data(UI_DISTRICT_DLG_CHILD_NUMBER), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    select(UI_DISTRICT_DLG_CHILD_NUMBER, 4);
    FrameNotify(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_OK), 6, 0, 0);
    EXPECT_FALSE(FrameGetChild(selector, UI_DISTRICT_CHILD_DIALOG));
    ASSERT_EQ(s_heard.travel.size(), 1u);
    EXPECT_TRUE(s_heard.travel[0] == (UiDistrict{MAP, 2, 3, 4}));

    // Cancelled: the owner's district shows again and the list is free.
    FrameBroadcastMsg(UI_MSG_DISTRICT_TRAVEL_CANCELLED, 0, 0);
    Pick(selector, UI_DISTRICT_ITEM_DIALOG);
    dialog = FrameGetChild(selector, UI_DISTRICT_CHILD_DIALOG);
    ASSERT_TRUE(dialog);
    FrameNotify(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_CANCEL), 6, 0, 0);
    EXPECT_FALSE(FrameGetChild(selector, UI_DISTRICT_CHILD_DIALOG));
    EXPECT_EQ(s_heard.travel.size(), 1u);
    EXPECT_TRUE(FrameIsEnabled(List(selector)));
    EXPECT_EQ(SelectedData(selector), N(0, 0, 3));
}

// The list is off while the dialog is open; a second dialog asked for by
// the program itself is a fault of its own.
TEST_F(SelectorTest, ASecondSelectionDialogIsFatal) {
    UiFastDeathTests fast;
    FrameId selector = Selector(UI_DISTRICT_STYLE_IN_GAME, s_world.current);
    Pick(selector, UI_DISTRICT_ITEM_DIALOG);
    ASSERT_TRUE(FrameGetChild(selector, UI_DISTRICT_CHILD_DIALOG));
    EXPECT_FALSE(FrameIsEnabled(List(selector)));
    EXPECT_DEATH(Pick(selector, UI_DISTRICT_ITEM_DIALOG), "CHILD_SELECTION_DIALOG");
}

}  // namespace uictldistrict_test
