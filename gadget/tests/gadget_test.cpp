/*
 * Drives the gadget client through its messages: a test builds a record, Deliver hands it to the
 * handler registered on the game channel, and the test compares what came out. Effects are
 * collected in four places: s_props for map and texture operations, the view fake for
 * presentations, m_texts for UI broadcasts and the log capture for dropped input. Registration
 * happens once per process, while the property context, the map and the recorders are set up again
 * for every test. Tests often clear a recorder midway, so that a comparison covers only the calls
 * made since.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charchat.h"
#include "char/charcontext.h"
#include "const/constprog.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "gadget/gadgetcli.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlogsink.h"
#include "tests/support/testrecord.h"

namespace {

class GRec : public TestRecordOf<GRec> {
public:
    using TestRecordOf::TestRecordOf;
};

using Words = std::vector<double>;
// One form for map operations and view calls, so a test can compare a whole list in order.
// Arguments are doubles because a double holds every 32-bit integer and every float exactly.
struct Call {
    std::string name;
    uint32_t target;
    Words args;
    bool operator==(const Call&) const = default;
};
// Lets the test library print both lists in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.name << "(" << call.target;
    for (double arg : call.args)
        out << ", " << arg;
    return out << ")";
}

// The map's and the graphics core's side, recorded.
std::vector<Call> s_props;
// The answer of the recorder's mapLoaded, independent of the real map that SetUp loads; a test
// clears it to act out a missing map.
bool s_mapLoaded = true;
// The callback most recently handed over by PropSetTeam, kept so that a test can call it as the
// renderer would.
PropTextureCallback s_callback;

// Filled by position in the order of GadgetPropOps. Lambdas turn into plain function pointers only
// without captures, which is why the recorded state lives at namespace scope.
const GadgetPropOps s_recorder = {
    [] { return s_mapLoaded; },
    [](uint32_t prop, uint32_t sequence, uint32_t mode) {
        s_props.push_back({"state", prop, {double(sequence), double(mode)}});
    },
    [](uint32_t prop, const float v[PROP_COLOR_ADJUST_VALUES]) {
        s_props.push_back({"color", prop, {v[0], v[1], v[2], v[3], v[4]}});
    },
    [](uint32_t prop, uint32_t layer) { s_props.push_back({"reset", prop, {double(layer)}}); },
    [](uint32_t prop, uint32_t token, PropTextureCallback callback) {
        s_callback = callback;
        // Only the presence of the callback is compared, as 1 or 0, since the function itself is
        // local to the gadget client.
        s_props.push_back({"team", prop, {double(token), callback ? 1.0 : 0.0}});
    },
    [](uint32_t prop, uint32_t obstacle, uint32_t on) {
        s_props.push_back({"path", prop, {double(obstacle), double(on)}});
    },
    [](uint32_t prop, uint32_t state) { s_props.push_back({"sight", prop, {double(state)}}); },
    [](HGrTexture texture, const float v[PROP_COLOR_ADJUST_VALUES]) {
        // The handle is cut to 32 bits for the record, which is enough for the small made-up
        // handle the tests pass.
        s_props.push_back({"adjust", (uint32_t)(uintptr_t)texture, {v[0], v[1], v[2], v[3], v[4]}});
    },
    [](HGrTexture texture, uint32_t resolution, const uint32_t* guild, uint32_t color) {
        s_props.push_back(
            {"tabard", (uint32_t)(uintptr_t)texture, {double(resolution), double(color), guild ? 1.0 : 0.0}});
    },
};

MsgChannel* s_channel;
constexpr float MAP_DIMS[2] = {18432.0f, 18432.0f};
// The tests use TEAM + 1, which is 8, as the unknown team, so no party may take that token; the
// guild's team is 9 for this reason.
constexpr uint32_t TEAM = 7;
// The two team colours differ and lie within 1 to 7, so a recorded adjustment shows which party it
// came from.
constexpr uint32_t TEAM_COLOR = 3;
constexpr uint32_t GUILD_TEAM = 9;
constexpr uint32_t GUILD_TEAM_COLOR = 5;

std::vector<Call> ViewCalls() {
    std::vector<Call> out;
    for (const AvCharFakeCall& call : AvCharFakeGet().calls)
        out.push_back({call.name, call.agent, call.args});
    return out;
}

// Builds the expected values with the same conversion the client uses. The tests thus check which
// colour was chosen and that it was passed on unchanged, not the table's contents.
Words Colour(uint32_t id) {
    const ConstColorFloats f = ConstColorByteUnpack(ConstColorGetData(id));
    return {f.value[0], f.value[1], f.value[2], f.value[3], f.value[4]};
}

class GadgetTest : public testing::Test {
protected:
    void SetUp() override {
        // Registrations belong to the process, so they run for the first test only, and the
        // channel acquired after them is kept for the later ones.
        static bool once = false;
        if (!once) {
            once = true;
            FrameCreateRoot();
            MissionContextRegister();
            CharContextRegister();
            // Must come before the first PropContextCreate, because the slot's creator has to be
            // known when a context is built.
            GadgetContextRegister();
            MissionCliRegisterMessages();
            GadgetCliRegisterMessages();
            uint32_t largest = 0;
            s_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        }
        ASSERT_TRUE(s_channel);
        // Cleared for each test, because several tests count warnings and would otherwise count
        // those of the test before.
        LogCaptureAllClear();
        ASSERT_TRUE(LogCaptureAllInstall());
        AvCharFakeReset();
        s_props.clear();
        s_mapLoaded = true;
        s_callback = nullptr;
        // Replaces the map's operations before a record is delivered, so prop changes end up in
        // s_props and not in the loaded map.
        GadgetPropSetOps(&s_recorder);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        MapLoadDefaultSized(MAP_DIMS);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
        const float rect[4] = {0, 0, 16384, 16384};
        ASSERT_TRUE(AgentSetWorldDims(rect));
        m_ui = std::make_unique<BroadcastRecorder>(
            std::initializer_list<uint32_t>{GADGET_UI_TEXT, GADGET_UI_TEXT_LIST, CHAR_UI_NPC_MESSAGE});
        // The records point at texts valid during the broadcast only.
        m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            // The layouts differ: the NPC message has its kind and text in words 0 and 1, the
            // gadget messages have a zero, the value and the text. A first word other than zero is
            // recorded as "?" and makes the comparison fail.
            const uintptr_t* words = (const uintptr_t*)first;
            if (msg == CHAR_UI_NPC_MESSAGE)
                m_texts.push_back({msg, (uint32_t)words[0], Text((const char16_t*)words[1])});
            else
                m_texts.push_back({msg, (uint32_t)words[1], words[0] ? "?" : Text((const char16_t*)words[2])});
        });
    }
    void TearDown() override {
        // Agents go first: their destroy notices delete the gadget objects and call the view,
        // while the map and the property context still exist.
        AgentRemoveAll(1);
        // Gone before the closing 267 below, so that broadcast is not recorded. That message needs
        // no property context, which is why it may come after the context's end.
        m_ui.reset();
        MapUnload();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        PathTestMapReset();
        GadgetPropSetOps(nullptr);
        // The collected text is the process's: no test leaves one behind.
        Deliver(GRec(267).U(0));
        // Removed last, so that warnings from the steps above are still captured.
        LogCaptureAllRemove();
    }

    static std::string Text(const char16_t* text) {
        // Tells a missing text from an empty one, which matters for message 267.
        if (!text)
            return "(none)";
        std::string out;
        for (; *text; ++text)
            out += *text < 0x80 ? (char)*text : '#';
        return out;
    }
    // The assertion on the row leaves only this helper, not the calling test, which then goes on
    // and fails at its own comparisons.
    static void Deliver(const GRec& rec) {
        std::vector<uint8_t> record = rec.bytes();
        const uint32_t id = ByteLoadU32(record.data());
        const MsgRecvRow* row = MsgChannelGetRecvMsg(s_channel, id);
        ASSERT_TRUE(row && row->dispatch) << id;
        // Padded with zeros to the largest message size, so the handler reads within the buffer
        // whatever the length of the record built.
        record.resize(MSG_MAX_BUFFER_SIZE, 0);
        EXPECT_EQ(row->dispatch(record.data(), nullptr), 1) << id;
    }
    // Creates an agent through the agent layer's own message 32, so the factory and its notices
    // run as in play. Only the agent, its data word, which reaches the factory as the definition
    // index, and the agent definition vary.
    static void SpawnAgent(uint32_t agent, uint32_t data, uint32_t agentDef) {
        const float inf = HUGE_VALF;
        GRec r(32);
        r.U(agent).U(data).U(agentDef).U(AGENT_FLAG_SOLID).F(1000).F(1000).U(0).F(1).F(0).U(1);
        r.F(100).F(1).F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
        r.F(inf).F(inf).U(0).U(0).F(inf).F(inf).U(0);
        // Guards the long field list: if the record's layout changes, the test stops here and does
        // not feed shifted fields to the handler.
        ASSERT_EQ(r.bytes().size(), AgentMsgRecordBytes(32));
        AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes().data(), nullptr);
        AgentStep(0);
    }
    // The value 11 and the small value 5 are fixed, and the first test expects exactly these.
    static void Def(uint32_t index, const std::u16string& name, uint32_t flags = 0) {
        Deliver(GRec(262).U(index).U(11).U(flags).U(5).Str(name, 32));
    }
    // A game map with one party of team TEAM.
    static void EnterGame() {
        Deliver(GRec(408).U(5).U(1).U(MISSION_MAP_GAME).U(3).U(0).U(0));
        Deliver(GRec(428).U(2).U(TEAM).U(0).U(TEAM_COLOR).U(0).Str(u"", 20));
        // A guild's party, with its guild record.
        Deliver(GRec(428).U(3).U(GUILD_TEAM).U(0x6).U(GUILD_TEAM_COLOR).U(0).Str(u"", 20));
        Deliver(GRec(429).U(3).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(0).U(0).Str(u"Guild", 32).Str(u"G", 6));
        // Confirms that the mission client took both parties, so a later failure points at the
        // gadget client and not at this preparation.
        ASSERT_TRUE(MissionCliValidateTeam(TEAM));
        ASSERT_TRUE(MissionCliValidateTeam(GUILD_TEAM));
    }

    struct Shown {
        uint32_t msg;
        uint32_t value;
        std::string text;
        bool operator==(const Shown&) const = default;
    };
    PropContext* m_property = nullptr;
    std::unique_ptr<BroadcastRecorder> m_ui;
    std::vector<Shown> m_texts;
};

TEST_F(GadgetTest, DefinitionsKeepTheirNameAndDropIndexesOutsideTheProtocol) {
    Def(3, u"Chest");
    // One definition at index 3 creates the whole first chunk: (3 / 16 + 1) * 16 = 16.
    EXPECT_EQ(GadgetCliGetDefCount(), 16u);
    const GadgetDef* def = GadgetCliGetDef(3);
    EXPECT_EQ(def->value, 11u);
    EXPECT_EQ(def->smallValue, 5u);
    EXPECT_EQ(Text(def->name), "Chest");
    // An empty name keeps the one held; the words change.
    Deliver(GRec(262).U(3).U(12).U(0x40).U(6).Str(u"", 32));
    def = GadgetCliGetDef(3);
    EXPECT_EQ(Text(def->name), "Chest");
    EXPECT_EQ(def->value, 12u);
    EXPECT_EQ(def->flags, 0x40u);
    // Message 263 sets the whole word.
    Deliver(GRec(263).U(3));
    // 0x40 is gone: the message replaces the flags and does not add a bit.
    EXPECT_EQ(GadgetCliGetDef(3)->flags, 1u);
    // Rows grow in chunks of 16 with zeroed rows; 65,536 and more are dropped.
    Def(40, u"Door");
    // Index 40 lies in the third chunk: (40 / 16 + 1) * 16 = 48. Row 41 exists as a result but has
    // no name.
    EXPECT_EQ(GadgetCliGetDefCount(), 48u);
    EXPECT_EQ(GadgetCliGetDef(41)->name, nullptr);
    // 65536 is the first index outside the range and 0xFFFFFFFF the largest possible. Each is sent
    // in both definition messages, which makes the four warnings counted below.
    for (uint32_t index : {65536u, 0xFFFFFFFFu}) {
        Def(index, u"Huge");
        Deliver(GRec(263).U(index));
    }
    EXPECT_EQ(GadgetCliGetDefCount(), 48u);
    EXPECT_EQ(LogCaptureAllContaining("dropped"), 4);
}

TEST_F(GadgetTest, GadgetAgentsGetPresentationsUnlessTheirDefinitionHasNone) {
    Def(1, u"Door");
    Def(2, u"Hidden");
    // Sent before the agent is spawned, because the gadget copies the definition's flags at
    // creation.
    Deliver(GRec(263).U(2));
    SpawnAgent(100, 1, TQ_AGENTDEF_GADGET);
    SpawnAgent(101, 2, TQ_AGENTDEF_GADGET);
    // A definition never sent: no object, nothing shown.
    SpawnAgent(102, 900, TQ_AGENTDEF_GADGET);
    // Agents of definition 3 get no object.
    SpawnAgent(103, 1, 3);
    // Only agent 100 is shown. Agent 101 has an object but no view, which the name lookup below
    // confirms.
    EXPECT_EQ(ViewCalls(), (std::vector<Call>{{"AvGadgetCreate", 100, {1}}}));
    EXPECT_EQ(Text(GadgetCliGetName(100)), "Door");
    EXPECT_EQ(Text(GadgetCliGetName(101)), "Hidden");
    uint32_t def = 0;
    // Starts at 1, so the zero expected below must have been written by the call.
    uintptr_t object = 1;
    ASSERT_TRUE(AgentGetDefObject(102, &def, &object));
    EXPECT_EQ(object, 0u);

    AvCharFakeReset();
    // The hidden gadget and the gadgets without objects touch nothing visible.
    for (uint32_t agent : {101u, 102u, 103u, 555u}) {
        Deliver(GRec(268).U(agent));
        Deliver(GRec(273).U(agent).U(9));
        // For a visible gadget 0x21 would cause two view calls, so the empty list shows that both
        // are held back.
        Deliver(GRec(276).U(agent).U(0x21));
    }
    EXPECT_TRUE(ViewCalls().empty());
    Deliver(GRec(268).U(100));
    Deliver(GRec(273).U(100).U(9));
    EXPECT_EQ(ViewCalls(), (std::vector<Call>{{"AvGadgetRefresh", 100, {}}, {"AvGadgetSetValue", 100, {9}}}));

    // A name override; an empty one keeps it.
    Deliver(GRec(274).U(100).Str(u"Gate", 32));
    Deliver(GRec(274).U(100).Str(u"", 32));
    EXPECT_EQ(Text(GadgetCliGetName(100)), "Gate");

    AvCharFakeReset();
    AgentRemoveAll(1);
    // Agent 101 is removed as well but causes no destroy call, as it had no create call.
    EXPECT_EQ(ViewCalls(), (std::vector<Call>{{"AvGadgetDestroy", 100, {}}}));
}

TEST_F(GadgetTest, FlagsReachThePresentationAndBit20OnlyWhenItChanges) {
    Def(1, u"Lever");
    SpawnAgent(100, 1, TQ_AGENTDEF_GADGET);
    struct Case {
        uint32_t flags;
        std::vector<Call> calls;
    };
    // The cases run in order on one gadget and build on each other, starting from flags 0. Bit
    // 0x20 is turned on by the second, unchanged in the third (0x21 to 0x20) and turned off by the
    // fourth, so only the second and fourth report it.
    const Case cases[] = {
        {0x1, {{"AvGadgetSetFlagsOn", 100, {1}}}},
        {0x21, {{"AvGadgetSetFlagsOn", 100, {0x21}}, {"AvGadgetSetFlag20", 100, {1}}}},
        {0x20, {{"AvGadgetSetFlagsOff", 100, {0x20}}}},
        {0x0, {{"AvGadgetSetFlagsOff", 100, {0}}, {"AvGadgetSetFlag20", 100, {0}}}},
    };
    for (const Case& c : cases) {
        AvCharFakeReset();
        Deliver(GRec(276).U(100).U(c.flags));
        EXPECT_EQ(ViewCalls(), c.calls) << c.flags;
    }
}

TEST_F(GadgetTest, TeamsMustBeKnownToTheMissionClient) {
    Def(1, u"Flag");
    SpawnAgent(100, 1, TQ_AGENTDEF_GADGET);
    EnterGame();
    AvCharFakeReset();
    // The same unknown team goes to a gadget and to a prop; each path logs its own warning, hence
    // the count of two.
    Deliver(GRec(275).U(100).U(TEAM + 1));
    Deliver(GRec(271).U(4).U(TEAM + 1));
    EXPECT_EQ(LogCaptureAllContaining("unknown, dropped"), 2);
    Deliver(GRec(275).U(100).U(TEAM));
    EXPECT_EQ(ViewCalls(), (std::vector<Call>{{"AvGadgetSetTeam", 100, {TEAM}}}));
    EXPECT_TRUE(s_props.empty());
}

TEST_F(GadgetTest, PropChanges) {
    EnterGame();
    struct Case {
        const char* what;
        GRec rec;
        std::vector<Call> calls;
    };
    // The model sequences of states 1 and 25.
    const uint32_t sequence1 = 0x35e6ae29;
    const uint32_t sequence25 = 0x4312f307;
    // The modes are 3 for flag 1, 4 for flag 2 and 7 for both. State 26 and colour 8 are the first
    // values out of range and must reach no operation. In the case with mask 0b101, bit 1 is not
    // masked and so does not appear, and each masked bit gives a path call followed by a sight
    // call.
    const Case cases[] = {
        {"state plain", GRec(269).U(4).U(1).U(0), {{"state", 4, {double(sequence1), 0}}}},
        {"state flag 1", GRec(269).U(4).U(1).U(1), {{"state", 4, {double(sequence1), 3}}}},
        {"state flag 2", GRec(269).U(4).U(25).U(2), {{"state", 4, {double(sequence25), 4}}}},
        {"state both", GRec(269).U(4).U(25).U(3), {{"state", 4, {double(sequence25), 7}}}},
        {"state 26", GRec(269).U(4).U(26).U(1), {}},
        {"state 255", GRec(269).U(4).U(255).U(1), {}},
        {"colour 0 resets both", GRec(270).U(5).U(0), {{"reset", 5, {1}}, {"reset", 5, {2}}}},
        {"colour 7", GRec(270).U(5).U(7), {{"color", 5, Colour(7)}}},
        {"colour 8", GRec(270).U(5).U(8), {}},
        {"team none", GRec(271).U(6).U(0), {{"team", 6, {0, 0}}}},
        {"team", GRec(271).U(6).U(TEAM), {{"team", 6, {TEAM, 1}}}},
        {"mask 0", GRec(272).U(8).U(0xFF).U(0), {}},
        {"two bits, higher open",
         GRec(272).U(8).U(0b001).U(0b101),
         {{"path", 8, {0, 0}}, {"sight", 8, {2}}, {"path", 8, {2, 1}}, {"sight", 8, {1}}}},
        {"high bit blocked", GRec(272).U(8).U(0x80000000).U(0x80000000), {{"path", 8, {31, 0}}, {"sight", 8, {2}}}},
    };
    for (const Case& c : cases) {
        s_props.clear();
        Deliver(c.rec);
        EXPECT_EQ(s_props, c.calls) << c.what;
    }
    // The two states share one entry in the table, so a server may send either.
    EXPECT_EQ(GadgetStateSequence(14), GadgetStateSequence(15));
    EXPECT_EQ(GadgetStateSequence(0), 0u);

    // Without a map the changes are dropped.
    s_mapLoaded = false;
    s_props.clear();
    // These four records are valid apart from the missing map, so the map check alone can drop
    // them. The last one needs a mask other than zero, since an empty mask returns without a
    // warning.
    Deliver(GRec(269).U(4).U(1).U(1));
    Deliver(GRec(270).U(5).U(0));
    Deliver(GRec(271).U(6).U(0));
    Deliver(GRec(272).U(8).U(1).U(1));
    EXPECT_TRUE(s_props.empty());
    EXPECT_EQ(LogCaptureAllContaining("without a map"), 4);
}

// The map's own operations pass a prop's blocking bits on to the map's line
// of sight (the map's forwarder is tested with the map); on a map whose
// sight structure holds no such prop they change nothing.
TEST_F(GadgetTest, TheMapsOperationsSetThePropsSightState) {
    // Takes out the recorder that SetUp installed, so the messages below run through the real map.
    GadgetPropSetOps(nullptr);
    EXPECT_EQ(GadgetPropGetOps().setSight, &MapSightSetValue);
    Deliver(GRec(272).U(8).U(1).U(1));
    // Mask 3 with states 0 opens two layers, which takes the walkable and open-sight path of the
    // map's operations.
    Deliver(GRec(272).U(8).U(0).U(3));
    // The prop warnings share this prefix, so zero shows that the changes were passed on and not
    // dropped for want of a map.
    EXPECT_EQ(LogCaptureAllContaining("Gadget prop"), 0);
}

TEST_F(GadgetTest, TeamColoursFollowTheTeamsParty) {
    EnterGame();
    Deliver(GRec(271).U(6).U(TEAM));
    ASSERT_TRUE(s_callback);
    // Removes the "team" call just recorded, leaving only what the callback does.
    s_props.clear();
    // Just a number: the recorder notes the handle and never uses it as a texture.
    HGrTexture texture = (HGrTexture)(uintptr_t)0x40;
    // No guild record: the colour's adjustment, tabard wanted or not.
    s_callback(texture, TEAM, 0);
    s_callback(texture, TEAM, 1);
    // A guild's team: the tabard when wanted.
    s_callback(texture, GUILD_TEAM, 1);
    s_callback(texture, GUILD_TEAM, 0);
    // A team gone since: nothing.
    s_callback(texture, TEAM + 1, 0);
    // Five callback calls leave four records, because the unknown team returns before any
    // operation.
    EXPECT_EQ(s_props, (std::vector<Call>{{"adjust", 0x40, Colour(TEAM_COLOR)},
                                          {"adjust", 0x40, Colour(TEAM_COLOR)},
                                          {"tabard", 0x40, {0, GUILD_TEAM_COLOR, 1}},
                                          {"adjust", 0x40, Colour(GUILD_TEAM_COLOR)}}));
}

TEST_F(GadgetTest, TextsAndTheCollectedText) {
    Deliver(GRec(264).U(9).Str(u"Open", 122));
    // Closes a text that was never begun: the receiver gets a null pointer and not an empty
    // string.
    Deliver(GRec(267).U(1));
    for (const char16_t* piece : {u"A", u"B", u"C"})
        Deliver(GRec(266).Str(piece, 122));
    // The pieces are joined in order of arrival with nothing between them.
    Deliver(GRec(267).U(2));
    // The collected text was freed with the message.
    Deliver(GRec(267).U(3));
    Deliver(GRec(265).U(4).Str(u"Hail", 122).U(5).U(6));
    EXPECT_EQ(m_texts, (std::vector<Shown>{{GADGET_UI_TEXT, 9, "Open"},
                                           {GADGET_UI_TEXT_LIST, 1, "(none)"},
                                           {GADGET_UI_TEXT_LIST, 2, "ABC"},
                                           {GADGET_UI_TEXT_LIST, 3, "(none)"},
                                           {CHAR_UI_NPC_MESSAGE, 4, "Hail"}}));
}

TEST_F(GadgetTest, CollectedTextStopsAt64KiB) {
    // 121 units plus the terminator fill the message's field of 122, so no piece is cut on the
    // way.
    const std::u16string piece(121, u'x');
    // 300 pieces of 121 units would be 36,300 units.
    for (int i = 0; i < 300; ++i)
        Deliver(GRec(266).Str(piece, 122));
    // 270 pieces fit and the other 30 are each logged and dropped.
    EXPECT_GT(LogCaptureAllContaining("Gadget text"), 0);
    // Replaces the fixture's decoder, as only the length of the text matters here.
    m_ui->SetDecoder([this](uint32_t, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        const char16_t* text = (const char16_t*)((const uintptr_t*)first)[2];
        size_t units = 0;
        while (text[units])
            ++units;
        m_texts.push_back({0, (uint32_t)units, ""});
    });
    Deliver(GRec(267).U(1));
    ASSERT_EQ(m_texts.size(), 1u);
    EXPECT_LT(m_texts[0].value, GADGET_TEXT_MAX_UNITS);
    // The length is 270 * 121 = 32,670. A multiple of 121 shows that pieces are dropped whole, and
    // the next check, above 32,647, shows that no piece was refused while it would still have
    // fitted.
    EXPECT_EQ(m_texts[0].value % 121, 0u);
    EXPECT_GT(m_texts[0].value, GADGET_TEXT_MAX_UNITS - 121);
}

TEST_F(GadgetTest, TwoPropertyContextsHoldTheirOwnDefinitions) {
    Def(1, u"One");
    PropContext* other = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(other);
    // The second context starts without rows: the slot's value is created for each context.
    EXPECT_EQ(GadgetCliGetDefCount(), 0u);
    Def(20, u"Two");
    // Index 20 lies in the second chunk, so 32 here cannot be mistaken for the 16 rows of the
    // first context.
    EXPECT_EQ(GadgetCliGetDefCount(), 32u);
    // The first context is made current before the other is destroyed, so the destroyed one is
    // never the current one.
    PropContextSet(m_property);
    PropContextDestroy(other);
    PropContextSet(m_property);
    // Destroying the other context freed its own names only; the first keeps its rows and its
    // text.
    EXPECT_EQ(GadgetCliGetDefCount(), 16u);
    EXPECT_EQ(Text(GadgetCliGetDef(1)->name), "One");
}

using GadgetDeathTest = GadgetTest;

TEST_F(GadgetDeathTest, TheProgramsOwnLookupsAssert) {
    Def(1, u"One");
    // 16 is the first index beyond the rows. Index 15 would pass, although it was never sent,
    // because its row exists.
    EXPECT_DEATH(GadgetCliGetDef(16), "index < defs.Count");
    // No agent 4242 exists, so the first assertion, on the lookup's result, is the one that fires.
    EXPECT_DEATH(GadgetCliGetName(4242), "result");
}

}  // namespace
