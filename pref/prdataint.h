// The blob's parts, for the store's tests and fuzz targets.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Section letters.
constexpr uint8_t PREF_SECTION_FLAGS = 'f';
constexpr uint8_t PREF_SECTION_KEYS = 'K';
constexpr uint8_t PREF_SECTION_KEYS_SHORT = 'k';
constexpr uint8_t PREF_SECTION_STRINGS = 's';
constexpr uint8_t PREF_SECTION_VALUES = 'v';
constexpr uint8_t PREF_SECTION_WINDOWS = 'w';

// Bits of a window entry's first byte.
constexpr uint8_t PREF_ENTRY_VISIBLE = 0x1;
constexpr uint8_t PREF_ENTRY_ANCHOR_LEFT = 0x2;
constexpr uint8_t PREF_ENTRY_ANCHOR_TOP = 0x4;
constexpr uint8_t PREF_ENTRY_ANCHOR_RIGHT = 0x8;
constexpr uint8_t PREF_ENTRY_ANCHOR_BOTTOM = 0x10;
constexpr uint8_t PREF_ENTRY_SHORT_X = 0x20;
constexpr uint8_t PREF_ENTRY_SHORT_Y = 0x40;
// Placed by default: without it a window read back would lose its default
// place; readers that do not know the bit ignore it.
constexpr uint8_t PREF_ENTRY_DEFAULT = 0x80;

// The blob of a location, as PrefDataSave hands it over.
void PrefDataBuild(uint32_t location, TArray<uint8_t>* blob);
// Hands a blob to the location's server unless it is over the server's
// limit, which is logged.
void PrefDataSend(uint32_t location, const TArray<uint8_t>& blob);

// The upgrade chains: from the blob's version to the current one. Answers
// the version reached; `output` holds the blob in that version.
uint32_t PrefDataUpgradeAccount(uint32_t bytes, const void* data, TArray<uint8_t>* output);
uint32_t PrefDataUpgradeCharacter(uint32_t bytes, const void* data, TArray<uint8_t>* output);
