// The game view in the network tests: its frame procedure under a frame
// root, each event update sending it the frame system's render tick, its
// send delay reaching the game connection as in the program.
#pragma once

#include <cstdint>

void GcTestViewInstall();
void GcTestViewRemove();
void GcTestViewSetFlushMs(uint32_t ms);
uint32_t GcTestViewFrames();
