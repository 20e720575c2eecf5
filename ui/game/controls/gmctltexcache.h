// Archive textures shared by file id: one texture per file, a reference
// count per file and a least-recently-used order, so that idle textures can
// be trimmed while those on screen stay.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grtypes.h"

namespace Controls {

struct TextureRecord {
    uint32_t fileId;  // the key: the first word
    THashLink link;
    HGrTexture texture;
    uint32_t m_referenceCount;
};

class TextureCache {
public:
    TextureCache();
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Finds or loads the file's texture and takes a reference; with an
    // output, hands out a new handle and makes the file the most recent.
    void AddRef(uint32_t fileId, HGrTexture* texture);
    // A new handle of a referenced file's texture; makes it the most recent.
    void GetTexture(uint32_t fileId, HGrTexture* texture);
    // Drops a reference; the texture stays until a trim.
    void Release(uint32_t fileId);
    // Loads the file without a reference; a cached file keeps its place.
    void Preload(uint32_t fileId);
    // Frees unreferenced textures, least recent first, down to the limit.
    void Trim(uint32_t limit);
    // Every texture loaded from now on is converted to this format and size;
    // null: kept as loaded.
    void SetConversion(const uint32_t* format, const Coord2u* dims);

    // Inspection.
    uint32_t Count() const { return m_textureCount; }
    const TextureRecord* Find(uint32_t fileId) const;
    const TextureRecord* LeastRecent() const { return m_textureTable.Head(); }
    const TextureRecord* MoreRecent(const TextureRecord* record) const { return m_textureTable.Next(record); }

private:
    TextureRecord* Load(uint32_t fileId);
    TextureRecord* FindOrLoad(uint32_t fileId);
    void Touch(TextureRecord* record);
    void Free(TextureRecord* record);

    struct Conversion {
        uint32_t format;
        Coord2u dims;
    };

    THashTableDeclare<TextureRecord, &TextureRecord::link> m_textureTable;
    uint32_t m_textureCount = 0;
    Conversion* m_conversion = nullptr;
};

}  // namespace Controls
