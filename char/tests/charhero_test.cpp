// The hero pool after scripts of server messages, its API for the windows
// and the mercenary looks taken from the local player's equipment.
#include <bit>
#include <cmath>

#include "char/charhero.h"
#include "char/charheroapi.h"
#include "char/charmsgint.h"
#include "char/tests/charclitest.h"
#include "char/tests/charmsgtest.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcliint.h"
#include "mission/cli/mscliint.h"
#include "tests/support/testlogsink.h"

namespace {

constexpr float INF = HUGE_VALF;

// The fixture records the hero broadcasts and puts a loopback in place of the server connection.
// Tests deliver server messages, read the pool through its API and decode the requests sent. Pool
// rows are found by hero and active rows by agent, and both must agree on which hero belongs to
// which agent.
class Heroes : public CharCliTest {
public:
    void SetUp() override {
        CharCliTest::SetUp();
        // One recorder at a time: the old one's end would silence the new.
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_HERO_ACTIVATED, CHAR_UI_HERO_ADDED, CHAR_UI_HERO_AI_MODE, CHAR_UI_HERO_DEACTIVATED,
            CHAR_UI_HERO_DISABLED, CHAR_UI_HERO_ENABLED, CHAR_UI_HERO_VALUE, CHAR_UI_HERO_TARGET,
            CHAR_UI_HERO_FLAGGED});
        // The rows are copied while the broadcast runs, because a test reads them later, when the
        // row in the store may have changed or gone.
        m_ui->Copy(CHAR_UI_HERO_ACTIVATED, sizeof(CharHeroActive));
        m_ui->Copy(CHAR_UI_HERO_AI_MODE, sizeof(CharHeroActive));
        m_ui->Copy(CHAR_UI_HERO_TARGET, sizeof(CharHeroActive));
        m_ui->Copy(CHAR_UI_HERO_DEACTIVATED, sizeof(CharHeroActive));
        m_ui->Copy(CHAR_UI_HERO_ADDED, sizeof(CharHeroData));
        m_ui->Copy(CHAR_UI_HERO_DISABLED, sizeof(CharHeroData));
        m_ui->Copy(CHAR_UI_HERO_ENABLED, sizeof(CharHeroData));
        m_ui->Copy(CHAR_UI_HERO_VALUE, sizeof(CharHeroData));
        // The agent id comes first and the point after it, which puts the plane at byte 12.
        m_ui->Copy(CHAR_UI_HERO_FLAGGED, 20);
        // Tests write the map and the local player's id through this pointer, since the hero
        // commands depend on both.
        m_mission = MissionCliGetContext();
        m_loop = std::make_unique<GameLoopback>();
        CharMsgSetConnection(m_loop->Conn());
    }
    void TearDown() override {
        // The connection is unset before the loopback that owns it is destroyed, so no sender
        // keeps a dead pointer.
        CharMsgSetConnection(nullptr);
        m_loop.reset();
        // The item context exists only in tests that called Wear. Its slot is emptied before the
        // context is destroyed.
        if (m_items) {
            PropSet(PROP_SLOT_ITEM, nullptr);
            ItemCliContextDestroy(m_items);
        }
        CharCliTest::TearDown();
    }

    // 114: hero, level, five values, the disabled flag.
    static void DataShort(uint32_t hero, uint32_t level, const Words& values, uint32_t disabled = 0) {
        CRec r(114);
        r.U(hero).U(level);
        // The message has room for exactly five values, so callers must pass five; with fewer the
        // disabled flag would land in a value's place.
        for (uint32_t v : values)
            r.U(v);
        Deliver(r.U(disabled));
    }
    // 115 with a source, looks and name.
    static void DataFull(uint32_t hero, uint32_t level, uint32_t source, const std::u16string& name) {
        CRec r(115);
        r.U(hero).U(level).U(1).U(2).U(30).U(40).U(5).U(0).U(source);
        // The ten words are the five appearances, 100 to 104, and then the five colours, 105 to
        // 109.
        for (uint32_t i = 0; i < 10; ++i)
            r.U(100 + i);
        Deliver(r.Str(name, 32));
    }
    static void Activate(uint32_t hero, uint32_t agent, uint32_t inventory = 0, uint32_t mode = 1) {
        Deliver(CRec(113).U(hero).U(agent).U(inventory).U(mode));
    }

    // Every request sent since the last call, decoded.
    std::vector<Decoded> Sent() {
        std::vector<Decoded> out;
        // Requests arrive as one run of bytes without separators, so each has to be decoded to
        // learn where the next begins.
        const Bytes wire = m_loop->Sent();
        for (size_t at = 0; at + 2 <= wire.size();) {
            // The message id is the low 15 bits of a little-endian word; the top bit is masked off
            // before the lookup.
            const ExpectedDef* def = FindSendDef((wire[at] | wire[at + 1] << 8) & 0x7fff);
            Decoded decoded;
            if (!def || !DecodeMessage(wire, at, *def, &decoded)) {
                // Without a known length there is no way to find the next request, so decoding
                // stops here and what was read so far is returned.
                ADD_FAILURE() << "undecodable request at " << at;
                break;
            }
            out.push_back(decoded);
            at += decoded.bytes;
        }
        return out;
    }

    // The local player's inventory, equipment bag 200 with the items given
    // (slot, id, file, variant byte, colour).
    struct Worn {
        uint32_t slot, id, file, variant, colour;
    };
    void Wear(const std::vector<Worn>& worn) {
        // The item context is made on first use, so tests that need no equipment run without one.
        if (!PropGet(PROP_SLOT_ITEM)) {
            m_items = ItemCliContextCreate();
            PropSet(PROP_SLOT_ITEM, m_items);
        }
        ItemCliContext* items = ItemCliGetContext();
        InventoryCreate(items, 1, 0);
        CBag* bag = BagNew(items);
        BagCreate(items, bag, ITEM_BAG_TYPE_EQUIP, ITEM_BAG_SLOTS, 200, ITEM_EQUIP_SLOTS, nullptr);
        InventoryAddBag(InventoryFind(items, 1), bag);
        for (const Worn& w : worn) {
            // ItemCreate reports through this argument; the test does not look at the answer.
            bool was = false;
            CItem* item = ItemCreate(items, w.id, w.file, 0, w.variant, w.colour, 0, 0, 0, 0, &was);
            BagAddItem(item, bag, w.slot);
        }
    }

    static std::vector<uint32_t> Values(const CharHeroData* row) {
        return std::vector<uint32_t>(row->values, row->values + CHAR_HERO_VALUES);
    }
    // Appearances come first and colours second, so the colour of part i is at CHAR_HERO_PARTS +
    // i, for example part 2 at index 7.
    static std::vector<uint32_t> Looks(const CharHeroData* row) {
        std::vector<uint32_t> out(row->appearance, row->appearance + CHAR_HERO_PARTS);
        out.insert(out.end(), row->colours, row->colours + CHAR_HERO_PARTS);
        return out;
    }

    MissionCliContext* m_mission = nullptr;
    std::unique_ptr<GameLoopback> m_loop;
    ItemCliContext* m_items = nullptr;
};

template <typename Row>
Row Payload(const BroadcastRecorder::Seen& seen) {
    // The row starts zeroed, so a payload of the wrong size is reported once and then reads as
    // zeros, not as stray memory.
    Row row{};
    EXPECT_EQ(seen.data.size(), sizeof(Row));
    if (seen.data.size() == sizeof(Row))
        memcpy(&row, seen.data.data(), sizeof(Row));
    return row;
}

TEST_F(Heroes, PoolAndActiveRowsFollowTheScript) {
    // The source is 0, so the name in this message must not be kept; that is checked further down.
    DataFull(9, 12, 0, u"ignored without a source");
    DataShort(3, 7, {1, 2, 0x30000, 0x40000, 5}, 1);
    DataFull(5, 20, 77, u"Tamsin of the Long Road, a name longer than twenty");
    ASSERT_EQ(CharCliHeroDataGetCount(), 3u);
    // Sorted by hero, whatever the arrival order.
    uint32_t it = 0;
    std::vector<uint32_t> order;
    while (const CharHeroData* row = CharCliHeroDataEnum(&it))
        order.push_back(row->hero);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 5, 9}));
    // At the end the iterator keeps giving null and does not start over.
    EXPECT_EQ(CharCliHeroDataEnum(&it), nullptr);

    const CharHeroData* three = CharCliHeroGetData(3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->level, 7u);
    EXPECT_EQ(Values(three), (std::vector<uint32_t>{1, 2, 0x30000, 0x40000, 5}));
    EXPECT_EQ(three->flags, CHAR_HERO_FLAG_DISABLED);
    EXPECT_EQ(CharCliHeroIsDisabled(3), 1u);
    // The short message carries no looks, so all ten words must be zero.
    EXPECT_EQ(Looks(three), std::vector<uint32_t>(10, 0));
    const CharHeroData* five = CharCliHeroGetData(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->mercenarySource, 77u);
    EXPECT_EQ(Looks(five), (std::vector<uint32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    EXPECT_EQ(std::u16string(five->name), u"Tamsin of the Long ") << "19 units and the terminator";
    EXPECT_EQ(CharCliHeroGetData(9)->name[0], 0) << "no name without a mercenary source";
    EXPECT_EQ(CharCliHeroIsDisabled(9), 0u);
    EXPECT_EQ(CharCliHeroIsDisabled(4), 0u) << "an absent hero is not disabled";
    ASSERT_EQ(m_ui->Count(CHAR_UI_HERO_ADDED), 3u);
    // Broadcasts follow the order of arrival, unlike the sorted pool: the second one is hero 3.
    EXPECT_EQ(Payload<CharHeroData>(m_ui->Of(CHAR_UI_HERO_ADDED)[1]).hero, 3u);

    // Agent 40 is activated before agent 31, so a list kept in order of arrival would fail the
    // check on sorting.
    Activate(5, 40, 400, 2);
    Activate(3, 31, 310, 0);
    ASSERT_EQ(CharCliHeroGetCount(), 2u);
    it = 0;
    EXPECT_EQ(CharCliHeroEnum(&it)->agent, 31u) << "sorted by agent";
    EXPECT_EQ(CharCliHeroEnum(&it)->agent, 40u);
    EXPECT_EQ(CharCliHeroEnum(&it), nullptr);
    const CharHeroActive* active = CharCliHeroGetByAgent(40);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->hero, 5u);
    EXPECT_EQ(active->inventory, 400u);
    EXPECT_EQ(active->aiMode, 2u);
    // A hero without a flag has an infinite point, as 0, 0 would be a place on the map.
    EXPECT_TRUE(std::isinf(active->flagPoint.x) && std::isinf(active->flagPoint.y));
    EXPECT_EQ(active->target, 0u);
    // Activation also writes the agent into the pool row, which is how a hero leads back to its
    // agent.
    EXPECT_EQ(CharCliHeroGetData(5)->agent, 40u);
    EXPECT_EQ(m_ui->Count(CHAR_UI_HERO_ACTIVATED), 2u);

    // Mode, target, flag, disable, enable, value.
    Deliver(CRec(97).U(40).U(1));
    Deliver(CRec(98).U(40).U(77));
    Deliver(CRec(101).U(40).F(12.5f).F(-3).U(2));
    Deliver(CRec(117).U(9));
    Deliver(CRec(118).U(3));
    Deliver(CRec(120).U(3).U(0xabcdef));
    // The row is looked up again after the messages, so the test does not rely on the earlier
    // pointer.
    active = CharCliHeroGetByAgent(40);
    EXPECT_EQ(active->aiMode, 1u);
    EXPECT_EQ(active->target, 77u);
    EXPECT_EQ(active->flagPoint.x, 12.5f);
    EXPECT_EQ(active->flagPoint.y, -3.f);
    EXPECT_EQ(active->flagPoint.plane, 2u);
    EXPECT_EQ(Payload<CharHeroActive>(m_ui->Of(CHAR_UI_HERO_AI_MODE)[0]).aiMode, 1u);
    EXPECT_EQ(Payload<CharHeroActive>(m_ui->Of(CHAR_UI_HERO_TARGET)[0]).target, 77u);
    const auto flagged = m_ui->Of(CHAR_UI_HERO_FLAGGED);
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(ByteLoadU32(flagged[0].data.data()), 40u);
    EXPECT_EQ(ByteLoadU32(flagged[0].data.data() + 12), 2u);
    EXPECT_EQ(CharCliHeroIsDisabled(9), 1u);
    EXPECT_EQ(CharCliHeroIsDisabled(3), 0u);
    EXPECT_EQ(CharCliHeroGetData(3)->values[CHAR_HERO_VALUE_SET], 0xabcdefu);
    // The payload is the whole pool row. The value set by message 120 is number 3, the same one
    // the index CHAR_HERO_VALUE_SET reads above.
    EXPECT_EQ(Payload<CharHeroData>(m_ui->Of(CHAR_UI_HERO_VALUE)[0]).values[3], 0xabcdefu);
    EXPECT_EQ(m_ui->Count(CHAR_UI_HERO_DISABLED), 1u);
    EXPECT_EQ(m_ui->Count(CHAR_UI_HERO_ENABLED), 1u);

    // Modes and targets for agents that are no heroes change nothing and
    // send nothing: pets take them too.
    m_ui->Clear();
    Deliver(CRec(97).U(41).U(2));
    Deliver(CRec(98).U(41).U(2));
    EXPECT_TRUE(m_ui->All().empty());

    // The argument is an agent, not a hero: agent 40 leads to hero 5. Agent 41 belongs to no hero,
    // so the second call changes no row.
    HeroSetLevel(40, 21);
    EXPECT_EQ(CharCliHeroGetData(5)->level, 21u);
    HeroSetLevel(41, 99);
    EXPECT_EQ(CharCliHeroGetData(3)->level, 7u);

    // Deactivating broadcasts the row as it was, after it left the store.
    bool goneDuringBroadcast = false;
    // The decoder runs while the broadcast is being sent, the one moment when a test can see
    // whether the store was already changed.
    m_ui->SetDecoder([&](uint32_t msg, uintptr_t, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg == CHAR_UI_HERO_DEACTIVATED)
            goneDuringBroadcast = !CharCliHeroGetByAgent(40) && CharCliHeroGetData(5)->agent == 0;
    });
    // Two things must happen before the broadcast: the active row is gone and the pool row's agent
    // is back to 0. A listener that asks the API then gets the new state, while the payload still
    // has the old row.
    Deliver(CRec(116).U(40));
    EXPECT_TRUE(goneDuringBroadcast);
    const auto gone = m_ui->Of(CHAR_UI_HERO_DEACTIVATED);
    ASSERT_EQ(gone.size(), 1u);
    const CharHeroActive was = Payload<CharHeroActive>(gone[0]);
    EXPECT_EQ(was.agent, 40u);
    EXPECT_EQ(was.hero, 5u);
    EXPECT_EQ(was.target, 77u);
    EXPECT_EQ(was.flagPoint.x, 12.5f);
    EXPECT_EQ(CharCliHeroGetCount(), 1u);

    // The agent's removal takes the active row out as well, silently.
    Deliver(CRec(247).U(31));
    EXPECT_EQ(CharCliHeroGetCount(), 0u);
    EXPECT_EQ(CharCliHeroGetData(3)->agent, 0u);
    // The second deactivation broadcast comes from removing agent 31. What the removal leaves out
    // is the log line, also when the agent has no hero any more, while message 116 does log in
    // that case.
    EXPECT_EQ(m_ui->Count(CHAR_UI_HERO_DEACTIVATED), 2u);
    Deliver(CRec(247).U(31));
    EXPECT_EQ(LoggedContaining("Hero not activated"), 0);
    EXPECT_EQ(CharCliHeroDataGetCount(), 3u) << "pool rows stay until the map changes";
}

// Messages that contradict the pool are logged and change nothing.
TEST_F(Heroes, InconsistentMessagesOnlyLog) {
    DataShort(3, 7, {1, 2, 3, 4, 5});
    Activate(3, 31);
    // Taken with one hero in the pool and active, so a message that was wrongly accepted would
    // change the text.
    const std::string before = Snapshot();
    m_ui->Clear();
    struct Case {
        const char* what;
        CRec rec;
        const char* log;
    };
    // The cases stay close to valid messages: HEROES is the first hero id past the table, 0x10000
    // the first agent id too large, CHAR_AI_MODES the first mode that does not exist. The value
    // message logs the same text as enabling does.
    const Case cases[] = {
        {"second add", CRec(114).U(3).U(9).U(0).U(0).U(0).U(0).U(0).U(0), "Hero already added"},
        {"hero 0", CRec(114).U(0).U(9).U(0).U(0).U(0).U(0).U(0).U(0), "no such hero"},
        {"hero beyond the table", CRec(114).U(HEROES).U(9).U(0).U(0).U(0).U(0).U(0).U(0), "no such hero"},
        {"hero 65535", CRec(114).U(0xffff).U(9).U(0).U(0).U(0).U(0).U(0).U(0), "no such hero"},
        {"second activation of an agent", CRec(113).U(3).U(31).U(0).U(0), "Hero already activated"},
        {"activation of a hero outside the pool", CRec(113).U(4).U(32).U(0).U(0), "not in hero pool, dropped"},
        {"activation on agent 0", CRec(113).U(3).U(0).U(0).U(0), "no such agent"},
        {"activation on agent 65536", CRec(113).U(3).U(0x10000).U(0).U(0), "no such agent"},
        {"activation in AI mode 3", CRec(113).U(3).U(32).U(0).U(CHAR_AI_MODES), "no AI mode 3"},
        {"AI mode 3", CRec(97).U(31).U(CHAR_AI_MODES), "no AI mode 3"},
        {"AI mode 0xffffffff", CRec(97).U(31).U(0xffffffff), "no AI mode 4294967295"},
        {"deactivation of no hero", CRec(116).U(32), "Hero not activated"},
        {"flag for no hero", CRec(101).U(32).F(1).F(2).U(0), "Hero not activated"},
        {"disable outside the pool", CRec(117).U(4), "HeroDisable (hero 4): Hero not in hero pool"},
        {"enable outside the pool", CRec(118).U(4), "HeroEnable (hero 4): Hero not in hero pool"},
        {"value outside the pool", CRec(120).U(4).U(1), "HeroEnable (hero 4): Hero not in hero pool"},
    };
    for (const Case& c : cases) {
        // The log is emptied before each case because several share a text; the count must then be
        // exactly one.
        LogCaptureAllClear();
        Deliver(c.rec);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(LoggedContaining(c.log), 1) << c.what;
    }
    EXPECT_TRUE(m_ui->All().empty());
    // Outside the pool this call must change nothing either, though here no log line is asked for.
    HeroSetMercenary(4, 1);
    EXPECT_EQ(Snapshot(), before);
}

// One hero on two agents would leave the first active row behind with a
// pool row naming the other agent.
TEST_F(Heroes, ActivatingAnActiveHeroElsewhereMovesIt) {
    DataShort(3, 7, {1, 2, 3, 4, 5});
    Activate(3, 31);
    // The second activation first takes agent 31's row out, which accounts for the single
    // deactivation broadcast, and then adds the row for agent 35.
    Activate(3, 35);
    EXPECT_EQ(LoggedContaining("already active on agent 31"), 1);
    EXPECT_EQ(CharCliHeroGetCount(), 1u);
    EXPECT_FALSE(CharCliHeroGetByAgent(31));
    ASSERT_TRUE(CharCliHeroGetByAgent(35));
    EXPECT_EQ(CharCliHeroGetData(3)->agent, 35u);
    EXPECT_EQ(m_ui->Count(CHAR_UI_HERO_DEACTIVATED), 1u);
    // The first agent's later removal leaves the hero where it is now.
    Deliver(CRec(116).U(31));
    // Agent 31 has no row any more, so its late message must not clear the agent in the pool row,
    // which now says 35.
    EXPECT_EQ(CharCliHeroGetData(3)->agent, 35u);
}

TEST_F(Heroes, HeroAgentsAreNamedFromTheHeroTable) {
    Npc(2, 0, 7, u"wolf");
    Spawn(31, CHAR_CLASS_MONSTER_BASE + 2);
    DataShort(3, 7, {1, 2, 3, 4, 5});
    // Before the activation the name comes from the monster definition. Checking it first shows
    // that the later change is due to the hero.
    EXPECT_EQ(Str(CharCliGetAgentName(31)), Str(CharCliTextGet(Ctx()->npcDefArray[2].name)));
    Activate(3, 31);
    // Word 3 of the hero's client data is the text id of its name, which is expected in coded
    // form.
    const std::u16string want = Str(TextMakeCoded(ConstHeroGetClientData(3)[3]));
    EXPECT_EQ(Str(CharCliGetAgentName(31)), want);
    // An agent-info name comes first.
    Deliver(CRec(154).U(31).Str(u"Kesh", 32));
    EXPECT_EQ(Str(CharCliGetAgentName(31)), u"Kesh");
    // A hero agent the agent layer has not made yet is still named.
    DataShort(4, 7, {1, 2, 3, 4, 5});
    // No spawn came for agent 33, so the name has to be found through the active row alone.
    Activate(4, 33);
    EXPECT_EQ(Str(CharCliGetAgentName(33)), Str(TextMakeCoded(ConstHeroGetClientData(4)[3])));
}

TEST_F(Heroes, ResetEmptiesThePoolAndTheLists) {
    DataShort(3, 7, {1, 2, 3, 4, 5});
    Activate(3, 31);
    CharCliContext* c = Ctx();
    // Both are given contents first, so that the zeros after the reset mean something.
    c->partyFormationValue = 4;
    c->hireableList.Add(9);
    CharCliContextReset();
    EXPECT_EQ(CharCliHeroGetCount(), 0u);
    EXPECT_EQ(CharCliHeroDataGetCount(), 0u);
    EXPECT_EQ(c->partyFormationValue, 0u);
    EXPECT_EQ(c->hireableList.Count(), 0u);
    // The pool fills again on the next map.
    DataShort(3, 8, {1, 2, 3, 4, 5});
    // Without a full reset this would be refused, since hero 3 would still be in the pool and
    // active on agent 31.
    Activate(3, 31);
    EXPECT_EQ(CharCliHeroGetByAgent(31)->hero, 3u);
}

TEST_F(Heroes, CommandsCheckTheMapBeforeSending) {
    // Each coordinate has its own value, so swapped fields would show. The last member is not part
    // of the flag requests below.
    const CharCliPosition point{1.5f, -2.f, 3, 0};
    m_mission->map = MISSION_MAP_OUTPOST;
    CharCliFlagHero(40, point);
    CharCliFlagAllHeroes(point);
    // A result of 0 means that the request was sent; on a game map the map's own value comes back
    // and nothing is sent.
    EXPECT_EQ(CharCliPartyAddHero(3), 0u);
    // HEROES is allowed when kicking but not when adding, as the range assertions in the death
    // test show.
    EXPECT_EQ(CharCliPartyKickHero(HEROES), 0u);
    CharCliHeroSetAiMode(40, 2);
    CharCliHeroLockTarget(40, 41);
    CharCliHeroUnlockTarget(40);
    CharCliSetAiMode(1);
    // Decoded requests hold plain words, so the floats are compared by their bit patterns.
    const uint32_t x = std::bit_cast<uint32_t>(1.5f), y = std::bit_cast<uint32_t>(-2.f);
    // The two flag commands are missing from this list because an outpost does not send them; the
    // other five go out in call order.
    std::vector<std::pair<uint32_t, Words>> want = {
        {28, {3}}, {29, {HEROES}}, {19, {40, 2}}, {20, {40, 41}}, {21, {40}}};
    std::vector<std::pair<uint32_t, Words>> got;
    for (const Decoded& d : Sent())
        got.push_back({d.id, d.values});
    // At least five are required before the last is taken off, since pop_back on an empty vector
    // is undefined.
    ASSERT_GE(got.size(), 5u);
    got.pop_back();  // the request of CharCliSetAiMode, checked with the senders
    EXPECT_EQ(got, want);

    m_mission->map = MISSION_MAP_GAME;
    EXPECT_EQ(CharCliPartyAddHero(3), MISSION_MAP_GAME);
    EXPECT_EQ(CharCliPartyKickHero(3), MISSION_MAP_GAME);
    CharCliFlagHero(40, point);
    CharCliFlagAllHeroes(point);
    got.clear();
    for (const Decoded& d : Sent())
        got.push_back({d.id, d.values});
    want = {{24, {40, x, y, 3}}, {25, {x, y, 3}}};
    EXPECT_EQ(got, want);
}

using HeroesDeathTest = Heroes;

TEST_F(HeroesDeathTest, CommandsAssertTheirRanges) {
    // In this style the death test starts the binary anew for each statement, which avoids forking
    // a process that may have other threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(CharCliHeroSetAiMode(1, CHAR_AI_MODES), "mode < CHAR_AI_MODES");
    EXPECT_DEATH(CharCliPartyAddHero(HEROES), "hero < HEROES");
    EXPECT_DEATH(CharCliPartyAddHero(HERO_UNUSED), "hero != HERO_UNUSED");
    // One more than in the add check: HEROES itself passes here, so the first refused value is
    // HEROES + 1.
    EXPECT_DEATH(CharCliPartyKickHero(HEROES + 1), "hero <= HEROES");
    EXPECT_DEATH(CharCliMercenaryClear(0), "hero != HERO_UNUSED");
    EXPECT_DEATH(CharCliMercenarySet(HEROES + 1, 0), "hero <= HEROES");
}

TEST_F(Heroes, MercenaryTakesTheWornLooksAndTheName) {
    // The looks and the name are taken from the local player, so this id must match the player
    // created next.
    m_mission->playerId = 4;
    Player(4, 20, u"Ayla Fenn of the Western Marches", CharCliSummaryMakeSlot(3, 2));
    DataFull(5, 20, 0, u"");
    Wear({{0, 50, 0x5000, 9, 0x1111},  // the weapon hand takes no part
          {2, 52, 0x5200, 1, 0x2222},
          {4, 54, 0x5400, 2, 0x4444},
          {6, 56, 0x5600, 3, 0x6666}});
    m_mission->map = MISSION_MAP_OUTPOST;
    CharCliMercenarySet(5, 0);
    const CharHeroData* row = CharCliHeroGetData(5);
    EXPECT_EQ(row->mercenarySource, 1u) << "the value the server is told, for an empty summary";
    // A look word is the variant in the top byte over the file: 1 << 24 | 0x5200 is 0x1005200.
    // Equipment slots 2 to 6 become parts 0 to 4, so slots 2, 4 and 6 fill parts 0, 2 and 4.
    EXPECT_EQ(Looks(row), (std::vector<uint32_t>{0x1005200, 0, 0x2005400, 0, 0x3005600, 0x2222, 0, 0x4444, 0, 0x6666}));
    EXPECT_EQ(std::u16string(row->name), u"Ayla Fenn of the We");
    std::vector<std::pair<uint32_t, Words>> got;
    for (const Decoded& d : Sent())
        got.push_back({d.id, d.values});
    // In an outpost the hero is first kicked from the party by request 29, and then request 84
    // tells the server the new source.
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, Words>>{{29, {5}}, {84, {5, 1}}}));

    // Clearing disables the hero and clears the looks but keeps the name.
    m_mission->map = MISSION_MAP_GAME;
    CharCliMercenaryClear(5);
    // The pointer from before still reads the same pool row: clearing changes the row in place and
    // does not remove it.
    EXPECT_EQ(row->mercenarySource, 0u);
    EXPECT_EQ(Looks(row), std::vector<uint32_t>(10, 0));
    EXPECT_EQ(std::u16string(row->name), u"Ayla Fenn of the We");
    EXPECT_EQ(CharCliHeroIsDisabled(5), 1u);
    got.clear();
    for (const Decoded& d : Sent())
        got.push_back({d.id, d.values});
    // On a game map the kick is held back by the map check, so the source of 0 is the one request
    // sent.
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, Words>>{{84, {5, 0}}}));
}

// The costume tables' files run past 16 bits: a look word must give back
// both the file and the variant.
TEST_F(Heroes, MercenaryLooksKeepFilesBeyondSixteenBits) {
    m_mission->playerId = 4;
    const uint32_t primary = 2;
    Player(4, 20, u"Ayla", CharCliSummaryMakeSlot(3, primary));
    DataFull(5, 20, 0, u"");
    const uint32_t hatFile = ConstCostumeGetHatFile(7, primary - 1);
    // The test proves nothing unless the table's file really needs more than 16 bits, so that is
    // required first.
    ASSERT_GT(hatFile, 0xffffu);
    // 0x1000000 is the first value that needs a 25th bit, one past what the 24-bit file field
    // holds. Slot 8 has the costume hat, with a variant whose top bit is set to show that the
    // shift back does not extend a sign.
    Wear({{2, 52, 0x15200, 1, 0x2222}, {3, 53, 0x5300, 0xff, 0x3333}, {5, 55, 0x1000000, 2, 0x5555},
          {8, 58, hatFile, 0x81, 0x8888}});
    // This flag puts the costume hat in part 2, as the next test spells out case by case.
    Ctx()->accountFlags = 0x40;
    HeroSetMercenary(5, 9);
    const CharHeroData* row = CharCliHeroGetData(5);
    struct Part {
        uint32_t file, variant, colour;
    };
    // Parts 3 and 4 are left out of the list and so are zero: slot 5's file is refused and slot 6
    // is empty.
    const Part want[CHAR_HERO_PARTS] = {{0x15200, 1, 0x2222}, {0x5300, 0xff, 0x3333}, {hatFile, 0x81, 0x8888}};
    for (uint32_t i = 0; i < CHAR_HERO_PARTS; ++i) {
        const uint32_t word = row->appearance[i];
        EXPECT_EQ(word & CHAR_HERO_LOOK_FILE_MASK, want[i].file) << i;
        EXPECT_EQ(word >> CHAR_HERO_LOOK_VARIANT_SHIFT, want[i].variant) << i;
        EXPECT_EQ(row->colours[i], want[i].colour) << i;
    }
    // Past 24 bits a file cannot be held: part 3 stays empty.
    EXPECT_EQ(LoggedContaining("does not fit a look"), 1);
}

TEST_F(Heroes, MercenaryCostumesFollowTheAccountFlags) {
    m_mission->playerId = 4;
    const uint32_t primary = 2;  // the costume tables' profession 1
    Player(4, 20, u"Ayla", CharCliSummaryMakeSlot(3, primary));
    ASSERT_EQ(Ctx()->playerArray[4].charData.primaryProfession, primary);
    DataFull(5, 20, 0, u"");
    const uint32_t bodySet = 4, hatSet = 7;
    const uint32_t bodyFile = ConstCostumeGetBodyFile(bodySet, 0, primary - 1);
    const uint32_t hatFile = ConstCostumeGetHatFile(hatSet, primary - 1);
    // The client gets from the worn file back to its set, so the file must lead to this set and no
    // other; otherwise the expected looks would be wrong.
    ASSERT_EQ(ConstCostumeFindBody(primary - 1, 0, bodyFile), bodySet) << "the table's files are distinct";
    ASSERT_EQ(ConstCostumeFindHat(primary - 1, hatFile), hatSet);
    // Slot 3 is ordinary armour, slot 7 the body costume and slot 8 the costume hat. Each has its
    // own variant and colour, so a mix-up shows.
    Wear({{3, 53, 0x5300, 1, 0x3333}, {7, 57, bodyFile, 6, 0x7777}, {8, 58, hatFile, 8, 0x8888}});
    // A costume part combines the variant of the one worn item, 6, with the set's own file for
    // that part.
    auto body = [&](uint32_t part) { return 6u << 24 | ConstCostumeGetBodyFile(bodySet, part, primary - 1); };

    struct Case {
        uint32_t accountFlags;
        std::vector<uint32_t> looks;
    };
    // The flag 0x10 shows the body costume: look parts 0, 1, 3 and 4 take costume parts 3, 1, 0
    // and 2 and cover the armour in part 1. The flag 0x40 puts the hat in part 2. With both set
    // the two do not overlap, and without flags the armour alone is seen.
    const Case cases[] = {
        {0, {0, 0x1005300, 0, 0, 0, 0, 0x3333, 0, 0, 0}},
        {0x10, {body(3), body(1), 0, body(0), body(2), 0x7777, 0x7777, 0, 0x7777, 0x7777}},
        {0x40, {0, 0x1005300, 8u << 24 | hatFile, 0, 0, 0, 0x3333, 0x8888, 0, 0}},
        {0x50, {body(3), body(1), 8u << 24 | hatFile, body(0), body(2), 0x7777, 0x7777, 0x8888, 0x7777, 0x7777}},
    };
    for (const Case& c : cases) {
        Ctx()->accountFlags = c.accountFlags;
        // The same row is filled again for each case, so every word must be rewritten: the third
        // case wants zeros where the second left body parts.
        HeroSetMercenary(5, 9);
        EXPECT_EQ(Looks(CharCliHeroGetData(5)), c.looks) << c.accountFlags;
    }

    // Without a profession there are no costumes to look up.
    Ctx()->playerArray[4].charData.primaryProfession = 0;
    Ctx()->accountFlags = 0x50;
    HeroSetMercenary(5, 9);
    // Even with both flags set the result is that of no flags, the armour alone, and the log says
    // why.
    EXPECT_EQ(Looks(CharCliHeroGetData(5)), cases[0].looks);
    EXPECT_EQ(LoggedContaining("no profession"), 1);
}

}  // namespace
