// The graphics device of the interactive context: bound when the frame
// system starts, held for as long as the context lives and released when it
// ends.
#pragma once

#include "engine/gr/fake/frame/grframefake.h"

void EvtGrInitialize(HGrDevice device);
// The interactive-end hook: drops the device's reference.
void EvtGrRelease();
