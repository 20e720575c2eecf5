#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "ui/game/controls/gmctlskimage.h"

namespace Controls {
TextureCache* SkillImage::s_iconTextureCache = nullptr;
uint32_t SkillImage::s_iconTextureCacheReferenceCount = 0;
}  // namespace Controls

using Controls::SkillImage;

void SkillImageCacheAddRef() {
    if (!SkillImage::s_iconTextureCacheReferenceCount) {
        ASSERTMSG(!SkillImage::s_iconTextureCache, "!s_iconTextureCache");
        SkillImage::s_iconTextureCache = new Controls::TextureCache;
    }
    ++SkillImage::s_iconTextureCacheReferenceCount;
}

void SkillImageCacheRelease() {
    ASSERTMSG(SkillImage::s_iconTextureCacheReferenceCount, "s_iconTextureCacheReferenceCount");
    if (--SkillImage::s_iconTextureCacheReferenceCount)
        return;
    delete SkillImage::s_iconTextureCache;
    SkillImage::s_iconTextureCache = nullptr;
}

void SkillImageCachePreload(uint32_t count, const uint32_t* fileIds) {
    ASSERTMSG(SkillImage::s_iconTextureCache, "s_iconTextureCache");
    if (!count)
        return;
    // The ids come from the map's manifest, off the wire.
    if (!fileIds) {
        LogMsg(LOG_WARNING, "Skill icons: %u icons announced without their list", count);
        return;
    }
    // One line for all the ids that name no file, however many come.
    uint32_t dropped = 0, firstDropped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!fileIds[i] || fileIds[i] > FILE_ID_MAX_NAMED) {
            if (!dropped++)
                firstDropped = fileIds[i];
            continue;
        }
        // A server repeating the announcement with new ids fills no more
        // than the cache's bound until the next trim.
        if (SkillImage::s_iconTextureCache->Count() >= SKILL_IMAGE_CACHE_PRELOAD_LIMIT) {
            LogMsg(LOG_WARNING, "Skill icons: %u announced icons past the cache's %u dropped", count - i,
                   SKILL_IMAGE_CACHE_PRELOAD_LIMIT);
            break;
        }
        SkillImage::s_iconTextureCache->Preload(fileIds[i]);
    }
    if (dropped)
        LogMsg(LOG_WARNING, "Skill icons: %u announced icons name no file (the first %u)", dropped, firstDropped);
}

void SkillImageCacheTrim() {
    ASSERTMSG(SkillImage::s_iconTextureCache, "s_iconTextureCache");
    SkillImage::s_iconTextureCache->Trim(SKILL_IMAGE_CACHE_TRIM_LIMIT);
}
