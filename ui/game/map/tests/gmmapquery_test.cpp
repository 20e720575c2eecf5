#include <cmath>
#include <vector>

#include "ui/game/map/gmmapquery.h"
#include "ui/game/map/tests/gmmapfake.h"

namespace {

constexpr uint32_t MAP_FLAGS_LEFT_ALONE = GM_MAP_FLAG_SUCCESSOR | GM_MAP_FLAG_BLOCKED;

bool Nowhere(const GmMapPoint& p) {
    return std::isinf(p.x) && std::isinf(p.y);
}

uint32_t World(uint32_t mission) {
    return ConstMissionGetClientData(mission)[MISSION_WORD_CATEGORY];
}

// The fully revealed map: observers see everything; a player only a game
// map with its own image and the revealing flag; without a map, nothing.
TEST_F(GmMapTest, FullyRevealedTakesObserversAndRevealedGameMaps) {
    const uint32_t map = FindMission([](uint32_t, const uint32_t* r) { return r[MISSION_WORD_IMAGE_FILE] != 0; });
    ASSERT_LT(map, MISSIONS);
    struct Case {
        uint32_t observer, kind, mapId, flags;
        bool revealed;
    } cases[] = {
        {1, 0, map, 0, true},
        {1, 1, MISSIONS, 0, true},
        {0, 1, map, GM_MAP_FLAG_REVEALED, true},
        {0, 0, map, GM_MAP_FLAG_REVEALED, false},
        {0, 1, map, 0, false},
        {0, 1, MISSIONS, GM_MAP_FLAG_REVEALED, false},
    };
    for (const Case& c : cases) {
        m_fake.observer = c.observer;
        m_fake.mapKind = c.kind;
        m_fake.mapId = c.mapId;
        m_fake.mapFlags = c.flags;
        EXPECT_EQ(GmMapIsFullyRevealed(), c.revealed) << c.observer << " " << c.kind << " " << c.mapId;
    }
    EXPECT_EQ(GmMapUsesExploration(1, 0), 1u);
    EXPECT_EQ(GmMapUsesExploration(0, 0), 0u);
    EXPECT_EQ(GmMapUsesExploration(1, GM_MAP_FLAG_REVEALED), 0u);
}

// The explored grid: an empty one explores everything; points outside the
// grid, negative or not a number are unexplored rather than read past it;
// an image made for another width sees nothing explored.
TEST_F(GmMapTest, ExploredPointsReadTheGridWithinItsBounds) {
    EXPECT_TRUE(GmMapIsExplored({5000, 5000}));
    EXPECT_TRUE(GmMapIsCellExplored(3, 3, 0));
    EXPECT_FALSE(GmMapIsCellExplored(3, 3, 64));
    m_fake.dims[0] = 64;
    m_fake.dims[1] = 8;
    m_fake.explored = {{2, 1}, {63, 7}};
    struct Case {
        GmMapPoint p;
        bool explored;
    } cases[] = {
        {{64, 32}, true},            // cell (2, 1), its corner
        {{95.9f, 63.9f}, true},      // cell (2, 1), its far corner
        {{96, 32}, false},           // cell (3, 1)
        {{63 * 32 + 1, 7 * 32 + 1}, true},
        {{64 * 32, 32}, false},      // one cell past the width
        {{64, 8 * 32}, false},       // one row past the height
        {{-1, 32}, false},
        {{NAN, 32}, false},
        {{64, INFINITY}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmMapIsExplored(c.p), c.explored) << c.p.x << ", " << c.p.y;
    EXPECT_TRUE(GmMapIsCellExplored(2, 1, 64));
    EXPECT_TRUE(GmMapIsCellExplored(2, 1, 0));
    EXPECT_FALSE(GmMapIsCellExplored(2, 1, 32));
    EXPECT_FALSE(GmMapIsCellExplored(64, 1, 64));
}

// World positions to map pixels and back: x grows alike, y the other way;
// an empty rectangle of bounds puts everything at its corner.
TEST_F(GmMapTest, WorldPositionsRoundTripThroughMapPixels) {
    m_fake.rect = {-4800, -9600, 19200, 2400};
    const GmMapBounds bounds = {1000, 2000, 1250, 2125};
    const GmMapPoint worlds[] = {{-4800, 2400}, {0, 0}, {19200, -9600}, {1234.5f, -777}};
    for (GmMapPoint w : worlds) {
        const GmMapPoint m = GmMapWorldToMap(bounds, w);
        const GmMapPoint back = {(m.x - bounds.x0) * GM_MAP_WORLD_UNITS_PER_PIXEL + m_fake.rect.x0,
                                 m_fake.rect.y1 - (m.y - bounds.y0) * GM_MAP_WORLD_UNITS_PER_PIXEL};
        EXPECT_NEAR(back.x, w.x, 1e-2) << w.x;
        EXPECT_NEAR(back.y, w.y, 1e-2) << w.y;
    }
    const GmMapPoint corner = GmMapWorldToMap(bounds, {-4800, 2400});
    EXPECT_FLOAT_EQ(corner.x, 1000);
    EXPECT_FLOAT_EQ(corner.y, 2000);
    const GmMapPoint far = GmMapWorldToMap(bounds, {19200, -9600});
    EXPECT_FLOAT_EQ(far.x, 1250);
    EXPECT_FLOAT_EQ(far.y, 2125);
    for (GmMapBounds empty : {GmMapBounds{7, 9, 7, 20}, GmMapBounds{7, 9, 20, 9}, GmMapBounds{7, 9, 3, 20}}) {
        const GmMapPoint p = GmMapWorldToMap(empty, {1234, 5678});
        EXPECT_EQ(p.x, 7.0f);
        EXPECT_EQ(p.y, 9.0f);
    }
}

// A mission's rectangle follows the current map's kind, the other standing
// in when it is all zero; a mission past the table has none.
TEST_F(GmMapTest, MissionRectanglesFollowTheMapKind) {
    auto zero = [](const uint32_t* r, uint32_t w) { return !r[w] && !r[w + 1] && !r[w + 2] && !r[w + 3]; };
    const uint32_t both = FindMission([&](uint32_t, const uint32_t* r) {
        return !zero(r, MISSION_WORD_OUTPOST_RECT) && !zero(r, MISSION_WORD_GAME_RECT);
    });
    const uint32_t gameOnly = FindMission([&](uint32_t, const uint32_t* r) {
        return zero(r, MISSION_WORD_OUTPOST_RECT) && !zero(r, MISSION_WORD_GAME_RECT);
    });
    const uint32_t outpostOnly = FindMission([&](uint32_t, const uint32_t* r) {
        return !zero(r, MISSION_WORD_OUTPOST_RECT) && zero(r, MISSION_WORD_GAME_RECT);
    });
    ASSERT_LT(both, MISSIONS);
    ASSERT_LT(gameOnly, MISSIONS);
    ASSERT_LT(outpostOnly, MISSIONS);
    struct Case {
        uint32_t kind, mission, word;
    } cases[] = {
        {0, both, MISSION_WORD_OUTPOST_RECT}, {1, both, MISSION_WORD_GAME_RECT},
        {0, gameOnly, MISSION_WORD_GAME_RECT}, {1, gameOnly, MISSION_WORD_GAME_RECT},
        {0, outpostOnly, MISSION_WORD_OUTPOST_RECT}, {1, outpostOnly, MISSION_WORD_OUTPOST_RECT},
    };
    for (const Case& c : cases) {
        m_fake.mapKind = c.kind;
        const uint32_t* r = ConstMissionGetClientData(c.mission) + c.word;
        const GmMapBounds b = GmMapGetMissionRect(c.mission);
        EXPECT_EQ(b.x0, r[0]) << c.kind << " " << c.mission;
        EXPECT_EQ(b.y0, r[1]);
        EXPECT_EQ(b.x1, r[2]);
        EXPECT_EQ(b.y1, r[3]);
    }
    const GmMapBounds none = GmMapGetMissionRect(MISSIONS + 5);
    EXPECT_EQ(none.x0 | none.y0 | none.x1 | none.y1, 0u);
}

// Where a mission's marker stands: 35 pixels above its point, in the
// current map's world only; a quest mission the server names past the
// table has no place and is no quest mission at all.
TEST_F(GmMapTest, MissionPositionsStayInTheCurrentWorld) {
    const uint32_t here = FindMission([](uint32_t, const uint32_t* r) {
        return r[MISSION_WORD_MAP_X] && r[MISSION_WORD_MAP_Y] > GM_MAP_MARKER_RISE;
    });
    ASSERT_LT(here, MISSIONS);
    const uint32_t neighbour =
        FindMission([&](uint32_t m, const uint32_t*) { return m != here && World(m) == World(here); });
    const uint32_t abroad = FindMission([&](uint32_t m, const uint32_t*) { return World(m) != World(here); });
    ASSERT_LT(neighbour, MISSIONS);
    ASSERT_LT(abroad, MISSIONS);
    const GmMapBounds bounds = {0, 0, 8192, 8192};
    m_fake.mapId = neighbour;
    const uint32_t* row = ConstMissionGetClientData(here);
    const GmMapPoint p = GmMapGetMissionWorldPos(bounds, here);
    EXPECT_EQ(p.x, (float)row[MISSION_WORD_MAP_X]);
    EXPECT_EQ(p.y, (float)row[MISSION_WORD_MAP_Y] - GM_MAP_MARKER_RISE);
    EXPECT_TRUE(Nowhere(GmMapGetMissionWorldPos(bounds, abroad)));
    EXPECT_TRUE(Nowhere(GmMapGetMissionWorldPos(bounds, MISSIONS)));
    EXPECT_TRUE(Nowhere(GmMapGetMissionWorldPos({5, 5, 5, 9}, here)));
    m_fake.mapId = MISSIONS;
    EXPECT_TRUE(Nowhere(GmMapGetMissionWorldPos(bounds, here)));

    EXPECT_EQ(GmMapGetActiveQuestMission(), MISSIONS);
    m_fake.hasQuest = true;
    m_fake.questMission = here;
    EXPECT_EQ(GmMapGetActiveQuestMission(), here);
    for (uint32_t bad : {MISSIONS, MISSIONS + 1, 0xffffffffu}) {
        m_fake.questMission = bad;
        EXPECT_EQ(GmMapGetActiveQuestMission(), MISSIONS) << bad;
    }
}

// The ports a player may travel to: unlocked chapters from the last down,
// each with its travel bit, then chapter 0's; the eleventh flag leaves only
// chapter 0's port, and none in world 3; observers get none.
TEST_F(GmMapTest, PortListsFollowChaptersAndTravelBits) {
    auto port = [](uint32_t chapter) { return ConstMissionGetChapterData(chapter)[0]; };
    for (uint32_t chapter = 0; chapter < CHAPTERS; ++chapter)
        ASSERT_LT(port(chapter), MISSIONS) << chapter;
    // The harbour that joins them stays out unless its bit says otherwise.
    const uint32_t extra = 857;
    struct Case {
        uint32_t chapters, flag11, world, observer;
        std::set<uint32_t> travel;
        std::vector<uint32_t> ports;
    } cases[] = {
        {1u << 1, 0, 0, 0, {port(1)}, {port(1), port(0)}},
        {(1u << 1) | (1u << 4), 0, 0, 0, {port(1), port(4)}, {port(4), port(1), port(0)}},
        {(1u << 1) | (1u << 4), 0, 0, 0, {port(4)}, {port(4), port(0)}},
        {1u << 1, 0, 0, 0, {}, {}},
        {1u << 0, 0, 0, 0, {port(0)}, {}},
        {0x3f, 1, 0, 0, {}, {port(0)}},
        {0x3f, 1, 3, 0, {}, {}},
        {0x3f, 0, 0, 1, {port(1)}, {}},
    };
    for (const Case& c : cases) {
        m_fake.chapters = c.chapters;
        m_fake.flag11 = c.flag11;
        m_fake.observer = c.observer;
        m_fake.travel = c.travel;
        std::vector<uint32_t> list = {77, 78};
        GmMapGetPortList(c.world, &list);
        EXPECT_EQ(list, c.ports) << c.chapters << " " << c.flag11 << " " << c.world;
    }
    // With its travel bit the harbour joins a list holding a port of its
    // world, and only then.
    m_fake.chapters = 0x3f;
    m_fake.flag11 = m_fake.observer = 0;
    m_fake.travel = {extra};
    for (uint32_t chapter = 1; chapter < CHAPTERS; ++chapter)
        m_fake.travel.insert(port(chapter));
    std::vector<uint32_t> list;
    GmMapGetPortList(0, &list);
    bool sameWorld = false;
    for (uint32_t p : list)
        sameWorld = sameWorld || World(p) == World(extra);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back() == extra, sameWorld);
    EXPECT_EQ(list.size(), CHAPTERS + (sameWorld ? 1 : 0));
}

TEST_F(GmMapTest, PortListsRefuseBadArguments) {
    std::vector<uint32_t> list;
    EXPECT_DEATH(GmMapGetPortList(WORLDS, &list), "sourceWorld < WORLDS");
    EXPECT_DEATH(GmMapGetPortList(0, nullptr), "portList");
}

// Who holds a location: world 2's rows give their faction, a contested one
// with a threshold goes by the guild value; elsewhere nobody.
TEST_F(GmMapTest, FactionsHoldOnlyTheFactionWorld) {
    auto inWorld2 = [](uint32_t faction, bool threshold) {
        return [=](uint32_t, const uint32_t* r) {
            return r[MISSION_WORD_CATEGORY] == GM_MAP_FACTION_WORLD && r[MISSION_WORD_FACTION] == faction &&
                   (r[MISSION_WORD_FACTION_THRESHOLD] != 0) == threshold;
        };
    };
    const uint32_t held0 = FindMission(inWorld2(0, false)), held1 = FindMission(inWorld2(1, false));
    const uint32_t open = FindMission(inWorld2(4, false)), contested = FindMission(inWorld2(4, true));
    const uint32_t elsewhere = FindMission([](uint32_t, const uint32_t* r) { return r[MISSION_WORD_CATEGORY] != 2; });
    for (uint32_t m : {held0, held1, open, contested, elsewhere})
        ASSERT_LT(m, MISSIONS);
    const uint32_t threshold = ConstMissionGetClientData(contested)[MISSION_WORD_FACTION_THRESHOLD];
    struct Case {
        uint32_t mission, guildValue, faction;
    } cases[] = {
        {held0, 0, 0}, {held1, 999, 1}, {open, 0, 4}, {elsewhere, 0, 4}, {MISSIONS, 0, 4},
        {contested, threshold - 1, 1}, {contested, threshold, 0}, {contested, threshold + 1, 0},
    };
    for (const Case& c : cases) {
        m_fake.guildValue = c.guildValue;
        EXPECT_EQ(GmMapGetMissionFaction(c.mission), c.faction) << c.mission << " " << c.guildValue;
    }
    EXPECT_EQ(GmMapGetFactionColor(0), 1u);
    EXPECT_EQ(GmMapGetFactionColor(1), 2u);
    EXPECT_EQ(GmMapGetFactionColor(4), 5u);
    EXPECT_EQ(GmMapGetFactionColor(2), 5u);
}

// What the map offers for a mission by its region type, and what locks,
// blocks or lacks a point takes away; the quest's mission keeps its travel.
TEST_F(GmMapTest, TravelFlagsFollowRegionTypesLocksAndTheQuest) {
    auto plain = [](uint32_t type) {
        return [=](uint32_t, const uint32_t* r) {
            return r[MISSION_WORD_REGION_TYPE] == type && !(r[MISSION_WORD_FLAGS] & MAP_FLAGS_LEFT_ALONE) &&
                   !(r[MISSION_WORD_FLAGS] & GM_MAP_FLAG_NO_TRAVEL_UNLOCK) && r[MISSION_WORD_MAP_X] &&
                   r[MISSION_WORD_MAP_Y];
        };
    };
    struct Case {
        uint32_t type, open, locked;
    } cases[] = {
        {2, 4, 0}, {14, 0, 0}, {17, 2, 0}, {18, 2, 0}, {1, 7, 0}, {3, 7, 0},
    };
    for (const Case& c : cases) {
        const uint32_t m = FindMission(plain(c.type));
        ASSERT_LT(m, MISSIONS) << c.type;
        bool locked = false;
        m_fake.travel = {m};
        EXPECT_EQ(GmMapGetMissionTravelFlags(m, &locked), c.open) << c.type;
        EXPECT_FALSE(locked);
        m_fake.travel = {};
        EXPECT_EQ(GmMapGetMissionTravelFlags(m, &locked), c.locked) << c.type;
        EXPECT_TRUE(locked);
        // The active quest's mission may be travelled to though locked.
        m_fake.hasQuest = true;
        m_fake.questMission = m;
        EXPECT_EQ(GmMapGetMissionTravelFlags(m, &locked), c.open & GM_MAP_TRAVEL_TRAVEL) << c.type;
        m_fake.hasQuest = false;
    }
    // Maps that need no unlock are never locked; blocked ones offer only
    // the quest's travel.
    const uint32_t free = FindMission([](uint32_t, const uint32_t* r) {
        return r[MISSION_WORD_REGION_TYPE] == 1 && (r[MISSION_WORD_FLAGS] & GM_MAP_FLAG_NO_TRAVEL_UNLOCK) &&
               !(r[MISSION_WORD_FLAGS] & MAP_FLAGS_LEFT_ALONE) && r[MISSION_WORD_MAP_X];
    });
    ASSERT_LT(free, MISSIONS);
    bool locked = true;
    EXPECT_EQ(GmMapGetMissionTravelFlags(free, &locked), 7u);
    EXPECT_FALSE(locked);
    const uint32_t blocked = FindMission([](uint32_t, const uint32_t* r) {
        return r[MISSION_WORD_REGION_TYPE] == 1 && (r[MISSION_WORD_FLAGS] & GM_MAP_FLAG_BLOCKED) &&
               !(r[MISSION_WORD_FLAGS] & GM_MAP_FLAG_SUCCESSOR);
    });
    ASSERT_LT(blocked, MISSIONS);
    m_fake.travel = {blocked};
    EXPECT_EQ(GmMapGetMissionTravelFlags(blocked, nullptr), 0u);
    m_fake.hasQuest = true;
    m_fake.questMission = blocked;
    EXPECT_EQ(GmMapGetMissionTravelFlags(blocked, nullptr), 4u);
}

// A replaced mission answers for its successor; a mission id past the
// table offers nothing and counts as locked.
TEST_F(GmMapTest, TravelFlagsOfSuccessorsAndStrangers) {
    const uint32_t replaced = FindMission([](uint32_t, const uint32_t* r) {
        return (r[MISSION_WORD_FLAGS] & GM_MAP_FLAG_SUCCESSOR) && r[MISSION_WORD_SUCCESSOR] < MISSIONS;
    });
    ASSERT_LT(replaced, MISSIONS);
    const uint32_t successor = ConstMissionGetClientData(replaced)[MISSION_WORD_SUCCESSOR];
    const uint32_t* next = ConstMissionGetClientData(successor);
    if (!(next[MISSION_WORD_FLAGS] & GM_MAP_FLAG_NO_TRAVEL_UNLOCK)) {
        bool locked = false;
        m_fake.travel = {replaced};
        GmMapGetMissionTravelFlags(replaced, &locked);
        EXPECT_TRUE(locked) << "the replaced mission's own bit counts for nothing";
        m_fake.travel = {successor};
        GmMapGetMissionTravelFlags(replaced, &locked);
        EXPECT_FALSE(locked);
    }
    bool locked = false;
    EXPECT_EQ(GmMapGetMissionTravelFlags(MISSIONS, &locked), 0u);
    EXPECT_TRUE(locked);
    EXPECT_EQ(GmMapGetMissionTravelFlags(0xffffffffu, nullptr), 0u);
}

// Until the program installs its table every answer is neutral.
TEST(GmMapServices, TheNeutralTableAnswersWithoutAMap) {
    GmMapSetServices(nullptr);
    EXPECT_FALSE(GmMapIsFullyRevealed());
    EXPECT_EQ(GmMapGetActiveQuestMission(), MISSIONS);
    EXPECT_TRUE(GmMapIsExplored({10, 10}));
    std::vector<uint32_t> list;
    GmMapGetPortList(0, &list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
