// A device that takes every record: a map's environment sets the device haze
// when it is made and destroyed.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"

struct MapTestDevice {
    HGrDevice device = nullptr;

    static uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return DDI_RESULT_OK; }

    MapTestDevice() {
        GrDdiSetInterfaceEntry(DDI_INTERFACE_STUB, AcceptAll);
        device = GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr);
        ASSERTMSG(device, "the stub device");
        DdiDeviceSetMode(IGrDeviceFromHandle(device)->m_id, GR_MODE_WINDOWED, 0);
    }
    ~MapTestDevice() { HandleClose(device); }
    MapTestDevice(const MapTestDevice&) = delete;
    MapTestDevice& operator=(const MapTestDevice&) = delete;
};
