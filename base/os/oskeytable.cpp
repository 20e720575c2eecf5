// Key codes are physical positions: the scan code goes through the United
// States layout to a virtual key, and the virtual key through this table.
#include <algorithm>
#include <array>

#include "base/os/osinput.h"
#include "base/rtl/rtlassert.h"

namespace {

// Part of the lookup value, so one virtual key can have two rows: 0x27 gives key 101, while E |
// 0x27 gives 30, KEY_RIGHT.
constexpr uint32_t E = OS_VK_EXTENDED;

struct KeyRow {
    uint32_t vKey;
    uint32_t key;
};

// Rows that follow no run; BuildTables generates the runs. Virtual keys must stay unique across
// both, but key codes may repeat: 0x6E and 0x2E both give 92.
constexpr KeyRow s_fixedRows[] = {
    {0x12, 0},       {0x11, 1},       {0x10, 2},       {0xDE, 3},       {0xDC, 4},       {0x14, 5},
    {0xBC, 6},       {0xBD, 7},       {0xBB, 8},       {0x1B, 9},       {0xDB, 10},      {E | 0x90, 11},
    {0xBE, 12},      {0xDD, 13},      {0xBA, 14},      {0xBF, 15},      {0xC0, 17},      {0x08, 18},
    {E | 0x2E, 19},  {0x0D, 20},      {0x20, 21},      {0x09, 22},      {E | 0x23, 23},  {E | 0x24, 24},
    {E | 0x2D, 25},  {E | 0x22, 26},  {E | 0x21, 27},  {E | 0x28, 28},  {E | 0x25, 29},  {E | 0x27, 30},
    {E | 0x26, 31},  {0x6B, 91},      {0x6E, 92},      {0x2E, 92},      {0x6F, 93},      {E | 0xBF, 93},
    {0x6A, 94},      {0x6D, 106},     {E | 0x0D, 105}, {0x2D, 95},      {0x23, 96},      {0x28, 97},
    {0x22, 98},      {0x25, 99},      {0x0C, 100},     {0x27, 101},     {0x24, 102},     {0x26, 103},
    {0x21, 104},     {0x15, 112},     {0x19, 113},     {E | 0x12, 114}, {E | 0x11, 115},
};

// 58 generated rows (26 + 10 + 10 + 12) plus the 53 in s_fixedRows. Change it together with
// either, because BuildTables fills arrays of exactly this size.
constexpr uint32_t ROWS = 111;

// The same rows in two orders, so that both directions can use a binary search.
struct Tables {
    std::array<KeyRow, ROWS> byVKey;
    std::array<KeyRow, ROWS> byKey;
};

Tables BuildTables() {
    Tables t{};
    uint32_t n = 0;
    for (uint32_t i = 0; i < 26; ++i)
        t.byVKey[n++] = {0x41 + i, 65 + i};
    for (uint32_t i = 0; i < 10; ++i)
        t.byVKey[n++] = {0x30 + i, 48 + i};
    // Virtual keys 0x60 to 0x69 become 95 to 104, codes that s_fixedRows also gives to 0x2D, 0x23
    // and others without the extended bit.
    for (uint32_t i = 0; i < 10; ++i)
        t.byVKey[n++] = {0x60 + i, 95 + i};
    // 0x70 to 0x7B become 32 to 43; 0x73, for example, gives 35, KEY_F4.
    for (uint32_t i = 0; i < 12; ++i)
        t.byVKey[n++] = {0x70 + i, 32 + i};
    for (const KeyRow& row : s_fixedRows)
        t.byVKey[n++] = row;
    ASSERT(n == ROWS);
    t.byKey = t.byVKey;
    std::sort(t.byVKey.begin(), t.byVKey.end(), [](const KeyRow& l, const KeyRow& r) { return l.vKey < r.vKey; });
    // Stable, because key codes repeat and a search finds the first row of a code: for 92, 0x6E
    // stays ahead of 0x2E, as in build order.
    std::stable_sort(t.byKey.begin(), t.byKey.end(), [](const KeyRow& l, const KeyRow& r) { return l.key < r.key; });
    return t;
}

// Built before the program's entry runs.
const Tables s_tables = BuildTables();

// The United States layout, set-1 scan code (0x100 = extended) to virtual
// key; the extended bit does not change the virtual key here, it is added by
// the caller.
uint32_t UsVirtualKey(uint32_t scan) {
    static const uint8_t s_base[0x80] = {
        0,    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,  // 00
        0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,  // 10
        0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,  // 20
        0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 30
        0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,  // 40
        0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A, 0x7B, 0,    0,    0x5B, 0x5C, 0x5D, 0,    0,     // 50
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 60
        0,    0x19, 0x15, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 70
    };
    // Drops the 0x100 bit, so 0x4D and 0x14D both give 0x27. Codes from 0x80 to 0xFF lie outside
    // the table and give 0.
    uint32_t code = scan & 0xFF;
    return code < 0x80 ? s_base[code] : 0;
}

}  // namespace

uint32_t OsInputKeyFromVirtualKey(uint32_t vKey) {
    auto it = std::lower_bound(s_tables.byVKey.begin(), s_tables.byVKey.end(), vKey,
                               [](const KeyRow& row, uint32_t v) { return row.vKey < v; });
    // lower_bound stops at the next larger row when there is no match, so equality must be
    // checked: 0x91 lands on 0xBA and gives KEY_UNMAPPED.
    return it != s_tables.byVKey.end() && it->vKey == vKey ? it->key : KEY_UNMAPPED;
}

uint32_t OsInputUsVirtualKey(uint32_t scanCode) {
    return UsVirtualKey(scanCode);
}

// The set-1 scan code (0x100 = extended) of a key code's first row, 0 when
// the key has none.
uint32_t OsInputScanCodeFromKey(uint32_t key) {
    auto it = std::lower_bound(s_tables.byKey.begin(), s_tables.byKey.end(), key,
                               [](const KeyRow& row, uint32_t k) { return row.key < k; });
    if (it == s_tables.byKey.end() || it->key != key)
        return 0;
    // The layout table holds plain virtual keys, so the extended bit is taken off for the search
    // and returned as 0x100. Key 30 has E | 0x27, found at scan 0x4D, which gives 0x14D.
    uint32_t vKey = it->vKey & ~OS_VK_EXTENDED;
    uint32_t ext = (it->vKey & OS_VK_EXTENDED) ? 0x100 : 0;
    // The lowest matching scan code wins: 0x10 stands at 0x2A and 0x36, so KEY_SHIFT gives 0x2A.
    for (uint32_t scan = 1; scan < 0x80; ++scan) {
        if (UsVirtualKey(scan) == vKey)
            return scan | ext;
    }
    return 0;
}
