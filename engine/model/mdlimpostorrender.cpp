// The impostor images: a temporary instance of the model, drawn from the
// camera of one angle into the image's rectangle of its render-target sheet.
#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t CREATE_IMAGE = MODEL_FLAG_NO_IMPOSTOR | MODEL_FLAG_NO_SOUNDS | MODEL_FLAG_FULL_DETAIL |
                                  MODEL_FLAG_MATERIALS_TESTED;
constexpr uint32_t IMAGE_ANIMATION = 0x8985fc36;
constexpr uint32_t IMAGE_PLAY_FLAGS = 2;
// Device capability of the second pass with the models' effect id 2.
constexpr uint32_t CAP_SECOND_PASS = 0x8000;
constexpr uint32_t IMAGE_EFFECT_ID = 2;
constexpr uint32_t DEBUG_MODE_KEPT = 1;

// The projection through the set's rectangle. The graphics core puts its
// far plane at the rectangle's depth, so the rectangle is carried out past
// the whole box; the near plane (far / 1024) stays in front of it.
void PushProjection(const MdlImpostorProjection& proj, const MdlImpostorShape& shape) {
    const float h = std::fabs(shape.top - shape.bottom);
    const float diagonal = std::sqrt(8 * shape.radius * shape.radius + h * h);
    const float far = proj.nearDepth + 2 * diagonal + 1;
    const float k = far / proj.nearDepth;
    const float rect[4] = {proj.rect[0] * k, proj.rect[1] * k, proj.rect[2] * k, proj.rect[3] * k};
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, rect, far);
}

void PushView(const MdlImpostorImageJob& job) {
    const Coord3f eye = {job.camera[0], job.camera[1], job.camera[2]};
    const Coord3f at = {job.pos[0], job.pos[1], job.pos[2] - MODEL_IMPOSTOR_EYE_DROP};
    const Coord3f up = {0, 0, -1};
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
}

void Draw(HModel temp, const std::vector<HGrModel>& queue, bool kind1) {
    const bool second = GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & CAP_SECOND_PASS;
    if (kind1) {
        if (second)
            ModelAddTextureId(temp, IMAGE_EFFECT_ID);
        GrDeviceRenderModels(nullptr, (uint32_t)queue.size(), queue.data(), 0);
        return;
    }
    GrDeviceRenderModels(nullptr, (uint32_t)queue.size(), queue.data(), 0);
    if (second) {
        // Materials change only on models the device has let go of.
        GrDeviceEndSubFrame(nullptr);
        ModelAddTextureId(temp, IMAGE_EFFECT_ID);
        GrDeviceRenderModels(nullptr, (uint32_t)queue.size(), queue.data(), 0);
    }
}

}  // namespace

bool MdlImpostorRenderImage(uint32_t setId, uint32_t angle, void*) {
    // Without a device (tools, tests of the manager) nothing is drawn, the
    // model no more than its quad: the image stays blank.
    if (!GrDeviceExists())
        return true;
    const MdlImpostorImageJob job = MdlImpostorJob(setId, angle);
    if (!job.renderTarget || !(job.proj.nearDepth > 0))
        return false;
    auto* geom = static_cast<ModelGeomData*>(const_cast<void*>(job.geom));
    auto* skel = static_cast<ModelSkelData*>(const_cast<void*>(job.skel));
    // An image drawn before the model's textures have arrived would keep
    // their stand-in for good: the manager tries again later.
    for (HGrTexture t : geom->m_materials.baseTexs)
        if (t && !GrTextureIsReady(t))
            return false;
    auto* inst = new ModelInst;
    inst->m_geomData = geom;
    inst->m_skelData = skel;
    const uint32_t flags = CREATE_IMAGE | (job.option ? (uint32_t)MODEL_FLAG_40 : 0u);
    HModel temp = MdlInstCreate(inst, skel->m_name.c_str(), job.pos, flags, nullptr);
    const float up[3] = {0, 0, -1};
    ModelSetPosition(temp, job.pos, job.facing, up);
    ModelPlayAnim(temp, IMAGE_ANIMATION, IMAGE_PLAY_FLAGS);

    PushProjection(job.proj, job.shape);
    PushView(job);
    std::vector<HGrModel> queue;
    ModelAnimate(temp, 0.0f, &queue, 0);
    const bool drawn = !queue.empty();
    if (!drawn) {
        LogMsg(LOG_ERROR, "Model %S: nothing to draw into its impostor image",
               MdlDisplayName(skel->m_name.c_str()).c_str());
    } else {
        GrModelsSetFrustum((uint32_t)queue.size(), queue.data());
        GrDeviceSetRenderTargetTexture(nullptr, job.renderTarget, 1);
        GrDevicePushState(nullptr);
        const uint32_t none = 0;
        GrDeviceSetHaze(nullptr, &none, 0, 0);
        GrDeviceSetHazeHeight(nullptr, 0, 0);
        const uint32_t debug = GrDeviceGetDebugMode(nullptr);
        if (debug != DEBUG_MODE_KEPT)
            GrDeviceSetDebugMode(nullptr, 0);
        GrDeviceSetViewport(nullptr, job.rect);
        GrDeviceBeginSubFrame(nullptr, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &none);
        Draw(temp, queue, geom->m_geom.meshes.empty());
        GrDeviceEndSubFrame(nullptr);
        GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
        const float whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, whole);
        GrDevicePopState(nullptr);
        GrDeviceSetDebugMode(nullptr, debug);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(temp);
    return drawn;
}
