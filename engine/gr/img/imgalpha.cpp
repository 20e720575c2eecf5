/*
 * Builds the two alpha tables as constants and checks them during static initialisation, so a
 * wrong entry fails an assertion before main.
 */
#include "engine/gr/img/imgalpha.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr std::array<std::array<uint32_t, 256>, 16> MakeBlendTable() {
    std::array<std::array<uint32_t, 256>, 16> table{};
    for (uint32_t alpha = 0; alpha < 8; ++alpha) {
        for (uint32_t value = 0; value < 256; ++value) {
            // Only rows 0 to 7 are divided. The mirrored row takes the remainder, so rounding is
            // never lost: value 200 at alpha 5 gives 1008 / 15 = 67, and row 10 gets 133.
            table[alpha][value] = (value * alpha + 8) / 15;
            table[15 - alpha][value] = value - table[alpha][value];
        }
    }
    return table;
}

constexpr std::array<uint32_t, 16> MakeExpandTable() {
    std::array<uint32_t, 16> table{};
    // Repeats the nibble in the top byte: 8 becomes 0x88 and 15 becomes 0xFF.
    for (uint32_t n = 0; n < 16; ++n)
        table[n] = 0x11000000u * n;
    return table;
}

}  // namespace

// The tables must stand above s_checked, whose initialiser reads them.
const std::array<std::array<uint32_t, 256>, 16> g_alphaBlendTable = MakeBlendTable();
const std::array<uint32_t, 16> g_alphaExpandTable = MakeExpandTable();

void ImgAlphaCheckTables() {
    for (uint32_t alpha = 0; alpha < 8; ++alpha) {
        for (uint32_t value = 0; value < 256; ++value) {
            ASSERTMSG(g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf,
                      "g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf");
            ASSERTMSG(g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value],
                      "g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]");
        }
    }
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        ASSERTMSG(g_alphaExpandTable[alpha] == 0x11000000u * alpha, "g_alphaExpandTable[alpha] == 0x11000000 * alpha");
}

namespace {

// The start-up check, before the main program.
const bool s_checked = (ImgAlphaCheckTables(), true);

}  // namespace
