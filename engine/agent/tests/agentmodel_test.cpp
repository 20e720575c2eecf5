// Both worlds against a model written apart (agentmodel.py) over random
// scripts: server-moved agents in world 0, client-moved ones in world 1.
#include <cstdio>
#include <sstream>
#include <string>

#include "engine/agent/tests/agenttest.h"

namespace {

// Filled by ModelNotify in arrival order and consumed through noteIndex by the script's note
// lines; it outlives a test, so each one clears it first.
std::vector<AgentNotification> s_modelNotes;

// Keeps only agents 5 and up, which the test looks up in world 1, and kinds from
// AGENT_NOTIFY_MOVE_STOPPED on, so that notes of the server-moved agents cannot upset the order of
// comparison.
void ModelNotify(const AgentNotification* n) {
    if (n->agent >= 5 && n->kind >= AGENT_NOTIFY_MOVE_STOPPED)
        s_modelNotes.push_back(*n);
}

void ModelFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = ModelNotify;
    *param = 0;
}

// Returns the model's output line by line, newlines included; a pipe that cannot be opened gives
// an empty list, which the caller's size check rejects.
std::vector<std::string> RunModel(int seed) {
    const std::string command = std::string(AGENT_PYTHON) + " " + AGENT_MODEL_SCRIPT + " " + std::to_string(seed);
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        lines.emplace_back(buffer);
    pclose(pipe);
    return lines;
}

class AgentModelTest : public AgentTest, public ::testing::WithParamInterface<int> {};

// Replays the script in order: operation lines drive the agents by message or client call, frame
// lines advance time, and expect and note lines compare the state reached so far with the model's.
TEST_P(AgentModelTest, BothWorldsFollowTheModel) {
    AgentSetDefFactory(1, ModelFactory);
    s_modelNotes.clear();
    const std::vector<std::string> lines = RunModel(GetParam());
    // Without this, a model that failed to run would leave nothing to compare and the test would
    // pass.
    ASSERT_GT(lines.size(), 100u);
    size_t noteIndex = 0;
    int frame = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        uint32_t id = 0;
        float x = 0, y = 0, a = 0, b = 0;
        uint32_t v = 0;
        if (op == "create") {
            float maxSpeed, moveSpeed;
            uint32_t flags;
            in >> id >> x >> y >> maxSpeed >> moveSpeed >> flags;
            CreateArgs c;
            c.agent = id;
            c.x = x;
            c.y = y;
            c.maxSpeed = maxSpeed;
            c.moveSpeed = moveSpeed;
            c.flags = flags;
            CreateMsg(c).Send();
        } else if (op == "reset") {
            in >> v;
            Rec(31).U(v).Send();
        } else if (op == "move") {
            in >> id >> x >> y;
            MoveMsg(id, x, y).Send();
        } else if (op == "stop") {
            in >> id;
            Rec(40).U(id).Send();
        } else if (op == "maxspeed") {
            in >> id >> x;
            Rec(39).U(id).F(x).Send();
        } else if (op == "teleport") {
            in >> id >> x >> y;
            Rec(44).U(id).F(x).F(y).U(0).Send();
        } else if (op == "rotate") {
            std::string angle;
            in >> id >> angle >> b;
            // The angle is read as text because stream extraction into a float does not accept
            // inf; the two infinities are mapped by hand and the rest goes through stof.
            a = angle == "inf" ? HUGE_VALF : angle == "-inf" ? -HUGE_VALF : std::stof(angle);
            Rec(46).U(id).F(a).F(b).Send();
        } else if (op == "cmove") {
            in >> id >> x >> y >> a >> v;
            AgentMoveTo(id, {x, y, 0, 0}, a, 1, v);
        } else if (op == "crotate") {
            in >> id >> a >> b >> v;
            AgentRotateTo(id, a, b, v);
        } else if (op == "cstop") {
            in >> id >> v;
            AgentStopMoving(id, v);
        } else if (op == "cstoprot") {
            in >> id >> v;
            AgentStopRotating(id, v);
        } else if (op == "frame") {
            in >> v;
            Tick(v);
            ++frame;
        } else if (op == "expect") {
            in >> id >> x >> y >> a >> b;
            // Ids 1 to 4 are compared in world 0 and higher ones in world 1, the same split as the
            // filter in ModelNotify.
            const uint32_t world = id <= 4 ? 0 : 1;
            CAgent* agent = AgentFind(world, id);
            const AgentPoint p = agent->GetPointAt(agent->Now());
            float h[2];
            agent->GetHeadingAt(agent->Now(), h);
            ASSERT_NEAR(p.x, x, 1e-4) << "frame " << frame << " agent " << id;
            ASSERT_NEAR(p.y, y, 1e-4) << "frame " << frame << " agent " << id;
            ASSERT_NEAR(h[0], a, 1e-4) << "frame " << frame << " agent " << id;
            ASSERT_NEAR(h[1], b, 1e-4) << "frame " << frame << " agent " << id;
        } else if (op == "note") {
            uint32_t kind;
            in >> kind >> id >> v;
            // Ends the test before indexing past the notes received, when the model expects one
            // that has not arrived by this point.
            ASSERT_LT(noteIndex, s_modelNotes.size()) << "frame " << frame;
            const AgentNotification& n = s_modelNotes[noteIndex++];
            EXPECT_EQ(n.kind, kind) << "frame " << frame;
            EXPECT_EQ(n.agent, id) << "frame " << frame;
            EXPECT_EQ(n.value, v) << "frame " << frame;
        }
    }
    // Notes left over here are ones the model did not predict.
    EXPECT_EQ(noteIndex, s_modelNotes.size());
}

// Range excludes its end, so seeds 1 to 20 run.
INSTANTIATE_TEST_SUITE_P(Seeds, AgentModelTest, ::testing::Range(1, 21));

}  // namespace
