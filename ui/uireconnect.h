// The reconnect dialog: asks whether to return to the interrupted game.
// Opened after a failure, its accept button waits out a visible three
// second countdown.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "ui/game/uireconnectparam.h"

constexpr int32_t RECONNECT_IMG_ICON = 0;
constexpr int32_t RECONNECT_TXT_MESSAGE = 1;
constexpr int32_t RECONNECT_TXT_TIMER = 2;
constexpr int32_t RECONNECT_BTN_YES = 3;
constexpr int32_t RECONNECT_BTN_NO = 4;

// Notifications to the parent.
constexpr uint32_t RECONNECT_NOTIFY_YES = 6;
constexpr uint32_t RECONNECT_NOTIFY_NO = 7;

constexpr uint32_t TEXT_RECONNECT_COUNTDOWN = 1130;
constexpr float RECONNECT_COUNTDOWN = -3.0f;

int32_t UiReconnectDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The countdown's text for a countdown value (negative seconds left).
const char16_t* UiReconnectCountdownText(float countdown);
