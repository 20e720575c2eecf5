// The network-wait dialog: "please wait" with a Cancel button, shown only
// when the wait lasts 3 seconds. Cancel notifies the parent with 7; the
// dialog stays until its parent destroys it.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t UI_NET_CANCEL_NOTIFY_CANCEL = 7;
constexpr float UI_NET_CANCEL_DELAY_S = 3.0f;
// The command-line flag that shows it at once.
constexpr uint32_t UI_NET_CANCEL_PARAM_FLAG = 7;

int32_t UiDlgNetCancelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
