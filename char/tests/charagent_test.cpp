#include <array>
#include <cmath>

#include "char/charquery.h"
#include "char/tests/charagenttest.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr uint32_t P5 = CHAR_CLASS_PLAYER_BASE + 5;

float Speed(uint32_t agent) {
    float v[2];
    AgentGetVelocity(v, agent);
    return std::hypot(v[0], v[1]);
}

bool PathEmpty(const CharBase* c) {
    for (const CharCliPosition& p : c->m_path)
        if (!(std::isinf(p.x) && std::isinf(p.y)))
            return false;
    return true;
}

uint32_t PathCount(const CharBase* c) {
    uint32_t n = 0;
    while (n < CHAR_BASE_PATH_POINTS && !std::isinf(c->m_path[n].x))
        ++n;
    return n;
}

void ReportedSomething() {
    CharCliContextGet()->lastReportedPos = {1, 2, 3, 4};
}

bool ReportedReset() {
    return std::isinf(CharCliContextGet()->lastReportedPos.x) && std::isinf(CharCliContextGet()->lastReportedPos.y);
}

// ---------------------------------------------------------------------------
// Life

TEST_F(CharAgentTest, TheLocalPlayersCharacterIsControlledFromItsCreation) {
    CharBase* c = MakeControlled();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_agent, 10u);
    EXPECT_EQ(c->m_class, P5);
    EXPECT_EQ(c->m_weaponKind, 46u);
    EXPECT_EQ(c->m_moveKind, 1u);
    EXPECT_EQ(c->m_moveToPoint, 1u);
    EXPECT_TRUE(PathEmpty(c));
    EXPECT_TRUE(c->m_flags & FLAG_CONTROLLED);
    EXPECT_EQ(Ctx()->playerControlledChar, c);
    EXPECT_EQ(c->m_faceDir[0], 1.0f);
    EXPECT_EQ(c->m_faceDir[1], 0.0f);
    const auto creates = AvCharFakeCallsOf("AvCharCreate");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0], (AvCharFakeCall{"AvCharCreate", 10, {double(P5), 5}}));
    ASSERT_EQ(m_agentUi->Count(0x10000007), 1u);
    EXPECT_EQ(m_agentUi->Of(0x10000007)[0].first, 10u);

    // Another player is not controlled.
    Create(11, CHAR_CLASS_PLAYER_BASE + 6, 1200, 1000);
    EXPECT_FALSE(Char(11)->m_flags & FLAG_CONTROLLED);
    EXPECT_EQ(Ctx()->playerControlledChar, c);
    EXPECT_EQ(Ctx()->charList.Count(), 2u);

    ReportedSomething();
    Destroy(10);
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_TRUE(ReportedReset());
    EXPECT_EQ(Char(10), nullptr);
    EXPECT_EQ(Ctx()->charList.Count(), 1u);
    EXPECT_EQ(AvCharFakeCallsOf("AvAgentDestroy").size(), 1u);
    EXPECT_EQ(m_agentUi->Count(0x10000008), 1u);
    // Same team: the display record stays.
    EXPECT_TRUE(AvCharFakeCallsOf("AvCharResetDisplay").empty());
}

TEST_F(CharAgentTest, PlayersOfAnotherTeamResetTheirDisplayWhenTheyGo) {
    Ctx()->playerTeamToken = TOKEN;
    Create(20, CHAR_CLASS_PLAYER_BASE + 8, 500, 500, TOKEN + 1);
    Create(21, CHAR_CLASS_PLAYER_BASE + 9, 600, 500, TOKEN);
    Destroy(20);
    Destroy(21);
    const auto resets = AvCharFakeCallsOf("AvCharResetDisplay");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].agent, 20u);
}

TEST_F(CharAgentTest, ControlledWithAnotherTeamTokenIsLoggedAndKept) {
    LogCapture log;
    Ctx()->controlledPlayerId = 5;
    Ctx()->playerTeamToken = TOKEN;
    Create(10, P5, 1000, 1000, TOKEN + 7);
    ASSERT_NE(Char(10), nullptr);
    EXPECT_EQ(Ctx()->playerControlledChar, Char(10));
    EXPECT_TRUE(log.Has("1:Character agent 10: controlled with team token 74656174, the player's is 7465616d"))
        << (s_logged.empty() ? "" : s_logged.back());
}

// NPC definition flags 0x10, 0x20, 0x1000 and the ally row on a game map.
TEST_F(CharAgentTest, NpcsTakeTheirFlagsFromTheirDefinitionAndAllyRow) {
    struct Case {
        uint32_t npcFlags;
        bool ally;
        uint32_t map;
        uint32_t want;
    } cases[] = {
        {0, false, MISSION_MAP_GAME, 0},
        {0x10, false, MISSION_MAP_GAME, 0x8},
        {0x20, false, MISSION_MAP_GAME, 0x10},
        {0x1000, false, MISSION_MAP_GAME, 0x20},
        {0x1030 | 0x4000, true, MISSION_MAP_GAME, 0x78},
        {0, true, MISSION_MAP_OUTPOST, 0},
    };
    uint32_t agent = 30;
    for (const Case& c : cases) {
        CharCliNpcDefRow(Ctx(), 4).charData.charFlags = c.npcFlags;
        Ctx()->allyArray.Destroy();
        if (c.ally)
            Ctx()->allyArray.Add({agent, 1, CHAR_CLASS_MONSTER_BASE + 4});
        m_mission->map = c.map;
        Create(agent, CHAR_CLASS_MONSTER_BASE + 4, 300, 300);
        ASSERT_NE(Char(agent), nullptr);
        EXPECT_EQ(Char(agent)->m_flags, c.want) << std::hex << c.npcFlags;
        EXPECT_EQ(AvCharFakeGet().calls.back(),
                  (AvCharFakeCall{"AvCharCreate", agent, {double(CHAR_CLASS_MONSTER_BASE + 4), 0}}));
        ++agent;
    }
}

TEST_F(CharAgentTest, AnNpcBeyondTheDefinitionsIsLoggedAndUsable) {
    LogCapture log;
    CharCliNpcDefRow(Ctx(), 2).charData.charFlags = 0x1030;
    Create(30, CHAR_CLASS_MONSTER_BASE + 3, 300, 300);
    ASSERT_NE(Char(30), nullptr);
    EXPECT_EQ(Char(30)->m_flags, 0u);
    EXPECT_EQ(Ctx()->npcDefArray.Count(), 3u);
    EXPECT_TRUE(log.Has("1:Character agent 30: NPC 3 beyond the 3 definitions"));
    Create(31, CHAR_CLASS_MONSTER_BASE + 0xfffffff, 300, 300);
    EXPECT_NE(Char(31), nullptr);
    Destroy(30);
    Destroy(31);
    EXPECT_EQ(AvCharFakeCallsOf("AvAgentDestroy").size(), 2u);
}

// The agent info row of an NPC goes with it, unless it keeps it on an
// outpost or it has an ally row.
TEST_F(CharAgentTest, AnNpcsAgentInfoRowGoesWithItUnlessKept) {
    struct Case {
        uint32_t npcFlags;
        bool ally;
        uint32_t map;
        bool kept;
    } cases[] = {
        {0, false, MISSION_MAP_GAME, false},
        {0x10, false, MISSION_MAP_GAME, false},
        {0x10, false, MISSION_MAP_OUTPOST, true},
        {0, false, MISSION_MAP_OUTPOST, false},
        {0, true, MISSION_MAP_GAME, true},
    };
    for (const Case& c : cases) {
        CharCliNpcDefRow(Ctx(), 4).charData.charFlags = c.npcFlags;
        Ctx()->allyArray.Destroy();
        if (c.ally)
            Ctx()->allyArray.Add({40, 1, 0});
        m_mission->map = MISSION_MAP_GAME;
        Create(40, CHAR_CLASS_MONSTER_BASE + 4, 300, 300);
        CharCliAgentInfo& row = CharCliAgentInfoRow(Ctx(), 40);
        row.level = 12;
        CharCliTextSet(&row.name, u"Warden");
        m_mission->map = c.map;
        Destroy(40);
        const CharCliAgentInfo& after = Ctx()->agentInfoArray[40];
        EXPECT_EQ(after.level, c.kept ? 12u : 0u) << c.npcFlags << " " << c.ally << " " << c.map;
        EXPECT_EQ(CharCliTextGet(after.name) != nullptr, c.kept);
    }
    // A player's row is not the character agents' to clear.
    CharCliAgentInfoRow(Ctx(), 41).level = 3;
    Create(41, CHAR_CLASS_PLAYER_BASE + 2, 300, 300);
    Destroy(41);
    EXPECT_EQ(Ctx()->agentInfoArray[41].level, 3u);
}

TEST_F(CharAgentTest, AServerNotificationSwitchesTheControlledCharacter) {
    CharBase* first = MakeControlled();
    Ctx()->playerArray.Destroy();
    CharCliPlayerRow(Ctx(), 7).charData.appearance = 0;
    Create(12, CHAR_CLASS_PLAYER_BASE + 7, 1500, 1000);
    m_agentUi->Clear();
    AvCharFakeGet().calls.clear();
    // A pending face update of the first character is dropped with its control.
    first->SetFaceDir(std::array<float, 2>{0, 1}.data());
    ASSERT_TRUE(first->IsLinked());

    ReportedSomething();
    ServerNotify(12, 0x3);
    CharBase* second = Char(12);
    EXPECT_EQ(Ctx()->playerControlledChar, second);
    EXPECT_EQ(Ctx()->controlledPlayerId, 7u);
    EXPECT_TRUE(second->m_flags & FLAG_CONTROLLED);
    EXPECT_FALSE(first->m_flags & FLAG_CONTROLLED);
    EXPECT_FALSE(first->IsLinked());
    EXPECT_TRUE(ReportedReset());
    EXPECT_EQ(m_agentUi->Ids(), (std::vector<uint32_t>{0x10000013, 0x10000021, 0x10000022}));
    EXPECT_EQ(m_agentUi->Of(0x10000021)[0].first, 7u);
    EXPECT_EQ(AvCharFakeGet().controlled, 12u);
    Tick(400);
    EXPECT_TRUE(Reports().empty());

    // The state reset alone keeps the controlled character; its notices go.
    CharCliNoticeAdd(u"notice", 1);
    ASSERT_EQ(Ctx()->noticeRows.Count(), 1u);
    m_agentUi->Clear();
    ServerNotify(12, 0x2);
    EXPECT_EQ(m_agentUi->Ids(), (std::vector<uint32_t>{0x10000013, 0x10000022}));
    EXPECT_EQ(Ctx()->playerControlledChar, second);
    EXPECT_EQ(Ctx()->noticeRows.Count(), 0u);
}

TEST_F(CharAgentTest, AMapChangeLeavesNoCharacterControlled) {
    CharBase* old = MakeControlled();
    old->MoveToPoint({1100, 1000, 0, 0});
    Tick(1500);
    old->SetFaceDir(std::array<float, 2>{0, 1}.data());
    ASSERT_EQ(old->m_timerBits, CHAR_BASE_TIMER_FACE | CHAR_BASE_TIMER_STEP);
    (void)Reports();
    CharCliContextReset();
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_FALSE(old->m_flags & FLAG_CONTROLLED);
    EXPECT_FALSE(old->IsLinked());
    // The old map's character lingers until its server removes it: it sends
    // the new server no facing of its own.
    Tick(3000);
    EXPECT_TRUE(Reports().empty());
    // The new map's character alone is controlled.
    Ctx()->playerTeamToken = TOKEN;
    Create(12, CHAR_CLASS_PLAYER_BASE + 7, 1500, 1000);
    ServerNotify(12, 0x1);
    EXPECT_EQ(Ctx()->playerControlledChar, Char(12));
    EXPECT_FALSE(old->m_flags & FLAG_CONTROLLED);
}

TEST_F(CharAgentTest, ControlOfANonPlayerIsLoggedAndRefused) {
    LogCapture log;
    CharBase* player = MakeControlled();
    Create(30, CHAR_CLASS_MONSTER_BASE + 1, 300, 300);
    m_agentUi->Clear();
    ServerNotify(30, 0x1);
    EXPECT_EQ(Ctx()->playerControlledChar, player);
    EXPECT_EQ(Ctx()->controlledPlayerId, 5u);
    EXPECT_FALSE(Char(30)->m_flags & FLAG_CONTROLLED);
    EXPECT_TRUE(m_agentUi->All().empty());
    EXPECT_TRUE(log.Has("1:Character agent 30: class 20000001 is no player and cannot be controlled"));
    // The character stays usable.
    Destroy(30);
    EXPECT_EQ(Char(30), nullptr);
}

TEST_F(CharAgentTest, ATeamTokenChangeTellsTheViewTheRelation) {
    MakeControlled();
    Create(30, CHAR_CLASS_MONSTER_BASE + 1, 300, 300, 0x1234);
    AvCharFakeGet().calls.clear();
    SetTeam(30, TOKEN);
    const auto relations = AvCharFakeCallsOf("AvCharSetRelation");
    ASSERT_EQ(relations.size(), 1u);
    EXPECT_EQ(relations[0].agent, 30u);
    EXPECT_EQ(relations[0].args, (std::vector<double>{double(CharCliGetRelation(30))}));
}

TEST_F(CharAgentTest, NotificationsForAnotherAgentAreFatal) {
    MakeControlled();
    AgentNotification n = {};
    n.kind = AGENT_NOTIFY_MOVE_STOPPED;
    n.agent = 11;
    n.param = reinterpret_cast<uintptr_t>(Char(10));
    EXPECT_DEATH(CharBaseNotify(&n), "notify.targetAgent == targetChar->m_agent");
    n.param = 0;
    EXPECT_DEATH(CharBaseNotify(&n), "targetChar");
}

// ---------------------------------------------------------------------------
// Movement

// Speed by kind and by how the path turns from the key direction.
TEST_F(CharAgentTest, KeyMovesWalkAtTheirKindsSpeed) {
    struct Case {
        uint32_t kind;
        float dir[2];
        float offset[2];
        float speed;  // of the maximum
    } cases[] = {
        {1, {1, 0}, {300, 0}, 1.0f},       {2, {0, 1}, {0, 300}, 1.0f},
        {4, {-1, 0}, {-300, 0}, 0.66f},    {6, {0, -1}, {0, -300}, 0.66f},
        {7, {1, 0}, {300, 0}, 0.75f},      {8, {1, 0}, {300, 0}, 0.75f},
        {1, {1, 0}, {0, 300}, 0.33f},      {1, {0.8f, 0.6f}, {300, 0}, 0.81f},
        {4, {1, 0}, {-300, 0}, 0.33f * 0.66f},
    };
    for (const Case& c : cases) {
        CharBase* ch = MakeControlled();
        ReportedSomething();
        const uint32_t seq = ch->m_moveSeq;
        EXPECT_EQ(ch->MoveDirection(Pos(10), c.dir, c.offset, c.kind), 1u);
        EXPECT_EQ(ch->m_moveSeq, seq + 1);
        EXPECT_EQ(ch->m_moveToPoint, 0u);
        EXPECT_EQ(ch->m_moveKind, c.kind);
        EXPECT_TRUE(ReportedReset());
        // The path maps tilt a walk along an axis by a thousandth, so that
        // it never runs along a side of their trapezoids.
        EXPECT_NEAR(Speed(10), 100 * c.speed, 0.1) << c.kind << " " << c.dir[0] << "," << c.dir[1];
        Tick(1000);
        const AgentPoint p = Pos(10);
        const float walked = std::hypot(p.x - 1000, p.y - 1000);
        EXPECT_NEAR(walked, 100 * c.speed, 0.1f);
        EXPECT_NEAR((p.x - 1000) / walked, c.offset[0] / 300, 2e-3);
        EXPECT_NEAR((p.y - 1000) / walked, c.offset[1] / 300, 2e-3);
        AgentRemoveAll(1);
    }
}

TEST_F(CharAgentTest, AKeyMoveIntoACornerFindsNoPath) {
    CharBase* c = MakeControlled();
    // A pocket a unit wide: the move slides into its end and no farther.
    PathTestMapAddWall(1000.5f, 900, 1000.5f, 1100);
    PathTestMapAddWall(900, 999.5f, 1000.5f, 999.5f);
    PathTestMapAddWall(900, 1000.5f, 1000.5f, 1000.5f);
    PathTestMapInstall();
    ReportedSomething();
    const float dir[2] = {1, 0}, offset[2] = {300, 0};
    EXPECT_EQ(c->MoveDirection(Pos(10), dir, offset, 1), 0u);
    EXPECT_EQ(Speed(10), 0.0f);
    EXPECT_EQ(c->m_moveSeq, 0u);
    EXPECT_FALSE(ReportedReset());
    // The caller then drops the path.
    m_agentUi->Clear();
    c->StopPath();
    EXPECT_EQ(m_agentUi->Ids(), (std::vector<uint32_t>{0x1000004f}));
}

// A key move at a slant into a wall: the path maps' walk (mode 0) takes the
// character to the wall and slides it up along it, leg by leg; with an
// obstacle by the wall the character stops at it instead.
TEST_F(CharAgentTest, AKeyMoveSlidesAlongAWallAndStopsAtAnObstacle) {
    for (const bool obstacle : {false, true}) {
        SCOPED_TRACE(obstacle ? "obstacle" : "open");
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapAddWall(1100, 900, 1100, 1400);
        if (obstacle)
            PathTestMapAddObstacle(1090, 1255, 15);
        PathTestMapInstall();
        CharBase* c = MakeControlled();
        const float dir[2] = {0.6f, 0.8f}, offset[2] = {180, 240};
        ASSERT_EQ(c->MoveDirection(Pos(10), dir, offset, 1), 1u);
        // Met at (1100, 1133.3) with a third of the way left: along the wall.
        ASSERT_EQ(PathCount(c), 1u);
        EXPECT_NEAR(c->m_path[0].x, 1100, 0.5);
        EXPECT_GT(c->m_path[0].y, 1140);
        EXPECT_LT(c->m_path[0].y, 1268);
        const float slideEnd = c->m_path[0].y;
        for (int i = 0; i < 80 && (Speed(10) != 0 || PathCount(c)); ++i)
            Tick(100);
        EXPECT_EQ(Speed(10), 0.0f);
        EXPECT_TRUE(PathEmpty(c));
        EXPECT_NEAR(Pos(10).x, 1100, 0.5);
        if (obstacle) {
            // The end of the slide lies by the obstacle: the character
            // stops where it first touches it, short of that end.
            EXPECT_GT(Pos(10).y, 1140);
            EXPECT_LT(Pos(10).y, 1255 - 15);
        } else {
            EXPECT_NEAR(Pos(10).y, slideEnd, 0.5);
        }
        AgentRemoveAll(1);
    }
}

TEST_F(CharAgentTest, AClickedPathIsFollowedPointByPoint) {
    CharBase* c = MakeControlled();
    PathTestMapAddWall(1200, 0, 1200, 1300);
    PathTestMapAddWall(1300, 700, 1300, 1200);
    PathTestMapInstall();
    const AgentPoint goal = {1400, 1000, 0, 0};
    ReportedSomething();
    EXPECT_EQ(c->MoveToPoint(goal), 1u);
    EXPECT_TRUE(ReportedReset());
    EXPECT_EQ(c->m_moveToPoint, 1u);
    EXPECT_EQ(c->m_moveSeq, 1u);
    // Round the upper end of the first wall (it meets the walkable area's
    // edge below) and of the second: two corners left after the first.
    ASSERT_EQ(PathCount(c), 2u);
    EXPECT_NEAR(c->m_path[0].x, 1300, 0.5);
    EXPECT_NEAR(c->m_path[0].y, 1200, 0.5);
    EXPECT_EQ(c->m_path[1].x, 1400);
    EXPECT_NEAR(Speed(10), 100, 0.01);
    uint32_t lastCount = PathCount(c);
    std::vector<uint32_t> counts;
    for (int i = 0; i < 80 && (Speed(10) != 0 || PathCount(c)); ++i) {
        Tick(100);
        if (PathCount(c) != lastCount)
            counts.push_back(lastCount = PathCount(c));
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(c->m_moveSeq, 3u);
    EXPECT_NEAR(Pos(10).x, 1400, 0.5);
    EXPECT_NEAR(Pos(10).y, 1000, 0.5);
    EXPECT_EQ(Speed(10), 0.0f);
}

TEST_F(CharAgentTest, AnArrivalOfAnOlderMoveClearsThePath) {
    CharBase* c = MakeControlled();
    PathTestMapAddWall(1200, 0, 1200, 1300);
    PathTestMapAddWall(1300, 700, 1300, 1200);
    PathTestMapInstall();
    c->MoveToPoint({1400, 1000, 0, 0});
    ASSERT_EQ(PathCount(c), 2u);
    AgentNotification n = {};
    n.kind = AGENT_NOTIFY_MOVE_DONE;
    n.agent = 10;
    n.param = reinterpret_cast<uintptr_t>(c);
    n.value = c->m_moveSeq - 1;
    CharBaseNotify(&n);
    EXPECT_TRUE(PathEmpty(c));
    EXPECT_EQ(c->m_moveSeq, 1u);

    // The current one moves on, shifting the path.
    c->MoveToPoint({1400, 1000, 0, 0});
    ASSERT_EQ(PathCount(c), 2u);
    const CharCliPosition second = c->m_path[1];
    n.value = c->m_moveSeq;
    CharBaseNotify(&n);
    EXPECT_EQ(c->m_moveSeq, 3u);
    ASSERT_EQ(PathCount(c), 1u);
    EXPECT_EQ(c->m_path[0].x, second.x);
    EXPECT_EQ(c->m_path[0].y, second.y);

    // A stop drops the path.
    n.kind = AGENT_NOTIFY_MOVE_STOPPED;
    CharBaseNotify(&n);
    EXPECT_TRUE(PathEmpty(c));
}

TEST_F(CharAgentTest, AnArrivalOnAKeyPathScalesBySpeedAndTurn) {
    CharBase* c = MakeControlled();
    const float dir[2] = {1, 0}, offset[2] = {300, 0};
    c->MoveDirection(Pos(10), dir, offset, 4);
    // A path point behind the character: the turn's factor is clamped to 0.33.
    c->m_path[0] = {900, 1000, 0, 0};
    AgentNotification n = {};
    n.kind = AGENT_NOTIFY_MOVE_DONE;
    n.agent = 10;
    n.param = reinterpret_cast<uintptr_t>(c);
    n.value = c->m_moveSeq;
    CharBaseNotify(&n);
    EXPECT_NEAR(Speed(10), 100 * 0.66f * 0.33f, 0.01);
    Tick(100);
    EXPECT_LT(Pos(10).x, 1000.0f);
}

TEST_F(CharAgentTest, AClickWithinOneUnitMovesNothing) {
    CharBase* c = MakeControlled();
    ReportedSomething();
    EXPECT_EQ(c->MoveToPoint({1000.5f, 1000.5f, 0, 0}), 1u);
    EXPECT_EQ(Speed(10), 0.0f);
    EXPECT_EQ(c->m_moveSeq, 0u);
    EXPECT_TRUE(ReportedReset());
    // It still turns toward the click.
    EXPECT_NEAR(c->m_faceDir[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(c->m_faceDir[1], std::sqrt(0.5f), 1e-6);
}

// Pinned (0x100), dead (0x10) and busy (value 8) characters stand.
TEST_F(CharAgentTest, DeadPinnedAndBusyCharactersDoNotMove) {
    for (int which = 0; which < 3; ++which) {
        CharBase* c = MakeControlled();
        if (which == 0)
            c->SetStatus(0x100);
        else if (which == 1)
            c->SetStatus(CHAR_STATUS_DEAD);
        else
            c->OnValue(8, 0, 1);
        ReportedSomething();
        const float dir[2] = {1, 0}, offset[2] = {300, 0};
        EXPECT_EQ(c->MoveDirection(Pos(10), dir, offset, 1), 1u);
        EXPECT_TRUE(ReportedReset());
        ReportedSomething();
        EXPECT_EQ(c->MoveToPoint({1300, 1000, 0, 0}), 1u);
        EXPECT_TRUE(ReportedReset());
        Tick(500);
        EXPECT_EQ(Pos(10).x, 1000) << which;
        EXPECT_EQ(c->m_moveSeq, 0u);
        AgentRemoveAll(1);
    }
}

TEST_F(CharAgentTest, DyingStopsAMoveAndLivingAgainFaces) {
    CharBase* c = MakeControlled();
    c->MoveToPoint({1500, 1000, 0, 0});
    Tick(100);
    EXPECT_GT(Speed(10), 0.0f);
    c->SetStatus(CHAR_STATUS_DEAD);
    Tick(100);
    EXPECT_EQ(Speed(10), 0.0f);
    // The face update pending from the click finds a dead character.
    Tick(200);
    EXPECT_EQ(c->m_timerBits & CHAR_BASE_TIMER_FACE, 0u);
    c->m_faceDir[0] = 0;
    c->m_faceDir[1] = 1;
    c->SetStatus(0);
    EXPECT_TRUE(c->m_timerBits & CHAR_BASE_TIMER_FACE);
    (void)Reports();
    Tick(300);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].angle, PI / 2, 1e-5);
}

TEST_F(CharAgentTest, MovingAnotherCharacterIsFatal) {
    MakeControlled();
    Create(11, CHAR_CLASS_PLAYER_BASE + 6, 1200, 1000);
    EXPECT_DEATH(Char(11)->MoveToPoint({1300, 1300, 0, 0}), "this == context->playerControlledChar");
}

// ---------------------------------------------------------------------------
// Facing

// Differences around pi/30 (nothing) and pi/3 (the full rate).
TEST_F(CharAgentTest, FacingReportsStartAtTheirThreshold) {
    struct Case {
        float difference;
        bool report;
        float scale;
    } cases[] = {
        {PI / 30 - 0.002f, false, 0},
        {PI / 30 + 0.002f, true, (PI / 30 + 0.002f) / 2.0943952f * 2},
        {-PI / 6, true, 0.5f},
        {PI / 3 - 0.01f, true, (PI / 3 - 0.01f) / 2.0943952f * 2},
        {PI / 3, true, 1.0f},
        {-3.0f, true, 1.0f},
    };
    for (const Case& k : cases) {
        CharBase* c = MakeControlled();
        (void)Reports();
        const float dir[2] = {std::cos(k.difference), std::sin(k.difference)};
        c->SetFaceDir(dir);
        Tick(249);
        EXPECT_TRUE(Reports().empty());
        Tick(1);
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), k.report ? 1u : 0u) << k.difference;
        if (k.report) {
            EXPECT_NEAR(reports[0].angle, k.difference, 1e-6);
            EXPECT_NEAR(reports[0].scale, k.scale, 1e-6);
            EXPECT_EQ(c->m_sentTurnAngle, reports[0].angle);
            Tick(3000);
            EXPECT_NEAR(Angle(10), k.difference, 1e-3);
        }
        AgentRemoveAll(1);
    }
}

TEST_F(CharAgentTest, FacingWaitsForAStandingFreeCharacter) {
    CharBase* c = MakeControlled();
    c->MoveToPoint({1300, 1000, 0, 0});
    (void)Reports();
    const float up[2] = {0, 1};
    c->SetFaceDir(up);
    // Moving: the face update re-arms until the walk ends (3 s).
    Tick(1000);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(c->m_timerBits & CHAR_BASE_TIMER_FACE);
    // The step timer turns the wanted facing to the walk while it lasts.
    EXPECT_EQ(c->m_faceDir[1], 0.0f);
    c->SetFaceDir(up);
    Tick(2500);
    EXPECT_EQ(Speed(10), 0.0f);
    EXPECT_EQ(c->m_faceDir[1], 0.0f);
    EXPECT_TRUE(Reports().empty());
    c->SetFaceDir(up);
    Tick(250);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].angle, PI / 2, 1e-6);

    // Busy: nothing until freed.
    const float left[2] = {-1, 0};
    c->OnValue(8, 0, 1);
    (void)Reports();
    c->SetFaceDir(left);
    Tick(1000);
    EXPECT_TRUE(Reports().empty());
    c->OnValue(8, 0, 0);
    Tick(250);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(std::fabs(reports[0].angle), PI, 1e-6);

    // Without auto-face, or never turning by itself: nothing.
    c->SetAutoFace(0);
    c->SetFaceDir(up);
    Tick(1000);
    EXPECT_TRUE(Reports().empty());
    c->SetAutoFace(1);
    c->m_flags |= CHAR_BASE_FLAG_NO_TURN;
    Tick(1000);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CharAgentTest, AutoFaceInTestModeArmsNothing) {
    Ctx()->controlledPlayerId = 5;
    Ctx()->playerTeamToken = TOKEN;
    Create(10, P5, 1000, 1000);
    CharBase* c = Char(10);
    c->m_faceDir[1] = 1;
    AvCharFakeGet().testMode = 1;
    c->SetAutoFace(1);
    EXPECT_FALSE(c->IsLinked());
    AvCharFakeGet().testMode = 0;
    c->SetAutoFace(1);
    EXPECT_TRUE(c->IsLinked());
}

TEST_F(CharAgentTest, TurningReportsOnlyChangesWhileStanding) {
    CharBase* c = MakeControlled();
    (void)Reports();
    c->Turn(0.5f);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::isinf(reports[0].angle) && reports[0].angle > 0);
    EXPECT_EQ(reports[0].scale, 0.5f);
    c->Turn(0.5f);
    EXPECT_TRUE(Reports().empty());
    Tick(500);
    // 0.5 x 2.0943952 rad/s for half a second.
    EXPECT_NEAR(Angle(10), 0.5235988f, 1e-4f);
    c->Turn(-1);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::isinf(reports[0].angle) && reports[0].angle < 0);
    EXPECT_EQ(reports[0].scale, 1.0f);
    Tick(250);
    c->Turn(0);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].angle, Angle(10), 1e-6);
    EXPECT_EQ(reports[0].scale, 1.0f);
    const float stopped = Angle(10);
    Tick(500);
    EXPECT_EQ(Angle(10), stopped);
    // The same stop again sends nothing.
    c->Turn(0);
    EXPECT_TRUE(Reports().empty());

    // Becoming busy ends a keyboard turn where it is, and tells the server.
    c->Turn(1);
    Tick(100);
    (void)Reports();
    c->OnValue(8, 0, 1);
    EXPECT_EQ(c->m_turnRate, 0.0f);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].scale, 1.0f);
    const float busyAt = Angle(10);
    EXPECT_EQ(reports[0].angle, busyAt);
    Tick(500);
    EXPECT_EQ(Angle(10), busyAt);
    c->OnValue(8, 0, 0);

    // While walking the turn is not reported.
    c->MoveToPoint({1300, 1000, 0, 0});
    (void)Reports();
    c->Turn(1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(c->m_turnRate, 1.0f);

    // Dead: the rate drops and nothing turns.
    c->SetStatus(CHAR_STATUS_DEAD);
    (void)Reports();
    c->Turn(1);
    EXPECT_EQ(c->m_turnRate, 0.0f);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CharAgentTest, TheStepTimerRunsTwoSecondsPastTheLastMove) {
    CharBase* c = MakeControlled();
    c->MoveToPoint({1100, 1000, 0, 0});
    EXPECT_TRUE(c->m_timerBits & CHAR_BASE_TIMER_STEP);
    // One second of walking, then another second and more of standing.
    for (int i = 0; i < 20; ++i)
        Tick(100);
    EXPECT_TRUE(c->m_timerBits & CHAR_BASE_TIMER_STEP);
    for (int i = 0; i < 12; ++i)
        Tick(100);
    EXPECT_FALSE(c->m_timerBits & CHAR_BASE_TIMER_STEP);
    EXPECT_GE(c->m_lastMoveMs, 900u);
    EXPECT_LE(c->m_lastMoveMs, 1000u);
}

// The server's clock reset moves the queued target with the clock, away
// from the times the character keeps; its timers run on, forward and back,
// whether the queue fires first or the character arms again first.
TEST_F(CharAgentTest, TimersRunOnAcrossClockResets) {
    CharBase* c = MakeControlled();
    for (const bool armFirst : {false, true}) {
        for (const uint32_t to : {AgentGetSyncTime() + 100000, 500u}) {
            // A second's walk; the step timer still runs for its window.
            c->MoveToPoint({Pos(c->m_agent).x + 100, 1000, 0, 0});
            for (int i = 0; i < 16; ++i)
                Tick(100);
            ASSERT_EQ(c->m_timerBits, CHAR_BASE_TIMER_STEP) << to;
            AgentRec(31).U(to).Send();
            // Arming the face timer weighs the step timer's time too.
            if (armFirst)
                c->MoveToPoint({Pos(c->m_agent).x - 100, 1000, 0, 0});
            for (int i = 0; i < 40; ++i)
                Tick(100);
            EXPECT_FALSE(c->m_timerBits & CHAR_BASE_TIMER_STEP) << to << " " << armFirst;
            EXPECT_FALSE(c->IsLinked()) << to << " " << armFirst;
        }
    }
}

// ---------------------------------------------------------------------------
// Agent values

TEST_F(CharAgentTest, AgentValuesAreKept) {
    CharBase* c = MakeControlled();
    Create(11, CHAR_CLASS_MONSTER_BASE + 1, 1200, 900);
    c->OnFloatValue(5, 2.5f);
    EXPECT_EQ(c->m_floatValue, 2.5f);
    c->OnFloatValue(6, 9.0f);
    EXPECT_EQ(c->m_floatValue, 2.5f);
    // At time 0 the source's time is kept as 1.
    c->OnValue(4, 11, 0);
    EXPECT_EQ(c->m_eventSourceMs, 1u);
    EXPECT_EQ(c->m_eventSourcePos.x, 1200.0f);
    EXPECT_EQ(c->m_eventSourcePos.y, 900.0f);
    EXPECT_EQ(c->m_floatValue, 0.0f);
    Tick(700);
    c->OnFloatValue(61, 1.0f);
    c->OnValue(50, 99, 0);  // no such agent
    EXPECT_EQ(c->m_eventSourceMs, 1u);
    EXPECT_EQ(c->m_floatValue, 0.0f);
    c->OnValue(50, 11, 0);
    EXPECT_EQ(c->m_eventSourceMs, 700u);
    c->OnFloatValue(51, 1.0f);
    c->OnValue(60, 0, 0);
    EXPECT_EQ(c->m_floatValue, 0.0f);
    c->OnValue(13, 0, 0x5);
    EXPECT_EQ(c->m_kind13Value, 5u);
    c->OnValue(8, 0, 3);
    EXPECT_TRUE(c->m_flags & CHAR_BASE_FLAG_BUSY);
    c->OnValue(8, 0, 0);
    EXPECT_FALSE(c->m_flags & CHAR_BASE_FLAG_BUSY);
    c->OnValue(99, 0, 7);
    EXPECT_EQ(c->m_kind13Value, 5u);
}

}  // namespace
