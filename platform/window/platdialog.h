// A small modal dialog of standard controls (static texts, push buttons, a
// check box, edit boxes) laid out in dialog units, drawn over SDL2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/api/platwindowapi.h"

// Null when no dialog can be shown.
PlatDialog* PlatDialogCreate(const char* caption, int width, int height, const PlatDialogControl* controls,
                             unsigned count);
void PlatDialogDestroy(PlatDialog* dialog);
void PlatDialogSetText(PlatDialog* dialog, int id, const char* utf8);
size_t PlatDialogGetText(PlatDialog* dialog, int id, char* dest, size_t bytes);
void PlatDialogShowControl(PlatDialog* dialog, int id, bool show);
bool PlatDialogControlVisible(PlatDialog* dialog, int id);
void PlatDialogEnableControl(PlatDialog* dialog, int id, bool enable);
void PlatDialogSetCheck(PlatDialog* dialog, int id, bool checked);
bool PlatDialogGetCheck(PlatDialog* dialog, int id);
void PlatDialogSetLimit(PlatDialog* dialog, int id, unsigned chars);
void PlatDialogSetFocus(PlatDialog* dialog, int id);
// Rectangles in pixels: the window's client area on the screen, and a
// control's within the client area.
void PlatDialogGetRect(PlatDialog* dialog, int* x, int* y, int* width, int* height);
void PlatDialogSetRect(PlatDialog* dialog, int x, int y, int width, int height);
void PlatDialogControlRect(PlatDialog* dialog, int id, int* x, int* y, int* width, int* height);
void PlatDialogSetTimer(PlatDialog* dialog, unsigned ms);
void PlatDialogKillTimer(PlatDialog* dialog);
// True with an event; waits up to waitMs (negative: without limit).
bool PlatDialogNextEvent(PlatDialog* dialog, PlatDialogEvent* event, int waitMs);
uint32_t PlatDialogWindowId(PlatDialog* dialog);
// A modal box with the text and an OK button.
void PlatMessageBox(const char* caption, const char* text);
void PlatDialogOwnDeviceWindow(PlatDialog* dialog);
bool PlatDevWindowRaiseFirst();
