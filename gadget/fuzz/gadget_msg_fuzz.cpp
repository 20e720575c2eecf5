// The cinematic and gadget messages (253-276) with the mission clock,
// progress bar and feat messages (381-385, 401, 402, 415-418) through
// MsgConnReceive in encrypted mode with a known key, after a script that
// puts the client on a game map with two parties, gadget definitions, three
// gadget agents, a clock, a bar and a closed feat set, and plays a valid
// cut-scene. Input: a first byte that sets the size of the received blocks,
// then segments {u8 tag, u16 length, bytes}: an even tag carries game
// server bytes (u16 id, then the fields), an odd one lets `length`
// milliseconds pass, ticks the bars and moves the cut-scene as the game
// view would.
#include <cmath>
#include <vector>

#include "account/cli/acctcli.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "cinematic/cinecli.h"
#include "const/constgame.h"
#include "engine/agent/agent.h"
#include "engine/event/evtint.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/text/textapi.h"
#include "gadget/gadgetcli.h"
#include "guild/guildcli.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliint.h"
#include "mission/cli/msclidisplay.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "party/cli/partycli.h"
#include "tests/support/testarchive.h"
#include "trade/tradecli.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};
constexpr float MAP_DIMS[2] = {18432.0f, 18432.0f};
constexpr uint32_t GADGET_AGENTS[] = {60, 61, 62};
constexpr uint32_t GADGET_AGENT_DOOR = 60;

uint32_t s_clock = 1000;
EvtContext* s_context;

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

const MissionNetOps s_quiet = {
    [](uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*, const uint8_t*, const uint8_t*, uint32_t) {},
    [] {},
    [](uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [] {},
    [](uint32_t, const void*) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
    [] {},
    [] { return 0u; },
    [](uint32_t) { return 0u; },
};

void Setup() {
    IoApi api = *IoApiGet();
    api.initialize = [] {};
    api.requestShutdown = [] {};
    IoApiSet(api);
    ExeTimeSetSource([] { return s_clock; });
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    CHECK(archive);
    ArchiveSetDefault(archive);
    MissionCliSetNet(&s_quiet);
    FrameCreateRoot();
    // Every module's slot, as the program has them: the mission messages
    // reach the account, guild, item, party and trade clients.
    AcctContextRegister();
    CharContextRegister();
    CineContextRegister();
    GadgetContextRegister();
    GuildContextRegister();
    ItemContextRegister();
    MissionContextRegister();
    PartyContextRegister();
    TradeContextRegister();
    MissionCliRegisterMessages();
    CineCliRegisterMessages();
    GadgetCliRegisterMessages();
    // The mission client's timers need the event context; its property
    // context holds every module's state.
    EvtSetFrameRate(0);
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EvtSchedule(s_clock, 1);
    CHECK(s_context);
    PropContextSet(s_context->property);
    TextSetStringCount(TEXT_STRING_IDS, ConstTextGetSecurityTable());
    MapLoadDefaultSized(MAP_DIMS);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    const float rect[4] = {0, 0, 16384, 16384};
    CHECK(AgentSetWorldDims(rect));
    PropContextSet(nullptr);
}

// A fresh state of the modules the input reaches.
template <class Context>
void Renew(unsigned slot, Context* (*create)(), void (*destroy)(Context*)) {
    destroy(static_cast<Context*>(PropGet(slot)));
    PropSet(slot, create());
}

struct Wire {
    std::vector<uint8_t> bytes;
    Wire& U8(uint32_t v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Wire& F32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        return U32(v);
    }
    Wire& Str(const char16_t* text) {
        uint32_t n = 0;
        while (text[n])
            ++n;
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(text[i]);
        return *this;
    }
};

// A game map with two parties, gadget definitions, a clock, a bar and a
// closed feat set.
std::vector<uint8_t> Script() {
    Wire w;
    w.U16(408).U32(5).U16(1).U8(MISSION_MAP_GAME).U32(3).U8(0).U8(0);
    w.U16(428).U16(1).U32(70).U8(0).U8(2).U8(3).Str(u"North");
    w.U16(428).U16(2).U32(71).U8(0x6).U8(5).U8(3).Str(u"South");
    w.U16(262).U32(1).U32(10).U32(0).U8(1).Str(u"Door");
    w.U16(262).U32(2).U32(20).U32(0).U8(2).Str(u"Chest");
    w.U16(262).U32(3).U32(30).U32(0).U8(3).Str(u"Hidden");
    w.U16(263).U32(3);
    w.U16(383).Str(u"Tide").U8(0).U32(500).U32(60000);
    w.U16(415).U8(2).Str(u"Gate").Str(u"").U8(0).F32(0.1f).F32(0.5f).U32(1).U32(2);
    w.U16(401).U16(300).U8(1).U8(2).U8(0).U32(5).Str(u"Watch").U8(1).Str(u"sub");
    w.U16(402).U16(300).U8(2);
    // A cut-scene in its step 1: the camera, a subtitle, a fade and a
    // repeat of them (token flag on, group 0), the door bound to a token.
    const uint8_t cine[] = {1,
                            23, 0, 1, 0, 0, 0, 0, 0x2c, 0x01, 0x5a, 0, 10, 0,
                            23, 0, 1, 0xe8, 0x03, 0, 0, 0xc8, 0, 0xa6, 0xff, 20, 0x09,
                            34, 0, 1, 0xf4, 0x01, 0, 0, 0x05, 0x01, 0, 0, 2,
                            10, 0, 1, 0xe8, 0x03, 0, 0, 0xf4, 0x01,
                            90, 0, 1, 0xd0, 0x07, 0, 0, 2};
    w.U16(259).U16(sizeof(cine));
    for (uint8_t byte : cine)
        w.U8(byte);
    w.U16(259).U16(0);
    w.U16(257).U32(7).U16(GADGET_AGENT_DOOR).Str(u"Door");
    w.U16(258).U16(255).U8(1);
    return w.bytes;
}

void SpawnGadget(uint32_t agent, uint32_t defIndex, uint32_t agentDef) {
    const float inf = HUGE_VALF;
    Wire r;
    r.U32(32).U32(agent).U32(defIndex).U32(agentDef).U32(AGENT_FLAG_SOLID).F32(1000).F32(1000).U32(0).F32(1);
    r.F32(0).U32(1).F32(100).F32(1).F32(10).U32(0).F32(5).U32(0).U32(0).U32(0).U32(0).F32(0).F32(0);
    r.F32(inf).F32(inf).U32(0).U32(0).F32(inf).F32(inf).U32(0);
    CHECK(r.bytes.size() == AgentMsgRecordBytes(32));
    AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes.data(), nullptr);
}

void Feed(MsgConn* conn, Rc4State* cipher, const uint8_t* data, size_t bytes, size_t piece, bool* alive) {
    std::vector<uint8_t> wire(data, data + bytes);
    MsgCipherProcess(cipher, wire.data(), wire.data(), (uint32_t)wire.size());
    if (!piece)
        piece = bytes ? bytes : 1;
    for (size_t pos = 0; *alive && pos < bytes; pos += piece) {
        const size_t n = bytes - pos < piece ? bytes - pos : piece;
        if (!MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, nullptr))
            *alive = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const bool s_ready = (Setup(), true);
    (void)s_ready;
    PropContextSet(s_context->property);

    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
    bool alive = true;
    if (!MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr))
        alive = false;
    Rc4State cipher;
    MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    const std::vector<uint8_t> script = Script();
    Feed(conn, &cipher, script.data(), script.size(), 0, &alive);
    CHECK(alive && MissionCliValidateTeam(70) && MissionCliValidateTeam(71));
    SpawnGadget(GADGET_AGENTS[0], 1, TQ_AGENTDEF_GADGET);
    SpawnGadget(GADGET_AGENTS[1], 3, TQ_AGENTDEF_GADGET);
    SpawnGadget(GADGET_AGENTS[2], 2, 3);
    AgentStep(0);
    CHECK(MissionCliGetFeat(300, 2, 0));
    CHECK(CineCliIsRunning());

    size_t pos = 1;
    while (pos + 3 <= size) {
        const uint8_t tag = data[pos];
        size_t n = data[pos + 1] | (data[pos + 2] << 8);
        pos += 3;
        if (tag & 1) {
            s_clock += (uint32_t)n;
            MissionCliProgressTick((float)n / 1000.0f);
            if (CineCliIsRunning()) {
                float eye[3], target[3], fov;
                uint32_t flags = 0;
                CineCliUpdate((float)n / 1000.0f, eye, target, &fov, &flags);
                if (!(flags & CINE_UPDATE_ENDED))
                    CHECK(std::isfinite(eye[0]) && std::isfinite(target[0]) && fov > 0 && fov < 3.15f);
            }
            continue;
        }
        if (n > size - pos)
            n = size - pos;
        if (alive)
            Feed(conn, &cipher, data + pos, n, data[0], &alive);
        pos += n;
    }
    // What the user interface reads stays in range.
    CHECK(GadgetCliGetDefCount() <= GADGET_DEFS_MAX);
    for (uint32_t agent : GADGET_AGENTS) {
        uint32_t def = 0;
        uintptr_t object = 0;
        if (AgentGetDefObject(agent, &def, &object) && def == TQ_AGENTDEF_GADGET && object)
            GadgetCliGetName(agent);
    }
    uint32_t shown = 0;
    MissionCliGetClockTime(&shown);
    MissionCliProgressTick(1.0f);
    for (uint32_t id = 0; id < MISSION_PROGRESS_BARS + 2; ++id) {
        MissionProgressInfo info;
        if (MissionCliGetProgressBar(id, &info))
            CHECK(id < MISSION_PROGRESS_BARS && info.value >= 0.0f && info.value <= 1.0f);
    }
    for (uint32_t index = 0; index < 300; ++index)
        MissionCliGetFeat(300, 2, index);

    MsgConnDestroy(conn, false, 0);
    // The collected text is the process's: each input starts without one.
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    std::vector<uint8_t> end(MSG_MAX_BUFFER_SIZE, 0);
    end[0] = 267 & 0xFF;
    end[1] = 267 >> 8;
    MsgChannelGetRecvMsg(channel, 267)->dispatch(end.data(), nullptr);
    AgentRemoveAll(1);
    const uint32_t closed[1] = {0};
    MissionCliOnGameEvent(31, (const uint8_t*)closed, sizeof(closed));
    GadgetCliDestroy(PropGet(PROP_SLOT_GADGET));
    PropSet(PROP_SLOT_GADGET, GadgetCliCreate());
    Renew(PROP_SLOT_CINEMATIC, CineCliContextCreate, CineCliContextDestroy);
    Renew(PROP_SLOT_MISSION, MissionCliContextCreate, MissionCliContextDestroy);
    Renew(PROP_SLOT_ACCOUNT, AccountCliContextCreate, AccountCliContextDestroy);
    Renew(PROP_SLOT_ITEM, ItemCliContextCreate, ItemCliContextDestroy);
    Renew(PROP_SLOT_GUILD, GuildCliContextCreate, GuildCliContextDestroy);
    Renew(PROP_SLOT_TRADE, TradeCliContextCreate, TradeCliContextDestroy);
    Renew(PROP_SLOT_PARTY, PartyCliContextCreate, PartyCliContextDestroy);
    PropContextSet(nullptr);
    return 0;
}
