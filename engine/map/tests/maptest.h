// A current map assembled from the stand-ins for the facade's tests: the
// map's rectangle centred on the origin, flat ground at z = 0 unless a test
// sets the height first.
#pragma once

#include "base/rtl/prop.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/mapdata.h"
#include "engine/map/maplater.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/mapterrain.h"
#include "engine/map/path/fake/pathfake.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/map/sight/fake/sightfake.h"

struct TestMap {
    MapTestDevice gfx;
    MapInstance map;

    explicit TestMap(float half = 3072.0f) {
        map.locations = nullptr;
        map.collision = nullptr;
        map.cubeMap = nullptr;
        map.light = nullptr;
        map.visData = nullptr;
        map.mapId = 0;
        map.frameCount = 0;
        map.eye = map.target = {0.0f, 0.0f, 0.0f};
        map.updatesSuspended = 0;
        map.updateFlags = 0;
        map.pathTileOverlayShown = 0;
        map.type = MAP_TYPE_CLIENT;
        map.params = {-half, -half, half, half, 3u << 24, {1, 2, 3, 4}};
        map.terrain = TerrainCreate(map.params, 0);
        // The test map as it stands; a test that adds walls later installs
        // it again (PathTestMapInstall).
        map.path = PathTestMapCreate(map.params.guid, {-half, -half, half, half});
        map.pathEngine = PathEngineCreate();
        map.sight = SightCreate(map.params.guid, map.params);
        map.props = PropsCreate(map.params);
        map.zones = ZonesCreate(map.params, 0);
        map.water = WaterCreate();
        map.shore = ShoreCreate(map.params);
        map.sound = MapSoundCreate();
        map.occluders = OccludersCreate();
        map.environment = EnvCreate(MathRect{-half, -half, half, half});
        map.up = {0.0f, 0.0f, -1.0f};
        map.renderFlags = ~0u;
        PropSet(PROP_SLOT_MAP, &map);
    }
    ~TestMap() {
        PropSet(PROP_SLOT_MAP, nullptr);
        EnvDestroy(map.environment);
        OccludersDestroy(map.occluders);
        MapSoundDestroy(map.sound);
        ShoreDestroy(map.shore);
        WaterDestroy(map.water);
        ZonesDestroy(map.zones);
        PropsDestroy(map.props);
        SightDestroy(map.sight);
        PathEngineDestroy(map.pathEngine);
        PathDestroy(map.path);
        TerrainDestroy(map.terrain);
    }
    TestMap(const TestMap&) = delete;
    TestMap& operator=(const TestMap&) = delete;
};

// Every stand-in back to its start.
inline void ResetStandIns() {
    TrnFakeReset();
    PathFakeReset();
    PathTestMapReset();
    SightFakeReset();
    GrTransformStacksInit();
}
