/*
 * Connects the pregame's stage to the engine's models, lights, post-processing and graphics
 * device. UiPregameStageInstall writes the entries into the caller's table in three groups, and
 * the stage then works only with its own handle type and Coord3f values. The adapters cast the
 * handles, unpack the vectors and supply fixed arguments. In a drawing turn, model animation
 * appends graphics models to lists, and those lists later go to the post-processing render. Calls
 * that need a graphics device test for one first, so the stage can also run without it.
 */
#include "ui/pregame/default/uipregamestage.h"

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlmtlset.h"
#include "engine/services/postproc/postproc.h"
#include "ui/pregame/uipregameservices.h"

namespace {

// HStageModel is the engine's model handle under another name. Create casts one way and this casts
// back, so only handles from Create belong here.
HModel Model(HStageModel model) {
    return reinterpret_cast<HModel>(model);
}

// The position is required. The returned handle belongs to the caller, who gives it back through
// modelRelease.
HStageModel Create(uint32_t fileId, const Coord3f* position, uint32_t flags) {
    char16_t name[3];
    FileIdToName(fileId, name);
    const float p[3] = {position->x, position->y, position->z};
    return reinterpret_cast<HStageModel>(ModelCreate(name, p, flags, nullptr));
}

void Animate(HStageModel model, float seconds, UiPregameModelList* list) {
    // Kept between turns: a drawing turn allocates nothing once grown.
    static std::vector<HGrModel> queue;
    // All stage models share this queue, so it is cleared first; leftovers would add the previous
    // model's parts to this list a second time.
    queue.clear();
    // With no list the model still advances by the given seconds, but no graphics models are
    // gathered.
    ModelAnimate(Model(model), seconds, list ? &queue : nullptr, 0);
    if (list && !queue.empty())
        list->Append(queue.data(), (uint32_t)queue.size());
}

void SetPositionForward(HStageModel model, const Coord3f* position, const Coord3f* forward) {
    const float p[3] = {position->x, position->y, position->z};
    const float f[3] = {forward->x, forward->y, forward->z};
    ModelSetPositionForward(Model(model), p, f);
}

void Render(UiPregameModelList* list, UiPregameModelList* second, uint32_t flags, const uint32_t* clearArgb) {
    // Without a device there is nothing to draw on, so the turn ends here and the lists are not
    // read.
    if (!GrDeviceExists())
        return;
    // Either list may be missing and then counts as empty. Only the lowest flag bit matters: flags
    // 3 gives true, flags 2 gives false. A missing clear colour becomes 0.
    PostProcRender(list ? list->Count() : 0, list ? list->Ptr() : nullptr, second ? second->Count() : 0,
                   second ? second->Ptr() : nullptr, (flags & 1) != 0, clearArgb ? *clearArgb : 0);
}

// The zone is optional: with one the light is created inside it, without one it stands alone. In
// both cases the caller releases the light through lightRelease.
HGrLight CreateLight(HGrLightZone zone, uint32_t type, const uint8_t rgb[3], float intensity) {
    return zone ? GrLightCreateInZone(zone, type, rgb, intensity) : GrLightCreate(type, rgb, intensity);
}

void InstallModels(UiPregameServices* s) {
    s->modelCreate = Create;
    // Closes the reference that Create handed out, so it is to be called once for each created
    // model.
    s->modelRelease = [](HStageModel model) { HandleClose(Model(model)); };
    s->modelAnimate = Animate;
    s->modelAdvanceTime = ModelAdvanceTime;
    s->modelFindAttachPoints = [](HStageModel model, uint32_t key, TArray<Coord3f>* positions,
                                  TArray<Coord3f>* directions) {
        ModelFindAttachPoints(Model(model), key, positions, directions);
    };
    s->modelSetPositionForward = SetPositionForward;
    s->modelSetScale = [](HStageModel model, float scale) { ModelSetScale(Model(model), scale); };
    // The engine takes separate numbers here, so the vector is read at once and must not be null.
    s->modelSetWind = [](const Coord3f* force) { ModelSetWind(force->x, force->y, force->z); };
    s->modelViewSet = [](const Coord3f* position, const Coord3f* direction) {
        ModelViewSet(position->x, position->y, position->z, direction->x, direction->y, direction->z);
    };
    s->modelSetMaterialDetail = ModelSetMaterialDetail;
    s->modelSetBlitTexture = [](HStageModel model, uint32_t blit, HGrTexture texture) {
        ModelSetBlitTexture(Model(model), blit, texture);
    };
}

void InstallPostProc(UiPregameServices* s) {
    s->postProcReset = PostProcReset;
    // The table carries the switch as an integer, and any nonzero value turns it on.
    s->postProcSetBase = [](float intensity, uint32_t enable) { PostProcSetBase(intensity, enable != 0); };
    s->postProcUpdate = PostProcUpdate;
    s->postProcRender = Render;
    s->postProcGetRenderTarget = PostProcGetRenderTarget;
}

// Lights live without a device; what the device holds waits for one.
void InstallLightsAndDevice(UiPregameServices* s) {
    s->lightCreate = CreateLight;
    s->lightZoneCreate = GrLightZoneCreate;
    s->lightSetDirection = [](HGrLight light, const Coord3f* direction) { GrLightSetDirection(light, direction, 0); };
    s->lightSetAmbient = GrLightSetAmbient;
    s->lightSetDiffuse = GrLightSetDiffuse;
    s->lightRelease = [](HGrLight light) { HandleClose(light); };
    s->lightZoneRelease = [](HGrLightZone zone) { HandleClose(zone); };
    s->modelsSetFrustum = [](uint32_t count, const HGrModel* models) {
        // The frustum call is skipped without a device, whereas the light zone call below goes
        // through either way.
        if (GrDeviceExists())
            GrModelsSetFrustum(count, models);
    };
    s->modelsSetLightZone = GrModelsSetLightZone;
    // Reads 0 when there is no device, so a caller that divides by a metric must allow for that.
    s->deviceGetMetric = [](uint32_t metric) { return GrDeviceExists() ? GrDeviceGetMetric(nullptr, metric) : 0u; };
    s->deviceEndSubFrame = [] {
        if (GrDeviceExists())
            GrDeviceEndSubFrame(nullptr);
    };
    s->deviceSetHaze = [](uint32_t argb, float start, float end) {
        // The colour is passed on by address, and that address is the lambda's own parameter,
        // valid only during this call.
        if (GrDeviceExists())
            GrDeviceSetHaze(nullptr, &argb, start, end);
    };
    s->deviceSetHazeHeight = [](float low, float high) {
        if (GrDeviceExists())
            GrDeviceSetHazeHeight(nullptr, low, high);
    };
}

}  // namespace

// The three groups write different entries, so their order does not matter. Entries outside them
// are left alone, which lets the other installers share the table.
void UiPregameStageInstall(UiPregameServices* services) {
    InstallModels(services);
    InstallPostProc(services);
    InstallLightsAndDevice(services);
}
