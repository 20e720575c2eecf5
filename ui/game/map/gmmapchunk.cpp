/*
 * Turns the chunk image files of one world into models the map can draw, and drops them when
 * unused. Create enters a chunk in the hash table, which holds it until Delete, and queues it if
 * its file opens. Update tries the queue through LoadChunk, finishes at most one chunk per call
 * and moves it to the fade list if it gained a model. The material state is shared by the whole
 * cache: once the device refuses the material, no further chunk is created or loaded.
 */
#include "ui/game/map/gmmapchunk.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "ui/game/map/gmmapvis.h"

namespace {

// Three floats of position and two pairs of texture coordinates make 12 + 8 + 8 = 28 bytes; the
// vertex struct and this format must change together.
constexpr uint32_t CHUNK_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);
static_assert(sizeof(GmMapChunkVertex) == 28);

HGrGeoset BuildGeoset(const GmMapChunk* chunk, uint32_t chunkCX, uint32_t chunkCY) {
    GmMapChunkGeometry geometry;
    // The world's size is passed in cells, not chunks: 16 x 32 chunks of 16 cells a side make 256
    // x 512.
    GmMapBuildChunkGeometry(chunk->x, chunk->y, chunkCX * GM_MAP_CHUNK_CELLS, chunkCY * GM_MAP_CHUNK_CELLS,
                            &geometry);
    return GrGeosetCreate((uint32_t)geometry.vertices.size(), CHUNK_FVF, geometry.vertices.data(),
                          (uint32_t)geometry.indices.size(), geometry.indices.data(), 0);
}

// The image, with the ramp's visibility laid over it by the second
// coordinate set.
HGrMaterial BuildMaterial(HGrTexture image, HGrTexture ramp) {
    const HGrTexture textures[2] = {image, ramp};
    const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const uint32_t flags[2] = {GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V, GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V};
    const int32_t sets[2] = {0, 1};
    return GrMaterialCreate(2, textures, ops, flags, sets, nullptr, GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
}

// Frees the decoded bits on every way out of LoadChunk, refusals included.
struct DecodedImage {
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ~DecodedImage() {
        if (bits)
            GrImageFree(bits);
    }
};

}  // namespace

CGmMapChunkCache::CGmMapChunkCache(uint32_t world, HGrDevice device) : m_world(world), m_device(device) {
    const uint32_t* row = ConstWorldGetData(world);
    m_chunkCX = row[WORLD_WORD_CHUNK_CX];
    m_chunkCY = row[WORLD_WORD_CHUNK_CY];
    char16_t name[3];
    FileIdToName(GM_MAP_CHUNK_RAMP_FILE, name);
    m_ramp = GrTextureCreateFromFile(name, 0);
}

CGmMapChunkCache::~CGmMapChunkCache() {
    Destroy();
}

void CGmMapChunkCache::Destroy() {
    // Delete takes the chunk out of the table, so Head yields another one each time until none is
    // left.
    while (GmMapChunk* chunk = m_hash.Head())
        Delete(chunk);
    HandleCloseSafe(m_ramp);
    m_ramp = nullptr;
    m_hash.Destroy();
}

GmMapChunk* CGmMapChunkCache::Find(uint32_t x, uint32_t y) const {
    const uint32_t key[2] = {x, y};
    return HashTableFindUint64(&m_hash, key);
}

// The place must lie in the world and not be in the table yet. Returns null once the material is
// disabled. A chunk whose file is missing or does not open is still returned and stays in the
// table, so Find meets it and the file is not tried again until the chunk is purged.
GmMapChunk* CGmMapChunkCache::Create(uint32_t x, uint32_t y, float clock) {
    ASSERT(x < m_chunkCX && y < m_chunkCY);
    ASSERT(!Find(x, y));
    if (m_materialFlags == GM_MAP_CHUNK_MATERIAL_DISABLED)
        return nullptr;
    GmMapChunk* chunk = new GmMapChunk;
    chunk->x = x;
    chunk->y = y;
    chunk->lastUse = clock;
    m_hash.Add(chunk, HashUint64(chunk));
    if (const char16_t* name = ConstWorldMapGetChunkFile(m_world, x, y)) {
        int error = 0;
        chunk->file = FileOpen(name, FILE_OPEN_READ, &error);
        if (chunk->file)
            m_pending.LinkTail(chunk);
    }
    return chunk;
}

// Returns 0 if nothing was tried, which leaves the chunk as it was for a later call, and 1 once
// the attempt is over, with or without a model. A nonzero wait skips the readiness test but not
// the disabled state.
uint32_t CGmMapChunkCache::LoadChunk(GmMapChunk* chunk, uint32_t wait) {
    ASSERTMSG(!chunk->model, "!chunk->model");
    ASSERTMSG(chunk->file, "chunk->file");
    if (m_materialFlags == GM_MAP_CHUNK_MATERIAL_DISABLED || (!wait && !FileIsReady(chunk->file)))
        return 0;
    uint32_t bytes = 0;
    const void* data = FileLock(chunk->file, &bytes);
    DecodedImage image;
    bool decoded = bytes && GrImageDecode(bytes, data, &image.bits, nullptr, &image.format, &image.dims,
                                          &image.levels) &&
                   image.bits;
    // Textures are powers of two of at least 4 on a side; anything else
    // in a chunk file would stop the program.
    auto side = [](uint32_t n) { return n >= 4 && n <= GM_MAP_CHUNK_IMAGE_MAX && !(n & (n - 1)); };
    // A power of two shares no bit with the number below it: 256 & 255 is 0 and passes, 96 & 95 is
    // 64 and is refused.
    if (decoded && (!side(image.dims.x) || !side(image.dims.y) || !image.levels)) {
        if (!m_loggedRefusal)
            LogMsg(LOG_WARNING, "World map: chunk %u, %u of world %u is %u x %u; refused (further ones unlogged)",
                   chunk->x, chunk->y, m_world, image.dims.x, image.dims.y);
        // Set before the branch below is reached, so a chunk refused for its size is not also
        // logged as undecodable.
        m_loggedRefusal = true;
        decoded = false;
    }
    if (decoded) {
        HGrTexture texture = GrTextureCreate((const void* const*)image.bits, image.format, &image.dims,
                                             image.levels, 0);
        HGrMaterial material = texture ? BuildMaterial(texture, m_ramp) : nullptr;
        HandleCloseSafe(texture);
        // The first material that gets built decides for all chunks. Without a device it counts as
        // valid; if none could be built, the state stays untested and the next chunk tries again.
        if (material && m_materialFlags == GM_MAP_CHUNK_MATERIAL_UNTESTED) {
            const bool valid = !m_device || GrDeviceValidateMaterial(m_device, material);
            m_materialFlags = valid ? GM_MAP_CHUNK_MATERIAL_VALID : GM_MAP_CHUNK_MATERIAL_DISABLED;
            if (!valid)
                LogMsg(LOG_WARNING, "World map: the device cannot draw the chunk layer; the satellite stays");
        }
        if (material && m_materialFlags == GM_MAP_CHUNK_MATERIAL_VALID)
            chunk->model = BuildModel(chunk, material);
        HandleCloseSafe(material);
    } else if (!m_loggedRefusal) {
        LogMsg(LOG_WARNING, "World map: chunk %u, %u of world %u does not decode (further ones unlogged)", chunk->x,
               chunk->y, m_world);
        m_loggedRefusal = true;
    }
    // The decoder reads straight from the locked data, so the lock lasts until here, and it must
    // end before the file may be closed below.
    FileUnlock(chunk->file, data);
    if (!chunk->model) {
        HandleClose(chunk->file);
        chunk->file = nullptr;
    }
    return 1;
}

HGrModel CGmMapChunkCache::BuildModel(GmMapChunk* chunk, HGrMaterial material) {
    HGrGeoset geoset = BuildGeoset(chunk, m_chunkCX, m_chunkCY);
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// The test lets callers pass a chunk that was never queued or has already left the queue.
void CGmMapChunkCache::RemovePending(GmMapChunk* chunk) {
    if (chunk->pendingLink.IsLinked())
        m_pending.Unlink(chunk);
}

void CGmMapChunkCache::Update(float dt) {
    for (GmMapChunk* chunk = m_pending.Head(); chunk; chunk = m_pending.Next(chunk)) {
        // A file that is not ready is passed over, so it does not hold up those queued behind it.
        if (!LoadChunk(chunk, 0))
            continue;
        m_pending.Unlink(chunk);
        if (chunk->model)
            m_fading.LinkTail(chunk);
        // Keeps the cost to one decode per call, and the loop must not step on from a chunk just
        // unlinked.
        break;
    }
    for (GmMapChunk* chunk = m_fading.Head(); chunk;) {
        GmMapChunk* next = m_fading.Next(chunk);
        // A chunk linked above already loses dt in this same call. With a fade of 0.5 and steps of
        // 0.2 it goes 0.3, 0.1, -0.1 and leaves on the third, so the final value can be below
        // zero.
        chunk->fade -= dt;
        if (chunk->fade <= 0.0f)
            m_fading.Unlink(chunk);
        chunk = next;
    }
}

void CGmMapChunkCache::Purge(float clock) {
    for (GmMapChunk* chunk = m_hash.Head(); chunk;) {
        // Fetched first, since Delete frees the chunk that holds the link.
        GmMapChunk* next = m_hash.Next(chunk);
        if (clock - chunk->lastUse >= GM_MAP_CHUNK_KEEP)
            Delete(chunk);
        chunk = next;
    }
}

// Swaps only the geoset, so the image need not be decoded again when the exploration changes. If
// the new one cannot be built, the old one stays; a chunk still without a model gets its geometry
// in LoadChunk.
void CGmMapChunkCache::RebuildGeometry(GmMapChunk* chunk) {
    if (!chunk->model)
        return;
    if (HGrGeoset geoset = BuildGeoset(chunk, m_chunkCX, m_chunkCY)) {
        GrModelSetSubmodelGeoset(chunk->model, 0, geoset);
        HandleClose(geoset);
    }
}

uint32_t CGmMapChunkCache::ChunkCount() const {
    uint32_t count = 0;
    for (GmMapChunk* chunk = m_hash.Head(); chunk; chunk = m_hash.Next(chunk))
        ++count;
    return count;
}

uint32_t CGmMapChunkCache::PendingCount() const {
    uint32_t count = 0;
    for (GmMapChunk* chunk = m_pending.Head(); chunk; chunk = m_pending.Next(chunk))
        ++count;
    return count;
}

void CGmMapChunkCache::Delete(GmMapChunk* chunk) {
    if (chunk->file)
        HandleClose(chunk->file);
    HandleCloseSafe(chunk->model);
    m_hash.Remove(chunk);
    // The pending and fade links unlink themselves.
    delete chunk;
}
