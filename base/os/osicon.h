// The program's icon: the picture its windows carry and its desktop entries
// name, the same pixels in both.
#pragma once

#include <cstdint>

constexpr unsigned OS_ICON_SIZE = 48;
constexpr unsigned OS_ICON_BYTES = OS_ICON_SIZE * OS_ICON_SIZE * 4;

// OS_ICON_SIZE x OS_ICON_SIZE pixels of 4 bytes (red, green, blue, alpha),
// rows top to bottom.
void OsGetAppIcon(uint8_t rgba[OS_ICON_BYTES]);
