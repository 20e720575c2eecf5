// What the character client knows of the map and the account's mission
// progress: the markers the server places, the explored cells of the
// current map, the heroes' flag point, minimap drawings and pings, and the
// five mission bit tables.
//
// The explored map arrives as a byte stream (message 138 announces the
// dimensions and the size, messages 137 carry it): one record per band of
// 16 rows, {u16 length, that many bytes of runs}; runs alternate unexplored
// and explored, starting unexplored; a run's length is the sum of its bytes
// up to the first that is not 255, and every run after a band's first is one
// longer. Dimensions beyond the limits below are refused before anything is
// allocated, and a stream that does not fit its map is dropped whole.
#pragma once

#include <cstdint>

#include "char/charcontext.h"

constexpr uint32_t CHAR_MARKER_ID_LIMIT = 0x10000;
constexpr uint32_t CHAR_MAP_SIDE_MAX = 8192;
constexpr uint64_t CHAR_MAP_CELLS_MAX = 1u << 24;
constexpr uint32_t CHAR_MAP_DATA_MAX = 4u << 20;
constexpr uint32_t CHAR_MAP_BAND_ROWS = 16;
constexpr uint32_t CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
// Bits of the mission tables and of bitArrayB travel in 16-bit fields.
constexpr uint32_t CHAR_TABLE_BIT_LIMIT = 0x10000;

enum CharMapUiMsg : uint32_t {
    CHAR_UI_MAP_MARKED = 0x1000008e,  // none
    CHAR_UI_MARKER_CHANGED = 0x1000008f,  // the marker id as the value
    CHAR_UI_MINIMAP_DRAW = 0x1000009c,  // {agent, value, knot count, knots}
    CHAR_UI_MINIMAP_PING = 0x1000009d,  // {x, y, agent}
    CHAR_UI_HERO_FLAG_ALL = 0x1000009f,  // {x, y, plane, word}
    CHAR_UI_MISSION_BIT4 = 0x100000c0,  // {bit, value}
    CHAR_UI_MISSION_BITS = 0x100000c5,  // none
};

// The nine words the marker queries fill.
struct CharCliMarkerOut {
    uint32_t markerId;
    CharCliPosition position;
    uint32_t kind;
    uint32_t value;
    uint32_t value2;
    const char16_t* name;
};

struct CharCliMinimapKnot {
    int32_t x, y;
};
struct CharCliMinimapDrawPayload {
    uint32_t agent;
    uint32_t value;
    uint32_t count;
    const CharCliMinimapKnot* knots;
};

enum CharMissionTable : uint32_t {
    CHAR_MISSIONS_HARD = 0,
    CHAR_MISSIONS_HARD_BONUS = 1,
    CHAR_MISSIONS_DONE = 2,
    CHAR_MISSIONS_BONUS = 3,
    CHAR_MISSIONS_BITS4 = 4,
};
constexpr uint32_t CHAR_MISSION_FLAG_FIRST = 0x1;
constexpr uint32_t CHAR_MISSION_FLAG_SECOND = 0x2;
constexpr uint32_t CHAR_MISSION_FLAG_PAIR_B = 0x4;

// Queries.
uint32_t CharCliMarkerEnum(uint32_t* index, CharCliMarkerOut* out);
uint32_t CharCliGetMarker(uint32_t markerId, CharCliMarkerOut* out);
// {x, y} in cells; x is a multiple of 32.
const uint32_t* CharCliGetMapBits();
// x * y / 32 words, cell (cx, cy) at bit cx + cy * x.
const TArray<uint32_t>* CharCliGetMapBitArray();
// Whether the cell is explored; cells outside the map are not.
bool CharCliMapIsExplored(uint32_t x, uint32_t y);
void CharCliGetHeroFlagPoint(CharCliPosition* out);
uint32_t CharCliGetMissionBitState(uint32_t bit);
uint32_t CharCliGetMissionHardBitState(uint32_t bit);
const CBitArray* CharCliGetMissionsHardTable();
const CBitArray* CharCliGetMissionsHardBonusTable();
const CBitArray* CharCliGetMissionsDoneTable();
const CBitArray* CharCliGetMissionsBonusTable();
const CBitArray* CharCliGetMissionBits4();
// The maps the character may travel to, by mission id: table 4, whose
// bits the server sets one at a time as maps open.
const CBitArray* CharCliGetTravelBits();

// Receive operations (messages 102, 137 to 145, 147, 148, 152).
void CharCliHeroFlagAll(const CharCliPosition& position);
void CharCliMapInitBegin(uint32_t x, uint32_t y, uint32_t bytes);
void CharCliMapInitData(uint32_t count, const uint32_t* words);
void CharCliMapMark(uint32_t x, uint32_t y);
void CharCliMarkerAdd(uint32_t markerId, const CharCliPosition& position, uint32_t kind, uint32_t value,
                      uint32_t value2, const char16_t* name);
void CharCliMarkerRemove(uint32_t markerId);
void CharCliMarkerSetKind(uint32_t markerId, uint32_t kind);
void CharCliMarkerSetValue(uint32_t markerId, uint32_t value2);
void CharCliMinimapDraw(uint32_t agent, uint32_t value, uint32_t count, const CharCliMinimapKnot* knots);
void CharCliMinimapPing(int32_t x, int32_t y, uint32_t agent);
// Five byte arrays.
void CharCliMissionBitsSetAll(const uint32_t bytes[CHAR_MISSION_BIT_TABLES], const uint8_t* const data[]);
void CharCliMissionBitsSet(uint32_t bit, uint32_t flags);
void CharCliMissionBit4Set(uint32_t bit, uint32_t value);

// Decodes an explored-map stream into x * y / 32 words (zeroed first);
// false, with `why` set, when the stream does not fit the map.
bool CharMapDecode(uint32_t x, uint32_t y, const uint8_t* data, uint32_t bytes, uint32_t* words,
                   const char** why);

// What the map-change reset empties: the explored map's pending stream.
void CharCliMapReset(CharCliContext* context);
