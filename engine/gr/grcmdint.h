// Command records in the device queues, and the back-end interfaces they go
// to.
#pragma once

#include <cstdint>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/ddi.h"

enum GrQueue : uint32_t {
    GR_QUEUE_RELEASE = 0,
    GR_QUEUE_RESIDENCY = 1,
    GR_QUEUE_DEFAULT = 2,
    GR_QUEUES = 3,
};

// Writes one record field by field into room the caller owns; the size field
// is already there. Every byte of the record must be written.
class IGrCmdWriter {
public:
    IGrCmdWriter(uint8_t* record, uint32_t bytes, uint32_t type) : m_writer(record + DDI_HEADER_TYPE, bytes - 4) {
        m_writer.U32(type);
    }
    ~IGrCmdWriter() { ASSERT(m_writer.Ok() && !m_writer.Remaining()); }
    IGrCmdWriter(const IGrCmdWriter&) = delete;
    IGrCmdWriter& operator=(const IGrCmdWriter&) = delete;

    IGrCmdWriter& U32(uint32_t value) {
        m_writer.U32(value);
        return *this;
    }
    IGrCmdWriter& F32(float value) {
        m_writer.F32(value);
        return *this;
    }
    IGrCmdWriter& Address(const void* address) {
        if constexpr (DDI_ADDRESS_BYTES == 8)
            m_writer.U64((uint64_t)(uintptr_t)address);
        else
            m_writer.U32((uint32_t)(uintptr_t)address);
        return *this;
    }

private:
    ByteWriter m_writer;
};

// A new record of `bytes` at the end of a queue of the device with that DDI
// id, its size field written. While that queue is being sent the record goes
// to the next one. The address holds until the next append to the queue.
uint8_t* IGrDeviceAllocCommand(uint32_t deviceIndex, uint32_t queue, uint32_t bytes);

// A record built in local memory for a direct call: the size field is
// written and the writer continues with the type.
inline void IGrCmdStoreSize(uint8_t* record, uint32_t bytes) {
    ByteStoreU32(record + DDI_HEADER_SIZE, bytes);
}

// The entry of a back-end interface; unknown ids are fatal.
uint32_t IGrDdiExecute(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes, const void* records);
// Puts another entry in place of an interface's (tests, and the back end
// while it is being brought up); returns the entry it replaces.
DdiExecuteProc GrDdiSetInterfaceEntry(uint32_t interfaceId, DdiExecuteProc entry);
