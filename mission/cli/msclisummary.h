// The character summary: the small record the character list shows for a
// character (appearance words, up to five worn items, a few values). The
// program packs it when a character is made; the authentication server keeps
// the bytes and hands them back with the list, where records of older
// versions are converted on the way in.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t CHAR_SUMMARY_VERSION = 6;
constexpr uint32_t CHAR_SUMMARY_MAX_ITEMS = 5;
constexpr uint32_t CHAR_SUMMARY_HEADER_BYTES = 37;
constexpr uint32_t CHAR_SUMMARY_ITEM_BYTES = 5;
constexpr uint32_t CHAR_SUMMARY_MAX_BYTES = CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_MAX_ITEMS * CHAR_SUMMARY_ITEM_BYTES;

struct CharSummary {
    uint32_t word0;
    uint32_t nibble;  // 0 to 15
    uint32_t id[4];
    uint32_t count;  // items, 0 to 5
    uint32_t itemIds[CHAR_SUMMARY_MAX_ITEMS];
    uint32_t itemValues[CHAR_SUMMARY_MAX_ITEMS];
    uint32_t itemExtras[CHAR_SUMMARY_MAX_ITEMS];
    uint32_t fiveBit;  // 0 to 31
    uint32_t value16;
    uint32_t value32;
    uint32_t bitA;     // 0 or 1
    uint32_t fourBit;  // 0 to 15
    uint32_t bitB;     // 0 or 1
};
static_assert(sizeof(CharSummary) == 28 * sizeof(uint32_t));

// Appends the summary in the current version (37 + 5 per item bytes). The
// values are the program's own: out of range they are fatal.
void MissionCliPackCharSummary(const CharSummary& summary, TArray<uint8_t>* bytes);

// Reads stored bytes of any known version into *summary (zeroed first).
// *converted (when given) tells whether an old layout was rewritten on the
// way. Returns false for bytes that do not hold a whole record.
bool MissionCliUnpackCharSummary(uint32_t size, const void* bytes, CharSummary* summary, bool* converted);

// The character screens' names for the two.
inline bool MissionCliSummaryDecode(uint32_t size, const void* bytes, CharSummary* summary, bool* converted) {
    return MissionCliUnpackCharSummary(size, bytes, summary, converted);
}

inline void MissionCliSummaryEncode(const CharSummary& summary, TArray<uint8_t>* bytes) {
    MissionCliPackCharSummary(summary, bytes);
}
