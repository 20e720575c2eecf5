// Property-set and algorithm identifiers in their memory order, written as
// their registry text.
#pragma once

#include <cstdint>

#include "platform/sound/platds.h"

// Expects a hex digit. The last arm takes whatever is neither 0-9 nor a-f as a capital letter, so
// 'C' and 'c' both give 12.
constexpr uint8_t DsHex(char c) {
    return (uint8_t)(c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10));
}

// The index names the high digit of a pair, and the low digit is the character after it: "3F"
// gives 3 << 4 | 15, which is 0x3F.
constexpr uint8_t DsByte(const char* text, int at) {
    return (uint8_t)(DsHex(text[at]) << 4 | DsHex(text[at + 1]));
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the first three groups are
// stored little-endian, the last two byte by byte.
constexpr PlatDsGuid DsGuid(const char* t) {
    // Offsets count the opening brace as 0, so the groups start at 1, 10, 15, 20 and 25 and the
    // dashes at 9, 14, 19 and 24 are skipped. The first three groups are read from their last pair
    // back to their first: "{C241333F-1C1B-..." is stored as 3F 33 41 C2 1B 1C. The text must have
    // exactly this layout, braces included.
    return PlatDsGuid{{DsByte(t, 7), DsByte(t, 5), DsByte(t, 3), DsByte(t, 1), DsByte(t, 12), DsByte(t, 10),
                       DsByte(t, 17), DsByte(t, 15), DsByte(t, 20), DsByte(t, 22), DsByte(t, 25), DsByte(t, 27),
                       DsByte(t, 29), DsByte(t, 31), DsByte(t, 33), DsByte(t, 35)}};
}

inline constexpr PlatDsGuid DS3DALG_NO_VIRTUALIZATION = DsGuid("{C241333F-1C1B-11D2-94F5-00C04FC28ACA}");
// Not one of the documented algorithms; kept as the buffers have always asked.
inline constexpr PlatDsGuid DS3DALG_HARDWARE = DsGuid("{00000000-0000-0000-0000-00C000000000}");

inline constexpr PlatDsGuid EAX50_CONTEXT = DsGuid("{57E13437-B932-4AB2-B8BD-5266C1A887EE}");
inline constexpr PlatDsGuid EAX50_SLOTS[4] = {
    DsGuid("{91F9590F-C388-407A-84B0-1BAE0EF71ABC}"), DsGuid("{8F5F7ACA-9608-4965-8137-8213C7B9D9DE}"),
    DsGuid("{3C0F5252-9834-46F0-A1D8-5B95C4A00A30}"), DsGuid("{E2EB0EAA-E806-45E7-9F86-06C1571A6FA3}")};
inline constexpr PlatDsGuid EAX50_SOURCE = DsGuid("{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}");
inline constexpr PlatDsGuid EAX40_CONTEXT = DsGuid("{1D4870AD-0DEF-43C0-A40C-523632296342}");
inline constexpr PlatDsGuid EAX40_SLOTS[4] = {
    DsGuid("{C4D79F1E-F1AC-436B-A81D-A738E7045469}"), DsGuid("{08C00E96-74BE-4491-93AA-E8AD35A49117}"),
    DsGuid("{1D433B88-F0F6-4637-919F-60E7E06B5EDD}"), DsGuid("{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}")};
inline constexpr PlatDsGuid EAX40_SOURCE = DsGuid("{1B86B823-22DF-4EAE-8B3C-1278CE544227}");
inline constexpr PlatDsGuid EAX30_LISTENER = DsGuid("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}");
inline constexpr PlatDsGuid EAX30_BUFFER = DsGuid("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}");
inline constexpr PlatDsGuid EAX20_LISTENER = DsGuid("{0306A6A8-B224-11D2-99E5-0000E8D8C722}");
inline constexpr PlatDsGuid EAX20_BUFFER = DsGuid("{0306A6A7-B224-11D2-99E5-0000E8D8C722}");

// Both sides must be in memory order, as DsGuid builds them. The identifiers differing in one
// byte, such as EAX30_LISTENER and EAX30_BUFFER, still compare unequal.
inline bool DsGuidEqual(const PlatDsGuid& a, const PlatDsGuid& b) {
    for (int i = 0; i < 16; ++i) {
        if (a.bytes[i] != b.bytes[i])
            return false;
    }
    return true;
}
