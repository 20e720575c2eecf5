// The stub device and the quiet log of the map objects' fuzz targets.
#pragma once

#include "base/rtl/log.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"

inline void MapObjFuzzSetup() {
    static bool s_done = [] {
        LogSinkInstall([](int, const char16_t*) {});
        GrDdiSetInterfaceEntry(DDI_INTERFACE_STUB, [](uint32_t, uint32_t, const void*) -> uint32_t {
            return DDI_RESULT_OK;
        });
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr);
        if (!device)
            __builtin_trap();
        DdiDeviceSetMode(IGrDeviceFromHandle(device)->m_id, GR_MODE_WINDOWED, 0);
        return true;
    }();
    (void)s_done;
}
