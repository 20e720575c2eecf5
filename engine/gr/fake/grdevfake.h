// A recording fake of the graphics core's device queries that the alerts use
// (whether the 3D device exists, and its window), standing in until the
// graphics core joins the program. Callers use the real module's names.
#pragma once

#include <cstdint>

bool GrDeviceExists();
// The device's window (null: the current device), as the window services
// know it.
void* GrDeviceGetWindow(void* device);

// The fake's own controls.
void GrDevFakeSet(bool exists, void* window);
uint32_t GrDevFakeWindowReads();
void GrDevFakeReset();
