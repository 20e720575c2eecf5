// The device queues and their flush. Records are only appended between
// flushes; a flush sends queue 0 (releases), then 1 (residency), then 2, and
// empties each whatever the back end answers.
#include "base/rtl/log.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grpendingint.h"

uint8_t* IGrDeviceAlloc(CIGrDevice* device, uint32_t queue, uint32_t bytes) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    ASSERT(bytes >= DDI_HEADER_BYTES && !(bytes & 3));
    // The queue being sent must not move under the back end.
    if (queue == device->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    TArray<uint8_t>& q = device->m_queue[queue];
    uint32_t offset = q.Count();
    q.SetCount(offset + bytes);
    uint8_t* record = q.Ptr() + offset;
    IGrCmdStoreSize(record, bytes);
    return record;
}

uint8_t* IGrDeviceAllocCommand(uint32_t deviceIndex, uint32_t queue, uint32_t bytes) {
    return IGrDeviceAlloc(IGrDeviceFromId(deviceIndex), queue, bytes);
}

uint8_t* GrDeviceAllocCommand(HGrDevice device, uint32_t queue, uint32_t bytes) {
    return IGrDeviceAlloc(IGrDeviceFromHandle(device), queue, bytes);
}

uint32_t IGrDeviceFlush(CIGrDevice* device) {
    ASSERT(device->m_queueFlushing == GR_QUEUES);
    IGrIdSendPrefetch(device->m_id);
    GrTextureFlushDirtyRects();
    uint32_t result = 1;
    for (uint32_t q = 0; q < GR_QUEUES; ++q) {
        device->m_queueFlushing = q;
        TArray<uint8_t>& queue = device->m_queue[q];
        if (!queue.Count())
            continue;
        uint32_t code = IGrDdiExecute(device->m_interfaceId, device->m_id, queue.Count(), queue.Ptr());
        queue.SetCount(0);
        // Only the last queue's answer reaches the caller; the others are
        // not lost silently.
        if (code && q != GR_QUEUE_DEFAULT)
            LogMsg(LOG_ERROR, "Graphics device %u: queue %u failed with result %u.", device->m_id, q, code);
        result = code == DDI_RESULT_OK;
    }
    device->m_queueFlushing = GR_QUEUES;
    IGrIdClearPrefetch(device->m_id);
    return result;
}

uint32_t GrDeviceFlushCommands(HGrDevice device) {
    return IGrDeviceFlush(IGrDeviceFromHandle(device));
}
