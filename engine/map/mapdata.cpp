/*
 * Builds a map in memory from its container, tears it down again, and converts a container from
 * one stage to the next. Tables drive all of it: an entry list per map type gives the order of the
 * chunks, and `s_chunkInfo` gives each chunk type its functions. The order carries the
 * dependencies, since later chunks use what earlier ones left in the MapInstance, or in the
 * MapBloatState during a conversion. The first step that fails ends the walk: a load then destroys
 * the finished chunks in reverse, and a conversion leaves its output unsaved.
 */
#include "engine/map/mapdata.h"

#include "base/rtl/filedisplay.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/services/riff.h"
#include "base/rtl/str.h"
#include "engine/map/envapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapoverlayint.h"
#include "engine/map/mappath.h"
#include "engine/map/path/path.h"
#include "engine/map/mapsight.h"

// The import of the parameters takes a file name, which a bloat step is not given;
// ParamsChunkBloat passes this fixed one.
const char16_t MAP_BLOAT_PARAMS_NAME[5] = u"bmap";

namespace {

using ChunkCreate = void (*)(const float dims[2], uint32_t mapType, uint32_t stage, MsProgress* progress,
                             MapInstance* map);
using ChunkDestroy = void (*)(uint32_t stage, MapInstance* map);
using ChunkLoad = uint32_t (*)(uint32_t stage, const char16_t* fileName, uint32_t mapType, uint32_t bytes,
                               const void* data, const char16_t* deps, MsProgress* progress, MapInstance* map);
using ChunkExport = void (*)(TArray<uint8_t>* buffer);
using ChunkBloat = uint32_t (*)(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data,
                                const char16_t* deps, MapBloatState* state, MsProgress* progress,
                                TArray<uint8_t>* output);

// One row per chunk type. A null function is a statement to the loops below: without `create` an
// absent chunk is an error, without `destroy` there is nothing to undo, and without `bloat` a
// conversion copies the stored bytes.
struct ChunkInfo {
    // Supplies the default when the file stores neither data nor dependencies for the chunk. It
    // cannot report a failure.
    ChunkCreate create;
    // Runs only for chunks that were finished, so a `load` that returns 0 must free what it built.
    ChunkDestroy destroy;
    // Returns 0 to refuse the whole map. `data` is null when the file holds only the dependencies
    // of the chunk.
    ChunkLoad load;
    ChunkExport exportFn;
    // Returns 0 to refuse the conversion. A return of 1 with nothing in `output` means that the
    // stored bytes are kept.
    ChunkBloat bloat;
    float cost;
    const char16_t* name;
};

// The terrain reads its tile names from a list it requires; a chunk without
// any gets an empty one.
const char16_t EMPTY_NAMES[2] = {0, 0};

// Guards the loaders that read only the bloated form. Header, Mission and Map Parameters do not
// call it and accept any stage.
void LoadStageOnly(uint32_t stage) {
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_SWITCH(stage);
}

// ---- Header
uint32_t HeaderLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                    MsProgress*, MapInstance*) {
    // The map is not touched; the result alone decides whether loading goes on.
    return MapHeaderImport(bytes, data);
}

// ---- Terrain
void TerrainChunkCreate(const float*, uint32_t mapType, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(mapType == MAP_TYPE_CLIENT, "Client cannot create server maps");
    ASSERTMSG(!map->terrain, "!map->terrain");
    map->terrain = TerrainCreate(map->params, map->params.flags);
    // In the client's list Zones is entry 3 and Terrain entry 6, counted from 0, so the zones
    // exist by now. With the two swapped there would be nothing to hand the terrain to.
    ASSERTMSG(map->zones, "map->zones");
    ZonesSetTerrain(map->zones, map->terrain);
}
uint32_t TerrainChunkLoad(uint32_t stage, const char16_t*, uint32_t mapType, uint32_t bytes, const void* data,
                          const char16_t* deps, MsProgress* progress, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Clients cannot create server maps");
    // Any type but the client's is refused, also where the assert above lets it pass.
    if (mapType != MAP_TYPE_CLIENT)
        return 0;
    ASSERTMSG(!map->terrain, "!map->terrain");
    // Dependencies without data leave the terrain nothing to read.
    if (!bytes || !data)
        return 0;
    map->terrain = TerrainImport(map->params, map->params.flags, bytes, data, deps ? deps : EMPTY_NAMES, progress);
    if (!map->terrain)
        return 0;
    ASSERTMSG(map->zones, "map->zones");
    ZonesSetTerrain(map->zones, map->terrain);
    return 1;
}
void TerrainChunkDestroy(uint32_t, MapInstance* map) {
    if (map->terrain)
        TerrainDestroy(map->terrain);
    // Teardown goes on with the map after this, up to DeleteMap, so the pointer must not keep the
    // address of a destroyed object.
    map->terrain = nullptr;
}
// Converts the terrain and then imports the result. The import proves that the output can be read,
// and it leaves `state->terrain` for PathChunkBloat, which refuses to run without it.
// MapDataConvert destroys the object at the end.
uint32_t TerrainChunkBloat(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data, const char16_t* deps,
                           MapBloatState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(mapType != MAP_TYPE_EDIT && mapType != MAP_TYPE_SERVER, "Clients cannot bloat server maps");
    // Conversion and read-back get half of this step's progress each. Both Push and Pop pairs run
    // on failure too, so the levels stay balanced for the caller.
    progress->Push(0.5f);
    uint32_t ok = TerrainBloat(state, bytes, data, progress, output);
    progress->Pop();
    progress->Push(0.5f);
    // Success with an empty buffer would make MapDataConvert copy the source bytes, and
    // unconverted terrain would end up in the bloated chunk.
    if (ok && !output->Count())
        ok = 0;
    if (ok) {
        state->terrain = TerrainImport(state->params, state->params.flags, output->Count(), output->Ptr(),
                                       deps ? deps : EMPTY_NAMES, progress);
        ok = state->terrain != nullptr;
    }
    // A map without a Zones chunk has no zones to hand the terrain to.
    if (ok && state->zones)
        ZonesSetTerrain(state->zones, state->terrain);
    progress->Pop();
    return ok;
}

// ---- Zones
void ZonesChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->zones, "!map->zones");
    // The zones start without terrain; the terrain's create or load function attaches it when its
    // entry is reached.
    map->zones = ZonesCreate(map->params, map->params.flags);
}
uint32_t ZonesChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t* deps, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->zones, "!map->zones");
    // `deps` can be null here; unlike the terrain, the zones get no empty list in its place.
    map->zones = ZonesImport(map->params, map->params.flags, bytes, data, deps);
    return map->zones != nullptr;
}
void ZonesChunkDestroy(uint32_t, MapInstance* map) {
    if (map->zones)
        ZonesDestroy(map->zones);
    map->zones = nullptr;
}
uint32_t ZonesChunkBloat(uint32_t stage, uint32_t, uint32_t bytes, const void* data, const char16_t* deps,
                         MapBloatState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (!ZonesBloat(state->params, state->params.flags, bytes, data, output))
        return 0;
    // Kept in the state so that TerrainChunkBloat, which comes later in the list, can attach its
    // terrain to these zones.
    state->zones = ZonesImport(state->params, state->params.flags, output->Count(), output->Ptr(), deps);
    // What the zones wrote must read back; a chunk that does not is refused.
    if (!state->zones) {
        // MapDataConvert will also log the chunk as corrupt; this message tells that the
        // conversion itself worked and only the read-back failed.
        LogMsg(LOG_ERROR, "Map zones: converted zones do not read back");
        return 0;
    }
    return 1;
}

// ---- Props
void PropsChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->props, "!map->props");
    map->props = PropsCreate(map->params);
}
uint32_t PropsChunkLoad(uint32_t stage, const char16_t*, uint32_t mapType, uint32_t bytes, const void* data,
                        const char16_t* deps, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(mapType == MAP_TYPE_CLIENT, "Only clients can bloat client maps");
    ASSERTMSG(!map->props, "!map->props");
    map->props = PropsImport(map->params, bytes, data, deps, 0);
    return map->props != nullptr;
}
void PropsChunkDestroy(uint32_t, MapInstance* map) {
    if (map->props)
        PropsDestroy(map->props);
    map->props = nullptr;
}
// On success `state->props` holds the converted props. PathChunkBloat and SightChunkBloat both
// return 0 without them, so Props has to come before these in the list.
uint32_t PropsChunkBloat(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data, const char16_t* deps,
                         MapBloatState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Nine tenths of the progress go to the conversion and one tenth to the read-back; both levels
    // are popped even when the conversion fails.
    progress->Push(0.9f);
    uint32_t ok = PropsBloat(bytes, data, deps, progress, output);
    progress->Pop();
    progress->Push(0.1f);
    if (ok) {
        state->props = PropsImport(state->params, output->Count(), output->Ptr(), deps, 1);
        ok = state->props != nullptr;
    }
    progress->Pop();
    return ok;
}

// ---- Water
void WaterChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->water, "!map->water");
    map->water = WaterCreate();
}
uint32_t WaterChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t* deps, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->water, "!map->water");
    // The environment gets `map->water` at its own import, so the water has to be in place before
    // it.
    map->water = WaterImport(bytes, data, deps);
    return map->water != nullptr;
}
void WaterChunkDestroy(uint32_t, MapInstance* map) {
    if (map->water)
        WaterDestroy(map->water);
    map->water = nullptr;
}

// ---- Mission
void MissionChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    // The mission is a member of the MapInstance and not an object of its own. Its table row
    // therefore has no destroy function, and DeleteMap clears it, also after an import that
    // failed.
    MapMissionCreate(&map->mission);
}
uint32_t MissionChunkLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                          MsProgress*, MapInstance* map) {
    return MapMissionImport(&map->mission, bytes, data);
}

// ---- Path
void PathChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->path, "!map->path");
    // A map without a stored path gets a single start point at the origin.
    const Coord2f start = {0.0f, 0.0f};
    map->path = PathCreate(map->params.guid, 1, &start);
}
uint32_t PathChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                       MsProgress* progress, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->path, "!map->path");
    // The guid was filled in by the Map Parameters chunk, which must be read first. When only
    // dependencies are stored, `data` is null and the size is forced to 0, which leaves it to
    // PathImport to accept or refuse an empty path.
    map->path = PathImport(map->params.guid, data ? bytes : 0, data, progress);
    return map->path != nullptr;
}
void PathChunkDestroy(uint32_t, MapInstance* map) {
    if (map->path)
        PathDestroy(map->path);
    map->path = nullptr;
}
uint32_t PathChunkBloat(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data, const char16_t*,
                        MapBloatState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Both were left by earlier bloat steps, and only if their chunks are stored, because a
    // conversion never calls `create`. A file with a path but no terrain or no props is therefore
    // refused, and the log names the path as corrupt.
    if (!state->terrain || !state->props)
        return 0;
    return MapPathBloat(*state, bytes, data, progress, output);
}

// ---- Environment
void EnvChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    // EnvCreate does not take the terrain; the assert only holds the entries to the order that
    // EnvChunkLoad relies on.
    ASSERTMSG(map->terrain, "map->terrain");
    ASSERTMSG(!map->environment, "!map->environment");
    map->environment = EnvCreate(MathRect{map->params.x0, map->params.y0, map->params.x1, map->params.y1});
}
uint32_t EnvChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                      const char16_t* deps, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->environment, "!map->environment");
    const MapParams& p = map->params;
    // Water and terrain go in as pointers, so both entries must come earlier in the list. Teardown
    // runs backwards and thus destroys the environment before either of them.
    map->environment = EnvImport(MathRect{p.x0, p.y0, p.x1, p.y1}, data ? bytes : 0,
                                 static_cast<const uint8_t*>(data), deps, map->water, map->terrain);
    if (!map->environment)
        return 0;
    // The zones were built before there was an environment, so they are told of it here.
    if (map->zones)
        ZonesSetEnvironment(map->zones, map->environment);
    return 1;
}
void EnvChunkDestroy(uint32_t, MapInstance* map) {
    if (map->environment)
        EnvDestroy(map->environment);
    map->environment = nullptr;
}

// ---- Locations
void LocationsChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->locations, "!map->locations");
    map->locations = LocationsCreate();
}
uint32_t LocationsChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                            const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->locations, "!map->locations");
    map->locations = LocationsImport(bytes, data);
    return map->locations != nullptr;
}
void LocationsChunkDestroy(uint32_t, MapInstance* map) {
    if (map->locations)
        LocationsDestroy(map->locations);
    map->locations = nullptr;
}
uint32_t LocationsChunkBloat(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data, const char16_t*,
                             MapBloatState*, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // The state is not used: the converted locations are written out but not kept for later steps.
    return LocationsBloat(bytes, data, output);
}

// ---- Map Parameters
void ParamsChunkCreate(const float* dims, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    // This is the one create function that reads `dims`. Others that need the bounds take them
    // from `map->params`, so this entry has to come before theirs.
    MapParamsCreate(&map->params, dims);
}
uint32_t ParamsChunkLoad(uint32_t, const char16_t* fileName, uint32_t, uint32_t bytes, const void* data,
                         const char16_t*, MsProgress*, MapInstance* map) {
    // The one loader that uses the file name. What it fills in, such as bounds, flags and guid, is
    // read by the loaders of many later chunks.
    return MapParamsImport(&map->params, fileName, bytes, data);
}
uint32_t ParamsChunkBloat(uint32_t stage, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                          MapBloatState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    // The parameters are written back unchanged. The step exists for the next line, which puts
    // them into the state, where the bloat steps of zones, terrain, props and sight read them.
    output->Append((const uint8_t*)data, data ? bytes : 0);
    return MapParamsImport(&state->params, MAP_BLOAT_PARAMS_NAME, bytes, data);
}

// ---- Collision
void CollisionChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->collision, "!map->collision");
    map->collision = CollisionCreate();
}
uint32_t CollisionChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                            const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->collision, "!map->collision");
    map->collision = CollisionImport(bytes, data, 0);
    return map->collision != nullptr;
}
void CollisionChunkDestroy(uint32_t, MapInstance* map) {
    if (map->collision)
        CollisionDestroy(map->collision);
    map->collision = nullptr;
}
uint32_t CollisionChunkBloat(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data, const char16_t*,
                             MapBloatState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(mapType != MAP_TYPE_EDIT && mapType != MAP_TYPE_SERVER, "Cannot bloat server collision data");
    output->Append((const uint8_t*)data, data ? bytes : 0);
    // Imported from the copy in `output`, not from `data`: the source chunk is unlocked after this
    // step, while the object lives on in the state until the end of the conversion.
    state->collision = CollisionImport(output->Count(), output->Ptr(), 1);
    return state->collision != nullptr;
}

// ---- Light
void LightChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->light, "!map->light");
    map->light = MapLightCreate();
}
uint32_t LightChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->light, "!map->light");
    // Built in a local, so `map->light` stays null until the import has worked.
    MapLight* light = MapLightCreate();
    // A failed chunk is not destroyed by the loader: the light goes here.
    if (!MapLightImport(light, bytes, data)) {
        MapLightDestroy(light);
        return 0;
    }
    map->light = light;
    return 1;
}
void LightChunkDestroy(uint32_t, MapInstance* map) {
    if (map->light)
        MapLightDestroy(map->light);
    map->light = nullptr;
}

// ---- Shore
void ShoreChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->shore, "!map->shore");
    map->shore = ShoreCreate(map->params);
}
uint32_t ShoreChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t* deps, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->shore, "!map->shore");
    map->shore = ShoreImport(map->params, bytes, data, deps);
    return map->shore != nullptr;
}
void ShoreChunkDestroy(uint32_t, MapInstance* map) {
    if (map->shore)
        ShoreDestroy(map->shore);
    map->shore = nullptr;
}

// ---- Sight
void SightChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->sight, "!map->sight");
    const MathRect rect = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    map->sight = SightCreate(rect, rect);
}
uint32_t SightChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->sight, "!map->sight");
    const MathRect rect = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    // The bounds of the whole map serve as both rectangles, as in SightChunkCreate. With
    // dependencies but no data the size passed is 0.
    map->sight = SightImport(rect, rect, data ? bytes : 0, data);
    return map->sight != nullptr;
}
void SightChunkDestroy(uint32_t, MapInstance* map) {
    SightDestroy(map->sight);
    map->sight = nullptr;
}
uint32_t SightChunkBloat(uint32_t stage, uint32_t mapType, uint32_t bytes, const void* data, const char16_t*,
                         MapBloatState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // A file that stores sight but no props is refused. Unlike the path step, this one does not
    // ask for the terrain itself.
    if (!state->props)
        return 0;
    SightBuildInputs inputs;
    // The inputs come from what earlier steps left in the state, so Sight must stay behind them:
    // in the client's list Props is entry 2, Collision 4, Terrain 6 and Sight 14.
    MapSightGatherInputs(*state, &inputs);
    return SightBloat(state, state->params.flags, data ? bytes : 0, data, &inputs, progress, output);
}

// ---- Sound
void SoundChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    // The environment is not passed on; the assert only checks that its entry came first.
    ASSERTMSG(map->environment, "map->environment");
    ASSERTMSG(!map->sound, "!map->sound");
    map->sound = MapSoundCreate();
}
uint32_t SoundChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t* deps, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->sound, "!map->sound");
    map->sound = MapSoundImport(map->params, bytes, data, deps);
    return map->sound != nullptr;
}
void SoundChunkDestroy(uint32_t, MapInstance* map) {
    if (map->sound)
        MapSoundDestroy(map->sound);
    map->sound = nullptr;
}

// ---- CubeMap
void CubeMapChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapCreate();
}
uint32_t CubeMapChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                          const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapImport(bytes, data);
    return map->cubeMap != nullptr;
}
void CubeMapChunkDestroy(uint32_t, MapInstance* map) {
    if (map->cubeMap)
        CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

// ---- VisData
void VisDataChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance*) {}
uint32_t VisDataChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                          const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->visData, "!map->visData");
    // The result is not tested, so a null from the import does not refuse the map. `visData` is
    // also null when the chunk is absent, since its create function does nothing; users of the
    // pointer must expect that.
    map->visData = MapVisDataImport(map->params, bytes, data);
    return 1;
}
void VisDataChunkDestroy(uint32_t, MapInstance* map) {
    if (map->visData)
        MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

// ---- Occluders
void OccludersChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->occluders, "!map->occluders");
    map->occluders = OccludersCreate();
}
uint32_t OccludersChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                            const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->occluders, "!map->occluders");
    map->occluders = OccludersImport(bytes, data);
    return map->occluders != nullptr;
}
void OccludersChunkDestroy(uint32_t, MapInstance* map) {
    if (map->occluders)
        OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}

// ---- PathEngine
void PathEngineChunkCreate(const float*, uint32_t, uint32_t, MsProgress*, MapInstance* map) {
    ASSERTMSG(!map->pathEngine, "!map->pathEngine");
    map->pathEngine = PeBridgeCreate();
}
uint32_t PathEngineChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                             const char16_t*, MsProgress*, MapInstance* map) {
    LoadStageOnly(stage);
    ASSERTMSG(!map->pathEngine, "!map->pathEngine");
    // Without the library this is a bridge without mesh, silently.
    map->pathEngine = PeBridgeCreateFromMesh(bytes, data);
    return map->pathEngine != nullptr;
}
void PathEngineChunkDestroy(uint32_t, MapInstance* map) {
    PeBridgeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}
// The mesh is stored as it is used: written back unchanged.
uint32_t PathEngineChunkBloat(uint32_t, uint32_t, uint32_t, const void*, const char16_t*, MapBloatState*,
                              MsProgress*, TArray<uint8_t>*) {
    // Nothing is appended here. The copy is made in MapDataConvert, which fills an empty buffer
    // from the source after a step that succeeded.
    return 1;
}

// Indexed by chunk type, so a row's position is its meaning: a row added or removed in the middle
// would give all later types the wrong functions. Rows without functions keep the positions of the
// others. The order in which chunks are processed is not taken from here but from the entry lists
// below.
const ChunkInfo s_chunkInfo[MAP_CHUNK_TYPES] = {
    {nullptr, nullptr, HeaderLoad, MapHeaderExport, nullptr, 0.0f, u"Header"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, u"Editor (old)"},
    {TerrainChunkCreate, TerrainChunkDestroy, TerrainChunkLoad, nullptr, TerrainChunkBloat, 0.50f, u"Terrain"},
    {ZonesChunkCreate, ZonesChunkDestroy, ZonesChunkLoad, nullptr, ZonesChunkBloat, 0.05f, u"Zones"},
    {PropsChunkCreate, PropsChunkDestroy, PropsChunkLoad, nullptr, PropsChunkBloat, 0.15f, u"Props"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, u"Obsolete (1)"},
    {WaterChunkCreate, WaterChunkDestroy, WaterChunkLoad, nullptr, nullptr, 0.0f, u"Water"},
    {MissionChunkCreate, nullptr, MissionChunkLoad, nullptr, nullptr, 0.0f, u"Mission"},
    {PathChunkCreate, PathChunkDestroy, PathChunkLoad, nullptr, PathChunkBloat, 0.15f, u"Path"},
    {EnvChunkCreate, EnvChunkDestroy, EnvChunkLoad, nullptr, nullptr, 0.0f, u"Environment"},
    {LocationsChunkCreate, LocationsChunkDestroy, LocationsChunkLoad, nullptr, LocationsChunkBloat, 0.0f,
     u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, u"Obsolete (2)"},
    {ParamsChunkCreate, nullptr, ParamsChunkLoad, nullptr, ParamsChunkBloat, 0.0f, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, u"Editor"},
    {CollisionChunkCreate, CollisionChunkDestroy, CollisionChunkLoad, nullptr, CollisionChunkBloat, 0.0f,
     u"Collision"},
    {LightChunkCreate, LightChunkDestroy, LightChunkLoad, nullptr, nullptr, 0.0f, u"Light"},
    {ShoreChunkCreate, ShoreChunkDestroy, ShoreChunkLoad, nullptr, nullptr, 0.0f, u"Shore"},
    {SightChunkCreate, SightChunkDestroy, SightChunkLoad, nullptr, SightChunkBloat, 0.10f, u"Sight"},
    {SoundChunkCreate, SoundChunkDestroy, SoundChunkLoad, nullptr, nullptr, 0.0f, u"Sound"},
    {CubeMapChunkCreate, CubeMapChunkDestroy, CubeMapChunkLoad, nullptr, nullptr, 0.0f, u"CubeMap"},
    {VisDataChunkCreate, VisDataChunkDestroy, VisDataChunkLoad, nullptr, nullptr, 0.03f, u"VisData"},
    {OccludersChunkCreate, OccludersChunkDestroy, OccludersChunkLoad, nullptr, nullptr, 0.02f, u"Occluders"},
    {PathEngineChunkCreate, PathEngineChunkDestroy, PathEngineChunkLoad, nullptr, PathEngineChunkBloat, 0.0f,
     u"PathEngine"},
};

// Indexed by stage: 0 is Raw, 1 Stripped, 2 Bloated. MapDataConvert relies on the same numbering
// when it steps back by one to find its source.
const char16_t* const s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
const char16_t* const s_typeText[2] = {u"Data", u"Dependencies"};

// The order is the order of loading and, reversed, of destruction. Params must precede whatever
// reads the bounds, Zones the Terrain, Terrain and Water the Environment, and Environment the
// Sound. In a conversion Props and Terrain must also precede Path, and Props must precede Sight.
const MapTypeEntry s_clientEntries[] = {
    {MAP_CHUNK_HEADER, 0},  {MAP_CHUNK_PARAMS, 0},     {MAP_CHUNK_PROPS, 0},      {MAP_CHUNK_ZONES, 0},
    {MAP_CHUNK_COLLISION, 0}, {MAP_CHUNK_CUBEMAP, 0},  {MAP_CHUNK_TERRAIN, 0},    {MAP_CHUNK_MISSION, 0},
    {MAP_CHUNK_WATER, 0},   {MAP_CHUNK_PATH, 0},       {MAP_CHUNK_ENVIRONMENT, 0}, {MAP_CHUNK_LOCATIONS, 0},
    {MAP_CHUNK_LIGHT, 0},   {MAP_CHUNK_SHORE, 0},      {MAP_CHUNK_SIGHT, 0},      {MAP_CHUNK_SOUND, 0},
    {MAP_CHUNK_VISDATA, 0}, {MAP_CHUNK_OCCLUDERS, 0},  {MAP_CHUNK_PATHENGINE, 0},
};
// The client's chunks in the same order, with two editor chunks added: 19 + 2 = 21. These two have
// no functions in `s_chunkInfo`, so a conversion copies them and refuses a file that has neither
// their data nor their dependencies.
const MapTypeEntry s_editEntries[] = {
    {MAP_CHUNK_HEADER, 0},      {MAP_CHUNK_PARAMS, 0},    {MAP_CHUNK_EDITOR_OLD, 0}, {MAP_CHUNK_PROPS, 0},
    {MAP_CHUNK_ZONES, 0},       {MAP_CHUNK_COLLISION, 0}, {MAP_CHUNK_CUBEMAP, 0},    {MAP_CHUNK_TERRAIN, 0},
    {MAP_CHUNK_MISSION, 0},     {MAP_CHUNK_WATER, 0},     {MAP_CHUNK_PATH, 0},       {MAP_CHUNK_ENVIRONMENT, 0},
    {MAP_CHUNK_LOCATIONS, 0},   {MAP_CHUNK_LIGHT, 0},     {MAP_CHUNK_SHORE, 0},      {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_SOUND, 0},       {MAP_CHUNK_VISDATA, 0},   {MAP_CHUNK_OCCLUDERS, 0},  {MAP_CHUNK_PATHENGINE, 0},
    {MAP_CHUNK_EDITOR, 0},
};
// With the flag, MapDataConvert does not look for dependencies of props and terrain: their steps
// get null, and no Dependencies chunk is written for them. MapDataLoad does not read the flag.
const MapTypeEntry s_serverEntries[] = {
    {MAP_CHUNK_HEADER, 0},
    {MAP_CHUNK_PARAMS, 0},
    {MAP_CHUNK_PROPS, MAP_ENTRY_NO_DEPENDENCIES},
    {MAP_CHUNK_TERRAIN, MAP_ENTRY_NO_DEPENDENCIES},
    {MAP_CHUNK_MISSION, 0},
    {MAP_CHUNK_PATH, 0},
    {MAP_CHUNK_LOCATIONS, 0},
    {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_PATHENGINE, 0},
};

// Indexed by map type. Each row holds the number of entries, the list, the stage that a load
// reads, and the container type that a conversion creates. The second and fourth rows share one
// list and differ in the stage.
const MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {19, s_clientEntries, MAP_STAGE_BLOAT, 3},
    {21, s_editEntries, MAP_STAGE_RAW, 1},
    {9, s_serverEntries, MAP_STAGE_BLOAT, 1},
    {21, s_editEntries, MAP_STAGE_BLOAT, 1},
};
// The counts in the table above are written by hand. A list that grows or shrinks fails to compile
// here until its number is changed, and the same number must then be changed in `s_mapTypes`.
static_assert(sizeof(s_clientEntries) / sizeof(s_clientEntries[0]) == 19);
static_assert(sizeof(s_editEntries) / sizeof(s_editEntries[0]) == 21);
static_assert(sizeof(s_serverEntries) / sizeof(s_serverEntries[0]) == 9);

bool ValidContainer(const char16_t* fileName, uint32_t bytes, const void* data) {
    // Null or empty input does not reach RiffGetType; it becomes the invalid type and is logged
    // like any other wrong file.
    uint8_t type = data && bytes ? RiffGetType(bytes, data) : RIFF_TYPE_INVALID;
    // 1 and 3 are the two container types that occur in `s_mapTypes`. The test does not compare
    // the container with the map type asked for, so either one passes for every map type.
    if (type == 1 || type == 3)
        return true;
    char16_t* shown = FileGetDisplayName(fileName);
    LogMsgW(LOG_ERROR, u"Map '%s' is not a valid riff type", shown);
    MemFree(shown);
    return false;
}

// Reads a Dependencies companion, when there is one, into `names` (ending in
// the extra zero); false when it is corrupt.
bool ReadDependencies(HRiff riff, uint32_t id, TArray<char16_t>* names) {
    // The caller reuses one array for all chunks. Without the clear, a chunk that has no companion
    // would inherit the names of the chunk before it.
    names->Clear();
    uint32_t size = 0;
    const void* data = RiffChunkLock(riff, id, &size);
    if (!data)
        return true;
    uint32_t ok = MapPath(size, data, names);
    RiffChunkUnlock(riff, id);
    if (!ok)
        return false;
    // Each name ends in a zero, and this further zero ends the list. The names "ab" and "c" thus
    // take 2 + 1 + 1 + 1 + 1 = 6 elements, and a reader stops at the first empty name.
    names->Add(0);
    return true;
}

// A list holding at least one name, or null.
const char16_t* NamesOrNull(const TArray<char16_t>& names) {
    // No companion leaves a count of 0, and a companion without names leaves 1, the closing zero
    // alone. Both count as having no dependencies.
    return names.Count() > 1 ? names.Ptr() : nullptr;
}

MapInstance* NewMap(uint32_t mapType) {
    MapInstance* map = new MapInstance();
    map->type = mapType;
    map->renderFlags = 0xFFFFFFFFu;
    return map;
}

// Frees only what the map holds outside its chunks, so the destroy functions of the chunks must
// have run before. The overlays are destroyed while their array still exists, and the map itself
// goes last.
void DeleteMap(MapInstance* map) {
    MapMissionClear(&map->mission);
    map->renderModels.Destroy();
    MapOverlaysDestroyAll(map);
    map->overlays.Destroy();
    delete map;
}

}  // namespace

const char16_t* MapChunkName(uint32_t chunkType) {
    ASSERT(chunkType < MAP_CHUNK_TYPES);
    return s_chunkInfo[chunkType].name;
}

const char16_t* MapStageText(uint32_t stage) {
    ASSERT(stage < MAP_STAGES);
    return s_stageText[stage];
}

const char16_t* MapKindText(uint32_t kind) {
    ASSERT(kind < 2);
    return s_typeText[kind];
}

const MapTypeInfo& MapGetTypeInfo(uint32_t mapType) {
    ASSERT(mapType < MAP_TYPES);
    return s_mapTypes[mapType];
}

// Builds one message out of its parts, for example: Map 'x' corrupt chunk 'Terrain Bloated
// Dependencies'. `problem` is one word that has to fit before "chunk".
void MapDataLogChunkError(int severity, const char16_t* fileName, const char16_t* problem, const char16_t* chunkName,
                          uint32_t stage, uint32_t kind) {
    char16_t* shown = FileGetDisplayName(fileName);
    LogMsgW(severity, u"Map '%s' %s chunk '%s %s %s'", shown, problem, chunkName, MapStageText(stage),
            MapKindText(kind));
    MemFree(shown);
}

// Walks the entries of the map type once and gives each chunk to its loader, or to its create
// function when the file stores nothing for it. Returns a map that the caller frees with
// MapDataFree, or null after undoing everything. The map is not made the current one here.
MapInstance* MapDataLoad(uint32_t mapType, const char16_t* fileName, uint32_t bytes, const void* data,
                         MsProgress* progress) {
    ASSERT(mapType < MAP_TYPES);
    // An empty file is the file's fault, not the caller's: it is refused.
    ASSERT(fileName);
    if (!ValidContainer(fileName, bytes, data))
        return nullptr;
    MsProgress localProgress;
    if (!progress)
        progress = &localProgress;
    HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, bytes, data);
    if (!riff)
        return nullptr;
    MapInstance* map = NewMap(mapType);
    const MapTypeInfo& type = s_mapTypes[mapType];
    TArray<char16_t> names;
    // The index of the entry that failed; `type.count`, which is no valid index, means none so
    // far. The loop condition tests it, so nothing is loaded after a failure.
    uint32_t failed = type.count;
    const char16_t* problem = nullptr;
    uint32_t kind = MAP_CHUNK_KIND_DATA;
    for (uint32_t i = 0; i < type.count && failed == type.count; ++i) {
        uint32_t chunkType = type.entries[i].chunkType;
        ASSERT(chunkType < MAP_CHUNK_TYPES);
        const ChunkInfo& info = s_chunkInfo[chunkType];
        ASSERTMSG(info.load, "info.load");
        // Every entry gets an equal share, 1/19 or about 5% for a client map, whatever its size.
        progress->Push(1.0f / (float)type.count);
        if (!ReadDependencies(riff, MapChunkId(chunkType, type.stage, true), &names)) {
            failed = i;
            problem = u"corrupt";
            kind = MAP_CHUNK_KIND_DEPENDENCIES;
        } else {
            uint32_t id = MapChunkId(chunkType, type.stage);
            uint32_t size = 0;
            const void* chunk = RiffChunkLock(riff, id, &size);
            const char16_t* deps = NamesOrNull(names);
            // Dependencies alone are enough to call the loader, with null data. Only when both are
            // absent is the default created, or the map refused if there is none; in the client's
            // list that applies to the header alone.
            if (!chunk && !deps) {
                if (info.create) {
                    // The size follows from the parameters loaded before: bounds from -3072 to
                    // 3072 give 6144.
                    float dims[2] = {map->params.x1 - map->params.x0, map->params.y1 - map->params.y0};
                    info.create(dims, mapType, type.stage, progress, map);
                } else {
                    failed = i;
                    problem = u"missing";
                }
            } else {
                uint32_t ok = info.load(type.stage, fileName, mapType, size, chunk, deps, progress, map);
                if (chunk)
                    RiffChunkUnlock(riff, id);
                if (!ok) {
                    failed = i;
                    problem = u"corrupt";
                }
            }
        }
        progress->Pop();
    }
    if (failed != type.count) {
        MapDataLogChunkError(LOG_ERROR, fileName, problem, s_chunkInfo[type.entries[failed].chunkType].name,
                             type.stage, kind);
        // Starts below the failed entry, because its loader has already cleaned up after itself.
        // If Terrain, entry 6 of a client map, fails, then CubeMap, Collision, Zones and Props are
        // destroyed in this order; Params and Header have no destroy function. With `failed` at 0
        // the body does not run.
        for (uint32_t i = failed; i-- > 0;) {
            const ChunkInfo& info = s_chunkInfo[type.entries[i].chunkType];
            if (info.destroy)
                info.destroy(type.stage, map);
        }
        DeleteMap(map);
        map = nullptr;
    }
    HandleClose(riff);
    // The detail is applied only after every chunk has loaded, so a refused map leaves it alone.
    if (map)
        MapParamsApplyDetail(map->params);
    return map;
}

// Builds a map without a file, each chunk from its create function, in the order of the entry
// list. The size comes from the caller, since there are no stored parameters. Creation reports no
// errors, so there is nothing to roll back; chunks without a create function, such as the header,
// are skipped.
MapInstance* MapDataCreateDefault(uint32_t mapType, const float dims[2], MsProgress* progress) {
    ASSERT(mapType < MAP_TYPES);
    MsProgress localProgress;
    if (!progress)
        progress = &localProgress;
    MapInstance* map = NewMap(mapType);
    const MapTypeInfo& type = s_mapTypes[mapType];
    for (uint32_t i = 0; i < type.count; ++i) {
        progress->Push(1.0f / (float)type.count);
        const ChunkInfo& info = s_chunkInfo[type.entries[i].chunkType];
        if (info.create)
            info.create(dims, mapType, type.stage, progress, map);
        progress->Pop();
    }
    return map;
}

void MapDataFree(MapInstance* map) {
    if (!map)
        return;
    // MapDataLoad applies the detail as its last step, so it is cleared here as the first. The
    // call takes no map and cannot tell which map the detail came from.
    MapParamsClearDetail();
    const MapTypeInfo& type = s_mapTypes[map->type];
    // Backwards, so that an object goes before those it was built from: the environment before
    // water and terrain, and the terrain before the zones.
    for (uint32_t i = type.count; i-- > 0;) {
        const ChunkInfo& info = s_chunkInfo[type.entries[i].chunkType];
        if (info.destroy)
            info.destroy(type.stage, map);
    }
    DeleteMap(map);
}

// Copies or converts each chunk of a container into a new one, one stage further, and saves that
// into `output`. Returns 1 on success. On failure it returns 0 after logging the chunk, and
// `output` does not receive the container. `nameConverter` may be null; it affects the written
// dependency lists, not the names that the bloat functions see.
uint32_t MapDataConvert(const char16_t* fileName, uint32_t bytes, const void* data, uint32_t mapType, uint32_t stage,
                        MsProgress* progress, TArray<uint8_t>* output, MapNameConverter nameConverter,
                        void* converterContext) {
    ASSERT(fileName && output);
    ASSERT(mapType < MAP_TYPES);
    ASSERT(stage < MAP_STAGES);
    ASSERTMSG(mapType != MAP_TYPE_EDIT || stage == MAP_STAGE_RAW, "mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW");
    output->m_chunkSize = 0x20000;
    if (!ValidContainer(fileName, bytes, data))
        return 0;
    MsProgress localProgress;
    if (!progress)
        progress = &localProgress;
    HRiff source = RiffOpenMemory(RIFF_OPEN_IN_PLACE, bytes, data);
    if (!source)
        return 0;
    const MapTypeInfo& type = s_mapTypes[mapType];
    HRiff dest = RiffCreate(type.containerType);
    // The source holds the stage before the one asked for: Bloated (2) is made from Stripped (1).
    // Stage 0 has none before it, so Raw is read and written as Raw.
    uint32_t sourceStage = stage ? stage - 1 : 0;
    // Carries the objects that bloat steps import for later steps. A chunk that the file does not
    // store leaves its pointer null, since no defaults are created here.
    MapBloatState state{};
    TArray<char16_t> names;
    TArray<char16_t> converted;
    bool ok = true;
    for (uint32_t i = 0; i < type.count && ok; ++i) {
        uint32_t chunkType = type.entries[i].chunkType;
        ASSERT(chunkType < MAP_CHUNK_TYPES);
        const ChunkInfo& info = s_chunkInfo[chunkType];
        progress->Push(1.0f / (float)type.count);
        // ReadDependencies clears the list itself, but it is skipped for entries with the flag;
        // these would otherwise see the names of the entry before.
        names.Clear();
        if (!(type.entries[i].flags & MAP_ENTRY_NO_DEPENDENCIES) &&
            !ReadDependencies(source, MapChunkId(chunkType, sourceStage, true), &names)) {
            MapDataLogChunkError(LOG_ERROR, fileName, u"corrupt", info.name, sourceStage,
                                 MAP_CHUNK_KIND_DEPENDENCIES);
            ok = false;
        }
        const char16_t* deps = NamesOrNull(names);
        uint32_t id = MapChunkId(chunkType, sourceStage);
        uint32_t size = 0;
        const void* chunk = ok ? RiffChunkLock(source, id, &size) : nullptr;
        // A chunk that is absent stays absent in the result if it has a create function, because
        // loading the result will then create it. Without one the conversion ends here, before an
        // unloadable file is written.
        if (ok && !chunk && !deps) {
            if (!info.create) {
                MapDataLogChunkError(LOG_ERROR, fileName, u"missing", info.name, sourceStage, MAP_CHUNK_KIND_DATA);
                ok = false;
            }
        } else if (ok) {
            uint32_t destId = MapChunkId(chunkType, stage);
            TArray<uint8_t>* buffer = RiffChunkWriteBegin(dest, destId);
            buffer->m_chunkSize = 0x20000;
            uint32_t done = 1;
            if (info.bloat)
                done = info.bloat(stage, mapType, size, chunk, deps, &state, progress, buffer);
            // Covers chunks without a bloat function as well as steps that wrote nothing, such as
            // those called for a stage other than Bloated. It has to come before the unlock below,
            // as it reads the source chunk.
            if (done && !buffer->Count() && chunk)
                buffer->Append((const uint8_t*)chunk, size);
            // The chunk is ended and the source unlocked before `done` is looked at, so a failed
            // step leaves neither open.
            RiffChunkWriteEnd(dest, destId);
            if (chunk)
                RiffChunkUnlock(source, id);
            if (!done) {
                MapDataLogChunkError(LOG_ERROR, fileName, u"corrupt", info.name, sourceStage, MAP_CHUNK_KIND_DATA);
                ok = false;
            } else if (deps) {
                const char16_t* list = deps;
                // The count includes the closing zero, as does that of the converted list below,
                // so MapPathWrite gets the same form either way.
                uint32_t chars = names.Count();
                if (nameConverter) {
                    converted.Clear();
                    // Steps over each name and its zero; the empty name at the end stops the loop.
                    for (const char16_t* name = deps; *name; name += StrLen(name) + 1) {
                        char16_t buf[260] = {};
                        const char16_t* dst = nameConverter(name, 260, buf, converterContext);
                        ASSERTMSG(dst, "dst");
                        uint32_t n = 0;
                        // A converted name that is empty or too long would end
                        // or break the list; the original stands instead.
                        if (!MapPathCheckName(dst, &n)) {
                            dst = name;
                            // The second check is made for `n`, which must now belong to the
                            // original name; the append below uses it as the length.
                            MapPathCheckName(dst, &n);
                        }
                        // The name is copied at once, as `dst` may point into `buf`, which ends
                        // with this pass of the loop.
                        converted.Append(dst, n);
                        converted.Add(0);
                    }
                    converted.Add(0);
                    list = converted.Ptr();
                    chars = converted.Count();
                }
                uint32_t depsId = MapChunkId(chunkType, stage, true);
                TArray<uint8_t>* depsBuffer = RiffChunkWriteBegin(dest, depsId);
                MapPathWrite(list, chars, depsBuffer);
                RiffChunkWriteEnd(dest, depsId);
            }
        }
        progress->Pop();
    }
    // These objects served the later steps only and are not part of the output. They are destroyed
    // after success and failure alike, since a conversion that stopped halfway may have built some
    // of them.
    if (state.terrain)
        TerrainDestroy(state.terrain);
    if (state.props)
        PropsDestroy(state.props);
    if (state.zones)
        ZonesDestroy(state.zones);
    if (state.collision)
        CollisionDestroy(state.collision);
    // The result is written in one go, only when every entry has succeeded, so no partly converted
    // container is saved.
    if (ok)
        RiffSave(dest, output);
    HandleClose(dest);
    HandleClose(source);
    return ok ? 1 : 0;
}
