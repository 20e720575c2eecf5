/*
 * Creates and updates three directional lights: the sun, a light for models with the same colours
 * and direction, and a white fill light that is turned from the view direction. EnvLightsCreate
 * comes first; until then EnvLightsUpdate does nothing. Each update compares the previous and next
 * values and sends only the groups that differ, while the fill is aimed anew whenever the view
 * gives a direction. EnvLightsDestroy nulls the handles, so the lights can be created again.
 */
#include "engine/map/environment/envlight.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"

namespace {

constexpr float FILL_SHARE = 0.35f;
// 60 degrees, in radians.
constexpr float FILL_TURN = 3.14159265f / 3.0f;
constexpr uint32_t PARTITION_TILES = 32;
constexpr uint8_t WHITE[3] = {255, 255, 255};

// The graphics core takes red, green, blue.
struct Rgb {
    // Wrapped in a struct so that RgbOf can return the array by value.
    uint8_t c[3];
};
Rgb RgbOf(EnvColor color) {
    return Rgb{{color.r, color.g, color.b}};
}

bool Finite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

EnvLight EnvLightOf(const EnvValues& v) {
    return EnvLight{v.ambientColor, v.ambientIntensity, v.diffuseColor, v.diffuseIntensity, v.sunAngle};
}

// Angle 0 travels along +x, a quarter turn along +z.
Coord3f EnvSunDirection(float sunAngle) {
    return Coord3f{std::cos(sunAngle), 0.0f, std::sin(sunAngle)};
}

// Leaves out untouched when it returns false, which happens for a zero view or one with a NaN or
// infinite part.
bool EnvFillDirection(const Coord3f& v, Coord3f* out) {
    if (!Finite(v) || (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f))
        return false;
    // Looking straight up or down leaves no axis across the view: any
    // horizontal one serves.
    Coord3f axis{v.y, -v.x, 0.0f};
    const float lengthSq = axis.x * axis.x + axis.y * axis.y;
    // Keeps the reciprocal root away from zero when the view is vertical or nearly so.
    if (lengthSq > 1e-12f) {
        const float inv = MathFastRSqrt(lengthSq);
        axis.x *= inv;
        axis.y *= inv;
    } else {
        axis = Coord3f{1.0f, 0.0f, 0.0f};
    }
    const Coord3f back{-v.x, -v.y, -v.z};
    MathVecRotateAxis(out, &back, &axis, FILL_TURN);
    return true;
}

void EnvLightsCreate(EnvLights* lights, const MathRect& mapRect, const EnvLight& g) {
    // A second create without a destroy would overwrite handles that are still open.
    ASSERT(lights && !lights->sun);
    lights->sunDir = EnvSunDirection(g.sunAngle);
    const Rgb diffuse = RgbOf(g.diffuseColor), ambient = RgbOf(g.ambientColor);

    lights->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, diffuse.c, g.diffuseIntensity);
    GrLightSetDirection(lights->sun, &lights->sunDir, 0);
    GrLightSetAmbient(lights->sun, ambient.c, g.ambientIntensity);

    lights->fillZone = GrLightZoneCreate(0);
    lights->fill = GrLightCreateInZone(lights->fillZone, GR_LIGHT_DIRECTIONAL, WHITE, g.diffuseIntensity * FILL_SHARE);
    // The view is not known yet, so the fill starts from the stored direction.
    GrLightSetDirection(lights->fill, &lights->fillDir, 0);

    lights->modelZone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    lights->model = GrLightCreateInZone(lights->modelZone, GR_LIGHT_DIRECTIONAL, diffuse.c, g.diffuseIntensity);
    GrLightSetDirection(lights->model, &lights->sunDir, 0);
    GrLightSetAmbient(lights->model, ambient.c, g.ambientIntensity);

    const float rect[4] = {mapRect.x0, mapRect.y0, mapRect.x1, mapRect.y1};
    GrLightZoneSetBounds(nullptr, rect, PARTITION_TILES);
}

// p has to hold the values last sent to the lights, or a change goes unnoticed.
void EnvLightsUpdate(EnvLights* lights, const Coord3f& viewDir, const EnvLight& p, const EnvLight& n) {
    ASSERT(lights);
    if (!lights->sun)
        return;
    // Stored on every update, but sent below only when the angle changes.
    lights->sunDir = EnvSunDirection(n.sunAngle);
    if (!(n.diffuseColor == p.diffuseColor) || n.diffuseIntensity != p.diffuseIntensity) {
        const Rgb diffuse = RgbOf(n.diffuseColor);
        GrLightSetDiffuse(lights->sun, diffuse.c, n.diffuseIntensity);
        GrLightSetDiffuse(lights->model, diffuse.c, n.diffuseIntensity);
        // The fill stays white and takes only its strength from the sun: an intensity of 1 gives
        // it 0.35.
        GrLightSetDiffuse(lights->fill, WHITE, n.diffuseIntensity * FILL_SHARE);
    }
    if (!(n.ambientColor == p.ambientColor) || n.ambientIntensity != p.ambientIntensity) {
        const Rgb ambient = RgbOf(n.ambientColor);
        GrLightSetAmbient(lights->sun, ambient.c, n.ambientIntensity);
        GrLightSetAmbient(lights->model, ambient.c, n.ambientIntensity);
    }
    if (n.sunAngle != p.sunAngle) {
        GrLightSetDirection(lights->sun, &lights->sunDir, 0);
        GrLightSetDirection(lights->model, &lights->sunDir, 0);
    }
    // A view without a direction (eye on its target) keeps the last fill.
    Coord3f fill;
    // The result is tested as well, so a rotation that overflows does not replace the last good
    // direction.
    if (EnvFillDirection(viewDir, &fill) && Finite(fill)) {
        lights->fillDir = fill;
        GrLightSetDirection(lights->fill, &lights->fillDir, 0);
    }
}

void EnvLightsSelectZone(const EnvLights* lights, uint32_t zone) {
    switch (zone) {
    case ENV_LIGHT_ZONE_DEFAULT:
        GrLightZoneSetDefault();
        break;
    case ENV_LIGHT_ZONE_FILL:
        // Without the zone, the current selection stays as it was.
        if (lights->fillZone)
            GrLightZoneSetCurrent(lights->fillZone);
        break;
    case ENV_LIGHT_ZONE_MODEL:
        if (lights->modelZone)
            GrLightZoneSetCurrent(lights->modelZone);
        break;
    default:
        FATAL("No valid case for switch variable 'zone'");
    }
}

void EnvLightsDestroy(EnvLights* lights) {
    // Lights first: each holds its zone.
    for (HGrLight* light : {&lights->fill, &lights->sun, &lights->model}) {
        HandleCloseSafe(*light);
        *light = nullptr;
    }
    for (HGrLightZone* zone : {&lights->fillZone, &lights->modelZone}) {
        HandleCloseSafe(*zone);
        *zone = nullptr;
    }
}
