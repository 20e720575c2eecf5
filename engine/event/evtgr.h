// The graphics device of the interactive context: bound when the frame
// system starts, held for as long as the context lives and released when it
// ends.
#pragma once

#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

void EvtGrInitialize(HGrDevice device);
// The interactive-end hook: drops the device's reference.
void EvtGrRelease();
