// Vendor windows and the two value lists they read: the server sends the
// values first, then a window message that passes them on and empties them.
#pragma once

#include <cstdint>

// Values one list holds; more are logged and dropped.
constexpr uint32_t CHAR_VALUE_LIST_MAX = 4096;
constexpr uint32_t CHAR_VENDOR_HERO_WORDS = 30;
constexpr uint32_t CHAR_VENDOR_HEROES_MAX = 32;
constexpr uint32_t CHAR_VENDOR_VALUES_MAX = 16;
// Every window payload holds at least this many words, those past its own
// 0: the server picks the kind of any window message, and the page of that
// kind reads its own words whichever message made them.
constexpr uint32_t CHAR_VENDOR_WINDOW_WORDS = 16;

enum CharVendorUiMsg : uint32_t {
    CHAR_UI_SKILL_CAPTURE_LIST = 0x10000052,  // {count 1, list 1, count 0, list 0}
    CHAR_UI_SKILL_CAPTURE_DONE = 0x10000053,  // none
    CHAR_UI_VENDOR_WINDOW = 0x100000b3,       // header, then by message
    CHAR_UI_VENDOR_RESULT = 0x100000b4,       // {kind, value}
    CHAR_UI_VENDOR_HERO_LIST = 0x100000b5,    // {kind, count, rows}
    CHAR_UI_VENDOR_ITEM_LIST = 0x100000b6,    // {kind, count, list 0}
    CHAR_UI_VENDOR_QUOTE_LIST = 0x100000b7,   // {kind, count, list 0, list 1}
    CHAR_UI_VENDOR_SKILL_LIST = 0x100000b8,   // {kind, count 0, list 0, count 1, list 1}
    CHAR_UI_VENDOR_CLOSE = 0x100000b9,        // {kind}
    CHAR_UI_VENDOR_UNLOCK = 0x100000ba,       // {15, value1, value2}
    CHAR_UI_VENDOR_TRADER_QUOTE = 0x100000bb, // {item, price}
};

// The first four words of every vendor window payload (records of
// uintptr_t; floats travel as their bits).
struct CharVendorHeader {
    uint32_t kind;
    uint32_t agent;
    uint32_t value;
    uint32_t agentNew;
};

struct CharVendorHeroIn {
    uint32_t hero, level, value1, value2, flags;
};

void CharCliListAppend(uint32_t count, const uint32_t* values);
void CharCliList2Append(uint32_t count, const uint32_t* values);
void CharCliListAppendSel(uint32_t which, uint32_t count, const uint32_t* values);
void CharCliVendorSetAgent(uint32_t agent);
void CharCliVendorOpen(uint32_t kind, uint32_t value);
void CharCliVendorText(uint32_t kind, const char16_t* text);
void CharCliVendorResult(uint32_t kind, uint32_t value);
void CharCliVendorValues(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values);
void CharCliVendorOpen2(uint32_t kind, uint32_t value1, uint32_t value2);
void CharCliVendorOpen8(uint32_t kind, uint32_t value);
void CharCliVendorItems(uint32_t kind, float value);
void CharCliVendorPairs(uint32_t kind);
void CharCliVendorClose(uint32_t kind);
void CharCliVendorCustom(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t value3);
void CharCliVendorUnlockItem(uint32_t value1, uint32_t value2);
void CharCliVendorHeroList(uint32_t kind, uint32_t count, const CharVendorHeroIn* heroes);
void CharCliVendorItemList(uint32_t kind);
void CharCliVendorQuoteList(uint32_t kind);
void CharCliVendorSkillList(uint32_t kind);
void CharCliVendorTraderQuote(uint32_t item, uint32_t price);
void CharCliSkillCaptureList();
void CharCliSkillCaptureDone();

// The vendor agent and whether no window showed it yet (process-wide).
uint32_t CharCliVendorGetAgent();
uint32_t CharCliVendorIsAgentNew();
