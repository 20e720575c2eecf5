// Command records in the device queues, and the back-end interfaces they go
// to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// is already there. Every byte of the record must be written, and none past
// it.
class IGrCmdWriter {
public:
    IGrCmdWriter(uint8_t* record, uint32_t bytes, uint32_t type)
        : m_at(record + DDI_HEADER_TYPE), m_end(record + bytes) {
        U32(type);
    }
    ~IGrCmdWriter() { ASSERT(m_at == m_end); }
    IGrCmdWriter(const IGrCmdWriter&) = delete;
    IGrCmdWriter& operator=(const IGrCmdWriter&) = delete;

    IGrCmdWriter& U32(uint32_t value) {
        ASSERT(m_end - m_at >= 4);
        ByteStoreU32(m_at, value);
        m_at += 4;
        return *this;
    }
    IGrCmdWriter& F32(float value) {
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        return U32(bits);
    }
    IGrCmdWriter& Address(const void* address) {
        ASSERT(m_end - m_at >= (ptrdiff_t)DDI_ADDRESS_BYTES);
        if constexpr (DDI_ADDRESS_BYTES == 8)
            ByteStoreU64(m_at, (uint64_t)(uintptr_t)address);
        else
            ByteStoreU32(m_at, (uint32_t)(uintptr_t)address);
        m_at += DDI_ADDRESS_BYTES;
        return *this;
    }

private:
    uint8_t* m_at;
    uint8_t* m_end;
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
