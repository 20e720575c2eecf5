// The map's chunk objects as the loader and the conversion reach them: each
// object's create, import, destroy and bloat. The objects live in their own
// folders (terrain, paths and sight, environment, props, zones ...); an
// import answers null for data it cannot read, and the map then fails.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "engine/map/mapparams.h"
#include "engine/map/msprogress.h"
#include "engine/map/pebridge/pebridge.h"
#include "engine/map/sight/sight.h"

struct TerrainInstance;
struct Zones;
struct Props;
struct Water;
struct PathState;
struct Environment;
struct Locations;
struct Collision;
struct MapLight;
struct Shore;
struct MapSound;
struct CubeMap;
struct MapVisData;
struct Occluders;
struct MapOverlay;
struct MapBloatState;

// Dependency name lists: each name with its terminator, then one more zero.

TerrainInstance* TerrainCreate(const MapParams& params, uint32_t flags);
TerrainInstance* TerrainImport(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data,
                               const char16_t* deps, MsProgress* progress);
void TerrainDestroy(TerrainInstance* terrain);
uint32_t TerrainBloat(MapBloatState* state, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output);

Zones* ZonesCreate(const MapParams& params, uint32_t flags);
Zones* ZonesImport(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data, const char16_t* deps);
void ZonesDestroy(Zones* zones);
uint32_t ZonesBloat(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data,
                    TArray<uint8_t>* output);
void ZonesSetTerrain(Zones* zones, TerrainInstance* terrain);
void ZonesSetEnvironment(Zones* zones, Environment* environment);

Props* PropsCreate(const MapParams& params);
// `bloating` is 1 when the conversion reads the props it just wrote.
Props* PropsImport(const MapParams& params, uint32_t bytes, const void* data, const char16_t* deps,
                   uint32_t bloating);
void PropsDestroy(Props* props);
// The placements whose solids block sight, appended for the sight build:
// the props (not those flagged 0x80) and the zones' coarser ground cover.
void PropsGetSightSources(const Props* props, std::vector<SightSource>* out);
void ZonesGetSightSources(Zones* zones, std::vector<SightSource>* out);
// The zones' coarser placements that stand in the way of walking: x, y and
// obstacle radius (the path chunk's obstacle grid).
void ZonesGetPathObstacles(Zones* zones, std::vector<Coord3f>* out);
uint32_t PropsBloat(uint32_t bytes, const void* data, const char16_t* deps, MsProgress* progress,
                    TArray<uint8_t>* output);

Water* WaterCreate();
Water* WaterImport(uint32_t bytes, const void* data, const char16_t* deps);
void WaterDestroy(Water* water);

// The path chunk's objects are the path code's (engine/map/path/path.h).

// The path library's bridge (chunk 22): engine/map/pebridge/pebridge.h.

// The sight structure's create, import, destroy and bloat: sight.h.

Locations* LocationsCreate();
Locations* LocationsImport(uint32_t bytes, const void* data);
void LocationsDestroy(Locations* locations);
uint32_t LocationsBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output);

Collision* CollisionCreate();
// `bloating` is 1 when the conversion reads the data it just copied.
Collision* CollisionImport(uint32_t bytes, const void* data, uint32_t bloating);
void CollisionDestroy(Collision* collision);

MapLight* MapLightCreate();
uint32_t MapLightImport(MapLight* light, uint32_t bytes, const void* data);
void MapLightDestroy(MapLight* light);

Shore* ShoreCreate(const MapParams& params);
Shore* ShoreImport(const MapParams& params, uint32_t bytes, const void* data, const char16_t* deps);
void ShoreDestroy(Shore* shore);

MapSound* MapSoundCreate();
MapSound* MapSoundImport(const MapParams& params, uint32_t bytes, const void* data, const char16_t* deps);
void MapSoundDestroy(MapSound* sound);

CubeMap* CubeMapCreate();
CubeMap* CubeMapImport(uint32_t bytes, const void* data);
void CubeMapDestroy(CubeMap* cubeMap);

// Never fails: unreadable data leaves no visibility data.
MapVisData* MapVisDataImport(const MapParams& params, uint32_t bytes, const void* data);
void MapVisDataDestroy(MapVisData* visData);

Occluders* OccludersCreate();
Occluders* OccludersImport(uint32_t bytes, const void* data);
void OccludersDestroy(Occluders* occluders);
