// The overlay object and the map's overlay list inside.
#pragma once

#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/mapoverlay.h"

constexpr uint32_t MAP_OVERLAY_KEY = 0x6f76726c;  // 'ovrl'
constexpr uint32_t MAP_OVERLAY_CIRCLE = 1;
constexpr uint32_t MAP_OVERLAY_REBUILD = 2;
constexpr uint32_t MAP_OVERLAY_HIDDEN = 4;

struct MapOverlayLayer {
    HGrTexture texture;
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
};

struct MapOverlay : HandleObject {
    uint32_t checksum = 0;
    uint8_t color[4] = {255, 255, 255, 255};
    float rotation[2] = {0.0f, 0.0f};
    uint32_t flags = 0;
    HGrGeoset geometry = nullptr;
    std::vector<MapOverlayLayer> layers;
    HGrModel model = nullptr;
    MapOverlayPos pos{};
    float radius = 0.0f;
    MathRect rect{};
    float uScale = 0.0f, vScale = 0.0f;
    float invScale = 1.0f;
    MapInstance* map = nullptr;

    ~MapOverlay() override;
};

// The geometry under the footprint; answers whether it changed.
uint32_t MapOverlayRebuild(MapOverlay* overlay);
// The terrain's triangles under the footprint on the ground: a disk for a
// circle, the rectangle turned by the overlay's rotation about its position
// otherwise. Answers whether the geometry changed.
uint32_t MapOverlayGroundGeoset(MapOverlay* overlay);
// A layer's alpha and texture transform at time t (seconds of the list).
void MapOverlayLayerStateAt(const MapOverlay* overlay, uint32_t layerIndex, double t, MapOverlayLayerState* out);
// Releases every overlay still on the map's list.
void MapOverlaysDestroyAll(MapInstance* map);
