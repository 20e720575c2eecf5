// Quests, objectives and the quest-complete window, driven by the server's
// messages as the message layer hands them over.
#include <cmath>

#include "base/rtl/byteio.h"
#include "char/charmsgint.h"
#include "char/charquest.h"
#include "char/tests/charclitest.h"
#include "tests/support/testlogsink.h"

namespace questtest {

// HUGE_VALF is positive infinity in float. The quest code uses it for both marker coordinates when
// a quest has no place, and the tests expect map id 877 beside it.
constexpr float INF = HUGE_VALF;

// The send observer is a plain function without a context argument, so what it collects has to
// live outside the fixture. SetUp empties it, which lets a test index its own requests from 0.
std::vector<std::vector<uint8_t>> s_sent;

// Copies the bytes instead of keeping the pointer, because the tests look at the requests after
// the sending calls have returned.
void OnSend(uint32_t bytes, const void* record) {
    const uint8_t* b = (const uint8_t*)record;
    s_sent.emplace_back(b, b + bytes);
}

// Splits a byte record into words and drops a tail shorter than four bytes. The 28 bytes kept of a
// quest broadcast give seven words; an empty record gives none.
Words WordsOf(const std::vector<uint8_t>& bytes) {
    Words out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        out.push_back(ByteLoadU32(bytes.data() + i));
    return out;
}

// Takes the float's exact bits, so coordinates can stand in a Words list beside ids and flags. INF
// compares equal to itself this way as well.
uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// A reward list as words: count, then the rows' first four words.
Words RewardWords(uintptr_t payload, bool withFlags) {
    const auto* list = (const CharCliRewardList*)payload;
    // The row pointer becomes 1 or 0, since its address differs from run to run while its presence
    // is part of what the tests check.
    Words out = {list->zero, list->count, list->rows ? 1u : 0u};
    if (withFlags) {
        // Reads the same payload through the longer type. This relies on both types starting with
        // the same members, so the plain list fields above hold for either form.
        const auto* info = (const CharCliRewardListInfo*)payload;
        out.push_back(info->flagsB);
        out.push_back(info->flagsA);
    }
    // With a count of 0 the row pointer is not touched, so a payload without rows may carry null.
    for (uint32_t i = 0; i < list->count; ++i) {
        for (uint32_t w = 0; w < 4; ++w)
            out.push_back(list->rows[i].words[w]);
    }
    return out;
}

class QuestTest : public CharCliTest {
public:
    void SetUp() override {
        CharCliTest::SetUp();
        // Destroys the base fixture's recorder first. Assignment alone would build the new
        // recorder while the old one was still alive, and both would be listening for a moment.
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_OBJECTIVES_CLEARED, CHAR_UI_QUEST_ADDED, CHAR_UI_QUEST_DESC, CHAR_UI_QUEST_ACTIVE_CLEARED,
            CHAR_UI_QUEST_ACTIVE, CHAR_UI_QUEST_DELETED, CHAR_UI_QUEST_LOCATION, CHAR_UI_QUEST_MARKER,
            CHAR_UI_QUEST_COMPLETE_VALUE, CHAR_UI_QUEST_COMPLETE_VALUE2, CHAR_UI_QUEST_COMPLETE,
            CHAR_UI_QUEST_COMPLETE_INFO, CHAR_UI_BITS_B_SET, CHAR_UI_OBJECTIVE_ADDED, CHAR_UI_OBJECTIVE_DONE,
            CHAR_UI_OBJECTIVE_TEXT});
        // These payloads are flat, so a byte copy is enough: 28 bytes are quest, x, y, plane, a
        // zero, map id and flags. The ids copied below with 4 bytes carry just the quest or
        // objective id.
        for (uint32_t msg : {CHAR_UI_QUEST_ADDED, CHAR_UI_QUEST_DESC, CHAR_UI_QUEST_ACTIVE, CHAR_UI_QUEST_LOCATION,
                             CHAR_UI_QUEST_MARKER})
            m_ui->Copy(msg, 28);
        for (uint32_t msg : {CHAR_UI_QUEST_DELETED, CHAR_UI_OBJECTIVE_DONE, CHAR_UI_OBJECTIVE_TEXT})
            m_ui->Copy(msg, 4);
        // Payloads that hold pointers are flattened here, during the broadcast. Their words go
        // into seen->data as bytes, so Last and WordsOf read them just like the copied ones.
        m_ui->SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen* seen) {
            Words words;
            if (msg == CHAR_UI_QUEST_COMPLETE_VALUE || msg == CHAR_UI_QUEST_COMPLETE_VALUE2 ||
                msg == CHAR_UI_BITS_B_SET)
                words = RewardWords(first, false);
            else if (msg == CHAR_UI_QUEST_COMPLETE_INFO)
                words = RewardWords(first, true);
            else if (msg == CHAR_UI_QUEST_COMPLETE) {
                const auto* p = (const CharCliQuestCompletePayload*)first;
                // The record has no room for a text, so the slot for the second argument is reused
                // for the answer to one comparison: 1 when the text is "Well done", otherwise 0.
                seen->second = (uintptr_t)(p->text && std::u16string(p->text) == u"Well done");
                words = {p->count, p->value};
                for (uint32_t i = 0; i < p->count; ++i)
                    words.insert(words.end(), p->rows[i].words, p->rows[i].words + 4);
            } else if (msg == CHAR_UI_OBJECTIVE_ADDED) {
                const auto* p = (const CharCliObjectiveAdded*)first;
                words = {p->id, p->flags, (uint32_t)std::u16string(p->text).size()};
            } else {
                // Leaves seen->data alone for the ids registered with Copy. Going on with an empty
                // word list would resize their data to nothing.
                return;
            }
            seen->data.resize(words.size() * 4);
            for (size_t i = 0; i < words.size(); ++i)
                ByteStoreU32(seen->data.data() + 4 * i, words[i]);
        });
        s_sent.clear();
        CharMsgSetSendObserver(OnSend);
    }
    void TearDown() override {
        // The observer comes off before the base teardown, so nothing sent from there is collected
        // and the hook does not outlast the test.
        CharMsgSetSendObserver(nullptr);
        CharCliTest::TearDown();
    }

    // Delivers message 72, which carries a place. The plane is fixed at 3 and the second and third
    // texts at "two" and "three"; the tests look for these in the broadcasts and getters.
    static void Add(uint32_t quest, float x, float y, uint32_t mapId, uint32_t flags, const std::u16string& name,
                    uint32_t value = 7) {
        Deliver(CRec(72).U(quest).F(x).F(y).U(3).U(mapId).U(flags).Str(name, 8).Str(u"two", 8).Str(u"three", 8).U(
            value));
    }
    // Delivers message 79, which has no place in it. The value is 5 where Add defaults to 7, so a
    // test can tell which message wrote the record last.
    static void Info(uint32_t quest, uint32_t flags, const std::u16string& name) {
        Deliver(CRec(79).U(quest).U(flags).Str(name, 8).Str(u"", 8).Str(u"", 8).U(5));
    }
    // Messages 76, 80 and 82 share this layout, so one helper serves the marker, the target and
    // the location. The plane is fixed at 1, unlike the 3 of Add.
    static void Point(uint32_t msg, uint32_t quest, float x, float y, uint32_t mapId) {
        Deliver(CRec(msg).U(quest).F(x).F(y).U(1).U(mapId));
    }
    // Gives an empty list when the message was never broadcast, so a comparison fails with a
    // readable difference instead of calling back() on an empty vector.
    Words Last(uint32_t msg) const {
        const auto seen = m_ui->Of(msg);
        return seen.empty() ? Words{} : WordsOf(seen.back().data);
    }
    // The index is the enumeration's own cursor: it starts at 0, the call moves it on, and
    // CHAR_QUEST_NONE marks the end. Quest id 0 is a legal entry and must not stop the loop.
    static Words QuestIds() {
        Words ids;
        uint32_t index = 0;
        for (uint32_t id; (id = CharCliQuestEnum(&index)) != CHAR_QUEST_NONE;)
            ids.push_back(id);
        return ids;
    }
};

TEST_F(QuestTest, AddKeepsTheStoredFlagsAndBroadcastsTheMessagesOnes) {
    Add(30, 100, 200, 12, 0x4, u"Road");
    Add(10, INF, INF, 877, 0x8, u"Well");
    // Quest 30 arrived before quest 10, so this order shows that the log is sorted by id and not
    // by arrival.
    EXPECT_EQ(QuestIds(), (Words{10, 30}));
    Add(30, 5, 6, 13, 0x10, u"Road2");
    const CharCliQuest* quest = CharCliQuestFind(30);
    ASSERT_TRUE(quest);
    // The second message for quest 30 replaces its name, place and map but not its stored flags:
    // 0x4 stays in the record, while the broadcast checked below carries the new 0x10.
    EXPECT_EQ(quest->flags, 0x4u);
    EXPECT_EQ(Str(CharCliTextGet(quest->name)), u"Road2");
    EXPECT_EQ(quest->mapId, 13u);
    EXPECT_EQ(Ctx()->activeQuest, 30u);
    EXPECT_EQ(Last(CHAR_UI_QUEST_ADDED), (Words{30, Bits(5), Bits(6), 3, 0, 13, 0x10}));
    CharCliQuestInfoOut info{};
    CharCliGetQuestInfo(30, &info);
    EXPECT_EQ(Str(info.text2), u"two");
    CharCliQuestDescOut desc{};
    // A quest that is held but has no description yet returns 0. That differs from a quest that is
    // not held, which asserts.
    EXPECT_EQ(CharCliGetQuestDesc(30, &desc), 0u);
}

TEST_F(QuestTest, InfoClearsTheMarkerAndDescriptionsFillTheRecord) {
    Add(4, 1, 2, 9, 0, u"A");
    Info(4, 0x20, u"B");
    // Quest 4 stood at (1, 2) on map 9. Message 79 resets the place to infinity, plane 0 and map
    // 877, and it replaces the stored flags too, which a repeated message 72 does not.
    EXPECT_EQ(Last(CHAR_UI_QUEST_ADDED), (Words{4, Bits(INF), Bits(INF), 0, 0, 877, 0x20}));
    EXPECT_EQ(CharCliQuestFind(4)->flags, 0x20u);
    // Objectives before the description change nothing.
    Deliver(CRec(83).U(4).Str(u"early", 128));
    EXPECT_EQ(m_ui->Count(CHAR_UI_QUEST_DESC), 0u);
    Deliver(CRec(75).U(4).Str(u"first", 128).Str(u"second", 128));
    Deliver(CRec(83).U(4).Str(u"later", 128));
    // One broadcast comes from message 75 and one from the message 83 after it. The early message
    // 83 added none.
    EXPECT_EQ(m_ui->Count(CHAR_UI_QUEST_DESC), 2u);
    CharCliQuestDescOut desc{};
    ASSERT_EQ(CharCliGetQuestDesc(4, &desc), 1u);
    EXPECT_EQ(Str(desc.desc1), u"first");
    // Message 83 overwrites the second description, so "second" is gone while "first" stays.
    EXPECT_EQ(Str(desc.desc2), u"later");
    EXPECT_EQ(Str(desc.text3), u"");
    EXPECT_EQ(desc.value, 5u);
}

TEST_F(QuestTest, MarkerTargetAndLocation) {
    Info(1, 0, u"A");
    Info(2, 0, u"B");
    Point(76, 1, 10, 20, 50);
    // The quest was made with flags 0, yet the last word is 0x2. In this broadcast that word
    // belongs to the message kind and is not the quest's stored flags.
    EXPECT_EQ(Last(CHAR_UI_QUEST_MARKER), (Words{1, Bits(10), Bits(20), 1, 0, 50, 0x2}));
    // A target for a quest that is not the active one broadcasts nothing.
    Point(80, 2, 3, 4, 60);
    EXPECT_EQ(m_ui->Count(CHAR_UI_QUEST_ACTIVE), 0u);
    Point(82, 2, 5, 6, 61);
    // Message 82 makes its quest the active one. That is why the same kind of target message that
    // was silent for quest 2 before is broadcast below.
    EXPECT_EQ(Ctx()->activeQuest, 2u);
    EXPECT_EQ(Last(CHAR_UI_QUEST_LOCATION), (Words{2, Bits(5), Bits(6), 1, 0, 61, 0}));
    Point(80, 2, 7, 8, 62);
    EXPECT_EQ(Last(CHAR_UI_QUEST_ACTIVE), (Words{2, Bits(7), Bits(8), 1, 0, 62, 0}));
    uint32_t id = 0, mapId = 0;
    CharCliPosition marker{};
    EXPECT_EQ(CharCliGetActiveQuest(&id, &marker, &mapId), 1u);
    EXPECT_EQ(id, 2u);
    // The getter reports the place of the latest point message, map 62, and no longer the map 61
    // that came with the location.
    EXPECT_EQ(mapId, 62u);
    EXPECT_EQ(marker.x, 7.0f);
}

TEST_F(QuestTest, DeletingTheActiveQuestLeavesNone) {
    Add(5, 1, 1, 3, 0, u"A");
    Deliver(CRec(81).U(5));
    // Deletion leaves 0 here, whereas CharCliQuestClearActive leaves CHAR_QUEST_NONE. Code that
    // asks whether a quest is active has to treat both as none.
    EXPECT_EQ(Ctx()->activeQuest, 0u);
    // The id starts at 9 to show that the getter writes its outputs even when it returns 0.
    uint32_t id = 9, mapId = 0;
    CharCliPosition marker{};
    EXPECT_EQ(CharCliGetActiveQuest(&id, &marker, &mapId), 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(mapId, 877u);
    EXPECT_EQ(marker.x, INF);
    EXPECT_EQ(marker.y, INF);
    // With a quest 0 in the log, none active still reads as none.
    Info(0, 0, u"Z");
    // Gives quest 0 a real place. An active id of 0 must still not be looked up as quest 0, or the
    // getter would return map 2 here.
    Point(76, 0, 4, 4, 2);
    EXPECT_EQ(CharCliGetActiveQuest(&id, &marker, &mapId), 0u);
    EXPECT_EQ(mapId, 877u);
    EXPECT_EQ(marker.x, INF);
    Deliver(CRec(81).U(0));
    // A quest the client never had still broadcasts.
    Deliver(CRec(81).U(6));
    // The three deletions are quests 5, 0 and 6. The last was never in the log, so the broadcast
    // does not depend on a record being removed.
    EXPECT_EQ(m_ui->Count(CHAR_UI_QUEST_DELETED), 3u);
    EXPECT_EQ(Last(CHAR_UI_QUEST_DELETED), (Words{6}));
    // Done sets the bit and deletes.
    Add(700, 1, 1, 3, 0, u"B");
    Deliver(CRec(73).U(700));
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestDoneBits(), 700));
    EXPECT_FALSE(CharCliQuestFind(700));
}

TEST_F(QuestTest, CommandsSendTheirRequests) {
    Add(3, 1, 2, 4, 0, u"A");
    Info(8, 0, u"B");
    CharCliQuestSetActive(8);
    // Quest 8 came through message 79 and has no place, so making it active sends the request but
    // broadcasts nothing. Quest 3 has a place and is broadcast at once.
    EXPECT_EQ(m_ui->Count(CHAR_UI_QUEST_ACTIVE), 0u);
    CharCliQuestSetActive(3);
    EXPECT_EQ(Last(CHAR_UI_QUEST_ACTIVE), (Words{3, Bits(1), Bits(2), 3, 0, 4, 0}));
    CharCliQuestClearActive();
    EXPECT_EQ(Ctx()->activeQuest, CHAR_QUEST_NONE);
    EXPECT_EQ(m_ui->Count(CHAR_UI_QUEST_ACTIVE_CLEARED), 1u);
    CharCliQuestAbandon(3);
    CharCliQuestRequestDesc(8);
    ASSERT_EQ(s_sent.size(), 5u);
    // The third word is 1 for quest 8, which has no place, and 0 for quest 3, which has one. The
    // five requests stand in the order of the calls above.
    EXPECT_EQ(WordsOf(s_sent[0]), (Words{18, 8, 1}));
    EXPECT_EQ(WordsOf(s_sent[1]), (Words{18, 3, 0}));
    EXPECT_EQ(WordsOf(s_sent[2]), (Words{17}));
    EXPECT_EQ(WordsOf(s_sent[3]), (Words{15, 3}));
    EXPECT_EQ(WordsOf(s_sent[4]), (Words{16, 8}));
}

TEST_F(QuestTest, RewardLists) {
    Deliver(CRec(77).U(0).U(0).U(0));
    EXPECT_EQ(Last(CHAR_UI_QUEST_COMPLETE_VALUE), (Words{0, 0, 0}));
    Deliver(CRec(77).U(1).U(2).U(3));
    // The values 1, 2, 3 become the row {4, 1, 3, 2}: a leading 4, then the first, third and
    // second value. With all three at 0, as above, no row is made.
    EXPECT_EQ(Last(CHAR_UI_QUEST_COMPLETE_VALUE), (Words{0, 1, 1, 4, 1, 3, 2}));
    Deliver(CRec(107).U(0).U(2).U(0));
    EXPECT_EQ(Last(CHAR_UI_QUEST_COMPLETE_VALUE2), (Words{0, 1, 1, 4, 0, 0, 2}));
    // Only a and c count for the info form; the flags keep bits 0x1 and 0x2.
    Deliver(CRec(149).U(0xff).U(0x6).U(0).U(9).U(0));
    // Both flag words are masked with 0x3, so 0x6 becomes 0x2 and 0xff becomes 0x3. The decoder
    // lists the second flag word first. The 9 alone makes no row.
    EXPECT_EQ(Last(CHAR_UI_QUEST_COMPLETE_INFO), (Words{0, 0, 0, 0x2, 0x3}));
    Deliver(CRec(149).U(1).U(2).U(5).U(6).U(7));
    EXPECT_EQ(Last(CHAR_UI_QUEST_COMPLETE_INFO), (Words{0, 1, 1, 2, 1, 4, 5, 7, 6}));
    // Rows wait for the complete message, which empties them.
    Deliver(CRec(151).U(0x1ff).U(2).U(3).U(4));
    Deliver(CRec(151).U(5).U(6).U(7).U(8));
    Deliver(CRec(150).U(42).Str(u"Well done", 128));
    const auto seen = m_ui->Of(CHAR_UI_QUEST_COMPLETE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 1u);
    // Two rows and the value 42 come first. The first word of a row is cut to eight bits, so 0x1ff
    // arrives as 0xff.
    EXPECT_EQ(WordsOf(seen[0].data), (Words{2, 42, 0xff, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Ctx()->questRewardRows.Count(), 0u);
    Deliver(CRec(250).U(40).U(8).U(9));
    EXPECT_TRUE(BitArrayTest(CharCliGetBitsB(), 40));
    EXPECT_EQ(Last(CHAR_UI_BITS_B_SET), (Words{0, 1, 1, 4, 8, 0, 9}));
    // Message 249 replaces the whole table instead of adding to it: 0x5 sets bits 0 and 2, and bit
    // 40 from the message before is gone.
    Deliver(CRec(249).Array({0x5}, 32));
    EXPECT_TRUE(BitArrayTest(CharCliGetBitsB(), 2));
    EXPECT_FALSE(BitArrayTest(CharCliGetBitsB(), 40));
}

TEST_F(QuestTest, ObjectivesStaySortedAndKeepTheirFirstText) {
    Deliver(CRec(186).U(9).U(1).Str(u"nine", 128));
    Deliver(CRec(186).U(2).U(0).Str(u"two", 128));
    Deliver(CRec(186).U(9).U(4).Str(u"again", 128));
    // The second message for objective 9 is ignored as a whole: no broadcast, and both the text
    // "nine" and the flags 1 survive it.
    EXPECT_EQ(m_ui->Count(CHAR_UI_OBJECTIVE_ADDED), 2u);
    EXPECT_EQ(Last(CHAR_UI_OBJECTIVE_ADDED), (Words{2, 0, 3}));
    uint32_t index = 0;
    EXPECT_EQ(CharCliEnumObjectives(&index), 2u);
    EXPECT_EQ(CharCliEnumObjectives(&index), 9u);
    EXPECT_EQ(CharCliEnumObjectives(&index), CHAR_QUEST_NONE);
    CharCliObjectiveOut out{};
    CharCliGetObjective(9, &out);
    EXPECT_EQ(Str(out.text), u"nine");
    EXPECT_EQ(out.flags, 1u);
    Deliver(CRec(187).U(9));
    Deliver(CRec(188).U(2).Str(u"", 128));
    Deliver(CRec(187).U(5));
    Deliver(CRec(188).U(5).Str(u"x", 128));
    // Objective 5 does not exist, so its two messages broadcast nothing and the last ids seen are
    // still 9 and 2.
    EXPECT_EQ(Last(CHAR_UI_OBJECTIVE_DONE), (Words{9}));
    EXPECT_EQ(Last(CHAR_UI_OBJECTIVE_TEXT), (Words{2}));
    CharCliGetObjective(9, &out);
    // Done sets bit 0x2 on top of the 0x1 the objective came with, which gives 3.
    EXPECT_EQ(out.flags, 3u);
    CharCliGetObjective(2, &out);
    EXPECT_EQ(Str(out.text), u"");
    Ctx()->lastReportedPos = {1, 2, 0, 0};
    Deliver(CRec(184).Str(u"notice", 128).U(4));
    // Makes sure there is a notice to lose. Message 170 clears notices and the last reported
    // position along with the objectives.
    ASSERT_EQ(Ctx()->noticeRows.Count(), 1u);
    Deliver(CRec(170));
    EXPECT_EQ(m_ui->Count(CHAR_UI_OBJECTIVES_CLEARED), 1u);
    EXPECT_EQ(Ctx()->objectiveArray.Count(), 0u);
    EXPECT_EQ(Ctx()->noticeRows.Count(), 0u);
    EXPECT_EQ(Ctx()->lastReportedPos.x, INF);
}

TEST_F(QuestTest, TheResetKeepsTheDoneBitsAndBitsB) {
    Add(3, 1, 2, 4, 0, u"A");
    // The one word sets bits 0 and 31, the two ends of a word, and both are checked after the
    // reset.
    Deliver(CRec(74).Array({0x80000001u}, 64));
    Deliver(CRec(250).U(3).U(0).U(0));
    Deliver(CRec(186).U(1).U(0).Str(u"o", 128));
    Deliver(CRec(151).U(1).U(2).U(3).U(4));
    CharCliContextReset();
    EXPECT_EQ(QuestIds(), Words{});
    EXPECT_EQ(Ctx()->activeQuest, 0u);
    EXPECT_EQ(Ctx()->objectiveArray.Count(), 0u);
    EXPECT_EQ(Ctx()->questRewardRows.Count(), 0u);
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestDoneBits(), 0));
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestDoneBits(), 31));
    EXPECT_TRUE(BitArrayTest(CharCliGetBitsB(), 3));
}

// What a server may not make the client do: each message is logged and
// changes nothing, where the literal operation would assert or grow tables.
TEST_F(QuestTest, HostileQuestMessagesChangeOnlyTheLog) {
    Add(3, 1, 2, 4, 0, u"A");
    const std::string before = Snapshot();
    const size_t quests = QuestIds().size();
    // Drops the broadcasts of the setup, so the count of 0 after the loop speaks for the rejected
    // messages alone.
    m_ui->Clear();
    LogCaptureAllClear();
    struct Case {
        const char* what;
        CRec rec;
    } cases[] = {
        {"unknown quest", CRec(75).U(99).Str(u"a", 128).Str(u"b", 128)},
        {"unknown quest", CRec(76).U(99).F(1).F(2).U(0).U(3)},
        {"unknown quest", CRec(80).U(99).F(1).F(2).U(0).U(3)},
        {"unknown quest", CRec(82).U(99).F(1).F(2).U(0).U(3)},
        {"unknown quest", CRec(83).U(99).Str(u"a", 128)},
        {"with flags", CRec(79).U(3).U(0x1).Str(u"", 8).Str(u"", 8).Str(u"", 8).U(0)},
        {"out of range", CRec(72).U(1u << 20).F(1).F(1).U(0).U(0).U(0).Str(u"", 8).Str(u"", 8).Str(u"", 8).U(0)},
        {"out of range", CRec(73).U(0xffffffffu)},
        {"out of range", CRec(81).U(1u << 20)},
        {"out of range", CRec(79).U(0x80000000u).U(0).Str(u"", 8).Str(u"", 8).Str(u"", 8).U(0)},
        {"completed-quest bits of 65 words", CRec(74).Array(Words(65, 0xffffffff), 64)},
        {"bit table of 33 words", CRec(249).Array(Words(33, 1), 32)},
    };
    for (const Case& c : cases) {
        LogCaptureAllClear();
        Deliver(c.rec);
        // Exactly one matching entry is wanted, so the capture is emptied before each delivery.
        // Several cases share a text; the record's first word, printed on failure, is the message
        // id that tells them apart.
        EXPECT_EQ(LoggedContaining(c.what), 1) << c.what << " " << ByteLoadU32(c.rec.bytes().data());
    }
    EXPECT_EQ(m_ui->All().size(), 0u);
    EXPECT_EQ(QuestIds().size(), quests);
    EXPECT_EQ(Snapshot(), before);
    // A count of 0 shows that the oversized tables were refused whole and not cut down to the part
    // that fits.
    EXPECT_EQ(CharCliGetQuestDoneBits()->Count(), 0u);
    EXPECT_EQ(CharCliGetBitsB()->Count(), 0u);
}

TEST_F(QuestTest, RewardRowsAndObjectivesAreCapped) {
    for (uint32_t i = 0; i < CHAR_QUEST_REWARD_ROWS_MAX + 3; ++i)
        CharCliQuestRewardRowAdd(1, 2, 3, 4);
    EXPECT_EQ(Ctx()->questRewardRows.Count(), CHAR_QUEST_REWARD_ROWS_MAX);
    for (uint32_t i = 0; i < CHAR_OBJECTIVES_MAX + 3; ++i)
        CharCliObjectiveAdd(i, 0, u"o");
    EXPECT_EQ(Ctx()->objectiveArray.Count(), CHAR_OBJECTIVES_MAX);
    // Three calls past each cap are dropped and each is logged once, 3 + 3 = 6. The tables stop
    // exactly at their maximum and keep what they have.
    EXPECT_EQ(LoggedContaining("dropped"), 6);
}

// One broadcast per change, in the order of the messages, the quest and
// reward payloads alike.
TEST_F(QuestTest, AQuestsLifeBroadcastsInOrder) {
    Add(7, 1, 2, 3, 0, u"A");
    Deliver(CRec(75).U(7).Str(u"d", 128).Str(u"e", 128));
    Deliver(CRec(83).U(7).Str(u"f", 128));
    Point(76, 7, 4, 5, 6);
    Point(80, 7, 4, 5, 6);
    Point(82, 7, 4, 5, 6);
    Deliver(CRec(186).U(1).U(0).Str(u"o", 128));
    Deliver(CRec(187).U(1));
    Deliver(CRec(188).U(1).Str(u"p", 128));
    Deliver(CRec(151).U(1).U(2).U(3).U(4));
    Deliver(CRec(149).U(0).U(0).U(1).U(0).U(0));
    Deliver(CRec(150).U(0).Str(u"", 128));
    Deliver(CRec(73).U(7));
    Deliver(CRec(170));
    // Fourteen messages give thirteen broadcasts: message 151 only stores a reward row, which goes
    // out later with the complete message. The target is broadcast because the first message
    // already made quest 7 active.
    EXPECT_EQ(m_ui->Ids(), (Words{CHAR_UI_QUEST_ADDED, CHAR_UI_QUEST_DESC, CHAR_UI_QUEST_DESC, CHAR_UI_QUEST_MARKER,
                                  CHAR_UI_QUEST_ACTIVE, CHAR_UI_QUEST_LOCATION, CHAR_UI_OBJECTIVE_ADDED,
                                  CHAR_UI_OBJECTIVE_DONE, CHAR_UI_OBJECTIVE_TEXT, CHAR_UI_QUEST_COMPLETE_INFO,
                                  CHAR_UI_QUEST_COMPLETE, CHAR_UI_QUEST_DELETED, CHAR_UI_OBJECTIVES_CLEARED}));
    // The description broadcast leaves the map id out.
    EXPECT_EQ(WordsOf(m_ui->Of(CHAR_UI_QUEST_DESC)[0].data), (Words{7, Bits(1), Bits(2), 3, 0, 0, 1}));
}

using QuestDeathTest = QuestTest;

// EXPECT_DEATH runs its statement in a child process, so one failed assertion does not disturb the
// next. Callers must take ids from the log itself, as an id that is not held asserts instead of
// returning an error.
TEST_F(QuestDeathTest, TheQuestLogAsksOnlyForQuestsItHolds) {
    CharCliQuestInfoOut info{};
    CharCliQuestDescOut desc{};
    CharCliObjectiveOut objective{};
    EXPECT_DEATH(CharCliGetQuestInfo(1, &info), "ptr");
    EXPECT_DEATH(CharCliGetQuestDesc(1, &desc), "ptr");
    EXPECT_DEATH(CharCliGetObjective(1, &objective), "ptr");
    EXPECT_DEATH(CharCliQuestSetActive(1), "ptr");
    // Abandoning and asking for a description check through another lookup than the calls above,
    // so a different expression shows up in the assertion text.
    EXPECT_DEATH(CharCliQuestAbandon(1), "challengeSortArray.Find");
    EXPECT_DEATH(CharCliQuestRequestDesc(1), "challengeSortArray.Find");
}

}  // namespace questtest
