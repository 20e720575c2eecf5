// The zones object: the map's ground cover, made of its definitions, its
// cluster models and its zone set.
#include "base/rtl/rtlassert.h"
#include "engine/map/maplater.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapterrain.h"
#include "engine/map/zones/zonesint.h"

namespace {

// The map's terrain as the population asks it: the tile flags of its
// samples, heights and normals. Light maps are not reached through it yet,
// so none is full.
class ZoneTerrainGround : public ZoneGround {
public:
    ZoneTerrainGround(TerrainInstance* terrain, const MathRect& map) : m_terrain(terrain), m_map(map) {}
    // Columns and rows count 96-unit samples from the map's left and top
    // edges, as the terrain's do; the population stays inside the map.
    uint32_t TextureFlags(uint32_t column, uint32_t row) override {
        return TerrainGetTileFlags(m_terrain, Coord2u{column, row});
    }
    float Height(uint32_t column, uint32_t row) override {
        return Altitude({m_map.x0 + (float)column * ZONE_CELL_SIZE, m_map.y1 - (float)row * ZONE_CELL_SIZE});
    }
    Coord3f Normal(const Coord2f& point) override {
        float altitude = 0.0f;
        Coord3f normal = {0.0f, 0.0f, -1.0f};
        if (!TerrainQueryAltitude(m_terrain, MathCircle{point.x, point.y, 0.0f}, &altitude, &normal))
            return {0.0f, 0.0f, -1.0f};
        return normal;
    }
    float Altitude(const Coord2f& point) override {
        float altitude = 0.0f;
        TerrainQueryAltitude(m_terrain, MathCircle{point.x, point.y, 0.0f}, &altitude, nullptr);
        return altitude;
    }
    bool LightMapFull(const Coord2f&) override { return false; }

private:
    TerrainInstance* m_terrain;
    MathRect m_map;
};

}  // namespace

uint32_t ZoneClusterWidth(uint32_t code) {
    return 8u << ((code + 1) >> 1);
}

uint32_t ZoneClusterHeight(uint32_t code) {
    return 8u << (code >> 1);
}

void ZonesSetClusterModels(Zones* zones, const std::vector<const char16_t*>& names,
                           const std::vector<uint32_t>& indices, const std::vector<uint8_t>& codes) {
    zones->clusterModels.clear();
    zones->clusterNames.clear();
    zones->clusterNames.reserve(indices.size());
    for (uint32_t i = 0; i < indices.size(); ++i) {
        ASSERT(indices[i] < names.size());
        zones->clusterNames.emplace_back(names[indices[i]]);
        // Low nibble first.
        uint32_t code = (codes[i / 2] >> (4 * (i & 1))) & 15;
        zones->clusterModels.push_back(ZoneClusterModel{nullptr, i + 1, ZoneClusterWidth(code), ZoneClusterHeight(code)});
    }
    for (uint32_t i = 0; i < indices.size(); ++i)
        zones->clusterModels[i].name = zones->clusterNames[i].c_str();
}

Zones* ZonesNew(const MathRect& mapRect, uint32_t mapFlags, bool runtime) {
    auto* zones = new Zones();
    zones->mapRect = mapRect;
    zones->mapFlags = mapFlags;
    zones->defs.detailScale = ZonesGetDetailScale();
    zones->detailScale = zones->defs.detailScale;
    // Off the map, so that the first update fills every window.
    zones->eye = {mapRect.x0 - (mapRect.x1 - mapRect.x0), mapRect.y1 + (mapRect.y1 - mapRect.y0), 0.0f};
    ZoneSetInit(&zones->set, &zones->defs, mapRect, runtime);
    zones->drawsModels = runtime;
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        float size = (float)(96u << level);
        ZoneLevelCells& cells = zones->levels[level];
        cells.x0 = MathRound(mapRect.x0 / size);
        cells.y0 = MathRound(mapRect.y0 / size);
        cells.x1 = MathRound(mapRect.x1 / size);
        cells.y1 = MathRound(mapRect.y1 / size);
        cells.radius = ZoneLevelRadius(zones->detailScale, level);
    }
    return zones;
}

Zones::~Zones() {
    ZoneClustersRelease(this);
    ZoneClusterProgramsRelease(this);
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        ZoneReleaseLevel(this, level);
    ZoneSetClear(&set);
}

Zones* ZonesCreate(const MapParams& params, uint32_t flags) {
    return ZonesNew(MathRect{params.x0, params.y0, params.x1, params.y1}, flags, true);
}

void ZonesDestroy(Zones* zones) {
    ASSERTMSG(zones, "zones");
    delete zones;
}

void ZonesSetTerrain(Zones* zones, TerrainInstance* terrain) {
    ASSERTMSG(zones, "map->zones");
    zones->terrain = terrain;
    zones->set.terrain = terrain;
    zones->terrainGround.reset();
    if (terrain)
        zones->terrainGround = std::make_unique<ZoneTerrainGround>(terrain, zones->mapRect);
    zones->ground = terrain ? zones->terrainGround.get() : &zones->flatGround;
}

void ZonesSetEnvironment(Zones* zones, Environment* environment) {
    ASSERTMSG(zones, "map->zones");
    zones->environment = environment;
    zones->set.environment = environment;
}
