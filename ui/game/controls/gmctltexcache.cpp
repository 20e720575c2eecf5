/*
 * Keeps textures by file id and shares them through counted references. A texture is loaded on
 * first use and stays cached when its count falls to zero, until a trim or the destructor frees
 * it. Handing out a texture moves its record to the end of the table's list, so trimming from the
 * head drops the longest unused first.
 */
#include "ui/game/controls/gmctltexcache.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grtex.h"

namespace Controls {

namespace {
constexpr uint32_t TEXTURE_FLAGS = GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPS;
constexpr uint32_t TABLE_SLOTS = 8;
constexpr uint32_t TABLE_MAX_SLOTS = 1024;
}  // namespace

TextureCache::TextureCache() : m_textureTable(TABLE_SLOTS, TABLE_MAX_SLOTS) {}

// Every reference must have been released by now. Free takes the head off the list, which is what
// ends the loop.
TextureCache::~TextureCache() {
    while (TextureRecord* record = m_textureTable.Head()) {
        ASSERTMSG(!record->m_referenceCount, "!record->m_referenceCount");
        Free(record);
    }
    delete m_conversion;
    m_textureTable.Destroy();
    ASSERTMSG(!m_textureCount, "!m_textureCount");
}

const TextureRecord* TextureCache::Find(uint32_t fileId) const {
    return HashTableFindUint32(&m_textureTable, fileId);
}

// A file that fails to load still gets a record, with a null texture, so later requests find it
// and do not try the file again while it is cached.
TextureRecord* TextureCache::Load(uint32_t fileId) {
    auto* record = new TextureRecord{fileId, {}, nullptr, 0};
    char16_t name[3];
    FileIdToName(fileId, name);
    HGrTexture loaded = GrTextureCreateFromFile(name, TEXTURE_FLAGS);
    if (m_conversion && loaded) {
        // No mip levels: the flags give the one level.
        record->texture = GrTextureCreateEmpty(m_conversion->format, &m_conversion->dims, 0, TEXTURE_FLAGS);
        const Coord2u origin = {0, 0};
        GrTextureCopy(record->texture, &origin, loaded, 0);
        HandleClose(loaded);
    } else {
        record->texture = loaded;
    }
    m_textureTable.Add(record, HashKey32(fileId));
    ++m_textureCount;
    return record;
}

TextureRecord* TextureCache::FindOrLoad(uint32_t fileId) {
    TextureRecord* record = HashTableFindUint32(&m_textureTable, fileId);
    return record ? record : Load(fileId);
}

void TextureCache::Touch(TextureRecord* record) {
    m_textureTable.Reorder(record, LIST_LINK_BEFORE, nullptr);
}

void TextureCache::Free(TextureRecord* record) {
    HandleCloseSafe(record->texture);
    m_textureTable.Remove(record);
    delete record;
    --m_textureCount;
}

// The caller owns the duplicated handle and closes it apart from calling Release. With a null
// pointer only the count goes up and the order stays.
void TextureCache::AddRef(uint32_t fileId, HGrTexture* texture) {
    TextureRecord* record = FindOrLoad(fileId);
    ++record->m_referenceCount;
    if (texture) {
        *texture = record->texture ? static_cast<HGrTexture>(HandleDuplicate(record->texture)) : nullptr;
        Touch(record);
    }
}

// Takes no reference of its own: the caller must already hold one through AddRef.
void TextureCache::GetTexture(uint32_t fileId, HGrTexture* texture) {
    ASSERTMSG(texture, "texture");
    TextureRecord* record = HashTableFindUint32(&m_textureTable, fileId);
    ASSERTMSG(record, "record");
    ASSERTMSG(record->m_referenceCount, "record->m_referenceCount");
    *texture = record->texture ? static_cast<HGrTexture>(HandleDuplicate(record->texture)) : nullptr;
    Touch(record);
}

void TextureCache::Release(uint32_t fileId) {
    TextureRecord* record = HashTableFindUint32(&m_textureTable, fileId);
    ASSERTMSG(record, "record");
    ASSERTMSG(record->m_referenceCount, "record->m_referenceCount");
    --record->m_referenceCount;
}

// Adds no reference, so the next Trim may free the texture again.
void TextureCache::Preload(uint32_t fileId) {
    FindOrLoad(fileId);
}

// Referenced textures are passed over, so the count can stay above the limit: with 10 cached, a
// limit of 6 and 3 unreferenced, 7 remain.
void TextureCache::Trim(uint32_t limit) {
    if (m_textureCount <= limit)
        return;
    uint32_t excess = m_textureCount - limit;
    TextureRecord* record = m_textureTable.Head();
    while (record && excess) {
        // Read before Free deletes the record.
        TextureRecord* next = m_textureTable.Next(record);
        if (!record->m_referenceCount) {
            Free(record);
            --excess;
        }
        record = next;
    }
}

// Applies to later loads only; cached textures stay as they are. A null for either argument turns
// conversion off.
void TextureCache::SetConversion(const uint32_t* format, const Coord2u* dims) {
    delete m_conversion;
    m_conversion = nullptr;
    if (format && dims)
        m_conversion = new Conversion{*format, *dims};
}

}  // namespace Controls
