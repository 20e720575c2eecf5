// Sequences of the game server's agent messages through the game channel's
// connection and dispatch, with frames and the client's own calls between
// them. Input: a list of operations.
//   0 n bytes[n]   raw wire bytes for the connection
//   1 id fields..  one message of that id (30 + id % 18), its fields taken
//                  from the input, written in wire form
//   2 ms           a frame of ms x 8 milliseconds
//   3 agent what.. a client call on agent (1 + agent % 8)
//   4 flush        every agent removed
// Owners' notifications call back: stops, map changes, removals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

// A map change: the other of two rectangles, which removes every agent.
void ChangeMap() {
    static uint32_t s_small = 0;
    s_small ^= 1;
    const float rect[4] = {0, 0, s_small ? 8192.0f : 16384.0f, s_small ? 8192.0f : 16384.0f};
    AgentSetWorldDims(rect);
}

void Notify(const AgentNotification* n) {
    // Owners call back into the module from their notifications, some of
    // them inside a step (finished moves) or a message's delivery (server
    // notes): a stop, a map change, a removal of everything.
    if (n->kind == AGENT_NOTIFY_MOVE_DONE && AgentIsValid(n->agent))
        AgentStopRotating(n->agent, 0);
    if (n->kind == AGENT_NOTIFY_MOVE_DONE && n->value % 32 == 7)
        ChangeMap();
    if (n->kind == AGENT_NOTIFY_SERVER) {
        switch (n->value % 16) {
            case 1: ChangeMap(); break;
            case 2: AgentRemoveAll(1); break;
            case 3: AgentRemoveAll(0); break;
            default: break;
        }
    }
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = Notify;
    *param = 1;
}

void Send(MsgConn*, uint32_t, const void*) {}

void Register() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static std::vector<MsgSendRow> send;
    static std::vector<MsgRecvRow> recv;
    for (uint32_t i = 0; i < AGENT_MSG_SEND_ROWS; ++i)
        send.push_back({AgentMsgGetSendRows()[i].codes, AgentMsgGetSendRows()[i].count});
    for (uint32_t i = 0; i < AGENT_MSG_RECV_ROWS; ++i) {
        const AgentMsgRow& row = AgentMsgGetRecvRows()[i];
        recv.push_back({row.codes, row.count, row.dispatch});
    }
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, send.data(), (uint32_t)send.size(), recv.data(),
                       (uint32_t)recv.size());
}

// Positions from a byte: mostly inside the world, some at its edges and
// beyond, some not numbers at all.
float Coord(ByteReader& in) {
    const uint8_t b = in.U8();
    switch (b >> 5) {
        case 0: return in.F32();
        case 1: return -1024.0f + (float)(b & 31) * 2.0f;
        default: return 1000.0f + (float)b * 37.0f;
    }
}

std::vector<uint8_t> BuildMessage(ByteReader& in) {
    const uint32_t id = AGENT_MSG_FIRST_SERVER + in.U8() % 18;
    const AgentMsgRow& row = AgentMsgGetRecvRows()[id - AGENT_MSG_FIRST_SERVER];
    std::vector<uint8_t> out(2);
    ByteStoreU16(out.data(), (uint16_t)id);
    for (uint32_t f = 1; f < row.count; ++f) {
        const uint32_t code = row.codes[f];
        uint8_t b[8];
        uint32_t n;
        if ((code & 0xF) == 4) {
            n = code >> 8;
            // Agent ids and small values mostly.
            const uint8_t sel = in.U8();
            const uint32_t v = sel < 200 ? sel % 10 : in.U32();
            ByteStoreU32(b, v);
        } else if ((code & 0xF) == 2) {
            n = 8;
            const float x = Coord(in), y = Coord(in);
            memcpy(b, &x, 4);
            memcpy(b + 4, &y, 4);
        } else {
            n = 4;
            const uint8_t sel = in.U8();
            const float v = sel < 250 ? (float)sel * 0.5f : in.F32();
            memcpy(b, &v, 4);
        }
        out.insert(out.end(), b, b + n);
    }
    return out;
}

void ClientCall(ByteReader& in) {
    const AgentId a = 1 + in.U8() % 8;
    const uint8_t what = in.U8();
    if (!AgentIsValid(a))
        return;
    const float x = 1000.0f + (float)in.U8() * 20, y = 1000.0f + (float)in.U8() * 20;
    switch (what % 8) {
        case 0: AgentMoveTo(a, {x, y, 0, 0}, 0.01f + (float)(what >> 3) / 32.0f, what >> 4, what); break;
        case 1: AgentRotateTo(a, (float)(what >> 3) / 10.0f - 1.5f, (float)what * 0.3f + 0.001f, what); break;
        case 2: AgentStopMoving(a, what); break;
        case 3: AgentStopRotating(a, what); break;
        case 4: {
            const float d[2] = {x - 3000, y - 3000};
            AgentSetFacing(a, d, what >> 4);
            break;
        }
        case 5: AgentReleaseControl(a); break;
        case 6: AgentResyncAll(); break;
        default: {
            AgentPoint p;
            AgentGetPosition(&p, a);
            float v[2];
            AgentGetDirection(v, a);
            AgentGetVelocity(v, a);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Register();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const float dims[2] = {12 * 3072, 12 * 3072};
    MapLoadDefaultSized(dims);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapAddObstacle(3000, 3000, 200);
    PathTestMapInstall();
    const float rect[4] = {0, 0, 16384, 16384};
    AgentSetWorldDims(rect);
    for (uint32_t def = 1; def <= 5; ++def)
        AgentSetDefFactory(def, Factory);
    AgentSetMsgSender(Send);
    AgentSetConnection(reinterpret_cast<MsgConn*>(&Send));

    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 4, "seed");
    MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr);
    Rc4State server;
    MsgCipherInit(&server, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    bool receiving = true;
    auto feed = [&](std::vector<uint8_t> wire) {
        if (!receiving || wire.empty())
            return;
        MsgCipherProcess(&server, wire.data(), wire.data(), (uint32_t)wire.size());
        receiving = MsgConnReceive(conn, wire.data(), (uint32_t)wire.size(), nullptr) != 0;
    };

    ByteReader in(data, size);
    for (uint32_t ops = 0; in.Remaining() && ops < 400; ++ops) {
        switch (in.U8() % 5) {
            case 0: {
                const size_t n = std::min<size_t>(in.U8(), in.Remaining());
                if (const uint8_t* bytes = in.Take(n))
                    feed(std::vector<uint8_t>(bytes, bytes + n));
                break;
            }
            case 1: feed(BuildMessage(in)); break;
            case 2: AgentStep((uint32_t)in.U8() * 8); break;
            case 3: ClientCall(in); break;
            default: AgentRemoveAll(in.U8() & 1); break;
        }
    }
    MsgConnDestroy(conn, false, 0);
    AgentRemoveAll(1);
    AgentSetConnection(nullptr);
    MapUnload();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
