// A still picture of the map from any view (loading screen, screenshots),
// drawn between two updates so the game's own view comes back unchanged.
#include <vector>

#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlmtlset.h"
#include "engine/services/postproc/postproc.h"

void MapRenderToTarget(const Coord3f& eye, const Coord3f& target, const Coord3f& up, HGrTexture renderTarget) {
    MapInstance* map = MapCurrentChecked();
    ASSERTMSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    const Coord3f savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    map->updateFlags &= ~MAP_UPDATE_FIRST_DONE;
    Coord3f dir = {};
    MapUpdate(0.0f, eye, target, up, &dir);

    ModelForceDetail(true);
    ModelForceBasicMaterials(true);
    MapRenderReflection(0.0f, 0, nullptr);
    ModelViewSet(eye.x, eye.y, eye.z, dir.x, dir.y, dir.z);
    // Overlays (selection rings, targets) do not belong in a still picture.
    const uint32_t overlays = map->renderFlags & MAP_RENDER_OVERLAYS;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    // Without water the picture is cleared to the haze, where the sky meets it.
    const EnvColor haze = EnvGetHazeColor(map->environment);
    uint32_t clear = 0;
    uint32_t clearColor = 0xff000000u | (uint32_t)haze.r << 16 | (uint32_t)haze.g << 8 | haze.b;
    std::vector<HGrModel> models;
    MapRender(0.0f, &models, nullptr, &clear, &clearColor);
    map->renderFlags |= overlays;
    ModelForceBasicMaterials(false);
    ModelForceDetail(false);

    map->renderModels.Assign(models.data(), (uint32_t)models.size());
    if (renderTarget) {
        GrDeviceSetRenderTargetTexture(nullptr, renderTarget, 1);
        GrDeviceBeginSubFrame(nullptr, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &clearColor);
        GrDeviceRenderModels(nullptr, map->renderModels.Count(), map->renderModels.Ptr(), 0);
        GrDeviceEndSubFrame(nullptr);
        GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
    } else {
        PostProcRender(map->renderModels.Count(), map->renderModels.Ptr(), 0, nullptr, clear != 0, clearColor);
    }

    map->updateFlags &= ~MAP_UPDATE_FIRST_DONE;
    map->renderModels.SetCount(0);
    MapUpdate(0.0f, savedEye, savedTarget, savedUp, nullptr);
}
