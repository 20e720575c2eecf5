/*
 * Fills and answers queries on a map's mission record, either with defaults or from a chunk.
 * Import checks the signature and version, reads the two camera points, then two lists of full
 * start records and a third of bare positions. The lists are appended to, not replaced, so start
 * points already in the record stay in front of the imported ones.
 */
#include "engine/map/mapmission.h"

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr float MISSION_PI = 3.1415927f;
constexpr uint32_t RECORD_BYTES = 13;
constexpr uint32_t POINT_BYTES = 8;

// Appends a list of {i32 x, i32 y, i8 angle, u32 value} records when all of
// them fit; the reader then stands after them, else after the count.
bool ReadStartList(ByteReader* in, TArray<MapStartPoint>* list) {
    uint16_t count = in->U16();
    if (in->Failed())
        return false;
    // Three records need 39 bytes. If they are not there the list is skipped but still counts as
    // read, and the caller goes on right after the count.
    if (!in->Has((size_t)count * RECORD_BYTES))
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        MapStartPoint point;
        point.x = (float)in->I32();
        point.y = (float)in->I32();
        // The signed byte spans the circle: 127 becomes pi, 0 stays 0 and -127 becomes -pi.
        point.angle = (float)in->I8() * MISSION_PI / 127.0f;
        point.value = in->U32();
        list->Add(point);
    }
    return true;
}

}  // namespace

void MapMissionClear(MapMission* mission) {
    ASSERT(mission);
    for (TArray<MapStartPoint>& list : mission->start)
        list.Destroy();
}

void MapMissionCreate(MapMission* mission) {
    ASSERT(mission);
    for (TArray<MapStartPoint>& list : mission->start) {
        list.Clear();
        list.Add(MapStartPoint{});
    }
    mission->cameraA = Coord3f{0.0f, 0.0f, -7000.0f};
    mission->cameraB = Coord3f{0.0f, 1.0f, 0.0f};
}

uint32_t MapMissionImport(MapMission* mission, uint32_t bytes, const void* data) {
    ASSERT(mission);
    ByteReader in(data, bytes);
    if (bytes < 5 || in.U32() != MAP_MISSION_SIGNATURE || in.U8() != MAP_MISSION_VERSION)
        return 0;
    // Read into locals first, so that data ending inside the camera points leaves the record
    // untouched.
    Coord3f a, b;
    a.x = in.F32();
    a.y = in.F32();
    a.z = in.F32();
    b.x = in.F32();
    b.y = in.F32();
    b.z = in.F32();
    if (in.Failed())
        return 0;
    mission->cameraA = a;
    mission->cameraB = b;
    // The second list is tried unless the first one's count itself was cut off.
    if (ReadStartList(&in, &mission->start[0]))
        ReadStartList(&in, &mission->start[1]);
    if (in.Has(2)) {
        uint16_t count = in.U16();
        if (count && in.Has((size_t)count * POINT_BYTES)) {
            for (uint32_t i = 0; i < count; ++i) {
                // These points store just x and y; angle and value stay zero.
                MapStartPoint point{};
                point.x = in.F32();
                point.y = in.F32();
                mission->start[2].Add(point);
            }
        }
    }
    return 1;
}

void MapMissionGetCamera(const MapMission& mission, Coord3f* pointA, Coord3f* pointB) {
    if (pointA)
        *pointA = mission.cameraA;
    if (pointB)
        *pointB = mission.cameraB;
}

const MapStartPoint* MapMissionGetStart(const MapMission& mission, uint32_t type, uint32_t index) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    const TArray<MapStartPoint>& list = mission.start[type];
    return index < list.Count() ? &list[index] : nullptr;
}

uint32_t MapMissionGetStartCountOf(const MapMission& mission, uint32_t type) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    return mission.start[type].Count();
}
