// The map's per-frame update and its render passes.
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/envlater.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/mapterrain.h"
#include "engine/map/mapvisdebug.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/path/pathnames.h"
#include "engine/model/mdlanim.h"
#include "engine/sound/sndapi.h"

namespace {

constexpr uint32_t LIGHT_ZONE_MAIN = 0;
constexpr uint32_t LIGHT_ZONE_SKY = 2;
constexpr uint32_t WATER_CALLER_MODELS = 1;
constexpr uint32_t WATER_PROPS_ZONES = 2;
constexpr uint32_t WATER_TERRAIN = 4;
// Up vector along -z, for the mirrored view and for a render that comes before the first update.
constexpr Coord3f DOWN_UP = {0.0f, 0.0f, -1.0f};

// Where MapUpdate last put the sound listener, zero until then. It belongs to no map instance, so
// it outlives a map change until the next update.
Coord3f s_listener = {};

// Exact comparison on purpose of detecting change: the smallest camera movement counts as one.
bool Same(const Coord3f& a, const Coord3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Gives the models appended from `first` on the current view's frustum.
void AttachFrustum(const std::vector<HGrModel>& models, size_t first) {
    if (models.size() > first)
        GrModelsSetFrustum((uint32_t)(models.size() - first), models.data() + first);
}

// Every pass hands its occluders over, none included, so that no pass culls
// against the last one's. The graphics core takes quads: other planes stay out.
void GatherOccluders(MapInstance* map) {
    std::vector<const OccluderPlane*> planes;
    OccludersGatherPlanes(map->occluders, map->eye, &planes);
    std::vector<Coord3f> corners;
    for (const OccluderPlane* plane : planes) {
        // The corners are packed without separators and counted in fours, so two quads make 8
        // entries. A plane with another number of points would shift the corners of every quad
        // after it.
        if (plane->points.Count() == 4)
            corners.insert(corners.end(), plane->points.begin(), plane->points.end());
    }
    GrFrustumSetOccluders((uint32_t)(corners.size() / 4), corners.data());
}

// Sky, clouds and fireworks from a view whose eye stands at (0, 0).
void SkyPass(MapInstance* map, float eyeZ, float targetZ, const Coord3f& up, std::vector<HGrModel>* models,
             bool water) {
    // Handles before `first` were added under another view and keep the frustum and light they
    // have; the steps at the end touch just those appended here.
    const size_t first = models->size();
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const Coord3f eye = {0.0f, 0.0f, eyeZ};
    // x and y are taken relative to the eye while z stays absolute, so the view direction is
    // unchanged but sideways travel brings the sky no nearer. An eye at (100, 200, -50) looking at
    // (110, 200, -40) becomes (0, 0, -50) looking at (10, 0, -40).
    const Coord3f target = {map->target.x - map->eye.x, map->target.y - map->eye.y, targetZ};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    EnvRender(map->environment, map->eye, models);
    if (water) {
        // The disc lies under the eye: the map's rectangle in its frame.
        const MapParams& p = map->params;
        const MathRect over = {(float)p.x0 - map->eye.x, (float)p.y0 - map->eye.y, (float)p.x1 - map->eye.x,
                               (float)p.y1 - map->eye.y};
        WaterClipToRect(map->water, over);
        WaterRender(map->water, models);
    }
    AttachFrustum(*models, first);
    if (models->size() > first) {
        // The selected zone is state kept in the environment. It is switched just long enough to
        // light the sky models, then put back so that later light queries work on the main zone
        // again.
        EnvSelectLightZone(map->environment, LIGHT_ZONE_SKY);
        GrModelsSetGlobalLightZone((uint32_t)(models->size() - first), models->data() + first);
        EnvSelectLightZone(map->environment, LIGHT_ZONE_MAIN);
    }
}

}  // namespace

// Advances the map by one frame. Environment and water go first because the water level, light,
// wind and view distance are read back from them for the other objects. The camera is stored near
// the end, and MapRender and MapRenderReflection draw from that stored copy, not from a camera of
// their own.
void MapUpdate(float seconds, const Coord3f& eye, const Coord3f& target, const Coord3f& up, Coord3f* direction) {
    MapInstance* map = MapCurrentChecked();
    ++map->frameCount;
    MapSoundUpdate(map->sound, target);

    Coord3f dir = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float span2 = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    // MathFastSqrt works in place, so the squared length stays in `span2` for the listener test
    // further down.
    float span = span2;
    MathFastSqrt(&span);
    // With eye and target at the same point the direction stays zero instead of being divided by
    // zero.
    if (span > 0.0f)
        dir = {dir.x / span, dir.y / span, dir.z / span};
    if (direction)
        *direction = dir;

    EnvUpdate(map->environment, map->water, seconds, target, dir);
    ShoreUpdate(map->shore, seconds, WaterGetLevel(map->water), eye);

    uint32_t visChanged = 0, waterVisible = 0;
    // The environment's water level is passed with its sign flipped. The visibility result decides
    // the water flag, which both render functions test before drawing any water.
    MapVisUpdate(eye, -EnvGetWaterLevel(map->environment), &visChanged, &waterVisible);
    if (waterVisible)
        map->renderFlags |= MAP_RENDER_WATER_VISIBLE;
    else
        map->renderFlags &= ~MAP_RENDER_WATER_VISIBLE;

    const bool first = !(map->updateFlags & MAP_UPDATE_FIRST_DONE);
    if (first)
        MapVisFillLevels();
    // One reset after loading, once a device exists to take it.
    if (!(map->updateFlags & MAP_UPDATE_RESET_SENT) && GrDeviceExists()) {
        GrDeviceReset(nullptr);
        map->updateFlags |= MAP_UPDATE_RESET_SENT;
    }

    EnvLight light;
    EnvGetLight(map->environment, &light);
    const Coord3f lightDir = EnvGetLightDirection(map->environment);
    // Colours are handed on as B, G, R, A, with alpha filled in because the environment has none.
    const uint8_t diffuse[4] = {light.diffuseColor.b, light.diffuseColor.g, light.diffuseColor.r, 0xff};
    const uint8_t ambient[4] = {light.ambientColor.b, light.ambientColor.g, light.ambientColor.r, 0xff};
    TerrainSetLight(map->terrain, diffuse, light.diffuseIntensity, ambient, light.ambientIntensity, lightDir);
    ShoreSetLight(map->shore, lightDir, diffuse, light.diffuseIntensity, ambient, light.ambientIntensity);

    // The last argument is 0 just when visibility changed on an update after the first; the first
    // update passes 1 whatever visibility did.
    TerrainUpdate(map->terrain, eye, target, visChanged && !first ? 0 : 1);
    PropsUpdate(map->props, eye, target, EnvGetViewDistance(map->environment));
    ZonesUpdate(map->zones, eye, target);

    Coord3f listener = eye;
    // The listener trails the target along the view line. If the trail were 10 and the eye 50
    // away, it would sit 40 in front of the eye. When the eye is nearer than the trail, or updates
    // are suspended, it stays at the eye. Passing this test also means `dir` was normalised.
    if (!map->updatesSuspended && span2 > MAP_LISTENER_TRAIL * MAP_LISTENER_TRAIL)
        listener = {target.x - dir.x * MAP_LISTENER_TRAIL, target.y - dir.y * MAP_LISTENER_TRAIL,
                    target.z - dir.z * MAP_LISTENER_TRAIL};
    s_listener = listener;
    const float listenerPos[3] = {listener.x, listener.y, listener.z};
    const float listenerDir[3] = {dir.x, dir.y, dir.z};
    SndSetListener(listenerPos, listenerDir);
    SndUpdate();

    // Must compare before the new camera is stored below, or a change would go unnoticed and the
    // overlays would not be reprojected.
    if (!Same(eye, map->eye) || !Same(target, map->target) || !Same(up, map->up)) {
        MapOverlaysReproject(map);
        map->eye = eye;
        map->target = target;
        map->up = up;
    }
    map->updateFlags |= MAP_UPDATE_FIRST_DONE;
    // Switched off, the picture leaves the frame too.
    if (MapPrefGet(MAP_PREF_VIS_DEBUG) == 1)
        MapVisDebugBuild();
    else
        MapVisDebugRelease();
}

// Appends the frame's models in two groups: the world under the view the caller has set, then the
// sky under a view of its own. The result is the water flag's bit, so test it for non-zero, not
// for 1.
uint32_t MapRender(float seconds, std::vector<HGrModel>* models, std::vector<HGrModel>* extra, uint32_t* clear,
                   uint32_t* clearColor) {
    ASSERTMSG(models, "models");
    ASSERTMSG(!clear || clearColor, "!clear || clearColor");
    MapInstance* map = MapCurrentChecked();
    const bool water = map->renderFlags & MAP_RENDER_WATER_VISIBLE;

    PropsRender(map->props, 0, seconds, map->frameCount, models, extra);
    ZonesRender(map->zones, 0, seconds, EnvGetWindStrength(map->environment), map->frameCount, models);
    if (map->renderFlags & MAP_RENDER_OVERLAYS)
        MapOverlaysRender(map, seconds, models);
    TerrainRender(map->terrain, 0, models);
    if (water)
        ShoreRender(map->shore, models);
    MapVisDebugRender(models);
    PathRenderDebug(map->path, models);
    OccludersRender(map->occluders, models);

    GatherOccluders(map);
    // Has to run before SkyPass replaces the view, since the frustum is taken from the current
    // one. It starts at 0, so models the caller had already put in the list are included.
    AttachFrustum(*models, 0);
    if (extra)
        AttachFrustum(*extra, 0);

    GrTransformPush(GR_TRANSFORM_VIEW);
    // Before the first update there is no up vector yet.
    const bool hasUp = map->up.x != 0.0f || map->up.y != 0.0f || map->up.z != 0.0f;
    SkyPass(map, map->eye.z, map->target.z, hasUp ? map->up : DOWN_UP, models, water);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // Runs after the pop, so the caller's view is back in place; these models get no frustum from
    // this function.
    MapVisDebugRenderOverlay(models);

    if (clear) {
        // `clearColor` is written just when water is visible; otherwise it keeps the caller's
        // value and `clear` says 0.
        if (water) {
            const EnvColor haze = EnvGetHazeColor(map->environment);
            *clearColor = 0xff000000u | (uint32_t)haze.r << 16 | (uint32_t)haze.g << 8 | haze.b;
            *clear = 1;
        } else {
            *clear = 0;
        }
    }
    return map->renderFlags & MAP_RENDER_WATER_VISIBLE;
}

// Draws the scene mirrored at the water level into the water's reflection. It uses the camera and
// water flag left by the last MapUpdate, and `extra` is read just when `count` is not 0.
void MapRenderReflection(float seconds, uint32_t count, const HGrModel* extra) {
    MapInstance* map = MapCurrentChecked();
    if (!(map->renderFlags & MAP_RENDER_WATER_VISIBLE) || !EnvGetWaterReflects(map->environment))
        return;
    const uint32_t waterFlags = EnvGetWaterFlags(map->environment);
    GrTransformPush(GR_TRANSFORM_VIEW);

    const float level = WaterGetLevel(map->water);
    // Mirrors the height at the water level: with the level at -10, an eye at -50 goes to 30. x
    // and y stay, and the target is treated alike.
    const Coord3f eye = {map->eye.x, map->eye.y, level - (map->eye.z - level)};
    const Coord3f target = {map->target.x, map->target.y, level - (map->target.z - level)};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &DOWN_UP);
    Coord3f viewPoint, viewDir;
    // The model view is derived from the current transform, so this must follow the look-at above.
    GrTransformUnprojectPoint(&viewPoint, 0.0f, 0.0f, 0);
    GrTransformUnprojectDirection(&viewDir, 0.0f, 0.0f);
    ModelViewSet(viewPoint.x, viewPoint.y, viewPoint.z, viewDir.x, viewDir.y, viewDir.z);

    // The map's list is filled for the one draw call below and emptied after it, so it has to be
    // empty on entry.
    ASSERTMSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    std::vector<HGrModel> models;
    // At 0 just the sky pass is reflected. 1 adds terrain, and 2 adds the caller's models, props
    // and zones too, each if the water's flags ask for it. 3 takes them all, whatever the flags
    // say.
    const uint32_t pref = MapPrefGet(MAP_PREF_REFLECTIONS);
    if (pref > 1) {
        if (count && ((waterFlags & WATER_CALLER_MODELS) || pref == 3))
            models.insert(models.end(), extra, extra + count);
        if ((waterFlags & WATER_PROPS_ZONES) || pref == 3) {
            PropsRender(map->props, 1, seconds, map->frameCount, &models, nullptr);
            ZonesRender(map->zones, 1, seconds, EnvGetWindStrength(map->environment), map->frameCount, &models);
        }
    }
    if ((pref > 0 && (waterFlags & WATER_TERRAIN)) || pref == 3)
        TerrainRender(map->terrain, 1, &models);
    GatherOccluders(map);
    AttachFrustum(models, 0);

    // The water is left out of its own reflection. SkyPass gives its own models their frustum,
    // which is why the call above comes first.
    SkyPass(map, eye.z, target.z, DOWN_UP, &models, false);
    map->renderModels.Assign(models.data(), (uint32_t)models.size());
    WaterDrawReflection(map->water, map->renderModels.Count(), map->renderModels.Ptr());
    map->renderModels.SetCount(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

Coord3f MapFrameLastListener() {
    return s_listener;
}

// Undone by MapResumeUpdates. While it holds, MapUpdate still runs but keeps the sound listener at
// the eye.
void MapSuspendUpdates() {
    // A cinematic begins on the server's word, which can come before a map.
    MapInstance* map = MapCurrent();
    if (!map) {
        LogMsg(LOG_WARNING, "MapSuspendUpdates: no map");
        return;
    }
    map->updatesSuspended = 1;
    TerrainSetBudget(map->terrain, 1);
    PropsSetFading(map->props, 0);
    ZonesSetUpdating(map->zones, 0);
    MapSoundSetEnabled(map->sound, 0, 1);
}

// Reverses MapSuspendUpdates and also turns terrain updates on, so a MapTerrainEnableUpdates(0)
// made in the meantime does not outlast the cinematic.
void MapResumeUpdates() {
    MapInstance* map = MapCurrent();
    if (!map)
        return;
    map->updatesSuspended = 0;
    TerrainSetBudget(map->terrain, 0);
    TerrainEnableUpdates(map->terrain, 1);
    PropsSetFading(map->props, 1);
    ZonesSetUpdating(map->zones, 1);
    MapSoundSetEnabled(map->sound, 1, 1);
}

void MapTerrainEnableUpdates(uint32_t on) {
    // Cinematic scripts ask for this on the server's word.
    MapInstance* map = MapCurrent();
    if (!map) {
        LogMsg(LOG_WARNING, "MapTerrainEnableUpdates: no map");
        return;
    }
    TerrainEnableUpdates(map->terrain, on);
}

void MapSetTerrainBudget(uint32_t index) {
    TerrainSetBudget(MapCurrentChecked()->terrain, index);
}

void MapTerrainToggleDebug() {
    TerrainToggleDebug(MapCurrentChecked()->terrain);
}
