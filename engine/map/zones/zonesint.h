// Ground cover: zone definitions, the zone set (polygons, their BSP trees and
// coverage masks), the population of zone-map cells and the zones object.
// Placements feed the path checksum, so the float code of this folder is
// built without contraction (engine/map/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/random.h"
#include "base/rtl/rtlmath.h"
#include "engine/map/mapparams.h"
#include "engine/services/partition.h"

struct Terrain;
struct Environment;

constexpr uint32_t ZONES_DATA_SIGNATURE = 0x59220320;
constexpr uint32_t ZONES_DATA_VERSION = 10;
constexpr uint32_t ZONE_LEVEL_COUNT = 5;
constexpr uint32_t ZONE_MAX_VERTICES = 100;
// Ids index the definition array; larger ones come only from bad data.
constexpr uint32_t ZONE_DEF_ID_LIMIT = 65536;
constexpr uint32_t ZONE_PATTERN_COUNT = 5;
constexpr uint32_t ZONE_SUBPOSITIONS = 5;
constexpr uint32_t ZONE_MASK_NONE = 0xFFFFFFFF;
constexpr float ZONE_CELL_SIZE = 96.0f;
constexpr float ZONE_MASK_CELL = 192.0f;

enum ZoneVariantFlag : uint32_t {
    ZONE_VF_NO_HEIGHT_TEST = 0x1,
    ZONE_VF_NO_OBSTACLE = 0x2,
    ZONE_VF_FOLLOW_NORMAL = 0x4,
    ZONE_VF_STEEP = 0x8,
    ZONE_VF_GENTLE = 0x10,
    ZONE_VF_LEAN = 0x20,
    ZONE_VF_AT_WATER = 0x40,
    ZONE_VF_UNDER_WATER = 0x80,
    ZONE_VF_DEEP_WATER = 0x100,
    ZONE_VF_TEXTURE_2 = 0x200,
    ZONE_VF_TEXTURE_40 = 0x400,
    ZONE_VF_SHRINK = 0x800,
};

// ---------------------------------------------------------------------------
// Definitions

struct ZoneModelRecord {
    // Level 0: 1-based cluster model index; levels 1-4: 1 once the model's
    // info was fetched.
    uint32_t model;
    float radius;
};

struct ZoneDefLayer {
    uint32_t level;
    uint32_t fadeClass;
    float fadeDistance;
    float radius;
    float clearance;
    float density;
    float scale;
    uint32_t pattern;
    uint32_t variantCount;
    const float* chance;
    const uint32_t* flags;
    const char16_t* const* variantNames;
    ZoneModelRecord* variantModels;
    float* variantDistances;
};

struct ZoneDef {
    std::u16string name;
    uint32_t id = 0;
    uint32_t refCount = 0;
    uint32_t layerCount = 0;
    std::vector<ZoneDefLayer> layers;
    std::vector<float> chance;
    std::vector<uint32_t> flags;
    std::vector<std::u16string> nameStore;
    std::vector<const char16_t*> names;
    std::vector<ZoneModelRecord> models;
    std::vector<float> distances;
};

// The arrays of one definition record, layer by layer.
struct ZoneDefDesc {
    uint32_t id = 0;
    const char16_t* name = nullptr;
    uint32_t layerCount = 0;
    const uint32_t* fadeClass = nullptr;
    const float* radius = nullptr;
    const float* clearance = nullptr;
    const float* density = nullptr;
    const float* scale = nullptr;
    const uint8_t* pattern = nullptr;
    const uint32_t* variantCount = nullptr;
    const float* chance = nullptr;
    const char16_t* const* names = nullptr;
    const uint32_t* flags = nullptr;
};

struct ZoneDefs {
    // Entry 0 stays empty so that no zone names definition 0.
    std::vector<ZoneDef*> m_defArray{nullptr};
    std::vector<uint32_t> freeIds;
    uint32_t generation = 0;
    uint32_t detailScale = 1;

    ZoneDefs() = default;
    ZoneDefs(const ZoneDefs&) = delete;
    ZoneDefs& operator=(const ZoneDefs&) = delete;
    ~ZoneDefs();
};

// The definition, or null when its id is taken or out of range (bad data).
ZoneDef* ZoneDefCreate(ZoneDefs* defs, const ZoneDefDesc& desc);
ZoneDef* ZoneDefFind(ZoneDefs* defs, uint32_t id);
void ZoneDefAddRef(ZoneDef* def);
void ZoneDefRelease(ZoneDef* def);
void ZoneDefsPurge(ZoneDefs* defs);
uint32_t ZoneLevelForRadius(float radius);
float ZoneFadeDistance(uint32_t detailScale, uint32_t level, uint32_t fadeClass);
uint32_t ZonesGetDetailScale();

// ---------------------------------------------------------------------------
// Zone set

struct ZoneBspNode {
    float px, py;
    float dx, dy;
    int32_t front, back;
};

struct Zone {
    PartitionEntry entry;
    uint32_t maskOffset;
    int32_t maskRect[4];
    int32_t bspRoot;
    ZoneDef* def;
    int32_t queryStamp;
    uint32_t seed;
    float waterHeight;
    uint32_t vertexCount;
    uint32_t firstVertex;
};

struct ZoneLayerEntry {
    Zone* zone;
    const ZoneDefLayer* layer;
    uint32_t code;
};

struct ZoneSet {
    MathRect mapRect{};
    std::vector<uint8_t> masks;
    std::vector<ZoneBspNode> nodes;
    std::vector<Coord2f> vertices;
    std::vector<std::unique_ptr<Zone>> zones;
    std::unique_ptr<IPartition> partition;
    ZoneDefs* defs = nullptr;
    Terrain* terrain = nullptr;
    Environment* environment = nullptr;
    int32_t queryStamp = 0;
    std::vector<Zone*> m_reusableZoneArray;
    std::vector<ZoneLayerEntry> m_reusableLayerArray;
};

// `runtime` zone sets link their zones into a partition of the map.
void ZoneSetInit(ZoneSet* set, ZoneDefs* defs, const MathRect& mapRect, bool runtime);
// Null when the zone cannot be kept: fewer than 3 vertices, a vertex that is
// not finite, or a definition id that names no definition.
Zone* ZoneCreate(ZoneSet* set, uint32_t defId, uint32_t vertexCount, const Coord2f* vertices, uint32_t seed,
                 float waterHeight, uint32_t maskOffset, const int32_t maskRect[4]);
void ZoneSetLinkZone(ZoneSet* set, Zone* zone);
void ZoneSetTrim(ZoneSet* set);
void ZoneSetClear(ZoneSet* set);
// Whether the zone's mask lies inside the mask store with a valid shape.
bool ZoneMaskValid(const ZoneSet* set, const Zone* zone);
void ZoneSetCollectZones(ZoneSet* set);
bool ZoneContainsPoint(const ZoneSet* set, const Zone* zone, const Coord2f& point);
// True when some part of the segment lies inside; *allInside when no part
// lies outside.
bool ZoneTestSegment(const ZoneSet* set, const Zone* zone, const Coord2f& start, const Coord2f& direction,
                     bool* allInside);
bool ZoneContainsCircle(const ZoneSet* set, const Zone* zone, const Coord2f& point, float radius);
// 0 outside, 1 border, 3 inside, for a zone-map cell of the level.
uint32_t ZoneCellCoverage(const ZoneSet* set, const Zone* zone, uint32_t level, int32_t cx, int32_t cy);
void ZonePolygonBounds(const ZoneSet* set, const Zone* zone, MathRect* bounds);

// ---------------------------------------------------------------------------
// The zones object

struct ZoneClusterModel {
    const char16_t* name;
    uint32_t index;  // 1-based
    uint32_t width, height;
};

struct Zones {
    MathRect mapRect{};
    uint32_t mapFlags = 0;
    ZoneDefs defs;
    std::vector<std::u16string> clusterNames;
    std::vector<ZoneClusterModel> clusterModels;
    ZoneSet set;
    Terrain* terrain = nullptr;
    Environment* environment = nullptr;

    Zones() = default;
    Zones(const Zones&) = delete;
    Zones& operator=(const Zones&) = delete;
    ~Zones();
};

// Both answer the texture size of a cluster model's 4-bit code.
uint32_t ZoneClusterWidth(uint32_t code);
uint32_t ZoneClusterHeight(uint32_t code);
// Replaces the cluster models; `names` are the variant names of the chunk.
void ZonesSetClusterModels(Zones* zones, const std::vector<const char16_t*>& names,
                           const std::vector<uint32_t>& indices, const std::vector<uint8_t>& codes);
Zones* ZonesNew(const MathRect& mapRect, uint32_t mapFlags, bool runtime);
