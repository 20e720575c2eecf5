// Calls the facade hands on to the current map's objects.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/map/envlater.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/path/pathnames.h"

// The environment object is reached through the current map, so without one the call is logged
// with both tags and dropped.
void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds) {
    // Scripts and server messages can ask before a map exists.
    MapInstance* map = MapCurrent();
    if (!map) {
        LogMsg(LOG_WARNING, "MapEnvFade: no map (%u, %u)", tagA, tagB);
        return;
    }
    EnvFade(map->environment, tagA, tagB, seconds);
}

void MapEnvStartFireworks(const char16_t* textureA, const char16_t* textureB, const char16_t* textureC,
                          const char16_t* textureD, const char16_t* skyTexture, const char16_t* soundName,
                          uint32_t type) {
    MapInstance* map = MapCurrent();
    // Without a map the show is dropped silently, unlike MapEnvFade, which logs a warning.
    if (!map)
        return;
    EnvFireworksStart(map->environment, textureA, textureB, textureC, textureD, skyTexture, soundName, type);
}

// Packs the haze as 0xAARRGGBB with full alpha: r 0x10, g 0x20, b 0x30 gives 0xff102030. The 0
// returned without a map therefore can't be mistaken for a real haze, not even black, which is
// 0xff000000.
uint32_t MapGetHazeColor() {
    MapInstance* map = MapCurrent();
    if (!map)
        return 0;
    const EnvColor haze = EnvGetHazeColor(map->environment);
    return 0xff000000u | (uint32_t)haze.r << 16 | (uint32_t)haze.g << 8 | haze.b;
}

void MapEnvStopFireworks() {
    if (MapInstance* map = MapCurrent())
        EnvFireworksStop(map->environment);
}

// Writes 20 bytes to `record`, which must have room for them: ambient colour at 0, its intensity
// at 4, diffuse colour at 8, its intensity at 12, sun angle at 16. MapGetLight unpacks the same
// offsets, so the two must change together.
void MapEnvGetRecord(uint32_t kind, void* record) {
    MapInstance* map = MapCurrentChecked();
    EnvLight light;
    switch (kind) {
    case 0:
        EnvGetLight(map->environment, &light);
        break;
    case 1:
        EnvGetGlobalLight(map->environment, &light);
        break;
    default:
        FATAL("No valid case for switch variable 'type'");
        return;
    }
    // Colours as B, G, R, A; the environment keeps no alpha.
    uint8_t out[20];
    const auto colour = [&out](uint32_t at, const EnvColor& c) {
        out[at] = c.b;
        out[at + 1] = c.g;
        out[at + 2] = c.r;
        out[at + 3] = 0xff;
    };
    colour(0, light.ambientColor);
    // The floats go in as raw bytes, since `out` is a plain byte array.
    memcpy(out + 4, &light.ambientIntensity, 4);
    colour(8, light.diffuseColor);
    memcpy(out + 12, &light.diffuseIntensity, 4);
    memcpy(out + 16, &light.sunAngle, 4);
    memcpy(record, out, sizeof(out));
}

bool MapGetLight(uint32_t n, MapLightValues* out) {
    *out = {};
    // Both conditions are tested here because MapEnvGetRecord treats another kind as fatal and
    // asks for a current map. On false the caller has an all-zero result, cleared above.
    if (n > 1 || !MapCurrent())
        return false;
    uint8_t record[20];
    MapEnvGetRecord(n, record);
    memcpy(out->ambient, record, 4);
    memcpy(&out->ambientIntensity, record + 4, 4);
    memcpy(out->diffuse, record + 8, 4);
    memcpy(&out->diffuseIntensity, record + 12, 4);
    memcpy(&out->sunAngle, record + 16, 4);
    return true;
}

void MapEnvSetLightPass(uint32_t zone) {
    EnvSelectLightZone(MapCurrentChecked()->environment, zone);
}

uint32_t MapEnvGetValue() {
    return EnvGetWaterKind(MapCurrentChecked()->environment);
}

float MapGetWaterLevel() {
    return WaterGetLevel(MapCurrentChecked()->water);
}

uint32_t MapPathIsInSync() {
    // The server's flags can come before any map: nothing is out of step then.
    const MapInstance* map = MapCurrent();
    // The conditional binds last: no map or a path in sync gives 1, anything else 0.
    return !map || PathIsInSync(map->path) ? 1 : 0;
}

void MapTogglePathDebug(const uint32_t* colour) {
    PathToggleDebugModel(MapCurrentChecked()->path, *colour);
}

void MapSetPropLayerWalkable(uint32_t propId, uint32_t layer, uint32_t on) {
    MapInstance* map = MapCurrentChecked();
    const int32_t index = PropsFindById(map->props, propId);
    // The index is signed so that a negative value can mean an unknown prop; it has to be ruled
    // out before the cast to unsigned below.
    if (index < 0)
        return;
    const uint32_t plane = PathGetPlane(map->path, (uint32_t)index, layer);
    // Plane 0 stands for no plane on this prop and layer, so there is nothing to switch.
    if (!plane)
        return;
    if (on)
        PathEnablePlane(map->path, plane);
    else
        PathDisablePlane(map->path, plane);
}
