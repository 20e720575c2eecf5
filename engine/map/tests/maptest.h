// A current map assembled from the stand-ins for the facade's tests: the
// map's rectangle centred on the origin, flat ground at z = 0 unless a test
// sets the height first.
#pragma once

#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/mapdata.h"
#include "engine/map/maplater.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/mapterrain.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/map/sight/sight.h"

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
        map.pathEngine = PeBridgeCreate();
        map.sight = SightCreate(Rect(), Rect());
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
        PeBridgeDestroy(map.pathEngine);
        PathDestroy(map.path);
        TerrainDestroy(map.terrain);
    }
    MathRect Rect() const { return {map.params.x0, map.params.y0, map.params.x1, map.params.y1}; }
    // Replaces the map's sight structure by the chunk's.
    bool UseSight(const std::vector<uint8_t>& chunk) {
        SightDestroy(map.sight);
        map.sight = SightImport(Rect(), Rect(), (uint32_t)chunk.size(), chunk.data());
        return map.sight != nullptr;
    }
    TestMap(const TestMap&) = delete;
    TestMap& operator=(const TestMap&) = delete;
};

// Every stand-in back to its start.
inline void ResetStandIns() {
    TrnFakeReset();
    PathTestMapReset();
    GrTransformStacksInit();
}

// A sight chunk of one solid filling the map below the height `top` (z down):
// a line going down meets it where it crosses that height. Its placement has
// the key, its solid the flags.
inline std::vector<uint8_t> MapTestSightFloor(float top, uint32_t key = SIGHT_NO_KEY, uint32_t flags = 8) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    auto record = [&](uint8_t tag, uint32_t bytes) {
        out.push_back(tag);
        u32(bytes);
    };
    u32(SIGHT_CHUNK_MAGIC);
    u32(SIGHT_CHUNK_VERSION);
    record(0, 20);  // the root alone, holding placement 0
    u32(0), u32(0), f32(0), u32(1), u32(0);
    record(1, 56);
    u32(0);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            f32(row == col ? 1.0f : 0.0f);
    u32(key);
    const float planes[6][4] = {{0, 0, -1, top}, {0, 0, 1, -1e6f}, {1, 0, 0, -1e6f},
                                {-1, 0, 0, -1e6f}, {0, 1, 0, -1e6f}, {0, -1, 0, -1e6f}};
    record(2, 8 + 8 + 6 * 16);
    u32(1), u32(8), u32(flags), u32(6);
    for (const auto& plane : planes)
        for (float v : plane)
            f32(v);
    record(255, 0);
    return out;
}
