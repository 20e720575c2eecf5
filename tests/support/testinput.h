// Window messages for the input layer without a window: an input API that
// answers every query quietly, and the parameters of mouse and key messages
// as the game window would queue them.
#pragma once

#include <cstdint>

#include "platform/window/api/platinputapi.h"

inline const PlatInputApi s_testQuietInputApi = {
    .nextMessage = [](PlatWndMsg*, bool) { return false; },
    .destroyWindow = [](PlatWindow*) {},
    .setCapture = [](PlatWindow*, bool) {},
    .trackLeave = [](PlatWindow*) {},
    .clientToScreen = [](PlatWindow*, int*, int*) { return true; },
    .screenToClient = [](PlatWindow*, int*, int*) { return true; },
    .getCursorPos = [](int* x, int* y) { *x = *y = 0; },
    .setCursorPos = [](int, int) {},
    .showCursor = [](bool) {},
    .focusCentre = [](int* x, int* y) { *x = *y = 0; return true; },
    .setRelativeMode = [](bool) {},
    .keyIsDown = [](uint32_t) { return false; },
    .shiftIsDown = [] { return false; },
    .capsLockIsOn = [] { return false; },
    .scanCodeToChar = [](uint32_t) { return (char16_t)0; },
    .dispatchMessage = [](const PlatWndMsg*) { return false; },
};

// lParam of a mouse message at client pixel (x, y).
inline int64_t TestPackPoint(int x, int y) {
    return (int64_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}

// lParam of a key message for a set-1 scan code.
inline int64_t TestKeyParam(uint32_t scan, bool up) {
    return 1 | (int64_t)(scan & 0xFF) << 16 | (up ? (int64_t)3 << 30 : 0);
}
