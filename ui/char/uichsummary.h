// The decoded character summary the character list, the pregame scene and
// the game frame show a character by: appearance, campaign, level, where it
// stands and the items it wears.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t UI_CHAR_SUMMARY_MAX_BYTES = 64;
constexpr uint32_t UI_CHAR_SUMMARY_ITEMS = 5;
constexpr uint32_t UI_CHAR_SUMMARY_TAG = 0x6E657762;
constexpr uint32_t UI_CHAR_PROFESSION_NONE = 11;

struct UiCharSummaryItem {
    uint32_t compositeId;
    uint32_t dye;
    uint32_t flags;
};

// What the game modules know of a character, for UiCharSummary::Assign.
struct UiCharSummaryValues {
    uint32_t pvp = 0;
    bool updateLocation = false;
    uint32_t map = 0;
    uint32_t tag = 0;
    const uint8_t* instanceId = nullptr;  // 16 bytes; null: none
    uint32_t appearance = 0;
    uint32_t campaign = 0;
    uint32_t itemCount = 0;
    const uint32_t* compositeIds = nullptr;
    const uint32_t* dyes = nullptr;
    const uint32_t* flags = nullptr;
    uint32_t secondaryProfession = 0;
    uint32_t level = 0;
    uint32_t statsFlag = 0;
};
// A map's client-data flags; 0x400: a summary does not keep the map as
// where the character stands.
constexpr uint32_t UI_CHAR_MAP_NOT_KEPT = 0x400;
constexpr uint32_t UI_CHAR_MISSIONS = 877;

struct UiCharSummary {
    uint32_t appearance = 0;
    uint32_t campaign = 1;
    uint8_t instanceId[16] = {};
    TArray<UiCharSummaryItem> items;
    uint32_t level = 0;
    uint32_t map = 0;
    uint32_t tag = UI_CHAR_SUMMARY_TAG;
    uint32_t pvp = 0;
    uint32_t secondaryProfession = UI_CHAR_PROFESSION_NONE;
    uint32_t statsFlag = 0;

    // Reads the account record's summary bytes. Lengths 8 and 1 are the
    // short forms of old accounts (an appearance word, or none); anything
    // else goes through the summary codec. False, with the defaults of an
    // unknown character, for bytes that do not decode; *converted tells of
    // an older stored version.
    bool Decode(uint32_t length, const void* data, bool* converted);
    // Appends the packed form for the account record.
    void Encode(TArray<uint8_t>* out) const;
    // False and zeros past the last item.
    bool GetItem(uint32_t index, uint32_t* compositeId, uint32_t* dye, uint32_t* flags) const;
    uint32_t GetPrimaryProfession() const { return (appearance >> 20) & 0xf; }
    uint32_t GetSex() const { return appearance & 1; }
    bool HasInstance() const;
    // Takes the values; false when nothing changed. The location is taken
    // only when asked for and the map may be kept (`mapFlags` gives a
    // known map's flags); items past the fifth are not kept.
    bool Assign(const UiCharSummaryValues& values, uint32_t (*mapFlags)(uint32_t map));
};
