// Model animation: the model clock, the model views, the sequence slots of
// an instance with their loops, cross-fades and layers, and the bones they
// pose. ModelAnim is the animation state a model instance holds; the
// instance's handle calls forward to the Mdl* functions here.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtypes.h"
#include "engine/model/mdlflags.h"
#include "engine/model/mdlload.h"

constexpr int32_t MODEL_TICKS_PER_SECOND = 100000;
constexpr uint32_t MODEL_VIEW_ABUSE = 10;

// Play flags of a sequence slot.
enum : uint32_t {
    MODEL_PLAY_FROM_END = 0x1,
    MODEL_PLAY_NO_FADE = 0x2,
    MODEL_PLAY_ONCE = 0x4,
    MODEL_PLAY_HOLD = 0x8,
    MODEL_PLAY_CONTINUE = 0x10,
};

// Animate flags.
enum : uint32_t {
    MODEL_ANIMATE_NO_IMPOSTOR_FADE = 0x1,
    MODEL_ANIMATE_KEEP_DETAIL = 0x2,
    MODEL_ANIMATE_HIDE_CLOUDS = 0x4,
    MODEL_ANIMATE_NO_QUEUE = 0x8,
    MODEL_ANIMATE_HIDE_MESHES = 0x10,
};

// Detail word bits above the level bit (1, 2 or 4).
enum : uint32_t {
    MODEL_DETAIL_LEVELS = 0x7,
    MODEL_DETAIL_CLOTH_REDUCED = 0x8,
    MODEL_DETAIL_FADE_PENDING = 0x10,
    MODEL_DETAIL_MATERIALS_READY = 0x20,
    MODEL_DETAIL_CLOUDS_HIDDEN = 0x40,
    MODEL_DETAIL_MESHES_HIDDEN = 0x80,
};

// Bone flags.
constexpr uint32_t MODEL_BONE_LIGHT = 0x4000000;
constexpr uint32_t MODEL_BONE_NO_SLOT = 0x10000000;
constexpr uint32_t MODEL_BONE_BILLBOARD = 0xC0000000;
constexpr uint32_t MODEL_BONE_UPRIGHT = 0x80000000;

// The attach point key whose children take their parent's sequence over
// without restarting their own.
constexpr uint32_t MODEL_ATTACH_KEY_ANCHOR = 36543;

struct ModelAnim;

// A sequence slot: the sequence is an index into the instance's own
// skeleton, whose owner byte names the skeleton holding its keys.
struct ModelSlot {
    uint32_t flags = 0;
    int32_t time = 0;
    uint32_t sequence = 0;
};

struct ModelLayer {
    ModelSlot slot;
    uint32_t bone = 0;
    float weight = 0;
};

struct ModelAttachState {
    float position[3];
    float direction[3] = {0, 1, 0};  // the world image of the default forward
    GrMatrix transform;  // the attach point in world space, last posed
    bool enabled = true;
    std::vector<ModelAnim*> children;
};

// Hands a posed transform to the graphics models (index 0 up in bone order).
using ModelTransformSink = void (*)(ModelAnim* anim, uint32_t index, const GrMatrix* transform);
// Told of a finished one-shot child the step has taken off its parent's
// attach point, so that the parent's hold on it goes.
using ModelChildDone = void (*)(ModelAnim* parent, ModelAnim* child);
// Whether the materials the model shows are ready to draw.
using ModelMaterialsReadyProc = bool (*)(ModelAnim* anim);
// Moves the sounds that follow the model under its world transform.
using ModelMoveSoundsProc = void (*)(ModelAnim* anim, const GrMatrix* world);
// Places the second graphics model (the debug display) at the model's
// world transform; the bone transforms reach it only when it follows them.
using ModelPlaceSecondProc = void (*)(ModelAnim* anim, const GrMatrix* world);
// The drawn alpha changed from `previous` to anim->currentAlpha: the
// graphics model takes it (and its translucent materials below 255).
using ModelAlphaChangedProc = void (*)(ModelAnim* anim, uint32_t previous);
// The model was placed anew (its impostor follows).
using ModelMovedProc = void (*)(ModelAnim* anim);
// The impostor's draw decision for this frame: MODEL_IMPOSTOR_ONLY when
// nothing else is drawn, MODEL_IMPOSTOR_DRAW_MODEL to draw the model as it
// is, else the model is drawn at the returned alpha (0..255).
using ModelImpostorProc = int32_t (*)(ModelAnim* anim, std::vector<HGrModel>* queue, uint32_t animateFlags);
constexpr int32_t MODEL_IMPOSTOR_ONLY = -1;
constexpr int32_t MODEL_IMPOSTOR_DRAW_MODEL = -2;

// What an instance's effects are told by the step: each attach point and
// light the bones place, the end of the bones (emitters, texture animation),
// the effect steps after them, the stop of its emitters and the events its
// primary sequence fires (kind 0 sounds, relative to the sequence start;
// kind 1 spawns, absolute).
struct ModelEffectProcs {
    void (*attachPlaced)(ModelAnim* anim, uint32_t attach, const GrMatrix* placed);
    void (*lightPlaced)(ModelAnim* anim, uint32_t light, const GrMatrix* top);
    void (*bonesDone)(ModelAnim* anim, float w);
    void (*effects)(ModelAnim* anim, int32_t ticks, uint32_t animateFlags);
    float (*stop)(ModelAnim* anim, bool stopping);
    void (*events)(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to);
};

struct ModelAnim {
    const ModelSkelData* skel = nullptr;
    const ModelGeomData* geom = nullptr;
    HGrModel grModel = nullptr;
    HGrModel grSecond = nullptr;
    ModelTransformSink sink = nullptr;
    ModelChildDone childDone = nullptr;
    ModelMaterialsReadyProc materialsReady = nullptr;
    ModelMoveSoundsProc moveSounds = nullptr;
    ModelPlaceSecondProc placeSecond = nullptr;
    ModelAlphaChangedProc alphaChanged = nullptr;
    const ModelEffectProcs* fx = nullptr;
    ModelMovedProc moved = nullptr;
    ModelImpostorProc impostor = nullptr;
    // The impostor's decision has run: its cross-fade owns the alpha.
    bool impostorEvaluated = false;
    uint32_t flags = 0;
    uint32_t detail = 1;
    float position[3] = {0, 0, 0};
    float forward[3] = {0, 1, 0};
    float up[3] = {0, 0, -1};
    float scale = 1.0f;
    uint32_t targetAlpha = 255, currentAlpha = 255;
    int32_t fadeStart = 0;
    // Cross-fade or blend.
    int32_t blendElapsed = 0;
    float blendRatio = 0;
    int32_t blendTime = 0, rampIn = 0, rampOut = 0;
    ModelSlot current, previous;
    std::vector<ModelLayer> layers;  // ordered by bone
    std::vector<ModelAttachState> attach;
    std::vector<GrMatrix> transforms;  // one per bone with a slot, in bone order
};

// ---------------------------------------------------------------------------
// Keys

// Interval and fraction of a key track at a time; a track of one key holds
// its value at every time.
struct ModelKeyPos {
    uint32_t index;
    float fraction;
};
ModelKeyPos MdlKeyFind(const int32_t* times, uint32_t count, int32_t time);
// Normalised linear blend of two quaternions (x, y, z, w) along the shorter arc.
void MdlQuatNlerp(float out[4], const float q0[4], const float q1[4], float f);
// Rotation rows of a quaternion with a translation in the fourth column.
void MdlQuatRows(float rows[3][4], const float q[4], const float p[3]);

// ---------------------------------------------------------------------------
// The model clock and process-wide state

void ModelAdvanceTime(float seconds);
int32_t ModelClockTicks();
// How many times the clock has advanced: whoever runs the preloads between
// the game view's frames stands aside once it moves.
uint32_t ModelClockAdvances();
int32_t MdlSecondsToTicks(float seconds);
void ModelForceDetail(bool push);
void ModelForceFullDetail(bool push);
bool MdlFullDetailForced();
bool MdlImpostorsForbidden();
void ModelSetWind(float x, float y, float z);
const float* MdlWind();

// The model views: an eye and two bases for bones that face the viewer.
struct ModelView {
    float eye[3];
    float facing[3][4];
    float upright[3][4];
};
void ModelViewSet(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
void ModelViewPush();
void ModelViewPop();
const ModelView* MdlViewTop();
uint32_t MdlViewCount();

// The orientation rows of a placement, their first three entries scaled.
void ModelBuildBasis(const float position[3], const float forward[3], const float up[3], float scale,
                     float rows[3][4]);

// ---------------------------------------------------------------------------
// An instance's animation state

// Binds the state to its loaded skeleton: one attach record per attach
// point, the first sequence playing.
void MdlAnimInit(ModelAnim* anim, const ModelSkelData* skel, const ModelGeomData* geom);

void MdlAnimSetPosition(ModelAnim* anim, const float position[3], const float forward[3], const float up[3]);
void MdlAnimSetPositionForward(ModelAnim* anim, const float position[3], const float forward[3]);
void MdlAnimSetTranslation(ModelAnim* anim, const float position[3]);
void MdlAnimSetScale(ModelAnim* anim, float scale);
// The placement's world transform (identity, orientation or translation,
// then the scale).
void MdlAnimWorldTransform(const ModelAnim* anim, GrMatrix* out);

// Links a child below an attach point; linkFlags 0x1 links it as one-shot.
void MdlAnimLinkChild(ModelAnim* parent, uint32_t attachIndex, ModelAnim* child);
void MdlAnimUnlinkChild(ModelAnim* parent, ModelAnim* child);

// Sequences.
void MdlAnimPlaySequence(ModelAnim* anim, uint32_t sequence, uint32_t playFlags);
void MdlAnimPlayAnim(ModelAnim* anim, uint32_t animationId, uint32_t playFlags);
void MdlAnimBlendSequence(ModelAnim* anim, uint32_t sequence, float startTime, float blendTime, float rampIn,
                          float rampOut, float blendRatio);
void MdlAnimAddLayer(ModelAnim* anim, uint32_t animationId, float weight, uint32_t playFlags);
void MdlAnimSetLayerPhase(ModelAnim* anim, uint32_t animationId, float phase);
void MdlAnimRemoveLayer(ModelAnim* anim, uint32_t animationId);
// The layer's blend weight (0..1) without touching its time.
void MdlAnimSetLayerWeight(ModelAnim* anim, uint32_t animationId, float weight);
// The first sequence with an id, or -1 (ids are stored ascending).
int32_t MdlSkelFindSequence(const ModelSkel* skel, uint32_t animationId, uint32_t* count);

struct ModelSequenceInfo {
    uint32_t animationId;
    float duration;
    float value;
};
struct ModelSequenceEvent {
    uint32_t kind;
    float time;
};
void MdlSkelSequenceInfo(const ModelSkelData* skel, uint32_t sequence, ModelSequenceInfo* data);
std::vector<ModelSequenceEvent> MdlSkelSequenceEvents(const ModelSkel* skel, uint32_t sequence);
void MdlSkelSequenceIds(const ModelSkel* skel, std::vector<uint32_t>* ids);

// The program-wide replacements for animation ids a model lacks.
void ModelSetAnimFallbacks(uint32_t count, const uint32_t (*pairs)[2]);
bool MdlAnimFallback(uint32_t animationId, uint32_t* replacement);
void MdlAnimFallbacksReset();  // tests

// The blend weight of the cross-fade or blend at its elapsed time.
float MdlAnimBlendWeight(const ModelAnim* anim);
// Advances the slots by ticks; the weight of the previous slot.
float MdlAnimAdvance(ModelAnim* anim, int32_t ticks);
bool MdlAnimAdvanceSlot(const ModelSkel* skel, ModelSlot* slot, int32_t ticks);

// Poses the bones below a world transform with the previous slot at weight
// w: fills anim->transforms and the attach records.
void MdlAnimEvaluateBones(ModelAnim* anim, const GrMatrix* world, float w);

// The sink of an instance that drives graphics models: the transform goes to
// the main model and, with flag 0x400, to the second.
void MdlAnimSinkToGr(ModelAnim* anim, uint32_t index, const GrMatrix* transform);

// Chooses the geometry level by distance from the top model view.
uint32_t MdlAnimDetailLevel(const ModelAnim* anim, uint32_t animateFlags);
void MdlAnimDetailStep(ModelAnim* anim, uint32_t animateFlags);
// One model's step below a world transform: sequences, fade, queue, bones
// and linked children. Returns the flag word.
uint32_t MdlAnimStep(ModelAnim* anim, int32_t ticks, std::vector<HGrModel>* queue, uint32_t animateFlags,
                     const GrMatrix* world);
// A whole frame of one placed model and its children.
void MdlAnimAnimate(ModelAnim* anim, float seconds, std::vector<HGrModel>* queue, uint32_t animateFlags);

// Hooks the effects and materials fill in: fired event ranges
// (kind 0 sounds, relative to the sequence start; kind 1 spawns, absolute),
// and whether a model's materials are ready.
using ModelEventHook = void (*)(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to);
using ModelReadyHook = bool (*)(ModelAnim* anim);
void MdlAnimSetHooks(ModelEventHook events, ModelReadyHook ready);
