#include "engine/map/maplater.h"

#include "base/rtl/rtlassert.h"

// Empty objects: each holds nothing until its code lands.
struct Zones {
    Terrain* terrain;
    Environment* environment;
};
struct Props {
    uint32_t fading;
};
struct Water {
    float level;
};
struct Locations {
    uint32_t unused;
};
struct Collision {
    uint32_t unused;
};
struct MapLight {
    uint32_t unused;
};
struct Shore {
    uint32_t unused;
};
struct MapSound {
    uint32_t mixers;
};
struct CubeMap {
    uint32_t unused;
};
struct MapVisData {
    uint32_t unused;
};
struct Occluders {
    uint32_t unused;
};

namespace {

uint32_t CopyChunk(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERTMSG(output, "buffer");
    if (bytes && data)
        output->Append((const uint8_t*)data, bytes);
    return 1;
}

}  // namespace

Zones* ZonesCreate(const MapParams&, uint32_t) {
    return new Zones();
}
Zones* ZonesImport(const MapParams&, uint32_t, uint32_t, const void*, const char16_t*) {
    return new Zones();
}
void ZonesDestroy(Zones* zones) {
    delete zones;
}
uint32_t ZonesBloat(const MapParams&, uint32_t, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return CopyChunk(bytes, data, output);
}
void ZonesSetTerrain(Zones* zones, Terrain* terrain) {
    ASSERTMSG(zones, "map->zones");
    zones->terrain = terrain;
}
void ZonesSetEnvironment(Zones* zones, Environment* environment) {
    ASSERTMSG(zones, "map->zones");
    zones->environment = environment;
}

Props* PropsCreate(const MapParams&) {
    return new Props();
}
Props* PropsImport(const MapParams&, uint32_t, const void*, const char16_t*, uint32_t) {
    return new Props();
}
void PropsDestroy(Props* props) {
    delete props;
}
uint32_t PropsBloat(uint32_t bytes, const void* data, const char16_t*, MsProgress*, TArray<uint8_t>* output) {
    return CopyChunk(bytes, data, output);
}

Water* WaterCreate() {
    return new Water();
}
Water* WaterImport(uint32_t, const void*, const char16_t*) {
    return new Water();
}
void WaterDestroy(Water* water) {
    delete water;
}

Locations* LocationsCreate() {
    return new Locations();
}
Locations* LocationsImport(uint32_t, const void*) {
    return new Locations();
}
void LocationsDestroy(Locations* locations) {
    delete locations;
}
uint32_t LocationsBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return CopyChunk(bytes, data, output);
}

Collision* CollisionCreate() {
    return new Collision();
}
Collision* CollisionImport(uint32_t, const void*, uint32_t) {
    return new Collision();
}
void CollisionDestroy(Collision* collision) {
    delete collision;
}

MapLight* MapLightCreate() {
    return new MapLight();
}
uint32_t MapLightImport(MapLight*, uint32_t, const void*) {
    return 1;
}
void MapLightDestroy(MapLight* light) {
    delete light;
}

Shore* ShoreCreate(const MapParams&) {
    return new Shore();
}
Shore* ShoreImport(const MapParams&, uint32_t, const void*, const char16_t*) {
    return new Shore();
}
void ShoreDestroy(Shore* shore) {
    delete shore;
}

MapSound* MapSoundCreate() {
    return new MapSound();
}
MapSound* MapSoundImport(const MapParams&, uint32_t, const void*, const char16_t*) {
    return new MapSound();
}
void MapSoundDestroy(MapSound* sound) {
    delete sound;
}

CubeMap* CubeMapCreate() {
    return new CubeMap();
}
CubeMap* CubeMapImport(uint32_t, const void*) {
    return new CubeMap();
}
void CubeMapDestroy(CubeMap* cubeMap) {
    delete cubeMap;
}

MapVisData* MapVisDataImport(const MapParams&, uint32_t, const void*) {
    return new MapVisData();
}
void MapVisDataDestroy(MapVisData* visData) {
    delete visData;
}

Occluders* OccludersCreate() {
    return new Occluders();
}
Occluders* OccludersImport(uint32_t, const void*) {
    return new Occluders();
}
void OccludersDestroy(Occluders* occluders) {
    delete occluders;
}

void MapVisReset() {}

void MapVisUpdate(const Coord3f&, float, uint32_t* changed, uint32_t* waterVisible) {
    // Without visibility data nothing changes and no water shows.
    *changed = 0;
    *waterVisible = 0;
}

float WaterGetLevel(const Water* water) {
    return water ? water->level : 0.0f;
}
void WaterRender(Water*, std::vector<HGrModel>*) {}
void WaterDrawReflection(Water*, uint32_t, const HGrModel*) {}

void MapSoundUpdate(MapSound*, const Coord3f&) {}
void MapSoundSetEnabled(MapSound* sound, uint32_t mixerB, uint32_t mixerA) {
    if (sound)
        sound->mixers = (mixerB ? 2u : 0u) | (mixerA ? 1u : 0u);
}

void ShoreUpdate(Shore*, float, float, const Coord3f&) {}
void ShoreSetLight(Shore*, const Coord3f&, const uint8_t[4], float, const uint8_t[4], float) {}
void ShoreRender(Shore*, std::vector<HGrModel>*) {}

void PropsUpdate(Props*, const Coord3f&, const Coord3f&, float) {}
void PropsRender(Props*, uint32_t, float, uint32_t, std::vector<HGrModel>*, std::vector<HGrModel>*) {}
void PropsSetFading(Props* props, uint32_t on) {
    if (props)
        props->fading = on;
}
void PropsSetDetailScale(float) {}
int32_t PropsFindById(const Props*, uint32_t) {
    return -1;
}
uint32_t PropsGetCount(const Props*) {
    return 0;
}
uint32_t PropsIntersectLayers(const Props*, const Coord3f&, const Coord3f&, float*, uint32_t*, uint32_t*) {
    return 0;
}
uint32_t PropsIntersectFootprint(const Props*, uint32_t, const Coord3f&, const Coord3f&, float*) {
    return 0;
}
uint32_t PropsIntersectModels(const Props*, uint32_t, const Coord3f&, const Coord3f&, float*) {
    return 0;
}
uint32_t PropsQueryAltitude(const Props*, uint32_t, uint32_t, const Coord3f&, float, float*) {
    return 0;
}
uint32_t PropsGetModelFlags(const Props*, uint32_t) {
    return 0;
}

void ZonesUpdate(Zones*, const Coord3f&, const Coord3f&) {}
void ZonesRender(Zones*, uint32_t, float, float, uint32_t, std::vector<HGrModel>*) {}
void ZonesSetUpdating(Zones*, uint32_t) {}
void ZonesSetDetailScale(float) {}

void OccludersRender(Occluders*, std::vector<HGrModel>*) {}
uint32_t OccludersGather(Occluders*, const Coord3f&, std::vector<Coord3f>* corners) {
    corners->clear();
    return 0;
}

void MapOverlaysRender(MapInstance*, std::vector<HGrModel>*) {}
void MapOverlaysReproject(MapInstance*) {}
