// The implementations behind the Direct3D-9-shaped table; only the loader
// picks among them.
#pragma once

#include "platform/d3d9/d3d9.h"

const D3d9Api* D3d9RecordingApi();
const D3d9Api* D3d9GlApi();
