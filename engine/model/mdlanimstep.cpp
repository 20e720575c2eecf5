// One model's frame: placement, geometry detail by distance, the fade-in
// once its materials are ready, the render queue, and the models linked to
// its attach points, which follow the attach points the bones placed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlanimint.h"
#include "engine/model/mdlimpostor.h"

namespace {

// MdlAnimSetPosition falls back to this pair when its vectors are bad, and MdlAnimSetTranslation
// stores it with the oriented flag off, so there the world transform ignores it.
constexpr float DEFAULT_FORWARD[3] = {0, 1, 0};
constexpr float DEFAULT_UP[3] = {0, 0, -1};
// At 100000 ticks a second this is a fade of 0.4 seconds.
constexpr int32_t FADE_TICKS = 40000;
constexpr uint32_t LINK_ANIMATE_DISABLED = 0x4;
// A mask, not a single bit: it covers 0x02, 0x10, 0x20 and also LINK_AT_PARENT and
// LINK_PARENT_BASIS, and one matching bit is enough.
constexpr uint32_t LINK_NO_QUEUE_WITHOUT_CLOUDS = 0xF2;
constexpr uint32_t LINK_AT_PARENT = 0x40;
constexpr uint32_t LINK_PARENT_BASIS = 0x80;

float Length2(const float v[3]) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// Written so that a length that is not a number fails too.
bool NearUnit(float length2) {
    // The tolerance is on the squared length, so the length itself may be off by about half a
    // percent: 1.004 gives 1.008 and passes, 1.01 gives 1.0201 and fails.
    return std::fabs(length2 - 1.0f) <= 0.01f;
}

// The link flags byte: the low byte of the skeleton class flags.
uint32_t LinkByte(const ModelAnim* a) {
    return a->skel ? a->skel->m_skel.classFlags & 0xFF : 0;
}

// The new value is stored before the callback runs, because the callback reads it from
// currentAlpha and gets only the old one as an argument.
void SetCurrentAlpha(ModelAnim* a, uint32_t value) {
    const uint32_t previous = a->currentAlpha;
    a->currentAlpha = value;
    if (previous != value && a->alphaChanged)
        a->alphaChanged(a, previous);
}

// The moved callback sees the new vectors but the old flags: the callers set MODEL_FLAG_CHANGED
// and MODEL_FLAG_ORIENTED after this returns.
void Place(ModelAnim* a, const float p[3], const float f[3], const float u[3]) {
    memcpy(a->position, p, 12);
    memcpy(a->forward, f, 12);
    memcpy(a->up, u, 12);
    if (a->moved)
        a->moved(a);
}

// Zero alpha keeps the main model out of the queue, but the second model is queued whatever the
// alpha.
void Append(const ModelAnim* a, std::vector<HGrModel>* queue) {
    if (a->grModel && a->currentAlpha != 0)
        queue->push_back(a->grModel);
    if (a->grSecond)
        queue->push_back(a->grSecond);
}

// Queues a resting model and its children without stepping them, so they are drawn as last posed.
// A disabled attach point or a child that is not loaded cuts off everything linked below it.
void AppendTree(const ModelAnim* a, std::vector<HGrModel>* queue) {
    Append(a, queue);
    for (const ModelAttachState& at : a->attach) {
        if (!at.enabled)
            continue;
        for (const ModelAnim* child : at.children)
            if (child->flags & MODEL_FLAG_LOADED)
                AppendTree(child, queue);
    }
}

void SetTranslation(GrMatrix* m, const float p[3]) {
    GrMatrix t = {{{1, 0, 0, p[0]}, {0, 1, 0, p[1]}, {0, 0, 1, p[2]}}, 0};
    *m = t;
}

// Scales the rotation part and leaves the fourth column alone, so the model grows around its own
// origin instead of moving away from the world's.
void ScaleBy(GrMatrix* m, float scale) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m->m[i][j] *= scale;
    m->flags |= GR_MATRIX_SCALE;
}

}  // namespace

// The skeleton and geometry are kept as plain pointers and must outlive this state. A null
// skeleton leaves the state empty and without MODEL_FLAG_LOADED being set here. Flags are only
// added, so those the caller set beforehand, such as MODEL_FLAG_MATERIALS_TESTED, still count
// below.
void MdlAnimInit(ModelAnim* a, const ModelSkelData* skel, const ModelGeomData* geom) {
    a->skel = skel;
    a->geom = geom;
    a->attach.clear();
    a->layers.clear();
    a->transforms.clear();
    a->current = ModelSlot{};
    a->previous = ModelSlot{};
    if (!skel)
        return;
    const ModelSkel& s = skel->m_skel;
    a->attach.resize(s.attachPoints.size());
    for (ModelAttachState& at : a->attach) {
        // The position stays infinite until the point is first placed, so readers must allow for a
        // value that is not finite.
        for (float& c : at.position)
            c = std::numeric_limits<float>::infinity();
        at.transform = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    }
    if (!s.tracks.empty())
        a->flags |= MODEL_FLAG_LOADED;
    if (s.skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED)
        a->flags |= MODEL_FLAG_ANIMATED;
    // Slot times run on the skeleton's own time line, so sequence 0 begins at its start time and
    // not at zero.
    if (!s.sequences.empty())
        a->current.time = (int32_t)s.sequences[0].start;
    // Starts at the nearest level. If the materials already count as tested, the ready bit is set
    // without a pending fade, so the model appears at once.
    a->detail = 1 | ((a->flags & MODEL_FLAG_MATERIALS_TESTED) ? (uint32_t)MODEL_DETAIL_MATERIALS_READY : 0u);
    a->flags |= MODEL_FLAG_CHANGED;
}

// One bad vector replaces both, since a default up beside an arbitrary forward might not give a
// usable basis. The position is not checked.
void MdlAnimSetPosition(ModelAnim* a, const float p[3], const float f[3], const float u[3]) {
    float lf = Length2(f), lu = Length2(u);
    if (!NearUnit(lf) || !NearUnit(lu)) {
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", f[0], f[1], f[2],
               lf, u[0], u[1], u[2], lu);
        f = DEFAULT_FORWARD;
        u = DEFAULT_UP;
    }
    Place(a, p, f, u);
    a->flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED;
}

void MdlAnimSetPositionForward(ModelAnim* a, const float p[3], const float f[3]) {
    float lf = Length2(f);
    if (!NearUnit(lf))
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", f[0], f[1], f[2]);
    // A forward of any length still turns the model; one that is not a
    // number would leave nothing of it to draw.
    if (std::isnan(lf))
        f = DEFAULT_FORWARD;
    Place(a, p, f, DEFAULT_UP);
    a->flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED;
}

void MdlAnimSetTranslation(ModelAnim* a, const float p[3]) {
    Place(a, p, DEFAULT_FORWARD, DEFAULT_UP);
    // Without the oriented flag the world transform is a plain translation. The default vectors
    // are still stored, because children with LINK_PARENT_BASIS build their basis from them.
    a->flags = (a->flags | MODEL_FLAG_CHANGED) & ~MODEL_FLAG_ORIENTED;
}

void MdlAnimSetScale(ModelAnim* a, float scale) {
    ASSERTMSG(scale > 0, "scale>0");
    ASSERTMSG(scale < 10000.0f, "scale<10000.0f");
    a->scale = scale;
    // MdlAnimStep passes over a model that is neither changed nor animated, so a setter that
    // affects the pose has to raise this flag.
    a->flags |= MODEL_FLAG_CHANGED;
}

void MdlAnimWorldTransform(const ModelAnim* a, GrMatrix* out) {
    if (a->flags & MODEL_FLAG_ORIENTED) {
        float rows[3][4];
        ModelBuildBasis(a->position, a->forward, a->up, 1.0f, rows);
        memcpy(out->m, rows, sizeof rows);
        out->flags = GR_MATRIX_ROTATION;
    } else {
        SetTranslation(out, a->position);
    }
    if (a->scale != 1.0f)
        ScaleBy(out, a->scale);
}

// The child is held by plain pointer, so it must be unlinked before it is destroyed. Full detail
// is handed down one level here, not to children the child already has.
void MdlAnimLinkChild(ModelAnim* parent, uint32_t attachIndex, ModelAnim* child) {
    ASSERTMSG(attachIndex < parent->attach.size(), "attachIndex < attach count");
    parent->attach[attachIndex].children.push_back(child);
    if (parent->flags & MODEL_FLAG_FULL_DETAIL)
        child->flags |= MODEL_FLAG_FULL_DETAIL;
    child->flags |= MODEL_FLAG_CHANGED;
    parent->flags |= MODEL_FLAG_CHANGED;
}

// Removes the child from every attach point it is listed under, not just the first.
void MdlAnimUnlinkChild(ModelAnim* parent, ModelAnim* child) {
    for (ModelAttachState& at : parent->attach)
        std::erase(at.children, child);
    parent->flags |= MODEL_FLAG_CHANGED;
}

// Needs a loaded skeleton with a cylinder and a view on the stack, unless full or kept detail
// decides first. The squared distance is divided by the model's size, so larger models keep their
// detail farther out: with size 2, level 1 holds to a distance of about 83, level 2 to about 208,
// and level 4 beyond.
uint32_t MdlAnimDetailLevel(const ModelAnim* a, uint32_t animateFlags) {
    if (MdlFullDetailForced() || (a->flags & MODEL_FLAG_FULL_DETAIL))
        return 1;
    if (animateFlags & MODEL_ANIMATE_KEEP_DETAIL)
        return a->detail & MODEL_DETAIL_LEVELS;
    const float* eye = MdlViewTop()->eye;
    float d[3] = {eye[0] - a->position[0], eye[1] - a->position[1], eye[2] - a->position[2]};
    const ModelCylinder& c = a->skel->m_skel.cylinders[0];
    float size = std::max(2.0f * c.radius, c.top - c.bottom);
    float v = Length2(d) * 72.0f / size;
    if (v < 250000.0f)
        return 1;
    return v < 1562500.0f ? 2 : 4;
}

// A changed level raises MODEL_FLAG_CHANGED so that a still model is stepped again. The hidden
// bits are rewritten on each call, and a stopping model hides its meshes through a local copy of
// the flags, which leaves the caller's untouched.
void MdlAnimDetailStep(ModelAnim* a, uint32_t animateFlags) {
    uint32_t level = MdlAnimDetailLevel(a, animateFlags);
    if (!(a->detail & level)) {
        a->detail = (a->detail & ~MODEL_DETAIL_LEVELS) | level;
        a->flags |= MODEL_FLAG_CHANGED;
    }
    if (a->flags & MODEL_FLAG_STOPPING)
        animateFlags |= MODEL_ANIMATE_HIDE_MESHES;
    if (animateFlags & MODEL_ANIMATE_HIDE_CLOUDS)
        a->detail |= MODEL_DETAIL_CLOUDS_HIDDEN;
    else
        a->detail &= ~MODEL_DETAIL_CLOUDS_HIDDEN;
    if (animateFlags & MODEL_ANIMATE_HIDE_MESHES)
        a->detail |= MODEL_DETAIL_MESHES_HIDDEN;
    else
        a->detail &= ~MODEL_DETAIL_MESHES_HIDDEN;
}

// With a null queue only sequences, followed sounds and the stop of a one-shot are handled;
// fading, posing and children wait for a call with a queue. The returned flags tell the parent
// whether this model still needs stepping and whether a one-shot is finished.
uint32_t MdlAnimStep(ModelAnim* a, int32_t ticks, std::vector<HGrModel>* queue, uint32_t animateFlags,
                     const GrMatrix* world) {
    if (queue && a->grSecond && a->placeSecond && world)
        a->placeSecond(a, world);
    // This path skips the children as well, which is why the end of the step keeps a parent marked
    // as changed while a child is active.
    if (!(a->flags & MODEL_FLAG_LOADED) || !(a->flags & (MODEL_FLAG_CHANGED | MODEL_FLAG_ANIMATED))) {
        if (queue) {
            if (a->sink)
                a->sink(a, 0, world);
            Append(a, queue);
        }
        return a->flags;
    }
    if ((a->flags & MODEL_FLAG_SOUNDS_FOLLOW) && a->moveSounds)
        a->moveSounds(a, world);
    // Cleared before the advance, so that a flag found set afterwards asks for another step.
    // Without a queue nothing is posed, and the change must survive until a step that does.
    if (queue)
        a->flags &= ~MODEL_FLAG_CHANGED;
    float w = MdlAnimAdvance(a, ticks);
    // A one-shot child that has stopped changing is done once its particles
    // are gone.
    if ((a->flags & MODEL_FLAG_ONE_SHOT) && !(a->flags & MODEL_FLAG_CHANGED)) {
        // A finished child returns before it reaches the queue, as the parent's loop asserts.
        // While the stop call reports something other than zero, the flag set below keeps the
        // child linked.
        if (!a->fx || !a->fx->stop || a->fx->stop(a, true) == 0.0f)
            return a->flags;
        a->flags |= MODEL_FLAG_CHANGED;
    }
    if (!queue)
        return a->flags;

    int32_t clock = ModelClockTicks();
    // Tested again on each step until ready. The fade becomes pending only after a failed test, so
    // a model ready at the first test is shown without fading in.
    if (!(a->detail & MODEL_DETAIL_MATERIALS_READY)) {
        a->flags |= MODEL_FLAG_MATERIALS_TESTED;
        if (IMdlAnimMaterialsReady(a)) {
            a->fadeStart = clock;
            a->detail |= MODEL_DETAIL_MATERIALS_READY;
        } else {
            a->detail |= MODEL_DETAIL_FADE_PENDING;
        }
    }
    if ((a->detail & MODEL_DETAIL_MATERIALS_READY) && (a->detail & MODEL_DETAIL_FADE_PENDING)) {
        float alpha = (float)a->targetAlpha / 255.0f;
        // Ticks since the fade began, across the clock's wrap; a clock set
        // back holds the fade at its start.
        int32_t since = std::max((int32_t)((uint32_t)clock - (uint32_t)a->fadeStart), 0);
        // With a target of 255 and 10000 ticks gone, alpha is 0.25 and the drawn value 63. On the
        // first step of the fade it is 0, which keeps the main model out of the queue.
        if (since < FADE_TICKS)
            alpha *= (float)since / (float)FADE_TICKS;
        else
            a->detail &= ~MODEL_DETAIL_FADE_PENDING;
        SetCurrentAlpha(a, (uint32_t)(alpha * 255.0f));
    } else if (a->currentAlpha != a->targetAlpha &&
               !(a->impostorEvaluated && (a->flags & MODEL_FLAG_IMPOSTOR) && ModelImpostorsEnabled())) {
        SetCurrentAlpha(a, a->targetAlpha);
    }
    // A model whose materials are not ready is left out of the queue but is still posed below, so
    // its effects and children carry on.
    if (!(animateFlags & MODEL_ANIMATE_NO_QUEUE) && (a->detail & MODEL_DETAIL_MATERIALS_READY))
        Append(a, queue);

    // Must come before the child loop, which reads the attach transforms written here, and after
    // the advance, which supplies the weight.
    MdlAnimEvaluateBones(a, world, w);
    a->flags |= MODEL_FLAG_POSED;
    if (a->fx && a->fx->effects)
        a->fx->effects(a, ticks, animateFlags);

    uint32_t childFlags = 0;
    for (ModelAttachState& at : a->attach) {
        for (size_t k = 0; k < at.children.size();) {
            ModelAnim* child = at.children[k];
            uint32_t link = LinkByte(child);
            // A disabled attach point still steps a child that asks for it, through its own flag
            // or its link byte.
            if (!(child->flags & MODEL_FLAG_LOADED) || (child->flags & MODEL_FLAG_IMPOSTOR_LINK) ||
                !(at.enabled || (child->flags & MODEL_FLAG_ANIMATE_DISABLED) || (link & LINK_ANIMATE_DISABLED))) {
                ++k;
                continue;
            }
            // A copy, so that one child's scale or link bits do not reach the attach point or its
            // other children.
            GrMatrix placed = at.transform;
            if (child->scale != 1.0f)
                ScaleBy(&placed, child->scale);
            // The child's detail level is therefore measured from the parent's position, not from
            // the attach point.
            memcpy(child->position, a->position, 12);
            if (link & LINK_AT_PARENT)
                SetTranslation(&placed, a->position);
            if (link & LINK_PARENT_BASIS) {
                float rows[3][4];
                ModelBuildBasis(a->position, a->forward, a->up, 1.0f, rows);
                // Overwrites all twelve entries, translation included, so this bit wins over
                // LINK_AT_PARENT when both are set.
                memcpy(placed.m, rows, sizeof rows);
            }
            uint32_t flags = animateFlags;
            // The child is still stepped and posed, just not queued, and the added flag passes on
            // to its own children.
            if ((animateFlags & MODEL_ANIMATE_HIDE_CLOUDS) && (link & LINK_NO_QUEUE_WITHOUT_CLOUDS))
                flags |= MODEL_ANIMATE_NO_QUEUE;
            size_t before = queue->size();
            MdlAnimDetailStep(child, flags);
            uint32_t result = MdlAnimStep(child, ticks, queue, flags, &placed);
            if ((child->flags & MODEL_FLAG_ONE_SHOT) && !(result & MODEL_FLAG_CHANGED)) {
                // The erase moves the next child into index k, so k is not advanced. The callback
                // comes last because it may release the child, which must not be touched
                // afterwards.
                at.children.erase(at.children.begin() + (ptrdiff_t)k);
                ASSERTMSG(before == queue->size(), "oldQueueCount==grModels->Count()");
                if (a->childDone)
                    a->childDone(a, child);
                continue;
            }
            childFlags |= result;
            ++k;
        }
    }
    // Carries activity up the tree: a still parent with a moving child must get past the early
    // return next time.
    if (childFlags & MODEL_FLAGS_ACTIVE)
        a->flags |= MODEL_FLAG_CHANGED;
    return a->flags;
}

void MdlAnimAnimate(ModelAnim* a, float seconds, std::vector<HGrModel>* queue, uint32_t animateFlags) {
    int32_t ticks = MdlSecondsToTicks(seconds);
    if ((a->flags & MODEL_FLAG_IMPOSTOR) && a->impostor && ModelImpostorsEnabled()) {
        if (MdlImpostorsForbidden()) {
            SetCurrentAlpha(a, a->targetAlpha);
        } else {
            int32_t alpha = a->impostor(a, queue, animateFlags);
            // The impostor stands in for the whole model, so its sequences and children are not
            // stepped in this frame.
            if (alpha == MODEL_IMPOSTOR_ONLY)
                return;
            // MODEL_IMPOSTOR_DRAW_MODEL is negative too and leaves the alpha as it is.
            if (alpha >= 0)
                SetCurrentAlpha(a, (uint32_t)alpha);
        }
    }
    // Runs before the test for activity, so that flags raised by a change of level are seen by it.
    if (a->flags & MODEL_FLAG_LOADED)
        MdlAnimDetailStep(a, animateFlags);
    if (a->flags & MODEL_FLAGS_ACTIVE) {
        GrMatrix world;
        MdlAnimWorldTransform(a, &world);
        if (queue && a->sink)
            a->sink(a, 0, &world);
        MdlAnimStep(a, ticks, queue, animateFlags, &world);
    } else if (queue) {
        AppendTree(a, queue);
    }
}
