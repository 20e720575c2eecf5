/*
 * Runs ghosts: models that play a sequence at a point, on an agent or as a beam between two
 * agents, and that end through triggers. Take puts a ghost in the active list, GhostStepAll moves
 * and animates it, and Handler answers its triggers, fading it out and then calling GhostDestroy.
 * A destroyed ghost waits in the dying list until the next GhostStepAll makes it free for reuse,
 * so a pointer kept beyond that may name a different ghost. The lists and the water pairs are
 * shared through S().
 */
#include "agentview/avghost.h"

#include <algorithm>
#include <cmath>
#include <list>

#include "agentview/avghostcolor.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlpreload.h"

namespace {

// A ghost is in one list at a time. The water pairs only refer to ghosts that the active list
// holds, so they must be removed when the ghost is destroyed.
struct GhostState {
    std::list<AvGhost*> active, dying, free;
    std::vector<std::pair<AgentId, AvGhost*>> water;
};

GhostState& S() {
    static GhostState state;
    return state;
}

void RemoveWater(AvGhost* g) {
    auto& w = S().water;
    // The index does not move after a removal, since the pair brought in from the end has not been
    // checked yet. The walk goes on after a match because GhostFollowAgent adds a pair on each
    // call for a water ghost.
    for (size_t i = 0; i < w.size();) {
        if (w[i].second == g) {
            // The last pair moves into the freed place.
            w[i] = w.back();
            w.pop_back();
        } else {
            ++i;
        }
    }
}

void Handler(AvTrigger* t);

// Both flags of the assertion decide the ghost's height, one from the body and one from the water,
// so they may not be combined.
void Init(AvGhost* g, HModel model, uint32_t hash, float duration, const float point[3], uint32_t flags) {
    ASSERTMSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
              "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    *g = AvGhost();
    g->flags = flags;
    g->model = model;
    std::copy(point, point + 3, g->position);
    uint32_t count = 0, first = 0;
    ModelFindSequences(model, hash, &count, &first);
    // A hash the model does not have falls back to sequence 0.
    if (!count)
        first = 0;
    uint32_t mode = 2;
    // Duration 0 means the length of the sequence itself, played in mode 6 instead of 2. A
    // duration that is not finite gets no trigger, so the ghost stays until it is destroyed or
    // faded out by a call.
    if (duration == 0) {
        duration = AvSeqGetLength(model, (int32_t)first);
        mode = 6;
    }
    ModelPlaySequence(model, first, mode);
    if (std::isfinite(duration))
        TriggerCreateWithCallback(TRIGGER_TYPE_GHOST_DESTROY_START, duration, (uintptr_t)g, g, Handler, &g->triggers);
}

// The ghost takes over the model handle, which GhostDestroy closes. A reused ghost still has its
// old contents until Init overwrites them.
AvGhost* Take(HModel model, uint32_t hash, float duration, const float point[3], uint32_t flags) {
    GhostState& s = S();
    AvGhost* g;
    if (!s.free.empty()) {
        g = s.free.front();
        s.free.pop_front();
    } else {
        g = new AvGhost;
    }
    Init(g, model, hash, duration, point, flags);
    s.active.push_back(g);
    return g;
}

void Handler(AvTrigger* t) {
    uint32_t type = t->GetType();
    ASSERTMSG(type == TRIGGER_TYPE_GHOST_DESTROY_START || type == TRIGGER_TYPE_GHOST_DESTROY_FINAL ||
                  type == TRIGGER_TYPE_SEQUENCE_CHANGE,
              "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || trigger->GetType() == "
              "TRIGGER_TYPE_GHOST_DESTROY_FINAL || trigger->GetType() == TRIGGER_TYPE_SEQUENCE_CHANGE");
    auto* g = reinterpret_cast<AvGhost*>(t->m_value);
    // Taken off the ghost's list first, because GhostDestroy releases the triggers still in it,
    // and this one is still being read below.
    TriggerRemove(t);
    if (type == TRIGGER_TYPE_GHOST_DESTROY_FINAL) {
        GhostDestroy(g);
    } else if (type == TRIGGER_TYPE_SEQUENCE_CHANGE) {
        for (const AvAction& a : t->m_actions) {
            ASSERTMSG(a.code == ACTION_GHOST_CHANGE_SEQUENCE, "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
            ModelPlayAnim(g->model, a.hash, 0);
        }
        t->m_actions.clear();
    } else if (type == TRIGGER_TYPE_GHOST_DESTROY_START) {
        // Runs when the ending begins, while the model is still held. A direct call of
        // GhostDestroy does not run it.
        if (g->destroyCallback)
            g->destroyCallback(g);
        float fade = ModelStopEffects(g->model, false);
        // The model's effects may need time to die down. A fade of 1.5 seconds keeps the ghost
        // active and animated that long, until the final trigger destroys it; 0 destroys it at
        // once.
        if (fade != 0) {
            g->flags |= GHOST_FLAG_FADING;
            TriggerCreateWithCallback(TRIGGER_TYPE_GHOST_DESTROY_FINAL, fade, (uintptr_t)g, g, Handler, &g->triggers);
        } else {
            GhostDestroy(g);
        }
    }
}

// A beam's end on a view: its model's attach point, else the middle of its
// height.
Coord3f BeamEnd(const AvView* view, uint32_t attachPoint) {
    Coord3f p;
    if (AvGetAttachPoint(view->m_model, attachPoint, &p))
        return p;
    return {view->m_position.x, view->m_position.y, view->m_position.z - view->m_size[1][1] * 0.5f};
}

// When the followed agent has no view, the ghost stays where it last was.
void Follow(AvGhost* g) {
    AvView* view = ManagerFindAgent(g->followedAgent);
    if (!view)
        return;
    g->flags |= GHOST_FLAG_DIRTY;
    Coord3f p;
    AvView* target = g->flags & GHOST_FLAG_BEAM ? ManagerFindAgent(g->targetAgent) : nullptr;
    // A beam needs an attach point and a model at both ends. Its two ends go to shader parameters
    // 1 and 2, while the ghost itself sits at the followed agent's position. If the target is
    // gone, the ghost is placed like one without a beam.
    if (g->attachPoint && view->m_model && target && target->m_model) {
        Coord3f a = BeamEnd(view, g->attachPoint), b = BeamEnd(target, g->attachPoint);
        const float source[4] = {a.x, a.y, a.z, 1}, end[4] = {b.x, b.y, b.z, 1};
        ModelSetShaderParam(g->model, 1, source);
        ModelSetShaderParam(g->model, 2, end);
        g->position[0] = view->m_position.x;
        g->position[1] = view->m_position.y;
        g->position[2] = view->m_position.z;
    } else if (g->attachPoint && view->m_model && AvGetAttachPoint(view->m_model, g->attachPoint, &p)) {
        g->position[0] = p.x;
        g->position[1] = p.y;
        g->position[2] = p.z;
    } else {
        g->position[0] = view->m_position.x;
        g->position[1] = view->m_position.y;
        g->position[2] = view->m_position.z;
        if (g->flags & GHOST_FLAG_CENTER_ON_BODY)
            g->position[2] -= view->m_size[1][1] * 0.5f;
    }
    // Comes last because it overrides the height from any of the cases above. z grows downwards,
    // so a water level of 10 gives 9.5, just above the surface.
    if (g->flags & GHOST_FLAG_WATER_EFFECT)
        g->position[2] = MapGetWaterLevel() - 0.5f;
}

void Step(AvGhost* g, float dt, std::vector<HGrModel>* drawList) {
    // Following comes first, so the direction to a target is measured from this step's position.
    if (g->flags & GHOST_FLAG_FOLLOW_AGENT)
        Follow(g);
    if (g->flags & GHOST_FLAG_FACE_TARGET) {
        // A target without a view leaves the last direction in place; the followed agent's facing
        // is not used instead. An offset of (3, 4) becomes (0.6, 0.8), and no offset gives (0, 0),
        // which is replaced below.
        if (AvView* t = ManagerFindAgent(g->targetAgent)) {
            float dx = t->m_position.x - g->position[0], dy = t->m_position.y - g->position[1];
            float len = std::sqrt(dx * dx + dy * dy);
            g->direction[0] = len > 0 ? dx / len : 0;
            g->direction[1] = len > 0 ? dy / len : 0;
            g->flags |= GHOST_FLAG_DIRTY;
        }
    } else if (g->flags & GHOST_FLAG_FOLLOW_AGENT) {
        if (AvView* v = ManagerFindAgent(g->followedAgent)) {
            g->direction[0] = v->m_facing[0];
            g->direction[1] = v->m_facing[1];
            g->flags |= GHOST_FLAG_DIRTY;
        }
    }
    // The model needs a forward vector with a length, so a missing direction becomes the x axis.
    if (!g->direction[0] && !g->direction[1])
        g->direction[0] = 1;
    // A ghost that neither moves nor turns skips this call; the flag is cleared at the end of the
    // step.
    if (g->flags & GHOST_FLAG_DIRTY) {
        const float forward[3] = {g->direction[0], g->direction[1], 0};
        ModelSetPositionForward(g->model, g->position, forward);
    }
    ModelAnimate(g->model, dt, drawList, (g->flags & GHOST_FLAG_FADING) ? 1 : 0);
    g->flags &= ~GHOST_FLAG_DIRTY;
}

}  // namespace

// Returns null when the model cannot be preloaded, so callers must check. GHOST_FLAG_NO_PRELOAD
// skips that test.
AvGhost* GhostCreate(const char16_t* modelFile, uint32_t hash, float duration, const float point[3], uint32_t flags) {
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(modelFile))
        return nullptr;
    HModel model = ModelCreate(modelFile, point, (flags & GHOST_FLAG_MODEL_ALT) ? 10 : 2, nullptr);
    ModelSetLayer(model, 2);
    return Take(model, hash, duration, point, flags);
}

// The ghost gets a handle of its own; the caller keeps the one passed in and still has to close
// it.
AvGhost* GhostCreateFromModel(HModel model, uint32_t hash, float duration, const float point[3], uint32_t flags) {
    return Take((HModel)HandleDuplicate(model), hash, duration, point, flags);
}

// Places the ghost at the agent once; GhostFollowAgent is needed for it to keep up. Without a view
// it starts at the origin.
AvGhost* GhostCreateAtAgent(HModel model, uint32_t hash, float duration, AgentId agent, uint32_t flags) {
    float point[3] = {0, 0, 0};
    if (AvView* v = ManagerFindAgent(agent)) {
        point[0] = v->m_position.x;
        point[1] = v->m_position.y;
        point[2] = v->m_position.z;
        if (flags & GHOST_FLAG_CENTER_ON_BODY)
            point[2] -= v->m_size[1][1] * 0.5f;
        const float forward[3] = {1, 0, 0};
        ModelSetPositionForward(model, point, forward);
    }
    return GhostCreateFromModel(model, hash, duration, point, flags);
}

void GhostDestroy(AvGhost* g) {
    GhostState& s = S();
    // A second call finds nothing in the active list and returns before the model is closed twice.
    auto it = std::find(s.active.begin(), s.active.end(), g);
    if (it == s.active.end())
        return;  // already on its way out
    HandleClose(g->model);
    g->model = nullptr;
    // The triggers hold the ghost's address, so none may be left to fire once it is reused.
    while (!g->triggers.empty())
        TriggerRelease(g->triggers.back());
    if (g->flags & GHOST_FLAG_WATER_EFFECT)
        RemoveWater(g);
    s.active.erase(it);
    // Not put in the free list yet, so Take cannot hand it out again before the next step while
    // callers up the stack still hold it.
    s.dying.push_back(g);
}

void GhostFadeOut(AvGhost* g, float delay) {
    // Unlisted at once, so GhostFindWater no longer returns a ghost that is about to end, although
    // it goes on following its agent.
    if (g->flags & GHOST_FLAG_WATER_EFFECT)
        RemoveWater(g);
    TriggerCreateWithCallback(TRIGGER_TYPE_GHOST_DESTROY_START, delay, (uintptr_t)g, g, Handler, &g->triggers);
}

void GhostFollowAgent(AvGhost* g, AgentId agent) {
    g->followedAgent = agent;
    // The attach point comes from the ghost's own model; with 0 the ghost goes to the agent's
    // position.
    g->attachPoint = ModelGetAttachId(g->model);
    g->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_DIRTY;
    if (g->flags & GHOST_FLAG_WATER_EFFECT)
        S().water.push_back({agent, g});
}

// Has an effect only on a ghost that follows an agent, since the beam is set up in Follow. It
// shares targetAgent with GhostSetFaceTarget, so the later call decides the target of both.
void GhostSetBeamTarget(AvGhost* g, AgentId agent) {
    g->targetAgent = agent;
    g->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_DIRTY;
}

void GhostSetFaceTarget(AvGhost* g, AgentId agent) {
    g->targetAgent = agent;
    g->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_DIRTY;
}

// Stops facing a target. On a following ghost the next step replaces this direction by the agent's
// facing.
void GhostSetDirection(AvGhost* g, const float direction[2]) {
    g->direction[0] = direction[0];
    g->direction[1] = direction[1];
    g->flags = (g->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_DIRTY;
}

void GhostSetScale(AvGhost* g, float scale) {
    if (scale != 0)
        ModelSetScale(g->model, scale);
}

void GhostSetColor(AvGhost* g, uint32_t color) {
    float f[5];
    if (!GhostColorValues(color, f))
        return;
    HGrTexture blit = nullptr, source = nullptr;
    ModelGetTexture(g->model, 0, &blit, &source);
    // The texture is shared with every model of the file: the tint goes on
    // a copy of its own.
    if (HGrTexture base = blit ? blit : source) {
        HGrTexture copy = GrTextureDuplicate(base);
        GrTextureAdjust(copy, f[0], f[1], f[2], f[3], f[4]);
        ModelSetBlitTexture(g->model, 0, copy);
        HandleClose(copy);
    }
    HandleCloseSafe(blit);
    HandleCloseSafe(source);
}

// The trigger is returned so that the caller can add the sequences to play to its actions; Handler
// accepts only ACTION_GHOST_CHANGE_SEQUENCE there.
AvTrigger* GhostQueueSequenceChange(AvGhost* g, float delay) {
    return TriggerCreateWithCallback(TRIGGER_TYPE_SEQUENCE_CHANGE, delay, (uintptr_t)g, g, Handler, &g->triggers);
}

void GhostPlaySequence(AvGhost* g, uint32_t hash) {
    ModelPlayAnim(g->model, hash, 0);
}

AvGhost* GhostFindWater(AgentId agent) {
    for (auto& [a, g] : S().water)
        if (a == agent)
            return g;
    return nullptr;
}

// Returns true when at least one model was added to the draw list.
bool GhostStepAll(float seconds, std::vector<HGrModel>* drawList) {
    GhostState& s = S();
    // Ghosts destroyed since the last step become reusable here, before the walk.
    s.free.splice(s.free.end(), s.dying);
    size_t before = drawList->size();
    // A ghost's step may not end it (that is the triggers' work), so the
    // list stays as it is while it is walked.
    for (AvGhost* g : s.active)
        Step(g, seconds, drawList);
    return drawList->size() > before;
}

// GhostDestroy moves ghosts from active to dying, which ends the first loop and leaves two lists
// to delete from. Destroy callbacks are not run.
void GhostShutdown() {
    GhostState& s = S();
    while (!s.active.empty())
        GhostDestroy(s.active.front());
    for (auto* list : {&s.dying, &s.free}) {
        for (AvGhost* g : *list)
            delete g;
        list->clear();
    }
    s.water.clear();
    s.water.shrink_to_fit();
}

// Counts ghosts that are still fading, but not those already destroyed.
uint32_t GhostActiveCount() {
    return (uint32_t)S().active.size();
}
