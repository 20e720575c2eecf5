// Stats, titles, chat, speech, hints, notices and vendor windows after
// scripts of server messages, each broadcast read while it is valid.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avqueuefake.h"
#include "char/charchat.h"
#include "char/chardata.h"
#include "char/charstat.h"
#include "char/charstore.h"
#include "char/charvendor.h"
#include "char/tests/charagenttest.h"
#include "comm/commcli.h"
#include "engine/text/textapi.h"
#include "friend/friendapi.h"
#include "party/cli/partycli.h"

namespace {

// One broadcast: its id, its words (texts and lists expanded) and texts.
struct Line {
    // The message id tells a test which layout its words follow. Words and texts are kept in two
    // separate lists, so a text in the middle of a payload does not shift the words after it.
    uint32_t msg;
    Words words;
    std::vector<std::u16string> texts;
};

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// A missing text comes back as "(none)", while an empty one stays empty, so expectations can tell
// the two apart.
std::u16string Text(const char16_t* text) {
    return Str(text);
}

// Payload layouts: 'w' a word, 't' a text (or none), 'l' a list of as many
// words as the word before it; all in uintptr_t slots.
const std::map<uint32_t, std::string> s_layouts = {
    {CHAR_UI_AGENT_SPEECH, "wttww"},   {CHAR_UI_AGENT_SAY, "wtww"},     {CHAR_UI_GAME_VIEW_EVENT0, "www"},
    {CHAR_UI_GAME_VIEW_EVENT1, "w"},   {CHAR_UI_GAME_VIEW_EVENT2, "ww"}, {CHAR_UI_NAMED_NOTICE, "wt"},
    {CHAR_UI_CHAT_AGENT, "wttww"},     {CHAR_UI_CHAT_NAMED, "wttt"},     {CHAR_UI_CHAT_PLAYER_LOCAL, "wtw"},
    {CHAR_UI_NPC_MESSAGE, "wtww"},     {CHAR_UI_SKILL_OWNED, "www"},     {CHAR_UI_SPEECH, "wwt"},
    {CHAR_UI_HINT, "wtwww"},           {CHAR_UI_HINT_REMOVE, "w"},       {CHAR_UI_NOTICE_ADDED, "tw"},
    {CHAR_UI_DIALOG_BOX, "wtwtw"},     {CHAR_UI_ACCOUNT_FLAGS, ""},      {CHAR_UI_SKILL_CAPTURE_LIST, "wlwl"},
    {CHAR_UI_VENDOR_RESULT, "ww"},     {CHAR_UI_VENDOR_ITEM_LIST, "wwl"}, {CHAR_UI_VENDOR_SKILL_LIST, "wwlwl"},
    {CHAR_UI_VENDOR_CLOSE, "w"},       {CHAR_UI_VENDOR_UNLOCK, "www"},   {CHAR_UI_VENDOR_TRADER_QUOTE, "ww"},
};

class SayTest : public CharAgentTest {
protected:
    void SetUp() override {
        CharAgentTest::SetUp();
        // The friend list belongs to another module and is not part of the character context. It
        // is reset on both ends, or a name ignored in one test would silence chat in the next.
        FriendCliReset();
        m_rec = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_AGENT_SPEECH, CHAR_UI_AGENT_SAY, CHAR_UI_GAME_VIEW_TEXT, CHAR_UI_GAME_MESSAGE,
            CHAR_UI_GAME_VIEW_FRACTION, CHAR_UI_GAME_VIEW_EVENT0, CHAR_UI_GAME_VIEW_EVENT1, CHAR_UI_GAME_VIEW_EVENT2,
            CHAR_UI_GAME_VIEW_EVENT3, CHAR_UI_GAME_VIEW_EVENT4, CHAR_UI_GAME_VIEW_EVENT5, CHAR_UI_NAMED_NOTICE,
            CHAR_UI_GAME_VIEW_VALUES, CHAR_UI_GAME_VIEW_AGENT_VALUES, CHAR_UI_GAME_VIEW_POINT_VALUES,
            CHAR_UI_CHAT_PLAYER, CHAR_UI_CHAT_AGENT, CHAR_UI_CHAT_NAMED, CHAR_UI_CHAT_PLAYER_LOCAL,
            CHAR_UI_NPC_MESSAGE, CHAR_UI_SKILL_OWNED, CHAR_UI_SPEECH, CHAR_UI_HINT, CHAR_UI_HINT_REMOVE,
            CHAR_UI_NOTICE_ADDED, CHAR_UI_NOTICE_END, CHAR_UI_DIALOG_BOX, CHAR_UI_TITLE_CHANGED,
            CHAR_UI_STAT_CHANGED, CHAR_UI_FACTION_A, CHAR_UI_FACTION_B, CHAR_UI_FACTION_C, CHAR_UI_FACTION_D,
            CHAR_UI_ACCOUNT_FLAGS, CHAR_UI_SKILL_CAPTURE_LIST, CHAR_UI_SKILL_CAPTURE_DONE, CHAR_UI_VENDOR_WINDOW,
            CHAR_UI_VENDOR_RESULT, CHAR_UI_VENDOR_HERO_LIST, CHAR_UI_VENDOR_ITEM_LIST, CHAR_UI_VENDOR_QUOTE_LIST,
            CHAR_UI_VENDOR_SKILL_LIST, CHAR_UI_VENDOR_CLOSE, CHAR_UI_VENDOR_UNLOCK, CHAR_UI_VENDOR_TRADER_QUOTE});
        // Decoding happens inside the broadcast because slots and texts point at memory that need
        // not outlive it. What ends up in m_lines is all copied.
        m_rec->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            m_lines.push_back(Decode(msg, first));
        });
    }
    void TearDown() override {
        // The recorder's decoder captures this fixture, so it is destroyed before the base
        // teardown can broadcast anything into it.
        m_rec.reset();
        FriendCliReset();
        CharAgentTest::TearDown();
    }

    // Turns one payload into words and texts. The branches with their own struct come first, then
    // the layout table, then the vendor window, and what is left is taken as a plain value in the
    // first argument.
    static Line Decode(uint32_t msg, uintptr_t first) {
        Line line{msg, {}, {}};
        // Only a view of the argument; it is read solely in branches where the argument is an
        // address. For a plain value such as a stat index it is never followed.
        const uintptr_t* slots = (const uintptr_t*)first;
        auto layout = s_layouts.find(msg);
        if (msg == CHAR_UI_CHAT_PLAYER) {
            const auto* text = (const CommUiText*)first;
            line.words = {text->channel};
            line.texts = {Text(text->text)};
        } else if (msg == CHAR_UI_GAME_VIEW_TEXT) {
            line.texts = {Text((const char16_t*)first)};
        } else if (msg == CHAR_UI_GAME_MESSAGE) {
            const auto* m = (const CharUiGameMessage*)first;
            // Floats are kept as their bits so that one word list can hold the whole message and
            // compare exactly.
            line.words = {m->kind, FloatBits(m->seconds), m->value};
            line.texts = {Text(m->sender), Text(m->text)};
        } else if (msg == CHAR_UI_GAME_VIEW_FRACTION) {
            const auto* f = (const CharUiFraction*)first;
            line.words = {f->value2, FloatBits(f->fraction)};
        } else if (msg == CHAR_UI_GAME_VIEW_VALUES || msg == CHAR_UI_GAME_VIEW_AGENT_VALUES) {
            const auto* v = (const CharUiValues*)first;
            line.words = {FloatBits(v->a), FloatBits(v->b), v->agent};
        } else if (msg == CHAR_UI_GAME_VIEW_POINT_VALUES) {
            const auto* p = (const CharUiPointValues*)first;
            line.words = {FloatBits(p->a), FloatBits(p->b), FloatBits(p->x), FloatBits(p->y), p->plane, p->zero};
        } else if (msg == CHAR_UI_ACCOUNT_FLAGS) {
            // These are two 32-bit words and not pointer-sized slots, so this branch has to stand
            // ahead of the layout table.
            const uint32_t* words = (const uint32_t*)first;
            line.words = {words[0], words[1]};
        } else if (msg == CHAR_UI_VENDOR_HERO_LIST) {
            line.words = {(uint32_t)slots[0], (uint32_t)slots[1]};
            const uint32_t* rows = (const uint32_t*)slots[2];
            // The second slot counts rows, and each row is CHAR_VENDOR_HERO_WORDS wide, so two
            // heroes give twice that many words here.
            for (uint32_t i = 0; i < slots[1] * CHAR_VENDOR_HERO_WORDS; ++i)
                line.words.push_back(rows[i]);
        } else if (msg == CHAR_UI_VENDOR_QUOTE_LIST) {
            line.words = {(uint32_t)slots[0], (uint32_t)slots[1]};
            // One count serves both lists, which is why the client may only broadcast this with
            // lists of equal length.
            for (uint32_t list = 0; list < 2; ++list) {
                for (uint32_t i = 0; i < slots[1]; ++i)
                    line.words.push_back(((const uint32_t*)slots[2 + list])[i]);
            }
        } else if (layout != s_layouts.end() && first) {
            // Holds the latest word, because a list takes its length from the word just before it.
            // In "wlwl" each list therefore gets its own count.
            uint32_t last = 0;
            for (size_t i = 0; i < layout->second.size(); ++i) {
                const char kind = layout->second[i];
                if (kind == 'w') {
                    last = (uint32_t)slots[i];
                    line.words.push_back(last);
                } else if (kind == 't') {
                    line.texts.push_back(Text((const char16_t*)slots[i]));
                } else {
                    // A list of length 0 is not touched, so its pointer may be null.
                    for (uint32_t k = 0; k < last; ++k)
                        line.words.push_back(((const uint32_t*)slots[i])[k]);
                }
            }
        } else if (msg == CHAR_UI_VENDOR_WINDOW) {
            // The header; the rest is read by the vendor tests themselves.
            line.words = {(uint32_t)slots[0], (uint32_t)slots[1], (uint32_t)slots[2], (uint32_t)slots[3]};
            // Kind 12 has three slots of its own behind the four of the header; for other kinds
            // just the header is kept. The copy stays until the next window is decoded.
            s_lastWindow.assign(slots, slots + (slots[0] == 12 ? 7 : 4));
        } else {
            // Reached by messages whose argument is the value itself, for instance the index in
            // CHAR_UI_STAT_CHANGED.
            line.words = {(uint32_t)first};
        }
        return line;
    }

    // The lines since the last call.
    std::vector<Line> Take() {
        std::vector<Line> out = std::move(m_lines);
        // A vector that was moved from is valid but not promised to be empty, so it is cleared
        // before new lines are added.
        m_lines.clear();
        m_rec->Clear();
        return out;
    }
    // Picks one message but empties everything: lines of other kinds are lost. A test that needs
    // several kinds must call the plain form and sort them itself.
    std::vector<Line> Take(uint32_t msg) {
        std::vector<Line> out;
        for (Line& line : Take()) {
            if (line.msg == msg)
                out.push_back(line);
        }
        return out;
    }

    // A chat or speech text sent in pieces of `piece` units.
    static void Pieces(uint32_t id, const std::u16string& text, size_t piece = 121) {
        // A text longer than one piece arrives as several messages that the client joins: 300
        // units would take pieces of 121, 121 and 58. An empty text sends no message at all.
        for (size_t at = 0; at < text.size(); at += piece)
            Deliver(CRec(id).Str(text.substr(at, piece), 122));
    }
    static std::u16string Coded(uint32_t id, const char16_t* literal) {
        return Str(TextMakeCodedV(id, TEXT_PARAM_STR1, literal, TEXT_PARAM_END));
    }

    // Static because Decode is, and it is not reset between tests, so it should be read only after
    // a window was seen in the same test.
    static inline std::vector<uintptr_t> s_lastWindow;
    std::unique_ptr<BroadcastRecorder> m_rec;
    std::vector<Line> m_lines;
};

using Stats = SayTest;

TEST_F(Stats, AFullSetTellsOfStatsThatChangedFromAValue) {
    uint32_t values[15] = {};
    values[4] = 7;
    CRec all(232);
    for (uint32_t v : values)
        all.U(v);
    Deliver(all);
    EXPECT_TRUE(Take().empty()) << "the first fill after a clear says nothing";
    Deliver(all);
    EXPECT_TRUE(Take().empty()) << "equal values say nothing";
    CRec next(232);
    // Changes stat 4 from 7 to 8 and stat 6 from 0 to 9. Only the first is broadcast, since a stat
    // coming from 0 counts as being filled.
    for (uint32_t i = 0; i < 15; ++i)
        next.U(i == 4 ? 8 : i == 6 ? 9 : values[i]);
    Deliver(next);
    const std::vector<Line> seen = Take();
    ASSERT_EQ(seen.size(), 1u) << "stat 6 went from 0 to 9";
    EXPECT_EQ(seen[0].msg, CHAR_UI_STAT_CHANGED);
    EXPECT_EQ(seen[0].words, Words{4});
    EXPECT_EQ(CharCliGetStat(4), 8u);
    // Stat 6 was silent but is stored all the same, so silence does not mean the value was
    // dropped.
    EXPECT_EQ(CharCliGetStat(6), 9u);
}

TEST_F(Stats, IncrementsShowGainsAndFlushOnceBehindTheQueuedEvents) {
    CharBase* me = MakeControlled();
    ServerNotify(10, 1);
    ASSERT_EQ(Ctx()->playerControlledChar, me);
    // Clears the calls made while the character was set up, so the gains can be compared as a full
    // list.
    AvCharFakeReset();
    // Holding the queue keeps the flush waiting, which makes the time between an increment and its
    // showing visible to the test.
    AvQueueFakeHold(true);
    Deliver(CRec(237).U(1).U(5));
    Deliver(CRec(237).U(1).U(3));
    Deliver(CRec(237).U(11).U((uint32_t)-2));
    Deliver(CRec(237).U(0).U(40));
    EXPECT_EQ(CharCliGetStat(1), 0u) << "shown only after the flush";
    // Four increments share one flush: the later ones find a flush already waiting and only add to
    // what is pending.
    EXPECT_EQ(AvQueueFakeWaiting(), 1u) << "one flush queued";
    const std::vector<AvCall> gains = AvCalls();
    // Gains are shown at once on the controlled character, one per message, so stat 1 shows 5 and
    // 3 separately. Stat 0 uses a call of its own.
    EXPECT_EQ(gains, (std::vector<AvCall>{{"AvCharShowGain", 10, {0, 5}},
                                          {"AvCharShowGain", 10, {0, 3}},
                                          {"AvCharShowGainA", 10, {40}}}))
        << "a negative increment shows no gain";
    EXPECT_TRUE(Take(CHAR_UI_STAT_CHANGED).empty());
    AvQueueFakePlay();
    AvQueueFakeHold(false);
    // The flush adds up what was pending, 5 + 3 = 8.
    EXPECT_EQ(CharCliGetStat(1), 8u);
    EXPECT_EQ(CharCliGetStat(11), (uint32_t)-2);
    std::vector<Words> changed;
    for (const Line& line : Take(CHAR_UI_STAT_CHANGED))
        changed.push_back(line.words);
    // One broadcast per stat in ascending index order, whatever the order of arrival: 1, 11, 0
    // came in and 0, 1, 11 go out.
    EXPECT_EQ(changed, (std::vector<Words>{{0}, {1}, {11}}));
    // The flush must leave nothing marked, as the next increment decides by this whether a new
    // flush has to be queued.
    EXPECT_EQ(Ctx()->pendingStat, 0u);
}

TEST_F(Stats, TheLevelPostsItsChatLineWithTheLevelBand) {
    struct Case {
        uint32_t level, band;
    };
    // The band is the multiple of 5 below the level, capped at 15: 10 gives 5, 11 and 15 give 10,
    // 16 gives 15, and so does 80. The cases sit on both sides of each step.
    for (const Case c : {Case{10, 5}, Case{11, 10}, Case{15, 10}, Case{16, 15}, Case{80, 15}}) {
        // Message 237 carries an increment, so the stat is put back to 0 to make the increment
        // equal to the level.
        Ctx()->stat[9] = {0, 0};
        Deliver(CRec(237).U(9).U(c.level));
        const std::vector<Line> lines = Take(CHAR_UI_CHAT_PLAYER);
        ASSERT_EQ(lines.size(), 1u) << c.level;
        EXPECT_EQ(lines[0].words, Words{CHAR_CHAT_CHANNEL_NOTICE});
        EXPECT_EQ(lines[0].texts[0], Str(TextMakeCodedV(84410, 1, c.level, 2, c.band, 0))) << c.level;
    }
}

TEST_F(Stats, IndexesOfFifteenOrMoreAreDropped) {
    // 15 is the first index past the table. The two large ones would be negative if read as signed
    // and slip below a simple upper limit.
    for (uint32_t stat : {15u, 16u, 0x80000000u, 0xffffffffu})
        Deliver(CRec(237).U(stat).U(1));
    EXPECT_EQ(LoggedContaining("increment of stat"), 4);
    EXPECT_EQ(Ctx()->pendingStat, 0u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Stats, FactionsFlagsAndBalance) {
    Deliver(CRec(233).U(100));
    Deliver(CRec(234).U(200));
    Deliver(CRec(235).U(300));
    Deliver(CRec(236).U(400));
    EXPECT_EQ(CharCliGetFactionA(), 100u);
    EXPECT_EQ(CharCliGetFactionD(), 400u);
    std::vector<uint32_t> ids;
    for (const Line& line : Take())
        ids.push_back(line.msg);
    // The ids are spelled out as numbers here, which pins the values themselves and also the order
    // of the four messages.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x10000067, 0x10000068, 0x10000069, 0x1000006a}));

    // With all stats equal the answer is 4. Stat 3 at 1 then gives 1, and stat 1 at 0x80000000
    // gives 0, which holds only in an unsigned comparison, as a signed one would see a negative
    // number below 1.
    EXPECT_EQ(CharCliGetFactionBalance(), 4u);
    Ctx()->stat[3].shown = 1;
    EXPECT_EQ(CharCliGetFactionBalance(), 1u);
    Ctx()->stat[1].shown = 0x80000000;
    EXPECT_EQ(CharCliGetFactionBalance(), 0u) << "unsigned";

    Ctx()->accountFlags = 0x6;
    Deliver(CRec(238).U(0x1).U(0x3));
    // The second word is a mask and the first the new bits under it: 0x6 without 0x3 is 0x4, and
    // with 0x1 it becomes 0x5. The broadcast passes the mask and the result.
    EXPECT_EQ(CharCliGetAccountFlags(), 0x5u);
    EXPECT_EQ(Take()[0].words, (Words{0x3, 0x5}));
    EXPECT_EQ(CharCliGetStatVisible(0), 1u);
    EXPECT_EQ(CharCliGetStatVisible(1), 0u);

    // The map keeps only the fourth maximum.
    CharCliContextReset();
    EXPECT_EQ(CharCliGetFactionA(), 0u);
    EXPECT_EQ(CharCliGetFactionD(), 400u);
}

TEST_F(Stats, TitlesAndTiers) {
    uint32_t it = 0;
    EXPECT_EQ(CharCliTitleEnum(&it), -1);
    // Points before the title are dropped.
    Deliver(CRec(244).U(3).U(50));
    // There is no row for title 3 yet, and points alone neither make one nor broadcast.
    EXPECT_TRUE(Take().empty());
    Deliver(CRec(245).U(3).U(1).U(25).U(2).U(0).U(3).U(0xffffffff).U(30).U(4).Str(u"ab", 8).Str(u"", 8));
    Deliver(CRec(245).U(5).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).Str(u"", 8).Str(u"", 8));
    Deliver(CRec(245).U(7).U(0).U(9).U(0).U(0).U(0).U(0).U(0).U(0).Str(u"c", 8).Str(u"d", 8));
    std::vector<Words> changed;
    for (const Line& line : Take())
        changed.push_back(line.words);
    EXPECT_EQ(changed, (std::vector<Words>{{3}, {5}, {7}}));
    const CharCliTitle* title = CharCliGetTitleRecord(3);
    EXPECT_EQ(title->points, 25u);
    EXPECT_EQ(title->nextTierPoints, 0xffffffffu);
    EXPECT_EQ(title->lastTier, 4u);
    EXPECT_EQ(Str(CharCliGetTitleText1(3)), u"ab");
    EXPECT_EQ(Str(CharCliGetTitleText2(3)), u"") << "present, even empty";
    // Title 5 made the array grow over index 4, so that row exists without ever being filled and
    // has no texts.
    EXPECT_EQ(Str(CharCliGetTitleText1(4)), u"(none)") << "a grown row";
    // Asking for points is allowed for any id and answers 0 beyond the array, unlike the record
    // getter, which asserts.
    EXPECT_EQ(CharCliGetTitlePoints(9999), 0u);
    it = 0;
    EXPECT_EQ(CharCliTitleEnum(&it), 3);
    // The cursor skips rows without points, so it goes from 3 straight to 7. The value -1 marks
    // the end, as 0 could be a title.
    EXPECT_EQ(CharCliTitleEnum(&it), 7) << "title 5 has no points";
    EXPECT_EQ(CharCliTitleEnum(&it), -1);
    // Points for a filled row, even one with an empty second text.
    Deliver(CRec(244).U(3).U(60));
    Deliver(CRec(244).U(4).U(60));
    EXPECT_EQ(CharCliGetTitlePoints(3), 60u);
    EXPECT_EQ(CharCliGetTitlePoints(4), 0u) << "row 4 was never filled";
    // Just title 3 was broadcast; the points for row 4 were dropped because a grown row is not a
    // title.
    EXPECT_EQ(Take().size(), 1u);

    const std::u16string name = Str(TextMakeCoded(500));
    Deliver(CRec(242).U(2).U(1).U(25).Str(name, 8));
    // With the last two arguments at 0 the name comes back as it was sent. With both at 1 it is
    // set inside a longer coded text.
    EXPECT_EQ(Str(CharCliGetTitleTierName(2, 0, 0)), name);
    EXPECT_EQ(Str(CharCliGetTitleTierName(2, 1, 1)),
              Str(TextAppendCodedV(TextMakeCoded(10), 33146, 10, TextMakeCoded(500), 11,
                                   TextMakeCodedV(33145, 1, 2, 2, 5, 0), 0)));
    EXPECT_EQ(Str(CharCliFormatTitleRank(0, 25)), Str(TextMakeCodedV(4, 1, 25, 0)));

    // Ids past the protocol's range never grow the tables.
    Deliver(CRec(245).U(0x10000).U(1).U(1).U(0).U(0).U(0).U(0).U(0).U(0).Str(u"", 8).Str(u"", 8));
    Deliver(CRec(242).U(0xffffffff).U(0).U(0).Str(u"", 8));
    // Highest accepted id plus one: title 7 gives 8 rows and tier 2 gives 3. The refused ids must
    // not have grown either table.
    EXPECT_EQ(Ctx()->titleArray.Count(), 8u);
    EXPECT_EQ(Ctx()->titleTierArray.Count(), 3u);
    EXPECT_EQ(LoggedContaining("title 65536 dropped"), 1);
    EXPECT_EQ(LoggedContaining("title tier 4294967295 dropped"), 1);

    // Titles go with the map, tiers stay.
    CharCliContextReset();
    EXPECT_EQ(Ctx()->titleArray.Count(), 0u);
    EXPECT_EQ(Ctx()->titleTierArray.Count(), 3u);
}

TEST_F(Stats, ScoreWordsStopAtTheirCap) {
    std::vector<uint32_t> words(64, 1);
    // 1048576 / 64 = 16384 calls fill the list exactly to its cap, so the two words of the next
    // message are the first that do not fit.
    for (uint32_t i = 0; i < (1u << 20) / 64; ++i)
        CharCliWordListAppend(64, words.data());
    EXPECT_EQ(Ctx()->pendingWordList.Count(), 1u << 20);
    Deliver(CRec(190).Array({1, 2}, 64));
    EXPECT_EQ(Ctx()->pendingWordList.Count(), 1u << 20);
    EXPECT_EQ(LoggedContaining("score words beyond 1048576 dropped"), 1);
}

using StatsDeath = SayTest;

TEST_F(StatsDeath, TheWindowsOwnIdsAreChecked) {
    // EXPECT_DEATH takes a regular expression, hence the escaped parentheses in the expected text.
    EXPECT_DEATH(CharCliGetStat(15), "stat < arrsize\\(context->stat\\)");
    EXPECT_DEATH(CharCliGetStatVisible(8), "vis < CHAR_STATS_VIS");
    EXPECT_DEATH(CharCliGetTitleRecord(0), "index < m_count");
    EXPECT_DEATH(CharCliGetTitleTierName(0, 0, 0), "index < m_count");
    // The flush may run only when something is pending, so calling it on a fresh context must
    // assert.
    EXPECT_DEATH(CharCliStatFlushCallback(), "!context->pendingStat");
    // The same missing row that stops the record getter is a plain 0 here.
    EXPECT_EQ(CharCliGetTitlePoints(0), 0u);
}

using Chat = SayTest;

TEST_F(Chat, PiecesMakeOneLineAndTheNextLineHasNone) {
    Player(3, 0, u"Ann", 0);
    // More than 300 units after coding, so the text has to be joined from several pieces before it
    // can be a valid coded string.
    const std::u16string text = Coded(6, std::u16string(300, u'x').c_str());
    Pieces(92, text);
    Deliver(CRec(93).U(3).U(2));
    const std::vector<Line> lines = Take(CHAR_UI_CHAT_PLAYER);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words, Words{2});
    // Appearance 0 counts as male, so the client appends marker 11 to the text; a female speaker
    // gets 10, as the next test shows.
    EXPECT_EQ(lines[0].texts[0], Str(TextAppendCoded(text.c_str(), 11))) << "the male marker";
    // No text: the log line and nothing shown.
    Deliver(CRec(93).U(3).U(2));
    EXPECT_TRUE(Take(CHAR_UI_CHAT_PLAYER).empty());
    // The line before used up the collected text, so the second one has nothing to show. It is
    // logged and dropped instead of repeating the old text.
    EXPECT_EQ(LoggedContaining("Invalid coded string received from server"), 1);
}

TEST_F(Chat, TheSexMarkerComesFromTheSpeakerOrTheControlledPlayer) {
    const uint32_t female = CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_SEX, 1);
    Player(4, 0, u"Bea", female);
    const std::u16string text = Coded(6, u"hi");
    struct Case {
        uint32_t controlled, player;
        std::u16string want;
    };
    // Player 0 is no speaker, so the controlled player's sex decides and gives marker 10. With no
    // controlled player, or with a speaker the client does not know, the text stays unmarked.
    for (const Case& c : {Case{4, 0, Str(TextAppendCoded(text.c_str(), 10))}, Case{0, 0, text},
                          Case{0, 900, text}}) {
        Ctx()->controlledPlayerId = c.controlled;
        Pieces(92, text);
        Deliver(CRec(93).U(c.player).U(1));
        const std::vector<Line> lines = Take(CHAR_UI_CHAT_PLAYER);
        ASSERT_EQ(lines.size(), 1u) << c.player;
        EXPECT_EQ(lines[0].texts[0], c.want) << c.controlled << " " << c.player;
    }
}

TEST_F(Chat, IgnoredPlayersAndNamesAreNeverShown) {
    Player(3, 0, u"Ann");
    // The vector returned by the lambda lives until the end of this call, so its data stays valid
    // throughout. The record is 4 + 4 + 16 + 40 + 40 = 104 bytes.
    FriendCliOnPostedMessage(38, [] {
        CRec r(0);  // error
        r.U(2).Str(u"", 8).Str(u"Ann", 20).Str(u"AnnFriend", 20);
        std::vector<uint8_t> bytes = r.bytes();
        return bytes;
    }().data(), 104);
    // Checks that the friend module took the record; if it had not, the lines below would be shown
    // for the wrong reason.
    ASSERT_TRUE(FriendCliIsIgnored(u"Ann"));
    const std::u16string text = Coded(6, u"hi");
    // Messages 93 and 96 both name the speaker by player id, so the ignore check has to find the
    // name in the player's row.
    for (uint32_t id : {93u, 96u}) {
        Pieces(92, text);
        Deliver(CRec(id).U(3).U(1));
    }
    Pieces(92, text);
    Deliver(CRec(95).U(1).Str(u"Ann", 32).Str(u"", 6));
    Pieces(92, text);
    Deliver(CRec(95).U(1).Str(u"Cid", 32).Str(u"t", 6));
    Pieces(92, text);
    Deliver(CRec(94).U(77).U(4).Str(u"tag", 8));
    const std::vector<Line> seen = Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msg, CHAR_UI_CHAT_NAMED);
    // The text is exactly one copy. Lines of ignored speakers must also empty the collected text,
    // or their pieces would stand in front of this one.
    EXPECT_EQ(seen[0].texts, (std::vector<std::u16string>{text, u"Cid", u"t"}));
    EXPECT_EQ(seen[1].msg, CHAR_UI_CHAT_AGENT);
    EXPECT_EQ(seen[1].words, (Words{4, 77, 0}));
    EXPECT_EQ(Ctx()->pendingChatText.Count(), 0u) << "emptied by every line";
}

TEST_F(Chat, PlayerIdsBecomeNamesAndBadTextsAreDropped) {
    Player(3, 0, u"Ann");
    Player(5, 0, u"Dee");
    // Three numbers in parameters 13 to 15: a known player, a value with class bits and a player
    // without a row. Only the 5 may turn into a name.
    const std::u16string text = Str(TextMakeCodedV(6, 13, 5u, 14, 0x30000001u, 15, 777u, 0));
    // Sent one unit at a time, which shows that the split points of the pieces do not matter, even
    // inside a coded parameter.
    Pieces(92, text, 1);
    Deliver(CRec(96).U(3).U(6));
    const std::vector<Line> lines = Take(CHAR_UI_CHAT_PLAYER_LOCAL);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words, (Words{6, 3}));
    EXPECT_EQ(lines[0].texts[0], Str(TextRewriteCoded(text.c_str(), 13, 15, [](uint32_t p) -> const char16_t* {
                  return p == 5 ? CharCliGetPlayerName(5) : nullptr;
              })));
    EXPECT_NE(lines[0].texts[0].find(u"Dee"), std::u16string::npos);

    // Not a coded string; a player id with class bits.
    Deliver(CRec(92).Str(u"plain", 122));
    Deliver(CRec(93).U(3).U(1));
    Pieces(92, Coded(6, u"x"));
    Deliver(CRec(93).U(0x30000003).U(1));
    EXPECT_TRUE(Take().empty());
    // The text "plain" is refused as a coded string. The second line has a good text and is
    // refused for its speaker, with a log entry of its own.
    EXPECT_EQ(LoggedContaining("Invalid coded string received from server"), 1);
    EXPECT_EQ(LoggedContaining("chat line of player 0x30000003 dropped"), 1);
}

TEST_F(Chat, CollectedTextsStopAtTheirCap) {
    // A piece that would take the text past its cap drops the whole text and
    // its line; the next line starts afresh.
    const std::u16string piece(121, u'y');
    // 40 pieces of 121 units are 4840. The cap of 4096 is crossed by the 34th piece, since 33 make
    // 3993 and 34 make 4114.
    for (int i = 0; i < 40; ++i)
        Deliver(CRec(92).Str(piece, 122));
    Deliver(CRec(93).U(0).U(1));
    EXPECT_TRUE(Take(CHAR_UI_CHAT_PLAYER).empty());
    // Logged once although more pieces follow the one that was too much.
    EXPECT_EQ(LoggedContaining("chat text beyond 4096 units dropped"), 1);
    for (int i = 0; i < 40; ++i)
        Deliver(CRec(127).Str(piece, 122));
    Deliver(CRec(128).U(9));
    const std::vector<Line> speech = Take(CHAR_UI_SPEECH);
    ASSERT_EQ(speech.size(), 1u);
    // Speech is still broadcast when its text was dropped, just without a text, whereas a chat
    // line vanishes completely.
    EXPECT_EQ(speech[0].texts[0], u"(none)");
    Pieces(92, Coded(6, u"ok"));
    Deliver(CRec(93).U(0).U(1));
    EXPECT_EQ(Take(CHAR_UI_CHAT_PLAYER).size(), 1u);
}

TEST_F(Chat, SpeechPassesTheCollectedTextOnce) {
    MakeControlled();
    ServerNotify(10, 1);
    Create(20, CHAR_CLASS_MONSTER_BASE + 1, 1000, 2000);
    Deliver(CRec(127).Str(u"ab", 122));
    Deliver(CRec(127).Str(u"cd", 122));
    Deliver(CRec(128).U(20));
    Deliver(CRec(128).U(20));
    std::vector<Line> lines = Take(CHAR_UI_SPEECH);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].words, (Words{1, 20}));
    EXPECT_EQ(lines[0].texts[0], u"abcd");
    // The second message finds the collected text already used and passes none, so the agent does
    // not repeat itself.
    EXPECT_EQ(lines[1].texts[0], u"(none)");
}

// The turn is the client's own prediction: the agent layer is stepped by
// hand and within its lead on the server, as a server tick sets the
// controlled agent back to the server's facing.
TEST_F(Chat, SpeechAndVendorTurnTheControlledCharacterTowardTheAgent) {
    MakeControlled();
    ServerNotify(10, 1);
    Create(20, CHAR_CLASS_MONSTER_BASE + 1, 1000, 2000);
    Create(21, CHAR_CLASS_MONSTER_BASE + 1, 0, 2000);
    ASSERT_NEAR(Angle(10), 0, 1e-3);
    Deliver(CRec(128).U(20));
    AgentStep(1000);
    // The controlled character stands at (1000, 1000). Agent 20 at (1000, 2000) is straight along
    // y, a quarter turn; agent 21 at (0, 2000) lies at (-1000, 1000) from it, which is three
    // eighths of a turn.
    EXPECT_NEAR(Angle(10), 3.14159265f / 2, 1e-3) << "speech";
    Deliver(CRec(195).U(21));
    AgentStep(1000);
    EXPECT_NEAR(Angle(10), 3 * 3.14159265f / 4, 1e-3) << "vendor";
    Deliver(CRec(128).U(99));
    AgentStep(1000);
    EXPECT_NEAR(Angle(10), 3 * 3.14159265f / 4, 1e-3) << "an unknown agent turns nobody";
}

TEST_F(Chat, HintsNoticesAndGameViewValues) {
    Deliver(CRec(121).U(42).Str(u"tg", 8).U(3).U(7).U(8));
    Deliver(CRec(121).U(0x10000001).Str(u"", 8).U(3).U(7).U(8));
    Deliver(CRec(122).U(42));
    Deliver(CRec(106).U(7).U(9));
    Deliver(CRec(130).U(5).U(0).U(3));
    Deliver(CRec(130).U(5).U(4).U(3));
    Deliver(CRec(130).U(5).U(6).U(3));
    Deliver(CRec(60).Str(u"", 8).Str(u"msg", 128).U(2).U(11));
    Deliver(CRec(70).F(1.5f).F(2.5f).F(10).F(20).U(3));
    Deliver(CRec(184).Str(u"n1", 128).U(1));
    Deliver(CRec(184).Str(u"n2", 128).U(2));
    const std::vector<Line> seen = Take();
    // Eleven messages give nine lines. Missing are the hint with one of the client's own ids and
    // the event of kind 6.
    ASSERT_EQ(seen.size(), 9u);
    // The message order 3, 7, 8 is rearranged, and the 3 comes out as 3500.
    EXPECT_EQ(seen[0].words, (Words{42, 7, 3500, 8}));
    EXPECT_EQ(seen[0].texts[0], u"tg");
    EXPECT_EQ(LoggedContaining("hint 0x10000001 of the client's own ids dropped"), 1);
    EXPECT_EQ(seen[1].words, Words{42});
    // The 7 arrives as a fraction, 7 / 5 = 1.4, with the second value ahead of it. A fraction
    // above 1 is passed on uncut.
    EXPECT_EQ(seen[2].words, (Words{9, FloatBits(1.4f)}));
    EXPECT_EQ(seen[3].msg, CHAR_UI_GAME_VIEW_EVENT0);
    EXPECT_EQ(seen[3].words, (Words{5, 1, 2}));
    EXPECT_EQ(seen[4].msg, CHAR_UI_GAME_VIEW_EVENT4) << "kind 6 says nothing";
    // An empty sender is passed as no sender at all, so the window need not test for an empty
    // text.
    EXPECT_EQ(seen[5].texts, (std::vector<std::u16string>{u"(none)", u"msg"}));
    EXPECT_EQ(seen[5].words, (Words{2, FloatBits(-1.0f), 11}));
    EXPECT_EQ(seen[6].words, (Words{FloatBits(1.5f), FloatBits(2.5f), FloatBits(10), FloatBits(20), 3, 0}));
    uint32_t index = 0;
    CharCliNoticeRow row;
    ASSERT_EQ(CharCliNoticeEnum(&index, &row), 1u);
    EXPECT_EQ(Str(row.text), u"n1");
    ASSERT_EQ(CharCliNoticeEnum(&index, &row), 1u);
    EXPECT_EQ(row.value, 2u);
    EXPECT_EQ(CharCliNoticeEnum(&index, &row), 0u);
    // At the end the enumeration clears the row's text, so a caller that ignores the result does
    // not go on using the last notice.
    EXPECT_EQ(row.text, nullptr);
    Deliver(CRec(185));
    index = 0;
    EXPECT_EQ(CharCliNoticeEnum(&index, &row), 0u);
    EXPECT_EQ(Take(CHAR_UI_NOTICE_END).size(), 1u);
}

TEST_F(Chat, PartyAssistAndServerPreferencesGoToTheirModules) {
    PartyOf(2, {3}, {}, true);
    Deliver(CRec(52).U(3).U(44));
    ASSERT_NE(PartyCliGetAssistPlayer(0), nullptr);
    EXPECT_EQ(PartyCliGetAssistPlayer(0)->playerId, 3u);
    EXPECT_EQ(PartyCliGetAssistPlayer(0)->assistTarget, 44u);
    // Static because the callback is a captureless function and can reach no local variable.
    static std::vector<uint8_t> s_blob;
    CharCliSetServerDataOp([](uint32_t bytes, const void* data) {
        s_blob.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    });
    CRec pref(180);
    // The first word is a byte count. The next, stored with its low byte first, gives 1, 2, 3, and
    // the fourth byte is cut off by the count.
    pref.U(3).U(0x00030201);
    for (int i = 1; i < 64; ++i)
        pref.U(0);
    Deliver(pref);
    EXPECT_EQ(s_blob, (std::vector<uint8_t>{1, 2, 3}));
    // The callback is global and would stay in place for the tests that follow.
    CharCliSetServerDataOp(nullptr);
}

using Vendor = SayTest;

TEST_F(Vendor, TheFirstWindowAfterTheAgentCarriesItsMark) {
    Deliver(CRec(195).U(33));
    Deliver(CRec(194).U(4).U(9));
    Deliver(CRec(194).U(4).U(9));
    Deliver(CRec(204).U(11).U(1).U(2).U(3));
    Deliver(CRec(195).U(34));
    Deliver(CRec(204).U(11).U(1).U(2).U(3));
    Deliver(CRec(204).U(12).U(1).U(2).U(3));
    const std::vector<Line> seen = Take(CHAR_UI_VENDOR_WINDOW);
    // The last kind 11 message stands between agent 34 and its window, and that window still
    // carries the mark, so a message that opens nothing does not use the mark up.
    ASSERT_EQ(seen.size(), 3u) << "kind 11 opens nothing";
    EXPECT_EQ(seen[0].words, (Words{4, 33, 9, 1}));
    EXPECT_EQ(seen[1].words, (Words{4, 33, 9, 0}));
    EXPECT_EQ(seen[2].words, (Words{12, 34, 0, 1}));
    EXPECT_EQ(s_lastWindow[4], 1u);
    EXPECT_EQ(s_lastWindow[6], 3u);
}

// The server picks the kind of every window message: a merchant's kind on a
// message with fewer words still gives the page all the words it reads,
// those past the message's own 0 (no list behind a count it never sent).
TEST_F(Vendor, EveryWindowHoldsThePagesWords) {
    static std::vector<Words> s_windows;
    s_windows.clear();
    // Replaces the fixture's decoder, so m_lines stays empty in this test and only the slots
    // behind the four header words are collected.
    m_rec->SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg != CHAR_UI_VENDOR_WINDOW)
            return;
        const uintptr_t* s = (const uintptr_t*)first;
        s_windows.emplace_back(s + 4, s + CHAR_VENDOR_WINDOW_WORDS);
    });
    const uint32_t values[2] = {5, 6};
    CharCliVendorOpen(1, 9);
    CharCliVendorOpen8(1, 9);
    CharCliVendorOpen2(1, 0x3f800000, 0xFFFFFFFF);
    CharCliVendorValues(1, 9, 2, values);
    CharCliVendorCustom(13, 7, 8, 0);
    ASSERT_EQ(s_windows.size(), 5u);
    const Words zero(CHAR_VENDOR_WINDOW_WORDS - 4, 0);
    // Builds the expected slots: the window's own words first, zeros after them up to the full
    // width.
    auto with = [&](std::initializer_list<uint32_t> own) {
        Words w = zero;
        std::copy(own.begin(), own.end(), w.begin());
        return w;
    };
    EXPECT_EQ(s_windows[0], zero);
    EXPECT_EQ(s_windows[1], with({9}));
    EXPECT_EQ(s_windows[2], with({0x3f800000, 0xFFFFFFFF}));
    EXPECT_EQ(s_windows[3][0], 2u);
    // Slot 1 of the values window is the address of its list. It differs from run to run, so the
    // comparison steps over it and checks the zeros behind it.
    EXPECT_EQ((Words{s_windows[3].begin() + 2, s_windows[3].end()}), (Words(CHAR_VENDOR_WINDOW_WORDS - 6, 0)));
    EXPECT_EQ(s_windows[4], with({7, 8}));
}

TEST_F(Vendor, TextTakesTheFirstValueApart) {
    Deliver(CRec(131).Array({5, 6, 7}, 16));
    static Words s_rest;
    m_rec->SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg != CHAR_UI_VENDOR_WINDOW)
            return;
        const uintptr_t* s = (const uintptr_t*)first;
        s_rest = {(uint32_t)s[4], (uint32_t)s[5]};
        for (uint32_t i = 0; i < s[5]; ++i)
            s_rest.push_back(((const uint32_t*)s[6])[i]);
        s_rest.push_back((uint32_t)s[8]);
        EXPECT_EQ(Str((const char16_t*)s[7]), u"pick");
    });
    Deliver(CRec(196).U(2).Str(u"pick", 122));
    // From 5, 6, 7 the first value is taken out and passed in the last slot read here. The list
    // then holds two values, 6 and 7, and its count is lowered to match.
    EXPECT_EQ(s_rest, (Words{FloatBits(1.0f), 2, 6, 7, 5}));
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u);
    // With no values the window is dropped.
    s_rest.clear();
    Deliver(CRec(196).U(2).Str(u"pick", 122));
    // The window before emptied the list, so there is no first value to take and no window is
    // opened.
    EXPECT_TRUE(s_rest.empty());
    EXPECT_EQ(LoggedContaining("vendor text of kind 2 without values dropped"), 1);
}

TEST_F(Vendor, ListsAreConsumedOnceAndUnequalQuotesDropped) {
    Deliver(CRec(223).U(0).Array({1, 2}, 16));
    // A nonzero first word sends the values to list 1, where messages 215 and 248 add theirs. Zero
    // and message 214 go to list 0.
    Deliver(CRec(223).U(2).Array({3}, 16));
    Deliver(CRec(215).Array({4}, 4));
    Deliver(CRec(248).Array({5}, 16));
    Deliver(CRec(214).Array({6}, 8));
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 3u);
    EXPECT_EQ(Ctx()->accumIntList[1].Count(), 3u);
    Deliver(CRec(211));
    Deliver(CRec(224).U(1));
    Deliver(CRec(131).Array({8}, 16));
    Deliver(CRec(133).U(5));
    Deliver(CRec(133).U(5));
    const std::vector<Line> seen = Take();
    ASSERT_EQ(seen.size(), 3u);
    // Three values of list 1 (3, 4, 5), then three of list 0 (1, 2, 6), each behind its count.
    EXPECT_EQ(seen[0].words, (Words{3, 3, 4, 5, 3, 1, 2, 6})) << "list 1 first";
    EXPECT_EQ(seen[1].words, (Words{1, 0, 0})) << "both lists already consumed";
    EXPECT_EQ(seen[2].words, (Words{5, 0})) << "equal at last, both empty";
    // The dropped quote still consumes both lists. That is why the same message sent again finds
    // two empty lists of equal length and is broadcast.
    EXPECT_EQ(LoggedContaining("vendor quote of kind 5 with 1 and 0 values dropped"), 1);
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u);
}

TEST_F(Vendor, PairsHeroRowsAndTheListCap) {
    Deliver(CRec(131).Array({0x80000003, 4}, 16));
    static Words s_pairs;
    m_rec->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        m_lines.push_back(Decode(msg, first));
        if (msg != CHAR_UI_VENDOR_WINDOW)
            return;
        const uintptr_t* s = (const uintptr_t*)first;
        s_pairs = {(uint32_t)s[4]};
        for (uint32_t i = 0; i < 2 * s[4]; ++i)
            s_pairs.push_back(((const uint32_t*)s[5])[i]);
    });
    Deliver(CRec(202).U(10));
    // Each value is split into its low bits and its top bit: 0x80000003 gives 3 and 1, and 4 gives
    // 4 and 0. The count of 2 is in pairs, not words.
    EXPECT_EQ(s_pairs, (Words{2, 3, 1, 4, 0}));
    Deliver(CRec(131).Array({1}, 16));
    Deliver(CRec(202).U(9));
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u) << "kind 9 shows nothing but empties the list";

    CRec heroes(119);
    heroes.U(6).U(2);
    // The message has room for 32 heroes of five words and must be filled whatever the count says.
    // Only the first two may reach the window.
    for (uint32_t i = 0; i < 32; ++i)
        heroes.U(i + 1).U(10 + i).U(100).U(200).U(i);
    Deliver(heroes);
    const std::vector<Line> rows = Take(CHAR_UI_VENDOR_HERO_LIST);
    ASSERT_EQ(rows.size(), 1u);
    Words want = {6, 2};
    for (uint32_t i = 0; i < 2; ++i) {
        Words row(CHAR_VENDOR_HERO_WORDS, 0);
        // The five words of a hero are spread over a wider row: level and other values change
        // places, and the unused slots stay 0. The last word, 1 for the second hero, comes out as
        // 2.
        row[0] = i + 1, row[2] = 20, row[3] = 10 + i, row[5] = 100, row[6] = 200, row[8] = i ? 2 : 0;
        want.insert(want.end(), row.begin(), row.end());
    }
    EXPECT_EQ(rows[0].words, want);

    std::vector<uint32_t> many(16, 7);
    // Fills the list exactly to its cap, which works only because the kind 9 window above left it
    // empty. The next single value is then refused and logged.
    for (uint32_t i = 0; i < CHAR_VALUE_LIST_MAX / 16; ++i)
        CharCliListAppend(16, many.data());
    Deliver(CRec(131).Array({1}, 16));
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), CHAR_VALUE_LIST_MAX);
    EXPECT_EQ(LoggedContaining("value list 0 beyond 4096 values dropped"), 1);
}

}  // namespace
