// The map file in memory: chunk ids, stages and map types, the map
// instance with its chunk objects, and the loading, default creation,
// freeing and stage conversion that walk a map type's chunk list.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapmission.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapparams.h"
#include "engine/map/msprogress.h"

// Chunk ids: the chunk type in bits 0-23, bit 24 the Dependencies companion,
// the stage in bits 28-31.
constexpr uint32_t TYPE_SHIFT = 24;
constexpr uint32_t MAP_CHUNK_DEPENDENCIES = 1u << 24;
constexpr uint32_t MAP_CHUNK_STAGE_SHIFT = 28;

enum MapStage : uint32_t {
    MAP_STAGE_RAW = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOAT = 2,
};
constexpr uint32_t MAP_STAGES = 3;

enum MapType : uint32_t {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_EDIT_BLOAT = 3,
};
constexpr uint32_t MAP_TYPES = 4;

enum MapChunkType : uint32_t {
    MAP_CHUNK_HEADER = 0,
    MAP_CHUNK_EDITOR_OLD = 1,
    MAP_CHUNK_TERRAIN = 2,
    MAP_CHUNK_ZONES = 3,
    MAP_CHUNK_PROPS = 4,
    MAP_CHUNK_OBSOLETE_1 = 5,
    MAP_CHUNK_WATER = 6,
    MAP_CHUNK_MISSION = 7,
    MAP_CHUNK_PATH = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS = 10,
    MAP_CHUNK_OBSOLETE_2 = 11,
    MAP_CHUNK_PARAMS = 12,
    MAP_CHUNK_EDITOR = 13,
    MAP_CHUNK_COLLISION = 14,
    MAP_CHUNK_LIGHT = 15,
    MAP_CHUNK_SHORE = 16,
    MAP_CHUNK_SIGHT = 17,
    MAP_CHUNK_SOUND = 18,
    MAP_CHUNK_CUBEMAP = 19,
    MAP_CHUNK_VISDATA = 20,
    MAP_CHUNK_OCCLUDERS = 21,
    MAP_CHUNK_PATHENGINE = 22,
};
constexpr uint32_t MAP_CHUNK_TYPES = 23;

inline uint32_t MapChunkId(uint32_t chunkType, uint32_t stage, bool dependencies = false) {
    return chunkType | (stage << MAP_CHUNK_STAGE_SHIFT) | (dependencies ? MAP_CHUNK_DEPENDENCIES : 0);
}

// Chunk kinds in messages.
enum MapChunkKind : uint32_t {
    MAP_CHUNK_KIND_DATA = 0,
    MAP_CHUNK_KIND_DEPENDENCIES = 1,
};

// The loaded map. The facade keeps it in PROP_SLOT_MAP; the chunk objects
// belong to it and go with MapDataFree.
struct MapInstance {
    uint32_t type;
    MapParams params;
    Locations* locations;
    MapMission mission;
    PathState* path;
    PathEngineBridge* pathEngine;
    Props* props;
    SightInstance* sight;
    TerrainInstance* terrain;
    Collision* collision;
    int32_t mapId;
    uint32_t frameCount;
    Coord3f eye, target, up;
    uint32_t updatesSuspended;
    uint32_t updateFlags;
    CubeMap* cubeMap;
    uint32_t pathTileOverlayShown;
    Environment* environment;
    MapLight* light;
    TArray<MapOverlay*> overlays;
    uint32_t renderFlags;
    TArray<HGrModel> renderModels{64};
    Occluders* occluders;
    Shore* shore;
    MapSound* sound;
    MapVisData* visData;
    Water* water;
    Zones* zones;
};

// Map update flags.
constexpr uint32_t MAP_UPDATE_FIRST_DONE = 1;
constexpr uint32_t MAP_UPDATE_RESET_SENT = 2;
// Map render flags (all set at creation).
constexpr uint32_t MAP_RENDER_OVERLAYS = 1;
constexpr uint32_t MAP_RENDER_WATER_VISIBLE = 2;

// What a conversion hands from chunk to chunk: the parameters read so far,
// then the objects that later chunks build on. Zero-filled at the start.
struct MapBloatState {
    MapParams params;
    Props* props;
    Zones* zones;
    TerrainInstance* terrain;
    Collision* collision;
};

// The four-character name the conversion reads Map Parameters under (its
// GUID words are unscrambled with this name's key, not the file's).
extern const char16_t MAP_BLOAT_PARAMS_NAME[5];

// A new map read from a file's bytes, or null (the failing chunk logged).
// The bytes are read in place and must outlive the call only.
MapInstance* MapDataLoad(uint32_t mapType, const char16_t* fileName, uint32_t bytes, const void* data,
                         MsProgress* progress);
// A new map of the given dimensions with every chunk object created empty.
MapInstance* MapDataCreateDefault(uint32_t mapType, const float dims[2], MsProgress* progress);
// Frees a map and its chunk objects; null does nothing.
void MapDataFree(MapInstance* map);
// Converts a map file to `stage` from the stage before it (0 from 0); 1 when
// every chunk converted and `output` received the new file, else 0 with the
// output unchanged. `nameConverter` (name, 260, 260-character buffer,
// context) rewrites each dependency name; null keeps them.
using MapNameConverter = const char16_t* (*)(const char16_t* name, uint32_t chars, char16_t* buffer, void* context);
uint32_t MapDataConvert(const char16_t* fileName, uint32_t bytes, const void* data, uint32_t mapType, uint32_t stage,
                        MsProgress* progress, TArray<uint8_t>* output, MapNameConverter nameConverter,
                        void* converterContext);
// "Map '%s' %s chunk '%s %s %s'" at `severity`.
void MapDataLogChunkError(int severity, const char16_t* fileName, const char16_t* problem, const char16_t* chunkName,
                          uint32_t stage, uint32_t kind);

// Names of a chunk type, a stage and a chunk kind as messages show them.
const char16_t* MapChunkName(uint32_t chunkType);
const char16_t* MapStageText(uint32_t stage);
const char16_t* MapKindText(uint32_t kind);

// A map type's chunk list, in its loading order.
struct MapTypeEntry {
    uint32_t chunkType;
    uint32_t flags;  // bit 0: conversion reads no Dependencies companion
};
constexpr uint32_t MAP_ENTRY_NO_DEPENDENCIES = 1;
struct MapTypeInfo {
    uint32_t count;
    const MapTypeEntry* entries;
    uint32_t stage;
    uint8_t containerType;
};
const MapTypeInfo& MapGetTypeInfo(uint32_t mapType);
