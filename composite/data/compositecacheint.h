// What the texture cache holds, for tests.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

uint32_t ICompositeCacheCount();
// The cached texture of a key (file id, with FILE_ID_RESERVED_BIT for half
// resolution) without a new handle, or null.
HGrTexture ICompositeCacheFind(uint32_t key, uint32_t* placeholder);
uint32_t ICompositeSkinCacheCount();
