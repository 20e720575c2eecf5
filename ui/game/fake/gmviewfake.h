// A recording fake of the game view, standing in until the game view lands:
// installed on the current event context, on every frame update it sets the
// game send queue's delay from "MsgQueueFlushMs" (16 when none is set), as
// the game view's frame procedure does.
#pragma once

#include <cstdint>

void GmViewFakeInstall();
void GmViewFakeRemove();
void GmViewFakeSetFlushMs(uint32_t ms);
uint32_t GmViewFakeFrames();
