// The skill image: one skill's icon wherever the game shows a skill, with
// the states drawn over it. Its icons come from one process-wide texture
// cache that the game frame keeps alive across the game views.
#pragma once

#include <cstdint>

#include "ui/game/controls/gmctltexcache.h"

namespace Controls {

class SkillImage {
public:
    // The icon cache, alive while its reference count is not 0.
    static TextureCache* s_iconTextureCache;
    static uint32_t s_iconTextureCacheReferenceCount;
};

}  // namespace Controls

// Icons kept idle after the game view goes.
constexpr uint32_t SKILL_IMAGE_CACHE_TRIM_LIMIT = 100;

void SkillImageCacheAddRef();
void SkillImageCacheRelease();
// The icons a map announces while it loads; an id that names no file is
// dropped.
void SkillImageCachePreload(uint32_t count, const uint32_t* fileIds);
void SkillImageCacheTrim();
