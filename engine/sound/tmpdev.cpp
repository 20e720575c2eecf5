/*
 * Answers both device getters with the shared null device.
 */
#include "engine/sound/snddevice.h"
ISndDevice* DsDevice() { return NullDevice(); }
ISndDevice* FmodDevice() { return NullDevice(); }
