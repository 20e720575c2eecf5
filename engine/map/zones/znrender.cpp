// Drawing the zone map: the placements of levels 1 to 4 in the draw lists
// animate into the map's model list, fading with distance and when they
// stand between the camera and its target.
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grmodel.h"
#include "engine/map/maplater.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/mdlhandle.h"

namespace {

// Neighbouring plants sway out of step.
constexpr float ANIM_RATES[4] = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr uint32_t ANIMATE_REFLECTION = 2;

}  // namespace

void ZonesRender(Zones* zones, uint32_t pass, float seconds, float swayRate, uint32_t frame,
                 std::vector<HGrModel>* models) {
    ASSERTMSG(zones, "zones");
    ASSERTMSG(models, "models");
    // A reset since the last update (an import, an obstacle export) left the
    // lists pointing at released cells.
    if (zones->propsInvalid)
        ZoneMapBuildDrawLists(zones);
    const bool normal = pass == 0;
    Coord3f dir = {zones->target.x - zones->eye.x, zones->target.y - zones->eye.y, zones->target.z - zones->eye.z};
    const float sightLength = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (sightLength > 0.0f)
        dir = {dir.x / sightLength, dir.y / sightLength, dir.z / sightLength};
    uint32_t animated = 0;
    for (ZoneProp* prop : normal ? zones->drawNormal : zones->drawReflect) {
        if (!prop->instance)
            continue;
        if (normal) {
            float reach = ZoneLevelReach(zones, prop->mipLevel);
            float dx = prop->position.x - zones->eye.x, dy = prop->position.y - zones->eye.y;
            if (!(dx * dx + dy * dy < reach * reach))
                continue;
        }
        float step = 0.0f;
        if (prop->lastFrame != (int32_t)frame)
            step = seconds * ANIM_RATES[(frame + ++animated) & 3];
        const size_t first = models->size();
        ModelAnimate(prop->instance, step, models, normal ? 0 : ANIMATE_REFLECTION);
        if (normal) {
            const size_t appended = models->size() - first;
            int32_t alpha = ZonePropUpdateOpacity(zones, prop, seconds, appended > 0, [&] {
                if (!(sightLength > 0.0f))
                    return false;
                float distance = sightLength;
                bool hit = false;
                for (size_t k = first; k < first + appended; ++k)
                    hit |= GrModelRayTest((*models)[k], &zones->eye, &dir, 0.0f, &distance, 0) != 0;
                return hit;
            });
            if (alpha >= 0)
                ModelSetTargetAlpha(prop->instance, (uint32_t)alpha);
        }
        prop->lastFrame = (int32_t)frame;
    }
    for (ZoneCluster* cluster : normal ? zones->clusterNormal : zones->clusterReflect) {
        if (!ZoneClusterUpdateFade(zones, cluster))
            continue;
        if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED)
            ZoneClusterSetTileTransform(cluster);
        models->push_back(cluster->model);
    }
    // Once a frame, with the normal view.
    if (normal) {
        ZoneClustersAdvanceSway(zones, seconds, swayRate);
        ZoneClustersSetSwayConstant(zones);
    }
}
