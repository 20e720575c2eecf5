// Where a character view hands the work of the footprint trail, the water
// effects, the link objects and the effect queue. The default outlet is the
// character effects (avcharfx.h); the trail and the footprints go on to their
// module, and the calls that have no home yet to a recorder that keeps the
// most recent ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agentview/avchardataview.h"
#include "base/rtl/rtlmath.h"
#include "engine/agent/agent.h"
#include "engine/model/mdlinst.h"
#include "engine/map/path/path.h"

// Link kinds 0..10 are made; no other.
constexpr uint32_t CHAR_VIEW_LINK_KINDS = 11;

// The last damage among the actions a hit carries: its target and flags.
struct CharViewDamage {
    AgentId target;
    uint32_t flags;
    bool fatal;
};

class AvCharViewOutlet {
public:
    virtual ~AvCharViewOutlet() = default;
    // The own character's place on the visited trail.
    virtual void TrailMark(AgentId agent, float x, float y) = 0;
    // A footfall of foot 0 or 1.
    virtual void Footstep(AgentId agent, uint32_t foot) = 0;
    // The footfall's print at `at` on the ground point's plane, facing x, y.
    virtual void Footprint(AgentId agent, const MapPos& ground, const Coord3f& at, const float facing[2], float scale,
                           uint32_t kind) = 0;
    // The water entry's effect model, and the wake that follows the agent.
    virtual void AddEffectModel(AgentId agent, uint32_t fileId) = 0;
    virtual void AddWake(AgentId agent, uint32_t fileId, uint32_t sequence) = 0;
    virtual void WakePlay(AgentId agent, uint32_t sequence) = 0;
    virtual void WakeEnd(AgentId agent) = 0;
    // A link object of a kind attached (its model file) or removed: the
    // kind's one of the file, or every one of the kind for file 0.
    virtual void Link(AgentId agent, uint32_t kind, uint32_t fileId, bool add) = 0;
    // The last damage among the effects the attacker's parked actions carry;
    // false when none does.
    virtual bool LastDamage(AgentId attacker, CharViewDamage* out) = 0;
    // Runs the queued effects of the view's visible data; true when none is
    // left waiting.
    virtual bool RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) = 0;
    // The view goes: its pending effect models and link objects with it.
    virtual void RemoveEffects(AgentId agent) = 0;
    // A parked action's moment came: the effects that wait for it run.
    virtual void RunActionEffects(const AvActionChar*) {}
    // The fade of a link of the kind is over: the number its end trigger
    // carries (trigger type 21's second value).
    virtual void LinkEnded(AgentId, uint32_t, uint32_t) {}
    // The links of a kind go, each fading out where its models do (by
    // default at once); those already fading are left to their end.
    virtual void LinkFade(AgentId agent, uint32_t kind) { Link(agent, kind, 0, false); }
    // The view's model was replaced; the old one is still open. The links
    // come off it and hang on the new one from the next frame.
    virtual void ModelChanged(AgentId, HModel) {}
};

struct AvCharViewCall {
    std::string what;
    AgentId agent;
    std::vector<double> args;
    bool operator==(const AvCharViewCall&) const = default;
};

// Keeps the last `limit` calls; effects count as shown at once.
class AvCharViewRecorder : public AvCharViewOutlet {
public:
    explicit AvCharViewRecorder(size_t limit = 4096) : m_limit(limit) {}
    void TrailMark(AgentId agent, float x, float y) override { Note("TrailMark", agent, {x, y}); }
    void Footstep(AgentId agent, uint32_t foot) override { Note("Footstep", agent, {double(foot)}); }
    void Footprint(AgentId agent, const MapPos& ground, const Coord3f& at, const float facing[2], float scale,
                   uint32_t kind) override {
        Note("Footprint", agent,
             {ground.x, ground.y, double(ground.plane), at.x, at.y, at.z, facing[0], facing[1], scale, double(kind)});
    }
    void AddEffectModel(AgentId agent, uint32_t fileId) override { Note("AddEffectModel", agent, {double(fileId)}); }
    void AddWake(AgentId agent, uint32_t fileId, uint32_t sequence) override {
        Note("AddWake", agent, {double(fileId), double(sequence)});
    }
    void WakePlay(AgentId agent, uint32_t sequence) override { Note("WakePlay", agent, {double(sequence)}); }
    void WakeEnd(AgentId agent) override { Note("WakeEnd", agent, {}); }
    void Link(AgentId agent, uint32_t kind, uint32_t fileId, bool add) override {
        Note("Link", agent, {double(kind), double(fileId), double(add)});
    }
    // Effects are shown as they come: none waits on an action.
    bool LastDamage(AgentId, CharViewDamage*) override { return false; }
    bool RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) override;
    void RemoveEffects(AgentId agent) override { Note("RemoveEffects", agent, {}); }

    std::vector<AvCharViewCall> CallsOf(const std::string& what) const;
    std::vector<AvCharViewCall> m_calls;

private:
    void Note(const char* what, AgentId agent, std::vector<double> args);
    size_t m_limit;
};

// The program's recorder: the trail and the footprints go to their module,
// the rest is recorded.
class AvCharViewProgramOutlet : public AvCharViewRecorder {
public:
    using AvCharViewRecorder::AvCharViewRecorder;
    void TrailMark(AgentId agent, float x, float y) override;
    void Footprint(AgentId agent, const MapPos& ground, const Coord3f& at, const float facing[2], float scale,
                   uint32_t kind) override;
};

// Null restores the default, the character effects.
void CharViewSetOutlet(AvCharViewOutlet* outlet);
AvCharViewOutlet* CharViewGetOutlet();
// The recorder behind the default outlet.
AvCharViewRecorder* CharViewGetRecorder();
