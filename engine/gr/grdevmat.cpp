// Asking a device whether it can draw a material.
#include "base/rtl/rtlassert.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grmatint.h"

// Queues a record with the material's shader id and flushes at once, because the answer is the
// value the flush returns. Records already waiting in the queues go out with it.
uint32_t GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice* devicePtr = IGrDeviceFromHandle(device);
    ASSERTMSG(devicePtr, "devicePtr");
    ASSERTMSG(!devicePtr->InSubFrame(), "!devicePtr->InSubFrame()");
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    ASSERTMSG(materialPtr, "materialPtr");
    // An invalid material is refused before a record is queued.
    if (!IGrMaterialIsValid(materialPtr))
        return 0;
    uint8_t* record = IGrDeviceAlloc(devicePtr, GR_QUEUE_DEFAULT, DDI_VALIDATE_MATERIAL_BYTES);
    IGrCmdWriter(record, DDI_VALIDATE_MATERIAL_BYTES, DDI_CMD_VALIDATE_MATERIAL).U32(materialPtr->m_shader->m_id);
    return IGrDeviceFlush(devicePtr);
}
