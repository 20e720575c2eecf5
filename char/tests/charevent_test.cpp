// Agent events through the message handlers: the pools on the test clock
// against an independent model of the pool rules, each kind's agent view
// call, the damage parameters, status, effects and the agent view's own
// messages, and the server values that are dropped.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "base/rtl/file.h"
#include "char/charevent.h"
#include "char/charhero.h"
#include "char/tests/charagenttest.h"
#include "engine/map/terrain/fake/trnfake.h"

namespace agentevents {

// Agent 20 is tied to player 4 and gets a character in SetUp. Agent 21 has no character until a
// test creates one, so it serves as a foreign source id or as an agent that has pools but no
// object.
constexpr uint32_t AGENT = 20;
constexpr uint32_t OTHER = 21;
// The class word must name the same player number that SetUp passes to Player, here 4.
constexpr uint32_t P4 = CHAR_CLASS_PLAYER_BASE + 4;

// The bytes are copied because reading a float through an integer pointer is undefined behaviour.
// 1.0f gives 0x3f800000.
uint32_t Bits(float x) {
    uint32_t bits;
    memcpy(&bits, &x, 4);
    return bits;
}

// The model gets the float as its bit pattern, so no decimal rounding comes between it and the
// client: 0.5f is written as 3f000000. Eight digits and the terminator fit the buffer.
std::string Hex(float x) {
    char text[16];
    snprintf(text, sizeof(text), "%08x", Bits(x));
    return text;
}

// Runs the pool model (char/tests/charpoolrule.py) on the script; its lines.
std::vector<std::string> PoolModel(const std::vector<std::string>& script) {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/charpool-XXXXXX";
    const int fd = mkstemp(path);
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here,
    // and the empty result returned next then fails the caller's size check.
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    // Only the name is needed from here on; the stream below opens the file by itself.
    close(fd);
    {
        // The inner scope closes the stream, which flushes the script to disk before the model is
        // started on it.
        std::ofstream in(path);
        for (const std::string& line : script)
            in << line << "\n";
    }
    // The script reaches the model on standard input through the shell's redirection, which popen
    // provides.
    const std::string command =
        std::string(TQ_PYTHON) + " " + TQ_SOURCE_DIR + "/char/tests/charpoolrule.py < " + path;
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    if (out) {
        std::string text;
        char buffer[4096];
        size_t n;
        // A read can end in the middle of a line, so the whole output is gathered first and split
        // into lines afterwards.
        while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0)
            text.append(buffer, n);
        // pclose waits for the model to end and returns its exit status, so a model that stops
        // with an error fails the test even if it printed some lines.
        EXPECT_EQ(pclose(out), 0) << command;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
    }
    remove(path);
    return lines;
}

// The fixture sends server messages with short helpers, then looks at three places: the fake agent
// view's recorded calls, the UI broadcasts in m_events and the client context. SetUp leaves one
// player character with an empty call record.
class AgentEvents : public CharAgentTest {
public:
    void SetUp() override {
        CharAgentTest::SetUp();
        // The base fixture's recorder is let go before the new one is made, the same order the
        // Heroes fixture keeps so that the old one's end does not silence the new.
        m_agentUi.reset();
        m_events = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_AGENT_ASSIGNED, CHAR_UI_AGENT_EVENT48, CHAR_UI_AGENT_EFFECTS, CHAR_UI_EFFECT_VALUES});
        // These three carry a payload of two words, which tests read back at offsets 0 and 4.
        // CHAR_UI_AGENT_ASSIGNED is checked by its first parameter, so no payload is copied for
        // it.
        for (uint32_t id : {CHAR_UI_AGENT_EVENT48, CHAR_UI_AGENT_EFFECTS, CHAR_UI_EFFECT_VALUES})
            m_events->Copy(id, 8);
        Player(4, AGENT, u"Ayla");
        Create(AGENT, P4, 100, 100);
        // Creating the player and character may call the view; those calls must not show up in a
        // test's expected list.
        AvCharFakeReset();
    }
    void TearDown() override {
        m_events.reset();
        CharAgentTest::TearDown();
    }
    // Message 158 has no source. Kinds that need one go through EventFrom, where the source stands
    // between agent and value.
    static void Event(uint32_t kind, uint32_t agent, uint32_t value) {
        Deliver(CRec(158).U(kind).U(agent).U(value));
    }
    static void EventFrom(uint32_t kind, uint32_t agent, uint32_t source, uint32_t value) {
        Deliver(CRec(159).U(kind).U(agent).U(source).U(value));
    }
    static void Float(uint32_t kind, uint32_t agent, float x) { Deliver(CRec(161).U(kind).U(agent).F(x)); }
    static void FloatFrom(uint32_t kind, uint32_t agent, uint32_t source, float x) {
        Deliver(CRec(162).U(kind).U(agent).U(source).F(x));
    }
    // Message 156 has no kind word: it concerns pool 1 alone and gives its fraction and its rate
    // together.
    static void Pool1(uint32_t agent, float fraction, float rate) {
        Deliver(CRec(156).U(agent).F(fraction).F(rate));
    }
    // Status arrives by message 239 here. The death test sends message 240 itself, which ends in a
    // different view call.
    static void Status(uint32_t agent, uint32_t status) { Deliver(CRec(239).U(agent).U(status)); }
    // The agent must already have a pool row, because the lookup gives null when there is none and
    // the result is used unchecked. Pool 0 is health, 1 its shield and 2 energy.
    static const CharPool& PoolOf(uint32_t agent, uint32_t pool) {
        return CharCliAgentPoolsGet(agent)->pool[pool];
    }
    // The whole flag word is replaced, so turning synth on or off also clears any other client
    // flag.
    void Synth(bool on) { Ctx()->clientFlags = on ? CHAR_CLIENT_FLAG_SYNTH : 0; }

    std::unique_ptr<BroadcastRecorder> m_events;
};

// ---------------------------------------------------------------------------
// Pools

// A fight's worth of pool changes; after each step and at chosen times
// between them the three pools read what the model of the rules computes.
TEST_F(AgentEvents, PoolsFollowTheRulesOnTheTestClock) {
    // The script and the readings grow side by side. The model must answer one line for each
    // "get", so line i of its output belongs to got[i].
    std::vector<std::string> script;
    std::vector<std::array<float, 3>> got;
    // The clock is read when the line is written. It moves only with Tick, so the script line and
    // the message that follows it share one time.
    auto now = [] { return std::to_string(AgentGetSyncTime()); };
    auto read = [&] {
        script.push_back("get " + now());
        got.push_back({CharCliAgentPoolValue(AGENT, 0), CharCliAgentPoolValue(AGENT, 1),
                       CharCliAgentPoolValue(AGENT, 2)});
    };
    // Each helper does the same step twice, once as a script line for the model and once as a real
    // message, so the two sides cannot drift apart.
    auto ev = [&](uint32_t kind, uint32_t value) {
        script.push_back("int " + now() + " " + std::to_string(kind) + " " + std::to_string(value));
        Event(kind, AGENT, value);
    };
    auto fl = [&](uint32_t kind, float x) {
        script.push_back("float " + now() + " " + std::to_string(kind) + " " + Hex(x));
        Float(kind, AGENT, x);
    };
    auto p1 = [&](float f, float r) {
        script.push_back("pool1 " + now() + " " + Hex(f) + " " + Hex(r));
        Pool1(AGENT, f, r);
    };
    auto st = [&](uint32_t s) {
        script.push_back("status " + now() + " " + std::to_string(s));
        Status(AGENT, s);
    };
    Tick(1000);
    ev(41, 480);  // health and its shield: 480
    ev(42, 25);   // energy: 25
    read();
    fl(33, 0.5f);
    fl(43, 0.02f);  // regenerates 9.6 a second
    fl(44, -0.04f);  // energy drains a unit a second
    Tick(1250);
    read();
    fl(52, -0.3f);  // a hit of 144 from the lower of pools 0 and 1
    // With a maximum of 480 this sets the shield to 0.25 * 480 = 120 and its rate to 0.01 * 480 =
    // 4.8 a second.
    p1(0.25f, 0.01f);
    Tick(3000);
    read();
    fl(16, -0.2f);  // energy spent
    fl(55, 0.1f);
    Tick(700);
    read();
    ev(41, 600);  // a raise while alive moves the values
    Tick(30000);
    read();  // capped
    fl(62, -2.0f);  // far below the floor
    Tick(400);
    read();
    fl(33, 1.5f);  // fractions are held to 0..1
    // A NaN that got into a pool would fail the comparison below, since a NaN equals nothing, not
    // even itself. Both sides therefore have to turn it into a number.
    fl(34, std::numeric_limits<float>::quiet_NaN());
    p1(-3.0f, 0.0f);
    read();
    ev(32, 0);  // energy full, no rate
    Tick(500);
    read();
    ev(41, 0);  // a maximum of 0 leaves the pools alone
    read();
    // The following steps cover a dead agent: time passes, the maximum rises and a rate arrives,
    // each with the model deciding what may still move.
    st(CHAR_STATUS_DEAD);
    Tick(2000);
    read();
    ev(41, 800);  // a raise while dead keeps the values
    fl(44, 0.5f);
    Tick(900);
    read();
    // Status 0 takes the dead bit away, so the rate sent next, 0.1 * 800 = 80 a second, is tried
    // on a living agent again.
    st(0);
    fl(43, 0.1f);
    Tick(1500);
    read();
    // The model runs once, after the last step, on the complete script.
    const std::vector<std::string> want = PoolModel(script);
    // This has to stop the test on a mismatch, because the loop indexes the model's lines by the
    // number of readings.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // A line of the model holds three hex words, one for each pool in order. They are turned
        // back into floats bit by bit, the reverse of Hex.
        std::istringstream words(want[i]);
        for (uint32_t pool = 0; pool < 3; ++pool) {
            std::string hex;
            words >> hex;
            uint32_t bits = (uint32_t)std::stoul(hex, nullptr, 16);
            float value;
            memcpy(&value, &bits, 4);
            // The comparison allows four units in the last place, enough for a different order of
            // float operations but not for a different rule.
            EXPECT_FLOAT_EQ(got[i][pool], value) << "reading " << i << " pool " << pool;
        }
    }
    // The model is not trivially flat: values moved between readings.
    EXPECT_NE(want.front(), want.back());
    EXPECT_EQ(PoolOf(AGENT, 0).max, 800.0f);
    // Energy keeps the maximum of the first kind 42 event; the later kind 41 events moved the
    // other two pools.
    EXPECT_EQ(PoolOf(AGENT, 2).max, 25.0f);
}

TEST_F(AgentEvents, ADeadAgentsPoolsEmptyAndAMaximumMovesNoValue) {
    Event(41, AGENT, 100);
    Float(33, AGENT, 0.8f);
    Float(43, AGENT, 0.1f);
    // 0.8 of a maximum of 100. The rate set just before is not zero either, so the checks after
    // the death have something to see cleared.
    EXPECT_EQ(PoolOf(AGENT, 0).value, 80.0f);
    AvCharFakeReset();
    // Bit 0 is set along with the dead bit to show that the status is stored and passed on whole.
    // Message 240 reaches the view as AvCharSetStatusB, message 239 as AvCharSetStatusA.
    Deliver(CRec(240).U(AGENT).U(CHAR_STATUS_DEAD | 1));
    for (uint32_t pool = 0; pool < 3; ++pool) {
        EXPECT_EQ(PoolOf(AGENT, pool).value, 0.0f) << pool;
        EXPECT_EQ(PoolOf(AGENT, pool).rate, 0.0f) << pool;
    }
    EXPECT_EQ(Object(AGENT)->m_status, CHAR_STATUS_DEAD | 1);
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharSetStatusB", AGENT, {CHAR_STATUS_DEAD | 1}}}));
    // Raising the maximum from 100 to 150 would lift the value of a living agent. Here the value
    // has to stay at 0 while the maximum still changes, for the shield in pool 1 too.
    Event(41, AGENT, 150);
    EXPECT_EQ(PoolOf(AGENT, 0).value, 0.0f);
    EXPECT_EQ(PoolOf(AGENT, 1).max, 150.0f);
    // An agent without a character object still keeps pools.
    Status(OTHER, 5);
    EXPECT_EQ(CharCliAgentPoolsGet(OTHER)->status, 5u);
    EXPECT_EQ(AvCharFakeGet().calls.back(), (AvCharFakeCall{"AvCharSetStatusA", OTHER, {5}}));
}

TEST_F(AgentEvents, Pool1TakesItsFractionAndRate) {
    // Kind 41 sets the maximum of pools 0 and 1 together, and it has to come first: the fraction
    // and the rate below are multiplied by it.
    Event(41, AGENT, 200);
    Pool1(AGENT, 0.5f, 0.25f);
    EXPECT_EQ(PoolOf(AGENT, 1).value, 100.0f);
    EXPECT_EQ(PoolOf(AGENT, 1).rate, 50.0f);
    // The pool keeps the products, 100 and 50, while the view is handed the plain fractions 0.5
    // and 0.25.
    EXPECT_EQ(AvCharFakeGet().calls.back(), (AvCharFakeCall{"AvCharSetPoolValues", AGENT, {0, 0.5, 0.25}}));
}

// ---------------------------------------------------------------------------
// The agent view

// The calls as recorded (floats whole, not cut to words).
struct EventCase {
    uint32_t kind;
    // Zero means the event is sent without a source, as message 158; any other value goes out as
    // message 159.
    uint32_t source;
    uint32_t value;
    // The calls expected with synth off, in order. With synth on the same event must make none.
    std::vector<AvCharFakeCall> want;
};

TEST_F(AgentEvents, EachKindMakesItsAgentViewCall) {
    const uint32_t A = AGENT, S = OTHER;
    // For kinds 14 and 15 the source is a part index, not an agent. Kind 4 drops its value, kind
    // 21 is shown as kind 20 with the agent itself as source, and kind 42 tells the view pool 1
    // although energy is stored as pool 2. An empty list means that no view call is expected.
    const std::vector<EventCase> cases = {
        {0, 0, 77, {{"AvCharRefreshLook", A, {77}}}},
        {1, 0, 0, {{"AvCharEvent1", A, {}}}},
        {2, 0, 0, {{"AvCharEvent2", A, {}}}},
        {3, 0, 0, {{"AvCharEvent3", A, {}}}},
        {4, S, 9, {{"AvCharEvent4", A, {S, 0}}}},
        {5, 0, 9, {}},
        {6, 0, 12, {{"AvCharSetEffect", A, {12, 1}}}},
        {7, 0, 12, {{"AvCharSetEffect", A, {12, 0}}}},
        {9, 0, 0, {{"AvCharEvent9", A, {}}}},
        {11, 0, 3, {{"AvCharEvent11", A, {3}}}},
        {12, 0, 0, {{"AvCharEvent12", A, {}}}},
        {13, 0, 0, {{"AvCharEvent13", A, {}}}},
        {14, 4, 55, {{"AvCharRefreshLook", A, {55}}}},
        {15, 2, 56, {{"AvCharRefreshLook", A, {56}}}},
        {19, 0, 0, {{"AvCharEvent19", A, {}}}},
        {20, S, 8, {{"AvCharEvent20", A, {S, 8}}}},
        {21, S, 8, {{"AvCharEvent20", A, {A, 8}}}},
        {29, 0, 1, {{"AvCharEvent29", A, {1}}}},
        {30, 0, 2, {{"AvCharEvent30", A, {2}}}},
        {31, 0, 3, {{"AvCharEvent31", A, {3}}}},
        {32, 0, 0, {{"AvCharSetFloatB", A, {1, 0}}, {"AvCharSetFloatA", A, {1, 1}}}},
        {35, 0, 0, {{"AvCharEvent35", A, {0.4f}}}},
        {36, 0, 14, {{"AvCharSetLevel", A, {14}}}},
        {37, 0, 15, {{"AvCharSetLevelHero", A, {15}}}},
        {38, S, 4, {{"AvCharEvent38", A, {S, 4}}}},
        {39, 0, 4, {{"AvCharEvent39", A, {4}}}},
        {41, 0, 300, {{"AvCharEvent41", A, {0, 300}}}},
        {42, 0, 30, {{"AvCharEvent41", A, {1, 30}}}},
        {45, 0, 1, {}},
        {46, 0, 0, {{"AvCharEvent46", A, {}}}},
        {47, 0, 0, {{"AvCharEvent47", A, {}}}},
        {48, 0, 6, {}},
        {49, 0, 0, {{"AvCharEvent49", A, {}}}},
        {50, S, 5, {{"AvCharEvent50", A, {S, 5}}}},
        {54, 0, 5, {{"AvCharEvent54", A, {0, 5}}}},
        {57, 0, 1, {}},
        {58, 0, 0, {{"AvCharEvent58", A, {}}}},
        {59, 0, 0, {{"AvCharEvent59", A, {}}}},
        {60, S, 6, {{"AvCharEvent60", A, {S, 6}}}},
        {65, 0, 7, {{"AvCharEvent65", A, {7}}}},
        {66, 0, 8, {{"AvCharEvent66", A, {8}}}},
        {67, 0, 8, {}},
        {0xffffffff, 0, 8, {}},
    };
    // The synth pass repeats the same events to show that the view calls and the broadcast stop
    // while the stored values are still written.
    for (bool synth : {false, true}) {
        Synth(synth);
        for (const EventCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << (synth ? " synth" : ""));
            AvCharFakeReset();
            m_events->Clear();
            if (c.source)
                EventFrom(c.kind, AGENT, c.source, c.value);
            else
                Event(c.kind, AGENT, c.value);
            EXPECT_EQ(AvCharFakeGet().calls, synth ? std::vector<AvCharFakeCall>{} : c.want);
            // Kind 48 ends in a UI broadcast in place of a view call, and synth holds that back as
            // well.
            EXPECT_EQ(m_events->Count(CHAR_UI_AGENT_EVENT48), c.kind == 48 && !synth ? 1u : 0u);
        }
        // What the events carry is kept either way.
        const CharCliAgentInfo& info = Ctx()->agentInfoArray[AGENT];
        // Kinds 14 and 15 also refresh the look, but their values go to the part tables, so the
        // appearance is still the 77 from kind 0.
        EXPECT_EQ(info.appearance, 77u);
        EXPECT_EQ(info.partModel[4], 55u);
        EXPECT_EQ(info.partValue[2], 56u);
        // Kind 37 comes after kind 36 in the table, so its 15 replaces the 14.
        EXPECT_EQ(info.level, 15u);
        EXPECT_EQ(PoolOf(AGENT, 0).max, 300.0f);
        // The records are dropped so that the synth pass has to write them itself and cannot
        // succeed on what the first pass left. The info reference above must not be used after
        // this.
        Ctx()->agentInfoArray.Destroy();
    }
    Synth(false);
    Event(48, AGENT, 6);
    const auto seen = m_events->Of(CHAR_UI_AGENT_EVENT48);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(ByteLoadU32(seen[0].data.data()), AGENT);
    EXPECT_EQ(ByteLoadU32(seen[0].data.data() + 4), 6u);
}

TEST_F(AgentEvents, DamageParametersFeedTheNextHit) {
    struct Case {
        // Sent in this order before the hit, each as an event of its own.
        std::vector<std::pair<uint32_t, uint32_t>> params;  // kind, value
        uint32_t kind;
        AvCall want;
    };
    const uint32_t A = AGENT;
    // Kind 26 wins over 27, and 27 over 25. With none of them the plain call carries the values of
    // kinds 24 and 23, or zeros. Kind 28 passes over the value of kind 26 and adds 0x10 to that of
    // kind 23: 1 becomes 0x11.
    const Case cases[] = {
        {{{23, 1}, {24, 2}, {25, 3}, {26, 4}, {27, 5}}, 22, {"AvCharEvent22Kind26", A, {90, 4}}},
        {{{23, 1}, {24, 2}, {25, 3}, {27, 5}}, 22, {"AvCharEvent22Kind27", A, {90, 5}}},
        {{{23, 1}, {24, 2}, {25, 3}}, 22, {"AvCharEvent22Kind25", A, {90, 3}}},
        {{{23, 1}, {24, 2}}, 22, {"AvCharEvent22", A, {90, 2, 1}}},
        {{}, 22, {"AvCharEvent22", A, {90, 0, 0}}},
        {{{23, 1}, {24, 2}, {26, 4}}, 28, {"AvCharEvent22", A, {90, 2, 0x11}}},
    };
    for (const Case& c : cases) {
        AvCharFakeReset();
        for (const auto& [kind, value] : c.params)
            Event(kind, AGENT, value);
        EXPECT_EQ(AvCalls(), std::vector<AvCall>{}) << "parameters alone show nothing";
        Event(c.kind, AGENT, 90);
        EXPECT_EQ(AvCalls(), std::vector<AvCall>{c.want});
        // A hit uses up the parameters. If the 4 from kind 26 stayed behind, the second case would
        // wrongly take the Kind26 call.
        for (uint32_t word : Ctx()->damageParams)
            EXPECT_EQ(word, 0u);
    }
}

TEST_F(AgentEvents, EachFloatKindMakesItsAgentViewCall) {
    const uint32_t S = OTHER;
    struct Case {
        uint32_t kind;
        uint32_t pending;  // kind 10's value before
        std::vector<AvCharFakeCall> want;
        uint32_t pendingAfter;
    };
    // Kinds 16 to 18 share one call and differ in its last argument. They and kinds 55 and 56 pass
    // on the pending value and clear it; the others leave it for a later event.
    const Case cases[] = {
        {16, 7, {{"AvCharFloatEvent16", AGENT, {S, 0.5, 7, 0}}}, 0},
        {17, 7, {{"AvCharFloatEvent16", AGENT, {S, 0.5, 7, 1}}}, 0},
        {18, 0, {{"AvCharFloatEvent16", AGENT, {S, 0.5, 0, 2}}}, 0},
        {33, 7, {{"AvCharSetFloatA", AGENT, {0, 0.5}}}, 7},
        {34, 7, {{"AvCharSetFloatA", AGENT, {1, 0.5}}}, 7},
        {43, 7, {{"AvCharSetFloatB", AGENT, {0, 0.5}}}, 7},
        {44, 7, {{"AvCharSetFloatB", AGENT, {1, 0.5}}}, 7},
        {52, 7, {{"AvCharFloatEvent52", AGENT, {S, 0, 0.5, 0, 0}}}, 7},
        {53, 7, {{"AvCharFloatEvent52", AGENT, {S, 0, 0.5, 0, 1}}}, 7},
        {55, 7, {{"AvCharFloatEvent52", AGENT, {S, 1, 0.5, 7, 0}}}, 0},
        {56, 9, {{"AvCharFloatEvent52", AGENT, {S, 1, 0.5, 9, 1}}}, 0},
        {61, 7, {{"AvCharFloatEvent61", AGENT, {0.5}}}, 7},
        {62, 7, {{"AvCharSetStat", AGENT, {0, 0.5}}}, 7},
        {63, 7, {{"AvCharEvent35", AGENT, {0.5}}}, 7},
        {5, 7, {}, 7},
        {70, 7, {}, 7},
    };
    for (bool synth : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << (synth ? " synth" : ""));
            // The pending value is put in place with synth off, so the kind under test is the one
            // message that runs under synth.
            Synth(false);
            Event(10, AGENT, c.pending);
            Synth(synth);
            AvCharFakeReset();
            FloatFrom(c.kind, AGENT, S, 0.5f);
            EXPECT_EQ(AvCharFakeGet().calls, synth ? std::vector<AvCharFakeCall>{} : c.want);
            // Under synth no view call uses the pending value, so it must still be there
            // afterwards.
            EXPECT_EQ(Ctx()->eventKind10Value, synth ? c.pending : c.pendingAfter);
        }
    }
    Synth(true);
    Float(61, AGENT, 2.5f);
    EXPECT_EQ(Object(AGENT)->m_floatValue, 2.5f) << "the character hears of it under synth";
}

TEST_F(AgentEvents, EventsFromAnotherAgentTurnTheCharacterTowardIt) {
    // The other agent stands straight along +y from the first one, so facing it means an angle of
    // pi / 2.
    Create(OTHER, P4, 100, 200);
    for (uint32_t kind : {4u, 50u, 60u}) {
        // Each kind needs a fresh character: after one turn the angle would already be right and
        // the next kind would prove nothing.
        Create(AGENT, P4, 100, 100);  // facing +x again
        EventFrom(kind, AGENT, OTHER, 0);
        // The turn takes time, so the clock is moved before the angle is read.
        Tick(1000);
        EXPECT_NEAR(Angle(AGENT), 3.14159265f / 2, 1e-3) << kind;
        Destroy(AGENT);
    }
    Create(AGENT, P4, 100, 100);
    Object(AGENT)->m_flags |= CHAR_BASE_FLAG_NO_TURN;
    EventFrom(4, AGENT, OTHER, 0);
    Tick(1000);
    EXPECT_NEAR(Angle(AGENT), 0, 1e-3) << "a character that never turns by itself";
}

TEST_F(AgentEvents, KindsSixtyFourAndTenAreKept) {
    Event(64, AGENT, 0);
    EXPECT_EQ(CharCliGetEventKind64Agent(), AGENT);
    Event(10, AGENT, 33);
    EXPECT_EQ(Ctx()->eventKind10Value, 33u);
}

// ---------------------------------------------------------------------------
// Effects and the agent view's own messages

TEST_F(AgentEvents, EffectRowsAndValues) {
    // The first agent is sent 5 and later 9. The second message replaces the value in its row,
    // which leaves two rows but three broadcasts.
    Deliver(CRec(146).U(AGENT).U(5));
    Deliver(CRec(146).U(OTHER).U(6));
    Deliver(CRec(146).U(AGENT).U(9));
    EXPECT_EQ(Ctx()->effectRows.Count(), 2u);
    EXPECT_EQ(CharCliGetAgentEffects(AGENT), 9u);
    EXPECT_EQ(CharCliGetAgentEffects(OTHER), 6u);
    // An agent without a row reads as 0, the same as one without effects.
    EXPECT_EQ(CharCliGetAgentEffects(99), 0u);
    const auto effects = m_events->Of(CHAR_UI_AGENT_EFFECTS);
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(ByteLoadU32(effects[2].data.data()), AGENT);
    EXPECT_EQ(ByteLoadU32(effects[2].data.data() + 4), 9u);
    Deliver(CRec(251).U(3).U(4));
    EXPECT_EQ(CharCliGetEffectValueA(), 3u);
    EXPECT_EQ(CharCliGetEffectValueB(), 4u);
    ASSERT_EQ(m_events->Count(CHAR_UI_EFFECT_VALUES), 1u);
    EXPECT_EQ(ByteLoadU32(m_events->Of(CHAR_UI_EFFECT_VALUES)[0].data.data() + 4), 4u);
    // Removing an agent takes its effect row away, after which it reads as 0 again.
    Deliver(CRec(247).U(OTHER));
    EXPECT_EQ(CharCliGetAgentEffects(OTHER), 0u);

    // These leave non-zero values behind, so the zeros after the reset show that it cleared them.
    Event(23, AGENT, 1);
    Event(10, AGENT, 2);
    Event(64, AGENT, 0);
    CharCliContextReset();
    EXPECT_EQ(CharCliGetAgentEffects(AGENT), 0u);
    EXPECT_EQ(CharCliGetEffectValueA(), 0u);
    EXPECT_EQ(CharCliGetEventKind64Agent(), 0u);
    EXPECT_EQ(Ctx()->eventKind10Value, 0u);
    EXPECT_EQ(Ctx()->damageParams[0], 0u);
    EXPECT_EQ(CharCliAgentPoolsGet(AGENT), nullptr);
}

TEST_F(AgentEvents, TheAgentViewsOwnMessages) {
    // Agent 31 is a gadget.
    CRec gadget(32);
    const float inf = HUGE_VALF;
    gadget.U(31).U(0).U(TQ_AGENTDEF_GADGET).U(AGENT_FLAG_SOLID).F(5).F(6).U(0).F(1).F(0).U(1);
    gadget.F(100).F(1).F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    gadget.F(inf).F(inf).U(0).U(0).F(inf).F(inf).U(0);
    // The gadget comes from the agent layer's own receive table, which is indexed from its first
    // server message; Deliver is used for the character messages.
    AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(gadget.bytes().data(), nullptr);
    AgentStep(0);
    AvCharFakeReset();
    m_events->Clear();

    Deliver(CRec(53).U(AGENT).U(1).U(2));
    // The view receives the low byte alone: 0x1ff arrives as 0xff.
    Deliver(CRec(71).U(AGENT).U(0x1ff));
    Deliver(CRec(91).U(AGENT).U(3).U(4));  // not the controlled agent
    // The fields are numbered from 1 upwards, so two swapped or skipped fields would show in the
    // recorded call.
    CRec add(134);
    for (uint32_t i = 0; i < AV_OBJECT_FIELDS; ++i)
        add.U(i + 1);
    Deliver(add);
    Deliver(CRec(135).U(9));
    Deliver(CRec(136).U(2).F(1).F(2).F(3).F(4).F(5));
    Deliver(CRec(160).F(7).F(8).U(1).U(AGENT).U(2).U(3).U(4));
    // The same message is sent for a character and then for gadget 31. The kind of agent decides
    // whether the AvChar or the AvGadget call is made; message 166 below splits the same way.
    Deliver(CRec(163).U(AGENT).F(9).F(10).U(2).F(0.5f).U(11).U(12).U(1));
    Deliver(CRec(163).U(31).F(9).F(10).U(2).F(0.5f).U(11).U(12).U(1));
    Deliver(CRec(165).U(AGENT).U(3).U(6));
    Deliver(CRec(166).U(AGENT).U(13).U(14));
    Deliver(CRec(166).U(31).U(13).U(14));
    Deliver(CRec(168).U(AGENT).U(0x10203));
    Deliver(CRec(189).U(OTHER));
    // Agent 0 produces no call, so the expected list has a single refresh, the one for the other
    // agent.
    Deliver(CRec(189).U(0));
    char16_t name[3];
    // The expected name is worked out from the same file id, so the test does not depend on how
    // ids are spelled.
    FileIdToName(0x10203, name);
    const std::vector<AvCharFakeCall> want = {
        {"AvCharSetModifier", AGENT, {1, 2}},
        {"AvCharSetState", AGENT, {0xff}},
        {"AvObjectAdd", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"AvObjectRemove", 0, {9}},
        {"AvFlagPlace", 0, {2, 1, 2, 3, 4, 5}},
        {"AvPointEvent", AGENT, {7, 8, 1, 2, 3, 4}},
        {"AvCharActionAtPoint", AGENT, {9, 10, 2, 0, 0.5, 11, 12}},
        {"AvGadgetActionAtPoint", 31, {9, 10, 2, 0, 0.5, 11, 12}},
        {"AvCharSetProfessions", AGENT, {3, 6}},
        {"AvCharSetValues", AGENT, {13, 14}},
        {"AvGadgetSetValues", 31, {13, 14}},
        {"AvCharPlaySound", AGENT, {double(name[0]), double(name[1]), 4}},
        {"AvCharRefreshLook", OTHER, {OTHER}},
    };
    EXPECT_EQ(AvCharFakeGet().calls, want);
    EXPECT_EQ(m_events->Count(CHAR_UI_AGENT_ASSIGNED), 0u);

    // The controlled agent: its target, and UI 0x07 when the view takes it.
    Player(5, 10, u"Bren");
    EnterMap(5, MISSION_MAP_GAME);
    MakeControlled();
    AvCharFakeReset();
    m_events->Clear();
    // The message that did nothing for an agent that is not controlled now sets the target. The
    // call carries no agent id, as there is one controlled agent.
    Deliver(CRec(91).U(10).U(3).U(4));
    Deliver(CRec(189).U(10));
    EXPECT_EQ(AvCharFakeGet().calls, (std::vector<AvCharFakeCall>{{"AvSetControlledTarget", 0, {3, 4}},
                                                                  {"AvCharRefreshLook", 10, {10}}}));
    ASSERT_EQ(m_events->Count(CHAR_UI_AGENT_ASSIGNED), 1u);
    EXPECT_EQ(m_events->Of(CHAR_UI_AGENT_ASSIGNED)[0].first, 10u);
}

// ---------------------------------------------------------------------------
// Server values that are dropped

TEST_F(AgentEvents, ValuesNoPoolOrViewCanTakeOnlyLog) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A maximum of 100 gives the bad values below something to multiply with and something to
    // disturb.
    Event(41, AGENT, 100);
    const uint32_t rows = Ctx()->agentPoolArray.Count();
    const std::string before = Snapshot();
    AvCharFakeReset();
    struct Case {
        // Held as a function so that the message goes out between the two counts of the log in the
        // loop.
        std::function<void()> send;
        std::string log;
    };
    // Some floats here are finite but too large once scaled: 3e38 * 100 and 1e37 * 100 both pass
    // the float limit of about 3.4e38. The ids sit at or past their first invalid value, such as
    // part 5 where 0 to 4 exist, or agent 65536.
    const Case cases[] = {
        {[] { Event(1, CHAR_MAX_ID, 0); }, "out of range"},
        {[] { Float(33, 0xffffffff, 0.5f); }, "out of range"},
        {[] { Pool1(CHAR_MAX_ID + 5, 0.5f, 0); }, "out of range"},
        {[] { Status(0x7fffffff, CHAR_STATUS_DEAD); }, "out of range"},
        {[] { EventFrom(14, AGENT, 5, 3); }, "part 5"},
        {[] { EventFrom(15, AGENT, 0xffffffff, 3); }, "part 4294967295"},
        {[&] { Float(43, AGENT, inf); }, "not finite"},
        {[&] { Float(16, AGENT, nan); }, "not finite"},
        {[&] { Float(61, AGENT, -inf); }, "not finite"},
        {[] { Float(52, AGENT, 3e38f); }, "out of range"},
        {[&] { Pool1(AGENT, 0.5f, nan); }, "not finite"},
        {[] { Pool1(AGENT, 0.5f, 1e37f); }, "out of range"},
        {[] { Deliver(CRec(163).U(99).F(9).F(10).U(2).F(0.5f).U(11).U(12).U(1)); }, "unknown agent 99"},
        {[] { Deliver(CRec(166).U(98).U(1).U(2)); }, "unknown agent 98"},
        {[] { Deliver(CRec(146).U(CHAR_MAX_ID).U(1)); }, "effects for agent 65536 out of range"},
        {[] { Deliver(CRec(146).U(0xffffffff).U(1)); }, "effects for agent 4294967295 out of range"},
        {[] { Deliver(CRec(136).U(AV_FLAGS).F(1).F(2).F(3).F(4).F(5)); }, "flag 8 has no marker"},
        {[] { Deliver(CRec(136).U(0xff).F(1).F(2).F(3).F(4).F(5)); }, "flag 255 has no marker"},
    };
    for (const Case& c : cases) {
        // Several cases share the text "out of range", so the test looks at the increase of one
        // and not at the total.
        const int logged = LoggedContaining(c.log);
        c.send();
        EXPECT_EQ(LoggedContaining(c.log), logged + 1) << c.log;
    }
    // A refused agent id must not leave a new pool row behind, so the count is compared as well as
    // the values.
    EXPECT_EQ(Ctx()->agentPoolArray.Count(), rows);
    EXPECT_EQ(Ctx()->effectRows.Count(), 0u);
    EXPECT_EQ(m_events->Count(CHAR_UI_AGENT_EFFECTS), 0u);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(AvCalls(), std::vector<AvCall>{});
    EXPECT_EQ(PoolOf(AGENT, 0).value, 100.0f);
    EXPECT_EQ(PoolOf(AGENT, 0).rate, 0.0f);
    EXPECT_EQ(PoolOf(AGENT, 1).rate, 0.0f);
    // Fractions out of range are held to it, an infinite one as well.
    Float(33, AGENT, -inf);
    EXPECT_EQ(PoolOf(AGENT, 0).value, 0.0f);
    Float(33, AGENT, inf);
    EXPECT_EQ(PoolOf(AGENT, 0).value, 100.0f);
    // The view is given the fraction after it was held to 1, not the infinite one the server sent.
    EXPECT_EQ(AvCharFakeCallsOf("AvCharSetFloatA").back().args, (std::vector<double>{0, 1}));
}

}  // namespace agentevents

namespace agentevents {

// These live outside the test because the sound table takes plain function pointers, and a lambda
// that captures cannot be turned into one.
uintptr_t s_played = 0;
std::vector<float> s_position;
std::vector<uintptr_t> s_stopped;

// 3d sounds go to the program's sound system and stop at the reset.
TEST_F(AgentEvents, SoundsAtAPointPlayOnTheGroundAndStopAtTheReset) {
    static const CharSoundOps ops = {
        [](const char16_t*, uint32_t, const float position[3]) {
            s_position.assign(position, position + 3);
            // Handles count from 1, so 0 is never given out for a sound that started.
            return ++s_played;
        },
        [](uintptr_t sound, uint32_t fade) {
            // The reset is what stops sounds in this test, and it has to ask for this fade.
            EXPECT_EQ(fade, 500u);
            s_stopped.push_back(sound);
        },
        nullptr,
    };
    CharCliSetSoundOps(&ops);
    // The sound sits on the map's ground.
    TrnFakeSetHeight(-25.0f);
    Deliver(CRec(167).F(10).F(20).U(0).U(0x10203));
    TrnFakeSetHeight(0.0f);
    // The first coordinate is infinite. Had this started a sound, both the handle counter and the
    // saved position would have changed.
    Deliver(CRec(167).F(HUGE_VALF).F(20).U(0).U(0x10203));
    // Setting the same table once more must not drop the sound that is playing: the count below is
    // still 1.
    CharCliSetSoundOps(&ops);
    ASSERT_EQ(s_position.size(), 3u);
    EXPECT_EQ(s_position[0], 10.0f);
    EXPECT_EQ(s_position[1], 20.0f);
    EXPECT_EQ(s_position[2], -25.0f);
    EXPECT_EQ(Ctx()->playingSounds.Count(), 1u) << "a point off the map plays nothing";
    CharCliContextReset();
    EXPECT_EQ(s_stopped, std::vector<uintptr_t>{s_played});
    // The table is taken out again so that later tests do not start or stop sounds through it.
    CharCliSetSoundOps(nullptr);
}

}  // namespace agentevents

namespace agentevents {

// A server that keeps playing sounds on one map: those that ended are let
// go as the next one starts, so only the ones still playing are held and
// stopped at the reset.
TEST_F(AgentEvents, SoundsThatEndedAreLetGoAsTheNextStarts) {
    static uintptr_t played = 0;
    static std::vector<uintptr_t> ended, released, stopped;
    // Function statics outlive one run of the test, so they are emptied for the case that it is
    // repeated in the same process.
    played = 0;
    ended.clear();
    released.clear();
    stopped.clear();
    static const CharSoundOps ops = {
        [](const char16_t*, uint32_t, const float*) { return ++played; },
        [](uintptr_t sound, uint32_t) { stopped.push_back(sound); },
        [](uintptr_t sound) {
            // The third callback answers whether a sound is over. False keeps it in the client's
            // list; true means it has been released here and must not be asked about again.
            if (std::find(ended.begin(), ended.end(), sound) == ended.end())
                return false;
            released.push_back(sound);
            return true;
        },
    };
    CharCliSetSoundOps(&ops);
    for (uint32_t i = 0; i < 1000; ++i) {
        // The sweep of ended sounds happens inside this message, so a sound marked as ended below
        // goes when the next one starts.
        Deliver(CRec(167).F(10).F(20).U(0).U(0x10203));
        // All but every hundredth sound ends before the next message.
        if (played % 100)
            ended.push_back(played);
    }
    // Sound 999 ended last and went as 1000 started.
    EXPECT_EQ(Ctx()->playingSounds.Count(), 10u);
    std::sort(released.begin(), released.end());
    // The ended list is already ascending, so sorting the released one is enough to compare them.
    // A sound released twice would make the lists differ in length.
    EXPECT_EQ(released, ended) << "each ended sound let go once";
    CharCliContextReset();
    std::sort(stopped.begin(), stopped.end());
    // The multiples of 100 never ended, which makes ten sounds for the reset to stop.
    EXPECT_EQ(stopped, (std::vector<uintptr_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    CharCliSetSoundOps(nullptr);
}

// A sound file id no archive name can hold is the server's mistake: logged,
// and no sound is started or passed to the agent view.
TEST_F(AgentEvents, SoundsWithoutAnArchiveNameOnlyLog) {
    static uint32_t played = 0;
    static const CharSoundOps ops = {
        [](const char16_t*, uint32_t, const float*) { return (uintptr_t)++played; },
        [](uintptr_t, uint32_t) {},
        nullptr,
    };
    CharCliSetSoundOps(&ops);
    AvCharFakeReset();
    // Zero, the first id past the last one with a name, and the largest word: both ends of the
    // invalid range.
    for (uint32_t file : {0u, FILE_ID_MAX_NAMED + 1, 0xffffffffu}) {
        SCOPED_TRACE(file);
        const int logged = LoggedContaining("sound file");
        Deliver(CRec(168).U(AGENT).U(file));
        Deliver(CRec(167).F(10).F(20).U(0).U(file));
        // One line comes from the sound on an agent and one from the sound at a point, so both
        // paths must make the check.
        EXPECT_EQ(LoggedContaining("sound file"), logged + 2);
    }
    EXPECT_EQ(played, 0u);
    EXPECT_EQ(Ctx()->playingSounds.Count(), 0u);
    EXPECT_EQ(AvCalls(), std::vector<AvCall>{});
    // The last named id still plays.
    Deliver(CRec(168).U(AGENT).U(FILE_ID_MAX_NAMED));
    Deliver(CRec(167).F(10).F(20).U(0).U(FILE_ID_MAX_NAMED));
    // The two messages take different ways: the sound at a point goes to the sound table, the one
    // on an agent to the view. Each is therefore counted once in its own place.
    EXPECT_EQ(played, 1u);
    EXPECT_EQ(AvCharFakeCallsOf("AvCharPlaySound").size(), 1u);
    CharCliSetSoundOps(nullptr);
}

}  // namespace agentevents
