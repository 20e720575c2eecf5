// The remembered auth address record and the machine id record as the
// archive gives them: byte 0 selects the record, bytes 1-4 are the current
// time or the computer name's hash, the rest is the record. A record that is
// taken must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/byteio.h"
#include "net/gamelib/gcint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const uint32_t value = ByteLoadU32(data + 1);
    const uint8_t* record = data + 5;
    const uint32_t bytes = (uint32_t)(size - 5);
    if (data[0] & 1) {
        NetAddress address;
        memset(&address, 0xEE, sizeof(address));
        const GcAddressRecord result = GcAuthAddressParse(record, bytes, value, &address);
        if (result == GC_ADDRESS_RECORD_FRESH) {
            uint8_t again[GC_AUTH_ADDRESS_RECORD_BYTES];
            GcAuthAddressFormat(&address, ByteLoadU32(record + 24), again);
            if (memcmp(again, record, sizeof(again)) || value - ByteLoadU32(record + 24) >= GC_AUTH_ADDRESS_MAX_AGE)
                __builtin_trap();
        } else if (result == GC_ADDRESS_RECORD_EXPIRED) {
            const NetAddress zero{};
            if (memcmp(&address, &zero, sizeof(zero)))
                __builtin_trap();
        }
    } else {
        uint8_t guid[GC_MACHINE_ID_BYTES] = {};
        uint32_t count = 0;
        if (GcMachineGuidParse(record, bytes, value, guid, &count)) {
            uint8_t again[GC_MACHINE_RECORD_BYTES];
            GcMachineGuidFormat(guid, count, ByteLoadU32(record + 20), again);
            if (memcmp(again, record, sizeof(again)))
                __builtin_trap();
        }
    }
    return 0;
}
