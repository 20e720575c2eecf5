// The input-method layer's entry points used by the input queue. Until the
// input-method layer lands, no message is claimed and its private messages
// give no record.
#pragma once

#include <cstdint>

struct PlatWindow;
struct OsInputMsg;
struct OsInputRecord;

// The filter every window message passes before it is queued; *claimed is
// set when the input method answers the message itself.
intptr_t ImeMessageHook(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam, bool* claimed);
// Focus gained (true) or lost by the input window.
void ImeFocusChanged(bool gained);
// Translates an input-method message other than 0x8004; false when it gives
// no record.
bool ImeTranslateMessage(const OsInputMsg* msg, OsInputRecord* record);
