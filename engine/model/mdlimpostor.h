// Model impostors: far models drawn as one textured quad showing an image
// rendered beforehand, images shared by every instance of a model that
// faces the same way and packed into a fixed pool of render-target sheets.
#pragma once

#include <cstdint>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtexsheet.h"

constexpr uint32_t MODEL_IMPOSTOR_ANGLES = 8;
constexpr uint32_t MODEL_IMPOSTOR_SHEETS = 14;
constexpr uint32_t MODEL_IMPOSTOR_SHEET_SIZE = 256;
constexpr int32_t MODEL_IMPOSTOR_FULL_BLEND = 150000;
constexpr int32_t MODEL_IMPOSTOR_REFRESH_TICKS = 50000;
// Device capability (metric 19) of render-target textures.
constexpr uint32_t MODEL_IMPOSTOR_RENDER_TARGET_CAP = 0x100000;
constexpr float MODEL_IMPOSTOR_UV_INSET = 0.006f;
constexpr float MODEL_IMPOSTOR_EYE_DROP = 76.0f;
constexpr float MODEL_IMPOSTOR_EYE_RISE = 129.4f;
// The quads' render layer and the bits of their combine mask.
constexpr uint32_t MODEL_IMPOSTOR_LAYER = 3;
constexpr uint32_t MODEL_IMPOSTOR_COMBINE = 0xC0000000;
// Horizontal share of the camera's distance: its pitch is 15 degrees.
constexpr float MODEL_IMPOSTOR_HORIZONTAL = 0.9659258f;

// The slot-0 bounding cylinder and the impostor distance of a skeleton:
// everything the images and the quad are sized from.
struct MdlImpostorShape {
    float radius = 0;
    float top = 0;
    float bottom = 0;
    float distance = 0;
    // 1 when the geometry has no meshes of its own (its image is drawn
    // once), else 0.
    uint32_t kind = 0;
};

// Projection of the shape from the camera of angle 0: the rectangle
// {min x, min y, max x, max y} at the near depth holding every corner.
struct MdlImpostorProjection {
    float rect[4] = {0, 0, 0, 0};
    float nearDepth = 0;
};

// Facing octant (0..7) of a two-dimensional direction.
uint32_t MdlImpostorOctant(float x, float y);
// Direction k from the model to the camera of angle k.
void MdlImpostorCameraDir(uint32_t k, float dir[2]);
void MdlImpostorImageSize(const MdlImpostorShape& shape, uint32_t* width, uint32_t* height);
MdlImpostorProjection MdlImpostorProject(const MdlImpostorShape& shape);
// The quad's four corners (x, y, z each) in the viewer's facing frame (x to
// the view's left, z down the view), where the image's corners meet the
// plane through the model square to the camera; corners 0..3 are the
// image's top left, top right, bottom left and bottom right.
void MdlImpostorQuadCorners(const MdlImpostorShape& shape, const MdlImpostorProjection& proj, float corners[4][3]);
// Facing correction quaternions (x, y, z, w) from an up vector and facing.
void MdlImpostorFacing(const float up[3], float fx, float fy, float a[4], float b[4]);
// The quad's rotation for a view direction whose second component is y.
void MdlImpostorQuadRotation(const float a[4], const float b[4], float y, float q[4]);
// Image rectangle (texels / sheet size) to a texture transform: u' = u*s0 + t0.
void MdlImpostorTexTransform(const float rect[4], float scale[2], float translate[2]);

// Renders the image of one angle of a target set into its render target
// and answers whether it drew it; the manager calls it after a rectangle is
// allocated and again after a device reset, and gives back the rectangle
// of an image not drawn. Null leaves images blank (used where no device
// draws).
using MdlImpostorRenderProc = bool (*)(uint32_t targetId, uint32_t angle, void* param);
void MdlImpostorSetRenderer(MdlImpostorRenderProc proc, void* param);

// What the renderer of one image needs from its target set.
struct MdlImpostorImageJob {
    const void* geom = nullptr;
    const void* skel = nullptr;
    uint32_t option = 0;
    float pos[3] = {0, 0, 0};
    float facing[3] = {0, 0, 0};
    MdlImpostorShape shape;
    MdlImpostorProjection proj;
    float camera[3] = {0, 0, 0};
    HGrTexture renderTarget = nullptr;
    float rect[4] = {0, 0, 0, 0};  // the image in the sheet, texels / sheet size
};
MdlImpostorImageJob MdlImpostorJob(uint32_t targetId, uint32_t angle);
// The program's renderer: a temporary instance of the set's model drawn
// from the angle's camera into the image's rectangle. ModelImpostorsInitialize
// installs it when no other renderer is set.
bool MdlImpostorRenderImage(uint32_t targetId, uint32_t angle, void* param);

enum class MdlImpostorAnswer { Model, Impostor };

// Per-instance records; geometry and skeleton are only the set key.
uint32_t MdlImpostorCreate(const void* geom, const void* skel, const MdlImpostorShape& shape, const float pos[3],
                           const float forward[3], const float up[3], uint32_t option, uint32_t combine = 0);
void MdlImpostorDestroy(uint32_t id);
void MdlImpostorMove(uint32_t id, const float pos[3], const float forward[3], const float up[3]);
// The draw decision for an eye position on the model clock; flags are the
// MODEL_ANIMATE_ ones (0x1 no fade, 0x2 keep detail).
MdlImpostorAnswer MdlImpostorDecide(uint32_t id, float threshold, uint32_t animateFlags, int32_t clock,
                                    const float eye[3], bool* evaluated);
int32_t MdlImpostorBlend(uint32_t id);
// The record's quad (made by its first decision that draws it, else null),
// placed by the viewer's facing rows turned by the record's facing
// correction for a view direction whose second component is viewY.
HGrModel MdlImpostorQuad(uint32_t id);
void MdlImpostorPlaceQuad(uint32_t id, const float facing[3][4], float viewY, float scale);
// White with this alpha; the quad's colour changes only when it differs.
void MdlImpostorSetQuadAlpha(uint32_t id, uint32_t alpha);
uint32_t MdlImpostorQuadAlpha(uint32_t id);
// True the first time a quad of the record's set is drawn.
bool MdlImpostorFirstShown(uint32_t id);
uint32_t MdlImpostorTargetSet(uint32_t id);
// The angle the quad last showed and its image rectangle.
bool MdlImpostorImageRect(uint32_t id, uint32_t angle, float rect[4]);
bool MdlImpostorAvailable(uint32_t targetId, uint32_t angle);
uint32_t MdlImpostorImageCount();

// The manager's counters of the images it holds: all of them, by size
// (32 x 32, 64 x 64, the halved ones) and by the kind of their set.
enum MdlImpostorCounter : uint32_t {
    IMP_COUNTER_TARGETS,
    IMP_COUNTER_SMALL,
    IMP_COUNTER_LARGE,
    IMP_COUNTER_OTHER_SIZE,
    IMP_COUNTER_KIND_0,
    IMP_COUNTER_KIND_1,
    IMP_COUNTER_COUNT
};
// Zero for a counter the manager does not keep.
uint32_t MdlImpostorGetPerfCount(uint32_t counter);
uint32_t MdlImpostorSetRefs(uint32_t targetId);
// Runs with the clock before the advance; a changed reset count re-renders.
void MdlImpostorRefresh(int32_t clock, uint32_t deviceResets, bool renderTargets);

void ModelImpostorsInitialize(bool renderTargets);
void ModelImpostorsShutdown();
bool ModelImpostorsEnabled();
// Frees records and sets too: the manager as the program starts.
void MdlImpostorReset();
