// The preference store: every user setting of the client, held in memory,
// announced to the user interface when it changes and written back a short
// while after a change: account and character settings to the servers as
// blobs, local ones to the profile file "Prefs" in archive file 3. Runs on
// the game's event context only; there is no lock.
#pragma once

#include <cstdint>

#include "const/constkey.h"
#include "engine/frame/frrect.h"
#include "pref/prconst.h"

// Change notices, broadcast to the frames registered for them; the payload
// is a pointer to the record, valid during the broadcast.
constexpr uint32_t PREF_MSG_ENUM_CHANGED = 0x1000013E;    // PrefNotice: option index
constexpr uint32_t PREF_MSG_FLAG_CHANGED = 0x1000013F;    // PrefNotice: value
constexpr uint32_t PREF_MSG_VALUE_CHANGED = 0x10000140;   // PrefNotice: client value
constexpr uint32_t PREF_MSG_WINDOW_CHANGED = 0x10000141;  // PrefWindowNotice

struct PrefNotice {
    uint32_t pref;
    uint32_t value;
};

// A window's place: flags, then the margins left, top, right and bottom.
struct PrefWindow {
    uint32_t flags;
    float left, top, right, bottom;
};

struct PrefWindowNotice {
    uint32_t pref;
    const PrefWindow* record;  // the stored record
};

constexpr uint32_t PREF_WINDOW_VISIBLE = 0x1;
constexpr uint32_t PREF_WINDOW_DEFAULT = 0x2;  // placed by default
constexpr uint32_t PREF_WINDOW_ANCHOR_LEFT = 0x4;
constexpr uint32_t PREF_WINDOW_ANCHOR_TOP = 0x8;
constexpr uint32_t PREF_WINDOW_ANCHOR_RIGHT = 0x10;
constexpr uint32_t PREF_WINDOW_ANCHOR_BOTTOM = 0x20;

// How soon a change is written: settings after 3 s, window places after 30 s.
enum PrefVolatility : uint32_t {
    PREF_VOLATILITY_SETTING = 0,
    PREF_VOLATILITY_WINDOW = 1,
};

// Where the recommended graphics settings come from.
enum PrefGraphicsSource : uint32_t {
    PREF_GRAPHICS_SOURCE_ADAPTER = 0,  // adapter 0's description, at start-up
    PREF_GRAPHICS_SOURCE_DEVICE = 1,   // the current device's metrics
};

struct PrefGraphicsDefaults {
    uint32_t reflections;    // Reflections option
    uint32_t shadows;        // ShadowQuality option
    uint32_t terrain;        // TerrainQuality option
    uint32_t postProcess;    // PostProcess flag
    uint32_t extra;          // only the graphics options use it
    uint32_t textureDetail;  // TextureLod value
};

void PrefInitialize();

int32_t PrefGetEnum(uint32_t pref);
void PrefSetEnum(uint32_t pref, int32_t optionValue);
uint32_t PrefGetFlag(uint32_t pref);
void PrefSetFlag(uint32_t pref, uint32_t value);
const char16_t* PrefGetString(uint32_t pref);
void PrefSetString(uint32_t pref, const char16_t* text);
uint32_t PrefGetValue(uint32_t pref);
// The form a blob and the local file keep: a mapped value's stored value.
uint32_t PrefGetValueStored(uint32_t pref);
void PrefSetValue(uint32_t pref, uint32_t value);

void PrefGetWindow(uint32_t pref, PrefWindow* record);
// True when the record was already the stored one.
bool PrefSetWindow(uint32_t pref, const PrefWindow* record);
void PrefResetWindow(uint32_t pref);
bool PrefIsWindowDefault(uint32_t pref);
bool PrefIsWindowVisible(uint32_t pref);
void PrefSetWindowVisible(uint32_t pref, bool visible);
// Between a frame position and a window record; neither stores anything.
void PrefWindowFromPosition(uint32_t pref, const FramePosition* position, PrefWindow* record);
void PrefWindowToPosition(const PrefWindow* record, FramePosition* position);

const uint32_t* PrefGetKeys();
void PrefSetKeys(uint32_t count, const uint32_t* bindings);

// The chat filter level, 0 to 3 (3 for accounts of territories 5 and 6).
uint32_t PrefGetChatFilter();
void PrefSetChatFilter(uint32_t level);

// Blobs from the servers.
void PrefLoadAccountData(uint32_t bytes, const void* data);
void PrefLoadCharacterData(uint32_t bytes, const void* data);
// At a successful login: pending server writes are forgotten and the
// account and character settings are back to their defaults.
void PrefResetServerPrefs();
// At shut-down: the local file, when it changed.
void PrefFlushLocal();
void PrefMarkDirty(uint32_t location, uint32_t volatility);

void PrefDetectGraphicsDefaults(uint32_t source, PrefGraphicsDefaults* result);
