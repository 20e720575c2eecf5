// What the login screens share inside the module.
#pragma once

#include <cstdint>

#include "base/rtl/byteio.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "ui/account/uiaccount.h"

// Preferences: the remember-e-mail flag and the strings it keeps.
constexpr uint32_t ACT_PREF_FLAG_EMAIL_ADDRESS = 45;
constexpr uint32_t ACT_PREF_FLAG_AUTO_HIDE_UI = 20;
constexpr uint32_t ACT_PREF_STRING_EMAIL = 0;
constexpr uint32_t ACT_PREF_STRING_SECURITY_NAME = 2;

// The login control's Enter in either field.
constexpr uint32_t ACT_CTL_NOTIFY_ENTER = 11;

// The account's e-mail address from a login status, terminated.
inline void ActStatusEmail(const uint8_t* status, char16_t (&email)[ACT_ACCOUNT_UNITS]) {
    for (uint32_t i = 0; i + 1 < ACT_ACCOUNT_UNITS; ++i)
        email[i] = ByteLoadU16(status + ACT_STATUS_EMAIL + 2 * i);
    email[ACT_ACCOUNT_UNITS - 1] = 0;
}

// Lays a dialog's child out at (x, y) with the size, a negative extent
// (a dialog smaller than its parts) as 0; a child not there is skipped.
inline void ActPlaceChild(FrameId parent, int32_t code, float x, float y, float width, float height) {
    const Coord2f at = {x, y}, size = {width > 0 ? width : 0, height > 0 ? height : 0};
    if (FrameId child = FrameGetChild(parent, code))
        FrameSetPosition(child, &at, &size);
}

// Login results the dialogs tell apart.
constexpr uint32_t ACT_LOGIN_RESULT_CANCELLED = 1;
constexpr uint32_t ACT_LOGIN_RESULT_LOGGED_OUT = 8;
constexpr uint32_t ACT_LOGIN_RESULT_RETRY = 11;
constexpr uint32_t ACT_LOGIN_RESULT_SHOWN_AS_247 = 3039;
// A running login's status as posted: false (logged and dropped; the login
// still runs) when it is too short to be one. Otherwise the dialog stops
// waiting: its net-cancel child goes, posted messages no longer come, and
// `status` holds the record.
bool ActLoginTakeStatus(FrameId dialog, int32_t cancelChild, const void* data, uint32_t bytes,
                        uint8_t (&status)[ACT_STATUS_BYTES]);
// A failed status's error as the dialog's child `errorChild`: a logged-out
// account is logged out here as well; result 3039 shows as 247.
void ActLoginShowError(FrameId dialog, int32_t errorChild, uint8_t (&status)[ACT_STATUS_BYTES]);

#define ACT_CALL(fn, ...) \
    (UiAccountGetServices().fn ? UiAccountGetServices().fn(__VA_ARGS__) : decltype(UiAccountGetServices().fn(__VA_ARGS__))())
