// Lights and light zones. A zone is a set of lights that models are lit by;
// a zone may keep its short-range omni lights in a spatial partition so that
// only those near a model are looked at. The back end knows 32 lights at a
// time, in numbered slots.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

enum GrLightType : uint32_t {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_OMNI = 1,
    GR_LIGHTTYPES = 2,
};

// Draws lit from the zone do not also take the default global zone's lights.
constexpr uint32_t GR_LIGHT_ZONE_EXCLUSIVE = 0x1;

DECLARE_HANDLE(HGrLight);
DECLARE_HANDLE(HGrLightZone);

constexpr uint32_t GR_KEY_LIGHT = HandleKey("grlt");
constexpr uint32_t GR_KEY_LIGHT_ZONE = HandleKey("grlz");

// Joins the default global zone, made on demand.
HGrLight GrLightCreate(uint32_t type, const uint8_t rgb[3], float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint8_t rgb[3], float intensity);
HGrLightZone GrLightZoneCreate(uint32_t flags);

void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetDiffuse(HGrLight light, const uint8_t rgb[3], float intensity);
void GrLightSetAmbient(HGrLight light, const uint8_t rgb[3], float intensity);
// With useWorld the value is first carried by the world stack's top.
void GrLightSetDirection(HGrLight light, const Coord3f* direction, uint32_t useWorld);
void GrLightSetPosition(HGrLight light, const Coord3f* position, uint32_t useWorld);
void GrLightSetRange(HGrLight light, float nearRange, float farRange);

void GrLightZoneSetGlobal(HGrLightZone zone);
// Makes the default global zone current again.
void GrLightZoneResetGlobal();
// A null zone means the default global zone. tiles: a power of two, 2 to 32.
void GrLightZoneSetPartition(HGrLightZone zone, const float worldRect[4], uint32_t tiles);
