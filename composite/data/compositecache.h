// The texture cache of the composites: one texture per part file and
// resolution shared by all composites, and a blurred stand-in made from the
// low-resolution twin while a file is still downloading.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

// Flags: bit 0 half resolution; bit 1 a placeholder may be returned while
// the file is missing. 0 full resolution from the full file; 1 half
// resolution from the low-resolution twin; 2 full with placeholder; 3 half
// resolution made from the full file.
constexpr uint32_t COMPOSITE_CACHE_HALF = 1;
constexpr uint32_t COMPOSITE_CACHE_PLACEHOLDER = 2;

// A new handle (the caller closes it). placeholder may be null.
HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, uint32_t* placeholder);
// Closes every cached texture, the skins too.
void CompositeCacheFlush();
// The skin cache: the hue-shifted skin blit texture of a character class
// (definition id), shared by every character of the class. Find gives a
// new handle or null; Store keeps one of its own.
HGrTexture CompositeSkinCacheFind(uint32_t definition);
void CompositeSkinCacheStore(uint32_t definition, HGrTexture texture);
