// Posing the bones: each bone's keys at its slot times, blended with the
// previous sequence or its layers, composed down the bone hierarchy. The
// hierarchy runs on a stack of our own, sized by the skeleton, so that no
// depth a file asks for can overrun the graphics core's stacks.
#include <cmath>
#include <cstring>

#include "engine/gr/grtransform.h"
#include "engine/model/mdlanimint.h"

namespace {

constexpr uint32_t ALL_PARTS = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR;

void Multiply(GrMatrix* out, const GrMatrix& a, const float b[3][4]) {
    GrMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b[0][j] + a.m[i][1] * b[1][j] + a.m[i][2] * b[2][j];
        r.m[i][3] += a.m[i][3];
    }
    r.flags = ALL_PARTS;
    *out = r;
}

void Translate(GrMatrix* m, const float t[3]) {
    for (int i = 0; i < 3; ++i)
        m->m[i][3] += m->m[i][0] * t[0] + m->m[i][1] * t[1] + m->m[i][2] * t[2];
}

struct Pose {
    float t[3] = {0, 0, 0};
    float q[4] = {0, 0, 0, 1};
    float s[3] = {1, 1, 1};
    bool rotates = false, scales = false;
};

void Vec3At(float out[3], const std::vector<int32_t>& times, const std::vector<float>& values, int32_t time) {
    uint32_t n = (uint32_t)times.size();
    ModelKeyPos k = MdlKeyFind(times.data(), n, time);
    const float* a = &values[3 * k.index];
    if (n < 2) {
        memcpy(out, a, 12);
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = (1.0f - k.fraction) * a[c] + k.fraction * a[3 + c];
}

// The keys of one bone of a skeleton at a time; a bone the skeleton does
// not have, or a missing skeleton, rests.
Pose Sample(const ModelSkel* keys, uint32_t bone, int32_t time) {
    Pose p;
    if (!keys || bone >= keys->tracks.size())
        return p;
    const ModelTrack& t = keys->tracks[bone];
    if (!t.translationTimes.empty())
        Vec3At(p.t, t.translationTimes, t.translations, time);
    if (!t.rotationTimes.empty()) {
        p.rotates = true;
        uint32_t n = (uint32_t)t.rotationTimes.size();
        ModelKeyPos k = MdlKeyFind(t.rotationTimes.data(), n, time);
        const float* a = &t.rotations[4 * k.index];
        // A lone key is normalised like a blended one.
        MdlQuatNlerp(p.q, a, n < 2 ? a : a + 4, k.fraction);
    }
    if (!t.scaleTimes.empty()) {
        p.scales = true;
        Vec3At(p.s, t.scaleTimes, t.scales, time);
    }
    return p;
}

void Blend(Pose* p, const Pose& o, float w) {
    for (int c = 0; c < 3; ++c) {
        p->t[c] = (1.0f - w) * p->t[c] + w * o.t[c];
        p->s[c] = (1.0f - w) * p->s[c] + w * o.s[c];
    }
    float q[4];
    MdlQuatNlerp(q, p->q, o.q, w);
    memcpy(p->q, q, 16);
    p->rotates |= o.rotates;
    p->scales |= o.scales;
}

void Billboard(GrMatrix* top, uint32_t boneFlags) {
    float rows[3][4] = {};
    for (int i = 0; i < 3; ++i) {
        rows[i][i] = std::sqrt(top->m[i][0] * top->m[i][0] + top->m[i][1] * top->m[i][1] + top->m[i][2] * top->m[i][2]);
        rows[i][3] = top->m[i][3];
    }
    GrMatrix diagonal;
    memcpy(diagonal.m, rows, sizeof rows);
    const ModelView* view = MdlViewTop();
    Multiply(top, diagonal, (boneFlags & MODEL_BONE_UPRIGHT) ? view->upright : view->facing);
}


// A child linked in impostor mode is not animated under its parent: it is
// placed where the attach point is, facing as the point faces, so that its
// own impostor shows there. A scaled or degenerate attach point still gives
// unit vectors.
void UnitOr(const float v[3], const float fallback[3], float out[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c)
        out[c] = std::isfinite(l) && l > 0 ? v[c] / l : fallback[c];
}

void PlaceImpostorChild(ModelAnim* child, const GrMatrix& at) {
    static const float forward0[3] = {0, 1, 0}, up0[3] = {0, 0, -1};
    const float p[3] = {at.m[0][3], at.m[1][3], at.m[2][3]};
    const float f[3] = {at.m[0][1], at.m[1][1], at.m[2][1]};
    const float u[3] = {-at.m[0][2], -at.m[1][2], -at.m[2][2]};
    float forward[3], up[3];
    UnitOr(f, forward0, forward);
    UnitOr(u, up0, up);
    MdlAnimSetPosition(child, p, forward, up);
}

}  // namespace

void MdlAnimSinkToGr(ModelAnim* a, uint32_t index, const GrMatrix* m) {
    if (!a->grModel)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoad(GR_TRANSFORM_WORLD, m);
    GrModelSetTransform(a->grModel, index);
    if (a->grSecond && (a->flags & MODEL_FLAG_SECOND_FOLLOWS))
        GrModelSetTransform(a->grSecond, index);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void MdlAnimEvaluateBones(ModelAnim* a, const GrMatrix* world, float w) {
    const ModelSkel& own = a->skel->m_skel;
    const ModelSkel* keys1 = IMdlAnimKeySkel(a->skel, a->current.sequence);
    const ModelSkel* keys2 = w != 0 ? IMdlAnimKeySkel(a->skel, a->previous.sequence) : nullptr;
    // Kept between calls: posing runs every frame for every visible model.
    static std::vector<GrMatrix> saved;
    saved.clear();
    GrMatrix top = *world;
    uint32_t slot = 0, attach = 0, light = 0;
    size_t layer = 0;
    a->transforms.clear();
    for (uint32_t bone = 0; bone < own.tracks.size(); ++bone) {
        const ModelTrack& track = own.tracks[bone];
        // Up the hierarchy by the bone's level count, then a level of its own.
        saved.push_back(top);
        size_t up = std::min<size_t>(track.boneFlags & 0xFF, saved.size() - 1);
        saved.resize(saved.size() - up);
        top = saved.back();

        Pose pose = Sample(keys1, bone, a->current.time);
        while (layer < a->layers.size() && a->layers[layer].bone < bone)
            ++layer;
        if (layer < a->layers.size() && a->layers[layer].bone == bone) {
            for (; layer < a->layers.size() && a->layers[layer].bone == bone; ++layer) {
                const ModelLayer& l = a->layers[layer];
                Blend(&pose, Sample(IMdlAnimKeySkel(a->skel, l.slot.sequence), bone, l.slot.time), l.weight);
            }
        } else if (w != 0) {
            Blend(&pose, Sample(keys2, bone, a->previous.time), w);
        }
        float t[3] = {track.pivot[0] + pose.t[0], track.pivot[1] + pose.t[1], track.pivot[2] + pose.t[2]};
        if (pose.rotates) {
            float rows[3][4];
            MdlQuatRows(rows, pose.q, t);
            Multiply(&top, top, rows);
        } else {
            Translate(&top, t);
        }
        if (track.boneFlags & MODEL_BONE_BILLBOARD)
            Billboard(&top, track.boneFlags);
        if (pose.scales) {
            const float rows[3][4] = {{pose.s[0], 0, 0, 0}, {0, pose.s[1], 0, 0}, {0, 0, pose.s[2], 0}};
            Multiply(&top, top, rows);
        }
        if ((track.boneFlags & MODEL_BONE_LIGHT) && a->fx && a->fx->lightPlaced)
            a->fx->lightPlaced(a, light++, &top);
        for (uint32_t n = (track.boneFlags >> 8) & 0x1F; n && attach < a->attach.size(); --n, ++attach) {
            ModelAttachState& at = a->attach[attach];
            at.transform = top;
            if (attach < own.attachPoints.size())
                Translate(&at.transform, own.attachPoints[attach].offset);
            for (int c = 0; c < 3; ++c) {
                at.position[c] = at.transform.m[c][3];
                at.direction[c] = at.transform.m[c][1];
            }
            for (ModelAnim* child : at.children)
                if (child->flags & MODEL_FLAG_IMPOSTOR_LINK)
                    PlaceImpostorChild(child, at.transform);
            if (a->fx && a->fx->attachPlaced)
                a->fx->attachPlaced(a, attach, &at.transform);
        }
        const float back[3] = {-track.pivot[0], -track.pivot[1], -track.pivot[2]};
        Translate(&top, back);
        if (!(track.boneFlags & MODEL_BONE_NO_SLOT)) {
            a->transforms.push_back(top);
            if (a->sink)
                a->sink(a, slot, &top);
            ++slot;
        }
    }
    if (a->fx && a->fx->bonesDone)
        a->fx->bonesDone(a, w);
}
