// The impostor manager: per-instance records, the shared target sets with
// their eight images, the sheet pool, the draw decision and the refresh
// that reclaims images by how much they were asked for.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlimpostor.h"

namespace {

struct Target {
    float camera[3] = {0, 0, 0};
    int32_t requestClock = 0;
    uint32_t requests = 0;
    uint32_t width = 0, height = 0;
    HGrTexture renderTarget = nullptr;
    HGrMaterial mtl = nullptr;
    bool available = false;
    bool rendered = false;
    // An image the renderer could not draw is tried again only after a
    // refresh interval; meanwhile the model draws itself.
    bool failed = false;
    int32_t failedClock = 0;
    float rect[4] = {0, 0, 0, 0};
    int32_t priority = 0;
    uint32_t kind = 0;  // of its set
};

struct TargetSet {
    uint32_t hash = 0;
    const void* geom = nullptr;
    const void* skel = nullptr;
    uint32_t octant = 0;
    uint32_t option = 0;
    uint32_t count = 0;
    MdlImpostorShape shape;
    float pos[3] = {0, 0, 0};
    float facing[3] = {0, 0, 0};
    MdlImpostorProjection proj;
    Target targets[MODEL_IMPOSTOR_ANGLES];
    bool shown = false;
};

struct Record {
    HGrModel quad = nullptr;
    HGrMaterial mtl = nullptr;  // the quad's, not held
    uint32_t alpha = 256;       // none given yet
    uint32_t combine = 0;
    uint32_t setId = 0;
    float pos[3] = {0, 0, 0};
    int32_t clock = -1;
    int32_t blend = -1;
    float a[4] = {0, 0, 0, -1};
    float b[4] = {0, 0, 0, -1};
    bool live = false;
};

struct Manager {
    std::vector<HGrTextureSheet> freeSheets;
    std::vector<HGrTextureSheet> fullSheets;
    bool enabled = false;
    bool targetsChanged = false;
    std::vector<Record> records{1};
    std::vector<uint32_t> freeRecords;
    std::vector<TargetSet> sets{1};
    std::vector<uint32_t> freeSets;
    std::unordered_multimap<uint32_t, uint32_t> byHash;
    uint32_t perf[IMP_COUNTER_COUNT] = {};
    uint32_t resets = 0;
    int32_t lastRefresh = 0;
    uint32_t renderedSinceRefresh = 0;
    MdlImpostorRenderProc render = nullptr;
    void* renderParam = nullptr;
    HGrMaterial dummyMtl = nullptr;
};

Manager& M() {
    static Manager m;
    return m;
}

// The model clock wraps after about six hours; spans are taken modulo 2^32.
int32_t Ticks(int32_t clock, int32_t since) {
    return (int32_t)((uint32_t)clock - (uint32_t)since);
}

Record& RecordOf(uint32_t id) {
    ASSERTMSG(id, "impostorId");
    ASSERTMSG(id < M().records.size() && M().records[id].live, "impostorId < m_impostors.Count()");
    return M().records[id];
}

TargetSet& SetOf(uint32_t id) {
    ASSERTMSG(id, "targetId != 0");
    ASSERTMSG(id < M().sets.size(), "targetId < m_targetSetRef.Count()");
    return M().sets[id];
}

void Facing2(const float forward[3], float out[3]) {
    float l = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    out[0] = l > 0 ? forward[0] / l : 0;
    out[1] = l > 0 ? forward[1] / l : 0;
    out[2] = 0;
}

uint32_t KeyHash(const void* geom, const void* skel, uint32_t octant, uint32_t option) {
    uint64_t words[4] = {(uint64_t)(uintptr_t)geom, (uint64_t)(uintptr_t)skel, octant, option};
    return HashBytes32(words, sizeof(words));
}

Coord2u Dims(const Target& t) {
    return {t.width, t.height};
}

bool Space(const Target& t) {
    Coord2u d = Dims(t);
    for (HGrTextureSheet s : M().freeSheets)
        if (GrTextureSheetCanFit(s, &d))
            return true;
    return false;
}

void SortSheets() {
    Manager& m = M();
    std::vector<HGrTextureSheet> all = m.freeSheets;
    all.insert(all.end(), m.fullSheets.begin(), m.fullSheets.end());
    m.freeSheets.clear();
    m.fullSheets.clear();
    for (HGrTextureSheet s : all)
        (GrTextureSheetIsFull(s) ? m.fullSheets : m.freeSheets).push_back(s);
}

// Solid white, for quads whose image is not there.
HGrMaterial DummyMtl() {
    Manager& m = M();
    if (!m.dummyMtl) {
        uint32_t texels[16];
        std::fill(texels, texels + 16, 0xFFFFFFFFu);
        const void* bits[] = {texels};
        const Coord2u dims{4, 4};
        HGrTexture white = GrTextureCreate(bits, GR_FMT_ARGB_8888, &dims, 1, 0);
        uint32_t op = GR_TEXOP_LOAD, flags = 0;
        m.dummyMtl = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, 0x3E0, 0);
        HandleCloseSafe(white);
    }
    return m.dummyMtl;
}

// The image drawn through texture transform 0, blended with the frame by
// texel alpha times the quad's colour alpha, so that the cross-fade fades
// it in as the model fades out; the blend's alpha test keeps the cleared
// texels around the model out. Unlike the frame's flat quads it takes the
// haze (material flag 0x100 keeps it off), as the model it stands for does.
constexpr uint32_t IMAGE_MTL_FLAGS = 0x3E0 & ~0x100u;
// The quad's colour reaches the stage as its constant.
constexpr uint32_t IMAGE_STAGE_ARGS =
    GR_STAGEARG_COLOR_TEXTURE | GR_STAGEARG_ALPHA_TEXTURE | GR_STAGEARG_ALPHA2_CONSTANT;

HGrMaterial ImageMtl(HGrTexture renderTarget) {
    const uint32_t blend = GR_TEXOP_BLEND, stages = 1, args = IMAGE_STAGE_ARGS, colorOp = GR_TEXOP_LOAD,
                   alphaOp = GR_TEXOP_MODULATE, flags = GR_TEXFLAG_TRANSFORM;
    const int32_t set = 0, transform = 0;
    return GrMaterialCreateMultiPass(1, &blend, &stages, 1, &args, &renderTarget, &colorOp, &alphaOp, &flags, &set,
                                     &transform, IMAGE_MTL_FLAGS, 0);
}

HGrModel MakeQuad(const TargetSet& s, uint32_t combine) {
    float c[4][3];
    MdlImpostorQuadCorners(s.shape, s.proj, c);
    struct Vertex {
        float x, y, z, u, v;
    } v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {c[i][0], c[i][1], c[i][2], (float)(i & 1), (float)((i >> 1) & 1)};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geo = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
    if (!geo)
        return nullptr;
    HGrMaterial mtl = DummyMtl();
    HGrModel quad = GrModelCreate(1, &geo, &mtl, nullptr, nullptr);
    HandleClose(geo);
    if (quad) {
        GrModelSetLayer(quad, MODEL_IMPOSTOR_LAYER);
        GrModelSetCombineMask(quad, combine | MODEL_IMPOSTOR_COMBINE);
    }
    return quad;
}

// Quads showing a target's image go back to the white material.
void Unshow(const Target& t) {
    if (!t.mtl)
        return;
    for (Record& r : M().records)
        if (r.live && r.mtl == t.mtl) {
            if (r.quad)
                GrModelSetMaterial(r.quad, DummyMtl());
            r.mtl = nullptr;
        }
}

// The counters an image of this target is counted in, beside the total.
void CountImage(const Target& t, int32_t step) {
    uint32_t size = t.width == 32 && t.height == 32   ? IMP_COUNTER_SMALL
                    : t.width == 64 && t.height == 64 ? IMP_COUNTER_LARGE
                                                      : IMP_COUNTER_OTHER_SIZE;
    uint32_t* perf = M().perf;
    for (uint32_t c : {(uint32_t)IMP_COUNTER_TARGETS, size, t.kind ? (uint32_t)IMP_COUNTER_KIND_1 : (uint32_t)IMP_COUNTER_KIND_0})
        perf[c] += (uint32_t)step;
}

void GiveUp(Target& t) {
    if (!t.available)
        return;
    Unshow(t);
    HandleCloseSafe(t.mtl);
    t.mtl = nullptr;
    HandleClose(t.renderTarget);
    t.renderTarget = nullptr;
    t.available = false;
    t.rendered = false;
    t.requestClock = 0;
    CountImage(t, -1);
}

bool Allocate(uint32_t setId, uint32_t angle) {
    Target& t = SetOf(setId).targets[angle];
    ASSERTMSG(!t.available, "m_targetSetRef[id]->targets[angle].status == IMP_STATUS_NOT_AVAILABLE");
    Coord2u d = Dims(t);
    for (HGrTextureSheet s : M().freeSheets) {
        GrRect r;
        HGrTexture tex = GrTextureSheetAlloc(s, &d, &r);
        if (!tex)
            continue;
        ASSERTMSG(!t.renderTarget, "!impostor->renderTarget");
        t.renderTarget = tex;
        const float size = (float)MODEL_IMPOSTOR_SHEET_SIZE;
        t.rect[0] = r.x0 / size;
        t.rect[1] = r.y0 / size;
        t.rect[2] = r.x1 / size;
        t.rect[3] = r.y1 / size;
        t.available = true;
        CountImage(t, 1);
        M().targetsChanged = true;
        return true;
    }
    return false;
}

// An image not drawn gives its rectangle back: an empty quad would hide
// the model.
bool Render(uint32_t setId, uint32_t angle, int32_t clock) {
    Manager& m = M();
    Target& t = SetOf(setId).targets[angle];
    if (m.render && !m.render(setId, angle, m.renderParam)) {
        GiveUp(t);
        t.failed = true;
        t.failedClock = clock;
        return false;
    }
    ASSERTMSG(!t.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");
    t.mtl = ImageMtl(t.renderTarget);
    t.rendered = true;
    t.failed = false;
    ++m.renderedSinceRefresh;
    return true;
}

bool Waiting(const Target& t, int32_t clock) {
    return t.failed && Ticks(clock, t.failedClock) <= MODEL_IMPOSTOR_REFRESH_TICKS;
}

uint32_t FindOrCreateSet(const void* geom, const void* skel, const MdlImpostorShape& shape, uint32_t octant,
                         uint32_t option, const float pos[3], const float facing[3]) {
    Manager& m = M();
    uint32_t hash = KeyHash(geom, skel, octant, option);
    auto range = m.byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        TargetSet& s = m.sets[it->second];
        if (s.geom == geom && s.skel == skel && s.option == option && s.octant == octant) {
            ASSERTMSG(s.count, "existing->count");
            ++s.count;
            return it->second;
        }
    }
    uint32_t id;
    if (!m.freeSets.empty()) {
        id = m.freeSets.back();
        m.freeSets.pop_back();
    } else {
        id = (uint32_t)m.sets.size();
        m.sets.emplace_back();
    }
    TargetSet& s = m.sets[id];
    s = TargetSet{};
    s.hash = hash;
    s.geom = geom;
    s.skel = skel;
    s.octant = octant;
    s.option = option;
    s.count = 1;
    s.shape = shape;
    std::memcpy(s.pos, pos, sizeof(s.pos));
    std::memcpy(s.facing, facing, sizeof(s.facing));
    s.proj = MdlImpostorProject(shape);
    uint32_t w, h;
    MdlImpostorImageSize(shape, &w, &h);
    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        float dir[2];
        MdlImpostorCameraDir(k, dir);
        Target& t = s.targets[k];
        t.camera[0] = pos[0] + shape.distance * dir[0];
        t.camera[1] = pos[1] + shape.distance * dir[1];
        t.camera[2] = pos[2] - MODEL_IMPOSTOR_EYE_DROP - MODEL_IMPOSTOR_EYE_RISE;
        t.width = w;
        t.height = h;
        t.kind = shape.kind ? 1 : 0;
    }
    m.byHash.emplace(hash, id);
    return id;
}

void ReleaseSet(uint32_t id) {
    Manager& m = M();
    TargetSet& s = SetOf(id);
    ASSERTMSG(s.count, "existing->count");
    if (--s.count)
        return;
    for (Target& t : s.targets)
        GiveUp(t);
    SortSheets();
    auto range = m.byHash.equal_range(s.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == id) {
            m.byHash.erase(it);
            break;
        }
    m.freeSets.push_back(id);
}

}  // namespace

void MdlImpostorSetRenderer(MdlImpostorRenderProc proc, void* param) {
    M().render = proc;
    M().renderParam = param;
}

MdlImpostorImageJob MdlImpostorJob(uint32_t setId, uint32_t angle) {
    ASSERTMSG(angle < MODEL_IMPOSTOR_ANGLES, "angle < m_targetSetRef[targetId]->numAngles");
    const TargetSet& s = SetOf(setId);
    const Target& t = s.targets[angle];
    MdlImpostorImageJob job;
    job.geom = s.geom;
    job.skel = s.skel;
    job.option = s.option;
    std::memcpy(job.pos, s.pos, sizeof(job.pos));
    std::memcpy(job.facing, s.facing, sizeof(job.facing));
    job.shape = s.shape;
    job.proj = s.proj;
    std::memcpy(job.camera, t.camera, sizeof(job.camera));
    job.renderTarget = t.renderTarget;
    std::memcpy(job.rect, t.rect, sizeof(job.rect));
    return job;
}

uint32_t MdlImpostorCreate(const void* geom, const void* skel, const MdlImpostorShape& shape, const float pos[3],
                           const float forward[3], const float up[3], uint32_t option, uint32_t combine) {
    Manager& m = M();
    float facing[3];
    Facing2(forward, facing);
    uint32_t id;
    if (!m.freeRecords.empty()) {
        id = m.freeRecords.back();
        m.freeRecords.pop_back();
    } else {
        id = (uint32_t)m.records.size();
        m.records.emplace_back();
    }
    ASSERTMSG(id, "newIndex");
    Record& r = m.records[id];
    r = Record{};
    r.live = true;
    r.combine = combine;
    std::memcpy(r.pos, pos, sizeof(r.pos));
    MdlImpostorFacing(up, facing[0], facing[1], r.a, r.b);
    r.setId = FindOrCreateSet(geom, skel, shape, MdlImpostorOctant(facing[0], facing[1]), option, pos, facing);
    return id;
}

void MdlImpostorDestroy(uint32_t id) {
    if (!id)
        return;
    Record& r = RecordOf(id);
    ReleaseSet(r.setId);
    HandleCloseSafe(r.quad);
    r = Record{};
    M().freeRecords.push_back(id);
}

void MdlImpostorMove(uint32_t id, const float pos[3], const float forward[3], const float up[3]) {
    if (!id)
        return;
    Record& r = RecordOf(id);
    std::memcpy(r.pos, pos, sizeof(r.pos));
    float facing[3];
    Facing2(forward, facing);
    uint32_t octant = MdlImpostorOctant(facing[0], facing[1]);
    TargetSet& old = SetOf(r.setId);
    if (octant == old.octant)
        return;
    const void* geom = old.geom;
    const void* skel = old.skel;
    MdlImpostorShape shape = old.shape;
    uint32_t option = old.option;
    ReleaseSet(r.setId);
    r.setId = FindOrCreateSet(geom, skel, shape, octant, option, pos, facing);
    if (r.quad && r.mtl) {
        GrModelSetMaterial(r.quad, DummyMtl());
        r.mtl = nullptr;
    }
    MdlImpostorFacing(up, forward[0], forward[1], r.a, r.b);
}

MdlImpostorAnswer MdlImpostorDecide(uint32_t id, float threshold, uint32_t animateFlags, int32_t clock,
                                    const float eye[3], bool* evaluated) {
    Record& r = RecordOf(id);
    uint32_t setId = r.setId;
    float dx = r.pos[0] - eye[0], dy = r.pos[1] - eye[1], dz = r.pos[2] - eye[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    float l = std::sqrt(dx * dx + dy * dy);
    float vx = l > 0 ? dx / l : 0, vy = l > 0 ? dy / l : 0;
    uint32_t angle = MdlImpostorOctant(vx, vy);
    Target& t = SetOf(setId).targets[angle];
    bool available = t.available;
    bool space = !Waiting(t, clock) && Space(t);
    bool far = d2 >= threshold && (space || available);
    const bool keep = animateFlags & MODEL_ANIMATE_KEEP_DETAIL;
    if (r.blend < 0) {
        r.clock = clock;
        r.blend = far ? MODEL_IMPOSTOR_FULL_BLEND : 0;
    }
    if (!keep) {
        int64_t step = Ticks(clock, r.clock);
        int64_t blend = r.blend + (far ? step : -step);
        r.blend = (int32_t)std::clamp<int64_t>(blend, 0, MODEL_IMPOSTOR_FULL_BLEND);
        r.clock = clock;
    }
    if ((animateFlags & MODEL_ANIMATE_NO_IMPOSTOR_FADE) && d2 < threshold)
        return MdlImpostorAnswer::Model;
    if (!keep && !(d2 < threshold && r.blend == 0)) {
        if (t.requestClock != clock) {
            t.requestClock = clock;
            t.requests = 0;
            t.priority = 0;
        }
        ++t.requests;
        t.priority = std::max(t.priority, r.blend);
    }
    if (evaluated)
        *evaluated = true;
    if (!available && !space)
        return MdlImpostorAnswer::Model;
    if (!r.quad)
        r.quad = MakeQuad(SetOf(setId), r.combine);
    if (!available && Allocate(setId, angle) && !Render(setId, angle, clock)) {
        r.blend = 0;
        return MdlImpostorAnswer::Model;
    }
    Record& rec = r;
    const Target& shown = SetOf(setId).targets[angle];
    ASSERTMSG(shown.mtl, "mtl");
    if (rec.quad && rec.mtl != shown.mtl) {
        GrModelSetMaterial(rec.quad, shown.mtl);
        rec.mtl = shown.mtl;
        float scale[2], move[2];
        MdlImpostorTexTransform(shown.rect, scale, move);
        const GrMatrix tex = {{{scale[0], 0, 0, move[0]}, {0, scale[1], 0, move[1]}, {0, 0, 1, 0}}, 0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoad(GR_TRANSFORM_TEXTURE, &tex);
        GrModelSetTexTransform(rec.quad, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return MdlImpostorAnswer::Impostor;
}

HGrModel MdlImpostorQuad(uint32_t id) {
    return RecordOf(id).quad;
}

void MdlImpostorPlaceQuad(uint32_t id, const float facing[3][4], float viewY, float scale) {
    Record& r = RecordOf(id);
    if (!r.quad)
        return;
    float q[4], rows[3][4];
    MdlImpostorQuadRotation(r.a, r.b, viewY, q);
    const float none[3] = {0, 0, 0};
    MdlQuatRows(rows, q, none);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float basis[3][4] = {{facing[0][0], facing[0][1], facing[0][2], r.pos[0]},
                               {facing[1][0], facing[1][1], facing[1][2], r.pos[1]},
                               {facing[2][0], facing[2][1], facing[2][2], r.pos[2]}};
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, basis[0], basis[1], basis[2]);
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    if (scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(r.quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void MdlImpostorSetQuadAlpha(uint32_t id, uint32_t alpha) {
    Record& r = RecordOf(id);
    if (!r.quad || r.alpha == alpha)
        return;
    r.alpha = alpha;
    const uint32_t color = (alpha << 24) | 0xFFFFFFu;
    GrModelSetColor(r.quad, &color);
}

uint32_t MdlImpostorQuadAlpha(uint32_t id) {
    return RecordOf(id).alpha;
}

bool MdlImpostorFirstShown(uint32_t id) {
    TargetSet& s = SetOf(RecordOf(id).setId);
    const bool first = !s.shown;
    s.shown = true;
    return first;
}

int32_t MdlImpostorBlend(uint32_t id) {
    return RecordOf(id).blend;
}

uint32_t MdlImpostorTargetSet(uint32_t id) {
    return RecordOf(id).setId;
}

bool MdlImpostorImageRect(uint32_t setId, uint32_t angle, float rect[4]) {
    ASSERTMSG(angle < MODEL_IMPOSTOR_ANGLES, "angle < m_targetSetRef[targetId]->numAngles");
    const Target& t = SetOf(setId).targets[angle];
    std::memcpy(rect, t.rect, sizeof(t.rect));
    return t.available;
}

bool MdlImpostorAvailable(uint32_t setId, uint32_t angle) {
    ASSERTMSG(angle < MODEL_IMPOSTOR_ANGLES, "angle < m_targetSetRef[targetId]->numAngles");
    return SetOf(setId).targets[angle].available;
}

uint32_t MdlImpostorImageCount() {
    return M().perf[IMP_COUNTER_TARGETS];
}

uint32_t MdlImpostorGetPerfCount(uint32_t counter) {
    return counter < IMP_COUNTER_COUNT ? M().perf[counter] : 0;
}

uint32_t MdlImpostorSetRefs(uint32_t setId) {
    return SetOf(setId).count;
}

void MdlImpostorRefresh(int32_t clock, uint32_t deviceResets, bool renderTargets) {
    Manager& m = M();
    if (deviceResets != m.resets) {
        m.resets = deviceResets;
        if (!renderTargets) {
            ModelImpostorsShutdown();
        } else {
            if (m.freeSheets.empty() && m.fullSheets.empty() && m.enabled)
                ModelImpostorsInitialize(true);
            // Images are lost with the device: draw them again in place.
            for (uint32_t s = 1; s < m.sets.size(); ++s)
                if (m.sets[s].count)
                    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
                        if (m.sets[s].targets[k].available) {
                            Target& t = m.sets[s].targets[k];
                            Unshow(t);
                            HandleCloseSafe(t.mtl);
                            t.mtl = nullptr;
                            Render(s, k, clock);
                        }
        }
    }
    if (Ticks(clock, m.lastRefresh) <= MODEL_IMPOSTOR_REFRESH_TICKS)
        return;
    m.lastRefresh = clock;
    m.renderedSinceRefresh = 0;
    if (!m.targetsChanged)
        return;
    SortSheets();
    const Coord2u small{32, 32};
    for (HGrTextureSheet s : m.freeSheets)
        if (GrTextureSheetCanFit(s, &small)) {
            m.targetsChanged = false;
            return;
        }

    struct Entry {
        uint32_t set, angle;
        int32_t priority;
    };
    std::vector<Entry> list;
    for (uint32_t s = 1; s < m.sets.size(); ++s)
        for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
            const TargetSet& ts = m.sets[s];
            const Target& t = ts.targets[k];
            int32_t p = (ts.count && t.requestClock == clock) ? t.priority : 0;
            list.push_back({s, k, p});
        }
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.priority > b.priority; });
    const size_t held = m.perf[IMP_COUNTER_TARGETS];
    size_t end = list.size();
    while (end > held && end > 0 && list[end - 1].priority == 0) {
        --end;
        GiveUp(m.sets[list[end].set].targets[list[end].angle]);
    }
    SortSheets();
    if (end > 0 && end > held && list[end - 1].priority != 0) {
        // Wanted images without room take the room of the least wanted.
        for (size_t i = 0; i + 1 < held && i < list.size(); ++i) {
            Target& want = m.sets[list[i].set].targets[list[i].angle];
            if (want.available || !m.sets[list[i].set].count || Waiting(want, clock))
                continue;
            bool placed = false;
            while (!(placed = Allocate(list[i].set, list[i].angle))) {
                if (end <= held || end <= i + 1)
                    break;
                --end;
                GiveUp(m.sets[list[end].set].targets[list[end].angle]);
                SortSheets();
            }
            if (!placed)
                break;
            Render(list[i].set, list[i].angle, clock);
            SortSheets();
        }
    }
    m.targetsChanged = false;
}

void ModelImpostorsInitialize(bool renderTargets) {
    Manager& m = M();
    if (!renderTargets)
        return;
    ASSERTMSG(m.freeSheets.empty(), "!m_freeSheetCount");
    if (!m.render)
        m.render = MdlImpostorRenderImage;
    const Coord2u dims{MODEL_IMPOSTOR_SHEET_SIZE, MODEL_IMPOSTOR_SHEET_SIZE};
    for (uint32_t i = 0; i < MODEL_IMPOSTOR_SHEETS; ++i)
        m.freeSheets.push_back(GrTextureSheetCreate(&dims));
    DummyMtl();
    m.enabled = true;
}

void ModelImpostorsShutdown() {
    Manager& m = M();
    for (uint32_t s = 1; s < m.sets.size(); ++s)
        for (Target& t : m.sets[s].targets)
            GiveUp(t);
    for (HGrTextureSheet s : m.freeSheets)
        HandleClose(s);
    for (HGrTextureSheet s : m.fullSheets)
        HandleClose(s);
    m.freeSheets.clear();
    m.fullSheets.clear();
    for (Record& r : m.records) {
        HandleCloseSafe(r.quad);
        r.quad = nullptr;
        r.mtl = nullptr;
        r.alpha = 256;
    }
    HandleCloseSafe(m.dummyMtl);
    m.dummyMtl = nullptr;
    for (uint32_t& c : m.perf)
        c = 0;
    m.enabled = false;
}

bool ModelImpostorsEnabled() {
    return M().enabled;
}

void MdlImpostorReset() {
    ModelImpostorsShutdown();
    Manager& m = M();
    MdlImpostorRenderProc render = m.render;
    void* param = m.renderParam;
    m = Manager{};
    m.render = render;
    m.renderParam = param;
}
