// The account's unlocks: hero and skill bits, PvP unlocks with their code
// words and staged lists, the notices and the texts read back from the
// item client.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "account/cli/acctcliint.h"
#include "account/tests/acctmsgtest.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "item/cli/itemcli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlogsink.h"

namespace {

// The array's 32-bit words, lowest ids first: bit 37 is bit 5 of the second word. Comparing words
// also shows whether empty words at the end were dropped.
std::vector<uint32_t> Bits(const CBitArray* bits) {
    return std::vector<uint32_t>(bits->begin(), bits->end());
}

struct Texts {
    std::u16string name, description;
    bool operator==(const Texts&) const = default;
};

// Asks the item client directly for the texts, giving the tests their expected value without fixed
// strings. An empty list is passed as null, and a null text comes back as an empty string.
Texts FromItemClient(uint32_t unlock, uint32_t flags, const std::vector<uint32_t>& words) {
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    EXPECT_TRUE(ItemCliPvpUnlockGetText(unlock, flags, (uint32_t)words.size(), words.empty() ? nullptr : words.data(),
                                        &name, &description));
    return {name ? name : u"", description ? description : u""};
}

// Runs the account client without a server: messages are handed straight to the game channel's
// receive handlers, and the results are read from the account context, the recorded broadcasts and
// the captured log. Each test gets its own property context and account context, while the root
// frame and the message rows are set up once for the whole binary.
class AccountUnlock : public testing::Test {
protected:
    void SetUp() override {
        AccountTestRoot();
        AccountTestRegisterMessages();
        uint32_t largest = 0;
        m_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        ASSERT_TRUE(m_channel);
        // The item client composes its texts in the text slot.
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        // Has to be current before PropSet, which stores the account context in the current
        // property context.
        PropContextSet(m_property);
        PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            ACCOUNT_UI_HERO_REMOVED, ACCOUNT_UI_PVP_REMOVED, ACCOUNT_UI_SKILL_REMOVED, ACCOUNT_UI_HERO_ADDED,
            ACCOUNT_UI_HEROES_SET, ACCOUNT_UI_PVP_ADDED, ACCOUNT_UI_SKILL_ADDED, ACCOUNT_UI_SKILLS_SET,
            ACCOUNT_UI_PVP_RECEIVED});
        // Sets how many bytes of each payload the recorder keeps. Word reads from that copy, so a
        // test may look no further than the size given here: one word for removals, four for an
        // added hero, two for an added skill.
        for (uint32_t msg : {ACCOUNT_UI_HERO_REMOVED, ACCOUNT_UI_PVP_REMOVED, ACCOUNT_UI_SKILL_REMOVED})
            m_ui->Copy(msg, 4);
        m_ui->Copy(ACCOUNT_UI_HERO_ADDED, 16);
        m_ui->Copy(ACCOUNT_UI_SKILL_ADDED, 8);
        // An added PvP unlock carries pointers to its texts, so they are copied into strings while
        // the broadcast is still running instead of being kept as raw bytes.
        m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            if (msg != ACCOUNT_UI_PVP_ADDED)
                return;
            const AccountUnlockNotice* notice = (const AccountUnlockNotice*)first;
            m_notices.push_back({notice->unlock, notice->rowValue,
                                 {notice->name ? notice->name : u"", notice->description ? notice->description : u""}});
        });
        // Cleared before each test, so the log counts start from nothing.
        LogCaptureAllClear();
        ASSERT_TRUE(LogCaptureAllInstall());
    }
    // Takes things down in reverse. The account context is found through the current property
    // context, so it must be destroyed before that one is unset and destroyed.
    void TearDown() override {
        LogCaptureAllRemove();
        m_ui.reset();
        AccountCliContextDestroy(static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT)));
        PropSet(PROP_SLOT_ACCOUNT, nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        MsgChannelRelease(m_channel);
    }
    // Plays one server message: words[0] is the message number and selects the handler, the rest
    // are its fields at 4 bytes each. The record has the full buffer size and is zeroed, so a
    // handler that reads past the given words finds zeros.
    void Deliver(const std::vector<uint32_t>& words) {
        std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE, 0);
        for (size_t i = 0; i < words.size(); ++i)
            ByteStoreU32(record.data() + 4 * i, words[i]);
        const MsgRecvRow* row = MsgChannelGetRecvMsg(m_channel, words[0]);
        ASSERT_TRUE(row && row->dispatch);
        EXPECT_EQ(row->dispatch(record.data(), nullptr), 1);
    }
    // Message 25 or 26 with its words.
    void Set(uint32_t unlock, const std::vector<uint32_t>& words, uint32_t silent = 0) {
        // Message 25 carries the unlock, the silent flag, the word count and then the words.
        std::vector<uint32_t> record = {25, unlock, silent, (uint32_t)words.size()};
        record.insert(record.end(), words.begin(), words.end());
        Deliver(record);
    }
    void Stage(uint32_t unlock, const std::vector<uint32_t>& words) {
        // Message 26 has no silent flag: staging is not announced. Nothing staged becomes live
        // until message 27.
        std::vector<uint32_t> record = {26, unlock, (uint32_t)words.size()};
        record.insert(record.end(), words.begin(), words.end());
        Deliver(record);
    }
    // Finds the entry and copies its run of words out of the shared pool. The odd value 0xdead
    // marks an unlock without an entry, which an empty list could not tell from an entry with no
    // words.
    static std::vector<uint32_t> WordsOf(uint32_t unlock) {
        const AccountCliUnlockState& state = AccountCliGetContext()->unlocks;
        for (const AccountPvpUnlockEntry& entry : state.entries) {
            if (entry.unlock == unlock)
                return std::vector<uint32_t>(state.pool.Ptr() + entry.firstWord,
                                             state.pool.Ptr() + entry.firstWord + entry.wordCount);
        }
        return {0xdead};
    }
    // The unlock ids in stored order, which the tests expect to be ascending.
    static std::vector<uint32_t> EntryOrder() {
        std::vector<uint32_t> order;
        for (const AccountPvpUnlockEntry& entry : AccountCliGetContext()->unlocks.entries)
            order.push_back(entry.unlock);
        return order;
    }
    static uint32_t Word(const BroadcastRecorder::Seen& seen, uint32_t at) {
        return ByteLoadU32(seen.data.data() + 4 * at);
    }
    static const CBitArray* Pvp() {
        const CBitArray* bits;
        AccountCliGetPvpUnlocks(&bits);
        return bits;
    }

    struct Notice {
        uint32_t unlock, rowValue;
        Texts texts;
    };
    MsgChannel* m_channel = nullptr;
    PropContext* m_property = nullptr;
    std::unique_ptr<BroadcastRecorder> m_ui;
    std::vector<Notice> m_notices;
};

TEST_F(AccountUnlock, HeroAndSkillBitsFollowTheServer) {
    const CBitArray* heroes;
    const CBitArray* skills;
    AccountCliGetHeroUnlocks(&heroes);
    AccountCliGetSkillUnlocks(&skills);
    // Message 23 adds a hero, and its last word is the silent flag. Hero 37 is 32 + 5, so it sets
    // bit 5 of the second word.
    Deliver({23, 37, 9, 1000, 2000, 0});
    Deliver({23, 3, 0, 0, 0, 1});
    EXPECT_EQ(Bits(heroes), (std::vector<uint32_t>{1u << 3, 1u << 5}));
    const auto added = m_ui->Of(ACCOUNT_UI_HERO_ADDED);
    ASSERT_EQ(added.size(), 1u) << "a silent add says nothing";
    EXPECT_EQ((std::vector<uint32_t>{Word(added[0], 0), Word(added[0], 1), Word(added[0], 2), Word(added[0], 3)}),
              (std::vector<uint32_t>{37, 9, 1000, 2000}));
    // Clearing the highest bit shrinks the array; bits past it read clear.
    Deliver({16, 37});
    EXPECT_EQ(Bits(heroes), (std::vector<uint32_t>{1u << 3}));
    EXPECT_FALSE(BitArrayTest(heroes, 255));
    ASSERT_EQ(m_ui->Count(ACCOUNT_UI_HERO_REMOVED), 1u);
    EXPECT_EQ(Word(m_ui->Of(ACCOUNT_UI_HERO_REMOVED)[0], 0), 37u);
    // Message 24 replaces the whole set with a count and that many words. The second word is zero,
    // so the stored array keeps just one.
    Deliver({24, 2, 0xf0, 0});
    EXPECT_EQ(Bits(heroes), (std::vector<uint32_t>{0xf0}));
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_HEROES_SET), 1u);

    // The highest 16-bit id, 65535, falls in word 2047, so the array grows to 2048 words. Removing
    // it again must shrink the array to the single word that holds skill 2.
    Deliver({28, 65535, 0});
    Deliver({28, 2, 1});
    EXPECT_TRUE(BitArrayTest(skills, 65535));
    EXPECT_EQ(skills->Count(), 2048u);
    const auto skill = m_ui->Of(ACCOUNT_UI_SKILL_ADDED);
    ASSERT_EQ(skill.size(), 1u);
    EXPECT_EQ(Word(skill[0], 0), 65535u);
    EXPECT_EQ(Word(skill[0], 1), 0u);
    Deliver({18, 65535});
    EXPECT_EQ(Bits(skills), (std::vector<uint32_t>{1u << 2}));
    // Message 29 replaces the skill set in the same way; a count of 0 empties it and is still
    // announced, hence two broadcasts.
    Deliver({29, 3, 1, 2, 3});
    EXPECT_EQ(Bits(skills), (std::vector<uint32_t>{1, 2, 3}));
    Deliver({29, 0});
    EXPECT_TRUE(Bits(skills).empty());
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_SKILLS_SET), 2u);
}

TEST_F(AccountUnlock, SettingKeepsWordsInPlaceOrAppendsThem) {
    const AccountCliUnlockState& state = AccountCliGetContext()->unlocks;
    // The pool now holds 1, 2, 3 for unlock 10, and the next call puts 7 for unlock 4 behind them.
    // The entries are ordered by unlock, the words by arrival.
    Set(10, {1, 2, 3});
    Set(4, {7});
    EXPECT_EQ(EntryOrder(), (std::vector<uint32_t>{4, 10}));
    Set(10, {4, 5, 6});
    EXPECT_EQ(state.pool.Count(), 4u) << "the same count is overwritten in place";
    EXPECT_EQ(WordsOf(10), (std::vector<uint32_t>{4, 5, 6}));
    // Going from one word to two, unlock 4 gets a new run at the end: 4 + 2 = 6 words in the pool,
    // 5 of them in use, so 1 is dead.
    Set(4, {8, 9});
    EXPECT_EQ(state.pool.Count(), 6u) << "another count appends; the old word stays behind";
    EXPECT_EQ(AccountUnlockDeadWords(state.pool, state.entries), 1u);
    EXPECT_EQ(WordsOf(4), (std::vector<uint32_t>{8, 9}));
    EXPECT_TRUE(BitArrayTest(Pvp(), 4));
    EXPECT_TRUE(BitArrayTest(Pvp(), 10));

    // Each notice carries the texts the item client makes of the stored
    // words (flags 1) and the first word of the table's row.
    ASSERT_EQ(m_notices.size(), 4u);
    // The fourth notice comes from the last set of unlock 4, so its texts must be made from the
    // new words 8 and 9 and not from the old 7.
    EXPECT_EQ(m_notices[3].unlock, 4u);
    EXPECT_EQ(m_notices[3].rowValue, ConstItemPvpGetUnlock(4)[0]);
    EXPECT_EQ(m_notices[3].texts, FromItemClient(4, 1, {8, 9}));
    Set(11, {5}, 1);
    EXPECT_EQ(m_notices.size(), 4u) << "a silent set says nothing";
    EXPECT_TRUE(BitArrayTest(Pvp(), 11));
}

TEST_F(AccountUnlock, RemovingAnnouncesOnlyWhatWasSet) {
    Set(6, {1});
    Set(8, {2, 3});
    // Unlock 7 was never set, so its removal must stay silent.
    Deliver({17, 7});
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_PVP_REMOVED), 0u);
    Deliver({17, 6});
    EXPECT_FALSE(BitArrayTest(Pvp(), 6));
    EXPECT_EQ(EntryOrder(), (std::vector<uint32_t>{8}));
    // Removing the entry in front must leave the remaining one pointing at its own words.
    EXPECT_EQ(WordsOf(8), (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(m_ui->Count(ACCOUNT_UI_PVP_REMOVED), 1u);
    EXPECT_EQ(Word(m_ui->Of(ACCOUNT_UI_PVP_REMOVED)[0], 0), 6u);
}

TEST_F(AccountUnlock, AStagedListReplacesTheSetInAnyOrder) {
    Set(200, {9});
    // Out of order and with one unlock twice: the later words count.
    Stage(30, {3, 3});
    Stage(5, {1});
    Stage(17, {2});
    Stage(5, {4, 4, 4});
    EXPECT_TRUE(BitArrayTest(Pvp(), 200)) << "the live set stays until the commit";
    // A single set does not count as having received the list; a commit does.
    EXPECT_FALSE(AccountCliUnlocksReceived());
    Deliver({27});
    // The commit brings the entries into ascending order, keeps one entry for the repeated unlock
    // 5 and drops unlock 200, which was live but not staged.
    EXPECT_EQ(EntryOrder(), (std::vector<uint32_t>{5, 17, 30}));
    EXPECT_EQ(WordsOf(5), (std::vector<uint32_t>{4, 4, 4}));
    EXPECT_EQ(WordsOf(30), (std::vector<uint32_t>{3, 3}));
    EXPECT_FALSE(BitArrayTest(Pvp(), 200));
    EXPECT_TRUE(AccountCliUnlocksReceived());
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_PVP_RECEIVED), 1u);
    for (uint32_t unlock : {5u, 17u, 30u}) {
        const char16_t* name;
        const char16_t* description;
        // A query uses flags 0, where the notice for a newly set unlock uses 1, so the expected
        // texts are made with 0 too.
        ASSERT_TRUE(AcctCliUnlockQuery(unlock, 0, &name, &description));
        EXPECT_EQ((Texts{name, description}), FromItemClient(unlock, 0, WordsOf(unlock))) << unlock;
    }
    EXPECT_TRUE(AccountCliGetContext()->unlocks.stagedEntries.Count() == 0);

    // A commit of nothing empties the set and still counts as received.
    Deliver({27});
    EXPECT_TRUE(Bits(Pvp()).empty());
    EXPECT_TRUE(EntryOrder().empty());
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_PVP_RECEIVED), 2u);
}

TEST_F(AccountUnlock, AQueryWithoutTheUnlockUsesTheTablesWords) {
    const uint32_t unlock = 12;
    const uint32_t* row = ConstItemPvpGetUnlock(unlock);
    // Word 8 of the table row is the number of default words and they start at word 9. At most the
    // first is used, so a row with more still gives one.
    std::vector<uint32_t> defaults(row + 9, row + 9 + std::min<uint32_t>(row[8], 1));
    const char16_t* name = u"x";
    const char16_t* description = u"x";
    ASSERT_TRUE(AcctCliUnlockQuery(unlock, 0, &name, &description));
    EXPECT_EQ((Texts{name, description}), FromItemClient(unlock, 0, defaults));
    // 390 is one past the last unlock. The query must fail and also reset both pointers, which
    // still hold the texts of the successful call.
    EXPECT_FALSE(AcctCliUnlockQuery(ITEM_PVP_UNLOCK_COUNT, 0, &name, &description));
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(description, nullptr);
}

TEST_F(AccountUnlock, HostileUnlocksChangeOnlyTheLog) {
    Set(3, {1});
    // The first id past the table and the highest 16-bit one. Setting, staging and removing each
    // log one line, which makes three per id.
    for (uint32_t unlock : {ITEM_PVP_UNLOCK_COUNT, 65535u}) {
        Set(unlock, {1});
        Stage(unlock, {1});
        Deliver({17, unlock});
    }
    EXPECT_EQ(LogCaptureAllContaining("unlock 390 dropped"), 3);
    EXPECT_EQ(LogCaptureAllContaining("unlock 65535 dropped"), 3);
    // Nothing valid was staged, so this commit also empties the live set, including unlock 3 from
    // the start of the test.
    Deliver({27});
    EXPECT_TRUE(Bits(Pvp()).empty()) << "the dropped stages added nothing";

    // A bit without its entry: cleared and logged by a query and a removal.
    AccountCliUnlockState& state = AccountCliGetContext()->unlocks;
    // Sets the bits directly, without going through a message, so that neither unlock has an
    // entry.
    BitArraySet(&state.pvp, 40);
    BitArraySet(&state.pvp, 41);
    const char16_t* name;
    const char16_t* description;
    // The query still succeeds and clears the stray bit as it goes; the removal of 41 does the
    // same, so the log holds two lines.
    EXPECT_TRUE(AcctCliUnlockQuery(40, 0, &name, &description));
    EXPECT_FALSE(BitArrayTest(Pvp(), 40));
    Deliver({17, 41});
    EXPECT_FALSE(BitArrayTest(Pvp(), 41));
    EXPECT_EQ(LogCaptureAllContaining("was set without its words"), 2);
}

TEST_F(AccountUnlock, ThePoolKeepsNoMoreDeadWordsThanLiveOnes) {
    const AccountCliUnlockState& state = AccountCliGetContext()->unlocks;
    Set(1, {1, 1});
    for (uint32_t round = 0; round < 200; ++round) {
        // The word count cycles from 1 to 5, so each round appends a new run and leaves the old
        // one dead. Without compaction the pool would keep growing over the 200 rounds.
        Set(2, std::vector<uint32_t>(1 + round % 5, round));
        const uint32_t dead = AccountUnlockDeadWords(state.pool, state.entries);
        // Checked after each round. The words of both unlocks are compared as well, because
        // compaction moves them and has to correct firstWord along with them.
        ASSERT_LE(dead, state.pool.Count() - dead) << round;
        ASSERT_EQ(WordsOf(1), (std::vector<uint32_t>{1, 1}));
        ASSERT_EQ(WordsOf(2), std::vector<uint32_t>(1 + round % 5, round));
    }
    // Stages of one unlock, again and again, before a commit.
    for (uint32_t round = 0; round < 200; ++round)
        Stage(9, std::vector<uint32_t>(1 + round % 7, round));
    // The staged pool follows the same limit: at most 7 live words and no more dead than live, so
    // 14 in all.
    EXPECT_LE(state.stagedPool.Count(), 2u * 7);
    Deliver({27});
    // In the last round 199 % 7 is 3, so four words of value 199 are left. After the commit the
    // pool holds just these four: the dead words and those of unlocks 1 and 2 are gone.
    EXPECT_EQ(WordsOf(9), std::vector<uint32_t>(1 + 199 % 7, 199));
    EXPECT_EQ(state.pool.Count(), 1u + 199 % 7);
}

TEST_F(AccountUnlock, ADisconnectDropsOnlyTheStagedList) {
    Set(3, {1});
    Deliver({29, 1, 5});
    Stage(8, {2});
    // Commits unlock 8 in place of 3; unlock 9, staged next, is the unfinished list that the
    // disconnect must drop.
    Deliver({27});
    Stage(9, {2});
    AccountCliOnGameDisconnect();
    const AccountCliUnlockState& state = AccountCliGetContext()->unlocks;
    EXPECT_EQ(state.stagedEntries.Count(), 0u);
    EXPECT_TRUE(Bits(&state.stagedPvp).empty());
    // The committed set, the skills and the received state stay as they were; the disconnect
    // touches the staging area alone.
    EXPECT_EQ(EntryOrder(), (std::vector<uint32_t>{8}));
    EXPECT_EQ(Bits(&state.skills), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(AccountCliUnlocksReceived());
    // A commit after the disconnect finds nothing staged and empties the live set. Had unlock 9
    // survived, it would show up here.
    Deliver({27});
    EXPECT_TRUE(EntryOrder().empty()) << "the list begun before the disconnect is gone";
}

}  // namespace
