// What an instance's animation drives besides its bones: the emitters and
// streak points on its attach points, lights on bones, visibility tracks,
// particle clouds, cloth, lightning, streaks, animated lights, texture
// animation, and the sounds and models its sequences' events start.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlanimint.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdltex.h"

namespace {

// Clouds saves up time until at least this many ticks are waiting. At 0.00001 seconds a tick, 500
// ticks are 5 milliseconds.
constexpr int32_t CLOUD_BATCH_TICKS = 500;
constexpr float TICK_SECONDS = 0.00001f;
constexpr float GRAVITY = 980.0f;
constexpr uint32_t RIGIDNESS_MAX = 31;
// Byte offsets into a cloth's record: the weight is the float in bytes 13 to 16 and the rigidness
// the single byte 17, so a record needs at least 18 bytes before either is read.
constexpr uint32_t CLOTH_WEIGHT_AT = 13;
constexpr uint32_t CLOTH_RIGIDNESS_AT = 17;
constexpr uint32_t SEGMENT_BOUND = 0x8;
constexpr uint32_t LIGHTNING_END_Z = 0x1;
constexpr uint32_t LIGHTNING_ANCHORS = 0x2;
constexpr uint32_t TEX_ANIM_ON_CLOCK = 0x8000000;
constexpr uint32_t SOUND_FLAGS = 2049;
constexpr uint32_t SOUND_FLAGS_ALT = 10241;
// A spawn at this time is linked without the one-shot flag. It is the largest int32_t, so a window
// reaches it only when its end is larger still, which the 64-bit bounds of SpawnEvents allow.
constexpr int32_t SPAWN_PERMANENT = 0x7FFFFFFF;
// The width of the visibility word and of the lightning masks. Shifting a 32-bit value by 32 or
// more is undefined, so indices are tested against this before each shift.
constexpr uint32_t MASK_BITS = 32;

// Overrides shared by all instances, set by ModelSetClothOverrides and read at each cloth step.
// Zero means the cloth record's own value is used.
float s_clothWeight = 0;
uint32_t s_clothRigidness = 0;

// What a visibility track can switch. SwitchTargets treats 0 and 5 alike and ignores values it
// does not know.
enum : uint32_t {
    TARGET_MESH = 0,
    TARGET_LIGHT = 1,
    TARGET_CLOUD = 2,
    TARGET_ATTACH = 3,
    TARGET_CLOTH = 4,
    TARGET_MESH_TOO = 5,
};

// Reads a float out of raw record bytes. Going through an integer and memcpy avoids a float access
// at an odd offset, such as the cloth weight at byte 13.
float F32At(const uint8_t* p) {
    float f;
    uint32_t v = ByteLoadU32(p);
    memcpy(&f, &v, 4);
    return f;
}

Coord3f Vec(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// x mod n for a clock that may have passed the top of its range.
int32_t ClockModulo(int64_t length) {
    // A length of zero would divide by zero below, so it gives time 0.
    if (length <= 0)
        return 0;
    // The remainder takes the sign of the clock, so a wrapped clock needs the length added back:
    // with length 1000, a clock of -300 leaves -300 and becomes 700.
    int64_t t = ModelClockTicks() % length;
    return (int32_t)(t < 0 ? t + length : t);
}

const ModelGeom& Geom(const ModelInst* inst) {
    return inst->m_geomData->m_geom;
}

const ModelSkel& Skel(const ModelInst* inst) {
    return inst->m_skelData->m_skel;
}

// Interpolates a track of three floats per key. The track must have at least one key, which the
// callers test first. At key 1 with fraction 0.25, a starts at values[3] and b at values[6], so
// components 10 and 20 give 12.5. A track of one key blends with itself, so nothing past its end
// is read.
void Vec3Key(float out[3], const std::vector<int32_t>& times, const std::vector<float>& values, int32_t time) {
    ModelKeyPos k = MdlKeyFind(times.data(), (uint32_t)times.size(), time);
    const float* a = &values[3 * (size_t)k.index];
    const float* b = times.size() < 2 ? a : a + 3;
    for (int c = 0; c < 3; ++c)
        out[c] = a[c] + k.fraction * (b[c] - a[c]);
}

// The single-float counterpart of Vec3Key, which also accepts an empty track and then returns the
// caller's fallback.
float FloatKey(const std::vector<int32_t>& times, const std::vector<float>& values, int32_t time, float none) {
    if (times.empty())
        return none;
    ModelKeyPos k = MdlKeyFind(times.data(), (uint32_t)times.size(), time);
    float a = values[k.index], b = times.size() < 2 ? a : values[k.index + 1];
    return a + k.fraction * (b - a);
}

// ---------------------------------------------------------------------------
// Placed by the bones

void AttachPlaced(ModelAnim* anim, uint32_t attach, const GrMatrix* placed) {
    // Refreshes every streak segment whose first attach point has just been placed. The two
    // vectors in bytes 44 to 67 of the segment's record are turned by the placed matrix and kept
    // in m_streakPoints, where Streaks later picks them up as the velocities of the segment's two
    // ends.
    ModelInst* inst = ModelInstOf(anim);
    const ModelGeom& g = Geom(inst);
    for (size_t i = 0; i < g.segments.size() && i < inst->m_streakPoints.size(); ++i) {
        const ModelSegment& seg = g.segments[i];
        if (seg.firstAttach != attach)
            continue;
        ModelStreakPoint& p = inst->m_streakPoints[i];
        const Coord3f point = {F32At(seg.record + 44), F32At(seg.record + 48), F32At(seg.record + 52)};
        const Coord3f direction = {F32At(seg.record + 56), F32At(seg.record + 60), F32At(seg.record + 64)};
        const Coord3f a = GrMatrixApplyVector(placed, &point), b = GrMatrixApplyVector(placed, &direction);
        memcpy(p.point, &a, 12);
        memcpy(p.direction, &b, 12);
    }
}

// Carries a light along with its bone. The one stored vector is read by type: a position for an
// omni light, transformed as a point, and a direction for the others, transformed as a vector. A
// light with no handle is passed over.
void LightPlaced(ModelAnim* anim, uint32_t index, const GrMatrix* top) {
    ModelInst* inst = ModelInstOf(anim);
    const ModelGeom& g = Geom(inst);
    if (index >= g.lights.size() || index >= inst->m_lights.size() || !inst->m_lights[index])
        return;
    const ModelLight& l = g.lights[index];
    const Coord3f v = Vec(l.vector);
    if (l.grType == GR_LIGHT_OMNI) {
        const Coord3f p = GrMatrixApplyPoint(top, &v);
        GrLightSetPosition(inst->m_lights[index], &p, 0);
    } else {
        const Coord3f d = GrMatrixApplyVector(top, &v);
        GrLightSetDirection(inst->m_lights[index], &d, 0);
    }
}

// Emitters live in the space of the transform their cloud is drawn by: its
// bone's, as the bones left it this frame, or the root's (the identity).
// Placed once all bones are, since a cloud's bone may follow its emitter's.
void PlaceEmitters(ModelInst* inst) {
    const ModelGeom& g = Geom(inst);
    const ModelSkel& s = Skel(inst);
    // Adds up the attach points the tracks bring, a five-bit count in bits 8 to 12 of each track's
    // flags: 0x0300 adds 3. Emitters on attach points at or past the sum are left alone, and the
    // clamp keeps the sum within the attach array.
    size_t posed = 0;
    for (const ModelTrack& t : s.tracks)
        posed += (t.boneFlags >> 8) & 0x1F;
    posed = std::min(posed, inst->attach.size());
    for (size_t i = 0; i < g.emitters.size() && i < inst->m_emitterIndex.size(); ++i) {
        const ModelEmitter& e = g.emitters[i];
        if (e.actionPoint >= posed || inst->m_emitterIndex[i] == (uint32_t)-1 || e.cloud >= inst->m_clouds.size())
            continue;
        // Without a bone the attach point's transform serves as it stands.
        GrMatrix m = inst->attach[e.actionPoint].transform;
        const int32_t bone = g.clouds[e.cloud].boneIndex;
        if (bone >= 0 && (size_t)bone < inst->transforms.size()) {
            // Inverted on a copy, since the instance's bone transform is still needed. Drawing the
            // cloud applies the bone's transform again, so it has to be taken out of the emitter's
            // here or it would count twice.
            GrMatrix inverse = inst->transforms[(size_t)bone];
            GrMatrixInverse(&inverse);
            GrMatrixMultiply(&m, &inverse, &inst->attach[e.actionPoint].transform);
        }
        // The emitter call takes no matrix; the transform is handed over on the world stack, and
        // the pop restores what was there.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoad(GR_TRANSFORM_WORLD, &m);
        GrCloudSetEmitterTransform(inst->m_clouds[e.cloud].cloud, inst->m_emitterIndex[i]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

// Texture animation k becomes texture transform k of the graphics model.
void TexAnims(ModelAnim* anim, float w) {
    ModelInst* inst = ModelInstOf(anim);
    if (!inst->grModel)
        return;
    const ModelSkel& s = Skel(inst);
    for (uint32_t k = 0; k < s.texAnims.size(); ++k) {
        const ModelTexAnim& t = s.texAnims[k];
        // An animation on the clock loops by itself, over the later of its two last keys:
        // translation ending at 1000 and scale at 1500 loop every 1500 ticks. The others follow
        // the current sequence's time.
        const bool onClock = (t.flags & TEX_ANIM_ON_CLOCK) != 0;
        int32_t time = inst->current.time;
        if (onClock) {
            int64_t length = 0;
            if (!t.translationTimes.empty())
                length = t.translationTimes.back();
            if (!t.scaleTimes.empty())
                length = std::max<int64_t>(length, t.scaleTimes.back());
            // An animation of no length holds its first keys.
            time = ClockModulo(length);
        }
        float move[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
        // The weight w belongs to the previous sequence: at 0.25 the result is 0.75 of the current
        // pose and 0.25 of the previous one. Clock animations have no previous time to blend from,
        // so they are left out.
        const bool blend = w != 0 && !onClock;
        if (!t.translationTimes.empty()) {
            Vec3Key(move, t.translationTimes, t.translations, time);
            if (blend) {
                float other[3];
                Vec3Key(other, t.translationTimes, t.translations, inst->previous.time);
                for (int c = 0; c < 3; ++c)
                    move[c] = (1 - w) * move[c] + w * other[c];
            }
        }
        if (!t.scaleTimes.empty()) {
            Vec3Key(scale, t.scaleTimes, t.scales, time);
            if (blend) {
                float other[3];
                Vec3Key(other, t.scaleTimes, t.scales, inst->previous.time);
                for (int c = 0; c < 3; ++c)
                    scale[c] = (1 - w) * scale[c] + w * other[c];
            }
        }
        // These steps build the matrix on the texture stack and do not commute, so their order
        // matters: the base plus the animated move, the scale, then the half-unit shift. The
        // identity first keeps earlier stack contents out.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        const Coord3f translation = {t.base[0] + move[0], t.base[1] + move[1], t.base[2] + move[2]};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &translation);
        if (!t.scaleTimes.empty()) {
            const Coord3f sc = Vec(scale);
            GrTransformScale(GR_TRANSFORM_TEXTURE, &sc);
        }
        const Coord3f centre = {-0.5f, -0.5f, 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &centre);
        // The shift of 0.5 directly follows the one of -0.5 and cancels it, so a projected texture
        // ends up with the move and scale above followed by the halving, with the second axis
        // flipped.
        if (t.flags & MODEL_TEX_ANIM_PROJECTED) {
            const Coord3f shift = {0.5f, 0.5f, 0}, flip = {0.5f, -0.5f, 1};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &shift);
            GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
        }
        GrModelSetTexTransform(inst->grModel, k);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

// ---------------------------------------------------------------------------
// After the bones

void SwitchTargets(ModelInst* inst, uint32_t track, bool on) {
    // Applies one track's new state to everything it controls. Meshes and cloths are shown or
    // hidden at once and lights switched at once, while clouds and attach points only get a flag
    // that Clouds and Lightnings read later in the same step. An index outside its array is
    // ignored.
    const ModelGeom& g = Geom(inst);
    if (track >= g.visTargets.size())
        return;
    for (const ModelVisTarget& t : g.visTargets[track]) {
        switch (t.type) {
        case TARGET_MESH:
        case TARGET_MESH_TOO:
            if (t.index < inst->m_meshParts && inst->grModel) {
                GrModelSetSubmodelVisible(inst->grModel, t.index, on);
                // The second graphics model mirrors the first only while the instance asks for it.
                if (inst->grSecond && (inst->flags & MODEL_FLAG_SECOND_FOLLOWS))
                    GrModelSetSubmodelVisible(inst->grSecond, t.index, on);
            }
            break;
        case TARGET_LIGHT:
            if (t.index < inst->m_lights.size() && inst->m_lights[t.index])
                (on ? GrLightEnable : GrLightDisable)(inst->m_lights[t.index]);
            break;
        case TARGET_CLOUD:
            if (t.index < inst->m_clouds.size())
                inst->m_clouds[t.index].on = on;
            break;
        case TARGET_ATTACH:
            if (t.index < inst->attach.size())
                inst->attach[t.index].enabled = on;
            break;
        case TARGET_CLOTH:
            // Submodels are numbered meshes first, then clouds, then cloths: with 4 meshes and 2
            // clouds, cloth 1 is submodel 7. Cloths uses the same sum, so the two must change
            // together.
            if (t.index < inst->m_cloths.size() && inst->grModel)
                GrModelSetSubmodelVisible(inst->grModel,
                                          inst->m_meshParts + (uint32_t)inst->m_clouds.size() + t.index, on);
            break;
        default:
            break;
        }
    }
}

// Works out which tracks are on for the current time and keeps one bit for each in m_visibility. A
// track can be on only while its controlling bit is set. Bits change during the loop, so a track
// controlled by an earlier one sees this step's state, and one controlled by a later one sees the
// state of the step before.
void VisibilityTracks(ModelInst* inst) {
    const ModelSkel* s = IMdlAnimKeySkel(inst->m_skelData, inst->current.sequence);
    if (!s)
        return;
    // The word has a bit for 32 tracks: a track or a controlling bit past
    // them has nowhere to keep its state.
    const uint32_t count = std::min<uint32_t>((uint32_t)s->visTracks.size(), MASK_BITS);
    for (uint32_t i = 0; i < count; ++i) {
        const ModelVisTrack& v = s->visTracks[i];
        if (v.bit >= MASK_BITS)
            continue;
        const uint32_t mine = 1u << i;
        bool differs = false;
        if (inst->m_visibility & (1u << v.bit)) {
            uint32_t state = v.initial;
            if (!v.times.empty()) {
                // Keys toggle the state, so the parity of the last key reached is the state. With
                // keys 0, 100 and 200, time 150 has reached key 1 and gives 1, while time 250 has
                // reached key 2 and gives 0. A time before the first key counts as key 0.
                auto after = std::upper_bound(v.times.begin(), v.times.end(), inst->current.time,
                                              [](int32_t t, uint32_t key) { return t < (int32_t)key; });
                const size_t last = after == v.times.begin() ? 0 : (size_t)(after - v.times.begin()) - 1;
                state = (uint32_t)(last & 1);
            }
            // A track is on when its state differs from the initial one, so an initial value of 1
            // turns the meaning of the keys around.
            differs = state != v.initial;
        }
        if (differs) {
            // Targets are switched only when the bit changes, so a steady track makes no graphics
            // calls.
            if (!(inst->m_visibility & mine)) {
                inst->m_visibility |= mine;
                SwitchTargets(inst, i, true);
            }
        } else if (inst->m_visibility & mine) {
            inst->m_visibility &= ~mine;
            SwitchTargets(inst, i, false);
        }
    }
}

// Steps the particle clouds in batches and keeps MODEL_FLAG_PARTICLES in line with whether any is
// still active. An instance without clouds has the flag cleared.
void Clouds(ModelInst* inst, int32_t ticks) {
    if (inst->m_clouds.empty()) {
        inst->flags &= ~MODEL_FLAG_PARTICLES;
        return;
    }
    // Summed in 64 bits and capped, so a long pause cannot overflow the counter. Negative ticks
    // count as zero.
    inst->m_cloudTicks = (int32_t)std::min<int64_t>((int64_t)inst->m_cloudTicks + std::max(ticks, 0), INT32_MAX);
    // While the batch is still filling, no update has said whether particles remain, so the flag
    // is set and the ticks are kept for later calls.
    if (inst->m_cloudTicks < CLOUD_BATCH_TICKS) {
        inst->flags |= MODEL_FLAG_PARTICLES;
        return;
    }
    const ModelGeom& g = Geom(inst);
    // The whole saved time goes into one update: 300 ticks and then 400 make a single step of
    // 0.007 seconds.
    const float seconds = (float)inst->m_cloudTicks * TICK_SECONDS;
    const float* w = MdlWind();
    const Coord3f wind = {w[0], w[1], w[2]};
    bool active = false;
    std::vector<uint32_t> switches;
    for (uint32_t c = 0; c < inst->m_clouds.size(); ++c) {
        switches.clear();
        for (size_t i = 0; i < g.emitters.size() && i < inst->m_emitterIndex.size(); ++i) {
            const ModelEmitter& e = g.emitters[i];
            const uint32_t at = inst->m_emitterIndex[i];
            if (e.cloud != c || at == (uint32_t)-1)
                continue;
            // The list is indexed by the emitter's number within its cloud, not by its place in
            // the geometry. Numbers in between that are not met stay 0, which is off.
            if (switches.size() <= at)
                switches.resize(at + 1, 0);
            // An emitter runs only while its cloud is on, its attach point exists and that attach
            // point is enabled.
            switches[at] = inst->m_clouds[c].on && e.actionPoint < inst->attach.size() &&
                           inst->attach[e.actionPoint].enabled;
        }
        // Every cloud is updated even after one has reported itself active; the flag needs just
        // one.
        if (GrCloudUpdate(inst->m_clouds[c].cloud, seconds, &wind, (uint32_t)switches.size(),
                          switches.empty() ? nullptr : switches.data()))
            active = true;
    }
    inst->m_cloudTicks = 0;
    if (active)
        inst->flags |= MODEL_FLAG_PARTICLES;
    else
        inst->flags &= ~MODEL_FLAG_PARTICLES;
}

// Moves each cloth on by the elapsed time under wind and gravity, after bringing its level of
// detail in line with the instance's. It needs the graphics model, since the update is given the
// submodel the cloth belongs to.
void Cloths(ModelInst* inst, int32_t ticks, uint32_t animateFlags) {
    const ModelGeom& g = Geom(inst);
    if (inst->m_cloths.empty() || !inst->grModel)
        return;
    if (!(animateFlags & MODEL_ANIMATE_KEEP_DETAIL)) {
        const uint32_t level = inst->detail & MODEL_DETAIL_LEVELS;
        const bool reduced = (inst->detail & MODEL_DETAIL_CLOTH_REDUCED) != 0;
        // True only when the recorded state does not match the level: a level other than 1 not yet
        // reduced, or level 1 still reduced. That is why flipping the bit afterwards is enough,
        // and why the cloths are not told again on each step.
        if ((level != 1 && !reduced) || (level == 1 && reduced)) {
            for (HGrCloth c : inst->m_cloths)
                GrClothSetLod(c, reduced ? 0 : 1);
            inst->detail ^= MODEL_DETAIL_CLOTH_REDUCED;
        }
    }
    const float* w = MdlWind();
    const float seconds = (float)ticks * TICK_SECONDS;
    for (uint32_t k = 0; k < inst->m_cloths.size() && k < g.cloths.size(); ++k) {
        const std::vector<uint8_t>& r = g.cloths[k].record;
        if (r.size() <= CLOTH_RIGIDNESS_AT)
            continue;
        uint32_t rigidness;
        float weight;
        // A cloth without a usable weight is skipped for this step, which also keeps the divisions
        // below from dividing by zero.
        if (!MdlClothStepValues(r[CLOTH_RIGIDNESS_AT], F32At(&r[CLOTH_WEIGHT_AT]), s_clothRigidness, s_clothWeight,
                                &rigidness, &weight))
            continue;
        // The wind pushes a heavy cloth less while gravity's share grows with the weight: at
        // weight 2 a wind of 10 gives 5, and gravity adds 1960 on z.
        const Coord3f force = {w[0] / weight, w[1] / weight, w[2] / weight + GRAVITY * weight};
        GrClothUpdate(inst->m_cloths[k], seconds, rigidness, inst->grModel,
                      inst->m_meshParts + (uint32_t)inst->m_clouds.size() + k, &force, weight);
    }
}

// An anchor point: a world position the caller gave. The lightning is drawn
// by the root transform (the identity), in world space like the attach
// points, so the anchor is taken as it stands.
Coord3f Anchor(const ModelInst* inst, uint32_t which) {
    return Vec(inst->m_mtl.shaderParams[which]);
}

// Gives each lightning its current end positions, then updates it with a mask of the start points
// and a mask of the end points that are enabled.
void Lightnings(ModelInst* inst, int32_t ticks) {
    const ModelGeom& g = Geom(inst);
    const float seconds = (float)ticks * TICK_SECONDS;
    for (size_t n = 0; n < inst->m_lightnings.size() && n < g.lightnings.size() && n < inst->m_lightningPoints.size();
         ++n) {
        const ModelLightning& l = g.lightnings[n];
        const ModelLightningPoints& points = inst->m_lightningPoints[n];
        HGrLightning h = inst->m_lightnings[n];
        // The masks and the points go by the graphics core's numbers: the
        // points it refused at build are passed over.
        uint32_t startMask = 0, endMask = 0;
        // A start record is 24 bytes and an end record 16. Testing the end of the record keeps a
        // cut-off last one from being read.
        for (size_t i = 0; i < points.starts.size() && 24 * i + 24 <= l.starts.size(); ++i) {
            const uint8_t* p = &l.starts[24 * i];
            const uint32_t ap = ByteLoadU32(p), at = points.starts[i];
            // The attach point must exist even when an anchor supplies the position, because its
            // enabled state is read below.
            if (ap >= inst->attach.size() || at == (uint32_t)-1)
                continue;
            Coord3f pos = (l.flags & LIGHTNING_ANCHORS) ? Anchor(inst, 1) : Vec(inst->attach[ap].position);
            const float range[2] = {F32At(p + 12), F32At(p + 16)};
            GrLightningSetSource(h, at, ByteLoadU32(p + 4), F32At(p + 8), range, &pos, ByteLoadU32(p + 20));
            // A disabled point still gets its position but no bit in the mask. A point numbered 32
            // or more has no bit to set.
            if (inst->attach[ap].enabled && at < MASK_BITS)
                startMask |= 1u << at;
        }
        for (size_t i = 0; i < points.ends.size() && 16 * i + 16 <= l.ends.size(); ++i) {
            const uint8_t* p = &l.ends[16 * i];
            const uint32_t ap = ByteLoadU32(p), at = points.ends[i];
            if (ap >= inst->attach.size() || at == (uint32_t)-1)
                continue;
            Coord3f pos = (l.flags & LIGHTNING_ANCHORS) ? Anchor(inst, 2) : Vec(inst->attach[ap].position);
            // Here x and y stay with the attach point and only the height comes from the second
            // anchor. With full anchors the position is already that anchor.
            if ((l.flags & LIGHTNING_END_Z) && !(l.flags & LIGHTNING_ANCHORS))
                pos.z = Anchor(inst, 2).z;
            const float range[2] = {F32At(p + 8), F32At(p + 12)};
            GrLightningSetTarget(h, at, ByteLoadU32(p + 4), range, &pos);
            if (inst->attach[ap].enabled && at < MASK_BITS)
                endMask |= 1u << at;
        }
        GrLightningUpdate(h, seconds, startMask, endMask);
    }
}

// Feeds each streak emitter the positions and velocities of its two ends. The velocities are those
// AttachPlaced kept, so the bones must have been placed before this runs.
void Streaks(ModelInst* inst, int32_t ticks) {
    const ModelGeom& g = Geom(inst);
    if (inst->m_streaks.empty())
        return;
    const ModelSkel& s = Skel(inst);
    const float seconds = (float)ticks * TICK_SECONDS;
    for (size_t i = 0; i < g.segments.size() && i < inst->m_streakPoints.size(); ++i) {
        const ModelSegment& seg = g.segments[i];
        const ModelStreakPoint& p = inst->m_streakPoints[i];
        if (p.emitter == (uint32_t)-1 || seg.streakIndex >= inst->m_streaks.size() ||
            seg.firstAttach >= inst->attach.size() || seg.secondAttach >= inst->attach.size())
            continue;
        // The space the streak is drawn in: its bone's transform, or the
        // root transform (the identity).
        GrMatrix space;
        GrMatrixIdentity(&space);
        const int32_t bone = g.streaks[seg.streakIndex].boneIndex;
        if (bone >= 0 && (size_t)bone < inst->transforms.size()) {
            // Attach positions and velocities are in world space, and drawing applies the bone's
            // transform again, so they are first taken through its inverse.
            space = inst->transforms[(size_t)bone];
            GrMatrixInverse(&space);
        }
        const Coord3f a = Vec(inst->attach[seg.firstAttach].position), b = Vec(inst->attach[seg.secondAttach].position);
        const Coord3f va = Vec(p.point), vb = Vec(p.direction);
        const Coord3f posA = GrMatrixApplyPoint(&space, &a), posB = GrMatrixApplyPoint(&space, &b);
        const Coord3f velA = GrMatrixApplyVector(&space, &va), velB = GrMatrixApplyVector(&space, &vb);
        GrStreakUpdateEmitter(inst->m_streaks[seg.streakIndex], p.emitter, seconds, &posA, &velA, &posB, &velB);
        if (p.curve && p.curve <= s.scalarCurves.size()) {
            const uint32_t color =
                MdlInstCurveColor(inst, s.scalarCurves[p.curve - 1], (seg.mode & SEGMENT_BOUND) != 0);
            GrStreakSetEmitterColor(inst->m_streaks[seg.streakIndex], p.emitter, &color);
        }
    }
    // Several segments may feed one streak, so the bounds wait until every emitter has moved.
    for (HGrStreak st : inst->m_streaks)
        GrStreakUpdateBounds(st);
}

// Sets colour, intensity and range of the animated lights from the current sequence's time,
// without blending in the previous one.
void AnimLights(ModelInst* inst) {
    const ModelGeom& g = Geom(inst);
    const int32_t time = inst->current.time;
    for (const ModelAnimLight& a : g.animLights) {
        // Light numbers start at 1. For 0 the subtraction wraps to the largest value, and the test
        // below turns it away.
        const uint32_t index = a.lightId - 1;
        if (!a.lightId || index >= g.lights.size() || index >= inst->m_lights.size() || !inst->m_lights[index])
            continue;
        const ModelLight& l = g.lights[index];
        uint8_t rgb[3] = {l.rgb[0], l.rgb[1], l.rgb[2]};
        if (!a.colorTimes.empty()) {
            ModelKeyPos k = MdlKeyFind(a.colorTimes.data(), (uint32_t)a.colorTimes.size(), time);
            const uint8_t* c0 = &a.colors[3 * (size_t)k.index];
            const uint8_t* c1 = a.colorTimes.size() < 2 ? c0 : c0 + 3;
            // Interpolated in float and then cut to a whole number: 200 towards 100 at fraction
            // 0.25 gives 175, and 10 towards 15 at 0.5 gives 12.
            for (int c = 0; c < 3; ++c)
                rgb[c] = (uint8_t)((float)c0[c] + k.fraction * ((float)c1[c] - (float)c0[c]));
        }
        // A property without keys keeps the value of the light's own record.
        const float intensity = FloatKey(a.intensityTimes, a.intensities, time, l.intensity);
        const float nearRange = FloatKey(a.nearTimes, a.nears, time, l.nearRange);
        const float farRange = FloatKey(a.farTimes, a.fars, time, l.farRange);
        GrLightSetDiffuse(inst->m_lights[index], rgb, intensity);
        // With a far range of 0 the light's range is left as it was.
        if (farRange != 0)
            GrLightSetRange(inst->m_lights[index], nearRange, farRange);
    }
}

// The step after the bones. VisibilityTracks has to come before Clouds and Lightnings, since it
// sets the cloud and attach point switches they read. Lightnings and Streaks use the attach
// positions the bones left.
void Effects(ModelAnim* anim, int32_t ticks, uint32_t animateFlags) {
    ModelInst* inst = ModelInstOf(anim);
    MdlInstCurveColors(inst);
    MdlInstBinaryConstants(inst);
    VisibilityTracks(inst);
    Clouds(inst, ticks);
    Cloths(inst, ticks, animateFlags);
    Lightnings(inst, ticks);
    Streaks(inst, ticks);
    AnimLights(inst);
}

// Stops the clouds of the instance and, recursively, of everything on its attach points, and
// returns the longest value a cloud reported, not their sum. The clouds stop whatever the argument
// says; it only decides whether the stopping flag is set, and false does not clear it.
float Stop(ModelInst* inst, bool stopping) {
    if (stopping)
        inst->flags |= MODEL_FLAG_STOPPING;
    float longest = 0;
    for (ModelInstCloud& c : inst->m_clouds)
        longest = std::max(longest, GrCloudStop(c.cloud));
    for (ModelAttachState& at : inst->attach)
        for (ModelAnim* child : at.children)
            longest = std::max(longest, Stop(ModelInstOf(child), stopping));
    return longest;
}

// ---------------------------------------------------------------------------
// Events

void ApplyVars(const ModelInst* inst, HSound sound) {
    for (const auto& [key, value] : inst->m_soundVars)
        SndScriptSetVar(sound, key, value);
}

// Starts the current sequence's sounds whose time lies from "from" up to but not including "to".
// An event at 100 therefore plays in the window 100 to 200 and not also in 0 to 100. The list must
// be sorted by sequence and, within one, by time: the search relies on the first and the loop's
// end on the second.
void SoundEvents(ModelInst* inst, int64_t from, int64_t to) {
    const ModelSkel& s = Skel(inst);
    if (s.sounds.empty() || (inst->flags & MODEL_FLAG_NO_SOUNDS))
        return;
    const uint32_t sequence = inst->current.sequence;
    auto it = std::lower_bound(s.sounds.begin(), s.sounds.end(), sequence,
                               [](const ModelSound& x, uint32_t q) { return x.sequence < q; });
    GrMatrix world;
    float rows[3][4];
    // A scale of 1 means that sound offsets turn and move with the instance but do not grow with
    // it.
    ModelBuildBasis(inst->position, inst->forward, inst->up, 1.0f, rows);
    memcpy(world.m, rows, sizeof rows);
    world.flags = GR_MATRIX_ROTATION;
    for (; it != s.sounds.end() && it->sequence == sequence && it->time < to; ++it) {
        if (it->time < from)
            continue;
        // Checked again here: a composed model's skeleton is a copy whose
        // names come from another file.
        if (it->nameIndex >= s.soundNames.size()) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Model %S: sound name %u of %u",
                       MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str(), it->nameIndex,
                       (uint32_t)s.soundNames.size());
            continue;
        }
        ModelInstSound entry{};
        // The offset is kept untransformed in the entry, while the world position worked out from
        // it is only used to start the sound.
        for (int c = 0; c < 3; ++c)
            entry.offset[c] = (float)it->pos[c];
        const Coord3f local = Vec(entry.offset);
        const Coord3f at = GrMatrixApplyPoint(&world, &local);
        const float position[3] = {at.x, at.y, at.z};
        const std::u16string name =
            ModelResolvePath(inst->m_skelData->m_name.c_str(), s.soundNames[it->nameIndex].c_str());
        // An infinite or NaN volume plays as silence.
        const float volume = std::isfinite(it->volume) ? it->volume : 0.0f;
        entry.sound = SndPlay3d(name.c_str(), (inst->flags & MODEL_FLAG_SOUND_FLAGS_ALT) ? SOUND_FLAGS_ALT : SOUND_FLAGS,
                                position, volume);
        if (!entry.sound)
            continue;
        // Variables set before this sound existed are applied now; ModelSetSoundVar reaches only
        // sounds already in the lists.
        ApplyVars(inst, entry.sound);
        inst->m_eventSounds.push_back(entry);
        inst->flags |= MODEL_FLAG_SOUNDS_FOLLOW;
    }
}

// Creates and attaches the models the current sequence spawns in the half-open window. The keys
// come from the skeleton that holds the sequence, while the names come from the instance's own, so
// each name index is checked against the latter.
void SpawnEvents(ModelInst* inst, int64_t from, int64_t to) {
    const ModelSkel* keys = IMdlAnimKeySkel(inst->m_skelData, inst->current.sequence);
    const ModelSkel& own = Skel(inst);
    if (!keys || keys->spawns.empty())
        return;
    const std::u16string& display = inst->m_skelData->m_name;
    // The files this model hangs from: a spawn of one of them would grow a
    // chain without end.
    std::vector<std::u16string> chain;
    // The walk starts at the instance itself, so a model cannot spawn itself either. Names are
    // folded on both sides so that they compare alike.
    for (const ModelInst* up = inst; up; up = up->m_parent)
        chain.push_back(MdlInstFoldName(up->m_skelData->m_name.c_str()));
    HModel self = nullptr;
    for (const ModelSpawn& sp : keys->spawns) {
        if (sp.skip || sp.time < from || sp.time >= to)
            continue;
        if (sp.nameIndex >= own.spawnNames.size()) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Model %S: spawn name %u of %u",
                       MdlDisplayName(display.c_str()).c_str(), sp.nameIndex, (uint32_t)own.spawnNames.size());
            continue;
        }
        const std::u16string name = ModelResolvePath(display.c_str(), own.spawnNames[sp.nameIndex].c_str());
        if (std::find(chain.begin(), chain.end(), MdlInstFoldName(name.c_str())) != chain.end()) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Model %S: spawns '%S', which it already hangs from",
                       MdlDisplayName(display.c_str()).c_str(), MdlDisplayName(name.c_str()).c_str());
            continue;
        }
        // The instance's own handle is not kept; a second one reaches it.
        if (!self)
            self = (HModel)HandleCreate(inst, "HModel", MODEL_KEY, nullptr, nullptr);
        HModel child = MdlInstCreateBelow(name.c_str(), inst->position, chain);
        // An attach id of 0 means there is nowhere to link the child. The local handle is closed
        // whether or not it was linked.
        if (uint32_t key = ModelGetAttachId(child))
            ModelLink(self, key, child, sp.time == SPAWN_PERMANENT ? 0u : (uint32_t)MODEL_LINK_ONE_SHOT);
        HandleClose(child);
    }
    if (self)
        HandleClose(self);
}

// Does nothing until the instance is loaded. Kind 0 starts sounds and any other kind spawns
// models.
void Events(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to) {
    ModelInst* inst = ModelInstOf(anim);
    if (!(inst->flags & MODEL_FLAG_LOADED))
        return;
    if (kind == 0)
        SoundEvents(inst, from, to);
    else
        SpawnEvents(inst, from, to);
}

// Runs once all bones are placed. The blend weight matters only to the texture animations.
void BonesDone(ModelAnim* anim, float w) {
    PlaceEmitters(ModelInstOf(anim));
    TexAnims(anim, w);
}

}  // namespace

// The entry points through which the animation code reaches these effects. They are matched by
// position, so their order must follow the fields of ModelEffectProcs.
const ModelEffectProcs g_mdlInstEffects = {
    AttachPlaced,
    LightPlaced,
    BonesDone,
    Effects,
    [](ModelAnim* anim, bool stopping) { return Stop(ModelInstOf(anim), stopping); },
    Events,
};

// Picks the values for one cloth step. Each override that is not zero replaces the record's value,
// independently of the other. The rigidness is clamped, so 40 becomes 31 and 0 becomes 1. A weight
// that is zero, negative, infinite or NaN returns false and leaves both outputs untouched, even
// when it came from the override.
bool MdlClothStepValues(uint32_t rigidness, float weight, uint32_t rigidnessOverride, float weightOverride,
                        uint32_t* rigidnessOut, float* weightOut) {
    const float w = weightOverride != 0 ? weightOverride : weight;
    const uint32_t r = rigidnessOverride ? rigidnessOverride : rigidness;
    // The force divides by the weight; a weightless cloth would fly off.
    if (!(w > 0) || !std::isfinite(w))
        return false;
    *weightOut = w;
    *rigidnessOut = std::clamp<uint32_t>(r, 1, RIGIDNESS_MAX);
    return true;
}

// Clearing the list along with the handles keeps ModelSetSoundVar from passing closed ones on.
void MdlInstCloseEventSounds(ModelInst* inst) {
    for (ModelInstSound& s : inst->m_eventSounds)
        HandleCloseSafe(s.sound);
    inst->m_eventSounds.clear();
}

float ModelStopEffects(HModel model, bool stopping) {
    return Stop(ModelInstFrom(model), stopping);
}

// Stores the variable for sounds yet to start and passes it to those already in the ambient and
// event lists. The pairs stay sorted by id with one entry each, which the binary search needs.
void ModelSetSoundVar(HModel model, uint32_t variableId, int32_t value) {
    ModelInst* inst = ModelInstFrom(model);
    auto& vars = inst->m_soundVars;
    auto it = std::lower_bound(vars.begin(), vars.end(), variableId,
                               [](const std::pair<uint32_t, int32_t>& v, uint32_t id) { return v.first < id; });
    if (it != vars.end() && it->first == variableId) {
        // An unchanged value returns before any sound is touched.
        if (it->second == value)
            return;
        it->second = value;
    } else {
        vars.insert(it, {variableId, value});
    }
    for (const std::vector<ModelInstSound>* list : {&inst->m_ambientSounds, &inst->m_eventSounds})
        for (const ModelInstSound& s : *list)
            SndScriptSetVar(s.sound, variableId, value);
}

// Takes effect for every instance at its next cloth step. Passing 0 for either value hands it back
// to the cloth records.
void ModelSetClothOverrides(float weight, uint32_t rigidness) {
    s_clothWeight = weight;
    s_clothRigidness = rigidness;
}
