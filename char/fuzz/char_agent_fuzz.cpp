// The character agents after a valid start (the controlled player, an NPC
// and another player in a walled map): the input is a stream of agent
// messages of the server, frames of the test clock, movement, turning and
// facing commands of the controlled character, status and agent values,
// move notifications, clock resets and the observer, one operation per
// leading byte.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charstore.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "tests/support/testrecord.h"

namespace {

// The side of the square that the path area and the agents' world share.
constexpr float SIDE = 4096;
// The team of the controlled player; agents created with it are on that player's side.
constexpr uint32_t TOKEN = 0x7465616d;

// Reads the input front to back. Past the end it yields zeros, so an operation that runs out of
// bytes still completes with defined values.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    uint32_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The low byte comes first: bytes 1, 2, 0, 0 give 0x201.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= Byte() << (8 * i);
        return v;
    }
    // A coordinate inside the map, now and then just past its edge.
    float Coord() { return ((Byte() << 8 | Byte()) / 65535.0f) * (SIDE + 64) - 32; }

private:
    // Borrowed from the caller, so the bytes must outlive the reader.
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class Rec : public TestRecordOf<Rec> {
public:
    using TestRecordOf::TestRecordOf;
    // Takes the message id from the first four bytes and runs that message's receive function, as
    // if the record had come from the server.
    void Send() const {
        const uint32_t id = ByteLoadU32(m_bytes.data());
        // A record whose length differs from the one known for its id is silently not sent. A
        // field added or left out in a builder therefore turns the operation into nothing.
        if (m_bytes.size() == AgentMsgRecordBytes(id))
            AgentMsgGetRecvRows()[id - AGENT_MSG_FIRST_SERVER].dispatch(m_bytes.data(), nullptr);
    }
};

// Builds message 32 field by field in record order. The heading is passed as raw bits so that the
// input can supply NaN or infinity; the default 0x3f800000, 0 is the unit vector (1, 0).
void Create(uint32_t agent, uint32_t classId, float x, float y, uint32_t team, uint32_t headingX = 0x3f800000,
            uint32_t headingY = 0) {
    Rec r(32);
    r.U(agent).U(classId).U(TQ_AGENTDEF_CHAR).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).U(headingX).U(headingY).U(1);
    r.F(100).F(1).F(10).U(team).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
    r.Send();
}

// Announces the elapsed time with message 30 and then steps the agents by the same amount, which
// keeps the two clocks together.
void Tick(uint32_t ms) {
    Rec(30).U(ms).Send();
    AgentStep(ms);
}

CharBase* Controlled() {
    return CharCliContextGet()->playerControlledChar;
}

// The observer follows characters while they move, come and go: the
// players' rows name their agents for the teams it ranks.
constexpr uint32_t OBSERVER_PICK = 240;
// The server resets its clock, forward or back, under queued timers.
constexpr uint32_t CLOCK_PICK = 232;

void Observe(Input* in, uint32_t agent) {
    CharCliContext* context = CharCliContextGet();
    // Agents 10 and 12 are the two players that Run creates, in the classes of players 5 and 6.
    CharCliPlayerRow(context, 5).agent = 10;
    CharCliPlayerRow(context, 6).agent = 12;
    // Done while the array is too short, so later calls keep the markers. Entry 2 alone is given
    // an id and a position.
    if (context->markerArray.Count() < 3) {
        context->markerArray.SetCount(3);
        context->markerArray[2].markerId = 2;
        context->markerArray[2].position = {1500, 1200, 0, 0};
    }
    switch (in->Byte() % 4) {
    case 0:
        CharCliObserveAgent(agent, in->Byte() & 1);
        break;
    case 1:
        // Picks 0 to 3 while the array is set up with three entries, so the marker asked for may
        // be missing.
        CharCliObserveMarker(in->Byte() % 4);
        break;
    case 2:
        CharCliObserverRefresh();
        break;
    case 3:
        // The flags that make an NPC count.
        if (CharBase* character = CharBaseFind(agent)) {
            const uint32_t flags[] = {CHAR_BASE_FLAG_KEEP_INFO, CHAR_BASE_FLAG_NPC_20, CHAR_BASE_FLAG_ALLY};
            // Toggles the flag, so a second pick of the same one takes it away again.
            character->m_flags ^= flags[in->Byte() % 3];
        }
        break;
    }
}

void Run(Input* in) {
    CharCliContext* context = CharCliContextGet();
    // The player id and team are set before the agents exist, since agent 10 is created with the
    // class of player 5 and this team.
    context->controlledPlayerId = 5;
    context->playerTeamToken = TOKEN;
    // The input byte lands in bits 4 to 11, so 0xff gives 0xff0. The row is filled before agent 11
    // is created with monster class 3.
    CharCliNpcDefRow(context, 3).charData.charFlags = in->Byte() << 4;
    CharCliPlayerRow(context, 5).charData.appearance = in->Word();
    Create(10, CHAR_CLASS_PLAYER_BASE + 5, 1000, 1000, TOKEN);
    Create(11, CHAR_CLASS_MONSTER_BASE + 3, 1200, 1000, 0x1234);
    Create(12, CHAR_CLASS_PLAYER_BASE + 6, 900, 1100, TOKEN);
    if (CharBase* c = Controlled())
        c->SetAutoFace(1);
    // The cap of 400 steps bounds the time one input can take.
    for (int steps = 0; in->More() && steps < 400; ++steps) {
        // Values from 240 go to the observer, 232 to 239 reset the clock, and the rest choose
        // among 15 operations by remainder. Adding an operation shifts the meaning of existing
        // inputs.
        const uint32_t pick = in->Byte();
        const uint32_t op = pick % 15;
        // Ids 1 to 16 take in the three starting agents and others that may not exist, so the
        // target below can be null.
        const uint32_t agent = in->Byte() % 16 + 1;
        CharBase* target = CharBaseFind(agent);
        // Looked up again on each step, because the previous one may have removed or replaced the
        // character.
        CharBase* c = Controlled();
        if (pick >= OBSERVER_PICK) {
            Observe(in, agent);
            continue;
        }
        if (pick >= CLOCK_PICK) {
            // The signed byte moves the clock by -128 to 127 seconds: 0xff sets it back one
            // second.
            Rec(31).U(AgentGetSyncTime() + (uint32_t)((int8_t)in->Byte() * 1000)).Send();
            continue;
        }
        switch (op) {
        case 0:
            if (in->Byte() & 1) {
                Create(agent, in->Word(), in->Coord(), in->Coord(), in->Byte() & 1 ? TOKEN : in->Word());
            } else {
                // Any heading the server may send, raw.
                const uint32_t classId = in->Byte() & 1 ? CHAR_CLASS_PLAYER_BASE + 5 : in->Word();
                // Locals fix the order in which the input bytes are taken: x, then y, then the
                // heading.
                const float x = in->Coord(), y = in->Coord();
                const uint32_t hx = in->Word();
                Create(agent, classId, x, y, TOKEN, hx, in->Word());
            }
            break;
        case 1:
            Rec(33).U(agent).Send();
            break;
        case 2:
            Rec(34).U(agent).U(in->Byte() & 7).Send();
            break;
        case 3:
            Rec(47).U(agent).U(in->Byte() & 1 ? TOKEN : in->Word()).Send();
            break;
        case 4:
            // Up to 2040 ms in one step.
            Tick(in->Byte() * 8);
            break;
        case 5:
            if (c) {
                // 255 times 0.0246 is about 6.27, so a byte covers nearly the full circle in
                // radians.
                const float a = in->Byte() * 0.0246f;
                const float dir[2] = {std::cos(a), std::sin(a)};
                const float distance = in->Byte() * 8.0f;
                const float offset[2] = {dir[0] * distance, dir[1] * distance};
                AgentPoint p;
                AgentGetPosition(&p, c->m_agent);
                // The offset is the direction scaled by 0 to 2040 units, and the kind runs from 1
                // to CHAR_MOVE_KINDS. A refused move drops the path.
                if (!c->MoveDirection(p, dir, offset, 1 + in->Byte() % CHAR_MOVE_KINDS))
                    c->StopPath();
            }
            break;
        case 6:
            if (c && !c->MoveToPoint({in->Coord(), in->Coord(), 0, 0}))
                c->StopPath();
            break;
        case 7:
            if (c)
                c->Turn((int8_t)in->Byte() / 64.0f);
            break;
        case 8:
            if (target) {
                const float a = in->Byte() * 0.0246f;
                const float dir[2] = {std::cos(a), std::sin(a)};
                target->SetFaceDir(dir);
            }
            break;
        case 9:
            if (target)
                target->SetStatus(in->Word());
            break;
        case 10:
            if (target)
                target->OnValue(in->Byte(), in->Byte() % 17, in->Byte());
            break;
        case 11:
            Rec(41).U(agent).F(in->Coord()).F(in->Coord()).U(0).U(0).Send();
            break;
        case 12:
            if (target) {
                AgentNotification n = {};
                n.kind = in->Byte() & 1 ? AGENT_NOTIFY_MOVE_DONE : AGENT_NOTIFY_MOVE_STOPPED;
                n.agent = agent;
                n.agentDef = TQ_AGENTDEF_CHAR;
                n.param = reinterpret_cast<uintptr_t>(target);
                // Half the notifications carry the current move number and half the one before it,
                // like a late notice for a move already replaced.
                n.value = target->m_moveSeq - (in->Byte() & 1);
                CharBaseNotify(&n);
            }
            break;
        case 13:
            if (target)
                target->SetAutoFace(in->Byte() & 1);
            break;
        case 14:
            // Travel: the agents stay until the next server removes them.
            CharCliContextReset();
            // The team is set again after the reset so that agents created later with TOKEN still
            // match the player's. The context pointer taken at the start of Run stays in use.
            context->playerTeamToken = TOKEN;
            break;
        }
    }
    // Three more seconds let timers still queued at the end of the input run before the teardown.
    Tick(3000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs once per process, ahead of the first property context; the
    // registrations are not repeated for later inputs.
    static const bool s_once = [] {
        FrameCreateRoot();
        CharContextRegister();
        MissionContextRegister();
        PartyContextRegister();
        return true;
    }();
    (void)s_once;
    // A new property context for each input keeps character state from carrying over to the next.
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    const float dims[2] = {4 * 3072, 4 * 3072};
    MapLoadDefaultSized(dims);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, SIDE, SIDE});
    // Stands between agent 10 at x 1000 and agent 11 at x 1200, both at y 1000, so the straight
    // way from one to the other is blocked.
    PathTestMapAddWall(1100, 500, 1100, 1500);
    PathTestMapAddWall(600, 1600, 1800, 1600);
    PathTestMapInstall();
    const float rect[4] = {0, 0, SIDE, SIDE};
    AgentSetWorldDims(rect);
    Input in(data, size);
    Run(&in);
    // The agents go first, while the map and the property context they were created under still
    // exist.
    AgentRemoveAll(1);
    MapUnload();
    // Unset before it is destroyed, so that the current context does not point at freed memory.
    PropContextSet(nullptr);
    PropContextDestroy(property);
    return 0;
}
