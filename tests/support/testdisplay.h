// A display for window tests.
#pragma once

// The display given in DISPLAY, or a private Xvfb started for this process
// (stopped at exit); false when none can be had.
bool EnsureDisplay();
