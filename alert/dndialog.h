// The download layer's dialogs: their controls are found by code to take new
// data, and a device being added (a disc inserted) reaches them.
#pragma once

#include <cstdint>

#include "alert/alertdlg.h"

class DnDialog : public AlertDialog {
public:
    // Replace the data of the first control with the code (it must exist)
    // and mark the dialog for a redraw.
    void SetControlData(uint32_t code, const void* data, uint32_t bytes);
    void SetControlText(uint32_t code, const char* text);
    void SetControlValue(uint32_t code, uint32_t value) { SetControlData(code, &value, sizeof(value)); }
};

void DnDialogSetControlData(DnDialog* dialog, uint32_t code, const void* data, uint32_t bytes);
void DnDialogSetControlText(DnDialog* dialog, uint32_t code, const char* text);
