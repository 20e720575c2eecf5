/*
 * Holds a duplicated handle to one graphics device from initialisation until the interactive-end
 * hook closes it, refusing a second device meanwhile.
 */
#include "engine/event/evtgr.h"

#include "engine/event/evtapi.h"

namespace {

HGrDevice s_grDevice;

}  // namespace

void EvtGrInitialize(HGrDevice device) {
    ASSERTMSG(device, "device");
    ASSERTMSG(!s_grDevice, "!s_grDevice");
    if (!device || s_grDevice)
        return;
    s_grDevice = static_cast<HGrDevice>(HandleDuplicate(device));
    EvtSetInteractiveEndHook(EvtGrRelease);
    if (!GrDeviceValidate(s_grDevice))
        FATAL("Failed to validate Gr device");
}

void EvtGrRelease() {
    ASSERTMSG(s_grDevice, "s_grDevice");
    if (!s_grDevice)
        return;
    HandleClose(s_grDevice);
    // Null again, so a later initialise can bind a device.
    s_grDevice = nullptr;
}
