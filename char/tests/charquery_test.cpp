// Queries and target rules over the records of a script.
#include <cmath>

#include "char/tests/charclitest.h"
#include "composite/composite.h"
#include "party/cli/partycli.h"

namespace {

// Tests deliver TEAM in message 241 as the local side's token; FOE only has to differ from it.
constexpr uint32_t TEAM = 0x74656d31;
constexpr uint32_t FOE = 0x666f6531;

using Queries = CharCliTest;

TEST_F(Queries, NamesComeFromOverrideAgentRowOrClass) {
    EnterMap(4, 0);
    Player(4, 20, u"Ayla");
    Player(5, 21, u"Bren");
    Npc(2, 0, 3, u"\x0110");
    // A class id holds its kind in the top bits and a row number below them: 0x30000004 is player
    // 4, 0x20000002 is NPC definition 2. Agents 22 and 23 share one definition, so a name sent for
    // 23 alone can be told from the class's name.
    Spawn(20, 0x30000004);
    Spawn(21, 0x30000005);
    Spawn(22, 0x20000002);
    Spawn(23, 0x20000002);
    EXPECT_EQ(CharCliAgentGetControlled(), 20u);
    EXPECT_EQ(Str(CharCliGetAgentName(20)), Coded(u"Ayla"));
    EXPECT_EQ(Str(CharCliGetAgentName(21)), Coded(u"Bren"));
    EXPECT_EQ(Str(CharCliGetAgentName(22)), u"\x0110");
    EXPECT_EQ(Str(CharCliGetAgentName(99)), u"\x0103") << "string 3 for an agent nobody knows";
    // An agent row's name wins over the class, even an empty one.
    Deliver(CRec(154).U(23).Str(u"", 32));
    EXPECT_EQ(Str(CharCliGetAgentName(23)), u"");
    // The local name stands for the controlled agent and the local player.
    Deliver(CRec(174).Str(u"Me", 32));
    EXPECT_EQ(Str(CharCliGetAgentName(20)), u"Me");
    EXPECT_EQ(Str(CharCliGetPlayerName(4)), u"Me");
    EXPECT_EQ(Str(CharCliGetAgentName(21)), Coded(u"Bren"));

    EXPECT_EQ(Str(CharCliGetPlayerName(5)), Coded(u"Bren"));
    EXPECT_EQ(Str(CharCliGetPlayerPlainName(5)), u"Bren");
    EXPECT_EQ(Str(CharCliGetPlayerPlainName2(5)), u"Bren");
    // The count is taken before asking for unknown players, since other queries by player id do
    // add rows.
    const uint32_t rows = Ctx()->playerArray.Count();
    EXPECT_EQ(Str(CharCliGetPlayerName(900)), u"(none)");
    EXPECT_EQ(Str(CharCliGetPlayerPlainName(900)), u"(none)");
    EXPECT_EQ(Str(CharCliGetPlayerName(0x30000005)), u"(none)") << "class bits name nobody";
    EXPECT_EQ(Ctx()->playerArray.Count(), rows) << "names never grow the rows";
    EXPECT_EQ(CharCliGetPlayerTitleTier(900), 0u);
}

TEST_F(Queries, FindPlayerByNameSkipsRowZero) {
    // 0 is the answer for no match, so a player in row 0 could not be told from a failed search.
    EXPECT_EQ(CharCliFindPlayerByName(u"Zed"), 0u);
    Player(0, 0, u"Zed");
    EXPECT_EQ(CharCliFindPlayerByName(u"Zed"), 0u) << "one row only";
    Player(3, 0, u"Zed");
    // Row 2 comes before row 3 and begins with the same letters, so a prefix match would wrongly
    // stop there.
    Player(2, 0, u"Zedd");
    EXPECT_EQ(CharCliFindPlayerByName(u"Zed"), 3u);
    EXPECT_EQ(CharCliFindPlayerByName(u"Ze"), 0u);
    EXPECT_EQ(CharCliFindPlayerByName(nullptr), 0u);
}

TEST_F(Queries, PlayerIdQueriesGrowTheRows) {
    // Asking about player 12 makes rows 0 to 12, hence the count of 13, and the new row reads as
    // agent 0.
    EXPECT_EQ(CharCliPlayerGetAgentId(12), 0u);
    EXPECT_EQ(Ctx()->playerArray.Count(), 13u);
    Player(12, 30, u"Cal", 0, 0x800);
    EXPECT_EQ(CharCliPlayerGetAgentId(12), 30u);
    EXPECT_EQ(CharCliGetPlayerData(12)->charFlags, 0x808u);
    EXPECT_EQ(CharCliLocalPlayerFlag11(), 0u) << "no controlled player yet";
    // The flag asked for is bit 11, the 0x800 given to player 12 above; it shows once that row is
    // the controlled player's.
    Ctx()->controlledPlayerId = 12;
    EXPECT_EQ(CharCliLocalPlayerFlag11(), 1u);
}

TEST_F(Queries, ModelOverrideChangesLooksButNotIdentity) {
    EnterMap(4, 0);
    Deliver(CRec(241).U(TEAM));
    Player(4, 20, u"Ayla");
    Player(5, 21, u"Bren", 0, 0);
    Npc(2, 0x100, 7, u"\x0111", 0x00000055);
    Deliver(CRec(86).U(2).Array({10, 11, 12, 13}, 8));
    Spawn(20, 0x30000004, TEAM);
    CharBase* bren = Spawn(21, 0x30000005, TEAM);
    ASSERT_TRUE(bren);
    EXPECT_EQ(CharCliGetLevel(21), 0u);
    EXPECT_EQ(CharCliGetAgentNpcComposite(21), 0u);
    uint32_t index = 0, word = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(21, &index, &word), 0u) << "players have no composite list";

    // Message 173 lays NPC definition 2 over agent 21. The plain data query then follows the
    // override, while the "true" one still gives the player's own row, so code that needs identity
    // must use the latter.
    Deliver(CRec(173).U(21).U(2));
    EXPECT_EQ(CharCliGetCharData(21), &Ctx()->npcDefArray[2].charData);
    EXPECT_EQ(CharCliGetCharDataTrue(21), &Ctx()->playerArray[5].charData);
    EXPECT_EQ(CharCliGetLevel(21), 7u);
    EXPECT_EQ(CharCliGetAgentNpcComposite(21), 0x55u);
    // Definition 2 carries flag 0x100, which on an NPC of the team gives a different relation, so
    // this answer shows that the override is not consulted.
    EXPECT_EQ(CharCliGetRelation(21), (uint32_t)CHAR_RELATION_SAME_TEAM) << "still a player of the team";
    EXPECT_EQ(Str(CharCliGetAgentName(21)), Coded(u"Bren"));

    // Mask bits 0 and 2 hide words 0 and 2.
    bren->m_kind13Value = 0x5;
    std::vector<uint32_t> words;
    index = 0;
    while (CharCliCharacterEnumCompositeData(21, &index, &word))
        words.push_back(word);
    EXPECT_EQ(words, (std::vector<uint32_t>{11, 13}));
    // The index counts places in the list, hidden words included, so it ends at 4 after two words
    // were returned. A caller starts it at 0 and passes the same variable back each time.
    EXPECT_EQ(index, 4u);
    // The composites read the same list, and the class's data flags, as
    // their character source.
    const CompositeCharacterSource* source = CharCliGetCompositeSource();
    ASSERT_TRUE(source && source->enumGeometry && source->dataFlags);
    words.clear();
    index = 0;
    while (source->enumGeometry(21, &index, &word))
        words.push_back(word);
    EXPECT_EQ(words, (std::vector<uint32_t>{11, 13}));
    Ctx()->npcDefArray[2].charData.charFlags = 0x8004;
    EXPECT_EQ(source->dataFlags(21), 0x8004u);

    // An agent row's composite word counts when its top byte is set; a
    // level sent for the agent wins over the definition's.
    Deliver(CRec(153).U(21).U(0x00000077));
    EXPECT_EQ(CharCliGetAgentNpcComposite(21), 0x55u);
    Deliver(CRec(153).U(21).U(0x01000077));
    EXPECT_EQ(CharCliGetAgentNpcComposite(21), 0x01000077u);
    // Until now the agent row held no level and the definition's 7 showed through.
    Ctx()->agentInfoArray[21].level = 15;
    EXPECT_EQ(CharCliGetLevel(21), 15u);
}

TEST_F(Queries, ClassesWithoutRowsReadAsZeros) {
    Npc(1, 0x4000, 4, u"x");
    // Three ways for a class to lack a row: an NPC number past the end, a kind that is neither
    // player nor NPC, and a player never sent. Each must give a readable block of zeros, not null.
    Spawn(30, 0x20000099);
    Spawn(31, 0x10000001);
    Spawn(32, 0x30000077);
    for (uint32_t agent : {30u, 31u, 32u}) {
        const CharCliCharData* data = CharCliGetCharData(agent);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->charFlags | data->level | data->composite, 0u) << agent;
        EXPECT_EQ(CharCliGetLevel(agent), 0u);
    }
    EXPECT_EQ(Str(CharCliGetAgentName(30)), u"(none)");
    EXPECT_EQ(Ctx()->npcDefArray.Count(), 2u) << "queries never grow the NPC rows";
    // Ally rows name a class the server chose.
    Deliver(CRec(169).U(30).U(1).U(0x30000001));
    Deliver(CRec(169).U(31).U(1).U(0x20000001));
    EXPECT_EQ(CharCliGetNpcDefOfAlly(30)->charData.charFlags, 0u);
    EXPECT_EQ(CharCliGetNpcDefOfAlly(31), &Ctx()->npcDefArray[1]);
    EXPECT_EQ(CharCliGetNpcDefOfAlly(32), nullptr);
    EXPECT_EQ(CharCliGetAgentAppearance(32), 0u);
    EXPECT_EQ(CharCliGetAgentInfoParams(32, 4), 0u);
}

TEST_F(Queries, RelationsFollowTokenClassAndFlags) {
    Deliver(CRec(241).U(TEAM));
    Npc(1, 0, 1, u"a");
    Npc(2, 0x10, 1, u"b");
    Npc(3, 0x20, 1, u"c");
    Npc(4, 0x100, 1, u"d");
    Npc(5, 0x200 | 0x100, 1, u"e");
    Player(6, 0, u"p", 0, 0x200);
    struct Case {
        uint32_t classId;
        uint32_t token;
        uint32_t kind;
    };
    // On the local team's token, players and NPCs with flag 0x10 or 0x20 give 1, an NPC with none
    // of these flags 4, one with 0x100 5, and 0x200 wins over 0x100 to give 6. Player 6 has 0x200
    // as well and still gives 1, so that flag counts for NPCs only. Three special tokens decide
    // the relation before the class does, and any other token, 0 included, gives 3.
    const Case cases[] = {
        {0x30000006, TEAM, 1}, {0x20000002, TEAM, 1}, {0x20000003, TEAM, 1},
        {0x20000001, TEAM, 4}, {0x20000004, TEAM, 5}, {0x20000005, TEAM, 6},
        {0x20000002, 0x616e696d, 2}, {0x30000006, 0x6e6f6e63, 6}, {0x20000001, 0x6e6f6e6e, 6},
        {0x30000006, FOE, 3}, {0x20000002, 0, 3},
    };
    uint32_t agent = 40;
    for (const Case& c : cases) {
        Spawn(agent, c.classId, c.token);
        EXPECT_EQ(CharCliGetRelation(agent), c.kind) << std::hex << c.classId << " " << c.token;
        // Kind 3 is the single unfriendly one; the rest all pass as friendly.
        EXPECT_EQ(CharCliIsFriendlyRelation(c.kind), c.kind != 3u);
        EXPECT_GT(Ctx()->agentInfoArray.Count(), agent) << "the relation grows the agent rows";
        ++agent;
    }
}

TEST_F(Queries, TargetTypesAcceptTheirCharacters) {
    EnterMap(4, 0);
    Deliver(CRec(241).U(TEAM));
    Player(4, 20, u"self");
    Player(5, 21, u"mate");
    Player(6, 27, u"fallen");
    Npc(1, 0, 1, u"foe");
    Npc(2, 0x100, 1, u"healer");
    Npc(3, 0x4200, 1, u"spirit");
    Npc(4, 0x8, 1, u"hench");
    struct Agent {
        uint32_t agent, classId, token, status;
    };
    // Agents 26 to 28 carry status bit 0x10, and only types 6, 11 and 15 accept such agents. Agent
    // 28 shares its class with 26 but has bit 0x4 as well and is not named in the party below;
    // type 15 alone takes it.
    const Agent agents[] = {
        {20, 0x30000004, TEAM, 0},          {21, 0x30000005, TEAM, 0},
        {22, 0x20000001, FOE, 0},           {23, 0x20000002, TEAM, 0},
        {24, 0x20000003, TEAM, 0},          {25, 0x20000001, 0x616e696d, 0},
        {26, 0x20000004, TEAM, 0x10},       {27, 0x30000006, TEAM, 0x10},
        {28, 0x20000004, TEAM, 0x10 | 0x4},
    };
    for (const Agent& a : agents)
        Spawn(a.agent, a.classId, a.token)->m_status = a.status;
    PartyOf(1, {6, 5}, {26}, true);
    // Per type, agents 20 to 28.
    const char* rules[CHAR_TARGET_TYPES] = {
        "100000000", "111111000", "011111000", "110111000", "010111000", "001000000", "000000110",
        "000000000", "000000000", "000010000", "000000000", "000000110", "110000000", "010000000",
        "000100000", "000000111", "001000000", nullptr,     "000010000", "000010000",
    };
    for (uint32_t type = 0; type < CHAR_TARGET_TYPES; ++type) {
        if (!rules[type])
            continue;
        std::string got;
        for (const Agent& a : agents)
            got += CharCliIsValidTarget(type, a.agent) ? '1' : '0';
        EXPECT_EQ(got, rules[type]) << "type " << type;
    }
    EXPECT_EQ(CharCliIsValidTarget(1, 99), 0u) << "no such agent";
}

TEST_F(Queries, ControlledCharacterQueries) {
    // Filled with 5 so that the zero expected below proves the call writes the vector even when
    // nobody is controlled.
    float dir[2] = {5, 5};
    CharCliGetControlledFaceDir(dir);
    EXPECT_EQ(dir[0], 0.0f);
    EXPECT_EQ(CharCliIsControlledBusy(), 0u);
    EXPECT_EQ(CharCliIsControlledEngaged(), 0u);
    CharBase* own = Spawn(20, 0x30000004);
    Ctx()->playerControlledChar = own;
    own->m_faceDir[0] = 0.6f;
    own->m_faceDir[1] = 0.8f;
    own->m_flags = 0x3;
    CharCliGetControlledFaceDir(dir);
    EXPECT_EQ(dir[1], 0.8f);
    EXPECT_EQ(CharCliIsControlledBusy(), 1u);
    // Moves the synced clock on before the engaged checks. They subtract up to 2500 from it, and a
    // smaller clock would wrap and spoil the boundary cases.
    const CRec clock = CRec(30).U(10000);
    AgentMsgGetRecvRows()[0].dispatch(clock.bytes().data(), nullptr);
    AgentStep(10000);
    const uint32_t now = AgentGetSyncTime();
    ASSERT_GE(now, 2500u);
    own->m_eventSourceMs = now;
    EXPECT_EQ(CharCliIsControlledEngaged(), 1u);
    // The window is 2500 ms with its end left out: an age of 2499 still counts, 2500 does not.
    own->m_eventSourceMs = now - 2499;
    EXPECT_EQ(CharCliIsControlledEngaged(), 1u);
    own->m_eventSourceMs = now - 2500;
    EXPECT_EQ(CharCliIsControlledEngaged(), 0u);
    // The age is an unsigned difference, so 10 ms ahead becomes 0xFFFFFFF6.
    own->m_eventSourceMs = now + 10;
    EXPECT_EQ(CharCliIsControlledEngaged(), 0u) << "a later source time wraps to a long time ago";
    Ctx()->playerControlledChar = nullptr;

    Deliver(CRec(174).Str(u"", 32));
    EXPECT_EQ(Str(CharCliGetLocalName()), u"") << "an empty local name is kept";
    EXPECT_EQ(CharCliSummaryGetSlot(3, CharCliSummaryMakeSlot(3, 9)), 9u);
}

using QueriesDeathTest = CharCliTest;

TEST_F(QueriesDeathTest, ProgramErrorsAreFatal) {
    EnterMap(4, 0);
    Player(4, 20, u"self");
    Spawn(20, 0x30000004);
    // Type 17 is a gap inside the range and 20 is the first number past it; both reach the
    // switch's fatal default.
    EXPECT_DEATH(CharCliIsValidTarget(17, 20), "No valid case for switch variable 'targetType'");
    EXPECT_DEATH(CharCliIsValidTarget(20, 20), "No valid case for switch variable 'targetType'");
    EXPECT_DEATH(CharCliIsValidTarget(1, 0), "targetAgent");
    // Queries that can add rows take a bare player number, and class bits in it are fatal. The
    // name queries answer "(none)" to the same mistake.
    EXPECT_DEATH(CharCliPlayerGetAgentId(0x30000004), "CHAR_CLASS_BASE_MASK");
    EXPECT_DEATH(CharCliGetPlayerData(0x20000001), "CHAR_CLASS_BASE_MASK");
    // An agent that was never spawned is fatal here, unlike a spawned one whose class has no row,
    // which reads as zeros.
    EXPECT_DEATH(CharCliGetCharData(77), "result");
    EXPECT_DEATH(CharCliGetAgentInfoValue(20, 5), "id < CHAR_AGENT_INFO_PARTS");
}

}  // namespace
