// The facade's calls about one character: the server's value codes reach
// their operations with their fields, each call keeps to its pattern with a
// view, with only a data record and with neither, and the interface hears
// what it should.
#include "agentview/avcharops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "agentview/avaction.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharqueue.h"
#include "agentview/avcharscene.h"
#include "agentview/avcharview.h"
#include "agentview/avcharcreate.h"
#include "agentview/avcharequip.h"
#include "agentview/avcharsource.h"
#include "agentview/avcine.h"
#include "agentview/avfacade.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/avquery.h"
#include "agentview/avselect.h"
#include "agentview/avworldfx.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/handle.h"
#include "const/constgame.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"

namespace {

// The two values that pass a plain range comparison by accident: NaN compares false with
// everything, so a check written as "x < 0" lets it through, and infinity is above zero like a
// valid time or rate. The refusal tests feed both in.
constexpr float kOpsNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kOpsInf = std::numeric_limits<float>::infinity();

// Writes a float as the decimal of its bit pattern, because the queues and messages carry floats
// inside 32-bit words and the tests print those words as integers. Comparison is therefore exact
// to the last bit: 0.5f is 0x3F000000 and prints as 1056964608, while 0.0f prints as 0.
std::string OpsF(float x) {
    return std::to_string(std::bit_cast<uint32_t>(x));
}

// What the interface heard, as "id word word ..." (ids in hex).
std::vector<std::string> s_opsHeard;

// Turns a message into text while it is being sent, so nothing keeps a pointer into the sender's
// record afterwards. The switch gives the number of 32-bit words behind the first argument; an id
// it does not list is recorded by its id alone. Level 9 for agent 1 becomes "10000014 1 9".
void OpsListen(uint32_t msg, uintptr_t first, uintptr_t) {
    uint32_t words = 0;
    switch (msg) {
        case AV_MSG_CHAR_LEVEL:
        case 0x1000000A:  // combo
            words = 2;
            break;
        case AV_MSG_CHAR_PROFESSIONS:
        case AV_MSG_CHAR_STATUS:
            words = 3;
            break;
        case AV_MSG_FOCUS_MARKER:
            words = 5;
            break;
        default:
            break;
    }
    char id[16];
    std::snprintf(id, sizeof id, "%x", msg);
    std::string s = id;
    // For an unlisted message the argument may be a plain value and not an address. The cast alone
    // reads nothing, and with a word count of 0 the loop below does not follow it.
    const auto* w = reinterpret_cast<const uint32_t*>(first);
    for (uint32_t i = 0; i < words; ++i)
        s += " " + std::to_string(w[i]);
    s_opsHeard.push_back(s);
}

// Stands in for the model builder: it answers with no composite, no model and a neutral scale, so
// views are made without loading model files. Tests that depend on a model being absent, such as
// the sequence rows, rest on this.
HComposite OpsNoModel(AgentId, uint32_t, uint32_t, const float*, HModel* model, float* scale) {
    *model = nullptr;
    *scale = 1;
    return nullptr;
}

// The record every agent of a case starts from: no field at its default.
void OpsMark(IAgentView::CCharData* d) {
    // The values differ from one another so that a swapped field shows up in a diff. Each stat's
    // five numbers are, in order, the value's rate 0.01, the shown rate 0.02, the value 0.5, the
    // shown fraction 0.4 and the maximum 100; the expected strings further down are worked out
    // from these.
    d->guild = 5;
    d->primaryProfession = 1;
    d->secondaryProfession = 2;
    d->level = 7;
    d->teamColor = 1;
    d->poseVariant = 0;
    for (CharStat& s : d->stat)
        s = {0.01f, 0.02f, 0.5f, 0.4f, 100};
    d->status = 0;
}

// The fields of two records that differ, as "name=value" of the second.
std::string OpsDiff(const IAgentView::CCharData& a, const IAgentView::CCharData& b) {
    std::string out;
    // Compares as double, so integer and float fields share one path, and cuts the six-decimal
    // text to 8 characters. A guild of 300 therefore reads "300.0000" and a level of 9 reads
    // "9.000000"; expected strings must use this cut form.
    auto add = [&out](const std::string& name, double before, double after) {
        // NaN is unequal to itself, so two NaN fields would count as a change; the second half of
        // the condition drops that pair. A field that turns from a number into NaN, or back, is
        // still reported.
        if (before != after && !(before != before && after != after))
            out += (out.empty() ? "" : " ") + name + "=" + std::to_string(after).substr(0, 8);
    };
    add("guild", a.guild, b.guild);
    add("prof0", a.primaryProfession, b.primaryProfession);
    add("prof1", a.secondaryProfession, b.secondaryProfession);
    add("level", a.level, b.level);
    add("team", a.teamColor, b.teamColor);
    add("pose", a.poseVariant, b.poseVariant);
    for (uint32_t i = 0; i < AV_CHAR_STATS; ++i) {
        const std::string s = "s" + std::to_string(i) + ".";
        add(s + "vrate", a.stat[i].valueRate, b.stat[i].valueRate);
        add(s + "rate", a.stat[i].shownRate, b.stat[i].shownRate);
        add(s + "value", a.stat[i].value, b.stat[i].value);
        add(s + "shown", a.stat[i].shown, b.stat[i].shown);
        add(s + "max", a.stat[i].maximum, b.stat[i].maximum);
    }
    add("status", a.status, b.status);
    return out;
}

// Prints a queue entry as its code followed by its words, leaving out the zeros at the end. Zeros
// in the middle stay: code 21 with 9, 0, 4 gives "21 9 0 4", but effect 0 with 12 and a final 0
// gives "0 12". An argument of zero in last place thus looks the same as an unset word.
std::string OpsWords(uint32_t code, const uint32_t* w, uint32_t n) {
    // The count is tested before the word, so an entry of zeros stops at n = 0 and w[n - 1] is not
    // read with a wrapped index.
    while (n && !w[n - 1])
        --n;
    std::string s = std::to_string(code);
    for (uint32_t i = 0; i < n; ++i)
        s += " " + std::to_string(w[i]);
    return s;
}

// The world most of these tests share: a test map, the agent view started without models, and a
// listener on the interface's messages. By convention agent 1 has a view and agent 2 has at most a
// data record; Shown and Known put them into a known state, and Observe turns the effect of one
// call into a string that can be compared.
class AvCharOpsTest : public AvDeviceTest {
protected:
    void SetUp() override {
        AvDeviceTest::SetUp();
        // A fatal assertion in the base class's SetUp returns from that function but not from this
        // one, so the check is needed to avoid building a world on a device that failed to come
        // up.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        // Set before any view is created, because the views made by the tests are to come up
        // without a model.
        CharViewSetModelBuilder(OpsNoModel);
        AvStartup();
        s_opsHeard.clear();
        // The listener goes in after startup, so what AvStartup itself may send is not recorded.
        AvSetBroadcast(OpsListen);
    }
    void TearDown() override {
        // Silenced first, so that tearing down the views does not write into the heard list. The
        // views then end before the agents they show, and the map, the models and the base device
        // go after both.
        AvSetBroadcast(nullptr);
        AvShutdown();
        AgentRemoveAll(1);
        CharViewSetModelBuilder(nullptr);
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    // Null both when the manager has no view for the agent and when the view is of another type,
    // so callers can use it as the test for "has a character view".
    static AvCharView* View(AgentId agent) { return dynamic_cast<AvCharView*>(ManagerFindCharView(agent)); }
    // A shown character, its record and visible copy marked, nothing queued.
    static AvCharView* Shown(AgentId agent) {
        // The agent and its view are made on the first call in a test; later calls reset the same
        // view in place. That is why a pointer returned by an earlier Shown(1) can still be used
        // after the next one, as the attack timing checks do.
        if (!View(agent)) {
            AvTestCreateAgent(agent, 1000, 1000);
            // This function returns a value, and googletest's ASSERT macros work only in functions
            // returning void, so a failed creation is reported with EXPECT.
            EXPECT_TRUE(AvCharCreate(agent, 5));
        }
        AvCharView* v = View(agent);
        OpsMark(v->Data().m_data);
        // Record and visible copy start out equal, so a difference between them comes from the
        // case itself. Pending effects, the combo, the next-attack mark and the timing are then
        // set back too. Actions are not removed from the global list here; Observe counts those
        // already there and passes over them.
        v->Data().m_dataVisible = *v->Data().m_data;
        v->Data().m_effects.clear();
        v->Data().m_comboState = 0;
        v->Actions().m_nextAttack = false;
        v->m_attackInterval = 0;
        v->m_attackModifier = 1;
        return v;
    }
    // Gives the agent a marked data record and no view. CharDataGet supplies the record to write
    // to, whereas CharDataFind, used in the checks, answers null where there is none.
    static void Known(AgentId agent) { OpsMark(CharDataGet(agent)); }

    // What a call did to the agent: the actions and effects it queued, the
    // next-attack mark, the attack timing, the record's fields it changed
    // (all of them, against the defaults, when it made the record) and what
    // was heard, each part only when there is something.
    static std::string Observe(AgentId agent, const std::function<void()>& call) {
        // Takes a snapshot, runs the call and prints the differences in a fixed order: A actions,
        // E effects, N next attack, T timing, R record, B messages. Actions come from the global
        // list, so those a call queues on other characters are listed too.
        uint32_t before = 0;
        for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
            ++before;
        // The view is looked up once, before the call, and read again after it, so a call handed
        // to Observe must not end this agent's view.
        AvCharView* v = View(agent);
        const size_t effects = v ? v->Data().m_effects.size() : 0;
        const IAgentView::CCharData* record = CharDataFind(agent);
        IAgentView::CCharData old{};
        if (record)
            old = *record;
        else
            CharDataSetDefaults(&old);
        // Without a record the comparison starts from the default values, and without a view from
        // zero timings, so both kinds of agent run through the same code below.
        const float timing[2] = {v ? v->m_attackInterval : 0, v ? v->m_attackModifier : 0};
        // Cleared right before the call, so messages caused by a case's setup do not count as its
        // result.
        s_opsHeard.clear();
        call();
        std::string out;
        auto part = [&out](const char* tag, const std::string& s) {
            if (!s.empty())
                out += (out.empty() ? "" : " ") + std::string(tag) + "[" + s + "]";
        };
        std::string acts;
        // New actions are those after the first `before` entries. This relies on the queue growing
        // at its end and on the call not taking older entries out; if it played one, a new entry
        // would be skipped in its place.
        uint32_t i = 0;
        for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a), ++i)
            if (i >= before)
                acts += (acts.empty() ? "" : ";") + OpsWords(a->code, a->param, 6);
        part("A", acts);
        std::string fx;
        // Effects are picked out by the size the list had before, so only those appended during
        // the call are printed. The test of v comes first because an agent without a view has no
        // list.
        for (size_t k = effects; v && k < v->Data().m_effects.size(); ++k) {
            const AvCharEffect& e = v->Data().m_effects[k];
            fx += (fx.empty() ? "" : ";") + OpsWords(e.code, e.word, 6);
        }
        part("E", fx);
        // The mark is read as it stands and not compared with its state before the call, which is
        // why Shown has to clear it.
        if (v && v->Actions().m_nextAttack)
            part("N", "1");
        // The timing is printed to two decimals by cutting the text to four characters: 1.5 and
        // 0.8 read "1.50 0.80".
        if (v && (v->m_attackInterval != timing[0] || v->m_attackModifier != timing[1]))
            part("T", std::to_string(v->m_attackInterval).substr(0, 4) + " " +
                          std::to_string(v->m_attackModifier).substr(0, 4));
        // "R" lists changes to a record that existed, "R+" one the call made. A new record still
        // equal to the defaults prints "R+[made]", so that creating a record by accident cannot go
        // unnoticed; an old record left alone prints nothing.
        if (const IAgentView::CCharData* now = CharDataFind(agent))
            part(record ? "R" : "R+", OpsDiff(old, *now).empty() && !record ? "made" : OpsDiff(old, *now));
        std::string heard;
        for (const std::string& h : s_opsHeard)
            heard += (heard.empty() ? "" : ";") + h;
        part("B", heard);
        return out;
    }
};

// The character client's call for each value code (its shape as the client
// makes it: see char/charevent.cpp), with a view and with only a record.
TEST_F(AvCharOpsTest, EachValueCodeReachesItsOperationWithItsFields) {
    // The change that was actually applied, taken from the same clamping function the operations
    // are compared against. The sum 0.4f - 0.1f is rounded, so the amount it returns may differ
    // from -0.1f in its last bits, and OpsF compares bits.
    const float applied = [] {
        float a = 0;
        CharStatClampAdd(0.4f, -0.1f, &a);
        return a;
    }();
    // A row is one call and two expected strings from Observe. In them 0x1234 reads 4660, and the
    // flags 5 | 0x10 read 21. For the maximum going from 100 to 200, the value 0.5 is 50 points,
    // plus 100 gives 150 of 200, or 0.75; the shown 0.4 becomes 140 of 200, or 0.7; both rates
    // halve.
    struct Case {
        const char* code;
        std::function<void(AgentId)> call;
        std::string view, record;  // the agent is 1 with a view, 2 without
    } cases[] = {
        {"1", [](AgentId a) { AvCharEvent1(a); }, "A[0]", ""},
        {"2", [](AgentId a) { AvCharEvent2(a); }, "A[1]", ""},
        {"3", [](AgentId a) { AvCharEvent3(a); }, "A[2]", ""},
        {"4", [](AgentId a) { AvCharEvent4(a, 9, 0); }, "A[3 9]", ""},
        {"6", [](AgentId a) { AvCharSetEffect(a, 12, 1); }, "E[0 12 1]", ""},
        {"7", [](AgentId a) { AvCharSetEffect(a, 12, 0); }, "E[0 12]", ""},
        {"9", [](AgentId a) { AvCharEvent9(a); }, "E[1]", ""},
        {"13", [](AgentId a) { AvCharEvent13(a); }, "A[15]", ""},
        {"19", [](AgentId a) { AvCharEvent19(a); }, "N[1]", ""},
        {"20", [](AgentId a) { AvCharEvent20(a, 9, 77); }, "E[9 9 77]", ""},
        {"21", [](AgentId a) { AvCharEvent20(a, a, 77); }, "E[9 1 77]", ""},
        // 23 to 27 are kept by the client; 22 and 28 bring them.
        {"22 after 26", [](AgentId a) { AvCharEvent22Kind26(a, 0x1234, 3); }, "A[7 4660 3]", ""},
        {"22 after 27", [](AgentId a) { AvCharEvent22Kind27(a, 0x1234, 3); }, "A[8 4660 3]", ""},
        {"22 after 25", [](AgentId a) { AvCharEvent22Kind25(a, 0x1234, 3); }, "A[6 4660 3]", ""},
        {"22 after 23, 24", [](AgentId a) { AvCharEvent22(a, 0x1234, 2, 5); }, "A[5 4660 5 2]", ""},
        {"28", [](AgentId a) { AvCharEvent22(a, 0x1234, 2, 5 | 0x10); }, "A[5 4660 21 2]", ""},
        {"30", [](AgentId a) { AvCharEvent30(a, 300); }, "R[guild=300.0000]", "R[guild=300.0000]"},
        {"31", [](AgentId a) { AvCharEvent31(a, 301); }, "R[guild=301.0000]", ""},
        {"32",
         [](AgentId a) {
             // The rate is stopped before the fraction is filled. The rate's effect carries stat 1
             // and a rate of 0.0f, whose word is zero and at the end, so it is printed as "15 1".
             AvCharSetFloatB(a, 1, 0.0f);
             AvCharSetFloatA(a, 1, 1.0f);
         },
         "E[15 1] R[s1.rate=0.000000 s1.shown=1.000000]", "R[s1.rate=0.000000 s1.shown=1.000000]"},
        {"35", [](AgentId a) { AvCharEvent35(a, 0.4f); }, "E[19 " + OpsF(0.4f) + "]", ""},
        {"36", [](AgentId a) { AvCharSetLevel(a, 9); }, "R[level=9.000000] B[10000014 1 9]",
         "R[level=9.000000] B[10000014 2 9]"},
        {"37", [](AgentId a) { AvCharSetLevelHero(a, 9); }, "E[6 9] R[level=9.000000]",
         "R[level=9.000000] B[10000014 2 9]"},
        {"38", [](AgentId a) { AvCharEvent38(a, 9, 2); }, "E[7 9 2]", ""},
        {"39", [](AgentId a) { AvCharEvent39(a, 31); }, "A[13 31]", ""},
        // The maximum doubles: the fractions carry their amounts and take the
        // increase, the rates halve.
        {"41", [](AgentId a) { AvCharEvent41(a, 0, 200); },
         "E[14 0 200] R[s0.vrate=0.005000 s0.rate=0.010000 s0.value=0.750000 s0.shown=0.700000 "
         "s0.max=200.0000]", "R[s0.max=200.0000]"},
        {"42", [](AgentId a) { AvCharEvent41(a, 1, 200); },
         "E[14 1 200] R[s1.vrate=0.005000 s1.rate=0.010000 s1.value=0.750000 s1.shown=0.700000 "
         "s1.max=200.0000]", "R[s1.max=200.0000]"},
        {"46", [](AgentId a) { AvCharEvent46(a); }, "A[17]", ""},
        {"47", [](AgentId a) { AvCharEvent47(a); }, "A[18]", ""},
        {"49", [](AgentId a) { AvCharEvent49(a); }, "A[19]", ""},
        {"50", [](AgentId a) { AvCharEvent50(a, 9, 5); }, "A[21 9 0 5]", ""},
        {"54", [](AgentId a) { AvCharEvent54(a, 0, 77); }, "E[13 0 77]", ""},
        {"58", [](AgentId a) { AvCharEvent58(a); }, "A[22]", ""},
        {"59", [](AgentId a) { AvCharEvent59(a); }, "A[23]", ""},
        {"60", [](AgentId a) { AvCharEvent60(a, 9, 5); }, "A[25 9 5]", ""},
        {"65", [](AgentId a) { AvCharEvent65(a, 3); }, "R[team=3.000000]", "R[team=3.000000]"},
        {"66", [](AgentId a) { AvCharEvent66(a, 2); }, "R[pose=2.000000]", "R[pose=2.000000]"},
        // Float codes.
        {"float 16", [](AgentId a) { AvCharFloatEvent16(a, 9, -0.1f, 44, 0); },
         "E[2 9 " + OpsF(-0.1f) + " " + OpsF(applied) + " 44] R[s1.shown=0.300000]", "R[s1.shown=0.300000]"},
        {"float 18 (healing)", [](AgentId a) { AvCharFloatEvent16(a, 9, 0.2f, 0, 2); },
         "E[2 9 " + OpsF(0.2f) + " 0 0 2]", ""},
        {"float 33", [](AgentId a) { AvCharSetFloatA(a, 0, 0.25f); }, "R[s0.shown=0.250000]", "R[s0.shown=0.250000]"},
        {"float 44", [](AgentId a) { AvCharSetFloatB(a, 1, 0.5f); }, "E[15 1 " + OpsF(0.5f) + "] R[s1.rate=0.500000]",
         "R[s1.rate=0.500000]"},
        {"float 52", [](AgentId a) { AvCharFloatEvent52(a, 9, 0, -0.1f, 0, 0); },
         "E[11 9 0 " + OpsF(-0.1f) + " " + OpsF(applied) + "] R[s0.shown=0.300000]", "R[s0.shown=0.300000]"},
        {"float 55", [](AgentId a) { AvCharFloatEvent52(a, 9, 1, -0.1f, 44, 0); },
         "E[11 9 1 " + OpsF(-0.1f) + " " + OpsF(applied) + " 44] R[s1.shown=0.300000]", "R[s1.shown=0.300000]"},
        {"float 56", [](AgentId a) { AvCharFloatEvent52(a, 9, 1, -0.1f, 44, 1); },
         "E[11 9 1 " + OpsF(-0.1f) + " " + OpsF(applied) + " 44 1] R[s1.shown=0.300000]", ""},
        {"float 61", [](AgentId a) { AvCharFloatEvent61(a, 0.75f); }, "A[24 " + OpsF(0.75f) + "]", ""},
        {"float 62", [](AgentId a) { AvCharSetStat(a, 0, -0.1f); }, "E[16 0 " + OpsF(-0.1f) + "] R[s0.shown=0.300000]",
         "R[s0.shown=0.300000]"},
        {"float 63", [](AgentId a) { AvCharEvent35(a, 1.5f); }, "E[19 " + OpsF(1.5f) + "]", ""},
        // Other messages and the client's own calls.
        {"msg 53", [](AgentId a) { AvCharSetModifier(a, std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(0.8f)); },
         "T[1.50 0.80]", ""},
        {"msg 71", [](AgentId a) { AvCharSetState(a, 4); }, "E[3 4]", ""},
        {"msg 156", [](AgentId a) { AvCharSetPoolValues(a, 0, 0.75f, 0.1f); },
         "E[12 0 " + OpsF(0.75f) + " " + OpsF(0.1f) + "] R[s0.vrate=0.100000 s0.value=0.750000]",
         "R[s0.vrate=0.100000 s0.value=0.750000]"},
        {"msg 165", [](AgentId a) { AvCharSetProfessions(a, 3, 4); },
         "R[prof0=3.000000 prof1=4.000000] B[1000001d 1 3 4]", "R[prof0=3.000000 prof1=4.000000] B[1000001d 2 3 4]"},
        {"relation", [](AgentId a) { AvCharSetRelation(a, 3); }, "E[8 3]", ""},
        {"experience", [](AgentId a) { AvCharShowGainA(a, 50); }, "E[4 50]", ""},
        {"faction", [](AgentId a) { AvCharShowGain(a, 2, 50); }, "E[5 2 50]", ""},
    };
    // Both agents are reset for each row, so rows can be added or moved freely. An empty expected
    // string is a check as well: the call must leave no action, effect, record change or message
    // behind.
    for (const Case& c : cases) {
        Shown(1);
        Known(2);
        EXPECT_EQ(Observe(1, [&] { c.call(1); }), c.view) << "code " << c.code << " with a view";
        EXPECT_EQ(Observe(2, [&] { c.call(2); }), c.record) << "code " << c.code << " without a view";
    }
}

}  // namespace

namespace {

// Prints the shown fraction, the maximum, the rate, the current fraction and the status, in that
// order. With %g a float of 0.4 reads "0.4" and not its longer binary value, so these comparisons
// hold to six digits and not to the bit.
std::string OpsStat(const AvCharStatRecord& r) {
    char s[96];
    std::snprintf(s, sizeof s, "%g %u %g %g %u", (double)r.shown, r.maximum, (double)r.rate, (double)r.current,
                  r.status);
    return s;
}

// A row of the facade: its pattern and what it shows with a view (agent 1,
// its visible copy ahead of its record), with only a data record (agent 2)
// and with neither (a fresh agent). Q: the view's value, the record's, the
// neutral one; S: the view changed, the record written, the record made;
// V: only with a view; A: only with a view, fatal otherwise (`none` holds
// the assertion's text); G: no agent lookup. Rows of other calls append
// here.
struct OpsRow {
    const char* name;
    char pattern;
    // The returned text is the call's own answer; the pattern test puts it in front of what
    // Observe saw, with a space between. A row that only changes state returns an empty string.
    std::function<std::string(AgentId)> run;
    // For pattern A, `record` and `none` hold the text of the expected assertion. Elsewhere the
    // word NONE in `none` stands for the id of the fresh agent, which is not known while the table
    // is written.
    std::string view, record, none;
};

// The view's animation, empty without a view.
std::string OpsAnimation(AgentId agent) {
    AvCharView* v = dynamic_cast<AvCharView*>(ManagerFindCharView(agent));
    return v ? std::to_string(v->m_animation) : "";
}

// A looping animation playing, then ended by `end`: the view's animation.
std::string OpsEndLoop(AgentId agent, void (*end)(AgentId)) {
    if (AvCharView* v = dynamic_cast<AvCharView*>(ManagerFindCharView(agent)))
        v->PlayAnimation(60, 0x5A5A0001, -1, kOpsInf);
    // Called even when there is no view and no loop was started, so the rows for agents without a
    // view show that ending an animation there does nothing.
    end(agent);
    return OpsAnimation(agent);
}

// A voice given to the character and its caller's handle closed: "held"
// when the character keeps it; then stopped through the facade: "stopped"
// when the sound was stopped and no handle is left.
std::string OpsLipSync(AgentId agent, void (*start)(uint32_t, HSound)) {
    SndFakePlaysReset();
    const float at[3] = {0, 0, 0};
    HSound voice = SndPlay3d(u"voice", 0, at, 0);
    // The count includes the voice just started. If the character takes its own hold on it,
    // closing the caller's handle leaves the count as it was; if nobody keeps it, the count falls
    // by one and "held" is not reported.
    const uint32_t open = SndFakeOpenSounds();
    start(agent, voice);
    HandleClose(voice);
    std::string out = SndFakeOpenSounds() == open ? "held" : "";
    AvCharLipSyncStop(agent);
    bool stopped = false;
    for (const SndFakePlay& p : SndFakePlays())
        stopped |= p.kind == SndFakePlay::STOP;
    // Both conditions are needed. Without a view the count is one lower as well, because closing
    // the caller's handle ended the voice, and only the recorded STOP tells that apart from a stop
    // through the facade.
    if (stopped && SndFakeOpenSounds() == open - 1)
        out += " stopped";
    return out;
}

// Builds the table for EachCallKeepsToItsPattern. Amounts follow from OpsMark: taking 0.5 from a
// shown 0.4 stops at 0, so the effect carries -0.5 as asked and -0.4 as applied; on a fresh record
// the default fraction 1 drops to 0.5. Setting the maximum to the 100 it already has queues its
// effect but changes no field.
std::vector<OpsRow> OpsRows() {
    // The row that uses this array captures it by copy, because its function runs after OpsRows
    // has returned and the local is gone.
    const uint32_t point[3] = {1000, 2000, 3};
    return {
        {"AvCharGetStats", 'Q', [](AgentId a) { AvCharStatRecord r; AvCharGetStats(a, &r); return OpsStat(r); },
         "0.5 100 0.02 0.5 1", "0.4 100 0.02 0.5 0", "1 0 0 0 0"},
        {"AvCharGetEnergyStats", 'Q',
         [](AgentId a) { AvCharStatRecord r; AvCharGetEnergyStats(a, &r); return OpsStat(r); },
         "0.4 100 0.02 0.5 1", "0.4 100 0.02 0.5 0", "1 0 0 0 0"},
        {"AvCharGetLevel", 'Q', [](AgentId a) { return std::to_string(AvCharGetLevel(a)); }, "8", "7", "255"},
        {"AvCharGetProfessions", 'Q',
         [](AgentId a) {
             // Starting both at 99 shows that the call writes its two results even for an agent it
             // knows nothing of, where "0 0" is expected.
             uint8_t p = 99, s = 99;
             AvCharGetProfessions(a, &p, &s);
             return std::to_string(p) + " " + std::to_string(s);
         },
         "11 12", "1 2", "0 0"},
        {"AvCharGetStatus", 'Q', [](AgentId a) { return std::to_string(AvCharGetStatus(a)); }, "1", "0", "0"},
        {"AvCharIsKnown", 'Q', [](AgentId a) { return std::to_string(AvCharIsKnown(a)); }, "1", "1", "0"},
        {"AvCharGetPlayerId", 'V', [](AgentId a) { return std::to_string(AvCharGetPlayerId(a)); }, "0", "0", "0"},
        {"AvCharGetAllegiance", 'V', [](AgentId a) { return std::to_string(AvCharGetAllegiance(a)); }, "1", "7",
         "7"},
        {"AvCharIsPlayer", 'V', [](AgentId a) { return std::to_string(AvCharIsPlayer(a)); }, "0", "0", "0"},
        {"AvCharTestDefFlag", 'V', [](AgentId a) { return std::to_string(AvCharTestDefFlag(a)); }, "0", "0", "0"},
        {"AvCharFindView", 'V', [](AgentId a) { return std::to_string(AvCharFindView(a) != nullptr); }, "1", "0",
         "0"},
        {"AvValidate", 'V', [](AgentId a) { return std::to_string(AvValidate(a)); }, "1", "0", "0"},
        {"AvCharGetComboState", 'A', [](AgentId a) { return std::to_string(AvCharGetComboState(a)); }, "0", "agent",
         "agent"},
        {"AvCharGetTeamColor", 'A', [](AgentId a) { return std::to_string(AvCharGetTeamColor(a)); }, "1", "agent",
         "agent"},
        {"AvGetPosition", 'A',
         [](AgentId a) {
             float p[3];
             AvGetPosition(a, p);
             return std::to_string((int)p[0]);
         },
         "1000", "ptr", "ptr"},
        {"AvGetHeight", 'A', [](AgentId a) { return std::to_string(AvGetHeight(a) >= 0); }, "1", "ptr", "ptr"},
        {"AvGetDirection", 'A',
         [](AgentId a) {
             // The result pointer comes first in this call, unlike AvGetPosition. The row compares
             // no direction; it checks that the call works with a view and asserts without one.
             float d[2];
             AvGetDirection(d, a);
             return std::string();
         },
         "", "ptr", "ptr"},
        // Actions and effects: only a view shows them.
        {"AvCharQueueAction0", 'V', [](AgentId a) { AvCharQueueAction0(a); return ""; }, "A[0]", "", ""},
        {"AvCharQueueAction1", 'V', [](AgentId a) { AvCharQueueAction1(a); return ""; }, "A[1]", "", ""},
        {"AvCharInterrupt", 'V', [](AgentId a) { AvCharInterrupt(a); return ""; }, "A[2]", "", ""},
        {"AvCharQueueAction3", 'V', [](AgentId a) { AvCharQueueAction3(a, 9, 4); return ""; }, "A[3 9 0 4]", "", ""},
        {"AvCharFlagNextAttack", 'V', [](AgentId a) { AvCharFlagNextAttack(a); return ""; }, "N[1]", "", ""},
        {"AvCharQueueAction5", 'V', [](AgentId a) { AvCharQueueAction5(a, 1, 2, 3); return ""; }, "A[5 1 3 2]", "",
         ""},
        {"AvCharQueueAction6", 'V', [](AgentId a) { AvCharQueueAction6(a, 1, 2); return ""; }, "A[6 1 2]", "", ""},
        {"AvCharQueueAction7", 'V', [](AgentId a) { AvCharQueueAction7(a, 1, 2); return ""; }, "A[7 1 2]", "", ""},
        {"AvCharQueueAction8", 'V', [](AgentId a) { AvCharQueueAction8(a, 1, 2); return ""; }, "A[8 1 2]", "", ""},
        {"AvCharQueueAction11", 'V',
         [point](AgentId a) { AvCharQueueAction11(a, point, 0.0f, 5, 6); return ""; },
         "A[11 6 0 5 1000 2000 3]", "", ""},
        {"AvCharQueueAction12", 'V', [](AgentId a) { AvCharQueueAction12(a, 6, 7); return ""; }, "A[12 6 7]", "",
         ""},
        {"AvCharQueueAction13", 'V', [](AgentId a) { AvCharQueueAction13(a, 6); return ""; }, "A[13 6]", "", ""},
        {"AvCharAddGeometry", 'V', [](AgentId a) { AvCharAddGeometry(a); return ""; }, "A[15]", "", ""},
        {"AvCharQueueAction17", 'V', [](AgentId a) { AvCharQueueAction17(a); return ""; }, "A[17]", "", ""},
        {"AvCharQueueAction18", 'V', [](AgentId a) { AvCharQueueAction18(a); return ""; }, "A[18]", "", ""},
        {"AvCharQueueAction19", 'V', [](AgentId a) { AvCharQueueAction19(a); return ""; }, "A[19]", "", ""},
        {"AvCharQueueAction21", 'V', [](AgentId a) { AvCharQueueAction21(a, 9, 4); return ""; }, "A[21 9 0 4]", "",
         ""},
        {"AvCharQueueAction22", 'V', [](AgentId a) { AvCharQueueAction22(a); return ""; }, "A[22]", "", ""},
        {"AvCharQueueAction23", 'V', [](AgentId a) { AvCharQueueAction23(a); return ""; }, "A[23]", "", ""},
        {"AvCharSetSkillTime", 'V', [](AgentId a) { AvCharSetSkillTime(a, 0.0f); return ""; }, "A[24]", "", ""},
        {"AvCharQueueAction25", 'V', [](AgentId a) { AvCharQueueAction25(a, 9, 4); return ""; }, "A[25 9 4]", "",
         ""},
        {"AvCharQueueEffect0", 'V', [](AgentId a) { AvCharQueueEffect0(a, 3, 1); return ""; }, "E[0 3 1]", "", ""},
        {"AvCharQueueEffect1", 'V', [](AgentId a) { AvCharQueueEffect1(a); return ""; }, "E[1]", "", ""},
        {"AvCharQueueEffect4", 'V', [](AgentId a) { AvCharQueueEffect4(a, 3); return ""; }, "E[4 3]", "", ""},
        {"AvCharQueueEffect5", 'V', [](AgentId a) { AvCharQueueEffect5(a, 1, 3); return ""; }, "E[5 1 3]", "", ""},
        {"AvCharQueueEffect7", 'V', [](AgentId a) { AvCharQueueEffect7(a, 9, 3); return ""; }, "E[7 9 3]", "", ""},
        {"AvCharQueueEffect8", 'V', [](AgentId a) { AvCharQueueEffect8(a, 3); return ""; }, "E[8 3]", "", ""},
        {"AvCharQueueEffect9", 'V', [](AgentId a) { AvCharQueueEffect9(a, 9, 3); return ""; }, "E[9 9 3]", "", ""},
        {"AvCharQueueEffect13", 'V', [](AgentId a) { AvCharQueueEffect13(a, 0, 3); return ""; }, "E[13 0 3]", "",
         ""},
        {"AvCharQueueEffect19", 'V', [](AgentId a) { AvCharQueueEffect19(a, 2.0f); return ""; },
         "E[19 " + OpsF(2.0f) + "]", "", ""},
        {"AvCharSetComboState", 'V', [](AgentId a) { AvCharSetComboState(a, 2); return ""; }, "E[3 2]", "", ""},
        {"AvCharSetComboState 0", 'V', [](AgentId a) { AvCharSetComboState(a, 0); return ""; },
         "B[1000000a 1 0]", "", ""},
        {"AvCharDetachBang", 'V', [](AgentId a) { AvCharDetachBang(a); return ""; }, "", "", ""},
        {"AvCharForceGuild", 'V', [](AgentId a) { AvCharForceGuild(a, 9); return ""; }, "R[guild=9.000000]", "",
         ""},
        {"AvCharSetAttackTiming", 'V', [](AgentId a) { AvCharSetAttackTiming(a, 2.0f, 0.5f); return ""; },
         "T[2.00 0.50]", "", ""},
        // Character data.
        {"AvCharSetGuild", 'S', [](AgentId a) { AvCharSetGuild(a, 9); return ""; }, "R[guild=9.000000]",
         "R[guild=9.000000]", "R+[guild=9.000000]"},
        {"AvCharGainLevel", 'S', [](AgentId a) { AvCharGainLevel(a, 9); return ""; }, "E[6 9] R[level=9.000000]",
         "R[level=9.000000] B[10000014 2 9]", "R+[level=9.000000] B[10000014 NONE 9]"},
        {"AvCharSetLevel", 'S', [](AgentId a) { AvCharSetLevel(a, 9); return ""; },
         "R[level=9.000000] B[10000014 1 9]", "R[level=9.000000] B[10000014 2 9]",
         "R+[level=9.000000] B[10000014 NONE 9]"},
        {"AvCharSetProfessions", 'S', [](AgentId a) { AvCharSetProfessions(a, 3, 4); return ""; },
         "R[prof0=3.000000 prof1=4.000000] B[1000001d 1 3 4]", "R[prof0=3.000000 prof1=4.000000] B[1000001d 2 3 4]",
         "R+[prof0=3.000000 prof1=4.000000] B[1000001d NONE 3 4]"},
        {"AvCharSetTeamColor", 'S', [](AgentId a) { AvCharSetTeamColor(a, 3); return ""; }, "R[team=3.000000]",
         "R[team=3.000000]", "R+[team=3.000000]"},
        {"AvCharSetPoseVariant", 'S', [](AgentId a) { AvCharSetPoseVariant(a, 2); return ""; }, "R[pose=2.000000]",
         "R[pose=2.000000]", "R+[pose=2.000000]"},
        {"AvCharAdjustHealth", 'S', [](AgentId a) { AvCharAdjustHealth(a, 9, -0.5f, 0, 0); return ""; },
         "E[2 9 " + OpsF(-0.5f) + " " + OpsF(-0.4f) + "] R[s1.shown=0.000000]", "R[s1.shown=0.000000]",
         "R+[s1.shown=0.500000]"},
        {"AvCharChangeStat", 'S', [](AgentId a) { AvCharChangeStat(a, 9, 0, -0.5f, 0, 0); return ""; },
         "E[11 9 0 " + OpsF(-0.5f) + " " + OpsF(-0.4f) + "] R[s0.shown=0.000000]", "R[s0.shown=0.000000]",
         "R+[s0.shown=0.500000]"},
        {"AvCharSetStatBase", 'S', [](AgentId a) { AvCharSetStatBase(a, 1, 0.25f, 0.0f); return ""; },
         "E[12 1 " + OpsF(0.25f) + "] R[s1.vrate=0.000000 s1.value=0.250000]",
         "R[s1.vrate=0.000000 s1.value=0.250000]", "R+[s1.value=0.250000]"},
        {"AvCharSetStatFraction", 'S', [](AgentId a) { AvCharSetStatFraction(a, 1, 0.25f); return ""; },
         "R[s1.shown=0.250000]", "R[s1.shown=0.250000]", "R+[s1.shown=0.250000]"},
        {"AvCharSetStatMax", 'S', [](AgentId a) { AvCharSetStatMax(a, 1, 100); return ""; }, "E[14 1 100]", "",
         "R+[s1.max=100.0000]"},
        {"AvCharSetStatRate", 'S', [](AgentId a) { AvCharSetStatRate(a, 1, 0.5f); return ""; },
         "E[15 1 " + OpsF(0.5f) + "] R[s1.rate=0.500000]", "R[s1.rate=0.500000]", "R+[s1.rate=0.500000]"},
        {"AvCharSetEnergy", 'S', [](AgentId a) { AvCharSetEnergy(a, 0, -0.5f); return ""; },
         "E[16 0 " + OpsF(-0.5f) + "] R[s0.shown=0.000000]", "R[s0.shown=0.000000]", "R+[s0.shown=0.500000]"},
        {"AvCharResetDisplay", 'G', [](AgentId a) { AvCharResetDisplay(a); return ""; },
         "R[guild=0.000000 prof0=0.000000 prof1=0.000000 level=255.0000 team=0.000000 s0.vrate=0.000000 "
         "s0.rate=0.000000 s0.value=1.000000 s0.shown=1.000000 s0.max=0.000000 s1.vrate=0.000000 s1.rate=0.000000 "
         "s1.value=1.000000 s1.shown=1.000000 s1.max=0.000000]",
         "R[guild=0.000000 prof0=0.000000 prof1=0.000000 level=255.0000 team=0.000000 s0.vrate=0.000000 "
         "s0.rate=0.000000 s0.value=1.000000 s0.shown=1.000000 s0.max=0.000000 s1.vrate=0.000000 s1.rate=0.000000 "
         "s1.value=1.000000 s1.shown=1.000000 s1.max=0.000000]",
         ""},
        // Cut-scenes and sounds: only a view plays them (this one has no
        // model, so no sequence of a hash).
        {"AvCharGetNameColor", 'A',
         [](AgentId a) {
             uint32_t plain = 0, light = 0;
             // The call also returns the pointer it was given to write to, which lets callers use
             // it inside an expression.
             EXPECT_EQ(AvCharGetNameColor(&plain, a, false), &plain);
             AvCharGetNameColor(&light, a, true);
             char s[32];
             std::snprintf(s, sizeof s, "%08x %08x", plain, light);
             return std::string(s);
         },
         // The test's map shows team colours: the record's team 1, plain and light.
         "ffff0000 ffff8080", "agent", "agent"},
        {"AvCharPlaySequence", 'V',
         [](AgentId a) { return std::to_string(AvCharPlaySequence(a, 0x5A5A0001, 1, 0)); }, "-1", "0", "0"},
        {"AvCharAnimate", 'V',
         [](AgentId a) {
             AvCharAnimate(a, 0x5A5A0001, 0, 1);
             return OpsAnimation(a);
         },
         "2", "", ""},
        {"AvCharEndSequence", 'V', [](AgentId a) { return OpsEndLoop(a, AvCharEndSequence); }, "2", "", ""},
        {"AvCharAnimateLoopEnd", 'V', [](AgentId a) { return OpsEndLoop(a, AvCharAnimateLoopEnd); }, "2", "", ""},
        {"AvCharSequenceStart", 'V', [](AgentId a) { AvCharSequenceStart(a, 0x5A5A0001, 1); return ""; }, "", "", ""},
        {"AvCharSequencePlay", 'V', [](AgentId a) { AvCharSequencePlay(a, 0x5A5A0001, 0); return ""; }, "", "", ""},
        {"AvCharSequenceStop", 'V', [](AgentId a) { AvCharSequenceStop(a, 0x5A5A0001); return ""; }, "", "", ""},
        {"AvCharSequenceSetTime", 'V', [](AgentId a) { AvCharSequenceSetTime(a, 0x5A5A0001, 0.5f); return ""; },
         "", "", ""},
        {"AvCharSequenceSetValue", 'V', [](AgentId a) { AvCharSequenceSetValue(a, 0x5A5A0001, 0.5f); return ""; },
         "", "", ""},
        {"AvCharLipSyncStart", 'V', [](AgentId a) { return OpsLipSync(a, AvCharLipSyncStart); }, "held stopped",
         "", ""},
        {"AvCharLipSyncAttach", 'V', [](AgentId a) { return OpsLipSync(a, AvCharLipSyncAttach); }, "held stopped",
         "", ""},
        {"AvCharPlaySound", 'V',
         [](AgentId a) {
             // The fake sound device's log is emptied so that it holds this call's sounds alone.
             // Flags 0x44 go in and the play is expected to carry 4, so the 0x40 bit does not
             // reach the device.
             SndFakePlaysReset();
             AvCharPlaySound(a, u"sound", 0x44);
             std::string out;
             for (const SndFakePlay& p : SndFakePlays())
                 out += (out.empty() ? "" : ";") + std::to_string(p.kind) + " " + std::to_string(p.flags);
             // View 1 is used again by the following rows, so the sounds it holds are released
             // here and do not carry over into them.
             if (AvCharView* v = dynamic_cast<AvCharView*>(ManagerFindCharView(a)))
                 v->ReleaseSounds();
             return out;
         },
         "0 4", "", ""},
    };
}

}  // namespace

// Every row, by its pattern, with a view, with only a record and with
// neither.
TEST_F(AvCharOpsTest, EachCallKeepsToItsPattern) {
    const std::vector<OpsRow> rows = OpsRows();
    // Raised before each use, so the third setup of each row gets an id that no earlier row
    // touched: 301, 302 and so on. A record found for such an agent can only have been made by the
    // row itself.
    AgentId fresh = 300;
    for (const OpsRow& row : rows) {
        for (uint32_t setup = 0; setup < 3; ++setup) {
            AgentId agent = setup == 0 ? 1 : setup == 1 ? 2 : ++fresh;
            if (setup == 0) {
                AvCharView* v = Shown(1);
                // The visible copy runs ahead of the record: queries show
                // which they read.
                v->Data().m_dataVisible.level = 8;
                v->Data().m_dataVisible.primaryProfession = 11;
                v->Data().m_dataVisible.secondaryProfession = 12;
                v->Data().m_dataVisible.status = 1;
                // The shown health is put above the value, 0.6 against 0.5. AvCharGetStats is
                // expected to answer 0.5, so with a view the health it gives out does not run
                // ahead of the value.
                v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].shown = 0.6f;
                // The team colour is asked of the record.
                v->Data().m_dataVisible.teamColor = 2;
            } else if (setup == 1) {
                Known(2);
            }
            const std::string& expected = setup == 0 ? row.view : setup == 1 ? row.record : row.none;
            if (row.pattern == 'A' && setup != 0) {
                // The death test runs the call in a child process, so a failed assertion there
                // leaves this process and its agents as they were. The text ends in a newline so
                // that a longer assertion starting with the same words does not match.
                EXPECT_DEATH(row.run(agent), "Assertion: " + expected + "\n") << row.name;
                continue;
            }
            std::string answer;
            // The answer is stored from inside the observed call, so one run gives both what the
            // call returned and what it did.
            std::string seen = Observe(agent, [&] { answer = row.run(agent); });
            std::string got = answer.empty() ? seen : seen.empty() ? answer : answer + " " + seen;
            const std::string id = std::to_string(agent);
            std::string want = expected;
            // Puts the fresh agent's id in place of each NONE: for agent 301, "B[10000014 NONE 9]"
            // becomes "B[10000014 301 9]". The loop ends because an id is digits and cannot bring
            // the word back in.
            for (size_t at; (at = want.find("NONE")) != std::string::npos;)
                want.replace(at, 4, id);
            EXPECT_EQ(got, want) << row.name << " (" << row.pattern << ") in setup " << setup;
            // A call that works only with a view must not leave a record behind for an agent
            // nobody knew. After the second setup the record from Known is there; after the third
            // there must be none.
            if (row.pattern == 'V' && setup != 0) {
                EXPECT_EQ(CharDataFind(agent) != nullptr, setup == 1) << row.name << ": no record made";
            }
        }
    }
}

// The server's ids and values that are not what they claim to be are
// logged and dropped: nothing reaches a record, a view or an assertion.
TEST_F(AvCharOpsTest, UntrustedIdsAndValuesAreLoggedAndDropped) {
    AvCharView* v = Shown(1);
    // Several values are chosen so that cutting them to the field's width would give something
    // plausible: level 0x109 would become 9, profession 0x102 would become 2, guild 0x10001 and
    // team colour 0x101 would become 1. An empty result with a log entry shows that the range is
    // checked before the value is narrowed.
    struct Case {
        const char* what;
        AgentId agent;
        std::function<void(AgentId)> call;
    } cases[] = {
        {"agent 0", 0, [](AgentId a) { AvCharSetLevel(a, 9); }},
        {"agent 0", 0, [](AgentId a) { AvCharSetProfessions(a, 1, 2); }},
        {"agent 0", 0, [](AgentId a) { AvCharFloatEvent16(a, 9, -0.1f, 0, 0); }},
        {"agent 0", 0, [](AgentId a) { AvCharSetStat(a, 0, -0.1f); }},
        {"an id past the agents", AGENT_MAX_ID, [](AgentId a) { AvCharEvent30(a, 1); }},
        {"an id past the agents", 0xFFFFFFFF, [](AgentId a) { AvCharEvent65(a, 1); }},
        {"a level that is no byte", 1, [](AgentId a) { AvCharSetLevel(a, 256); }},
        {"a level that is no byte", 1, [](AgentId a) { AvCharSetLevelHero(a, 0x109); }},
        {"a profession that is no byte", 1, [](AgentId a) { AvCharSetProfessions(a, 1, 0x102); }},
        {"a guild past 16 bits", 1, [](AgentId a) { AvCharEvent30(a, 0x10001); }},
        {"a guild past 16 bits", 1, [](AgentId a) { AvCharEvent31(a, 0x10001); }},
        {"a team colour past the table", 1, [](AgentId a) { AvCharEvent65(a, 8); }},
        {"a team colour that is no byte", 1, [](AgentId a) { AvCharEvent65(a, 0x101); }},
        {"a pose that is no byte", 1, [](AgentId a) { AvCharEvent66(a, 0x100); }},
        {"a stat that is none", 1, [](AgentId a) { AvCharEvent41(a, 2, 100); }},
        {"a stat that is none", 1, [](AgentId a) { AvCharSetFloatA(a, 7, 0.5f); }},
        {"a stat that is none", 1, [](AgentId a) { AvCharFloatEvent52(a, 9, 5, -0.1f, 0, 0); }},
        {"a fraction not a number", 1, [](AgentId a) { AvCharSetFloatA(a, 1, kOpsNaN); }},
        {"a rate not finite", 1, [](AgentId a) { AvCharSetFloatB(a, 1, kOpsInf); }},
        {"a pool not a number", 1, [](AgentId a) { AvCharSetPoolValues(a, 0, kOpsNaN, 0); }},
        {"a damage not a number", 1, [](AgentId a) { AvCharFloatEvent16(a, 9, kOpsNaN, 0, 0); }},
        {"a stat change not finite", 1, [](AgentId a) { AvCharFloatEvent52(a, 9, 0, -kOpsInf, 0, 0); }},
        {"an energy not a number", 1, [](AgentId a) { AvCharSetStat(a, 0, kOpsNaN); }},
    };
    for (const Case& c : cases) {
        Shown(1);
        LogCapture log;
        EXPECT_EQ(Observe(c.agent, [&] { c.call(c.agent); }), "") << c.what;
        EXPECT_FALSE(s_logged.empty()) << c.what;
        // Agent 1 keeps the record it had, while a refused id must not gain one: looking up agent
        // 0 or an id past the limit has to find nothing afterwards.
        EXPECT_EQ(CharDataFind(c.agent) != nullptr, c.agent == 1) << c.what;
    }

    // The attack timing comes as message 53's two floats: a timing that is
    // not a positive number is refused whole (the attack plays over their
    // product), and a character without a view only logs.
    const float bad[][2] = {{0, 1}, {-1, 1}, {1, 0}, {1, -0.5f}, {kOpsNaN, 1}, {1, kOpsNaN}, {kOpsInf, 1},
                            {1, kOpsInf}};
    for (const auto& b : bad) {
        Shown(1);
        // Values other than the neutral 0 and 1, so that a timing half taken over and one reset to
        // neutral both show. With {1, 0} the first float is fine by itself, yet the interval must
        // stay 1.25.
        v->m_attackInterval = 1.25f;
        v->m_attackModifier = 0.75f;
        LogCapture log;
        AvCharSetModifier(1, std::bit_cast<uint32_t>(b[0]), std::bit_cast<uint32_t>(b[1]));
        EXPECT_EQ(v->m_attackInterval, 1.25f) << b[0] << " " << b[1];
        EXPECT_EQ(v->m_attackModifier, 0.75f) << b[0] << " " << b[1];
        EXPECT_FALSE(s_logged.empty());
    }
    // Agent 0, two ids without a view and an id past the limit: the timing is well formed in each,
    // so the log entry must come from the missing view.
    for (AgentId agent : {0u, 2u, 5u, AGENT_MAX_ID}) {
        LogCapture log;
        AvCharSetModifier(agent, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f));
        EXPECT_FALSE(s_logged.empty()) << agent;
    }
}

// The program's own mistakes stay fatal.
TEST_F(AvCharOpsTest, TheProgramsOwnMistakesAreFatal) {
    Shown(1);
    EXPECT_DEATH(AvCharGetStats(1, nullptr), "Assertion: stat\n");
    EXPECT_DEATH(AvCharGetEnergyStats(2, nullptr), "Assertion: stat\n");
    // The stat is checked whether or not there is a view: agent 2 has none, and the same assertion
    // is expected for it on the next line.
    EXPECT_DEATH(AvCharSetEnergy(1, AV_CHAR_STAT_HEALTH, -0.1f), "Assertion: stat == AV_CHAR_STAT_ENERGY\n");
    EXPECT_DEATH(AvCharSetEnergy(2, AV_CHAR_STAT_HEALTH, -0.1f), "Assertion: stat == AV_CHAR_STAT_ENERGY\n");
    EXPECT_DEATH(AvQueueCallback(nullptr), "Assertion: callback\n");
}

// A dead character's stats: the view shows nothing left and a full bar of
// what the server holds; the record keeps the server's fraction.
TEST_F(AvCharOpsTest, ADeadCharactersStats) {
    AvCharView* v = Shown(1);
    // With a view the queries read the visible copy, so the status is set there and the record can
    // stay as it was. Agent 2 has no such copy, so below its record is marked dead instead.
    v->Data().m_dataVisible.status = CHAR_STATUS_DEAD;
    Known(2);
    CharDataGet(2)->status = CHAR_STATUS_DEAD;
    AvCharStatRecord r;
    AvCharGetStats(1, &r);
    // CHAR_STATUS_DEAD is 0x10 and prints as 16. The fourth number is the one that differs: the
    // view answers 1, while the bare record further down answers the 0.5 it was marked with.
    EXPECT_EQ(OpsStat(r), "0 100 0 1 16");
    AvCharGetStats(2, &r);
    EXPECT_EQ(OpsStat(r), "0 100 0 0.5 16");
}

// At namespace scope so that the queued lambdas can count without capturing anything.
uint32_t s_opsCalls = 0;

// Calls queued behind the characters' actions run once those have played;
// with nothing queued at once. A cut-scene is the views' test mode.
TEST_F(AvCharOpsTest, QueuedCallsTestModeAndTheControlledTarget) {
    s_opsCalls = 0;
    AvQueueCall([] { ++s_opsCalls; });
    EXPECT_EQ(s_opsCalls, 1u) << "nothing queued";
    AvCharView* v = Shown(1);
    // Puts an action in the character's queue, so the next queued call has something to wait
    // behind; the first one above had nothing and ran at once.
    AvCharEvent1(1);
    AvQueueCall([] { ++s_opsCalls; });
    EXPECT_EQ(s_opsCalls, 1u) << "behind the action";
    // Flush plays the character's pending actions and RunGlobalCallbacks then runs the calls that
    // were waiting for them. The count is checked after both, so the test does not depend on which
    // of the two made the call.
    v->Flush();
    RunGlobalCallbacks();
    EXPECT_EQ(s_opsCalls, 2u);

    EXPECT_EQ(AvTestMode(), 0u);
    AvCinematicBegin();
    EXPECT_NE(AvTestMode(), 0u);
    AvCinematicEnd();
    EXPECT_EQ(AvTestMode(), 0u);

    AvSetControlledTarget(1, 77);
    EXPECT_EQ(AvSelectGetManualAgent(), 1u);
    LogCapture log;
    AvSetControlledTarget(2, 77);
    EXPECT_EQ(AvSelectGetManualAgent(), 1u) << "a target without a view is left";
    EXPECT_FALSE(s_logged.empty());
    // Agent 0 lets the target go. Unlike a nonzero id without a view, which leaves the old choice
    // in place, it clears the manual agent.
    AvSetControlledTarget(0, 0);
    EXPECT_EQ(AvSelectGetManualAgent(), 0u);
}

// A cut-scene's fade: at once, or at a rate that takes the milliseconds;
// the script's percentages outside 0..100 are taken into range and one
// that is not a number changes nothing.
TEST_F(AvCharOpsTest, ACutScenesFadeStaysInTheOpacitysRange) {
    AvCharView* v = Shown(1);
    const struct {
        float opacity;
        uint32_t ms;
        // The state expected right after the call, before time passes. Fading from 1 to 0 in 2000
        // ms gives a rate of (0 - 1) / 2 s = -0.5 per second, with alpha still 1. The byte is
        // alpha times 255 with the fraction cut: 0.5 gives 127.5 and is stored as 127.
        float alpha, rate;
        uint32_t byte;
        bool logged;
    } cases[] = {
        {0.5f, 0, 0.5f, 0, 127, false},   {1.0f, 0, 1.0f, 0, 255, false}, {0.0f, 2000, 1.0f, -0.5f, 255, false},
        {2.5f, 0, 1.0f, 0, 255, false},   {-1.0f, 0, 0.0f, 0, 0, false},  {kOpsInf, 0, 1.0f, 0, 255, false},
        {kOpsNaN, 0, 1.0f, 0, 255, true},
    };
    for (const auto& c : cases) {
        // Each case starts fully opaque with no fade running. The NaN case relies on this: it
        // expects alpha 1 and rate 0, which is the state set here, left unchanged.
        v->SetFade(1.0f, 0);
        LogCapture log;
        AvCharFadeAlpha(1, c.opacity, c.ms);
        EXPECT_EQ(v->m_alpha, c.alpha) << c.opacity;
        EXPECT_EQ(v->m_alphaRate, c.rate) << c.opacity;
        EXPECT_EQ(v->m_baseOpacity, c.byte) << c.opacity;
        EXPECT_EQ(!s_logged.empty(), c.logged) << c.opacity;
    }
    AvCharFadeAlpha(2, 0.5f, 0);  // no view: nothing
    EXPECT_EQ(CharDataFind(2), nullptr);
}

// Codes 11 and 12: the definition's marker over the character (its view
// flag 0x2, which the filter's marked bit reads) and off again; a marker the
// table lacks is logged and changes nothing.
TEST_F(AvCharOpsTest, TheMarkerComesAndGoesWithCodes11And12) {
    AvCharView* v = Shown(1);
    AvCharEvent11(1, 5);
    EXPECT_TRUE(v->CharFlags() & 0x2);
    AvCharEvent12(1);
    EXPECT_FALSE(v->CharFlags() & 0x2);
    LogCapture log;
    // The marker was taken off just before, so a clear flag here shows that an unknown marker sets
    // nothing; the log entry shows it was noticed and not merely passed over.
    AvCharEvent11(1, 0x7FFFFFFF);
    EXPECT_FALSE(v->CharFlags() & 0x2);
    EXPECT_FALSE(s_logged.empty());
    AvCharEvent11(2, 5);
    AvCharEvent12(2);
    EXPECT_EQ(CharDataFind(2), nullptr) << "no view: nothing";
}

// The party as the test's source answers it. It is kept at namespace scope because the source's
// lambda has no captures, and changing it has no effect on the marks until an update call asks
// again.
std::vector<AgentId> s_opsParty;

bool OpsAlly(AgentId agent) {
    // The view is tested first, so an agent without one counts as no ally and the cast result is
    // not dereferenced.
    return ManagerFindCharView(agent) &&
           (dynamic_cast<AvCharView*>(ManagerFindCharView(agent))->CharFlags() & CHAR_VIEW_ALLY);
}

// The party client's changes: on a game map the named character's ally mark
// (every character's for all) follows the party, and one in combat moves in
// or out of the combat tally with it.
TEST_F(AvCharOpsTest, APartyChangeRecountsTheAllyMarkAndTheCombatTally) {
    // Puts the sources in on construction and takes them out on destruction, so they are removed
    // even when an ASSERT leaves the test early. The map source answers with a game map.
    struct Sources {
        Sources() {
            CharViewSource source{};
            source.inOwnParty = [](AgentId agent, uint32_t, uint32_t) {
                return std::find(s_opsParty.begin(), s_opsParty.end(), agent) != s_opsParty.end();
            };
            CharViewSetSource(source);
            AvMapSetSource({[] { return AV_MAP_GAME; }, nullptr});
        }
        ~Sources() {
            AvMapSetSource({});
            CharViewSetSource({});
        }
    } sources;
    s_opsParty.clear();
    // SetUp started the agent view before these sources existed; it is restarted so that it comes
    // up with the game map and the party source in place.
    AvShutdown();
    AvStartup();
    AvCharView* fighter = Shown(1);
    Shown(3);
    // The fighter enters combat while it is not yet an ally, so the tally must stay empty. The
    // party change further down then has to add it, since no new combat event comes.
    fighter->Actions().EnterCombat();
    ASSERT_FALSE(OpsAlly(1));
    EXPECT_FALSE(ManagerIsCombatActive());

    s_opsParty = {1, 3};
    AvUpdatePartyMember(1);
    EXPECT_TRUE(OpsAlly(1));
    EXPECT_FALSE(OpsAlly(3)) << "only the one named";
    EXPECT_TRUE(ManagerIsCombatActive()) << "an ally in combat counts";
    // Updates the fighter a second time, and then everybody, with the party unchanged. If either
    // call counted it again, the single removal below would leave the tally above zero and combat
    // would still read as active.
    AvUpdatePartyMember(1);
    AvUpdatePartyMembers();
    EXPECT_TRUE(OpsAlly(3));

    s_opsParty.clear();
    AvUpdatePartyMembers();
    EXPECT_FALSE(OpsAlly(1));
    EXPECT_FALSE(OpsAlly(3));
    EXPECT_FALSE(ManagerIsCombatActive()) << "counted once, taken out once";
    AvUpdatePartyMember(2);  // no view: nothing
    EXPECT_EQ(CharDataFind(2), nullptr);
}

// The character client's markers: 7 on the map, 8 off it.
bool OpsMarker(uint32_t marker, uint32_t words[4]) {
    // Marker 8 is held but has no valid x, which is how the test gives a position off the map. The
    // answer is four words: x and y as float bits, then 3 and 9, and these reappear in the message
    // after the marker's number.
    const float x = marker == 8 ? kOpsNaN : 1000.0f;
    if (marker != 7 && marker != 8)
        return false;
    const uint32_t held[4] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(2000.0f), 3, 9};
    std::copy(held, held + 4, words);
    return true;
}

// The observer follows a map marker: the focus leaves the agent for it and
// the interface hears where it is. A marker the character client does not
// hold, one off the map, or no lookup at all leaves the focus as it was.
TEST_F(AvCharOpsTest, TheObserverFollowsAMarkerTheCharacterClientHolds) {
    // Takes the lookup out when the test ends, whichever way it ends.
    struct Lookup {
        ~Lookup() { AvSetMarkerSource(nullptr); }
    } lookup;
    Shown(1);
    AvSetFocusAgent(1);
    for (uint32_t marker : {7u, 5u, 8u}) {
        // Three ways to be refused: 7 would be held but there is no lookup, 5 is not held, and 8
        // is off the map. The last turn leaves OpsMarker in place, and the successful
        // AvFollowMarker(7) after the loop depends on that.
        AvSetMarkerSource(marker == 7 ? nullptr : OpsMarker);
        LogCapture log;
        s_opsHeard.clear();
        AvFollowMarker(marker);
        EXPECT_FALSE(s_logged.empty()) << marker;
        EXPECT_EQ(AvGetFocusAgent(), 1u) << marker;
        EXPECT_EQ(ManagerGetFocusMarker(), 0u) << marker;
        EXPECT_TRUE(s_opsHeard.empty()) << marker;
    }
    s_opsHeard.clear();
    AvFollowMarker(7);
    EXPECT_EQ(ManagerGetFocusMarker(), 7u);
    EXPECT_EQ(AvGetFocusAgent(), 0u);
    // Leaving the agent for the marker must send one message, the marker's own. The size is
    // asserted because the next line reads element 0.
    ASSERT_EQ(s_opsHeard.size(), 1u);
    EXPECT_EQ(s_opsHeard[0], "1000006f 7 " + OpsF(1000.0f) + " " + OpsF(2000.0f) + " 3 9");
}

// A character whose primary profession is 0 shows its definition's own
// where the definition's flags say it has one (any of 0x2030); one of 300
// is no profession. Definitions 10 to 14: flags 0x10, 0x2000, 0x20, 0x40,
// 0x10; professions 6, 7, 8, 9, 300.
TEST_F(AvCharOpsTest, AProfessionOf0IsTheDefinitionsOwn) {
    struct Sources {
        Sources() {
            CharViewSource source{};
            source.defFlags = [](uint32_t definition) {
                // Of these flags 0x10, 0x20 and 0x2000 lie in 0x2030 and 0x40 does not. So
                // definition 13 has a profession, 13 - 4 = 9, that must not be shown, while 10
                // shows 10 - 4 = 6.
                const uint32_t flags[] = {0x10, 0x2000, 0x20, 0x40, 0x10};
                return definition >= 10 && definition < 15 ? flags[definition - 10] : 0u;
            };
            source.defProfession = [](uint32_t definition) { return definition == 14 ? 300u : definition - 4; };
            CharViewSetSource(source);
        }
        ~Sources() { CharViewSetSource({}); }
    } sources;
    const struct {
        uint32_t definition;
        uint8_t primary, shown;
    } cases[] = {{10, 0, 6}, {11, 0, 7}, {12, 0, 8}, {13, 0, 0}, {10, 3, 3}, {14, 0, 0}};
    // The same agent is created again for each definition, so its view is looked up afresh on each
    // use and not held in a pointer. The professions go into the visible copy because that is what
    // the query reads when there is a view.
    for (const auto& c : cases) {
        AvTestCreateAgent(1, 1000, 1000);
        ASSERT_TRUE(AvCharCreate(1, c.definition));
        View(1)->Data().m_dataVisible.primaryProfession = c.primary;
        View(1)->Data().m_dataVisible.secondaryProfession = 4;
        uint8_t primary = 99, secondary = 99;
        AvCharGetProfessions(1, &primary, &secondary);
        EXPECT_EQ(primary, c.shown) << c.definition << " " << (int)c.primary;
        EXPECT_EQ(secondary, 4) << c.definition;
    }
    // Agent 2 has a record but no view, and so no definition to fall back on; the 0 must come back
    // as it is.
    CharDataGet(2)->primaryProfession = 0;
    uint8_t primary = 99, secondary = 99;
    AvCharGetProfessions(2, &primary, &secondary);
    EXPECT_EQ(primary, 0) << "the record keeps its own";
}

// Message 160: the effect's model waits at the point (its file not loaded
// here) for its seconds, at most 255, with its colour; a colour that is no
// byte is logged and shown as none.
TEST_F(AvCharOpsTest, APointEventShowsItsEffectAtThePoint) {
    AvCharEffects* fx = AvCharEffectsGet();
    // Gives back the file check and empties the waiting list at the end, so ghosts made here do
    // not reach later tests through the shared effects object.
    struct Loaded {
        AvCharEffects* fx;
        bool (*was)(uint32_t);
        ~Loaded() {
            fx->m_loaded = was;
            fx->m_waiting.clear();
        }
    } loaded{fx, fx->m_loaded};
    // Reports each file as not loaded, so a shown effect stays in m_waiting, where its place,
    // duration and colour can be read, and does not turn into a model.
    fx->m_loaded = [](uint32_t) { return false; };
    uint32_t file = 0;
    ASSERT_TRUE(AvFxEffectFile(1, CharViewAsianTerritory(), &file));
    const struct {
        uint32_t seconds, colour;
        float duration;
        uint32_t shown;
        bool logged;
    } cases[] = {{4, 3, 4, 3, false}, {300, 0, 255, 0, false}, {0, 0x103, 0, 0, true}};
    for (const auto& c : cases) {
        fx->m_waiting.clear();
        LogCapture log;
        AvPointEvent({1000, 2000, 0, 0}, 9, 1, c.seconds, c.colour);
        // No blow has been queued, so the effect goes to the waiting list within the call. ASSERT
        // is used because the next line takes the first entry.
        ASSERT_EQ(fx->m_waiting.size(), 1u) << c.seconds;
        const AvPendingGhost& g = fx->m_waiting[0];
        EXPECT_EQ(g.fileId, file);
        EXPECT_EQ(g.kind, AV_GHOST_KIND_POINT);
        EXPECT_EQ(g.point[0], 1000.0f);
        EXPECT_EQ(g.point[1], 2000.0f);
        EXPECT_EQ(g.duration, c.duration) << c.seconds;
        EXPECT_EQ(g.color, c.shown) << c.colour;
        EXPECT_EQ(!s_logged.empty(), c.logged) << c.colour;
    }
}

namespace {

// Every message heard, as "id payload": a value as "v<value>", a record as
// its words (as many as the id's record holds). Records that carry texts
// hold pointer-wide words; their texts show as 'text' (0 when none).
std::vector<std::pair<uint32_t, std::string>> s_opsAll;

// How to read one message's payload: how many words it has, whether they are pointer-wide or 32
// bits, and which of them point to text. Zero words means that the argument is itself the value.
struct OpsShape {
    uint32_t words;
    bool wide;
    uint32_t texts;  // bit per word that is a text
};

// A message that sends a record has to be listed here before a row can test it. Through the
// default it would be printed as "v" and the record's address, which differs from run to run.
OpsShape OpsShapeOf(uint32_t msg) {
    switch (msg) {
        case 0x100000F4:
            return {1, false, 0};
        case 0x1000000A: case 0x1000000B: case 0x10000014: case 0x1000001F: case 0x10000024: case 0x10000026:
            return {2, false, 0};
        case 0x10000009: case 0x1000001D: case 0x10000072:
            return {3, false, 0};
        case 0x10000027:
            return {4, false, 0};
        case 0x1000006F:
            return {5, false, 0};
        case 0x10000020:
            return {6, false, 0};
        case 0x1000000D:
            // Bit 2 marks the third word as text. The name messages below set bits 3 and 8 for
            // their two texts.
            return {6, true, 1u << 2};
        case 0x1000000F:
            return {11, true, 1u << 2};
        case 0x10000011:
            return {10, true, 1u << 2};
        case 0x10000019: case 0x1000001B:
            return {11, true, 1u << 3 | 1u << 8};
        default:
            return {0, false, 0};
    }
}

// Prints a text in quotes with characters outside printable ASCII escaped, so coded texts can be
// compared and read in a failure. Character 0x101 becomes "\101."; the closing dot keeps the hex
// digits apart from a digit that follows. A null text prints as 0, unlike an empty one, which
// prints as two quotes.
std::string OpsText(const char16_t* t) {
    if (!t)
        return "0";
    std::string s = "'";
    for (; *t; ++t) {
        char c[8];
        // The longest escape, a backslash with four hex digits and a dot, is six characters, so it
        // fits the buffer with its end mark.
        std::snprintf(c, sizeof c, *t >= 0x20 && *t < 0x7F ? "%c" : "\\%x.", (unsigned)*t);
        s += c;
    }
    return s + "'";
}

void OpsListenAll(uint32_t msg, uintptr_t first, uintptr_t) {
    const OpsShape shape = OpsShapeOf(msg);
    std::string s;
    if (!shape.words)
        s = "v" + std::to_string(first);
    for (uint32_t i = 0; i < shape.words; ++i) {
        // The record is read during the broadcast, with the width its message uses. Reading a wide
        // record as 32-bit words would split its pointers in two.
        const uintptr_t w = shape.wide ? reinterpret_cast<const uintptr_t*>(first)[i]
                                       : reinterpret_cast<const uint32_t*>(first)[i];
        s += (i ? " " : "") +
             (shape.texts >> i & 1 ? OpsText(reinterpret_cast<const char16_t*>(w)) : std::to_string(w));
    }
    s_opsAll.push_back({msg, s});
}

// The skill every use and activation of the table's rows takes.
bool OpsSkill(uint32_t, CharViewSkill* out) {
    *out = {};
    // This 1.0 comes back in the activation messages, whose last two words are both expected to be
    // the bits of 1.0f.
    out->activation = 1.0f;
    return true;
}

// Item 100 of the table's rows (no model): its display name and its name.
const std::u16string& OpsItemDisplay() {
    // Kept in a static string because the item source hands out a bare pointer to its characters,
    // which must stay valid after the call. OpsItemName does the same.
    static const std::u16string s = TextMakeCoded(1001);
    return s;
}

const std::u16string& OpsItemName() {
    static const std::u16string s = TextMakeCoded(1000);
    return s;
}

bool OpsItemRecord(uint32_t item, ItemViewRecord* out) {
    *out = {7, 0, 0, 0, 0};
    return item == 100;
}

AvItemView* Item40() {
    // Unchecked: item 40 must have its view when this is called, which the rows see to by calling
    // item() in their setup.
    return static_cast<AvItemView*>(ManagerFindItemView(40));
}

// What the name table's character and guild clients answer: guild 5 has
// the tag "TAG", guild 6 an empty one; player names are text 1001, others
// text 1000; the guild line names the guild and the variant.
struct OpsNames {
    // The table in ANamesTextAndGuildLine fills this struct by position, in the order map kind,
    // guild value, member value, own name flag, flagged, deep. A field added anywhere but at the
    // end would shift those rows without an error.
    uint32_t mapKind = AV_MAP_GAME, guildValue = 0, member = 0, ownFlag = 0;
    bool flagged = false, deep = false;
};
OpsNames s_opsNames;

const std::u16string& OpsCharName(bool player) {
    static const std::u16string npc = TextMakeCoded(1000), pc = TextMakeCoded(1001);
    return player ? pc : npc;
}

// A name nested as deep as a text may go: it cannot become a parameter.
const std::u16string& OpsDeepName() {
    static const std::u16string deep = [] {
        std::u16string s = TextMakeCoded(1000);
        // Wraps the plain text 63 times, each time as the coded parameter of another text. The
        // result is itself still valid, which the name test asserts first, so a refusal there
        // comes from the one further wrapping that a tag or a death would add.
        for (int i = 0; i < 63; ++i)
            s = TextMakeCodedV(1003, TEXT_PARAM_CODED1, s.c_str(), TEXT_PARAM_END);
        return s;
    }();
    return deep;
}

}  // namespace

// The messages the interface hears from the agent view, each with the
// payload its readers take: a value, or a record of words in their order.
// A call may send others besides; only the row's id is compared, and what
// a row sets up before its call is not heard.
TEST_F(AvCharOpsTest, EachBroadcastCarriesItsPayload) {
    // Advances the character by a hundredth of a second, enough for queued effects and actions to
    // take their turn. Rows that step expect their message from the update; rows that do not
    // expect it from the call itself.
    auto step = [](AgentId a) { View(a)->Update(0.01f); };
    // The status bits the interface is told of. Of 0x13 the lowest bit is not among them, so 0x12,
    // or 18, is sent. Without a view the third word is this whole mask; with one it is the bits
    // that changed.
    const uint32_t reported = 0x80008892;
    // The rows' own fixtures: the skill every use and activation takes, item
    // 100, the marker lookup and the observer; given back however it ends.
    struct Given {
        ~Given() {
            CharViewSetHooks({});
            ItemViewSetSource({});
            AvSetMarkerSource(nullptr);
            ManagerSetPlayerSource({});
            CharViewSetSource({});
        }
    } given;
    CharViewHooks hooks{};
    hooks.skill = OpsSkill;
    CharViewSetHooks(hooks);
    ItemViewSource items{};
    items.record = OpsItemRecord;
    items.name = [](uint32_t) { return OpsItemName().c_str(); };
    items.displayName = [](uint32_t, uint32_t) { return OpsItemDisplay().c_str(); };
    ItemViewSetSource(items);
    // Character 1 with the focus and nothing pending: the own character (or
    // one an observer watches) of the allegiance, seen or not.
    auto character = [](bool own, bool observer, uint8_t allegiance, uint8_t opacity) {
        // The unary plus turns the lambda into a plain function pointer, so that it and nullptr
        // have a common type in the conditional expression.
        ManagerSetPlayerSource({observer ? +[]() -> uint32_t { return 1; } : nullptr, nullptr});
        AvSetFocusAgent(1);
        AvCharView* v = View(1);
        // Plays what is still queued before the flags, allegiance and opacity are set, so
        // leftovers of an earlier row are not judged under the new state. The own flag is then set
        // or cleared by itself, leaving the other flags as they are.
        v->Flush();
        v->Actions().m_charFlags = own ? v->CharFlags() | CHAR_VIEW_OWN : v->CharFlags() & ~CHAR_VIEW_OWN;
        v->m_allegiance = allegiance;
        v->SetBaseOpacity(opacity);
    };
    // Item 40 lying beside character 1, neither hovered nor selected.
    auto item = [] {
        // The item and its view are made when missing and reused otherwise, since one of the rows
        // ends the view. Hover and selection are cleared each time; messages this sends are
        // dropped before the row's call.
        if (!AgentIsValid(40))
            AvTestCreateAgent(40, 1020, 1000);
        if (!ManagerFindItemView(40))
            AvItemCreate(40, 100);
        auto* v = static_cast<AvItemView*>(ManagerFindItemView(40));
        v->SetHover(false);
        v->SetSelected(false);
        return v;
    };
    const std::string item40 = "40 1 1 " + OpsText(OpsItemDisplay().c_str());
    const std::string red = std::to_string(0xFFFF8080u);
    // A negative number travels as 32 bits even in a record of pointer-wide words, so -25 is
    // expected as 4294967271 and not extended to 64 bits. The marker kinds -4 and -5 are compared
    // in the same way.
    const std::string minus25 = std::to_string((uint32_t)-25);
    const struct {
        const char* what;
        uint32_t id;
        std::function<void()> call;
        // The payloads of the row's message in order. An empty list is a check that this message
        // is not sent at all.
        std::vector<std::string> heard;
        // Does nothing unless a row brings its own setup. It runs after Shown and Known, so it can
        // change the state they leave.
        std::function<void()> before = [] {};
    } cases[] = {
        {"a view made", 0x10000007,
         [] {
             // The view of agent 3 is left standing on purpose: the next row ends it, so these two
             // rows must keep their order.
             AvTestCreateAgent(3, 1000, 1000);
             ASSERT_TRUE(AvCharCreate(3, 5));
         },
         {"v3"}},
        {"a view ended", 0x10000008, [] { AvCharDestroy(3); }, {"v3"}},
        {"no view to end", 0x10000008, [] { AvCharDestroy(2); }, {"v2"}},
        {"status, no view", 0x10000009, [] { AvCharSetStatusA(2, 0x13); },
         {"2 " + std::to_string(0x13 & reported) + " " + std::to_string(reported)}},
        {"status, a view", 0x10000009,
         [&] {
             AvCharSetStatusA(1, 0x12);
             step(1);
         },
         {"1 " + std::to_string(0x12 & reported) + " " + std::to_string(0x12 & reported)}},
        {"combo down at once", 0x1000000A, [] { AvCharSetComboState(1, 0); }, {"1 0"}},
        {"combo in its turn", 0x1000000A,
         [&] {
             // Setting a combo state above 0 queues an effect, so the message comes with the
             // update. The row before sets 0, which is told at once without a step.
             AvCharSetComboState(1, 2);
             step(1);
         },
         {"1 2"}},
        {"level, a view", 0x10000014, [] { AvCharSetLevel(1, 9); }, {"1 9"}},
        {"level gained, no view", 0x10000014, [] { AvCharGainLevel(2, 9); }, {"2 9"}},
        {"level gained, a view", 0x10000014,
         [&] {
             AvCharGainLevel(1, 10);
             step(1);
         },
         {"1 10"}},
        {"professions", 0x1000001D, [] { AvCharSetProfessions(1, 3, 4); }, {"1 3 4"}},
        {"professions, no view", 0x1000001D, [] { AvCharSetProfessions(2, 3, 4); }, {"2 3 4"}},
        {"the focus", 0x10000022, [] { AvSetFocusAgent(1); }, {"v1"}},
        {"an attack's wave", 0x10000072,
         [&] {
             AvCharQueueEffect1(1);
             step(1);
         },
         {OpsF(16.0f) + " " + OpsF(0.25f) + " 1"}},
        {"the focus's death played", 0x1000008B,
         [] {
             AvSetFocusAgent(1);
             View(1)->AnimationEnded(62);
         },
         {"v0"}},
        {"the focus raised", 0x1000008C,
         [&] {
             // The focus is set only after the death has played, so what is heard comes from the
             // status going back to 0 and not from the dying. The next row repeats this with the
             // focus on agent 2 and expects silence.
             AvCharSetStatusA(1, 0x10);
             step(1);
             AvSetFocusAgent(1);
             AvCharSetStatusA(1, 0);
             step(1);
         },
         {"v0"}},
        {"another raised", 0x1000008C,
         [&] {
             AvSetFocusAgent(2);
             AvCharSetStatusA(1, 0x10);
             step(1);
             AvCharSetStatusA(1, 0);
             step(1);
         },
         {}},
        // Damage on a character of 100 health: a quarter is 25 points.
        {"the own character's loss", 0x1000000B,
         [&] {
             // Health is shown at 0.4 of 100, so a loss of 0.25 is not cut short at zero and comes
             // out as the full 25 points. The 7 is passed through as the second word.
             AvCharAdjustHealth(1, 0, -0.25f, 7, 0);
             step(1);
         },
         {"25 7"}, [&] { character(true, false, 1, 255); }},
        {"an enemy's loss from the own character's blow: not told", 0x1000000B,
         [&] {
             AvCharAdjustHealth(1, 4, -0.25f, 7, 0);
             step(1);
             // Agent 4 is ended within the call, because it carries the own-character flag and
             // would otherwise still do so in the rows that follow.
             AvCharDestroy(4);
         },
         {},
         [&] {
             character(false, false, 3, 255);
             AvTestCreateAgent(4, 1100, 1000);
             ASSERT_TRUE(AvCharCreate(4, 5));
             View(4)->Actions().m_charFlags |= CHAR_VIEW_OWN;
         }},
        {"an observer sees the enemy's loss", 0x1000000B,
         [&] {
             AvCharAdjustHealth(1, 0, -0.25f, 0, 0);
             step(1);
         },
         {"25 0"}, [&] { character(false, true, 3, 255); }},
        {"the own character's loss unseen", 0x1000001F,
         [&] {
             AvCharAdjustHealth(1, 0, -0.25f, 7, 0);
             step(1);
         },
         {red + " 1"}, [&] { character(true, false, 1, 0); }},
        {"an unseen loss an observer watches", 0x1000001F,
         [&] {
             AvCharAdjustHealth(1, 0, -0.25f, 7, 0);
             step(1);
         },
         {}, [&] { character(false, true, 1, 0); }},
        {"a gain's text", 0x1000000D,
         [&] {
             // The text expected is the coded text 1149 with the gain 12 as its number, so the row
             // checks the amount as well as the colour and the words around it.
             AvCharQueueEffect4(1, 12);
             step(1);
         },
         {"1 2 " + OpsText(TextMakeCodedV(1149, TEXT_PARAM_NUM1, 12, TEXT_PARAM_END)) + " " +
          std::to_string(0xFF00FF00u) + " 0 8"},
         [&] { character(false, false, 1, 255); }},
        {"a plain number", 0x1000000F,
         [&] {
             AvCharAdjustHealth(1, 0, -0.25f, 0, 0);
             step(1);
         },
         {"1 0 0 0 0 0 0 0 0 " + minus25 + " 0"}, [&] { character(true, false, 1, 255); }},
        {"a skill's number, no camera", 0x1000000F,
         [&] {
             AvCharAdjustHealth(1, 0, -0.25f, 7, 0);
             step(1);
         },
         {"1 0 " + OpsText(TextMakeCoded(ConstSkillGetData(7)[SKILL_WORD_NAME])) + " 0 7 0 7 1 0 " + minus25 + " 0"},
         [&] { character(true, false, 1, 255); }},
        {"a label", 0x10000011, [] { View(1)->ShowFloatingLabel(u"Ward", 0xFF102030, 14, 3); },
         {"1 3 'Ward' " + std::to_string(0xFF102030u) + " 14 0 0 0 0 0"}},
        // Hover marker kind -4, selection -5; names with no distance rule.
        // A character without a team colour has its allegiance's green.
        {"an item's name as the cursor passes", 0x10000019, [&] { item()->SetHover(true); },
         {item40 + " " + std::to_string((uint32_t)-4) + " 0 0 256 " + OpsText(OpsItemName().c_str()) + " 0 0"},
         [&] { item(); }},
        {"the cursor leaves a selected item", 0x1000001B, [] { Item40()->SetHover(false); },
         {item40 + " " + std::to_string((uint32_t)-5) + " 0 0 0 0 0 0"},
         [&] {
             item()->SetSelected(true);
             Item40()->SetHover(true);
         }},
        {"a character's name as the cursor passes", 0x10000019,
         [] {
             // Hover is switched on and off again within the call, and the source is then removed,
             // so the name lookup set up for this row does not serve the later ones.
             View(1)->SetHover(true);
             View(1)->SetHover(false);
             CharViewSetSource({});
         },
         {"1 1 1 " + OpsText(OpsCharName(false).c_str()) + " " + std::to_string((uint32_t)-4) + " " +
          std::to_string(0xFF00FF00u) + " 0 256 0 0 0"},
         [&] {
             character(false, false, 1, 255);
             // The team colour is removed from the visible copy, so the colour comes from
             // allegiance 1.
             View(1)->Data().m_dataVisible.teamColor = 0;
             CharViewSource source{};
             source.name = [](AgentId) { return OpsCharName(false).c_str(); };
             CharViewSetSource(source);
         }},
        {"the cursor leaves an item", 0x1000001A, [] { Item40()->SetHover(false); }, {"v40"},
         [&] { item()->SetHover(true); }},
        {"a named item's view ends", 0x1000001A, [] { AvItemDestroy(40); }, {"v40"},
         [&] { item()->SetHover(true); }},
        {"a manual choice", 0x10000020, [] { AvSelectSetAgent(1); }, {"1 1 0 0 1 1"},
         [&] {
             // The choice starts out empty. The six words are the agent in effect and whether it
             // changed, the automatic pick and whether it changed, and the manual choice and
             // whether it changed: choosing 1 by hand gives "1 1 0 0 1 1".
             item();
             SelectSet(0, 0);
         }},
        {"an automatic pick under the manual one", 0x10000020, [] { SelectSet(1, 40); }, {"1 0 40 1 1 0"},
         [&] {
             // Agent 1 is already chosen by hand, so picking 40 underneath changes the second pair
             // alone: "1 0 40 1 1 0". When the manual choice is let go in the next row, 40 comes
             // into effect without a new pick: "40 1 40 0 0 1".
             item();
             SelectSet(1, 0);
         }},
        {"the manual choice let go", 0x10000020, [] { AvSelectSetAgent(0); }, {"40 1 40 0 0 1"},
         [&] {
             item();
             SelectSet(1, 40);
         }},
        {"a skill's activation", 0x10000027,
         [&] {
             AvCharQueueAction25(1, 1, 7);
             step(1);
         },
         {"1 7 " + OpsF(1.0f) + " " + OpsF(1.0f)}, [&] { character(false, false, 1, 255); }},
        {"a skill used at once", 0x10000027,
         [&] {
             AvCharQueueAction21(1, 2, 7);
             step(1);
         },
         {"1 7 " + OpsF(1.0f) + " " + OpsF(1.0f)}, [&] { character(false, false, 1, 255); }},
        {"an activation completed", 0x10000024,
         [] {
             // The start and the completion are queued together and Flush plays both, so the
             // completion finds the activation it belongs to.
             AvCharQueueAction25(1, 1, 7);
             AvCharQueueAction22(1);
             View(1)->Flush();
         },
         {"1 7"}, [&] { character(false, false, 1, 255); }},
        {"an activation interrupted", 0x10000026,
         [&] {
             AvCharQueueAction25(1, 1, 7);
             AvCharQueueAction23(1);
             step(1);
         },
         {"1 7"}, [&] { character(false, false, 1, 255); }},
        {"a skill's swing interrupted", 0x10000026,
         [&] {
             AvCharQueueAction21(1, 2, 7);
             AvCharQueueAction19(1);
             step(1);
         },
         {"1 7"}, [&] { character(false, false, 1, 255); }},
        {"the focus picks an item up", 0x100000F4,
         [] {
             // The item is tied to character 1 before the pick-up action plays. The payload is
             // 100, the number the item was created with, and not its agent 40.
             AvItemSetTarget(40, 1);
             AvCharQueueAction13(1, 0);
             View(1)->Flush();
         },
         {"100"}, [&] { item(); }},
        {"another picks it up", 0x100000F4,
         [] {
             // The same pick-up with the focus on agent 2: the character still takes the item, but
             // the interface is not to be told.
             AvSetFocusAgent(2);
             AvItemSetTarget(40, 1);
             AvCharQueueAction13(1, 0);
             View(1)->Flush();
         },
         {}, [&] { item(); }},
        {"a marker followed", 0x1000006F, [] { AvSetFocusMarker(7); },
         {"7 " + OpsF(1000.0f) + " " + OpsF(2000.0f) + " 3 9"}, [] { AvSetMarkerSource(OpsMarker); }},
        {"a marker the client does not hold", 0x1000006F, [] { AvSetFocusMarker(5); }, {},
         [] { AvSetMarkerSource(OpsMarker); }},
    };
    for (const auto& c : cases) {
        Shown(1);
        Known(2);
        c.before();
        // Everything heard during the setup is thrown away, and OpsListenAll is in place for the
        // row's call alone. Afterwards the fixture's own listener is put back, so the next row's
        // setup does not fill this list.
        s_opsAll.clear();
        AvSetBroadcast(OpsListenAll);
        c.call();
        AvSetBroadcast(OpsListen);
        std::vector<std::string> heard;
        for (const auto& [id, payload] : s_opsAll)
            if (id == c.id)
                heard.push_back(payload);
        EXPECT_EQ(heard, c.heard) << c.what;
    }
}

// A character's name text and guild line with their colours: a plain name,
// a member's name with the guild's tag (in an outpost in the guild value's
// and a flagged guild's forms), a dead non-player's; the line under a
// member's name in outposts only.
TEST_F(AvCharOpsTest, ANamesTextAndGuildLine) {
    struct Sources {
        Sources() {
            CharViewSource source{};
            source.localPlayerId = [] { return 77u; };
            source.allegiance = [](AgentId) { return 1u; };
            source.name = [](AgentId agent) {
                // The name source knows a player by the agent's number alone, from 100 up, so the
                // loop below has to give its non-players numbers under 100.
                return (s_opsNames.deep ? OpsDeepName() : OpsCharName(agent >= 100)).c_str();
            };
            source.ownNameFlag = [] { return s_opsNames.ownFlag; };
            source.guildTag = [](uint32_t guild) -> const char16_t* {
                // Guild 5 has a proper tag, 6 an empty one and 7 one with character 1 in it. The
                // escape ends before the G because G is no hex digit, so the tag is three
                // characters long.
                return guild == 5 ? u"TAG" : guild == 6 ? u"" : guild == 7 ? u"T\x0001G" : nullptr;
            };
            source.guildValue = [] { return s_opsNames.guildValue; };
            source.guildFlagged = [](uint32_t) { return s_opsNames.flagged; };
            source.guildMemberValue = [](uint32_t) { return s_opsNames.member; };
            source.guildLine = [](uint32_t guild, uint32_t variant) {
                return TextMakeCodedV(1002, TEXT_PARAM_NUM1, guild, TEXT_PARAM_NUM1 + 1, variant, TEXT_PARAM_END);
            };
            CharViewSetSource(source);
            AvMapSetSource({[] { return s_opsNames.mapKind; }, nullptr});
        }
        ~Sources() {
            CharViewSetSource({});
            AvMapSetSource({});
            s_opsNames = {};
        }
    } sources;
    constexpr uint32_t kOutpost = AV_MAP_OUTPOST, kGame = AV_MAP_GAME;
    // The guild line's colour is three quarters of the name's, channel by channel with the
    // fraction cut: 0x9BBEFF gives 0x74, 0x8E and 0xBF, and 0x40FF40 gives 0x30, 0xBF and 0x30. A
    // changed name colour therefore means a changed line colour in the table.
    constexpr uint32_t kGreen = 0xFF00FF00, kGrey = 0xFFA0A0A0, kOutpostOther = 0xFF9BBEFF, kOutpostOwn = 0xFF40FF40;
    const struct {
        const char* what;
        uint32_t player;  // 77 is the own
        bool dead;
        uint32_t guild;
        OpsNames names;
        uint32_t text;  // 0: the plain name, else the coded form's id
        bool line;
        uint32_t colour, lineColour;
    } cases[] = {
        {"an NPC", 0, false, 0, {kGame}, 0, false, kGreen, 0},
        {"a dead NPC", 0, true, 0, {kGame}, 2027, false, kGrey, 0},
        {"a dead NPC of a guild in an outpost", 0, true, 5, {kOutpost, 5, 2, 0, true}, 2027, false, kGrey, 0},
        {"an NPC of a guild in an outpost", 0, false, 5, {kOutpost, 5, 2, 0, true}, 0, false, kGreen, 0},
        {"a player without a guild in an outpost", 500, false, 0, {kOutpost}, 0, false, kOutpostOther, 0},
        {"a guild without a tag", 500, false, 6, {kOutpost}, 0, true, kOutpostOther, 0xFF748EBF},
        {"a tagged player on a game map", 500, false, 5, {kGame, 5, 2, 0, true}, 2067, false, kGreen, 0},
        {"a dead tagged player", 500, true, 5, {kGame}, 2067, false, kGrey, 0},
        {"a dead player without a guild", 500, true, 0, {kGame}, 0, false, kGrey, 0},
        {"the guild value's guild in an outpost", 500, false, 5, {kOutpost, 5, 2, 0, true}, 2068, true,
         kOutpostOther, 0xFF748EBF},
        {"a flagged guild of members", 500, false, 5, {kOutpost, 4, 2, 0, true}, 32577, true, kOutpostOther,
         0xFF748EBF},
        {"a flagged guild's member value 1", 500, false, 5, {kOutpost, 4, 1, 0, true}, 2067, true, kOutpostOther,
         0xFF748EBF},
        {"a guild not flagged", 500, false, 5, {kOutpost, 4, 2, 0, false}, 2067, true, kOutpostOther, 0xFF748EBF},
        {"the own name flag", 77, false, 5, {kOutpost, 5, 2, 1, true}, 0, true, kOutpostOwn, 0xFF30BF30},
        {"the own name flag clear", 77, false, 5, {kOutpost, 5, 2, 0, true}, 2068, true, kOutpostOwn, 0xFF30BF30},
        {"the own name flag on another", 500, false, 5, {kOutpost, 4, 0, 1, false}, 2067, true, kOutpostOther,
         0xFF748EBF},
        // From the server: a tag that would break the text, a name that
        // cannot be nested once more.
        {"a tag with a control character", 500, false, 7, {kGame}, 0, false, kGreen, 0},
        {"a name nested to the limit with a tag", 500, false, 5, {kGame, 0, 0, 0, false, true}, 0, false, kGreen, 0},
        {"a dead NPC's name nested to the limit", 0, true, 0, {kGame, 0, 0, 0, false, true}, 0, false, kGrey, 0},
    };
    ASSERT_TRUE(TextValidateCoded(OpsDeepName().c_str()));
    AgentId agent = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_opsNames = c.names;
        // The sources read s_opsNames when they are asked. The map part is restarted after the
        // row's values are in, so that each row begins under its own map kind.
        AvMapShutdown();
        AvMapStartup();
        // Players count up from 100 and non-players from 50. A new number for each row keeps the
        // guild or death left in an earlier agent's record out of the next row.
        const AgentId a = c.player ? agent : agent - 50;
        AvTestCreateAgent(a, 1000, 1000);
        ASSERT_TRUE(c.player ? AvCharCreatePlayer(a, 5, c.player) : AvCharCreate(a, 5));
        AvCharView* v = View(a);
        AvCharSetGuild(a, c.guild);
        if (c.dead)
            AvCharSetStatusA(a, CHAR_STATUS_DEAD);
        // Makes sure that the death has reached the view, or has not, before the name is judged by
        // it.
        ASSERT_EQ(!!(v->CharFlags() & CHAR_VIEW_DEAD), c.dead);
        uintptr_t name[5], line[5];
        // Filled with ones so that a word the call leaves unwritten cannot pass for the zero that
        // several checks expect.
        std::fill_n(name, 5, 1);
        std::fill_n(line, 5, 1);
        v->GetNameText(name, line);
        const char16_t* plain = (c.names.deep ? OpsDeepName() : OpsCharName(c.player != 0)).c_str();
        // Built like the names under test: parameter 10 takes the plain name, parameter 8 the tag,
        // and the final 0 ends the list. Form 2027, a dead non-player's, takes the name alone.
        const char16_t* text = !c.text         ? plain
                               : c.text == 2027 ? TextMakeCodedV(2027, 10, plain, 0)
                                                : TextMakeCodedV(c.text, 10, plain, 8, u"TAG", 0);
        EXPECT_EQ(OpsText((const char16_t*)name[0]), OpsText(text));
        EXPECT_EQ(name[1], 0u);
        EXPECT_EQ(name[2], c.colour);
        // The fourth word is the same colour with its alpha lowered to 0xC0: green 0xFF00FF00
        // gives 0xC000FF00.
        EXPECT_EQ(name[3], (c.colour & 0xFFFFFF) | 0xC0000000);
        EXPECT_EQ(name[4], 0u);
        const std::string lineText =
            c.line ? OpsText(TextMakeCodedV(1002, TEXT_PARAM_NUM1, c.guild, TEXT_PARAM_NUM1 + 1, 0, 0)) : "0";
        EXPECT_EQ(OpsText((const char16_t*)line[0]), lineText);
        EXPECT_EQ(line[1], 0u);
        EXPECT_EQ(line[2], c.lineColour);
        EXPECT_EQ(line[4], 0u);
        AvCharDestroy(a);
        ++agent;
    }
}

// The name colour's two inputs from outside: in an outpost another player's
// linked record value (0 and 1 alike, above them darker), and on a map of
// team colours the game's party value (above 1 an enemy without a team
// colour is grey), never asked off a game map.
uint32_t s_colourLinked, s_colourParty, s_colourMap, s_colourTeamMap;

TEST_F(AvCharOpsTest, TheNameColourTakesTheLinkedValueAndThePartyValue) {
    // MISSIONS is one past the last id and marks "not found yet". The scan keeps the first mission
    // of each kind, and the asserts after it stop the test when the tables lack one, before such
    // an id is used for a map.
    uint32_t maps[2] = {MISSIONS, MISSIONS};  // without team colours, with them
    for (uint32_t id = 0; id < MISSIONS; ++id) {
        // Storing the masked flag in a bool turns 0x40000 into 1, which makes it usable as an
        // index into the two entries.
        const bool team = ConstMissionGetFlags(ConstMissionGetClientData(id)) & 0x40000;
        if (maps[team] == MISSIONS)
            maps[team] = id;
    }
    ASSERT_LT(maps[0], MISSIONS);
    ASSERT_LT(maps[1], MISSIONS) << "a map of team colours";
    struct Sources {
        Sources() {
            CharViewSource source{};
            source.localPlayerId = [] { return 77u; };
            source.allegiance = [](AgentId) { return 3u; };
            source.playerLinkedValue = [](uint32_t player) { return player == 500 ? s_colourLinked : 0u; };
            // As the mission client: the parties are a game's, asked
            // elsewhere they are a fatal error.
            source.partyValue = [] {
                // Checked inside the source itself, so a question at the wrong moment fails the
                // test even if the colour comes out right.
                EXPECT_EQ(s_colourMap, AV_MAP_GAME) << "the party value asked off a game map";
                return s_colourParty;
            };
            CharViewSetSource(source);
        }
        ~Sources() {
            CharViewSetSource({});
            AvMapSetSource({});
        }
    } sources;
    const uint32_t kOutpost = AV_MAP_OUTPOST, kGame = AV_MAP_GAME;
    // Some rows set the other input as well, to show that it is ignored: linked value 1 comes with
    // a party value of 5 in an outpost, and party value 1 with a linked value of 2 on a game map,
    // where that would otherwise darken the name.
    const struct {
        const char* what;
        uint32_t mapKind;
        bool teamMap;
        uint32_t linked, party;
        uint32_t colour;
    } cases[] = {
        {"linked value 0", kOutpost, false, 0, 0, 0xFF9BBEFF},
        {"linked value 1", kOutpost, false, 1, 5, 0xFF9BBEFF},
        {"linked value 2", kOutpost, false, 2, 0, 0xFF6060FF},
        {"linked value 200", kOutpost, false, 200, 0, 0xFF6060FF},
        {"party value 1", kGame, true, 2, 1, 0xFFFF0000},
        {"party value 2", kGame, true, 0, 2, 0xFFA0A0A0},
        {"party value 2 without team colours", kGame, false, 0, 2, 0xFFFF0000},
    };
    AgentId agent = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_colourLinked = c.linked;
        s_colourParty = c.party;
        s_colourMap = c.mapKind;
        AvMapSetSource({[] { return s_colourMap; }, [] { return s_colourTeamMap; }});
        // Set before AvMapStartup below, so that the restarted map part finds this row's mission
        // along with its kind.
        s_colourTeamMap = maps[c.teamMap];
        AvMapShutdown();
        AvMapStartup();
        AvTestCreateAgent(agent, 1000, 1000);
        // Earlier tests may have left the agent's data (a team colour).
        AvCharDataReset(agent);
        ASSERT_TRUE(AvCharCreatePlayer(agent, 5, 500));
        uint32_t colour = 0;
        AvCharGetNameColor(&colour, agent, false);
        EXPECT_EQ(colour, c.colour);
        AvCharDestroy(agent);
        ++agent;
    }
}

// Message 160 with a blow: the effect at the point waits for the last
// queued action it comes with (a character's impact, or a gadget's on the
// world character) and shows at its moment; one behind a waiting effect
// keeps its place; with nothing to wait for it shows at once.
TEST_F(AvCharOpsTest, APointEventWaitsForTheBlowItComesWith) {
    AvCharEffects* fx = AvCharEffectsGet();
    // Besides the file check and the waiting list this clears the remembered last action, since an
    // effect of a later test would otherwise look for a blow that belongs to this one.
    struct Loaded {
        AvCharEffects* fx;
        bool (*was)(uint32_t);
        ~Loaded() {
            fx->m_loaded = was;
            fx->m_waiting.clear();
            AvCharClearLastAction();
        }
    } loaded{fx, fx->m_loaded};
    fx->m_loaded = [](uint32_t) { return false; };
    // Each effect in this test has its own duration, so the list of durations tells which effects
    // have been shown and in which order.
    auto shown = [fx] {
        std::vector<float> out;
        for (const AvPendingGhost& g : fx->m_waiting)
            out.push_back(g.duration);
        return out;
    };
    const AgentPoint at{1000, 2000, 0, 0};

    AvCharView* v = Shown(1);
    AvCharQueueAction12(1, 6, 7);
    AvPointEvent(at, 9, 1, 4, 0);
    // With the last action forgotten, the second effect has no blow of its own. It still has to
    // wait, because the first is ahead of it and would otherwise be overtaken.
    AvCharClearLastAction();
    AvPointEvent(at, 9, 1, 5, 0);
    EXPECT_EQ(shown(), std::vector<float>{}) << "both wait for the blow";
    EXPECT_EQ(AvWorldFxWaiting(), 2u);
    v->Flush();
    EXPECT_EQ(shown(), (std::vector<float>{4, 5})) << "in their order";
    EXPECT_EQ(AvWorldFxWaiting(), 0u);

    fx->m_waiting.clear();
    // A gadget has no character view to queue on, so its impact goes to agent 0, the world
    // character. It is then named as the last action by hand, and WorldCharFlush plays it in place
    // of a view's Flush.
    AvActionChar* impact = AvActionQueue(12, 0);
    impact->param[0] = 5;
    AvCharSetLastAction(12, 0);
    AvPointEvent(at, 9, 1, 6, 0);
    EXPECT_EQ(shown(), std::vector<float>{}) << "waits for the gadget's impact";
    WorldCharFlush();
    EXPECT_EQ(shown(), std::vector<float>{6});

    fx->m_waiting.clear();
    // The impact is still remembered as the last action but has already played. The effect must
    // notice that it is no longer queued; waiting for it would keep the effect back for good.
    AvPointEvent(at, 9, 1, 7, 0);
    EXPECT_EQ(shown(), std::vector<float>{7}) << "its action gone: at once";
}

// Leaving the map with a point effect still waiting for its blow: the
// effect goes with the map. It must not show while the views are torn down,
// after the ghosts are gone (a ghost of the old map would outlive it).
TEST_F(AvCharOpsTest, APointEventWaitingAtShutdownIsDropped) {
    // Static so that the lambda without captures can count in it, and set to 0 separately because
    // a static keeps its value when the test is run again in the same process.
    static uint32_t s_asked;
    s_asked = 0;
    AvCharEffects* fx = AvCharEffectsGet();
    struct Loaded {
        AvCharEffects* fx;
        bool (*was)(uint32_t);
        ~Loaded() { fx->m_loaded = was; }
    } loaded{fx, fx->m_loaded};
    fx->m_loaded = [](uint32_t) {
        // Showing an effect asks whether its file is loaded, so a count of 0 after the shutdown
        // means that nobody tried to show it.
        ++s_asked;
        return false;
    };
    Shown(1);
    AvCharQueueAction12(1, 6, 7);
    AvPointEvent({1000, 2000, 0, 0}, 9, 1, 4, 0);
    ASSERT_EQ(AvWorldFxWaiting(), 1u);
    AvShutdown();
    EXPECT_EQ(s_asked, 0u) << "shown while the map was left";
    EXPECT_EQ(AvWorldFxWaiting(), 0u);
    // TearDown shuts the agent view down once more, so it is started again here to keep the two
    // calls paired.
    AvStartup();
}

// A cut-scene's end gives every shown character back the items the
// character client says it holds (the scene may have emptied its hands):
// action 9 for each hand that holds one, none for an empty hand.
TEST_F(AvCharOpsTest, ACutScenesEndPutsTheHeldItemsBackInHand) {
    struct Equip {
        Equip() {
            CharViewEquipSource source{};
            source.heldItem = [](AgentId agent, uint32_t hand) -> uint32_t {
                // Character 1 holds item 42 in hand 0 and character 3 item 43 in hand 1; the other
                // hands answer 0, which means empty. Using different hands and items shows that
                // neither is mixed up between the two.
                if (agent == 1)
                    return hand == 0 ? 42 : 0;
                return agent == 3 && hand == 1 ? 43 : 0;
            };
            CharViewSetEquipSource(source);
        }
        ~Equip() { CharViewSetEquipSource({}); }
    } equip;
    Shown(1);
    Shown(3);
    AvCinematicBegin();
    AvCharHideHandItems(1, 1);
    AvCharHideHandItems(3, 1);
    // Plays whatever hiding the items has queued, so the hands are already empty when the scene
    // ends.
    for (AgentId a : {1u, 3u})
        View(a)->Flush();
    // Observe lists the global action queue, so the actions of both characters appear although
    // agent 1 is named. Each reads as code 9, the hand and the item; the zero for hand 0 stays
    // because the item follows it.
    EXPECT_EQ(Observe(1, [] { AvCinematicEnd(); }), "A[9 0 42;9 1 43]");
    // The two actions from the first end are still queued, but Observe passes over what was there
    // before. An empty result means the second end gave nothing back.
    EXPECT_EQ(Observe(1, [] { AvCinematicEnd(); }), "") << "no scene to end";
}
