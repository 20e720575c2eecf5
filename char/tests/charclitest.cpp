/*
 * Builds a small agent world around the character client and turns its whole state into text.
 * SetUp registers the shared message handlers once per process, then gives each test its own
 * property context, map, agent factories and recorder, which TearDown takes apart. Scripts enter
 * through Deliver, which finds a handler by the id in the record's first word and calls it
 * directly, without a connection. Agents made by Spawn get plain objects from Factory, owned by
 * s_objects. Snapshot prints those objects and the context's records, so a test can compare the
 * state before and after a message.
 */
#include "char/tests/charclitest.h"

#include <cmath>
#include <sstream>

#include "agentview/fake/avcharfake.h"
#include "char/charhero.h"
#include "char/charmsg.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "party/cli/partycli.h"
#include "tests/support/testlogsink.h"

namespace {

// Acquired by the first SetUp and kept for the rest of the process, as the handlers registered
// with it are.
MsgChannel* s_channel;
// Owns the characters; the agents hold bare pointers to them, so the agents must be removed before
// this is cleared.
std::vector<std::unique_ptr<CharBase>> s_objects;

// Agent events are ignored, so the objects change only through messages and direct calls.
void Notify(const AgentNotification*) {}

void Factory(AgentId agent, uint32_t data, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    auto object = std::make_unique<CharBase>();
    object->m_agent = agent;
    object->m_class = data;
    *func = Notify;
    *param = (uintptr_t)object.get();
    // The move comes last because it leaves `object` null, after param has taken the address. When
    // the vector grows it moves the owners, not the characters, so that address stays good.
    s_objects.push_back(std::move(object));
}

}  // namespace

// The fake keeps arguments as doubles. Each is cut to a whole 32-bit word here, so 2.7 reads as 2.
std::vector<AvCall> AvCalls() {
    std::vector<AvCall> out;
    for (const AvCharFakeCall& call : AvCharFakeGet().calls) {
        Words args;
        for (double arg : call.args)
            args.push_back((uint32_t)arg);
        out.push_back({call.name, call.agent, args});
    }
    return out;
}

void CharCliTest::SetUp() {
    static bool once = false;
    // These registrations are process-wide, so they run for the first test only, while the context
    // registrations below are repeated for each test.
    if (!once) {
        once = true;
        FrameCreateRoot();
        MissionContextRegister();
        // The character rows are registered by the binary's environment.
        MissionCliRegisterMessages();
        PartyCliRegisterMessages();
        uint32_t largest = 0;
        s_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    }
    // Checked every time: if the first acquisition failed, each later test stops here too instead
    // of using a null channel.
    ASSERT_TRUE(s_channel);
    // Other tests of the binary take slot 11 back.
    CharContextRegister();
    PartyContextRegister();
    LogCaptureAllClear();
    ASSERT_TRUE(LogCaptureAllInstall());
    AvCharFakeReset();
    // Made after the clients have registered, and made current before Ctx() looks for the
    // character client in it.
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    ASSERT_TRUE(Ctx());
    // A map over the old stand-in's square; the agents walk 0..16384.
    MapLoadDefaultSized(CHAR_TEST_MAP_DIMS);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    const float rect[4] = {0, 0, 16384, 16384};
    ASSERT_TRUE(AgentSetWorldDims(rect));
    // Gadget agents get the same plain character object as character agents.
    AgentSetDefFactory(TQ_AGENTDEF_CHAR, Factory);
    AgentSetDefFactory(TQ_AGENTDEF_GADGET, Factory);
    m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
        CHAR_UI_AGENT_NAME_CHANGED, CHAR_UI_ACCT_NAME_DATA_CREATED, CHAR_UI_ACCT_NAME_DATA_NAME,
        CHAR_UI_ACCT_NAME_DATA_VALUES, CHAR_UI_HIREABLE_REMOVED, CHAR_UI_PLAYER_LINK_CHANGED, CHAR_UI_PLAYER_TITLE});
    m_ui->Copy(CHAR_UI_HIREABLE_REMOVED, 4);
    m_ui->Copy(CHAR_UI_PLAYER_TITLE, 8);
    m_ui->Copy(CHAR_UI_AGENT_NAME_CHANGED, 4);
}

// Agents go while their objects still exist, and s_objects is cleared after them. The context is
// taken out of use before it is destroyed, so nothing finds it as the current one in between.
void CharCliTest::TearDown() {
    AgentRemoveAll(1);
    m_ui.reset();
    MapUnload();
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
    s_objects.clear();
    PathTestMapReset();
    LogCaptureAllRemove();
}

// Works on its own copy, because the handler gets writable memory and the script's record is
// const.
void CharCliTest::Deliver(const CRec& rec) {
    std::vector<uint8_t> record = rec.bytes();
    const uint32_t id = ByteLoadU32(record.data());
    const MsgRecvRow* row = MsgChannelGetRecvMsg(s_channel, id);
    // A failed ASSERT leaves only this function; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(row && row->dispatch) << id;
    // The zero padding gives a handler a full-sized buffer, so reading past the fields the script
    // wrote yields zeros instead of running off the vector.
    record.resize(MSG_MAX_BUFFER_SIZE, 0);
    EXPECT_EQ(row->dispatch(record.data(), nullptr), 1) << id;
}

void CharCliTest::EnterMap(uint32_t player, uint32_t kind) {
    Deliver(CRec(408).U(player).U(1).U(kind).U(3).U(0).U(0));
}

void CharCliTest::MissionParty(uint32_t party, uint32_t token) {
    Deliver(CRec(428).U(party).U(token).U(0).U(0).U(0).Str(u"", 20));
}

// Takes the agent layer's own table rather than the channel: row 0 belongs to the first server
// message, hence the subtraction from 32.
CharBase* CharCliTest::Spawn(uint32_t agent, uint32_t classId, uint32_t team) {
    const float inf = HUGE_VALF;
    CRec r(32);
    r.U(agent).U(classId).U(TQ_AGENTDEF_CHAR).U(AGENT_FLAG_SOLID).F(1000).F(1000).U(0).F(1).F(0).U(1);
    r.F(100).F(1).F(10).U(team).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(inf).F(inf).U(0).U(0).F(inf).F(inf).U(0);
    // Catches a record whose fields no longer add up to the layout the agent layer expects, before
    // it is dispatched and misread.
    EXPECT_EQ(r.bytes().size(), AgentMsgRecordBytes(32));
    AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes().data(), nullptr);
    // A step of zero time, so the agent layer runs once without moving the clock before the object
    // is looked up.
    AgentStep(0);
    return CharBaseFind(agent);
}

// Printable ASCII stays; anything else becomes a backslash, its decimal code and a semicolon.
// Coded(u"Ab") gives \2985;\263;Ab\1; since 0x100 + 2729 is 2985 and 0x100 + 7 is 263. Null prints
// "(none)", which keeps it apart from an empty text.
std::string CharCliTest::Utf8(const char16_t* text) {
    if (!text)
        return "(none)";
    std::string out;
    for (; *text; ++text) {
        if (*text >= 0x20 && *text < 0x7f)
            out += (char)*text;
        else
            out += "\\" + std::to_string((unsigned)*text) + ";";
    }
    return out;
}

// Sections come in a fixed order, so two equal states give equal text. A field left out here can
// change without any snapshot comparison noticing, so new fields need a place in it.
std::string CharCliTest::Snapshot() {
    CharCliContext* c = Ctx();
    std::ostringstream s;
    auto data = [&](const CharCliCharData& d) {
        s << d.word0 << "," << d.word1 << "," << d.composite << "," << d.appearance << "," << d.charFlags << ","
          << d.primaryProfession << "," << d.secondaryProfession << "," << d.level;
    };
    if (c->acctNameData) {
        s << "acct " << Utf8(c->acctNameData->name);
        for (uint32_t v : c->acctNameData->values)
            s << " " << v;
        s << "\n";
    }
    for (const CharCliAlly& a : c->allyArray)
        s << "ally " << a.agent << " " << a.partyValue << " " << a.npcClass << "\n";
    for (uint32_t a : c->hireableList)
        s << "hire " << a << "\n";
    s << "flags " << c->clientFlags << " token " << c->playerTeamToken << " local "
      << Utf8(CharCliTextGet(c->localNameOverride)) << "\n";
    // The index is printed and unused slots are not skipped, so an array that merely grew also
    // changes the text. The definitions and players below work the same way.
    for (uint32_t i = 0; i < c->agentInfoArray.Count(); ++i) {
        const CharCliAgentInfo& a = c->agentInfoArray[i];
        s << "info " << i << " " << a.appearance << " " << a.level << " " << a.composite << " "
          << Utf8(CharCliTextGet(a.name)) << "\n";
    }
    for (uint32_t i = 0; i < c->npcDefArray.Count(); ++i) {
        const CharCliNpcDef& n = c->npcDefArray[i];
        s << "npc " << i << " ";
        data(n.charData);
        s << " " << Utf8(CharCliTextGet(n.name)) << " [";
        for (uint32_t w : n.composite)
            s << w << " ";
        s << "]\n";
    }
    for (uint32_t i = 0; i < c->playerArray.Count(); ++i) {
        const CharCliPlayer& p = c->playerArray[i];
        s << "player " << i << " agent " << p.agent << " ";
        data(p.charData);
        s << " " << Utf8(CharCliTextGet(p.name)) << " linked " << p.linkedPlayer << " title " << p.title << " link "
          << p.link.player << "/" << p.link.value << " [";
        for (uint32_t w : p.link.linked)
            s << w << " ";
        s << "]\n";
    }
    // Heroes.
    uint32_t heroAt = 0;
    // The cursor must start at 0, and it is left at the end afterwards, which is why it is set
    // back before the active heroes are read.
    while (const CharHeroData* h = HeroDataEnum(&heroAt)) {
        s << "hero " << h->hero << " agent " << h->agent << " level " << h->level << " flags " << h->flags
          << " source " << h->mercenarySource << " [";
        for (uint32_t i = 0; i < CHAR_HERO_VALUES; ++i)
            s << h->values[i] << " ";
        for (uint32_t i = 0; i < CHAR_HERO_PARTS; ++i)
            s << h->appearance[i] << "/" << h->colours[i] << " ";
        s << "] " << Utf8(h->name) << "\n";
    }
    heroAt = 0;
    while (const CharHeroActive* a = HeroActiveEnum(&heroAt))
        s << "active " << a->agent << " hero " << a->hero << " inv " << a->inventory << " mode " << a->aiMode
          << " flag " << a->flagPoint.x << "," << a->flagPoint.y << "," << a->flagPoint.plane << " target "
          << a->target << "\n";
    // Attributes, professions and buffs.
    for (uint32_t i = 0; i < c->attribs.Count(); ++i) {
        const CharAttribState& a = c->attribs.At(i);
        s << "attribs " << a.agent << " points " << a.attribPointsAvail << "/" << a.pointsMax << " next "
          << a.nextSequence << " free [";
        for (uint32_t seq : a.freeSequences)
            s << seq << " ";
        s << "] pending [";
        for (const CharAttribMod& m : a.mods)
            s << m.sequence << ":" << m.attrib << ":" << m.baseDelta << ":" << m.pointsDelta << " ";
        s << "] listed [";
        for (uint32_t id : a.listed)
            s << id << " ";
        s << "]\n";
        for (const CharAttribEntry& e : a.attrib) {
            // Entries with every field zero are left out to keep the text short. An entry with an
            // id but no values still prints.
            if (e.attrib || e.baseValue || e.value || e.refund || e.nextCost)
                s << "  attrib " << e.attrib << " " << e.baseValue << "/" << e.value << " refund " << e.refund
                  << " cost " << e.nextCost << "\n";
        }
    }
    for (uint32_t i = 0; i < c->professions.Count(); ++i) {
        const CharProfessionRow& p = c->professions.At(i);
        s << "profession " << p.agent << " " << p.primary << "/" << p.secondary << " bits " << p.unlockedBits
          << " chapter " << p.chapterFlag << "\n";
    }
    for (uint32_t i = 0; i < c->buffs.Count(); ++i) {
        const BuffState& b = c->buffs.At(i);
        // The heading is printed even for a state with no rows, so tests can tell an emptied state
        // from one that was never made.
        s << "buffs " << b.agent << "\n";
        for (const BuffSource& r : b.sources)
            s << "  source " << r.buffId << " skill " << r.skill << " value " << r.value << " on " << r.targetAgent
              << "\n";
        for (const BuffTarget& r : b.targets)
            s << "  target " << r.buffId << " skill " << r.skill << " value " << r.value << " from "
              << r.sourceAgent << " " << r.duration << "s at " << r.startTime << "\n";
    }
    // Objects of removed agents are still listed, since s_objects is emptied only in TearDown.
    for (const auto& object : s_objects)
        s << "object " << object->m_agent << " " << object->m_class << " " << object->m_displayClass << "\n";
    return s.str();
}

std::vector<std::string> CharCliTest::Logged() {
    return LogCaptureAllLines();
}

int CharCliTest::LoggedContaining(const std::string& text) {
    return LogCaptureAllContaining(text);
}
