// Ground cover: zone definitions, the zone set (polygons, their BSP trees and
// coverage masks), the population of zone-map cells and the zones object.
// Placements feed the path checksum, so the float code of this folder is
// built without contraction (engine/map/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/random.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/mapparams.h"
#include "engine/model/mdlinst.h"
#include "engine/services/partition.h"

struct TerrainInstance;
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
// The file names of the level-0 variants of every definition in use, in id,
// layer and variant order, each name once ignoring case.
std::vector<const char16_t*> ZoneDefsCollectClusterNames(const ZoneDefs* defs);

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
    TerrainInstance* terrain = nullptr;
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
// Population

// The ground under the zones as the population asks it: texture flags and
// heights per terrain sample (columns from the map's x0, rows down from its
// y1), the normal and the altitude at a point, and the light map's fullness.
class ZoneGround {
public:
    virtual ~ZoneGround() = default;
    virtual uint32_t TextureFlags(uint32_t column, uint32_t row) = 0;
    virtual float Height(uint32_t column, uint32_t row) = 0;
    virtual Coord3f Normal(const Coord2f& point) = 0;
    virtual float Altitude(const Coord2f& point) = 0;
    virtual bool LightMapFull(const Coord2f& point) = 0;
};

// Flat ground at height 0, facing up, of plain textures.
class ZoneFlatGround : public ZoneGround {
public:
    uint32_t TextureFlags(uint32_t, uint32_t) override { return 0; }
    float Height(uint32_t, uint32_t) override { return 0.0f; }
    Coord3f Normal(const Coord2f&) override { return {0.0f, 0.0f, -1.0f}; }
    float Altitude(const Coord2f&) override { return 0.0f; }
    bool LightMapFull(const Coord2f&) override { return false; }
};

struct ZoneModelInfo {
    float radius = 0.0f;
    float height = 0.0f;
    // How far the model is drawn, 3000 to 16000.
    float distance = 3000.0f;
    bool neverFade = false;
};
// The info of a model of levels 1 to 4 by file name; false when unknown.
using ZoneModelInfoFn = bool (*)(const char16_t* name, ZoneModelInfo* info);

struct ZoneProp {
    // Level 0: 1-based cluster model index; levels 1-4: 0 until a zone-map
    // model is made for it.
    uint32_t model;
    uint8_t mipLevel;
    uint8_t variant;
    uint8_t subPosition;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float scale;
    float fadeDelay;
    float opacity;
    const ZoneDefLayer* layer;
    int32_t lastFrame;
    // Levels 1-4 of a zone map that draws: the placement's model instance.
    HModel instance;
};

struct ZoneObstacle {
    const char16_t* name;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float size;
    float scale;
};

// A populated cell. `word` holds the index of the cell's first record in the
// block store of its size (bits 0-23), the taken mask (bits 24-28) and the
// placement count (bits 29-31); `props` are those records in sub-position
// order.
struct ZoneCellSlot {
    uint32_t word = 0;
    uint8_t taken = 0;
    std::span<ZoneProp> props;
};

constexpr uint32_t ZONE_SLOT_INDEX_MASK = 0xFFFFFF;

// Blocks of k placement records, recycled through a free list so that
// steady movement allocates nothing. Records live in chunks that never move
// and never split a block.
struct ZoneBlockStore {
    uint32_t blockSize = 1;
    std::vector<std::unique_ptr<ZoneProp[]>> chunks;
    uint32_t records = 0;  // records handed out so far, free or not
    int32_t freeHead = -1;

    uint32_t ChunkRecords() const { return 8192 / blockSize * blockSize; }
    ZoneProp* At(uint32_t index) { return &chunks[index / ChunkRecords()][index % ChunkRecords()]; }
};

struct ZoneCellRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool Holds(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool operator==(const ZoneCellRect&) const = default;
};

struct ZoneLevelCells {
    // The map's rectangle in this level's cells.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Half the side of the window of cells kept around the eye.
    int32_t radius = 0;
    // The window: every cell in it is populated.
    ZoneCellRect active;
    std::unordered_map<uint64_t, ZoneCellSlot> slots;
};

// ---------------------------------------------------------------------------
// The zones object

struct ZoneClusterModel {
    const char16_t* name;
    uint32_t index;  // 1-based
    uint32_t width, height;
};

// An entry of the cluster model table: its geometry, the rectangle of its
// texture in the atlas (as fractions of the atlas) and its cluster flags.
struct ZoneClusterEntry {
    HGrGeoset geoset = nullptr;
    float ax = 0.0f, ay = 0.0f, sx = 0.0f, sy = 0.0f;
    uint32_t flags = 0;
};

constexpr uint8_t CLUSTER_FLAG_PIXEL_PROGRAM = 0x1;
constexpr uint8_t CLUSTER_FLAG_MULTITEXTURED = 0x2;
// A cluster model entry's flag asking for the terrain tile blended in.
constexpr uint32_t ZONE_ENTRY_FLAG_MULTITEXTURE = 0x1;

// Device capabilities (GR_METRIC_DEVICE_CAPS) the cluster materials read:
// pixel programs; the shader path (both bits); the tile blend.
constexpr uint32_t ZONE_CAPS_PIXEL_PROGRAMS = 0x200;
constexpr uint32_t ZONE_CAPS_TILE_BLEND = 0x800000;
constexpr uint32_t ZONE_CAPS_SHADERS = 0x808000;
// Whether the cluster programs work on the device: not yet tried, they
// work, not usable.
constexpr uint32_t ZONE_SHADER_UNUSABLE = 0;
constexpr uint32_t ZONE_SHADER_UNTRIED = 1;
constexpr uint32_t ZONE_SHADER_WORKS = 2;
struct ZoneShaderConstant {
    const char* name;
    float value[4];
};
// Set once the programs validate: the sway's series and its phase at rest.
inline constexpr ZoneShaderConstant ZONE_SHADER_CONSTANTS[4] = {
    {"znConst1", {6.2831855f, -3.1415927f, 1.0f, -0.5f}},
    {"znConst2", {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f}},
    {"znConst3", {0.15915494f, 0.25f, 0.001f, 0.0f}},
    {"znAfs", {0.0f, 0.0f, 0.0f, 0.0f}},
};
// The light map of the terrain chunk holding a sample (a new handle), or
// none; the map's terrain unless a test sets its own.
using ZoneTileTextureFn = HGrTexture (*)(const Coord2u& sample);

// The merged level-0 placements of one 4 x 4 block of cells; (bx, by) is
// the block's first cell, blocks counted from the map's left and top edges.
struct ZoneCluster {
    int32_t bx = 0, by = 0;
    Coord2f center{};
    float z = 0.0f;
    Coord2f tileOrigin{};
    HGrModel model = nullptr;
    uint8_t fade = 0;
    uint8_t flags = 0;
};

struct Zones {
    MathRect mapRect{};
    uint32_t mapFlags = 0;
    ZoneDefs defs;
    std::vector<std::u16string> clusterNames;
    std::vector<ZoneClusterModel> clusterModels;
    ZoneSet set;
    TerrainInstance* terrain = nullptr;
    Environment* environment = nullptr;
    ZoneLevelCells levels[ZONE_LEVEL_COUNT];
    // Entry k - 1 holds the blocks of k records.
    ZoneBlockStore blocks[ZONE_SUBPOSITIONS];
    ZoneFlatGround flatGround;
    std::unique_ptr<ZoneGround> terrainGround;
    ZoneGround* ground = &flatGround;
    ZoneModelInfoFn modelInfo = nullptr;
    // By lower-case file name, read once.
    std::unordered_map<std::u16string, ZoneModelInfo> modelInfos;
    std::vector<ZoneObstacle>* collector = nullptr;
    bool skipZeroSize = false;
    std::unordered_map<uint64_t, uint8_t> collected;
    Coord3f eye{};
    Coord3f target{};
    // Until the first update no window is placed around the eye.
    bool eyeFollowed = false;
    uint32_t detailScale = 1;
    // While map updates are suspended no plant fades for hiding the target.
    bool suspended = false;
    // Placements of levels 1 to 4 in seen cells, in the normal view and in
    // the reflection; rebuilt when the eye or target moved.
    std::vector<ZoneProp*> drawNormal;
    std::vector<ZoneProp*> drawReflect;
    bool propsInvalid = true;
    // Radians of the clusters' sway, wrapped at 2 pi.
    float swayPhase = 0.0f;
    // Placements of levels 1 to 4 get model instances (not in a conversion).
    bool drawsModels = false;
    // Level-0 ground cover: the cluster model table (entry 0 unused), the
    // table entry of each chunk cluster model (1-based, 0 unknown), the atlas,
    // the built clusters by block and the clusters to draw.
    std::vector<ZoneClusterEntry> clusterTable;
    std::vector<uint32_t> clusterEntryOf;
    HGrTexture clusterAtlas = nullptr;
    std::unordered_map<uint64_t, ZoneCluster> clusters;
    std::vector<ZoneCluster*> clusterNormal;
    std::vector<ZoneCluster*> clusterReflect;
    // The cluster programs and whether the device runs them; the register
    // of the sway's phase (-1 until looked up).
    uint32_t shaderState = ZONE_SHADER_UNTRIED;
    HGrMaterialProgram swayProgram = nullptr;
    HGrMaterialProgram plainProgram = nullptr;
    HGrMaterialProgram tileProgram = nullptr;
    int32_t swayRegister = -1;
    ZoneTileTextureFn tileTexture = nullptr;

    Zones() = default;
    Zones(const Zones&) = delete;
    Zones& operator=(const Zones&) = delete;
    ~Zones();
};

// The atlas size class of a cluster texture: log2(w x h) - 6 for sizes
// 8 <= h <= w <= 2h, w <= 512 (powers of two); 0 (8 x 8) for any other.
uint32_t ZoneAtlasClass(Coord2u size);
// Packs `count` textures into one atlas: each offset a multiple of its
// (class) size, none overlapping. Over the 2048 x 2048 budget every offset
// is 0 and the atlas 2048 x 2048; no textures give 0 x 0.
void ZoneAtlasPack(uint32_t count, const Coord2u* sizes, Coord2u* offsets, Coord2u* atlasSize);
// Appends every placement of a level's window whose cell is set in the
// normal or the reflection plane (`words` each, 25 x 25 blocks around the
// viewer's visibility block bx, by) to the matching list.
void ZoneMapCollectVisible(Zones* zones, uint32_t level, const uint32_t* normal, const uint32_t* reflect,
                           uint32_t words, int32_t bx, int32_t by, std::vector<ZoneProp*>* normalList,
                           std::vector<ZoneProp*>* reflectList);
// Rebuilds both draw lists from the visibility map around the eye.
void ZoneMapBuildDrawLists(Zones* zones);
// How far clusters are drawn: (range / 96 + 3) cells.
float ZoneClusterReach(uint32_t detailScale);
// A cluster's alpha for the eye: 255 up to 768 units short of the reach,
// then down to 0 at it.
uint32_t ZoneClusterFadeAlpha(uint32_t detailScale, const Coord2f& center, const Coord2f& eye);
// Moves the sway phase on by dt x swayRate; answers the new phase.
float ZoneClustersAdvanceSway(Zones* zones, float dt, float swayRate);
// Minus 96 x the cell of the terrain chunk holding the cluster of level-0
// block (bx, by); mapX0, mapY1: the map's left and top edges in cells.
Coord2f ZoneClusterTileOrigin(int32_t mapX0, int32_t mapY1, int32_t bx, int32_t by);
// The three transform rows of a placement inside its cluster.
void ZoneClusterInstanceRows(const ZoneProp& prop, float rows[3][4]);

// What a cluster of 4 x 4 level-0 cells is merged from.
struct ZoneClusterData {
    std::vector<const ZoneProp*> props;  // those with a cluster model
    Coord2f center;
    float z;  // mean height of the placements
    Coord2f tileOrigin;
};
// The placements of block (bx, by) (its first cell) that have a cluster
// model; false when there are none (the block has no cluster).
bool ZoneClusterGather(const Zones* zones, int32_t bx, int32_t by, ZoneClusterData* out);
// Builds the cluster model table and the atlas from the level-0 variants of
// the definitions in use (a run-time zone map only); models that fail to
// load draw a white quad.
void ZoneClustersBuild(Zones* zones);
// Closes every cluster, the table's geometry and the atlas.
void ZoneClustersRelease(Zones* zones);
// The cluster of the block holding level-0 cell (cx, cy) (re)built from its
// populated cells; none when no placement has a cluster model.
void ZoneClusterBuild(Zones* zones, int32_t cx, int32_t cy);
// The level-0 window moved from `old` to `next`: clusters of blocks whose
// populated cells changed are rebuilt, those of blocks it left are closed.
void ZoneClustersMoveWindow(Zones* zones, const ZoneCellRect& old, const ZoneCellRect& next);
// Appends the clusters the visibility map's level-1 planes mark as seen.
void ZoneMapCollectClusters(Zones* zones, const uint32_t* normal, const uint32_t* reflect, uint32_t words,
                            int32_t bx, int32_t by);
// The light map under level-0 block (bx, by) (a new handle), or none.
HGrTexture ZoneClusterTileTexture(Zones* zones, int32_t bx, int32_t by);
// A cluster's material for the device: the sway and tile-blend programs,
// an embedded material file or the fixed-function atlas; sets the
// cluster's flags to match.
HGrMaterial ZoneClusterMaterial(Zones* zones, HGrTexture atlas, HGrTexture tile, ZoneCluster* cluster,
                                bool multitexture);
// Loads the tile transform of a cluster into the texture transform's top.
void ZoneClusterTileMatrix(const ZoneCluster& cluster);
// Hands the tile transform to a cluster blending in its tile.
void ZoneClusterSetTileTransform(ZoneCluster* cluster);
// Sets "znAfs" from the sway phase on the current device.
void ZoneClustersSetSwayConstant(Zones* zones);
void ZoneClusterProgramsRelease(Zones* zones);
// One frame of a cluster: its fade for the eye; true when it is drawn.
bool ZoneClusterUpdateFade(Zones* zones, ZoneCluster* cluster);
// Both answer the texture size of a cluster model's 4-bit code.
uint32_t ZoneClusterWidth(uint32_t code);
uint32_t ZoneClusterHeight(uint32_t code);
// Replaces the cluster models; `names` are the variant names of the chunk.
void ZonesSetClusterModels(Zones* zones, const std::vector<const char16_t*>& names,
                           const std::vector<uint32_t>& indices, const std::vector<uint8_t>& codes);
Zones* ZonesNew(const MathRect& mapRect, uint32_t mapFlags, bool runtime);

// Fills one cell of a level (placements go to the level's slot).
void ZonePopulateCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy);
// Forgets a populated cell; its block goes back to the free list.
void ZoneReleaseCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy);
// Releases every populated cell of a level.
void ZoneReleaseLevel(Zones* zones, uint32_t level);
// A block of `count` records (1 to 5) with its records; false when the
// store is full.
bool ZoneBlockAlloc(Zones* zones, uint32_t count, uint32_t* index);
void ZoneBlockFree(Zones* zones, uint32_t count, uint32_t index);
const ZoneCellSlot* ZoneFindSlot(const Zones* zones, uint32_t level, int32_t cx, int32_t cy);
void ZonesSetCollector(Zones* zones, std::vector<ZoneObstacle>* array, bool skipZeroSize);
// Every placement of levels minLevel to 4 of the whole map, as obstacles.
void ZonesGetPlacements(Zones* zones, uint32_t minLevel, uint32_t skipZeroSize, std::vector<ZoneObstacle>* out);
void ZonesSetGround(Zones* zones, ZoneGround* ground);
void ZonesSetModelInfo(Zones* zones, ZoneModelInfoFn info);
// The window radius of a level for a detail scale.
int32_t ZoneLevelRadius(uint32_t detailScale, uint32_t level);
// Moves the level's window to be centred on the cell: cells that leave are
// released, cells that enter are populated.
void ZoneMapRecenter(Zones* zones, uint32_t level, int32_t cx, int32_t cy);
// Releases and populates every level's window again, coarse levels first.
void ZoneMapReset(Zones* zones);
// How far a level's placements are drawn: the window less one cell.
float ZoneLevelReach(const Zones* zones, uint32_t level);
// Where a variant starts to fade with distance.
float ZonePropFadeStart(const ZoneDefLayer* layer, uint32_t variant);
// One frame's opacity of a drawn placement of levels 1 to 4, `dt` seconds
// on; `hidesTarget` answers whether the placement's just appended models lie
// on the ray from the eye to the target (asked last, only when needed). The
// new target alpha (0 to 255) when the opacity changed, else -1.
int32_t ZonePropUpdateOpacity(Zones* zones, ZoneProp* prop, float dt, bool modelsAppended,
                              const std::function<bool()>& hidesTarget);
// A model's info from its bounding cylinders (chunk 4007 records: slot,
// radius, top, bottom) and geometry class flags.
ZoneModelInfo ZoneModelInfoFromShapes(const uint32_t* slots, const float* cylinders, uint32_t count,
                                      uint32_t geometryFlags);
// The info of a model file of levels 1 to 4, read on first use (from the
// hook when one is set, else from the model's collision data).
ZoneModelInfo ZonesGetModelInfo(Zones* zones, const char16_t* name);
