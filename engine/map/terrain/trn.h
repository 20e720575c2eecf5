// The terrain of a client map: a height field sampled every 96 units, cut
// into chunks of 32 x 32 cells. The instance owns its sample data (the map
// manager), the chunk records, the task queues, the texture record and the
// update state. z grows downward: a smaller z is higher.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "base/rtl/rtlmath.h"
#include "engine/map/terrain/trnapi.h"

constexpr uint32_t CHUNK_SIZE = 32;
constexpr uint32_t CHUNK_SIZE_LOG2 = 5;
constexpr float XY_DIST = 96.0f;
constexpr float CHUNK_EXTENT = 3072.0f;
constexpr uint32_t CHUNK_SAMPLES = CHUNK_SIZE * CHUNK_SIZE;
// An empty terrain's side, and an imported terrain's samples in all.
constexpr uint32_t TRN_CREATE_MAX_DIMS = 4096;
constexpr uint64_t TRN_IMPORT_MAX_SAMPLES = 0x1000000;

constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;

// Load flags as the map passes them.
constexpr uint32_t TRN_LOAD_FLOOR = 0x1;
constexpr uint32_t TRN_LOAD_SHINY_TEXTURE = 0x8;
constexpr uint32_t TRN_LOAD_DISPLAY_MODE1 = 0x20;

// Chunk data magic and version (the Stripped and Bloated forms share them).
constexpr uint32_t TRN_DATA_MAGIC = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;

// A chunk's shadow image: 272 x 272 bits, rows of 34 bytes; and its
// full-shadow cell bits, 32 rows of 4 bytes.
constexpr uint32_t TRN_SHADOW_SIDE = 272;
constexpr uint32_t TRN_SHADOW_ROW_BYTES = 34;
constexpr uint32_t TRN_SHADOW_IMAGE_BYTES = TRN_SHADOW_SIDE * TRN_SHADOW_ROW_BYTES;
constexpr uint32_t TRN_SHADOW_CELL_BYTES = 128;

// Splittable boxes of a chunk's quadtree, and the block of peaks (u16 each)
// followed by the error bytes.
constexpr uint32_t TRN_SPLIT_BOXES = 341;
constexpr uint32_t TRN_BOXES = 1365;
constexpr uint32_t TRN_PEAK_BLOCK_BYTES = TRN_SPLIT_BOXES * 3;
constexpr uint32_t TRN_BOX_MAP_BYTES = 172;
constexpr uint32_t TRN_TRI_MAP_BYTES = 512;

constexpr uint32_t DIRECTIONS = 4;
constexpr uint32_t TRN_CHUNK_HANDLES = 7;

// Chunk flags.
constexpr uint32_t CHUNK_FLAG_DETAIL_PENDING = 0x1;
constexpr uint32_t CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2;
constexpr uint32_t CHUNK_FLAG_AWAITING_MODELING = 0x4;
constexpr uint32_t CHUNK_FLAG_AWAITING_INSTALL = 0x8;
constexpr uint32_t CHUNK_FLAG_BUILT = 0x10;
constexpr uint32_t CHUNK_FLAG_BUILDING = 0x20;
constexpr uint32_t CHUNK_FLAG_LIGHTING = 0x40;
constexpr uint32_t CHUNK_FLAG_TEXTURING = 0x80;
constexpr uint32_t CHUNK_FLAG_DESTROYED = 0x100;
constexpr uint32_t CHUNK_FLAG_DIRTY = 0x200;
constexpr uint32_t CHUNK_FLAG_MODEL_STATE = 0x400;
constexpr uint32_t CHUNK_FLAG_UNTRIANGULATED = 0x800;
constexpr uint32_t CHUNK_FLAG_HAS_GEOMETRY = 0x1000;
constexpr uint32_t CHUNK_FLAG_NEAR = 0x2000;
constexpr uint32_t CHUNK_FLAG_LEVEL0 = 0x4000;
constexpr uint32_t CHUNK_FLAG_NEAR_GEOMETRY = 0x8000;
constexpr uint32_t CHUNK_FLAG_NEAR_TEXTURE = 0x10000;
constexpr uint32_t CHUNK_FLAG_BUILD_QUEUED = 0x20000;
constexpr uint32_t CHUNK_FLAG_LIGHT_QUEUED = 0x40000;
constexpr uint32_t CHUNK_FLAG_PREDECIMATE_QUEUED = 0x80000;
constexpr uint32_t CHUNK_FLAG_TEXTURE_QUEUED = 0x100000;
constexpr uint32_t CHUNK_FLAGS_AT_RESET = CHUNK_FLAG_DIRTY | CHUNK_FLAG_UNTRIANGULATED;

// Rectangle of samples, cells, vertices or chunks; x1 and y1 exclusive.
struct TrnGridRect {
    uint32_t x0, y0, x1, y1;
};

// ---------------------------------------------------------------------------
// Sample data (the map manager)

// A grid of 32 x 32 pages, one per chunk, plus a right border column and a
// bottom border row of pages holding copies of the last sample column and
// row, so every chunk reads 33 x 33 samples. `T` is f32 or u8.
template <class T>
struct TrnPagedGrid {
    Coord2u dims = {};
    uint32_t pageWidth = 0;   // dims.x / 32 + 1
    uint32_t pageHeight = 0;  // dims.y / 32 + 1
    TArray<T*> pages;
    T* block = nullptr;

    // Sample (c, r) for c <= dims.x and r <= dims.y.
    T& At(uint32_t c, uint32_t r) { return pages[(r >> 5) * pageWidth + (c >> 5)][(r & 31) * 32 + (c & 31)]; }
    const T& At(uint32_t c, uint32_t r) const {
        return pages[(r >> 5) * pageWidth + (c >> 5)][(r & 31) * 32 + (c & 31)];
    }
};

struct TrnHeightBounds {
    float min, max;
};

struct TrnShadowEntry {
    uint32_t codeLength;
    const uint8_t* code;
    uint8_t* cells;  // TRN_SHADOW_CELL_BYTES
};

struct TrnShadowStore {
    TArray<TrnShadowEntry> entries;
    Coord2u grid = {};
    TArray<uint8_t> cellBits;
    TArray<uint8_t> m_shadowData{256};
};

struct TrnTwoBitMap {
    Coord2u dims = {};
    TArray<uint8_t> bytes;  // dims.x / 4 a row
};

struct TerrainMapMgr {
    Coord2u dims = {};
    TrnPagedGrid<float> heights;
    TArray<TrnHeightBounds> bounds;  // per chunk, row-major
    TrnPagedGrid<uint8_t> tileIds;
    TArray<uint32_t> surfaceClasses;  // per tile id
    TArray<uint8_t> tileTypes;        // per tile id; its count is the tile count
    TrnPagedGrid<uint8_t> intensity;
    TrnShadowStore shadows;
    TrnTwoBitMap twoBit;

    uint32_t GetTileCount() const { return tileTypes.Count(); }
};

// ---------------------------------------------------------------------------
// Chunks

// Leaf list of a box map: the first four entries in the chain, the rest in
// 16-entry blocks of the terrain's shared chain buffer.
struct TrnChainBlock {
    uint16_t next;  // 0 ends a run
    uint16_t entry[16];
};
struct TrnChainBuffer {
    TArray<TrnChainBlock> m_chunkBuffer;  // block 0 is never handed out
    uint16_t freeHead = 0;
};
struct TrnChain {
    TrnChainBuffer* m_allocator = nullptr;
    uint16_t entry[4] = {};
    uint16_t firstBlock = 0;
    uint16_t currentBlock = 0;
    uint32_t count = 0;
    uint32_t position = 0;
};

struct TerrainChunkMgr;

struct ChunkBox {
    uint32_t leafCount;
    TrnChain leaves;
    uint8_t m_boxMap[TRN_BOX_MAP_BYTES];
    uint8_t triMap[TRN_TRI_MAP_BYTES];
    uint32_t hash;
    TerrainChunkMgr* owner;
};

// Boxes of a neighbour chunk that this chunk forced finer along one side.
struct TrnSplitNode {
    uint32_t box;
    TrnSplitNode* next;
};
struct TrnSplitList {
    uint32_t count;
    TrnSplitNode* head;
};

enum TrnChunkHandle : uint32_t {
    TRN_HANDLE_GEOSET,
    TRN_HANDLE_PENDING_GEOSET,
    TRN_HANDLE_MATERIAL,
    TRN_HANDLE_PENDING_MATERIAL,
    TRN_HANDLE_MODEL,
    TRN_HANDLE_TEXTURE,
    TRN_HANDLE_EDGE_DEBUG_MODEL,
};

struct TerrainChunk {
    Coord2u coord;
    Coord2f origin;  // world position of the chunk's first sample
    TerrainChunk* neighbour[DIRECTIONS];  // left, right, top, bottom
    float lodDistance;
    float cornerHeight[4];  // (0,0), (32,0), (0,32), (32,32)
    uint8_t* m_errorField;  // TRN_SPLIT_BOXES bytes inside m_peakField
    uint32_t indexCount;
    uint32_t vertexCount;
    uint16_t* m_indexBuffer;  // MEMALLOC'd, freed on release
    uint8_t* m_peakField;     // u16 peaks then error bytes; kept for the record's life
    float heightMin, heightMax;
    ChunkBox boxMap;
    ChunkBox sentBoxMap;
    ChunkBox* activeBoxMap;
    uint32_t flags;
    int32_t lodLevel;
    int32_t textureLevel;
    uint32_t triangleCount;
    TrnSplitList edgeSplits[DIRECTIONS];
    uint8_t splitsReceived;
    uint8_t m_splitsToBeSent;
    void* handles[TRN_CHUNK_HANDLES];
    TLink freeLink;

    bool FlagTest(uint32_t flag) const { return (flags & flag) != 0; }
    uint16_t Peak(uint32_t box) const;
};

struct TerrainChunkMgr {
    TArray<TerrainChunk*> slots;  // row-major, grid width a row
    Coord2u m_gridDims = {};
    TList<TerrainChunk> freeList;
};

// ---------------------------------------------------------------------------
// Tasks

enum TrnTaskType : uint32_t {
    TASK_BUILD,
    TASK_PREDECIMATE,
    TASK_DECIMATE,
    TASK_LIGHT,
    TASK_TEXTURE,
    TASK_NONE,
};
constexpr uint32_t TASKS = 5;

struct TrnTask {
    uint32_t value;
    TLink link;
    Coord2u coord;   // not for TASK_DECIMATE
    uint32_t phase;  // build, decimate and texture tasks
    uint32_t extra;  // texture tasks
};

struct TrnTaskQueue {
    TList<TrnTask> tasks;
    uint32_t count = 0;
    uint32_t headValue = 0;
};

struct TerrainTaskMgr {
    TrnTaskQueue queues[TASKS];
    CBlockPool pools[TASKS];
    uint32_t currentValue = 0;
    uint32_t m_activeTask = TASK_NONE;
    uint32_t total = 0;
};

// ---------------------------------------------------------------------------
// Texture record and update state (their own code comes later; these hold
// what the data hands over).

// As stored: the constants the programs read are made from them.
struct TrnShinyParams {
    float normalScale;
    float shinyHeight;    // height below which the ground shines
    float shinyScale;     // world size of one repetition of the bump texture
    float shinyStrength;  // 0 disables the shine
};

struct TrnTexWork;

struct TerrainTextureMgr {
    float ambient = 0.55f;
    float diffuse = 0.7f;
    float sunElevation = 0.6981317f;  // 40 degrees
    uint16_t colour = 0;
    uint32_t displayMode = 0;
    uint32_t overbright = 0;
    HGrTexture overlayTexture = nullptr;  // a duplicate of the caller's, drawn in display mode 1
    bool overlayMissingLogged = false;
    // Near single pass, near multi-pass, normal single pass: bit 0 validate
    // at the next creation, bit 1 validated; 0 never again.
    uint32_t programStates[3] = {1, 1, 1};
    bool hasShiny = false;
    TrnShinyParams shiny = {};
    TArray<char16_t> shinyTexture;  // zero-terminated when set
    // The loaded bump texture, or the solid level one made on first use.
    HGrTexture shinyBump = nullptr;
    // Shiny program paths, near bump, near simple, normal bump, normal
    // simple: as programStates.
    uint32_t shinyStates[4] = {1, 1, 1, 1};
    TArray<TArray<char16_t>> tileTextures;
    uint32_t retextures = 0;  // times the active chunks were re-queued for texturing
    // The shadow bits of the chunk being textured, framed by one cell of its
    // neighbours: 272 rows of 34 bytes, a set bit a shadowed texel.
    uint8_t shadowBuffer[TRN_SHADOW_IMAGE_BYTES] = {};
    // The tile set and the jobs of the chunk being textured (trntex.h).
    TrnTexWork* work = nullptr;
};

// A normal-form vertex: position, unnormalised normal, chunk texture
// coordinates (32 bytes).
struct TrnVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// A near-form vertex: position, normal, three tile coordinate pairs and the
// chunk coordinate pair (56 bytes).
struct TrnNearVertex {
    float x, y, z;
    float nx, ny, nz;
    float tile[3][2];
    float u, v;
};
constexpr uint32_t TRN_NORMAL_VERTICES = 33 * 33;
constexpr uint32_t TRN_NEAR_VERTICES = 4 * CHUNK_SAMPLES;
constexpr uint32_t TRN_NEAR_INDICES = 6 * CHUNK_SAMPLES;

// Update flags.
constexpr uint32_t TRN_UPDATE_NEAR_PENDING = 0x1;
constexpr uint32_t TRN_UPDATE_PAUSED = 0x2;
constexpr uint32_t TRN_UPDATE_RESCAN = 0x4;
constexpr uint32_t TRN_UPDATE_IDLE = 0x8;
constexpr int32_t TRN_NO_CAMERA = INT32_MIN;

struct TrnStitchJob {
    uint32_t x, y, direction; // the sender chunk and the side it sends to
};

// Work lists the level-of-detail steps fill: chunks to triangulate, and
// stitch jobs.
struct TrnLodWork {
    TArray<Coord2u> decimate{32};
    TArray<TrnStitchJob> stitch{21};
};

struct TerrainUpdate {
    uint32_t viewRadius = 8;  // chunks
    uint32_t generation = 0;
    uint32_t budget = 0;
    // The camera and the work it asks for.
    uint32_t lastValue = 0;
    TrnGridRect active = {0, 0, 0, 0};
    uint32_t boost = 3;        // thousands of work units
    uint32_t budgetLevel = 3;  // thousands of work units
    Coord3f eye = {-50000.0f, 50000.0f, 0.0f};
    Coord3f target = {};
    int32_t cameraChunk[2] = {TRN_NO_CAMERA, TRN_NO_CAMERA};
    int32_t cameraHalf[2] = {TRN_NO_CAMERA, TRN_NO_CAMERA};
    uint32_t flags = 0;
    // Positions in the modeling, stitch and decimate lists.
    uint32_t progress[3] = {};
    TArray<Coord2u> installList{32};
    TArray<Coord2u> modelingList{32};
    TrnLodWork lod;  // the decimate and stitch lists
    uint32_t textureQuality = 2;  // what the chunks' textures were made for
    Coord2u nearChunk = {0xFFFFFFFF, 0xFFFFFFFF};  // whose near vertices are prepared
    int32_t lastSpent = 0;  // work units the last run of the work loop took
    // The normal-form vertices of the chunk last built and its coordinate.
    TrnVertex staging[TRN_NORMAL_VERTICES];
    Coord2u stagingChunk = {0xFFFFFFFF, 0xFFFFFFFF};
    // The near-form vertices of the chunk being built (TRN_NEAR_VERTICES),
    // until its geometry takes them.
    TrnNearVertex* nearVertices = nullptr;
};

struct TerrainInstance {
    uint32_t type;
    Coord2u dims;
    Coord2u gridDims;
    uint32_t loadFlags;
    MathRect mapRect;
    TerrainMapMgr mapMgr;
    uint32_t borderDebug;
    TerrainChunkMgr chunkMgr;
    TerrainTaskMgr taskMgr;
    TerrainTextureMgr textureMgr;
    struct TerrainUpdate update;  // the map names its forwarder alike
};

// ---------------------------------------------------------------------------
// Parts of the instance

void TrnChunkMgrInit(TerrainChunkMgr* mgr, Coord2u dims);
void TrnChunkMgrDestroy(TerrainChunkMgr* mgr);
// The texture record's setters; each re-queues texturing of the active chunks.
void TrnTexSetAmbient(TerrainInstance* terrain, float ambient);
void TrnTexSetDiffuse(TerrainInstance* terrain, float diffuse);
void TrnTexSetSunElevation(TerrainInstance* terrain, float elevation);
// The light maps' colour from blue, green and red, dimmed so that no
// channel passes 0.15 of full, as RGB 565.
void TrnTexSetColour(TerrainInstance* terrain, const uint8_t bgr[3]);
void TrnTexSetColour565(TerrainInstance* terrain, uint16_t colour);
// Every frame, the environment's light: colours as blue, green, red. Sets
// the device constants the lit materials read, "lightAmbient" and
// "lightDiffusePlusAmbient".
void TrnSetLightConstants(TerrainInstance* terrain, const uint8_t sunBgr[3], float sunFactor,
                          const uint8_t ambientBgr[3], float ambientFactor, const Coord3f& sunDirection);
// The two constants TrnSetLightConstants sets: ambient, then lit.
void TrnLightConstantValues(const uint8_t sunBgr[3], float sunFactor, const uint8_t ambientBgr[3],
                            float ambientFactor, const Coord3f& sunDirection, float ambient[4], float lit[4]);
// Display mode 1 draws this texture over the terrain (kept as a duplicate;
// null drops it); the active chunks are built again.
void TrnSetOverlayTexture(TerrainInstance* terrain, HGrTexture texture);
// One RGB 565 colour sample per tile texture, in list order.
const uint16_t* TrnGetTileColours(const TerrainInstance* terrain, uint32_t* count);
// `texture` may be null: the parameters alone.
void TrnTexSetShiny(TerrainInstance* terrain, const TrnShinyParams& params, const char16_t* texture);
// Names up to the empty one, in order; their tile files are loaded.
void TrnTexSetTileTextures(TerrainInstance* terrain, const char16_t* const* names, uint32_t count);
// Display mode 0 normal, 2 and 3 unlit variants; both run all queued work,
// rebuild the active chunks and run that too. Nothing when unchanged.
void TrnSetDisplayMode(TerrainInstance* terrain, uint32_t mode);
void TrnTexSetOverbright(TerrainInstance* terrain, uint32_t overbright);
// The active rectangle reaches at most this many chunks from the camera's
// (a larger radius, or radius times scale, is taken as this).
constexpr uint32_t TRN_VIEW_RADIUS_MAX = 12;
// The active rectangle's radius: the nearest whole chunks, at least 3 and at
// most TRN_VIEW_RADIUS_MAX.
void TrnSetViewRadius(struct TerrainUpdate* update, float radius);
// The light direction of a sun elevation: (cos e, 0, sin e).
Coord3f TrnLightDirection(float elevation);

// ---------------------------------------------------------------------------
// Chunk manager

TerrainChunk* TrnChunkGet(TerrainChunkMgr* mgr, Coord2u coord);
TerrainChunk* TrnChunkGetOrCreate(TerrainChunkMgr* mgr, Coord2u coord);
void TrnChunkRelease(TerrainChunkMgr* mgr, Coord2u coord);
void TrnChunkSetOrigin(TerrainChunk* chunk, Coord2u coord, const MathRect& mapRect);
void TrnChunkSetCorners(TerrainChunk* chunk, float h0, float h1, float h2, float h3);
void TrnChunkSetGeometry(TerrainChunk* chunk, void* geoset);
void TrnChunkSetMaterial(TerrainChunk* chunk, void* material);
void TrnChunkSetTexture(TerrainChunk* chunk, void* texture);

// Visits the chunk slots of a grid rectangle row by row.
class TrnChunkIter {
public:
    TrnChunkIter(TerrainChunkMgr* mgr, const TrnGridRect& rect);
    bool Done() const { return m_y >= m_rect.y1 || m_rect.x0 >= m_rect.x1; }
    void Next();
    uint32_t X() const { return m_x; }
    uint32_t Y() const { return m_y; }
    TerrainChunk*& Slot() { return m_mgr->slots[m_y * m_mgr->m_gridDims.x + m_x]; }

private:
    TerrainChunkMgr* m_mgr;
    TrnGridRect m_rect;
    uint32_t m_x, m_y;
};

// Leaf-list blocks go back to the chain's buffer; the chain is empty after.
void TrnChainClear(TrnChain* chain);
// A box map as a chunk starts: the unsplit chunk, one leaf.
void TrnChunkBoxReset(ChunkBox* box, TerrainChunkMgr* owner);
void TrnChunkBoxClear(ChunkBox* box);

// The level of detail's shared pool of split nodes. Lists count as live from
// their chunk's creation; the pool is freed with the last one.
TrnSplitNode* TrnSplitNodeAlloc();
void TrnSplitListClear(TrnSplitList* list);
void TrnSplitListsAdd(uint32_t lists);
void TrnSplitListsRemove(uint32_t lists);
void TrnLodNodePoolFree();
// The terrain's shared chain buffer.
TrnChainBuffer* TrnChainBufferGet();

// Shared scratch of the queries: four 16,376-byte blocks.
constexpr uint32_t TRN_STACKS = 4;
constexpr uint32_t TRN_STACK_BYTES = 16376;
void* TrnStackAlloc(uint32_t index);
void* TrnStackGet(uint32_t index);
void TrnStackFree(uint32_t index);

// ---------------------------------------------------------------------------
// Map manager

void TrnMapInit(TerrainMapMgr* mgr, Coord2u dims);
void TrnMapDestroy(TerrainMapMgr* mgr);
void TrnMapResetShadows(TerrainMapMgr* mgr);
// The shadow entries of every chunk in order; 0 when they do not fit the range.
uint32_t TrnMapReadShadows(TrnShadowStore* store, const uint8_t** cursor, const uint8_t* end);
uint32_t TrnMapWriteShadows(const TrnShadowStore* store, TArray<uint8_t>* output);
uint32_t TrnMapDecodeShadow(const TrnShadowStore* store, Coord2u chunk, uint8_t* image);
uint32_t TrnMapReadHeights(TrnPagedGrid<float>* grid, const uint8_t** cursor, const uint8_t* end);
uint32_t TrnMapReadBytes(TrnPagedGrid<uint8_t>* grid, const uint8_t** cursor, const uint8_t* end);
void TrnMapFillBorders(TrnPagedGrid<float>* grid);
void TrnMapFillBorders(TrnPagedGrid<uint8_t>* grid);
void TrnMapComputeBounds(TerrainMapMgr* mgr, const TrnGridRect& chunkRect);
void TrnMapComputeAllBounds(TerrainMapMgr* mgr);
// World box of a chunk: x, y extents and its height bounds as z.
void TrnMapGetChunkBox(const TerrainMapMgr* mgr, const MathRect& mapRect, Coord2u chunk, Coord3f* lo, Coord3f* hi);
uint32_t TrnMapReadTwoBit(TrnTwoBitMap* map, const uint8_t** cursor, const uint8_t* end);
void TrnMapSetSurfaceClasses(TerrainMapMgr* mgr, uint32_t count, const uint8_t* values);
void TrnMapSetTileTypes(TerrainMapMgr* mgr, uint32_t count, const uint8_t* bytes);
// 1 when every tile id names an entry of both tile tables.
uint32_t TrnMapCheckTileIds(const TerrainMapMgr* mgr);
void TrnMapExportHeights(const TerrainMapMgr* mgr, Coord2u* outDims, TArray<float>* out);
uint32_t TrnMapGetSurfaceClass(const TerrainInstance* terrain, Coord2u sample);
const uint32_t* TrnMapGetSurfaceClassTable(const TerrainInstance* terrain, uint32_t* count);

// Iterates a sample rectangle row by row, x fastest; x1 <= dims.x + 1.
template <class T>
class TrnMapGridIter {
public:
    TrnMapGridIter(const TrnPagedGrid<T>* grid, const TrnGridRect& rect);
    bool Done() const { return m_y >= m_rect.y1 || m_rect.x0 >= m_rect.x1; }
    void Next();
    uint32_t X() const { return m_x; }
    uint32_t Y() const { return m_y; }
    const T& Value() const { return m_grid->At(m_x, m_y); }

private:
    const TrnPagedGrid<T>* m_grid;
    TrnGridRect m_rect;
    uint32_t m_x, m_y;
};
TrnMapGridIter<float> TrnMapIterBegin(const TerrainInstance* terrain, const TrnGridRect& rect);
TrnMapGridIter<uint8_t> TrnMapTileIterBegin(const TerrainInstance* terrain, const TrnGridRect& rect);

// ---------------------------------------------------------------------------
// Task scheduler

void TrnTaskMgrInit(TerrainTaskMgr* mgr);
void TrnTaskMgrDestroy(TerrainTaskMgr* mgr);
void TrnTaskAdd(TerrainTaskMgr* mgr, uint32_t type, uint32_t value, Coord2u coord);
void TrnTaskAddDecimate(TerrainTaskMgr* mgr, uint32_t type, uint32_t value);
uint32_t TrnTaskNextValue(TerrainTaskMgr* mgr);
TrnTask* TrnTaskHead(TerrainTaskMgr* mgr, uint32_t type);
void TrnTaskPop(TerrainTaskMgr* mgr, uint32_t type);
void TrnTaskRemoveChunk(TerrainTaskMgr* mgr, uint32_t type, Coord2u coord);
void TrnTaskSelectBest(TerrainTaskMgr* mgr);

// ---------------------------------------------------------------------------
// Task steps

// The texture task's shadow phase costs this much of the budget.
constexpr int32_t TRN_SHADOW_STEP_COST = 300;

// The light task's body: the intensity of a sample rectangle (x1, y1
// exclusive), clipped to the terrain, from the heights around it lit by the
// texture record's sun. The border copies follow the last row and column.
void TrnLightTaskStep(TerrainInstance* terrain, const TrnGridRect& rect);
// Texture phase 1 for the chunk of the texture queue's head: its shadow bits
// into the texture record's shadow buffer, then phase 2. 0 (nothing done)
// when the budget does not cover the step; the cost is taken off it.
uint32_t TrnTexShadowStep(TerrainInstance* terrain, int32_t* budget);

// ---------------------------------------------------------------------------
// Queries

uint32_t TrnDiskRects(const TerrainInstance* terrain, const TerrainCircle& circle, TrnGridRect* sampleRect,
                      TrnGridRect* chunkRect);

// The rectangle the chunks tile.
MathRect TrnChunkGridRect(const TerrainInstance* terrain);
// The part of the ground line (x0, y0) -> (x1, y1) over the closed
// rectangle, as line parameters from 0 to 1 worked in double precision (a
// walk from a point far off would lose the rectangle in float rounding);
// false when the line misses it.
bool TrnClipLine(const MathRect& rect, double x0, double y0, double x1, double y1, double* ta, double* tb);

// What an altitude walk gathers: the highest point (smallest z) and the sum
// of the touched triangles' unit normals, each when its mode bit asks.
constexpr uint32_t TRN_MODE_ALTITUDE = 1;
constexpr uint32_t TRN_MODE_NORMAL = 2;
struct TrnAltitudeState {
    float altitude;
    Coord3f normal;
    uint32_t mode;
};
// A triangle's corners relative to the disk centre; 1 when it touches the
// disk of that radius.
uint32_t TrnTriangleDiskTest(const Coord3f& u0, const Coord3f& u1, const Coord3f& u2, float radius,
                             TrnAltitudeState* state);
// The full-resolution cells of one chunk inside a sample rectangle.
uint32_t TrnChunkCellsAltitude(const TerrainInstance* terrain, Coord2u chunk, const TrnGridRect& rect,
                               const TerrainCircle& circle, TrnAltitudeState* state);

// ---------------------------------------------------------------------------
// Codecs (their code lives with the bit store and Huffman decoder): the
// signatures the import, bloat and map manager call.

// Decodes every chunk's coded heights, appending 4 x dims.x x dims.y bytes
// (little-endian f32, chunk order) and moving the cursor past the last byte
// used; 0 when the data does not decode.
uint32_t TrnHeightDecode(Coord2u dims, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output);
// Run-length codes a 1-bit image; bytes beyond the capacity are dropped.
// Answers the bytes the whole code takes.
uint32_t TrnShadowEncode(const uint8_t* image, uint32_t width, uint32_t pitch, uint32_t rows, uint8_t* out,
                         uint32_t outCapacity);
uint32_t TrnShadowDecode(const uint8_t* code, uint32_t codeLength, uint8_t* image, uint32_t width, uint32_t pitch,
                         uint32_t rows);
// Intensity of every sample lit from `light` (y = 0), from heights in page
// order (little-endian f32, 32 x 32 pages, rows of pages); appends dims.x x
// dims.y bytes in the same page order.
void TrnComputeIntensity(Coord2u dims, const Coord3f& light, const uint8_t* heightPages, TArray<uint8_t>* output);
