// The map core's own chunks: the Header and the Dependencies companions
// (lists of the file names a chunk refers to).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t MAP_HEADER_MAGIC = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
constexpr uint32_t MAP_HEADER_BYTES = 8;

constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr uint8_t MAP_PATH_VERSION = 1;
// Longest name, in characters, without the terminator.
constexpr uint32_t MAP_PATH_MAX_CHARS = 259;

uint32_t MapHeaderImport(uint32_t bytes, const void* data);
void MapHeaderExport(TArray<uint8_t>* buffer);

// Appends the names of a Dependencies chunk to `names` (each with its
// terminator); 1 on success, else 0 with `names` as it was.
uint32_t MapPath(uint32_t bytes, const void* data, TArray<char16_t>* names);
// Appends a Dependencies chunk of `names` (each terminated; an empty name or
// the end of the array ends the list).
void MapPathWrite(const char16_t* names, uint32_t chars, TArray<uint8_t>* buffer);
// True for a name of 1 to 259 characters; its length goes to *chars.
bool MapPathCheckName(const char16_t* name, uint32_t* chars);
