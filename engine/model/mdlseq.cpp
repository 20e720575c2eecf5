// Choosing what an instance plays: sequences by index or animation id with
// their cross-fades, blends of a second sequence, deformer layers, the
// program-wide fallback ids, and the sequence queries.
#include <algorithm>
#include <unordered_map>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlanimint.h"

namespace {

// As a replacement id this means that there is none, so SequenceFor skips the second search.
constexpr uint32_t NO_REPLACEMENT = 0xFFFFFFFF;
// 0.2 seconds at 100000 ticks a second.
constexpr int32_t CROSS_FADE_TICKS = 20000;

std::unordered_map<uint32_t, uint32_t>* s_fallback = nullptr;

uint32_t SequenceCount(const ModelAnim* a) {
    return a->skel ? (uint32_t)a->skel->m_skel.sequences.size() : 0;
}

// Declared ahead because Play and FollowersPlay call each other, which carries a change down
// through children of children.
void FollowersPlay(ModelAnim* a, uint32_t animationId);

void Play(ModelAnim* a, uint32_t sequence, uint32_t playFlags) {
    // Going on with the same sequence changes only the play flags: time and fade are kept, and the
    // followers are not told.
    if ((playFlags & MODEL_PLAY_CONTINUE) && a->current.sequence == sequence) {
        a->flags |= MODEL_FLAG_CHANGED;
        a->current.flags = playFlags;
        return;
    }
    // With a ratio of 0 the previous slot has no weight, so the new sequence shows in full at
    // once.
    if (playFlags & MODEL_PLAY_NO_FADE) {
        a->blendRatio = 0;
        a->blendElapsed = 0;
        a->blendTime = 0;
        a->flags &= ~MODEL_FLAG_BLEND_RUNNING;
    } else if (a->flags & MODEL_FLAG_BLEND_RUNNING) {
        // This is the share of the previous slot. At 0.5 or more that slot is still the main one
        // seen, so it is left to fade as it was and only the current sequence is replaced.
        float w = MdlAnimBlendWeight(a) * a->blendRatio;
        if (w < 0.5f) {
            // The playing sequence fades out from the weight it showed,
            // over a time in proportion to that weight.
            a->previous = a->current;
            a->blendRatio = 1.0f - w;
            a->blendTime = a->rampOut = (int32_t)(w * 0.2f * 100000.0f);
            a->rampIn = 0;
            a->blendElapsed = 0;
        }
    } else if (a->blendElapsed >= a->blendTime || MdlAnimBlendWeight(a) * a->blendRatio < 0.5f) {
        // Reached when the last fade is over or its old sequence weighs less than half. The
        // playing sequence then fades out from full weight over the whole time. If the old one
        // still weighs more, it goes on fading, so quick changes do not restart the fade.
        a->previous = a->current;
        a->blendRatio = 1.0f;
        a->blendTime = CROSS_FADE_TICKS;
        a->rampIn = 0;
        a->rampOut = CROSS_FADE_TICKS;
        a->blendElapsed = 0;
    }
    const ModelSequence& q = a->skel->m_skel.sequences[sequence];
    a->current.sequence = sequence;
    a->current.flags = playFlags;
    int64_t s, e;
    IMdlSeqSpan(q, &s, &e);
    // The time is set on the span of the new sequence, at its end when it is to be played from
    // there.
    a->current.time = (int32_t)((playFlags & MODEL_PLAY_FROM_END) ? e : s);
    a->flags |= MODEL_FLAG_CHANGED;
    FollowersPlay(a, q.animId);
}

// The sequence with an id, else with its fallback's id, else the first.
uint32_t SequenceFor(const ModelSkel* skel, uint32_t animationId) {
    // The fallback is followed once and not chained: if 7 falls back to 9 and 9 to 11, a skeleton
    // without 7 and 9 gets its first sequence. The skeleton must have at least one sequence, as 0
    // is answered when nothing matches.
    uint32_t count = 0;
    int32_t found = MdlSkelFindSequence(skel, animationId, &count);
    uint32_t replacement = 0;
    if (found < 0 && MdlAnimFallback(animationId, &replacement) && replacement != NO_REPLACEMENT)
        found = MdlSkelFindSequence(skel, replacement, &count);
    return found < 0 ? 0 : (uint32_t)found;
}

void FollowersPlay(ModelAnim* a, uint32_t animationId) {
    const ModelSkel& skel = a->skel->m_skel;
    for (size_t i = 0; i < a->attach.size(); ++i) {
        bool anchor = i < skel.attachPoints.size() && skel.attachPoints[i].key == MODEL_ATTACH_KEY_ANCHOR;
        for (ModelAnim* child : a->attach[i].children) {
            // Children without sequences are passed over here because SequenceFor would answer 0
            // for them, and Play would index an empty list.
            if (!(child->flags & MODEL_FLAG_FOLLOWS_PARENT) || !SequenceCount(child))
                continue;
            uint32_t flags = child->current.flags;
            // A child on the anchor point, or one marked as one-shot, is not started again if it
            // already plays the matching sequence; for another sequence it changes as usual.
            if (anchor || (child->flags & MODEL_FLAG_ONE_SHOT))
                flags |= MODEL_PLAY_CONTINUE;
            Play(child, SequenceFor(&child->skel->m_skel, animationId), flags);
        }
    }
}

// Unlike SequenceFor this uses no fallback: the layer functions must act on the very id asked for,
// or do nothing.
int32_t FirstSequence(const ModelAnim* a, uint32_t animationId) {
    uint32_t count = 0;
    return SequenceCount(a) ? MdlSkelFindSequence(&a->skel->m_skel, animationId, &count) : -1;
}

}  // namespace

int32_t MdlSkelFindSequence(const ModelSkel* skel, uint32_t animationId, uint32_t* count) {
    const std::vector<ModelSequence>& q = skel->sequences;
    // Needs the sequences sorted by animation id, variants side by side. With ids 1, 4, 4, 7,
    // asking for 4 answers index 1 and a count of 2; asking for 5 answers -1 and a count of 0.
    auto lo = std::lower_bound(q.begin(), q.end(), animationId,
                               [](const ModelSequence& s, uint32_t id) { return s.animId < id; });
    auto hi = std::upper_bound(lo, q.end(), animationId,
                               [](uint32_t id, const ModelSequence& s) { return id < s.animId; });
    *count = (uint32_t)(hi - lo);
    return lo == hi ? -1 : (int32_t)(lo - q.begin());
}

void MdlAnimPlaySequence(ModelAnim* a, uint32_t sequence, uint32_t playFlags) {
    if (!SequenceCount(a))
        return;
    // Play indexes the list with this number directly, so the caller must keep it in range.
    ASSERTMSG(sequence < SequenceCount(a), "seqIndex < m_skel->m_seqCount");
    Play(a, sequence, playFlags);
}

void MdlAnimPlayAnim(ModelAnim* a, uint32_t animationId, uint32_t playFlags) {
    if (!SequenceCount(a))
        return;
    Play(a, SequenceFor(&a->skel->m_skel, animationId), playFlags);
}

// Plays a second sequence over the current one for a limited time. It takes the previous slot, the
// one cross-fades use, while the current slot plays on. The ramps must fit within the blend time.
void MdlAnimBlendSequence(ModelAnim* a, uint32_t sequence, float startTime, float blendTime, float rampIn,
                          float rampOut, float blendRatio) {
    ASSERTMSG(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    int32_t start = MdlSecondsToTicks(startTime), length = MdlSecondsToTicks(blendTime);
    int32_t in = MdlSecondsToTicks(rampIn), out = MdlSecondsToTicks(rampOut);
    ASSERTMSG((int64_t)in + out <= length, "rampInTime+rampOutTime<=blendTime");
    // A running blend is not replaced; a new one has to wait until it ends.
    if (!SequenceCount(a) || (a->flags & MODEL_FLAG_BLEND_RUNNING))
        return;
    ASSERTMSG(sequence < SequenceCount(a), "seqIndex < m_skel->m_seqCount");
    const ModelSequence& q = a->skel->m_skel.sequences[sequence];
    int64_t s, e;
    IMdlSeqSpan(q, &s, &e);
    a->previous.sequence = sequence;
    a->previous.flags = 0;
    // Added in 64 bits and held to the end of the span, so a start time beyond the sequence begins
    // on its last tick.
    a->previous.time = (int32_t)std::min(s + start, e);
    a->blendTime = length;
    a->blendRatio = blendRatio;
    a->rampIn = in;
    a->rampOut = out;
    a->blendElapsed = 0;
    a->flags |= MODEL_FLAG_BLEND_RUNNING | MODEL_FLAG_CHANGED;
    // The followers do not blend: they get an ordinary Play of the second sequence's id.
    FollowersPlay(a, q.animId);
}

// Starts a sequence as a layer, with one entry for each bone its deformer list names. If layers of
// that sequence exist, only their flags and time are touched; their weight stays, and
// MdlAnimSetLayerWeight changes it.
void MdlAnimAddLayer(ModelAnim* a, uint32_t animationId, float weight, uint32_t playFlags) {
    int32_t found = FirstSequence(a, animationId);
    std::u16string name = a->skel ? a->skel->m_name : u"";
    if (found < 0) {
        LogMsg(LOG_NOTE, "model %S has no deformers for sequence 0x%x", name.c_str(), animationId);
        return;
    }
    weight = std::clamp(weight, 0.0f, 1.0f);
    const ModelSequence& q = a->skel->m_skel.sequences[(uint32_t)found];
    bool had = false;
    for (ModelLayer& layer : a->layers) {
        if (layer.slot.sequence != (uint32_t)found)
            continue;
        had = true;
        layer.slot.flags = playFlags;
        // Without the continue flag the existing layers start again from the beginning.
        if (!(playFlags & MODEL_PLAY_CONTINUE))
            layer.slot.time = (int32_t)q.start;
    }
    if (had) {
        a->flags |= MODEL_FLAG_CHANGED;
        return;
    }
    const ModelSkel* owner = IMdlAnimKeySkel(a->skel, (uint32_t)found);
    const ModelDeformerList* list = nullptr;
    if (owner) {
        for (const ModelDeformerList& d : owner->deformers) {
            // The first list not below the id ends the search, which relies on the lists being in
            // ascending order of id; whether it is the right one is tested after the loop.
            if (d.animId >= q.animId) {  // (id, variant) not below (id, 0)
                list = &d;
                break;
            }
        }
    }
    if (!list || list->animId != q.animId) {
        LogMsg(LOG_NOTE, "model %S has no deformers for sequence 0x%x:%d", name.c_str(), q.animId, 0);
        return;
    }
    // The stored numbers count from 1, so number 3 is bone 2.
    for (uint32_t number : list->deformers)
        a->layers.push_back(ModelLayer{{playFlags, (int32_t)q.start, (uint32_t)found}, number - 1, weight});
    // Layers are kept in order of bone; the stable sort leaves those of the same bone in the order
    // they were added.
    std::stable_sort(a->layers.begin(), a->layers.end(),
                     [](const ModelLayer& x, const ModelLayer& y) { return x.bone < y.bone; });
    a->flags |= MODEL_FLAG_CHANGED;
}

void MdlAnimSetLayerPhase(ModelAnim* a, uint32_t animationId, float phase) {
    int32_t found = FirstSequence(a, animationId);
    if (found < 0)
        return;
    const ModelSequence& q = a->skel->m_skel.sequences[(uint32_t)found];
    float p = std::clamp(phase, 0.0f, 1.0f);
    // The phase is a fraction of the span: 0.25 on a span from 1000 to 5000 puts the layer at
    // 2000.
    int64_t s, e;
    IMdlSeqSpan(q, &s, &e);
    for (ModelLayer& layer : a->layers)
        if (layer.slot.sequence == (uint32_t)found)
            layer.slot.time = (int32_t)(s + (int64_t)(p * (double)(e - s)));
    a->flags |= MODEL_FLAG_CHANGED;
}

void MdlAnimRemoveLayer(ModelAnim* a, uint32_t animationId) {
    int32_t found = FirstSequence(a, animationId);
    if (found < 0)
        return;
    std::erase_if(a->layers, [&](const ModelLayer& layer) { return layer.slot.sequence == (uint32_t)found; });
    a->flags |= MODEL_FLAG_CHANGED;
}

// A weight that is not a number holds the layer still rather than
// poisoning the blend.
void MdlAnimSetLayerWeight(ModelAnim* a, uint32_t animationId, float weight) {
    int32_t found = FirstSequence(a, animationId);
    if (found < 0)
        return;
    // Only NaN differs from itself. It has to be caught before the clamp, which would let it
    // through.
    weight = weight == weight ? std::clamp(weight, 0.0f, 1.0f) : 0.0f;
    for (ModelLayer& layer : a->layers)
        if (layer.slot.sequence == (uint32_t)found)
            layer.weight = weight;
    a->flags |= MODEL_FLAG_CHANGED;
}

void MdlSkelSequenceInfo(const ModelSkelData* skel, uint32_t sequence, ModelSequenceInfo* data) {
    ASSERTMSG(data, "data");
    const std::vector<ModelSequence>& q = skel->m_skel.sequences;
    if (q.empty()) {
        *data = ModelSequenceInfo{0, 0, 0};
        return;
    }
    // A wrong index is logged and answered with the first sequence's data, so the caller gets
    // usable values but no sign of the error.
    if (sequence >= q.size()) {
        LogMsg(LOG_ERROR, "Attempt to query invalid sequence %d on model %S", (int)sequence, skel->m_name.c_str());
        sequence = 0;
    }
    data->animationId = q[sequence].animId;
    // Ticks to seconds: 250000 ticks give 2.5.
    data->duration = (float)(q[sequence].end - q[sequence].start) * 0.00001f;
    data->value = q[sequence].value;
}

std::vector<ModelSequenceEvent> MdlSkelSequenceEvents(const ModelSkel* skel, uint32_t sequence) {
    std::vector<ModelSequenceEvent> out;
    if (sequence >= skel->sequences.size())
        return out;
    const ModelSequence& q = skel->sequences[sequence];
    // The end is exclusive and is also held to the number of event times. Kinds are read by the
    // same index, so the two lists must run in step.
    for (uint32_t i = q.firstEvent; i < q.endEvent && i < skel->eventTimes.size(); ++i)
        out.push_back(ModelSequenceEvent{skel->eventKinds[i], skel->eventTimes[i]});
    return out;
}

void MdlSkelSequenceIds(const ModelSkel* skel, std::vector<uint32_t>* ids) {
    ASSERTMSG(ids, "sequenceArray");
    // Appends without clearing, and an id with several variants comes once for each.
    for (const ModelSequence& q : skel->sequences)
        ids->push_back(q.animId);
}

void ModelSetAnimFallbacks(uint32_t count, const uint32_t (*pairs)[2]) {
    // The table can be set once; MdlAnimFallbacksReset must run before it is set again.
    ASSERTMSG(!s_fallback, "!s_fallback");
    s_fallback = new std::unordered_map<uint32_t, uint32_t>();
    // When an id comes twice, emplace keeps the first pair.
    for (uint32_t i = 0; i < count; ++i)
        s_fallback->emplace(pairs[i][0], pairs[i][1]);
}

bool MdlAnimFallback(uint32_t animationId, uint32_t* replacement) {
    if (!s_fallback)
        return false;
    // True means only that a pair exists; its replacement can still be the value for none, which
    // SequenceFor tests itself.
    auto it = s_fallback->find(animationId);
    if (it == s_fallback->end())
        return false;
    *replacement = it->second;
    return true;
}

void MdlAnimFallbacksReset() {
    delete s_fallback;
    // Nulled so that lookups find no table and a new one may be set.
    s_fallback = nullptr;
}
