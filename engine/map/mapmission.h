// The mission record of a map: start points of three kinds and two camera
// points, read from the Mission chunk.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

constexpr uint32_t MAP_MISSION_START_TYPES = 3;
constexpr uint32_t MAP_MISSION_SIGNATURE = 0x40010020;
constexpr uint8_t MAP_MISSION_VERSION = 10;

struct MapStartPoint {
    float x;
    float y;
    float angle;  // radians
    uint32_t value;
};

struct MapMission {
    TArray<MapStartPoint> start[MAP_MISSION_START_TYPES]{TArray<MapStartPoint>(16), TArray<MapStartPoint>(16),
                                                          TArray<MapStartPoint>(16)};
    Coord3f cameraA;
    Coord3f cameraB;
};

// One zero start point of each type and the default camera points.
void MapMissionCreate(MapMission* mission);
// 1 once the camera points were read; start lists that do not fit are
// skipped. On 0 the record is left as it was.
uint32_t MapMissionImport(MapMission* mission, uint32_t bytes, const void* data);
void MapMissionClear(MapMission* mission);
void MapMissionGetCamera(const MapMission& mission, Coord3f* pointA, Coord3f* pointB);
// Null when index is not below the type's count.
const MapStartPoint* MapMissionGetStart(const MapMission& mission, uint32_t type, uint32_t index);
uint32_t MapMissionGetStartCountOf(const MapMission& mission, uint32_t type);
