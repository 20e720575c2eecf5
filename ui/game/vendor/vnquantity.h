// The quantity control "VnQuantity": a number field with a spinner,
// holding a value between the step and the maximum in multiples of the step.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t VN_QUANTITY_MSG_GET = 70;       // second: uint32_t*
constexpr uint32_t VN_QUANTITY_MSG_SET_STEP = 71;  // first: the step
constexpr uint32_t VN_QUANTITY_MSG_SET_MAX = 72;   // first: the maximum
constexpr uint32_t VN_QUANTITY_MSG_SET = 73;       // first: the value
// To the parent, with the new value, when the user changed it.
constexpr uint32_t VN_QUANTITY_NOTIFY_CHANGED = 6;

constexpr int32_t VN_QUANTITY_EDIT = 0;
constexpr int32_t VN_QUANTITY_SPINNER = 1;
constexpr int32_t VN_QUANTITY_LABEL = 2;
// The spinner's buttons and what they tell the control.
constexpr int32_t VN_SPINNER_DOWN = 0;
constexpr int32_t VN_SPINNER_UP = 1;
constexpr uint32_t VN_SPINNER_NOTIFY_DOWN = 6;
constexpr uint32_t VN_SPINNER_NOTIFY_UP = 7;

// Optional create parameter.
struct VnQuantityCreate {
    uint32_t step, maximum, value;
};

int32_t VnQuantityProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Two buttons that notify 6 (down) and 7 (up) to the quantity control.
int32_t VnQuantitySpinnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The rules, a step of 0 counting as 1: a value above the maximum becomes
// the maximum (not rounded), one below the step the step, others round down
// to a multiple of the step.
uint32_t VnQuantityClamp(uint32_t value, uint32_t step, uint32_t maximum);
// A spinner press: one step down (below 0: the step) or up (past the top:
// the maximum), then clamped.
uint32_t VnQuantityDown(uint32_t value, uint32_t step, uint32_t maximum);
uint32_t VnQuantityUp(uint32_t value, uint32_t step, uint32_t maximum);
// The leading decimal digits of a typed text, 0 without any; a number past
// 32 bits stays at 0xFFFFFFFF.
uint32_t VnQuantityParse(const char16_t* text);
