// Skill bars and the skill inventory after scripts of server messages, the
// player's edits and the checked use of a skill from the local player's bar.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "agentview/fake/avqueuefake.h"
#include "base/rtl/time.h"
#include "char/charpref.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "char/tests/charagenttest.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/model/fake/preload/mdlpreloadfake.h"
#include "engine/model/mdlpreload.h"
#include "base/rtl/file.h"

namespace {

constexpr uint32_t ME = 10;    // the controlled agent of MakeControlled
constexpr uint32_t HERO = 20;   // another bar

// The first skill of the table that fits.
uint32_t FindSkill(const std::function<bool(const uint32_t*)>& fits, uint32_t after = 0) {
    // Skill 0 stands for an empty slot, so the search begins after it even with the default start;
    // a caller never gets an id that would leave its slot blank.
    for (uint32_t s = after + 1; s < SKILLS; ++s) {
        if (fits(ConstSkillGetData(s)))
            return s;
    }
    // ADD_FAILURE marks the test failed but lets it run on, so the function still has to return an
    // id whose row can be read.
    ADD_FAILURE() << "no such skill";
    return 1;
}
// The cost is the low half of its word; without the mask the comparisons with 25, 50 and 0 would
// also take in the upper 16 bits.
uint32_t Cost(const uint32_t* row) {
    return row[SKILL_WORD_ADRENALINE] & 0xffff;
}

// Mirrors the payload of CHAR_UI_SKILL_RECHARGE byte for byte: five 4-byte fields, 20 bytes.
// Recharges() copies raw bytes into it, so the order and sizes of the fields must match the
// broadcast. Both times are in seconds, while the bar's getters answer in milliseconds.
struct Recharge {
    uint32_t agent, skill, copy;
    float total, remaining;
};

// Fixture for all tests here. Server messages go in through Deliver, the bar and inventory getters
// show the resulting state, m_ui records what the interface is told, and Sent() decodes what the
// client sends. The clock, the agent view's queue and the model preloader are replaced by versions
// the tests drive.
class Skills : public CharAgentTest {
public:
    void SetUp() override {
        CharAgentTest::SetUp();
        // Both recorders are released before the new one is built. Assigning make_unique's result
        // alone would construct the new recorder while the old one still existed.
        m_agentUi.reset();
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_SKILL_COPY_ADDED, CHAR_UI_SKILL_REPLACED, CHAR_UI_SKILL_ADRENALINE_GAIN,
            CHAR_UI_SKILL_ADRENALINE, CHAR_UI_SKILL_TOGGLED, CHAR_UI_SKILL_PENDING, CHAR_UI_SKILL_ACTIVE,
            CHAR_UI_SKILL_RECHARGE, CHAR_UI_SKILL_SLOTS, CHAR_UI_SKILL_OWNED_BITS, CHAR_UI_SKILL_COPY_REMOVED,
            CHAR_UI_PATH_STOPPED, CHAR_UI_SKILLBAR_RESET});
        // Sizes in bytes of the payload kept for each message, 12 being three words. Payloads()
        // and Recharges() can only read what is copied here. The messages without a size are
        // checked through their count, their order or their first argument.
        m_ui->Copy(CHAR_UI_SKILL_COPY_ADDED, 12);
        m_ui->Copy(CHAR_UI_SKILL_COPY_REMOVED, 8);
        m_ui->Copy(CHAR_UI_SKILL_ADRENALINE, 4);
        m_ui->Copy(CHAR_UI_SKILL_ADRENALINE_GAIN, 8);
        m_ui->Copy(CHAR_UI_SKILL_TOGGLED, 12);
        m_ui->Copy(CHAR_UI_SKILL_PENDING, 16);
        m_ui->Copy(CHAR_UI_SKILL_ACTIVE, 16);
        m_ui->Copy(CHAR_UI_SKILL_RECHARGE, sizeof(Recharge));
        m_ui->Copy(CHAR_UI_SKILL_SLOTS, 4);
        // Time stands still unless a test calls TimeAdvance, which is what lets the recharge
        // checks expect exact milliseconds. The 64-bit start time is handed over as its low and
        // high halves.
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 100000);
        AvQueueFakeReset();
        ModelPreloadFakeReset();
        // Bars from the server report their effect models through this hook, and here it leads to
        // the recording fake. TearDown sets it back to null so that nothing stays installed after
        // the test.
        CharSkillSetPreload(ModelPreload);
        // Every campaign is the account's unless a test takes one away.
        m_mission->maskA = m_mission->maskB = 0x7fffffff;
        m_mission->maskC = 0;
    }
    void TearDown() override {
        CharSkillSetPreload(nullptr);
        AvQueueFakeReset();
        TimeModeReal();
        CharAgentTest::TearDown();
    }

    // The controlled character of the local player 5 on agent ME.
    CharBase* Controlled() {
        m_mission->playerId = 5;
        Player(5, ME, u"Me");
        return MakeControlled();
    }
    // 217: a bar for the agent.
    static void Bar(uint32_t agent, const Words& skills, const Words& copies = {}, uint32_t create = 1) {
        // Both arrays are sent with a limit of 8, one entry per slot. Slots left out of the lists
        // end up empty, and copies left out count as copy 0.
        Deliver(CRec(217).U(agent).Array(skills, 8).Array(copies, 8).U(create));
    }
    // Flattens the bar to 16 words, skill then copy for each slot. An agent without a bar reads as
    // 16 zeros, just like a bar with empty slots.
    static Words Slots(uint32_t agent) {
        Words out;
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t skill, copy;
            SkillBarGetSlot(agent, i, &skill, &copy);
            out.push_back(skill);
            out.push_back(copy);
        }
        return out;
    }
    // Reads the adrenaline on display, which follows a gain only once the agent view's queue has
    // played the event.
    static Words Shown(uint32_t agent) {
        Words out;
        for (uint32_t i = 0; i < 8; ++i)
            out.push_back(SkillBarGetShownAdrenaline(agent, i));
        return out;
    }
    // Joins the payloads of each broadcast of one message into a single list, in the order sent,
    // so a test can compare contents, order and number at once. For a 16-byte message four words
    // belong to each broadcast.
    Words Payloads(uint32_t msg) const {
        Words out;
        for (const auto& seen : m_ui->Of(msg)) {
            for (size_t i = 0; i + 4 <= seen.data.size(); i += 4)
                out.push_back(ByteLoadU32(seen.data.data() + i));
        }
        return out;
    }
    // Relies on the size set for this message in SetUp; with fewer bytes kept the copy would read
    // past the recorded data.
    std::vector<Recharge> Recharges() const {
        std::vector<Recharge> out;
        for (const auto& seen : m_ui->Of(CHAR_UI_SKILL_RECHARGE)) {
            Recharge r{};
            memcpy(&r, seen.data.data(), sizeof(r));
            out.push_back(r);
        }
        return out;
    }
    // Splits the raw bytes the client sent into decoded requests. Calls return only what was sent
    // since the previous call, as the edit test shows by reading twice and getting two requests
    // each time.
    std::vector<Decoded> Sent() {
        std::vector<Decoded> out;
        const Bytes wire = m_loop->Sent();
        for (size_t at = 0; at + 2 <= wire.size();) {
            // A request starts with its id as two bytes, low byte first. The top bit is not part
            // of the id and is masked off before the definition is looked up.
            const ExpectedDef* def = FindSendDef((wire[at] | wire[at + 1] << 8) & 0x7fff);
            Decoded decoded;
            if (!def || !DecodeMessage(wire, at, *def, &decoded)) {
                ADD_FAILURE() << "undecodable request at " << at;
                // The length of a request is known only from decoding it, so after a failure there
                // is no way to find where the next one starts.
                break;
            }
            out.push_back(decoded);
            at += decoded.bytes;
        }
        return out;
    }
    // One bit per skill, lowest bit first: skill 9 sets bit 1 of byte 1. The extra byte makes room
    // for the last id when SKILLS is not a multiple of 8.
    static std::vector<uint8_t> BitBytes(const Words& skills) {
        std::vector<uint8_t> bytes(SKILLS / 8 + 1);
        for (uint32_t s : skills)
            bytes[s / 8] |= 1 << (s % 8);
        return bytes;
    }
    // Packs the bytes into words with the first byte lowest, so skill 9 becomes 0x200 in word 0.
    // The word count is rounded up to keep the trailing bytes.
    static void Owned(const Words& skills) {
        const std::vector<uint8_t> bytes = BitBytes(skills);
        Words words((bytes.size() + 3) / 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            words[i / 4] |= (uint32_t)bytes[i] << (8 * (i % 4));
        Deliver(CRec(218).Array(words, 128));
    }
    // The cursor starts at 0 and is moved by each call. The call that finds nothing more must also
    // zero both outputs, which is checked after the loop.
    static Words Inventory() {
        Words out;
        uint32_t it = 0, skill, copies;
        while (CharCliSkillInvEnum(&it, &skill, &copies)) {
            out.push_back(skill);
            out.push_back(copies);
        }
        EXPECT_EQ(skill, 0u);
        EXPECT_EQ(copies, 0u);
        return out;
    }
};

TEST_F(Skills, ServerBarsKeepTheStateOfCopiesThatStay) {
    Bar(HERO, {5, 6}, {0, 0}, 0);
    EXPECT_EQ(Slots(HERO), Words(16, 0)) << "no bar without create";
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_SLOTS), 0u);

    Bar(HERO, {5, 6, 5}, {0, 0, 1});
    EXPECT_EQ(Slots(HERO), (Words{5, 0, 6, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The 10 second recharge goes to copy 1 of skill 5, which sits in slot 2. Slot 0 holds the
    // same skill as copy 0 and must not be confused with it.
    Deliver(CRec(228).U(HERO).U(5).U(1).U(10));
    Deliver(CRec(99).U(HERO).U(1).U(1));
    EXPECT_EQ(SkillBarIsToggledOff(HERO, 1), 1u);
    TimeAdvance(4000);
    // The recharging copy moves to slot 0; the toggled-off bits are cleared.
    Bar(HERO, {5, 7}, {1, 0}, 0);
    // 10000 ms less the 4000 that have passed. The time followed skill 5 copy 1 from slot 2 to
    // slot 0, so state is matched by skill and copy, not by position.
    EXPECT_EQ(SkillBarGetRechargeLeft(HERO, 0), 6000u);
    EXPECT_EQ(SkillBarGetRechargeLeft(HERO, 1), 0u);
    EXPECT_EQ(SkillBarIsToggledOff(HERO, 1), 0u);
    // One slot by the server keeps its switched-off bit and zeroes the rest.
    Deliver(CRec(99).U(HERO).U(0).U(1));
    m_ui->Clear();
    // Unlike a whole bar, which clears the switched-off bits, this message changes slot 0 alone.
    // The 6000 ms still left there belonged to the old copy and must not pass to skill 9.
    Deliver(CRec(216).U(HERO).U(0).U(9).U(2));
    EXPECT_EQ(Slots(HERO)[0], 9u);
    EXPECT_EQ(Slots(HERO)[1], 2u);
    EXPECT_EQ(SkillBarGetRechargeLeft(HERO, 0), 0u);
    EXPECT_EQ(SkillBarIsToggledOff(HERO, 0), 1u);
    ASSERT_EQ(m_ui->Count(CHAR_UI_SKILL_SLOTS), 1u);
    // 247 takes the bar away.
    Deliver(CRec(247).U(HERO));
    EXPECT_EQ(Slots(HERO), Words(16, 0));
}

TEST_F(Skills, AdrenalineIsCappedAndShownOnlyAfterTheQueuedEvents) {
    const uint32_t cost25 = FindSkill([](const uint32_t* r) { return Cost(r) == 25; });
    const uint32_t cost50 = FindSkill([](const uint32_t* r) { return Cost(r) == 50; });
    const uint32_t none = FindSkill([](const uint32_t* r) { return Cost(r) == 0; });
    const uint32_t big = FindSkill([](const uint32_t* r) { return Cost(r) >= 100; });
    // One slot per case: a gain of 30 is capped at 25 in the first, kept whole in the second, and
    // ignored by the third, which has no cost. The fourth could hold it all but is recharging.
    Bar(ME, {cost25, cost50, none, big});
    Deliver(CRec(228).U(ME).U(big).U(0).U(5));
    AvQueueFakeHold(true);
    Deliver(CRec(206).U(ME).U(30));
    // The bar still shows nothing until the agent view has played its events.
    EXPECT_EQ(Shown(ME), Words(8, 0));
    EXPECT_EQ(AvQueueFakeWaiting(), 1u);
    ASSERT_EQ(m_ui->Count(CHAR_UI_SKILL_ADRENALINE_GAIN), 1u);
    // The payload is the agent's id followed by a float, so its second word is copied into a float
    // instead of being compared as an integer.
    const auto gain = m_ui->Of(CHAR_UI_SKILL_ADRENALINE_GAIN)[0].data;
    float strike;
    memcpy(&strike, gain.data() + 4, 4);
    EXPECT_EQ(ByteLoadU32(gain.data()), ME);
    EXPECT_EQ(strike, 25.0f);
    AvQueueFakePlay();
    EXPECT_EQ(Shown(ME), (Words{25, 30, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_ADRENALINE), Words{ME});

    // A gain changing nothing says nothing.
    AvQueueFakeHold(false);
    Deliver(CRec(206).U(ME).U(0));
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_ADRENALINE_GAIN), 1u);

    // A use: its own slot drops to 0, one at 26 to 1, one at 25 to 0.
    Deliver(CRec(208).U(ME).U(cost50).U(0).U(26));
    // Message 208 has just set the second slot to 26. Using a skill without cost takes 25 from the
    // others, so 25 and 26 become 0 and 1.
    Deliver(CRec(209).U(ME).U(none).U(0));
    EXPECT_EQ(Shown(ME), (Words{0, 1, 0, 0, 0, 0, 0, 0}));
    // The used slot is emptied whatever it holds: 40 goes to 0, not to the 15 that taking off 25
    // would leave.
    Deliver(CRec(208).U(ME).U(cost50).U(0).U(40));
    Deliver(CRec(209).U(ME).U(cost50).U(0));
    EXPECT_EQ(Shown(ME), Words(8, 0));
    Deliver(CRec(208).U(ME).U(cost50).U(0).U(40));
    // The slot is filled once more first, so that the zeros below prove message 207 cleared it.
    Deliver(CRec(207).U(ME));
    EXPECT_EQ(Shown(ME), Words(8, 0));
}

// The server need not end a recharge: once its end has passed the slot is
// ready, and builds adrenaline again.
TEST_F(Skills, AdrenalineBuildsAgainOnceARechargeHasRunOut) {
    const uint32_t cost50 = FindSkill([](const uint32_t* r) { return Cost(r) == 50; });
    Bar(ME, {cost50});
    Deliver(CRec(228).U(ME).U(cost50).U(0).U(2));
    Deliver(CRec(206).U(ME).U(30));
    EXPECT_EQ(Shown(ME)[0], 0u) << "recharging";
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_ADRENALINE_GAIN), 0u);
    // Exactly the length of the recharge, so this also pins the boundary: a slot whose end is now
    // counts as ready. No message 229 is sent to end it.
    TimeAdvance(2000);
    Deliver(CRec(206).U(ME).U(30));
    EXPECT_EQ(Shown(ME)[0], 30u);
    EXPECT_EQ(SkillBarGetRechargeLeft(ME, 0), 0u);
    // A disabled slot stays out however long it waits.
    Deliver(CRec(230).U(ME).U(cost50).U(0));
    // Over 27 hours on the test clock, yet the slot takes no gain. The 30 it showed before being
    // disabled is gone as well.
    TimeAdvance(100000000);
    Deliver(CRec(206).U(ME).U(30));
    EXPECT_EQ(Shown(ME)[0], 0u);
}

TEST_F(Skills, RechargeTimesFollowTheTestClockAndAreHeld) {
    Bar(ME, {5, 6, 7});
    // One row per recharge message, all aimed at slot 1, so each row also shows that a new time
    // replaces the one before it.
    struct Case {
        uint32_t msg;
        uint32_t seconds;  // or a float's bits for 231
        uint32_t left;     // just after
        uint32_t laterLeft;  // after 1.5 s
    };
    const float inf = HUGE_VALF, nan = std::nanf("");
    // Copies the float's bit pattern, since the records and the table carry unsigned words; a
    // plain conversion would turn 1.2345 into 1.
    auto bits = [](float f) {
        uint32_t b;
        memcpy(&b, &f, 4);
        return b;
    };
    // Message 228 gives whole seconds, 231 a float. 1.2345 s is 1234.5 ms and comes out as 1235.
    // NaN and negative times mean ready, and anything too long is held at the maximum, cut down to
    // whole seconds by the integer division. Once 1.5 s have passed the shorter times stop at 0
    // and do not wrap.
    const Case cases[] = {
        {228, 0, 0, 0},
        {228, 2, 2000, 500},
        {228, 0xffffffff, (uint32_t)CHAR_SKILL_RECHARGE_MAX_MS / 1000 * 1000,
         (uint32_t)CHAR_SKILL_RECHARGE_MAX_MS / 1000 * 1000 - 1500},
        {231, bits(1.2345f), 1235, 0},
        {231, bits(nan), 0, 0},
        {231, bits(-4.0f), 0, 0},
        {231, bits(inf), (uint32_t)CHAR_SKILL_RECHARGE_MAX_MS / 1000 * 1000,
         (uint32_t)CHAR_SKILL_RECHARGE_MAX_MS / 1000 * 1000 - 1500},
        {231, bits(3e38f), (uint32_t)CHAR_SKILL_RECHARGE_MAX_MS / 1000 * 1000,
         (uint32_t)CHAR_SKILL_RECHARGE_MAX_MS / 1000 * 1000 - 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << " " << c.seconds);
        if (c.msg == 228)
            Deliver(CRec(228).U(ME).U(6).U(0).U(c.seconds));
        else
            Deliver(CRec(231).U(ME).U(6).U(0).U(bits(7.0f)).U(c.seconds));
        EXPECT_EQ(SkillBarGetRechargeLeft(ME, 1), c.left);
        const Recharge r = Recharges().back();
        EXPECT_FALSE(std::isnan(r.remaining));
        // The interface gets the held value too, in seconds, so neither NaN nor infinity reaches
        // it from an ordinary recharge message.
        EXPECT_LE(r.remaining, (float)(CHAR_SKILL_RECHARGE_MAX_MS / 1000));
        TimeAdvance(1500);
        EXPECT_EQ(SkillBarGetRechargeLeft(ME, 1), c.laterLeft);
        EXPECT_EQ(CharCliSkillbarGetRecharge(ME, 1), c.laterLeft);
    }
    // Disabled until told otherwise; a recharge end makes it ready.
    Deliver(CRec(230).U(ME).U(7).U(0));
    // Disabled is a value of its own, not a very long recharge: the getter returns the constant,
    // the broadcast carries infinity, and the passing of time does not alter it. Only the explicit
    // end below makes the slot ready.
    EXPECT_EQ(SkillBarGetRechargeLeft(ME, 2), CHAR_SKILL_RECHARGE_LEFT_DISABLED);
    EXPECT_EQ(Recharges().back().remaining, inf);
    TimeAdvance(100000000);
    EXPECT_EQ(SkillBarGetRechargeLeft(ME, 2), CHAR_SKILL_RECHARGE_LEFT_DISABLED);
    Deliver(CRec(229).U(ME).U(7).U(0));
    EXPECT_EQ(SkillBarGetRechargeLeft(ME, 2), 0u);
}

TEST_F(Skills, PendingCopiesAreCountedAndTheControlledAgentsOwnAreIgnored) {
    Controlled();
    Bar(ME, {5, 6});
    Bar(HERO, {5});
    Deliver(CRec(227).U(ME).U(5).U(0));
    EXPECT_EQ(SkillBarIsPending(ME, 0), 0u) << "the client marks its own uses";
    // Marked twice, so two releases are needed. Messages 225 and 226 each take one off, and the
    // slot stays pending after the first.
    Deliver(CRec(227).U(HERO).U(5).U(0));
    Deliver(CRec(227).U(HERO).U(5).U(0));
    EXPECT_EQ(SkillBarIsPending(HERO, 0), 1u);
    Deliver(CRec(225).U(HERO).U(5).U(0));
    EXPECT_EQ(SkillBarIsPending(HERO, 0), 1u);
    Deliver(CRec(226).U(HERO).U(5).U(0));
    EXPECT_EQ(SkillBarIsPending(HERO, 0), 0u);
    // Only the changes between none and some are broadcast: one for the first mark and one for the
    // last release, although four messages arrived.
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_PENDING), (Words{HERO, 5, 0, 1, HERO, 5, 0, 0}));
    Deliver(CRec(225).U(HERO).U(5).U(0));
    EXPECT_EQ(LoggedContaining("Pending skill 5 copy 0 not found"), 1);
}

// A copy index past 16 bits would share its pending key with a copy of
// another skill.
TEST_F(Skills, BarsNamingCopiesPastAKeyAreDropped) {
    Bar(HERO, {5});
    Deliver(CRec(227).U(HERO).U(7).U(5));
    // The numbers are picked to collide. With the skill in the upper 16 bits of a key and the copy
    // below, skill 5 with copy 0x20005 gives 0x70005, the same as skill 7 with copy 5, which was
    // marked pending above. The slot would then look pending without having been used.
    Bar(HERO, {5}, {0x20005});
    Deliver(CRec(216).U(HERO).U(1).U(5).U(0x20005));
    EXPECT_EQ(Slots(HERO), (Words{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SkillBarIsPending(HERO, 0), 0u);
    EXPECT_EQ(SkillBarIsPending(HERO, 1), 0u);
}

TEST_F(Skills, AReleaseNamingASkillPastTheTableReleasesNothing) {
    Bar(HERO, {5});
    Deliver(CRec(227).U(HERO).U(5).U(0));
    // Cut to 16 bits, 0x10000 + 5 would be skill 5 and release the mark. SKILLS is the first id
    // past the table. Both are logged and leave the count at 1.
    Deliver(CRec(225).U(HERO).U(0x10000 + 5).U(0));
    Deliver(CRec(226).U(HERO).U(SKILLS).U(0));
    EXPECT_EQ(SkillBarIsPending(HERO, 0), 1u);
    EXPECT_EQ(LoggedContaining("of skill"), 2);
}

TEST_F(Skills, PlayerEditsAreGuardedOnlyOutsideOutpostsAndSwapsAlwaysGo) {
    Bar(ME, {5, 0, 6});
    // On a game map without the synth flag, setting a skill or loading a bar returns 0, changes
    // nothing and sends nothing.
    m_mission->map = MISSION_MAP_GAME;
    EXPECT_EQ(CharCliSkillbarSetSkill(ME, 1, 9, 0), 0u);
    const Words ab = {3, 4, 3};
    EXPECT_EQ(CharCliSkillbarLoadAll(ME, 3, ab.data()), 0u);
    // Slot 1 is empty, so this swap is a move and goes out as request 93, naming the copy and its
    // new slot. The next swap has a skill on both sides and goes out as 92 with both copies.
    CharCliSkillbarSwap(ME, 0, 1);
    CharCliSkillbarSwap(ME, 1, 2);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 93u);
    EXPECT_EQ(sent[0].values, (Words{ME, 5, 0, 1}));
    EXPECT_EQ(sent[1].id, 92u);
    EXPECT_EQ(sent[1].values, (Words{ME, 5, 0, 6, 0}));
    // The client's own bar changes at once, without an answer from the server: 5 has moved from
    // slot 0 by way of slot 1 to slot 2.
    EXPECT_EQ(Slots(ME), (Words{0, 0, 6, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Ctx()->clientFlags |= CHAR_CLIENT_FLAG_SYNTH;
    EXPECT_EQ(CharCliSkillbarSetSkill(ME, 1, 9, 0), 1u);
    Ctx()->clientFlags = 0;
    m_mission->map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(CharCliSkillbarLoadAll(ME, 3, ab.data()), 1u);
    // The request names skills only, so the client numbers repeats itself, from left to right: the
    // second 3 becomes copy 1. The 9 set just before is overwritten.
    EXPECT_EQ(Slots(ME), (Words{3, 0, 4, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].values, (Words{ME, 1, 9, 0}));
    EXPECT_EQ(sent[1].id, 91u);
    EXPECT_EQ(sent[1].values, (Words{ME, 3, 3, 4, 3}));
}

// A typed template may name any id: the bar keeps only ids of the table, so
// that using the slot reads a row that exists.
TEST_F(Skills, EditsNamingSkillsPastTheTableAreRefused) {
    Bar(ME, {5, 6});
    m_mission->map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(CharCliSkillbarSetSkill(ME, 0, SKILLS, 0), 0u);
    EXPECT_EQ(CharCliSkillbarSetSkill(ME, 0, 7, 0x10000), 0u);
    const Words bad = {7, 0xffffffff};
    // One bad id refuses the whole list; the valid 7 before it is not placed either.
    EXPECT_EQ(CharCliSkillbarLoadAll(ME, 2, bad.data()), 0u);
    EXPECT_EQ(Slots(ME), (Words{5, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Sent().empty());
    m_mission->map = MISSION_MAP_GAME;
    Controlled();
    Ctx()->clientFlags |= CHAR_CLIENT_FLAG_SYNTH;
    // The synth flag lifts the guard on the map, not the check of the id. The use that follows
    // returns 0, meaning sent, because slot 0 still holds skill 5.
    EXPECT_EQ(CharCliSkillbarSetSkill(ME, 0, SKILLS, 0), 0u);
    Ctx()->clientFlags = 0;
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), 0u);
}

TEST_F(Skills, ActiveSlotsAndSwitchedOffBitsAreBroadcast) {
    Bar(ME, {5, 6});
    Deliver(CRec(103).U(ME).U(5).U(0));
    Deliver(CRec(103).U(ME).U(5).U(0));
    Deliver(CRec(103).U(ME).U(6).U(0));
    // A copy not on the bar is dropped.
    Deliver(CRec(103).U(ME).U(6).U(3));
    EXPECT_EQ(LoggedContaining("not on the bar"), 1);
    EXPECT_EQ(SkillBarIsActive(ME, 1), 1u);
    Deliver(CRec(104).U(ME));
    Deliver(CRec(104).U(ME));
    // At most one slot is active: activating skill 6 first ends skill 5. Repeating the active
    // copy, or ending when nothing is active, broadcasts nothing.
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_ACTIVE), (Words{ME, 5, 0, 1, ME, 5, 0, 0, ME, 6, 0, 1, ME, 6, 0, 0}));

    Deliver(CRec(100).U(ME).U(0x05));
    Deliver(CRec(100).U(ME).U(0x06));
    // Only slots whose bit changed are reported. From 0x05 to 0x06 slot 0 is cleared and slot 1
    // set, while slot 2 has its bit in both and stays silent.
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_TOGGLED), (Words{ME, 0, 1, ME, 2, 1, ME, 0, 0, ME, 1, 1}));
    // Slots run from 0 to 7, so a message for slot 8 is ignored; an index from the server must not
    // stop the program as the program's own does.
    Deliver(CRec(99).U(ME).U(8).U(1));
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_TOGGLED), 4u);
}

// Skill 0 names no copy: messages for it must not take an empty slot.
TEST_F(Skills, MessagesForSkillZeroLeaveTheEmptySlotsAlone) {
    Bar(ME, {5});
    // Delivering the bar broadcasts by itself, so the recorder is emptied first. One record serves
    // all four messages: 228 reads 30 as its seconds, and 231 takes the last word as the remaining
    // time, the bits of 5.0.
    m_ui->Clear();
    for (uint32_t msg : {103u, 228u, 230u, 231u})
        Deliver(CRec(msg).U(ME).U(0).U(0).U(30).U(0x40a00000));
    for (uint32_t slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(SkillBarIsActive(ME, slot), 0u) << slot;
        EXPECT_EQ(SkillBarGetRechargeLeft(ME, slot), 0u) << slot;
    }
    EXPECT_TRUE(m_ui->All().empty());
}

TEST_F(Skills, TheInventoryCountsCopiesAndIgnoresSkillZero) {
    Owned({0, 4, 9, SKILLS - 1});
    EXPECT_EQ(Inventory(), (Words{4, 1, 9, 1, SKILLS - 1, 1}));
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_OWNED_BITS), 1u);
    // The number is the resulting count, not an increase: skill 9 goes from 1 to 3. Zero creates
    // no entry, and 1000 is held at 255. The broadcast's second word is the index of the last
    // copy, hence 2 and 254.
    Deliver(CRec(219).U(9).U(3));
    Deliver(CRec(219).U(12).U(0));
    Deliver(CRec(219).U(13).U(1000));
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_COPY_ADDED), (Words{9, 2, 0xffffffff, 13, 254, 0xffffffff}));
    EXPECT_EQ(Inventory(), (Words{4, 1, 9, 3, 13, 255, SKILLS - 1, 1}));
    // Message 220 sets a count outright. Dropping skill 4 to 0 this way sends no copy-removed
    // broadcast, as the payload check below shows by listing only skill 9.
    Deliver(CRec(220).U(4).U(0));
    Deliver(CRec(220).U(5).U(2));
    EXPECT_EQ(CharCliGetSkillCopies(4), 0u);
    EXPECT_EQ(CharCliGetSkillCopies(5), 2u);
    // Removes all copies of the skill with one broadcast each, from the highest index down, so the
    // indices of those left remain valid throughout.
    Deliver(CRec(221).U(9));
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_COPY_REMOVED), (Words{9, 2, 9, 1, 9, 0}));
    Deliver(CRec(221).U(13));
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_COPY_REMOVED), 3u + 255u);
    EXPECT_EQ(Inventory(), (Words{5, 2, SKILLS - 1, 1}));
    // Ids outside the table reach no table read and change nothing.
    for (uint32_t msg : {219u, 220u, 221u}) {
        Deliver(CRec(msg).U(SKILLS).U(1));
        Deliver(CRec(msg).U(0).U(1));
    }
    EXPECT_EQ(Inventory(), (Words{5, 2, SKILLS - 1, 1}));
}

TEST_F(Skills, AReplacementMovesTheCopyOnTheBarOrIsDropped) {
    Controlled();
    Owned({5});
    Deliver(CRec(220).U(5).U(3));
    Bar(ME, {5, 5, 5}, {0, 1, 2});
    // Gives skill 8 an entry, so that it can serve as a target that is already owned. In message
    // 213 the target comes first, then the source and its copy.
    Deliver(CRec(220).U(8).U(2));
    m_ui->Clear();
    // Dropped: target is the source, target has a row, the source lacks the
    // copy, a negative copy.
    for (const Words& w : {Words{5, 5, 0}, Words{8, 5, 0}, Words{9, 5, 3}, Words{9, 5, 0xffffffff}}) {
        Deliver(CRec(213).U(w[0]).U(w[1]).U(w[2]));
    }
    EXPECT_TRUE(m_ui->All().empty());
    // Copy 1 of skill 5 becomes copy 0 of skill 9 in the same slot. The indices of skill 5 have to
    // stay without gaps, so its copy 2 in slot 2 is renumbered to 1.
    Deliver(CRec(213).U(9).U(5).U(1));
    EXPECT_EQ(Slots(ME), (Words{5, 0, 9, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CharCliGetSkillCopies(5), 2u);
    EXPECT_EQ(CharCliGetSkillCopies(9), 1u);
    EXPECT_EQ(m_ui->Ids(), (Words{CHAR_UI_SKILL_COPY_ADDED, CHAR_UI_SKILL_COPY_REMOVED, CHAR_UI_SKILL_SLOTS,
                                  CHAR_UI_SKILL_REPLACED}));
    EXPECT_EQ(m_ui->Of(CHAR_UI_SKILL_REPLACED)[0].first, 9u);
}

TEST_F(Skills, ServerBarsPreloadTheEffectModelsOnGameMaps) {
    // The index is tested before the effect is fetched, since a skill's effect word may lie
    // outside the table. Both effects need a model, or fewer than two names would be expected.
    const uint32_t skill = FindSkill([](const uint32_t* r) {
        return r[SKILL_WORD_EFFECTS] < EFFECTS && ConstEffectGet(r[SKILL_WORD_EFFECTS])[1] &&
               r[SKILL_WORD_EFFECTS + 1] < EFFECTS && ConstEffectGet(r[SKILL_WORD_EFFECTS + 1])[1];
    });
    const uint32_t* row = ConstSkillGetData(skill);
    std::vector<std::u16string> expected;
    for (uint32_t i = 0; i < 2; ++i) {
        // Two characters and the terminator that the string constructor below depends on.
        char16_t name[3];
        FileIdToName(ConstEffectGet(row[SKILL_WORD_EFFECTS + i])[1], name);
        expected.emplace_back(name);
    }
    m_mission->map = MISSION_MAP_OUTPOST;
    Bar(ME, {skill});
    Deliver(CRec(216).U(ME).U(1).U(skill).U(1));
    EXPECT_TRUE(ModelPreloadFakeNames().empty());
    m_mission->map = MISSION_MAP_GAME;
    Deliver(CRec(216).U(ME).U(1).U(skill).U(1));
    EXPECT_EQ(ModelPreloadFakeNames(), expected);
    // A whole bar preloads as well, adding the same two names again for a total of 4. The empty
    // slots add none.
    Bar(ME, {skill, 0, 0});
    EXPECT_EQ(ModelPreloadFakeNames().size(), 4u);
}

TEST_F(Skills, BarsNamingSkillsOutsideTheTableAreDropped) {
    Bar(ME, {5});
    // One id outside the table drops the entire message, so the valid 6 does not replace the 5 in
    // slot 0.
    Bar(ME, {6, SKILLS});
    Deliver(CRec(216).U(ME).U(1).U(0xffff).U(0));
    Deliver(CRec(208).U(ME).U(0).U(0).U(5));
    EXPECT_EQ(Slots(ME), (Words{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(LoggedContaining("of skill"), 3);
}

TEST_F(Skills, TheMapChangeEmptiesBarsInventoryAndWaitingDisplays) {
    Bar(ME, {FindSkill([](const uint32_t* r) { return Cost(r) != 0; })});
    Owned({4});
    // Keeps the display event waiting across the reset. Played afterwards, it finds no bar for its
    // agent and must neither fail nor bring one back.
    AvQueueFakeHold(true);
    Deliver(CRec(206).U(ME).U(25));
    CharCliContextReset();
    AvQueueFakePlay();
    EXPECT_EQ(Slots(ME), Words(16, 0));
    EXPECT_EQ(Inventory(), Words{});
}

// The checked use: each refusal, then the one request that goes out.
TEST_F(Skills, ACheckedUseReturnsEachRefusalElseSendsOneRequest) {
    // Skills that keep moving are left out so that each skill chosen here differs by its type
    // alone.
    auto usable = [](const uint32_t* r, uint32_t type) {
        return r[SKILL_WORD_TYPE] == type && !(r[SKILL_WORD_FLAGS] & SKILL_FLAG_KEEPS_MOVING);
    };
    const uint32_t plain = FindSkill([&](const uint32_t* r) { return usable(r, 1); });
    const uint32_t attack = FindSkill([&](const uint32_t* r) { return usable(r, 14); });
    const uint32_t moving = FindSkill([&](const uint32_t* r) { return usable(r, 3); });
    const uint32_t barred = FindSkill([&](const uint32_t* r) { return usable(r, 17); });
    const uint32_t campaign = ConstSkillGetData(plain)[SKILL_WORD_CAMPAIGN];

    // An outpost's kind is 0, the answer of a request sent: it has its own.
    m_mission->map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), CHAR_SKILL_USE_OUTPOST);
    m_mission->map = MISSION_MAPS;
    // The value returned is the map's kind itself, which works as a refusal for any kind other
    // than 0.
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), MISSION_MAPS);
    m_mission->map = MISSION_MAP_GAME;
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), CHAR_SKILL_USE_NO_CHARACTER);
    CharBase* me = Controlled();
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), CHAR_SKILL_USE_EMPTY) << "no bar";
    Bar(ME, {plain, attack, moving, barred});
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 5, 0, 0), CHAR_SKILL_USE_EMPTY);
    me->m_status = CHAR_STATUS_DEAD;
    // The refusal is built from the inverted status, shifted down by 4 bits; the inversion is
    // applied before the shift.
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), ~CHAR_STATUS_DEAD >> 4);
    // With every bit set the inverted status is 0, which would read as a request sent. The answer
    // must be something else.
    me->m_status = 0xffffffff;
    EXPECT_NE(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), 0u);
    me->m_status = 0;
    Deliver(CRec(228).U(ME).U(plain).U(0).U(3));
    // The refusal for a recharging slot is the time left in milliseconds.
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), 3000u);
    Deliver(CRec(229).U(ME).U(plain).U(0));
    m_mission->maskA = m_mission->maskB = ~(1u << (campaign % 32));
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), 1u << (campaign % 32));
    m_mission->maskA = m_mission->maskB = 0x7fffffff;
    // All campaigns are available again, yet a skill of type 17 is refused with its campaign's
    // bit, the same answer as for a campaign that is missing.
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 3, 0, 0),
              1u << (ConstSkillGetData(barred)[SKILL_WORD_CAMPAIGN] % 32));
    // A refused use leaves no trace: neither a request nor a pending mark that nothing would
    // release.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_ui->Count(CHAR_UI_SKILL_PENDING), 0u);

    // Sent: the pending mark first, then the request of the skill's type.
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 77, 1), 0u);
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 1, 78, 0), 0u);
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 2, 79, 0), 0u);
    const auto sent = Sent();
    // Type 14 goes out as request 37, the other two as 68. Both carry the skill, its copy and the
    // two arguments of the call.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, 68u);
    EXPECT_EQ(sent[0].values, (Words{plain, 0, 77, 1}));
    EXPECT_EQ(sent[1].id, 37u);
    EXPECT_EQ(sent[1].values, (Words{attack, 0, 78, 0}));
    EXPECT_EQ(sent[2].id, 68u);
    EXPECT_EQ(SkillBarIsPending(ME, 0), 1u);
    EXPECT_EQ(Payloads(CHAR_UI_SKILL_PENDING), (Words{ME, plain, 0, 1, ME, attack, 0, 1, ME, moving, 0, 1}));
}

// A use stops the character's path first, unless the skill's type or its
// flag keeps it moving.
TEST_F(Skills, AUseStopsThePathUnlessTheSkillKeepsMoving) {
    const uint32_t plain = FindSkill([](const uint32_t* r) {
        return r[SKILL_WORD_TYPE] == 1 && !(r[SKILL_WORD_FLAGS] & SKILL_FLAG_KEEPS_MOVING);
    });
    const uint32_t flagged = FindSkill([](const uint32_t* r) {
        return r[SKILL_WORD_TYPE] == 1 && (r[SKILL_WORD_FLAGS] & SKILL_FLAG_KEEPS_MOVING);
    });
    const uint32_t moving = FindSkill([](const uint32_t* r) {
        // The flag is excluded here so that the type alone has to keep the character moving, just
        // as the skill before it relies on the flag alone.
        return ConstSkillTypeKeepsMoving(r[SKILL_WORD_TYPE]) && !(r[SKILL_WORD_FLAGS] & SKILL_FLAG_KEEPS_MOVING);
    });
    m_mission->map = MISSION_MAP_GAME;
    Controlled();
    Bar(ME, {plain, flagged, moving});
    m_ui->Clear();
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), 0u);
    // The order matters as much as the content: the path is stopped before the slot is marked
    // pending.
    EXPECT_EQ(m_ui->Ids(), (Words{CHAR_UI_PATH_STOPPED, CHAR_UI_SKILL_PENDING}));
    m_ui->Clear();
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 1, 0, 0), 0u);
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 2, 0, 0), 0u);
    EXPECT_EQ(m_ui->Count(CHAR_UI_PATH_STOPPED), 0u);
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(Skills, TheCampaignCheckIsSkippedOnTheVariantMaps) {
    uint32_t variant = 0;
    // Takes the lowest map id that either variant test accepts; the check after the loop fails if
    // there is none.
    while (variant < 877 && !ConstMapIsSkillVariantMapA(variant) && !ConstMapIsSkillVariantMapB(variant))
        ++variant;
    ASSERT_LT(variant, 877u);
    const uint32_t plain = FindSkill([](const uint32_t* r) { return r[SKILL_WORD_TYPE] == 1; });
    m_mission->map = MISSION_MAP_GAME;
    m_mission->mapId = variant;
    // No campaign is available, so on an ordinary game map this use would be refused with the
    // campaign's bit.
    m_mission->maskA = m_mission->maskB = 0;
    MakeControlled();
    Bar(ME, {plain});
    EXPECT_EQ(CharCliSkillbarUseSkillChecked(ME, 0, 0, 0), 0u);
    ASSERT_EQ(Sent().size(), 1u);
}

TEST_F(Skills, FindNextWalksThePlayerSkillsOfACampaignAndProfession) {
    // Takes its campaign and profession from a real row, so that the expected list, built by
    // scanning the whole table, holds at least this skill.
    const uint32_t* first = ConstSkillGetData(FindSkill([](const uint32_t* r) {
        return ConstSkillIsPlayerSkill(r) && ConstSkillGetProfession(r) != 0;
    }));
    const uint32_t campaign = first[SKILL_WORD_CAMPAIGN], profession = ConstSkillGetProfession(first);
    Words found, expected;
    for (uint32_t s = 1; s < SKILLS; ++s) {
        const uint32_t* r = ConstSkillGetData(s);
        if (ConstSkillIsPlayerSkill(r) && r[SKILL_WORD_CAMPAIGN] == campaign && ConstSkillGetProfession(r) == profession)
            expected.push_back(s);
    }
    // The index carries the position from one call to the next and must not be touched in between.
    // It ends at SKILLS once the table is used up.
    uint32_t index = 0, skill = 0;
    while (CharCliSkillFindNext(campaign, profession, &index, &skill))
        found.push_back(skill);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(index, SKILLS);
}

// The preference setters as the store hands them over, recorded.
std::vector<std::string> s_prefCalls;
// The lambdas capture nothing, so they write to a list at namespace scope, which the test clears
// at the start of each pass.
const CharPrefOps s_recordingPrefs = {
    [](uint32_t pref, uint32_t value) {
        s_prefCalls.push_back("flag " + std::to_string(pref) + " " + std::to_string(value));
    },
    [](uint32_t pref, uint32_t value) {
        s_prefCalls.push_back("value " + std::to_string(pref) + " " + std::to_string(value));
    },
};

// Message 222 sets the sealed deck's preferences (seed, count 20, every
// campaign) through the store's setters, then tells the deck builder the
// seed and the bar's windows the agent; without setters only the interface
// hears of it.
TEST_F(Skills, TheServersBarResetSetsTheSealedDecksPreferencesThenTellsTheInterface) {
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "setters installed" : "no setters");
        s_prefCalls.clear();
        m_ui->Clear();
        CharCliSetPrefOps(installed ? &s_recordingPrefs : nullptr);
        Deliver(CRec(222).U(ME).U(0x3407));
        // 13319 is 0x3407, the seed in the message. The two values are set before the five flags,
        // and the comparison fixes that order.
        const std::vector<std::string> expected = {"value 34 13319", "value 35 20", "flag 73 1", "flag 74 1",
                                                   "flag 75 1", "flag 76 1", "flag 77 1"};
        EXPECT_EQ(s_prefCalls, installed ? expected : std::vector<std::string>{});
        EXPECT_EQ(m_ui->Ids(), (std::vector<uint32_t>{CHAR_UI_SKILLBAR_RESET, CHAR_UI_SKILL_SLOTS}));
        ASSERT_EQ(m_ui->Count(CHAR_UI_SKILLBAR_RESET), 1u);
        EXPECT_EQ(m_ui->Of(CHAR_UI_SKILLBAR_RESET)[0].first, 0x3407u);
        EXPECT_EQ(Payloads(CHAR_UI_SKILL_SLOTS), Words{ME});
    }
    // The setters outlive the fixture, so they are taken out again by hand.
    CharCliSetPrefOps(nullptr);
}

using SkillsDeath = Skills;

TEST_F(SkillsDeath, TheProgramsOwnSlotsAndAgentsAreChecked) {
    uint32_t skill, copy;
    // EXPECT_DEATH runs its statement in a child process, so none of these calls changes the state
    // seen here. Slot 8 is the first past the bar, and the text matched tells which check stopped
    // the program.
    EXPECT_DEATH(CharCliSkillbarGetSkill(ME, 8, &skill, &copy), "hotKey < CHAR_SKILL_HOTKEYS");
    EXPECT_DEATH(CharCliSkillbarGetAdrenaline(0, 0), "agent \\|\\| \\(context->clientFlags");
    EXPECT_DEATH(CharCliSkillbarUseSkillChecked(ME, 8, 0, 0), "hotKey < CHAR_SKILL_HOTKEYS");
    EXPECT_DEATH(SkillBarGetRechargeLeft(ME, 8), "hotKey < arrsize");
    EXPECT_DEATH(CharCliSkillbarUseSkill(ME, 8), "hotKey < CHAR_SKILL_HOTKEYS");
    EXPECT_DEATH(CharCliSkillbarSwap(ME, 0, 8), "hotKey < arrsize");
    EXPECT_DEATH(CharCliSkillbarSetSkill(ME, 8, 5, 0), "hotKey < arrsize");
    EXPECT_DEATH(CharCliSkillbarUseSkillOnTarget(ME, 8, 0), "hotKey < arrsize");
    // With the synth flag agent 0 is accepted and simply has no adrenaline, the counterpart of the
    // check that fails above.
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    EXPECT_EQ(CharCliSkillbarGetAdrenaline(0, 0), 0u);
}

}  // namespace
