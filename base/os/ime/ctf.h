// The text-services back end of the input-method layer. The system's text
// services have no counterpart here (the input method is reached through
// platform/ime), so the back end never starts: the layer always runs in its
// own mode, and these entry points keep their callers' contract.
#pragma once

#include <cstdint>

struct PlatWindow;

// 0: the framework cannot be used.
int ImeTsfStart();
void ImeTsfAttach(PlatWindow* window);
void ImeTsfStop();
void ImeTsfEnable();
void ImeTsfDisable();
// Called by the graphics back end whenever it sets its device up (1 in full
// screen); acts only while the text services run.
void ImeSetUiLess(int on);
