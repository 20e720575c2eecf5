// Model instances: one placed, drawable model joining a cached geometry
// and skeleton, owning the graphics model made from them and holding the
// child models linked to its attach points. Reached through HModel handles.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlinstfx.h"
#include "engine/model/mdlmtlkey.h"
#include "engine/model/mdltex.h"
#include "engine/sound/sndapi.h"

DECLARE_HANDLE(HModel);

constexpr uint32_t MODEL_KEY = HandleKey("mdl ");
constexpr float MODEL_PLACEHOLDER_RADIUS = 36.0f;
constexpr float MODEL_PLACEHOLDER_HEIGHT = 72.0f;
// Render layer of every instance at creation.
constexpr uint32_t MODEL_LAYER_INSTANCE = 1;

// Link flags.
enum : uint32_t {
    MODEL_LINK_ONE_SHOT = 0x1,
    MODEL_LINK_OWN_ALPHA = 0x2,
    MODEL_LINK_ANIMATE_DISABLED = 0x4,
    MODEL_LINK_IMPOSTOR = 0x8,
    MODEL_LINK_OWN_ANIMATION = 0x10,
};

struct ModelInstSound {
    HSound sound;
    float offset[3];
};

class ModelInst : public HandleObject, public ModelAnim {
public:
    ~ModelInst() override;

    ModelGeomData* m_geomData = nullptr;
    ModelSkelData* m_skelData = nullptr;
    uint32_t m_impostorId = 0;
    float m_impostorDistance = 0;
    uint32_t m_linkedCount = 0;
    uint32_t m_debugType = 0;
    uint32_t m_visibility = 0xFFFFFFFF;
    // Blit textures, effect ids, display mode, shader parameters and the
    // opaque and see-through material sets (by material index, layered
    // then binary).
    ModelInstMaterials m_mtl;
    // Per submodel, in part order: its material index.
    std::vector<uint32_t> m_partMtls;
    uint32_t m_meshParts = 0;
    // What each submodel draws with now.
    std::vector<HGrMaterial> m_partDrawn;
    std::vector<HGrLight> m_lights;
    // The world transforms the graphics model holds (its geometry sets'
    // transform indices); posed transforms past them are not handed over.
    uint32_t m_grTransforms = 0;
    // The instance this one is linked to, while linked.
    ModelInst* m_parent = nullptr;
    // Effect parts after the meshes, in part order: clouds, cloths,
    // lightnings, streaks; each geometry emitter's index in its cloud
    // ((uint32_t)-1 when refused) and each streak segment's point record.
    std::vector<HGrGeometry> m_parts;
    std::vector<ModelInstCloud> m_clouds;
    std::vector<uint32_t> m_emitterIndex;
    std::vector<HGrCloth> m_cloths;
    std::vector<HGrLightning> m_lightnings;
    std::vector<ModelLightningPoints> m_lightningPoints;
    std::vector<HGrStreak> m_streaks;
    std::vector<ModelStreakPoint> m_streakPoints;
    // Clouds, cloths, lightnings and streaks the graphics model holds.
    uint32_t m_fxCounts[4] = {};

    // Sounds started at build, each with its place in model space.
    std::vector<ModelInstSound> m_ambientSounds;
    // Sounds the sequences' events started, and the script variables every
    // sound of the model is given, ordered by id.
    std::vector<ModelInstSound> m_eventSounds;
    std::vector<std::pair<uint32_t, int32_t>> m_soundVars;
    // Animation variables by name hash, ordered by hash.
    std::vector<std::pair<uint32_t, uint32_t>> m_animVars;
    // Ticks not yet handed to the clouds.
    int32_t m_cloudTicks = 0;
};

// The sink of an instance's posed transforms: those its graphics model
// holds, made free of shear, which the graphics core does not take.
void MdlInstSink(ModelAnim* anim, uint32_t index, const GrMatrix* transform);
// Whether the opaque set's mesh materials are ready to draw.
bool MdlInstMaterialsReady(ModelAnim* anim);
// A finished one-shot child taken off its parent: the parent's hold goes.
void MdlInstChildDone(ModelAnim* parent, ModelAnim* child);

// Creation. A file that cannot be read still gives an instance: it is not
// loaded and draws a placeholder cylinder.
HModel ModelCreate(const char16_t* fileName, const float position[3], uint32_t flags,
                   const HGrTexture* blitTextures);
HModel ModelCreateDefault(const char16_t* fileName, const float position[3]);
// Creation over the geometry and skeleton the instance already points at
// (unacquired): constructs, builds and hands out the handle.
HModel MdlInstCreate(ModelInst* inst, const char16_t* fileName, const float position[3], uint32_t flags,
                     const HGrTexture* blitTextures);
// Builds the graphics of an instance whose graphics model is closed.
void MdlInstRebuild(ModelInst* inst, HModel self);

// Composed models: a private copy of the skeleton (and its component
// skeletons) and a geometry combined from part files, each time they
// change. Before the first parts it shows the placeholder.
HModel ModelCreateComposite(const char16_t* skelFileName, const float position[3], uint32_t flags,
                            const HGrTexture* blitTextures);
// out (optional, count words): each part's file flag word, 0 for a part
// left out.
void ModelSetGeometryFiles(HModel model, uint32_t count, const char16_t* const* fileNames, uint32_t* out);
void ModelSetGeometryFileIds(HModel model, uint32_t count, const uint32_t* fileIds, uint32_t* out);

// The instance of a handle; a bad handle is fatal with the argument's name.
ModelInst* ModelInstFrom(HModel model, const char* what = "iModel");
ModelInst* ModelInstOf(ModelAnim* anim);
uint32_t ModelLiveInstanceCount();

// A file name folded for comparison (ASCII letters to lower case).
std::u16string MdlInstFoldName(const char16_t* name);
// Creates a model as if the files of the chain (folded names) were being
// built around it, so that nothing it spawns at build repeats one of them.
HModel MdlInstCreateBelow(const char16_t* fileName, const float position[3],
                          const std::vector<std::u16string>& chain);

// Drops a parent's hold on a linked child: the child's linked flag goes and
// it is destroyed when that was its last reference.
void MdlInstDropChild(ModelInst* child);
// Gives a child's emitters of mode 2 the parent's surface, or none.
void MdlInstBindEmitters(ModelInst* child, ModelInst* parent);
// Once per geometry, by its first instance: the 1-based numbers of the
// curves its materials and binary constants name, and the projected mark
// on the texture animations its stages project through.
void MdlInstResolveCurves(ModelGeom* g, ModelSkel* s);

// The collision form of a model file: an archive file's stream 11
// (expanded from stream 0 when missing), or the disk file. Null, logged,
// when nothing opens.
HFile ModelOpenCollision(const char16_t* fileName, int* errorOut);

// Materials of an instance: the geometry's textures loaded and the opaque
// and see-through sets built for its key (built with its parts, released
// with it).
void MdlInstBuildMaterials(ModelInst* inst);
void MdlInstReleaseMaterials(ModelInst* inst);
// What the material operations work on for this instance.
ModelMtlTarget MdlInstMtlTarget(ModelInst* inst);
// Sets the submodels' materials from the set the current alpha
// chooses: the fade set while see-through (unless the opaque set colours
// the model), else the opaque set.
void MdlInstApplyMaterials(ModelInst* inst);

// Ambient sounds: those of the skeleton tied to no sequence, started at
// build at their places under the instance's placement, closed with it.
void MdlInstStartAmbientSounds(ModelInst* inst);
void MdlInstCloseSounds(ModelInst* inst);
// The effect steps of an instance's animation (clouds, visibility tracks,
// texture animation, lights, lightning, streaks, cloth, sound and spawn
// events), installed at construction.
extern const ModelEffectProcs g_mdlInstEffects;
// Closes the sounds the sequences' events started.
void MdlInstCloseEventSounds(ModelInst* inst);
// The rigidness and weight a cloth steps with, the overrides taking the
// place of the record's values where not zero; false when the cloth must not
// step (a weight of 0 or less, or one that is not a number).
bool MdlClothStepValues(uint32_t rigidness, float weight, uint32_t rigidnessOverride, float weightOverride,
                        uint32_t* rigidnessOut, float* weightOut);

// Moves the sounds under the instance's world transform (a linked child's
// is its attach point's; null: its own placement); ended ones are closed.
void MdlInstMoveSounds(ModelInst* inst, const GrMatrix* world);
