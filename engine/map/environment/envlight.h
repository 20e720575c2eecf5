// The environment's lights: the map's directional sun in the default light
// zone, a copy of it in the models' zone, and a white fill light that
// follows the camera in its own zone.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grlight.h"
#include "engine/map/envdata.h"

// What the light group of an environment holds.
struct EnvLight {
    EnvColor ambientColor;
    float ambientIntensity;
    EnvColor diffuseColor;
    float diffuseIntensity;
    float sunAngle;
};

// The zones EnvLightsSelectZone takes.
constexpr uint32_t ENV_LIGHT_ZONE_DEFAULT = 0;
constexpr uint32_t ENV_LIGHT_ZONE_FILL = 1;
constexpr uint32_t ENV_LIGHT_ZONE_MODEL = 2;

struct EnvLights {
    HGrLight fill = nullptr;
    HGrLightZone fillZone = nullptr;
    HGrLight sun = nullptr;
    Coord3f sunDir = {1, 0, 0};
    HGrLight model = nullptr;
    HGrLightZone modelZone = nullptr;
    // The fill light's last direction, kept while the view has none.
    Coord3f fillDir = {-1, 0, 0};
};

EnvLight EnvLightOf(const EnvValues& values);
// The sun's direction of travel for an angle: (cos, 0, sin).
Coord3f EnvSunDirection(float sunAngle);
// The fill light's direction for a view direction: the reverse of the view
// turned up by a third of a half turn about the horizontal axis across it.
// False when the view gives no direction.
bool EnvFillDirection(const Coord3f& view, Coord3f* out);

// Partitions the default zone over the map rectangle.
void EnvLightsCreate(EnvLights* lights, const MathRect& mapRect, const EnvLight& global);
void EnvLightsUpdate(EnvLights* lights, const Coord3f& viewDir, const EnvLight& previous,
                     const EnvLight& next);
void EnvLightsSelectZone(const EnvLights* lights, uint32_t zone);
void EnvLightsDestroy(EnvLights* lights);
