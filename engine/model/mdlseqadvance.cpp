// The advance of an instance's sequence slots over time: play-once holds,
// loops, cross-fades and blends, the smoothing of the loop point, layers.
#include <algorithm>

#include "engine/model/mdlanimint.h"

namespace {

// Smoothing needs a sequence longer than 20000, so its two windows of 10000, one after the start
// and one before the end, can never overlap.
constexpr int64_t SMOOTH_MIN_LENGTH = 20000;
constexpr int64_t SMOOTH_HALF = 10000;

ModelEventHook s_events = nullptr;
ModelReadyHook s_ready = nullptr;

}  // namespace

void MdlAnimSetHooks(ModelEventHook events, ModelReadyHook ready) {
    s_events = events;
    s_ready = ready;
}

// The global hook takes precedence: the instance's own fx callback is used only while no global
// one is set, so an event never reaches both.
void IMdlAnimFire(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to) {
    if (s_events)
        s_events(anim, kind, from, to);
    else if (anim && anim->fx && anim->fx->events)
        anim->fx->events(anim, kind, from, to);
}

// Here the instance's own check comes first, then the global hook. With neither set, the materials
// count as ready.
bool IMdlAnimMaterialsReady(ModelAnim* anim) {
    if (anim->materialsReady)
        return anim->materialsReady(anim);
    return s_ready ? s_ready(anim) : true;
}

// The length is an unsigned 32-bit difference added in 64 bits. The end is capped at INT32_MAX
// because Advance stores it in a slot's 32-bit time.
void IMdlSeqSpan(const ModelSequence& q, int64_t* start, int64_t* end) {
    *start = (int32_t)q.start;
    *end = std::min<int64_t>(*start + (int64_t)(q.end - q.start), INT32_MAX);
}

// The owner is one-based: 0 means the skeleton's own keys, and 2 means m_lineage[1]. Callers must
// handle null, which comes back for a bad sequence, an owner out of range or an empty lineage
// entry.
const ModelSkel* IMdlAnimKeySkel(const ModelSkelData* skel, uint32_t sequence) {
    if (!skel || sequence >= skel->m_skel.sequences.size())
        return nullptr;
    uint32_t owner = skel->m_skel.sequences[sequence].owner;
    if (!owner)
        return &skel->m_skel;
    if (owner - 1 < skel->m_lineage.size() && skel->m_lineage[owner - 1])
        return &skel->m_lineage[owner - 1]->m_skel;
    return nullptr;
}

namespace {

// Fires both kinds of events over the slot times [from, to).
void Fire(ModelAnim* anim, int64_t start, int64_t from, int64_t to) {
    // Previous slots, layers and MdlAnimAdvanceSlot pass null here, so they move without firing
    // events.
    if (!anim)
        return;
    // Kind 0 gets times relative to the sequence start, kind 1 the slot times themselves.
    IMdlAnimFire(anim, 0, from - start, to - start);
    IMdlAnimFire(anim, 1, from, to);
}

bool Advance(ModelAnim* anim, const ModelSkel* skel, ModelSlot* slot, int32_t ticks) {
    if (slot->sequence >= skel->sequences.size())
        return false;
    const ModelSequence& q = skel->sequences[slot->sequence];
    int64_t s, e;
    IMdlSeqSpan(q, &s, &e);
    // A loop offset at or past the end loops the whole sequence.
    int64_t l = (int64_t)q.loopOffset < e - s ? s + q.loopOffset : s;
    // A held slot never moves. It reports true for as long as its sequence has any length.
    if (slot->flags & MODEL_PLAY_HOLD)
        return e != s;
    int64_t old = slot->time, now = old + ticks;
    if (s <= now && now < e) {
        Fire(anim, s, old, now);
        slot->time = (int32_t)now;
        return true;
    }
    if (e == s)
        return false;
    // The step that reaches the end still fires its events and returns true. The next call finds
    // the slot at the end and returns false, which is what removes a finished layer.
    if (slot->flags & MODEL_PLAY_ONCE) {
        slot->time = (int32_t)e;
        if (old >= e)
            return false;
        Fire(anim, s, old, e);
        return true;
    }
    // With s = 0, e = 1000 and l = 400, a step of 300 from 900 gives now = 1200 and t = 400 + 800
    // % 600 = 600. Events then fire over [900, 1000) and [400, 600). The divisor can't be zero,
    // since l is below e and the empty span has already returned.
    int64_t t = now;
    if (now > e)
        t = l + (now - l) % (e - l);
    else if (now < l)
        t = e - (e - now) % (e - l);
    slot->time = (int32_t)t;
    Fire(anim, s, old, e);
    // Landing on the end itself starts no new pass yet: the next advance
    // fires from the loop start.
    if (now != e)
        Fire(anim, s, l, t);
    return true;
}

}  // namespace

bool MdlAnimAdvanceSlot(const ModelSkel* skel, ModelSlot* slot, int32_t ticks) {
    return Advance(nullptr, skel, slot, ticks);
}

// The weight climbs from 0 to 1 over rampIn and falls back over rampOut. With blendTime 1000 and
// both ramps 200, elapsed 50 gives 0.25 and elapsed 900 gives 0.5. A ramp of zero length fails its
// test, so it is never divided by.
float MdlAnimBlendWeight(const ModelAnim* a) {
    if (a->blendElapsed >= a->blendTime)
        return 0.0f;
    float elapsed = (float)a->blendElapsed;
    if (a->blendElapsed < a->rampIn)
        return 1.0f - ((float)a->rampIn - elapsed) / (float)a->rampIn;
    if (elapsed > (float)a->blendTime - (float)a->rampOut)
        return 1.0f - (elapsed + (float)a->rampOut - (float)a->blendTime) / (float)a->rampOut;
    return 1.0f;
}

// The result is the weight that goes with a->previous, from a running blend or from loop
// smoothing, and 0 when there is neither.
float MdlAnimAdvance(ModelAnim* a, int32_t ticks) {
    const ModelSkel& skel = a->skel->m_skel;
    float w = 0;
    if (Advance(a, &skel, &a->current, ticks))
        a->flags |= MODEL_FLAG_CHANGED;
    if ((a->flags & MODEL_FLAG_BLEND_RUNNING) || a->blendTime) {
        // Adding as unsigned lets the sum wrap. A negative result then fails the range test below
        // and ends the blend.
        a->blendElapsed = (int32_t)((uint32_t)a->blendElapsed + (uint32_t)ticks);
        // A frame without elapsed time keeps a fade that has just begun.
        if (0 <= a->blendElapsed && a->blendElapsed < a->blendTime) {
            w = MdlAnimBlendWeight(a) * a->blendRatio;
            if (Advance(nullptr, &skel, &a->previous, ticks))
                a->flags |= MODEL_FLAG_CHANGED;
        } else {
            a->blendElapsed = 0;
            a->blendTime = 0;
            a->flags &= ~MODEL_FLAG_BLEND_RUNNING;
            w = 0;
        }
    } else if (!(a->current.flags & (MODEL_PLAY_ONCE | MODEL_PLAY_HOLD)) &&
               a->current.sequence < skel.sequences.size()) {
        const ModelSequence& q = skel.sequences[a->current.sequence];
        int64_t s, e, t = a->current.time;
        IMdlSeqSpan(q, &s, &e);
        if (!q.loopOffset && e - s > SMOOTH_MIN_LENGTH) {
            // At 2500 past the start, previous is set to the end with weight 0.5 - 0.125 = 0.375.
            // Both windows reach 0.5 at the loop point and 0 at their outer edge, so the weight
            // doesn't jump when the time wraps.
            if (t - s < SMOOTH_HALF) {
                a->previous = a->current;
                a->previous.time = (int32_t)e;
                a->blendRatio = 0;
                w = 0.5f - (float)(t - s) / 20000.0f;
            } else if (e - t < SMOOTH_HALF) {
                a->previous = a->current;
                a->previous.time = (int32_t)s;
                a->blendRatio = 0;
                w = 0.5f - (float)(e - t) / 20000.0f;
            }
        }
    }
    // Layers that still run are moved down over finished ones, which keeps their order. The resize
    // then drops the tail.
    size_t kept = 0;
    for (size_t i = 0; i < a->layers.size(); ++i) {
        if (Advance(nullptr, &skel, &a->layers[i].slot, ticks)) {
            a->flags |= MODEL_FLAG_CHANGED;
            a->layers[kept++] = a->layers[i];
        }
    }
    a->layers.resize(kept);
    return w;
}
