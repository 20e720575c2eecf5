// The world map's detail tiles: 512-pixel chunk images streamed from the
// archive around the visible area, each a model whose corners carry the
// exploration, faded in once loaded and forgotten 10 seconds after the view
// last covered it.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

// A new chunk is invisible and reaches full alpha after this many seconds.
constexpr float GM_MAP_CHUNK_FADE = 0.25f;
// A chunk the view has not covered for this long is deleted.
constexpr float GM_MAP_CHUNK_KEEP = 10.0f;
// The visibility ramp the chunks' corners index.
constexpr uint32_t GM_MAP_CHUNK_RAMP_FILE = 52024;
// A chunk image larger than this on a side is refused, as is one whose
// sides are no powers of two of at least 4.
constexpr uint32_t GM_MAP_CHUNK_IMAGE_MAX = 4096;

enum GmMapChunkMaterial : uint32_t {
    GM_MAP_CHUNK_MATERIAL_DISABLED = 0,
    GM_MAP_CHUNK_MATERIAL_UNTESTED = 1,
    GM_MAP_CHUNK_MATERIAL_VALID = 2,
};

struct GmMapChunk {
    uint32_t x, y;  // the hash key: the node's first two words
    THashLink hashLink;
    float fade = GM_MAP_CHUNK_FADE;
    HFile file = nullptr;
    TLink pendingLink;
    TLink fadeLink;
    float lastUse = 0.0f;
    HGrModel model = nullptr;
};

class CGmMapChunkCache {
public:
    // The device checks the chunks' material; none accepts it.
    CGmMapChunkCache(uint32_t world, HGrDevice device);
    ~CGmMapChunkCache();
    CGmMapChunkCache(const CGmMapChunkCache&) = delete;
    CGmMapChunkCache& operator=(const CGmMapChunkCache&) = delete;
    void Destroy();

    GmMapChunk* Find(uint32_t x, uint32_t y) const;
    // A new chunk of the world's grid, its file asked for; a chunk the
    // archive does not hold yet stays without file. Null while the layer is
    // disabled.
    GmMapChunk* Create(uint32_t x, uint32_t y, float clock);
    // 1 when the chunk was handled (loaded or abandoned), 0 when it must
    // wait. The first pass loads with wait.
    uint32_t LoadChunk(GmMapChunk* chunk, uint32_t wait);
    void RemovePending(GmMapChunk* chunk);
    // Loads at most one pending chunk whose file is in memory and fades.
    void Update(float dt);
    void Purge(float clock);
    // The chunk's corners again after the exploration changed.
    void RebuildGeometry(GmMapChunk* chunk);

    bool IsFading(const GmMapChunk* chunk) const { return chunk->fadeLink.IsLinked(); }
    uint32_t MaterialFlags() const { return m_materialFlags; }
    uint32_t World() const { return m_world; }
    uint32_t ChunkCount() const;
    uint32_t PendingCount() const;
    const THashTable<GmMapChunk>& Chunks() const { return m_hash; }

private:
    void Delete(GmMapChunk* chunk);
    HGrModel BuildModel(GmMapChunk* chunk, HGrMaterial material);

    HGrTexture m_ramp = nullptr;
    THashTableDeclare<GmMapChunk, &GmMapChunk::hashLink> m_hash;
    TListDeclare<GmMapChunk, &GmMapChunk::pendingLink> m_pending;
    TListDeclare<GmMapChunk, &GmMapChunk::fadeLink> m_fading;
    uint32_t m_materialFlags = GM_MAP_CHUNK_MATERIAL_UNTESTED;
    uint32_t m_world = 0;
    uint32_t m_chunkCX = 0, m_chunkCY = 0;
    HGrDevice m_device = nullptr;
    // One refused chunk is logged a view; an archive of broken ones is not.
    bool m_loggedRefusal = false;
};
