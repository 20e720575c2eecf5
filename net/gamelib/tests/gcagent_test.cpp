// The engine agents behind the game connection, against the scripted game
// server: its agent messages reach both agent worlds through the game
// channel's dispatch, the frames of the user interface's stand-in advance
// the predicted world, the clock messages 10 and 11 go back, and hostile
// values only log.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "engine/agent/agentint.h"
#include "net/gamelib/gctrans.h"
#include "net/gamelib/tests/gcgameview.h"
#include "net/gamelib/tests/gctest.h"
#include "net/msg/msgconn.h"
#include "ui/fake/uistartupfake.h"

namespace {

// The script's values (tests/peers/tqpeer/scripts/agents.py).
constexpr uint32_t T0 = 100000;
constexpr AgentId PLAYER = 1, WALKER = 2, TURNER = 3, LEAVER = 4;
constexpr uint32_t MARKER = 0x600D;

struct Note {
    uint32_t kind;
    AgentId agent;
    uint32_t value;
};
std::vector<Note> s_notes;

void Notify(const AgentNotification* n) {
    s_notes.push_back({n->kind, n->agent, n->value});
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = Notify;
    *param = 1;
}

uint32_t Noted(uint32_t kind, AgentId agent) {
    uint32_t n = 0;
    for (const Note& note : s_notes)
        n += note.kind == kind && note.agent == agent;
    return n;
}

bool MarkerSeen() {
    for (const Note& note : s_notes) {
        if (note.kind == AGENT_NOTIFY_SERVER && note.agent == PLAYER && note.value == MARKER)
            return true;
    }
    return false;
}

// World 0's point of an agent at its own clock.
AgentPoint SyncPoint(AgentId agent) {
    CAgent* a = AgentFind(WORLD_SYNC, agent);
    EXPECT_NE(a, nullptr) << agent;
    return a ? a->GetPointAt(a->Now()) : AgentInvalidPoint();
}

class GcAgent : public GcTest {
protected:
    // Connects to the agents script as the game view would find the map:
    // the world rectangle set, the character factory of the owner in place,
    // and the stand-in's frames stepping the agents.
    void Connect(const std::vector<std::string>& options, bool (*ready)() = MarkerSeen) {
        s_notes.clear();
        std::vector<std::string> args = {"--parallel", "--connections=2"};
        args.insert(args.end(), options.begin(), options.end());
        StartPeer("agents", args);
        Startup(m_peer.Port());
        ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) > 0; }));
        InContext([] {
            GcTestViewInstall();
            UiCreateRootFrame();
            const float rect[4] = {-4096, -4096, 4096, 4096};
            EXPECT_EQ(AgentSetWorldDims(rect), 1u);
            AgentSetDefFactory(TQ_AGENTDEF_CHAR, Factory);
            // The port is replaced by the default port.
            NetAddress address;
            EXPECT_TRUE(ExeAddrParse(&address, u"127.0.0.1:9", 1));
            GcGameConnectRequest(1, 2, &address, 3, 4, 5);
        });
        ASSERT_TRUE(PumpUntil(ready)) << s_notes.size() << " notifications";
    }

    // The world's two NPCs have walked a little way in world 0.
    static bool NpcsWalked() {
        bool walked = false;
        InContext([&] {
            CAgent* a = AgentFind(WORLD_SYNC, 2);
            CAgent* b = AgentFind(WORLD_SYNC, 3);
            walked = a && b && AgentIsValid(1) && a->GetPointAt(a->Now()).x > -700.0f &&
                     b->GetPointAt(b->Now()).y > -500.0f;
        });
        return walked;
    }

    void TearDown() override {
        InContext([] {
            AgentRemoveAll(1);
            AgentSetDefFactory(TQ_AGENTDEF_CHAR, nullptr);
            UiShutdown();
            GcTestViewRemove();
        });
        GcTest::TearDown();
    }
};

TEST_F(GcAgent, ServerMessagesCreateMoveTurnAndRemoveAgentsInBothWorlds) {
    Connect({});
    InContext([] {
        EXPECT_EQ(AgentGetSyncTime(), T0 + 6000);
        for (AgentId id : {PLAYER, WALKER, TURNER}) {
            EXPECT_EQ(AgentIsValid(id), 1u) << id;
            EXPECT_EQ(Noted(AGENT_NOTIFY_CREATED, id), 1u) << id;
        }
        EXPECT_EQ(AgentIsValid(LEAVER), 0u);
        EXPECT_EQ(Noted(AGENT_NOTIFY_DESTROYED, LEAVER), 1u);
        EXPECT_EQ(AgentFind(WORLD_SYNC, LEAVER), nullptr);
        EXPECT_EQ(AgentFind(1, LEAVER), nullptr);
        // World 0 took the walk and the turn as the server timed them.
        const AgentPoint w = SyncPoint(WALKER);
        EXPECT_FLOAT_EQ(w.x, -100.0f);
        EXPECT_FLOAT_EQ(w.y, 300.0f);
        float heading[2];
        CAgent* turner = AgentFind(WORLD_SYNC, TURNER);
        turner->GetHeadingAt(turner->Now(), heading);
        EXPECT_NEAR(heading[0], 0.0f, 1e-4f);
        EXPECT_NEAR(heading[1], 1.0f, 1e-4f);
        EXPECT_EQ(AgentGetTeamToken(TURNER), 7u);
        EXPECT_EQ(Noted(AGENT_NOTIFY_TEAM_TOKEN, TURNER), 1u);
    });
    // World 1 follows within the frames of less than a second.
    for (int i = 0; i < 10; ++i)
        Step(20);
    InContext([] {
        AgentPoint p;
        AgentGetPosition(&p, WALKER);
        EXPECT_NEAR(p.x, -100.0f, 1e-3f);
        EXPECT_NEAR(p.y, 300.0f, 1e-3f);
        float d[2];
        AgentGetDirection(d, TURNER);
        EXPECT_NEAR(d[0], 0.0f, 1e-4f);
        EXPECT_NEAR(d[1], 1.0f, 1e-4f);
        AgentGetPosition(&p, PLAYER);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
    });
    EXPECT_EQ(LoggedContaining("Agent message"), 0);
    EXPECT_EQ(LoggedContaining("out of sync"), 0);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAgent, HostileMessagesOnlyLog) {
    Connect({"hostile=1"});
    const char* const lines[] = {
        "2:Agent message 41: unknown agent (agent 99); dropped",
        "2:Agent message 32: agent created twice (agent 2); dropped",
        "2:Agent message 32: agent id out of range (agent 70000); dropped",
        "2:Agent message 32: definition without factory (agent 5); dropped",
        "2:Agent message 32: team radius above the bounding radius (agent 6); dropped",
        "2:Agent message 32: position outside the world (agent 7); dropped",
        "2:Agent message 41: position outside the world (agent 2); dropped",
        "2:Agent message 30: elapsed time out of range (agent 0); dropped",
        "2:Agent message 46: angle or rate out of range (agent 3); dropped",
        "2:Agent message 39: value not finite (agent 2); dropped",
        "2:Agent message 44: position outside the world (agent 2); dropped",
        "2:Agent message 33: unknown agent (agent 4); dropped",
        "2:Agent 2 position out of sync with server",
    };
    for (const char* line : lines)
        EXPECT_EQ(LoggedCount(line), 1) << line;
    EXPECT_EQ(LoggedContaining("Agent message"), (int)std::size(lines) - 1);
    InContext([] {
        // Nothing of the hostile messages took hold.
        EXPECT_EQ(AgentGetSyncTime(), T0 + 6000);
        for (AgentId id : {5u, 6u, 7u, 99u, 70000u})
            EXPECT_EQ(AgentIsValid(id), 0u) << id;
        const AgentPoint w = SyncPoint(WALKER);
        EXPECT_FLOAT_EQ(w.x, -100.0f);
        EXPECT_FLOAT_EQ(w.y, 300.0f);
        EXPECT_EQ(AgentFind(WORLD_SYNC, WALKER)->m_maxSpeed, 100.0f);
        EXPECT_EQ(Noted(AGENT_NOTIFY_CREATED, WALKER), 1u);
        float d[2];
        AgentGetDirection(d, TURNER);
        EXPECT_NEAR(d[1], 1.0f, 1e-4f);
    });
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAgent, ClientMovesShowAtOnceTheStalledClockIsToldAndTheServerCorrects) {
    Connect({"stall=1"});
    InContext([] {
        const AgentPoint target = {0, 200, 0, 0};
        AgentMoveTo(PLAYER, target, 1.0f, 0, 0);
        // The predicted copy moves at once; the server's copy stays.
        float v[2];
        AgentGetVelocity(v, PLAYER);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_FLOAT_EQ(v[1], 200.0f);
        EXPECT_EQ(AgentFind(WORLD_SYNC, PLAYER)->m_velocity[1], 0.0f);
    });
    // Without time synchronisation the predicted clock slows, then stops;
    // the server hears of it (message 10), teleports the character (its
    // correction of the client's move) and synchronises: message 11.
    bool moved = false;
    for (int i = 0; i < 100 && !moved; ++i) {
        Step(40);
        InContext([&] {
            AgentPoint p;
            AgentGetPosition(&p, PLAYER);
            moved = p.x == 1000.0f && p.y == -1000.0f;
        });
    }
    ASSERT_TRUE(PumpUntil([] {
        bool at = false;
        InContext([&] {
            AgentPoint p;
            AgentGetPosition(&p, PLAYER);
            at = p.x == 1000.0f && p.y == -1000.0f && AgentGetSyncTime() == T0 + 6500;
        });
        return at;
    }));
    InContext([] {
        // The teleport released the client's control and stopped the move.
        EXPECT_EQ(AgentContextGet()->track.records[PLAYER].clientControlled, 0u);
        float v[2];
        AgentGetVelocity(v, PLAYER);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_EQ(AgentGetSyncTime(), T0 + 6500);
    });
    // A frame after the synchronisation sends message 11; the peer waits
    // for it before it ends.
    ASSERT_TRUE(PumpUntil([] {
        bool resumed = false;
        InContext([&] { resumed = AgentContextGet()->track.previousSinceSync < 1250; });
        MsgQueue* sends = GcGetSendQueue();
        return resumed && (!sends || MsgQueueGetTimeToFlush(sends) == HUGE_VALF);
    }));
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAgent, TheWorldsGameServerPlacesTheCharacterAndWalksTwoNpcs) {
    Connect({"world=1", "start=64,-32"}, NpcsWalked);
    InContext([] {
        AgentPoint p;
        AgentGetPosition(&p, 1);
        EXPECT_EQ(p.x, 64.0f);
        EXPECT_EQ(p.y, -32.0f);
        // Each NPC keeps to the line between its two points, in both worlds.
        for (uint32_t world : {WORLD_SYNC, 1u}) {
            CAgent* a = AgentFind(world, 2);
            CAgent* b = AgentFind(world, 3);
            const AgentPoint pa = a->GetPointAt(a->Now()), pb = b->GetPointAt(b->Now());
            EXPECT_NEAR(pa.y, 400.0f, 1e-3f) << world;
            EXPECT_GE(pa.x, -800.0f) << world;
            EXPECT_LE(pa.x, -200.0f) << world;
            EXPECT_NEAR(pb.x, 300.0f, 1e-3f) << world;
            EXPECT_GE(pb.y, -600.0f) << world;
            EXPECT_LE(pb.y, 0.0f) << world;
        }
    });
    EXPECT_EQ(LoggedContaining("Agent message"), 0);
    EXPECT_EQ(Finish(), 0);
}

}  // namespace
