#include "composite/data/compositecache.h"

#include <unordered_map>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/data/compositecacheint.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"

namespace {

struct CacheNode {
    uint32_t placeholder;
    HGrTexture texture;
};

std::unordered_map<uint32_t, CacheNode> s_textures;
// The hue-shifted skin blit texture of each character class.
std::unordered_map<uint32_t, HGrTexture> s_skins;

// A stand-in of twice the twin's size, level 0 upscaled and the twin's own
// levels below it; null when the twin is not there either.
HGrTexture CreatePlaceholder(uint32_t twinId) {
    char16_t path[FILE_ID_MAX_PATH];
    CompositeDataFileIdToName(twinId, path, FILE_ID_MAX_PATH);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    if (!GrImageLoad(path, &bits, nullptr, &format, &dims, &levels) || !bits)
        return nullptr;
    HGrTexture texture = nullptr;
    // A twin past half the largest size cannot be doubled.
    if (dims.x && dims.y && dims.x <= 0x8000 && dims.y <= 0x8000 && levels) {
        const Coord2u doubled = {dims.x * 2, dims.y * 2};
        // One level more than the twin: a 64 by 64 twin with 7 levels becomes 128 by 128 with 8,
        // its own levels moving to 1 through 7.
        uint8_t** image = GrImageAlloc(format, &doubled, levels + 1, nullptr);
        if (image) {
            GrImageScale(image, nullptr, format, &doubled, bits, nullptr, format, &dims, 0.5f);
            GrImageBlt(image + 1, nullptr, format, bits, nullptr, format, &dims, levels, 0);
            texture = GrTextureCreate((const void* const*)image, format, &doubled, levels + 1,
                                      GR_TEXTURE_ENABLE_MODIFICATION);
            GrImageFree(image);
        }
    }
    GrImageFree(bits);
    return texture;
}

}  // namespace

HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, uint32_t* placeholder) {
    ASSERT(fileId != 0);
    ASSERT(fileId < FILE_ID_MAX_NAMED);
    ASSERT(flags <= (COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_PLACEHOLDER));
    // Flags 0 and 2 share one key, and so do 1 and 3, so whichever request comes first decides
    // what the pair gets from the cache.
    const uint32_t key = fileId + ((flags & COMPOSITE_CACHE_HALF) ? FILE_ID_RESERVED_BIT : 0);
    // Only flag 1 alone reads the twin: for file 100 it reads 101, while flag 3 reads 100 and
    // halves it.
    const uint32_t readId = flags == COMPOSITE_CACHE_HALF ? fileId + 1 : fileId;
    char16_t path[FILE_ID_MAX_PATH];
    CompositeDataFileIdToName(readId, path, FILE_ID_MAX_PATH);
    const bool present = ArchiveHasFileName(nullptr, path);

    auto found = s_textures.find(key);
    if (found != s_textures.end()) {
        CacheNode& node = found->second;
        if (!node.placeholder || (flags & COMPOSITE_CACHE_HALF) || !present) {
            if (placeholder)
                *placeholder = node.placeholder;
            return GrTextureDuplicate(node.texture);
        }
        // The file has arrived: the real texture replaces the stand-in.
        HandleClose(node.texture);
        s_textures.erase(found);
    }

    CacheNode node = {0, nullptr};
    if (flags == COMPOSITE_CACHE_PLACEHOLDER && !present) {
        node.texture = CreatePlaceholder(fileId + 1);
        node.placeholder = node.texture ? 1 : 0;
    }
    if (!node.texture) {
        node.texture = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if (!present)
            LogMsg(LOG_ERROR, "Composite texture file %u missing.", readId);
        // Dropping level 0 leaves the next one on top: a 256 by 256 file then starts at 128 by
        // 128.
        if (flags == (COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_PLACEHOLDER))
            GrTextureRemoveLevel(node.texture, 0);
    }
    s_textures[key] = node;
    if (placeholder)
        *placeholder = node.placeholder;
    return GrTextureDuplicate(node.texture);
}

// Closes the cache's own handles only; those handed out remain their holders' to close.
void CompositeCacheFlush() {
    for (auto& entry : s_textures)
        HandleClose(entry.second.texture);
    s_textures.clear();
    for (auto& entry : s_skins)
        HandleClose(entry.second);
    s_skins.clear();
}

HGrTexture CompositeSkinCacheFind(uint32_t definition) {
    auto found = s_skins.find(definition);
    return found == s_skins.end() ? nullptr : (HGrTexture)HandleDuplicate(found->second);
}

void CompositeSkinCacheStore(uint32_t definition, HGrTexture texture) {
    ASSERT(texture);
    // The caller keeps its handle and must still close it. Any earlier skin of the class is closed
    // when replaced.
    HGrTexture held = (HGrTexture)HandleDuplicate(texture);
    auto found = s_skins.find(definition);
    if (found != s_skins.end()) {
        HandleClose(found->second);
        found->second = held;
    } else {
        s_skins.emplace(definition, held);
    }
}

uint32_t ICompositeSkinCacheCount() {
    return (uint32_t)s_skins.size();
}

uint32_t ICompositeCacheCount() {
    return (uint32_t)s_textures.size();
}

HGrTexture ICompositeCacheFind(uint32_t key, uint32_t* placeholder) {
    auto found = s_textures.find(key);
    if (found == s_textures.end())
        return nullptr;
    if (placeholder)
        *placeholder = found->second.placeholder;
    return found->second.texture;
}
