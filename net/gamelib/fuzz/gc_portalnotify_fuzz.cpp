// Notification records of the portal library through GcPortalNotify: byte 0
// is the code, the next 32 bytes the record; for an account list the rest
// holds the names (64 units each) that the record's pointer is set to, its
// count cut to the names held, as the library's contract has it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "platform/portal/portalapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + PORTAL_NOTIFY_BYTES)
        return 0;
    const uint32_t code = data[0];
    uint8_t record[PORTAL_NOTIFY_BYTES];
    memcpy(record, data + 1, sizeof(record));
    std::vector<char16_t> names((size - 1 - PORTAL_NOTIFY_BYTES) / 2 + 1, 0);
    memcpy(names.data(), data + 1 + PORTAL_NOTIFY_BYTES, (size - 1 - PORTAL_NOTIFY_BYTES) & ~(size_t)1);
    names.back() = 0;
    if (code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        const uint32_t held = (uint32_t)(names.size() / PORTAL_ACCOUNT_NAME_UNITS);
        const uint32_t count = ByteLoadU32(record + PORTAL_NOTIFY_COUNT_OFFSET);
        ByteStoreU32(record + PORTAL_NOTIFY_COUNT_OFFSET, count <= held ? count : held);
        ByteStoreU64(record + PORTAL_NOTIFY_VALUE_OFFSET, (uint64_t)(uintptr_t)names.data());
    }
    GcPortalNotify(code, nullptr, record);
    GcTransDestroyAll();
    return 0;
}
