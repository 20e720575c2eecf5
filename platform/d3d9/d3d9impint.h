// The implementations behind the Direct3D-9-shaped table; only the loader
// picks among them.
#pragma once

#include "platform/d3d9/d3d9.h"

const D3d9Api* D3d9RecordingApi();
const D3d9Api* D3d9GlApi();

// One line to the message procedure (printf-style).
void D3d9Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
