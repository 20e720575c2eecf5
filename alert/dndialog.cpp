/*
 * Text and raw data share one lookup by control code, and a code without a control returns before
 * the dialog is marked dirty.
 */
#include "alert/dndialog.h"

#include <cstring>

#include "base/rtl/rtlassert.h"

void DnDialog::SetControlData(uint32_t code, const void* data, uint32_t bytes) {
    AlertControl* control = FindControl(code);
    ASSERTMSG(control, "control");
    if (!control)
        return;
    control->SetData(data, bytes);
    SetDirty();
}

void DnDialog::SetControlText(uint32_t code, const char* text) {
    // Null becomes an empty text, stored as its terminating zero alone.
    if (!text)
        text = "";
    SetControlData(code, text, (uint32_t)strlen(text) + 1);
}

void DnDialogSetControlData(DnDialog* dialog, uint32_t code, const void* data, uint32_t bytes) {
    dialog->SetControlData(code, data, bytes);
}

void DnDialogSetControlText(DnDialog* dialog, uint32_t code, const char* text) {
    dialog->SetControlText(code, text);
}
