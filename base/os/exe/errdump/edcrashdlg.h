// The dialog that offers to mail a crash report.
#pragma once

#include <cstdint>

// Shows the dialog and returns when it has closed; returns at once when no
// dialog can be shown, as if the user chose not to send.
void CrashDialogShow(const char* program, const char* kind, const char* file, int line, uint32_t capacity,
                     char* report);
