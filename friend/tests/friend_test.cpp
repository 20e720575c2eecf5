// The friend table and the friend list's requests, posted results and
// broadcasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "friend/friendapi.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlogsink.h"
#include "tests/support/testrecord.h"

namespace {

// One line per request the list sends, written by the s_recording callbacks. SetUp clears it after
// the reset, so a test starts from an empty log and can compare the whole vector.
std::vector<std::string> s_requests;

// A null text gives an empty string, and units from 0x80 up become '?', so an expected line can be
// plain ASCII.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 0x80 ? (char)*text : '?');
    return out;
}

// The first byte is enough to tell guids apart here, as GuidBytes fills in no other: guid 7 reads
// as "7".
std::string Guid(const uint8_t guid[FRIEND_GUID_BYTES]) {
    return std::to_string(guid[0]);
}

// Stands in for the network layer. The first word of a line tells which request was made: by
// character name, by guid, a name lookup for a guid, or the own status.
const FriendCliRequests s_recording = {
    [](const char16_t* characterName, const char16_t* friendName, uint32_t value) {
        s_requests.push_back("name " + Narrow(characterName) + " " + Narrow(friendName) + " " +
                             std::to_string(value));
    },
    [](const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* name, uint32_t value) {
        s_requests.push_back("id " + Guid(guid) + " " + Narrow(name) + " " + std::to_string(value));
    },
    [](const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* name) {
        s_requests.push_back("lookup " + Guid(guid) + " " + Narrow(name));
    },
    [](uint32_t status) { s_requests.push_back("status " + std::to_string(status)); },
};

// A posted record; the guid is 16 bytes of which the first is given.
std::vector<uint8_t> GuidBytes(uint8_t first) {
    std::vector<uint8_t> guid(FRIEND_GUID_BYTES, 0);
    guid[0] = first;
    return guid;
}

// Builds a posted record field by field, in the order the fields are appended. Leaving out the
// last calls gives a short record, since Post passes exactly the bytes gathered so far.
class Rec : public TestRecordOf<Rec> {
public:
    explicit Rec(uint32_t first) : TestRecordOf(first) {}
    // Records 40 and 44 start with a name or a guid, not a number, so the first value put in by
    // the base is dropped again.
    Rec() : TestRecordOf(0) { m_bytes.clear(); }
    Rec& G(uint8_t first) {
        for (uint8_t byte : GuidBytes(first))
            m_bytes.push_back(byte);
        return *this;
    }
    void Post(uint32_t id) const { FriendCliOnPostedMessage(id, m_bytes.data(), (uint32_t)m_bytes.size()); }
};

// 38: error, value, guid, character name, friend name.
void Reply(uint32_t error, uint32_t value, uint8_t guid, const std::u16string& character,
           const std::u16string& name) {
    // 4 + 4 + 16 + 40 + 40 = 104 bytes, the full size of record 38.
    Rec(error).U(value).G(guid).Str(character, 20).Str(name, 20).Post(38);
}

class FriendList : public testing::Test {
protected:
    // The frame root is made once for the process, the property context anew for each test. The
    // context must be set before the list is reset, and the request log is cleared last so that
    // nothing from the set-up remains in it.
    void SetUp() override {
        static bool once = false;
        if (!once) {
            once = true;
            FrameCreateRoot();
        }
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        LogCaptureAllClear();
        ASSERT_TRUE(LogCaptureAllInstall());
        FriendCliSetRequests(&s_recording);
        FriendCliReset();
        s_requests.clear();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            FRIEND_UI_ADDED, FRIEND_UI_FAILED, FRIEND_UI_REMOVED, FRIEND_UI_RENAMED, FRIEND_UI_CHANGED,
            COMM_UI_DISPLAY_TEXT});
        // Turns each broadcast into a line that starts with the message number less 0x10000000, so
        // FRIEND_UI_ADDED reads as 133. The payload is read during the broadcast, while the entry
        // it points to still exists.
        m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            std::string line = std::to_string(msg - 0x10000000);
            if (msg == FRIEND_UI_ADDED) {
                const auto* e = (const FriendRecord*)first;
                line += " " + std::to_string(e->friendId) + " " + Narrow(e->friendName);
            } else if (msg == FRIEND_UI_REMOVED) {
                line += " " + std::to_string(first);
            } else if (msg == FRIEND_UI_RENAMED) {
                const auto* r = (const FriendUiRenamed*)first;
                line += " " + Narrow(r->name) + " " + std::to_string(r->error);
            } else if (msg == FRIEND_UI_CHANGED) {
                const auto* c = (const FriendUiChanged*)first;
                // Reads "id category/status was category/status": "137 1 2/2 was 1/2" is entry 1
                // going from category 1 to 2 with status 2 kept.
                line += " " + std::to_string(c->entry->friendId) + " " + std::to_string(c->entry->category) + "/" +
                        std::to_string(c->entry->status) + " was " + std::to_string(c->previousCategory) + "/" +
                        std::to_string(c->previousStatus);
            } else if (msg == COMM_UI_DISPLAY_TEXT) {
                line += " channel " + std::to_string(((const CommUiText*)first)->channel);
            }
            m_lines.push_back(line);
        });
    }
    // The recorder goes first because its decoder writes to this fixture. The list is reset while
    // its property context is still set, and the context is unset before it is destroyed.
    void TearDown() override {
        m_ui.reset();
        FriendCliReset();
        FriendCliSetRequests(nullptr);
        LogCaptureAllRemove();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Hands over the lines so far and starts afresh, so that a later check sees just what came
    // after. The clear is needed because a moved-from vector has no promised content.
    std::vector<std::string> Take() {
        std::vector<std::string> out = std::move(m_lines);
        m_lines.clear();
        return out;
    }
    // 0 means no entry; it can't be mistaken for one, as ids start at 1.
    static uint32_t IdOf(const char16_t* name) {
        const FriendRecord* entry = FriendCliFindByName(name);
        return entry ? entry->friendId : 0;
    }

    PropContext* m_property = nullptr;
    std::unique_ptr<BroadcastRecorder> m_ui;
    std::vector<std::string> m_lines;
};

TEST_F(FriendList, LocalEntriesAreAddedOnceAndTheirIdsReused) {
    // A table of its own: ids from 1.
    FriendTable table;
    // The five adds take ids 1 to 5 in order, with an empty free list.
    for (const char16_t* name : {u"Ann", u"Bob", u"Cid", u"Dee", u"Eve"})
        table.Add(3, 1, FriendGuid{}, name, u"");
    EXPECT_EQ(table.FindByName(u"Eve")->friendId, 5u);
    table.Remove(2);
    EXPECT_EQ(table.Add(3, 1, FriendGuid{}, u"Fay", u"")->friendId, 2u);
    table.Remove(2);
    table.Remove(5);
    // Ids 2 and 5 are free by now, in that order, and the free list gives back its last element.
    EXPECT_EQ(table.Add(3, 1, FriendGuid{}, u"Gus", u"")->friendId, 5u) << "last freed, first reused";
    EXPECT_EQ(table.Add(3, 1, FriendGuid{}, u"Gus", u"")->friendId, 5u) << "a replaced name keeps its id";
    // Ids 1 to 5 and element 0 make 6. Id 2 is free but keeps its slot, and the replaced Gus took
    // no new one.
    EXPECT_EQ(table.IdSlots(), 6u);
    // An entry added with an empty character name takes its friend name instead.
    EXPECT_EQ(Narrow(table.FindByName(u"Gus")->characterName), "Gus");
    // The destructor's check would fail otherwise: 6 slots against 1 + 1 free id.
    table.Clear();

    // Through the list: one entry and one broadcast for a repeated local add.
    FriendCliAdd(u"Ann", u"Ann", 3);
    FriendCliAdd(u"Ann", u"Ann", 3);
    EXPECT_EQ(Take(), std::vector<std::string>{"133 " + std::to_string(IdOf(u"Ann")) + " Ann"});
    // Categories 3 and 4 live in this client alone, so adding to them sends nothing.
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(FriendCliGetCategoryCount(3), 1u);
    // Names differ by case.
    FriendCliAdd(u"ann", u"ann", 4);
    EXPECT_NE(IdOf(u"ann"), IdOf(u"Ann"));
    // A local entry goes at once; there is no reply to wait for.
    FriendCliRemove(IdOf(u"ann"));
    EXPECT_EQ(FriendCliGetCategoryCount(4), 0u);
}

TEST_F(FriendList, ServerCategoriesAreRequestedAndMirroredFromTheReplies) {
    FriendCliAdd(u"Hal", u"HalF", 1);
    // 9 is no category: the request carries 3, and no local entry is made.
    FriendCliAdd(u"Ivy", u"Ivy", 9);
    EXPECT_EQ(s_requests, (std::vector<std::string>{"name Hal HalF 1", "name Ivy Ivy 3"}));
    // The entry appears with this reply, not with the add above. The next reply, category 0 for an
    // unknown name, leaves no trace.
    Reply(0, 1, 7, u"Hal", u"HalF");
    Reply(0, 0, 0, u"", u"Nobody");
    const uint32_t id = IdOf(u"HalF");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(FriendCliGet(id)->status, FRIEND_STATUS_NONE);
    EXPECT_EQ(FriendCliFindByGuid(FriendCliGet(id)->guid), FriendCliGet(id));
    // A status notice: status 9 reads as none; the character name follows.
    Rec().G(7).Str(u"HalF", 20).Str(u"Hal2", 20).U(9).Post(44);
    // With a zero guid the entry is found by its friend name. The empty character name leaves Hal2
    // in place while the status becomes 2.
    Rec().G(0).Str(u"HalF", 20).Str(u"", 20).U(2).Post(44);
    Rec().Str(u"HalF", 20).U(13).U(0).U(0).U(0).Post(40);
    EXPECT_EQ(FriendCliGet(id)->status, 2u);
    EXPECT_EQ(FriendCliGet(id)->mapId, 13u);
    EXPECT_EQ(Narrow(FriendCliGet(id)->characterName), "Hal2");
    EXPECT_FALSE(FriendCliIsIgnored(u"Hal2"));
    // Moving to the ignored players clears the map before the reply.
    s_requests.clear();
    // Only the map changes here; the category stays 1 until the reply confirms the move.
    FriendCliSetCategory(id, 2);
    EXPECT_EQ(FriendCliGet(id)->mapId, 0u);
    EXPECT_EQ(s_requests, std::vector<std::string>{"id 7 HalF 2"});
    // The reply's empty character name doesn't wipe the stored one, which is why Hal2 is found as
    // ignored next.
    Reply(0, 2, 7, u"", u"HalF");
    EXPECT_TRUE(FriendCliIsIgnored(u"Hal2"));
    EXPECT_FALSE(FriendCliIsIgnored(u"HalF")) << "by character name only";
    // A reply to category 0 removes it.
    Reply(0, 0, 7, u"", u"HalF");
    EXPECT_EQ(IdOf(u"HalF"), 0u);
    const std::string n = std::to_string(id);
    // Changes are told even when neither number differs: "1/4 was 1/4" is the new character name,
    // "1/2 was 1/2" a map change.
    EXPECT_EQ(Take(), (std::vector<std::string>{"133 " + n + " HalF", "137 " + n + " 1/4 was 1/4",
                                                "137 " + n + " 1/2 was 1/4", "137 " + n + " 1/2 was 1/2",
                                                "137 " + n + " 2/2 was 1/2", "135 " + n}));
}

TEST_F(FriendList, LocalEntriesMoveThroughTheServer) {
    FriendCliAdd(u"Jo", u"JoF", 4);
    (void)Take();
    const uint32_t id = IdOf(u"JoF");
    // The server doesn't know a local entry, so the request goes by name. The local entry is
    // dropped at once and would come back with the server's reply.
    FriendCliSetCategory(id, 1);
    EXPECT_EQ(s_requests, std::vector<std::string>{"name Jo JoF 1"});
    EXPECT_EQ(Take(), std::vector<std::string>{"135 " + std::to_string(id)});
    EXPECT_EQ(FriendCliGetCategoryCount(4), 0u);
    FriendCliAdd(u"Ka", u"Ka", 3);
    FriendCliRename(IdOf(u"Ka"), u"Kb");
    EXPECT_EQ(s_requests.size(), 1u) << "local entries are not renamed";
}

TEST_F(FriendList, RenameRepliesAndFailedRequests) {
    Reply(0, 1, 4, u"Lu", u"Lu");
    (void)Take();
    const uint32_t id = IdOf(u"Lu");
    FriendCliRename(id, u"Lv");
    // Renaming asks the server about the new name for the same guid; the entry keeps its old name
    // until reply 39.
    EXPECT_EQ(s_requests, std::vector<std::string>{"lookup 4 Lv"});
    Rec(31).G(4).Str(u"Lv", 20).Post(39);
    EXPECT_EQ(IdOf(u"Lu"), id) << "an error changes nothing";
    Rec(0).G(4).Str(u"Lv", 20).Post(39);
    EXPECT_EQ(IdOf(u"Lv"), id);
    // A failed rename is told by 136 with its error alone. A successful one first reports the
    // changed entry (137), then 136 with error 0.
    EXPECT_EQ(Take(), (std::vector<std::string>{"136 Lv 31", "137 " + std::to_string(id) + " 1/4 was 1/4",
                                                "136 Lv 0"}));

    // A failed add shows its text in channel 7; a name that would break the
    // coded text shows none, but the failure is still told.
    Reply(36, 1, 0, u"", u"Mo");
    Reply(36, 1, 0, u"", std::u16string(u"M") + char16_t(1));
    // The first failure gives the text and then 134, the second just 134.
    EXPECT_EQ(Take(), (std::vector<std::string>{"126 channel 7", "134", "134"}));
    EXPECT_EQ(LogCaptureAllContaining("error text of 36 for an invalid name dropped"), 1);
}

TEST_F(FriendList, UnknownRepliesAndShortRecordsChangeNothing) {
    Reply(0, 5, 0, u"", u"Nia");
    EXPECT_EQ(IdOf(u"Nia"), 0u);
    EXPECT_EQ(LogCaptureAllContaining("reply of category 5 for an unknown name dropped"), 1);
    Reply(0, 1, 0, u"", u"Nia");
    // The invalid category is passed over, but the rest of the reply still counts: the character
    // name becomes Nib.
    Reply(0, 5, 3, u"Nib", u"Nia");
    const FriendRecord* entry = FriendCliFindByName(u"Nia");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->category, 1u) << "5 names no category";
    EXPECT_EQ(Narrow(entry->characterName), "Nib");
    // Record 38 gets 8 of its 104 bytes, 39 gets 4 of 60, 40 none of 56 and 44 gets 16 of 100.
    Rec(0).U(1).Post(38);
    Rec(0).Post(39);
    Rec().Post(40);
    Rec().G(1).Post(44);
    // 100 is the full size of record 44, so a length check alone would let the null pointer
    // through.
    FriendCliOnPostedMessage(44, nullptr, 100);
    FriendCliOnPostedMessage(41, nullptr, 0);
    EXPECT_EQ(LogCaptureAllContaining("Friend: posted message"), 5);
    // Notices for names the list does not hold.
    Rec().Str(u"Zed", 20).U(3).U(0).U(0).U(0).Post(40);
    Rec().G(9).Str(u"Zed", 20).Str(u"Zed", 20).U(1).Post(44);
    EXPECT_EQ(FriendCliFindByName(u"Zed"), nullptr);
    // A name filling its whole field is cut to 19 units.
    Reply(0, 1, 0, u"", std::u16string(20, u'q'));
    // The field has 20 units and the last is kept for the terminator.
    EXPECT_NE(FriendCliFindByName(std::u16string(19, u'q').c_str()), nullptr);
}

// The server may name an entry with nothing: it is kept under the empty
// name like any other, and every operation on it goes through.
TEST_F(FriendList, NamelessEntriesAreKeptLikeAnyOther) {
    Reply(0, 1, 5, u"", u"");
    const uint32_t id = IdOf(u"");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Narrow(FriendCliGet(id)->characterName), "");
    EXPECT_EQ(FriendCliFindByCharacterName(u""), FriendCliGet(id));
    // The same empty name is the same entry.
    Reply(0, 2, 6, u"", u"");
    EXPECT_EQ(FriendCliGetCategoryCount(1) + FriendCliGetCategoryCount(2), 1u);
    EXPECT_TRUE(FriendCliIsIgnored(u""));
    Rec().G(6).Str(u"", 20).Str(u"", 20).U(1).Post(44);
    Rec().Str(u"", 20).U(13).U(0).U(0).U(0).Post(40);
    EXPECT_EQ(FriendCliGet(id)->status, 1u);
    EXPECT_EQ(FriendCliGet(id)->mapId, 13u);
    // A failed request for no name still shows its line.
    Reply(36, 1, 0, u"", u"");
    // A named entry renamed to nothing by the server.
    Reply(0, 1, 8, u"", u"Oz");
    Rec(0).G(8).Str(u"", 20).Post(39);
    EXPECT_EQ(IdOf(u"Oz"), 0u);
    s_requests.clear();
    FriendCliSetCategory(id, 1);
    FriendCliRename(id, u"Pia");
    FriendCliRemove(id);
    // The double space is the empty name. Removing a server entry is a request for category 0; the
    // entry stays until the reply below.
    EXPECT_EQ(s_requests, (std::vector<std::string>{"id 6  1", "lookup 6 Pia", "id 6  0"}));
    Reply(0, 0, 6, u"", u"");
    EXPECT_EQ(FriendCliGetCategoryCount(2), 0u);
    const std::string n = std::to_string(id);
    const std::vector<std::string> lines = Take();
    // Guards the fixed indexes that follow; the lines between the sixth and the last are left
    // open.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "133 " + n + " ");
    EXPECT_EQ(lines[1], "137 " + n + " 2/4 was 1/4");
    EXPECT_EQ(lines[4], "126 channel 7");
    EXPECT_EQ(lines[5], "134");
    EXPECT_EQ(lines.back(), "135 " + n);
    EXPECT_EQ(LogCaptureAllContaining("Friend:"), 0);
}

TEST_F(FriendList, OwnStatus) {
    EXPECT_EQ(FriendCliGetStatus(), FRIEND_STATUS_NONE);
    FriendCliSetStatus(2);
    EXPECT_EQ(FriendCliGetStatus(), 2u);
    EXPECT_EQ(s_requests, (std::vector<std::string>{"status 2"}));
    // The own status belongs to the table and goes back to none with it.
    FriendCliReset();
    EXPECT_EQ(FriendCliGetStatus(), FRIEND_STATUS_NONE);
}

using FriendListDeath = FriendList;

// Each death statement runs in a child process, so what it changes is lost to the test. The texts
// are regular expressions matched against the child's error output, hence the escaped stars and
// brackets.
TEST_F(FriendListDeath, TheProgramsOwnMistakesAreFatal) {
    EXPECT_DEATH(FriendCliAdd(u"", u"x", 3), "characterName && \\*characterName");
    EXPECT_DEATH(FriendCliAdd(u"x", nullptr, 3), "friendName && \\*friendName");
    // 4 is FRIEND_STATUS_NONE: an entry may have it, but it can't be set as the own status.
    EXPECT_DEATH(FriendCliSetStatus(4), "status < FRIEND_STATUSES");
    EXPECT_DEATH(FriendCliGet(100000), "friendId < m_array.Count\\(\\)");
    FriendCliAdd(u"x", u"x", 3);
    const uint32_t id = IdOf(u"x");
    FriendCliRemove(id);
    // The freed id is still within the array, so it passes the range check that stopped 100000 and
    // fails on the empty element instead.
    EXPECT_DEATH(FriendCliGet(id), "data");
    EXPECT_DEATH(FriendCliGetCategoryCount(5), "category < FRIEND_CATEGORIES");
    // Leaving the block destroys a table that still holds an entry: 2 slots (element 0 and id 1)
    // against 1 + 0 free ids.
    EXPECT_DEATH(
        {
            FriendTable table;
            table.Add(1, 1, FriendGuid{}, u"a", u"a");
        },
        "m_array.Count\\(\\) == \\(1 \\+ m_freeId.Count\\(\\)\\)");
}

TEST_F(FriendList, AnEmptiedTableEndsQuietly) {
    FriendTable table;
    FriendGuid guid{};
    // One entry has a guid and the other a zero one, so Remove and Clear each meet a different
    // case.
    guid.bytes[3] = 1;
    table.Add(1, 1, guid, u"a", u"");
    table.Add(2, 1, FriendGuid{}, u"b", u"bc");
    table.Remove(1);
    EXPECT_EQ(table.CategoryCount(1), 0u);
    table.Clear();
    EXPECT_EQ(table.CategoryCount(2), 0u);
}

}  // namespace
