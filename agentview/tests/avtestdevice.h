// The views' tests' graphics device: a windowed one on the graphics core's
// recording back end, on fresh transform stacks.
#pragma once

#include <cstdint>
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"

// Null when the device could not be made.
inline HGrDevice AvTestCreateDevice(RecBackend& rec) {
    GrTransformStacksInit();
    const HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    if (device) {
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
    }
    return device;
}
