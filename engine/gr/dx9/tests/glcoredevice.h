// A device of the graphics core on this back end's OpenGL device, in a
// window of its own at a size and place, with the property context and the
// transform stacks the core works in; for the tests and benchmarks that
// draw through the core.
#pragma once

#include "base/os/osinput.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platinput.h"

struct GlCoreDevice {
    PropContext* prop = nullptr;
    HGrDevice device = nullptr;  // null when none could be made

    // `shaderQuality` is the shader detail setting (3 high, 0 stages only).
    GlCoreDevice(uint32_t width, uint32_t height, uint32_t x = 30, uint32_t y = 30, uint32_t shaderQuality = 3) {
        D3d9SetImplementation("gl");
        PlatDevWindowSetImplementation("sdl");
        OsInputReset();
        OsInputApiSet(PlatInputGetApi());
        prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(prop);
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        if (!device)
            return;
        const struct {
            uint32_t metric, value;
        } metrics[] = {{6, x}, {7, y}, {10, width}, {11, height}, {15, 0}, {9, shaderQuality}};
        for (const auto& m : metrics)
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, m.metric, m.value);
        if (!GrDeviceValidate(device)) {
            HandleClose(device);
            device = nullptr;
        }
    }
    ~GlCoreDevice() {
        if (device)
            HandleClose(device);
        OsInputApiSet(nullptr);
        OsInputReset();
        PropContextSet(nullptr);
        PropContextDestroy(prop);
    }
    GlCoreDevice(const GlCoreDevice&) = delete;
    GlCoreDevice& operator=(const GlCoreDevice&) = delete;
};
