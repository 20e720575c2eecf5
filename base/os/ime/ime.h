// The input-method service as the graphics back end's device window calls
// it. Until the input-method layer lands these do nothing: the window's
// messages reach the input queue unclaimed (base/os/imeinput.h).
#pragma once

#include <cstdint>

struct PlatWindow;

// Before the device window exists, and once it does.
void ImeInitialize();
void ImeAttachWindow(PlatWindow* window);
// The device window is going.
void ImeShutdown(PlatWindow* window);
// On while the device shows full screen, where no system window of the input
// method can be seen.
void ImeSetUiLess(bool on);
// The window command of the back end's command stream, for the window the
// service is attached to: 0 input method off, 1 on, 2 close the candidate
// list, 3 select a candidate, 4 select and page, 5 cancel the composition,
// 6 complete it.
void ImeCommand(uint32_t command, uint32_t a, uint32_t b);
