// The facade's calls of the cube map and the occluders.
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/occluders/occluders.h"

// The current map is looked up on every call. With none, the result is null and the cube map is
// not asked.
HGrTextureCube MapGetCubeTexture(const Coord3f& position) {
    MapInstance* map = MapCurrent();
    return map ? CubeMapFindTexture(map->cubeMap, position) : nullptr;
}

HGrTextureCube MapGetGlobalCubeTexture(uint32_t kind) {
    MapInstance* map = MapCurrent();
    return map ? CubeMapGetGlobal(map->cubeMap, kind) : nullptr;
}

// Does nothing when no map is current.
void MapShowOccluders() {
    if (MapInstance* map = MapCurrent())
        OccludersShow(map->occluders);
}
