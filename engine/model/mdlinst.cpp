// Model instances: construction, the build of their graphics from the
// shared geometry, the spawn a skeleton asks for at build, and destruction.
#include "engine/model/mdlinst.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlimpostor.h"

namespace {

// Time value of a spawn entry that asks for the spawn during the build. SpawnAtBuild looks for it
// on the last entry of the skeleton's list and nowhere else.
constexpr int32_t SPAWN_AT_BUILD = 0x7FFFFFFF;
// On a stage with a negative texArray this flag means a slot has to be found for it.
// AssignTransformSlots also sets it on stages it sends to the projection transform.
constexpr uint32_t STAGE_TEX_ANIM = 0x800;
// ORed with the archive file id to form the combine mask of a model whose geometry has a name. A
// nameless geometry gets COMBINE_COMPOSITE alone.
constexpr uint32_t COMBINE_ARCHIVE = 0xF0000000;
constexpr uint32_t COMBINE_COMPOSITE = 0xE0000000;
constexpr uint32_t PLACEHOLDER_RINGS = 4;
// Start value of shader parameter 3, in red, green, blue, alpha order. With an alpha of 255
// PartColor turns it into 0xFF66667F, since 0.4 * 255 is 102 and 0.5 * 255 is cut to 127.
constexpr float DEFAULT_COLOR[4] = {0.4f, 0.4f, 0.5f, 1.0f};

// Raised in Construct and lowered in ~ModelInst, so an instance must pass through Construct before
// it is destroyed, or the unsigned count wraps. The step back to zero triggers
// ModelDataLastInstanceGone.
uint32_t s_live;
// Files whose instances are being built, outermost first: a spawn of one
// of them would build it again without end.
std::vector<std::u16string> s_building;

std::u16string Fold(const char16_t* name) {
    return MdlInstFoldName(name);
}

// One non-empty part list is enough, but a skeleton without sequences fails whatever the geometry
// holds. Build answers a failure with the placeholder.
bool HasContent(const ModelGeom& g, const ModelSkel& s) {
    bool parts = !g.meshes.empty() || !g.clouds.empty() || !g.cloths.empty() || !g.lightnings.empty() ||
                 !g.streaks.empty();
    return parts && !s.sequences.empty();
}

// The first entry with the id wins. An id that is not found gives 0, the same answer as a match on
// the first animation; with no animations at all, 0 is already out of range, which is what
// CheckAgainstSkeleton tests.
uint32_t TexAnimIndex(const ModelSkel& s, uint32_t id) {
    for (uint32_t i = 0; i < s.texAnims.size(); ++i)
        if (s.texAnims[i].id == id)
            return i;
    return 0;
}

// The rules a geometry must keep with the skeleton it is built with; the
// first one broken, or null.
const char* CheckAgainstSkeleton(const ModelGeom& g, const ModelSkel& s) {
    // A stage with a texture array, or without the flag, reads no texture animation and is passed
    // over.
    for (const std::vector<ModelStage>* stages : {&g.layeredStages, &g.binaryStages})
        for (const ModelStage& st : *stages)
            if (st.texArray < 0 && (st.flags & STAGE_TEX_ANIM) &&
                TexAnimIndex(s, st.texTransformId) >= s.texAnims.size())
                return "texAnimIndex < texAnimCount";
    for (const ModelBinTransform& t : g.binaryTransforms) {
        if (t.animId)
            continue;
        // A binary transform without an animation uses a reserved slot: bit 0 of its flags picks
        // projection, otherwise identity. The geometry must have reserved that slot, or
        // AssignTransformSlots would hand out an index that Build never fills.
        uint32_t need = (t.flags & 1) ? MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM
                                      : MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
        if (!(g.geometryFlags & need))
            return (t.flags & 1) ? "MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM"
                                 : "MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM";
    }
    return MdlInstFxCheck(g, s);
}

// Once per geometry: the texture transform each stage and binary texture
// transform uses. The skeleton's texture animations come first, then the
// reserved identity and projection transforms.
void AssignTransformSlots(ModelGeomData* data, const ModelSkel& s) {
    ModelGeom& g = data->m_geom;
    ModelGeomMaterials& m = data->m_materials;
    const uint32_t identity = (uint32_t)s.texAnims.size();
    // The projection slot moves up by one when identity is reserved too. With 3 texture
    // animations, identity is 3 and projection 4; without a reserved identity, projection is 3.
    // Build fills the slots in the same order, so the two must change together.
    const uint32_t projection =
        identity + ((g.geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0);
    m.stageValues.assign(g.layeredStages.size(), 0);
    for (size_t i = 0; i < g.layeredStages.size(); ++i) {
        ModelStage& st = g.layeredStages[i];
        if (st.texTransformId)
            m.stageValues[i] = (int32_t)TexAnimIndex(s, st.texTransformId);
        // This overrides the slot found just above. Setting the flag changes the shared geometry,
        // so a second run would no longer enter this branch and would lose the projection slot;
        // the built mark in BuildGeometrySets prevents that.
        if (st.texArray < 0 && !(st.flags & STAGE_TEX_ANIM)) {
            m.stageValues[i] = (int32_t)projection;
            st.flags |= STAGE_TEX_ANIM;
        }
    }
    m.binTransformSlots.assign(g.binaryTransforms.size(), 0);
    for (size_t i = 0; i < g.binaryTransforms.size(); ++i) {
        const ModelBinTransform& t = g.binaryTransforms[i];
        // An animation id comes before the flag bit, so bit 0 counts only for a transform with no
        // animation.
        m.binTransformSlots[i] = t.animId ? TexAnimIndex(s, t.animId) : (t.flags & 1) ? projection : identity;
    }
}

// Once per geometry: the geometry sets of its meshes (levels 1 and 2 share
// level 0's vertices) and of its collision layers.
void BuildGeometrySets(ModelGeomData* data, ModelSkel& skel) {
    ModelGeomGr& gr = data->m_gr;
    if (gr.built)
        return;
    // Set before the work starts, so a geometry that fails is not tried again: later instances
    // find the same text in broken and become placeholders as well.
    gr.built = true;
    const ModelGeom& g = data->m_geom;
    gr.broken = CheckAgainstSkeleton(g, skel);
    if (gr.broken)
        return;
    // Curves and slots are worked out after the check has passed, because the slots rely on the
    // reservations it verified.
    MdlInstResolveCurves(&data->m_geom, &skel);
    AssignTransformSlots(data, skel);
    for (const ModelMesh& m : g.meshes) {
        HGrGeoset levels[3] = {};
        levels[0] = GrGeosetCreateGrouped(m.vertexCount, m.fvf, m.vertices.data(), m.indexCount[0],
                                          m.indices[0].data(), (uint32_t)m.groupTransformCounts.size(),
                                          m.groupTransformCounts.empty() ? nullptr : m.groupTransformCounts.data(),
                                          (uint32_t)m.transformIndices.size(),
                                          m.transformIndices.empty() ? nullptr : m.transformIndices.data(), 0);
        // Sets of earlier meshes stay in meshLevels and are closed by ~ModelGeomGr. The break
        // leaves just the mesh loop, so the collision sets below are still built.
        if (!levels[0]) {
            gr.broken = "meshGeoset";
            break;
        }
        for (int level = 1; level < 3; ++level) {
            // A level with no indices of its own, or as many as the level before, shares that
            // level's set through a second handle. With counts of 300, 300 and 120, level 1
            // duplicates level 0 and level 2 is cloned with 120 indices.
            if (m.indexCount[level] == m.indexCount[level - 1] || m.indices[level].empty())
                levels[level] = (HGrGeoset)HandleDuplicate(levels[level - 1]);
            else
                levels[level] = GrGeosetClone(levels[0], m.indexCount[level], m.indices[level].data(), 0);
            // A clone that could not be made falls back to full detail, so that a coarse level
            // still has something to draw.
            if (!levels[level])
                levels[level] = (HGrGeoset)HandleDuplicate(levels[0]);
        }
        // Exactly three entries go in for a mesh, shared or not, which is why Build finds level 0
        // of mesh i at 3 * i.
        gr.meshLevels.insert(gr.meshLevels.end(), levels, levels + 3);
    }
    for (const ModelCollisionLayer& layer : g.collisionLayers) {
        HGrGeoset set = GrGeosetCreate((uint32_t)(layer.positions.size() / 3), GR_FVF_POSITION,
                                       layer.positions.data(), (uint32_t)layer.indices.size(), layer.indices.data(), 0);
        gr.collision.push_back(set);
    }
}

// The world transforms the graphics model holds: those its parts name, the
// root transform (after the skeleton's bones) for parts on the root.
uint32_t FxTransforms(const ModelInst* inst) {
    const ModelGeom& g = inst->m_geomData->m_geom;
    // Bones take the indices 0 to tracks.size() - 1, so the root comes right after them. With 20
    // bones a part on the root has index 20 and raises the count to 21.
    const uint32_t root = (uint32_t)inst->m_skelData->m_skel.tracks.size();
    // The count is the highest index used plus one, and at least 1, so slot 0 exists even when no
    // part names a transform.
    uint32_t n = 1;
    for (const ModelMesh& m : g.meshes)
        for (uint32_t t : m.transformIndices)
            n = std::max(n, t + 1);
    for (const ModelCloud& c : g.clouds)
        n = std::max(n, (c.boneIndex < 0 ? root : (uint32_t)c.boneIndex) + 1);
    for (const ModelStreak& st : g.streaks)
        n = std::max(n, (st.boneIndex < 0 ? root : (uint32_t)st.boneIndex) + 1);
    if (!g.lightnings.empty())
        n = std::max(n, root + 1);
    for (const ModelCloth& c : g.cloths) {
        // The record starts with the first entry and the number of entries; the 32-bit bone
        // indices lie from byte 46 on. With first 2 and second 3, the loop reads at bytes 54, 58
        // and 62.
        uint32_t first = ByteLoadU32(c.record.data()), second = ByteLoadU32(c.record.data() + 4);
        for (uint32_t k = 0; k < second; ++k)
            n = std::max(n, ByteLoadU32(&c.record[46 + 4 * ((size_t)first + k)]) + 1);
    }
    return n;
}

// Stands in for a model that can't be built. With MODEL_FLAG_LOADED cleared, MdlInstMaterialsReady
// answers true at once, and the single transform makes MdlInstSink drop every bone but index 0.
void BuildPlaceholder(ModelInst* inst) {
    inst->flags &= ~MODEL_FLAG_LOADED;
    HGrMaterial material = GrMaterialCreateSolidBasic(0xFFFFFFFF);
    const Coord3f center = {0, 0, 0};
    // Up is negative z, so the cylinder rises from the model's position.
    const float range[2] = {0, -MODEL_PLACEHOLDER_HEIGHT};
    inst->grModel = GrBuildCylinderModel(center, MODEL_PLACEHOLDER_RADIUS, range, PLACEHOLDER_RINGS, material);
    ASSERTMSG(inst->grModel, "m_grModel");
    inst->m_grTransforms = 1;
    HandleClose(material);
}

// Packs alpha, red, green and blue from the top byte down. Fractions are cut off, and a channel
// above 1 wraps instead of stopping at 255: 1.01 gives 257, which is masked to 1.
uint32_t PartColor(const ModelInst* inst) {
    const float* p = inst->m_mtl.shaderParams[3];
    auto channel = [](float v) { return (uint32_t)(int64_t)(255.0f * v) & 0xFF; };
    return (inst->currentAlpha << 24) | (channel(p[0]) << 16) | (channel(p[1]) << 8) | channel(p[2]);
}

void BuildLights(ModelInst* inst) {
    for (const ModelLight& l : inst->m_geomData->m_geom.lights) {
        HGrLight light = GrLightCreate(l.grType, l.rgb, l.intensity);
        if (light && l.farRange != 0)
            GrLightSetRange(light, l.nearRange, l.farRange);
        // Pushed even when creation gave null, so that an index into m_lights stays the index of
        // the light in the geometry. A farRange of zero leaves the light's own range untouched.
        inst->m_lights.push_back(light);
    }
}

// Runs inside Build, while MdlInstCreate still has this model's name on s_building. That lets the
// check below catch a model that spawns itself, directly or through others.
void SpawnAtBuild(ModelInst* inst, HModel self) {
    const ModelSkel& s = inst->m_skelData->m_skel;
    if (s.spawns.empty())
        return;
    const ModelSpawn& last = s.spawns.back();
    if (last.time != SPAWN_AT_BUILD || last.skip)
        return;
    if (last.nameIndex >= s.spawnNames.size()) {
        LogMsg(LOG_ERROR, "Model %S: spawn name %u of %u", MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str(),
               last.nameIndex, (uint32_t)s.spawnNames.size());
        return;
    }
    const std::u16string& name = s.spawnNames[last.nameIndex];
    // Both sides are folded, so a name that differs just in the case of its letters is still
    // recognised.
    if (std::find(s_building.begin(), s_building.end(), Fold(name.c_str())) != s_building.end()) {
        LogMsg(LOG_ERROR, "Model %S: spawns '%S', which is already being built",
               MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str(), MdlDisplayName(name.c_str()).c_str());
        return;
    }
    HModel child = ModelCreateDefault(name.c_str(), inst->position);
    // The child's own attach id decides where it is linked; without one it is not linked at all.
    if (uint32_t key = ModelGetAttachId(child))
        ModelLink(self, key, child, 0);
    // Gives up the handle the creation returned. A linked child lives on through the reference its
    // parent holds, the one MdlInstDropChild releases.
    HandleClose(child);
}

}  // namespace

// Levels that share a set hold handles of their own from HandleDuplicate, so closing entry by
// entry is right even where two levels draw the same vertices.
ModelGeomGr::~ModelGeomGr() {
    for (HGrGeoset set : meshLevels)
        HandleCloseSafe(set);
    for (HGrGeoset set : collision)
        HandleCloseSafe(set);
    for (const std::vector<HGrGeoset>* list : {&hulls, &normals, &weights})
        for (HGrGeoset set : *list)
            HandleCloseSafe(set);
    for (HGrGeoset set : paths)
        HandleCloseSafe(set);
    for (HGrGeoset set : flatPaths)
        HandleCloseSafe(set);
}

namespace {

// The impostor and its cross-fade with the model, seen from the top view.
int32_t MdlInstImpostorStep(ModelAnim* anim, std::vector<HGrModel>* queue, uint32_t animateFlags) {
    // The result is either an alpha for drawing the model itself or one of two markers:
    // MODEL_IMPOSTOR_DRAW_MODEL, or MODEL_IMPOSTOR_ONLY when the model is left out. The quad goes
    // into the queue as a side effect.
    ModelInst* self = ModelInstOf(anim);
    const uint32_t id = self->m_impostorId;
    const ModelView* view = MdlViewTop();
    bool evaluated = false;
    MdlImpostorAnswer answer = MdlImpostorDecide(id, self->m_impostorDistance, animateFlags, ModelClockTicks(),
                                                 view->eye, &evaluated);
    if (evaluated)
        anim->impostorEvaluated = true;
    const int32_t blend = MdlImpostorBlend(id);
    // Drawn instead of its impostor, the model shows in full: the share a
    // cross-fade last gave it would leave it faint or unseen.
    if (answer == MdlImpostorAnswer::Model)
        return (int32_t)(anim->targetAlpha & 0xFF);
    // Until the materials are ready no quad is queued, whatever the record answered, and the model
    // is left to draw.
    if (!(anim->detail & MODEL_DETAIL_MATERIALS_READY))
        return evaluated && blend == 0 ? (int32_t)anim->targetAlpha : MODEL_IMPOSTOR_DRAW_MODEL;
    // Without a queue there is nowhere to put the quad, so placing and fading it are skipped.
    if (!queue)
        return MODEL_IMPOSTOR_ONLY;
    const float dx = anim->position[0] - view->eye[0], dy = anim->position[1] - view->eye[1];
    const float l = std::sqrt(dx * dx + dy * dy);
    // dy / l is the sideways part of the flat direction from the eye to the model. A model 3 away
    // in x and 4 in y gives l = 5 and 0.8; straight above or below the eye l is 0, and 0 is passed
    // instead of dividing.
    MdlImpostorPlaceQuad(id, view->facing, l > 0 ? dy / l : 0, anim->scale);
    HGrModel quad = MdlImpostorQuad(id);
    const bool fade = !(animateFlags & MODEL_ANIMATE_NO_IMPOSTOR_FADE);
    const uint32_t target = anim->targetAlpha & 0xFF;
    // The quad gets the blend's share of the target alpha and the model the rest, so the two add
    // up to the target. At a target of 200 and half of the full blend, both get 100. The 64-bit
    // product keeps the multiplication from overflowing.
    const uint32_t impostorAlpha =
        fade ? (uint32_t)((uint64_t)target * (uint32_t)blend / MODEL_IMPOSTOR_FULL_BLEND) : target;
    // Without the cross-fade the quad shows in full, not at the share the
    // last fade left it.
    MdlImpostorSetQuadAlpha(id, impostorAlpha);
    // A near model's quad has faded out: drawing it would show nothing.
    if (quad && impostorAlpha) {
        queue->push_back(quad);
        // Once for each model and facing: the log tells which far models
        // stand as pictures.
        if (MdlImpostorFirstShown(id))
            LogMsg(LOG_NOTE, "Model %S: drawn as its impostor",
                   MdlDisplayName(self->m_skelData->m_name.c_str()).c_str());
    }
    if (fade && blend < MODEL_IMPOSTOR_FULL_BLEND)
        return (int32_t)(target - impostorAlpha);
    return MODEL_IMPOSTOR_ONLY;
}

// Fills in everything that doesn't need graphics. m_geomData and m_skelData must be set before the
// call, as both are acquired and read here.
void Construct(ModelInst* inst, const float position[3], uint32_t flags) {
    inst->flags = flags | MODEL_FLAG_ORIENTED | MODEL_FLAG_CHANGED;
    for (int c = 0; c < 3; ++c)
        inst->position[c] = position ? position[c] : 0.0f;
    for (int c = 0; c < 4; ++c)
        inst->m_mtl.shaderParams[3][c] = DEFAULT_COLOR[c];
    ++s_live;
    // These holds are given back at the end of ~ModelInst.
    ModelDataAcquire(inst->m_geomData);
    ModelDataAcquire(inst->m_skelData);
    // One attach record per attach point, the first sequence playing.
    uint32_t keep = inst->flags;
    // Of the flags after this call just MODEL_FLAG_ANIMATED is taken over; the rest come from the
    // copy in keep, so the caller's creation flags survive.
    MdlAnimInit(inst, inst->m_skelData, inst->m_geomData);
    inst->flags = keep | (inst->flags & MODEL_FLAG_ANIMATED);
    inst->detail = 0;
    // From here on the animation code reaches the instance through these callbacks. They get a
    // ModelAnim and cast it back with ModelInstOf.
    inst->sink = MdlInstSink;
    inst->childDone = MdlInstChildDone;
    inst->materialsReady = MdlInstMaterialsReady;
    // The fades the animation step computes reach the drawn model here.
    inst->alphaChanged = [](ModelAnim* anim, uint32_t previous) {
        ModelInst* self = ModelInstOf(anim);
        // Alpha may change before Build has made the graphics model. Nothing is lost, because
        // Build looks at currentAlpha itself.
        if (!self->grModel)
            return;
        GrModelSetAlpha(self->grModel, self->currentAlpha);
        // Materials are swapped just when alpha enters or leaves 255: going from 255 to 254
        // applies them anew, while 200 to 100 changes the alpha alone.
        if ((previous == 255) != (self->currentAlpha == 255))
            MdlInstApplyMaterials(self);
    };
    inst->fx = &g_mdlInstEffects;
    inst->moved = [](ModelAnim* anim) {
        ModelInst* self = ModelInstOf(anim);
        MdlImpostorMove(self->m_impostorId, anim->position, anim->forward, anim->up);
    };
    inst->moveSounds = [](ModelAnim* anim, const GrMatrix* world) { MdlInstMoveSounds(ModelInstOf(anim), world); };
    inst->placeSecond = [](ModelAnim* anim, const GrMatrix* world) {
        // GrModelSetTransform is given no matrix and works from the transform stack, so the matrix
        // is loaded there for the call and popped again afterwards.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoad(GR_TRANSFORM_WORLD, world);
        GrModelSetTransform(anim->grSecond, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    };
    const ModelSkel& s = inst->m_skelData->m_skel;
    // Infinity is a distance no model reaches. It stays for instances made with
    // MODEL_FLAG_NO_IMPOSTOR, such as the temporary one MdlImpostorRenderImage draws, which must
    // not ask for an impostor of its own.
    inst->m_impostorDistance = std::numeric_limits<float>::infinity();
    // A model that allows an impostor keeps the square of its distance and
    // a record in the shared image sets; it draws itself until the frame
    // asks the record.
    if (!(flags & MODEL_FLAG_NO_IMPOSTOR) && (s.skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
        inst->m_impostorDistance = s.impostorDistance * s.impostorDistance;
        const ModelCylinder& c = s.cylinders[0];
        const MdlImpostorShape shape{c.radius, c.top, c.bottom, s.impostorDistance,
                                     inst->m_geomData->m_geom.meshes.empty() ? 1u : 0u};
        inst->m_impostorId = MdlImpostorCreate(inst->m_geomData, inst->m_skelData, shape, inst->position,
                                               inst->forward, inst->up, flags & MODEL_FLAG_40,
                                               FileIdFromName(inst->m_skelData->m_name.c_str()));
        inst->flags |= MODEL_FLAG_IMPOSTOR;
        inst->impostor = MdlInstImpostorStep;
    }
}

// Gives the instance its graphics model, either the real one or the placeholder. Each return
// through BuildPlaceholder skips the lights, the spawn and the ambient sounds at the end. The
// instance must not have a graphics model yet.
void Build(ModelInst* inst, HModel self) {
    ASSERTMSG(!inst->grModel, "!m_grModel");
    ModelGeomData* geomData = inst->m_geomData;
    const ModelGeom& g = geomData->m_geom;
    ModelSkel& s = inst->m_skelData->m_skel;
    if (!HasContent(g, s))
        return BuildPlaceholder(inst);
    BuildGeometrySets(geomData, s);
    if (geomData->m_gr.broken) {
        LogMsg(LOG_ERROR, "Model %S: malformed model file (%s), drawn as a placeholder",
               MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str(), geomData->m_gr.broken);
        return BuildPlaceholder(inst);
    }
    // Kept for the refusal of an effect part below, where the flags set from here on have to be
    // undone; BuildPlaceholder itself clears just MODEL_FLAG_LOADED.
    const uint32_t unbuilt = inst->flags;
    inst->flags |= MODEL_FLAG_LOADED;
    if ((s.skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) || (g.geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS) ||
        !g.lights.empty() || !g.animLights.empty() || !g.cloths.empty() || !g.segments.empty() ||
        !s.texAnims.empty())
        inst->flags |= MODEL_FLAG_ANIMATED;
    if (!s.scalarCurves.empty())
        inst->flags |= MODEL_FLAG_SCALAR_CURVES | MODEL_FLAG_ANIMATED;
    if (!g.binaryMtls.empty())
        inst->flags |= MODEL_FLAG_BINARY_MATERIALS | MODEL_FLAG_ANIMATED;

    // Parts: the meshes at level 0, then the clouds, cloths, lightnings and
    // streaks.
    std::vector<HGrGeometry>& parts = inst->m_parts;
    parts.clear();
    inst->m_partMtls.clear();
    for (size_t i = 0; i < g.meshes.size(); ++i) {
        parts.push_back(geomData->m_gr.meshLevels[3 * i]);
        inst->m_partMtls.push_back(g.meshes[i].materialIndex);
    }
    // Taken before the effect parts are added, so it marks where the meshes end in m_parts.
    inst->m_meshParts = (uint32_t)parts.size();
    if (!MdlInstBuildFx(inst)) {
        LogMsg(LOG_ERROR, "Model %S: an effect part was refused, drawn as a placeholder",
               MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str());
        // The lists may be half filled at this point. They are emptied along with the effects so
        // that no handle or count of the refused parts outlives them.
        MdlInstCloseFx(inst);
        parts.clear();
        inst->m_partMtls.clear();
        inst->m_meshParts = 0;
        // The placeholder has no curves or binary materials to drive.
        inst->flags = unbuilt;
        return BuildPlaceholder(inst);
    }
    inst->m_grTransforms = FxTransforms(inst);
    if (parts.empty())
        return BuildPlaceholder(inst);

    MdlInstBuildMaterials(inst);
    std::vector<HGrMaterial> materials;
    // A part's material index runs over the layered and the binary materials together, hence the
    // sum.
    const uint32_t mtlCount = (uint32_t)(g.layeredMtls.size() + g.binaryMtls.size());
    const std::vector<HGrMaterial>& opaque = inst->m_mtl.opaque->mtls;
    for (uint32_t index : inst->m_partMtls) {
        ASSERTMSG(index < mtlCount, "mtlIndex < mtlCount");
        ASSERTMSG(index < opaque.size() && opaque[index], "mtls[mtlIndex]");
        materials.push_back(opaque[index]);
    }
    ASSERTMSG(materials.size() == parts.size(), "grCompMtls.Count() == components.Count()");
    // The model starts with its opaque materials, and this records which one each part is drawn
    // with.
    inst->m_partDrawn = materials;
    std::vector<uint32_t> colors(parts.size(), PartColor(inst));
    inst->grModel = GrModelCreate((uint32_t)parts.size(), parts.data(), materials.data(), nullptr, colors.data());
    ASSERTMSG(inst->grModel, "m_grModel");
    inst->detail |= 1;
    // An instance created with this flag counts as ready at once; others don't have the bit when
    // Build ends here. MdlInstImpostorStep shows no quad without it.
    if (inst->flags & MODEL_FLAG_MATERIALS_TESTED)
        inst->detail |= MODEL_DETAIL_MATERIALS_READY;
    // An alpha set before the build went past the alphaChanged callback, which ignores it while
    // there is no graphics model, so the opaque materials are replaced here.
    if (inst->currentAlpha != 255)
        MdlInstApplyMaterials(inst);

    uint32_t fileId = FileIdFromName(inst->m_skelData->m_name.c_str());
    GrModelSetCombineMask(inst->grModel,
                          inst->m_geomData->m_name.empty() ? COMBINE_COMPOSITE : (fileId | COMBINE_ARCHIVE));

    // The reserved slots follow the skeleton's texture animations, counted up exactly as
    // AssignTransformSlots numbered them.
    uint32_t texTransform = (uint32_t)s.texAnims.size();
    if (g.geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetTexTransform(inst->grModel, texTransform++);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (g.geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Carries projected coordinates from -1..1 to texture coordinates 0..1 and turns y over:
        // (-1, 1) becomes (0, 0) and (1, -1) becomes (1, 1).
        const Coord3f shift = {0.5f, 0.5f, 0}, scale = {0.5f, -0.5f, 1};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &shift);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &scale);
        GrModelSetTexTransform(inst->grModel, texTransform++);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (g.geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The root slot exists just when some part reaches that far. With 5 bones and parts that
        // go up to bone 2 there are 3 transforms, and slot 5 must not be written.
        if (s.tracks.size() < inst->m_grTransforms)
            GrModelSetTransform(inst->grModel, (uint32_t)s.tracks.size());
        GrModelSetTransform(inst->grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    BuildLights(inst);
    // After a rebuild the instance may already have children, whose emitters need binding to the
    // new graphics.
    for (ModelAttachState& at : inst->attach)
        for (ModelAnim* child : at.children)
            MdlInstBindEmitters(ModelInstOf(child), inst);
    // Comes after the graphics and needs the handle, since the spawned child is linked to this
    // model through it.
    SpawnAtBuild(inst, self);
    MdlInstStartAmbientSounds(inst);
    ModelRebuildDebugDisplay(self);
}

}  // namespace

// Takes down what belongs to the instance before the shared data: the geometry and skeleton are
// released last, so they are still there while the children, effects and handles are closed.
ModelInst::~ModelInst() {
    ASSERTMSG(!GetRefCount(), "!m_refCount");
    MdlImpostorDestroy(m_impostorId);
    m_impostorId = 0;
    MdlInstReleaseMaterials(this);
    MdlInstCloseClouds(this);
    MdlInstCloseSounds(this);
    MdlInstCloseEventSounds(this);
    for (ModelAttachState& at : attach) {
        std::vector<ModelAnim*> children;
        // The list is moved out first, so that dropping a child can't change the list being
        // walked.
        children.swap(at.children);
        for (ModelAnim* child : children) {
            // A child that lives on keeps no hold on this model's surface.
            MdlInstBindEmitters(ModelInstOf(child), nullptr);
            MdlInstDropChild(ModelInstOf(child));
        }
    }
    MdlInstCloseFx(this);
    for (HGrLight light : m_lights)
        HandleCloseSafe(light);
    HandleCloseSafe(grModel);
    HandleCloseSafe(grSecond);
    ModelDataRelease(m_geomData, false);
    ModelDataRelease(m_skelData, false);
    if (!--s_live)
        ModelDataLastInstanceGone();
}

// Passes one posed bone on to the graphics model, working on a copy so the caller's matrix stays
// as it is. Indices beyond m_grTransforms are dropped, because no part uses them.
void MdlInstSink(ModelAnim* anim, uint32_t index, const GrMatrix* transform) {
    ModelInst* inst = ModelInstOf(anim);
    if (index >= inst->m_grTransforms)
        return;
    // Bones scaled unevenly below a turned parent give axes that are not
    // square to each other; they are squared up, each keeping its length.
    GrMatrix m = *transform;
    float axis[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            axis[c][r] = m.m[r][c];
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    bool sheared = false;
    // Axis 0 is kept, and axes 1 and 2 lose what lies along the axes before them. With (2,0,0) and
    // (1,1,0) the second has half of the first taken off, becomes (0,1,0), and is stretched back
    // to its old length as (0,1.414,0).
    for (int c = 1; c < 3; ++c) {
        float length = std::sqrt(dot(axis[c], axis[c]));
        for (int k = 0; k < c; ++k) {
            float kk = dot(axis[k], axis[k]);
            float along = kk > 0 ? dot(axis[c], axis[k]) / kk : 0;
            // The left side is the length of the overlap, compared with a ten-thousandth of the
            // axis's own length, so rounding noise doesn't count as shear at any scale. An axis of
            // zero length gives along = 0 and is passed over.
            if (std::fabs(along) * std::sqrt(kk) > 1e-4f * std::max(length, 1e-20f)) {
                sheared = true;
                for (int r = 0; r < 3; ++r)
                    axis[c][r] -= along * axis[k][r];
            }
        }
        float now = std::sqrt(dot(axis[c], axis[c]));
        // An axis that lay wholly along an earlier one has no length left and stays zero rather
        // than being divided by it.
        if (sheared && now > 0)
            for (int r = 0; r < 3; ++r)
                axis[c][r] *= length / now;
    }
    if (sheared) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Model %S: a posed bone is sheared; squared up",
                   MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str());
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                m.m[r][c] = axis[c][r];
    }
    // Cleared whether or not anything was corrected: what remains is below the tolerance.
    m.flags &= ~GR_MATRIX_SHEAR;
    MdlAnimSinkToGr(anim, index, &m);
}

bool MdlInstMaterialsReady(ModelAnim* anim) {
    ModelInst* inst = ModelInstOf(anim);
    // A placeholder has no model materials to wait for.
    if (!(inst->flags & MODEL_FLAG_LOADED))
        return true;
    return ModelMtlMaterialsReady(MdlInstMtlTarget(inst)) != 0;
}

// Ends a link from the child's side: emitters, link flags, the parent's count, then the reference.
// The drop comes last because it may destroy the child.
void MdlInstChildDone(ModelAnim* parent, ModelAnim* child) {
    ModelInst* c = ModelInstOf(child);
    MdlInstBindEmitters(c, nullptr);
    c->flags &= ~(MODEL_FLAG_ONE_SHOT | MODEL_FLAG_IMPOSTOR_LINK | MODEL_FLAG_FOLLOWS_PARENT | MODEL_FLAG_FOLLOWS_ALPHA);
    --ModelInstOf(parent)->m_linkedCount;
    MdlInstDropChild(c);
}

// Looks the handle up under the key MdlInstCreate registered it with. The text in what names the
// argument when the assertion fails on a null handle.
ModelInst* ModelInstFrom(HModel model, const char* what) {
    ASSERTMSG(model, what);
    return static_cast<ModelInst*>(HandleLookup(model, MODEL_KEY));
}

// An unchecked cast: it holds just for a ModelAnim that is the base of a ModelInst.
ModelInst* ModelInstOf(ModelAnim* anim) {
    return static_cast<ModelInst*>(anim);
}

// Lowers A to Z by adding 32 and leaves other characters alone, accented letters included. The
// name must not be null.
std::u16string MdlInstFoldName(const char16_t* name) {
    std::u16string out;
    for (const char16_t* c = name; *c; ++c)
        out.push_back(*c >= 'A' && *c <= 'Z' ? (char16_t)(*c + 32) : *c);
    return out;
}

// Creates a model as if the files in chain were being built around it, so it can't spawn one of
// them. The names are compared as they are and have to be folded already.
HModel MdlInstCreateBelow(const char16_t* fileName, const float position[3],
                          const std::vector<std::u16string>& chain) {
    const size_t kept = s_building.size();
    s_building.insert(s_building.end(), chain.begin(), chain.end());
    HModel model = ModelCreateDefault(fileName, position);
    // Cuts the list back to its old length, which removes the chain; the creation has taken off
    // its own entry by then.
    s_building.resize(kept);
    return model;
}

uint32_t ModelLiveInstanceCount() {
    return s_live;
}

// Gives up the parent's reference. If it was the last one the child is destroyed, so callers must
// not touch it afterwards, and the link fields are cleared first.
void MdlInstDropChild(ModelInst* child) {
    child->flags &= ~MODEL_FLAG_LINKED;
    child->m_parent = nullptr;
    ASSERTMSG(child->GetRefCount(), "prevCount");
    child->Release();
}

HModel ModelCreate(const char16_t* fileName, const float position[3], uint32_t flags,
                   const HGrTexture* blitTextures) {
    ASSERTMSG(fileName, "fileName");
    auto* inst = new ModelInst;
    ModelLoadFiles(fileName, &inst->m_geomData, &inst->m_skelData, nullptr);
    return MdlInstCreate(inst, fileName, position, flags, blitTextures);
}

// Builds again for an existing instance. The old graphics model must have been closed and its
// pointer cleared, or Build asserts; the layer belongs to the new graphics model and is set anew.
void MdlInstRebuild(ModelInst* inst, HModel self) {
    Build(inst, self);
    if (inst->grModel)
        GrModelSetLayer(inst->grModel, MODEL_LAYER_INSTANCE);
}

// Takes an instance whose geometry and skeleton pointers are filled in, by ModelCreate from a file
// or by the impostor code from data it already has.
HModel MdlInstCreate(ModelInst* inst, const char16_t* fileName, const float position[3], uint32_t flags,
                     const HGrTexture* blitTextures) {
    Construct(inst, position, flags);
    if (blitTextures)
        for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            if (blitTextures[i])
                inst->m_mtl.blitTexs[i] = (HGrTexture)HandleDuplicate(blitTextures[i]);
    // Made before Build, which needs the handle to link a spawned child and to rebuild the debug
    // display.
    HModel handle = (HModel)HandleCreate(inst, "HModel", MODEL_KEY, nullptr, nullptr);
    // Stays on the list for the whole build, nested spawns included, and comes off right after.
    s_building.push_back(Fold(fileName));
    Build(inst, handle);
    s_building.pop_back();
    if (inst->grModel)
        GrModelSetLayer(inst->grModel, MODEL_LAYER_INSTANCE);
    return handle;
}

HModel ModelCreateDefault(const char16_t* fileName, const float position[3]) {
    return ModelCreate(fileName, position, 0, nullptr);
}

// Returns null when nothing could be opened; errorOut may be null. A name with a file id is looked
// up in the archives, where stream 11 holds the collision data and stream 0 the packed form; other
// names are opened as plain files.
HFile ModelOpenCollision(const char16_t* fileName, int* errorOut) {
    int error = 0;
    HFile file = nullptr;
    if (uint32_t id = FileIdFromName(fileName)) {
        file = FileOpenArchive(nullptr, id, 11, FILE_OPEN_READ, &error);
        if (!file) {
            // Expanding the packed form writes the collision stream too.
            if (HFile packed = FileOpenArchive(nullptr, id, 0, FILE_OPEN_READ, &error)) {
                uint32_t bytes = 0;
                const void* data = FileLock(packed, &bytes);
                if (data) {
                    // The locked data has to stay valid during the expansion, so the unlock and
                    // close follow it. Stream 11 is then tried once more, and error tells how that
                    // last attempt went.
                    MdlBloat(id, data, bytes, nullptr);
                    FileUnlock(packed, data);
                }
                HandleClose(packed);
                file = FileOpenArchive(nullptr, id, 11, FILE_OPEN_READ, &error);
            }
        }
    } else {
        file = FileOpen(fileName, FILE_OPEN_READ, &error);
    }
    if (!file)
        LogMsg(LOG_ERROR, "Model: collision data for model file '%S' could not be opened (%u)",
               MdlDisplayName(fileName).c_str(), (uint32_t)error);
    if (errorOut)
        *errorOut = error;
    return file;
}
