// Alerts: a small window with a text, a web address for more information and
// OK, or Yes and No, for when the 3D device cannot show the user interface.
#pragma once

#include <cstdint>

// Waits until OK (or the window is gone); nothing waits without a display.
void AlertShow(const char* text, unsigned urlId);
// 1 for Yes, 0 for No or a closed window. Without a display the default
// answer, Yes.
uint32_t AlertAsk(const char* text, const char* detail, unsigned urlId);
