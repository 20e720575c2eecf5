// The character select frame on the real frame system and controls, with
// the account's characters and the network layer from the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "base/rtl/file.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/text/textapi.h"
#include "engine/controls/ctltext.h"
#include "ui/char/uichcards.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichorder.h"
#include "ui/char/uichportrait.h"
#include "ui/char/uichselect.h"
#include "ui/char/uichsummary.h"
#include "ui/pregame/uipregame.h"
#include "ui/tests/uicardtest.h"

// Runs the character select frame against a fake account. The service table s_services reads
// s_account and logs requests in its calls, while what the carousel is told goes to s_cards,
// s_pictures and s_modelViews. ParentProc records what the frame tells its parent in s_notices. A
// test fills s_account, opens the frame, clicks or sends messages, posts the server's answer and
// compares these records. They are shared by the tests, so SetUp resets them. The portrait tests
// add a recording graphics back end and fake models.
struct UiCharChosen;

namespace {

// The account as the services see it. It lives at file scope because the service functions are
// captureless lambdas and can reach no fixture member. Tests change it while the frame is open to
// play the server changing its records.
struct Account {
    // Kept in whatever order the test gives; the frame does its own sorting. A record whose value
    // is 3600 stays in here but is not listed, which is how tests show a deleted character.
    std::vector<GcCharacterSummary> chars;
    // The name Find looks up when it is asked with a null name.
    std::u16string current;
    uint32_t slots = 0;  // feature 1: slots beyond two
    // 0 is the saved order, 1 the order by name and 2 the order by kind.
    int32_t sortMode = 1;
    // One unit per character in name order, holding its one-based place. With A, B and C, 5 1 3
    // puts A in the fifth slot, B in the first and C in the third.
    std::u16string savedOrder;
    // Requests in the order they were made, with names cut to their first letter: renaming Aldis
    // Fen to Wren Holt logs "rename AW".
    std::vector<std::string> calls;
    uint32_t paidRenames = 0;  // feature 89
    uint32_t paidRenamesUsed = 0;
} s_account;
// Carousel calls in order. The model test also writes its "item" lines here.
std::vector<std::string> s_cards;
int32_t s_cardSelected = -1;
// Portraits: the cards the carousel wants pictures of, the materials it is
// given, and the model view of each portrait.
std::set<uint32_t> s_wantPicture;
std::vector<std::pair<uint32_t, HGrMaterial>> s_pictures;
std::vector<std::pair<Coord3f, Coord3f>> s_modelViews;

// A copy of one notification, taken while it is being handled. Names and the appearance are copied
// out, because the records behind the parameter need not outlive the call; value keeps the raw
// parameter, which tests compare as a number.
struct Notice {
    uint32_t id;
    // "-" stands for an empty slot and "old>new" for a rename. It stays empty when the selection
    // is cleared.
    std::u16string name;
    uintptr_t value;
    uint32_t status = 0;  // the online status a play enters with
    uint32_t appearance = 0;  // of the model a listed character stands as
    bool model = false;
    // Recorded without a reference, so it may be followed only while something else holds the
    // model. The portrait fixture takes its own references right after opening.
    UiChModel* object = nullptr;
};
std::vector<Notice> s_notices;

// UiCharChosen begins with the 16-byte key, then the name.
std::u16string ChosenName(uintptr_t param) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(param);
    std::u16string name;
    // Stops at the first zero unit or after GC_CHARACTER_NAME_UNITS, so a name that fills its
    // field without a terminator is still read within bounds.
    for (uint32_t i = 0; i < GC_CHARACTER_NAME_UNITS && ByteLoadU16(bytes + 16 + 2 * i); ++i)
        name += (char16_t)ByteLoadU16(bytes + 16 + 2 * i);
    return name;
}

// The procedure of the select frame's parent. Notifications from FRAME_NOTIFY_EX up are turned
// into a Notice and answered with 0; everything else falls through to FrameDefProc.
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX) {
            // The three fields given here hold for any notification; the branches below add what
            // they can read from the parameter, whose type depends on the id.
            Notice n = {rec->notifyId, u"", rec->notifyParam};
            if (rec->notifyId == UI_CHSEL_NOTIFY_ADD) {
                const auto* add = reinterpret_cast<const UiPregameCharAdd*>(rec->notifyParam);
                // An added slot without a record is an empty one.
                n.name = add->record ? add->record->name : u"-";
                if (const auto* model = reinterpret_cast<const UiChModel*>(add->model)) {
                    n.model = true;
                    n.appearance = model->Appearance();
                    n.object = const_cast<UiChModel*>(model);
                }
            } else if ((rec->notifyId == UI_CHSEL_NOTIFY_SELECTED || rec->notifyId == UI_CHSEL_NOTIFY_DELETED) &&
                       rec->notifyParam) {
                n.name = reinterpret_cast<const char16_t*>(rec->notifyParam);
            } else if (rec->notifyId == UI_CHSEL_NOTIFY_RENAMED) {
                const auto* record = reinterpret_cast<const UiCharRenameRecord*>(rec->notifyParam);
                n.name = std::u16string(record->oldName) + u">" + record->newName;
            } else if (rec->notifyId == UI_CHSEL_NOTIFY_PLAY) {
                n.name = ChosenName(rec->notifyParam);
                // The status is read at byte 60 of the record: past the 16-byte key, 40 bytes and
                // 4 more.
                n.status = ByteLoadU32(reinterpret_cast<const uint8_t*>(rec->notifyParam) + 16 + 40 + 4);
            }
            s_notices.push_back(n);
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

// Builds an account record with a readable summary. The state goes to value, where 3600 hides the
// character, and the play status to trailing, where anything but 0 keeps Play from entering. The
// record starts zeroed, so a name shorter than its field is terminated.
GcCharacterSummary Char(const std::u16string& name, bool pvp = false, uint32_t state = 0, uint32_t play = 0) {
    GcCharacterSummary c = {};
    c.value = state;
    c.trailing = play;
    for (uint32_t i = 0; i < name.size(); ++i)
        c.name[i] = name[i];
    // The id comes from the first letter alone, so names that begin alike share an id.
    c.id[0] = (uint8_t)name[0];
    UiCharSummary s;
    s.pvp = pvp ? 1 : 0;
    TArray<uint8_t> bytes;
    s.Encode(&bytes);
    memcpy(c.data, bytes.Ptr(), bytes.Count());
    c.dataBytes = bytes.Count();
    return c;
}

// Like Char, but with the given summary. The default summary that Char encoded is overwritten and
// dataBytes set anew, so bytes left over from a longer encoding lie past the count.
GcCharacterSummary CharOf(const std::u16string& name, const UiCharSummary& s) {
    GcCharacterSummary c = Char(name);
    TArray<uint8_t> bytes;
    s.Encode(&bytes);
    memcpy(c.data, bytes.Ptr(), bytes.Count());
    c.dataBytes = bytes.Count();
    return c;
}

// Looks a character up by name, or the current one for a null name. A name that is not in the
// account fails. A null name succeeds even when the account has no such character, with a zeroed
// record as the answer.
bool Find(const char16_t* name, GcCharacterSummary* out) {
    const std::u16string wanted = name ? name : s_account.current;
    for (const GcCharacterSummary& c : s_account.chars)
        if (wanted == c.name) {
            *out = c;
            return true;
        }
    *out = {};
    return !name;
}

// Filled by position, so the entries must stay in the order of the members of
// UiCharSelectServices. Reads come from s_account, and requests are only logged: nothing is
// deleted or renamed until the test changes the record itself and posts an answer.
const UiCharSelectServices s_services = {
    [](uint32_t i, GcCharacterSummary* out) {
        if (i >= s_account.chars.size())
            return false;
        *out = s_account.chars[i];
        return true;
    },
    Find,
    [](uint32_t id) {
        // Any feature but these two reads as 0.
        return id == UI_CHSEL_FEATURE_SLOTS ? s_account.slots
                                            : id == UI_CHSEL_FEATURE_PAID_RENAMES ? s_account.paidRenames : 0u;
    },
    [](const char16_t* name) { s_account.calls.push_back("select " + std::string(name, name + 1)); },
    [](const char16_t* name) { s_account.calls.push_back("delete " + std::string(name, name + 1)); },
    [](const char16_t* from, const char16_t* to) {
        s_account.calls.push_back("rename " + std::string(from, from + 1) + std::string(to, to + 1));
    },
    [] { return s_account.sortMode; },
    [](int32_t mode) { s_account.sortMode = mode; },
    [] { return s_account.savedOrder.c_str(); },
    [](const char16_t* order) {
        s_account.savedOrder = order;
        s_account.calls.push_back("save");
    },
    [](uint32_t profession) { return 1000 + profession; },
    [](uint32_t chapter) { return 2000 + chapter; },
    // Maps below 40 are known: name text 3000 + map, region map / 2.
    [](uint32_t map, uint32_t* nameText, uint32_t* region) {
        if (map >= 40)
            return false;
        *nameText = 3000 + map;
        *region = map / 2;
        return true;
    },
    // The carousel: a bare frame; what it is told goes to s_cards.
    [](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) { return FrameDefProc(hdr, first, second); },
    [](FrameId, uint32_t art) { s_cards.push_back("add " + std::to_string(art)); },
    [](FrameId, uint32_t index) { s_cards.push_back("shared " + std::to_string(index)); },
    [](FrameId, int32_t index) {
        // Remembered as well as logged, because the entry that returns the carousel's selection
        // reads it back.
        s_cardSelected = index;
        s_cards.push_back("select " + std::to_string(index));
    },
    [](FrameId) { return s_cardSelected; },
    [](FrameId) { s_cards.push_back("clear"); },
    [] { return s_account.paidRenamesUsed; },
    [](const char16_t* from, const char16_t* to) {
        s_account.calls.push_back("paid " + std::string(from, from + 1) + std::string(to, to + 1));
    },
    [] { ++s_account.paidRenamesUsed; },
    nullptr,
    [](FrameId, uint32_t index) { return s_wantPicture.count(index) != 0; },
    [](FrameId, uint32_t index, HGrMaterial material) { s_pictures.push_back({index, material}); },
    [](const Coord3f* eye, const Coord3f* direction) { s_modelViews.push_back({*eye, *direction}); },
};

// Common ground for the tests of the frame. SetUp makes only the parent; a test fills s_account
// first and then calls Open, since the frame lists the characters while it is being created.
class UiCharSelectTest : public FrameTest {
protected:
    UiCardTestContext context;
    FrameId parent = 0, select = 0;
    void SetUp() override {
        FrameTest::SetUp();
        // Back to an account with no characters, no bought slots and the order by name.
        s_account = Account();
        s_notices.clear();
        s_cards.clear();
        s_cardSelected = -1;
        s_wantPicture.clear();
        s_pictures.clear();
        s_modelViews.clear();
        // Must come before any select frame is made, as creating one already reads the account
        // through these services.
        UiCharSelectSetServices(&s_services);
        parent = FrameCreate(FrameGetId(root), 0, 1, ParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        // Destroyed while the services are still installed, so a select frame that a test left
        // open can still call them as it goes. The services and the base fixture follow after
        // that.
        FrameDestroy(parent);
        UiCharSelectSetServices(nullptr);
        TextBuffersRelease();
        FrameTest::TearDown();
    }
    void Open() {
        // Cleared so that the notices start with this opening. s_cards is left alone; a test that
        // opens more than once has to clear it itself where that matters.
        s_notices.clear();
        select = FrameCreate(parent, 0x80, 1, UiCharSelectProc, nullptr, u"UiCharSelect");
        ASSERT_TRUE(select);
    }
    // Rebuilds the slot list the parent would hold by replaying the notices: a clear empties it
    // and an add appends. Deletes and renames are not applied, so the result shows a change only
    // after the frame has listed its slots again. Clearing s_notices in between loses the earlier
    // slots.
    std::vector<std::u16string> Slots() const {
        std::vector<std::u16string> out;
        for (const Notice& n : s_notices) {
            if (n.id == UI_CHSEL_NOTIFY_CLEAR)
                out.clear();
            else if (n.id == UI_CHSEL_NOTIFY_ADD)
                out.push_back(n.name);
        }
        return out;
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> out;
        for (const Notice& n : s_notices)
            out.push_back(n.id);
        return out;
    }
    // Sends the button's clicked notification directly, without any mouse input.
    void Click(int32_t code) { FrameNotify(FrameGetChild(select, code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    // Plays a network answer that has a result and at most one name: the result in bytes 0 to 3,
    // then the name from byte 4, two bytes a unit and zero after its end. The name may be no
    // longer than GC_CHARACTER_NAME_UNITS. Rename answers carry two names and are built in their
    // own tests.
    void Post(uint32_t code, uint32_t result, const std::u16string& name = u"") {
        std::vector<uint8_t> data(4 + 2 * GC_CHARACTER_NAME_UNITS);
        ByteStoreU32(data.data(), result);
        for (uint32_t i = 0; i < name.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * i, name[i]);
        FramePostedMsg msg = {code, 0, (uint32_t)data.size(), data.data()};
        // The message points into data, which lives until the broadcast returns.
        FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
    }
};

TEST_F(UiCharSelectTest, ListsTheAccountsCharactersByNameWithEmptySlots) {
    // Given out of name order, with one hidden record in the middle. Two slots come with the
    // account and two are bought, so the two visible characters leave two empty slots.
    s_account.chars = {Char(u"Mara Quill"), Char(u"Gone", false, 3600), Char(u"Aldis Fen")};
    s_account.slots = 2;  // four slots
    s_account.current = u"Mara Quill";
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Aldis Fen", u"Mara Quill", u"-", u"-"}));
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices.back().id, UI_CHSEL_NOTIFY_SELECTED);
    EXPECT_EQ(s_notices.back().name, u"Mara Quill");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(select, UI_CHSEL_PLAY)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_CREATE)));
    // Slots count from 0, and Mara Quill stands second after sorting.
    EXPECT_EQ(FrameSendMsg(select, UI_CHSEL_MSG_SELECTED_SLOT, 0, 0), 1);
}

TEST_F(UiCharSelectTest, MoreCharactersThanSlotsAddNoEmptySlotAndCannotCreate) {
    s_account.slots = 0;
    // Three characters against the two slots every account has. All three are listed all the same,
    // and with no slot free both create buttons are disabled.
    s_account.chars = {Char(u"C"), Char(u"B"), Char(u"A")};
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_CREATE)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_CREATE_NO_CHAR)));
    // Nothing selected: the Play button for no character shows, disabled.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(select, UI_CHSEL_PLAY_NO_CHAR)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_PLAY_NO_CHAR)));
}

TEST_F(UiCharSelectTest, BoughtSlotsAppearAsEmptySlots) {
    s_account.chars = {Char(u"Aldis Fen"), Char(u"Mara Quill")};
    Open();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_CREATE_NO_CHAR)));
    // Counts all cards added so far. s_cards is not cleared in this test, so the expected numbers
    // run on: 2, then 4, then 5.
    const auto adds = [] { return std::count_if(s_cards.begin(), s_cards.end(), [](const std::string& c) {
                               return c.rfind("add ", 0) == 0;
                           }); };
    EXPECT_EQ(adds(), 2);
    s_account.slots = 2;
    FrameMsgBroadcast(UI_CHSEL_MSG_ACCOUNT_CHANGED, 0, 0);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Aldis Fen", u"Mara Quill", u"-", u"-"}));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_CREATE_NO_CHAR)));
    // The selector shows each new slot as a card while select stays open.
    EXPECT_EQ(adds(), 4);
    // The network layer's features event, which carries nothing, does the
    // same for a slot bought meanwhile.
    s_account.slots = 3;
    // With no data at all this event has to be told by its code alone.
    FramePostedMsg features = {UI_CHSEL_EVENT_MASKS, 0, 0, nullptr};
    FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&features, 0);
    EXPECT_EQ(Slots().size(), 5u);
    EXPECT_EQ(adds(), 5);
    // Down from three bought slots to two: the fifth slot that is already listed stays.
    s_account.slots = 2;
    // The masks' event asks again: nothing new, nothing added (nor taken
    // away when the count reads lower).
    Post(UI_CHSEL_EVENT_MASKS, 0);
    EXPECT_EQ(Slots().size(), 5u);
    EXPECT_EQ(adds(), 5);
    // A count at the top of its range gives the most slots the list holds,
    // not a count wrapped past zero.
    s_account.slots = UINT32_MAX;
    // The two slots of every account added to UINT32_MAX would wrap to 1 in 32 bits, fewer than
    // are listed already.
    Post(UI_CHSEL_EVENT_MASKS, 0);
    EXPECT_EQ(Slots().size(), (size_t)UI_CHAR_ORDER_MAX_PLACES);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(select, UI_CHSEL_CREATE_NO_CHAR)));
    FrameDestroy(select);
    // Opening afresh counts the slots along another path than the change events above, and must
    // come to the same limit.
    Open();
    EXPECT_EQ(Slots().size(), (size_t)UI_CHAR_ORDER_MAX_PLACES);
}

TEST_F(UiCharSelectTest, AnAccountWithoutCharactersGoesStraightToCreation) {
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"-", u"-"}));
    ASSERT_FALSE(s_notices.empty());
    // With nobody to select, the last thing the parent hears is a request to create, for slot 0.
    EXPECT_EQ(s_notices.back().id, UI_CHSEL_NOTIFY_CREATE);
    EXPECT_EQ(s_notices.back().value, 0u);
}

TEST_F(UiCharSelectTest, SavedOrderIsKeptAndRepaired) {
    s_account.chars = {Char(u"A"), Char(u"B"), Char(u"C")};
    s_account.sortMode = 0;
    s_account.slots = 3;  // five slots
    // A to place 5, B to 1 and C to 3; the places in between stay empty. Nothing needs repair, so
    // nothing is saved.
    s_account.savedOrder = u"\x05\x01\x03";
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"B", u"-", u"C", u"-", u"A"}));
    EXPECT_TRUE(s_account.calls.empty());
    // A repeated place: the second takes the lowest free one, and the
    // repaired order is written back.
    FrameDestroy(select);
    // A keeps place 2. B asks for 2 as well and waits, C takes 1, and B then gets 3, the lowest
    // place left. What is written back is 2 3 1.
    s_account.savedOrder = u"\x02\x02\x01";
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"C", u"A", u"B", u"-", u"-"}));
    ASSERT_EQ(s_account.calls, (std::vector<std::string>{"save"}));
    EXPECT_EQ(s_account.savedOrder, std::u16string(u"\x02\x03\x01"));
}

TEST_F(UiCharSelectTest, SortByKindPutsPvpFirst) {
    s_account.chars = {Char(u"Dara"), Char(u"Brin", true), Char(u"Ash"), Char(u"Cole", true)};
    // Ash has no readable kind, so she comes after Dara although her name sorts first, but still
    // ahead of the empty slots.
    s_account.chars[2].dataBytes = 3;  // does not decode
    s_account.sortMode = 2;
    s_account.slots = 4;
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Brin", u"Cole", u"Dara", u"Ash", u"-", u"-"}));
}

TEST_F(UiCharSelectTest, PlayingTheCurrentCharacterNeedsNoRequest) {
    s_account.chars = {Char(u"Aldis Fen"), Char(u"Mara Quill")};
    s_account.current = u"Aldis Fen";
    Open();
    s_notices.clear();
    // The server already has this character selected, so the parent is told to play at once and no
    // call is logged.
    Click(UI_CHSEL_PLAY);
    EXPECT_TRUE(s_account.calls.empty());
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].id, UI_CHSEL_NOTIFY_PLAY);
    EXPECT_EQ(s_notices[0].name, u"Aldis Fen");
}

TEST_F(UiCharSelectTest, PlayEntersWithTheChosenOnlineStatus) {
    s_account.chars = {Char(u"Aldis Fen")};
    s_account.current = u"Aldis Fen";
    const struct {
        // The list's items are not in the order of the status values: item 0 enters with 1, item 1
        // with 3, item 2 with 2 and item 3 with 0.
        uint32_t item, status;
    } cases[] = {{0, 1}, {1, 3}, {2, 2}, {3, 0}};
    for (const auto& c : cases) {
        Open();
        FrameSendMsg(FrameGetChild(select, UI_CHSEL_STATUS), CTL_DROPLIST_MSG_SELECT, c.item, 0);
        // Choosing the item may notify too; from here on only what Play causes is counted.
        s_notices.clear();
        Click(UI_CHSEL_PLAY);
        ASSERT_EQ(s_notices.size(), 1u);
        EXPECT_EQ(s_notices[0].status, c.status) << c.item;
        FrameDestroy(select);
    }
}

TEST_F(UiCharSelectTest, ChoosingASortOrderKeepsItAndRebuilds) {
    s_account.chars = {Char(u"Dara"), Char(u"Brin", true)};
    Open();
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Brin", u"Dara"}));
    FrameId sort = FrameGetChild(select, UI_CHSEL_SORT);
    ASSERT_TRUE(sort);
    s_notices.clear();
    // Child 0 of the sort control is its list. Both orders give Brin before Dara here, so this
    // step proves only that the mode was stored.
    FrameNotify(FrameGetChild(sort, 0), CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
    EXPECT_EQ(s_account.sortMode, 2);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Brin", u"Dara"}));
    // Now the two orders differ. Choosing the same order again has to read the account anew: Cole,
    // the only PvP character left, moves to the front and the others follow by name.
    s_account.chars[1] = Char(u"Brin", false);
    s_account.chars.push_back(Char(u"Cole", true));
    FrameNotify(FrameGetChild(sort, 0), CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Cole", u"Brin", u"Dara"}));
    // Nothing past the three orders is taken.
    FrameNotify(FrameGetChild(sort, 0), CTL_DROPLIST_NOTIFY_SELECTION, 7, 0);
    EXPECT_EQ(s_account.sortMode, 2);
}

// The sort control is one row: its label on the left, its list after it
// half a line on, neither over the other.
TEST_F(UiCharSelectTest, TheSortControlLaysItsLabelBesideItsList) {
    s_account.chars = {Char(u"Dara")};
    Open();
    FrameId sort = FrameGetChild(select, UI_CHSEL_SORT);
    ASSERT_TRUE(sort);
    const Coord2f at = {20, 20}, size = {300, 24};
    FrameSetPosition(sort, &at, &size);
    // Positions can be read only after the layout has run.
    FrameLayoutRun();
    Coord2f labelAt, labelSize, listAt, listSize;
    FrameGetLayout(FrameGetChild(sort, 1), &labelAt, &labelSize, nullptr, nullptr);
    FrameGetLayout(FrameGetChild(sort, 0), &listAt, &listSize, nullptr, nullptr);
    EXPECT_EQ(labelAt.x, 0.0f);
    EXPECT_FLOAT_EQ(listAt.x, labelAt.x + labelSize.x + FrameGetTextHeight(sort) / 2);
    EXPECT_GT(FrameGetTextHeight(sort), 0.0f);
    // The list against the top, the label centred down.
    EXPECT_FLOAT_EQ(listAt.y + listSize.y, 24.0f);
    EXPECT_FLOAT_EQ(labelAt.y + labelSize.y / 2, 12.0f);
    FrameDestroy(select);
}

TEST_F(UiCharSelectTest, PlayingAnotherCharacterSelectsItOnTheServerFirst) {
    s_account.chars = {Char(u"Aldis Fen"), Char(u"Mara Quill")};
    s_account.current = u"Aldis Fen";
    // Result 0 plays the character. Result 1 ends the wait quietly, with neither play nor error,
    // and 227 shows an error.
    const struct {
        uint32_t result;
        bool played, error;
    } cases[] = {{0, true, false}, {1, false, false}, {227, false, true}};
    for (const auto& c : cases) {
        Open();
        // Selecting notifies the parent as well, so the notices are cleared afterwards; those left
        // come from Play and its answer.
        FrameSendMsg(select, UI_CHSEL_MSG_SELECT_NAME, (uintptr_t)u"Mara Quill", 0);
        s_notices.clear();
        s_account.calls.clear();
        Click(UI_CHSEL_PLAY);
        EXPECT_EQ(s_account.calls, (std::vector<std::string>{"select M"}));
        // While the request is out a child frame stands for the wait and the select frame is
        // disabled. Both must be undone whatever the result is.
        EXPECT_TRUE(FrameGetChild(select, UI_CHSEL_NET_SELECT));
        EXPECT_FALSE(FrameIsEnabled(select));
        Post(UI_CHSEL_EVENT_SELECTED, c.result);
        EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_NET_SELECT));
        EXPECT_TRUE(FrameIsEnabled(select));
        EXPECT_EQ(!s_notices.empty() && s_notices.back().id == UI_CHSEL_NOTIFY_PLAY, c.played) << c.result;
        if (c.played) {
            EXPECT_EQ(s_notices.back().name, u"Mara Quill");
        }
        EXPECT_EQ(FrameGetChild(select, UI_CHSEL_ERROR) != 0, c.error) << c.result;
        // A second answer is not ours any more.
        const size_t before = s_notices.size();
        // With the wait gone nothing is pending, so even a successful result must not start the
        // game a second time.
        Post(UI_CHSEL_EVENT_SELECTED, 0);
        EXPECT_EQ(s_notices.size(), before);
        FrameDestroy(select);
    }
}

TEST_F(UiCharSelectTest, APlayStatusShowsItsErrorInsteadOfPlaying) {
    // The last argument is the play status kept in the record. It is looked at before anything is
    // asked of the server, so no call is logged; the rename dialog belongs to UI_CHSEL_PLAY_RENAME
    // alone.
    s_account.chars = {Char(u"Aldis Fen", false, 0, 12), Char(u"Mara Quill", false, 0, 227)};
    for (const char16_t* name : {u"Aldis Fen", u"Mara Quill"}) {
        Open();
        FrameSendMsg(select, UI_CHSEL_MSG_SELECT_NAME, (uintptr_t)name, 0);
        s_notices.clear();
        Click(UI_CHSEL_PLAY);
        EXPECT_TRUE(s_notices.empty());
        EXPECT_TRUE(s_account.calls.empty());
        EXPECT_TRUE(FrameGetChild(select, UI_CHSEL_ERROR));
        EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_RENAME_DIALOG));
        FrameDestroy(select);
    }
}

TEST_F(UiCharSelectTest, DeletingRemovesTheCharacterAndTheLastGoesToCreation) {
    s_account.chars = {Char(u"Aldis Fen")};
    s_account.current = u"Aldis Fen";
    Open();
    FrameSendMsg(select, UI_CHSEL_MSG_DELETE, (uintptr_t)u"Aldis Fen", 0);
    EXPECT_EQ(s_account.calls, (std::vector<std::string>{"delete A"}));
    EXPECT_TRUE(FrameGetChild(select, UI_CHSEL_NET_DELETE));
    // Done before the answer is posted, because the frame lists the account again when the answer
    // arrives.
    s_account.chars[0].value = 3600;  // the server's copy is gone
    s_notices.clear();
    Post(UI_CHSEL_EVENT_DELETED, 0, u"Aldis Fen");
    ASSERT_FALSE(s_notices.empty());
    // The parent hears of the deletion before the slots are listed again, and is sent to creation
    // last, as no character remains.
    EXPECT_EQ(s_notices[0].id, UI_CHSEL_NOTIFY_DELETED);
    EXPECT_EQ(s_notices[0].name, u"Aldis Fen");
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"-", u"-"}));
    EXPECT_EQ(s_notices.back().id, UI_CHSEL_NOTIFY_CREATE);
}

// The others keep their places; the record may or may not still be listed
// (hidden) when the answer comes.
TEST_F(UiCharSelectTest, DeletingKeepsTheOthersSavedPlaces) {
    for (uint32_t stillListed = 0; stillListed < 2; ++stillListed) {
        SCOPED_TRACE(stillListed);
        // Each round needs a whole new account: the one before changed its characters, its saved
        // order and its calls.
        s_account = Account();
        s_account.chars = {Char(u"A"), Char(u"B"), Char(u"C")};
        s_account.sortMode = 0;
        s_account.slots = 3;  // five slots
        s_account.savedOrder = u"\x05\x01\x03";
        Open();
        ASSERT_EQ(Slots(), (std::vector<std::u16string>{u"B", u"-", u"C", u"-", u"A"}));
        FrameSendMsg(select, UI_CHSEL_MSG_DELETE, (uintptr_t)u"B", 0);
        if (stillListed)
            s_account.chars[1].value = 3600;
        else
            s_account.chars.erase(s_account.chars.begin() + 1);
        s_notices.clear();
        Post(UI_CHSEL_EVENT_DELETED, 0, u"B");
        EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"-", u"-", u"C", u"-", u"A"}));
        // A and C, now the first two in name order, keep places 5 and 3. B's entry is dropped from
        // the middle, not left as a gap, or C would be given B's place.
        EXPECT_EQ(s_account.savedOrder, std::u16string(u"\x05\x03"));
        FrameDestroy(select);
    }
}

// An answer naming a character other than the one asked for changes
// nothing; the frame is usable again.
TEST_F(UiCharSelectTest, ADeleteAnswerForAnotherCharacterIsNotTaken) {
    s_account.chars = {Char(u"A"), Char(u"B"), Char(u"C")};
    s_account.sortMode = 0;
    s_account.slots = 3;
    s_account.savedOrder = u"\x05\x01\x03";
    Open();
    FrameSendMsg(select, UI_CHSEL_MSG_DELETE, (uintptr_t)u"B", 0);
    s_notices.clear();
    // B was asked for. The answer ends the wait, but the list, the saved order and the parent are
    // left as they were.
    Post(UI_CHSEL_EVENT_DELETED, 0, u"C");
    EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_NET_DELETE));
    EXPECT_TRUE(FrameIsEnabled(select));
    EXPECT_TRUE(s_notices.empty());
    EXPECT_EQ(s_account.savedOrder, std::u16string(u"\x05\x01\x03"));
}

TEST_F(UiCharSelectTest, TheDeleteDialogWantsTheNameTyped) {
    s_account.chars = {Char(u"Aldis Fen"), Char(u"Mara Quill")};
    s_account.current = u"Aldis Fen";
    Open();
    Click(UI_CHSEL_DELETE);
    FrameId dialog = FrameGetChild(select, UI_CHSEL_DELETE_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(select));
    FrameId edit = FrameGetChild(dialog, UI_CHDEL_EDIT);
    FrameId button = FrameGetChild(dialog, UI_CHDEL_DELETE);
    // Case and extra spaces do not count, but the whole name does: its first word alone is not
    // enough, nor is the name of another character in the account.
    const struct {
        const char16_t* typed;
        bool matches;
    } cases[] = {{u"", false}, {u"Aldis", false}, {u"Mara Quill", false}, {u"  aldis   FEN ", true}, {u"Aldis Fen", true}};
    for (const auto& c : cases) {
        CtlEditSetText(edit, c.typed);
        // Sent by hand after setting the text, so that the dialog looks at the entry again.
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        EXPECT_EQ(FrameIsEnabled(button) != 0, c.matches);
    }
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(s_account.calls, (std::vector<std::string>{"delete A"}));
    EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_DELETE_DIALOG));
    // The request is pending: the frame stays disabled behind its wait.
    EXPECT_TRUE(FrameGetChild(select, UI_CHSEL_NET_DELETE));
    EXPECT_FALSE(FrameIsEnabled(select));
    // Cancelling another dialog enables the frame again.
    Post(UI_CHSEL_EVENT_DELETED, 1, u"Aldis Fen");
    Click(UI_CHSEL_DELETE);
    dialog = FrameGetChild(select, UI_CHSEL_DELETE_DIALOG);
    ASSERT_TRUE(dialog);
    FrameNotify(FrameGetChild(dialog, UI_CHDEL_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_DELETE_DIALOG));
    EXPECT_TRUE(FrameIsEnabled(select));
    // Still the one delete from before: cancelling asks nothing of the server.
    EXPECT_EQ(s_account.calls.size(), 1u);
}

TEST_F(UiCharSelectTest, ACharacterToBeRenamedIsRenamedBeforeItPlays) {
    s_account.chars = {Char(u"Aldis Fen", false, 0, UI_CHSEL_PLAY_RENAME)};
    s_account.current = u"Aldis Fen";
    Open();
    Click(UI_CHSEL_PLAY);
    FrameId dialog = FrameGetChild(select, UI_CHSEL_RENAME_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(select));
    FrameId entry = FrameGetChild(dialog, UI_CHREN_NAME);
    FrameId rename = FrameGetChild(dialog, UI_CHREN_RENAME);
    // A new name must be more than one letter and differ from the old one by more than case. Extra
    // spaces are allowed.
    const struct {
        const char16_t* typed;
        bool allowed;
    } cases[] = {{u"", false}, {u"x", false}, {u"aldis fen", false}, {u"  wren   holt", true}};
    for (const auto& c : cases) {
        CtlEditSetText(entry, c.typed);
        FrameNotify(entry, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        EXPECT_EQ(FrameIsEnabled(rename) != 0, c.allowed);
    }
    FrameNotify(rename, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // The capital W shows that the typed "wren holt" was put in its proper form before it was
    // sent.
    EXPECT_EQ(s_account.calls, (std::vector<std::string>{"rename AW"}));
    EXPECT_TRUE(FrameGetChild(dialog, UI_CHREN_NET_CANCEL));
    // An answer for another rename is logged and not taken; the dialog is
    // usable again.
    auto answer = [&](uint32_t result, const std::u16string& to, const std::u16string& from) {
        // The result, then the new name, then the old one, each name in a field of
        // GC_CHARACTER_NAME_UNITS units. The old name therefore starts at 4 + 2 *
        // GC_CHARACTER_NAME_UNITS, however short the new one is.
        std::vector<uint8_t> data(4 + 4 * GC_CHARACTER_NAME_UNITS);
        ByteStoreU32(data.data(), result);
        for (uint32_t i = 0; i < to.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * i, to[i]);
        for (uint32_t i = 0; i < from.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * GC_CHARACTER_NAME_UNITS + 2 * i, from[i]);
        FramePostedMsg msg = {UI_CHSEL_EVENT_RENAMED, 0, (uint32_t)data.size(), data.data()};
        FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
    };
    s_notices.clear();
    // The old name fits but the new one is not what was asked for, so both have to match before an
    // answer is taken.
    answer(0, u"Other Name", u"Aldis Fen");
    EXPECT_TRUE(FrameGetChild(select, UI_CHSEL_RENAME_DIALOG));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_TRUE(s_notices.empty());
    // The wrong answer ended the wait, so the request has to be made again before the right answer
    // can count.
    FrameNotify(rename, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    answer(0, u"Wren Holt", u"Aldis Fen");
    EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_RENAME_DIALOG));
    EXPECT_TRUE(FrameIsEnabled(select));
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices[0].id, UI_CHSEL_NOTIFY_RENAMED);
    EXPECT_EQ(s_notices[0].name, u"Aldis Fen>Wren Holt");
}

// A new name moves the character in name order; the saved order follows it
// so nobody changes place, whether the server renamed the record before or
// after its answer.
TEST_F(UiCharSelectTest, RenamingKeepsTheSavedPlaces) {
    for (uint32_t renamedFirst = 0; renamedFirst < 2; ++renamedFirst) {
        SCOPED_TRACE(renamedFirst);
        s_account = Account();
        s_account.chars = {Char(u"Bram Oak", false, 0, UI_CHSEL_PLAY_RENAME), Char(u"Cyd Lee"), Char(u"Edda Moor")};
        s_account.current = u"Bram Oak";
        s_account.sortMode = 0;
        s_account.slots = 1;  // three slots
        // In name order Bram has place 3, Cyd 1 and Edda 2.
        s_account.savedOrder = u"\x03\x01\x02";
        Open();
        ASSERT_EQ(Slots(), (std::vector<std::u16string>{u"Cyd Lee", u"Edda Moor", u"Bram Oak"}));
        Click(UI_CHSEL_PLAY);
        FrameId dialog = FrameGetChild(select, UI_CHSEL_RENAME_DIALOG);
        ASSERT_TRUE(dialog);
        FrameId entry = FrameGetChild(dialog, UI_CHREN_NAME);
        CtlEditSetText(entry, u"fenn ash");
        FrameNotify(entry, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        FrameNotify(FrameGetChild(dialog, UI_CHREN_RENAME), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        auto renameRecord = [] {
            GcCharacterSummary& c = s_account.chars[0];
            // The whole field is cleared first, so that nothing of the old name is left behind the
            // new one. The play status is reset as well, since the character no longer has to be
            // renamed.
            std::memset(c.name, 0, sizeof(c.name));
            std::memcpy(c.name, u"Fenn Ash", 8 * sizeof(char16_t));
            c.trailing = 0;
        };
        if (renamedFirst)
            renameRecord();
        std::vector<uint8_t> data(4 + 4 * GC_CHARACTER_NAME_UNITS);
        const std::u16string to = u"Fenn Ash", from = u"Bram Oak";
        for (uint32_t i = 0; i < to.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * i, to[i]);
        for (uint32_t i = 0; i < from.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * GC_CHARACTER_NAME_UNITS + 2 * i, from[i]);
        FramePostedMsg msg = {UI_CHSEL_EVENT_RENAMED, 0, (uint32_t)data.size(), data.data()};
        FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
        ASSERT_FALSE(FrameGetChild(select, UI_CHSEL_RENAME_DIALOG));
        if (!renamedFirst)
            renameRecord();
        // Name order is now Cyd, Edda, Fenn, and their unchanged places read 1 2 3. Without the
        // rewrite the old 3 1 2 would send Cyd to the last slot.
        EXPECT_EQ(s_account.savedOrder, std::u16string(u"\x01\x02\x03"));
        // Makes the frame list the account again. By now the record is renamed in both rounds, so
        // both must show the same slots.
        Post(UI_CHSEL_EVENT_CREATED, 0);
        EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Cyd Lee", u"Edda Moor", u"Fenn Ash"}));
        FrameDestroy(select);
    }
}

TEST_F(UiCharSelectTest, ADeleteWithNothingListedChangesNothing) {
    Open();
    // The account is empty and the name unknown. The answer must neither notify the parent nor
    // leave the frame disabled.
    FrameSendMsg(select, UI_CHSEL_MSG_DELETE, (uintptr_t)u"Other", 0);
    s_notices.clear();
    Post(UI_CHSEL_EVENT_DELETED, 0, u"Other");
    EXPECT_TRUE(s_notices.empty());
    EXPECT_TRUE(FrameIsEnabled(select));
}

}  // namespace

namespace {

// What the carousel tells the selector: {double click, index}.
void ChooseCard(FrameId select, uint32_t activate, uint32_t index) {
    uint8_t bytes[8];
    ByteStoreU32(bytes, activate);
    ByteStoreU32(bytes + 4, index);
    FrameId selector = FrameGetChild(select, UI_CHSEL_SELECTOR);
    // A failed assertion here leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(selector);
    // Set before the notification, so that code asking the carousel for its selection meanwhile
    // gets the new card.
    s_cardSelected = (int32_t)index;  // the carousel's own choice
    FrameNotify(FrameGetChild(selector, UI_CHSELECTOR_CARDS), 7, 0, (uintptr_t)bytes);
}

// A summary that differs from the default in its map alone.
UiCharSummary At(uint32_t map) {
    UiCharSummary s;
    s.map = map;
    return s;
}

TEST_F(UiCharSelectTest, TheSelectorShowsACardPerSlotOverItsRegionsArt) {
    GcCharacterSummary unreadable = Char(u"Fell");
    unreadable.dataBytes = 3;
    s_account.chars = {CharOf(u"Ash", At(3)),   CharOf(u"Brin", At(0)), CharOf(u"Cole", At(39)),
                       CharOf(u"Dara", At(50)), CharOf(u"Eno", At(877)), unreadable};
    s_account.current = u"Cole";
    s_account.slots = 5;  // one empty slot
    Open();
    // Map 3 is region 1, 0 is 0, 39 is 19; an unknown map, one past the
    // table and a summary that does not decode take region 7's art, as
    // does the empty slot.
    EXPECT_EQ(s_cards, (std::vector<std::string>{"clear", "add 164406", "add 164400", "add 283982", "add 164404",
                                                 "add 164404", "add 164404", "add 164404", "select 2"}));
    EXPECT_EQ(FrameSendMsg(select, UI_CHSEL_MSG_SELECTED_SLOT, 0, 0), 2);
    // Asked for directly, to reach both ends of the table: region 26 still has an entry, while 27
    // and the largest value fall back to 164404.
    const struct {
        uint32_t region, art;
    } arts[] = {{0, 164400}, {12, 256676}, {21, 293931}, {26, 164400}, {27, 164404}, {0xFFFFFFFF, 164404}};
    for (const auto& a : arts)
        EXPECT_EQ(UiCharSelectorRegionArt(a.region), a.art) << a.region;
}

TEST(UiCharSelectorBar, CapsKeepTheirTexelScaleAndTheBarHugsTheUpperEdge) {
    // 1004 / 1024. At full width a cap is 502 wide and runs up to this u.
    const float capU = 0.98046875f;
    struct Row {
        float w, h;
        // From a width of 1004 on, both caps keep 502 and the middle takes the rest: at 1280 it
        // runs from 502 to 778. At exactly 1004 the middle has no width. Below that each cap gets
        // half the bar and its u shrinks in step, so the art is cut off and not squeezed: at 800
        // the cap ends at capU * 400 / 502.
        float x1, x2, capU;
    } rows[] = {{1280, 300, 502, 778, capU},
                {1004, 256, 502, 502, capU},
                {1003, 400, 501.5f, 501.5f, capU * 501.5f / 502},
                {800, 260, 400, 400, capU * 400 / 502},
                {0, 0, 0, 0, 0}};
    for (const Row& r : rows) {
        UiCharSelectorBarQuad q[3];
        UiCharSelectorBarQuads(r.w, r.h, q);
        EXPECT_FLOAT_EQ(q[0].rect.x0, 0) << r.w;
        EXPECT_FLOAT_EQ(q[0].rect.x1, r.x1) << r.w;
        EXPECT_FLOAT_EQ(q[1].rect.x0, r.x1) << r.w;
        EXPECT_FLOAT_EQ(q[1].rect.x1, r.x2) << r.w;
        EXPECT_FLOAT_EQ(q[2].rect.x0, r.x2) << r.w;
        EXPECT_FLOAT_EQ(q[2].rect.x1, r.w) << r.w;
        EXPECT_FLOAT_EQ(q[0].u0, 1.0f / 1024) << r.w;
        EXPECT_FLOAT_EQ(q[0].u1, r.capU) << r.w;
        // The middle has the same u at both ends, so it stretches a single column of the art. The
        // right cap then runs back from that u to 0, a mirror image of the left one.
        EXPECT_FLOAT_EQ(q[1].u0, r.capU) << r.w;
        EXPECT_FLOAT_EQ(q[1].u1, r.capU) << r.w;
        EXPECT_FLOAT_EQ(q[2].u0, r.capU) << r.w;
        EXPECT_FLOAT_EQ(q[2].u1, 0) << r.w;
        for (const UiCharSelectorBarQuad& quad : q) {
            // Frame coordinates grow upwards: the bar is the top 256 units.
            EXPECT_FLOAT_EQ(quad.rect.y0, r.h - 256) << r.w;
            EXPECT_FLOAT_EQ(quad.rect.y1, r.h) << r.w;
        }
    }
}

TEST_F(UiCharSelectTest, ChoosingACardSelectsItAndADoubleClickPlaysOrCreates) {
    s_account.chars = {Char(u"Ash"), Char(u"Brin")};
    s_account.current = u"Brin";
    // Three slots for two characters, which makes card 2 the empty one.
    s_account.slots = 1;
    Open();
    s_notices.clear();
    s_cards.clear();
    ChooseCard(select, 0, 0);
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{UI_CHSEL_NOTIFY_SELECTED}));
    EXPECT_EQ(s_notices[0].name, u"Ash");
    EXPECT_TRUE(s_cards.empty());  // its own choice is not sent back
    // The empty card: no selection, and its slot is where creation goes.
    s_notices.clear();
    ChooseCard(select, 1, 2);
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{UI_CHSEL_NOTIFY_SELECTED, UI_CHSEL_NOTIFY_CREATE}));
    // A zero parameter means that no character is selected.
    EXPECT_EQ(s_notices[0].value, 0u);
    EXPECT_EQ(s_notices[1].value, 2u);
    // A double click on the current character plays it at once.
    s_notices.clear();
    // Brin is the account's current character, so no answer from the server is needed between
    // selecting and playing.
    ChooseCard(select, 1, 1);
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{UI_CHSEL_NOTIFY_SELECTED, UI_CHSEL_NOTIFY_PLAY}));
    EXPECT_EQ(s_notices[1].name, u"Brin");
    EXPECT_EQ(FrameSendMsg(select, UI_CHSEL_MSG_SELECTED_SLOT, 0, 0), 1);
}

TEST_F(UiCharSelectTest, DeletesAndRenamesReachTheCards) {
    s_account.chars = {Char(u"Ash"), Char(u"Brin"), Char(u"Cole")};
    s_account.current = u"Brin";
    Open();
    FrameSendMsg(select, UI_CHSEL_MSG_DELETE, (uintptr_t)u"Brin", 0);
    s_account.chars.erase(s_account.chars.begin() + 1);
    s_cards.clear();
    Post(UI_CHSEL_EVENT_DELETED, 0, u"Brin");
    ASSERT_FALSE(s_cards.empty());
    // Checked first because listing the slots again adds more entries after it.
    EXPECT_EQ(s_cards[0], "shared 1");  // the card shows the plain art again
    // A rename: the card takes the new name, so selecting by it finds it.
    UiCharRenameRecord record = {};
    // The record was zeroed, so both names end in a zero unit after the copy.
    std::u16string from = u"Cole", to = u"Wren";
    std::copy(from.begin(), from.end(), record.oldName);
    std::copy(to.begin(), to.end(), record.newName);
    FrameId selector = FrameGetChild(select, UI_CHSEL_SELECTOR);
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_RENAME, (uintptr_t)&record, 0);
    s_cards.clear();
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, (uintptr_t)u"Wren", 0);
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, (uintptr_t)u"Cole", 0);
    // With Brin gone, the former Cole stands at index 1. His old name finds no card, and the
    // carousel is told -1.
    EXPECT_EQ(s_cards, (std::vector<std::string>{"select 1", "select -1"}));
}

std::u16string Coded(FrameId text) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(text, &coded);
    // Going through c_str cuts the text at its first zero unit, so a terminator counted in the
    // array does not take part in comparisons.
    return std::u16string(coded.begin(), coded.end()).c_str();
}

TEST_F(UiCharSelectTest, TheInfoPanelDescribesTheSelectedCharacter) {
    // Appearance: sex 1, primary profession 4.
    const uint32_t male4 = 0x00400001;
    // What the panel should show for one summary. The texts are kept as strings of their own, so
    // releasing the text buffers between cases does not touch them.
    struct Case {
        const char* what;
        UiCharSummary s;
        bool readable;
        // Coded texts (before the sex marker) of campaign, level, location,
        // professions, kind; null: hidden or empty.
        std::u16string campaign, level, location, professions, kind;
    };
    // The level is always 17. One byte of instanceId that is not zero is enough to make the map an
    // instance.
    auto summary = [](uint32_t appearance, uint32_t campaign, uint32_t pvp, uint32_t secondary, uint32_t map,
                      bool instance) {
        UiCharSummary s;
        s.appearance = appearance;
        s.campaign = campaign;
        s.pvp = pvp;
        s.secondaryProfession = secondary;
        s.map = map;
        s.level = 17;
        s.instanceId[5] = instance ? 1 : 0;
        return s;
    };
    auto coded = [](uint32_t id) { return std::u16string(TextMakeCoded(id)); };
    const std::u16string level = TextMakeCodedV(458, TEXT_PARAM_NUM1, 17u, TEXT_PARAM_END);
    // Text 1004 is primary profession 4 and 1002 is secondary profession 2, as the service adds
    // 1000 to the profession. Campaigns likewise start at 2000 and map names at 3000.
    const std::u16string both =
        TextMakeCodedV(767, TEXT_PARAM_CODED1, TextMakeCoded(1004), TEXT_PARAM_CODED1 + 1, TextMakeCoded(1002),
                       TEXT_PARAM_END);
    const std::u16string map9 = TextMakeCodedV(455, TEXT_PARAM_CODED1, TextMakeCoded(3009), TEXT_PARAM_END);
    const std::u16string guildHall = TextMakeCodedV(455, TEXT_PARAM_CODED1, TextMakeCoded(511), TEXT_PARAM_END);
    // A secondary profession of 11 counts as none, so the primary stands alone. An instance shows
    // text 511 in place of its map's name. Map 0 and map 900 both leave the location empty, the
    // second because the service knows no map from 40 on.
    const Case cases[] = {
        {"roleplaying, campaign 2, both professions", summary(male4, 2, 0, 2, 9, false), true, coded(2002), level,
         map9, both, coded(456)},
        {"PvP hides the campaign", summary(male4, 2, 1, 11, 9, false), true, u"", level, map9, coded(1004),
         coded(457)},
        {"campaign 0 shows none", summary(male4, 0, 0, 11, 0, false), true, u"", level, u"", coded(1004), coded(456)},
        {"an instance, no professions", summary(1, 3, 0, 0, 9, true), true, coded(2003), level, guildHall, coded(3),
         coded(456)},
        {"a map past the table names no place", summary(male4, 1, 0, 11, 900, false), true, coded(2001), level, u"",
         coded(1004), coded(456)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_account.chars = {CharOf(u"Ash", c.s)};
        s_account.current = u"Ash";
        Open();
        FrameId info = FrameGetChild(select, UI_CHSEL_INFO);
        ASSERT_TRUE(info);
        auto shown = [&](int32_t code) { return FrameIsShown(FrameGetChild(info, code)) != 0; };
        // Every text but the name ends in the sex's marker: 10 male, 11 female.
        const uint32_t marker = c.s.appearance & 1 ? 10 : 11;
        // An empty text gets no marker, so a hidden line is expected to be truly empty.
        auto marked = [&](const std::u16string& t) {
            return t.empty() ? t : std::u16string(TextAppendCoded(t.c_str(), marker));
        };
        EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_NAME)),
                  std::u16string(TextMakeCodedV(8, TEXT_PARAM_STR1, u"Ash", TEXT_PARAM_END)));
        EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_CAMPAIGN)), marked(c.campaign));
        EXPECT_EQ(shown(UI_CHINFO_CAMPAIGN), !c.campaign.empty());
        EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_LEVEL)), marked(c.level));
        EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_LOCATION)), marked(c.location));
        EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_PROFESSIONS)), marked(c.professions));
        EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_KIND)), marked(c.kind));
        EXPECT_FALSE(shown(UI_CHINFO_ERROR));
        // Starting values that no case expects, so a message the panel leaves unanswered shows up
        // as a failure.
        uint32_t pvp = 9, valid = 9, primary = 99;
        int32_t chapter = 99;
        FrameSendMsg(info, UI_CHINFO_MSG_PVP, 0, (uintptr_t)&pvp);
        FrameSendMsg(info, UI_CHINFO_MSG_VALID, 0, (uintptr_t)&valid);
        FrameSendMsg(info, UI_CHINFO_MSG_PRIMARY, 0, (uintptr_t)&primary);
        FrameSendMsg(info, UI_CHINFO_MSG_CHAPTER, 0, (uintptr_t)&chapter);
        EXPECT_EQ(pvp, c.s.pvp);
        EXPECT_EQ(valid, 1u);
        // The primary profession is held in bits 20 to 23 of the appearance: 0x00400001 gives 4.
        EXPECT_EQ(primary, (c.s.appearance >> 20) & 0xF);
        EXPECT_EQ(chapter, (int32_t)c.s.campaign);
        FrameDestroy(select);
        TextBuffersRelease();
    }
}

// The shown texts stand one under the other from the panel's top, 15 in
// from its left, in the order name, professions, kind, campaign, level,
// location; a hidden one takes no room.
TEST_F(UiCharSelectTest, TheInfoPanelStacksItsShownTextsFromTheTop) {
    UiCharSummary s;
    s.appearance = 0x00400001;
    s.campaign = 0;  // no campaign line
    s.map = 9;
    s.level = 3;
    s_account.chars = {CharOf(u"Ash", s)};
    s_account.current = u"Ash";
    Open();
    FrameId info = FrameGetChild(select, UI_CHSEL_INFO);
    ASSERT_TRUE(info);
    const Coord2f at = {100, 100}, size = {280, 220};
    FrameSetPosition(info, &at, &size);
    FrameLayoutRun();
    const float line = FrameGetTextHeight(FrameGetChild(info, UI_CHINFO_NAME));
    ASSERT_GT(line, 0.0f);
    // The upper edge of the panel, which is 220 high. From here on top is the lower edge of the
    // text placed last.
    float top = 220;  // frame coordinates grow upwards
    uint32_t placed = 0;
    for (int32_t code : {UI_CHINFO_NAME, UI_CHINFO_PROFESSIONS, UI_CHINFO_KIND, UI_CHINFO_CAMPAIGN, UI_CHINFO_LEVEL,
                         UI_CHINFO_LOCATION, UI_CHINFO_ERROR}) {
        FrameId child = FrameGetChild(info, code);
        if (!FrameIsShown(child))
            continue;
        SCOPED_TRACE(code);
        Coord2f position, extent;
        FrameGetLayout(child, &position, &extent, nullptr, nullptr);
        EXPECT_EQ(position.x, 15.0f);
        // Half a line under the one above (texts without their strings
        // measure no height here).
        EXPECT_FLOAT_EQ(position.y + extent.y, top - FrameGetTextHeight(child) / 2);
        top = position.y;
        ++placed;
    }
    // Name, professions, kind, level and location.
    EXPECT_EQ(placed, 5u);  // campaign and error hidden
    FrameDestroy(select);
}

TEST_F(UiCharSelectTest, TheInfoPanelOfAnUnreadableCharacterSaysSo) {
    s_account.chars = {Char(u"Ash"), Char(u"Brin")};
    s_account.chars[0].dataBytes = 3;
    // The readable character is shown first, so the panel must take its lines away again when Ash
    // is selected.
    s_account.current = u"Brin";
    Open();
    FrameId info = FrameGetChild(select, UI_CHSEL_INFO);
    ASSERT_TRUE(info);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CHINFO_LEVEL)));
    FrameSendMsg(select, UI_CHSEL_MSG_SELECT_NAME, (uintptr_t)u"Ash", 0);
    for (int32_t code : {UI_CHINFO_CAMPAIGN, UI_CHINFO_LEVEL, UI_CHINFO_LOCATION, UI_CHINFO_PROFESSIONS, UI_CHINFO_KIND})
        EXPECT_FALSE(FrameIsShown(FrameGetChild(info, code))) << code;
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CHINFO_ERROR)));
    EXPECT_EQ(Coded(FrameGetChild(info, UI_CHINFO_ERROR)), std::u16string(TextAppendCoded(TextMakeCoded(460), 11)));
    int32_t chapter = 0;
    uint32_t valid = 9, secondary = 0;
    FrameSendMsg(info, UI_CHINFO_MSG_CHAPTER, 0, (uintptr_t)&chapter);
    FrameSendMsg(info, UI_CHINFO_MSG_VALID, 0, (uintptr_t)&valid);
    FrameSendMsg(info, UI_CHINFO_MSG_SECONDARY, 0, (uintptr_t)&secondary);
    // Without a readable summary the chapter is -1 and the secondary profession 11, the value for
    // none, not the 0 that a zeroed summary would give.
    EXPECT_EQ(chapter, -1);
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(secondary, 11u);
    // A name the account no longer holds reads the same, logged.
    FrameSendMsg(info, UI_CHINFO_MSG_SHOW, (uintptr_t)u"Nobody", 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CHINFO_ERROR)));
}

// Each listed character gets a model dressed by its summary, held by its
// card; the select keeps none, so closing it frees them all.
int s_composites = 0;
TEST_F(UiCharSelectTest, EachCharacterStandsAsAModelHeldByItsCard) {
    UiChModelServices models = {};
    // Each creation adds one and each close takes one away, so s_composites is the number of
    // models alive. The handles are plain numbers that nothing here follows.
    models.compositePlayerCreate = [](uint32_t, uint32_t, uint32_t, const float*, UiChHandle* model, float*) {
        ++s_composites;
        *model = (UiChHandle)1;
        return (UiChHandle)1;
    };
    models.compositeClose = [](UiChHandle) { --s_composites; };
    models.compositeSetItem = [](UiChHandle, uint32_t id, uint16_t, uint8_t) { s_cards.push_back("item " + std::to_string(id)); };
    // The table is local to this test, so it has to be taken out again before the test returns.
    UiChModelSetServices(&models);
    UiCharSummary dressed;
    dressed.items.Add({42, 0, 0});
    // An item without a composite id (the record is the account's) is not
    // put on: the composites take none.
    dressed.items.Add({0, 7, 1});
    dressed.appearance = 0x00300001;
    s_account.chars = {Char(u"Ash"), CharOf(u"Brin", dressed)};
    Open();
    EXPECT_EQ(s_composites, 2);
    // The pregame stands the same models on its stage, each built from the
    // summary's appearance; empty slots have none.
    uint32_t listed = 0;
    // Takes the slots from the notices of this one opening: two characters and no empty slot, or
    // more if the account had bought some.
    for (const Notice& n : s_notices) {
        if (n.id != UI_CHSEL_NOTIFY_ADD)
            continue;
        EXPECT_EQ(n.model, n.name != u"-");
        if (n.name == u"Brin") {
            EXPECT_EQ(n.appearance, 0x00300001u);
        }
        listed += n.model;
    }
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(std::count(s_cards.begin(), s_cards.end(), "item 42"), 1);
    EXPECT_EQ(std::count(s_cards.begin(), s_cards.end(), "item 0"), 0);
    Post(UI_CHSEL_EVENT_CREATED, 0);  // a rebuild replaces them
    // Still two after the rebuild: the old pair was closed when the new one was made, otherwise
    // this would read 4.
    EXPECT_EQ(s_composites, 2);
    FrameDestroy(select);
    EXPECT_EQ(s_composites, 0);
    UiChModelSetServices(nullptr);
}

}  // namespace

namespace {

TEST_F(UiCharSelectTest, APaidRenameSpendsOneOfTheAccountsRenames) {
    s_account.chars = {Char(u"Aldis Fen"), Char(u"Mara Quill")};
    s_account.current = u"Aldis Fen";
    Open();
    FrameId button = FrameGetChild(select, UI_CHSEL_RENAME_BUTTON);
    ASSERT_TRUE(button);
    EXPECT_FALSE(FrameIsEnabled(button));  // none bought
    // With no rename to spend the button is invisible as well as disabled.
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);
    s_account.paidRenames = 1;
    FrameMsgBroadcast(UI_CHSEL_MSG_ACCOUNT_CHANGED, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);
    Click(UI_CHSEL_RENAME_BUTTON);
    FrameId dialog = FrameGetChild(select, UI_CHSEL_PAID_RENAME_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(select));
    FrameId typed = FrameGetChild(dialog, UI_CHPAID_TYPED);
    FrameId entry = FrameGetChild(dialog, UI_CHPAID_NAME);
    FrameId rename = FrameGetChild(dialog, UI_CHPAID_RENAME);
    FrameId match = FrameGetChild(dialog, UI_CHPAID_MATCH_TEXT);
    // Two checks at once: matches says whether the typed name is that of the selected character,
    // and allowed whether the new name is also usable. Typing the right name with an empty new
    // name, or with the same name in capitals, matches but allows nothing.
    const struct {
        const char16_t *typed, *name;
        bool matches, allowed;
    } cases[] = {
        {u"", u"Wren Holt", false, false},         {u"aldis", u"Wren Holt", false, false},
        {u"aldis  fen", u"", true, false},        {u"aldis fen", u"ALDIS FEN", true, false},
        {u"Mara Quill", u"Wren Holt", false, false}, {u" aldis   fen ", u"wren holt", true, true},
    };
    for (const auto& c : cases) {
        CtlEditSetText(typed, c.typed);
        FrameNotify(typed, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        CtlEditSetText(entry, c.name);
        FrameNotify(entry, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        EXPECT_EQ(FrameIsEnabled(rename) != 0, c.allowed) << c.allowed;
        // The text beside the entry follows the first check alone, so it can say that the name
        // matches while Rename is still disabled.
        EXPECT_EQ(Coded(match), std::u16string(TextMakeCoded(c.matches ? 87736 : 87735)));
    }
    // Rename asks once more; only yes sends the request.
    FrameNotify(rename, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    FrameId confirm = FrameGetChild(dialog, UI_CHPAID_CONFIRM);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(s_account.calls.empty());
    FrameNotify(confirm, 11, 0, 0);
    // One request, with the new name already capitalised.
    EXPECT_EQ(s_account.calls, (std::vector<std::string>{"paid AW"}));
    EXPECT_TRUE(FrameGetChild(dialog, UI_CHPAID_NET_CANCEL));
    EXPECT_FALSE(FrameIsEnabled(dialog));

    auto answer = [&](uint32_t code, uint32_t result, const std::u16string& to, const std::u16string& from) {
        std::vector<uint8_t> data(4 + 4 * GC_CHARACTER_NAME_UNITS);
        ByteStoreU32(data.data(), result);
        for (uint32_t i = 0; i < to.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * i, to[i]);
        for (uint32_t i = 0; i < from.size(); ++i)
            ByteStoreU16(data.data() + 4 + 2 * GC_CHARACTER_NAME_UNITS + 2 * i, from[i]);
        FramePostedMsg msg = {code, 0, (uint32_t)data.size(), data.data()};
        FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
    };
    // The free rename's answer is not this dialog's; a short answer is dropped.
    answer(UI_CHSEL_EVENT_RENAMED, 0, u"Wren Holt", u"Aldis Fen");
    // Four bytes hold a result but neither name. The result would read as success, so the size has
    // to be checked before it is believed.
    FramePostedMsg shortAnswer = {UI_CHSEL_EVENT_PAID_RENAMED, 0, 4, (const uint8_t*)"\0\0\0\0"};
    FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&shortAnswer, 0);
    EXPECT_TRUE(FrameGetChild(dialog, UI_CHPAID_NET_CANCEL));
    s_notices.clear();
    answer(UI_CHSEL_EVENT_PAID_RENAMED, 0, u"Wren Holt", u"Aldis Fen");
    EXPECT_FALSE(FrameGetChild(select, UI_CHSEL_PAID_RENAME_DIALOG));
    // The frame counts the spent rename through the services once the answer succeeds; the account
    // here does not do it by itself.
    EXPECT_EQ(s_account.paidRenamesUsed, 1u);
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices[0].id, UI_CHSEL_NOTIFY_RENAMED);
    EXPECT_EQ(s_notices[0].name, u"Aldis Fen>Wren Holt");
    // None left now.
    EXPECT_TRUE(FrameIsEnabled(select));
    EXPECT_FALSE(FrameIsEnabled(button));
    // More used than bought counts as none left, not a wrapped count.
    s_account.paidRenamesUsed = 5;
    // One bought less five used would wrap to 4294967292 in 32 bits.
    EXPECT_EQ(UiCharPaidRenamesLeft(), 0u);
}


// Portraits, on the graphics core's recording back end. Each character's
// model hands out one stand-in graphics model per step; the first model
// made has a portrait point.
constexpr uint32_t METRIC_CAPS = 19;
// Where the first model made says its portrait should look.
constexpr Coord3f POINT = {10, 20, -50};
HGrModel s_figure = nullptr;
// Counts the models made, and the count serves as the model's handle. Starting at 0 gives the
// first character listed handle 1, the one with a portrait point.
uintptr_t s_models = 0;

// Adds a graphics device that records its commands and models that can be drawn. OpenDevice has to
// come before OpenWithCharacters, because the selector makes its render targets while it is
// created. Frame then runs one step of the screen, and Bound lists the targets it drew into.
class UiCharPortraitTest : public UiCharSelectTest {
protected:
    RecBackend rec;
    HGrDevice device = nullptr;
    UiChModelServices models = {};
    std::vector<UiChModel*> held;  // the listed characters, as the pregame holds them
    void SetUp() override {
        UiCharSelectTest::SetUp();
        GrTransformStacksInit();
        s_models = 0;
        models.compositePlayerCreate = [](uint32_t, uint32_t, uint32_t, const float*, UiChHandle* model, float*) {
            *model = (UiChHandle)++s_models;
            return *model;
        };
        models.modelIsLoaded = [](UiChHandle) { return true; };
        models.modelFindAttachPoints = [](UiChHandle model, uint32_t key, TArray<Coord3f>* points,
                                          TArray<Coord3f>* directions) {
            // Other models, and other keys, leave both arrays empty, which leads the camera to its
            // default point.
            if (key == 39456 && model == (UiChHandle)1) {
                points->Add(POINT);
                directions->Add({0, 1, 0});
            }
        };
        // The receiver gets a handle of its own and has to close it. Until OpenDevice has built
        // the figure, nothing is handed out.
        models.modelAnimate = [](UiChHandle, float, std::vector<UiChHandle>* out) {
            if (s_figure)
                out->push_back(HandleDuplicate(s_figure));
        };
        // These handles are real graphics models, unlike the numbers used for the composites, so
        // they are really duplicated and closed.
        models.grModelDuplicate = [](UiChHandle h) { return (UiChHandle)HandleDuplicate(h); };
        models.grModelClose = [](UiChHandle h) { HandleClose(h); };
        UiChModelSetServices(&models);
    }
    void TearDown() override {
        // The order matters: the select frame first, as it holds targets and materials, then the
        // models, the figure and the device. The model services go after the last model that might
        // call them. A test that destroyed the frame itself sets select to 0.
        if (select)
            FrameDestroy(select);
        select = 0;
        Drop();
        HandleCloseSafe(s_figure);
        s_figure = nullptr;
        if (device)
            HandleClose(device);
        UiChModelSetServices(nullptr);
        UiCharSelectTest::TearDown();
    }
    void OpenDevice(uint32_t caps) {
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        // The caps decide whether portraits are possible at all; they are set for windowed mode,
        // the mode the back end has just reported.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_CAPS, caps);
        const uint32_t grey = 0xFF808080;
        HGrTexture texture = GrTextureCreateSolid(grey);
        const uint32_t op = GR_TEXOP_LOAD, layer = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 0, 0);
        const float rect[4] = {-20, -20, 20, 20};
        // A textured square, 40 on a side, that every character is drawn as. Teardown closes it.
        s_figure = GrBuildRect(rect, 0, 1, material);
        HandleClose(material);
        HandleClose(texture);
    }
    // Three characters (the first with a portrait point) and an empty slot.
    void OpenWithCharacters() {
        s_account.chars = {Char(u"Ash"), Char(u"Brin"), Char(u"Cole")};
        s_account.slots = 2;
        // Cleared just before opening, so that Bound afterwards holds only the binds made while
        // the selector was created.
        rec.Clear();
        Open();
        ASSERT_EQ(Slots(), (std::vector<std::u16string>{u"Ash", u"Brin", u"Cole", u"-"}));
        for (const Notice& n : s_notices)
            if (n.object) {
                // One reference of its own for each model, taken while the cards still hold
                // theirs. Drop gives them back.
                n.object->AddRef();
                held.push_back(n.object);
            }
    }
    void Drop() {
        for (UiChModel* m : held)
            m->Release();
        held.clear();
    }
    // One step of the screen. The models are animated first, since that is when they hand out what
    // the portraits draw; the render message then makes the selector draw the wanted cards.
    void Frame() {
        for (UiChModel* m : held)
            m->UpdateAnimation(0.05f, nullptr);
        const float elapsed = 0.05f;
        FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&elapsed, 0);
    }
    // The textures bound as render targets, in order (the back buffer left
    // out).
    std::vector<uint64_t> Bound() const {
        std::vector<uint64_t> out;
        // A bind with an invalid texture id is the return to the back buffer.
        for (const RecRecord& r : rec.Records())
            if (r.type == DDI_CMD_RENDER_TARGET && r.Field("texture") != DDI_INVALID_ID)
                out.push_back(r.Field("texture"));
        return out;
    }
};

TEST_F(UiCharPortraitTest, WantedCardsGetTheirCharactersPortraitInTheNextTargetRoundRobin) {
    OpenDevice(UI_CHPORTRAIT_DEVICE_CAP);
    OpenWithCharacters();
    // Eight targets, each bound once while the selector is made.
    const std::vector<uint64_t> targets = Bound();
    ASSERT_EQ(targets.size(), UI_CHPORTRAIT_TARGETS);
    EXPECT_EQ(std::set<uint64_t>(targets.begin(), targets.end()).size(), UI_CHPORTRAIT_TARGETS);
    EXPECT_EQ(s_cards.front(), "clear");  // the carousel shows the shared art first
    EXPECT_TRUE(s_pictures.empty());

    // The empty slot is never drawn, even when the carousel asks.
    s_wantPicture = {0, 1, 2, 3};
    rec.Clear();
    // Taken after opening, when all targets exist, so that a texture made for each portrait would
    // show.
    const uint32_t textures = IGrTextureGetDataCount();
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(IGrTextureGetDataCount(), textures);  // nothing made while the screen runs
    // Three frames with three characters each; card 3 is wanted but empty.
    ASSERT_EQ(s_pictures.size(), 9u);
    const std::vector<uint64_t> bound = Bound();
    ASSERT_EQ(bound.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(s_pictures[i].first, i % 3) << i;
        // Target 0 first; after 7 comes 0 again, with its material.
        EXPECT_EQ(bound[i], targets[i % 8]) << i;
        EXPECT_EQ(s_pictures[i].second, s_pictures[i % 8].second) << i;
    }
    std::set<HGrMaterial> materials;
    for (const auto& p : s_pictures)
        materials.insert(p.second);
    // One material for each target, made once and handed out again.
    EXPECT_EQ(materials.size(), 8u);
    // Each portrait: bound with a depth buffer, only the depth cleared, the
    // character and its card drawn, then the back buffer again.
    const std::vector<RecRecord> records = rec.Records();
    uint32_t portraits = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].type != DDI_CMD_RENDER_TARGET || records[i].Field("texture") == DDI_INVALID_ID)
            continue;
        ++portraits;
        EXPECT_EQ(records[i].Field("useDepth"), 1u);
        bool cleared = false, drawn = false, back = false;
        // Looks from one bind to the next return to the back buffer. A clear counts only before
        // the first draw, as a later one would wipe the depth of what is already drawn.
        for (size_t j = i + 1; j < records.size() && !back; ++j) {
            if (records[j].type == DDI_CMD_CLEAR && !drawn) {
                cleared = true;
                EXPECT_EQ(records[j].Field("flags"), (uint64_t)GR_CLEAR_DEPTH);
            }
            drawn |= records[j].type == DDI_CMD_DRAW_BATCH;
            back = records[j].type == DDI_CMD_RENDER_TARGET && records[j].Field("texture") == DDI_INVALID_ID;
        }
        EXPECT_TRUE(cleared && drawn && back) << portraits;
    }
    EXPECT_EQ(portraits, 9u);

    // The camera: from the portrait point, or (0, 0, -60) without one, at
    // the same offset, looking at it.
    ASSERT_EQ(s_modelViews.size(), 9u);
    // View 3 is card 0 again in the second frame, which shows that the camera is chosen by
    // character and not by target.
    const struct {
        uint32_t view;
        Coord3f target;
    } views[] = {{0, POINT}, {1, {0, 0, -60}}, {2, {0, 0, -60}}, {3, POINT}};
    const Coord3f offset = {0, 77.07708f, 27.727728f};
    // About 81.913, so the direction is roughly (0, -0.941, -0.338). From the portrait point (10,
    // 20, -50) the eye stands near (10, 97.08, -22.27).
    const float length = std::sqrt(offset.y * offset.y + offset.z * offset.z);
    for (const auto& v : views) {
        const auto& [eye, direction] = s_modelViews[v.view];
        EXPECT_NEAR(eye.x, v.target.x, 1e-4) << v.view;
        EXPECT_NEAR(eye.y, v.target.y + offset.y, 1e-4) << v.view;
        EXPECT_NEAR(eye.z, v.target.z + offset.z, 1e-4) << v.view;
        EXPECT_NEAR(direction.x, 0, 1e-5) << v.view;
        EXPECT_NEAR(direction.y, -offset.y / length, 1e-5) << v.view;
        EXPECT_NEAR(direction.z, -offset.z / length, 1e-5) << v.view;
    }
    const UiCharPortraitCamera c = UiCharPortraitCameraFor(nullptr);
    // Half the angle at a depth of 1000 gives about 105.67 on each side, and the view is square.
    EXPECT_NEAR(c.rect[2], std::tan(0.21055f / 2) * 1000, 1e-3);
    EXPECT_EQ(c.rect[0], -c.rect[2]);
    EXPECT_EQ(c.rect[1], -c.rect[2]);
    EXPECT_EQ(c.rect[3], c.rect[2]);
    EXPECT_EQ(c.depth, 1000);
    EXPECT_EQ(c.up.z, -1);

    // Only the cards the carousel asks for are drawn again.
    s_pictures.clear();
    s_wantPicture = {1};
    rec.Clear();
    Frame();
    ASSERT_EQ(s_pictures.size(), 1u);
    EXPECT_EQ(s_pictures[0].first, 1u);
    // Nine portraits were drawn before, so the next target is 9 % 8 = 1, whichever card asks for
    // it.
    EXPECT_EQ(Bound(), (std::vector<uint64_t>{targets[1]}));
}

// Each portrait stands on its card's region art; a summary that does not
// decode, like a map past the last, takes region 7's.
TEST_F(UiCharPortraitTest, EachPortraitStandsOnItsRegionsArt) {
    OpenDevice(UI_CHPORTRAIT_DEVICE_CAP);
    // Finds the id under which an art file's texture is known, to compare with the ids recorded in
    // the draws. Its own handle is closed again at once.
    auto textureOf = [](uint32_t art) {
        char16_t name[3];
        FileIdToName(art, name);
        HGrTexture t = GrTextureCreateFromFile(name, 0);
        const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(t));
        HandleClose(t);
        return id;
    };
    GcCharacterSummary unreadable = Char(u"Brin");
    unreadable.dataBytes = 3;
    s_account.chars = {CharOf(u"Ash", At(3)), unreadable, CharOf(u"Cole", At(877))};
    s_account.slots = 1;
    rec.Clear();
    Open();
    // The textures each portrait draws with, in order.
    s_wantPicture = {0, 1, 2};
    rec.Clear();
    Frame();
    const uint32_t deviceId = IGrDeviceFromHandle(device)->m_id;
    std::vector<std::set<uint32_t>> drawn;
    for (const RecRecord& r : rec.Records()) {
        // Every bind of a target starts the set of the next portrait. Draws before the first one
        // belong to no portrait and are skipped.
        if (r.type == DDI_CMD_RENDER_TARGET && r.Field("texture") != DDI_INVALID_ID)
            drawn.emplace_back();
        if (r.type != DDI_CMD_DRAW_BATCH || drawn.empty())
            continue;
        // The textures are not in the draw record itself: its nested records name collages, and
        // the back end is asked for the texture ids in each.
        for (const RecRecord& inner : r.inner) {
            if (inner.type != DDI_CMD_BATCH_COLLAGE)
                continue;
            uint32_t count = 0;
            const uint32_t* ids = nullptr;
            rec.Upcalls(deviceId)->collageGetIds((uint32_t)inner.Field("collage"), &count, &ids);
            drawn.back().insert(ids, ids + count);
        }
    }
    ASSERT_EQ(drawn.size(), 3u);
    const uint32_t region1 = textureOf(164406), region7 = textureOf(164404);
    EXPECT_TRUE(drawn[0].count(region1));
    // Finding region 1's art is not enough; the fallback must be absent too, or a portrait drawn
    // with both would pass.
    EXPECT_FALSE(drawn[0].count(region7));
    EXPECT_TRUE(drawn[1].count(region7));
    EXPECT_TRUE(drawn[2].count(region7));
}

// Without render targets the cards keep the shared art: a device that
// cannot render into textures, one where a target fails to bind (all are
// let go), and no device at all.
TEST_F(UiCharPortraitTest, WithoutRenderTargetsTheCardsKeepTheSharedArt) {
    // In the second case the third bind fails. It is recorded like the others, hence three binds,
    // and the remaining targets are not tried.
    const struct {
        bool device;
        uint32_t caps;
        uint32_t failing;  // the target bind that fails, 0 for none
        size_t bound;      // targets bound while the selector is made
    } cases[] = {{true, 0x10000, 0, 0}, {true, UI_CHPORTRAIT_DEVICE_CAP, 3, 3}, {false, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        if (c.device)
            OpenDevice(c.caps);
        uint32_t binds = 0;
        rec.answer = [&](uint32_t, const RecRecord& r) -> uint32_t {
            if (r.type != DDI_CMD_RENDER_TARGET || r.Field("texture") == DDI_INVALID_ID)
                return DDI_RESULT_OK;
            // Counting starts at 1, so a failing of 0 matches no bind.
            return ++binds == c.failing ? DDI_RESULT_FAILED : DDI_RESULT_OK;
        };
        OpenWithCharacters();
        EXPECT_EQ(Bound().size(), c.bound);
        s_wantPicture = {0, 1, 2, 3};
        s_cards.clear();
        rec.Clear();
        Frame();
        EXPECT_TRUE(s_pictures.empty());
        EXPECT_TRUE(s_cards.empty());
        EXPECT_TRUE(Bound().empty());
        // The function refers to this round's binds and c, so it must be gone before the round
        // ends.
        rec.answer = nullptr;
        // The frame and the models go before the figure and the device, as in TearDown. The
        // variables are zeroed so that the next round starts afresh and TearDown closes nothing
        // twice.
        FrameDestroy(select);
        select = 0;
        Drop();
        if (c.device) {
            HandleCloseSafe(s_figure);
            s_figure = nullptr;
            HandleClose(device);
            device = nullptr;
        }
    }
}

// A removed character's card shows the shared art again and is not drawn,
// and its region art goes with it; emptying the selector empties the
// carousel first.
TEST_F(UiCharPortraitTest, RemovedCardsShowTheSharedArtAndAreNotDrawn) {
    OpenDevice(UI_CHPORTRAIT_DEVICE_CAP);
    OpenWithCharacters();
    const uint32_t withCards = IGrTextureGetDataCount();
    const FrameId selector = FrameGetChild(select, UI_CHSEL_SELECTOR);
    s_cards.clear();
    ASSERT_EQ(held.size(), 3u);
    // One reference from the test and one from the card.
    EXPECT_EQ(held[1]->RefCount(), 2);
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_REMOVE, (uintptr_t)u"Brin", 0);
    EXPECT_EQ(s_cards, (std::vector<std::string>{"shared 1"}));
    EXPECT_EQ(held[1]->RefCount(), 1);  // the card let its character go
    s_wantPicture = {0, 1, 2};
    Frame();
    // Cards 0 and 2 keep their indices; removing card 1 does not move the ones after it.
    ASSERT_EQ(s_pictures.size(), 2u);
    EXPECT_EQ(s_pictures[0].first, 0u);
    EXPECT_EQ(s_pictures[1].first, 2u);
    // The three cards share one region art, held until the last is removed.
    EXPECT_EQ(IGrTextureGetDataCount(), withCards);
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_REMOVE, (uintptr_t)u"Ash", 0);
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_REMOVE, (uintptr_t)u"Cole", 0);
    // Exactly one texture fewer: the art shared by all three. The portrait targets stay.
    EXPECT_EQ(IGrTextureGetDataCount(), withCards - 1);
    s_cards.clear();
    s_pictures.clear();
    FrameSendMsg(selector, UI_CHSELECTOR_MSG_CLEAR, 0, 0);
    EXPECT_EQ(s_cards, (std::vector<std::string>{"clear"}));
    Frame();
    EXPECT_TRUE(s_pictures.empty());
}

}  // namespace
